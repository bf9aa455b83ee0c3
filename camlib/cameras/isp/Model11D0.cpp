#include "isp/Model11D0.h"

#include <algorithm>
#include <cmath>

#include "sonycmos/SensorListFpgaPortJ.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions11D0[2] = {{1440, 1080, 1, 1}, {720, 540, 2, 1}};
constexpr double kMatrix11D0[9] = {1.237851,  -0.25444, 0.016588,  -0.284764, 1.440001,
                                   -0.155237, 0.109099, -0.611869, 1.50277};
constexpr std::int32_t kWBGain11D0[3] = {456, 256, 493};

const ModelResolutionEntry kResolutions11C0[1] = {{1920, 1080, 1, 1}};
constexpr double kMatrix11C0[9] = {1.520931, -0.335167, -0.185764, -0.36887, 1.80379,
                                   -0.43492, 0.132781,  -0.675226, 1.542445};
constexpr std::int32_t kWBGain11C0[3] = {459, 256, 471};

} // namespace

const isp::IspConstants& CModel11D0::Constants11D0()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i;
        ModelConstants& c = i.model;
        c.name = "11D0";
        c.resolutions = kResolutions11D0;
        c.resolutionCount = 2;
        c.frameBufferSize = 3114304;
        c.maxWidth = 1440;
        c.maxHeight = 1080;
        c.bayer = 1;
        c.storedFlags = 0x1081042449ull;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.maxFan = 0;
        c.gainMax = 5000;
        c.gainDefault = 100;
        c.exposureMin = 100;
        c.exposureMax = 15000000;
        c.exposureDefault = 10000;
        c.pixelSize = 3.45f;
        c.fpgaId = 10042;
        c.colourMatrix = kMatrix11D0;
        c.wbGains = kWBGain11D0;
        c.flagByte = 1;
        i.firmwareLow = 514;
        i.firmwareHigh = 4095;
        i.tickDivisor = 96.002;
        i.start = {4, 2, 4, 2, true};
        i.temperature = isp::TemperatureLaw::A;
        i.queryParam[0] = i.queryParam[1] = 160;
        i.lineLength = 736;
        i.windowHeight = 1080;
        ExposureRule& e = i.exposure;
        e.minimum = 100;
        e.maximum = 15000000;
        e.clockFactor = 49.5;
        e.minLines = 1;
        e.shutterMargin = 15;
        e.capThreshold = 0xFFFFFFF0u;
        e.frameCap = 0xFFFFFFFFu;
        i.roi = {8, 4, 272, 32};
        return i;
    }();
    return k;
}

CModel11D0::CModel11D0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants11D0(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel11D0::LineLengthIsp(std::uint16_t s) const
{
    // [speed][mode] with the timing bit, then without it; every cell doubles when packed.
    static constexpr std::uint32_t kShort[3][2] = {{540, 420}, {360, 330}, {270, 260}};
    static constexpr std::uint32_t kLong[3][2] = {{6000, 2820}, {3000, 1410}, {2000, 1000}};
    const unsigned mode = readoutMode == 0 ? 0 : 1;
    std::uint32_t v = 660;
    if (s < 3) v = RecordBit6() ? kShort[s][mode] : kLong[s][mode];
    return Packed() ? v * 2 : v;
}

void CModel11D0::SetWindowIspA(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (readoutMode == 0) {
        WritePort(SensorCropPage5(w, h, x, y));
        windowHeight = h;
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, 1, 14);
    } else {
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, static_cast<std::uint16_t>((x + 8) / 8),
                        static_cast<std::uint16_t>(y + 12));
    }
}

void CModel11D0::ProgramModeIspA()
{
    Hold hold(*this);
    if (readoutMode == 0) {
        S(5, 0x00, 0x03);
        S(2, 0x0D, 0x00);
        SetWindowIspA(1440, 1080, 0, 0);
        F(isp::kRegMode, 0);
    } else {
        S(5, 0x00, 0x00);
        S(2, 0x0D, 0x11);
        SetWindowIspA(720, 540, 0, 0);
        F(isp::kRegMode, 1);
    }
}

void CModel11D0::InitSensorIspA()
{
    Hold hold(*this);
    Wait(50);
    S(2, 0x00, 0x01);
    WritePackedState();
    static constexpr PortWord kClock[] = {{2, 0x89, 0xB0}, {2, 0x8A, 0x0F}, {2, 0x8B, 0xB0}, {2, 0x8C, 0x0C}};
    WritePort(kClock);
    Wait(10);
    WritePort(kSensorListFpgaPortJ);
    static constexpr PortWord kSetup[] = {{2, 0x05, 0x01}, {2, 0x0C, 0x01}, {2, 0x0E, 0x01}, {2, 0x16, 0x01},
                                          {2, 0x1B, 0x00}, {2, 0x1C, 0x10}, {2, 0xB0, 0x00}, {2, 0x22, 0xF0},
                                          {4, 0x54, 0x00}, {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}};
    WritePort(kSetup);
    ProgramModeIspA();
    S(2, 0x00, 0x00);
    Wait(30);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    StartIsp();
}

