/*
 * Serves two models of one chip with the same code, their differences held in a HoldBVariant
 * passed to a shared constructor. At full resolution the sensor itself cuts the window; in the
 * sampled mode it is left alone and the FPGA cuts. SetWindow records how far the window falls
 * short of the full size, and LineLengthFor and put_ExpoTime shorten the line and the frame by
 * those amounts. The sampling choice also changes the pixel clock used for exposure, so a switch
 * has to be followed by a new exposure.
 */
#include "cmos/Model110F.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes110F[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};

// Chip B's fixed bring-up list.
constexpr SensorWrite kListHoldB[] = {
    {0x300F, 0x00}, {0x3012, 0x2C}, {0x3013, 0x01}, {0x3016, 0x09}, {0x301D, 0xC2}, {0x3070, 0x02},
    {0x3071, 0x01}, {0x309E, 0x22}, {0x30A5, 0xFB}, {0x30A6, 0x02}, {0x30B3, 0xFF}, {0x30B4, 0x01},
    {0x30B5, 0x42}, {0x30B8, 0x10}, {0x30C2, 0x01}, {0x310F, 0x0F}, {0x3110, 0x0E}, {0x3111, 0xE7},
    {0x3112, 0x9C}, {0x3113, 0x83}, {0x3114, 0x10}, {0x3115, 0x42}, {0x3128, 0x1E}, {0x31ED, 0x38},
    {0x320C, 0xCF}, {0x324C, 0x40}, {0x324D, 0x03}, {0x3261, 0xE0}, {0x3262, 0x02}, {0x326E, 0x2F},
    {0x326F, 0x30}, {0x3270, 0x03}, {0x3298, 0x00}, {0x329A, 0x12}, {0x329B, 0xF1}, {0x329C, 0x0C}};
static_assert(std::size(kListHoldB) == 36);

constexpr double kClockHoldB = 56.95; // pixel clocks per microsecond at full resolution

constexpr std::uint32_t kDeepLine1005[3] = {6000, 4800, 3800};
// At full resolution the FPGA window sits at column 4, row 17; in the sampled mode 8 and 13 are
// added to the requested x and y. The other model lies one further on in all four values.
constexpr HoldBVariant kVariant110F{4, 17, 8, 13, true, nullptr, false};
constexpr HoldBVariant kVariant1005{5, 18, 9, 14, false, kDeepLine1005, true};
} // namespace

const ModelConstants& CModel110F::Constants110F()
{
    static const ModelConstants k = FpgaWindowConstants({kRes110F, 2, 1230592, 0x8000, 1900, 3, range::k105Long,
                                                         &colour::k110F, pitch::k3p75, query::k26_53, 0x81000029});
    return k;
}

const ModelConstants& CModel1005::Constants1005()
{
    static const ModelConstants k = FpgaWindowConstants(
        {kRes110F, 2, 2461184, 0x8000, 1900, 3, range::k105, &colour::kNone, pitch::k3p75, query::k26_53, 0x84482229});
    return k;
}

