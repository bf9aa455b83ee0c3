/*
 * Brings up the 1280 x 960 sensor over I2C and keeps the FPGA's window, line length and run state
 * in step with it. A resolution change runs the whole bring-up, in which ProgramModeI2cC calls
 * SetWindowI2cC, and that forces put_Speed to renew LineLength. Exposure is computed from
 * LineLength and, at index 0, WindowHeight, so it comes after these. The code branches on ResIndex
 * and Sampling(), and takes the numbers that differ between the two cameras from their VariantI2cC
 * record.
 */
#include "sonycmos/Model110D.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1280[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};

const std::int32_t kWb1280[3] = {456, 256, 456};
// Each group of three sums to 1 within rounding, so a group applied as one row leaves a neutral
// grey unchanged. Keep that sum when changing a coefficient.
const double kMatrix1280[9] = {0.943121, -0.21281, 0.269689,  -0.23624, 1.17042,
                               0.065819, 0.077788, -0.445289, 1.367502};

} // namespace

// The constants the models share; the first model's record.
ModelConstants sonycmos::Constants1280()
{
    // The name, flags, resolution rows and shortest exposure are not set here; each model's own
    // function fills them in.
    ModelConstants k;
    k.resolutions = kRes1280;
    k.resolutionCount = 2;
    k.maxWidth = 1280;
    k.maxHeight = 960;
    k.bayer = 1;
    k.flagByte = 1;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 0;
    k.gainMax = 30000;
    k.exposureMax = 15000000;
    k.exposureDefault = 10000;
    k.pixelSize = 3.75f;
    k.wbGains = kWb1280;
    k.colourMatrix = kMatrix1280;
    k.transferSize = 0x40000;
    k.frameBufferSize = 2461184;
    return k;
}

CModelI2cC::CModelI2cC(const ModelConstants& constants, const VariantI2cC& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), variant_(variant)
{
    // The clock factor is missing from this rule because it depends on readout and sampling;
    // SetExposureI2cC sets it on a copy for each call.
    rule_.minimum = variant.exposureMin;
    rule_.maximum = 15000000;
    rule_.minLines = 1;
    rule_.shutterMargin = 8;
    rule_.shortUpTo = 7;
    rule_.shutterLess = 1;
    rule_.capThreshold = 0xFFFFFFF8u; // lines + 8 would pass 32 bits
    rule_.frameCap = 0xFFFFFFFFu;
}

bool CModelI2cC::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { return InitSensorI2cC(); });
}

bool CModelI2cC::InitSensorI2cC()
{
    Hold hold(*this);
    // The probe comes before the other writes, so a sensor that doesn't answer gets none of the
    // list and ApplyResolution's callback reports false.
    if (!ProbeSensor({{0x3054, 0x67}})) return false;
    I(0x3003, 1);
    Wait(20);
    I(kSensorList1280);
    I(variant_.listTail);
    Wait(10);
    F(kRegHbd, Hbd() ? 1 : 0);
    I(0x3044, variant_.r3044);
    I(0x3054, 0x67);
    I(0x300A, 0);
    I(0x300B, 0);
    ProgramModeI2cC();
    Wait(30);
    I(0x3000, 0);
    Wait(30);
    // This has to follow ProgramModeI2cC, which leaves the LineLength and window size that the
    // exposure is computed from.
    SetExposureI2cC(200);
    RunPulse(300, false, 30, variant_.noTrigger);
    return true;
}

void CModelI2cC::ProgramModeI2cC()
{
    Hold hold(*this);
    // An index above 1 has no mode group, so sensor and FPGA keep their previous programming.
    if (ResIndex > 1) return;
    const ModeGroupI2cC& m = ResIndex == 0 ? variant_.index0 : variant_.index1[Sampling()];
    I(0x3005, m.r3005);
    I(0x3006, m.r3006);
    I(0x3007, m.r3007);
    I(0x3009, m.r3009);
    F(0x2000, 0);
    F(kRegFrameHigh, 0);
    F(kRegFrameLow, 1000);
    // Programming a mode also resets the window to the whole readout at 0, 0, so an earlier region
    // does not survive it.
    SetWindowI2cC(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)), 0,
                  0);
}

