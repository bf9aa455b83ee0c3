/*
 * Runs a 2592 x 1944 sensor at full size or binned by 2, with an FPGA window behind it. Bring-up
 * and still changes both go through SetMode, which sends the register groups of the mode and ends
 * in SetWindow, which in turn forces the speed; the frame engine is started only after that.
 * ResIndex selects the tables, and WindowHeight links the window to the exposure, whose frame
 * length depends on it at full size.
 */
#include "cmos/Model1208.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes1208[2] = {{2592, 1944, 1, 1}, {1296, 972, 2, 1}};

constexpr SensorWrite kListHoldD[] = {
    {0x304C, 0x14}, {0x3288, 0x21}, {0x328A, 0x02}, {0x3414, 0x05}, {0x3416, 0x18}, {0x3648, 0x01}, {0x364A, 0x04},
    {0x364C, 0x04}, {0x3678, 0x01}, {0x367C, 0x31}, {0x367E, 0x31}, {0x3706, 0x10}, {0x3708, 0x03}, {0x3714, 0x02},
    {0x3715, 0x02}, {0x3716, 0x01}, {0x3717, 0x03}, {0x371C, 0x3D}, {0x371D, 0x3F}, {0x372C, 0x00}, {0x372D, 0x00},
    {0x372E, 0x46}, {0x372F, 0x00}, {0x3730, 0x89}, {0x3731, 0x00}, {0x3732, 0x08}, {0x3733, 0x01}, {0x3734, 0xFE},
    {0x3735, 0x05}, {0x3740, 0x02}, {0x375D, 0x00}, {0x375E, 0x00}, {0x375F, 0x11}, {0x3760, 0x01}, {0x3768, 0x1B},
    {0x3769, 0x1B}, {0x376A, 0x1B}, {0x376B, 0x1B}, {0x376C, 0x1A}, {0x376D, 0x17}, {0x376E, 0x0F}, {0x3776, 0x00},
    {0x3777, 0x00}, {0x3778, 0x46}, {0x3779, 0x00}, {0x377A, 0x89}, {0x377B, 0x00}, {0x377C, 0x08}, {0x377D, 0x01},
    {0x377E, 0x23}, {0x377F, 0x02}, {0x3780, 0xD9}, {0x3781, 0x03}, {0x3782, 0xF5}, {0x3783, 0x06}, {0x3784, 0xA5},
    {0x3788, 0x0F}, {0x378A, 0xD9}, {0x378B, 0x03}, {0x378C, 0xEB}, {0x378D, 0x05}, {0x378E, 0x87}, {0x378F, 0x06},
    {0x3790, 0xF5}, {0x3792, 0x43}, {0x3794, 0x7A}, {0x3796, 0xA1}};
// Stops the build if an entry is dropped from or added to the long list by accident.
static_assert(std::size(kListHoldD) == 67);

constexpr SensorWrite kClockHoldD[] = {{0x300C, 0x3B}, {0x300D, 0x2A}, {0x314C, 0xC6}, {0x314D, 0x00},
                                       {0x315A, 0x02}, {0x3168, 0xA0}, {0x316A, 0x7E}, {0x319E, 0x01}};
constexpr SensorWrite kAfterListHoldD[] = {{0x37B0, 0x37}, {0x3A01, 0x03}, {0x319D, 0x01},
                                           {0x304E, 0x00}, {0x304F, 0x00}, {0x3302, 0x00},
                                           {0x3303, 0x00}, {0x31A0, 0x20}, {0x31A1, 0x0F}};

// The readout modes, group by group in the order sent.
constexpr SensorWrite kModeGroupHoldD[2][6] = {
    {{0x3018, 0x04}, {0x3050, 0x01}, {0x3199, 0x00}, {0x3300, 0x00}, {0x341C, 0x47}, {0x341D, 0x00}},
    {{0x3018, 0x01}, {0x3050, 0x00}, {0x3199, 0x10}, {0x3300, 0x01}, {0x341C, 0xFF}, {0x341D, 0x01}}};
constexpr SensorWrite kCommonHoldD[] = {{0x3A18, 0x8F}, {0x3A19, 0x00}, {0x3A1A, 0x4F}, {0x3A1B, 0x00}, {0x3A1C, 0x47},
                                        {0x3A1D, 0x00}, {0x3A1E, 0x37}, {0x3A1F, 0x01}, {0x3A20, 0x4F}, {0x3A21, 0x00},
                                        {0x3A22, 0x87}, {0x3A23, 0x00}, {0x3A24, 0x4F}, {0x3A25, 0x00}, {0x3A26, 0x7F},
                                        {0x3A27, 0x00}, {0x3A28, 0x3F}, {0x3A29, 0x00}};