CModel110F::CModel110F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel110F(Constants110F(), kVariant110F, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel110F::CModel110F(const ModelConstants& constants, const HoldBVariant& variant, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFpgaWindowModel(constants, FpgaAlignRule{2, 2, 368, 304, true, false}, record, deviceId, helperKey, openFlagA,
                       openFlagB),
      variant_(variant)
{
    // FrameBase is the frame length at 960 rows, from which put_ExpoTime subtracts
    // HeightReduction. These fields are set here once for both models, before ApplyHelperDefaults.
    FrameBase = 1100;
    FrameCounting = variant.frameCounting;
    ConversionGainHigh = 0x11;
    ApplyHelperDefaults();
}

CModel1005::CModel1005(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel110F(Constants1005(), kVariant1005, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel110F::LineLengthFor(std::uint16_t speed) const
{
    static constexpr std::uint32_t kFull[3] = {3600, 2500, 1900}, kHalf[3] = {1900, 1250, 950};
    if (ResIndex != 0) return kHalf[speed];
    // The longer lines apply only if the model has such a table and the high bit depth is on. The
    // sampled mode has returned by now, so its lines do not depend on the depth. For a 1024-wide
    // window the reduction is 256, and speed 2 gives 1900 - 256 = 1644, or 3544 with the deep
    // table.
    const std::uint32_t* full = variant_.deepLine && DeepTransfer() ? variant_.deepLine : kFull;
    return full[speed] - WidthReduction;
}

void CModel110F::WriteSamplingHoldB()
{
    if (ResIndex == 0) {
        W(0x3005, 0x01);
        W(0x3006, 0x00);
        W(0x3007, 0x40);
    } else {
        // PLModelHookB sends the same three values when the user switches, so the two places must
        // be kept in step.
        W(0x3005, Skip() ? 0x01 : 0x00);
        W(0x3006, Skip() ? 0x33 : 0x22);
        W(0x3007, 0x00);
    }
}

void CModel110F::InitSensor()
{
    Hold hold(*this);
    ProbeCounted(0x3382, 5, 20, 0xFFFF, 0x5700);
    W(0x3003, 0x01);
    Wait(10);
    W(0x305C, 0x2C);
    W(0x305D, 0x00);
    W(0x305E, 0x2C);
    W(0x305F, 0x00);
    Wait(10);
    WriteSensorList(kListHoldB, std::size(kListHoldB));
    // Tells the FPGA which bit depth to expect before the window and the frames are set up.
    F(0x0200, DeepTransfer() ? 1 : 0);
    WriteSamplingHoldB();
    if (ResIndex == 0)
        SetWindow(1280, 960, 0, 0);
    else
        SetWindow(640, 480, 0, 0);
    W(0x3009, ConversionGainCode());
    for (const SensorWrite& s :
         {SensorWrite{0x3044, 0x01}, SensorWrite{0x3054, 0x67}, SensorWrite{0x300A, 0x00}, SensorWrite{0x300B, 0x00}})
        W(s.reg, s.value);
    if (FrameCounting) W(0x300E, 0x00);
    // Standby ends only after the lists, window and gain are in; the wait lets the sensor settle
    // before frames start.
    W(0x3000, 0x00);
    Wait(30);
    StartFrames();
}

void CModel110F::SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    std::uint32_t fx = x + variant_.addX, fy = y + variant_.addY;
    if (ResIndex == 0) {
        if (variant_.writes3036) W(0x3036, 0x10);
        // Each value goes out as a low byte and its upper bits: 960 (0x3C0) becomes 0xC0 and 0x03.
        // Rows have 10 bits and columns 11.
        W(0x3038, static_cast<std::uint16_t>((y + 8) & 0xFF));
        W(0x3039, static_cast<std::uint16_t>(((y + 8) >> 8) & 3));
        W(0x303A, static_cast<std::uint16_t>(h & 0xFF));
        W(0x303B, static_cast<std::uint16_t>((h >> 8) & 3));
        W(0x303C, static_cast<std::uint16_t>((x + 12) & 0xFF));
        W(0x303D, static_cast<std::uint16_t>(((x + 12) >> 8) & 7));
        W(0x303E, static_cast<std::uint16_t>(w & 0xFF));
        W(0x303F, static_cast<std::uint16_t>((w >> 8) & 7));
        // The sensor has already moved the window, so x and y must not be added again at the FPGA.
        fx = variant_.fullX;
        fy = variant_.fullY;
        WidthReduction = 1280 - w;
        HeightReduction = 960 - h;
    } else {
        // Clears what a full-resolution window left behind.
        WidthReduction = HeightReduction = 0;
    }
    WindowHeight = h;
    WriteFpgaWindow(0x8200, w, h, fx, fy);
    put_Speed(speedLevel, true);
}

HRESULT CModel110F::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    // The clock falls with the sampling: 56.95 at full resolution, 28.475 when skipping and
    // 14.2375 when binning.
    const double k = ResIndex == 0 ? kClockHoldB : (Skip() ? kClockHoldB / 2 : kClockHoldB / 4);
    // At full resolution a 720-row window has a HeightReduction of 240, so the frame is 1100 - 240
    // = 860 lines; the sampled mode is fixed at half of 1100.
    const std::uint32_t frame = ResIndex == 1 ? 550 : FrameBase - HeightReduction;
    WriteShutterHeld(StretchFrame(LinesAtClock(t, k, LineLength), frame, kStretchHoldB));
    return S_OK;
}

HRESULT CModel110F::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    WriteGainHeld(GainCodeTenthDb(g), 3);
    return S_OK;
}

void CModel110F::PLModelHookB(std::uint32_t skip)
{
    Hold hold(*this);
    // Any nonzero value means skipping, so a change from one nonzero value to another does
    // nothing.
    if ((skip != 0) == Skip()) return;
    skipMode = skip;
    // Full resolution has no sampling, so the choice is just stored there.
    if (resolutionIndex == 0) return;
    SelectResolutionRow();
    W(0x3005, skip ? 0x01 : 0x00);
    W(0x3006, skip ? 0x33 : 0x22);
    W(0x3007, 0x00);
    // The line count was worked out for the old clock; going from binning to skipping doubles it,
    // and the same time then needs twice the lines.
    RefreshExposure();
}
