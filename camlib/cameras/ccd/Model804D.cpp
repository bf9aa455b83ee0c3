#include "ccd/Model804D.h"

namespace ccd {

namespace {

constexpr ModelResolutionEntry kRes578[] = {{748, 578, 1, 1}};
constexpr ModelResolutionEntry kRes576[] = {{748, 576, 1, 1}};

// The loaders' constants: frame 314 lines of 960 clocks; control 4 is 26 on the 576-row
// colour sensors.
constexpr LineFields kLines578{212, 960, 25, 314, 134};
constexpr LineFields kLines576{212, 960, 26, 314, 134};

// One PAL-format model: its frame rows, frame buffer, timing load and colour arrangement.
FpgaCcdConstants Pal(std::uint16_t pid, int model, std::uint32_t rows, std::uint32_t frameBuffer, std::uint32_t bayer,
                     FpgaResolutionForm form)
{
    FpgaCcdConstants c;
    c.pid = pid;
    c.resolutions = rows == 578 ? kRes578 : kRes576;
    c.frameBufferSize = frameBuffer;
    c.transferSize = 95744;
    c.bayer = bayer;
    c.maxSpeed = 1;
    c.exposureMin = 203;
    c.exposureMax = 3600000000u;
    c.exposureDefault = 50000;
    c.timing = FindCcdMemberTiming(model);
    c.lines = rows == 578 ? kLines578 : kLines576;
    c.resolutionForm = form;
    c.frameBytes = 748 * rows;
    return c;
}

// The colour models whose 8-bit raw format carries the second code.
FpgaCcdConstants Code9(FpgaCcdConstants c)
{
    c.member.startPixelFormat = 9;
    return c;
}

// 0x8044's own colour defaults.
const FpgaColourDefaults kColour8044 = {
    {310, 256, 454}, {1.568119, -0.439574, -0.128545, -0.016967, 1.17203, -0.155063, 0.051713, -0.836313, 1.7846}};

} // namespace

const FpgaCcdConstants& Constants804D()
{
    static const FpgaCcdConstants c = Pal(0x804D, 5, 578, 433604, 4, FpgaResolutionForm::A);
    return c;
}

const FpgaCcdConstants& Constants804C()
{
    static const FpgaCcdConstants c = Pal(0x804C, 6, 578, 457540, 4, FpgaResolutionForm::A);
    return c;
}

const FpgaCcdConstants& Constants804B()
{
    static const FpgaCcdConstants c = Code9(Pal(0x804B, 7, 576, 456044, 1, FpgaResolutionForm::A));
    return c;
}

const FpgaCcdConstants& Constants804A()
{
    static const FpgaCcdConstants c = Code9(Pal(0x804A, 8, 576, 456044, 1, FpgaResolutionForm::A));
    return c;
}

const FpgaCcdConstants& Constants805A()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k = Pal(0x805A, 9, 576, 912088, 1, FpgaResolutionForm::B);
        k.maxSpeed = 3;
        k.lines = kLineFields805A;
        k.levels = &kSpeedLevels805A;
        k.gateOnOpen = true;
        return k;
    }();
    return c;
}

// The later four load their table alone (no free-run trigger: they have no camera-side
// trigger).
const FpgaCcdConstants& Constants8045()
{
    static const FpgaCcdConstants c = Pal(0x8045, 12, 578, 433604, 4, FpgaResolutionForm::ANoFreeRun);
    return c;
}

const FpgaCcdConstants& Constants8047()
{
    static const FpgaCcdConstants c = Pal(0x8047, 13, 578, 457540, 4, FpgaResolutionForm::ANoFreeRun);
    return c;
}

const FpgaCcdConstants& Constants8044()
{
    static const FpgaCcdConstants c = [] {
        FpgaCcdConstants k = Pal(0x8044, 14, 578, 457540, 0, FpgaResolutionForm::ANoFreeRun);
        k.member.colour = &kColour8044;
        return k;
    }();
    return c;
}

const FpgaCcdConstants& Constants8046()
{
    static const FpgaCcdConstants c = Code9(Pal(0x8046, 15, 576, 456044, 1, FpgaResolutionForm::ANoFreeRun));
    return c;
}

} // namespace ccd
