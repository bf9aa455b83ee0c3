// Parameter sets of a camera key and the per-camera registry values of the pipeline helper.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "helper/PLHlperBase.h"
#include "pipeline/AutoExposure.h"

namespace {

// A write open creates the key when it is missing; a read open does not, so reading an absent key
// gives null, as does a null path. The caller owns a non-null result and must pass it to
// RegCloseKey.
HKEY PpOpenKey(const char* path, bool write)
{
    if (!path) return nullptr;
    HKEY key = nullptr;
    const LONG rc = write ? RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_WRITE | KEY_READ, nullptr, &key, nullptr)
                          : RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
}

// Leaves *value untouched on failure, so callers must test the result before they use the
// variable. A null key counts as a failed read, which lets callers pass the result of PpOpenKey
// unchecked.
bool PpReadDword(HKEY key, const char* name, std::uint32_t* value)
{
    if (!key) return false;
    DWORD type = 0, size = sizeof(std::uint32_t);
    std::uint32_t v = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) return false;
    // A value of another type or length under the same name is refused, not reinterpreted as a
    // number.
    if (type != REG_DWORD || size != sizeof v) return false;
    *value = v;
    return true;
}

void PpWriteDword(HKEY key, const char* name, std::uint32_t value)
{
    if (key) RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// UTF-8 to UTF-16 of a key name segment (characters outside the BMP become '?').
void PpToUtf16(const std::string& in, char16_t* out, std::size_t capacity)
{
    std::size_t n = 0;
    // The test n + 1 < capacity keeps one unit free for the terminator: with a capacity of 32, at
    // most 31 units are written and the rest of the name is cut off.
    for (std::size_t i = 0; i < in.size() && n + 1 < capacity;) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp;
        int len;
        // The lead byte decides the sequence length. A stray continuation byte such as 0x85
        // matches none of the patterns and becomes a single '?', so the loop advances by at least
        // one byte.
        if (c < 0x80)
            cp = c, len = 1;
        else if ((c >> 5) == 6)
            cp = c & 0x1F, len = 2;
        else if ((c >> 4) == 14)
            cp = c & 0x0F, len = 3;
        else
            cp = '?', len = (c >> 3) == 30 ? 4 : 1;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and ends as (3 << 6) | 0x29 =
        // 0xE9. The bound on in.size() stops a sequence that is cut off at the end of the string.
        for (int k = 1; k < len && i + k < in.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        out[n++] = cp > 0xFFFF || len == 4 ? u'?' : static_cast<char16_t>(cp);
        i += static_cast<std::size_t>(len);
    }
    out[n] = 0;
}

// The limits are 31 times 1, 4, 16, 64 or 256, chosen by pixel format code; a code not listed gets
// the smallest, 31.
std::uint16_t PpBlackLevelLimitForCode(std::uint8_t code)
{
    switch (code) {
    case 1:
        return 124;
    case 2:
    case 10:
        return 496;
    case 3:
        return 1984;
    case 4:
        return 7936;
    default:
        return 31;
    }
}

// Bit 0x80 is a flag that is kept while the low four bits are clamped to 1..4, so 0x87 becomes
// 0x84 and 0x80 becomes 0x81. Without the flag an out-of-range factor is not clamped but falls
// back to 1, so 7 becomes 1.
std::uint8_t PpClampBinning(std::uint32_t b)
{
    if (b & 0x80) {
        std::uint32_t f = b & 0x0F;
        f = f < 1 ? 1 : (f > 4 ? 4 : f);
        return static_cast<std::uint8_t>(0x80 | f);
    }
    return b >= 1 && b <= 4 ? static_cast<std::uint8_t>(b) : 1;
}

template <typename T> T PpClamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// Only a value that was read is clamped. The default is returned as given, so the caller must pass
// one that is acceptable without clamping.
std::uint32_t RegReadDwordClamped(HKEY key, const char* name, std::uint32_t def, std::uint32_t lo, std::uint32_t hi)
{
    std::uint32_t v;
    if (!PpReadDword(key, name, &v)) return def;
    return PpClamp(v, lo, hi);
}

// The registry holds the number as an unsigned DWORD; the cast back to signed must come before the
// clamp, or a stored -100 would compare as a huge positive value and end at hi.
std::int32_t RegReadIntClamped(HKEY key, const char* name, std::int32_t def, std::int32_t lo, std::int32_t hi)
{
    std::uint32_t v;
    if (!PpReadDword(key, name, &v)) return def;
    return PpClamp(static_cast<std::int32_t>(v), lo, hi);
}

// Builds the key name from the last path segment, then loads the stored sets that belong to that
// name. On an early return, or when the value is missing or empty, the group stays without loaded
// sets.
ParameterGroup::ParameterGroup(const char* path, bool tempTint) : pgRegistryPath(path), pgTempTintMode(tempTint)
{
    if (!path) return;
    const std::string p(path);
    const std::size_t last = p.rfind('\\');
    std::string name = last == std::string::npos ? p : p.substr(last + 1);
    // The suffix gives the RGB gain mode a key name of its own, so its sets are kept apart from
    // those of the temperature and tint mode.
    if (!tempTint) name += "@WBRGB";
    if (last != std::string::npos) {
        // The check on last avoids last - 1 wrapping round when the path starts with its only
        // backslash. For "x\capi\cam", last is 6 and prev is 1, so the parent is the 4 characters
        // from position 2, "capi".
        const std::size_t prev = last ? p.rfind('\\', last - 1) : std::string::npos;
        const std::string parent =
            p.substr(prev == std::string::npos ? 0 : prev + 1, last - (prev == std::string::npos ? 0 : prev + 1));
        if (parent == "capi") restoreVignetting = 0;
    }
    PpToUtf16(name, keyName, 32);
    if (!keyName[0]) return;
    HKEY key = PpOpenKey(path, false);
    if (!key) return;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and asks only for the size; the second fills a buffer of
    // that size and updates size to the bytes delivered, which is what the parser gets.
    if (RegQueryValueEx(key, ValueName(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size != 0) {
        std::vector<std::uint8_t> blob(size, 0);
        if (RegQueryValueEx(key, ValueName(), nullptr, &type, blob.data(), &size) == ERROR_SUCCESS)
            ParseParameterBlob(blob.data(), size, keyName, sets);
    }
    RegCloseKey(key);
    if (restoreVignetting == 0)
        for (auto& s : sets) {
            std::memset(s.settings + 88, 0, 4);  // vignetting on
            std::memset(s.settings + 96, 0, 16); // amount, mid point
        }
}

ParameterGroup::~ParameterGroup() = default;

// An index past the end yields an all-zero record. Its empty name is how ApplyParameterSet
// recognises that there is no such set.
void ParameterGroup::GetItem(ParameterSet* record, std::uint32_t index) const
{
    if (!record) return;
    if (index < sets.size())
        *record = sets[index];
    else
        std::memset(record, 0, sizeof *record);
}

// Writes the whole list as one binary value, so a change to a single set rewrites them all.
// Returns 0 on success and -1 if the blob, the key or the write fails.
int ParameterGroup::Save()
{
    std::uint32_t size = 0;
    std::uint8_t* blob = BuildParameterBlob(sets, keyName, &size);
    HKEY key = PpOpenKey(pgRegistryPath, true);
    // Either of the two may have succeeded alone, so both are released here; std::free accepts
    // null.
    if (!blob || !key) {
        std::free(blob);
        if (key) RegCloseKey(key);
        return -1;
    }
    const LONG rc = RegSetValueEx(key, ValueName(), 0, REG_BINARY, blob, size);
    RegCloseKey(key);
    std::free(blob);
    return rc == ERROR_SUCCESS ? 0 : -1;
}

// Fills a record from the current state of the camera. The name is left empty and must be set by
// the caller, because ApplyParameterSet refuses a stored set without one. With no active context
// the settings image stays zero apart from the pixel format bits.
void PLHlperBase::CaptureParameterSet(ParameterSet* r)
{
    if (!r) return;
    std::memset(r, 0, sizeof *r);
    PLSettings s{};
    bool have = false;
    if (PLContext* c = ActiveContext()) {
        {
            // The grabber's auto exposure writes exposure and gain into the settings.
            std::lock_guard aeLock(c->aeMutex);
            std::memcpy(&s, &c->settings, sizeof s);
        }
        const RECT ae = c->Window(c->aeRect), awb = c->Window(c->awbRect), abb = c->Window(c->abbRect);
        // The windows are stored relative to the image rather than in pixels, replacing what was
        // copied from the context's settings.
        PL_RectToRelative(&s.aeWindow, c, &ae);
        PL_RectToRelative(&s.awbWindow, c, &awb);
        PL_RectToRelative(&s.abbWindow, c, &abb);
        // In gain mode the temperature and tint fields carry the three gains instead: the first in
        // the low 16 bits of temperature, the second in the high 16 bits, the third in tint. Gains
        // 10 and 20 give 10 + 20 * 65536 = 1310730.
        if (!c->wbMode) {
            s.temperature = (c->wbGain[0] & 0xFFFF) | (c->wbGain[1] << 16);
            s.tint = c->wbGain[2];
        }
        have = true;
    }
    if (have) std::memcpy(r->settings, &s, sizeof s);
    r->speed = static_cast<std::uint8_t>(speedLevel);
    r->skip = skipMode ? 1 : 0;
    r->antiFlicker = have ? static_cast<std::uint8_t>(s.hzMode & 0xFF) : 0;
    r->fan = static_cast<std::uint8_t>(fanSpeed < maxFanSpeed ? fanSpeed : maxFanSpeed);
    r->coolerOn = coolerOn ? 1 : 0;
    r->coolerTarget = PpClamp(coolerTarget, -300, 300);
    r->triggerExposure = triggerModeExposure;
    r->videoExposure = videoModeExposure;
    if (ModelFlag(22)) r->blackLevel = blackLevel;
    std::uint32_t flags;
    std::memcpy(&flags, r->settings + 116, 4);
    // Bits 16 to 19 hold the pixel format code. They are cleared before the new code is set, and
    // the other flag bits are kept.
    flags = (flags & ~0xF0000u) | (static_cast<std::uint32_t>(pixelFormat & 0xF) << 16);
    std::memcpy(r->settings + 116, &flags, 4);
    r->binning = get_Binning();
    r->aeTimeLimit = aeTimeLimit;
    r->aeGainLimit = aeGainLimit;
}

// Brings a record into the ranges of this camera, in place. It works on a copy of the settings
// image, which is written back at the end.
void PLHlperBase::ClampParameterSet(ParameterSet* r)
{
    if (!r) return;
    PLSettings s;
    std::memcpy(&s, r->settings, sizeof s);
    s.aeTarget = PpClamp<std::uint8_t>(s.aeTarget, 16, 220);
    // Outside this mode the two fields hold packed gains, as CaptureParameterSet stores them, and
    // clamping them as temperature and tint would destroy the gains.
    if (tempTintMode) {
        s.temperature = PpClamp(s.temperature, 2000, 15000);
        s.tint = PpClamp(s.tint, 200, 2500);
    }
    s.hue = PpClamp(s.hue, -180, 180);
    s.saturation = PpClamp(s.saturation, 0, 255);
    s.brightness = PpClamp(s.brightness, -64, 64);
    s.contrast = PpClamp(s.contrast, -100, 100);
    s.gamma = PpClamp(s.gamma, 20, 180);
    if (s.hzMode > 2 || s.hzMode < 0) s.hzMode = 2;
    if (r->antiFlicker > 2) r->antiFlicker = 2;
    if (r->fan > maxFanSpeed) r->fan = static_cast<std::uint8_t>(maxFanSpeed);
    r->coolerTarget = PpClamp(r->coolerTarget, -300, 300);
    if (s.aePolicy > 3) s.aePolicy = 1;
    // Zero means that no limit was stored, so the same defaults are used as for the default set in
    // ApplyParameterSet.
    if (r->aeTimeLimit == 0) r->aeTimeLimit = 350000;
    if (r->aeGainLimit == 0) r->aeGainLimit = 500;
    // The cooler must not run with the fan off, so a set that asks for this gets full fan speed.
    if (r->coolerOn && r->fan == 0) r->fan = static_cast<std::uint8_t>(maxFanSpeed);
    std::uint8_t code = static_cast<std::uint8_t>((s.flags >> 16) & 0xF);
    const std::uint16_t blackLimit = PpBlackLevelLimitForCode(code);
    if (r->blackLevel > blackLimit) r->blackLevel = blackLimit;
    // The range test comes first because it guards the index into the table of 12 formats. A
    // format this camera lacks is replaced by the available one with the lowest code.
    if (code >= 12 || !formatAvailable[code]) {
        for (std::uint8_t i = 0; i < 12; ++i)
            if (formatAvailable[i]) {
                code = i;
                break;
            }
        s.flags = (s.flags & ~0xF0000u) | (static_cast<std::uint32_t>(code & 0xF) << 16);
    }
    r->binning = PpClampBinning(r->binning);
    std::memcpy(r->settings, &s, sizeof s);
}

// Applies a stored set, or the defaults for index -1. Returns -1 without touching *setFormat when
// there is no context or no such set; on success *setFormat receives the format code, so the
// pointer must be valid.
int PLHlperBase::ApplyParameterSet(std::int32_t index, std::uint8_t* setFormat)
{
    // The set's values are stored into what setters on other threads store under this lock, and
    // the context is replaced under it.
    auto commands = HoldCommands();
    PLContext* c = ActiveContext();
    if (!c) return -1;
    ParameterSet r;
    if (index == -1) {
        std::memset(&r, 0, sizeof r);
        const char16_t name[] = u"default";
        std::memcpy(r.name, name, sizeof name);
        PLSettings def;
        PLContext::SetDefaultSettings(c, &def);
        std::memcpy(r.settings, &def, sizeof def);
        get_DefaultParams(&r);
        // The stored level is at the model's full scale: the 8-bit default scaled up.
        if (ModelFlag(22) && modelflags::HasHighBitDepth(modelFlags))
            r.blackLevel = static_cast<std::uint16_t>(r.blackLevel << modelflags::BlackLevel8BitShift(modelFlags));
        r.binning = 1;
        r.skip = ModelFlag(5) ? 1 : 0;
        r.antiFlicker = static_cast<std::uint8_t>(def.hzMode);
        r.coolerOn = ModelFlag(17) ? 1 : 0;
        r.aeTimeLimit = 350000;
        r.aeGainLimit = 500;
    } else {
        if (index < 0) return -1;
        GetItem(&r, static_cast<std::uint32_t>(index));
        if (r.name[0] == 0) return -1;
    }
    // Stored and default records both pass through the clamp, so the steps below work with values
    // adjusted to this camera.
    ClampParameterSet(&r);
    PLSettings s;
    std::memcpy(&s, r.settings, sizeof s);
    const std::uint8_t code = static_cast<std::uint8_t>((s.flags >> 16) & 0xF);
    if (registryPath)
        if (HKEY key = PpOpenKey(registryPath, true)) {
            PpWriteDword(key, "PixelFormat", code);
            RegCloseKey(key);
        }
    // The record's own anti-flicker field wins over the copy inside the settings image.
    s.hzMode = r.antiFlicker;
    // PL_ApplySettingsRecord brings the image into range for this context and rebuilds; on a
    // camera with its own processing the rebuild sends the tables under the command lock, which
    // comes before the settings lock.
    {
        std::lock_guard lock(c->aeMutex);
        PL_ApplySettingsRecord(c, &s);
        // Read back from the context, not from s, since the values may have been adjusted while
        // being applied.
        c->appliedExposure = c->settings.exposure;
        c->appliedGain = c->settings.gain;
    }
    PL_SaveSettings(c);
    // The limit is capped before the cast; otherwise 65536 would wrap to 0.
    SetMaxAutoExpoTimeAGain(r.aeTimeLimit, static_cast<std::uint16_t>(r.aeGainLimit > 0xFFFF ? 0xFFFF : r.aeGainLimit));
    SaveBlackBalance(s.blackLevel, code);
    put_HZHook(r.antiFlicker);
    ReapplyExposure();
    CameraHooks::Raise(hooks_.parameterChangedHook);
    currentGain = c->GainNow();
    put_ExpoAGain(currentGain);
    CameraHooks::Raise(hooks_.parameterChangedHook);
    put_Speed(r.speed, false);
    PLModelHookB(r.skip);
    put_Fan(r.fan);
    put_Tec(r.coolerOn);
    if (ModelFlag(7) && ModelFlag(17) && r.coolerTarget >= -300 && r.coolerTarget <= 300) {
        coolerTarget = r.coolerTarget;
        put_TecTargetHw(coolerTarget);
    }
    triggerModeExposure = r.triggerExposure;
    videoModeExposure = r.videoExposure;
    SetBlackLevel(r.blackLevel);
    // Joins two separate flag bits into one number: bit 6 becomes bit 0 and bit 9 becomes bit 1,
    // so flags of 0x200 give 2 and 0x240 give 3.
    put_ConversionGain(static_cast<std::uint8_t>(((s.flags >> 6) & 1) | (((s.flags >> 9) & 1) << 1)));
    put_Binning(r.binning);
    // The grabber reads the format on every step, and the pipeline of the format in use goes
    // only with a switch from it: the caller switches to the set's format (see PgtLoad).
    *setFormat = code;
    return 0;
}

// Restores the per-camera values from the registry. A value that is missing leaves the current
// member in place, except binning, which falls back to 1.
void PLHlperBase::LoadParameters()
{
    if (!registryPath) return;
    if (ModelFlag(19) || ModelFlag(20)) {
        LoadModeTime(false, &videoModeExposure);
        LoadModeTime(true, &triggerModeExposure);
    }
    HKEY key = PpOpenKey(registryPath, false);
    if (!key) return;
    std::uint32_t v;
    if (PpReadDword(key, "FrameRate", &v))
        speedLevel = static_cast<std::uint16_t>(v < maxSpeedLevel ? v : maxSpeedLevel);
    if (PpReadDword(key, "Skip", &v)) skipMode = v > 1 ? 1 : v;
    // The upper bound is 255 so that the 0x80 flag survives this first clamp; PpClampBinning then
    // limits the factor. A stored 300 becomes 255 (0xFF) and ends as 0x84.
    std::uint32_t binning = RegReadDwordClamped(key, "Binning", 1, 1, 255);
    put_Binning(PpClampBinning(binning));
    if (ModelFlag(16)) fanSpeed = static_cast<std::uint16_t>(RegReadDwordClamped(key, "Fan", fanSpeed, 0, maxFanSpeed));
    if (ModelFlag(17)) {
        coolerOn = RegReadDwordClamped(key, "TEC", coolerOn, 0, 1);
        coolerTarget = RegReadIntClamped(key, "TECTarget", coolerTarget, -300, 300);
    }
    if (ModelFlag(22)) {
        const auto limit = static_cast<std::uint32_t>(modelflags::BlackLevelLimit(modelFlags));
        blackLevel = static_cast<std::uint16_t>(RegReadDwordClamped(key, "BlackLevel", blackLevel, 0, limit));
    }
    if (formatCount > 1) {
        const std::uint32_t code = RegReadDwordClamped(key, "PixelFormat", pixelFormat, 0, 11);
        // The clamp to 0..11 keeps the index inside the table; a format the camera lacks is
        // ignored and the current one stays.
        if (formatAvailable[code]) pixelFormat = static_cast<std::uint8_t>(code);
    }
    RegCloseKey(key);
}

// The triple is zeroed first, so a missing key or value reads as no offset. Values are stored per
// pixel format, the code being part of the name, as in "BBR2".
void PLHlperBase::LoadBlackBalance(std::uint16_t triple[3], std::uint8_t code)
{
    if (!triple) return;
    triple[0] = triple[1] = triple[2] = 0;
    HKEY key = PpOpenKey(registryPath, false);
    if (!key) return;
    // The largest sample value of the format is the upper limit: 12 bits give 4095, and a format
    // that is not high bit depth gives 255.
    const std::uint32_t full = IsHighBitDepthCode(code) ? (1u << kPixelFormatBits[code]) - 1 : 255;
    char name[16];
    const char* prefixes[3] = {"BBR", "BBG", "BBB"};
    if (ModelFlag(4)) {
        std::snprintf(name, sizeof name, "BBG%u", static_cast<unsigned>(code));
        const auto v = static_cast<std::uint16_t>(RegReadDwordClamped(key, name, 0, 0, full));
        triple[0] = triple[1] = triple[2] = v;
    } else {
        for (int i = 0; i < 3; ++i) {
            std::snprintf(name, sizeof name, "%s%u", prefixes[i], static_cast<unsigned>(code));
            triple[i] = static_cast<std::uint16_t>(RegReadDwordClamped(key, name, 0, 0, full));
        }
    }
    RegCloseKey(key);
}

// Counterpart of LoadBlackBalance and must use the same names. With model flag 4 a single value is
// kept, the middle one under "BBG", which loading copies to all three places.
void PLHlperBase::SaveBlackBalance(const std::uint16_t triple[3], std::uint8_t code)
{
    if (!triple || !registryPath) return;
    HKEY key = PpOpenKey(registryPath, true);
    if (!key) return;
    char name[16];
    if (ModelFlag(4)) {
        std::snprintf(name, sizeof name, "BBG%u", static_cast<unsigned>(code));
        PpWriteDword(key, name, triple[1]);
    } else {
        const char* prefixes[3] = {"BBR", "BBG", "BBB"};
        for (int i = 0; i < 3; ++i) {
            std::snprintf(name, sizeof name, "%s%u", prefixes[i], static_cast<unsigned>(code));
            PpWriteDword(key, name, triple[i]);
        }
    }
    RegCloseKey(key);
}

void PLHlperBase::SaveContextBlackBalance(std::uint8_t code)
{
    if (PLContext* c = ActiveContext()) SaveBlackBalance(c->settings.blackLevel, code);
}

// A key that cannot be opened gives E_NOTIMPL and leaves *value alone, while an open key without
// the value gives S_OK and exposureDefault.
HRESULT PLHlperBase::LoadModeTime(bool trigger, std::uint32_t* value)
{
    HKEY key = PpOpenKey(registryPath, false);
    if (!key) return E_NOTIMPL;
    const std::uint32_t v = RegReadDwordClamped(key, trigger ? "TriggerModeTime" : "VideoModeTime", exposureDefault,
                                                exposureMin, exposureMax);
    RegCloseKey(key);
    if (value) *value = v;
    return S_OK;
}

// Stores the time as given; the limits are applied when LoadModeTime reads it back.
HRESULT PLHlperBase::SaveModeTime(bool trigger, std::uint32_t value)
{
    HKEY key = PpOpenKey(registryPath, true);
    if (!key) return E_NOTIMPL;
    PpWriteDword(key, trigger ? "TriggerModeTime" : "VideoModeTime", value);
    RegCloseKey(key);
    return S_OK;
}
