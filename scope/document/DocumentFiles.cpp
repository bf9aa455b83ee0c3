/*
 * Answers which file names can be opened, completes the names to save under, brings the library's
 * bitmaps into the program's block layout and copies metadata between image and capture records.
 * The extension comparisons made here lower both sides through LowerText. The bitmap functions
 * work on malloc blocks, and the metadata functions share one template, so both directions copy
 * the same fields.
 */
#include "document/DocumentFiles.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "win/Utf8.h"

std::wstring LowerText(std::wstring s)
{
    // One unit at a time, so the length stays the same; which letters change follows the C locale.
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

void SetDefaultColorCount(PackedDib image)
{
    if (image && image->biClrUsed == 0 && image->biBitCount <= 8)
        image->biClrUsed = image->biBitCount == 1 ? 2 : image->biBitCount == 4 ? 16 : 256;
}

int FindFormatByExtension(const wchar_t* extension)
{
    if (!extension || !*extension) return 0;
    // One leading dot is dropped: ".PNG" and "png" find the same entry.
    if (*extension == L'.') ++extension;
    const std::wstring want = LowerText(extension);
    // The table ends at an entry without an extension, and the first match wins; 0 means no
    // format.
    for (const GravielExtFmt* e = Graviel_ExtFmt(); e && e->ext; ++e)
        if (LowerText(win::FromUtf8(e->ext)) == want) return e->format;
    return 0;
}

bool PathHasExtension(const std::wstring& path, const wchar_t* extension)
{
    const std::wstring tail = L"." + LowerText(extension);
    // The length test must come first: for a path shorter than the tail the subtraction would wrap
    // and substr would throw.
    return path.size() >= tail.size() && LowerText(path.substr(path.size() - tail.size())) == tail;
}

bool IsOpenableImageName(const std::wstring& path, int blockSize)
{
    const int format = Graviel_GetExtFmt(path.c_str());
    const GravielFmtInfo* info = format ? Graviel_GetFmtInfo(format) : nullptr;
    if (!info || !(info->flags & GRAVIEL_FMT_LAYERS)) return false;
    // Only JPEG is bound by the size of the layer block; a block of exactly the maximum still
    // passes.
    return format != GRAVIEL_JPEG || blockSize <= static_cast<int>(GRAVIEL_JPEG_LAYER_MAX);
}

bool IsOpenableImageFile(const std::wstring& path, int blockSize)
{
    return IsOpenableImageName(path, blockSize) || PathHasExtension(path, L"lyr");
}

void SetFileExtension(std::wstring& path, const std::wstring& extension)
{
    if (extension.empty()) return;
    const std::wstring bare = extension[0] == L'.' ? extension.substr(1) : extension;
    // Another extension is kept, not replaced: "a.jpg" with "png" becomes "a.jpg.png".
    if (bare.empty() || PathHasExtension(path, bare.c_str())) return;
    // A path ending in a dot gets no second one: "shot." with "png" becomes "shot.png".
    const bool pathDot = !path.empty() && path.back() == L'.';
    if (pathDot)
        path += bare;
    else
        path += L"." + bare;
}

// The result is either the block passed in or a new one after that block was freed, so the caller
// must go on with the result alone and drop its old pointer.
PackedDib PackedDibFromGraviel(PackedDib image)
{
    if (!image) return nullptr;
    PackedDib copy = nullptr;
    if (image->biWidth > 0 && image->biHeight != 0) {
        unsigned colors = image->biClrUsed;
        // A palette image with no count has the full table: 8 bits give 256 entries, 1024 bytes.
        if (!colors && image->biBitCount <= 8) colors = 1u << image->biBitCount;
        if (image->biBitCount > 8) colors = image->biClrUsed;
        // Widened before the sign is turned, since the lowest 32-bit value has no positive
        // counterpart; a negative height marks rows stored top down.
        const std::size_t height = static_cast<std::size_t>(
            image->biHeight < 0 ? -static_cast<std::int64_t>(image->biHeight) : image->biHeight);
        // A block already laid out as the program's own (the usual case: the layer allocates
        // with the same allocator) is kept as it is; copying a picture of many megabytes
        // only to free the original made an open wait for a fresh block's page faults.
        if (image->biSize == 40 && image->biClrUsed <= 256 && DibColorCount(image) == colors) return image;
        const std::size_t size = 40 + colors * 4 + DibRowStride(image->biWidth, image->biBitCount) * height;
        copy = static_cast<PackedDib>(std::malloc(size));
        if (copy) {
            std::memcpy(copy, image, size);
            copy->biSize = 40;
        }
    }
    // Reached for a bad size and a failed malloc too, so the library's image is not leaked when
    // the result is null.
    Graviel_Free(image);
    return copy;
}

bool IsHighBitDepthDib(ConstPackedDib dib)
{
    if (!dib) return false;
    const int b = dib->biBitCount;
    return b == 30 || b == 36 || b == 42 || b == 48;
}

PackedDib CopyHeapBlock(ConstPackedDib block, std::size_t size)
{
    if (!block || size == 0) return nullptr;
    auto* copy = static_cast<PackedDib>(std::malloc(size));
    if (copy) std::memcpy(copy, block, size);
    return copy;
}

namespace {
// The fields the image record and the capture record share carry the same names, so one
// body copies them either way; texts go as zero-terminated strings.
template <std::size_t N> void CopyText(char (&to)[N], const char (&from)[N])
{
    // Stops at N - 1 even when the source has no terminator: a 24-byte field takes at most 23
    // characters.
    const std::size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    // Clears the whole rest, which ends the text and wipes what a longer earlier one left behind.
    std::memset(to + n, 0, N - n);
}

// Fields are matched by name and texts by length too, so a text field sized differently in the two
// records does not compile. A new shared field has to be added here by hand; the capture record's
// reserved field is not copied.
template <class To, class From> void CopySharedMetadata(To& to, const From& from)
{
    to.exposureNumerator = from.exposureNumerator;
    to.exposureDenominator = from.exposureDenominator;
    to.gain = from.gain;
    to.binning = from.binning;
    to.pixelSizeX = from.pixelSizeX;
    to.pixelSizeY = from.pixelSizeY;
    to.latitude = from.latitude;
    to.longitude = from.longitude;
    CopyText(to.datetimeorg, from.datetimeorg);
    CopyText(to.datetimedig, from.datetimedig);
    CopyText(to.model, from.model);
    CopyText(to.sn, from.sn);
    CopyText(to.copyright, from.copyright);
    CopyText(to.observer, from.observer);
    CopyText(to.comment, from.comment);
    CopyText(to.description, from.description);
    CopyText(to.ccdtemp, from.ccdtemp);
    CopyText(to.settemp, from.settemp);
    CopyText(to.object, from.object);
    CopyText(to.imagetype, from.imagetype);
}
} // namespace

void ImageInfoFromCaptureInfo(ImageInfo& info, const CaptureInfo& capture) { CopySharedMetadata(info, capture); }

double CaptureExposureSeconds(const ImageInfo& info)
{
    // The cast makes it a floating-point division: 1 over 4 gives 0.25, where integers would give
    // 0. A zero or negative part counts as no exposure.
    return info.exposureNumerator > 0 && info.exposureDenominator > 0
               ? static_cast<double>(info.exposureNumerator) / info.exposureDenominator
               : 0.0;
}
void ImageInfoToCaptureInfo(CaptureInfo& capture, const ImageInfo& info) { CopySharedMetadata(capture, info); }
void ImageInfoCopy(ImageInfo& to, const ImageInfo& from)
{
    CopySharedMetadata(to, from);
    // The capture record has no resolution, so it stays out of the shared body and is copied only
    // between image records.
    to.resolution = from.resolution;
}
