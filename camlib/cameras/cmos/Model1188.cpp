/*
 * Programs a 3584 x 2748 sensor, taking clock values, window origins, line lengths and gain law
 * from a Sensor2C so that another camera can reuse the class with its own data. Bring-up sets the
 * clocks before the window; a mode change writes a whole frame, and a region change writes a crop
 * with the line length of the current speed. LineLength is what the mode or region asks for, and
 * ProgrammedLineLength is what 0x300C last received. Exposure is computed from the first and may
 * change only the second.
 */
#include "cmos/Model1188.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "services/LibraryEntry.h"

using namespace cmos;

namespace cmos {

// Up to c = 1015 the divisor grows with c so that the quotient stays at 126 or less and fits in
// seven bits. 100 % gives 0x1000 + 105 = 0x1069, and 400 % gives c = 420, so 0x1180 + 105 =
// 0x11E9.
std::uint16_t SetGainCode10M(std::uint32_t g)
{
    const std::uint32_t c = 105 * g / 100;
    if (c < 127) return static_cast<std::uint16_t>(0x1000 + c);
    if (c < 254) return static_cast<std::uint16_t>(0x1080 + c / 2);
    if (c < 508) return static_cast<std::uint16_t>(0x1180 + c / 4);
    if (c < 1016) return static_cast<std::uint16_t>(0x1980 + c / 8);
    if (c < 2032) return static_cast<std::uint16_t>(0x2980 + c / 8);
    return 105;
}

// Picks the smallest multiplier d from 1 to 7 that keeps q / d below 127, and puts d in the top
// hex digit. 300 % gives q = 315, d = 3 and 0x3069. From 847 % up q reaches 889 and no d fits, so
// the fixed code is returned.
std::uint16_t GainCode2C(std::uint32_t g)
{
    const std::uint32_t q = 105 * (g & 0xFFFF) / 100;
    for (std::uint32_t d = 1; d <= 7; ++d)
        if (q < 127 * d) return static_cast<std::uint16_t>(0x1000 * d + q / d);
    return 0x0069;
}

} // namespace cmos

namespace {
const ModelResolutionEntry kRes10M[3] = {{3584, 2748, 1, 1}, {1792, 1374, 2, 1}, {896, 684, 4, 1}};
// Set to 0x0100 before a group of window and timing writes and to 0 after it; a return in between
// would leave it set.
constexpr std::uint16_t kHold = 0x0104;
} // namespace

// The table passed in must have three entries, because the count is fixed here.
ModelConstants cmos::Constants2C(const ModelResolutionEntry* res, std::uint32_t transfer, ExposureRange exposure,
                                 QueryAnswers query, std::uint64_t flags)
{
    ModelConstants c;
    c.resolutions = res;
    c.resolutionCount = 3;
    // Index 0's width x height + width + 512.
    c.frameBufferSize = res[0].width * res[0].height + res[0].width + 512;
    c.transferSize = transfer;
    c.endpoint = 2;
    c.slots = 4;
    c.initialIndex = 2;
    c.initialLineLength = 9000;
    c.lookupTable = &TableC();
    c.bayer = 0;
    c.fullWidth = res[0].width;
    c.fullHeight = res[0].height;
    c.resolutionRows = 5;
    c.maxSpeed = 5;
    c.initialSpeed = 5;
    c.exposure = exposure;
    c.gain = range::kGain300;
    c.colour = &colour::k1188;
    c.pixelPitch = pitch::k1p67;
    c.query = query;
    c.defaultParamsSpeed = 5;
    c.storedFlags = flags;
    return c;
}

const ModelConstants& CModel1188::Constants1188()
{
    static const ModelConstants k = [] {
        ModelConstants c = Constants2C(kRes10M, 0x70000, range::k400a, query::k3_12_30, 0x81000029);
        c.initialIndex = 0;
        // 2 * 3584 + 440, which is what LineLength10M gives for the full width at speed 5.
        c.initialLineLength = 7608;
        return c;
    }();
    return k;
}

