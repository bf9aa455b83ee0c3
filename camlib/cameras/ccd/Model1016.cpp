/*
 * Builds constant records, probe answers and vertical-timing lists for the three-window sensor
 * models, and drives bring-up and speed changes from them. The lists are assembled at compile
 * time, and the accessor functions wrap them in function-local statics, which the model classes
 * keep by reference. Bring-up probes the front end, writes the register value that the answer
 * selects, then calls the virtual LoadWindow, so a window model loads the list and frame of its
 * current resIndex. A later speed change reuses that index to rewrite the frame along with a line
 * extension worked out from level, timing flag and pixel format.
 */
#include "ccd/Model1016.h"

#include <array>
#include <iterator>

namespace ccd {

namespace {

// 0x560..0x56F from their values, after `lead` pairs written first.
template <std::size_t N>
constexpr std::array<CcdPair, N> Block(const std::array<CcdPair, N - 16>& lead, const std::int32_t (&v)[16])
{
    // N must be at least 16, since N - 16 is unsigned. With N = 16 the lead array is empty and the
    // first loop does not run; with N = 20 the block starts at out[4].
    std::array<CcdPair, N> out{};
    for (std::size_t i = 0; i < N - 16; ++i) out[i] = lead[i];
    for (std::size_t i = 0; i < 16; ++i) out[N - 16 + i] = {static_cast<std::int32_t>(0x560 + i), v[i]};
    return out;
}

constexpr std::int32_t kMax = 0x3FFFFFF, kEnd = 0x1FFF;

// The full sensor, on all four models.
constexpr std::array<CcdPair, 16> kList0 = Block<16>(
    {}, {0x1, 0x100000, 0x940, 0xA000, kMax, kMax, kMax, 0x5F1, 0x2002, 0, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd});

// The cooled models' windows: four leading pairs (P twice, Q twice), then the block.
constexpr std::array<CcdPair, 20> Cooled(std::int32_t p, std::int32_t q, std::int32_t x, std::int32_t y)
{
    return Block<20>(
        {{{0x51B, p}, {0x51C, p}, {0x543, q}, {0x544, q}}},
        {0x300801, 0x1100000, 0x893E, 0xA000, x, y, kMax, 0x9E6000, 0x2002, 0, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd});
}
constexpr std::array<CcdPair, 20> kList1A = Cooled(0xF807C, 0xD2069, 0x3800D, 0xA5E529);
constexpr std::array<CcdPair, 20> kList1B = Cooled(0xF807C, 0xD2069, 0x3800D, 0xA36515);
constexpr std::array<CcdPair, 20> kList2A = Cooled(0x1700B8, 0x60030, 0x4600D, 0x9E64EF);

// The uncooled models' windows: the block alone, with its own 0x56A.
constexpr std::array<CcdPair, 16> Uncooled16(std::int32_t x, std::int32_t y, std::int32_t z)
{
    // z lands at index 10 of the block, hence register 0x56A. For the 1930 x 1092 window it equals
    // kEnd, so only the 1610 x 1212 list really differs there.
    return Block<16>(
        {}, {0x300801, 0x1100000, 0x893E, 0xA000, x, y, kMax, 0x4F3, 0x2002, 0, z, kEnd, kEnd, kEnd, kEnd, kEnd});
}
constexpr std::array<CcdPair, 16> kList1C = Uncooled16(0x3800D, 0xA36515, 0x38001);
constexpr std::array<CcdPair, 16> kList2C = Uncooled16(0x4600D, 0x9E64EF, 0x1FFF);

template <std::size_t N>
constexpr CcdWindow Window(const std::array<CcdPair, N>& list, std::uint32_t w, std::uint32_t h, std::int32_t start,
                           std::int32_t lines)
{
    // The window stores a bare pointer into the list, so the list needs static storage; a
    // temporary array would leave it dangling.
    return {list.data(), N, {397, 2366, start, lines, w, h}};
}

// Same order as the windows in TimingOf: full sensor, 1610 x 1212, 1930 x 1092. Keep the two in
// step.
const ModelResolutionEntry kRes1938[3] = {{1938, 1460, 1, 1}, {1610, 1212, 1, 1}, {1930, 1092, 1, 1}};

const double kMatrix1015[9] = {1.207408,  -0.202043, -0.005365, -0.123718, 1.149408,
                               -0.025689, 0.090248,  -0.433927, 1.343679};
const std::int32_t kWBGain1015[3] = {403, 256, 442};

SonyCcdConstants Sensor1938(const char* name, std::uint32_t bayer, const double* matrix, const std::int32_t* gains)
{
    SonyCcdConstants c;
    c.name = name;
    c.resolutions = kRes1938;
    c.resolutionCount = 3;
    // Two bytes per pixel for the full sensor plus one extra row, and 1024 bytes on top: 2 x 1938
    // x 1461 + 1024 = 5663860.
    c.frameBufferSize = 2 * 1938 * (1460 + 1) + 1024;
    c.bayer = bayer;
    c.optionSwitch = bayer == 4 ? 0 : 1;
    c.queryParamOne = 20;
    c.queryParamTwo = 25;
    c.queryParamOther = 15;
    c.colourMatrix = matrix;
    c.wbGains = gains;
    c.frameReadB = true;
    c.fpgaVersionAtFeff = true;
    return c;
}

} // namespace

// Works on its own copy, so the record passed in is unchanged. Apply it after the sensor's record
// is filled, because it overrides fields set there, such as fpgaVersionAtFeff.
SonyCcdConstants WithoutCooling(SonyCcdConstants c)
{
    c.maxFan = 0;
    c.exposureMax = 1000000000;
    c.exposureLaw = {53.846, 1000000000u};
    // Short with trigger variant 1: video starts the free run, software stops it.
    c.triggerMode = TriggerModeBody::Short;
    c.cooled = false;
    c.defaultsFan = 0;
    c.fpgaVersionAtFeff = false;
    return c;
}

std::uint32_t WindowLineExtension(std::uint16_t level, bool timingFlag, bool highBitDepth)
{
    if (level > 1) return 0;
    // The timing flag is tested before the bit depth and makes it irrelevant: level 0 in a
    // two-byte format gives 1020 instead of 4080, and level 1 gives 0 instead of 3060.
    if (timingFlag) return level == 0 ? 1020 : 0;
    if (level == 0) return highBitDepth ? 4080 : 2040;
    return highBitDepth ? 3060 : 1020;
}

const SonyCcdConstants& Constants1016()
{
    static const SonyCcdConstants k = Sensor1938("AfeCcd16", 4, nullptr, nullptr);
    return k;
}

const SonyCcdConstants& Constants1015()
{
    static const SonyCcdConstants k = Sensor1938("AfeCcd17", 1, kMatrix1015, kWBGain1015);
    return k;
}

const SonyCcdConstants& Constants1085()
{
    static const SonyCcdConstants k = WithoutCooling(Sensor1938("AfeCcd21", 4, nullptr, nullptr));
    return k;
}

const SonyCcdConstants& Constants4004()
{
    static const SonyCcdConstants k = WithoutCooling(Sensor1938("AfeCcd22", 1, kMatrix1015, kWBGain1015));
    return k;
}

const ProbeChoices& Probe1016()
{
    // Only the first choice is filled; the count of 1 keeps the zeroed second entry out of the
    // loops in InitFrontEnd.
    static const ProbeChoices k = {0xFFFE, 0x674, {{0x99280674, 0xA2505}}, 1};
    return k;
}

const ProbeChoices& Probe1085()
{
    static const ProbeChoices k = {0xFFFE, 0x674, {{0x99280674, 0xA2D05}}, 1};
    return k;
}

namespace {
// The window table: 0x1016, 0x1015, and the uncooled pair, whose 0x1800/0x1900 are one clock
// longer and whose frames are longer at the full sensor and the 1610 x 1212 window.
const WindowTiming& TimingOf(int model)
{
    // The index is not checked, so callers must pass 0 to 2, as the three accessors below do.
    static const WindowTiming k[3] = {
        {397,
         2366,
         {Window(kList0, 1938, 1460, 24, 1521), Window(kList1A, 1610, 1212, 105, 1327),
          Window(kList2A, 1930, 1092, 154, 1267)}},
        {397,
         2366,
         {Window(kList0, 1938, 1460, 24, 1521), Window(kList1B, 1610, 1212, 85, 1307),
          Window(kList2A, 1930, 1092, 154, 1267)}},
        {398,
         2367,
         {Window(kList0, 1938, 1460, 24, 1601), Window(kList1C, 1610, 1212, 85, 1387),
          Window(kList2C, 1930, 1092, 154, 1267)}},
    };
    return k[model];
}
} // namespace

const WindowTiming& Timing1016() { return TimingOf(0); }
const WindowTiming& Timing1015() { return TimingOf(1); }
const WindowTiming& Timing1085() { return TimingOf(2); }

} // namespace ccd

