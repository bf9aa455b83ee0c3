/*
 * Runs a camera whose sensor is written over I2C (I) while line timing and the output window go to
 * the FPGA (F). A start goes from ApplyResolution through InitSensor and ApplyReadoutMode to
 * SetWindow, which forces put_Speed so that the line length is chosen again. ResIndex, skipMode
 * and the bit depth select registers and line lengths. SetExposure calculates from LineLength and
 * WindowHeight, so the window and speed must be set before it.
 */
#include "sonycmos/Model1162.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1162[2] = {{1280, 960, 1, 1}, {640, 480, 2, 1}};

// The shutter, 17 bits, in the register hold 0x3001.
constexpr I2cHeldValue kShutter1162{0x3001, 0x3020, 3, 0x01};

} // namespace

// ---- the family ----

bool CSonyI2cModel::ApplyResolution(unsigned index)
{
    return ApplyIndex(index, ResIndex, [this] { InitSensor(); });
}

// The right and bottom edges are exclusive: left 100 and right 740 give a width of 640. An empty
// region becomes the whole frame of the current readout.
int CSonyI2cModel::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, ResIndex);
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

void CSonyI2cModel::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    LineLength = LineLengthFor(s);
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

// The window and mode writers pass the unchanged speedLevel with force set, because the line
// length also depends on readout, depth and sampling.
void CSonyI2cModel::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLength(v); });
}

// ---- 0x1162 ----

const ModelConstants& CModel1162::Constants1162()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "1162";
        k.resolutions = kRes1162;
        k.resolutionCount = 2;
        // A full frame at two bytes per pixel takes 1280 x 960 x 2 = 2457600 bytes, which leaves
        // 3584 to spare.
        k.frameBufferSize = 2461184;
        k.maxWidth = 1280;
        k.maxHeight = 960;
        k.bayer = 1;
        k.storedFlags = 0x85482669ull;
        k.resolutionRows = 3;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.gainMax = 5000;
        k.gainDefault = 100;
        k.exposureMin = 105;
        k.exposureMax = 1000000000;
        k.exposureDefault = 10000;
        k.pixelSize = 3.75f;
        k.fpgaId = 0x224A;
        k.defaultConversionGain = 1;
        k.flagByte = 0;
        k.transferSize = 0x40000;
        return k;
    }();
    return c;
}

const LineLengths1280& CModel1162::LineLengths()
{
    static const LineLengths1280 t{{{{360, 240, 180}, {860, 560, 430}}, {{1960, 1200, 980}, {3920, 2400, 1960}}},
                                   {{{800, 540, 400}, {400, 270, 200}}, {{1000, 650, 500}, {2000, 1300, 1000}}},
                                   220};
    return t;
}

const ExposureRule& CModel1162::Rule()
{
    // The cap threshold plus the margin of 8 is exactly 0xFFFFFFFF, the largest sum that fits 32
    // bits. The limits 105 and 1000000000 repeat those of Constants1162 and must change with them.
    static const ExposureRule r{.minimum = 105,
                                .maximum = 1000000000u,
                                .clockMHz = 27,
                                .minLines = 1,
                                .shutterMargin = 8,
                                .capThreshold = 0xFFFFFFF7u,
                                .frameCap = 0xFFFFFFFFu,
                                .shortUpTo = 8};
    return r;
}