const Sensor2C& CModel1188::Data1188()
{
    // The initialisers are positional and must follow the member order of Sensor2C. The line
    // lengths 10168, 5584 and 2992 are twice each full width plus the speed 0 addition, for
    // example 2 * 3584 + 3000.
    static constexpr Sensor2C d{
        false,
        {4, 1, 8, 1, 4, 48},
        {{72, 8}, {80, 16}, {80, 12}},
        {{3000, 2500, 2000, 1500, 1000, 440}, {2000, 1800, 1500, 1200, 800, 416}, {1200, 1000, 800, 600, 400, 208}},
        {10168, 5584, 2992},
        true,
        72,
        kGainLaw2CB,
        false};
    return d;
}

CModel1188::CModel1188(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1188(Constants1188(), Data1188(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel1188::CModel1188(const ModelConstants& constants, const Sensor2C& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    // Starting equal means put_ExpoTime writes 0x300C only once a different length is needed.
    ProgrammedLineLength = LineLength;
    ApplyHelperDefaults();
}

std::int32_t CModel1188::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    return ReadFrameBytes(node, FrameBytes(width, height, rect), width * 128, stopEvent);
}

void CModel1188::ProbeSensor10M()
{
    Hold hold(*this);
    // A sensor that never answers is programmed all the same.
    ProbeCounted(0, 5, 30, 0xFF00, 0x2C00);
    if (data_.resetAtBringUp) {
        W(0x0103, 0x0100);
        Wait(100);
    }
    W(0x0100, 0);
    W(kHold, 0x0100);
    // The clock data is stored in this register order, not by rising address: clock[2] goes to
    // 0x0308 and clock[4] to 0x0304.
    static constexpr std::uint16_t kClockRegs[6] = {0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306};
    for (int i = 0; i < 6; ++i) W(kClockRegs[i], data_.clock[i]);
    W(kHold, 0);
    Wait(20);
    W(0x31AE, 0x0301);
    W(0x3064, 0x0805);
    W(0x3170, 0x0071);
    W(0x301A, 0x10DE);
}

// The skipping values are 65 times 1, 3 or 7, the same 2k - 1 that WriteWindow subtracts. Without
// skipping, the binned indexes add 0x0400.
std::uint16_t CModel1188::ReadMode() const
{
    if (ResIndex == 0) return 65;
    if (ResIndex == 1) return Skip() ? 195 : 1219;
    return Skip() ? 455 : 1479;
}

std::uint16_t CModel1188::Companion() const { return ResIndex == 0 || Skip() ? 289 : 546; }

// The caller opens and closes kHold around this. Starts and ends are in sensor pixels, the last
// two registers in output pixels. A whole frame at index 1 has k = 2, so x runs from 80 to 80 +
// 3584 - 3 = 3661.
void CModel1188::WriteWindow(std::uint32_t left, std::uint32_t top, std::uint32_t w, std::uint32_t h)
{
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2), k = 1u << i;
    const std::uint32_t x = k * left + data_.origin[i][0], y = k * top + data_.origin[i][1];
    W(0x0344, static_cast<std::uint16_t>(x));
    W(0x0348, static_cast<std::uint16_t>(x + k * w - (2 * k - 1)));
    W(0x0346, static_cast<std::uint16_t>(y));
    W(0x034A, static_cast<std::uint16_t>(y + k * h - (2 * k - 1)));
    W(0x3040, ReadMode());
    W(0x3016, Companion());
    W(0x0400, 0);
    W(0x0404, 16);
    W(0x034C, static_cast<std::uint16_t>(w));
    W(0x034E, static_cast<std::uint16_t>(h));
}

void CModel1188::SetMode10M()
{
    Hold hold(*this);
    // Full height plus the same additions ApplyRoi uses: 2748 + 143, 1374 + 226 and 684 + 216.
    static constexpr std::uint16_t kFrame[3] = {2891, 1600, 900};
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2);
    const std::uint16_t L = data_.fullLine[i];
    W(kHold, 0x0100);
    WriteWindow(0, 0, ResWidth(i), ResHeight(i));
    if (data_.fullLineFirst) W(0x300C, L);
    W(0x300A, kFrame[i]);
    if (!data_.fullLineFirst) W(0x300C, L);
    W(kHold, 0);
    LineLength = ProgrammedLineLength = L;
}

