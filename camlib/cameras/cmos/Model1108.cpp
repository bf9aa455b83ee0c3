/*
 * Runs a two-mode sensor that gets one full bring-up and afterwards changes mode without a reset.
 * InitSensor resets the chip and sends two fixed lists; PrepareResolution stops the frame engine
 * and relies on those lists still being in place. Both then send the mode registers through
 * SetModeFramed, which also sets the window, and finish with Wake. SetWindow leaves WidthReduction
 * behind for LineLengthFor, which shortens the full-resolution line by it.
 */
#include "cmos/Model1108.h"

#include <cmath>

using namespace cmos;

namespace {
const ModelResolutionEntry kRes1108[2] = {{3072, 1728, 1, 1}, {1280, 720, 2, 1}};

constexpr SensorWrite kListHoldE1[] = {
    {0x3011, 0x00}, {0x301B, 0x1E}, {0x3037, 0x08}, {0x3038, 0x00}, {0x3039, 0x00}, {0x30AD, 0x49}, {0x30AF, 0x54},
    {0x30B0, 0x33}, {0x30B3, 0x0A}, {0x30C4, 0x30}, {0x3103, 0x03}, {0x3104, 0x08}, {0x3107, 0x10}, {0x310F, 0x01},
    {0x32E5, 0x06}, {0x32E6, 0x00}, {0x32E7, 0x1F}, {0x32E8, 0x00}, {0x32E9, 0x00}, {0x32EA, 0x00}, {0x32EB, 0x00},
    {0x32EC, 0x00}, {0x32EE, 0x00}, {0x32F2, 0x02}, {0x32F4, 0x00}, {0x32F5, 0x00}, {0x32F6, 0x00}, {0x32F7, 0x00},
    {0x32F8, 0x00}, {0x32FC, 0x02}, {0x3310, 0x11}, {0x3338, 0x81}, {0x333D, 0x00}, {0x3362, 0x00}, {0x336B, 0x02},
    {0x336E, 0x11}, {0x33B4, 0xFE}, {0x33B5, 0x06}, {0x33B9, 0x00}};
// Fixes the entry count at compile time, so a register lost or repeated while editing the list
// stops the build.
static_assert(std::size(kListHoldE1) == 39);
constexpr SensorWrite kListHoldE2[] = {
    {0x310C, 0x00}, {0x33BE, 0x0C}, {0x33BF, 0x0C}, {0x33C0, 0x10}, {0x33C1, 0x10}, {0x33C2, 0x0C}, {0x33C3, 0x10},
    {0x33C4, 0x10}, {0x33C5, 0x00}, {0x311C, 0x34}, {0x311D, 0x28}, {0x311E, 0xAB}, {0x311F, 0x00}, {0x3120, 0x95},
    {0x3121, 0x00}, {0x3122, 0xB4}, {0x3123, 0x00}, {0x3124, 0x8C}, {0x3125, 0x02}, {0x312D, 0x03}, {0x312E, 0x0C},
    {0x312F, 0x28}, {0x3131, 0x2D}, {0x3132, 0x00}, {0x3133, 0xB4}, {0x3134, 0x00}, {0x3137, 0x50}, {0x3138, 0x08},
    {0x3139, 0x00}, {0x313A, 0x07}, {0x313D, 0x05}, {0x3140, 0x06}, {0x3220, 0x8B}, {0x3221, 0x00}, {0x3222, 0x74},
    {0x3223, 0x00}, {0x3226, 0xC2}, {0x3227, 0x00}, {0x32A9, 0x1B}, {0x32AA, 0x00}, {0x32B3, 0x0E}, {0x32B4, 0x00},
    {0x33D6, 0x16}, {0x33D7, 0x15}, {0x33D8, 0x14}, {0x33D9, 0x10}, {0x33DA, 0x08}};
static_assert(std::size(kListHoldE2) == 47);

constexpr SensorWrite kPreambleHoldE[] = {{0x3007, 0x01}, {0x3004, 0x03}, {0x3059, 0x31},
                                          {0x301B, 0x1E}, {0x3015, 0x00}, {0x3016, 0x00}};
} // namespace

const ModelConstants& CModel1108::Constants1108()
{
    static const ModelConstants k = FpgaWindowConstants({kRes1108, 2, 5312000, 0x20000, 12600, 2, range::k105Long,
                                                         &colour::k1108, pitch::k2p4, query::k6_35, 0x80000009});
    return k;
}

