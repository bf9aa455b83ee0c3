/*
 * Programs a 5440 x 3648 sensor and its FPGA for four readouts, then times, triggers and reads the
 * frames. Choosing a readout runs the bring-up, which programs the mode, which sets the window,
 * which applies line length and transfer size; a ROI change enters at the window step. ResIndex
 * has to be set first, because mode values, window offsets, line lengths and frame limits are
 * looked up by it. The speed step leaves LineLength for the exposure calculation, and the trigger
 * code keeps LongExposure to know which registers to restore.
 */
#include "sonycmos/Model11D2.h"

using namespace sonycmos;

namespace {

// Rows are in ResIndex order, which the mode, offset and line length tables share. The binned
// widths multiply out to 5472 (2736 x 2, 1824 x 3), not 5440, so one row can't be derived from
// another.
const ModelResolutionEntry kRes11D2[4] = {
    {5440, 3648, 1, 1}, {4096, 2160, 1, 1}, {2736, 1824, 2, 1}, {1824, 1216, 3, 1}};

// Line length [bit 6 set?][speed][index][hbd].
const std::uint32_t kLineD[2][4][4][2] = {
    // bit 6 clear (the USB2.0 row)
    {{{21600, 43200}, {15600, 31500}, {6000, 12000}, {2400, 4800}},
     {{14400, 28800}, {10400, 21000}, {4000, 8000}, {1600, 3200}},
     {{10800, 21600}, {6900, 14000}, {3000, 6000}, {1200, 2400}},
     {{7200, 14400}, {5200, 10500}, {2000, 4000}, {800, 1600}}},
    // bit 6 set
    {{{2160, 4320}, {1560, 3150}, {750, 1260}, {600, 600}},
     {{1440, 2880}, {1040, 2100}, {500, 840}, {400, 400}},
     {{1080, 2160}, {690, 1400}, {380, 630}, {300, 300}},
     {{720, 1440}, {520, 1050}, {250, 420}, {200, 200}}}};

} // namespace

const ExposureRule& CModelFpgaPortD::RuleFpgaPortD()
{
    static const ExposureRule r = [] {
        ExposureRule k;
        k.minimum = 264;
        k.maximum = 3600000000u;
        k.clockMHz = 48;
        k.minLines = 4;
        k.shutterMargin = 15;
        k.capThreshold = 0xFFFFFFF0u;
        k.frameCap = 0xFFFFFFFFu;
        return k;
    }();
    return r;
}

// ---- bring-up and mode ----

void CModelFpgaPortD::InitSensorFpgaPortD()
{
    // The hold covers the whole sequence, and the mode, window and trigger steps take it again, so
    // it has to allow nesting on one thread.
    Hold hold(*this);
    Wait(100);
    S(0, 0x00, 0x03);
    Wait(10);
    S(0, 0x58, 0x37);
    S(0, 0x5A, 0x2B);
    S(3, 0x12, 0x11);
    S(3, 0x55, 0x00);
    S(3, 0x81, 0x00);
    S(5, 0x2E, 0x02);
    for (std::uint8_t r = 0x30; r <= 0x35; ++r) S(5, r, 0x0B);
    const std::uint8_t page5[][2] = {{0x3F, 0x1D}, {0x41, 0x1D}, {0x45, 0x00}, {0x49, 0x02}, {0x4B, 0x00},
                                     {0x55, 0x02}, {0x63, 0x05}, {0xA4, 0x00}, {0xA5, 0x07}, {0xAA, 0x00},
                                     {0xD1, 0x16}, {0xD2, 0x15}, {0xD3, 0x14}};
    for (auto& w : page5) S(5, w[0], w[1]);
    S(6, 0x5C, 0x01);
    S(6, 0x5E, 0x01);
    F(kRegHbd, Hbd() ? 1 : 0);
    S(0, 0x02, 0x00);
    S(0, 0x08, 0x00);
    S(0, 0x1A, 0x00);
    ProgramModeFpgaPortD();
    // Has to come after the mode: its window step calls Trigger(0), which writes 0x00 to this same
    // register and would undo a 0x02 written earlier.
    S(0, 0x00, 0x02);
    Wait(10);
    S(0, 0x00, 0x00);
    Wait(30);
    S(0, 0x01, 0x11);
    if (!triggerMode_) Trigger(kFreeRun);
}

