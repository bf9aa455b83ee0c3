/*
 * Turns readout modes, windows and exposure times for the 3040 x 2048 sensor into sensor and FPGA
 * register writes. ResIndex, the bit depth and record bit 6 pick the numbers. A bring-up loads the
 * defaults, then ApplyReadoutMode ends in SetWindow, which stores the window size before it forces
 * put_Speed. SetExposure later combines LineLength, ShortestFrame and the family's Rule, so window
 * and speed have to be settled before it. The two families share this path and differ in reset,
 * margins, line lengths and clock.
 */
#include "sonycmos/Model10F6.h"

#include "zarvix_flags.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes3040[2] = {{3040, 2048, 1, 1}, {1520, 1024, 2, 1}};

// The models vary only in the four arguments. The frame buffer holds 3040 x 2048 pixels at two
// bytes, 12451840, plus 7104 bytes. The exposure limits repeat those of Rule3040, so change both
// together.
ModelConstants Constants3040(const char* name, std::uint32_t bayer, std::uint64_t flags, std::uint16_t fan)
{
    ModelConstants k;
    k.name = name;
    k.resolutions = kRes3040;
    k.resolutionCount = 2;
    k.frameBufferSize = 12458944;
    k.maxWidth = 3040;
    k.maxHeight = 2048;
    k.bayer = bayer;
    k.storedFlags = flags;
    k.resolutionRows = 2;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = fan;
    k.gainMax = 5000;
    k.exposureMin = 244;
    k.exposureMax = 1000000000;
    k.exposureDefault = 10000;
    k.pixelSize = 2.4f;
    k.fpgaId = 0x230B;
    k.defaultConversionGain = 1;
    k.transferSize = 0x80000;
    return k;
}

// The frame-length rule both laws share: the shortest frame while lines < F - 7, with the
// shutter F - lines; else the frame stretches to lines + 8 with shutter 8.
ExposureRule Rule3040()
{
    // With F = 2148, 2140 lines still fit the shortest frame with shutter 8, while 2141 lines
    // stretch it to 2149. The cap threshold lies 8 below the 32-bit maximum, so adding the margin
    // cannot wrap. The clock is left for the family's Rule to fill in.
    return ExposureRule{.minimum = 244,
                        .maximum = 1000000000u,
                        .minLines = 1,
                        .shutterMargin = 8,
                        .capThreshold = 0xFFFFFFF7u,
                        .frameCap = 0xFFFFFFFFu,
                        .shortUpTo = 8};
}

} // namespace

// ---- what the six share ----

void CModelI2c3040::ApplyReadoutMode()
{
    // The methods called from here construct a Hold on the same object again, so holds must nest.
    // A ResIndex above 1 writes nothing.
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    if (ResIndex == 0) {
        F(kRegHbd, h);
        for (const I2cWrite& w :
             {I2cWrite{0x300D, static_cast<std::uint8_t>(2 * h)}, I2cWrite{0x3059, static_cast<std::uint8_t>(2 * h)},
              I2cWrite{0x300E, 0}, I2cWrite{0x300F, 0}, I2cWrite{0x3010, 0}, I2cWrite{0x3101, 0x30}})
            I(w.reg, w.value);
        // Switching the readout drops an earlier region: the window goes back to full size, and
        // Width0 and Height0 with it.
        SetWindow(3040, 2048, 0, 0);
    } else if (ResIndex == 1) {
        // The binned readout's word: 1 in high bit depth, else 3.
        F(kRegHbd, h ? 1 : 3);
        for (const I2cWrite& w : {I2cWrite{0x300E, 0x23}, I2cWrite{0x300F, 0}, I2cWrite{0x3010, 1}, I2cWrite{0x300D, 5},
                                  I2cWrite{0x3059, 2}, I2cWrite{0x3101, 0x30}})
            I(w.reg, w.value);
        SetWindow(1520, 1024, 0, 0);
    }
}

