/*
 * Defines two cameras built on the shared 1280 x 960 constants. The first adds only data to an
 * existing I2C body, while the second has its own bring-up, readout modes, window, exposure and
 * bit-depth switch. In the second, ResIndex selects the full or reduced readout, and Binned()
 * splits the reduced one into binned and skipped. ApplyReadoutMode writes the mode and ends in
 * SetWindow, which stores the size and forces the speed; SetExposure then works from LineLength
 * and Rule(). Several methods rewrite register 0x3009 whole, so their values must stay in step.
 */
#include "sonycmos/Model10C1.h"

using namespace sonycmos;

namespace {

const std::int32_t kWb10C1[3] = {457, 256, 457};
// Three rows of three, each summing to 1, so equal red, green and blue inputs stay equal. Keep the
// sums when changing a coefficient.
const double kMatrix10C1[9] = {1.435878,  -0.262339, -0.173539, -0.267113, 1.464192,
                               -0.197079, 0.097605,  -0.607669, 1.510064};

} // namespace

const ModelConstants& CModel10C1::Constants10C1()
{
    static const ModelConstants c = [] {
        // A copy, so the overrides below leave the shared constants alone, while fields not named
        // here follow any change made to them.
        ModelConstants k = Constants1280();
        k.name = "10C1";
        k.storedFlags = 0x81002069ull;
        k.resolutionRows = 3;
        k.exposureMin = 105;
        k.gainMax = 5000;
        k.wbGains = kWb10C1;
        k.colourMatrix = kMatrix10C1;
        k.transferSize = 0x80000;
        return k;
    }();
    return c;
}

const VariantI2cC& CModel10C1::Variant10C1()
{
    static const VariantI2cC v = [] {
        VariantI2cC x = CModel110D::VariantC();
        // The same minimum as in Constants10C1; change both together.
        x.exposureMin = 105;
        x.noTrigger = true;
        x.wholePieces = true;
        return x;
    }();
    return v;
}

CModel10C1::CModel10C1(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cC(Constants10C1(), Variant10C1(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

const ModelConstants& CModel1007::Constants1007()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants1280();
        k.name = "1007";
        k.storedFlags = 0x85492269ull;
        k.resolutionRows = 3;
        k.flagByte = 0;
        k.maxFan = 1;
        k.gainMax = 5000;
        // The exposure limits appear again in Rule(), which is what SetExposure computes with.
        k.exposureMin = 105;
        k.exposureMax = 1000000000;
        k.fpgaId = 0x230A;
        k.wbGains = nullptr;
        k.colourMatrix = nullptr;
        k.transferSize = 0x80000;
        return k;
    }();
    return c;
}

CModel1007::CModel1007(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CSonyI2cModel(Constants1007(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Framed images are expected until the camera's own revision byte says otherwise.
    firmwareRevision_ = 1;
    // The fan's default, before the stored parameters are read over it.
    fanSpeed = 1;
    ApplyHelperDefaults();
}

bool CModel1007::OpenDevice()
{
    // The revision byte right after the open; then the identity at once and every 30 ms.
    return OpenDevicePoll(0, 30, 2000, false);
}

void CModel1007::InitSensor()
{
    Hold hold(*this);
    // StopSensor ends with the same write and wait.
    I(0x3003, 1);
    Wait(10);
    // The 40-pair table: the sensor's 36 and 0x110D's last four.
    I(kSensorList1280);
    I(CModel110D::VariantC().listTail);
    Wait(10);
    for (const I2cWrite& w : {I2cWrite{0x3054, 0x67}, I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x300E, 0}})
        I(w.reg, w.value);
    // Comes after the register tables, since it overwrites mode registers, and before the
    // exposure, which depends on the window and line length it sets.
    ApplyReadoutMode();
    put_Speed(speedLevel, true);
    I(0x3000, 0);
    Wait(25);
    SetExposure(1000);
    // The sensor runs freely for a moment so that the new settings pass through it, then stops. It
    // is started again only when triggerMode_ is 0; otherwise it waits for a trigger.
    Trigger(kFreeRun);
    Wait(100);
    // WriteReducedSensor left 0x12 or 0x02 here. The binned readout moves to 0x11 or 0x01 only
    // once frames have run; bit 4 carries the conversion gain in both pairs.
    if (ResIndex == 1 && Binned()) I(0x3009, get_ConversionGain() ? 0x11 : 0x01);
    Wait(25);
    Trigger(0);
    if (triggerMode_ == 0) Trigger(kFreeRun);
    // The fan word: any nonzero fanSpeed switches it on, and StopSensor writes 0.
    F(0x0C00, fanSpeed ? 1 : 0);
}

void CModel1007::WriteReducedSensor()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    const bool cg = get_ConversionGain() != 0;
    I(0x3007, 0);
    if (Binned()) {
        I(0x3005, 0);
        // Bit 0 is set whatever the bit depth, unlike the skipped readout, where it follows Hbd().
        // put_BlackLevelHw reads this bit back to choose its scale.
        I(0x3044, 0xE1);
        I(0x3006, 0x22);
        I(0x3009, cg ? 0x12 : 0x02);
    } else {
        I(0x3005, h);
        I(0x3044, static_cast<std::uint8_t>(0xE0 + h));
        I(0x3006, 0x33);
        I(0x3009, cg ? 0x10 : 0);
    }
}

// Handles ResIndex 0 and 1; any other value writes nothing. SetWindow comes last, as it forces the
// speed for the mode just written.
void CModel1007::ApplyReadoutMode()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    if (ResIndex == 0) {
        F(0x2000, 0);
        Wait(10);
        I(0x3006, 0);
        I(0x3007, 0x40);
        F(kRegHbd, h);
        I(0x3005, h);
        I(0x3044, static_cast<std::uint8_t>(0xE0 + h));
        // Low bit for high bit depth, bit 4 for conversion gain: both together give 0x11.
        I(0x3009, static_cast<std::uint8_t>(h + (get_ConversionGain() ? 0x10 : 0)));
        SetWindow(1280, 960, 0, 0);
    } else if (ResIndex == 1) {
        F(0x2000, 0);
        Wait(10);
        if (!Binned()) F(kRegHbd, h);
        F(0x2000, 0);
        WriteReducedSensor();
        // The binned readout's words: 1 in high bit depth, else 3.
        if (Binned()) F(kRegHbd, h ? 1 : 3);
        SetWindow(640, 480, 0, 0);
    }
}

