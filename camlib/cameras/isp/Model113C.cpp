/*
 * Runs two cameras whose sensors are programmed with P(), beside the FPGA words written by F(). A
 * shared base reads frames and sends the exposure, told by its constructor which shutter register
 * to use; each model adds its tables, window, bring-up, mode switch and gain. readoutMode decides
 * what is programmed and is changed before the hardware is. Window code ends with put_Speed(),
 * since the line length varies by mode, and the exposure is computed from that length and the
 * shortest frame. One model switches modes by stopping free run, the other between two
 * bSystemInit() calls.
 */
#include "isp/Model113C.h"

#include <algorithm>
#include <cmath>

#include "cmos/CmosTables.h"
#include "sonycmos/Model1184.h"
#include "transport/PanasonicSpi.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions113C[3] = {{4632, 3488, 1, 1}, {2320, 1740, 2, 1}, {1536, 1160, 3, 1}};
const ModelResolutionEntry kResolutions113E[4] = {
    {4640, 3506, 1, 1}, {3360, 2526, 1, 1}, {2304, 1750, 2, 1}, {1536, 1168, 3, 1}};

// What both share: no firmware word, the ISP's codes 1 and 1 without a start word, identity
// 4608, no temperature, exposure 244..15,000,000 us, the frame margin 10.
isp::IspConstants PanasConstants(const char* name, const ModelResolutionEntry* res, std::uint32_t count,
                                 std::uint32_t frameBuffer, std::uint32_t width, std::uint32_t height)
{
    isp::IspConstants i = isp::SizedConstants(name, res, count, frameBuffer, width, height);
    ModelConstants& c = i.model;
    c.bayer = 2;
    c.maxFan = 0;
    c.gainDefault = 100;
    c.exposureMin = 244;
    c.exposureMax = 15000000;
    c.exposureDefault = 10000;
    c.fpgaId = 4608;
    c.flagByte = 1;
    i.keepsFirmwareWord = false;
    i.start = {1, 1, 1, 1, false};
    i.temperature = isp::TemperatureLaw::None;
    ExposureRule& e = i.exposure;
    // Repeats exposureMin and exposureMax for ComputeExposure; the two pairs have to change
    // together.
    e.minimum = 244;
    e.maximum = 15000000;
    e.minLines = 1;
    e.shutterMargin = 10;
    // 0xFFFFFFFF less the margin of 10, so a count up to this value takes the margin without
    // wrapping in 32 bits.
    e.capThreshold = 0xFFFFFFF5u;
    e.frameCap = 0xFFFFFFFFu;
    return i;
}

// The readouts: size and the FPGA's readout word.
struct ModeIsp {
    std::uint16_t width, height, d;
};
constexpr ModeIsp kModes19[3] = {{4632, 3488, 0}, {2320, 1740, 1}, {1536, 1160, 2}};
// Modes 0 and 1 share readout word 0: mode 1 is a centred crop of the full readout, made by the
// offsets in SetWindowIsp20.
constexpr ModeIsp kModes20[4] = {{4640, 3506, 0}, {3360, 2526, 0}, {2304, 1750, 1}, {1536, 1168, 2}};

} // namespace

// ---- shared ----

CIspPanasSpi::CIspPanasSpi(const isp::IspConstants& constants, std::uint16_t shutterRegister, const ModelRecord* record,
                           const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CIspFamily(constants, record, deviceId, helperKey, openFlagA, openFlagB), shutterRegister_(shutterRegister)
{
}

std::int32_t CIspPanasSpi::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                     HANDLE stopEvent, bool live)
{
    // A result of zero or less is returned at once, so a failed still isn't read a second time. A
    // good still costs two frames and returns the second read's result.
    std::int32_t r = CIspOn::ReadFrame(node, width, height, rect, stopEvent, live);
    // The first frame after a still's readout change is dropped: the second overwrites it.
    if (!live && r > 0) r = CIspOn::ReadFrame(node, width, height, rect, stopEvent, live);
    return r;
}

HRESULT CIspPanasSpi::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    // lineLength and the shortest frame have to be current for mode and speed by now. For 0x113C,
    // 10000 us at a line length of 930 gives (540000 + 465) / 930 = 581 lines.
    const ExposureLines x = ComputeExposure(microseconds, lineLength, ShortestFrame(), isp_.exposure);
    P(shutterRegister_, 0);
    // The shutter value goes to the register after the one just cleared, 0x64 for 0x113C and 0x57
    // for 0x113E, and keeps 13 bits, 0 to 8191. The frame length gets 32 bits over two words.
    P(static_cast<std::uint16_t>(shutterRegister_ + 1), static_cast<std::uint16_t>(x.shutter & 0x1FFF));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    return S_OK;
}

