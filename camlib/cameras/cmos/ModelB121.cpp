/*
 * Runs the 0x2402 cameras and their sequencer-sensor relatives from one class, with a Variant2402
 * record choosing the bring-up, pauses, hooks and clock law. ApplyResolution brings the sensor up
 * and sets the window; ApplyRoi stops streaming, programs the clock for the new width, restarts
 * and refreshes the exposure. LineLength, WrittenLineLength, LongExposure and WindowWidth are
 * shared between the clock and exposure code and must follow what the sensor holds. Bridge request
 * 34 starts or stops the transfer and carries the sample depth, for hooks, triggers and depth
 * changes alike.
 */
#include "cmos/ModelB121.h"

#include <algorithm>

#include "cmos/CmosShared.h"
#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "zarvix_model_rules.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes2402[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};

constexpr std::uint16_t kReset = 0x301A;
constexpr std::uint16_t kStreamOff = 0x10D8, kStreamOn = 0x10DE, kStartPulse = 0x10DC;

// The sequencer program's words whose values are known, with their positions (from 1).
struct SequencerWord {
    std::uint16_t position, value;
};
constexpr std::uint16_t kSequencerLength = 276;
constexpr SequencerWord kSequencerKnown[] = {
    {1, 0x0025},   {2, 0x5050},   {3, 0x2D26},   {4, 0x0828},   {5, 0x0D17},   {6, 0x0926},
    {7, 0x0028},   {8, 0x0526},   {9, 0xA728},   {10, 0x0725},  {11, 0x8080},  {12, 0x2925},
    {175, 0x1616}, {176, 0x1616}, {177, 0x1616}, {178, 0x1616}, {179, 0x1616}, {180, 0x1616},
    {181, 0x1616}, {182, 0x1616}, {183, 0x1616}, {184, 0x1616}, {185, 0x1616}, {186, 0x1616},
    {187, 0x1616}, {188, 0x1616}, {189, 0x1616}, {190, 0x1616}, {269, 0x1400}, {270, 0x5022},
    {271, 0x0314}, {272, 0x0020}, {273, 0x0314}, {274, 0x0050}, {275, 0x2C2C}, {276, 0x2C2C},
};

constexpr SensorWrite kSeqAnalog[] = {
    {0x309E, 0x018A}, {0x301A, 0x10D8}, {0x3082, 0x0029}, {0x301E, 0x00C8}, {0x3EDA, 0x0F03},
    {0x3EDE, 0xC007}, {0x3ED8, 0x01EF}, {0x3EE2, 0xA46B}, {0x3EE0, 0x067D}, {0x3EDC, 0x0070},
    {0x3044, 0x0404}, {0x3EE6, 0x4303}, {0x3EE4, 0xD208}, {0x3ED6, 0x00BD}, {0x3EE6, 0x8303},
    {0x30E4, 0x6372}, {0x30E2, 0x7253}, {0x30E0, 0x5470}, {0x30E6, 0xC4CC}, {0x30E8, 0x8050},
};
constexpr SensorWrite kSeqDigital[] = {{0x3082, 0x0029}, {0x30B0, 0x1300}, {0x30D4, 0xE007}, {0x30BA, 0x0008}};
constexpr SensorWrite kSeqTail[] = {
    {0x3044, 0x0400}, {0x3EDA, 0x0F03}, {0x3ED8, 0x01EF}, {0x30B0, 0x1300}, {0x3064, 0x1802}};
// The last entry starts streaming, so the sensor is running when the list ends;
// InitSensor2402Short stops it again.
constexpr SensorWrite kShortList[] = {{0x3082, 0x0029}, {0x301E, 0x0000}, {0x3044, 0x0000}, {0x3064, 0x1802},
                                      {0x301A, 0x10D8}, {0x30D4, 0xC007}, {0x30BA, 0x0008}, {0x301A, 0x10DE}};