void CModelFpgaPortD::ProgramModeFpgaPortD()
{
    Hold hold(*this);
    const bool hbd = Hbd();
    // One row per ResIndex for page 0 registers 0x03 to 0x07. The last three zeros of row 0 are
    // placeholders filled in by depth: high depth gives 0x00, 0x00, 0x03, 0x10, 0x00.
    static constexpr std::uint8_t kMode[4][5] = {{0x00, 0x00, 0, 0, 0},
                                                 {0x00, 0x54, 0x41, 0x00, 0x00},
                                                 {0x22, 0x19, 0x11, 0x50, 0x00},
                                                 {0x33, 0x2E, 0x18, 0x10, 0x00}};
    if (ResIndex < 4) {
        std::uint8_t m[5];
        for (int i = 0; i < 5; ++i) m[i] = kMode[ResIndex][i];
        // SetHbdTransferFpgaPortD writes these same values to 0x05 to 0x07, so the two places have
        // to change together.
        if (ResIndex == 0) {
            m[2] = hbd ? 0x03 : 0x01;
            m[3] = hbd ? 0x10 : 0x20;
            m[4] = hbd ? 0x00 : 0x50;
        }
        for (int i = 0; i < 5; ++i) S(0, static_cast<std::uint8_t>(0x03 + i), m[i]);
        F(0x2000, static_cast<std::uint16_t>(ResIndex));
        F(kRegHbd, hbd ? 1 : 0);
        SetWindowFpgaPortD(static_cast<std::uint16_t>(ResWidth(ResIndex)),
                           static_cast<std::uint16_t>(ResHeight(ResIndex)), 0, 0);
    }
    put_Speed(speedLevel, true);
}

// Sets a w x h window at (x, y), then restarts the stream unless in trigger mode. The geometry is
// kept so that a depth change can replay it.
void CModelFpgaPortD::SetWindowFpgaPortD(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    // Trigger(0) also puts back the long exposure registers and clears LongExposure, so the new
    // window starts in the normal mode.
    Trigger(0);
    Wait(1);
    Commands().bFX3DMAClear();
    Wait(1);
    const std::uint16_t fullHeight = static_cast<std::uint16_t>(ResHeight(0));
    switch (ResIndex) {
    case 0:
        // In high depth the FPGA alone picks the rows, so y goes into 0xA800. Columns count in
        // fours: w = 5440 gives 1360, and x = 8 gives 2 + 30 = 32.
        if (Hbd()) {
            F(0xA200, w >> 2);
            F(0xA400, h);
            F(0xA600, static_cast<std::uint16_t>((x >> 2) + 30));
            F(0xA800, static_cast<std::uint16_t>(y + 41));
        } else {
            S(0, 0x6F, static_cast<std::uint8_t>(y & 0xFF));
            S(0, 0x70, static_cast<std::uint8_t>((y >> 8) & 0x0F));
            // In 8-bit mode the sensor crops the rows, so the FPGA's first row stays 41. m is half
            // the rows dropped: h = 1800 gives 924 = 0x39C, written as 0x9C and 0x03. Even h = 0
            // gives 1824, within the 11 bits kept.
            const int m = (static_cast<int>(fullHeight) - static_cast<int>(h)) / 2;
            S(0, 0x71, static_cast<std::uint8_t>(m & 0xFF));
            S(0, 0x72, static_cast<std::uint8_t>((m >> 8) & 0x07));
            F(0xA200, w >> 2);
            F(0xA400, h);
            F(0xA600, static_cast<std::uint16_t>((x >> 2) + 30));
            F(0xA800, 41);
        }
        Index0Height = h;
        break;
    case 1:
    case 2:
    case 3: {
        static constexpr std::uint16_t kX[4] = {0, 20, 17, 11};
        static constexpr std::uint16_t kY[4] = {0, 17, 15, 15};
        F(0xA200, w >> 2);
        F(0xA400, h);
        F(0xA600, static_cast<std::uint16_t>((x >> 2) + kX[ResIndex]));
        F(0xA800, static_cast<std::uint16_t>(y + kY[ResIndex]));
        break;
    }
    default:
        break;
    }
    put_Speed(speedLevel, true);
    F(0xE800, 0);
    const TransferBlocks b = ComputeTransferBlocks(w, h, Hbd());
    F(0x5A00, b.geometry);
    F(0x5C00, static_cast<std::uint16_t>(b.total & 0xFFFF));
    F(0x5E00, static_cast<std::uint16_t>(b.total >> 16));
    F(0xE800, 1);
    if (!triggerMode_) Trigger(kFreeRun);
}

