/*
 * Computes the register values for exposure, gain and stills without touching the camera: every
 * function takes numbers and returns numbers, and the caller does the writing. Exposure follows
 * one of two schemes. A frame-length law stretches the frame to hold the exposure lines, while a
 * period law counts whole frame periods and places a shutter line for the rest. The still
 * functions first settle how exposure and gain share the light, then run the same exposure and
 * gain laws as the preview.
 */
#include "ccd/FpgaCcdSingle.h"

#include <algorithm>
#include <cmath>

#include "ccd/FpgaCcdMember.h"
#include "services/LibraryEntry.h"

namespace ccd::fpga {

namespace {

// Truncation toward zero into 32 bits; what the clocks never reach saturates instead of
// wrapping.
std::uint32_t Trunc(double x)
{
    // The negated test also catches NaN, and both limits matter because converting an out-of-range
    // double to an integer is undefined.
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(x);
}

std::uint32_t LinesOfRest(const PeriodLaw& law, std::uint32_t rest, std::uint16_t level, std::uint32_t* clocks)
{
    // Level 0 has its own divisor and clock; any other level uses the second pair.
    const std::uint32_t divisor = level == 0 ? law.lineDivisor0 : law.lineDivisor1;
    if (divisor == 0) return 0;
    // This rule ignores the level's clock and leaves *clocks unwritten, so the caller's zero
    // stands.
    if (law.rule == ClockRule::ScaledByLine) return Trunc(rest * kFastClock / divisor);
    const std::uint32_t k = Trunc(rest * (level == 0 ? law.clock0 : law.clock1));
    if (clocks) *clocks = k;
    // The subtraction is unsigned, so a law's floor must not lie below its offset. With both at
    // 1251, a count of 1000 is raised to 1251 and gives 0 lines.
    return (std::max(k, law.clockFloor) - law.clockOffset) / divisor;
}

} // namespace

FrameExposure FrameLengthExposure(const FrameLaw& law, std::uint32_t us, std::uint16_t level, LineFields fields)
{
    FrameExposure r{};
    r.exposure = Clamp(us, law.clamp);
    const double clock = level == 0 ? law.clock0 : law.clock1;
    // A zero in the law means the value comes from the line fields, which the four-level models
    // change with the speed.
    const std::uint32_t lineClocks = law.lineClocks ? law.lineClocks : fields.lineLength;
    const std::uint32_t minFrame = law.minFrame ? law.minFrame : fields.minFrameLines;
    double clocks = 0;
    if (lineClocks != 0) {
        if (law.rule == LineRule::TimeOverLineTime) {
            r.lines = Trunc(r.exposure / (lineClocks / clock));
        } else {
            // An exposure shorter than the offset goes negative here, and Trunc turns it into 0
            // lines.
            clocks = r.exposure * clock - law.clockOffset;
            r.lines = Trunc(clocks / lineClocks);
        }
    }
    // The frame is longer than the exposure by at least one line, and register 100 gets the
    // difference shifted by 12. With a minimum of 818, 500 lines give a frame of 818 and a
    // difference of 318; 900 lines give 901 and 1.
    r.frame = r.lines < minFrame ? minFrame : r.lines + 1;
    r.delay = {100, (r.frame - r.lines) << 12};
    r.hasSubLine = law.subLine;
    if (law.subLine) {
        // The clocks the whole lines leave over, counted from the line's end; too short a
        // piece is not timed by the sequencer, so a fixed one stands for it.
        const std::int64_t rem = Trunc(clocks - static_cast<double>(lineClocks) * r.lines);
        std::int64_t part = static_cast<std::int64_t>(lineClocks) - rem;
        // For example, 2288 clocks per line with 2200 left over gives 88, which becomes 107 and is
        // written as 107 * 8193 - 18 = 876633.
        if (part < 125) part = 107;
        r.subLine = {104, static_cast<std::uint32_t>(part * 8193 - 18)};
    }
    // The frame length is split over two 16-bit registers: 70000 lines become 4464 in control 0
    // and 1 in control 1.
    r.control0 = static_cast<std::uint16_t>(r.frame & 0xFFFF);
    r.control1 = static_cast<std::uint16_t>(r.frame >> 16);
    return r;
}

TimingWrite WholePeriodWrite(Form form, std::uint32_t whole)
{
    return form == Form::FiveByte ? TimingWrite{99, whole + 4096} : TimingWrite{98, whole};
}

TimingWrite ShutterWrite(Form form, std::uint32_t shutterLines)
{
    // Register 99 takes the shutter line in the 2-word form but the whole periods in the 5-byte
    // form, so the register and the form must be chosen together. Ten lines are sent as 40960.
    return {static_cast<std::uint16_t>(form == Form::FiveByte ? 100 : 99), shutterLines << 12};
}

PeriodExposure PeriodShutterExposure(const PeriodLaw& law, std::uint32_t us, std::uint16_t level)
{
    PeriodExposure r{};
    r.exposure = Clamp(us, law.clamp);
    const double period = level == 1 ? law.period1 : law.period0;
    r.hasWhole = period > 0;
    std::uint32_t rest = r.exposure;
    if (r.hasWhole) {
        // With a period of 212024.28 us, an exposure of 500000 us holds 2 whole periods, which use
        // 424048 us and leave 75952 us for the shutter line.
        r.whole = Trunc(r.exposure / period);
        const std::uint32_t used = Trunc(r.whole * period);
        // The comparison keeps a rounding error from wrapping the unsigned difference.
        rest = r.exposure >= used ? r.exposure - used : 0;
        r.wholeWrite = WholePeriodWrite(law.form, r.whole);
    }
    // An exposure that is an exact multiple of the period leaves 0, which is raised here to the
    // law's shortest rest.
    r.rest = Clamp(rest, law.restClamp);
    r.lines = LinesOfRest(law, r.rest, level, &r.clocks);
    // The shutter line counts back from the base, so a longer rest gives a smaller number: base
    // 817 and 300 lines give 517. Laws without the zero floor rely on their clamp to keep the
    // lines within the base.
    if (law.shutterFloorZero)
        r.shutterLines = law.shutterBase - std::min(r.lines, law.shutterBase);
    else
        r.shutterLines = law.shutterBase - r.lines;
    r.shutterWrite = ShutterWrite(law.form, r.shutterLines);
    return r;
}

std::uint32_t SplitExposureCcdG(std::uint32_t rest, std::uint16_t level, Form form)
{
    // The caller has already taken the whole periods out; only the rest is turned into lines here.
    const PeriodLaw& law = kLawG[form];
    return LinesOfRest(law, Clamp(rest, law.restClamp), level, nullptr);
}

std::uint32_t ShutterLinesFpgaCcd21(std::uint32_t rest, std::uint16_t level, Form form)
{
    const PeriodLaw& law = kLawFpgaCcd21[form];
    return LinesOfRest(law, Clamp(rest, law.restClamp), level, nullptr);
}

PeriodLaw LawFpgaCcd34(std::uint32_t index, Form form)
{
    // Index 0 is the full frame and every other index shares the reduced one. The upper limit
    // 77376 is also the folding cap in StillFpgaCcd34, so the two have to change together.
    const bool full = index == 0;
    if (form == Form::TwoWord)
        return detail::Scaled(form, full ? Range{178, 77376} : Range{184, 23000}, 0, kNoClamp, full ? 2544 : 5248,
                              full ? 871 : 259, true);
    const std::uint32_t lineClocks = full ? 2218 : 2300, frame = full ? 818 : 252;
    const double period = 2.0 * lineClocks * frame / kFastClock;
    return detail::Clocks(form, kNoClamp, period, period / 2, {200, 60000000}, kSlowClock, kFastClock,
                          full ? 2288 : 2300, 1251, 1251, frame - 1, true);
}

PeriodLaw LawFpgaCcd36(std::uint32_t index, Form form)
{
    // The frame's line count sets both the period and the shutter base: 1049 lines give about
    // 212024 us, half that as the second period, and a base of 1048.
    const std::uint32_t frame = index == 0 ? 1049 : 1023;
    const double period = frame * 202.12037825983714;
    return detail::Clocks(form, kNoClamp, period, period / 2, {203, 103000}, kSlowClock, kFastClock, 2894, 1531,
                          form == Form::FiveByte ? 1530 : 0, frame - 1, true);
}

PeriodLaw LawFpgaCcd38(std::uint32_t index, Form form)
{
    if (index == 0) return detail::Scaled(form, {212, 77503}, 0, kNoClamp, 3032, 733, true);
    return detail::Scaled(form, {254, 27649}, 0, kNoClamp, 3632, form == Form::FiveByte ? 250 : 219, true);
}

std::uint32_t ExposureLinesFpgaCcd38(std::uint32_t us, std::uint32_t index, std::uint16_t level)
{
    return PeriodShutterExposure(LawFpgaCcd38(index, Form::TwoWord), us, level).lines;
}

std::uint16_t GainCode(const GainLaw& law, std::uint16_t percent)
{
    // Adding 50 rounds to nearest. With a factor of 200, 200 % gives b = 400, which is 12.04 dB,
    // and (12.04 - 6) / 0.0351 truncates to code 172.
    const auto b = static_cast<std::uint16_t>((static_cast<std::uint32_t>(percent) * law.factor + 50) / 100);
    // Gains outside 100 % to 500 % get the law's fallback code instead of the nearest limit.
    if (b < law.factor || b > 5u * law.factor) return law.fallback;
    return static_cast<std::uint16_t>(Trunc((20.0 * std::log10(b / 100.0) - 6.0) / 0.0351));
}

GainWrite GainWriteOf(const GainLaw& law, std::uint16_t percent, Form current)
{
    const std::uint16_t code = GainCode(law, percent);
    switch (law.target) {
    case GainTarget::Register1:
        return {code, current, {1, code}};
    case GainTarget::Register5Ex:
        // This target is written in the 5-byte form even when the flag selects the other one.
        return {code, Form::FiveByte, {5, code}};
    case GainTarget::ByForm:
        break;
    }
    return {code, current, {static_cast<std::uint16_t>(current == Form::FiveByte ? 5 : 1), code}};
}

StillFold FoldStill(std::uint64_t exposure, std::uint64_t gain, std::uint32_t exposureCap)
{
    // Light is exposure times gain, and time is used before gain. With a cap of 77376 us, 40000 us
    // at 150 % becomes 60000 us at 100 %, while 100000 us at 100 % becomes 77376 us at 129 %. A
    // cap of 0 means no limit.
    const std::uint64_t product = exposure * gain;
    if (exposureCap == 0 || product <= static_cast<std::uint64_t>(exposureCap) * 100)
        return {static_cast<std::uint32_t>(product / 100), 100, false, 100};
    // The exposure stands at its cap here, so what the gain law cannot take is lost rather
    // than sent as a code the law answers with its fallback (about 100 %).
    const std::uint64_t folded = product / exposureCap;
    if (folded > kStillGainCap) return {exposureCap, kStillGainCap, true, folded};
    return {exposureCap, static_cast<std::uint16_t>(folded), false, folded};
}

void TraceStillFold(const char* model, const StillFold& fold)
{
    // The gain before capping is traced, so the log shows how much was lost.
    if (fold.gainCapped && TraceOn(PRIVFLAG_TRACE))
        PrintMessage("%s: still gain %llu %% capped at %u %%", model, static_cast<unsigned long long>(fold.foldedGain),
                     static_cast<unsigned>(kStillGainCap));
}

StillPeriod StillFpgaCcd34(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form, std::uint32_t storedIndex)
{
    // Doubling in 64 bits keeps exposures above half the 32-bit range from wrapping.
    const std::uint64_t t = 2ull * e;
    StillPeriod s{};
    if (form == Form::TwoWord) {
        s.fold = FoldStill(t, g, 77376);
        s.exposure = PeriodShutterExposure(LawFpgaCcd34(0, form), s.fold.exposure, level);
    } else {
        // The full frame's period with the lines of the resolution that is set.
        PeriodLaw law = LawFpgaCcd34(0, form);
        law.lineDivisor0 = law.lineDivisor1 = LawFpgaCcd34(storedIndex, form).lineDivisor1;
        // The 5-byte law counts whole periods and can carry a long exposure, so the gain is passed
        // through unfolded and the time only saturates at 32 bits.
        s.fold = {static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0xFFFFFFFFu)), g, false, g};
        s.exposure = PeriodShutterExposure(law, s.fold.exposure, level);
    }
    s.gain = GainWriteOf(kGainFpgaCcd34, s.fold.gain, form);
    return s;
}

