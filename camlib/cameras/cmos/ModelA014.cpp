/*
 * Runs cameras whose sensor answers with id 0x2E00, in one class that splits on VariantFlag(): the
 * flag picks the clock row, mode table, line lengths and exposure factor. ApplyResolution does the
 * full bring-up and then forces put_Speed, while PrepareResolution and PLModelHookB change mode
 * without a reset. ProgramSpeed2E stores LineLength, which the exposure code divides by, so speed
 * comes before exposure. CModelFC15 reuses this with eight cropped modes and its own mode, speed,
 * exposure and read methods.
 */
#include "cmos/ModelA014.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "services/LibraryEntry.h"

using namespace cmos;

namespace cmos {

// Finds the smallest divider d from 1 to 4 that brings q / d below 127, and puts d in the top
// digit. A gain of 100 gives q = 105 and 0x1069; 300 gives q = 315, d = 3 and 0x3069. Divisions
// drop the remainder. From 484 on, q reaches 508, no divider is enough and the result is 0x007F.
std::uint16_t GainCode2E(std::uint32_t g)
{
    const std::uint32_t q = 105 * (g & 0xFFFF) / 100;
    for (std::uint32_t d = 1; d <= 4; ++d)
        if (q < 127 * d) return static_cast<std::uint16_t>(0x1000 * d + q / d);
    return 0x007F;
}

void PutGain2E(CEzusbCmos& b, std::uint16_t g) { PutGain4(b, GainLaw4{GainCode2E, 1.515, 1.56}, g); }

const ColourData kColour2E{
    {0, 0, 0}, {2.068172, -0.947522, -0.121386, -0.326285, 1.577588, -0.213528, 0.022662, -0.813646, 1.760265}};

} // namespace cmos

namespace {
const ModelResolutionEntry kRes2E[3] = {{4096, 3288, 1, 1}, {2048, 1644, 2, 1}, {1024, 822, 4, 1}};
constexpr std::uint16_t kHold = 0x0104, kMode = 0x0100;

ModelConstants Constants2E(std::uint64_t flags)
{
    ModelConstants c;
    c.resolutions = kRes2E;
    c.resolutionCount = 3;
    // 4096 · 3288 is 13,467,648, so the buffer has 4608 bytes beyond a full frame.
    c.frameBufferSize = 13472256;
    c.transferSize = 0x80000;
    c.endpoint = 2;
    c.slots = 4;
    c.initialIndex = 2;
    c.initialLineLength = 4500;
    c.bayer = 0;
    c.fullWidth = 4096;
    c.fullHeight = 3288;
    c.resolutionRows = 5;
    c.maxSpeed = 5;
    c.initialSpeed = 5;
    c.exposure = range::k400c;
    c.gain = range::kGain300;
    c.colour = &kColour2E;
    c.pixelPitch = pitch::k1p4;
    c.query = QueryAnswers{3, 11, 46};
    c.lookupTable = &Table2402();
    c.defaultParamsSpeed = 5;
    c.storedFlags = flags;
    return c;
}

// The mode by flag (clear, set) and index: 0x0344, 0x0348, 0x0346, 0x034A, 0x3040 skip and
// bin, 0x3016 skip and bin (flag clear only), output width and height, frame length.
struct Mode2E {
    std::uint16_t x0, x1, y0, y1, readSkip, readBin, timingSkip, timingBin, width, height, frame;
};
// Ends are inclusive: 4383 - 288 + 1 = 4096. The rows with the flag set output four pixels more
// than the resolution table gives, 4100 against 4096. At index 0 the skip and bin values are
// equal.
constexpr Mode2E kModes[2][3] = {{{288, 4383, 32, 3319, 0x0041, 0x0041, 0x0111, 0x0111, 4096, 3288, 3434},
                                  {288, 4381, 32, 3317, 0x00C3, 0x08C3, 0x0111, 0x0212, 2048, 1644, 1800},
                                  {288, 4377, 32, 3313, 0x01C7, 0x09C7, 0x0111, 0x0212, 1024, 822, 980}},
                                 {{286, 4385, 32, 3319, 0x0241, 0x0241, 0, 0, 4100, 3288, 3434},
                                  {286, 4383, 32, 3317, 0x02C3, 0x06C3, 0, 0, 2052, 1644, 1800},
                                  {286, 4379, 32, 3313, 0x03C7, 0x07C7, 0, 0, 1028, 822, 980}}};

// The PLL multiplier of a speed change with the flag clear.
constexpr std::uint16_t kPll[6] = {80, 112, 112, 128, 128, 128};
// The six factors with the flag clear are 3/4 of the kPll entry for the same speed: 80 gives 60,
// 112 gives 84 and 128 gives 96. Changing one list without the other would make exposure times
// wrong.
constexpr Sensor2E kLawA014{{{8, 1, 8, 2, 4, 128}, {4, 2, 12, 2, 8, 48}},
                            0,
                            {{{13000, 13000, 11000, 13000, 11000, 10500},
                              {6000, 6000, 5500, 6000, 5500, 5300},
                              {3500, 3500, 3000, 3500, 3000, 2800}},
                             {{6600, 5700, 5400, 5100, 4800, 4500},
                              {4200, 3600, 3300, 3000, 2700, 2400},
                              {3000, 2700, 2400, 2100, 1800, 1500}}},
                            kPll,
                            30,
                            0,
                            {60, 84, 84, 96, 96, 96},
                            false,
                            false};
// Takes the law by value, so kLawA014 keeps rounding while the copy truncates.
Sensor2E WithTruncation(Sensor2E law)
{
    law.truncate = true;
    return law;
}
// Row 1 is the clock used with the flag set, and its element 5 ends up in 0x0306.
Sensor2E WithFlagMultiplier(Sensor2E law, std::uint16_t multiplier)
{
    law.clock[1][5] = multiplier;
    return law;
}
} // namespace