// ---- speed and exposure ----

std::uint32_t CModelFpgaPortD::LineLengthFpgaPortD(std::uint16_t s) const
{
    // Keeps s and ResIndex inside the table. With bit 6 set, speed 3 and index 0, the lookup gives
    // 720 for 8-bit data and 1440 for high depth.
    if (s > 3 || ResIndex > 3) return 2160;
    return kLineD[RecordBit6() ? 1 : 0][s][ResIndex][Hbd() ? 1 : 0];
}

void CModelFpgaPortD::ApplyLineLengthFpgaPortD(std::uint16_t s)
{
    LineLength = LineLengthFpgaPortD(s);
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CModelFpgaPortD::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { ApplyLineLengthFpgaPortD(v); });
}

// Only the 8-bit full readout follows the window: h = 3648 gives 3728, the same as high depth, and
// h = 1800 gives 1880. In the other readouts a smaller ROI doesn't lower the limit.
std::uint32_t CModelFpgaPortD::ShortestFrameFpgaPortD() const
{
    switch (ResIndex) {
    case 0:
        return Hbd() ? 3728u : Index0Height + 80u;
    case 1:
        return 2240;
    case 2:
        return 3713;
    default:
        return 3744;
    }
}

void CModelFpgaPortD::SetExposureFpgaPortD(std::uint32_t t)
{
    Hold hold(*this);
    ExposureRule rule = RuleFpgaPortD();
    // (the twins of the second group clamp at their own maximum)
    rule.maximum = constants_.exposureMax;
    if (ResIndex == 3) rule.minLines = 8;
    Sensor().WriteShutterPage0(ComputeExposure(t, LineLength, ShortestFrameFpgaPortD(), rule));
}

HRESULT CModelFpgaPortD::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposureFpgaPortD(microseconds);
    return S_OK;
}

HRESULT CModelFpgaPortD::put_ExpoAGain(std::uint16_t g) { return Sensor().PutGainReciprocal(g); }

HRESULT CModelFpgaPortD::SetBlackLevelFpgaPortD(std::uint16_t v) { return Sensor().SetBlackLevelPage0(v); }

// Depth changes the transfer size and the line length, so the stored window is programmed again in
// full. SetWindowFpgaPortD asks Hbd() rather than b, so the two have to agree by now.
void CModelFpgaPortD::SetHbdTransferFpgaPortD(bool b)
{
    Hold hold(*this);
    if (ResIndex == 0) {
        S(0, 0x05, b ? 0x03 : 0x01);
        S(0, 0x06, b ? 0x10 : 0x20);
        S(0, 0x07, b ? 0x00 : 0x50);
    }
    F(kRegHbd, b ? 1 : 0);
    SetWindowFpgaPortD(WindowWidth, WindowHeight, WindowX, WindowY);
}

// ---- ROI, open, read ----

RoiRect CModelFpgaPortD::AlignRoiFpgaPortD(const RoiRect& in)
{
    RoiRect o = RoundRoi(in, 8, 4);
    // Crop and binned readouts get rounding only. The full readout goes on to the frame rule, with
    // an empty rectangle meaning the whole frame.
    if (ResIndex != 0) return o;
    const auto W = static_cast<std::int32_t>(ResWidth(0)), H = static_cast<std::int32_t>(ResHeight(0));
    if (o.IsEmpty()) return RoiRect{0, 0, W, H};
    return AlignRoiRule(o, W, H, RoiAlignRule{8, 4, 240, 1800});
}

int CModelFpgaPortD::QueryParamFpgaPortD(int index)
{
    switch (index) {
    case 1:
        return 40;
    case 2:
        return 50;
    case 3:
        return 60;
    default:
        return 17;
    }
}

