/*
 * Drives a 1920 x 1200 sensor with two kinds of timing: the base class puts line and frame length
 * in FPGA registers and the shutter in the sensor, while CModel3723 writes all three to the
 * sensor. Choosing a readout resets the sensor, sends the register list, programs the mode and
 * then the speed. ResIndex selects the mode values, line length and shortest frame, and the speed
 * step stores LineLength, which the exposure law divides by. The mode therefore comes before the
 * speed, and the speed before any exposure.
 */
#include "sonycmos/Model3723.h"

#include <algorithm>
#include <cmath>

#include "sonycmos/ColourDefaultsFpga.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1920[2] = {{1920, 1200, 1, 1}, {960, 600, 2, 1}};

// The list's known ends: its first 12 and last 7 pairs; the 84 between them (registers
// 0x3213..0x32EC) are not known.
constexpr I2cWrite kListFx2AHead[12] = {{0x3001, 0x01}, {0x311D, 0x0A}, {0x3123, 0x0F}, {0x3147, 0x87},
                                        {0x31E1, 0x9E}, {0x31E2, 0x01}, {0x31E5, 0x05}, {0x31E6, 0x05},
                                        {0x31E7, 0x3A}, {0x31E8, 0x3A}, {0x3203, 0xC8}, {0x3207, 0x54}};
constexpr I2cWrite kListFx2ATail[7] = {{0x305C, 0x2C}, {0x305D, 0x00}, {0x305E, 0x2C}, {0x305F, 0x00},
                                       {0x3063, 0x54}, {0x3009, 0x00}, {0x3001, 0x00}};

// Line length by speed: [bit 6][index][speed][hbd]; any other speed 3750.
constexpr std::uint32_t kLineFx2A[2][2][3][2] = {
    {{{9500, 19000}, {8500, 17000}, {7500, 15000}}, {{7750, 15000}, {5250, 10500}, {3750, 7500}}},
    {{{4500, 5250}, {3750, 4500}, {3120, 3750}}, {{5400, 5400}, {4500, 4500}, {3600, 3600}}}};

// The 1920 x 1200 sensor's exposure law: lines = trunc((t - offset) x clock / L); the shortest
// frame holds while lines < F0 with the shutter F0 - lines - 1, beyond it the frame is
// lines + 1 (`cap` from there on) with shutter 0.
ExposureRule Rule1920(std::uint32_t minimum, std::uint32_t maximum, double clock, double offset, std::uint32_t cap)
{
    // The two branches meet without a jump: with F0 = 1320, 1319 lines give shutter 0 in a frame
    // of 1320, and 1320 lines give shutter 0 in a frame of 1321.
    ExposureRule r;
    r.minimum = minimum;
    r.maximum = maximum;
    r.clockFactor = clock;
    r.clampedOffset = offset;
    r.minLines = 1;
    r.shutterMargin = 1;
    r.shortUpTo = 1;
    r.shutterLess = 1;
    r.longShutterZero = true;
    r.capThreshold = cap;
    r.frameCap = cap;
    return r;
}

} // namespace

const ListWithGap<I2cWrite>& sonycmos::SensorListFx2A()
{
    static const ListWithGap<I2cWrite> list{kListFx2AHead, 84, kListFx2ATail};
    return list;
}

bool CModelI2cE::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { InitSensorI2cE(); });
}

void CModelI2cE::LoadRegisterListFx2A()
{
    Hold hold(*this);
    const ListWithGap<I2cWrite>& list = SensorListFx2A();
    // SensorWrite is virtual, so a subclass that reaches the sensor another way gets the list
    // through its own path. The first pair sets 0x3001 and the last clears it.
    for (const I2cWrite& w : list.head) SensorWrite(w.reg, w.value);
    for (const I2cWrite& w : list.tail) SensorWrite(w.reg, w.value);
    Wait(20);
}

void CModelI2cE::ResetAndSetUp(std::uint32_t resetPauseMs)
{
    Hold hold(*this);
    I(0x3003, 1);
    Wait(resetPauseMs);
    LoadRegisterListFx2A();
    // The list ended by clearing 0x3001, so the hold is set again here. It is still on at return,
    // and the caller has to clear it once its own set-up is written.
    I(0x3001, 1);
    // The bridge's depth command and the FPGA word 0x0200 are one request.
    F(kRegHbd, Hbd() ? 1 : 0);
    I(0x3044, 0x61);
    I(0x3007, 0);
    I(0x3047, 0x08);
    I(0x3046, 0);
}

void CModelI2cE::InitSensorI2cE()
{
    Hold hold(*this);
    ResetAndSetUp(100);
    WriteReadoutMode();
    // The level is unchanged but ResIndex may not be, so the speed is forced through again to
    // refresh LineLength for the exposure below.
    put_Speed(speedLevel, true);
    I(0x300A, 0);
    I(0x300B, 0);
    I(0x300E, 0);
    I(0x3001, 0);
    I(0x3000, 0);
    Wait(25);
    SetExposureI2cE(10000);
    RunPulse(600);
}

