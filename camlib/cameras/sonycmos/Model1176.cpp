/*
 * Programs single-size Sony sensors over I2C together with the FPGA window that receives their
 * picture. A constructor hands the model's constants and CompactI2c to the base; InitSensor then
 * writes the register lists, calls SetWindow for the full size, starts the sensor and, outside
 * trigger mode, sets it running freely. SetWindow stores WindowHeight and applies the speed again,
 * and SetExposure works from LineLength and WindowHeight, so window and speed have to be settled
 * before an exposure is right. The high-bit-depth flag picks register values and line lengths
 * throughout, which is why a depth switch has to rewrite both.
 */
#include "sonycmos/Model1176.h"

#include <cmath>

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes720[1] = {{720, 540, 1, 1}};
const ModelResolutionEntry kRes1080[1] = {{1920, 1080, 1, 1}};

// The constants every single-resolution member shares; the rest per model.
ModelConstants CompactConstants(const char* name, const ModelResolutionEntry* res, std::uint32_t bayer,
                                std::uint64_t flags, float pixel, std::uint16_t identity)
{
    // Fields not set below keep ModelConstants' own defaults. The res pointer is stored, not the
    // entries, so the table must have static lifetime and at least one entry.
    ModelConstants k;
    k.name = name;
    k.resolutions = res;
    k.resolutionCount = 1;
    k.maxWidth = res[0].width;
    k.maxHeight = res[0].height;
    k.bayer = bayer;
    k.storedFlags = flags;
    k.resolutionRows = 1;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 0;
    k.gainMax = 5000;
    k.gainDefault = 100;
    k.exposureMax = 1000000000;
    k.pixelSize = pixel;
    k.fpgaId = identity;
    k.defaultConversionGain = 1;
    k.flagByte = 0;
    k.transferSize = 0x80000;
    // The width alone picks the size-dependent values, and a width other than 720 gets those of
    // 1920 x 1080; a third size needs its own branch. Both buffers exceed two bytes a pixel: 720 x
    // 540 x 2 = 777600 against 780064, and 1920 x 1080 x 2 = 4147200 against 4152064.
    if (res[0].width == 720) {
        k.frameBufferSize = 780064;
        k.exposureMin = 100;
        k.exposureDefault = 1000;
    } else {
        k.frameBufferSize = 4152064;
        k.exposureMin = 244;
        k.exposureDefault = 10000;
    }
    return k;
}

// The 720 x 540 sensor's shutter (20 bits) in its hold 0x3008; gain (9 bits) and black level
// (12 bits) in the same hold.
constexpr I2cHeldValue kShutter1176{0x3008, 0x308D, 3, 0x0F};
// The last two fields are the byte count and the mask of the top byte, which together give the
// width: 2 bytes with mask 0x01 make 8 + 1 = 9 bits, 3 bytes with 0x0F make 8 + 8 + 4 = 20.
constexpr I2cHeldValue kGain1176{0x3008, 0x3204, 2, 0x01};
constexpr I2cHeldValue kBlack1176{0x3008, 0x3254, 2, 0x0F};
// The 1920 x 1080 sensors' shutter (18 bits) in the hold 0x3001.
constexpr I2cHeldValue kShutter1080{0x3001, 0x3020, 3, 0x03};

// The 2.9 um sensor's list, written at every bring-up.
constexpr I2cWrite kList115E[41] = {
    {0x300F, 0x00}, {0x3010, 0x21}, {0x3012, 0x64}, {0x3016, 0x09}, {0x3070, 0x02}, {0x3071, 0x11}, {0x309B, 0x10},
    {0x309C, 0x22}, {0x30A2, 0x02}, {0x30A6, 0x20}, {0x30A8, 0x20}, {0x30AA, 0x20}, {0x30AC, 0x20}, {0x30B0, 0x43},
    {0x3119, 0x9E}, {0x311C, 0x1E}, {0x311E, 0x08}, {0x3128, 0x05}, {0x313D, 0x83}, {0x3150, 0x03}, {0x317E, 0x00},
    {0x32B8, 0x50}, {0x32B9, 0x10}, {0x32BA, 0x00}, {0x32BB, 0x04}, {0x32C8, 0x50}, {0x32C9, 0x10}, {0x32CA, 0x00},
    {0x32CB, 0x04}, {0x332C, 0xD3}, {0x332D, 0x10}, {0x332E, 0x0D}, {0x3358, 0x06}, {0x3359, 0xE1}, {0x335A, 0x11},
    {0x3360, 0x1E}, {0x3361, 0x61}, {0x3362, 0x10}, {0x33B0, 0x50}, {0x33B2, 0x1A}, {0x33B3, 0x04}};

} // namespace

