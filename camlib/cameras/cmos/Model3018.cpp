/*
 * Brings up an 18 MP sensor and sets its window, read mode and line length for three sizes.
 * InitSensor18Mp probes the chip, loads the PLL and register list and writes the window; the line
 * length follows separately, as it also depends on speed. It must run before SetLineLength18Mp,
 * because it reads the mode bit that decides whether lines are doubled.
 */
#include "cmos/Model3018.h"

#include <algorithm>

#include "cmos/CmosShared.h"

using namespace cmos;

namespace {

const ModelResolutionEntry kRes18Mp[3] = {{4912, 3684, 1, 1}, {2456, 1842, 2, 1}, {1228, 922, 4, 1}};
constexpr std::uint16_t kHold18 = 0x0104, kMode18 = 0x0100;

// Line length by speed 0-3 and index (the mode bit set).
constexpr std::uint16_t kLine18Mp[4][3] = {
    {18000, 9500, 7600}, {15000, 8000, 6600}, {12000, 6500, 5600}, {9000, 5000, 4600}};
// The window's end corners by index; the read mode's factor k.
struct Window18Mp {
    std::uint16_t xEnd, yEnd, k;
};
// The corners are inclusive and start at 8: at index 0 columns 8 to 4923 make 4916, the output
// width plus 4, and rows 8 to 3693 make 3686, the height plus 2.
constexpr Window18Mp kWindow18Mp[3] = {{4923, 3693, 1}, {4921, 3691, 3}, {4917, 3691, 7}};

} // namespace

namespace cmos {

const FourteenMpModel& EighteenMp3018()
{
    static const FourteenMpModel k = [] {
        ModelConstants c;
        c.resolutions = kRes18Mp;
        c.resolutionCount = 3;
        c.frameBufferSize = 18101232;
        c.transferSize = 314368;
        c.endpoint = 1;
        c.slots = 4;
        c.initialLineLength = 9000;
        c.bayer = 0;
        c.fullWidth = 4912;
        c.fullHeight = 3684;
        c.resolutionRows = 5;
        c.maxSpeed = 3;
        c.initialSpeed = c.defaultParamsSpeed = 3;
        c.exposure = range::k100b;
        c.gain = range::kGain500;
        c.colour = &colour::k3018;
        c.pixelPitch = pitch::k1p25;
        c.query = QueryAnswers{7, 22, 60};
        c.storedFlags = 0x81000461;
        // Every request 314,368 bytes; the frame carries four bytes after the pixels.
        return FourteenMpModel{c, {0, 0}, Usb3ReadRule{314368, {}, false, true, 4, 0}};
    }();
    return k;
}

} // namespace cmos

bool CModel3018::AfterPortReset()
{
    Commands().bSystemInit(3);
    Wait(30);
    return true;
}

bool CModel3018::InitSensor18Mp()
{
    Hold hold(*this);
    if (!ProbeTimed(0, 0xFFFF, 0x0050, 3000, 50)) return false;
    std::uint16_t mode = 0;
    // A failed read counts as the bit being clear, so SetLineLength18Mp then doubles its lines.
    modeBit3064 = ReadSensor(0x3064, &mode) && (mode & 0x2000) != 0;
    // Register 0x0104 holds the PLL values from 0x0100 until the closing 0, so they take effect as
    // a set.
    static constexpr SensorWrite kPll[] = {{kMode18, 0}, {kHold18, 0x0100}, {0x0304, 8},  {0x0306, 70}, {0x0302, 1},
                                           {0x030A, 1},  {0x0300, 4},       {0x0308, 12}, {kHold18, 0}};
    for (const SensorWrite& w : kPll) W(w.reg, w.value);
    Wait(30);
    WriteSensorList18Mp(*this);
    SetWindow18Mp();
    W(0x301A, 0x0010);
    W(0x301E, 0x0000);
    W(0x301A, 0x001E);
    Wait(30);
    return true;
}

void CModel3018::SetLineLength18Mp(std::uint16_t speed)
{
    Hold hold(*this);
    // A speed or index outside the table uses 9000. Even the longest line doubled, 36,000, fits
    // the 16-bit register.
    std::uint32_t L = speed <= 3 && ResIndex <= 2 ? kLine18Mp[speed][ResIndex] : 9000;
    if (!modeBit3064) L *= 2;
    W(kHold18, 0x0100);
    W(0x0342, static_cast<std::uint16_t>(L));
    W(kHold18, 0);
    // Callers refresh the exposure after this, since its line count depends on the new length.
    LineLength = lineLengthWritten = L;
}

void CModel3018::SetWindow18Mp()
{
    Hold hold(*this);
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2);
    const std::uint16_t w = static_cast<std::uint16_t>(kRes18Mp[i].width),
                        h = static_cast<std::uint16_t>(kRes18Mp[i].height);
    WriteColumnCount(w);
    Commands().bFX2WriteFpga(1, h);
    const Window18Mp& win = kWindow18Mp[i];
    // 0x41 places k at bit 0 and again at bit 6. Index 1 with binning gives 0xC3 + 0x2000 + 0x0800
    // = 0x28C3; skipping leaves out 0x0800.
    const std::uint16_t readMode =
        static_cast<std::uint16_t>(0x41 * win.k + (i != 0 ? 0x2000 : 0) + (i != 0 && !Skip() ? 0x0800 : 0));
    WriteHeldWindow({8, win.xEnd, 8, win.yEnd, static_cast<std::uint16_t>(w + 4), static_cast<std::uint16_t>(h + 2),
                     readMode, 0x0340, static_cast<std::uint16_t>(h + 500)});
}

bool CModel3018::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    if (!InitSensor18Mp()) return false;
    put_Speed(speedLevel, true);
    return true;
}

void CModel3018::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (!ResetSensorForIndex(index)) return;
    // A failed probe does not stop the switch.
    InitSensor18Mp();
    if (entering) {
        // Uses the slowest line length without changing speedLevel, so the other branch can
        // restore the chosen speed.
        SetLineLength18Mp(0);
        RefreshExposure();
        ApplyGain();
    } else {
        put_Speed(speedLevel, true);
        RefreshExposure();
        RefreshGain();
    }
    Wait(200);
}

void CModel3018::PLModelHookB(std::uint32_t mode)
{
    Hold hold(*this);
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // The full size has neither bit in its read mode, so there is nothing to rewrite. At other
    // sizes only the window changes, because the line length depends on speed and index alone.
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    SetWindow18Mp();
}
