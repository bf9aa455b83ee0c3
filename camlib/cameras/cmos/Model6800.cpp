/*
 * Runs two cameras from one class, with the differences held in a PllSpeedSensor table: probe,
 * read step, windows and gain law. ApplyResolution enters the index, runs the bring-up, which ends
 * by programming the window, and forces the speed. ProgramMode and put_ExpoTime both choose the
 * line length from ResIndex and Skip(), and exposure also uses speedLevel, so a change of any of
 * these has to be followed by a fresh exposure.
 */
#include "cmos/Model6800.h"

#include <algorithm>

using namespace cmos;

namespace {
constexpr std::uint16_t kHold9M = 0x0104, kMode9M = 0x0100;
const ModelResolutionEntry kRes6800[3] = {{3264, 2448, 1, 1}, {1600, 1200, 2, 1}, {800, 600, 4, 1}};
const ModelResolutionEntry kRes6900[3] = {{3488, 2616, 1, 1}, {1744, 1308, 2, 1}, {872, 654, 4, 1}};
// The multiplier 64 in 0x0306 is that of speed level 6, so each bring-up needs a forced put_Speed
// after it.
constexpr SensorWrite kClock9M[] = {{0x0300, 4}, {0x0302, 1}, {0x0308, 8}, {0x030A, 1}, {0x0304, 4}, {0x0306, 64}};

ModelConstants PllSpeedConstants(const ModelResolutionEntry* res, std::uint32_t transfer, std::uint32_t minimum,
                                 const ColourData* colour)
{
    ModelConstants c;
    c.resolutions = res;
    c.resolutionCount = 3;
    // One byte a pixel plus a spare row and 512 bytes: 3264·2448 + 3264 + 512 = 7,994,048 for
    // M6800.
    c.frameBufferSize = res[0].width * res[0].height + res[0].width + 512;
    c.transferSize = transfer;
    c.endpoint = 2;
    c.slots = 4;
    c.initialIndex = 2;
    c.bayer = 0;
    c.fullWidth = res[0].width;
    c.fullHeight = res[0].height;
    c.resolutionRows = 5;
    c.maxSpeed = 6;
    c.initialSpeed = 5;
    // The minimum is the shortest time that still rounds to one line at full size and speed 0. For
    // M6800, 427·12 / 10240 is just over a half; for M6900, 375·12 / 9000 is exactly a half.
    c.exposure = ExposureRange{minimum, 2000000, 150000};
    c.gain = range::kGain300;
    c.colour = colour;
    c.pixelPitch = 1.75f;
    c.query = query::k2_8_27;
    c.defaultParamsSpeed = 5;
    c.storedFlags = 0x80000021;
    return c;
}

const ColourData kColour6800{
    {0, 0, 0}, {2.73213, -2.18082, 0.448695, -0.708726, 2.55703, -0.848302, -0.321091, -1.84789, 3.16898}};
const ColourData kColour6900{{0, 0, 0},
                             {2.22622, -1.36197, 0.13575, -0.441998, 2.0993, -0.657303, -0.0654526, -1.28076, 2.34622}};

// The code of the first range whose top (`top` doubled each range) holds v: base + v / divisor.
std::uint16_t RangedCode(std::uint32_t v, const std::uint16_t* bases, int ranges, std::uint16_t otherwise)
{
    // The ranges are 1 to 127, 128 to 255, 256 to 511 and 512 to 1023. Zero lies in none of them
    // and takes the fallback.
    for (int r = 0; r < ranges; ++r)
        if (v >= (r == 0 ? 1u : 128u << (r - 1)) && v <= (128u << r) - 1)
            return static_cast<std::uint16_t>(bases[r] + (v >> r));
    return otherwise;
}
} // namespace

