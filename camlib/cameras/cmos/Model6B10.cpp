/*
 * Brings up the sensor, programs one of three windows and keeps line length and shutter in step.
 * ApplyResolution is the full path: index, reset and setup, then a forced put_Speed.
 * PrepareResolution and PLModelHookB reprogram the window without a reset. No line length is
 * stored: Line6B10 looks it up from speed and ResIndex, so both must be current before the
 * registers that depend on them are written.
 */
#include "cmos/Model6B10.h"

#include <algorithm>

#include "cmos/ModelA010.h"

using namespace cmos;

namespace {
constexpr std::uint16_t kHold6B10 = 0x0104, kMode6B10 = 0x0100;

// Line length by speed 0-5 and index.
constexpr std::uint16_t kLine6B10[6][3] = {{9600, 5000, 3000}, {8600, 4800, 2800}, {8200, 4600, 2600},
                                           {8000, 4400, 2400}, {7800, 4200, 2200}, {7600, 4000, 2000}};

// A speed or index outside the table gives 7600, the full resolution's length at speed 5; speed 3
// at index 1 gives 4400.
std::uint32_t Line6B10(std::uint16_t speed, std::uint32_t index)
{
    return speed <= 5 && index <= 2 ? kLine6B10[speed][index] : 7600;
}

// The window of an index: x start, x end, y start, y end, output width and height, frame
// length.
struct Window6B10 {
    std::uint16_t x0, x1, y0, y1, width, height, frame;
};
// Ends are inclusive: 3655 - 72 + 1 = 3584. The smaller modes fit pixel pairs taken every 4 or 8
// columns: 896 pairs from 80 end at 80 + 895 · 4 + 1 = 3661.
constexpr Window6B10 kWindow6B10[3] = {
    {72, 3655, 8, 2755, 3584, 2748, 2891}, {80, 3661, 16, 2761, 1792, 1374, 1600}, {80, 3657, 12, 2741, 896, 684, 900}};
} // namespace

const ModelConstants& CModel6B10::Constants6B10()
{
    static const ModelConstants k = [] {
        ModelConstants c =
            Constants2C(CModelA010::ConstantsA010().resolutions, 0x70000, range::k400a, query::k2_8_27, 0x80000021);
        c.initialLineLength = 0;
        return c;
    }();
    return k;
}

CModel6B10::CModel6B10(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CCmosModel(Constants6B10(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

std::int32_t CModel6B10::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, width * height, width * 128, stopEvent);
}

void CModel6B10::InitSensor2C40()
{
    Hold hold(*this);
    // A sensor that never shows the 0x2C id is programmed all the same.
    ProbeCounted(0, 5, 30, 0xFF00, 0x2C00);
    // The same reset and wait as in StopSensor. It has to come before the setup below, which it
    // would otherwise undo.
    W(0x0103, 0x0100);
    Wait(100);
    W(kMode6B10, 0);
    W(kHold6B10, 0x0100);
    // The 40 in 0x0306 lasts only until SetLineLength2C40 replaces it with 32.
    static constexpr SensorWrite kClock[] = {{0x0300, 4}, {0x0302, 1}, {0x0308, 8},
                                             {0x030A, 1}, {0x0304, 4}, {0x0306, 40}};
    for (const SensorWrite& w : kClock) W(w.reg, w.value);
    W(kHold6B10, 0);
    Wait(20);
    ProgramMode2C40();
    W(0x31AE, 0x0301);
    W(0x3064, 0x0805);
    W(0x3170, 0x0071);
    W(0x301A, 0x10DE);
}

void CModel6B10::ProgramMode2C40()
{
    static constexpr std::uint16_t kFactor[3] = {1, 3, 7};
    Hold hold(*this);
    const std::uint32_t r = std::min<std::uint32_t>(ResIndex, 2);
    const Window6B10& w = kWindow6B10[r];
    const bool bin = r != 0 && !Skip();
    W(kHold6B10, 0x0100);
    W(0x0344, w.x0);
    W(0x0348, w.x1);
    W(0x0346, w.y0);
    W(0x034A, w.y1);
    // Multiplying by 0x41 puts the factor at bit 0 and again at bit 6: 3 gives 0xC3, and 0x4C3
    // when binning.
    W(0x3040, static_cast<std::uint16_t>(kFactor[r] * 0x41 + (bin ? 0x400 : 0)));
    W(0x3016, bin ? 0x0222 : 0x0121);
    W(0x0400, 0);
    W(0x0404, 16);
    W(0x034C, w.width);
    W(0x034E, w.height);
    W(0x300A, w.frame);
    W(kHold6B10, 0);
}

void CModel6B10::SetLineLength2C40(std::uint16_t speed)
{
    Hold hold(*this);
    W(kMode6B10, 0);
    // With 32 the six clock values equal kClock48, the 48 clocks a microsecond that
    // ShutterLines2C40 counts with; the two must change together.
    W(0x0306, 32);
    W(0x300C, static_cast<std::uint16_t>(Line6B10(speed, ResIndex)));
    Wait(20);
    W(kMode6B10, 0x0100);
    Wait(30);
}

std::uint16_t CModel6B10::ShutterLines2C40(std::uint32_t t, std::uint16_t speed) const
{
    t = std::clamp<std::uint32_t>(t, 400, 2000000);
    std::uint32_t L = Line6B10(speed, ResIndex);
    // A binned line counts double: at speed 0 and index 1, 5000 becomes 10000, so 10,000 µs needs
    // 48 lines instead of 96.
    if ((ResIndex == 1 || ResIndex == 2) && !Skip()) L *= 2;
    // At most 2,000,000 · 48 / 2000 = 48,000 lines: the 16-bit register holds every count.
    return static_cast<std::uint16_t>(RoundedLines(t, 48, L));
}

void CModel6B10::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    SetLineLength2C40(level);
    RefreshExposure();
}

HRESULT CModel6B10::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    W(0x3012, ShutterLines2C40(t, speedLevel));
    return S_OK;
}

HRESULT CModel6B10::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    PutGain4(*this, kGainLaw2CB, g);
    return S_OK;
}

bool CModel6B10::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    InitSensor2C40();
    // Forced because the level itself has not changed, yet the reset has dropped the line length.
    put_Speed(speedLevel, true);
    return true;
}

void CModel6B10::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    // Set before the writes below, since line length, window and shutter are all looked up by
    // ResIndex.
    ResIndex = index;
    if (entering) {
        // Uses speed 0 but leaves speedLevel alone, so a later call with entering clear brings the
        // chosen speed back.
        SetLineLength2C40(0);
        if (context8) W(0x3012, ShutterLines2C40(context8->ExposureNow(), 0));
    } else {
        put_Speed(speedLevel, true);
    }
    ProgramMode2C40();
    Wait(30);
    W(0x301A, 0x10DE);
}

void CModel6B10::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // Index 0 never bins, so its window registers are the same in both modes.
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    W(kMode6B10, 0);
    W(kHold6B10, 0x0100);
    ProgramMode2C40();
    W(kHold6B10, 0);
    W(kMode6B10, 0x0100);
    RefreshExposure();
}
