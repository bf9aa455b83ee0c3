/*
 * Runs the 3.1-MP sensor for two layouts, 2048 and 1920 wide, chosen by one flag in the model
 * data. The bring-up plays a timed register list, after which the window and the base line length
 * are written; the speed sets the clock multiplier and the exposure converts microseconds to lines
 * with a matching factor. LineLength holds the base length and lineLengthWritten the one last sent
 * to the sensor, which a long exposure may stretch.
 */
#include "cmos/ModelC310.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "usbdev/SensorGainSteps.h"

using namespace cmos;

namespace {

const ModelResolutionEntry kRes2048[2] = {{2048, 1534, 1, 1}, {1024, 770, 2, 1}};
const ModelResolutionEntry kRes1920[2] = {{1920, 1080, 1, 1}, {1280, 720, 1, 1}};
constexpr ExposureRange kExposure3Mp{100, 2000000, 94000};
constexpr QueryAnswers kQuery3Mp{28, 60, 60};
constexpr std::uint32_t kLineLength3Mp = 2300;

// The flag given here must equal layout1920 in the same ThreeMpModel: this one fixes sizes and
// buffers, the other picks the register list and window at run time.
ModelConstants ThreeMpConstants(bool layout1920)
{
    ModelConstants c;
    c.resolutions = layout1920 ? kRes1920 : kRes2048;
    c.resolutionCount = 2;
    c.frameBufferSize = layout1920 ? 2083712 : 3144192;
    c.transferSize = layout1920 ? 245760 : 262144;
    c.endpoint = 1;
    c.slots = 4;
    c.initialLineLength = kLineLength3Mp;
    c.lookupTable = &TableB();
    c.bayer = 0;
    c.fullWidth = layout1920 ? 1920 : 2048;
    c.fullHeight = layout1920 ? 1080 : 1534;
    c.resolutionRows = 2;
    c.maxSpeed = 2;
    c.initialSpeed = 2;
    c.exposure = kExposure3Mp;
    c.colour = layout1920 ? &colour::kRowColumn : &colour::k3MpUsb3;
    c.pixelPitch = pitch::k2p2;
    c.query = kQuery3Mp;
    c.defaultParamsSpeed = 2;
    c.storedFlags = 0x81000041;
    return c;
}

// Bring-up list A (MC310, M3310); list B (M3312) has 0x301A = 0x10D8 for the 0x10D0 entry
// and no 0x301E entry.
struct TimedWrite {
    std::uint16_t reg, value;
    std::uint32_t pauseMs;
};
constexpr TimedWrite kInit3Mp[] = {
    {0x301A, 0x00D8, 100}, {0x3021, 0x0100, 30}, {0x301A, 0x10D8, 0},   {0x30B0, 0x0000, 0},
    {0x3064, 0x1902, 0},   {0x31AC, 0x0C0C, 0},  {0x3082, 0x0009, 0},   {0x30BA, 0x06EC, 0},
    {0x3064, 0x1802, 0},   {0x31AE, 0x0301, 0},  {0x301A, 0x10D0, 100}, {0x301E, 0x0000, 0},
    {0x302A, 0x0006, 0},   {0x302E, 0x000A, 0},  {0x3030, 0x0093, 0},   {0x302C, 0x0001, 100},
};

// Window per layout and index: column step, x end, y end, frame lines.
struct Window3Mp {
    std::uint16_t step, xEnd, yEnd, frameLines;
};
constexpr Window3Mp kWindow2048[2] = {{1, 2181, 1539, 1560}, {3, 2179, 1543, 800}};
constexpr Window3Mp kWindow1920[2] = {{1, 2053, 1085, 1200}, {1, 1413, 729, 800}};

} // namespace

namespace cmos {

const ThreeMpModel& ThreeMpC310()
{
    static const ThreeMpModel k{ThreeMpConstants(false), kRead3Mp, false};
    return k;
}
// Both models share one object, so a change to the constants of one reaches the other.
const ThreeMpModel& ThreeMp3310() { return ThreeMpC310(); }
const ThreeMpModel& ThreeMp3312()
{
    static const ThreeMpModel k{ThreeMpConstants(true), kRead3312, true};
    return k;
}

// The table's codes up to 30 (from 289 percent up).
std::uint16_t GainCode3Mp(std::uint16_t g) { return usbdev::Sensor3MpGainCode(g, 30); }

} // namespace cmos

