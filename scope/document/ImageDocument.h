// The image a window shows, without the window: the picture, its measurement layers, its
// metadata and save options, its name, its modified marks, the SER sequence it came from, and
// the reading and writing of its file. The canvas (CScopeView) paints it; the document asks
// its window only for a parent of its dialogs and for a new title.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/DocumentFiles.h"
#include "document/DocumentHosts.h"
#include "graviel/Graviel.h"
#include "measure/Layer.h"
#include "document/DocumentChanges.h"
#include "document/DocumentHistory.h"
#include "win/PackedDib.h"

// One view's measurement rows (no title rows) and whether they are calibrated.
struct MeasureRowTable {
    std::vector<ShapeRowText> rows;
    bool calibrated = false;
};

// What the view holds (fixed at construction): 0 image file, 1 live camera, 2 video playback,
// 3 SER file, 4 live stitching, 5 EDF.
enum ViewMode : int {
    ViewModeImage = 0,
    ViewModeLive = 1,
    ViewModePlayback = 2,
    ViewModeSer = 3,
    ViewModeStitch = 4,
    ViewModeEdf = 5,
};
inline bool IsLiveMode(int mode) { return mode == ViewModeLive || mode == ViewModePlayback; }

// Flag bits of the document (CImageDocument::Flags).
constexpr std::uint32_t ViewFlagFromFile = 1u << 2;
constexpr std::uint32_t ViewFlagModified = 1u << 28;
constexpr std::uint32_t ViewFlagLayersChanged = 1u << 29;

// Result codes of CImageDocument::WriteImageFile (bit value 2 image stored, 1 layers stored).
constexpr int WriteFailed = 0;
constexpr int WriteImageOnly = 2;
constexpr int WriteImageAndLayers = 3;
constexpr int WriteReselect = 4;
constexpr int WriteCancelled = 8;

// How an edit of the picture marks the document: modified in every mode, or only in the modes
// that hold a still picture of their own (image file, stitching, EDF).
enum class EditMark { Always, StillModes };

class CImageDocument final : public PictureTarget {
public:
    // `mode` is what the window holds (ViewMode); `layerDisplay` shows the measurement layers
    // and hears their changes.
    CImageDocument(int mode, ImageDocumentWindow& window, DocumentServices& services, LayerSetDisplay& layerDisplay);
    ~CImageDocument() override;
    CImageDocument(const CImageDocument&) = delete;
    CImageDocument& operator=(const CImageDocument&) = delete;

    PackedDib Image() const { return m_image; }
    // What the canvas paints: a dialog's preview while one is shown, else the picture.
    PackedDib Shown() const { return m_preview && *m_preview ? *m_preview : m_image; }
    bool Previewing() const { return m_preview != nullptr; }
    // Takes `image` in place of the one held (freed).
    void ReplaceImage(PackedDib image);

    // Observers of the document's changes; each change reaches each of them once.
    DocumentNotifier& Changes() { return m_changes; }
    const DocumentHistory& History() const { return m_history; }
    // A new history whose first step is `first` (the picture as opened, captured when the
    // first edit comes, or a counting result with no cut line).
    void StartHistory(std::unique_ptr<EditCommand> first);
    // An edit of the picture as one command: `picture` (owned from here) becomes the picture
    // with the crop origin `cropOrigin`, the history records it under `name`, and the marks
    // follow `mark`. False, with the picture unchanged, without memory for the step.
    bool CommitPicture(const wchar_t* name, PackedDib picture, POINT cropOrigin, EditMark mark = EditMark::Always);
    // A step that is no picture (a cut line of a counting result) recorded after the current.
    void RecordStep(std::unique_ptr<EditCommand> step);
    // Moving through the history (the undo/redo pane).
    bool Undo();
    bool Redo();
    bool JumpToStep(int step);
    void DropLastStep();
    void RemoveSteps(const std::vector<int>& steps);
    // The first step's picture taken now when the history still lacks it (copy and drag).
    void CaptureFirstStep();
    // A dialog's preview shown in place of the picture while `preview` is set (null: the
    // picture again). The slot is read at each paint: a dialog may replace the block.
    void ShowPreview(const PackedDib* preview);
    // The shapes or layers changed (the layer set's notice): the layers-changed mark is set.
    void LayersChanged();
    // A new resolution (pixels per metre) for the rulers and the measurements.
    void SetResolution(double resolution);
    // Forgets the image, the name, the marks, the metadata and the SER sequence.
    void ResetContent();
    CLayerSet& Layers() { return m_layers; }
    const CLayerSet& Layers() const { return m_layers; }
    ImageInfo& Info() { return m_info; }
    const ImageInfo& Info() const { return m_info; }
    const std::wstring& Path() const { return m_path; }
    // The document stands for the file (or the URL) at `path`.
    void SetFile(const std::wstring& path, bool isUrl);
    // The name the title shows for a document without a file.
    void SetPathText(const std::wstring& text) { m_path = text; }
    // A new picture without a file takes the application's next untitled number as its name.
    void NameUntitled();
    std::uint32_t Flags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    bool HasFileName() const { return m_hasFileName != 0; }
    bool PathIsUrl() const { return m_pathIsUrl != 0; }
    int UntitledNumber() const { return m_untitledNumber; }
    int LyrKind() const { return m_lyrKind; }
    void SetLyrKind(int kind) { m_lyrKind = kind; }
    int Creator() const { return m_creator; }
    // Non-zero for a picture the program made (a capture): its saves write its capture record.
    void SetCreator(int creator) { m_creator = creator; }
    std::int64_t CreationTime() const { return m_created; }
    POINT CropOrigin() const { return m_cropOrigin; }
    void SetCropOrigin(POINT p) { m_cropOrigin = p; }
    SerFile& Ser() { return m_ser; }
    const SerFile& Ser() const { return m_ser; }
    bool FileLocked() const { return m_fileLocked; }
    void SetFileLocked(bool locked) { m_fileLocked = locked; }
    // A captured picture's pixels against the camera's full-resolution ones, as the pair
    // (p, q) that scales the magnification table's value to the picture (value x q / p);
    // (0, 0) for pictures that did not come from a camera.
    void SetCapturePixelRatio(int p, int q) { m_captureRatio = {p, q}; }
    std::pair<int, int> CapturePixelRatio() const { return m_captureRatio; }
    // The table's pixels per metre (full-resolution camera pixels) for a resolution measured
    // on this picture.
    double TableResolution(double resolution) const;
    // Set while the colour composite holds this image as one of its inputs.
    bool ComposeMark() const { return m_composeMark; }
    void SetComposeMark(bool mark) { m_composeMark = mark; }