// Rewrites the current mode with the stream stopped. Only the reduced readout has its registers
// sent again; both modes then get a short free run and a DMA clear.
void CModel1007::ReapplyMode()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    Commands().bSystemInit(0);
    if (resolutionIndex != 0) SelectResolutionRow();
    if (ResIndex == 1) {
        if (!Binned()) F(kRegHbd, h);
        WriteReducedSensor();
        if (Binned()) {
            F(kRegHbd, h ? 1 : 3);
            SetExposure(1000);
            Wait(25);
            I(0x3009, get_ConversionGain() ? 0x11 : 0x01);
            Wait(25);
        }
    }
    // A temporary short exposure, so that frames with the new settings pass during the wait. The
    // DMA clear drops them before normal running resumes.
    SetExposure(1000);
    Trigger(kFreeRun);
    Wait(100);
    Trigger(0);
    Commands().bFX3DMAClear();
    if (triggerMode_ == 0) Trigger(kFreeRun);
    // The speed again, which writes the real exposure back.
    put_Speed(speedLevel, true);
    Commands().bSystemInit(3);
}

void CModel1007::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        // The sensor crops 16 more than the image each way: 1280 x 960 is sent as 1296 x 976. The
        // offset goes to the sensor, so the FPGA start stays at 8, 22.
        WriteSensorValues(
            *this,
            {{0x3038, y, 2, 0x03}, {0x303A, h + 16u, 2, 0x03}, {0x303C, x, 2, 0x07}, {0x303E, w + 16u, 2, 0x07}});
        WriteFpgaWindow(w, h, 8, 22);
        Width0 = w;
        Height0 = h;
    } else if (ResIndex == 1) {
        // Here the FPGA alone crops, so x = 100, y = 50 starts at 108, 62. Widths are passed in
        // pixels, not in units.
        WriteFpgaWindow(w, h, static_cast<std::uint16_t>(x + 8), static_cast<std::uint16_t>(y + 12));
        Width1 = w;
        Height1 = h;
    } else {
        return;
    }
    put_Speed(speedLevel, true);
}