// ---- the compact object ----

CModelI2cCompact::CModelI2cCompact(const ModelConstants& constants, const CompactI2c& compact,
                                   const ModelRecord* record, const char* deviceId, const char* helperKey,
                                   bool openFlagA, bool openFlagB)
    : CSonyI2cModel(constants, record, deviceId, helperKey, openFlagA, openFlagB),
      WindowHeight(static_cast<std::uint16_t>(constants.resolutions[0].height)), compact_(compact)
{
    // A starting value, so that an exposure worked out before a speed is applied has a line length
    // to use. The compact_ member is a reference, so the CompactI2c passed in must outlive the
    // camera; the callers here pass statics.
    LineLength = compact.lineLength;
}

RoiRect CModelI2cCompact::AlignRoi(const RoiRect& in) { return AlignRoiCapped(in, Width(), Height(), compact_.roi); }

// ---- 0x1176, 0x1178 ----

const ModelConstants& CModel1176::Constants1176()
{
    static const ModelConstants c = CompactConstants("1176", kRes720, 1, 0x81482649ull, 6.9f, 0x287A);
    return c;
}
const CompactI2c& CModel1176::Compact1176()
{
    static const CompactI2c c{246, RoiAlignRule{4, 4, 260, 32}, 11};
    return c;
}
const ModelConstants& CModel1178::Constants1178()
{
    static const ModelConstants c = CompactConstants("1178", kRes720, 4, 0x81482659ull, 6.9f, 0x287A);
    return c;
}
const CompactI2c& CModel1178::Compact1178()
{
    // Same line length and region rule as Compact1176; the FPGA window starts at 12 instead of 11.
    static const CompactI2c c{246, RoiAlignRule{4, 4, 260, 32}, 12};
    return c;
}

