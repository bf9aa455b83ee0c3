// What the image-file layer's sources share (not for callers).
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graviel/Graviel.h"

namespace graviel {

using Bytes = std::vector<std::uint8_t>;

constexpr DWORD FourCC(const char (&s)[5])
{
    return DWORD(std::uint8_t(s[0])) | DWORD(std::uint8_t(s[1])) << 8 | DWORD(std::uint8_t(s[2])) << 16 |
           DWORD(std::uint8_t(s[3])) << 24;
}

enum class ImageKind { Invalid, Normal, Deep, Raw };
bool IsRawFourCC(DWORD compression);
// What kind of image the block is; Invalid (with the translation key of the reason) for a
// block this layer does not write.
ImageKind ClassifyImage(ConstPackedDib image, std::string_view* whyNot);
bool FormatTakes(int format, ImageKind kind);
// The size limits of the formats' encoders (the image's header already checked).
bool FormatTakesSize(int format, ConstPackedDib image);

// A failure inside a decoder or encoder: the translation key of its text and an optional
// detail appended to it. Caught at the entry points.
struct Failure {
    std::string key;
    std::string detail;
};
[[noreturn]] void Fail(const char* key, std::string detail = {});
// Throws when width x height is empty or above the pixel limit.
void CheckPixelCount(std::int64_t width, std::int64_t height);
// The most bytes of picture one byte of coded data can give where a coding states no bound
// of its own (a zstd block of one repeated byte: 3 + 1 bytes for 128 KB). Arithmetic and
// wavelet codings, unknown TIFF compressions and lossless WebP are held to it, so that a
// header of a few hundred bytes cannot make a decoder allocate gigabytes.
constexpr std::uint64_t kMostExpansion = 32768;
// Throws a damaged-file error when `data` bytes, each giving at most `ratio` bytes, cannot
// make the `picture` bytes a header states.
void CheckExpansion(std::uint64_t picture, std::uint64_t data, std::uint64_t ratio);
// The same for codings held to kMostExpansion, weighed by what the open will allocate
// (`allocated`: the decoder's working buffers, the picture it gives and the image made of
// it) rather than by the samples stored: a 1-bit or 16-bit picture costs more than its
// samples. An open that allocates up to kFreeAllocation is always tried, so small flat
// pictures of these codings (a few dozen bytes) still open; `data` counts only the bytes
// the codec reads, never padding after them.
constexpr std::uint64_t kFreeAllocation = std::uint64_t(64) << 20;
void CheckMostExpansion(std::uint64_t allocated, std::uint64_t data);
// The same for a coding whose bytes give at most `ratio` bytes each.
void CheckAllocation(std::uint64_t allocated, std::uint64_t data, std::uint64_t ratio);

// Fills info->errorText (when info is set) with the translated text of key and the detail.
void SetErrorText(ImageInfo* info, std::string_view key, std::string_view detail = {});
// Appends a note about a left-out extra to the error text without losing what is there.
void AddNote(ImageInfo* info, std::string_view key);

// A decoded picture before it becomes a PackedDib: top-down rows, CV_8UC1, CV_8UC3 (BGR),
// CV_16UC1 or CV_16UC3 (alpha already dropped), and the significant bits of 16-bit data.
struct DibFree {
    void operator()(void* p) const { std::free(p); }
};
using OwnedDib = std::unique_ptr<BITMAPINFOHEADER, DibFree>;

struct Decoded {
    cv::Mat mat;
    OwnedDib dib;    // set instead of mat when the decoder wrote straight into the PackedDib
    int sigBits = 0; // 0 = all the depth's bits
    double ppm = 0;  // pixels per metre
    int pageCount = 1;
    int format = 0;
    Bytes layer;
    bool hasLayer = false;
    const char* layerProblem = nullptr; // a translation key when a block was found damaged
};

struct OpenRequest {
    bool reduced = false;
    bool wantLayers = false;
    bool wantMetadata = false;
    int page = 0;
    int hint = 0;
    ImageInfo* info = nullptr; // receives metadata when asked
};

// Content sniffing: the format of the bytes, 0 when no decoder knows them.
int DetectFormat(const std::uint8_t* data, std::size_t size, int hint);

// Decoders. Each checks the pixel count from the header before it decodes.
void DecodeWithOpenCv(const Bytes& data, int format, const OpenRequest& req, Decoded& out);
void DecodeTiff(const Bytes& data, const OpenRequest& req, Decoded& out); // TIFF and DNG
// The same from an open file of `size` bytes, read piece by piece as the decoder asks.
void DecodeTiffFile(int fd, std::uint64_t size, const OpenRequest& req, Decoded& out);
void DecodeFits(const Bytes& data, const OpenRequest& req, Decoded& out);

// The picture of a PackedDib ready for an encoder: top-down, 8-bit grey, BGR or 16-bit BGR.
struct Picture {
    cv::Mat mat;
    int sigBits = 0; // for deep images: bits per channel; samples are scaled to 16 bits
};
Picture PictureFromDib(ConstPackedDib image);

// Encoders: the file's bytes, with resolution, layer block and metadata as the format
// carries them. existing is the current file for TIFF's append-page option (may be empty).
struct SaveRequest {
    int format = 0;
    GravielOptions options{};
    double ppmX = 0, ppmY = 0;
    const std::uint8_t* layer = nullptr;
    std::size_t layerSize = 0;
    const ImageInfo* meta = nullptr; // metadata source; null for none
};
Bytes EncodeWithOpenCv(const Picture& pic, const SaveRequest& req);
// Writes the file straight from the encoder (no extras); path must end in OpenCvExtension.
bool WriteWithOpenCv(const std::string& path, const Picture& pic, const SaveRequest& req);
const char* OpenCvExtension(int format);
Bytes EncodeBmp(ConstPackedDib image);
Bytes EncodeTiff(const Picture& pic, const SaveRequest& req, const Bytes& existing);
Bytes EncodeDng(ConstPackedDib raw, const SaveRequest& req);
Bytes EncodeFits(const Picture& pic);

// Container extras.
void PngInsertExtras(Bytes& png, const SaveRequest& req, int sigBits);
// Reads resolution, significant bits and the layer block. Returns the offset of a damaged
// chunk of ours (which the decoder must not see), or 0 when there is none.
std::size_t PngReadExtras(const Bytes& png, const OpenRequest& req, Decoded& out);
// Fills a grey image's colour table with the 256 grey levels.
void SetGreyTable(PackedDib dib);
// Brings 16-bit samples that sBIT says are fewer bits down to their true depth.
void PngApplySigBits(Decoded& out);
void JpegInsertExtras(Bytes& jpeg, const SaveRequest& req);
void JpegReadExtras(const Bytes& jpeg, const OpenRequest& req, Decoded& out);

// Metadata (Exiv2). The writer adds EXIF and XMP to an encoded JPEG, PNG, WebP or JPEG 2000
// file; the reader fills the metadata fields of info. A damaged section is left out.
bool HasMetadata(const ImageInfo* meta);
void WriteContainerMetadata(Bytes& file, const ImageInfo& meta);
bool ReadContainerMetadata(const Bytes& file, ImageInfo& info);
// The XMP packet that TIFF and DNG carry in their XMP tag, and its reader.
std::string MakeXmpPacket(const ImageInfo& meta);
bool ReadXmpPacket(const std::string& packet, ImageInfo& info);
// "YYYY-MM-DDTHH:MM:SS" -> EXIF's "YYYY:MM:DD HH:MM:SS"; empty when the text is another form.
std::string ExifDateTime(const std::string& t);

} // namespace graviel
