// Small services on packed DIBs shared by the views, the browser, printing and the file
// readers: drawing, the image part of BMP-based files (plain, bzip2 or JPEG-wrapped), deep
// to 24-bit conversion, labels, the clipboard and the save destination.
//
// The readers trust nothing in a file: sizes are checked against the header rules and the
// bytes that are really there before anything is allocated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DocumentFiles.h"
#include "win/HostRef.h"
#include "win/PackedDib.h"

class wxDC;
class wxWindow;
struct ImageInfo;

// Stretches the image into the destination rectangle by nearest neighbour; the number of
// rows drawn (0 for a null image).
int DrawPackedDib(ConstPackedDib dib, wxDC& dc, const RECT& destination, const RECT& source);
// The 24-bit picture DrawPackedDib puts on the DC for the source rectangle at the
// destination size, as top-down RGB bytes (what the wx bitmap is made of).
void StretchDibToRgb(ConstPackedDib dib, const RECT& source, int width, int height, unsigned char* rgb);

PackedDib LoadPackedDibFromBmp(const wchar_t* path);
PackedDib LoadPackedDibFromBmpFile(const std::filesystem::path& path);
PackedDib LoadPackedDibFromBmp(std::FILE* file);
PackedDib LoadPackedDibFromBzip2(std::FILE* file);
// Reads `count` bytes of a JPEG from the file and decodes them in memory; `resolution`
// receives what the file states (pixels per metre).
PackedDib LoadPackedDibFromStream(std::FILE* file, std::uint32_t count, std::uint8_t flag, double* resolution);
// The in-memory decoder the stream reader uses: the image-file layer's, which this module sets
// in place itself; tests put a decoder of their own in its place.
class StreamImageDecoding {
public:
    virtual ~StreamImageDecoding() = default;
    virtual PackedDib Decode(const void* bytes, std::size_t size, ImageInfo* info) = 0;
};
extern win::HostRef<StreamImageDecoding> TheStreamImageDecoder;

// The 14-byte file header of BMP files (and of the LYR kinds that start like one).
#pragma pack(push, 1)
struct BmpFileHeader {
    WORD type;
    DWORD size;
    WORD reserved1;
    WORD reserved2;
    DWORD offBits;
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 14);
// The head of a JPEG wrapped in a LYR file ("pjpjpjpjpj").
bool IsJpegWrapper(const BmpFileHeader& header);
// Bytes from the file position to its end (0 when unknown).
std::uint64_t BytesLeftInFile(std::FILE* file);
// The image as a BMP file (what image/bmp carries on the clipboard and in drags).
std::vector<std::uint8_t> BmpFileBytes(ConstPackedDib dib);
// A malloc copy of the whole heap block (its usable size, written to *size when given); null
// for a null or empty block or when memory runs out. The caller frees it. What the clipboard
// copy of a picture hands over.
void* CopyToGlobalMemory(const void* block, std::size_t* size = nullptr);

// The rules a stored BMP-style header must meet (size 40, one plane, uncompressed, positive
// width and height with at most 2^28 pixels, 1/4/8/24 bits), computed in 64 bits: the bytes
// after the header (colour table and rows), or 0 when the header breaks one of them.
std::uint64_t CheckedDibBodySize(const BITMAPINFOHEADER& header);

// Where the parts of a stored bitmap lie: the colour table right after the 40-byte header,
// the rows at the file's pixel offset, which may leave a gap after the table but never
// points into the headers or the table.
struct StoredBmpLayout {
    std::uint64_t table = 0; // colour-table bytes
    std::uint64_t gap = 0;   // bytes between the table and the rows
    std::uint64_t rows = 0;  // row bytes
};
// False when the header breaks the rules of CheckedDibBodySize or the offset lies before
// the end of the table.
bool StoredBmpLayoutOf(const BmpFileHeader& file, const BITMAPINFOHEADER& header, StoredBmpLayout& out);

// A bzip2 reader that grows its output as data arrives, so a size claimed inside the stream
// is never reserved before the bytes exist.
class Bzip2Source {
public:
    explicit Bzip2Source(std::FILE* file);
    ~Bzip2Source();
    Bzip2Source(const Bzip2Source&) = delete;
    Bzip2Source& operator=(const Bzip2Source&) = delete;
    bool Ok() const;
    // Exactly `n` bytes appended to `out`, or false (what arrived stays appended).
    bool Read(std::size_t n, std::vector<unsigned char>& out);
    // Exactly `n` bytes passed over without keeping them, or false.
    bool Skip(std::uint64_t n);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Copies UTF-8 text into a fixed field, cut at a character boundary so that the field keeps
// its terminating zero.
void CopyUtf8Field(char* field, std::size_t fieldSize, const std::string& text);

bool CopyFileBytes(std::FILE* source, std::FILE* destination, std::uint32_t count);

PackedDib PackedDibTo24Bit(ConstPackedDib dib);
// Any image as 24-bit (what drawing it on the screen shows).
PackedDib ConvertPackedDibTo24Bit(ConstPackedDib dib);
void FlipPackedDibRows(PackedDib dib);

// Labels drawn into a 24-bit image.
struct LabelRenderer;
LabelRenderer* CreateLabelRenderer(PackedDib dib);
void ReleaseLabelRenderer(LabelRenderer* renderer);
void RenderTextToDib(const wchar_t* text, int x, int y, COLORREF color, bool invert, LabelRenderer* renderer);

bool CopyTextToClipboard(const std::wstring& text, wxWindow* owner);

// The application-wide save destination of the naming rules.
struct SaveDestination {
    std::wstring prefix;
    int nameFormat = 0;
    int untitledCounter = 0;
    int subfolderMode = 0;
    std::wstring fileType;
};
extern SaveDestination AppSaveDestination;
void SetSaveDestination(int fileTypeIndex, int nameFormat, const wchar_t* fileType, const wchar_t* prefix);