    // The name the window's title shows: the file's name (a URL's last part, unescaped), with
    // "*" while the picture or its layers have changes.
    std::wstring BuildTitle() const;
    bool HasLayerChanges() const;
    void SetModified(bool modified);
    bool IsHighBitDepth() const;
    bool HasProfileShape() const;
    // The red, green and blue values along the selected profile shape (16 bits each); the
    // full-scale value (255, or 1023..65535 for deep images), 0 for none.
    using ProfileSample = COLORREF16;
    int GetProfileSamples(std::vector<ProfileSample>& out) const;

    // Reading: the image-file layer's picture of a file or of bytes already fetched, with the
    // metadata in Info(); then the picture taken with the layers embedded in it.
    PackedDib ReadImage(const std::wstring& path);
    PackedDib ReadImage(const std::vector<std::uint8_t>& bytes);
    void AdoptReadImage(PackedDib image);
    // Both at once for a local file; false when nothing could be read (Info().errorText says
    // why, when the reader knew).
    bool Open(const std::wstring& path);

    // Saving
    int WriteImageFile(const std::wstring& path, PackedDib image, ImageInfo* meta, int creator, bool raw, bool noEmbed);
    // Clears the marks a write's result says are stored (bit 2 the picture's, bit 1 the layers').
    void ClearSavedMarks(int result);
    bool Save();
    bool SaveAs();
    // The save that answers Yes to the question before the window closes: true when nothing
    // drawn is left unsaved, so the window may go.
    bool SaveBeforeClose();
    bool SaveToPath(const std::wstring& path);
    bool QuickSave();
    bool QuickSaveImage(PackedDib image, const ImageInfo* captureInfo, int creator, std::wstring* outPath, bool grabbed,
                        std::int64_t time, double resolution);
    bool CanSave() const;
    bool CanSaveCommand() const;
    // Layer block size: 0 without layers and without a calibration.
    int LayerBlockSize() const;
    // False when the document's own file may not be written (its source format cannot be
    // written back, or astronomy mode holds a LYR path).
    bool OwnFileWritable() const;

    // The measurement rows of all layers for printing and reports (no title rows); row n
    // (from 1) of the printed table as layer and shape (-1: the layer's title row); the
    // printed table's rows: header, titles and shapes, 0 without shapes.
    void CollectMeasurementRows(std::vector<MeasureRowTable>& tables);
    void RowToLayerShape(int row, int& layer, int& shape) const;
    int PrintTableRows() const;

    // Undo: a copy of the picture; a stored picture put back with the crop origin it had,
    // which marks the picture modified and moves the layers by the origin's change.
    PackedDib CapturePicture() const override;
    bool RestorePicture(ConstPackedDib picture, std::size_t size, POINT cropOrigin) override;

private:
    // Whether a save embeds the full layer block (else only the calibration travels with the
    // picture).
    bool EmbedsMeasurements() const;
    bool RunSaveAs(PackedDib image, std::wstring& path, ImageInfo& meta, const std::wstring& keepingType);
    bool SaveAsKeeping(const std::wstring& keepingType);
    // Whether a file of that name (and LYR kind) takes the shapes along, not only the
    // calibration; true when there are no shapes to take.
    bool StoresShapes(const std::wstring& path, int lyrKind, bool embed) const;

    void RestoreCropOrigin(POINT cropOrigin);
    // The layers-changed mark set; the marks' notice when it was clear.
    void MarkLayersChanged();

    ImageDocumentWindow& m_window;
    DocumentServices& m_services;
    // Declared first among the members that notify, so that it outlives them.
    DocumentNotifier m_changes{*this};
    DocumentHistory m_history;
    const PackedDib* m_preview = nullptr;
    const int m_mode;
    std::int64_t m_created;
    int m_untitledNumber = 0;
    std::wstring m_path;
    PackedDib m_image = nullptr;
    CLayerSet m_layers;
    ImageInfo m_info{};
    std::pair<int, int> m_captureRatio{0, 0};
    int m_lyrKind = 1;
    std::uint32_t m_flags = 0;
    int m_hasFileName = 0;
    int m_pathIsUrl = 0;
    int m_creator = 0;
    SerFile m_ser;
    POINT m_cropOrigin{0, 0};
    bool m_fileLocked = false;
    bool m_composeMark = false;
    // Set while saving so that the window can close: a file that would not keep the shapes
    // is then named to the user before it is written.
    bool m_savingToClose = false;
};

// A layer block without layers that carries only the resolution (pixels per metre);
// (null, 0) for a resolution that is not positive. The caller frees the block.
std::pair<std::uint8_t*, int> MakeResolutionLayerBlock(double resolution);

// The pixels of a digital line from `from` towards `to` (the end point left out), appended
// without repeating the point appended last.
void AppendLinePixels(std::vector<POINT>& out, POINT from, POINT to);
