// What a document needs of the program above it, handed to its constructor in two parts: the
// window that shows it (its title, and the questions a save puts to the user), and the
// application's services (settings, the recent-file list, the writers of the formats the
// document does not write itself, the SER reader). The document decides what is saved where
// and which marks a save clears; these only ask and write.
#pragma once

#include <cstdint>
#include <string>

#include "graviel/Graviel.h"
#include "win/PackedDib.h"

class CImageDocument;

// An open SER sequence (the reader's handle, its frame count and the frame shown).
struct SerFile {
    void* handle = nullptr;
    int frameCount = 0;
    int current = 0;
    bool samplesAboveDepth = false; // a frame read held samples past the header's bit depth
    bool aboveDepthTold = false;    // and the user has heard of it
};

// An automatic name of quick save, batch save and captures: folder, time, block size and
// options in; path, format and format options out.
struct AutoSaveRequest {
    std::wstring pathOut;
    std::wstring folder;
    std::int64_t time = 0;
    int layerBlockSize = 0;
    int raw = 0;
    int forceTiff = 0;
    int number = 0;
    int formatOut = 0;
    GravielOptions optionsOut{};
};

// What a document asks of the window that shows it.
class ImageDocumentWindow {
public:
    virtual ~ImageDocumentWindow() = default;
    // The save dialog over `image`: proposes `path` (empty: no name) and, when `keepingType`
    // (an extension without its dot) is given, starts on that type; the path and the chosen
    // format options out. False on cancel.
    virtual bool AskSavePath(ConstPackedDib image, std::wstring& path, ImageInfo& meta,
                             const std::wstring& keepingType) = 0;
    // The reminder that the chosen file cannot keep the measurements (a layer block of
    // `blockSize` bytes): 0 Continue, 1 Cancel, 2 Reselect.
    virtual int AskSaveWithoutMeasurements(int blockSize) = 0;
    // The quick-save folder; false when there is none.
    virtual bool QuickSaveFolder(std::wstring& folder) = 0;
    // The quick-save rename dialog: the title in and out; false on cancel.
    virtual bool AskQuickSaveTitle(std::wstring& title, const std::wstring& extension) = 0;
    // A file could not be written; `reason` is the writer's, empty when it gave none.
    virtual void TellWriteFailed(const std::wstring& path, const std::wstring& reason) = 0;
    // Quick save found no folder to write into.
    virtual void TellNoQuickSaveFolder() = 0;
};

// What every document asks of the application.
class DocumentServices {
public:
    virtual ~DocumentServices() = default;
    // Astronomy mode (no measurement layers travel with pictures).
    virtual bool Astronomy() const = 0;
    // An integer of the settings' "Settings" section.
    virtual int SettingsInt(const wchar_t* key, int fallback) const = 0;
    // Whether quick save lets the user rename the file first.
    virtual bool QuickSaveRenames() const = 0;
    // Makes the path the newest entry of the recent-file list.
    virtual void AddRecentFile(const std::wstring& path) = 0;
    // The number of the next picture without a file (1, 2, ...).
    virtual int NextUntitledNumber() = 0;
    // The image-file layer's save of `image`; non-zero when written.
    virtual int SaveImageFile(const std::wstring& path, PackedDib image, ImageInfo* meta) = 0;
    // A LYR file of `image` with the document's layers (`embed`: the whole layer block where
    // the kind can carry it, else the calibration only); false when nothing was written.
    virtual bool WriteLyrFile(CImageDocument& document, ConstPackedDib image, const std::wstring& path,
                              const ImageInfo* meta, bool embed) = 0;
    // A FITS file of `image` (`bayer`: the raw mosaic) with the capture record and the exposure
    // in seconds; 0 on success.
    virtual int WriteFits(const std::wstring& path, ConstPackedDib image, const ImageInfo* meta, int creator,
                          double exposure, bool bayer) = 0;
    // The automatic name of a quick save; false when none can be made.
    virtual bool MakeAutoSavePath(AutoSaveRequest& request) = 0;
    // Closes an open SER sequence.
    virtual void SerClose(SerFile& file) = 0;
};