// ---- 0x113C ----

const isp::IspConstants& CModel113C::Constants113C()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = PanasConstants("113C", kResolutions113C, 3, 32323120, 4632, 3488);
        ModelConstants& c = i.model;
        c.storedFlags = 0x81042041ull;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.gainMax = 1400;
        c.pixelSize = 1.335f;
        // The sensor's colour data are those of the CMOS camera 0x1189 with the same sensor.
        c.colourMatrix = cmos::colour::k1189.matrix;
        c.wbGains = cmos::colour::k1189.whiteBalance;
        i.queryParam[0] = i.queryParam[1] = 15;
        i.lineLength = 930;
        i.defaultParamsSpeed = 2;
        // (t·54 + L/2) / L in integers.
        i.exposure.clockMHz = 54;
        i.wholeFrame = true;
        return i;
    }();
    return k;
}

CModel113C::CModel113C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspPanasSpi(Constants113C(), 0x63, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel113C::LineLengthIsp(std::uint16_t s) const
{
    if (s > 2) return 7440;
    const unsigned m = std::min<std::uint32_t>(readoutMode, 2);
    // With the timing bit: [speed][mode 0 8-bit, mode 0 packed, mode 1, mode 2].
    static constexpr std::uint32_t kShort[3][4] = {
        {2880, 4080, 2160, 2880}, {1440, 2040, 1080, 2100}, {930, 1350, 720, 1680}};
    // Without it: [speed][mode], doubled in the packed state.
    static constexpr std::uint32_t kLong[3][3] = {{16000, 6720, 5200}, {11000, 4680, 3600}, {8000, 3360, 2600}};
    if (!RecordBit6()) return kLong[s][m] * (Packed() ? 2 : 1);
    // Mode 0 picks column 0 or 1 by transfer state and the others use m + 1, so packing doesn't
    // alter modes 1 and 2 here. Level 2 gives 930, or 1350 packed, then 720 and 1680.
    return m == 0 ? kShort[s][Packed() ? 1 : 0] : kShort[s][m + 1];
}

// Fixed per readout and independent of the window height, unlike 0x113E: 3620 lines for 3488 rows,
// 2275 for 1740 and 1226 for 1160.
std::uint32_t CModel113C::ShortestFrame() const { return readoutMode == 0 ? 3620 : readoutMode == 1 ? 2275 : 1226; }

void CModel113C::SetWindowIsp19(std::uint16_t w, std::uint16_t h)
{
    Hold hold(*this);
    // Each row holds the width shift, then the X and Y words. 4632 >> 3 is 579 and 2320 >> 2 is
    // 580, so the width word counts 8 columns in mode 0 and 4 in the binned modes.
    static constexpr std::uint16_t kWords[3][3] = {{3, 8, 86}, {2, 8, 50}, {2, 6, 36}};
    if (readoutMode < 3) {
        const std::uint16_t* k = kWords[readoutMode];
        F(isp::kRegWidth, static_cast<std::uint16_t>(w >> k[0]));
        F(isp::kRegX, k[1]);
        F(isp::kRegY, k[2]);
        F(isp::kRegHeight, h);
    }
    put_Speed(speedLevel, true);
}

void CModel113C::ProgramModeIsp19()
{
    Hold hold(*this);
    // A mode above 2 would index past kModes19, so no register is written for it and just the
    // pause remains.
    if (readoutMode > 2) {
        Wait(10);
        return;
    }
    const ModeIsp& m = kModes19[readoutMode];
    F(isp::kRegMode, m.d);
    F(0x1200, static_cast<std::uint16_t>(m.d + 2));
    Wait(10);
    SetWindowIsp19(m.width, m.height);
    Wait(10);
}

void CModel113C::InitSensorIsp19()
{
    Hold hold(*this);
    Wait(100);
    // The sensor sequence comes first, then the packed state, then mode and window; free run
    // starts after all of these and the ISP last.
    InitSensorPanasSpi(*this, readoutMode);
    F(0x1200, 1);
    Wait(20);
    WritePackedState();
    P(0x3B, 0x0000);
    ProgramModeIsp19();
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    StartIsp();
}

void CModel113C::SwitchModeIsp19(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    // Without a pipeline context the exposure last sent stands in.
    std::uint32_t exposure = hardwareExposure;
    RoundedContextExposure(&exposure);
    // Relative exposure divisor of each mode. Multiplying before dividing keeps precision: 10000
    // us in mode 0 becomes 5000 in mode 1 and 1111 in mode 2, and going from mode 1 to 2 gives
    // 10000 x 2 / 9 = 2222. Even 15,000,000 x 9 fits 32 bits.
    auto factor = [](unsigned mode) -> std::uint32_t { return mode == 0 ? 1 : mode == 1 ? 2 : 9; };
    // Both factors are taken before readoutMode is overwritten, while the old mode is still known.
    const std::uint32_t before = factor(readoutMode), after = factor(index);
    readoutMode = index;
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, 0);
    InitSensorPanasSpi(*this, readoutMode);
    ProgramModeIsp19();
    if (entering) {
        // The new line length goes first, because put_ExpoTime uses it to turn microseconds into
        // lines.
        SetLineLengthIsp(speedLevel);
        Wait(5);
        put_ExpoTime(exposure * before / after);
    } else {
        put_Speed(speedLevel, true);
    }
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    Wait(100);
}