// Line lengths at index 0 by speed and window-width column (8-bit; 12-bit adds 400 at
// speeds 0-2), and at index 1 by speed.
constexpr std::uint32_t kWidthLimits[4] = {1024, 1100, 1150, 1200};
constexpr std::uint32_t kLine0[5][5] = {{1830, 2000, 2100, 2200, 2300},
                                        {1630, 1800, 1900, 2000, 2100},
                                        {1430, 1600, 1700, 1800, 1900},
                                        {2230, 2400, 2500, 2550, 2600},
                                        {1830, 2000, 2100, 2150, 2200}};
constexpr std::uint32_t kLine1[5] = {2500, 2400, 2300, 2400, 2300};
// The sequencer-sensor cameras' line lengths at speeds 0-3 by window-width column (index 1
// takes the widest column).
constexpr std::uint32_t kLineSeq[4][5] = {{2000, 2050, 2100, 2150, 2200},
                                          {1800, 1850, 1900, 1950, 2000},
                                          {1600, 1650, 1700, 1750, 1800},
                                          {1400, 1450, 1500, 1550, 1600}};

// The limits are inclusive: 1024 is column 0, 1025 is column 1 and 1280 is column 4. The loop
// stops at 4, the last column of the line tables.
std::uint32_t WidthColumn(std::uint32_t w)
{
    std::uint32_t col = 0;
    while (col < 4 && w > kWidthLimits[col]) ++col;
    return col;
}
} // namespace

