/*
 * Drives a family of 1920 x 1200 cameras with a single readout each. The windowed models share one
 * bring-up, BringUpR, whose flags select the trigger input, the reset and the fan step; it always
 * programs the full window, so a region has to be applied after it. SetWindowFpgaPortE stores the
 * window size and reapplies the speed, and exposure follows the table that the virtual Timing()
 * returns. The colour board CModel4006 stands apart: it has no region, its own line lengths, and a
 * capability flag read from the FPGA that must be known before its bring-up runs.
 */
#include "sonycmos/Model1144.h"

#include "sonycmos/ColourPlaceholders.h"
#include "sonycmos/Model1071.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1920[1] = {{1920, 1200, 1, 1}};

} // namespace

// Timing of the models without a trigger input. The first index of lineLength is the speed; the
// second column is twice the first. TimingK starts from a copy, so edits here also reach the
// trigger models unless that function overrides the field.
const WindowTiming& CModelFpgaPortR::TimingR()
{
    static const WindowTiming t = [] {
        WindowTiming k;
        k.lineLength[0][0] = 640, k.lineLength[0][1] = 1280;
        k.lineLength[1][0] = 480, k.lineLength[1][1] = 960;
        k.lineLength[2][0] = 320, k.lineLength[2][1] = 640;
        k.otherSpeed = 2400;
        k.rule.minimum = 25;
        // The same limits stand in Constants1144 as exposureMin and exposureMax; change both
        // together.
        k.rule.maximum = 60000000;
        k.rule.clockFactor = 49.7;
        k.rule.minLines = 1;
        k.rule.shutterMargin = 10;
        k.frameOverWindow = 60;
        k.shutter = ShutterRegisters{2, 0x0C, 2, 0x9A, 2};
        return k;
    }();
    return t;
}