const Sensor2E& CModelA014::LawA014() { return kLawA014; }
const Sensor2E& CModelF014::LawF014()
{
    static const Sensor2E k = WithTruncation(kLawA014);
    return k;
}

const ModelConstants& CModelA014::ConstantsA014()
{
    static const ModelConstants k = Constants2E(0x80000021);
    return k;
}
const ModelConstants& CModelA014::ConstantsF014()
{
    static const ModelConstants k = Constants2E(0x81000021);
    return k;
}

CModelA014::CModelA014(const ModelConstants& constants, const Sensor2E& law, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), law_(law)
{
    ApplyHelperDefaults();
}

std::int32_t CModelA014::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool live)
{
    // The flag's link delivers a still's first frame before the exposure took effect: a
    // still is read twice and the second frame kept.
    std::int32_t r = ReadFrameBytes(node, width * height, width * 128, stopEvent);
    // Live frames are read once, and a first read that returns zero or less goes straight back to
    // the caller.
    if (VariantFlag() && !live && r > 0) r = ReadFrameBytes(node, width * height, width * 128, stopEvent);
    return r;
}

bool CModelA014::InitSensor2E()
{
    Hold hold(*this);
    const bool flag = VariantFlag();
    // Without the id, nothing below is written and ApplyResolution returns false as well.
    if (!ProbeTimed(0, 0xFF00, 0x2E00, 3000, 50)) return false;
    W(0x0103, 0x0100);
    Wait(100);
    if (flag) {
        static constexpr SensorWrite kSet[] = {{0x0100, 0}, {0x31C6, 0x8006}, {0x0112, 0x0C0C},
                                               {0x31C0, 0}, {0x3140, 0x2214}, {0x304A, 0x0010}};
        for (const SensorWrite& w : kSet) W(w.reg, w.value);
        Wait(30);
    } else {
        static constexpr SensorWrite kClear[] = {{0x30E8, 0x8000}, {0x0112, 0x0C0C}, {0x301A, 0x0010}, {0x3064, 0x0805},
                                                 {0x301E, 0x00A8}, {0x31AE, 0x0301}, {0x3176, 0x4000}};
        for (const SensorWrite& w : kClear) W(w.reg, w.value);
    }
    W(kMode, 0);
    W(kHold, 0x0100);
    Wait(10);
    // Same order as a clock row of the law; the last entry, 0x0306, is the register ProgramSpeed2E
    // rewrites by speed when the flag is clear.
    static constexpr std::uint16_t kClockRegs[6] = {0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306};
    for (int i = 0; i < 6; ++i) W(kClockRegs[i], law_.clock[flag ? 1 : 0][i]);
    if (law_.pauseAfterClock) Wait(law_.pauseAfterClock);
    W(kHold, 0);
    Wait(20);
    ProgramMode2E();
    W(0x301A, flag ? 0x001E : 0x10DE);
    Wait(30);
    return true;
}

