// Persistence of the pipeline settings as REG_DWORD values under the camera's key.
#include <cstdio>
#include <cstring>

#include "pipeline/PipelineContext.h"
#include "win/Registry.h"

namespace {

// Reads the 4-byte REG_DWORD, or answers false.
bool ReadRawDword(const char* subKey, const char* valueName, std::uint32_t& out)
{
    if (!subKey || !valueName) return false;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The size goes in as the buffer capacity and comes back as the stored length. A longer value
    // therefore makes the query fail instead of overrunning the four bytes, and a shorter one is
    // caught by the size test below.
    DWORD type = 0, size = sizeof(std::uint32_t);
    std::uint32_t value = 0;
    const LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // `out` is written only on full success, so callers must test the result before using their
    // variable.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != 4) return false;
    out = value;
    return true;
}

std::uint32_t ReadDw(const PLContext& c, const char* name, std::uint32_t def, std::uint32_t lo, std::uint32_t hi)
{
    return PL_RegReadDword(c.registryPath, name, def, lo, hi);
}
std::int32_t ReadInt(const PLContext& c, const char* name, std::int32_t def, std::int32_t lo, std::int32_t hi)
{
    return PL_RegReadInt(c.registryPath, name, def, lo, hi);
}

// With per-resolution exposure on, resolution index 2 gives "ExposureTime2". Load and save both
// build the name here, so a value is found again only under the same index.
void ExposureValueName(const PLContext& c, char (&name)[32])
{
    if (c.perResolutionExposure)
        std::snprintf(name, sizeof name, "ExposureTime%d", static_cast<int>(c.resolutionIndex));
    else
        std::snprintf(name, sizeof name, "ExposureTime");
}

// The defaults are on the ten-million scale of PL_RectToRelative: 4000000 to 6000000 covers 40% to
// 60% of the width and height, a centred window. The pointers in `coords` must keep the order of
// `kSides`, because the loop pairs them by index.
void ReadWindow(const PLContext& c, const char* prefix, PLRelativeRect& w)
{
    static const char* const kSides[4] = {"Left", "Top", "Right", "Bottom"};
    std::int32_t* coords[4] = {&w.left, &w.top, &w.right, &w.bottom};
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%sRect%s", prefix, kSides[i]);
        *coords[i] = PL_RegReadRelative(c.registryPath, name, i < 2 ? 4000000 : 6000000);
    }
}

void WriteWindow(const PLContext& c, const char* prefix, const PLRelativeRect& w)
{
    static const char* const kSides[4] = {"Left", "Top", "Right", "Bottom"};
    const std::int32_t coords[4] = {w.left, w.top, w.right, w.bottom};
    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%sRect%s", prefix, kSides[i]);
        PL_RegWriteDword(c.registryPath, name, static_cast<std::uint32_t>(coords[i]));
    }
}

// Red goes in the low 16 bits of `temperature`, green in the bits above, and blue in `tint`. Three
// gains of 128 give 128 + 128 * 65536 = 8388736 and a tint of 128. Call it only when `wbMode` is
// off, since otherwise both fields hold a real temperature and tint.
void SyncRgbGainWords(PLContext& c)
{
    // The settings image carries the RGB gains too, so a context made from it gets them back.
    c.settings.temperature = (c.wbGain[0] & 0xFFFF) | (c.wbGain[1] << 16);
    c.settings.tint = c.wbGain[2];
}