CModelC310::CModelC310(const ThreeMpModel& data, const ModelRecord* record, const char* deviceId, const char* helperKey,
                       bool openFlagA, bool openFlagB)
    : CUsb3CmosModel(data.constants, data.read, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

// There is no probe, so the result is true even if no sensor answers.
bool CModelC310::InitSensor3Mp()
{
    Hold hold(*this);
    for (const TimedWrite& w : kInit3Mp) {
        if (data_.layout1920 && w.reg == 0x301E) continue;
        // Register 0x301A occurs three times in the list, so the value is tested as well and the
        // other two entries go out unchanged.
        const bool listB = data_.layout1920 && w.reg == 0x301A && w.value == 0x10D0;
        W(w.reg, listB ? 0x10D8 : w.value);
        if (w.pauseMs) Wait(w.pauseMs);
    }
    return true;
}

// The multipliers 120, 135 and 147 stand in the same ratio, 1.5, to the factors 80, 90 and 98 in
// SetExposure3Mp; change both together or exposure times drift. Speeds above 1 take 147, which the
// bring-up list also writes as 0x0093.
void CModelC310::SetSensorClock3Mp(std::uint16_t speed)
{
    Hold hold(*this);
    W(0x301A, 0x10D8);
    Wait(100);
    W(0x3030, speed == 0 ? 120 : (speed == 1 ? 135 : 147));
    Wait(100);
    W(0x301A, 0x10DC);
}

void CModelC310::SetExposure3Mp(std::uint32_t t, std::uint16_t speed)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 100, 2000000);
    const std::uint64_t factor = speed == 0 ? 80 : (speed == 1 ? 90 : 98);
    // At speed 2 and length 2300, 10000 microseconds give 980000 / 2300 = 426 lines. Two seconds
    // would give 85217, more than a 16-bit register holds, so the fit may return a longer line
    // with fewer lines. LineLength divides here and must not be zero.
    const FittedShutter fit = FitShutterByLineLength(t * factor / LineLength, LineLength);
    if (fit.lineLength != lineLengthWritten) {
        lineLengthWritten = fit.lineLength;
        // The register takes half the stored length, so 2300 is sent as 1150.
        W(0x300C, static_cast<std::uint16_t>(fit.lineLength / 2));
    }
    W(0x3012, fit.lines);
}

// Corners are inclusive: full size reads columns 134 to 2181, which is 2048, and rows 6 to 1539,
// which is 1534. With step 3 the last column is 2179, and (2179 - 134 + 3) / 2 gives 1024.
void CModelC310::SetWindow3Mp()
{
    Hold hold(*this);
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 1);
    const Window3Mp& w = data_.layout1920 ? kWindow1920[i] : kWindow2048[i];
    W(0x30A2, w.step);
    W(0x30A6, w.step);
    W(0x3004, 134);
    W(0x3008, w.xEnd);
    W(0x3002, 6);
    W(0x3006, w.yEnd);
    W(0x300A, w.frameLines);
    W(0x3040, 0x0000);
    W(0x301A, 0x10DE);
    Wait(10);
}

void CModelC310::ResetLineLength3Mp()
{
    W(0x300C, kLineLength3Mp / 2);
    // Updating lineLengthWritten with the register lets the next exposure skip the 0x300C write
    // unless its fit needs another length.
    LineLength = lineLengthWritten = kLineLength3Mp;
}

void CModelC310::AfterBringUp()
{
    SetWindow3Mp();
    ResetLineLength3Mp();
}

HRESULT CModelC310::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    W(0x3060, GainCode3Mp(g));
    return S_OK;
}

void CModelC310::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (SwitchStill(index, entering, 5)) Wait(20);
}

void CModelC310::StopSensor()
{
    {
        // The inner block ends the Hold before EndStop runs.
        Hold hold(*this);
        Commands().bSystemInit(0);
        Wait(10);
        W(0x301A, 0x10C8);
        Wait(20);
    }
    EndStop();
}