StillPeriod StillFpgaCcd36(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form)
{
    StillPeriod s{};
    // Exposure and gain stay separate because this law counts whole periods in both forms and
    // needs no exposure cap.
    s.fold = {e, g, false, g};
    s.exposure = PeriodShutterExposure(LawFpgaCcd36(0, form), e, level);
    s.gain = GainWriteOf(kGainFpgaCcd36, g, form);
    return s;
}

StillPeriod StillFpgaCcd38(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form)
{
    StillPeriod s{};
    // The cap equals the upper limit of the full-frame law used on the next line; a larger one
    // would let that law cut the exposure without raising the gain.
    s.fold = FoldStill(e, g, 77503);
    s.exposure = PeriodShutterExposure(LawFpgaCcd38(0, form), s.fold.exposure, level);
    s.gain = GainWriteOf(kGainFpgaCcd34, s.fold.gain, form);
    return s;
}

StillLoad StillLoad2448(std::uint32_t e, std::uint16_t g, std::uint16_t level, Form form, Range rest)
{
    const PeriodExposure p = PeriodShutterExposure(Law2448(0, form, rest), e, level);
    // These are bare values without register numbers, and the shutter line counts back from the
    // last line of the full frame.
    return {p.whole, FrameLines2448(0, form) - 1 - (p.lines & 0xFFFF), GainCode(kGainFpgaCcd24, g)};
}