CModel1162::CModel1162(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CSonyI2cModel(Constants1162(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

bool CModel1162::OpenDevice()
{
    // 100 ms before each read of the identity, 2 s from the first read.
    return OpenDevicePoll(100, 0, 2000, false);
}

void CModel1162::InitSensor()
{
    Hold hold(*this);
    Wait(50);
    I(0x3003, 1);
    Wait(10);
    for (const I2cWrite& w : {I2cWrite{0x305C, 0x2C}, I2cWrite{0x305D, 0}, I2cWrite{0x305E, 0x2C}, I2cWrite{0x305F, 0}})
        I(w.reg, w.value);
    Wait(10);
    I(kSensorList1280);
    ApplyReadoutMode();
    for (const I2cWrite& w :
         {I2cWrite{0x3054, 0x67}, I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x300E, 0}, I2cWrite{0x3000, 0}})
        I(w.reg, w.value);
    Wait(30);
    // This needs the LineLength and WindowHeight that ApplyReadoutMode has just set. It replaces
    // the exposure in use, so a caller that restarts a running camera must put its own back.
    SetExposure(1000);
    RunPulse(100);
}

void CModel1162::ApplyReadoutMode()
{
    Hold hold(*this);
    const std::uint8_t h = Hbd() ? 1 : 0;
    const std::uint8_t cg = get_ConversionGain() ? 0x10 : 0;
    if (ResIndex == 0) {
        I(0x3006, 0);
        I(0x3007, 0x40);
        F(kRegHbd, h);
        I(0x3005, h);
        I(0x3044, static_cast<std::uint8_t>(0xE0 + h));
        // Depth and conversion gain share this register, so both go in one value: high bit depth
        // with the gain bit gives 0x11.
        I(0x3009, static_cast<std::uint8_t>(h + cg));
        SetWindow(1280, 960, 0, 0);
    } else if (ResIndex == 1) {
        WriteReducedReadout();
        SetWindow(640, 480, 0, 0);
    }
}

void CModel1162::WriteReducedReadout()
{
    Hold hold(*this);
    const std::uint16_t h = Hbd() ? 1 : 0;
    const std::uint8_t cg = get_ConversionGain() ? 0x10 : 0;
    const bool skip = skipMode != 0;
    I(0x3005, 0);
    I(0x3006, skip ? 0x33 : 0x22);
    I(0x3007, 0);
    I(0x3009, cg);
    I(0x3044, skip ? 0xE0 : 0xE1);
    // The FPGA word joins sampling and depth: bin gives 2 or 3, skip gives 4 or 5, the odd value
    // being high bit depth.
    F(kRegHbd, static_cast<std::uint16_t>((skip ? 4 : 2) + h));
}

void CModel1162::ReapplyMode()
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    if (resolutionIndex != 0) SelectResolutionRow();
    I(0x3000, 1);
    if (ResIndex == 1) WriteReducedReadout();
    I(0x3000, 0);
    Wait(50);
    // Sampling selects the line length on rows with record bit 6: at speed 2 a change from bin to
    // skip takes it from 400 to 200.
    put_Speed(speedLevel, true);
    Commands().bSystemInit(3);
}

void CModel1162::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        // The sensor crops; its window starts 8 rows down and is 32 columns wider.
        I(0x3036, 0x10);
        WriteSensorValues(
            *this,
            {{0x3038, y + 8u, 2, 0x03}, {0x303A, h + 8u, 2, 0x03}, {0x303C, x, 2, 0x07}, {0x303E, w + 32u, 2, 0x07}});
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 4), h, 2, 17);
        WindowHeight = h;
    } else {
        // The sensor keeps its 640 x 480 readout; the FPGA cuts.
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 4), h, static_cast<std::uint16_t>(x / 4 + 2),
                        static_cast<std::uint16_t>(y + 13));
    }
    put_Speed(speedLevel, true);
}

std::uint32_t CModel1162::LineLengthFor(std::uint16_t s) const
{
    const LineLengths1280& t = LineLengths();
    // This test must come first, since each table row holds just three speeds.
    if (s > 2) return t.otherSpeed;
    const unsigned row = RecordBit6() ? 0 : 1, hbd = Hbd() ? 1 : 0;
    if (ResIndex == 0) return t.full[row][hbd][s];
    // With record bit 6 the second index is the sampling, without it the depth: high bit depth at
    // speed 0 without the bit gives 2000.
    return t.reduced[row][row == 0 ? (skipMode != 0 ? 1 : 0) : hbd][s];
}

void CModel1162::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // The reduced readout's frame is never shorter than 550 lines.
    const std::uint32_t shortest = ResIndex == 1 ? 550u : WindowHeight + 40u;
    // At full readout the shortest frame follows the window: 960 rows give 1000 lines, 200 rows
    // give 240.
    Sensor().WriteShutterAndFrameI2c(ComputeExposure(t, LineLength, shortest, Rule()), kShutter1162);
}

HRESULT CModel1162::PLModelHookC(std::uint8_t code)
{
    Hold hold(*this);
    // The whole register is rewritten, so the depth bit has to be added again at full readout; the
    // reduced readout keeps it clear, as WriteReducedReadout does.
    I(0x3009, static_cast<std::uint8_t>((code ? 0x10 : 0) + (ResIndex == 0 && Hbd() ? 1 : 0)));
    return S_OK;
}

void CModel1162::SwitchBitDepth()
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    // InitSensor leaves an exposure of 1000 and reloads the sensor list, hence the exposure and
    // gain from the context are written again after it.
    InitSensor();
    ReapplyContextExposure();
    ReapplyContextGain();
    NotifyParameterChanged();
    Commands().bFX3DMAClear();
    Commands().bSystemInit(3);
}

std::int32_t CModel1162::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    // The frame width, not ResIndex, selects the smaller transfer of 0x20000 bytes.
    return ReadFrameWithTrailer(node, w, h, rect, stopEvent, shape.width == 640 ? 0x20000 : 0x40000);
}