// Fills the settings from the registry, with a default for each value that can't be read, and
// applies them in one go at the end. Flags that are read replace only their own bits, so the other
// bits of `s.flags` survive.
void LoadSettingsImpl(PLContext* ctx)
{
    if (!ctx) return;
    PLContext& c = *ctx;
    PLSettings& s = c.settings;
    s.aeEnable = ReadInt(c, "AutoExposureEnable", c.aeDefault ? 1 : 0, 0, 1);
    s.aeTarget = static_cast<std::uint8_t>(ReadDw(c, "AutoExposureTarget", 120, 16, 220));
    char exposureName[32];
    ExposureValueName(c, exposureName);
    // The range arrays are laid out as minimum, maximum, default, which is why index 2 comes first
    // in the call.
    s.exposure = ReadDw(c, exposureName, c.exposureRange[2], c.exposureRange[0], c.exposureRange[1]);
    c.appliedExposure = s.exposure;
    s.gain = static_cast<std::uint16_t>(ReadDw(c, "ExposureAGain", c.gainRange[2], c.gainRange[0], c.gainRange[1]));
    c.appliedGain = s.gain;
    if (c.colour) {
        if (c.wbMode) {
            s.temperature = static_cast<std::int32_t>(ReadDw(c, "WhiteBalanceTemp", 6503, 2000, 15000));
            s.tint = static_cast<std::int32_t>(ReadDw(c, "WhiteBalanceTint", 1000, 200, 2500));
        } else {
            // The registry holds signed offsets around zero, while `wbGain` holds them shifted by
            // 128, so -127..127 becomes 1..255 and a missing value gives 128.
            c.wbGain[0] = ReadInt(c, "WBGainR", 0, -127, 127) + 128;
            c.wbGain[1] = ReadInt(c, "WBGainG", 0, -127, 127) + 128;
            c.wbGain[2] = ReadInt(c, "WBGainB", 0, -127, 127) + 128;
            SyncRgbGainWords(c);
        }
        s.hue = ReadInt(c, "Hue", 0, -180, 180);
        s.saturation = ReadInt(c, "Saturation", 128, 0, 255);
        s.brightness = ReadInt(c, "Brightness", 0, -64, 64);
        s.monochrome = ReadInt(c, "MonochromeEnable", 0, 0, 1);
    } else {
        // Without colour, these fields get fixed values and whatever the registry holds for them
        // is ignored.
        s.temperature = 6503;
        s.tint = 1000;
        s.hue = 0;
        s.saturation = 128;
        s.brightness = 0;
        s.monochrome = 1;
        char name[32];
        // The pixel format is part of the name, so each format keeps its own black level; format 3
        // reads "BBG3". One level, capped at the sample maximum, serves all three channels.
        std::snprintf(name, sizeof name, "BBG%u", static_cast<unsigned>(c.pixelFormat));
        const auto level = static_cast<std::uint16_t>(ReadDw(c, name, 0, 0, static_cast<std::uint32_t>(c.SampleMax())));
        s.blackLevel[0] = s.blackLevel[1] = s.blackLevel[2] = level;
    }
    s.contrast = ReadInt(c, "Contrast", 0, -100, 100);
    s.gamma = ReadInt(c, "Gamma", 100, 20, 180);
    s.mirror = static_cast<std::int32_t>(ReadDw(c, "MirrorDirection", 0, 0, 5));
    // The current policy is the default, so a missing value leaves it as it was.
    s.aePolicy = static_cast<std::uint8_t>(ReadDw(c, "AePolicy", s.aePolicy, 0, 3));
    ReadWindow(c, "AE", s.aeWindow);
    ReadWindow(c, "AWB", s.awbWindow);
    ReadWindow(c, "ABB", s.abbWindow);
    if (c.antiFlicker)
        s.hzMode = static_cast<std::int32_t>(ReadDw(c, "HZ50", static_cast<std::uint32_t>(s.hzMode), 0, 2));
    // The default is the raw flag bit, not 0 or 1. That works because the reader returns defaults
    // unclamped and only zero or non-zero is tested here.
    if (ReadDw(c, "Negative", s.flags & PLFLAG_NEGATIVE, 0, 1))
        s.flags |= PLFLAG_NEGATIVE;
    else
        s.flags &= ~PLFLAG_NEGATIVE;
    if (c.conversionGainCapable) {
        const std::uint32_t cg = ReadDw(c, "CG", c.defaultConversionGain, 0, 2);
        // Both bits are cleared first so that the earlier gain mode can't mix with the new one: 1
        // sets only the first bit, 2 only the second, 0 neither.
        s.flags &= ~(PLFLAG_CG_BIT0 | PLFLAG_CG_BIT1);
        if (cg & 1) s.flags |= PLFLAG_CG_BIT0;
        if (cg & 2) s.flags |= PLFLAG_CG_BIT1;
    }
    // The full range is accepted so that an odd value isn't clamped to a valid angle. A stored 45
    // matches none of the tests and means no rotation.
    const std::uint32_t rotate = ReadDw(c, "Rotate", 0, 0, 0xFFFFFFFFu);
    s.flags &= ~(PLFLAG_ROTATE90 | PLFLAG_ROTATE180 | PLFLAG_ROTATE270);
    if (rotate == 90) s.flags |= PLFLAG_ROTATE90;
    if (rotate == 180) s.flags |= PLFLAG_ROTATE180;
    if (rotate == 270) s.flags |= PLFLAG_ROTATE270;
    const std::uint32_t toneMapping = ReadDw(c, "ToneMapping", 2, 0, 2);
    s.flags &= ~(PLFLAG_TONEMAP1 | PLFLAG_TONEMAP2);
    if (toneMapping == 1) s.flags |= PLFLAG_TONEMAP1;
    if (toneMapping == 2) s.flags |= PLFLAG_TONEMAP2;
    const std::uint32_t usm = ReadDw(c, "USM", 0, 0, 500);
    s.flags = (s.flags & ~PLFLAG_USM_MASK) | (usm << PLFLAG_USM_SHIFT);
    // This must stay last, as it applies the fields filled in above.
    if (c.wide)
        c.ApplySettings16(false);
    else
        c.ApplySettings(false);
}