// Leaves 0x3007 at 1, so the caller must write 0 once the mode is programmed. ApplyReadoutMode has
// to come after this, because it replaces the 0x3059 value set here, with 0 in the full 8-bit
// readout for example.
void CModelI2c3040::WriteSetUpInHold()
{
    Hold hold(*this);
    for (const I2cWrite& w : {I2cWrite{0x3007, 1}, I2cWrite{0x3004, 0}, I2cWrite{0x3059, 2}, I2cWrite{0x3066, 6},
                              I2cWrite{0x301B, 0x1E}, I2cWrite{0x3015, 0}, I2cWrite{0x3016, 0}, I2cWrite{0x3018, 0}})
        I(w.reg, w.value);
}

// Width and height arrive with the margins already added by SetWindow: the full window is 3056 x
// 2064 for CModel10F6 and 3072 x 2064 for CModel115A.
void CModelI2c3040::WriteCrop3040(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h)
{
    Hold hold(*this);
    I(0x31A5, 1);
    I(0x31A4, 1);
    WriteSensorValues(*this, {{0x319C, x, 2, 0xFF}, {0x31A0, y, 2, 0xFF}, {0x319E, w, 2, 0xFF}, {0x31A2, h, 2, 0xFF}});
}

HRESULT CModelI2c3040::put_BlackLevelHw(std::uint16_t level)
{
    Hold hold(*this);
    const bool hbd = Hbd();
    // Level 100 becomes 400 at full readout in 8 bits and 100 in high depth; binned it becomes
    // 1600 and 25. The division truncates, so binned high-depth levels 0 to 3 give 0.
    const std::uint32_t v = ResIndex == 0 ? (hbd ? level : level * 4u) : (hbd ? level / 4u : level * 16u);
    Sensor().WriteHeldI2c(I2cHeldValue{0x3007, 0x3015, 2, 0x0F}, v);
    return S_OK;
}

// Only the full readout follows the window, through the Height0 that SetWindow last stored: 2048
// rows give 2148 lines, 320 rows give 420.
std::uint32_t CModelI2c3040::ShortestFrame() const
{
    return ResIndex == 1 ? 2200u : (ResIndex != 0 ? 2145u : Height0 + 100u);
}

void CModelI2c3040::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // The shutter in the hold 0x3007, the frame length after its release.
    Sensor().WriteExposureI2c(ComputeExposure(t, LineLength, ShortestFrame(), Rule()));
}

// ---- 0x10F6, 0x100B ----

const ModelConstants& CModel10F6::Constants10F6()
{
    static const ModelConstants c = Constants3040("10F6", 4, 0x81494259ull, 1);
    return c;
}
const ModelConstants& CModel100B::Constants100B()
{
    static const ModelConstants c = Constants3040("100B", 1, 0x81494249ull, 1);
    return c;
}

