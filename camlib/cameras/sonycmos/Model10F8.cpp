/*
 * Drives the 3072 x 2048 sensor with two kinds of timing. One pair of models keeps line and frame
 * length in FPGA registers; the sensor-timed pair writes them to the sensor under its 0x3007 hold.
 * variant_ carries the line tables and the sensorTimed switch that selects the branch.
 * ApplyResolution runs InitSensorI2cF, which resets, probes, loads defaults, programs the mode,
 * sets the speed and starts the sensor. Speed must precede exposure, because the line count is
 * computed from LineLength. PrepareStill changes the readout without the reset and the defaults.
 */
#include "sonycmos/Model10F8.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes3072[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};

// Each group of three sums to 1 within rounding, so equal input channels stay equal.
constexpr double kMatrix4000[9] = {1.575507,  -0.44845, -0.127056, -0.282863, 1.76596,
                                   -0.483097, 0.107493, -0.632901, 1.525408};
constexpr std::int32_t kWb4000[3] = {514, 256, 414};

// Base record for the four models; callers add name, Bayer code and flags. The buffer is 3072 x
// 2048 pixels at two bytes, 12582912, plus 7168 bytes.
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

// The variants passed in are function-local statics, so they outlive the camera object.
CModelI2cF::CModelI2cF(const ModelConstants& constants, const VariantI2cF& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB), variant_(variant)
{
}

bool CModelI2cF::ApplyResolution(unsigned index)
{
    // The bring-up is handed over as a callback whose bool carries a failed sensor probe back to
    // ApplyIndex.
    return ApplyIndex(index, ResIndex, [this] { return InitSensorI2cF(); });
}

// Serves both ends of a session: InitSensorI2cF builds on this state, and StopSensor returns the
// sensor to it before closing.
void CModelI2cF::WriteSensorBaseFx2C()
{
    Hold hold(*this);
    I(0x3009, 1);
    Wait(20);
    Commands().WriteSensorDefaultsGroup();
}

bool CModelI2cF::InitSensorI2cF()
{
    Hold hold(*this);
    ResetHardware(30);
    // The probe follows the reset and precedes the sensor writes, so a failure ends the bring-up
    // before the defaults are loaded.
    if (!ProbeSensor({{0x3037, 0x07}})) return false;
    WriteSensorBaseFx2C();
    Commands().WriteSensorDefaultsList();
    I(0x3007, 1);
    ProgramModeI2cF();
    put_Speed(speedLevel, true);
    Operate3072();
    // The sensor-timed pair finishes with 0x3008 and leaves the exposure to a later call. The
    // other pair writes 10000, the same as exposureDefault, and then pulses.
    if (variant_.sensorTimed) {
        I(0x3008, 0);
        return true;
    }
    SetExposureI2cF(10000);
    RunPulse(600);
    return true;
}

// Ends the 0x3007 hold that InitSensorI2cF began, then takes 0x3000 through 6 to 0 with waits
// between. PrepareStill repeats the 0x3000 steps by hand, so keep the two in step.
void CModelI2cF::Operate3072()
{
    Hold hold(*this);
    I(0x3007, 0);
    I(0x305E, variant_.sensorTimed ? 0x0A : 0x00);
    I(0x3000, 6);
    Wait(3);
    I(0x3000, 0);
    Wait(25);
}

void CModelI2cF::ProgramModeI2cF()
{
    Hold hold(*this);
    const bool binned = ResIndex != 0;
    // The bridge's readout and depth commands are the FPGA words 0x2000 and 0x0200.
    if (variant_.sensorTimed) {
        // An index above 1 leaves the readout word and frame length as they were, though the
        // registers further down treat it as binned.
        if (ResIndex <= 1) {
            F(0x2000, static_cast<std::uint16_t>(ResIndex));
            Wait(10);
            // The same shortest frames that SetExposureFx2C uses. 2520 is 0x9D8, so 0x302C gets
            // 0xD8 and 0x302D gets 0x09.
            const std::uint32_t vmax = ResIndex == 1 ? 2520 : 2145;
            I(0x302C, static_cast<std::uint8_t>(vmax & 0xFF));
            I(0x302D, static_cast<std::uint8_t>(vmax >> 8));
            I(0x302E, 0);
        }
    } else {
        if (ResIndex <= 1) F(0x2000, static_cast<std::uint16_t>(ResIndex));
        Wait(10);
    }
    F(kRegHbd, Hbd() ? 1 : 0);
    I(0x3004, 1);
    I(0x300D, binned ? 5 : 2);
    I(0x3059, 0x12);
    I(0x300E, binned ? 0x23 : 0);
    I(0x300F, 2);
    I(0x3010, binned ? 1 : 0);
    I(0x3066, 6);
    I(0x3101, binned ? variant_.r3101Index1 : 0x30);
    if (variant_.sensorTimed) {
        I(0x305C, 0x30);
        I(0x305B, 0x30);
    }
    I(0x301B, 0x1E);
    I(0x3015, 0);
    I(0x3016, 0);
}

