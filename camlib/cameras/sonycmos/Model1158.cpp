/*
 * Covers four still cameras with one class, whose kind_ selects register numbers, line lengths,
 * exposure limits and start-up sequence. ApplyResolution runs the bring-up for the kind, while
 * SwitchResolution changes the readout of a camera already in use. Both select the mode before the
 * speed, because LineLengthCell looks the line length up by ResIndex and bit depth. Where Fan1158
 * behaves like its family, the methods hand over to the base classes.
 */
#include "sonycmos/Model1158.h"

#include <algorithm>
#include <cmath>

#include "sonycmos/Model1184.h"
#include "transport/PanasonicSpi.h"

using namespace sonycmos;

// Each row sums to 1, so three equal colour values come out unchanged.
const double sonycmos::kColourMatrixPanasB[9] = {1.283077, -0.326853, 0.043776,  -0.312312, 1.221577,
                                                 0.090735, -0.107046, -0.611722, 1.718768};
const std::int32_t sonycmos::kWbGainsPanasB[3] = {518, 256, 427};

namespace {

const ModelResolutionEntry kRes1158[3] = {{4640, 3506, 1, 1}, {2304, 1750, 2, 1}, {1536, 1168, 3, 1}};
const ModelResolutionEntry kRes107D[3] = {{4648, 3506, 1, 1}, {2304, 1750, 2, 1}, {1536, 1168, 3, 1}};
const ModelResolutionEntry kRes3016[3] = {{4632, 3488, 1, 1}, {2320, 1740, 2, 1}, {1536, 1160, 3, 1}};

// Line lengths by speed 0..2: index 0 in HBD, index 0 in 8-bit, index 1 in HBD, index 1 in
// 8-bit, index 2; other speeds the camera's first line length.
constexpr std::uint32_t kLine1158[3][5] = {
    {4400, 5160, 4800, 3600, 1920}, {3000, 3600, 3000, 2400, 1440}, {2200, 2580, 2400, 1800, 960}};
constexpr std::uint32_t kLine107D[3][5] = {
    {7800, 7800, 2830, 2830, 1930}, {3900, 3900, 2280, 2280, 1500}, {2600, 2600, 1900, 1900, 1280}};
constexpr std::uint32_t kLine3016[3][5] = {
    {7440, 7440, 2376, 2376, 2936}, {3720, 3720, 1900, 1900, 2200}, {2480, 2480, 1548, 1548, 1638}};

// Starts from the family's constants and overrides what the still cameras share; callers then
// change single fields, so their later assignments win. The first entry of res must be the
// largest, because it supplies the maximum width and height.
ModelConstants Still(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer, std::uint64_t flags,
                     std::uint32_t frameBuffer)
{
    ModelConstants c = CModelPanasSpiA::FamilyConstants(name, bayer, flags);
    c.resolutions = res;
    c.maxWidth = res[0].width;
    c.maxHeight = res[0].height;
    c.frameBufferSize = frameBuffer;
    c.maxSpeed = 2;
    c.defaultSpeed = 2;
    c.exposureMin = 244;
    c.exposureMax = 15000000;
    return c;
}

// The still factor of 0x3016's exposure carry-over by readout.
std::uint32_t CarryFactor(unsigned index) { return index == 0 ? 1 : (index == 1 ? 2 : 9); }

} // namespace

