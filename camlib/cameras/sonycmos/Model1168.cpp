/*
 * Programs five readouts of a Panasonic-SPI sensor (P) together with the FPGA (F) that times and
 * frames it. ProgramMode1168 pulses the sensor, writes the mode words, opens the whole window and
 * restarts the free run; a still switch resets the hardware first and then takes the same path.
 * ResIndex and the bit depth together select line length, shortest frame, gain offset and window
 * origin, so a change of either needs several of these written again. SetWindow1168 stores its
 * geometry for the exposure law and for a later depth switch.
 */
#include "sonycmos/Model1168.h"

#include <algorithm>
#include <cmath>

#include "transport/PanasonicSpi.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1168[5] = {
    {4640, 3506, 1, 1}, {3840, 2160, 1, 1}, {2304, 1750, 2, 1}, {1920, 1080, 2, 1}, {1536, 1168, 3, 1}};

// Line lengths by speed, in the columns of PanasLineTable with the readouts 0-1, 2-3 and 4.
constexpr std::uint32_t kLine1168[4][5] = {{6440, 7800, 2832, 2832, 1932},
                                           {3220, 2640, 1380, 1380, 1260},
                                           {2150, 1020, 900, 900, 960},
                                           {1440, 640, 810, 600, 700}};

// The FPGA mode words of each readout (0x2000, and 0x1200 in 8-bit; HBD 4 in the first two).
constexpr std::uint16_t kMode1168[5][2] = {{0, 1}, {0, 1}, {1, 2}, {1, 2}, {2, 3}};

ModelConstants Five(const char* name, std::uint32_t bayer, std::uint64_t flags)
{
    ModelConstants c = CModelPanasSpiA::FamilyConstants(name, bayer, flags);
    c.resolutions = kRes1168;
    c.resolutionCount = 5;
    c.resolutionRows = 5;
    // This holds 4640 x 3506 pixels at two bytes each, 32535680 bytes, with 10304 to spare.
    c.frameBufferSize = 32545984;
    c.maxFan = 0;
    c.exposureMin = 244;
    c.exposureMax = 15000000;
    return c;
}

} // namespace

const ModelConstants& sonycmos::Constants1168()
{
    // The bayer code 4 also makes FirstLine return 20 instead of 19, so changing it would move the
    // vertical window by a line.
    static const ModelConstants c = Five("1168", 4, 0x81002059ull);
    return c;
}

const ModelConstants& sonycmos::Constants11C8()
{
    static const ModelConstants c = Five("11C8", 2, 0x81002049ull);
    return c;
}

CModelPanasSpi1168::CModelPanasSpi1168(const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelPanasSpi1104(c, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // ExposureLinesFor reads this height, so it must hold the full sensor's rows before the first
    // window is written.
    WindowHeight = 3506;
}

// ---- timing, gain ----

ExposureLines CModelPanasSpi1168::ExposureLinesFor(std::uint32_t t) const
{
    // In 8-bit the first two readouts follow the window: 3506 rows give at least 3607 lines, 2160
    // give 2261. In high bit depth they need 3710 whatever the window.
    std::uint32_t shortest = ResIndex >= 4 ? 1540u : 2051u;
    if (ResIndex <= 1) shortest = Hbd() ? 3710u : WindowHeight + 101u;
    return PanasLaw(t, shortest, 53.539);
}

PanasLineTable CModelPanasSpi1168::Lines() const { return PanasLineTable{kLine1168, 4}; }

std::uint32_t CModelPanasSpi1168::LineLengthCell(std::uint16_t s) const
{
    // A speed beyond the table gets its longest line, which also keeps the row index in range.
    if (s > 3) return 6440;
    const bool hbd = Hbd();
    unsigned column = 4;
    // The 3 x 3 readout has one column for both depths. At speed 3, readout 1 in 8-bit gives 640
    // and readout 2 in high bit depth gives 810.
    if (ResIndex <= 1) column = hbd ? 0 : 1;
    if (ResIndex == 2 || ResIndex == 3) column = hbd ? 2 : 3;
    return kLine1168[s][column];
}

HRESULT CModelPanasSpi1168::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    // The HBD offset holds in both full-scale readouts.
    double dB = 20.0 * std::log10(std::max<double>(percent, 1.0) / 100.0);
    dB += ResIndex <= 1 && Hbd() ? 3.0 : -9.0;
    // One step is 0.09375 dB around 256. At 100 percent the offset of -9 dB gives 160, the lower
    // limit, so smaller percentages change nothing there; the +3 dB offset gives 288. The upper
    // limit of 576 is 30 dB.
    const auto code = static_cast<std::uint16_t>(std::clamp(std::trunc(dB / 0.09375 + 256.0), 160.0, 576.0));
    P(0x052, static_cast<std::uint16_t>(code & 0x3FF));
    P(0x054, 0x100);
    return S_OK;
}

// ---- window ----