std::uint32_t CModelI2cF::LineLengthI2cF(std::uint16_t s) const
{
    const bool hbd = Hbd();
    const LineTable3072& t = variant_.lines;
    if (RecordBit6()) {
        // The range check comes before the table lookup. With bit 6 the fallback ignores depth,
        // and so does the binned row; without bit 6 both double. For 0x1150 the fallback is 900
        // or, in high depth without bit 6, 1800.
        if (s > 2) return t.other;
        return ResIndex == 0 ? t.bit6Index0[s][hbd ? 1 : 0] : t.bit6Index1[s];
    }
    const std::uint32_t v = s > 2 ? t.other : t.noBit6[ResIndex == 0 ? 0 : 1][s];
    return hbd ? 2 * v : v;
}

// LineLength is stored along with the register write because SetExposureI2cF reads it. The largest
// table value doubled, 23520, fits the 16-bit word.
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
    // For 0x1150 the binned clock is 15.5845, half of 31.169, and the line factor of 2 makes up
    // for it. The count is thus always even when binned.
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
    // A long exposure stretches the frame, so its length needs two 16-bit words. The shutter is
    // split into 17 bits: 2042, or 0x7FA, goes out as 0xFA, 0x07 and 0.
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
    // The sensor-timed pair skips the trigger stop. Close stays last, as the sensor writes need
    // the open device.
    if (!variant_.sensorTimed) Trigger(0);
    WriteSensorBaseFx2C();
    Close();
}

// The sensor-timed chunk is 256 bytes per column: 3072 gives 0xC0000, the transferSize of that
// pair, and 1536 gives 0x60000.
std::int32_t CModelI2cF::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // No region is programmed: the readout is read whole.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, variant_.sensorTimed ? w * 256 : 0x80000);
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
    // Values are positional: binned clock, binned 0x3101 value, then the line tables. In the first
    // table each speed holds its 8-bit and high-depth lengths, as LineLengthI2cF indexes them.
    static const VariantI2cF v{
        15.5845,
        0x30,
        {{{900, 1200}, {600, 900}, {480, 700}}, {480, 320, 240}, {{6000, 4000, 3000}, {960, 640, 480}}, 900}};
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
    // Here the binned clock times the line factor is 15.584, about half the full readout's 31.169,
    // where 0x1150 gets all of it.
    static const VariantI2cF v{
        7.792,
        0x31,
        {{{1800, 2400}, {1200, 1800}, {940, 1400}}, {480, 320, 240}, {{6000, 4000, 3000}, {960, 640, 480}}, 900}};
    return v;
}

CModel1100::CModel1100(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cF(Constants1100(), VariantG(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// ---- the sensor-timed pair ----

void CModelFx2C::SetLineLengthFx2C(std::uint16_t s)
{
    // Leaves speedLevel alone, so PrepareStill can borrow speed 0 for a still and go back to the
    // preview's speed afterwards.
    LineLength = LineLengthI2cF(s);
    WriteHeldSensorValues(*this, 0x3007, {{0x302F, LineLength, 2, 0xFF}});
}

void CModelFx2C::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLengthFx2C(v); });
}

ExposureRule CModelFx2C::RuleFx2C() const
{
    ExposureRule r;
    r.minimum = kSerialBusRange.minimum;
    r.maximum = kSerialBusRange.maximum;
    // x = t·31.2 / (L·8·(index + 1) / 14), truncated, then doubled at the binned readout.
    r.clockFactor = 31.2;
    // The scale is 1.75 at full readout and 0.875 binned. For 10000 at L = 5880, full gives 92.86,
    // so 92 lines; binned at L = 1680 it gives 162.5, cut to 162 and doubled to 324.
    r.clockScale = 14.0 / (8.0 * (ResIndex + 1));
    r.linesFactor = ResIndex == 0 ? 1 : 2;
    r.minLines = 1;
    r.shutterMargin = 8;
    r.shortUpTo = 8; // the shortest frame holds while lines < F0 - 7
    // The frame length has 17 bits here, and 0x1FFF7 plus the margin of 8 just reaches 0x1FFFF.
    r.capThreshold = 0x1FFF7;
    r.frameCap = 0x1FFFF;
    return r;
}