// ---- 0x11C0 ----

const isp::IspConstants& CModel11C0::Constants11C0()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = CModel11D0::Constants11D0();
        ModelConstants& c = i.model;
        c.name = "11C0";
        c.resolutions = kResolutions11C0;
        c.resolutionCount = 1;
        c.frameBufferSize = 4152064;
        c.maxWidth = 1920;
        c.maxHeight = 1080;
        c.bayer = 0;
        c.storedFlags = 0x81041449ull;
        c.resolutionRows = 1;
        c.exposureMin = 30;
        c.exposureDefault = 5000;
        c.pixelSize = 3.75f;
        c.fpgaId = 9482;
        c.colourMatrix = kMatrix11C0;
        c.wbGains = kWBGain11C0;
        i.tickDivisor = 90.668;
        i.start = {8, 2, 8, 2, true};
        i.temperature = isp::TemperatureLaw::B;
        i.queryParam[0] = i.queryParam[1] = 120;
        i.lineLength = 1008;
        i.windowHeight = 1080;
        ExposureRule& e = i.exposure;
        e.minimum = 30;
        e.clockFactor = 37.092;
        // The shortest frame holds while lines < F - 7; the shutter is never below 8.
        e.shutterMargin = 8;
        e.shortUpTo = 8;
        e.capThreshold = 0xFFFFFFF8u;
        i.shutter = {2, 0x01, 2, 0x20, 3};
        i.roi = {8, 2, 400, 304};
        i.roiRulesEveryMode = true;
        i.mirrorEveryMode = true;
        return i;
    }();
    return k;
}

CModel11C0::CModel11C0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants11C0(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel11C0::LineLengthIsp(std::uint16_t s) const
{
    // Other speeds keep 1080 in either state and with either timing.
    if (s > 2) return 1080;
    static constexpr std::uint32_t kLines[3] = {520, 360, 260};
    const std::uint32_t v = Packed() ? kLines[s] * 2 : kLines[s];
    return RecordBit6() ? v : v * 8;
}

void CModel11C0::SetWindowIsp02(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    auto pair = [this](std::uint8_t reg, unsigned v) {
        S(2, reg, static_cast<std::uint8_t>(v & 0xFF));
        S(2, static_cast<std::uint8_t>(reg + 1), static_cast<std::uint8_t>((v >> 8) & 0x07));
    };
    pair(0x38, y + 8u);
    pair(0x3A, h + 8u);
    pair(0x3C, x);
    pair(0x3E, w + 32u);
    windowHeight = h;
    WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, 2, 21);
}

HRESULT CModel11C0::PutGainIsp02(std::uint16_t g)
{
    Hold hold(*this);
    const auto code = static_cast<std::uint32_t>(std::max(0.0, 200.0 * std::log10((g ? g : 100) * 1.15 / 100.0)));
    S(2, 0x01, 0x01);
    S(2, 0x14, static_cast<std::uint8_t>(code & 0xFF));
    S(2, 0x15, static_cast<std::uint8_t>((code >> 8) & 0x03));
    S(2, 0x01, 0x00);
    return S_OK;
}

void CModel11C0::InitSensorIsp02()
{
    Hold hold(*this);
    Wait(100);
    S(2, 0x03, 0x01);
    Wait(10);
    static constexpr PortWord kClock[] = {{2, 0x5C, 0x28}, {2, 0x5D, 0x00}, {2, 0x5E, 0x20}, {2, 0x5F, 0x00}};
    WritePort(kClock);
    Wait(10);
    static constexpr PortWord kSetup[] = {{2, 0x12, 0x2C}, {2, 0x13, 0x01}, {3, 0x0B, 0x07},
                                          {3, 0x10, 0x12}, {3, 0xED, 0x38}, {2, 0x07, 0x41},
                                          {2, 0x05, 0x00}, {2, 0x44, 0xF0}, {2, 0x09, 0x10}};
    WritePort(kSetup);
    WritePackedState();
    SetWindowIsp02(1920, 1080, 0, 0);
    static constexpr PortWord kOperate[] = {{2, 0x0A, 0x00}, {2, 0x0B, 0x00}, {2, 0x0E, 0x00}, {2, 0x00, 0x00}};
    WritePort(kOperate);
    Wait(30);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    StartIsp();
}

void CModel11C0::StopSensorIsp02()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegRun, 0);
        S(2, 0x03, 0x01);
        Wait(10);
    }
    Close();
}
