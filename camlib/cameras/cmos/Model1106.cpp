/*
 * Supplies the register lists, constants and timing laws of three 1920 x 1080 models that share
 * one sensor chip. Bring-up resets the chip, loads the lists, programs the full window and starts
 * the frames. SetWindow stores WindowHeight and forces the speed, which picks the line length and
 * re-applies the exposure, so the shutter always follows the window and depth. FrameCounting,
 * fixed at construction, selects the few steps in which the models differ.
 */
#include "cmos/Model1106.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes1106[1] = {{1920, 1080, 1, 1}};

constexpr SensorWrite kListHoldA[] = {
    {0x300F, 0x00}, {0x3010, 0x21}, {0x3012, 0x64}, {0x3016, 0x09}, {0x3070, 0x02}, {0x3071, 0x11}, {0x309B, 0x10},
    {0x309C, 0x22}, {0x30A2, 0x02}, {0x30A6, 0x20}, {0x30A8, 0x20}, {0x30AA, 0x20}, {0x30AC, 0x20}, {0x30B0, 0x43},
    {0x3119, 0x9E}, {0x311C, 0x1E}, {0x311E, 0x08}, {0x3128, 0x05}, {0x313D, 0x83}, {0x3150, 0x03}, {0x317E, 0x00},
    {0x32B8, 0x50}, {0x32B9, 0x10}, {0x32BA, 0x00}, {0x32BB, 0x04}, {0x32C8, 0x50}, {0x32C9, 0x10}, {0x32CA, 0x00},
    {0x32CB, 0x04}, {0x332C, 0xD3}, {0x332D, 0x10}, {0x332E, 0x0D}, {0x3358, 0x06}, {0x3359, 0xE1}, {0x335A, 0x11},
    {0x3360, 0x1E}, {0x3361, 0x61}, {0x3362, 0x10}, {0x33B0, 0x50}, {0x33B2, 0x1A}, {0x33B3, 0x04}};
static_assert(std::size(kListHoldA) == 41);

constexpr SensorWrite kClockHoldA[] = {{0x305C, 0x18}, {0x305D, 0x00}, {0x305E, 0x20}, {0x305F, 0x01},
                                       {0x315E, 0x1A}, {0x3164, 0x1A}, {0x3480, 0x49}};
// The mode writes around the conversion gain (0x3009) and the frame-count models' 0x300E.
constexpr SensorWrite kModeHoldAHead[] = {{0x3005, 0x01}, {0x3046, 0x01}, {0x3007, 0x40}};
// Writes 0x3012 again with the value kListHoldA already gave it, so a change to one needs the
// other.
constexpr SensorWrite kModeHoldAMid[] = {{0x3012, 0x64}, {0x3013, 0x00}, {0x300A, 0x00}, {0x300B, 0x00}};
constexpr SensorWrite kModeHoldATail[] = {{0x3129, 0x00}, {0x317C, 0x00}, {0x31EC, 0x0E}};

ModelConstants Constants1920(std::uint32_t buffer, std::uint32_t transfer, ExposureRange exposure,
                             const ColourData* colour, std::uint32_t bayer, std::uint64_t flags)
{
    ModelConstants c =
        FpgaWindowConstants({kRes1106, 1, buffer, transfer, 3400, 1, exposure, colour, pitch::k2p9, query::k16, flags});
    // Replaces the Bayer order that FpgaWindowConstants sets for all its models.
    c.bayer = bayer;
    return c;
}
} // namespace

const ModelConstants& CModel1106::Constants1106()
{
    static const ModelConstants k = Constants1920(2076032, 0x20000, range::k105Long, &colour::k1106, 1, 0x80000009);
    return k;
}
const ModelConstants& CModel10FE::Constants10FE()
{
    // Twice the 8-bit model's buffer, since a deep frame takes 1920 x 1080 x 2 = 4,147,200 bytes.
    static const ModelConstants k = Constants1920(4152064, 0x20000, range::k105, &colour::kNone, 1, 0x84482209);
    return k;
}
const ModelConstants& CModel10FE::Constants10FF()
{
    static const ModelConstants k = Constants1920(4152064, 0x20000, range::k105, &colour::kNone, 4, 0x84482219);
    return k;
}