CModel10F6::CModel10F6(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel10F6(Constants10F6(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}
// Common body of both models, which differ in the constants passed in. OnTransportOpened
// overwrites firmwareRevision_, and InitSensor turns fanSpeed into the word at 0x0C00.
CModel10F6::CModel10F6(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelI2c3040(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Framed images until the camera's own revision byte says otherwise; the fan on by default.
    firmwareRevision_ = 1;
    fanSpeed = 1;
    ApplyHelperDefaults();
}
CModel100B::CModel100B(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel10F6(Constants100B(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

ExposureRule CModel10F6::Rule() const
{
    ExposureRule r = Rule3040();
    // About 31.126, or 43.576 in the full 8-bit readout. The 1.4 matches the one in
    // LineLengthFor's 8-bit width formula, so the two have to change together.
    double k = 31.6 * 0.985;
    // The full readout in 8 bits counts 1.4 times as many lines.
    if (ResIndex == 0 && !Hbd()) k = k * 14 / 10;
    r.clockFactor = k;
    return r;
}

std::uint32_t CModel10F6::LineLengthFor(std::uint16_t s) const
{
    // Besides supplying the fallback length, this keeps s inside the three-entry tables below.
    if (s > 2) return 3750;
    const bool hbd = Hbd();
    if (RecordBit6()) {
        static constexpr std::uint32_t kFull[2][3] = {{784, 588, 392}, {1120, 840, 560}};
        static constexpr std::uint32_t kReduced[3] = {800, 600, 400};
        return ResIndex == 0 ? kFull[hbd ? 1 : 0][s] : kReduced[s];
    }
    if (ResIndex != 0) {
        static constexpr std::uint32_t kReduced[2][3] = {{1600, 1200, 800}, {3200, 2400, 1600}};
        return kReduced[hbd ? 1 : 0][s];
    }
    // From the full window's width: in 8 bits on 28, in high bit depth on 4.
    const double W = Width0;
    if (!hbd) {
        static constexpr double kScale[3] = {2.0, 1.5, 1.0};
        // A width of 3040 at speed 2 gives 4256, already a multiple of 28. A width of 380 at speed
        // 1 gives 798, which is cut to 784.
        const auto v = static_cast<std::uint32_t>(W * 1.4 * kScale[s]);
        return v - v % 28;
    }
    static constexpr double kScale[3] = {4.0, 3.0, 2.0};
    return static_cast<std::uint32_t>(W * kScale[s]) & ~3u;
}

// Order matters: defaults first, since they would overwrite later settings, then set-up and mode
// while 0x3007 is 1, then its release and the start through 0x3000.
void CModel10F6::InitSensor()
{
    Hold hold(*this);
    Wait(30);
    I(0x3009, 1);
    Wait(100);
    Commands().WriteSensorDefaults();
    WriteSetUpInHold();
    ApplyReadoutMode();
    put_Speed(speedLevel, true);
    I(0x3007, 0);
    I(0x3000, 0);
    Wait(25);
    // Comes after the release because SetExposure runs its own 0x3007 hold, and after put_Speed
    // because the line count depends on LineLength.
    SetExposure(1000);
    RunPulse(200);
    F(0x0C00, fanSpeed ? 1 : 0);
}

void CModel10F6::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        // The sensor does the cropping here, with 16 extra columns and rows, so the FPGA window
        // starts at a fixed origin. The FPGA counts width in units of 10 pixels.
        WriteCrop3040(x, y, static_cast<std::uint16_t>(w + 16), static_cast<std::uint16_t>(h + 16));
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 10), h, 1, 22);
        Width0 = w;
        Height0 = h;
    } else if (ResIndex == 1) {
        // Binned, the sensor's crop is left alone and the FPGA cuts the region: x = 200, y = 100
        // becomes start 21, 116.
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 10), h, static_cast<std::uint16_t>(x / 10 + 1),
                        static_cast<std::uint16_t>(y + 16));
        Width1 = w;
        Height1 = h;
    }
    // Forced even at an unchanged speed, and placed after Width0 is stored, because LineLengthFor
    // may derive the line length from that width.
    put_Speed(speedLevel, true);
}

// The column step of 20 is a multiple of SetWindow's 10-pixel unit, so w / 10 loses nothing.
RoiRect CModel10F6::AlignRoi(const RoiRect& in)
{
    if (ResIndex != 0) return RoundRoi(in, 20, 2);
    return AlignRoiCapped(in, 3040, 2048, RoiAlignRule{20, 2, 360, 320});
}

void CModel10F6::SwitchBitDepth()
{
    // No system hold around it.
    Hold hold(*this);
    InitSensor();
    put_Speed(speedLevel, true);
    // InitSensor has reloaded the sensor defaults, so the gain must be written again.
    ReapplyContextGain();
    NotifyParameterChanged();
    Commands().bFX3DMAClear();
}

// Close comes last because the trigger, fan and sensor writes before it still need the open
// device.
void CModel10F6::StopSensor()
{
    Hold hold(*this);
    Trigger(0);
    F(0x0C00, 0);
    I(0x3009, 1);
    Wait(100);
    Close();
}

// ---- 0x115A, 0x11CA, 0x115C, 0x11CC ----