void CModel113C::StopSensorIsp19()
{
    {
        // Free run stops before register 0 is cleared, and the block ends this Hold ahead of
        // Close().
        Hold hold(*this);
        F(kRegRun, 0);
        Wait(10);
        F(kRegRun, 0);
        P(0x00, 0x0000);
    }
    Close();
}

HRESULT CModel113C::PutGainIsp19(std::uint16_t percent)
{
    Hold hold(*this);
    // Zero is taken as 100 percent.
    PutGainPanasSpiB(*this, percent ? percent : 100);
    return S_OK;
}

// ---- 0x113E ----

const isp::IspConstants& CModel113E::Constants113E()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = PanasConstants("113E", kResolutions113E, 4, 32545984, 4640, 3506);
        ModelConstants& c = i.model;
        c.storedFlags = 0x81041049ull;
        c.maxSpeed = 3;
        c.defaultSpeed = 3;
        c.gainMax = 2000;
        c.pixelSize = 3.8f;
        // The colour data of the Sony-CMOS cameras of its sensor.
        c.colourMatrix = sonycmos::kColourMatrixPanasA;
        c.wbGains = sonycmos::kWbGainsPanasA;
        i.lineLength = 6440;
        i.windowHeight = 3506;
        i.defaultParamsSpeed = 3;
        i.exposure.clockFactor = 59.5;
        // Left down and right up to 24 columns, rows to even; a region inside the mode.
        i.roi = {24, 2, 240, 240};
        i.bottomUp = false;
        return i;
    }();
    return k;
}