// Leaves the mode register at 0. Callers have to start the sensor again afterwards, through kMode
// or 0x301A.
void CModelA014::ProgramMode2E()
{
    Hold hold(*this);
    const bool flag = VariantFlag();
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2);
    const Mode2E& m = kModes[flag ? 1 : 0][i];
    if (flag) Commands().bFX2WriteResMode(0, static_cast<std::uint16_t>(i));
    W(kMode, 0);
    W(kHold, 0x0100);
    W(0x0344, m.x0);
    W(0x0348, m.x1);
    W(0x0346, m.y0);
    W(0x034A, m.y1);
    W(0x3040, Skip() ? m.readSkip : m.readBin);
    // The table holds 0 here for the flag's rows, and that 0 must not reach the sensor.
    if (!flag) W(0x3016, Skip() ? m.timingSkip : m.timingBin);
    W(0x0400, 0);
    W(0x0404, 16);
    W(0x034C, m.width);
    W(0x034E, m.height);
    W(0x300A, m.frame);
    W(kHold, 0);
}

// Does not touch speedLevel, which lets PrepareResolution run at speed 0 without losing the chosen
// level.
void CModelA014::ProgramSpeed2E(std::uint16_t level)
{
    Hold hold(*this);
    const bool flag = VariantFlag();
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2), s = std::min<std::uint16_t>(level, 5);
    std::uint32_t L = law_.line[flag ? 1 : 0][i][s];
    // Binning doubles the line only with the flag set: 2400 at index 1 and speed 5 becomes 4800.
    // The doubled value is also stored, so the exposure code needs no correction of its own.
    if (flag && i != 0 && !Skip()) L *= 2;
    if (flag) {
        W(0x300C, static_cast<std::uint16_t>(L));
        Wait(20);
    } else {
        W(kMode, 0);
        if (law_.pllBySpeed) W(0x0306, law_.pllBySpeed[s]);
        W(0x300C, static_cast<std::uint16_t>(L));
        Wait(law_.pauseAfterLine);
        W(kMode, 0x0100);
        if (law_.pauseAfterRun) Wait(law_.pauseAfterRun);
    }
    // Setting both drops any longer line that WriteExposure had put in the register.
    LineLength = ProgrammedLineLength = L;
}

void CModelA014::put_Speed(std::uint16_t level, bool force)
{
    {
        // The block ends this Hold before RefreshExposure runs.
        Hold hold(*this);
        if (!force && level == speedLevel) return;
        speedLevel = level;
        ProgramSpeed2E(level);
    }
    RefreshExposure();
}

