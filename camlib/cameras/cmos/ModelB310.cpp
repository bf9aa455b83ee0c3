/*
 * Drives a 2048 x 1536 sensor by register writes and reads its frames at one byte a pixel. A
 * resolution change programs the window, then the speed, which sets the line length, and then the
 * exposure is refreshed. LineLength keeps the length the speed chose and is what exposure times
 * are converted with, while WrittenLineLength follows what register 0x300C last received.
 */
#include "cmos/ModelB310.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "services/LibraryEntry.h"
#include "usbdev/SensorGainSteps.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kResB310[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};

constexpr std::uint16_t kReset = 0x3021, kStream = 0x301A;

// The fixed window of each resolution: increments, columns, rows, frame length, read mode.
struct ModeB310 {
    std::uint16_t increment, firstColumn, lastColumn, firstRow, lastRow, frameLength, readMode;
};
// The second mode's increment of 3 still yields its table size: (2179 - 134 + 3) / 2 = 1024
// columns and (1537 - 4 + 3) / 2 = 768 rows.
constexpr ModeB310 kModes[2] = {{1, 134, 2181, 4, 1539, 1630, 0}, {3, 134, 2179, 4, 1537, 830, 0x3000}};

// The fixed set-up after the clock: {register, value}.
constexpr SensorWrite kSetup[] = {{0x30B0, 0},      {0x3064, 0x1902}, {0x31AC, 0x0C0C}, {0x3082, 9},  {0x30BA, 0x06EC},
                                  {0x3064, 0x1802}, {0x31AE, 0x0301}, {0x301A, 0x10D8}, {0x305E, 160}};

} // namespace

namespace cmos {
// The percentage as the sensor's 16-bit argument.
std::uint16_t GainCodeMB310(std::uint32_t percent)
{
    return usbdev::Sensor3MpGainCode(static_cast<std::uint16_t>(percent));
}

// Half of what ProgramSpeed writes to 0x300C, so 800 becomes 1600. A speed above 2 counts as 2,
// and speed 0 ignores the resolution.
std::uint32_t SpeedLineMB310(std::uint32_t speed, std::uint32_t index)
{
    if (speed == 0) return 1200;
    if (speed == 1) return index == 0 ? 1000 : 900;
    return index == 0 ? 800 : 750;
}
} // namespace cmos

const ModelConstants& CModelB310::ConstantsB310()
{
    static const ModelConstants k = [] {
        ModelConstants c;
        c.resolutions = kResB310;
        c.resolutionCount = 2;
        // 2048 x 1536 is 0x300000 bytes at one byte a pixel; 0xA00 more are added.
        c.frameBufferSize = 0x300A00;
        c.transferSize = 0x40000;
        c.endpoint = 2;
        c.slots = 4;
        c.initialLineLength = 2000;
        c.bayer = 0;
        c.fullWidth = 2048;
        c.fullHeight = 1536;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.initialSpeed = 2;
        c.exposure = ExposureRange{400, 15000000, 85000};
        c.gain = GainRange{100, 800, 100};
        c.pixelPitch = pitch::k2p2;
        c.query = query::k19_38;
        c.defaultParamsSpeed = 2;
        c.storedFlags = 0x80400201;
        return c;
    }();
    return k;
}

CModelB310::CModelB310(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CCmosModel(ConstantsB310(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
    blackLevel = 3;
    ResIndex = 0;
    // put_ExpoTime divides by this, so it must be nonzero even before ProgramSpeed sets it.
    LineLength = 2000;
}

void CModelB310::ProgramModeMB310()
{
    Hold hold(*this);
    W(kReset, 1);
    Wait(100);
    W(kStream, 0x10D8);
    W(0x302A, 10);
    W(0x302E, 6);
    W(0x3030, 100);
    W(0x302C, 1);
    Wait(10);
    W(kStream, 0x10DE);
    W(kStream, 0x00D8);
    Wait(100);
    // The table's order counts: 0x3064 is written twice and ends at 0x1802.
    for (const SensorWrite& w : kSetup) W(w.reg, w.value);
    Wait(100);
    const ModeB310& m = kModes[ResIndex == 1 ? 1 : 0];
    W(0x30A2, m.increment);
    W(0x30A6, m.increment);
    W(0x3004, m.firstColumn);
    W(0x3008, m.lastColumn);
    W(0x3002, m.firstRow);
    W(0x3006, m.lastRow);
    W(0x300A, m.frameLength);
    W(0x3040, m.readMode);
    W(kStream, 0x10DC);
    Wait(10);
}

void CModelB310::ProgramSpeed(std::uint16_t level)
{
    {
        Hold hold(*this);
        speedLevel = level;
        LineLength = WrittenLineLength = 2 * SpeedLineMB310(level, ResIndex);
        W(0x300C, static_cast<std::uint16_t>(LineLength));
        Wait(10);
        W(kStream, 0x10DE);
        Wait(20);
    }
    // Must follow the new LineLength, because the same time now takes a different number of lines.
    RefreshExposure();
}

void CModelB310::put_Speed(std::uint16_t level, bool force)
{
    {
        Hold hold(*this);
        if (!force && level == speedLevel) return;
    }
    ProgramSpeed(level);
}

bool CModelB310::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    ProgramModeMB310();
    // Called directly, since an unforced put_Speed skips an unchanged level, yet the line length
    // also depends on the resolution.
    ProgramSpeed(speedLevel);
    return true;
}

HRESULT CModelB310::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 400, 15000000);
    // With a LineLength of 1600, 10000 µs gives 10000 x 20 / 1600 = 125 lines. Starting from
    // LineLength rather than WrittenLineLength lets a short exposure return to the speed's own
    // length after a long one was fitted with another.
    const FittedShutter f = FitShutterByLineLength(static_cast<std::uint64_t>(t) * 20 / LineLength, LineLength);
    if (f.lineLength != WrittenLineLength) {
        W(0x300C, static_cast<std::uint16_t>(f.lineLength));
        WrittenLineLength = f.lineLength;
    }
    W(0x3012, f.lines);
    return S_OK;
}

HRESULT CModelB310::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    W(0x3060, GainCodeMB310(percent));
    return S_OK;
}

std::int32_t CModelB310::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, width * height, 0x40000, stopEvent);
}

void CModelB310::StopSensor() { StopWithReset(kReset, 1, 100); }