namespace cmos {

std::uint16_t GainCode2B00(std::uint32_t g)
{
    static constexpr std::uint16_t kBases[3] = {0x400, 0x480, 0x580};
    // 100 percent gives v = 68 and code 0x444, which is also the fallback; 300 gives v = 204 and
    // 0x480 + 102 = 0x4E6. From 753 percent v passes 511, so the code drops back to 0x444.
    return RangedCode((g & 0xFFFF) * 68 / 100, kBases, 3, 0x444);
}

std::uint16_t GainCode9M(std::uint32_t g)
{
    static constexpr std::uint16_t kBases[4] = {0x2000, 0x2080, 0x2180, 0x2380};
    // 300 percent gives v = 144 and 0x2080 + 72 = 0x20C8. The fallback 0x2030 is the code of 100
    // percent, used from 2134 percent up, where v passes 1023.
    return RangedCode((g & 0xFFFF) * 48 / 100, kBases, 4, 0x2030);
}

} // namespace cmos

const ModelConstants& CModel6800::Constants6800()
{
    static const ModelConstants k = PllSpeedConstants(kRes6800, 0x66000, 427, &kColour6800);
    return k;
}
const ModelConstants& CModel6800::Constants6900()
{
    static const ModelConstants k = PllSpeedConstants(kRes6900, 0x6D000, 375, &kColour6900);
    return k;
}

const PllSpeedSensor& CModel6800::Data6800()
{
    // Window ends are inclusive and follow end = start + size·step - c, with step 1, 2, 4 and c =
    // 1, 3, 7. For the half width that is 32 + 1600·2 - 3 = 3229. A new window has to keep to
    // this.
    static constexpr PllSpeedSensor d{true,
                                      36,
                                      {{0, 3263, 8, 2455, 3264, 2448, 2560, {10240, 10240}},
                                       {32, 3229, 32, 2429, 1600, 1200, 1536, {3500, 4096}},
                                       {32, 3225, 32, 2425, 800, 600, 700, {2560, 3072}}},
                                      GainLaw4{GainCode2B00, 1.25, 1.35, true}};
    return d;
}
const PllSpeedSensor& CModel6800::Data6900()
{
    static constexpr PllSpeedSensor d{false,
                                      0x41,
                                      {{0, 3487, 0, 2615, 3488, 2616, 2800, {9000, 9000}},
                                       {0, 3485, 0, 2613, 1744, 1308, 1480, {3600, 4500}},
                                       {0, 3481, 0, 2609, 872, 654, 900, {2000, 3000}}},
                                      GainLaw4{GainCode9M, 1.18, 1.50, true}};
    return d;
}

// data_ is a reference, so the table passed in must outlive the camera; the tables of this class
// are function statics.
CModel6800::CModel6800(const ModelConstants& constants, const PllSpeedSensor& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

std::int32_t CModel6800::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    // One byte a pixel is requested. The rectangle is ignored, since these cameras have no region.
    return ReadFrameBytes(node, width * height, width * 128, stopEvent);
}

bool CModel6800::InitSensor2B00()
{
    Hold hold(*this);
    W(0x0103, 0x0100);
    Wait(300);
    std::uint16_t id = 0;
    // A failed read becomes id 0 and so fails the probe below; up to then only the reset has been
    // written.
    if (!ReadSensor(0x3000, &id)) id = 0;
    if (id != 0x2B00) return false;
    static constexpr SensorWrite kSetUp[] = {{0x311A, 0x7158}, {0x3064, 0x0805}, {0x308C, 0x38FF}, {0x308E, 0x3434},
                                             {0x3090, 0x7474}, {0x30B0, 0x0091}, {0x3086, 0x246F}, {0x3044, 0x8544},
                                             {0x30CA, 0},      {0x30D4, 0x9080}, {0x3174, 0x1212}, {0x3176, 0x1212},
                                             {0x3178, 0x1212}, {kMode9M, 0},     {kHold9M, 0x0100}};
    // The list ends with the mode register cleared and the hold set, so the clock values that
    // follow are written under both.
    for (const SensorWrite& w : kSetUp) W(w.reg, w.value);
    for (const SensorWrite& w : kClock9M) W(w.reg, w.value);
    W(0x301A, 0x90D8);
    W(kHold9M, 0);
    Wait(10);
    W(kMode9M, 0x0100);
    W(0x301A, 0x90D8);
    ProgramMode();
    return true;
}