// Clamps the time to 400 to 2,000,000 µs and converts it to lines as t · f / LineLength. The
// result can pass 16 bits: 2,000,000 · 96 / 2800 is about 68,571, which WriteExposure then has to
// fit.
std::uint64_t CModelA014::ExposureLines2E(std::uint32_t t, std::uint16_t level) const
{
    t = std::clamp<std::uint32_t>(t, 400, 2000000);
    // 36 is 3/4 of the flag clock's multiplier 48, the ratio the factorClear entries have to kPll.
    const std::uint32_t f =
        const_cast<CModelA014*>(this)->VariantFlag() ? 36 : law_.factorClear[std::min<std::uint16_t>(level, 5)];
    // Guards the divisions below; no line length means no lines.
    if (LineLength == 0) return 0;
    // The cast drops the fraction: 4000 µs at factor 96 and 10500 clocks is 36.57 lines and gives
    // 36.
    if (law_.truncate) return static_cast<std::uint64_t>(static_cast<double>(t) * f / LineLength);
    return RoundedLines(t, f, LineLength);
}

void CModelA014::WriteExposure(std::uint64_t lines)
{
    // A count beyond 16 bits lengthens the written line instead of wrapping.
    const FittedShutter fit = FitShutterByLineLength(lines, LineLength);
    // Compares with what the register holds, not with LineLength, so the first short exposure
    // after a long one also writes the normal length back. LineLength keeps the nominal value,
    // from which the next count is made.
    if (fit.lineLength != ProgrammedLineLength) {
        W(0x300C, static_cast<std::uint16_t>(fit.lineLength));
        ProgrammedLineLength = fit.lineLength;
    }
    W(0x3012, fit.lines);
}

HRESULT CModelA014::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    WriteExposure(ExposureLines2E(t, speedLevel));
    return S_OK;
}

bool CModelA014::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    if (!InitSensor2E()) return false;
    // Forced because the reset in InitSensor2E dropped the line length while the level stayed the
    // same.
    put_Speed(speedLevel, true);
    Wait(10);
    W(kMode, 0);
    Wait(10);
    W(kMode, 0x0100);
    Wait(10);
    return true;
}

void CModelA014::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    // Set first, because the speed, exposure and mode steps below all look up their rows by
    // ResIndex.
    ResIndex = index;
    if (entering) {
        ProgramSpeed2E(0);
        // Level 0 is passed to match the line just programmed; with the flag clear its factor is
        // 60, not the 96 of speed 5. Without a context8 the shutter keeps its old count.
        if (context8) WriteExposure(ExposureLines2E(context8->ExposureNow(), 0));
    } else {
        put_Speed(speedLevel, true);
    }
    ProgramMode2E();
    Wait(100);
    if (law_.restartBy301A)
        W(0x301A, VariantFlag() ? 0x001E : 0x10DE);
    else
        W(kMode, 0x0100);
    Wait(100);
}

void CModelA014::PLModelHookB(std::uint32_t skip)
{
    Hold hold(*this);
    // Only zero against nonzero counts, so going from 1 to 2 changes nothing, not even the stored
    // value.
    if ((skip != 0) == (skipMode != 0)) return;
    skipMode = skip;
    if (ResIndex == 0) return;
    SelectResolutionRow();
    W(kMode, 0);
    Wait(10);
    ProgramMode2E();
    // Forced, since with the flag set the line length itself depends on skip or bin.
    put_Speed(speedLevel, true);
    W(kMode, 0x0100);
    Wait(10);
    RefreshExposure();
}

void CModelA014::StopSensor() { StopWithReset(0x0103, 0x0100, 100); }

// ---- MFC15 ----

namespace {
const ModelResolutionEntry kResFC15[8] = {{1280, 720, 1, 1}, {1280, 720, 1, 1}, {1100, 800, 1, 1}, {1100, 800, 1, 1},
                                          {1100, 800, 1, 1}, {1024, 768, 1, 1}, {1024, 768, 1, 1}, {1024, 768, 1, 1}};
// By mode: x start, x end, y start, y end, read mode, frame length.
struct ModeFC15 {
    std::uint16_t x0, x1, y0, y1, readMode, frame;
};
// Modes of equal output differ in the sensor area they cover: index 0 reads 1284 x 720 pixels and
// index 1 spans 2562 x 1438, both for a 1280 x 720 picture.
constexpr ModeFC15 kModesFC15[8] = {{1664, 2947, 1284, 2003, 0x0241, 750}, {1024, 3585, 924, 2361, 0x02C3, 750},
                                    {1754, 2857, 1244, 2043, 0x0241, 820}, {1204, 3405, 844, 2441, 0x02C3, 820},
                                    {104, 4501, 44, 3237, 0x03C7, 820},    {1792, 2819, 1260, 2027, 0x0241, 800},
                                    {1280, 3329, 876, 2409, 0x02C3, 800},  {256, 4349, 108, 3173, 0x03C7, 800}};
} // namespace

