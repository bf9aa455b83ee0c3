// The rules the library builds on the model flags: the pixel-format table and the checks of
// the options that depend on the flags (constexpr, a load and a bit test each, no lookup), so
// the camera object, the pipeline helper and the application answer from one definition.
// In-tree only: never installed, not part of the library's interface.
#pragma once

#include <cstdint>

#include "zarvix_flags.h"

// FLAG_RAW10, FLAG_RAW12, FLAG_RAW14, FLAG_RAW16 and FLAG_CMY12.
inline constexpr ModelFlags HighBitDepthFlags = 0x20000F000ull;

namespace modelflags {

// Results the rules answer, with the values of the library's HRESULTs (kept local so that
// this header needs no platform header).
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;
inline constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

constexpr bool Has(ModelFlags flags, ModelFlags bits) { return (flags & bits) != 0; }

} // namespace modelflags

// One pixel-format code (option 26): the flag that offers it, its depth, the FourCC that the
// raw-format query reports (first character in the low byte; 0 = the sensor's Bayer order)
// and the application's label (null where the application shows none).
struct PixelFormatInfo {
    uint8_t code;
    uint8_t flagBit;
    uint8_t bitsPerSample;
    uint32_t fourcc;
    const char* label;
};

constexpr uint32_t ZarvixFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

inline constexpr unsigned PixelFormatCount = 12;
inline constexpr PixelFormatInfo PixelFormatCode[PixelFormatCount] = {
    {0, 31, 8, 0, "RAW8"},
    {1, 12, 10, 0, "RAW10"},
    {2, 13, 12, 0, "RAW12"},
    {3, 14, 14, 0, "RAW14"},
    {4, 15, 16, 0, "RAW16"},
    {5, 27, 8, ZarvixFourCC('Y', '4', '1', '1'), "YUV411"},
    {6, 28, 8, ZarvixFourCC('V', 'U', 'Y', 'Y'), "YUV422"},
    {7, 29, 8, ZarvixFourCC('Y', '4', '4', '4'), nullptr},
    {8, 30, 8, ZarvixFourCC('R', 'G', 'B', '8'), "RGB888"},
    {9, 32, 8, ZarvixFourCC('R', 'G', 'G', 'B'), nullptr},
    {10, 33, 12, ZarvixFourCC('R', 'G', 'G', 'B'), nullptr},
    {11, 34, 8, ZarvixFourCC('U', 'Y', 'V', 'Y'), nullptr},
};