std::uint32_t CModel1007::LineLengthFor(std::uint16_t s) const
{
    // The tables have three speeds, so a higher one must not reach the indexing below.
    if (s > 2) return 600;
    const bool hbd = Hbd();
    // [record bit 6 set, clear] of the reduced readout: skipped in high bit depth, skipped in
    // 8 bits, binned.
    static constexpr std::uint32_t kReduced[2][3][3] = {{{720, 540, 360}, {432, 324, 216}, {360, 270, 180}},
                                                        {{2160, 1620, 1080}, {1080, 828, 540}, {360, 270, 180}}};
    static constexpr std::uint32_t kFullBit6[2][3] = {{960, 720, 480}, {800, 600, 400}};
    static constexpr double kFullFactor[3] = {3.6, 2.7, 1.8};
    const unsigned row = RecordBit6() ? 0 : 1;
    if (ResIndex != 0) return kReduced[row][Binned() ? 2 : (hbd ? 0 : 1)][s];
    if (row == 0) return kFullBit6[hbd ? 1 : 0][s];
    // From the window width: truncated, down to a multiple of 4, and in 8 bits of 6 as well.
    std::uint32_t v = static_cast<std::uint32_t>(Width0 * kFullFactor[s]) & ~3u;
    if (!hbd) v -= v % 6;
    return v;
}

ExposureRule CModel1007::Rule() const
{
    const bool hbd = Hbd();
    const double k =
        ResIndex == 0 ? (hbd ? 24.537596 : 58.89378) : (Binned() ? 6.134399 : (hbd ? 24.537596 : 29.44196));
    return ExposureRule{.minimum = 105,
                        .maximum = 1000000000u,
                        .minLines = 1,
                        .shutterMargin = 8,
                        .capThreshold = 0xFFFFFFF8u,
                        .frameCap = 0xFFFFFFFFu,
                        .clockFactor = k,
                        .shortUpTo = 7,
                        .shutterLess = 1};
}

void CModel1007::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // The reduced readout has a fixed shortest frame, whatever its window; the full one follows
    // its height, 1000 lines for 960.
    const std::uint32_t shortest = ResIndex == 1 ? 550u : (ResIndex != 0 ? 1100u : Height0 + 40u);
    // The hold is released before the frame length goes to the FPGA.
    Sensor().WriteExposureI2c(ComputeExposure(t, LineLength, shortest, Rule()), I2cHeldValue{0x3001, 0x3020, 3, 0x01});
}

HRESULT CModel1007::PLModelHookC(std::uint8_t code)
{
    Hold hold(*this);
    const bool on = code != 0;
    // 0x3009 is written whole, so the low bit must be repeated along with the gain. It is set for
    // the binned readout and for the full one in high bit depth, matching the values the mode
    // methods leave.
    const bool withWidthBit = (ResIndex != 0 && Binned()) || (ResIndex == 0 && Hbd());
    I(0x3009, withWidthBit ? (on ? 0x11 : 0x01) : (on ? 0x10 : 0));
    return S_OK;
}

HRESULT CModel1007::put_BlackLevelHw(std::uint16_t level)
{
    Hold hold(*this);
    // The sensor's output width bit: a failed read counts as 0, a bad status only traces.
    std::uint8_t value = 0, status = 0;
    if (!Commands().bFX3ReadSonyI2C(0x3044, &value, &status)) value = 0;
    const bool wide = (value & 1) != 0;
    // Scales the level to the sensor's width, not the transfer's. In 8-bit, a level of 40 becomes
    // 640 when wide and 160 when not; in high bit depth it becomes 40 or 10.
    const std::uint32_t v = Hbd() ? (wide ? level : level / 4u) : (wide ? level * 16u : level * 4u);
    Sensor().WriteHeldI2c(I2cHeldValue{0x3001, 0x300A, 2, 0x01}, v);
    return S_OK;
}

void CModel1007::SwitchBitDepth()
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    bSysFini();
    Wait(20);
    Commands().bSystemInit(3);
    Wait(20);
    // The whole bring-up is repeated, because the mode registers, line length and exposure factor
    // depend on the bit depth. It rewrites the sensor tables, so the gain is sent again
    // afterwards.
    InitSensor();
    put_Speed(speedLevel, true);
    ReapplyContextGain();
    NotifyParameterChanged();
    Commands().bFX3DMAClear();
}

void CModel1007::StopSensor()
{
    Hold hold(*this);
    Trigger(0);
    F(0x0C00, 0);
    I(0x3003, 1);
    Wait(10);
    // Last, because the writes above need the device open.
    Close();
}