void CModelPanasSpi1168::SetWindow1168(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // Stored before any register is written, because the put_Speed at the end and later exposure
    // calculations may depend on the new height.
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    if (ResIndex <= 4) {
        const bool hbd = Hbd();
        const std::uint16_t first = FirstLine();
        std::uint16_t units = 0, column = 0, line = 0;
        if (ResIndex <= 1) {
            // The crop's rows start 672 lines into the sensor.
            const std::uint16_t top = ResIndex == 0 ? 0 : 672;
            // In high bit depth the FPGA line alone carries the vertical position; in 8-bit the
            // sensor crops and the FPGA line stays at FirstLine. For y 100 in the crop of 0x1168
            // the line is 100 + 20 + 672 = 792 in high bit depth and 20 in 8-bit.
            if (hbd) {
                line = static_cast<std::uint16_t>(y + first + top);
            } else {
                P(0x218, static_cast<std::uint16_t>(h + 28));
                P(0x21C, static_cast<std::uint16_t>(h + 29));
                P(0x21E, static_cast<std::uint16_t>(h + 28));
                P(0x2DC, static_cast<std::uint16_t>(y + 35 + top));
                P(0x2DD, static_cast<std::uint16_t>(y + h + 50 + top));
                P(0x209, static_cast<std::uint16_t>(h + 80));
                Wait(20);
                line = first;
            }
            units = static_cast<std::uint16_t>(w >> 3);
            // Columns count eight pixels. The crop starts 50 units further in, 400 pixels, which
            // is half of 4640 - 3840 and centres it.
            column = static_cast<std::uint16_t>((x >> 3) + (ResIndex == 0 ? 10 : 60));
        } else {
            static constexpr std::uint16_t kLine[3] = {12, 346, 8};
            units = static_cast<std::uint16_t>(w / 6);
            // Columns count six pixels here. The 192 is half of 2304 - 1920, so the crop at x 0
            // starts at 192 / 6 + 12 = 44.
            column = static_cast<std::uint16_t>((ResIndex == 3 ? x + 192 : x) / 6 + 12);
            line = static_cast<std::uint16_t>(y + kLine[ResIndex - 2]);
        }
        WriteFpgaWindow(units, h, column, line);
    }
    put_Speed(speedLevel, true);
}

RoiRect CModelPanasSpi1168::AlignRoi(const RoiRect& in)
{
    const auto W = static_cast<std::int32_t>(ResWidth(ResIndex)), H = static_cast<std::int32_t>(ResHeight(ResIndex));
    if (ResIndex != 0) {
        // An empty region passes through unchanged, and ApplyRoi turns it into the whole frame.
        if (in.IsEmpty()) return in;
        return AlignRoiCapped(in, W, H, RoiAlignRule{24, 2, 0, 0});
    }
    return AlignRoiCapped(in, W, H, RoiAlignRule{24, 2, 240, 240});
}

int CModelPanasSpi1168::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    SetWindow1168(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                  static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// ---- mode ----

bool CModelPanasSpi1168::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [&] { ProgramMode1168(); });
}

void CModelPanasSpi1168::ProgramMode1168()
{
    Hold hold(*this);
    Wait(100);
    SensorPulse();
    // The guard keeps the index inside the five rows of kMode1168.
    if (ResIndex <= 4) {
        F(0x2000, kMode1168[ResIndex][0]);
        F(0x1200, ResIndex <= 1 && Hbd() ? 4 : kMode1168[ResIndex][1]);
        Wait(50);
        SetWindow1168(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)),
                      0, 0);
    }
    P(0x02D, 0x1041);
    P(0x1CC, 5);
    P(0x2CC, 5);
    F(kRegHbd, Hbd() ? 1 : 0);
    Wait(20);
    P(0x00A, 1);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
}

void CModelPanasSpi1168::SwitchResolution(unsigned index, bool)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    // The index must be stored before ProgramMode1168, which takes its mode words and window size
    // from it.
    ResIndex = index;
    Commands().bSystemInit(0);
    // The camera takes the new readout only from a reset.
    ResetHardware(20);
    ProgramMode1168();
    // The gain code depends on the readout: in high bit depth 100 percent is 288 at readout 0 but
    // 160 at readout 2.
    ApplyGain();
    Commands().bFX3DMAClear();
    Wait(100);
    Commands().bSystemInit(3);
}

void CModelPanasSpi1168::SwitchBitDepth1168(bool on)
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    // Only the first two readouts change mode word, window registers and gain offset with the
    // depth. SetWindow1168 and the gain read Hbd() and not the argument, so Hbd() must already
    // give the new depth here.
    if (ResIndex <= 1) {
        F(0x1200, on ? 4 : 1);
        Wait(50);
        SensorModeDefaults();
        Wait(10);
        SetWindow1168(WindowWidth, WindowHeight, WindowX, WindowY);
        ReapplyContextGain();
        NotifyParameterChanged();
        P(0x00A, 1);
        F(kRegRun, 0);
        F(kRegRun, kFreeRun);
    }
    F(kRegHbd, on ? 1 : 0);
    // The binned 2 x 2 readouts also change line length with depth, at speed 3 from 600 to 810.
    put_Speed(speedLevel, true);
    Commands().bSystemInit(3);
}

// ---- frames, stop ----

std::int32_t CModelPanasSpi1168::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                           HANDLE stopEvent, bool live)
{
    return ReadDroppingFirst(node, w, h, rect, stopEvent, live);
}

void CModelPanasSpi1168::StopSensor() { StopSensorB46(*this); }