namespace modelflags {

// The derived bits of a registry row, in their order: on a row that is not the first row of
// a two-row model bit 6 becomes bit 8; bit 25 sets 24; bit 35 sets 26; bit 1 or 2 sets 36.
constexpr ModelFlags DeriveRowFlags(ModelFlags stored, bool firstOfPair)
{
    ModelFlags f = stored;
    if (!firstOfPair && Has(f, FLAG_USB3)) f = (f & ~FLAG_USB3) | FLAG_USB2_ROW;
    if (Has(f, FLAG_HW_MODE)) f |= FLAG_NO_CPU_LATENCY;
    if (Has(f, FLAG_CG3)) f |= FLAG_CG;
    if (Has(f, FLAG_CCD_KIND1 | FLAG_CCD_KIND2)) f |= FLAG_SENSOR_CLASS;
    return f;
}

constexpr bool HasHighBitDepth(ModelFlags f) { return Has(f, HighBitDepthFlags); }

// Codes 1, 2, 3, 4 and 10 carry more than 8 bits a sample.
constexpr bool IsHighBitDepthFormat(unsigned code) { return (code >= 1 && code <= 4) || code == 10; }

// The camera sends two bytes a sample: a high-bit-depth model in a high-bit-depth format.
constexpr bool get_HighBitDepthState(ModelFlags f, unsigned code)
{
    return HasHighBitDepth(f) && IsHighBitDepthFormat(code);
}

// 10, 12, 14 or 16 for the first of bits 12, 13|33, 14, 15; else 8.
constexpr unsigned get_MaxBitDepth(ModelFlags f)
{
    if (Has(f, FLAG_RAW10)) return 10;
    if (Has(f, FLAG_RAW12 | FLAG_CMY12)) return 12;
    if (Has(f, FLAG_RAW14)) return 14;
    if (Has(f, FLAG_RAW16)) return 16;
    return 8;
}

constexpr bool IsPixelFormatAvailable(ModelFlags f, unsigned code)
{
    return code < PixelFormatCount && Has(f, static_cast<ModelFlags>(1) << PixelFormatCode[code].flagBit);
}

// Availability of codes 0..11 (bit n of mask = code n), visiting the bits in the order
// 31, 12, 13, 14, 15, 27, 28, 29, 30, 32, 33, 34, and how many are available.
struct PixelFormatSet {
    uint16_t mask;
    unsigned count;
};
constexpr PixelFormatSet AvailablePixelFormats(ModelFlags f)
{
    PixelFormatSet set{0, 0};
    for (unsigned code = 0; code < PixelFormatCount; ++code) {
        if (IsPixelFormatAvailable(f, code)) {
            set.mask = static_cast<uint16_t>(set.mask | (1u << code));
            ++set.count;
        }
    }
    return set;
}

// Option 6 (bit depth), put: the pixel-format code for the value. E_NOTIMPL without a high
// bit depth; a nonzero value takes the first of codes 1, 2, 3, 4, 10 that is offered, 0
// takes code 0, else code 9; nothing offered: E_INVALIDARG. Comparing with the current
// code (S_FALSE) is the caller's.
constexpr int32_t ChooseBitDepthFormat(ModelFlags f, int value, uint8_t& code)
{
    if (!HasHighBitDepth(f)) return kNotImpl;
    if (value != 0) {
        constexpr uint8_t order[] = {1, 2, 3, 4, 10};
        for (uint8_t c : order)
            if (IsPixelFormatAvailable(f, c)) {
                code = c;
                return kOk;
            }
        return kInvalidArg;
    }
    if (Has(f, FLAG_RAW8)) {
        code = 0;
        return kOk;
    }
    if (Has(f, FLAG_CMY8)) {
        code = 9;
        return kOk;
    }
    return kInvalidArg;
}

// Option 11 (trigger mode 0 video, 1, 2), put: E_INVALIDARG above 2; without bits 19 and 20
// modes 0 and 1 (a software trigger); with either, 1 needs bit 19 and 2 needs bit 20.
constexpr int32_t CheckTriggerMode(ModelFlags f, int mode)
{
    if (mode < 0 || mode > 2) return kInvalidArg;
    if (mode == 0) return kOk;
    if (!Has(f, FLAG_TRIGGER1 | FLAG_TRIGGER2)) return mode == 1 ? kOk : kNotImpl;
    if (mode == 1) return Has(f, FLAG_TRIGGER1) ? kOk : kNotImpl;
    return Has(f, FLAG_TRIGGER2) ? kOk : kNotImpl;
}

// Option 12 (output mode 0..4): 1 needs a high bit depth, 3 a monochrome model, 4 both.
constexpr int32_t CheckOutputMode(ModelFlags f, int value)
{
    if (value < 0 || value > 4) return kInvalidArg;
    const bool deep = HasHighBitDepth(f);
    const bool mono = Has(f, FLAG_MONO);
    switch (value) {
    case 1:
        return deep ? kOk : kNotImpl;
    case 3:
        return mono ? kOk : kNotImpl;
    case 4:
        return deep && mono ? kOk : kNotImpl;
    default:
        return kOk;
    }
}

// Option 28 is offered with any of bits 2, 3, 4.
constexpr bool IsOption28Available(ModelFlags f) { return Has(f, FLAG_CCD_KIND2 | FLAG_ROI_HW | FLAG_MONO); }

// Option 25 (conversion gain): E_NOTIMPL without bit 26; 0..1, or 0..2 with bit 35.
constexpr int32_t CheckConversionGain(ModelFlags f, int value)
{
    if (!Has(f, FLAG_CG)) return kNotImpl;
    const int top = Has(f, FLAG_CG3) ? 2 : 1;
    return (value >= 0 && value <= top) ? kOk : kInvalidArg;
}

// Black level, kept at the model's full scale: the limit of the deepest raw format.
constexpr int BlackLevelLimit(ModelFlags f)
{
    if (Has(f, FLAG_RAW10)) return 124;
    if (Has(f, FLAG_RAW12 | FLAG_CMY12)) return 496;
    if (Has(f, FLAG_RAW14)) return 1984;
    if (Has(f, FLAG_RAW16)) return 7936;
    return 31;
}

// E_NOTIMPL without bit 22; E_INVALIDARG outside 0..limit.
constexpr int32_t CheckBlackLevel(ModelFlags f, int64_t level)
{
    if (!Has(f, FLAG_BLACKLEVEL)) return kNotImpl;
    return (level >= 0 && level <= BlackLevelLimit(f)) ? kOk : kInvalidArg;
}

// Right shift of the level sent to the camera in an 8-bit format of a deep model.
constexpr unsigned BlackLevel8BitShift(ModelFlags f)
{
    if (Has(f, FLAG_RAW10)) return 2;
    if (Has(f, FLAG_RAW12 | FLAG_CMY12)) return 4;
    if (Has(f, FLAG_RAW14)) return 6;
    return 8;
}

// Only a deep model in an 8-bit format scales between option units and full scale.
constexpr bool BlackLevelScaled(ModelFlags f, unsigned code)
{
    return HasHighBitDepth(f) && !IsHighBitDepthFormat(code);
}

// Option 21 speaks in units of the current format: 4, 16, 64 or 256 where scaled, else 1.
constexpr int BlackLevelOptionFactor(ModelFlags f, unsigned code)
{
    return BlackLevelScaled(f, code) ? (1 << BlackLevel8BitShift(f)) : 1;
}

// The stored (full-scale) level for an option-21 value; 64 bits, so no value overflows
// before CheckBlackLevel refuses it.
constexpr int64_t BlackLevelFromOption(ModelFlags f, unsigned code, int value)
{
    return static_cast<int64_t>(value) * BlackLevelOptionFactor(f, code);
}

constexpr int BlackLevelToOption(ModelFlags f, unsigned code, int stored)
{
    return stored / BlackLevelOptionFactor(f, code);
}

// What the camera receives for a stored level.
constexpr int BlackLevelForCamera(ModelFlags f, unsigned code, int stored)
{
    return BlackLevelScaled(f, code) ? (stored >> BlackLevel8BitShift(f)) : stored;
}

// The pipeline helper's starting level: 3, or 12, 48, 192, 768 by bit 12, 13, 14, 15
// (bit 33 plays no part).
constexpr int InitialBlackLevel(ModelFlags f)
{
    if (Has(f, FLAG_RAW10)) return 12;
    if (Has(f, FLAG_RAW12)) return 48;
    if (Has(f, FLAG_RAW14)) return 192;
    if (Has(f, FLAG_RAW16)) return 768;
    return 3;
}

// Upper bound of the persisted "BlackLevel" when it is read back (bit 33 plays no part).
constexpr int LoadedBlackLevelLimit(ModelFlags f)
{
    if (Has(f, FLAG_RAW10)) return 124;
    if (Has(f, FLAG_RAW12)) return 496;
    if (Has(f, FLAG_RAW14)) return 1984;
    if (Has(f, FLAG_RAW16)) return 7936;
    return 31;
}

constexpr int ClampLoadedBlackLevel(ModelFlags f, int value)
{
    return value < 0 ? 0 : (value > LoadedBlackLevelLimit(f) ? LoadedBlackLevelLimit(f) : value);
}

// Factor on the default parameter set's black level (bit 33 plays no part).
constexpr int DefaultSetBlackLevelFactor(ModelFlags f)
{
    if (Has(f, FLAG_RAW10)) return 4;
    if (Has(f, FLAG_RAW12)) return 16;
    if (Has(f, FLAG_RAW14)) return 64;
    if (Has(f, FLAG_RAW16)) return 256;
    return 1;
}

// Table depth that the ISP lookup table is sent with.
constexpr unsigned IspLutDepth(ModelFlags f)
{
    if (Has(f, FLAG_RGB888)) return 24;
    if (Has(f, FLAG_RAW16)) return 16;
    if (Has(f, FLAG_RAW14)) return 14;
    if (Has(f, FLAG_RAW12 | FLAG_CMY12)) return 12;
    if (Has(f, FLAG_RAW10)) return 10;
    return 8;
}

} // namespace modelflags
