/*
 * Builds the constants records of nine one-resolution CCD models by passing a record by value
 * through small helpers, each of which fills some slots and returns the copy. Single makes the
 * base record, Colour adds the colour slots, and Period or Frame chooses the exposure law before
 * handing on to Laws for the gain law and raw table. ByRevision marks the models whose open reads
 * the revision byte. Each accessor builds its record on the first call and returns the same object
 * afterwards.
 */
#include "ccd/Model8080.h"

#include "ccd/CcdShared.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes1024[] = {{1024, 768, 1, 1}};
constexpr ModelResolutionEntry kRes1600[] = {{1600, 1200, 1, 1}};

const FpgaColourDefaults kColour8080 = {
    {352, 218, 305}, {1.54096, -0.529985, -0.0109804, -0.224953, 1.48832, -0.263372, 0.0341369, -0.733514, 1.69938}};

// The first generation writes the 2-word form only.
constexpr fpga::PeriodLawForms kLawIOnly = fpga::OneForm(fpga::kLawI);
constexpr fpga::PeriodLawForms kLawJOnly = fpga::OneForm(fpga::kLawJ);

// The mono models pass 4 as the colour-arrangement code, the colour ones 0, 1 or 2. fiveByte is
// true just for the models built with Frame.
FpgaCcdConstants Single(std::uint16_t pid, int model, const ModelResolutionEntry* res, std::uint32_t bayer,
                        const fpga::ExposureRange& range, bool fiveByte)
{
    FpgaCcdConstants c = OneResolutionConstants(pid, model, res, bayer, range, fiveByte);
    // The 1600 x 1200 sensor has 4.4 um pixels and its own QueryParam.
    c.member.pixelSize = res == kRes1600 ? 4.4f : 4.65f;
    c.member.queryParam = res == kRes1600 ? fpga::QueryParamCcdD(0) : 12;
    return c;
}

FpgaCcdConstants Colour(FpgaCcdConstants c, const FpgaColourDefaults& colour)
{
    c.member.colour = &colour;
    c.member.option10 = true;
    return c;
}

// The record keeps addresses, so both arguments must have static lifetime; a temporary would leave
// it dangling. The mono models leave the raw table null.
FpgaCcdConstants Laws(FpgaCcdConstants c, const fpga::GainLaw& gain, const CcdLookupTable* raw)
{
    c.member.gain = &gain;
    c.member.lookup = raw;
    return c;
}
// Whole periods and a shutter line: the first generation (2-word only) opens with the driver
// state; the second reads the revision byte at each open for its form.
FpgaCcdConstants Period(FpgaCcdConstants c, const fpga::PeriodLawForms& law, const fpga::GainLaw& gain,
                        const CcdLookupTable* raw = nullptr)
{
    c.member.periodLaw = &law;
    return Laws(c, gain, raw);
}
FpgaCcdConstants ByRevision(FpgaCcdConstants c)
{
    c.member.open = FpgaOwnOpen::RevisionByte;
    return c;
}
// The control-register models: the family's open and stop, a frame-length law.
FpgaCcdConstants Frame(FpgaCcdConstants c, const fpga::FrameLaw& law, const fpga::GainLaw& gain,
                       const CcdLookupTable* raw = nullptr)
{
    // periodLaw is left as the base record has it, so a record gets its law from either Period or
    // Frame, not both.
    c.member.frameLaw = &law;
    return Laws(c, gain, raw);
}

// Minimum, maximum and default in microseconds: 0x8080 runs from 160 us to 60 s and starts at 62
// ms.
constexpr fpga::ExposureRange kRange8080{160, 60000000, 62000}, kRange1360{127, 60000000, 110000};

} // namespace

const FpgaCcdConstants& Constants8080()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k = Period(Colour(Single(0x8080, 25, kRes1024, 2, kRange8080, false), kColour8080), kLawIOnly,
                                    fpga::kGainCcdE, &kCcdLutT2);
        // This must follow Single, which has already put 12 here for every table other than
        // kRes1600.
        k.member.queryParam = 16;
        return k;
    }();
    return c;
}
const FpgaCcdConstants& Constants7140()
{
    static const FpgaCcdConstants c =
        Period(Single(0x7140, 26, kRes1360, 4, fpga::kExpTimeRangeCcdD, false), kLawJOnly, fpga::kGainFpgaCcd23);
    return c;
}
const FpgaCcdConstants& Constants7141()
{
    static const FpgaCcdConstants c =
        ByRevision(Period(Single(0x7141, 27, kRes1360, 4, kRange1360, false), fpga::kLawFpgaCcd21, fpga::kGainCcdF));
    return c;
}
const FpgaCcdConstants& Constants8149()
{
    static const FpgaCcdConstants c =
        Frame(Single(0x8149, 28, kRes1360, 4, kRange1360, true), fpga::kLawK, fpga::kGainCcdG);
    return c;
}
const FpgaCcdConstants& Constants8140()
{
    static const FpgaCcdConstants c =
        Period(Colour(Single(0x8140, 29, kRes1360, 1, fpga::kExpTimeRangeCcdD, false), kColourFpgaCcd23), kLawJOnly,
               fpga::kGainFpgaCcd23, &kCcdLutT3);
    return c;
}
const FpgaCcdConstants& Constants8146()
{
    // Period law and range are those of the mono 0x7141; the gain law differs, and the colour
    // slots and raw table are added.
    static const FpgaCcdConstants c =
        ByRevision(Period(Colour(Single(0x8146, 30, kRes1360, 1, kRange1360, false), kColourFpgaCcd23),
                          fpga::kLawFpgaCcd21, fpga::kGainFpgaCcd21, &kCcdLutT3));
    return c;
}
const FpgaCcdConstants& Constants8148()
{
    static const FpgaCcdConstants c = Frame(Colour(Single(0x8148, 31, kRes1360, 1, kRange1360, true), kColourFpgaCcd23),
                                            fpga::kLawK, fpga::kGainCcdH, &kCcdLutT3);
    return c;
}
const FpgaCcdConstants& Constants8200()
{
    static const FpgaCcdConstants c = [] {
        // The record starts with colour code 1, the same code that any revision answer other than
        // 1 selects at open.
        FpgaCcdConstants k =
            ByRevision(Period(Colour(Single(0x8200, 32, kRes1600, 1, fpga::kExpTimeRangeCcdE, false), kColourCcdC),
                              fpga::kLawL, fpga::kGainCcdI, &kCcdLutT4));
        // Revision byte 1: code 0; any other answer: code 1.
        k.member.revisionBayer[0] = 1;
        k.member.revisionBayer[1] = 0;
        return k;
    }();
    return c;
}
const FpgaCcdConstants& Constants8206()
{
    static const FpgaCcdConstants c =
        Frame(Colour(Single(0x8206, 33, kRes1600, 0, fpga::kExpTimeRangeCcdE, true), kColourCcdC), fpga::kLawM,
              fpga::kGainCcdJ, &kCcdLutT4);
    return c;
}

} // namespace ccd
