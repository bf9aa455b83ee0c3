// What the document's reading and saving decide by, which the windows share too: the file-name
// rules of the formats, the image-file layer's blocks, and the capture record's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graviel/Graviel.h"
#include "win/PackedDib.h"

// A palette image without a colour count gets its bit count's (2, 16, 256).
void SetDefaultColorCount(PackedDib image);
int FindFormatByExtension(const wchar_t* extension);
bool IsOpenableImageName(const std::wstring& path, int blockSize);
bool IsOpenableImageFile(const std::wstring& path, int blockSize);
// Appends the extension unless the path already ends with it (without regard to case).
void SetFileExtension(std::wstring& path, const std::wstring& extension);
// True when the path ends with "." + extension, without regard to case.
bool PathHasExtension(const std::wstring& path, const wchar_t* extension);
std::wstring LowerText(std::wstring text);

// One profile sample: red, green and blue of a pixel under the profile line, 16 bits each.
struct COLORREF16 {
    std::uint16_t red, green, blue;
};

// A malloc copy of the first `size` bytes of a heap block; null for none or no memory.
PackedDib CopyHeapBlock(ConstPackedDib block, std::size_t size);
// Copies the library's image into a malloc block and frees the library's image in every case.
PackedDib PackedDibFromGraviel(PackedDib gravielImage);
bool IsHighBitDepthDib(ConstPackedDib dib);

// What a grab knows of its shot; the same fields, in the same order, as the image record's
// metadata shared with the capture record. Zero it before a grab.
struct CaptureInfo {
    std::int32_t exposureNumerator; // exposure = numerator / denominator seconds
    std::int32_t exposureDenominator;
    std::int32_t gain;
    std::int32_t binning;
    float pixelSizeX; // micrometres
    float pixelSizeY;
    std::int32_t reserved;
    std::int32_t latitude; // degrees x 1000000
    std::int32_t longitude;
    char datetimeorg[24];
    char datetimedig[24];
    char model[32];
    char sn[32];
    char copyright[256];
    char observer[256];
    char comment[256];
    char description[256];
    char ccdtemp[32];
    char settemp[32];
    char object[256];
    char imagetype[128];
};
// The capture fields into an image record, back out, and from one image record to another.
void ImageInfoFromCaptureInfo(ImageInfo& info, const CaptureInfo& capture);
void ImageInfoToCaptureInfo(CaptureInfo& capture, const ImageInfo& info);
void ImageInfoCopy(ImageInfo& to, const ImageInfo& from);
// The capture's exposure in seconds (numerator / denominator); 0 when the record holds none.
double CaptureExposureSeconds(const ImageInfo& info);