void CModelI2cC::SetWindowI2cC(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        // The sensor reads 16 more columns and rows than the frame has, and the FPGA cuts the
        // frame out at a fixed offset. For 1280 x 960 that is 1296 (0x510) by 976 (0x3D0), split
        // into low and high bytes: 0x10 and 5, 0xD0 and 3.
        const auto ch = static_cast<std::uint16_t>(h + 16), cw = static_cast<std::uint16_t>(w + 16);
        I(0x3038, static_cast<std::uint8_t>(y & 0xFF));
        I(0x3039, static_cast<std::uint8_t>((y >> 8) & 3));
        I(0x303A, static_cast<std::uint8_t>(ch & 0xFF));
        I(0x303B, static_cast<std::uint8_t>((ch >> 8) & 3));
        I(0x303C, static_cast<std::uint8_t>(x & 0xFF));
        I(0x303D, static_cast<std::uint8_t>((x >> 8) & 7));
        I(0x303E, static_cast<std::uint8_t>(cw & 0xFF));
        I(0x303F, static_cast<std::uint8_t>((cw >> 8) & 7));
        F(0xA200, static_cast<std::uint16_t>(w >> 2));
        F(0xA400, h);
        F(0xA600, 2);
        F(0xA800, 22);
        // Only index 0 stores the size, since the line length and shortest frame at index 1 do not
        // depend on it.
        WindowWidth = w;
        WindowHeight = h;
    } else {
        // The sensor keeps its mode's window; the FPGA cuts.
        F(0xA200, static_cast<std::uint16_t>(w >> 2));
        // The offsets here carry the region's origin: x = 64, y = 100 gives 18 and 112. Widths and
        // x are in units of 4 columns, so a value that is not a multiple of 4 would lose its
        // remainder.
        F(0xA400, h);
        F(0xA600, static_cast<std::uint16_t>((x >> 2) + 2));
        F(0xA800, static_cast<std::uint16_t>(y + 12));
    }
    // Forced even at the same level, because the line length at index 0 can depend on the width
    // just stored.
    put_Speed(speedLevel, true);
}

RoiRect sonycmos::AlignRoi1280(const RoiRect& in, bool fullReadout)
{
    if (!fullReadout) return RoundRoi(in, 4, 2);
    return AlignRoiRule(in, 1280, 960, RoiAlignRule{4, 2, 320, 120});
}

RoiRect CModelI2cC::AlignRoiI2cC(const RoiRect& in) const { return AlignRoi1280(in, ResIndex == 0); }

int CModelI2cC::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    // The right and bottom edges are exclusive: left 0 and right 640 make a width of 640.
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    SetWindowI2cC(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                  static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

std::uint32_t CModelI2cC::LineLengthI2cC(std::uint16_t s) const
{
    const LineLengthsI2cC& t = variant_.lines;
    const unsigned hbd = Hbd() ? 1u : 0u, sampling = Sampling();
    std::uint32_t v = 408;
    if (s <= 2) {
        // With 0x110D's record at width 1280 and speed 2, bit 6 gives 320 + 88 = 408. Without it,
        // speed 1 gives 1280 x 0.69 + 372 = 1255.2, cut to 1255 before any doubling, so 1252 in
        // 8-bit and 2508 in high bit depth after the final rounding.
        if (RecordBit6())
            v = ResIndex == 0 ? WindowWidth / 4u + t.bit6Index0Add[s] : t.bit6Index1[sampling][s];
        else if (ResIndex == 0)
            v = (1 + hbd) * static_cast<std::uint32_t>(WindowWidth * t.index0Factor[s] + t.index0Add[s]);
        else
            v = (t.index1Doubled[sampling] ? 1 + hbd : 1) * t.index1[sampling][s];
    }
    // The floor applies to index 0 alone, where a narrow window could fall below it: 320 / 4 + 88
    // is 168 and becomes 360. The index 1 tables hold smaller values on purpose of their own, such
    // as 180, which must pass; the last step rounds down to a multiple of 4, so 270 becomes 268.
    if (ResIndex == 0 && v < 360) v = 360;
    return v & ~3u;
}

void CModelI2cC::SetLineLengthI2cC(std::uint16_t s)
{
    Hold hold(*this);
    LineLength = LineLengthI2cC(s);
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CModelI2cC::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLengthI2cC(v); });
}

const ExposureRule& CModelI2cC::RuleI2cC() const { return rule_; }

void CModelI2cC::SetExposureI2cC(std::uint32_t t)
{
    Hold hold(*this);
    ExposureRule rule = rule_;
    rule.clockFactor = ResIndex == 1 ? variant_.clockIndex1[Sampling()] : variant_.clockIndex0;
    // The whole window gives 960 + 40 = 1000, the same frame length ProgramModeI2cC writes; a
    // smaller window allows a shorter frame.
    const std::uint32_t shortest = ResIndex == 1 ? 550u : WindowHeight + 40u;
    Sensor().WriteExposureI2c(ComputeExposure(t, LineLength, shortest, rule), I2cHeldValue{0x3001, 0x3020, 3, 0x01});
}