constexpr SensorWrite kTimingBinnedHoldD[] = {{0x3056, 0xD8}, {0x3057, 0x03}, {0x3072, 0x30}, {0x3073, 0x00},
                                              {0x3074, 0xA8}, {0x3075, 0x00}, {0x3076, 0x60}, {0x3077, 0x0F}};
// One row for each mode; SetMode sends the chosen row twice, to two neighbouring blocks of eight
// registers.
constexpr std::uint8_t kPatternHoldD[2][8] = {{0x01, 0x02, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00},
                                              {0x04, 0xFD, 0x04, 0xFE, 0x04, 0xFB, 0x04, 0x02}};
constexpr SensorWrite kSamplingHoldD[2][15] = {{{0x30A4, 0x33},
                                                {0x30A8, 0x10},
                                                {0x30A9, 0x04},
                                                {0x30AC, 0x00},
                                                {0x30AD, 0x00},
                                                {0x30B0, 0x10},
                                                {0x30B1, 0x08},
                                                {0x30B4, 0x00},
                                                {0x30B5, 0x00},
                                                {0x30B6, 0x00},
                                                {0x30B7, 0x00},
                                                {0x3112, 0x08},
                                                {0x3113, 0x00},
                                                {0x3116, 0x08},
                                                {0x3117, 0x00}},
                                               {{0x30A4, 0x77},
                                                {0x30A8, 0x20},
                                                {0x30A9, 0x00},
                                                {0x30AC, 0x08},
                                                {0x30AD, 0x08},
                                                {0x30B0, 0x20},
                                                {0x30B1, 0x00},
                                                {0x30B4, 0x10},
                                                {0x30B5, 0x10},
                                                {0x30B6, 0x00},
                                                {0x30B7, 0x00},
                                                {0x3112, 0x10},
                                                {0x3113, 0x00},
                                                {0x3116, 0x10},
                                                {0x3117, 0x00}}};
} // namespace

const ModelConstants& CModel1208::Constants1208()
{
    static const ModelConstants k = FpgaWindowConstants({kRes1208, 2, 5041952, 0x40000, 840, 2, range::k100Long,
                                                         &colour::k1208, pitch::k2p0, query::k6_25, 0x81000009});
    return k;
}

CModel1208::CModel1208(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CFpgaWindowModel(Constants1208(), FpgaAlignRule{24, 4, 312, 372, true, true}, record, deviceId, helperKey,
                       openFlagA, openFlagB)
{
    // The exposure law reads WindowHeight, so it starts at the full height before any window has
    // been set.
    WindowHeight = 1944;
    ApplyHelperDefaults();
}

// Row 0 is the full size, row 1 the binned mode. The speed indexes the table directly and must be
// 0 to 2.
std::uint32_t CModel1208::LineLengthFor(std::uint16_t speed) const
{
    static constexpr std::uint32_t kLine[2][3] = {{1680, 1200, 840}, {400, 300, 200}};
    return kLine[ResIndex == 0 ? 0 : 1][speed];
}

// Sends the whole register state of the mode chosen by ResIndex, which must be set beforehand. It
// resets any region to the whole frame, and through SetWindow it also forces the speed.
void CModel1208::SetMode()
{
    const unsigned i = ResIndex == 0 ? 0 : 1;
    WriteSensorList(kModeGroupHoldD[i], std::size(kModeGroupHoldD[i]));
    WriteSensorList(kCommonHoldD, std::size(kCommonHoldD));
    // Only the binned mode takes its timing from a list. At full size SetWindow computes 0x3056,
    // 0x3074 and 0x3076 from the region instead.
    if (i == 1) WriteSensorList(kTimingBinnedHoldD, std::size(kTimingBinnedHoldD));
    // The first pass fills 0x3078 to 0x307F, the second 0x3080 to 0x3087 with the same values.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 8; ++k) W(static_cast<std::uint16_t>(0x3078 + 8 * pass + k), kPatternHoldD[i][k]);
    WriteSensorList(kSamplingHoldD[i], std::size(kSamplingHoldD[i]));
    if (i == 0)
        SetWindow(2592, 1944, 0, 0);
    else
        SetWindow(1296, 972, 0, 0);
}

// The clock list goes first, then the common lists, then the mode. 0x3000 is cleared only when all
// of these are in place, and the frame engine starts after a further wait.
void CModel1208::InitSensor()
{
    Hold hold(*this);
    Wait(50);
    F(0x2000, static_cast<std::uint16_t>(ResIndex));
    Wait(10);
    WriteSensorList(kClockHoldD, std::size(kClockHoldD));
    Wait(10);
    WriteSensorList(kListHoldD, std::size(kListHoldD));
    WriteSensorList(kAfterListHoldD, std::size(kAfterListHoldD));
    SetMode();
    W(0x3000, 0x00);
    Wait(100);
    StartFrameEngine();
}

void CModel1208::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    // The still keeps the preview's light: a quarter of the time at full resolution, four
    // times as long binned. Without a context the helper's default exposure serves.
    PLContext* ctx = context8 ? context8 : context16;
    // The 8-bit context is preferred when both exist.
    std::uint32_t e = ctx ? ctx->ExposureNow() : Constants().exposure.defaultValue;
    // ResIndex is still the old resolution here, so the test must come before the assignment
    // below. Going from full to binned turns 20000 us into 5000 us, and the way back turns 5000 us
    // into 20000 us.
    e = ResIndex == 0 ? e / 4 : e * 4;
    ResIndex = index;
    F(0x0A00, 0);
    F(0x0A00, 0);
    // Has to precede the exposure step, because it ends by forcing the stored speed and would undo
    // the slowest line chosen for the still.
    SetMode();
    if (entering) {
        ExposeAtSlowestLine(e);
    } else {
        // On the way back the scaled exposure is not used; the stored speed is simply forced
        // again.
        put_Speed(speedLevel, true);
    }
    Wait(25);
    StartFrameEngine();
}