void CModelI2cE::WriteReadoutMode()
{
    Hold hold(*this);
    // An index without a mode leaves the registers as they are.
    if (ResIndex > 1) return;
    F(0x2000, static_cast<std::uint16_t>(ResIndex));
    Wait(10);
    SensorWrite(0x3005, ResIndex == 0 ? 0x11 : 0x10);
    SensorWrite(0x3006, ResIndex == 0 ? 0x00 : 0x22);
    F(kRegFrameHigh, 0);
    // 1320 and 660 are also the shortest frames SetExposureI2cE computes with; the two places must
    // agree.
    F(kRegFrameLow, ResIndex == 0 ? 1320 : 660);
}

std::uint32_t CModelI2cE::LineLengthForSpeed(std::uint16_t s) const
{
    if (s > 2) return 3750;
    // With bit 6 clear, the full readout at speed 1 gives 8500, or 17000 in high bit depth. The
    // deep value is not always double: with bit 6 set the same cell holds 3750 and 4500.
    return kLineFx2A[RecordBit6() ? 1 : 0][ResIndex == 0 ? 0 : 1][s][Hbd() ? 1 : 0];
}

void CModelI2cE::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLengthI2cE(v); });
}

void CModelI2cE::SetLineLengthI2cE(std::uint16_t s)
{
    Hold hold(*this);
    LineLength = LineLengthForSpeed(s);
    // The binned readout's FPGA counts half the line; the law keeps the whole one.
    F(kRegLineLength, static_cast<std::uint16_t>(ResIndex == 0 ? LineLength : LineLength >> 1));
}

void CModelI2cE::SetExposureI2cE(std::uint32_t t)
{
    Hold hold(*this);
    // For t = 10000 and L = 8500, 10000 x 147.727 / 8500 truncates to 173 lines, so the frame
    // stays 1320 and the shutter is 1320 - 173 - 1 = 1146, sent as 0x7A, 0x04, 0.
    const ExposureLines x =
        ComputeExposure(t, LineLength, ResIndex == 1 ? 660u : 1320u,
                        Rule1920(constants_.exposureMin, constants_.exposureMax, ExposureClock, 0.0, 0xFFFFFFFFu));
    // The hold goes on and off through the FPGA sensor port.
    F(0x1002, 0x0101);
    SensorWrite(0x3020, static_cast<std::uint8_t>(x.shutter & 0xFF));
    SensorWrite(0x3021, static_cast<std::uint8_t>((x.shutter >> 8) & 0xFF));
    SensorWrite(0x3022, static_cast<std::uint8_t>((x.shutter >> 16) & 1));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    // The shutter travels over I2C and the frame length through the FPGA. Releasing the hold only
    // after both keeps a new shutter from running with an old frame length.
    F(0x1002, 0x0100);
}

HRESULT CModelI2cE::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    // 0.3 dB steps, without a hold.
    const double code = 20.0 * std::log10((g ? g : 100) / 100.0) / 0.3;
    // A gain of 0 counts as 100 percent, and anything below 100 gives a negative code that is
    // clamped to 0. 200 percent is 6.02 dB, code 20 after truncation; the largest input, 65535,
    // gives 187 and still fits the byte.
    return SensorWrite(0x3014, static_cast<std::uint8_t>(std::max(0.0, code))) ? S_OK : E_FAIL;
}

void CModelI2cE::StopSensor()
{
    Hold hold(*this);
    Trigger(0);
    StopByReset(*this, 100);
}

std::int32_t CModelI2cE::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // No region is programmed: the readout is read whole, in pieces of 128 lines.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, w * 128);
}

const ModelConstants& CModel400C::Constants400C()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "400C";
        k.resolutions = kRes1920;
        k.resolutionCount = 2;
        // A full frame at two bytes a pixel takes 4608000 bytes, which leaves 4864 over.
        k.frameBufferSize = 4612864;
        k.maxWidth = 1920;
        k.maxHeight = 1200;
        k.bayer = 3;
        k.storedFlags = 0x81082041ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 1;
        k.maxFan = 0;
        k.exposureMin = 25;
        k.exposureMax = 1000000000;
        k.exposureDefault = 94000;
        k.pixelSize = 3.75f;
        // Equals 1920 x 128, or 245760.
        k.transferSize = 0x3C000;
        return k;
    }();
    return c;
}

