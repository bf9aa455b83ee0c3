/*
 * Programs the sensor through its paged registers (S) and the FPGA beside it (F), and keeps both
 * on the same readout. Bring-up and a resolution change both program the readout, which sets the
 * whole window, which in turn forces the speed and with it the line length. ResIndex picks the
 * branch in these steps, so it has to be set before them. LineLength and WindowHeight are what the
 * steps leave behind for the exposure calculation.
 */
#include "sonycmos/Model1201.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1201[2] = {{4096, 3000, 1, 1}, {2048, 1500, 2, 1}};

// Line length by speed: index 0 in 8-bit and high-bit-depth transfer, index 1.
constexpr std::uint32_t kLineH[3][3] = {{1368, 2520, 1368}, {900, 1650, 900}, {684, 1260, 684}};

// The sensor's fixed list (page, register, value).
constexpr std::uint8_t kListH[36][3] = {{2, 0x01, 0xD0},    {2, 0x02, 0xAA},    {2, 0x0C, 0x01},    {2, 0x10, 0xE2},
                                        {2, 0x16, 0x01},    {2, 0x18, 0x01},    {2, 0x79, 0x80},    {2, 0x90, 0x0A},
                                        {2, 0x94, 0x0A},    {2, 0x98, 0x0A},    {2, 0x9E, 0x08},    {2, 0xA0, 0x06},
                                        {2, 0xAF, 0x0C},    {3, 0x65, 0x40},    {3, 0x66, 0x00},    {4, 0x26, 0x03},
                                        {7, 0x18, 0x78},    {7, 0x19, 0x0C},    {0xF, 0x70, 0x1E},  {0xF, 0x71, 0x00},
                                        {0xF, 0x72, 0x67},  {0xF, 0x73, 0x01},  {0xF, 0x74, 0x1E},  {0xF, 0x75, 0x00},
                                        {0xF, 0x76, 0x67},  {0xF, 0x77, 0x01},  {0x12, 0x02, 0x20}, {0x12, 0x03, 0x55},
                                        {0x12, 0x17, 0x03}, {0x12, 0x1E, 0x03}, {0x12, 0x3D, 0x24}, {0x12, 0x40, 0x09},
                                        {0x12, 0x41, 0x6A}, {0x12, 0x4A, 0xC0}, {0x12, 0x56, 0x18}, {0x12, 0x94, 0x06}};

} // namespace

CModelFpgaPortH::CModelFpgaPortH(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

bool CModelFpgaPortH::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { InitSensorFpgaPortX(); });
}

void CModelFpgaPortH::InitSensorFpgaPortH()
{
    // The caller already has a Hold on this camera, so a Hold must be able to nest.
    Hold hold(*this);
    for (const auto& w : kListH) S(w[0], w[1], w[2]);
}

void CModelFpgaPortH::InitSensorFpgaPortX()
{
    Hold hold(*this);
    Wait(30);
    S(2, 0x89, 0x16);
    S(2, 0x8A, 0x00);
    S(2, 0x8B, 0x16);
    S(2, 0x8C, 0x00);
    InitSensorFpgaPortH();
    // The FPGA's depth flag is written before the window, because the line length chosen at the
    // end of the window step depends on the same Hbd() state.
    F(kRegHbd, Hbd() ? 1 : 0);
    S(2, 0x05, 0x10);
    S(2, 0x0E, 0x01);
    S(2, 0x1C, 0x10);
    S(4, 0x54, 0x00);
    S(4, 0x55, 0x00);
    S(4, 0x12, 0x09);
    S(2, 0x36, 0xF0);
    ProgramModeFpgaPortH();
    S(2, 0x00, 0x00);
    Wait(25);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}

void CModelFpgaPortH::ProgramModeFpgaPortH()
{
    Hold hold(*this);
    // An index past the two readouts leaves the sensor and FPGA registers as they were.
    if (ResIndex > 1) return;
    S(2, 0x0D, ResIndex == 0 ? 0x00 : 0x11);
    S(5, 0x00, ResIndex == 0 ? 0x03 : 0x00);
    SetWindowFpgaPortH(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)),
                       0, 0);
}

