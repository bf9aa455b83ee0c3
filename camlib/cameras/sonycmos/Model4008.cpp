/*
 * Brings up and times one I2C sensor for two cameras, which differ here in their Fx2BShape and in
 * their constants. A speed level becomes a line length kept in LineLength, and SetExposureFx2B
 * converts microseconds to shutter and frame lines from that stored value, so a speed has to be
 * programmed before an exposure means anything. InitSensorFx2B keeps to that order and runs again
 * for a new readout, since the clock registers depend on ResIndex. Sensor values that must change
 * together go out between a 1 and a 0 written to 0x3001.
 */
#include "sonycmos/Model4008.h"

#include "sonycmos/SensorListHoldC.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes4008[2] = {{2048, 1536, 1, 1}, {1920, 1080, 1, 1}};

constexpr double kMatrix4008[9] = {1.279319,  -0.320761, 0.041442,  -0.277759, 1.428,
                                   -0.150241, 0.122248,  -0.650094, 1.527846};
constexpr std::int32_t kWb4008[3] = {454, 256, 450};

} // namespace

// 0x4008: one clock set-up at both readouts; the line length's base by speed (any other speed
// 1400), times 4 without record bit 6.
const Fx2BShape& CModel4008::Shape4008()
{
    static const Fx2BShape s{{0xA1, 0xA1}, {0x20, 0x20}, {22.18, 30.5}, {3360, 2240, 1120}, 1400, true};
    return s;
}

// 0x10C7: the full readout's own clock set-up; both rows carry bit 6, so no scaling. No other
// speed is reachable (the highest is 2); it keeps the family's 1400.
const Fx2BShape& CModel10C7::Shape10C7()
{
    static const Fx2BShape s{{0xB1, 0xA1}, {0x2C, 0x20}, {27.0, 30.5}, {4200, 2800, 1400}, 1400, false};
    return s;
}

const ModelConstants& CModel4008::Constants4008()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "4008";
        k.resolutions = kRes4008;
        k.resolutionCount = 2;
        // Two bytes for each of 2048 x 1536 pixels make 6291456; the remaining 5120 bytes are room
        // beyond the pixels.
        k.frameBufferSize = 6296576;
        k.maxWidth = 2048;
        k.maxHeight = 1536;
        k.bayer = 3;
        k.storedFlags = 0x81004041ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        SetExposureRange(k, kSerialBusRange);
        k.pixelSize = 2.5f;
        k.transferSize = 0x80000;
        k.colourMatrix = kMatrix4008;
        k.wbGains = kWb4008;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

const ModelConstants& CModel10C7::Constants10C7()
{
    static const ModelConstants c = [] {
        // Starts from a copy, so a change to the 0x4008 constants reaches this camera too unless
        // it is overridden below.
        ModelConstants k = CModel4008::Constants4008();
        k.name = "10C7";
        k.storedFlags = 0x1081004041ull;
        // This camera's helper keeps the family's range with a 10 ms default.
        SetExposureRange(k, ExposureRange{244, 2000000, 10000});
        return k;
    }();
    return c;
}

