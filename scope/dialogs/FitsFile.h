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
#include "dialogs/RawFrames.h"
#include "win/PackedDib.h"
#include "win/HostRef.h"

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

// What the application gives the FITS road (its metadata list's switches and cards, the
// program's name); the shell implements it.
class FitsHost {
public:
    virtual ~FitsHost() = default;
    // Whether the metadata key is switched on.
    virtual bool KeyEnabled(const char* key) = 0;
    virtual std::string CreatorText() = 0;
    // The metadata list's user values and keywords as cards (list order).
    virtual void ListCards(std::vector<fitsdata::Card>& cards) = 0;
};
extern win::HostRef<FitsHost> TheFitsHost;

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

// Frees the image it holds when it goes.
struct DibGuard {
    PackedDib dib = nullptr;
    explicit DibGuard(PackedDib d = nullptr) : dib(d) {}
    ~DibGuard() { Release(); }
    DibGuard(const DibGuard&) = delete;
    DibGuard& operator=(const DibGuard&) = delete;
    void Release();
};
