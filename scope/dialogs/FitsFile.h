// FITS files of the application: raw frames as Bayer mosaics, pictures as grey or three
// planes, and back. No wx here; the metadata list and the demosaic reach this through hooks
// the application fills at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/FitsData.h"
#include "imageops/PackedDib.h"

struct ImageInfo;

// The header values of a capture (each may be absent: empty text or zero).
struct FitsHeaderValues {
    std::uint32_t gain = 0;
    std::string instrument;
    float pixelWidth = 0, pixelHeight = 0; // micrometres
    std::int32_t binning = 0;
    std::string dateObs, date, object;
    std::string ccdTemp, setTemp; // decimal texts
    std::string imageType;
    double exposure = 0; // seconds
};
// The values of an image record's capture fields, with the exposure in seconds.
FitsHeaderValues FitsHeaderFromImageInfo(const ImageInfo& info, double exposureSeconds);

using DeBayerV2Function = void (*)(unsigned fourcc, int width, int height, const void* input, void* output,
                                   std::uint8_t bits, std::uint8_t obpp);

// What the application gives the FITS road. Empty `enabled`: every metadata key is off.
struct FitsHookTable {
    DeBayerV2Function deBayerV2 = nullptr; // the camera library's demosaic; null: mosaics fail
    std::function<bool(const char* key)> enabled;
    std::function<std::string()> creatorText;
    // The metadata list's user values and keywords as cards (list order).
    std::function<void(std::vector<fitsdata::Card>& cards)> listCards;
};
extern FitsHookTable FitsHooks;

// The four mosaic names as the camera library spells them (a cell column by column) and as
// files spell them (row by row): "GRBG" and "GBRG" trade places, the other two stay.
std::uint32_t SwapBayerNaming(std::uint32_t fourcc);
bool IsBayerFourCC(std::uint32_t fourcc);
constexpr std::uint32_t MakeFourCC(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// A new picture (malloc) or null.
PackedDib ReadFitsImage(const wchar_t* path);
// 0 on success, a positive status on failure, -1 when the stretch buffer cannot be made.
int WriteFitsBayer(const wchar_t* path, ConstPackedDib raw, bool metadata, const FitsHeaderValues& values,
                   int compression, bool stretch);
// 0 on success, a positive status, or E_NOTIMPL for a picture it cannot store.
int WriteFitsImage(const wchar_t* path, ConstPackedDib image, bool metadata, const FitsHeaderValues& values,
                   int compression);
// The metadata cards of a header, in their order.
void WriteFitsKeywords(std::vector<fitsdata::Card>& cards, const FitsHeaderValues& values);
// Swaps row i with row n-1-i.
void ReverseRows(void* buffer, std::size_t rowSamples, std::size_t rows, std::size_t bytesPerSample);

// Frees the image it holds when it goes.
struct DibGuard {
    PackedDib dib = nullptr;
    explicit DibGuard(PackedDib d = nullptr) : dib(d) {}
    ~DibGuard() { Release(); }
    DibGuard(const DibGuard&) = delete;
    DibGuard& operator=(const DibGuard&) = delete;
    void Release();
};