void CModelI2cC::PLModelHookB(std::uint32_t mode)
{
    if (variant_.sampling) SetSkipModeI2cC(mode);
}

void CModelI2cC::SetSkipModeI2cC(std::uint32_t mode)
{
    Hold hold(*this);
    // Only zero against non-zero counts, so going from 1 to 2 returns here and keeps the stored 1.
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // At the full readout the value waits for the half readout's next programming.
    if (resolutionIndex == 0) return;
    Commands().bSystemInit(0);
    F(kRegRun, 0);
    F(kRegRun, 0);
    SelectResolutionRow();
    if (ResIndex == 1) {
        const ModeGroupI2cC& m = variant_.index1[Sampling()];
        // 0x3007 is left out: both index 1 groups of the record with a sampling choice hold 0x00
        // for it.
        I(0x3005, m.r3005);
        I(0x3006, m.r3006);
        I(0x3009, m.r3009);
        // The sampling picks another line length at the same speed (360 against 720 at speed 0
        // with bit 6), so the write is forced.
        put_Speed(speedLevel, true);
    }
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    Commands().bSystemInit(3);
}

void CModelI2cC::StopSensor()
{
    Hold hold(*this);
    F(kRegRun, 0);
    F(kRegRun, 0);
    I(0x3003, 1);
    Wait(20);
    Close();
}

std::int32_t CModelI2cC::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    const std::uint32_t piece = constants_.transferSize;
    // The test is on the frame's width, not on ResIndex. Both records below leave `wholePieces` at
    // its default of false, so 640-wide frames are read in pieces of 0x20000 and others in
    // 0x40000.
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent,
                                shape.width == 640 && !variant_.wholePieces ? piece / 2 : piece);
}

// ---- the two models ----

const ModelConstants& CModel110D::Constants110D()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants1280();
        k.name = "110D";
        k.storedFlags = 0x81002069ull;
        k.resolutionRows = 3;
        // The same minimum stands in VariantC, from which the exposure rule takes it; change both
        // together.
        k.exposureMin = 14;
        return k;
    }();
    return c;
}

const VariantI2cC& CModel110D::VariantC()
{
    // The values are positional, so a new field in the middle of VariantI2cC would shift those
    // after it; the closing `true` is `noTrigger`. The record is static because the model keeps
    // only a reference to it.
    static const VariantI2cC v{{{0x305C, 0x2C}, {0x305D, 0x10}, {0x305E, 0x2C}, {0x305F, 0x10}},
                               0xE1,
                               14,
                               24.61,
                               {6.1525, 24.61},
                               {0x01, 0x00, 0x40, 0x11},
                               {{0x00, 0x22, 0x00, 0x11}, {0x01, 0x33, 0x00, 0x10}},
                               true,
                               {{496, 220, 88},
                                {{360, 270, 180}, {720, 540, 360}},
                                {1.21, 0.69, 0.46},
                                {372, 372, 372},
                                {{432, 270, 216}, {864, 540, 432}},
                                {false, true}},
                               true};
    return v;
}

CModel110D::CModel110D(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cC(Constants110D(), VariantC(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

const ModelConstants& CModel11F8::Constants11F8()
{
    static const ModelConstants c = [] {
        ModelConstants k = Constants1280();
        k.name = "11F8";
        k.storedFlags = 0x81001049ull;
        k.resolutionRows = 2;
        k.exposureMin = 8;
        return k;
    }();
    return c;
}

const VariantI2cC& CModel11F8::VariantD()
{
    // Sampling() is always 0 for this record, so the first entry of each pair is the one read. The
    // zero factors make the line length without bit 6 independent of the window: 4200 at speed 0,
    // or 8400 in high bit depth.
    static const VariantI2cC v{{{0x305C, 0x20}, {0x305D, 0x10}, {0x305E, 0x20}, {0x305F, 0x10}},
                               0xE0,
                               8,
                               59.05,
                               {29.525, 29.525},
                               {0x00, 0x00, 0x40, 0x10},
                               {{0x00, 0x33, 0x00, 0x10}, {0x00, 0x33, 0x00, 0x10}},
                               false,
                               {{656, 332, 174},
                                {{448, 296, 224}, {448, 296, 224}},
                                {0.0, 0.0, 0.0},
                                {4200, 3152, 2100},
                                {{1920, 1440, 960}, {1920, 1440, 960}},
                                {true, true}},
                               true};
    return v;
}

CModel11F8::CModel11F8(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelI2cC(Constants11F8(), VariantD(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}