// At full size the sensor itself cuts out the region and the FPGA window keeps a fixed origin of
// 2, 12. When binned the sensor registers stay as SetMode left them and the FPGA does the cutting.
// The FPGA width counts units of 8 pixels, so w should be a multiple of 8: 2592 is sent as 324,
// and 1296 as 162.
void CModel1208::SetWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    // Must be stored before an exposure is computed for the new window, since put_ExpoTime derives
    // the full-size frame length from it.
    WindowHeight = h;
    // Splits a value over two 8-bit registers, low byte first: 2616 (0x0A38) at 0x302E puts 0x38
    // there and 0x0A in 0x302F.
    auto lowHigh = [this](std::uint16_t reg, std::uint32_t v) {
        W(reg, static_cast<std::uint16_t>(v & 0xFF));
        W(static_cast<std::uint16_t>(reg + 1), static_cast<std::uint16_t>((v >> 8) & 0xFF));
    };
    if (ResIndex == 0) {
        // For the whole frame m is 176 and v would be 4312, so it is capped at 4172. A region of
        // 1000 lines at y = 200 gives m = 576 and v = 2824, below the cap.
        const std::uint32_t m = 2 * y + 176, v = std::min<std::uint32_t>(2 * y + 2 * h + 424, 4172);
        lowHigh(0x302C, x + 48);
        lowHigh(0x302E, w + 24);
        lowHigh(0x3056, h + 20);
        lowHigh(0x3074, m);
        lowHigh(0x3076, 2 * (h + 20));
        // The limit of 276 is reached at y = 50: regions starting higher up write 0 to both
        // registers, the others 18 and 100.
        lowHigh(0x30C6, m < 276 ? 0 : 18);
        lowHigh(0x30CE, m < 276 ? 0 : 100);
        lowHigh(0x30D8, v);
        WriteFpgaWindow(0xA200, w / 8, h, 2, 12);
    } else {
        // The left edge is also in units of 8 pixels, after a margin of 8: x = 0 gives 1 and x =
        // 24 gives 4. A remainder in x is dropped.
        WriteFpgaWindow(0xA200, w / 8, h, (x + 8) / 8, y + 8);
    }
    put_Speed(speedLevel, true);
}

HRESULT CModel1208::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    std::uint64_t lines = RoundedLines(t, 24, LineLength);
    // An overflowing line count becomes 0 and is raised to 1 below, giving the shortest exposure.
    if (lines > 0xFFFFFFFFull) lines = 0;
    // The full-size frame length follows the window height, so smaller regions have shorter
    // frames: 1944 lines give 4500 and 1000 lines give 2612. The binned mode uses 4500 whatever
    // its region.
    const std::uint32_t frame = ResIndex == 1 ? 4500 : 2 * WindowHeight + 612;
    WriteShutterHeld(StretchFrame(std::max<std::uint32_t>(static_cast<std::uint32_t>(lines), 1), frame, kStretchHoldD),
                     ShutterLayout{0x3058, 0xF, FramePlace::AfterRelease});
    return S_OK;
}

// Keeps no state and applies no limit of its own; the code sent is whatever the conversion returns
// for g.
HRESULT CModel1208::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    WriteGainHeld(GainCodeThreeTenthsDb(g), 7, 0x30E8);
    return S_OK;
}
