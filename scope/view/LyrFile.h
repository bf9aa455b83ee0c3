// The LYR format: an image with its measurement layers, in three kinds (0 bitmap, 1 bzip2,
// 2 JPEG behind a 14-byte head). The writer and readers work on a view's layer set.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "document/ImageDocument.h"
#include "graviel/Graviel.h"
#include "win/PackedDib.h"

class CScopeView;
class CImageDocument;
class CLayerSet;

// The document gives the layers (none without one).
bool WriteLyrFile(CImageDocument* document, ConstPackedDib image, const std::wstring& path, const ImageInfo* meta,
                  bool embed);

// What the readers fill, in this order: the kind, the image, then the layers read after it.
// In the program it is the view; the reading itself needs no window.
class LyrTarget {
public:
    virtual ~LyrTarget() = default;
    virtual void SetLyrKind(int kind) = 0;
    // Takes the image; `header` (kind 1) carries the resolution.
    virtual void AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header) = 0;
    virtual CLayerSet& Layers() = 0;
};

// Sets the view's LYR kind and image; the error text is English and stays empty when the
// reader has already reported the failure or there is nothing to say.
bool ReadLyrFile(CScopeView* view, const std::wstring& path, std::wstring& error);
bool ReadLyrFile(LyrTarget& target, const std::wstring& path, std::wstring& error);
bool ReadLyrBzip2(LyrTarget& target, const std::wstring& path, std::wstring& error);
bool ReadLyrJpeg(LyrTarget& target, const std::wstring& path);

// Writes `bytes` into a temporary file beside `path` and renames it over the path only when
// every write, the flush, the sync and the close succeeded; the old file stays otherwise.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::wstring& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    std::FILE* File() const { return m_file; }
    bool Write(const void* data, std::size_t size);
    void Fail() { m_ok = false; }
    // Flush, sync, close and rename; false (and the temporary file removed) on any failure.
    bool Commit();

private:
    std::string m_target, m_temp;
    std::FILE* m_file = nullptr;
    bool m_ok = false;
};
