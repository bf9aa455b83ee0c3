#include "sonycmos/Model10F8.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes3072[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};

// Line lengths of the FPGA-timed pair by speed: the binned readout with record bit 6, and
// both readouts without it (doubled in high-bit-depth transfer, the fallback too).
constexpr std::uint32_t kBit6Index1I2cF[3] = {480, 320, 240};
constexpr std::uint32_t kNoBit6I2cF[2][3] = {{6000, 4000, 3000}, {960, 640, 480}};
constexpr std::uint32_t kOtherSpeedI2cF = 900;

ModelConstants Constants3072Fpga()
{
    ModelConstants k;
    k.resolutions = kRes3072;
    k.resolutionCount = 2;
    k.frameBufferSize = 12590080;
    k.maxWidth = 3072;
    k.maxHeight = 2048;
    k.resolutionRows = 2;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 0;
    k.exposureMin = 244;
    k.exposureMax = 1000000000;
    k.exposureDefault = 10000;
    k.pixelSize = 2.4f;
    k.transferSize = 0x80000;
    return k;
}

} // namespace

CModelI2cF::CModelI2cF(const ModelConstants& constants, const VariantI2cF& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB), variant_(variant)
{
}

bool CModelI2cF::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    ResIndex = index;
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    return InitSensorI2cF();
}

void CModelI2cF::WriteSensorBaseFx2C()
{
    Hold hold(*this);
    I(0x3009, 1);
    Wait(20);
    WriteSensorDefaultsGroup();
}

bool CModelI2cF::InitSensorI2cF()
{
    Hold hold(*this);
    ResetHardware(30);
    if (!ProbeSensor({{0x3037, 0x07}})) return false;
    WriteSensorBaseFx2C();
    WriteSensorDefaultsList();
    I(0x3007, 1);
    ProgramModeI2cF();
    put_Speed(speedLevel, true);
    I(0x3007, 0);
    I(0x305E, 0x00);
    I(0x3000, 6);
    Wait(3);
    I(0x3000, 0);
    Wait(25);
    SetExposureI2cF(10000);
    RunPulse(600);
    return true;
}

void CModelI2cF::ProgramModeI2cF()
{
    Hold hold(*this);
    const bool binned = ResIndex != 0;
    if (ResIndex <= 1) F(0x2000, static_cast<std::uint16_t>(ResIndex));
    Wait(10);
    F(kRegHbd, Hbd() ? 1 : 0);
    I(0x3004, 1);
    I(0x300D, binned ? 5 : 2);
    I(0x3059, 0x12);
    I(0x300E, binned ? 0x23 : 0);
    I(0x300F, 2);
    I(0x3010, binned ? 1 : 0);
    I(0x3066, 6);
    I(0x3101, binned ? variant_.r3101Index1 : 0x30);
    I(0x301B, 0x1E);
    I(0x3015, 0);
    I(0x3016, 0);
}

std::uint32_t CModelI2cF::LineLengthI2cF(std::uint16_t s) const
{
    const bool hbd = Hbd();
    if (RecordBit6()) {
        if (s > 2) return kOtherSpeedI2cF;
        return ResIndex == 0 ? variant_.bit6Index0[s][hbd ? 1 : 0] : kBit6Index1I2cF[s];
    }
    const std::uint32_t v = s > 2 ? kOtherSpeedI2cF : kNoBit6I2cF[ResIndex == 0 ? 0 : 1][s];
    return hbd ? 2 * v : v;
}

void CModelI2cF::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        LineLength = LineLengthI2cF(v);
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    });
}

ExposureRule CModelI2cF::RuleI2cF() const
{
    ExposureRule r;
    r.minimum = 244;
    r.maximum = 1000000000;
    r.clockFactor = ResIndex == 0 ? 31.169 : variant_.clockIndex1;
    r.linesFactor = ResIndex == 0 ? 1 : 2;
    r.minLines = 1;
    r.shutterMargin = 8;
    r.shortUpTo = 8; // the shortest frame holds while lines < F0 - 7
    r.capThreshold = 0xFFFFFFF8u;
    r.frameCap = 0xFFFFFFFFu;
    return r;
}

void CModelI2cF::SetExposureI2cF(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureLines x = ComputeExposure(t, LineLength, ResIndex == 1 ? 2520u : 2145u, RuleI2cF());
    // The frame length goes to the FPGA inside the sensor's hold, before the shutter.
    I(0x3007, 1);
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    I(0x3034, static_cast<std::uint8_t>(x.shutter & 0xFF));
    I(0x3035, static_cast<std::uint8_t>((x.shutter >> 8) & 0xFF));
    I(0x3036, static_cast<std::uint8_t>((x.shutter >> 16) & 1));
    I(0x3007, 0);
}

void CModelI2cF::StopSensor()
{
    Hold hold(*this);
    Trigger(0);
    WriteSensorBaseFx2C();
    Close();
}

std::int32_t CModelI2cF::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // No region is programmed: the readout is read whole.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent);
}

// ---- the two models ----

const ModelConstants& CModel1150::Constants1150()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants3072Fpga();
        k.name = "1150";
        k.bayer = 4;
        k.storedFlags = 0x81084051ull;
        return k;
    }();
    return c;
}

const VariantI2cF& CModel1150::VariantF()
{
    static const VariantI2cF v{15.5845, 0x30, {{900, 1200}, {600, 900}, {480, 700}}};
    return v;
}

CModel1150::CModel1150(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cF(Constants1150(), VariantF(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

const ModelConstants& CModel1100::Constants1100()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants3072Fpga();
        k.name = "1100";
        k.bayer = 3;
        k.storedFlags = 0x81084041ull;
        return k;
    }();
    return c;
}

const VariantI2cF& CModel1100::VariantG()
{
    static const VariantI2cF v{7.792, 0x31, {{1800, 2400}, {1200, 1800}, {940, 1400}}};
    return v;
}

CModel1100::CModel1100(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cF(Constants1100(), VariantG(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}