using namespace ccd;

// The probe record is held by reference and must outlive the model; the function-local statics do.
CSonyCcdProbedModel::CSonyCcdProbedModel(const SonyCcdConstants& constants, const ProbeChoices& probe,
                                         const ModelRecord* record, const char* deviceId, const char* helperKey,
                                         bool openFlagA, bool openFlagB)
    : CSonyCcdModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), probe_(probe)
{
}

bool CSonyCcdProbedModel::InitFrontEnd()
{
    // A window model's LoadWindow takes another Hold while this one is still alive, so Hold has to
    // allow nesting.
    Hold hold(*this);
    const DWORD start = GetTickCount();
    std::uint32_t answers[2] = {};
    for (std::size_t i = 0; i < probe_.count; ++i) answers[i] = probe_.choices[i].answer;
    const std::uint32_t answer = ProbeAd9928For(probe_.reg, probe_.code, answers, probe_.count, false, start);
    // Zero means failure, so it cannot serve as an accepted answer. Returning here skips the
    // register writes and the loader below.
    if (!answer) return false;
    W(0x000, 20);
    // On 0x2106, for example, answer 0x99280694 writes 0xA2504 and 0x99280695 writes 0xA2F07. An
    // answer matching no choice would leave 0x138 unwritten while bring-up carries on.
    for (std::size_t i = 0; i < probe_.count; ++i)
        if (answer == probe_.choices[i].answer) {
            W(0x138, probe_.choices[i].reg138);
            break;
        }
    W(0x5000, HighBitDepthTransfer() ? 1 : 0);
    LoadWindow();
    FinishBringUp(800, false);
    return true;
}