CModel400C::CModel400C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cE(Constants400C(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// ---- the sensor-timed model ----

CModel3723::CModel3723(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cE(Constants3723(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

const ModelConstants& CModel3723::Constants3723()
{
    static const ModelConstants c = [] {
        // Starts from the 400C record, so a change there reaches this model too unless it is
        // overwritten below.
        ModelConstants k = CModel400C::Constants400C();
        k.name = "3723";
        k.storedFlags = 0x81002041ull;
        SetExposureRange(k, kSerialBusRange);
        k.colourMatrix = kColourMatrixFpgaA;
        k.wbGains = kWBGainFpgaA;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

bool CModel3723::ApplyResolution(unsigned index)
{
    // The callback returns the result of InitSensorFx2A, so a failed probe reaches ApplyIndex; the
    // base class's callback returns nothing.
    return ApplyIndex(index, ResIndex, [this] { return InitSensorFx2A(); });
}

bool CModel3723::InitSensorFx2A()
{
    Hold hold(*this);
    // The probe comes before the reset, so a sensor that does not answer as expected gets none of
    // the set-up writes.
    if (!ProbeSensor({{0x3010, 0x39}})) return false;
    ResetAndSetUp(20);
    ProgramModeFx2A();
    put_Speed(speedLevel, true);
    // Clearing 0x3001 ends the hold left on by ResetAndSetUp; 0x3002 and 0x3000 follow only then.
    for (const I2cWrite& w : {I2cWrite{0x3049, 0x0A}, I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x300E, 0},
                              I2cWrite{0x3001, 0}, I2cWrite{0x3002, 0}, I2cWrite{0x3000, 0}})
        I(w.reg, w.value);
    Wait(25);
    return true;
}

void CModel3723::ProgramModeFx2A()
{
    Hold hold(*this);
    if (ResIndex > 1) return;
    const bool binned = ResIndex == 1;
    Commands().bFX2WriteSonyMode(0, binned ? 1 : 0);
    Wait(10);
    I(0x3005, binned ? 0x10 : 0x11);
    I(0x3006, binned ? 0x22 : 0x00);
    const std::uint32_t vmax = binned ? 660 : 1320;
    // 1320 is 0x528, sent as 0x28 and 0x05; 660 is 0x294, sent as 0x94 and 0x02. Both fit two
    // bytes, so the third is 0.
    I(0x3018, static_cast<std::uint8_t>(vmax & 0xFF));
    I(0x3019, static_cast<std::uint8_t>(vmax >> 8));
    I(0x301A, 0);
}

void CModel3723::SetLineLengthFx2A(std::uint16_t s)
{
    LineLength = LineLengthForSpeed(s);
    // The sensor takes the whole line length in both readouts, without the halving the FPGA needs.
    WriteHeldSensorValues(*this, 0x3001, {{0x301B, LineLength, 2, 0xFF}});
}

void CModel3723::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLengthFx2A(v); });
}

ExposureRule CModel3723::RuleFx2A() const
{
    // The limits come from the same range that fills the constants record, which keeps the law and
    // the record in step. The cap 0x1FFFF holds the frame to 17 bits.
    return Rule1920(kSerialBusRange.minimum, kSerialBusRange.maximum, 150.5, 3.85, 0x1FFFF);
}

void CModel3723::SetExposureFx2A(std::uint32_t t)
{
    Hold hold(*this);
    // The 3.85 offset can cost a line: t = 10000 at L = 8500 gives 176 lines, where the bare
    // product would give 177. The shutter is then 1320 - 176 - 1 = 1143.
    const ExposureLines x = ComputeExposure(t, LineLength, ResIndex == 1 ? 660u : 1320u, RuleFx2A());
    WriteHeldSensorValues(*this, 0x3001, {{0x3018, x.frame}, {0x3020, x.shutter}});
}

void CModel3723::PrepareStill(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    // The old index is kept because the exposure scaling below needs both readouts.
    const std::uint32_t old = ResIndex;
    ResIndex = index;
    ResetAndSetUp(20);
    ProgramModeFx2A();
    if (entering) {
        // The still carries the preview's exposure over, scaled by the binning's area.
        std::uint32_t e = 0;
        RoundedContextExposure(&e);
        // The still runs at the line length of speed 0. Calling this directly, not put_Speed,
        // leaves the stored level alone, so the way back can restore it from speedLevel.
        SetLineLengthFx2A(0);
        Wait(5);
        // Going from binned to full multiplies by 4, so 10000 becomes 40000; the other way gives
        // 2500. Multiplying first keeps the integer division from turning the ratio 1/4 into 0.
        SetExposureFx2A(e * (old + 1) * (old + 1) / ((index + 1) * (index + 1)));
    } else {
        put_Speed(speedLevel, true);
    }
    for (const I2cWrite& w : {I2cWrite{0x3049, 0x0A}, I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x3001, 0}})
        I(w.reg, w.value);
    // The stored gain again; its callback waits for the outermost release.
    ReapplyContextGain();
    NotifyParameterChanged();
    // These two wait until the gain lost in the reset has been written again, whereas
    // InitSensorFx2A clears them in one run with the rest.
    I(0x3002, 0);
    I(0x3000, 0);
    Wait(25);
}

// Unlike the base version, no Trigger(0) goes first, and the figure is the 20 this model also
// passes to ResetAndSetUp.
void CModel3723::StopSensor() { StopByReset(*this, 20); }

std::int32_t CModel3723::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // The piece size is fixed at 245760 in both readouts, where the base class scales it with the
    // width, to 122880 for 960.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, constants_.transferSize);
}