void CModelFx2C::SetExposureFx2C(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureLines x =
        ComputeExposure(std::min(t, constants_.exposureMax), LineLength, ResIndex == 1 ? 2520u : 2145u, RuleFx2C());
    // Frame length and shutter go out in one hold, since a shutter value only makes sense with the
    // frame length it was computed for.
    WriteHeldSensorValues(*this, 0x3007, {{0x302C, x.frame}, {0x3034, x.shutter}});
}

// The callback receives only the speed; readout and depth come from the object's state at the
// moment it is called.
std::uint32_t CModelFx2C::LongestExactExposure()
{
    return LongestExactOverCells(*this,
                                 [this](std::uint16_t s) { return std::make_pair(LineLengthI2cF(s), RuleFx2C()); });
}

void CModelFx2C::PrepareStill(unsigned index, bool entering)
{
    Hold hold(*this);
    // The same index returns at once, even when entering, so line length and exposure stay as they
    // are.
    if (index == ResIndex) return;
    ResIndex = index;
    I(0x3007, 1);
    ProgramModeI2cF();
    I(0x3007, 0);
    if (entering) {
        // The still keeps the preview's exposure time (the law counts the binning itself).
        std::uint32_t e = 0;
        // Read before the line length changes. The time then has to be turned into lines again,
        // because both LineLength and ResIndex are new.
        RoundedContextExposure(&e);
        SetLineLengthFx2C(0);
        Wait(5);
        SetExposureFx2C(e);
    } else {
        put_Speed(speedLevel, true);
    }
    I(0x305E, 0x0A);
    I(0x3000, 6);
    Wait(3);
    I(0x3000, 0);
    Wait(25);
    I(0x3008, 0);
}

namespace {

ModelConstants Constants3072Sensor()
{
    ModelConstants k = Constants3072Fpga();
    SetExposureRange(k, kSerialBusRange);
    k.transferSize = 0xC0000;
    // Equals 3072 x 256, the chunk ReadFrame uses at full width.
    return k;
}

} // namespace

const ModelConstants& CModel10F8::Constants10F8()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants3072Sensor();
        k.name = "10F8";
        k.bayer = 4;
        k.storedFlags = 0x81004051ull;
        return k;
    }();
    return c;
}

const VariantI2cF& CModel10F8::VariantSM()
{
    // The first value is 0.0 because the sensor-timed models take their clock from RuleFx2C, not
    // from the variant.
    static const VariantI2cF v{
        0.0,
        0x31,
        {{{1680, 2044}, {1106, 1400}, {840, 1022}}, {840, 560, 420}, {{11760, 8820, 5880}, {3360, 2520, 1680}}, 3750},
        true};
    return v;
}

CModel10F8::CModel10F8(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFx2C(Constants10F8(), VariantSM(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Replaces the table's limit in this object's own record; SetExposureFx2C clamps to it. It
    // runs in the constructor body because it needs the variant's line tables in place.
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}

const ModelConstants& CModel4000::Constants4000()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants3072Sensor();
        k.name = "4000";
        k.bayer = 3;
        k.storedFlags = 0x81004041ull;
        k.colourMatrix = kMatrix4000;
        k.wbGains = kWb4000;
        k.flagByte = 1;
        return k;
    }();
    return c;
}

const VariantI2cF& CModel4000::VariantSC()
{
    // The lengths without bit 6 match those of 0x10F8; only the bit 6 tables differ.
    static const VariantI2cF v{0.0,
                               0x31,
                               {{{3360, 4200}, {2520, 3360}, {1680, 2520}},
                                {1680, 1260, 840},
                                {{11760, 8820, 5880}, {3360, 2520, 1680}},
                                3750},
                               true};
    return v;
}

CModel4000::CModel4000(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFx2C(Constants4000(), VariantSC(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    constants_.exposureMax = LongestExactExposure();
    ApplyHelperDefaults();
}