CModel1176::CModel1176(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1176(Constants1176(), Compact1176(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Called here and not in the protected constructor, because CModel1178 builds through that one
    // and makes the call in its own body.
    ApplyHelperDefaults();
}
CModel1176::CModel1176(const ModelConstants& constants, const CompactI2c& compact, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelI2cCompact(constants, compact, record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel1178::CModel1178(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1176(Constants1178(), Compact1178(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

const ExposureRule& CModel1176::Rule()
{
    // The minimum and maximum repeat exposureMin and exposureMax from CompactConstants, so change
    // them together. The threshold is the cap less the margin, 0xFFFFFFFF - 15 = 0xFFFFFFF0: one
    // line more, and adding the margin would wrap a 32-bit count to zero.
    static const ExposureRule r{.minimum = 100,
                                .maximum = 1000000000u,
                                .clockMHz = 72,
                                .minLines = 1,
                                .shutterMargin = 15,
                                .capThreshold = 0xFFFFFFF0u,
                                .frameCap = 0xFFFFFFFFu,
                                .shortUpTo = 16};
    return r;
}

std::uint32_t CModel1176::LineLengthFor(std::uint16_t s) const
{
    // [row without bit 6][high bit depth][speed]
    static constexpr std::uint32_t kLines[2][2][3] = {{{936, 468, 234}, {1536, 768, 384}},
                                                      {{2944, 1936, 1472}, {5888, 3872, 2944}}};
    // A speed above 2 would index past the table. It gets the shortest entry, whatever the depth
    // or record.
    if (s > 2) return 234;
    // The first index is 0 when the record has bit 6. With that bit, high bit depth and speed 1
    // this reads kLines[0][1][1] = 768.
    return kLines[RecordBit6() ? 0 : 1][Hbd() ? 1 : 0][s];
}

void CModel1176::SetExposure(std::uint32_t t)
{
    // The frame is the window plus 46 lines, so 540 rows give 586. The result reflects LineLength
    // and WindowHeight as they stand now; an exposure computed before either changes is out of
    // date.
    Hold hold(*this);
    Sensor().WriteShutterAndFrameI2c(ComputeExposure(t, LineLength, WindowHeight + 46u, Rule()), kShutter1176);
}

HRESULT CModel1176::put_ExpoAGain(std::uint16_t percent) { return Sensor().SetGainTenthDbI2c(percent, kGain1176); }

HRESULT CModel1176::put_BlackLevelHw(std::uint16_t level)
{
    // The level as given, whatever the depth.
    Sensor().WriteHeldI2c(kBlack1176, level);
    return S_OK;
}

void CModel1176::WriteReadoutList()
{
    // InitSensor calls this while it has a Hold of its own, so Hold must allow nesting on the same
    // camera.
    Hold hold(*this);
    // Registers 0x300C and 0x3016 take 2 at normal depth and 1 at high bit depth. The casts are
    // needed because 2 - h is an int, which braces will not narrow to a byte.
    const std::uint8_t h = Hbd() ? 1 : 0;
    for (const I2cWrite& w :
         {I2cWrite{0x300C, static_cast<std::uint8_t>(2 - h)}, I2cWrite{0x300D, 0x28}, I2cWrite{0x3010, 0x4A},
          I2cWrite{0x3011, 0x02}, I2cWrite{0x3016, static_cast<std::uint8_t>(2 - h)}, I2cWrite{0x30AF, 0x0D},
          I2cWrite{0x3182, static_cast<std::uint8_t>(h ? 4 : 1)}, I2cWrite{0x321A, 0}})
        I(w.reg, w.value);
}

void CModel1176::InitSensor()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    Wait(100);
    F(kRegHbd, h);
    for (const I2cWrite& w :
         {I2cWrite{0x3089, 0x80}, I2cWrite{0x308A, 0x0F}, I2cWrite{0x308B, 0x80}, I2cWrite{0x308C, 0x0C}})
        I(w.reg, w.value);
    WriteReadoutList();
    for (const I2cWrite& w : {I2cWrite{0x3005, 0x21}, I2cWrite{0x300C, static_cast<std::uint8_t>(2 - h)},
                              I2cWrite{0x3016, static_cast<std::uint8_t>(2 - h)}, I2cWrite{0x301B, 0},
                              I2cWrite{0x301C, 0x30}, I2cWrite{0x3254, 0}, I2cWrite{0x3255, 0}, I2cWrite{0x3022, 0xF0},
                              I2cWrite{0x3212, 0x09}, I2cWrite{0x3036, 0xF0}, I2cWrite{0x3300, 0x03}})
        I(w.reg, w.value);
    // The window is programmed before 0x3000 goes to 0, the value that starts the sensor;
    // StopSensor writes 1 there.
    SetWindow(720, 540, 0, 0);
    I(0x3000, 0);
    Wait(25);
    // In a trigger mode the sensor is left waiting here, without a free run.
    if (triggerMode_ == 0) Trigger(kFreeRun);
}

void CModel1176::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // Stored before put_Speed below, so an exposure computed from here on uses the new height.
    WindowHeight = h;
    // The sensor's size registers take a margin on top of the picture: the full window writes 720
    // + 16 = 736 and 540 + 8 = 548. The position goes in without an offset.
    WriteSensorValues(
        *this, {{0x3310, x, 2, 0x1F}, {0x3312, y, 2, 0x0F}, {0x3314, w + 16u, 2, 0x1F}, {0x3316, h + 8u, 2, 0x0F}});
    // The FPGA counts width in units of four pixels, 720 / 4 = 180. The division drops a
    // remainder, so the width should be a multiple of 4.
    WriteCompactFpgaWindow(static_cast<std::uint16_t>(w / 4), h);
    put_Speed(speedLevel, true);
}

void CModel1176::SwitchBitDepth()
{
    // Only the readout's sample width changes; no bring-up.
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    // The register changes and the DMA clear all fall between this bSystemInit(0) and the
    // bSystemInit(3) at the end.
    Commands().bSystemInit(0);
    // Sets the sensor's register hold, released by the 0 below, so that the three width registers
    // change together and no frame is read with a mixture of depths.
    I(0x3008, 1);
    F(kRegHbd, h);
    I(0x3182, h ? 4 : 1);
    I(0x300C, static_cast<std::uint8_t>(2 - h));
    I(0x3016, static_cast<std::uint8_t>(2 - h));
    I(0x3008, 0);
    // The line length depends on the depth, so the speed is applied again even though its level is
    // the same: at speed 2 with record bit 6, LineLengthFor goes from 234 to 384 when high bit
    // depth comes on.
    put_Speed(speedLevel, true);
    Commands().bFX3DMAClear();
    Commands().bSystemInit(3);
}

HRESULT CModel1176::GetTemperature(std::int16_t* tenths)
{
    std::uint8_t low = 0, high = 0, lowStatus = 0, highStatus = 0;
    {
        // The inner braces release the Hold before the arithmetic. On either E_FAIL path the
        // caller's value is left untouched.
        Hold hold(*this);
        I(0x301D, 1);
        I(0x301D, 0);
        // The low byte is kept whatever its status says (the transport traces a bad one); a
        // failed transfer leaves no value to keep.
        if (!Commands().bFX3ReadSonyI2C(0x301E, &low, &lowStatus)) return E_FAIL;
        // Unlike the low byte, the high byte counts only with status 8, since an error in it would
        // shift the reading by 256 steps or more.
        if (!Commands().bFX3ReadSonyI2C(0x301F, &high, &highStatus) || highStatus != 8) return E_FAIL;
    }
    const std::uint32_t raw = high * 256u + low;
    // Falls by 0.304 degrees a step. High 2 and low 188 make raw 700, so 246.312 - 212.8 = 33.512
    // degrees, stored as 335 tenths after the cast cuts the fraction. A null pointer still
    // performs the reads and returns S_OK.
    if (tenths) *tenths = static_cast<std::int16_t>((246.312 - raw * 0.304) * 10.0);
    return S_OK;
}

void CModel1176::StopSensor()
{
    Hold hold(*this);
    // Undoes the end of InitSensor in reverse: trigger off first, then 0x3000 to its stopped
    // value. Close comes after the last register write.
    Trigger(0);
    I(0x3000, 1);
    Close();
}

// ---- the 1920 x 1080 models ----

const ExposureRule& CModelI2c1080::Rule()
{
    // As in CModel1176::Rule, the threshold is the cap less the margin, here 0xFFFFFFFF - 8 =
    // 0xFFFFFFF7, and the limits match CompactConstants. The clock is given as a factor instead of
    // in MHz.
    static const ExposureRule r{.minimum = 244,
                                .maximum = 1000000000u,
                                .minLines = 1,
                                .shutterMargin = 8,
                                .capThreshold = 0xFFFFFFF7u,
                                .frameCap = 0xFFFFFFFFu,
                                .clockFactor = 36.923,
                                .shortUpTo = 8};
    return r;
}

std::uint32_t CModelI2c1080::LineLengthFor(std::uint16_t s) const
{
    // [speed][high bit depth]; a row without bit 6 runs eight times as long.
    static constexpr std::uint32_t kLines[3][2] = {{520, 1080}, {360, 730}, {260, 540}};
    // A speed above 2 gets the longest entry, and the factor of eight still applies to it. Speed 2
    // at normal depth gives 260 with bit 6 and 260 x 8 = 2080 without.
    const std::uint32_t v = s > 2 ? 1080 : kLines[s][Hbd() ? 1 : 0];
    return RecordBit6() ? v : v * 8;
}

void CModelI2c1080::SetExposure(std::uint32_t t)
{
    // The frame is the window plus 40 lines, 1120 for the full 1080 rows.
    Hold hold(*this);
    Sensor().WriteShutterAndFrameI2c(ComputeExposure(t, LineLength, WindowHeight + 40u, Rule()), kShutter1080);
}

HRESULT CModelI2c1080::PLModelHookC(std::uint8_t code)
{
    Hold hold(*this);
    // Register 0x3009 carries both the conversion gain (0x10) and the depth (bit 0), so the depth
    // has to be written again with the gain or it would be lost. A nonzero code at high bit depth
    // writes 0x11.
    I(0x3009, static_cast<std::uint8_t>((code ? 0x10 : 0) + (Hbd() ? 1 : 0)));
    return S_OK;
}

void CModelI2c1080::SwitchBitDepth()
{
    // InitSensor is virtual, so the model's own bring-up runs. It also programs the full 1920 x
    // 1080 window, whatever region was in use before.
    RebringUpGainThenExposure([this] { InitSensor(); });
}

// ---- 0x115E, 0x1160 ----

const ModelConstants& CModel115E::Constants115E()
{
    static const ModelConstants c = CompactConstants("115E", kRes1080, 1, 0x85482649ull, 2.9f, 0x290A);
    return c;
}
const ModelConstants& CModel1160::Constants1160()
{
    static const ModelConstants c = CompactConstants("1160", kRes1080, 4, 0x85482659ull, 2.9f, 0x290A);
    return c;
}

namespace {
// Starting line length, region rule and FPGA vertical start. CModel1160 shares the first entry
// with CModel115E through the protected constructor.
const CompactI2c kCompact115E{1008, RoiAlignRule{8, 2, 320, 120}, 13};
const CompactI2c kCompact117A{1008, RoiAlignRule{8, 2, 400, 304}, 17};
} // namespace

CModel115E::CModel115E(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel115E(Constants115E(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}
CModel115E::CModel115E(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelI2c1080(constants, kCompact115E, record, deviceId, helperKey, openFlagA, openFlagB)
{
}
CModel1160::CModel1160(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel115E(Constants1160(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

HRESULT CModel115E::put_ExpoAGain(std::uint16_t percent)
{
    // 0.3 dB steps, eight bits, without a hold.
    Hold hold(*this);
    // Decibels are 20 log10(percent / 100), and dividing by 0.3 gives the 200 / 3. A gain of 200
    // percent is 6.02 dB, so the code is 20.07, written as 20. Zero percent is read as 100, which
    // gives code 0.
    const double code = 200.0 * std::log10((percent ? percent : 100) / 100.0) / 3.0;
    // Below 100 percent the logarithm is negative; it is clamped to 0 first because converting a
    // negative double to unsigned is undefined.
    I(0x3014, static_cast<std::uint8_t>(static_cast<std::uint32_t>(code > 0 ? code : 0) & 0xFF));
    return S_OK;
}

void CModel115E::InitSensor()
{
    Hold hold(*this);
    Wait(100);
    I(0x3003, 1);
    Wait(10);
    for (const I2cWrite& w :
         {I2cWrite{0x305C, 0x18}, I2cWrite{0x305D, 0x00}, I2cWrite{0x305E, 0x20}, I2cWrite{0x305F, 0x01},
          I2cWrite{0x315E, 0x1A}, I2cWrite{0x3164, 0x1A}, I2cWrite{0x3480, 0x49}})
        I(w.reg, w.value);
    Wait(10);
    // The list shares no register with ApplyReadoutMode, so the depth-dependent values written
    // next do not override any of it.
    I(kList115E);
    ApplyReadoutMode();
    // The order matters: 0x3000 is last, so the sensor starts with its window and readout mode
    // already in place.
    for (const I2cWrite& w : {I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x300E, 0}, I2cWrite{0x3000, 0}})
        I(w.reg, w.value);
    Wait(30);
    if (triggerMode_ == 0) Trigger(kFreeRun);
}

void CModel115E::ApplyReadoutMode()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    I(0x3007, 0x40);
    // From here to kRegHbd the values follow the same h and belong together; changing one alone
    // would leave the sensor and the receiving side at different depths.
    I(0x3005, h);
    I(0x3129, h ? 0 : 0x1D);
    I(0x317C, h ? 0 : 0x12);
    I(0x31EC, h ? 0x0E : 0x37);
    I(0x3046, static_cast<std::uint8_t>(0xF0 + h));
    I(0x3009, static_cast<std::uint8_t>(h + (get_ConversionGain() ? 0x10 : 0)));
    F(kRegHbd, h);
    // Always the full size, so a smaller region has to be programmed again after this call.
    SetWindow(1920, 1080, 0, 0);
}

void CModel115E::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowHeight = h;
    // The margins are 8 rows on the top and the height and 32 columns on the width: the full
    // window writes 1088 and 1952. Mask 0x07 leaves 11 bits, so a value must stay below 2048.
    WriteSensorValues(
        *this,
        {{0x303C, y + 8u, 2, 0x07}, {0x303E, h + 8u, 2, 0x07}, {0x3040, x, 2, 0x07}, {0x3042, w + 32u, 2, 0x07}});
    // Units of eight pixels here, 1920 / 8 = 240, so the width should be a multiple of 8.
    WriteCompactFpgaWindow(static_cast<std::uint16_t>(w / 8), h);
    put_Speed(speedLevel, true);
}

// ---- 0x117A ----

const ModelConstants& CModel117A::Constants117A()
{
    static const ModelConstants c = CompactConstants("117A", kRes1080, 1, 0x85482649ull, 3.75f, 0x385A);
    return c;
}

CModel117A::CModel117A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2c1080(Constants117A(), kCompact117A, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

void CModel117A::InitSensor()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    Wait(100);
    I(0x3003, 1);
    Wait(10);
    // Register 0x305C depends on the depth and is set this early in the bring-up, so a depth
    // switch on this model runs InitSensor from the start.
    for (const I2cWrite& w : {I2cWrite{0x305C, static_cast<std::uint8_t>(h ? 0x18 : 0x28)}, I2cWrite{0x305D, 0},
                              I2cWrite{0x305E, 0x20}, I2cWrite{0x305F, 0}})
        I(w.reg, w.value);
    Wait(10);
    for (const I2cWrite& w :
         {I2cWrite{0x310B, 0x07}, I2cWrite{0x3110, 0x12}, I2cWrite{0x31ED, 0x38}, I2cWrite{0x3007, 0x40},
          I2cWrite{0x3005, h}, I2cWrite{0x3044, static_cast<std::uint8_t>(0xF0 + h)},
          I2cWrite{0x3009, static_cast<std::uint8_t>(h + (get_ConversionGain() ? 0x10 : 0))}})
        I(w.reg, w.value);
    F(kRegHbd, h);
    // Must follow the depth values above, since put_Speed inside it picks a line length by depth,
    // and precede the write to 0x3000 that starts the sensor.
    SetWindow(1920, 1080, 0, 0);
    for (const I2cWrite& w : {I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x300E, 0}, I2cWrite{0x3000, 0}})
        I(w.reg, w.value);
    Wait(30);
    if (triggerMode_ == 0) Trigger(kFreeRun);
}

void CModel117A::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowHeight = h;
    // Same margins as CModel115E but other addresses: 0x303C is the left edge here and the top
    // there, and 0x303E the width here and the height there, so the two lists cannot be exchanged.
    WriteSensorValues(
        *this,
        {{0x3038, y + 8u, 2, 0x07}, {0x303A, h + 8u, 2, 0x07}, {0x303C, x, 2, 0x07}, {0x303E, w + 32u, 2, 0x07}});
    WriteCompactFpgaWindow(static_cast<std::uint16_t>(w / 8), h);
    put_Speed(speedLevel, true);
}