namespace {
constexpr FrameLaw SecondRevision(std::uint32_t least, std::uint32_t lineClocks, std::uint32_t minFrame)
{
    // All these laws count clocks with no offset and no sub-line piece, so only the shortest
    // exposure, the line length and the minimum frame differ.
    return {{least, 60000000}, kSlowClock, kFastClock, LineRule::ClocksOverLength, lineClocks, minFrame, 0, false};
}
} // namespace

const SecondRevisionLaws kFpgaCcd35{
    {SecondRevision(200, 2288, 818), SecondRevision(200, 2300, 252)}, kGainFpgaCcd35, true};
const SecondRevisionLaws kFpgaCcd37{
    {SecondRevision(203, 2926, 1040), SecondRevision(203, 2926, 1023)}, kGainFpgaCcd37, false};
const SecondRevisionLaws kFpgaCcd39{
    {SecondRevision(212, 3072, 729), SecondRevision(212, 3672, 219)}, kGainFpgaCcd35, false};
const SecondRevisionLaws kFpgaCcd40{
    {SecondRevision(230, 3260, 2060), SecondRevision(230, 3260, 1066)}, kGainFpgaCcd40, false};

StillFrame StillSecondRevision(const SecondRevisionLaws& m, std::uint32_t index, std::uint32_t e, std::uint16_t g,
                               std::uint16_t level)
{
    const unsigned i = index == 0 ? 0 : 1;
    std::uint64_t exposure = e;
    // Where the model asks for scaling, 10000 us becomes 20000 us at index 0 and 5000 us at any
    // other index, before the gain is folded in.
    if (m.stillScalesByIndex) exposure = i == 0 ? 2ull * e : e / 2;
    StillFrame s{};
    s.fold = FoldStill(exposure, g, kSecondRevisionStillCap);
    // These laws carry their own line length and minimum frame, so the default line fields are not
    // used.
    s.exposure = FrameLengthExposure(m.index[i], s.fold.exposure, level);
    s.gain = GainWriteOf(m.gain, s.fold.gain, Form::FiveByte);
    return s;
}