// Clamps each offset, rebuilds the lookup table for the sample width and stores the offsets at
// once. An offset of 200 becomes 127 and a gain of 255; -300 becomes -127 and a gain of 1.
void PutGainImpl(PLContext& c, const std::int32_t offsets[3])
{
    for (int i = 0; i < 3; ++i) {
        std::int32_t o = offsets[i];
        o = o < -127 ? -127 : (o > 127 ? 127 : o);
        c.wbGain[i] = o + 128;
    }
    // In the temperature and tint mode those two fields must not be overwritten with packed gains.
    if (!c.wbMode) SyncRgbGainWords(c);
    if (c.wide)
        c.BuildWhiteBalanceLut16();
    else
        c.BuildWhiteBalanceLut();
    // A negative offset is stored as its 32-bit pattern, -5 as 0xFFFFFFFB, and PL_RegReadInt casts
    // it back.
    PL_RegWriteDword(c.registryPath, "WBGainR", static_cast<std::uint32_t>(c.wbGain[0] - 128));
    PL_RegWriteDword(c.registryPath, "WBGainG", static_cast<std::uint32_t>(c.wbGain[1] - 128));
    PL_RegWriteDword(c.registryPath, "WBGainB", static_cast<std::uint32_t>(c.wbGain[2] - 128));
}

} // namespace

// Only a stored value is clamped; the default is returned as given. The comparison is unsigned, so
// a stored -1 counts as 4294967295 and yields the maximum.
std::uint32_t PL_RegReadDword(const char* subKey, const char* valueName, std::uint32_t defaultValue,
                              std::uint32_t minValue, std::uint32_t maxValue)
{
    std::uint32_t v;
    if (!ReadRawDword(subKey, valueName, v)) return defaultValue;
    if (v > maxValue) return maxValue;
    if (v < minValue) return minValue;
    return v;
}

// The cast to signed comes before the range tests, so negative limits work as expected.
std::int32_t PL_RegReadInt(const char* subKey, const char* valueName, std::int32_t defaultValue, std::int32_t minValue,
                           std::int32_t maxValue)
{
    std::uint32_t raw;
    if (!ReadRawDword(subKey, valueName, raw)) return defaultValue;
    const auto v = static_cast<std::int32_t>(raw);
    if (v > maxValue) return maxValue;
    if (v < minValue) return minValue;
    return v;
}

std::int32_t PL_RegReadRelative(const char* subKey, const char* valueName, std::int32_t defaultValue)
{
    std::uint32_t raw;
    if (!ReadRawDword(subKey, valueName, raw)) return defaultValue;
    const auto v = static_cast<std::int32_t>(raw);
    if (v > kRelativeWindowScale) return kRelativeWindowScale;
    if (v < 0) return 0;
    return v;
}