CModelFpgaPortR::CModelFpgaPortR(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CFpgaPortWindowModel(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    // These members belong to the base class, so they are assigned in the body. They match speed 0
    // and the full window until the first bring-up sets them.
    LineLength = 640;
    WindowHeight = 1200;
}

// The index is ignored because there is just one readout. The pipeline is set to the full 1920 x
// 1200 before the sensor starts, matching the window the bring-up programs.
bool CModelFpgaPortR::ApplyResolution(unsigned)
{
    Hold hold(*this);
    InitPipeLineStep1(0, 1920, 1200, nullptr, 0, 0);
    InitSensorFpgaPortR();
    return true;
}

// Register 2:0x00 is set to 1 at the start and cleared only after the tables, window and speed are
// written, so the configuration is complete before the sensor operates. The exposure and the run
// start come after that.
void CModelFpgaPortR::BringUpR(bool triggerInput, bool resetFirst, bool fanAfterStart)
{
    Hold hold(*this);
    if (resetFirst)
        ResetHardware(30);
    else
        Wait(30);
    S(2, 0x00, 0x01);
    S(2, 0x92, 0x20);
    S(2, 0x93, 0x00);
    S(2, 0x94, 0x20);
    S(2, 0x95, 0x00);
    if (triggerInput) S(2, 0x21, 0x00);
    Wait(5);
    F(kRegHbd, Hbd() ? 1 : 0);
    static constexpr std::uint8_t kList[][3] = {
        {2, 0x2E, 0x00}, {2, 0x14, 0x01}, {2, 0x1D, 0x01}, {2, 0x1E, 0x02}, {2, 0x28, 0x30}, {2, 0x05, 0x00},
        {2, 0x1C, 0x11}, {2, 0x1F, 0x00}, {2, 0xBC, 0x10}, {2, 0xBE, 0x45}, {2, 0xBF, 0x20}, {2, 0xC0, 0x02},
        {2, 0xC2, 0x0A}, {2, 0xD7, 0x00}, {4, 0x12, 0x20}, {4, 0x13, 0x20}, {4, 0x1A, 0x08}, {5, 0x67, 0x04},
        {5, 0x68, 0x11}, {5, 0x6C, 0x05}, {5, 0x73, 0x2C}, {5, 0x75, 0x15}, {5, 0x8F, 0x7C}, {7, 0xB7, 0x04},
        {7, 0xC5, 0x85}, {7, 0xD5, 0x5A}, {8, 0x25, 0x10}, {8, 0x2B, 0xE0}, {8, 0x2C, 0x0A}, {8, 0x30, 0xAF},
        {8, 0x31, 0x10}};
    // Each row is page, register, value, sent in the order listed.
    for (const auto& w : kList) S(w[0], w[1], w[2]);
    F(kRegFrameHigh, 0);
    F(kRegFrameLow, 2278);
    S(2, 0x15, 0x00);
    S(2, 0x1F, 0x00);
    S(2, 0xA0, 0xA4);
    S(2, 0xA5, 0x08);
    // Resets any earlier region to the full frame and stores that size in WindowWidth and
    // WindowHeight.
    SetWindowFpgaPortE(1920, 1200, 0, 0);
    put_Speed(speedLevel, true);
    S(4, 0x58, 0x00);
    S(4, 0x59, 0x00);
    S(2, 0x00, 0x00);
    Wait(25);
    // Starts from a known 10 ms exposure, whatever was set before; the caller's own value has to
    // be applied again afterwards.
    SetExposure(10000);
    if (triggerInput) {
        RunPulse(600);
        if (fanAfterStart) F(0x0C00, fanSpeed ? 1 : 0);
        // Trigger models leave here, so the free-run start below never overrides the state the run
        // pulse left. They get a fan word only when fanAfterStart is set.
        return;
    }
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    F(0x0C00, fanSpeed ? 1 : 0);
}

// The four values must already be aligned, as nothing is rounded or checked here. The sensor gets
// the first row and row count, the FPGA the columns and the height.
void CModelFpgaPortR::SetWindowFpgaPortE(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // The sensor reads 16 rows more than the FPGA is told to deliver. For 1200 lines that is 1216,
    // or 0x04C0, split into 0xC0 for register 0x07 and 0x04 for 0x08.
    const auto rows = static_cast<std::uint16_t>(h + 16);
    S(3, 0x00, 0x02);
    S(3, 0x03, static_cast<std::uint8_t>(y & 0xFF));
    S(3, 0x04, static_cast<std::uint8_t>((y >> 8) & 0xFF));
    S(3, 0x07, static_cast<std::uint8_t>(rows & 0xFF));
    S(3, 0x08, static_cast<std::uint8_t>(rows >> 8));
    F(0xA200, ColumnWord(w));
    F(0xA400, h);
    // The FPGA's first column sits 8 pixels past the requested one, so a region at x = 0 starts at
    // 8. ColumnWord is virtual, so a derived model can use another unit.
    F(0xA600, ColumnWord(x + 8u));
    F(0xA800, WindowRow);
    WindowWidth = w;
    WindowHeight = h;
    // Runs last so that the speed is applied with the new window size already stored.
    put_Speed(speedLevel, true);
}

void CModelFpgaPortR::StopSensor()
{
    {
        // The inner scope ends the hold before Close is called.
        Hold hold(*this);
        S(2, 0x00, 0x01);
        F(0x0C00, 0);
    }
    Close();
}

RoiRect CModelFpgaPortR::AlignRoi(const RoiRect& in) { return CModel1071::AlignRoi1920(in); }

int CModelFpgaPortR::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    // An empty rectangle means the full frame, so clearing a region and setting one take the same
    // path. For {320, 200, 960, 680} the window is 640 x 480 at column 320 and row 200, giving an
    // FPGA first column of 328 and 496 sensor rows.
    const RoiRect r = aligned.IsEmpty() ? RoiRect{0, 0, 1920, 1200} : aligned;
    SetWindowFpgaPortE(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                       static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

bool CModelFpgaPortR::OpenDevice() { return OpenDevicePoll(0, 30); }

std::int32_t CModelFpgaPortR::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    // The region is passed on, unlike in CModel4006, because this family does program windows. The
    // revision that OnTransportOpened read at open decides whether the frame header is checked.
    return ReadFrameFramedByRevision(node, w, h, rect, stopEvent);
}

const ModelConstants& CModel1144::Constants1144()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "1144";
        k.resolutions = kRes1920;
        k.resolutionCount = 1;
        // Two bytes for each of 1920 x 1200 pixels make 4608000; 4864 bytes are extra room.
        k.frameBufferSize = 4612864;
        k.maxWidth = 1920;
        k.maxHeight = 1200;
        k.bayer = 4;
        k.storedFlags = 0x1081002059ull;
        k.resolutionRows = 1;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.gainMax = 5000;
        k.gainDefault = 100;
        k.exposureMin = 25;
        k.exposureMax = 60000000;
        k.exposureDefault = 10000;
        k.pixelSize = 5.86f;
        k.fpgaId = 8971;
        return k;
    }();
    return c;
}