CModel4008::CModel4008(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel4008(Constants4008(), Shape4008(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel4008::CModel4008(const ModelConstants& constants, const Fx2BShape& shape, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB), shape_(shape)
{
    // Must come before ApplyHelperDefaults, so that the defaults are applied with the reduced
    // maximum in place. It also needs shape_, which the initialiser list has already bound.
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

CModel10C7::CModel10C7(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel4008(Constants10C7(), Shape10C7(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

bool CModel4008::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { return InitSensorFx2B(); });
}

// Only the probe decides the result: once both registers have answered with the expected values,
// the later writes are not checked and the method returns true.
bool CModel4008::InitSensorFx2B()
{
    Hold hold(*this);
    if (!ProbeSensor({{0x3484, 0x23}, {0x3485, 0x01}})) return false;
    Commands().bFX2WriteSonyMode(0, ResIndex != 0 ? 1 : 0);
    Wait(10);
    I(0x3003, 1);
    Wait(10);
    const unsigned r = ResIndex != 0 ? 1 : 0;
    for (const I2cWrite& w :
         {I2cWrite{0x3061, shape_.reg3061[r]}, I2cWrite{0x3062, 0x00}, I2cWrite{0x316C, shape_.reg316C[r]},
          I2cWrite{0x316D, 0x09}, I2cWrite{0x3170, 0x61}, I2cWrite{0x3171, shape_.reg316C[r]}})
        I(w.reg, w.value);
    Wait(10);
    for (const SensorByteWrite& w : SensorListHoldC()) I(w.reg, w.value);
    Commands().bFX2WriteSonyBitdepth(0, Hbd() ? 1 : 0);
    for (const I2cWrite& w : {I2cWrite{0x3000, 1}, I2cWrite{0x3005, 0x03}, I2cWrite{0x3009, 0x01},
                              I2cWrite{0x3007, 0x02}, I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x3130, 0x89},
                              I2cWrite{0x31EB, 0x80}, I2cWrite{0x3010, 0x01}, I2cWrite{0x3049, 0x0A}})
        I(w.reg, w.value);
    // Forced, because the line length has to be written even when the level is unchanged: it
    // depends on the readout's shape, the row and the depth. It goes out while 0x3000 is still 1,
    // ahead of the start sequence below.
    put_Speed(speedLevel, true);
    I(0x3000, 0);
    Wait(25);
    I(0x3044, 0xF6);
    Wait(3);
    I(0x3044, 0xB6);
    Wait(3);
    I(0x3002, 0);
    return true;
}

std::uint32_t CModel4008::LineLengthFx2B(std::uint16_t s) const
{
    const std::uint32_t v = s > 2 ? shape_.otherSpeed : shape_.lineLength[s];
    if (!shape_.scaledWithoutBit6 || RecordBit6()) return v;
    // At 0x4008 without bit 6, speed 2 gives 4 * 1120 = 4480, but with Hbd() it falls back to
    // speed 1's base: 4 * 2240 = 8960.
    return 4 * (s == 2 && Hbd() ? 2240 : v);
}

void CModel4008::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        LineLength = LineLengthFx2B(v);
        WriteHeldSensorValues(*this, 0x3001, {{0x301B, LineLength, 2, 0xFF}});
    });
}

ExposureRule CModel4008::RuleFx2B() const
{
    // The bounds come from kSerialBusRange and not from constants_, whose maximum is itself
    // computed through this rule. The cap threshold is the frame cap less the margin: 0x1FFFF - 10
    // = 0x1FFF5.
    ExposureRule r;
    r.minimum = kSerialBusRange.minimum;
    r.maximum = kSerialBusRange.maximum;
    r.clockFactor = shape_.clock[ResIndex == 1 ? 1 : 0];
    r.clockScale = 2.46; // the law divides by the line length over 2.46
    r.minLines = 1;
    r.shutterMargin = 10;
    r.shortUpTo = 11; // the shortest frame holds while lines < F0 - 10
    r.capThreshold = 0x1FFF5;
    r.frameCap = 0x1FFFF;
    return r;
}

void CModel4008::SetExposureFx2B(std::uint32_t t)
{
    Hold hold(*this);
    // The time is cut to the longest exact exposure first, so the frame cap does not shorten the
    // shutter unnoticed. 1780 and 1920 are the shortest frames of the two readouts.
    const ExposureLines x =
        ComputeExposure(std::min(t, constants_.exposureMax), LineLength, ResIndex == 1 ? 1780u : 1920u, RuleFx2B());
    WriteHeldSensorValues(*this, 0x3001, {{0x3103, x.frame - 1}, {0x3018, x.frame}, {0x301E, x.shutter}});
}

std::uint32_t CModel4008::LongestExactExposure()
{
    return LongestExactOverCells(*this,
                                 [this](std::uint16_t s) { return std::make_pair(LineLengthFx2B(s), RuleFx2B()); });
}

HRESULT CModel4008::put_ExpoAGain(std::uint16_t g)
{
    return Sensor().SetGainTenthDbI2c(g, I2cHeldValue{0x3001, 0x3014, 2, 0xFF});
}

void CModel4008::StopSensor() { StopByReset(*this, 10); }

std::int32_t CModel4008::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // The last argument follows the width: 2048 * 256 = 0x80000, the same as transferSize, and
    // 1920 * 256 = 0x78000 for the smaller readout.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, w * 256);
}