void CSonyCcdProbedModel::LoadWindow() { LoadVTimingAd9928(Constants().bringUp == BringUp::B); }

CSonyCcdWindowModel::CSonyCcdWindowModel(const SonyCcdConstants& constants, const ProbeChoices& probe,
                                         const WindowTiming& timing, const ModelRecord* record, const char* deviceId,
                                         const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCcdProbedModel(constants, probe, record, deviceId, helperKey, openFlagA, openFlagB), timing_(timing)
{
    // Window 0 can stand for all three, whatever resIndex is, because Window() gives each frame
    // the same line values.
    hBlank = timing.windows[0].frame.hBlank;
    lineLength = timing.windows[0].frame.lineLength;
}

void CSonyCcdWindowModel::LoadWindow()
{
    // An index outside the three windows loads nothing at all.
    if (resIndex < 0 || resIndex > 2) return;
    Hold hold(*this);
    const CcdWindow& w = timing_.windows[resIndex];
    LoadTable(w.list, w.count);
    WriteFrame(w.frame);
}

void CSonyCcdWindowModel::SetSpeed(std::uint16_t level)
{
    // Each packed register is E x 8192 + 0x2B0000, E + 0x1A02158 or E x 8193 + 0x2EE15C.
    static constexpr PackedWrite kPacked[] = {{0x03A, 0, 0}, {0x4D7, 0, 0}, {0x4D8, 1, 1}, {0x4FF, 0, 0}, {0x500, 1, 1},
                                              {0x4E2, 2, 2}, {0x50A, 2, 2}, {0x532, 2, 2}, {0x55A, 2, 2}};
    // Outside the three windows the frame and its 0x1800/0x1900 stay as they are.
    const bool inWindow = resIndex >= 0 && resIndex <= 2;
    const FrontEndFrame& f = timing_.windows[inWindow ? resIndex : 0].frame;
    SpeedTiming t{timing_.k1,
                  timing_.k2,
                  f.vStart,
                  f.frameLines,
                  kPacked,
                  std::size(kPacked),
                  {0x2B0000, 0x1A02158, 0x2EE15C, 0}};
    t.frameWords = inWindow;
    // The model's timing flag; the registry carries it as bit 8 on the USB2.0 row.
    const bool timingFlag = ModelFlag(6) || ModelFlag(8);
    // The level is passed on only as this extension. Since the pixel format is read here, a change
    // between one-byte and two-byte formats alters the extension only once SetSpeed runs again.
    WriteSpeedAd9928(t, WindowLineExtension(level, timingFlag, IsHighBitDepthCode(pixelFormat)));
}