bool CModelFpgaPortD::OpenDeviceFpgaPortD() { return OpenDevicePoll(100, 30); }

std::int32_t CModelFpgaPortD::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    w = shape.width;
    h = shape.height;
    const std::uint32_t bps = shape.bytesPerSample;
    // The transfer carries 20 bytes beyond the pixels. A full frame at 2 bytes a sample is
    // 39690260 bytes, inside the 39702144 of frameBufferSize.
    return ReadFrameBytes(node, w * h * bps + 20, stopEvent);
}

// ---- trigger ----

void CModelFpgaPortD::LeaveLongExposureFpgaPortD()
{
    // Undoes the three registers set by the long path of TriggerFpgaPortD.
    F(kRegModeB600, 0);
    S(0, 0x08, 0x00);
    S(0, 0x00, 0x00);
}

void CModelFpgaPortD::RestartFpgaPortD()
{
    // Leaves kRegRun at 0; the caller writes the count once the DMA channel is cleared and 0xE800
    // is back at 1.
    F(kRegRun, 0);
    Wait(1);
    Commands().bFX3DMAClear();
    Wait(1);
    F(0xE800, 0);
    Wait(1);
    F(0xE800, 1);
    Wait(1);
}

// Stops on 0, streams on kFreeRun, and otherwise starts count frames. Exposures over 5 s take a
// separate path that handles one frame per call.
HRESULT CModelFpgaPortD::TriggerFpgaPortD(std::uint16_t count)
{
    Hold hold(*this);
    std::uint32_t E = 0;
    if (!RoundedContextExposure(&E)) E = 0;
    if (count == 0 || count == kFreeRun) {
        LeaveLongExposureFpgaPortD();
        RestartFpgaPortD();
        if (count == kFreeRun) F(kRegRun, kFreeRun);
        LongExposure = 0;
    }
    // Counts 0 and kFreeRun come through here too, after the block above has cleared LongExposure.
    // Above 5 s only a count of 1 does anything more.
    if (E <= 5000000) {
        if (LongExposure) LeaveLongExposureFpgaPortD();
        RestartFpgaPortD();
        F(kRegRun, count);
        LongExposure = 0;
    } else if (count == 1) {
        // Runs the sensor briefly with 0xE600 at 0, stops it and clears the DMA channel, so data
        // from that run doesn't end up in the long frame.
        S(0, 0x08, 0x00);
        F(0xE600, 0);
        F(kRegRun, 0);
        F(kRegRun, 1);
        Wait(10);
        F(kRegRun, 0);
        Wait(1);
        F(0xE600, 1);
        Commands().bFX3DMAClear();
        Wait(1);
        S(0, 0x08, 0x01);
        F(kRegModeB600, 1);
        F(0xE800, 0);
        Wait(1);
        F(0xE800, 1);
        Wait(1);
        F(kRegRun, 1);
        Wait(10);
        S(0, 0x00, 0x10);
        F(kRegModeB600, 1);
        LongExposure = 1;
    }
    return 0;
}

// ---- model 0x11D2 ----

const ModelConstants& CModel11D2::Constants11D2()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "11D2";
        k.resolutions = kRes11D2;
        k.resolutionCount = 4;
        k.frameBufferSize = 39702144;
        k.maxWidth = 5440;
        k.maxHeight = 3648;
        k.bayer = 4;
        k.storedFlags = 0x836B24D9ull;
        k.resolutionRows = 4;
        // Speeds 0 to 3 match the four speed rows of kLineD.
        k.maxSpeed = 3;
        k.defaultSpeed = 3;
        k.maxFan = 1;
        k.gainMax = 5000;
        k.gainDefault = 100;
        k.exposureMin = 264;
        k.exposureMax = 3600000000u;
        k.exposureDefault = 10000;
        k.pixelSize = 2.4f;
        k.fpgaId = 8971;
        return k;
    }();
    return c;
}

CModel11D2::CModel11D2(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel11D2(Constants11D2(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel11D2::CModel11D2(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPortD(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

bool CModel11D2::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    ResIndex = index;
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    InitSensorFpgaPortD();
    return true;
}

int CModel11D2::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect r = aligned;
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    SetWindowFpgaPortD(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                       static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}