const ModelConstants& CModel115A::Constants115A()
{
    static const ModelConstants c = Constants3040("115A", 1, 0x81484249ull, 0);
    return c;
}
const ModelConstants& CModel11CA::Constants11CA()
{
    // Differs from 0x115A's flags in 0x400 alone, the bit that lets GetTemperature read the
    // camera.
    static const ModelConstants c = Constants3040("11CA", 1, 0x81484649ull, 0);
    return c;
}
const ModelConstants& CModel115C::Constants115C()
{
    static const ModelConstants c = Constants3040("115C", 4, 0x81484259ull, 0);
    return c;
}
const ModelConstants& CModel11CC::Constants11CC()
{
    static const ModelConstants c = Constants3040("11CC", 4, 0x81484659ull, 0);
    return c;
}

CModel115A::CModel115A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel115A(Constants115A(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel115A::CModel115A(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelI2c3040(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}
CModel11CA::CModel11CA(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel115A(Constants11CA(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel115C::CModel115C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel115A(Constants115C(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel11CC::CModel11CC(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel115A(Constants11CC(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

HRESULT CModel115A::GetTemperature(std::int16_t* tenths)
{
    // Only the models with the temperature flag read it (request 40).
    if (!(constants_.storedFlags & FLAG_GETTEMPERATURE)) return CEzusb::GetTemperature(tenths);
    return Sensor().GetTemperatureP(tenths);
}

ExposureRule CModel115A::Rule() const
{
    ExposureRule r = Rule3040();
    // This family gives its clock through clockMHz and leaves clockFactor at its default.
    r.clockMHz = 27;
    return r;
}

std::uint32_t CModel115A::LineLengthFor(std::uint16_t s) const
{
    if (s > 2) return 3750;
    const bool hbd = Hbd();
    if (RecordBit6()) {
        // The high-depth row is not simply twice the 8-bit one: 370 pairs with 735, so the rows
        // cannot be merged into a doubling.
        static constexpr std::uint32_t kFull[2][3] = {{490, 370, 214}, {980, 735, 428}};
        static constexpr std::uint32_t kReduced[3] = {420, 280, 210};
        return ResIndex == 0 ? kFull[hbd ? 1 : 0][s] : kReduced[s];
    }
    // Without bit 6: doubled in high bit depth.
    static constexpr std::uint32_t kTable[2][3] = {{5012, 3500, 2506}, {1176, 770, 588}};
    // The full readout at speed 0 gives 5012, or 10024 in high depth. Unlike CModel10F6, the
    // window's width plays no part.
    return kTable[ResIndex == 0 ? 0 : 1][s] * (hbd ? 2u : 1u);
}

void CModel115A::InitSensor()
{
    Hold hold(*this);
    // The reset comes before the register writes, so the whole set-up is loaded again after it.
    ResetHardware(100);
    I(0x3009, 1);
    Wait(100);
    Commands().WriteSensorDefaults();
    WriteSetUpInHold();
    ApplyReadoutMode();
    I(0x3007, 0);
    I(0x3000, 0);
    Wait(25);
    // Free run starts only in trigger mode 0. No exposure is written here; SwitchBitDepth passes
    // this bring-up to RebringUpGainThenExposure.
    if (triggerMode_ == 0) Trigger(kFreeRun);
}

void CModel115A::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        // This family shifts the crop by 10 columns and widens it by 32, so its FPGA origin is 2,
        // 21 and its binned offsets are 2 and 15. Margins and origins belong together.
        WriteCrop3040(static_cast<std::uint16_t>(x + 10), y, static_cast<std::uint16_t>(w + 32),
                      static_cast<std::uint16_t>(h + 16));
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 10), h, 2, 21);
        Width0 = w;
        Height0 = h;
    } else if (ResIndex == 1) {
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 10), h, static_cast<std::uint16_t>(x / 10 + 2),
                        static_cast<std::uint16_t>(y + 15));
        Width1 = w;
        Height1 = h;
    }
    put_Speed(speedLevel, true);
}

RoiRect CModel115A::AlignRoi(const RoiRect& in)
{
    if (ResIndex != 0) return RoundRoi(in, 80, 2);
    return AlignRoiCapped(in, 3040, 2048, RoiAlignRule{80, 2, 400, 320});
}

void CModel115A::StopSensor()
{
    Hold hold(*this);
    Trigger(0);
    I(0x3009, 1);
    Wait(100);
    Close();
}
