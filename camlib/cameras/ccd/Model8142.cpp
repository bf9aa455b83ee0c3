#include "ccd/Model8142.h"

#include "ccd/Model814D.h"

namespace ccd {

namespace {

// What the four share: one 1360 x 1024 resolution read in quarter frames, the exposure range
// of 126 us to 240 s, two speed levels, a load without the free-run trigger.
FpgaCcdConstants Base1360(std::uint16_t pid, int model, bool fiveByte)
{
    return OneResolutionConstants(pid, model, kRes1360, 4, fpga::kExpTimeRangeCcdA, fiveByte);
}

// The first generation: law G in the flag byte's form, gain D.
FpgaCcdConstants FirstGeneration(std::uint16_t pid, int model)
{
    FpgaCcdConstants c = Base1360(pid, model, false);
    c.member.periodLaw = &fpga::kLawG;
    c.member.gain = &fpga::kGainCcdD;
    return c;
}

// The second generation: law H over the frame length in the control registers.
FpgaCcdConstants SecondGeneration(std::uint16_t pid, int model)
{
    FpgaCcdConstants c = Base1360(pid, model, true);
    c.member.frameLaw = &fpga::kLawH;
    return c;
}

FpgaCcdConstants Colour(FpgaCcdConstants c, std::uint32_t bayer)
{
    c.bayer = bayer;
    c.member.option10 = true;
    c.member.lookup = &kCcdLutT1;
    return c;
}

} // namespace

const FpgaCcdConstants& Constants8142()
{
    static const FpgaCcdConstants c = FirstGeneration(0x8142, 16);
    return c;
}

const FpgaCcdConstants& Constants814F()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k = SecondGeneration(0x814F, 17);
        k.member.open = FpgaOwnOpen::OpenOnly;
        return k;
    }();
    return c;
}

const FpgaCcdConstants& Constants8141()
{
    static const FpgaCcdConstants c = [] {
        // Mono arrangement until the first open reads the revision byte.
        FpgaCcdConstants k = Colour(FirstGeneration(0x8141, 18), 4);
        k.member.open = FpgaOwnOpen::RevisionByte;
        k.member.revisionBayer[0] = 0;
        k.member.revisionBayer[1] = 1;
        return k;
    }();
    return c;
}

const FpgaCcdConstants& Constants814E()
{
    static const FpgaCcdConstants c = Colour(SecondGeneration(0x814E, 19), 1);
    return c;
}

} // namespace ccd