void CModel6800::InitSensor9M()
{
    Hold hold(*this);
    W(0x0103, 0x0100);
    Wait(300);
    W(kHold9M, 0x0100);
    W(kMode9M, 0);
    W(kHold9M, 0x0100);
    for (const SensorWrite& w : kClock9M) W(w.reg, w.value);
    W(0x301A, 0x90D8);
    W(kHold9M, 0);
    Wait(10);
    W(kMode9M, 0x0100);
    // Rewrites 0x301A with 0x94D0 for this sensor, so it has to come after the 0x90D8 above.
    ProgramMode();
    W(0x3064, 0x0805);
}

void CModel6800::ProgramMode()
{
    static constexpr std::uint16_t kFactor[3] = {1, 3, 7};
    Hold hold(*this);
    const std::uint32_t r = std::min<std::uint32_t>(ResIndex, 2);
    const FixedWindow9M& w = data_.window[r];
    // Full size never bins; its two line lengths are equal in both tables.
    const bool bin = r != 0 && !Skip();
    W(kHold9M, 0x0100);
    W(0x0344, w.x0);
    W(0x0348, w.x1);
    W(0x0346, w.y0);
    W(0x034A, w.y1);
    // M6800 at half size with binning gets 36·3 + 0x200 + 0x400 = 0x66C, and with skipping 0x26C.
    W(0x3040, static_cast<std::uint16_t>(data_.readStep * kFactor[r] + 0x200 + (bin ? 0x400 : 0)));
    W(0x0400, 0);
    W(0x0404, 16);
    W(0x034C, w.width);
    W(0x034E, w.height);
    if (!data_.probe2B00) W(0x301A, 0x94D0);
    W(0x300A, w.frame);
    W(0x300C, w.line[bin ? 1 : 0]);
    W(kHold9M, 0);
}

void CModel6800::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    // Stored before RefreshExposure, because put_ExpoTime takes its clock factor from speedLevel.
    speedLevel = level;
    W(kMode9M, 0);
    // Level 5 gives 56 and level 6 gives 64. The exposure factor 6·(level + 2) is three quarters
    // of this, so the two formulas must change together.
    W(0x0306, static_cast<std::uint16_t>(8 * (level + 2)));
    W(kMode9M, 0x0100);
    RefreshExposure();
}

HRESULT CModel6800::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, constants_.exposure.minimum, 2000000);
    const FixedWindow9M& w = data_.window[std::min<std::uint32_t>(ResIndex, 2)];
    // Must make the same choice as ProgramMode, or the lines counted would not have the length the
    // sensor uses. For M6800 at quarter size with skipping, 150000·42 / 2560 rounds to 2461 lines.
    const std::uint32_t L = w.line[ResIndex != 0 && !Skip() ? 1 : 0];
    // At most 2,000,000 · 48 / 2000 = 48,000 lines: the 16-bit register holds every count.
    W(0x3012, static_cast<std::uint16_t>(RoundedLines(t, 6u * (speedLevel + 2u), L)));
    return S_OK;
}

HRESULT CModel6800::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    PutGain4(*this, data_.gain, g);
    return S_OK;
}

bool CModel6800::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    // A failed probe returns before the speed is written, though the new index has already been
    // entered.
    if (!BringUp()) return false;
    put_Speed(speedLevel, true);
    return true;
}

void CModel6800::PrepareResolution(unsigned index, bool)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    ResIndex = index;
    BringUp(); // a failed probe here goes on programming
    // The bring-up began with a reset, so exposure and gain are sent again; the forced speed then
    // restores the multiplier and refreshes the exposure once more.
    RefreshExposure();
    RefreshGain();
    put_Speed(speedLevel, true);
    Wait(30);
}

void CModel6800::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // Full size reads the same in both modes, so the stored mode takes effect at the next bring-up
    // of a smaller size.
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    W(kMode9M, 0);
    W(kHold9M, 0x0100);
    ProgramMode();
    W(kHold9M, 0);
    W(kMode9M, 0x0100);
    // Skipping and binning have different line lengths, so the same time needs another line count.
    RefreshExposure();
}