int QueryParamCcdD(int) { return 10; }

HRESULT ExpTimeRangeOf(const ExposureRange& r, unsigned* minimum, unsigned* maximum, unsigned* defaultValue)
{
    // Each output is optional, and a null pointer is skipped.
    if (minimum) *minimum = r.minimum;
    if (maximum) *maximum = r.maximum;
    if (defaultValue) *defaultValue = r.defaultValue;
    return S_OK;
}

HRESULT get_ExpTimeRangeCcdD(unsigned* minimum, unsigned* maximum, unsigned* defaultValue)
{
    return ExpTimeRangeOf(kExpTimeRangeCcdD, minimum, maximum, defaultValue);
}

HRESULT get_ExpTimeRangeCcdE(unsigned* minimum, unsigned* maximum, unsigned* defaultValue)
{
    return ExpTimeRangeOf(kExpTimeRangeCcdE, minimum, maximum, defaultValue);
}

HRESULT get_PixelSizeCcdD(const ModelResolutionEntry* rows, unsigned count, unsigned index, float* x, float* y)
{
    return PixelSizeOfRow(4.4f, rows, count, index, x, y);
}

void get_DefaultWBGainCcdC(std::int32_t gains[3]) { std::copy(kColourCcdC.wb, kColourCcdC.wb + 3, gains); }

void get_DefaultColorMatrixCcdC(double matrix[9]) { std::copy(kColourCcdC.matrix, kColourCcdC.matrix + 9, matrix); }

RawTableHandOver HandOverRawTable(const std::uint8_t* table, std::size_t unknownEntries)
{
    // One unknown entry is enough to withhold the whole table; InstallLookupTable recognises that
    // by the null 8-bit pointer.
    if (!table || unknownEntries != 0) return {nullptr, nullptr};
    return {table, nullptr};
}

} // namespace ccd::fpga
