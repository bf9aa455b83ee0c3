#include "ccd/Model9142.h"
#include "ccd/CcdShared.h"

namespace ccd {

namespace {

constexpr fpga::PeriodLawForms kFormsFpgaCcd20 = fpga::OneForm(fpga::kLawFpgaCcd20);
constexpr fpga::PeriodLawForms kFormsFpgaCcd23 = fpga::OneForm(fpga::kLawFpgaCcd23);

// The own slots: the period law per form, the gain law, and where they differ from the wiring
// row's bodies the pixel size, QueryParam, colour, the revision-byte open and the lookup table.
FpgaCcdMember Member1360(const fpga::PeriodLawForms& law, const fpga::GainLaw& gain)
{
    FpgaCcdMember m;
    m.periodLaw = &law;
    m.gain = &gain;
    return m;
}

FpgaCcdMember Member465(FpgaCcdMember m, const FpgaColourDefaults* colour)
{
    m.pixelSize = 4.65f;
    m.queryParam = 12;
    m.colour = colour;
    return m;
}

FpgaCcdMember MemberFpgaCcd21()
{
    FpgaCcdMember m = Member465(Member1360(fpga::kLawFpgaCcd21, fpga::kGainFpgaCcd21), nullptr);
    m.open = FpgaOwnOpen::RevisionByte;
    return m;
}

FpgaCcdMember MemberFpgaCcd22()
{
    FpgaCcdMember m = Member1360(kFormsFpgaCcd20, fpga::kGainFpgaCcd20);
    m.lookup = &kCcdLutT1;
    return m;
}

FpgaCcdMember MemberFpgaCcd23()
{
    FpgaCcdMember m = Member465(Member1360(kFormsFpgaCcd23, fpga::kGainFpgaCcd23), &kColourFpgaCcd23);
    m.lookup = &kCcdLutT3;
    return m;
}

// Every factory clears the 5-byte flag; only 0x9143's open may set it again.
FpgaCcdConstants Base1360(std::uint16_t pid, int model, std::uint32_t bayer, const fpga::ExposureRange& range,
                          const FpgaCcdMember& member)
{
    FpgaCcdConstants c = OneResolutionConstants(pid, model, kRes1360, bayer, range, false);
    c.member = member;
    return c;
}

} // namespace

const FpgaCcdConstants& Constants9142()
{
    static const FpgaCcdConstants c =
        Base1360(0x9142, 20, 4, fpga::kExpTimeRangeCcdA, Member1360(kFormsFpgaCcd20, fpga::kGainFpgaCcd20));
    return c;
}

const FpgaCcdConstants& Constants9143()
{
    static const FpgaCcdConstants c = Base1360(0x9143, 21, 4, {127, 60000000, 110000}, MemberFpgaCcd21());
    return c;
}

const FpgaCcdConstants& Constants9141()
{
    static const FpgaCcdConstants c = Base1360(0x9141, 22, 0, fpga::kExpTimeRangeCcdA, MemberFpgaCcd22());
    return c;
}

const FpgaCcdConstants& Constants9146()
{
    static const FpgaCcdConstants c = Base1360(0x9146, 23, 1, {127, 240000000, 110000}, MemberFpgaCcd23());
    return c;
}

} // namespace ccd
