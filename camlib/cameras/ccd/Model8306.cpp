/*
 * Fills the constants records of four 640 x 480 models from a shared base. Base640 sets the
 * two-level values, FourLevel640 overwrites some of them for the models with four speed levels,
 * and each accessor builds its record once and hands out the same reference.
 */
#include "ccd/Model8306.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes640[] = {{640, 480, 1, 1}};

constexpr LineFields kLines640{205, 845, 25, 505, 116};

FpgaCcdConstants Base640(std::uint16_t pid, int model)
{
    FpgaCcdConstants c;
    c.pid = pid;
    c.resolutions = kRes640;
    c.frameBufferSize = 308352;
    c.transferSize = 163840;
    c.maxSpeed = 1;
    c.exposureMin = 126;
    c.timing = FindCcdMemberTiming(model);
    c.lines = kLines640;
    c.frameBytes = 640 * 480;
    return c;
}

FpgaCcdConstants FourLevel640(std::uint16_t pid, int model, std::uint32_t bayer)
{
    FpgaCcdConstants c = Base640(pid, model);
    c.bayer = bayer;
    // Twice the base's 308352, since a 12-bit sample does not fit one byte; frameBytes stays at
    // the 8-bit 307200.
    c.frameBufferSize = 616704;
    c.maxSpeed = 3;
    c.exposureMin = 19;
    c.levels = &kSpeedLevels8309;
    c.resolutionForm = FpgaResolutionForm::B;
    c.gateOnOpen = true;
    return c;
}

} // namespace

// In each row the second figure is the first plus 640, the image width, and the third is the first
// minus 89: 505 gives 1145 and 416.
const SpeedLevels kSpeedLevels8309 = {
    {{505, 1145, 416}, {405, 1045, 316}, {305, 945, 216}, {205, 845, 116}},
    {{1105, 1745, 1016}, {1005, 1645, 916}, {905, 1545, 816}, {805, 1445, 716}},
};

const FpgaCcdConstants& Constants8306()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k = Base640(0x8306, 1);
        // The only model whose transport keeps the 2-word register form for WriteRegister.
        k.fiveByteFlag = false;
        k.resolutionForm = FpgaResolutionForm::ANoFreeRun;
        return k;
    }();
    return c;
}

const FpgaCcdConstants& Constants8307()
{
    static const FpgaCcdConstants c = Base640(0x8307, 2);
    return c;
}

const FpgaCcdConstants& Constants8309()
{
    static const FpgaCcdConstants c = FourLevel640(0x8309, 3, 4);
    return c;
}

const FpgaCcdConstants& Constants830A()
{
    static const FpgaCcdConstants c = FourLevel640(0x830A, 4, 0);
    return c;
}

} // namespace ccd