CModel1144::CModel1144(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortR(Constants1144(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // The factory presets the revision byte: the header check is on until the open reads it.
    firmwareRevision_ = 1;
    ApplyHelperDefaults();
}

// ---- the trigger pair ----

const WindowTiming& CModelFpgaPortX2::TimingK()
{
    static const WindowTiming t = [] {
        WindowTiming k = TimingR();
        // The second column is 1.75 times the first here, not twice: 640 x 1.75 = 1120. The first
        // column stays as copied.
        k.lineLength[0][1] = 1120;
        k.lineLength[1][1] = 840;
        k.lineLength[2][1] = 560;
        // Must agree with exposureMax in Constants1152, which CModel1154 inherits.
        k.rule.maximum = 1000000000;
        k.rule.capThreshold = 0xFFFFFFF6u; // lines + 10 would pass 32 bits
        k.rule.frameCap = 0xFFFFFFFFu;
        return k;
    }();
    return t;
}

bool CModelFpgaPortX2::ApplyResolution(unsigned)
{
    Hold hold(*this);
    InitPipeLineStep1(0, 1920, 1200, nullptr, 0, 0);
    // Ends with the 600 ms run pulse; with fanAfterStart left false, no fan word is sent.
    BringUpR(true);
    return true;
}

// (The fan word is written although neither model has a fan.)
void CModelFpgaPortX2::StopSensor() { StopSensorFpgaA(); }

const ModelConstants& CModel1152::Constants1152()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel1144::Constants1144();
        k.name = "1152";
        k.storedFlags = 0x1081082059ull;
        k.exposureMax = 1000000000;
        return k;
    }();
    return c;
}

const ModelConstants& CModel1154::Constants1154()
{
    // Copied from the 1152 record, not the 1144 one, to keep the 1000 s exposure limit.
    static const ModelConstants c = [] {
        ModelConstants k = CModel1152::Constants1152();
        k.name = "1154";
        k.bayer = UnverifiedColourCodeOf(0x1154);
        k.storedFlags = 0x1081082049ull;
        return k;
    }();
    return c;
}

// Serves CModel1154 too, which passes its own record and then changes WindowRow.
CModel1152::CModel1152(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CModelFpgaPortX2(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    firmwareRevision_ = 1;
    ApplyHelperDefaults();
}

// ---- the colour board ----

namespace {

const std::int32_t kWb4006[3] = {523, 256, 415};
// Taken in threes, the coefficients add up to 1, for example 1.38093 - 0.290931 - 0.089999, so
// equal colour channels stay equal. Keep that property when changing a value, or greys pick up a
// tint.
const double kMatrix4006[9] = {1.38093,  -0.290931, -0.089999, -0.123706, 1.111394,
                               0.012312, 0.103921,  -0.55941,  1.455489};

// The clamp is the model's range.
ExposureRule RuleFpgaPortS(bool capability, const ModelConstants& c)
{
    ExposureRule r;
    r.minimum = c.exposureMin;
    r.maximum = c.exposureMax;
    // The factor roughly doubles together with the line length, so a line lasts about as long
    // either way: at speed 2, 1240 / 49.33 is 25.1 and 620 / 23.65 is 26.2.
    r.clockFactor = capability ? 49.33 : 23.65;
    r.minLines = 1;
    r.shutterMargin = 10;
    return r;
}

} // namespace

const ModelConstants& CModel4006::Constants4006()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel1144::Constants1144();
        k.name = "4006";
        k.bayer = 2;
        k.flagByte = 1;
        k.storedFlags = 0x1081002041ull;
        k.defaultSpeed = 1;
        // Replaces the limits copied from the 1144 record. RuleFpgaPortS reads them from here, so
        // the exposure clamp follows without a second edit.
        SetExposureRange(k, kSerialBusRange);
        k.wbGains = kWb4006;
        k.colourMatrix = kMatrix4006;
        // Equals the w * 128 that ReadFrame passes for a 1920-pixel line, so the two should change
        // together. At one byte per pixel, 1200 lines make nine full pieces and one of 48 lines.
        k.transferSize = 1920 * 128;
        return k;
    }();
    return c;
}