CModel1108::CModel1108(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CFpgaWindowModel(Constants1108(), FpgaAlignRule{8, 2, 368, 304, true, false}, record, deviceId, helperKey,
                       openFlagA, openFlagB)
{
    // Has to name the same register that kPreambleHoldE raises and SetModeFramed clears.
    HoldRegister = 0x3007;
    ApplyHelperDefaults();
}

std::uint32_t CModel1108::LineLengthFor(std::uint16_t speed) const
{
    static constexpr std::uint16_t kFull[3] = {30000, 17280, 12600}, kHalf[3] = {7560, 3800, 2160};
    if (ResIndex != 0) return kHalf[speed];
    // The line loses three units for each column dropped: a 2048-wide window has a reduction of
    // 1024, so speed 2 gives 12600 - 3072 = 9528.
    return static_cast<std::uint16_t>(kFull[speed] - 3 * WidthReduction);
}

void CModel1108::SetModeFramed()
{
    WriteSensorList(kPreambleHoldE, std::size(kPreambleHoldE));
    // b is 1 for the small mode and doubles as a factor: 0x300E gets 0x24 there and 0 at full
    // size.
    const std::uint16_t b = ResIndex == 1 ? 1 : 0;
    W(0x300E, 0x24 * b);
    W(0x300F, b ? 0x02 : 0x32);
    W(0x3010, b);
    W(0x3066, b ? 0x04 : 0x06);
    W(0x300D, b ? 0x00 : 0x05);
    W(0x3101, 0x30);
    if (b)
        SetWindow(1280, 720, 0, 0);
    else
        SetWindow(3072, 1728, 0, 0);
    // Releases the hold raised by the preamble's first write; a path that left before this line
    // would skip the release.
    W(0x3007, 0x00);
    W(0x305E, 0x00);
}

void CModel1108::Wake()
{
    W(0x3000, 0x06);
    Wait(3);
    W(0x3000, 0x00);
    Wait(25);
    StartFrameEngine();
}

void CModel1108::InitSensor()
{
    Hold hold(*this);
    ProbeCounted(0x3011, 30, 30, 0xFFFF, 0x1000);
    W(0x3009, 0x01);
    Wait(20);
    WriteSensorList(kListHoldE1, std::size(kListHoldE1));
    Wait(5);
    WriteSensorList(kListHoldE2, std::size(kListHoldE2));
    Wait(10);
    SendRunState(true);
    SetModeFramed();
    Wake();
}

void CModel1108::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    // The frame engine is held before any mode register changes, and Wake starts it again once the
    // new mode and exposure are set.
    F(0x0A00, 0);
    F(0x0A00, 0);
    SendRunState(true);
    SetModeFramed();
    if (entering) {
        ExposeAtSlowestLine(StillExposure());
    } else {
        put_Speed(speedLevel, true);
    }
    Wake();
    Wait(200);
}

void CModel1108::SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    // Stored ahead of put_Speed because LineLengthFor reads it. w must not exceed the mode's
    // width, or the unsigned difference wraps.
    WidthReduction = (ResIndex == 0 ? 3072 : 1280) - w;
    WindowHeight = h;
    // Width and x are counted in groups of four columns, remainders dropped: 3072 becomes 768, and
    // x = 0 becomes (0 + 4) / 4 = 1.
    WriteFpgaWindow(0x8200, w / 4, h, (x + 4) / 4, y + (ResIndex == 0 ? 19 : 15));
    Wait(10);
    put_Speed(speedLevel, true);
}

HRESULT CModel1108::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    std::uint64_t lines = RoundedLines(t, 128, LineLength);
    // A count too large for 32 bits becomes 0, which the lower bound below raises to one line.
    if (lines > 0xFFFFFFFFull) lines = 0;
    // The frame length belongs to the mode, so a lower window does not shorten it.
    const std::uint32_t frame = ResIndex == 1 ? 1650 : 1768;
    WriteShutterHeld(StretchFrame(std::max<std::uint32_t>(static_cast<std::uint32_t>(lines), 1), frame, kStretchHoldB),
                     ShutterLayout{0x3034, 1, FramePlace::AfterShutter});
    return S_OK;
}

HRESULT CModel1108::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    // Gain in tenths of a decibel above a 3 dB base. At g = 100 the factor 1.42 gives 3.05 dB,
    // hence 0.46, cut to code 0; g = 200 gives 9.07 dB and code 60. g = 0 makes the logarithm
    // minus infinity, which the test below also turns into 0.
    const double code = (20.0 * std::log10(g * 1.42 / 100.0) - 3.0) * 10.0;
    WriteGainHeld(code > 0 ? static_cast<std::uint16_t>(code) : 0, 0xFF, 0x301F);
    return S_OK;
}
