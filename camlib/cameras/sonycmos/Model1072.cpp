#include "sonycmos/Model1072.h"

#include <algorithm>

using namespace sonycmos;

namespace {

// Indexed by ResIndex, so the order must match the mode numbers: full frame first, binned second.
const ModelResolutionEntry kRes1072[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};

// Registers after the sensor defaults, black level 0 among them.
constexpr I2cWrite kBringUp1072[] = {
    {0x3007, 0x01}, {0x3004, 0x01}, {0x3059, 0x02}, {0x3066, 0x06}, {0x301B, 0x1E}, {0x3015, 0x00}, {0x3016, 0x00},
};
// The readout modes' registers, in the order each is written.
constexpr I2cWrite kMode1072Full[] = {
    {0x300D, 0x02}, {0x3059, 0x12}, {0x300E, 0x00}, {0x300F, 0x00}, {0x3010, 0x00}, {0x3101, 0x30},
};
// Sets the same six registers as the full-frame table, so neither mode relies on values the other
// left.
constexpr I2cWrite kMode1072Binned[] = {
    {0x300E, 0x23}, {0x300F, 0x00}, {0x3010, 0x01}, {0x300D, 0x05}, {0x3059, 0x12}, {0x3101, 0x30},
};

// Line lengths with record bit 6, by speed: mode 0 in 8-bit, mode 0 in HBD, mode 1.
constexpr std::uint32_t kLine1072Fast[3][3] = {{960, 1200, 800}, {720, 900, 600}, {480, 600, 400}};
// Without it, a factor (numerator, denominator) of the mode's window width, by speed:
// mode 0 in 8-bit and HBD, mode 1 in 8-bit and HBD.
constexpr std::uint32_t kLine1072Slow[3][4][2] = {
    {{2, 1}, {4, 1}, {1, 1}, {2, 1}},
    {{3, 2}, {3, 1}, {3, 4}, {3, 2}},
    {{1, 1}, {2, 1}, {1, 2}, {1, 1}},
};

} // namespace

const ModelConstants& CModel1072::Constants1072()
{
    // 0xC01C00 = 3072 x 2049 x 2 + 1024.
    static const ModelConstants c{.name = "1072",
                                  .resolutions = kRes1072,
                                  .resolutionCount = 2,
                                  .frameBufferSize = 0xC01C00,
                                  .maxWidth = 3072,
                                  .maxHeight = 2048,
                                  .bayer = 1,
                                  .storedFlags = 0x814B44C9ull,
                                  .resolutionRows = 2,
                                  .maxSpeed = 2,
                                  .defaultSpeed = 2,
                                  .exposureMin = 244,
                                  .exposureMax = 1000000000u,
                                  .pixelSize = 2.4f,
                                  .fpgaId = 0x230B};
    return c;
}

CModel1072::CModel1072(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1071(Constants1072(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // These replace the base class's 1920 x 1200 values before ApplyHelperDefaults runs.
    LineLength = 1008;
    WindowWidth = 3072;
    WindowHeight = 2048;
    ApplyHelperDefaults();
}

// ---- bring-up and readout mode ----

bool CModel1072::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // Any index other than 0 selects the binned mode, which keeps ResIndex inside the two-row
    // tables.
    ResIndex = index ? 1 : 0;
    InitPipeLineStep1(ResIndex, ResWidth(ResIndex), ResHeight(ResIndex), nullptr, 0, 0);
    InitSensor();
    return true;
}

void CModel1072::InitSensor()
{
    Hold hold(*this);
    ResetHardware();
    // The same write and wait that EnterStandby makes, so the sensor is programmed from standby.
    I(0x3009, 0x01);
    Wait(100);
    Commands().WriteSensorDefaults();
    // The first row sets 0x3007 to 1, and it stays so through the mode, window and speed writes
    // until the 0 below. put_BlackLevelHw brackets its writes in the same way.
    I(kBringUp1072);
    ProgramMode();
    put_Speed(speedLevel, true);
    I(0x3007, 0x00);
    I(0x3000, 0x00);
    Wait(25);
    SetExposure(1000);
    RunPulse(200);
}

// Needs ResIndex to be set. It ends with the mode's full window, so a region chosen earlier is
// lost and has to be applied again.
void CModel1072::ProgramMode()
{
    Hold hold(*this);
    F(kRegHbd, Hbd() ? 1 : 0);
    if (ResIndex == 0)
        I(kMode1072Full);
    else
        I(kMode1072Binned);
    SetWindow(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)), 0, 0);
}

void CModel1072::PLModelHookA(bool highBitDepth)
{
    // The base class only calls SetHbdTransfer. Here the stream is stopped around it, and the DMA
    // is cleared before the restart so that no data of the old sample width is left in it.
    Hold hold(*this);
    Commands().bSystemInit(0);
    SetHbdTransfer(highBitDepth);
    Commands().bFX3DMAClear();
    Commands().bSystemInit(3);
}

// ---- exposure and line length ----