CModel4006::CModel4006(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel4006(Constants4006(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel4006::CModel4006(const ModelConstants& constants, const ModelRecord* record, const char* deviceId,
                       const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

bool CModel4006::ApplyResolution(unsigned)
{
    Hold hold(*this);
    InitPipeLineStep1(0, 1920, 1200, nullptr, 0, 0);
    InitSensorFpgaPortS();
    return true;
}

// Needs Capability to be settled, since it selects register values here and the line length in
// put_Speed. Register 2:0x00 is held at 1 during the writes and cleared just before the start
// step.
void CModel4006::InitSensorFpgaPortS()
{
    Hold hold(*this);
    ResetHardware(20);
    S(2, 0x00, 0x01);
    S(2, 0x92, 0x10);
    S(2, 0x93, 0x02);
    S(2, 0x94, 0x10);
    S(2, 0x95, 0x02);
    F(kRegHbd, Hbd() ? 1 : 0);
    S(2, 0x2E, 0x00);
    S(2, 0x14, 0x01);
    S(2, 0x16, 0x02);
    S(2, 0x1D, 0x00);
    S(2, 0x1E, 0x02);
    S(2, 0x28, 0x30);
    if (Capability) {
        S(2, 0x05, 0x20);
        S(2, 0x1C, 0x41);
        S(2, 0xA9, 0x30);
    } else {
        S(2, 0x05, 0x10);
        S(2, 0x1C, 0x31);
        S(2, 0xA9, 0x18);
        S(2, 0x21, 0x01);
    }
    static constexpr std::uint8_t kList[][3] = {
        {2, 0xBC, 0x10}, {2, 0xBE, 0x45}, {2, 0xBF, 0x20}, {2, 0xC0, 0x02}, {2, 0xC2, 0xA0}, {2, 0xD7, 0x00},
        {4, 0x12, 0x20}, {4, 0x13, 0x20}, {4, 0x1A, 0x08}, {5, 0x67, 0x04}, {5, 0x68, 0x11}, {5, 0x6C, 0x05},
        {5, 0x73, 0x0C}, {5, 0x75, 0x0F}, {5, 0x8F, 0x7C}, {7, 0xB7, 0x04}, {7, 0xC5, 0x85}, {7, 0xD5, 0x5A},
        {8, 0x25, 0x10}, {8, 0x2B, 0xE0}, {8, 0x2C, 0x0A}, {8, 0x30, 0xAF}, {8, 0x31, 0x10}};
    for (const auto& w : kList) S(w[0], w[1], w[2]);
    F(0x2000, 0);
    F(kRegFrameHigh, 0);
    // The same 1254 is the base frame length in SetExposureFpgaPortS; keep them equal.
    F(kRegFrameLow, 1254);
    S(2, 0x15, 0x00);
    S(2, 0x1F, 0x00);
    S(2, 0xA0, 0xA4);
    S(2, 0xA5, 0x08);
    put_Speed(speedLevel, true);
    S(4, 0x58, 0x00);
    S(4, 0x59, 0x00);
    S(2, 0x00, 0x00);
    // A virtual step, so a derived model can start differently without copying the register list.
    // It runs while this function's hold is still in force.
    StartAfterBringUp();
}

void CModel4006::StartAfterBringUp()
{
    Wait(20);
    F(kRegRun, 1);
}

std::uint32_t CModel4006::LineLengthS(std::uint16_t s, bool capability)
{
    static constexpr std::uint32_t kLine[3] = {1000, 760, 620};
    // Speeds above 2 use the value of speed 2. With the capability, speed 0 gives 2000 instead of
    // 1000, and an unknown speed gives 1240.
    const std::uint32_t L = s > 2 ? 620 : kLine[s];
    return capability ? 2 * L : L;
}

void CModel4006::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) {
        LineLength = LineLengthS(v, Capability != 0);
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
    });
}

void CModel4006::SetExposureFpgaPortS(std::uint32_t t)
{
    Hold hold(*this);
    // LineLength must come from the current speed and capability. Without the capability at speed
    // 1, 10000 us is 10000 x 23.65 / 760, about 311 lines, well inside the 1254-line frame.
    const ExposureLines x = ComputeExposure(t, LineLength, 1254, RuleFpgaPortS(Capability != 0, constants_));
    Sensor().WriteShutterAndFrame(ShutterRegisters{2, 0x0C, 2, 0x9A, 2}, x);
}

HRESULT CModel4006::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposureFpgaPortS(microseconds);
    return S_OK;
}

bool CModel4006::OpenDevice() { return OpenDevicePoll(0, 30); }

void CModel4006::OnIdentityAnswered()
{
    // Only the capability range switches anything; a failed read leaves it off.
    std::uint16_t word = 0;
    // The word is compared only if the read succeeded. Both bounds count: 512 and 1023 give 1,
    // while 511 and 1024 give 0. The flag is assigned either way, so a value from an earlier open
    // does not linger.
    Capability = Commands().bFX2ReadFPGAV2(0xFEFF, &word) && word >= 512 && word <= 1023 ? 1 : 0;
}

std::int32_t CModel4006::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                   bool)
{
    // A region is never programmed here, so the frame is always the whole readout.
    return ReadFrameWithTrailer(node, w, h, nullptr, stopEvent, w * 128);
}
