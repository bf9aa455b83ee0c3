/*
 * Sets readout mode, bit depth, line length and exposure for the 4640 x 3506 cameras.
 * ProgramMode1104 pulses the sensor, selects the readout and then sets the speed before the
 * exposure, because the exposure law divides by the LineLength that belongs to the speed. ResIndex
 * and the transfer depth together choose the table column, the clock scale and the shortest frame,
 * so a change of either has to bring the speed up to date again.
 */
#include "sonycmos/Model1104.h"

#include <algorithm>
#include <cmath>

using namespace sonycmos;

namespace {

// The reduced sizes are not plain quotients of the full one (4640 / 2 is 2320, the table has
// 2304), so take them from here.
const ModelResolutionEntry kRes1104[3] = {{4640, 3506, 1, 1}, {2304, 1750, 2, 1}, {1536, 1168, 3, 1}};

// Line lengths by speed: index 0 in HBD, index 0 in 8-bit, index 1 in HBD, index 1 in 8-bit,
// index 2.
constexpr std::uint32_t kLine1104[4][5] = {{6440, 7800, 2832, 2832, 1932},
                                           {3220, 2640, 1380, 1380, 1260},
                                           {2150, 1020, 900, 900, 960},
                                           {1320, 708, 780, 660, 780}};

ModelConstants Constants(const char* name, std::uint32_t bayer, std::uint64_t flags)
{
    ModelConstants c = CModelPanasSpiA::FamilyConstants(name, bayer, flags);
    c.resolutions = kRes1104;
    // A full frame at two bytes a pixel takes 4640 x 3506 x 2 = 32535680 bytes, which leaves 10304
    // to spare.
    c.frameBufferSize = 32545984;
    c.exposureMin = 244;
    c.exposureMax = 1000000000u;
    return c;
}

} // namespace

const ModelConstants& sonycmos::Constants1104()
{
    static const ModelConstants c = Constants("1104", 4, 0x81492251ull);
    return c;
}

const ModelConstants& sonycmos::Constants1102()
{
    static const ModelConstants c = Constants("1102", 2, 0x81492241ull);
    return c;
}

const PanasMember& CModelPanasSpi1104::Member() const
{
    static const PanasMember m{.fan = PanasMember::Fan::OnOff, .stopFanFirst = true};
    return m;
}

ExposureLines CModelPanasSpi1104::ExposureLinesFor(std::uint32_t t) const
{
    const bool hbd = Hbd();
    // The line is counted in 2k/11 periods of the 53.539 MHz clock.
    const double k = ResIndex == 0 && hbd ? 6.0 : 5.0;
    std::uint32_t shortest = ResIndex == 1 ? 2051u : 1540u;
    if (ResIndex == 0) shortest = hbd ? 3710u : ShortestFull8Bit();
    // The scale is 1.1 for k = 5 and about 0.917 for k = 6. At 10000 us and a line length of 708,
    // 10000 x 53.539 x 1.1 / 708 gives 831 lines.
    return PanasLaw(t, shortest, 53.539, 11.0 / (2.0 * k));
}

ExposureLines CModelPanasSpi1104::PanasLaw(std::uint32_t t, std::uint32_t shortest, double factor, double scale,
                                           std::uint32_t frameCap) const
{
    // The threshold is the first line count whose frame, lines + 10, would pass the cap: with the
    // default cap, 0xFFFFFFF5 + 10 is still 0xFFFFFFFF, while 0xFFFFFFF6 + 10 would wrap to 0.
    const ExposureRule rule{.minimum = constants_.exposureMin,
                            .maximum = constants_.exposureMax,
                            .minLines = 1,
                            .shutterMargin = 10,
                            .capThreshold = frameCap - 9,
                            .frameCap = frameCap,
                            .clockFactor = factor,
                            .clockScale = scale};
    return ComputeExposure(t, LineLength, shortest, rule);
}

PanasLineTable CModelPanasSpi1104::Lines() const { return PanasLineTable{kLine1104, 4}; }

std::uint32_t CModelPanasSpi1104::LineLengthCell(std::uint16_t s) const
{
    // Asking the virtual Lines() lets a derived model bring its own table and speed count. The
    // check against that count must precede the lookup, which has no bound of its own. Speed 2 at
    // index 1 in 8-bit reads column 3, 900.
    const PanasLineTable lines = Lines();
    if (s >= lines.speeds) return 6440;
    const bool hbd = Hbd();
    unsigned column = 4;
    if (ResIndex == 0) column = hbd ? 0 : 1;
    if (ResIndex == 1) column = hbd ? 2 : 3;
    return lines.cells[s][column];
}

void CModelPanasSpi1104::SensorPulse()
{
    P(0x011, 0x3C40);
    Wait(100);
    P(0x011, 0x3C43);
}

void CModelPanasSpi1104::ProgramMode1104()
{
    Hold hold(*this);
    SensorPulse();
    if (ResIndex <= 2) {
        F(0x2000, static_cast<std::uint16_t>(ResIndex));
        // Only the full readout's value depends on the depth, which is why SwitchBitDepth1104
        // rewrites this register at index 0 alone.
        F(0x1200, ResIndex == 0 ? (Hbd() ? 4 : 1) : static_cast<std::uint16_t>(ResIndex + 1));
    }
    Wait(50);
    SensorModeDefaults();
    F(kRegHbd, Hbd() ? 1 : 0);
    Wait(20);
    put_Speed(speedLevel, true);
    Wait(20);
    SetExposurePanasSpi(1000);
    RunPulse(600);
    FanWordAfterMode();
}

void CModelPanasSpi1104::SwitchBitDepth1104(bool on)
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    if (ResIndex == 0) {
        F(0x1200, on ? 4 : 1);
        Wait(50);
        SensorModeDefaults();
        ApplyGain();
        RestartAfterDepth();
    }
    F(kRegHbd, on ? 1 : 0);
    // Forced because the level is unchanged while its line length may not be: speed 0 at index 0
    // is 6440 in HBD and 7800 in 8-bit.
    put_Speed(speedLevel, true);
    Commands().bSystemInit(3);
}

void CModelPanasSpi1104::RestartAfterDepth()
{
    SetExposurePanasSpi(1000);
    RunPulse(600, true);
}

std::int32_t CModelPanasSpi1104::ReadDroppingFirst(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                                   HANDLE stopEvent, bool live)
{
    std::int32_t r = ReadFrameWithTrailer(node, w, h, rect, stopEvent);
    // Both reads fill the same node, so the second frame's result is returned even when that read
    // fails.
    if (!live && r > 0) r = ReadFrameWithTrailer(node, w, h, rect, stopEvent);
    return r;
}

HRESULT CModelPanasSpi1104::RunFrames(std::uint16_t count)
{
    Hold hold(*this);
    P(0x00A, 1);
    // Going through 0 makes the register change even when the same count is asked for twice; a
    // count of 0 leaves it at 0.
    F(kRegRun, 0);
    F(kRegRun, count);
    return 0;
}

std::int32_t CModelPanasSpi1104::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*,
                                           HANDLE stopEvent, bool)
{
    // Without a window the camera sends the whole readout.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent);
}