namespace cmos {

const std::size_t kSequencer2402Known = sizeof kSequencerKnown / sizeof kSequencerKnown[0];
const std::size_t kSequencer2402Total = kSequencerLength;

// Counts the thresholds reached. Even steps stand for a power of two and odd steps for that times
// 1.25, so steps 0 to 7 mean 1, 1.25, 2, 2.5, 4, 5, 8 and 10. Gain 300 is step 3, a factor of 2.5.
std::uint32_t GainStepSeq(std::uint32_t g)
{
    static constexpr std::uint32_t kBelow[7] = {125, 200, 250, 400, 500, 800, 1000};
    std::uint32_t step = 0;
    while (step < 7 && g >= kBelow[step]) ++step;
    return step;
}

// These rates must match the dividers in ClockSetting2402: 24 x multiplier / (2 x system divider x
// pixel divider). With 40 and 2, a pixel divider of 8 gives 30, 6 gives 40, 5 gives 48 and 16
// gives 15.
std::uint32_t ClocksPerUs2402(std::uint32_t index, std::uint32_t speed, bool twelveBit)
{
    if (twelveBit) return 15;
    if (speed < 3) return 30;
    return index == 0 ? 40 : 48;
}

// Example: index 0, speed 1, 1280 columns and 12 bits take 2100 + 400 = 2500 clocks a line at 15
// clocks per us, about 167 us. The speed is capped at 4, the last table row.
Clock2402 ClockSetting2402(std::uint32_t r, std::uint32_t s, bool twelveBit, std::uint32_t w, bool longExposure)
{
    // The slow clock for long exposures: 24 x 32 / (2 x 6 x 12) = 16/3 clocks per us, the ratio
    // ExposureLines2402 uses. It ignores index, speed, depth and width.
    if (longExposure) return {32, 6, 12, 0xFFFE};
    s = std::min<std::uint32_t>(s, 4);
    Clock2402 c{40, 2, 8, 0};
    if (r == 0) {
        const std::uint32_t col = WidthColumn(w);
        c.lineLength = kLine0[s][col] + (twelveBit && s < 3 ? 400 : 0);
        c.pixelDivider = s < 3 ? 8 : 6;
    } else {
        c.lineLength = kLine1[s] + (twelveBit && s < 3 ? 200 : 0);
        c.pixelDivider = s < 3 ? 8 : 5;
    }
    // Comes after the index branches because 12-bit samples replace whichever divider they chose.
    if (twelveBit) c.pixelDivider = 16;
    return c;
}

// The time in us of 65535 lines, the most the 16-bit register holds; 131070 is twice that, from
// the fixed divider of 2. The added half divisor rounds the result. With divider 8 and 1900 clocks
// a line it is 65535 x 1900 / 30 = 4150550 us.
std::uint64_t LongestExposure2402(const Clock2402& c)
{
    return (static_cast<std::uint64_t>(c.systemDivider) * c.pixelDivider * 131070ull * c.lineLength +
            12ull * c.multiplier) /
           (24ull * c.multiplier);
}

// The line table has four rows, so speed 4 is handled on its own before the lookup. The multiplier
// of 42 with divider 6 or 12 yields the 42 or 21 clocks per us that ClocksPerUsSeq returns.
Clock2402 ClockSettingSeq(std::uint32_t r, std::uint32_t s, bool twelveBit, std::uint32_t w, bool longExposure)
{
    if (longExposure) return {32, 6, 12, 0xFFFE};
    s = std::min<std::uint32_t>(s, 4);
    Clock2402 c{42, 2, static_cast<std::uint16_t>(twelveBit ? 12 : 6), 0};
    if (s == 4)
        c.lineLength = r == 0 && twelveBit ? 1500 : 1450;
    else
        c.lineLength = kLineSeq[s][r == 0 ? WidthColumn(w) : 4];
    return c;
}

std::uint32_t ClocksPerUsSeq(std::uint32_t, std::uint32_t, bool twelveBit) { return twelveBit ? 21 : 42; }

// The long-exposure limit also keeps the 32-bit product in ExposureLines2402 from overflowing:
// 89000000 x 48 = 4272000000, and for the sequencer law 100000000 x 42 = 4200000000, both under
// 2^32. Raising a limit or a clock rate needs this checked again.
const ClockLaw2402 kLaw2402{ClockSetting2402, ClocksPerUs2402, 89000000, 180};
const ClockLaw2402 kLawSeq{ClockSettingSeq, ClocksPerUsSeq, 100000000, 115};

// Rotates each little-endian 16-bit sample left by four bits in place, which moves a 12-bit value
// to the top: 0x0ABC becomes 0xABC0. The buffer must hold two bytes for each sample.
void Repack12Bit2402(std::uint8_t* data, std::uint32_t samples)
{
    for (std::uint32_t i = 0; i < samples; ++i) {
        const std::uint32_t b0 = data[2 * i], b1 = data[2 * i + 1];
        const auto v = static_cast<std::uint16_t>(((b1 * 256 + b0) << 4 | (b1 >> 4)) & 0xFFFF);
        data[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        data[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

} // namespace cmos

namespace {
// The buffer sizes used below are 0x12C700 = 1280 x 960 + 1280 + 512 for one byte a sample, and
// twice that, 0x258E00, for two. The transfer size 0x28000 is 128 rows of 1280 bytes.
ModelConstants Constants2402(std::uint32_t buffer, std::uint32_t bayer, GainRange gain, std::uint64_t flags,
                             std::uint32_t minExposure = 180)
{
    ModelConstants c;
    c.resolutions = kRes2402;
    c.resolutionCount = 2;
    c.frameBufferSize = buffer;
    c.transferSize = 0x28000;
    c.endpoint = 2;
    c.slots = 4;
    c.initialLineLength = 2700;
    c.bayer = bayer;
    c.fullWidth = 1280;
    c.fullHeight = 960;
    c.resolutionRows = 2;
    c.maxSpeed = 4;
    c.initialSpeed = 4;
    c.exposure = ExposureRange{minExposure, 800000000, 85000};
    c.gain = gain;
    c.pixelPitch = pitch::k3p75;
    c.query = query::k19_38;
    c.defaultParamsSpeed = 4;
    c.storedFlags = flags;
    return c;
}
} // namespace

const ModelConstants& CModelB121::ConstantsB121()
{
    static const ModelConstants k = Constants2402(0x258E00, 4, range::kGain1000, 0x80402219);
    return k;
}
const ModelConstants& CModelB121::ConstantsB122()
{
    static const ModelConstants k = Constants2402(0x12C700, 0, GainRange{100, 600, 100}, 0x80400209);
    return k;
}
const ModelConstants& CModelB121::Constants0A12()
{
    static const ModelConstants k = Constants2402(0x12C700, 0, range::kGain1000, 0x80000209);
    return k;
}

const ModelConstants& CModelB121::ConstantsB123()
{
    static const ModelConstants k = Constants2402(0x258E00, 0, range::kGain1000, 0x80402209);
    return k;
}
const ModelConstants& CModelB121::ConstantsB133()
{
    static const ModelConstants k = Constants2402(0x258E00, 0, range::kGain1000, 0x80682209);
    return k;
}
const ModelConstants& CModelB121::ConstantsB134()
{
    static const ModelConstants k = Constants2402(0x258E00, 4, range::kGain1000, 0x80682219);
    return k;
}

// The minimum exposure of 115 us is the one in kLawSeq; put_ExpoTime clamps to the law's value, so
// the two have to agree.
const ModelConstants& CModelB121::Constants1002()
{
    static const ModelConstants k = Constants2402(0x258E00, 4, range::kGain1000, 0x80682219, 115);
    return k;
}
const ModelConstants& CModelB121::Constants1003()
{
    static const ModelConstants k = Constants2402(0x258E00, 1, range::kGain1000, 0x80682209, 115);
    return k;
}

// The variant records are filled by position, so a field added or moved in the struct shifts the
// meaning of these values. Trailing fields left out here take their defaults.
const Variant2402& CModelB121::VariantB121()
{
    static constexpr Variant2402 v{BringUp2402::Sequencer, 10, 20, HookB2402::Run, true, true, true, false, true, 0};
    return v;
}
const Variant2402& CModelB121::VariantB124()
{
    static constexpr Variant2402 v{BringUp2402::Inline, 10, 20, HookB2402::Run, true, false, true, false, true, 100};
    return v;
}
const Variant2402& CModelB121::Variant0A12()
{
    static constexpr Variant2402 v{
        BringUp2402::Inline, 20, 0, HookB2402::RestartRun8Bit, false, true, false, false, false, 100};
    return v;
}

const Variant2402& CModelB121::VariantB135()
{
    static constexpr Variant2402 v{BringUp2402::Sequencer, 20, 0, HookB2402::Run, true, true, true, true, true, 0};
    return v;
}
const Variant2402& CModelB121::VariantB134()
{
    static constexpr Variant2402 v{BringUp2402::Short, 20, 0, HookB2402::Run, true, false, true, true, true, 20};
    return v;
}
const Variant2402& CModelB121::VariantB122()
{
    static constexpr Variant2402 v{
        BringUp2402::ShortRunning, 10, 20, HookB2402::None, false, false, false, false, true, 100};
    return v;
}
const Variant2402& CModelB121::VariantB123()
{
    static constexpr Variant2402 v{
        BringUp2402::Inline, 20, 0, HookB2402::RestartRun, true, false, true, false, true, 100};
    return v;
}

// The sequencer-sensor cameras: the full bring-up probing every 20 ms and reading in
// 163,840-byte requests (M1002), or the short one and the 0x2402 read (M1004), with the
// window one column to the right (M1003).
const Variant2402& CModelB121::Variant1002()
{
    static constexpr Variant2402 v{BringUp2402::Sequencer,
                                   20,
                                   0,
                                   HookB2402::Run,
                                   true,
                                   false,
                                   true,
                                   true,
                                   true,
                                   0,
                                   &kLawSeq,
                                   20,
                                   0x28000,
                                   0,
                                   true,
                                   true};
    return v;
}
const Variant2402& CModelB121::Variant1004()
{
    static constexpr Variant2402 v{
        BringUp2402::Short, 20, 0, HookB2402::Run, true, false, true, true, true, 20, &kLawSeq, 30, 0, 0, true, true};
    return v;
}
const Variant2402& CModelB121::Variant1003()
{
    static constexpr Variant2402 v{
        BringUp2402::Short, 20, 0, HookB2402::Run, true, false, true, true, true, 20, &kLawSeq, 30, 0, 1, true, true};
    return v;
}

CModelB121::CModelB121(const ModelConstants& constants, const Variant2402& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), variant_(variant)
{
    ApplyHelperDefaults();
    if (variant_.hardwareBlack) {
        // 3 in 8-bit units, scaled to the depth the flags' first deep bit names.
        std::uint16_t level = 3;
        // The scale grows fourfold with each bit: 12, 48, 192, 768. When bit 13 is the first one
        // set, the level is 3 x 16 = 48; with none set it stays 3.
        for (unsigned bit = 12, scaled = 12; bit <= 15; ++bit, scaled *= 4)
            if (ModelFlag(bit)) {
                level = static_cast<std::uint16_t>(scaled);
                break;
            }
        blackLevel = level;
    }
}

bool CModelB121::TwelveBit() const { return modelflags::get_HighBitDepthState(modelFlags, pixelFormat); }

// Without a context the answer is 0, which the callers treat as a short exposure that needs no
// longer line.
std::uint32_t CModelB121::CurrentExposure()
{
    // Read under the context's exposure lock: a region change reaches here on the grabber
    // thread while the exposure may be set from another.
    PLContext* ctx = ActiveContext();
    return ctx ? ctx->RoundedExposureNow() : 0;
}

// The run value of bridge request 34. It is 1 only for a camera with trigger support in mode 0; in
// a trigger mode the bridge stays stopped until Trigger starts it.
std::uint16_t CModelB121::RunFlag() { return variant_.trigger && get_TriggerMode() == 0 ? 1 : 0; }

// ---- bring-ups ----

void CModelB121::Probe2402(std::uint32_t pauseMs)
{
    Hold hold(*this);
    // A sensor that never answers is programmed all the same; a failed read is no match.
    for (int i = 0; i < 5; ++i) {
        std::uint16_t id = 0;
        if (ReadSensor(0x3000, &id) && id == 0x2402) return;
        // The pause also follows the last miss, so a silent sensor costs five pauses, 100 ms at 20
        // ms each.
        Wait(pauseMs);
    }
}

// Reset, sequencer words, analogue and digital settings, then a 100 ms run before the tail is
// written with streaming off again. The sensor is left stopped; ApplyRoi starts it once the window
// is set.
void CModelB121::InitSensor2402Seq()
{
    Hold hold(*this);
    Probe2402(variant_.sequencerProbePause);
    W(kReset, 0x0001);
    W(kReset, kStreamOff);
    Wait(100);
    W(0x3088, 0x8000);
    for (const SequencerWord& w : kSequencerKnown) W(0x3086, w.value);
    for (const SensorWrite& w : kSeqAnalog) W(w.reg, w.value);
    Wait(20);
    for (const SensorWrite& w : kSeqDigital) W(w.reg, w.value);
    W(kReset, kStartPulse);
    Wait(100);
    W(kReset, kStreamOff);
    Wait(100);
    for (const SensorWrite& w : kSeqTail) W(w.reg, w.value);
}

// `p1` is the pause between probes and `p2` the wait after the reset. The list starts streaming,
// which runs for 300 ms before it is stopped.
void CModelB121::InitSensor2402Short(std::uint32_t p1, std::uint32_t p2, bool leaveRunning)
{
    Hold hold(*this);
    Probe2402(p1);
    W(kReset, 0x0001);
    Wait(p2);
    for (const SensorWrite& w : kShortList) W(w.reg, w.value);
    Wait(300);
    W(kReset, kStreamOff);
    if (leaveRunning) {
        Wait(20);
        W(kReset, kStreamOn);
    }
}

void CModelB121::BringUp()
{
    switch (variant_.bringUp) {
    case BringUp2402::Sequencer:
        InitSensor2402Seq();
        break;
    case BringUp2402::Short:
        InitSensor2402Short(20, 20, false);
        break;
    case BringUp2402::ShortRunning:
        InitSensor2402Short(30, 100, true);
        break;
    case BringUp2402::Inline:
        InitSensor2402Short(30, 100, false);
        break;
    }
}

// ---- clock and exposure ----

void CModelB121::SetClock2402(std::uint32_t index, std::uint32_t speed, bool longExposure)
{
    Hold hold(*this);
    Clock2402 c = variant_.law->setting(index, speed, TwelveBit(), WindowWidth, longExposure);
    W(0x3030, c.multiplier);
    W(0x302E, 2);
    W(0x302C, c.systemDivider);
    W(0x302A, c.pixelDivider);
    // If the present exposure needs more than 65535 lines at this setting, the line is stretched
    // to 0xFFFE at once.
    if (CurrentExposure() > LongestExposure2402(c)) c.lineLength = 0xFFFE;
    LineLength = c.lineLength;
    W(0x300C, static_cast<std::uint16_t>(LineLength));
    // Records what 0x300C now holds, so that ExposureLines2402 can skip a repeated write.
    WrittenLineLength = LineLength;
}

// Turns a time into lines and may change the clock or the line length on the way, so its result is
// valid for the sensor state it leaves behind. It compares against LongExposure but does not
// update it; that is left to put_ExpoTime.
std::uint16_t CModelB121::ExposureLines2402(std::uint32_t t, std::uint32_t speed)
{
    Hold hold(*this);
    const bool isLong = t > variant_.law->longAboveUs;
    // Crossing the limit in either direction changes the clock, which is done with streaming off.
    // Streaming resumes unless the camera is waiting in a trigger mode.
    if (isLong != (LongExposure != 0)) {
        W(kReset, kStreamOff);
        Wait(15);
        SetClock2402(ResIndex, speed, isLong);
        Wait(20);
        if (!variant_.trigger || get_TriggerMode() == 0) W(kReset, kStreamOn);
    }
    // At 16/3 clocks per us and 65534 clocks a line, 200 s is about 16277 lines, and the 800 s
    // maximum is about 65106, which still fits the register.
    if (isLong) return static_cast<std::uint16_t>(std::min<std::uint64_t>(RoundedLines(t, 16, 3 * LineLength), 0xFFFF));
    const std::uint32_t p = t * variant_.law->clocksPerUs(ResIndex, speed, TwelveBit());
    // At 40 clocks per us and a line of 2200, 10000 us is 400000 / 2200 = 181 lines. A line length
    // of 0 gives 0 lines rather than a division by zero.
    std::uint32_t lines = LineLength ? p / LineLength : 0;
    std::uint32_t use = LineLength;
    // Too many lines for 16 bits: the line is stretched instead. At the same clock 5 s would need
    // 90909 lines of 2200, but takes 3051 lines of 65534.
    if (lines > 0xFFFF) {
        use = 0xFFFE;
        lines = std::min<std::uint32_t>(p / 65534, 0xFFFF);
    }
    // Also restores the normal line length when a shorter exposure follows a stretched one.
    if (use != WrittenLineLength) {
        W(0x300C, static_cast<std::uint16_t>(use));
        WrittenLineLength = use;
    }
    return static_cast<std::uint16_t>(lines);
}

HRESULT CModelB121::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    const std::uint32_t t = std::clamp<std::uint32_t>(microseconds, variant_.law->minExposureUs, 800000000);
    const std::uint16_t lines = ExposureLines2402(t, speedLevel);
    W(0x3012, lines);
    // Set after ExposureLines2402, which needs the old value to see that the mode changes; setting
    // it earlier would skip the clock switch.
    LongExposure = t > variant_.law->longAboveUs ? 1 : 0;
    return S_OK;
}

// ---- gain and black level ----

void CModelB121::SetGain2402(std::uint32_t percent, bool fine)
{
    Hold hold(*this);
    const std::uint32_t step = GainStepSeq(percent);
    const std::uint32_t column = step / 2, extra = step % 2;
    std::uint16_t a = 0, b = 0;
    // Both registers hold other settings, so just bits 4-5 here and bit 8 below are replaced. A
    // failed read skips the write, as the other bits would be unknown.
    if (ReadSensor(0x30B0, &a)) W(0x30B0, static_cast<std::uint16_t>((a & 0xFFCF) | (column << 4)));
    if (ReadSensor(0x3EE4, &b)) W(0x3EE4, static_cast<std::uint16_t>((b & 0xFEFF) | (extra << 8)));
    if (!fine) return;
    double g = percent / 100.0 / static_cast<double>(1u << column);
    if (extra) g /= 1.25;
    const auto whole = static_cast<std::uint32_t>(g);
    // Whole part times 32 plus the fraction in 1/32 steps, truncated: 1.2 gives 32 + 6 = 38.
    W(0x305E, static_cast<std::uint16_t>(32 * whole + static_cast<std::uint32_t>(32 * (g - whole))));
}

HRESULT CModelB121::put_ExpoAGain(std::uint16_t percent)
{
    SetGain2402(percent, !variant_.coarseGain);
    return S_OK;
}

HRESULT CModelB121::put_BlackLevelHw(std::uint16_t level)
{
    if (!variant_.hardwareBlack) return CCmosModel::put_BlackLevelHw(level);
    WriteBlackLevel301E(level, TwelveBit());
    return S_OK;
}

// ---- window, resolution, hooks ----

int CModelB121::ApplyRoi(const RoiRect& in)
{
    {
        Hold hold(*this);
        RoiRect r = in;
        // An all-zero rectangle means the whole frame of the current resolution.
        if (!r.left && !r.top && !r.right && !r.bottom) {
            r.right = static_cast<std::int32_t>(ResWidth(ResIndex));
            r.bottom = static_cast<std::int32_t>(ResHeight(ResIndex));
        }
        const auto w = static_cast<std::uint16_t>(r.right - r.left);
        const auto h = static_cast<std::uint16_t>(r.bottom - r.top);
        // Stored before SetClock2402, which picks the line length from it.
        WindowWidth = w;
        W(kReset, kStreamOff);
        SetClock2402(ResIndex, speedLevel, LongExposure != 0);
        const auto u = [](std::int32_t v) { return static_cast<std::uint16_t>(v); };
        const std::int32_t shift = variant_.columnShift;
        if (ResIndex == 0) {
            W(0x3004, u(r.left + shift));
            W(0x3008, u(r.right - 1 + shift));
            W(0x3002, u(r.top));
            W(0x3006, u(r.bottom - 1));
            W(0x300A, static_cast<std::uint16_t>(h + 40));
            W(0x3032, 0);
        } else {
            // The region is in half-size pixels here, so it is doubled to sensor coordinates: the
            // full 640 x 480 gives columns 0 to 1281 and rows 0 to 961, before the column shift.
            W(0x3004, u(2 * r.left + shift));
            W(0x3008, u(2 * r.right + 1 + shift));
            W(0x3002, u(2 * r.top));
            W(0x3006, u(2 * r.bottom + 1));
            W(0x300A, static_cast<std::uint16_t>(h + 40));
            W(0x3032, 2);
        }
        Wait(variant_.roiPauseBefore);
        W(kReset, kStreamOn);
        if (variant_.roiPauseAfter) Wait(variant_.roiPauseAfter);
    }
    // The new width may have changed the line length, so the same time needs a new line count.
    RefreshExposure();
    return 0;
}

bool CModelB121::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    // Set before the window is programmed because ApplyRoi passes it to SetClock2402; the clock
    // then already suits the exposure when it is refreshed.
    LongExposure = CurrentExposure() > variant_.law->longAboveUs ? 1 : 0;
    BringUp();
    UpdateRoiNow();
    return true;
}

// Lets the sensor run for 300 ms before the bridge is told to transfer. RestartRun8Bit reports
// 8-bit samples whatever the pixel format is.
void CModelB121::ModelHookB(void*)
{
    Hold hold(*this);
    switch (variant_.hookB) {
    case HookB2402::None:
        return;
    case HookB2402::Run:
        break;
    case HookB2402::RestartRun:
    case HookB2402::RestartRun8Bit:
        W(kReset, kStreamOn);
        break;
    }
    Wait(300);
    const bool deep = variant_.hookB != HookB2402::RestartRun8Bit && TwelveBit();
    VenReq({0, 34, RunFlag(), static_cast<std::uint16_t>(deep ? 1 : 0)}, nullptr, 0, nullptr);
}

// A count of 0 just stops the bridge. Any other count brings the sensor up from reset, so window
// and gain are sent again before streaming and the bridge start. 0xFFFF, which ApplyTriggerMode
// passes for continuous running, waits 10 ms instead of 300.
HRESULT CModelB121::Trigger(std::uint16_t n)
{
    if (!variant_.trigger) return CCmosModel::Trigger(n);
    Hold hold(*this);
    const auto deep = static_cast<std::uint16_t>(TwelveBit() ? 1 : 0);
    if (n == 0 || variant_.triggerStopsFirst) VenReq({0, 34, 0, deep}, nullptr, 0, nullptr);
    if (n == 0) return S_OK;
    LongExposure = CurrentExposure() > variant_.law->longAboveUs ? 1 : 0;
    BringUp();
    UpdateRoiNow();
    ApplyGain();
    W(kReset, kStreamOn);
    Wait(n == 0xFFFF ? 10 : 300);
    VenReq({0, 34, 1, deep}, nullptr, 0, nullptr);
    return S_OK;
}

void CModelB121::ApplyTriggerMode()
{
    if (!variant_.trigger) return CCmosModel::ApplyTriggerMode();
    // The sequencer sensor's form: no pause after the DMA clear.
    Hold hold(*this);
    // Mode 0 restarts continuous running; the other modes stop the bridge until a trigger comes.
    // The DMA is cleared afterwards, so that data from the previous mode is dropped.
    Trigger(get_TriggerMode() == 0 ? 0xFFFF : 0);
    Wait(20);
    Commands().bFX3DMAClear();
}

void CModelB121::SelectTransferDepth(bool sixteenBit)
{
    {
        Hold hold(*this);
        VenReq({0, 34, RunFlag(), static_cast<std::uint16_t>(sixteenBit ? 1 : 0)}, nullptr, 0, nullptr);
        // Forced because the level stays the same while the line length and pixel divider depend
        // on the depth.
        put_Speed(speedLevel, true);
    }
    RefreshExposure();
}

void CModelB121::PLModelHookA(bool highBitDepth)
{
    if (variant_.selectDepth) SelectTransferDepth(highBitDepth);
}

// The depth comes from the node's own pixel format, and a deep frame is read as two bytes a
// sample. Without a set read unit a request is 128 rows of one byte a pixel, 163840 bytes at 1280
// columns. Results other than 1 are returned as they are, with no repacking.
std::int32_t CModelB121::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const std::uint32_t n = FrameBytes(width, height, rect);
    if (!variant_.plainRead) return ReadFrameBytes(node, n, 0x28000, stopEvent);
    const bool deep =
        node && modelflags::IsHighBitDepthFormat(node->pixelFormat) && modelflags::HasHighBitDepth(modelFlags);
    const std::uint32_t unit = variant_.readUnit ? variant_.readUnit : width * 128;
    const std::int32_t r = ReadFrameBytes(node, deep ? 2 * n : n, unit, stopEvent);
    if (r != 1) return r;
    // One frame has arrived in a trigger mode, so the bridge is stopped until the next trigger.
    if (variant_.trigger && get_TriggerMode() != 0) Trigger(0);
    if (deep) Repack12Bit2402(node->buffer, n);
    return 1;
}

// A pause of 0 selects a different ending, not a shorter one: streaming is switched off explicitly
// and given 100 ms. Otherwise the reset is simply followed by the pause. Close runs after the Hold
// has ended.
void CModelB121::StopSensor2402(std::uint32_t pauseMs)
{
    {
        Hold hold(*this);
        W(kReset, 0x0001);
        if (pauseMs == 0) {
            W(kReset, kStreamOff);
            Wait(100);
        } else {
            Wait(pauseMs);
        }
    }
    Close();
}

void CModelB121::StopSensor() { StopSensor2402(variant_.stopPause); }