// The buffer size holds a full frame at two bytes per pixel, 4640 * 3506 * 2 = 32535680, with
// 10304 bytes to spare. The tables below follow the same pattern, so a larger first resolution
// needs a larger buffer.
const ModelConstants& sonycmos::Constants1158()
{
    static const ModelConstants c = [] {
        ModelConstants k = Still("1158", kRes1158, 2, 0x81012041ull, 32545984);
        k.colourMatrix = kColourMatrixPanasA;
        k.wbGains = kWbGainsPanasA;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

const ModelConstants& sonycmos::Constants107D()
{
    static const ModelConstants c = [] {
        ModelConstants k = Still("107D", kRes107D, 4, 0x81001051ull, 32602096);
        k.maxFan = 0;
        return k;
    }();
    return c;
}

// Shares sizes and buffer with 107D but has another bayer value and other flags, and adds a colour
// matrix and white balance gains.
const ModelConstants& sonycmos::Constants107C()
{
    static const ModelConstants c = [] {
        ModelConstants k = Still("107C", kRes107D, 2, 0x81001041ull, 32602096);
        k.maxFan = 0;
        k.colourMatrix = kColourMatrixPanasA;
        k.wbGains = kWbGainsPanasA;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

const ModelConstants& sonycmos::Constants3016()
{
    static const ModelConstants c = [] {
        ModelConstants k = Still("3016", kRes3016, 2, 0x81002041ull, 32323120);
        k.maxFan = 0;
        k.gainMax = 1400;
        // Replaces the 15000000 that Still has just set, so it must come after that call.
        k.exposureMax = 2000000;
        k.exposureDefault = 94000;
        k.pixelSize = 1.335f;
        k.colourMatrix = kColourMatrixPanasB;
        k.wbGains = kWbGainsPanasB;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

CModelPanasSpi1158::CModelPanasSpi1158(const ModelConstants& c, PanasStillKind kind, const ModelRecord* record,
                                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelPanasSpi1104(c, record, deviceId, helperKey, openFlagA, openFlagB), kind_(kind)
{
    // These are the values LineLengthCell returns for speeds above 2; change both places together.
    LineLength = kind == PanasStillKind::Fan1158 ? 6440 : (kind == PanasStillKind::Short107D ? 2600 : 7440);
}

// ---- exposure, line length, gain ----

ExposureLines CModelPanasSpi1158::ExposureLinesFor(std::uint32_t t) const
{
    if (kind_ == PanasStillKind::Fan1158) return CModelPanasSpi1104::ExposureLinesFor(t);
    const bool short107D = kind_ == PanasStillKind::Short107D;
    static constexpr std::uint32_t kShortest107D[3] = {3710, 2051, 1540}, kShortest3016[3] = {3620, 2275, 1226};
    // Any index above 1 uses the last entry, so the lookup stays inside the table.
    const std::uint32_t shortest = (short107D ? kShortest107D : kShortest3016)[ResIndex < 2 ? ResIndex : 2];
    // 0x3016's frame counter has 17 bits.
    if (short107D) return PanasLaw(t, shortest, 59.6585077);
    return PanasLaw(t, shortest, 53.539, 1.0, 0x1FFFF);
}

// Writes the shutter and frame counts for one exposure time. The shutter is cut to 13 bits and the
// frame count is split over two registers: 0x1ABCD goes out as 1 and 0xABCD. SwitchResolution
// calls this directly to write a scaled exposure.
void CModelPanasSpi1158::SetExposure1158(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureLines x = ExposureLinesFor(t);
    const bool list = kind_ == PanasStillKind::List3016;
    P(list ? 0x063 : 0x056, 0);
    P(list ? 0x064 : 0x057, static_cast<std::uint16_t>(x.shutter & 0x1FFF));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
}

HRESULT CModelPanasSpi1158::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure1158(microseconds);
    return S_OK;
}

std::uint32_t CModelPanasSpi1158::LineLengthCell(std::uint16_t s) const
{
    const std::uint32_t(*table)[5] =
        kind_ == PanasStillKind::Fan1158 ? kLine1158 : (kind_ == PanasStillKind::Short107D ? kLine107D : kLine3016);
    if (s > 2) return kind_ == PanasStillKind::Fan1158 ? 6440 : (kind_ == PanasStillKind::Short107D ? 2600 : 7440);
    const bool hbd = Hbd();
    // Column 4 stands for the smallest readout, where bit depth makes no difference. For example,
    // 1158 at speed 2, index 1 and high bit depth takes column 2, which is 2400.
    unsigned column = 4;
    if (ResIndex == 0) column = hbd ? 0 : 1;
    if (ResIndex == 1) column = hbd ? 2 : 3;
    return table[s][column];
}

std::uint16_t CModelPanasSpi1158::GainCode107D(std::uint16_t percent)
{
    // Turns a percentage into steps of 0.09375 dB around 256: 100 gives 256, and 200 gives 6.02 /
    // 0.09375 + 256, cut to 320. A zero is raised to 1 to keep the logarithm finite and ends at
    // the lower limit of 160. The upper limit of 576 is 30 dB and fits the 10-bit mask in
    // put_ExpoAGain.
    const double code = std::trunc(20.0 * std::log10(std::max<double>(percent, 1.0) / 100.0) / 0.09375 + 256.0);
    return static_cast<std::uint16_t>(std::clamp(code, 160.0, 576.0));
}

HRESULT CModelPanasSpi1158::put_ExpoAGain(std::uint16_t percent)
{
    if (kind_ == PanasStillKind::Fan1158) return CModelPanasSpiA::put_ExpoAGain(percent);
    Hold hold(*this);
    if (kind_ == PanasStillKind::List3016)
        PutGainPanasSpiB(*this, percent);
    else
        P(0x052, static_cast<std::uint16_t>(GainCode107D(percent) & 0x3FF));
    return S_OK;
}

HRESULT CModelPanasSpi1158::put_FanHw(std::uint16_t level)
{
    if (kind_ == PanasStillKind::Fan1158) return CModelPanasSpiA::put_FanHw(level);
    // No fan on the others.
    return PLHlperBase::put_FanHw(level);
}

int CModelPanasSpi1158::QueryParam(int index)
{
    if (index == 1) return 15;
    if (index == 2) return kind_ == PanasStillKind::List3016 ? 26 : 30;
    return kind_ == PanasStillKind::Fan1158 ? 5 : 6;
}

// ---- mode ----

void CModelPanasSpi1158::ModeSelect()
{
    // The mode is the index plus 1, or plus 2 for List3016, so index 1 gives 2 or 3. Fan1158 has a
    // separate mode 4 for the full readout in high bit depth. An index above 2 writes nothing but
    // still waits.
    if (ResIndex <= 2) {
        std::uint16_t mode = static_cast<std::uint16_t>(ResIndex + 1);
        if (kind_ == PanasStillKind::List3016) mode = static_cast<std::uint16_t>(ResIndex + 2);
        if (kind_ == PanasStillKind::Fan1158 && ResIndex == 0 && Hbd()) mode = 4;
        F(0x2000, static_cast<std::uint16_t>(ResIndex));
        F(0x1200, mode);
    }
    Wait(kind_ == PanasStillKind::List3016 ? 10 : 50);
}

bool CModelPanasSpi1158::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [&] {
        if (kind_ == PanasStillKind::Fan1158)
            BringUp1158();
        else if (kind_ == PanasStillKind::Short107D)
            BringUp107D();
        else
            BringUp3016();
    });
}

// The depth register and mode are set before put_Speed, which is forced because the level itself
// has not changed. Free running starts only after the sensor settings are in.
void CModelPanasSpi1158::BringUp1158()
{
    SensorPulse();
    ModeSelect();
    SensorModeDefaults();
    F(kRegHbd, Hbd() ? 1 : 0);
    Wait(20);
    put_Speed(speedLevel, true);
    Wait(20);
    P(0x00A, 1);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    FanWordAfterMode();
}

void CModelPanasSpi1158::BringUp107D()
{
    SensorPulse();
    ModeSelect();
    P(0x054, 0x100);
    F(kRegHbd, Hbd() ? 1 : 0);
    Wait(20);
    put_Speed(speedLevel, true);
    P(0x02D, 0x1041);
    Wait(20);
    F(kRegRun, kFreeRun);
}

// Brings the sensor up twice: first with the list for index 0, including a short run, then with
// the list for the wanted index. The literal mode 2 is what ModeSelect would write for index 0.
// Unlike the other two kinds, this one ends by writing 1 rather than kFreeRun.
void CModelPanasSpi1158::BringUp3016()
{
    // The sensor's list for the full readout first, with the FPGA in its first mode.
    InitSensorPanasSpi(*this, 0);
    F(0x1200, 1);
    Wait(20);
    F(0x2000, 0);
    F(0x1200, 2);
    Wait(20);
    F(kRegHbd, Hbd() ? 1 : 0);
    F(kRegRun, 1);
    Wait(20);
    F(kRegRun, 0);
    Wait(20);
    InitSensorPanasSpi(*this, ResIndex);
    P(0x03B, 0);
    ModeSelect();
    put_Speed(speedLevel, true);
    F(kRegRun, 1);
}

void CModelPanasSpi1158::SwitchResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    const unsigned old = ResIndex;
    // The exposure is read before ResIndex changes, so it still belongs to the old readout; 0
    // stands for no exposure available.
    std::uint32_t E = 0;
    if (!RoundedContextExposure(&E)) E = 0;
    ResIndex = index;
    switch (kind_) {
    case PanasStillKind::Fan1158:
        // Follows BringUp1158 on a camera that may be running, so it stops the output first. It
        // also applies the gain again and leaves out the fan word.
        F(kRegRun, 0);
        P(0x000, 0);
        Wait(30);
        SensorPulse();
        ModeSelect();
        ApplyGain();
        SensorModeDefaults();
        F(kRegHbd, Hbd() ? 1 : 0);
        Wait(20);
        put_Speed(speedLevel, true);
        Wait(20);
        P(0x00A, 1);
        F(kRegRun, 0);
        F(kRegRun, kFreeRun);
        break;
    case PanasStillKind::Short107D:
        F(kRegRun, 0);
        ModeSelect();
        put_Speed(speedLevel, true);
        F(kRegRun, kFreeRun);
        Wait(100);
        break;
    case PanasStillKind::List3016:
        F(kRegRun, 0);
        InitSensorPanasSpi(*this, ResIndex);
        ModeSelect();
        // On entering, the exposure is scaled by the ratio of the readout factors: 90000 from
        // index 0 to index 2 becomes 90000 * 1 / 9 = 10000. The product is taken in 64 bits so
        // that a long exposure cannot overflow before the division. The way back does no scaling
        // here and goes through put_Speed.
        if (entering) {
            SetLineLengthPanasSpi(speedLevel);
            Wait(5);
            SetExposure1158(static_cast<std::uint32_t>(std::uint64_t{E} * CarryFactor(old) / CarryFactor(index)));
        } else {
            put_Speed(speedLevel, true);
        }
        F(kRegRun, 1);
        Wait(100);
        break;
    }
}

// Only Fan1158 needs the longer sequence of its base class; the other kinds just change the
// transfer.
void CModelPanasSpi1158::SwitchBitDepth(bool on)
{
    if (kind_ != PanasStillKind::Fan1158) {
        SetHbdTransfer(on);
        return;
    }
    SwitchBitDepth1104(on);
}

// The DMA is cleared before frames run again, so data of the old depth does not end up in the
// first new frame.
void CModelPanasSpi1158::RestartAfterDepth()
{
    Commands().bFX3DMAClear();
    RunFrames(kFreeRun);
}

// ---- frames, stop ----

std::int32_t CModelPanasSpi1158::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*,
                                           HANDLE stopEvent, bool live)
{
    // Without a window the camera sends the whole readout.
    return ReadDroppingFirst(node, w, h, nullptr, stopEvent, live);
}

void CModelPanasSpi1158::StopSensor()
{
    if (kind_ == PanasStillKind::Fan1158) {
        CModelPanasSpiA::StopSensor();
        return;
    }
    // The output, the sensor's register 0, the close (the body the ISP models share).
    StopSensorB46(*this);
}
