/*
 * Runs a 5440 x 3648 sensor whose mode, window, line length and frame limit all depend on ResIndex
 * and Hbd(). The bring-up writes a fixed register list, programs the mode, which sets the window,
 * which applies the line length, and starts the stream last. RestartI wraps that bring-up and then
 * puts back gain and exposure, which has to follow because it is computed from the new LineLength.
 * A ROI change goes straight to the window step.
 */
#include "sonycmos/Model11DE.h"

#include "sonycmos/Model11D2.h"

using namespace sonycmos;

namespace sonycmos {
// Holds the same writes, in the same order, as the bring-up in CModelFpgaPortD. The extern
// declaration in the header gives this const array external linkage, so that include has to stay.
const PageWrite kListFpgaPortY[27] = {
    {0, 0x58, 0x37}, {0, 0x5A, 0x2B}, {3, 0x12, 0x11}, {3, 0x55, 0x00}, {3, 0x81, 0x00}, {5, 0x2E, 0x02},
    {5, 0x30, 0x0B}, {5, 0x31, 0x0B}, {5, 0x32, 0x0B}, {5, 0x33, 0x0B}, {5, 0x34, 0x0B}, {5, 0x35, 0x0B},
    {5, 0x3F, 0x1D}, {5, 0x41, 0x1D}, {5, 0x45, 0x00}, {5, 0x49, 0x02}, {5, 0x4B, 0x00}, {5, 0x55, 0x02},
    {5, 0x63, 0x05}, {5, 0xA4, 0x00}, {5, 0xA5, 0x07}, {5, 0xAA, 0x00}, {5, 0xD1, 0x16}, {5, 0xD2, 0x15},
    {5, 0xD3, 0x14}, {6, 0x5C, 0x01}, {6, 0x5E, 0x01}};
} // namespace sonycmos

namespace {

// The crop is 4080 wide because its FPGA unit is 10 pixels: 4080 / 10 is whole, 4096 / 10 is not.
const ModelResolutionEntry kRes11DE[4] = {
    {5440, 3648, 1, 1}, {4080, 2160, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};

// Line length by speed (rows) and index: index 0-2 as (8-bit, high bit depth), index 3 one value.
constexpr std::uint32_t kLineI[3][7] = {{1440, 2940, 1050, 2100, 510, 870, 420},
                                        {960, 1920, 690, 1380, 360, 540, 270},
                                        {720, 1440, 526, 1050, 270, 450, 210}};

// The FPGA window per mode: pixels a unit, the unit offset of the first column, the first row.
struct WindowI {
    std::uint16_t unit, columnOffset, firstRow;
};
// Each column offset is 11 units (110 / 10, 66 / 6, 44 / 4). In mode 2, x = 48 gives (48 + 66) / 6
// = 19 and w = 2736 gives 456 units.
constexpr WindowI kWindowI[4] = {{10, 110, 40}, {10, 110, 16}, {6, 66, 14}, {4, 44, 14}};

} // namespace

CModelFpgaPortI::CModelFpgaPortI(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

bool CModelFpgaPortI::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { InitSensorFpgaPortY(); });
}

void CModelFpgaPortI::InitSensorFpgaPortY()
{
    Hold hold(*this);
    Wait(100);
    S(0, 0x00, 0x03);
    Wait(10);
    for (const PageWrite& w : kListFpgaPortY) S(w.page, w.reg, w.value);
    F(kRegHbd, Hbd() ? 1 : 0);
    S(0, 0x02, 0x00);
    S(0, 0x08, 0x00);
    S(0, 0x1A, 0x00);
    ProgramModeFpgaPortI();
    S(0, 0x00, 0x02);
    Wait(10);
    S(0, 0x00, 0x00);
    Wait(30);
    S(0, 0x01, 0x11);
    StartStreamI();
}

// Stops before starting, so a stream that is already running begins afresh.
void CModelFpgaPortI::StartStreamI()
{
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}

void CModelFpgaPortI::ProgramModeFpgaPortI()
{
    Hold hold(*this);
    const bool hb = Hbd();
    const std::uint8_t regs[4][5] = {{0x00, 0x00, static_cast<std::uint8_t>(hb ? 0x03 : 0x01),
                                      static_cast<std::uint8_t>(hb ? 0x10 : 0x20),
                                      static_cast<std::uint8_t>(hb ? 0x00 : 0x50)},
                                     {0x00, 0x54, 0x41, 0x00, 0x00},
                                     {0x22, 0x19, 0x11, 0x50, 0x00},
                                     {0x33, 0x2E, 0x18, 0x10, 0x00}};
    if (ResIndex > 3) return;
    for (std::uint8_t i = 0; i < 5; ++i) S(0, static_cast<std::uint8_t>(0x03 + i), regs[ResIndex][i]);
    F(0x2000, static_cast<std::uint16_t>(ResIndex));
    SetWindowFpgaPortI(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)),
                       0, 0);
}