CModel1106::CModel1106(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1106(Constants1106(), false, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel1106::CModel1106(const ModelConstants& constants, bool frameCounting, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFpgaWindowModel(constants, FpgaAlignRule{4, 4, 368, 304, false, false}, record, deviceId, helperKey, openFlagA,
                       openFlagB)
{
    // Set before any window is programmed, so an early exposure calculation already has a valid
    // frame height.
    WindowHeight = 1080;
    FrameCounting = frameCounting;
    ConversionGainHigh = 0x12;
    ApplyHelperDefaults();
}

// The speed indexes the table unchecked, so it must already be 0, 1 or 2, as TableSpeed returns.
// Two bytes a sample double the line: speed 2 goes from 3400 to 6800.
std::uint32_t CModel1106::LineLengthFor(std::uint16_t speed) const
{
    static constexpr std::uint32_t kLine[3] = {6800, 5100, 3400};
    return kLine[speed] * (DeepTransfer() ? 2 : 1);
}

void CModel1106::WriteSensorListHoldA() { WriteSensorList(kListHoldA, std::size(kListHoldA)); }

void CModel1106::InitSensor()
{
    Hold hold(*this);
    ProbeCounted(0x301E, 30, 30, 0xFFFF, 0xB200);
    // The software reset comes before every setting, because it would undo those written earlier.
    W(0x3003, 0x01);
    Wait(10);
    WriteSensorList(kClockHoldA, std::size(kClockHoldA));
    Wait(10);
    WriteSensorListHoldA();
    WriteSensorList(kModeHoldAHead, std::size(kModeHoldAHead));
    W(0x3009, ConversionGainCode());
    WriteSensorList(kModeHoldAMid, std::size(kModeHoldAMid));
    if (FrameCounting) W(0x300E, 0x00);
    WriteSensorList(kModeHoldATail, std::size(kModeHoldATail));
    F(0x0200, DeepTransfer() ? 1 : 0);
    SetWindow(1920, 1080, 0, 0);
    W(0x3000, 0x00);
    Wait(30);
    StartFrames();
}

void CModel1106::SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    // Stored before the forced speed below, as put_ExpoTime derives the frame length from it.
    WindowHeight = static_cast<std::uint16_t>(h);
    // Each value is split into a low byte and three high bits, so it must stay below 2048: a
    // height of 1080 (0x438) goes out as 0x38 and 4.
    W(0x303C, static_cast<std::uint16_t>((y + 8) & 0xFF));
    W(0x303D, static_cast<std::uint16_t>(((y + 8) >> 8) & 7));
    W(0x303E, static_cast<std::uint16_t>(h & 0xFF));
    W(0x303F, static_cast<std::uint16_t>((h >> 8) & 7));
    W(0x3040, static_cast<std::uint16_t>((x + 12) & 0xFF));
    W(0x3041, static_cast<std::uint16_t>(((x + 12) >> 8) & 7));
    W(0x3042, static_cast<std::uint16_t>(w & 0xFF));
    W(0x3043, static_cast<std::uint16_t>((w >> 8) & 7));
    // The sensor has already cropped to x and y, so the FPGA's origin stays at (0, 13) for every
    // region.
    WriteFpgaWindow(0x8200, w, h, 0, 13);
    put_Speed(speedLevel, true);
}

HRESULT CModel1106::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    // At line length 3400 and 1080 rows the frame is 1125 lines. 10,000 us is 195 lines, which
    // fit, giving shutter 1125 - 195 - 1 = 929; 100,000 us is 1955 lines, so the frame grows to
    // 1963 with shutter 7.
    WriteShutterHeld(StretchFrame(LinesAtClock(t, 66.5, LineLength), WindowHeight + 45, kStretchHoldA));
    return S_OK;
}

HRESULT CModel1106::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    // One register is enough: 200 % gives code 20, and the 5000 % maximum gives 113, well within a
    // byte.
    W(0x3014, GainCodeThreeTenthsDb(g));
    return S_OK;
}