// Twice the width plus the speed's addition, raised to two floors. At index 0 and speed 5, a width
// of 512 gives 1464, which is lifted to 1648. Speeds above 5 count as 5.
std::uint16_t CModel1188::LineLength10M(std::uint32_t w) const
{
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2);
    const std::uint32_t s = std::min<std::uint16_t>(speedLevel, 5);
    auto L = static_cast<std::uint16_t>(2 * w + data_.lineAdd[i][s]);
    if (i == 0) {
        L = std::max<std::uint16_t>(L, 1648);
        L = std::max<std::uint16_t>(L, static_cast<std::uint16_t>(w / 2 + 1134));
    } else {
        L = std::max<std::uint16_t>(L, Skip() ? 1134 : 1132);
        L = std::max<std::uint16_t>(L, static_cast<std::uint16_t>(w / 2 + (Skip() ? 1648 : 1632)));
    }
    return L;
}

int CModel1188::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    if (a.IsEmpty())
        a = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    const auto w = static_cast<std::uint32_t>(a.right - a.left), h = static_cast<std::uint32_t>(a.bottom - a.top);
    W(kHold, 0x0100);
    WriteWindow(static_cast<std::uint32_t>(a.left), static_cast<std::uint32_t>(a.top), w, h);
    W(0x300A, static_cast<std::uint16_t>(h + (ResIndex == 0 ? 143 : (ResIndex == 1 ? 226 : 216))));
    const std::uint16_t L = LineLength10M(w);
    W(0x300C, L);
    W(kHold, 0);
    // Stored before the refresh, because put_ExpoTime divides by LineLength.
    LineLength = ProgrammedLineLength = L;
    RefreshExposure();
    return 0;
}

HRESULT CModel1188::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, 400, 2000000);
    // Binned modes without skipping count two line lengths per exposure line. At index 0 with
    // LineLength 7608, 10,000 us are 720,000 / 7608, about 95 lines.
    const std::uint32_t divisor = ResIndex != 0 && !Skip() ? 2 * LineLength : LineLength;
    std::uint64_t lines = RoundedLines(t, data_.clocksPerUs, divisor);
    if (lines > 0xFFFFFFFFull) lines = 0;
    const FittedShutter fit = FitShutterByLineLength(lines, LineLength);
    // Comparing with the programmed length also restores the normal one when a shorter exposure
    // follows one that changed it.
    if (fit.lineLength != ProgrammedLineLength) {
        W(0x300C, static_cast<std::uint16_t>(fit.lineLength));
        ProgrammedLineLength = fit.lineLength;
    }
    W(0x3012, fit.lines);
    return S_OK;
}

HRESULT CModel1188::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    PutGain4(*this, data_.gain, g);
    return S_OK;
}

bool CModel1188::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    ProbeSensor10M();
    UpdateRoiNow();
    return true;
}

void CModel1188::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    // WriteWindow, ReadMode and Companion read ResIndex, so it is set before SetMode10M runs.
    ResIndex = index;
    if (entering) {
        SetMode10M();
        Wait(5);
        RefreshExposure();
    } else {
        StoreSpeedAndMark(speedLevel, true);
    }
    Wait(30);
    W(0x301A, 0x10DE);
}

void CModel1188::StopSensor()
{
    if (data_.resetAtStop)
        StopWithReset(0x0103, 0x0100, 100);
    else
        Close();
}