void CModelFpgaPortH::SetWindowFpgaPortH(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        WindowHeight = h;
        Sensor().WriteSensorCropPage5(w, h, x, y);
        F(0xA200, static_cast<std::uint16_t>(w / 8));
        F(0xA400, h);
        F(0xA600, 1);
        F(0xA800, 12);
    } else {
        // The sensor reads the whole skipped frame; the FPGA cuts the window.
        F(0xA200, static_cast<std::uint16_t>(w / 8));
        F(0xA400, h);
        // The FPGA counts columns in blocks of 8 pixels, starting at 1, and rows from 12: x = 16,
        // y = 100 gives column 3, row 112. At x = 0, y = 0 this equals the fixed 1 and 12 of the
        // full readout.
        F(0xA600, static_cast<std::uint16_t>((x + 8) / 8));
        F(0xA800, static_cast<std::uint16_t>(y + 12));
    }
    // Forced, because the line length depends on the readout as well as the level, so an unchanged
    // level can still need a new value.
    put_Speed(speedLevel, true);
}

std::uint32_t CModelFpgaPortH::LineLengthH(std::uint16_t s) const
{
    // Levels past the table get 684, which also keeps the index below inside its three rows.
    if (s > 2) return 684;
    return ResIndex == 0 ? kLineH[s][Hbd() ? 1 : 0] : kLineH[s][2];
}

void CModelFpgaPortH::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        // Kept as a member because put_ExpoTime turns microseconds into lines with it.
        LineLength = LineLengthH(v);
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    });
}

HRESULT CModelFpgaPortH::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    ExposureRule rule;
    rule.minimum = 20;
    rule.maximum = 15000000;
    rule.clockFactor = 49.4;
    rule.minLines = 1;
    rule.shutterMargin = 20;
    rule.capThreshold = 0xFFFFFFECu; // lines + 20 would pass 32 bits
    rule.frameCap = 0xFFFFFFFFu;
    // The shortest frame is the rows read plus 54. The skipping readout always reads its 1500
    // rows, whatever the FPGA cuts, hence the fixed 1554; the full one follows the cropped height,
    // 3054 lines for 3000 rows.
    const std::uint32_t shortest = ResIndex == 1 ? 1554u : WindowHeight + 54u;
    Sensor().WriteShutterAndFrame(ShutterRegisters{2, 0x08, 2, 0x8D, 3},
                                  ComputeExposure(t, LineLength, shortest, rule));
    return S_OK;
}

RoiRect CModelFpgaPortH::AlignRoi(const RoiRect& in)
{
    RoiRect o = RoundRoi(in, 8, 4);
    if (ResIndex != 0) return o;
    if (o.IsEmpty()) return RoiRect{0, 0, 4096, 3000};
    return AlignRoiRule(o, 4096, 3000, RoiAlignRule{8, 4, 320, 16});
}

int CModelFpgaPortH::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    // The full readout's sensor counts its rows from the bottom.
    const std::int32_t y = ResIndex == 0 ? 3000 - r.bottom : r.top;
    // A full-readout region from row 100 to row 1100 is sent as y = 1900 with height 1000; the
    // whole frame gives y = 0.
    SetWindowFpgaPortH(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                       static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(y));
    return 0;
}

void CModelFpgaPortH::PrepareResolution(unsigned index, int)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    // Stored before ProgramModeFpgaPortH, which reads it. Unlike the full bring-up, this path
    // leaves the fixed list alone and only stops the run, sets 2/0x00 to 1 around the mode change
    // and starts again.
    ResIndex = index;
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, 0);
    S(2, 0x00, 0x01);
    ProgramModeFpgaPortH();
    S(2, 0x00, 0x00);
    Wait(25);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}

std::int32_t CModelFpgaPortH::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent);
}

const ModelConstants& CModel1201::Constants1201()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "1201";
        k.resolutions = kRes1201;
        k.resolutionCount = 2;
        // Two bytes for each of the 4096 x 3000 pixels, 24576000, plus 9216.
        k.frameBufferSize = 24585216;
        k.maxWidth = 4096;
        k.maxHeight = 3000;
        k.bayer = 4;
        k.storedFlags = 0x81002459ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.exposureMin = 20;
        k.exposureMax = 15000000;
        k.exposureDefault = 10000;
        k.pixelSize = 3.45f;
        k.fpgaId = 0x250A;
        return k;
    }();
    return c;
}

CModel1201::CModel1201(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortH(Constants1201(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}