const ModelConstants& CModelFC15::ConstantsFC15()
{
    static const ModelConstants k = [] {
        ModelConstants c = Constants2E(0x81000001);
        c.resolutions = kResFC15;
        c.resolutionCount = 8;
        // The largest frame is 1280 · 720 = 921,600 bytes, so 1792 are left over.
        c.frameBufferSize = 923392;
        c.transferSize = 0x28000;
        c.initialIndex = 1;
        // The helper is built for the widest and the tallest mode so every mode's frame fits.
        c.fullWidth = 1280;
        c.fullHeight = 800;
        c.resolutionRows = 8;
        c.maxSpeed = 1;
        c.initialSpeed = 1;
        c.defaultParamsSpeed = 1;
        return c;
    }();
    return k;
}

CModelFC15::CModelFC15(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelA014(ConstantsFC15(), LawFC15(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

const Sensor2E& CModelFC15::LawFC15()
{
    // 64 · 3/4 = 48, the factor put_ExpoTime uses; the two must change together.
    static const Sensor2E k = WithFlagMultiplier(kLawA014, 64);
    return k;
}

void CModelFC15::ProgramMode2E()
{
    Hold hold(*this);
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 7);
    const ModeFC15& m = kModesFC15[i];
    // One number for each output size: indexes 0 and 1 send 0, 2 to 4 send 1, and 5 to 7 send 2.
    Commands().bFX2WriteResMode(0, static_cast<std::uint16_t>(i < 2 ? 0 : (i < 5 ? 1 : 2)));
    W(kMode, 0);
    W(kHold, 0x0100);
    W(0x0344, m.x0);
    W(0x0348, m.x1);
    W(0x0346, m.y0);
    W(0x034A, m.y1);
    W(0x3040, m.readMode);
    W(0x0400, 0);
    W(0x0404, 16);
    // The flag's link sends four pixels more a line; the read asks for the row's width.
    W(0x034C, static_cast<std::uint16_t>(ResWidth(i) + 4));
    W(0x034E, static_cast<std::uint16_t>(ResHeight(i)));
    W(0x300A, m.frame);
    W(kHold, 0);
}

void CModelFC15::put_Speed(std::uint16_t level, bool force)
{
    {
        Hold hold(*this);
        if (!force && level == speedLevel) return;
        speedLevel = level;
        // The length depends on the level alone, not on the mode. At level 1 a line lasts 1650 /
        // 48 = 34.375 µs, so 750 lines take about 25.8 ms.
        const std::uint32_t L = level == 0 ? 1800 : (level == 1 ? 1650 : 4500);
        W(0x300C, static_cast<std::uint16_t>(L));
        Wait(20);
        LineLength = ProgrammedLineLength = L;
    }
    RefreshExposure();
}

HRESULT CModelFC15::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    // Uses 48 in place of the 36 in ExposureLines2E: 10,000 µs at 1650 clocks is 480,000 / 1650,
    // about 291 lines.
    WriteExposure(RoundedLines(t, 48, LineLength));
    return S_OK;
}

std::int32_t CModelFC15::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool)
{
    // Reads a still once, unlike the base class, and keeps 0x28000 = 1280 · 128 for the narrower
    // modes too.
    return ReadFrameBytes(node, width * height, 0x28000, stopEvent);
}