// Creates the key if it doesn't exist yet. Nothing is reported to the caller when the key can't be
// opened.
void PL_RegWriteDword(const char* subKey, const char* valueName, std::uint32_t value)
{
    if (!subKey || !valueName) return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueEx(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Both entry points share one loader, because `wide` in the context, not the function called,
// picks the 8-bit or 16-bit path.
void PL_LoadSettings(PLContext* context) { LoadSettingsImpl(context); }
void PL_LoadSettings16(PLContext* context) { LoadSettingsImpl(context); }

void PL_SaveSettings(PLContext* ctx)
{
    if (!ctx || !ctx->registryPath) return;
    PLContext& c = *ctx;
    PLSettings& s = c.settings;
    // One series of writes: the store is rewritten once at its end rather than per value.
    win::RegistryTransaction transaction;
    const auto put = [&c](const char* name, std::uint32_t v) { PL_RegWriteDword(c.registryPath, name, v); };
    const auto puti = [&c](const char* name, std::int32_t v) {
        PL_RegWriteDword(c.registryPath, name, static_cast<std::uint32_t>(v));
    };
    puti("AutoExposureEnable", s.aeEnable);
    put("AutoExposureTarget", s.aeTarget);
    char exposureName[32];
    ExposureValueName(c, exposureName);
    put(exposureName, s.exposure);
    put("ExposureAGain", s.gain);
    if (c.colour) {
        // This branch must match the one in LoadSettingsImpl. With `wbMode` off, `temperature` and
        // `tint` hold packed gains, so the offsets are written from `wbGain` instead.
        if (c.wbMode) {
            puti("WhiteBalanceTemp", s.temperature);
            puti("WhiteBalanceTint", s.tint);
        } else {
            puti("WBGainR", c.wbGain[0] - 128);
            puti("WBGainG", c.wbGain[1] - 128);
            puti("WBGainB", c.wbGain[2] - 128);
        }
        puti("Hue", s.hue);
        puti("Saturation", s.saturation);
        puti("Brightness", s.brightness);
    }
    puti("Contrast", s.contrast);
    puti("Gamma", s.gamma);
    if (c.colour) puti("MonochromeEnable", s.monochrome);
    puti("MirrorDirection", s.mirror);
    put("AePolicy", s.aePolicy);
    // The relative windows are recomputed from the current pixel rectangles before they are
    // written, so saving also updates `s`.
    const RECT ae = c.Window(c.aeRect), awb = c.Window(c.awbRect), abb = c.Window(c.abbRect);
    PL_RectToRelative(&s.aeWindow, &c, &ae);
    PL_RectToRelative(&s.awbWindow, &c, &awb);
    PL_RectToRelative(&s.abbWindow, &c, &abb);
    WriteWindow(c, "AE", s.aeWindow);
    WriteWindow(c, "AWB", s.awbWindow);
    WriteWindow(c, "ABB", s.abbWindow);
    if (c.antiFlicker) puti("HZ50", s.hzMode);
    // Written as 0 or 1 whatever the position of the flag bit, to suit the range used on loading.
    put("Negative", s.flags & PLFLAG_NEGATIVE ? 1 : 0);
    // If several rotation bits are set, the smallest angle wins.
    put("Rotate",
        s.flags & PLFLAG_ROTATE90 ? 90 : (s.flags & PLFLAG_ROTATE180 ? 180 : (s.flags & PLFLAG_ROTATE270 ? 270 : 0)));
    put("ToneMapping", s.flags & PLFLAG_TONEMAP1 ? 1 : (s.flags & PLFLAG_TONEMAP2 ? 2 : 0));
    if (c.conversionGainCapable) put("CG", (s.flags & PLFLAG_CG_BIT1 ? 2 : 0) + (s.flags & PLFLAG_CG_BIT0 ? 1 : 0));
    put("USM", (s.flags & PLFLAG_USM_MASK) >> PLFLAG_USM_SHIFT);
}

// Scales pixel edges to ten-millionths of the processed frame, rounding to nearest by adding half
// the size. At a width of 1920, x = 768 gives 4000000; at a size of 3, an edge of 2 gives 6666667.
PLRelativeRect* PL_RectToRelative(PLRelativeRect* out, const PLContext* c, const RECT* pixels)
{
    if (!out || !c || !pixels) return out;
    const auto conv = [](std::int32_t v, std::int32_t size) -> std::int32_t {
        // Guards the division below while the frame has no size.
        if (size == 0) return 0;
        const std::uint64_t s = static_cast<std::uint32_t>(size);
        const std::uint64_t r = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) * 10000000u + s / 2) / s;
        // A negative edge turns into a huge unsigned number; -1 at a width of 1920 exceeds 32 bits
        // after scaling and ends as 0.
        return r >= (std::uint64_t{1} << 32) ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
    };
    out->left = conv(pixels->left, c->processedWidth);
    out->right = conv(pixels->right, c->processedWidth);
    out->top = conv(pixels->top, c->processedHeight);
    out->bottom = conv(pixels->bottom, c->processedHeight);
    return out;
}

// Returns 0 only for a null context. A camera without colour, or null offsets, gives 1 with
// nothing changed.
int PL_PutWhiteBalanceGain(PLContext* context, const std::int32_t offsets[3])
{
    if (!context) return 0;
    if (!context->colour || !offsets) return 1;
    PutGainImpl(*context, offsets);
    return 1;
}

int PL_PutWhiteBalanceGain16(PLContext* context, const std::int32_t offsets[3])
{
    return PL_PutWhiteBalanceGain(context, offsets);
}