void CModelFpgaPortI::SetWindowFpgaPortI(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    const unsigned mode = ResIndex < 4 ? ResIndex : 0;
    const WindowI& k = kWindowI[mode];
    std::uint16_t firstRow = static_cast<std::uint16_t>(y + k.firstRow);
    if (mode == 0) {
        WindowHeight = h;
        if (!Hbd()) {
            // Without high bit depth the sensor crops the rows itself.
            const auto gap = static_cast<std::uint16_t>((3648 - h) / 2);
            S(0, 0x6F, static_cast<std::uint8_t>(y & 0xFF));
            S(0, 0x70, static_cast<std::uint8_t>((y >> 8) & 0x0F));
            S(0, 0x71, static_cast<std::uint8_t>(gap & 0xFF));
            S(0, 0x72, static_cast<std::uint8_t>((gap >> 8) & 0x07));
            // The sensor has already applied y, so adding it here as well would shift the window
            // twice.
            firstRow = k.firstRow;
        }
    }
    F(0xA200, static_cast<std::uint16_t>(w / k.unit));
    F(0xA400, h);
    F(0xA600, static_cast<std::uint16_t>((x + k.columnOffset) / k.unit));
    F(0xA800, firstRow);
    put_Speed(speedLevel, true);
}

std::uint32_t CModelFpgaPortI::LineLengthI(std::uint16_t s) const
{
    if (s > 2 || ResIndex > 3) return 736;
    const std::uint32_t* row = kLineI[s];
    // Columns 0 to 5 are 2 * index + depth: speed 2, index 1 in high depth reads column 3, 1050.
    // Index 3 takes column 6 at either depth.
    return ResIndex == 3 ? row[6] : row[2 * ResIndex + (Hbd() ? 1 : 0)];
}

void CModelFpgaPortI::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        LineLength = LineLengthI(v);
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    });
}

std::uint32_t CModelFpgaPortI::ShortestFrameI() const
{
    switch (ResIndex) {
    case 1:
        return 2240;
    case 2:
        return 3713;
    case 3:
        return 3744;
    default:
        // In 8-bit mode a shorter window allows a shorter frame: 1800 rows give 1880, while the
        // full 3648 give the same 3728 as high depth.
        return Hbd() ? 3728u : WindowHeight + 80u;
    }
}

HRESULT CModelFpgaPortI::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    ExposureRule rule;
    rule.minimum = constants_.exposureMin;
    rule.maximum = constants_.exposureMax;
    rule.clockMHz = 48;
    rule.minLines = ResIndex == 3 ? 8 : 4;
    rule.shutterMargin = 15;
    rule.capThreshold = 0xFFFFFFF0u;
    rule.frameCap = 0xFFFFFFFFu;
    Sensor().WriteShutterPage0(ComputeExposure(t, LineLength, ShortestFrameI(), rule));
    return S_OK;
}

RoiRect CModelFpgaPortI::AlignRoi(const RoiRect& in)
{
    // Both grains are multiples of the FPGA units in kWindowI (80 of 10, 48 of 6 and 4), so
    // aligned edges divide without a remainder.
    const std::int32_t grain = ResIndex < 2 ? 80 : 48;
    RoiRect o = RoundRoi(in, grain, 4);
    if (ResIndex != 0) return o;
    if (o.IsEmpty()) return RoiRect{0, 0, 5440, 3648};
    return AlignRoiRule(o, 5440, 3648, RoiAlignRule{grain, 4, 240, 1800});
}

int CModelFpgaPortI::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    SetWindowFpgaPortI(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                       static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// Borrows a static method, since this class doesn't derive from CModelFpgaPortD.
int CModelFpgaPortI::QueryParam(int index) { return CModelFpgaPortD::QueryParamFpgaPortD(index); }

std::int32_t CModelFpgaPortI::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent);
}

void CModelFpgaPortI::RestartI(bool gain)
{
    {
        Hold hold(*this);
        // The hold keeps the whole stretch up to bSystemInit(3) together, so no other command
        // meets a half-configured sensor.
        Commands().bSystemInit(0);
        InitSensorFpgaPortY();
        if (gain) {
            ReapplyContextGain();
            NotifyParameterChanged();
        } else {
            ApplyGain();
        }
        std::uint32_t x = 0;
        // Comes after the bring-up, which has just changed LineLength and the frame limit. If no
        // exposure can be read, none is written.
        if (RoundedContextExposure(&x)) {
            hardwareExposure = x;
            put_ExpoTime(x);
        }
        NotifyParameterChanged();
        Commands().bFX3DMAClear();
        Commands().bSystemInit(3);
    }
}

void CModelFpgaPortI::PrepareResolution(unsigned index, int)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    RestartI(false);
}

// The argument can be ignored because the bring-up reads the depth from Hbd().
void CModelFpgaPortI::PLModelHookA(bool) { RestartI(true); }

const ModelConstants& CModel11DE::Constants11DE()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "11DE";
        k.resolutions = kRes11DE;
        k.resolutionCount = 4;
        k.frameBufferSize = 39702144;
        k.maxWidth = 5440;
        k.maxHeight = 3648;
        k.bayer = 4;
        k.storedFlags = 0x81002059ull;
        k.resolutionRows = 4;
        // Speeds 0 to 2 match the three rows of kLineI.
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.exposureMin = 100;
        k.exposureMax = 60000000;
        k.exposureDefault = 10000;
        k.pixelSize = 2.4f;
        k.fpgaId = 0x183A;
        return k;
    }();
    return c;
}

CModel11DE::CModel11DE(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortI(Constants11DE(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}