ExposureRule CModel1072::ExposureRule1072()
{
    // minimum matches exposureMin in Constants1072, and capThreshold is frameCap minus
    // shutterMargin (0xFFFFFFFF - 8); keep both relations when changing a value.
    return ExposureRule{.minimum = 244,
                        .maximum = 1000000000u,
                        .minLines = 1,
                        .shutterMargin = 8,
                        .capThreshold = 0xFFFFFFF7u,
                        .frameCap = 0xFFFFFFFFu,
                        .clockFactor = 31.6,
                        .clockScale = 0.985};
}

BOOL CModel1072::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // The binned mode's frame does not follow its window.
    const std::uint32_t shortest = ResIndex == 0 ? WindowHeight + 100u : 2200u;
    return Sensor().WriteExposureI2c(ComputeExposure(t, LineLength, shortest, ExposureRule1072()));
}

BOOL CModel1072::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    s = std::min<std::uint16_t>(s, 2);
    const bool hbd = Hbd(), binned = ResIndex != 0;
    if (RecordBit6()) {
        // Columns run 8-bit, HBD, binned; the binned length is the same for both sample widths.
        LineLength = kLine1072Fast[s][binned ? 2 : (hbd ? 1 : 0)];
    } else {
        const std::uint32_t W = binned ? BinnedWidth : WindowWidth;
        const std::uint32_t* k = kLine1072Slow[s][(binned ? 2 : 0) + (hbd ? 1 : 0)];
        // Rounded down to a multiple of 4. The full 3072 width at speed 1 gives 4608 in 8-bit and
        // 9216 in HBD.
        const auto v = static_cast<std::uint16_t>(static_cast<std::uint16_t>(W * k[0] / k[1]) & 0xFFFCu);
        // The floors equal the shortest bit 6 lengths of each mode, 400 and 480. A 360 pixel
        // window at speed 2 in 8-bit works out at 360 and is raised to 480.
        LineLength = std::max<std::uint32_t>(v, binned ? 400u : 480u);
    }
    return F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

// ---- window and ROI ----

void CModel1072::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        // The sensor crops w + 16 by h + 16 from (x, y); the FPGA takes w x h of that.
        const auto cw = static_cast<std::uint16_t>(w + 16), ch = static_cast<std::uint16_t>(h + 16);
        // Each value is split into a low and a high byte: a width of 3072 becomes 3088 = 0x0C10,
        // sent as 0x10 and 0x0C.
        const I2cWrite crop[] = {
            {0x31A5, 0x01},
            {0x31A4, 0x01},
            {0x319C, static_cast<std::uint8_t>(x & 0xFF)},
            {0x319D, static_cast<std::uint8_t>(x >> 8)},
            {0x31A0, static_cast<std::uint8_t>(y & 0xFF)},
            {0x31A1, static_cast<std::uint8_t>(y >> 8)},
            {0x319E, static_cast<std::uint8_t>(cw & 0xFF)},
            {0x319F, static_cast<std::uint8_t>(cw >> 8)},
            {0x31A2, static_cast<std::uint8_t>(ch & 0xFF)},
            {0x31A3, static_cast<std::uint8_t>(ch >> 8)},
        };
        I(crop);
        WriteFpgaWindow(w >> 3, h, 1, 22);
        WindowWidth = w;
        WindowHeight = h;
    } else {
        WriteFpgaWindow(w >> 3, h, static_cast<std::uint16_t>((x >> 3) + 1), static_cast<std::uint16_t>(y + 16));
        BinnedWidth = w;
        BinnedHeight = h;
    }
    // Forced even at an unchanged speed, because the line length may depend on the width just
    // stored.
    put_Speed(speedLevel, true);
}

RoiRect CModel1072::AlignRoi(const RoiRect& in)
{
    // The binned mode has no minimum, and an all-zero rectangle stays all zero.
    if (ResIndex != 0) return RoundRoi(in, 8, 2);
    // Columns in 8s, even rows, and at least 360 x 320.
    return AlignRoiRule(in, 3072, 2048, RoiAlignRule{8, 2, 360, 320});
}

// ---- black level, stop ----

HRESULT CModel1072::put_BlackLevelHw(std::uint16_t v)
{
    Hold hold(*this);
    const bool hbd = Hbd();
    std::uint16_t w = 0;
    if (ResIndex == 0)
        w = static_cast<std::uint16_t>(hbd ? v : v * 4);
    else
        w = static_cast<std::uint16_t>(hbd ? v >> 2 : v * 16);
    I(0x3007, 0x01);
    I(0x3015, static_cast<std::uint8_t>(w & 0xFF));
    // The level is limited to 12 bits over two registers. In mode 0, an 8-bit level of 100 is
    // scaled to 400 = 0x190 and sent as 0x90, then 0x01.
    I(0x3016, static_cast<std::uint8_t>((w >> 8) & 0x0F));
    I(0x3007, 0x00);
    return 0;
}

// Called from 0x1071's StopSensor under its hold, after the trigger is stopped and before Close.
// It replaces the base's paged write, as this sensor is reached over I2C.
void CModel1072::EnterStandby()
{
    I(0x3009, 0x01);
    Wait(100);
}