CModel113E::CModel113E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspPanasSpi(Constants113E(), 0x56, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel113E::LineLengthIsp(std::uint16_t s) const
{
    if (s > 3) return 6440;
    // Modes 0 and 1 map to 0, mode 2 to 1, and 3 or more to 2. At level 3, mode 2, packed, m is 1
    // and the column 1 x 2 + 1 = 3, giving 780 with the timing bit; without it 3200 doubles to
    // 6400.
    const unsigned m = readoutMode <= 1 ? 0 : std::min<std::uint32_t>(readoutMode, 3) - 1;
    // With the timing bit: [speed][modes 0-1 8-bit, packed, mode 2 8-bit, packed, mode 3].
    // Speed 0 of the full-scale readouts is shorter packed than in 8-bit transfer.
    static constexpr std::uint32_t kShort[4][5] = {{7800, 6480, 2820, 2820, 1950},
                                                   {2640, 3240, 1380, 1380, 1260},
                                                   {1020, 2160, 900, 900, 960},
                                                   {720, 1440, 660, 780, 780}};
    // Without it: [speed][modes 0-1, mode 2, mode 3], doubled in the packed state.
    static constexpr std::uint32_t kLong[4][3] = {
        {30000, 6960, 6300}, {15000, 4630, 3690}, {10200, 3480, 2640}, {8100, 3200, 2100}};
    if (!RecordBit6()) return kLong[s][m] * (Packed() ? 2 : 1);
    if (m == 2) return kShort[s][4];
    return kShort[s][m * 2 + (Packed() ? 1 : 0)];
}

std::uint32_t CModel113E::ShortestFrame() const
{
    // In modes 0 and 1 the shortest frame follows the window, 3607 lines for 3506 rows and 2627
    // for 2526, so windowHeight has to be stored before an exposure is computed.
    return readoutMode == 2 ? 2051 : readoutMode == 3 ? 1540 : windowHeight + 101;
}

void CModel113E::SetWindowIsp20(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (readoutMode <= 1) {
        windowHeight = h;
        // The offsets centre mode 1 in the full readout: (3506 - 2526) / 2 = 490 rows here, and
        // (4640 - 3360) / 2 = 640 columns, plus 8, in the X word below.
        const unsigned v = readoutMode == 1 ? y + 490u : y;
        // Rows are cropped on the sensor and columns by the FPGA, whose Y word stays 15. For the
        // full frame 0x2DC gets 34 and 0x2DD gets 3506 + 49 = 3555.
        P(0x218, static_cast<std::uint16_t>(h + 28));
        P(0x21C, static_cast<std::uint16_t>(h + 29));
        P(0x21E, static_cast<std::uint16_t>(h + 28));
        P(0x2DC, static_cast<std::uint16_t>(v + 34));
        P(0x2DD, static_cast<std::uint16_t>(h + v + 49));
        Wait(10);
        F(isp::kRegWidth, static_cast<std::uint16_t>(w >> 3));
        F(isp::kRegHeight, h);
        // At x = 0 this gives 8 in mode 0 and (648 >> 3) + 8 = 89 in mode 1.
        F(isp::kRegX, static_cast<std::uint16_t>(((readoutMode == 1 ? x + 648u : x) >> 3) + 8));
        F(isp::kRegY, 15);
    } else {
        // Modes 2 and 3 leave the sensor registers and windowHeight alone and crop in the FPGA by
        // groups of 6 columns: 2304 / 6 = 384. The roi step of 24 is a multiple of 6 and of the 8
        // used above, so an aligned x leaves no remainder.
        F(isp::kRegWidth, static_cast<std::uint16_t>(w / 6));
        F(isp::kRegHeight, h);
        F(isp::kRegX, static_cast<std::uint16_t>(x / 6 + 11));
        F(isp::kRegY, static_cast<std::uint16_t>(y + 9));
    }
    put_Speed(speedLevel, true);
}

void CModel113E::ProgramModeIsp20()
{
    Hold hold(*this);
    // Returns before kModes20 could be indexed out of range; no register is touched then.
    if (readoutMode > 3) return;
    const ModeIsp& m = kModes20[readoutMode];
    F(isp::kRegMode, m.d);
    F(0x1200, static_cast<std::uint16_t>(m.d + 1));
    Wait(50);
    SetWindowIsp20(m.width, m.height, 0, 0);
}

void CModel113E::InitSensorIsp20()
{
    Hold hold(*this);
    Wait(100);
    P(0x11, 0x3C40);
    Wait(100);
    P(0x11, 0x3C43);
    // This also sets the window and applies the speed, so both are in place before free run
    // starts.
    ProgramModeIsp20();
    P(0x2D, 0x1041);
    P(0x1CC, 0x0000);
    P(0x2CC, 0x0000);
    WritePackedState();
    Wait(20);
    P(0x0A, 0x0001);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    StartIsp();
}

void CModel113E::SwitchModeIsp20(unsigned index)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    readoutMode = index;
    // The change is made between bSystemInit(0) and bSystemInit(3), where 0x113C toggles kRegRun;
    // the DMA clear and the pause come before the second call.
    Commands().bSystemInit(0);
    ProgramModeIsp20();
    // The gain again, its callback after the hold ends.
    ReapplyContextGain();
    NotifyParameterChanged();
    Commands().bFX3DMAClear();
    Wait(100);
    Commands().bSystemInit(3);
}

void CModel113E::StopSensor()
{
    Hold hold(*this);
    StopSensorB46(*this);
}

RoiRect CModel113E::AlignRoiIsp20(const RoiRect& in) const
{
    // Plain rounding is enough here, as 2304 and 1536 are whole multiples of 24. The full width
    // isn't: a right edge of 4640 rounds up to 4656 and has to be capped.
    if (readoutMode > 1) return RoundRoi(in, isp_.roi.xStep, isp_.roi.yStep);
    // The right edge rounded up may pass the mode's width: it is capped there, and a minimum
    // taken from that edge starts on the 24-column step again.
    return AlignRoiCapped(in, static_cast<std::int32_t>(ResWidth(readoutMode)),
                          static_cast<std::int32_t>(ResHeight(readoutMode)), isp_.roi);
}

std::uint16_t CModel113E::GainCodeIsp20(std::uint16_t g)
{
    // Zero is taken as 100 percent, which also keeps log10 away from 0. The percentage becomes
    // decibels, then steps of 0.09375 dB with 256 at 9 dB: 100 gives -96 + 256 = 160, 200 gives
    // 224 and the model's maximum of 2000 gives 437. The cast drops the fraction.
    const double code = (std::log10((g ? g : 100) / 100.0) * 20.0 - 9.0) / 0.09375 + 256.0;
    const auto c = static_cast<std::uint16_t>(static_cast<std::int32_t>(code));
    // The lower bound is the code for 100 percent; the upper one is 320 steps above 256, which is
    // 39 dB.
    return std::clamp<std::uint16_t>(c, 160, 576);
}

HRESULT CModel113E::PutGainIsp20(std::uint16_t percent)
{
    Hold hold(*this);
    // Codes end at 576, so the 10-bit mask removes nothing.
    P(0x52, static_cast<std::uint16_t>(GainCodeIsp20(percent) & 0x3FF));
    P(0x54, 0x0100);
    return S_OK;
}
