// Exposure, gain and still laws of the FPGA-clocked CCD cameras, and the constant answers of
// their one-resolution models. Each law is a pure function from (exposure or gain, speed
// level, line fields, the model's constants record) to the values to program, so a camera
// class only writes the result, under its command lock. Models whose laws differ only in
// numbers share one function and differ in their record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ccd/CcdShared.h"

namespace ccd {

// The line timing of the four-level models (the start values of the others): what the timing
// load computes its line-dependent pairs and control registers from, and what the exposure
// laws without a fixed line length read.
struct LineFields {
    std::uint32_t lineBlank = 0, lineLength = 0, ctrl4Value = 0, minFrameLines = 0, pulseEnd = 0;
};

} // namespace ccd

namespace ccd::fpga {

struct Range {
    std::uint32_t minimum, maximum;
};
constexpr Range kNoClamp{0, 0xFFFFFFFFu};
constexpr std::uint32_t Clamp(std::uint32_t t, Range r)
{
    return t < r.minimum ? r.minimum : (t > r.maximum ? r.maximum : t);
}

// Timing-register write forms: 2-word (8-bit register, 24-bit value) or 5-byte.
enum class Form : std::uint8_t { TwoWord, FiveByte };

struct TimingWrite {
    std::uint16_t reg;
    std::uint32_t value;
};

// ---------------------------------------------------------------------------------------
// Frame-length laws: the exposure in lines stretches the frame (control registers 0/1) and
// the readout delay (register 100) places the exposure inside it.

enum class LineRule : std::uint8_t {
    TimeOverLineTime, // trunc(t / (C / f))
    ClocksOverLength, // trunc((t x f - offset) / C)
};

struct FrameLaw {
    Range clamp;
    double clock0, clock1; // MHz at speed level 0 / at any other level
    LineRule rule;
    std::uint32_t lineClocks; // C; 0 takes the model's `lineLength` field
    std::uint32_t minFrame;   // shortest frame; 0 takes the `minFrameLines` field
    double clockOffset;       // clocks taken off before dividing (ClocksOverLength)
    bool subLine;             // the rest of a line goes to register 104
};

// Written in this order: the delay, the sub-line part, control registers 0 and 1, the latch.
struct FrameExposure {
    std::uint32_t exposure; // after the clamp
    std::uint32_t lines, frame;
    TimingWrite delay; // register 100 := (frame - lines) << 12
    bool hasSubLine;
    TimingWrite subLine; // register 104
    std::uint16_t control0, control1;
};
FrameExposure FrameLengthExposure(const FrameLaw& law, std::uint32_t us, std::uint16_t level, LineFields fields = {});

// The family's writers A-E and the second-revision single-resolution laws H, K, M.
constexpr FrameLaw kWriterA{{126, 240000000}, 14.3182, 28.6364, LineRule::TimeOverLineTime, 845, 505, 0, false};
constexpr FrameLaw kWriterB{{19, 240000000}, 28.6364, 28.6364, LineRule::ClocksOverLength, 0, 0, 520, true};
constexpr FrameLaw kWriterC{{203, 3600000000u}, 14, 28, LineRule::ClocksOverLength, 960, 314, 0, false};
constexpr FrameLaw kWriterD{{203, 3600000000u}, 14.3182, 28.6364, LineRule::ClocksOverLength, 0, 0, 0, false};
constexpr FrameLaw kWriterE{{126, 240000000}, 28.6364, 28.6364, LineRule::TimeOverLineTime, 0, 0, 0, false};
constexpr FrameLaw kLawH{{126, 240000000}, 14.3182, 28.6364, LineRule::TimeOverLineTime, 1834, 1054, 0, false};
constexpr FrameLaw kLawK{{127, 60000000}, 14.3182, 28.6364, LineRule::TimeOverLineTime, 1834, 1054, 0, false};
constexpr FrameLaw kLawM{{135, 60000000}, 14.3182, 28.6364, LineRule::TimeOverLineTime, 1958, 1228, 0, false};

// ---------------------------------------------------------------------------------------
// Period laws: whole frame periods (register 98, or 99 + 4096) and a shutter position in
// the last one (register 99 or 100, shifted left by 12). A law without a period programs
// one frame only and writes no whole-period register.

enum class ClockRule : std::uint8_t {
    ClocksThenLines, // k = trunc(r x f); lines = (max(k, floor) - offset) / C
    ScaledByLine,    // lines = trunc(r x 28.6364 / L), L by speed level
};

struct PeriodLaw {
    Form form;
    Range clamp;             // of the exposure (kNoClamp: the helper's range check only)
    double period0, period1; // µs of a whole period at a level other than 1 / at level 1; 0: one frame
    Range restClamp;         // the remainder's own clamp, kNoClamp where there is none
    ClockRule rule;
    double clock0, clock1;                    // MHz at level 0 / other levels (ClocksThenLines)
    std::uint32_t lineDivisor0, lineDivisor1; // C, or L at level 0 / other levels
    std::uint32_t clockFloor, clockOffset;    // ClocksThenLines
    std::uint32_t shutterBase;                // shutter lines = base - lines
    bool shutterFloorZero;                    // base - min(lines, base)
};

// Written whole periods first, then the shutter.
struct PeriodExposure {
    std::uint32_t exposure; // after the clamp
    std::uint32_t whole, rest;
    std::uint32_t clocks; // of the remainder (ClocksThenLines laws; 0 otherwise)
    std::uint32_t lines, shutterLines;
    bool hasWhole;
    TimingWrite wholeWrite, shutterWrite;
};
PeriodExposure PeriodShutterExposure(const PeriodLaw& law, std::uint32_t us, std::uint16_t level);
// The writes of `whole` periods and `shutterLines` in `form` (also the loaders' substitutions).
TimingWrite WholePeriodWrite(Form form, std::uint32_t whole);
TimingWrite ShutterWrite(Form form, std::uint32_t shutterLines);

// Models that can have either form carry one record per form.
struct PeriodLawForms {
    PeriodLaw twoWord, fiveByte;
    constexpr const PeriodLaw& operator[](Form f) const { return f == Form::FiveByte ? fiveByte : twoWord; }
};
// A model that writes one form only: its law whatever the flag byte says.
constexpr PeriodLawForms OneForm(const PeriodLaw& law) { return {law, law}; }

constexpr double kFastClock = 28.6364, kSlowClock = 14.3182;

namespace detail {
constexpr PeriodLaw Clocks(Form form, Range clamp, double p0, double p1, Range rest, double f0, double f1,
                           std::uint32_t c, std::uint32_t floor, std::uint32_t offset, std::uint32_t base,
                           bool floorZero = false)
{
    return {form, clamp, p0, p1, rest, ClockRule::ClocksThenLines, f0, f1, c, c, floor, offset, base, floorZero};
}
constexpr PeriodLaw Scaled(Form form, Range clamp, double p0, Range rest, std::uint32_t l1, std::uint32_t base,
                           bool floorZero)
{
    PeriodLaw law = Clocks(form, clamp, p0, p0 / 2, rest, kFastClock, kFastClock, l1, 0, 0, base, floorZero);
    law.rule = ClockRule::ScaledByLine;
    law.lineDivisor0 = 2 * l1; // the slow clock's line is twice as many fast clocks
    return law;
}
// `law` with other clamps of the exposure and of its remainder.
constexpr PeriodLaw Clamped(PeriodLaw law, Range clamp, Range rest)
{
    law.clamp = clamp;
    law.restClamp = rest;
    return law;
}
constexpr PeriodLaw InForm(PeriodLaw law, Form form)
{
    law.form = form;
    return law;
}
} // namespace detail

// The single-resolution laws F, G (with its split), I, J, L.
constexpr PeriodLaw kLawF = detail::Clocks(Form::TwoWord, {56, 60000000}, 27238.060650081716, 13619.030325040858,
                                           kNoClamp, kSlowClock, kFastClock, 780, 521, 520, 499);
constexpr PeriodLawForms kLawG{detail::Clocks(Form::TwoWord, {126, 240000000}, 133516.7828358313, 66758.39141791566,
                                              {126, 240000000}, kSlowClock, kFastClock, 1790, 801, 800, 1067),
                               detail::Clocks(Form::FiveByte, {126, 240000000}, 132208.23846572894, 66104.11923286447,
                                              {126, 240000000}, kSlowClock, kFastClock, 1796, 801, 800, 1053)};
constexpr PeriodLaw kLawI =
    detail::Clocks(Form::TwoWord, {160, 60000000}, 126126, 63063, kNoClamp, 8, 16, 1274, 849, 848, 791);
constexpr PeriodLaw kLawJ =
    detail::Clocks(Form::TwoWord, {227, 60000000}, 238015, 119007.5, {227, 60000000}, 8, 16, 1810, 801, 800, 1051);
constexpr PeriodLaw kLawL2 = detail::Clocks(Form::TwoWord, {135, 60000000}, 164668.74327778633, 82334.37163889316,
                                            kNoClamp, kSlowClock, kFastClock, 1920, 1101, 1100, 1227);
constexpr PeriodLawForms kLawL{kLawL2, detail::InForm(kLawL2, Form::FiveByte)};
// Law G's split of a remainder into shutter lines (the remainder clamped again).
std::uint32_t SplitExposureCcdG(std::uint32_t rest, std::uint16_t level, Form form);

// The 1360 x 1024 models: FpgaCcd20 is law G's 2-word record without the remainder's clamp,
// FpgaCcd21's 5-byte record law G's 5-byte one with other clamps, FpgaCcd23 FpgaCcd21's
// 2-word one with a longer range.
constexpr PeriodLaw kLawFpgaCcd20 = detail::Clamped(kLawG.twoWord, kLawG.twoWord.clamp, kNoClamp);
constexpr PeriodLawForms kLawFpgaCcd21{detail::Clocks(Form::TwoWord, {127, 60000000}, 132985.9898590605,
                                                      66492.99492953025, {127, 60000000}, kSlowClock, kFastClock, 1810,
                                                      801, 800, 1051),
                                       detail::Clamped(kLawG.fiveByte, {127, 60000000}, {127, 60000000})};
constexpr PeriodLaw kLawFpgaCcd23 = detail::Clamped(kLawFpgaCcd21.twoWord, {127, 240000000}, {127, 240000000});
// FpgaCcd21's shutter lines of a remainder.
std::uint32_t ShutterLinesFpgaCcd21(std::uint32_t rest, std::uint16_t level, Form form);

// The 2448 x 2040 sensor (FpgaCcd24, FpgaCcd41): frame lines by index and form, lines of
// 3196 (2-word) or 3226 (5-byte) fast clocks; the remainder clamp is the model's.
constexpr Range kRestFpgaCcd24{224, 240000000}, kRestFpgaCcd41{230, 60000000};
constexpr std::uint32_t FrameLines2448(std::uint32_t index, Form form)
{
    return index == 0 ? 2060 : (form == Form::FiveByte ? 1066 : 938);
}
constexpr PeriodLaw Law2448(std::uint32_t index, Form form, Range rest)
{
    const std::uint32_t frame = FrameLines2448(index, form);
    const double lineTime = form == Form::FiveByte ? 225.30765040298363 : 223.21241496836197;
    return detail::Scaled(form, kNoClamp, frame * lineTime, rest, form == Form::FiveByte ? 3226 : 3196, frame - 1,
                          false);
}

// First-revision models, by resolution index (0 full, 1 reduced).
PeriodLaw LawFpgaCcd34(std::uint32_t index, Form form);
PeriodLaw LawFpgaCcd36(std::uint32_t index, Form form);
PeriodLaw LawFpgaCcd38(std::uint32_t index, Form form);
// FpgaCcd38's lines of an exposure at `index` (clamped to the index's range).
std::uint32_t ExposureLinesFpgaCcd38(std::uint32_t us, std::uint32_t index, std::uint16_t level);

// ---------------------------------------------------------------------------------------
// Gain laws: b = (g k + 50) / 100 as 16 bits; inside k..5k the code is
// trunc((20 log10(b / 100) - 6) / 0.0351), else the law's fallback.

enum class GainTarget : std::uint8_t {
    Register1,   // register 1 through the flag-chosen write
    Register5Ex, // register 5, 5-byte form
    ByForm,      // 5 in the 5-byte form, 1 in the 2-word form
};
struct GainLaw {
    std::uint16_t factor, fallback;
    GainTarget target;
};
std::uint16_t GainCode(const GainLaw& law, std::uint16_t percent);
struct GainWrite {
    std::uint16_t code;
    Form form;
    TimingWrite write;
};
GainWrite GainWriteOf(const GainLaw& law, std::uint16_t percent, Form current);

constexpr GainLaw kGainCcdA{495, 225, GainTarget::Register5Ex}, kGainCcdB{495, 273, GainTarget::Register5Ex},
    kGainCcdC{671, 300, GainTarget::Register1}, kGainCcdD{495, 225, GainTarget::ByForm},
    kGainCcdE{561, 256, GainTarget::Register1}, kGainCcdF{1546, 507, GainTarget::ByForm},
    kGainCcdG{1546, 507, GainTarget::Register5Ex}, kGainCcdH{773, 335, GainTarget::Register5Ex},
    kGainCcdI{561, 256, GainTarget::ByForm}, kGainCcdJ{561, 256, GainTarget::Register5Ex},
    kGainFpgaCcd20{495, 225, GainTarget::Register1}, kGainFpgaCcd21{773, 335, GainTarget::ByForm},
    kGainFpgaCcd23{773, 335, GainTarget::Register1}, kGainFpgaCcd24{1050, 308, GainTarget::ByForm},
    kGainFpgaCcd34{495, 225, GainTarget::ByForm}, kGainFpgaCcd36{495, 273, GainTarget::ByForm},
    kGainFpgaCcd35{495, 225, GainTarget::Register5Ex}, kGainFpgaCcd37{495, 273, GainTarget::Register5Ex},
    kGainFpgaCcd40{1050, 308, GainTarget::Register5Ex};

// ---------------------------------------------------------------------------------------
// Stills: the gain folds into the exposure up to the exposure's cap; what is left stays
// gain, never above what the gain laws take.

constexpr std::uint16_t kStillGainCap = 500;
struct StillFold {
    std::uint32_t exposure;
    std::uint16_t gain;
    bool gainCapped;          // the fold asked for more than kStillGainCap
    std::uint64_t foldedGain; // what it asked for
};
StillFold FoldStill(std::uint64_t exposure, std::uint64_t gain, std::uint32_t exposureCap);
// Traces a capped fold (trace mask 0x200); the still switch calls it with the model's name.
void TraceStillFold(const char* model, const StillFold& fold);

struct StillPeriod {
    StillFold fold; // the exposure given to the law and the gain given to the gain law
    PeriodExposure exposure;
    GainWrite gain;
};
// FpgaCcd34 (twice the exposure; folded in the 2-word form; the 5-byte form takes the
// line divisor of the stored index), FpgaCcd36 and FpgaCcd38 at index 0.
StillPeriod StillFpgaCcd34(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form, std::uint32_t storedIndex);
StillPeriod StillFpgaCcd36(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form);
StillPeriod StillFpgaCcd38(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form);

// The full-mode load of the 2448 x 2040 models with the still's values in its substitution
// entries: whole periods, shutter lines (the register takes them shifted by 12), gain code.
struct StillLoad {
    std::uint32_t whole, shutterLines;
    std::uint16_t gainCode;
};
StillLoad StillLoad2448(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form, Range rest);

// Second-revision models: the frame-length law per index, the gain law, and whether the
// still doubles (index 0) or halves (index 1) the exposure first.
struct SecondRevisionLaws {
    FrameLaw index[2];
    GainLaw gain;
    bool stillScalesByIndex;
};
extern const SecondRevisionLaws kFpgaCcd35, kFpgaCcd37, kFpgaCcd39, kFpgaCcd40;
constexpr std::uint32_t kSecondRevisionStillCap = 60000000;
struct StillFrame {
    StillFold fold;
    FrameExposure exposure;
    GainWrite gain;
};
StillFrame StillSecondRevision(const SecondRevisionLaws& m, std::uint32_t index, std::uint32_t e, std::uint16_t g,
                               std::uint16_t level);

// ---------------------------------------------------------------------------------------
// Constant answers and small rules of the one-resolution models.

// The speed-deferring models keep a new level only while the transport is closed.
constexpr bool IsSpeedDeferredCcd() { return true; }
constexpr std::uint16_t SpeedAfterSetCcdB(std::uint16_t stored, std::uint16_t requested, bool opened)
{
    return opened ? stored : requested;
}

// A frame read's byte counts and its wait: none in a trigger mode, else the longest
// exposure's milliseconds plus three seconds.
struct FrameRead {
    std::uint32_t transferSize, frameSize;
};
constexpr FrameRead kReadFrameCcdC{348160, 1392640}, kReadFrameCcdD{409600, 1920000};
constexpr std::uint32_t kInfiniteWait = 0xFFFFFFFFu;
constexpr std::uint32_t ReadTimeoutMs(bool triggerMode, std::uint32_t maxExposureUs)
{
    return triggerMode ? kInfiniteWait : maxExposureUs / 1000 + 3000;
}

int QueryParamCcdD(int which);

struct ExposureRange {
    std::uint32_t minimum, maximum, defaultValue;
};
constexpr ExposureRange kExpTimeRangeCcdD{227, 60000000, 110000}, kExpTimeRangeCcdE{135, 60000000, 100000};
// The family's exposure ranges A (two-level 640 x 480), B (four-level 640 x 480), C (PAL).
constexpr ExposureRange kExpTimeRangeCcdA{126, 240000000, 12000}, kExpTimeRangeCcdB{19, 240000000, 12000},
    kExpTimeRangeCcdC{203, 3600000000u, 50000};
// Each non-null output receives its value.
HRESULT ExpTimeRangeOf(const ExposureRange& r, unsigned* minimum, unsigned* maximum, unsigned* defaultValue);
HRESULT get_ExpTimeRangeCcdD(unsigned* minimum, unsigned* maximum, unsigned* defaultValue);
HRESULT get_ExpTimeRangeCcdE(unsigned* minimum, unsigned* maximum, unsigned* defaultValue);
// The 4.4 um sensors.
HRESULT get_PixelSizeCcdD(const ModelResolutionEntry* rows, unsigned count, unsigned index, float* x, float* y);

// Colour C (256 = gain 1.0).
void get_DefaultWBGainCcdC(std::int32_t gains[3]);
void get_DefaultColorMatrixCcdC(double matrix[9]);

// The raw 8-bit table a model hands to the pipeline: only a complete table is installed
// (a table with unknown entries would darken or clip samples it has no value for), and
// never as a 16-bit table.
struct RawTableHandOver {
    const std::uint8_t* table8;
    const std::uint16_t* table16;
};
// The pipeline's 8-bit road then maps every raw sample v to table[v].
RawTableHandOver HandOverRawTable(const std::uint8_t* table, std::size_t unknownEntries);

} // namespace ccd::fpga
