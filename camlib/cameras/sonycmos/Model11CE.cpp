/*
 * Runs the two-mode cameras from data: the CModelTwoMode bodies read the model's constants and
 * shape_, while the model classes supply the bring-up and, where exposure must follow a still,
 * their own ChangeMode. Control runs from ApplyResolution or PrepareStill to ProgramMode, which
 * writes the mode words, then to SetWindow, then to put_Speed, which sets the line length.
 * ResIndex must be set before that chain starts, because each step chooses by it. SetExposure
 * comes last, since it computes from the LineLength and WindowHeight the chain leaves behind.
 */
#include "sonycmos/Model11CE.h"

#include <array>

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes1440[2] = {{1440, 1080, 1, 1}, {720, 540, 2, 1}};
const ModelResolutionEntry kRes2048[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
const ModelResolutionEntry kRes2448[2] = {{2448, 2048, 1, 1}, {1224, 1024, 2, 1}};

// ProgramMode sends these entries in array order, and the order is part of the table: 0x11CE
// writes page 5 first, the other tables 2:0x0D first.
constexpr ModeWrite kFullQ[] = {{5, 0x00, 0x03, 0x03}, {2, 0x0D, 0x00, 0x00}};
constexpr ModeWrite kReducedQ[] = {{5, 0x00, 0x00, 0x00}, {2, 0x0D, 0x22, 0x22}};
constexpr ModeWrite kFullF[] = {{2, 0x0D, 0x00, 0x00}, {5, 0x00, 0x03, 0x03}};
constexpr ModeWrite kReducedF[] = {{2, 0x0D, 0x11, 0x11}, {5, 0x00, 0x00, 0x00}};
constexpr ModeWrite kFullU[] = {{2, 0x0D, 0x00, 0x00}, {5, 0x00, 0x03, 0x03}, {2, 0x1B, 0x01, 0x01}};
// The one table whose skip and bin columns differ. SetSamplingModeU writes the same values for
// 2:0x0D and 2:0x1B by hand, so a change here must be made there too.
constexpr ModeWrite kReducedU[] = {{2, 0x0D, 0x11, 0x12}, {5, 0x00, 0x00, 0x00}, {2, 0x1B, 0x01, 0x00}};

// The fixed lists as far as they are known.
constexpr PortWord kHeadT[] = {{2, 0x01, 0xD0}, {2, 0x02, 0xAA}, {2, 0x10, 0x28},
                               {2, 0x11, 0x06}, {2, 0x14, 0x4E}, {2, 0x15, 0x03}};
constexpr PortWord kTailT[] = {{0x12, 0x98, 0x7F}, {0x12, 0x9A, 0xB3}, {0x12, 0x9C, 0x29}, {0x12, 0x9E, 0x64}};
constexpr PortWord kHeadU[] = {{2, 0x01, 0xC0},    {0x0F, 0x02, 0x6E}, {0x0F, 0x04, 0xE3},
                               {0x10, 0x04, 0x9D}, {0x0F, 0x05, 0x00}, {0x12, 0x05, 0xFF}};
constexpr PortWord kTailU[] = {{0x0F, 0xE5, 0x01}, {0x0F, 0xE6, 0xAE}, {0x0F, 0xE7, 0x01}, {3, 0xEA, 0x00}};

// The words between the list and the readout mode.
constexpr PortWord kAfterT[] = {{2, 0x0E, 0x01}, {2, 0x19, 0x00}, {2, 0x9E, 0x08}, {2, 0xA0, 0x04}, {4, 0x54, 0x00},
                                {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}, {2, 0xAF, 0x0E}};
constexpr PortWord kAfterU[] = {{2, 0x05, 0x10}, {2, 0x0C, 0x01}, {2, 0x16, 0x01}, {2, 0x19, 0x00},
                                {2, 0x1C, 0x10}, {2, 0x9E, 0x0A}, {2, 0xA0, 0x08}, {4, 0x54, 0x00},
                                {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}, {2, 0xAF, 0x0E}};

// The clock words of the sensor port before its list: 1440 x 1080, and the others.
constexpr PortWord kPortClockQ[] = {{2, 0x89, 0x80}, {2, 0x8A, 0x0F}, {2, 0x8B, 0x80}, {2, 0x8C, 0x0C}};
constexpr PortWord kPortClock[] = {{2, 0x89, 0x16}, {2, 0x8A, 0x00}, {2, 0x8B, 0x16}, {2, 0x8C, 0x00}};

// The depth-dependent words of 0x11CE (high-bit-depth value, 8-bit value).
struct DepthWordsQ {
    // Each name is the page and register in hex: r120E is page 0x12, register 0x0E; r382 is page
    // 3, register 0x82.
    std::uint8_t r120E, r1241, r382, r12A2;
    PortWord page3[3];
};
DepthWordsQ DepthQ(bool hbd)
{
    if (hbd) return {0x48, 0x28, 0x04, 0x0A, {{3, 0x65, 0x60}, {3, 0x69, 0xB0}, {3, 0x6A, 0x01}}};
    // Outside high bit depth the three page-3 words all go to 0x65; kept as given.
    return {0x58, 0x2A, 0x01, 0x06, {{3, 0x65, 0x00}, {3, 0x65, 0x10}, {3, 0x65, 0x02}}};
}

} // namespace

// ---- the shared bodies ----

CModelTwoMode::CModelTwoMode(const ModelConstants& constants, const TwoModeShape& shape, const ModelRecord* record,
                             const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), shape_(shape)
{
    // Gives SetExposure a valid shortest frame before the first window is written at index 0.
    WindowHeight = constants.maxHeight;
    ApplyHelperDefaults();
}

bool CModelTwoMode::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // Set before BringUp, whose mode words, window and line length are all chosen by ResIndex.
    ResIndex = index;
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    BringUp();
    return true;
}

void CModelTwoMode::StopSensor()
{
    {
        // The inner block releases the hold before Close runs. The run register is cleared before
        // the sensor goes to standby.
        Hold hold(*this);
        F(kRegRun, 0);
        S(2, 0x00, 0x01);
    }
    Close();
}

// Must come after the mode words and the window, as it sets the camera running. It takes no Hold
// itself; the callers in this file already have one.
void CModelTwoMode::OperateAndRun()
{
    S(2, 0x00, 0x00);
    Wait(25);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}

// `after` follows the list, so where both write the same register the value in `after` stands. The
// transfer flag and ProgramMode both follow the current depth and index, so one list serves each
// combination of them.
void CModelTwoMode::BringUpFromList(std::uint32_t pauseMs, const PortWordList& list, std::span<const PortWord> after)
{
    Hold hold(*this);
    if (pauseMs) Wait(pauseMs);
    Write(kPortClock);
    Write(list.head);
    Write(list.tail);
    F(kRegHbd, Hbd() ? 1 : 0);
    Write(after);
    ProgramMode();
    OperateAndRun();
}

// Ends by writing the whole window of the current index, so a region set earlier is lost and must
// be applied again afterwards.
void CModelTwoMode::ProgramMode()
{
    Hold hold(*this);
    if (ResIndex > 1) return;
    // The bin column counts only at index 1. On 0x10A9 in bin mode, index 1 sends 2:0x0D = 0x12,
    // 5:0x00 = 0x00, 2:0x1B = 0x00; in skip mode the first and last become 0x11 and 0x01.
    for (const ModeWrite& w : ResIndex == 0 ? shape_.fullMode : shape_.reducedMode)
        S(w.page, w.reg, ResIndex == 1 && BinMode() ? w.bin : w.skip);
    SetWindow(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)), 0, 0);
}

void CModelTwoMode::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    const TwoModeWindow& s = shape_.window;
    if (ResIndex == 0) {
        // Kept only at index 0, where SetExposure derives the shortest frame from it; a reduced
        // readout leaves the full window's height in place.
        WindowHeight = h;
        Write(SensorCropPage5(w, h, x, y));
    }
    if (ResIndex <= 1) {
        // On 0x11CE the whole reduced readout, 720 x 540 at 0,0, gives 720 / 8 = 90, 540, (0 + 8)
        // / 8 = 1 and 0 + 12 = 12. At index 0 the starts stay at 1 and 14 wherever the region
        // lies, since the sensor has already cropped it.
        F(0xA200, static_cast<std::uint16_t>(w / s.unit));
        F(0xA400, h);
        F(0xA600, ResIndex == 0 ? s.fullX : static_cast<std::uint16_t>((x + s.unit) / s.unit));
        F(0xA800, ResIndex == 0 ? s.fullY : static_cast<std::uint16_t>(y + s.reducedYOffset));
    }
    // Forced because the speed level is unchanged while the line length for it may differ at the
    // new index.
    put_Speed(speedLevel, true);
}

std::uint32_t CModelTwoMode::LineLengthFor(std::uint16_t speed) const
{
    const TwoModeLines& t = shape_.lines;
    if (speed >= t.speeds) return t.beyond;
    // The second column of a pair means high bit depth, except at index 1 of a model with
    // reducedBySampling, where it means bin. On 0x11CE, speed 1 at index 1 in high bit depth reads
    // cell[1][3] = 528; on 0x10A9, speed 4 at index 1 in bin mode reads cell[4][3] = 736.
    const bool second = ResIndex == 0 || !t.reducedBySampling ? Hbd() : BinMode();
    return t.cell[speed][(ResIndex == 0 ? 0 : 2) + (second ? 1 : 0)];
}

void CModelTwoMode::SetLineLength(std::uint16_t speed)
{
    // Stored as well as sent: SetExposure turns microseconds into lines with this value, so it
    // must match what the FPGA was last given.
    LineLength = LineLengthFor(speed);
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CModelTwoMode::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLength(v); });
}

ExposureRule CModelTwoMode::ExposureRuleNow() const
{
    ExposureRule r;
    r.minimum = constants_.exposureMin;
    r.maximum = constants_.exposureMax;
    // On 0x11CE at index 0, 8-bit and speed 2, 10000 us gives trunc(10000 * 73.84 / 288) = 2563
    // lines.
    r.clockFactor = ResIndex == 1 && BinMode() ? shape_.binFactor : shape_.factor;
    r.clockScale = shape_.scale;
    r.minLines = 1;
    r.shutterMargin = shape_.gap;
    return r;
}

void CModelTwoMode::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    // At index 0 a lower region shortens the frame: 1080 rows need 1126 lines, 540 rows 586. At
    // index 1 the shortest frame is fixed, so a smaller region there does not shorten it.
    const std::uint32_t shortest = ResIndex == 1 ? shape_.reducedMinFrame : WindowHeight + 46u;
    Sensor().WriteShutterAndFrame(ShutterRegisters{}, ComputeExposure(t, LineLength, shortest, ExposureRuleNow()));
}

HRESULT CModelTwoMode::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

void CModelTwoMode::PrepareStill(unsigned index, bool entering)
{
    Hold hold(*this);
    // At the same index the sensor keeps running and ChangeMode is not called, so neither the mode
    // nor the exposure is touched.
    if (index == ResIndex) return;
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, 0);
    S(2, 0x00, 0x01);
    ChangeMode(index, entering);
    OperateAndRun();
}

// This base form ignores `entering` and does not call SetExposure; models that scale the exposure
// between the two readouts override it.
void CModelTwoMode::ChangeMode(unsigned index, bool)
{
    ResIndex = index;
    ProgramMode();
}

void CModelTwoMode::SetSamplingModeU(std::uint32_t mode)
{
    Hold hold(*this);
    // Only zero against nonzero matters: zero is bin, any other value skip. Going from 1 to 2
    // therefore returns here and 1 stays stored.
    if ((mode != 0) == (skipMode != 0)) return;
    skipMode = mode;
    // At index 0 storing the mode is enough, as ProgramMode picks the bin or skip column when
    // index 1 is next programmed.
    if (resolutionIndex == 0) return;
    SelectResolutionRow();
    const bool bin = BinMode();
    S(2, 0x0D, bin ? 0x12 : 0x11);
    S(2, 0x1B, bin ? 0x00 : 0x01);
    // Bin and skip have different line lengths at the same speed level, so the speed must be
    // forced.
    put_Speed(speedLevel, true);
}

// The step of 8 across is a multiple of both window units in use, 8 and 4, so SetWindow divides
// the width without remainder. Only index 0 also applies the sensor size and the model's smallest
// region.
RoiRect CModelTwoMode::AlignRoi(const RoiRect& in)
{
    if (ResIndex != 0) return RoundRoi(in, 8, 4);
    return AlignRoiCapped(in, static_cast<std::int32_t>(ResWidth(0)), static_cast<std::int32_t>(ResHeight(0)),
                          RoiAlignRule{8, 4, shape_.minWidth, shape_.minHeight});
}

int CModelTwoMode::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const auto W = static_cast<std::int32_t>(ResWidth(ResIndex)), H = static_cast<std::int32_t>(ResHeight(ResIndex));
    // An empty region stands for the whole readout of the current index.
    const RoiRect r = aligned.IsEmpty() ? RoiRect{0, 0, W, H} : aligned;
    // With the rows read from the bottom, the start is counted from the other edge: on 0x11CE,
    // rows 100 to 500 start at 1080 - 500 = 580. The whole window still starts at 0.
    const std::int32_t y = shape_.bottomUp && ResIndex == 0 ? H - r.bottom : r.top;
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(y));
    return 0;
}

bool CModelTwoMode::OpenDevice()
{
    if (IsOpen()) return true;
    if (!OpenDevicePoll(shape_.openPauseMs, shape_.openIntervalMs)) return false;
    // Read only after the identity poll has succeeded; a failed poll returns before this and
    // leaves firmwareRevision_ alone.
    if (shape_.revisionAfterIdentity) {
        Hold hold(*this);
        firmwareRevision_ = Commands().ReadFirmwareRevision();
    }
    return true;
}

std::int32_t CModelTwoMode::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                      HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    // Asks for four bytes more than the image: 1440 x 1080 at two bytes per sample is 3110404
    // bytes, which frameBufferSize must hold.
    return ReadFrameBytes(node, shape.width * shape.height * shape.bytesPerSample + 4, stopEvent);
}

// ---- 0x11CE ----

const ModelConstants& CModel11CE::Constants11CE()
{
    // Also the starting point for 0x1174 and 0x10A9, which copy it and replace some fields; a
    // change here reaches them wherever they set no value of their own.
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "11CE";
        k.resolutions = kRes1440;
        k.resolutionCount = 2;
        k.frameBufferSize = 3114304;
        k.maxWidth = 1440;
        k.maxHeight = 1080;
        k.bayer = 4;
        k.storedFlags = 0x1081002459ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.exposureMin = 20;
        k.exposureMax = 60000000;
        k.exposureDefault = 10000;
        k.pixelSize = 3.45f;
        k.fpgaId = 0x273A;
        return k;
    }();
    return c;
}

const TwoModeShape& CModel11CE::ShapeQ()
{
    static const TwoModeShape s = [] {
        TwoModeShape k;
        k.window = TwoModeWindow{8, 1, 14, 12};
        k.fullMode = kFullQ;
        k.reducedMode = kReducedQ;
        k.lines = TwoModeLines{{{576, 1152, 480, 792}, {384, 768, 336, 528}, {288, 576, 240, 396}}, 3, 660, false};
        // Both factors must be equal on a model without bin and skip, because ExposureRuleNow
        // takes binFactor at index 1 whenever skipMode is 0.
        k.factor = k.binFactor = 73.84;
        // The reduced readout's height plus the same 46 lines SetExposure adds at index 0: 540 +
        // 46.
        k.reducedMinFrame = 586;
        k.gap = 15;
        k.minWidth = 520;
        k.minHeight = 32;
        k.bottomUp = true;
        k.query[0] = k.query[1] = 100;
        k.singleTemperature = true;
        return k;
    }();
    return s;
}

CModel11CE::CModel11CE(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelTwoMode(Constants11CE(), ShapeQ(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// Sends the depth-dependent words in their places within the fixed order, using the depth current
// at the call. SetBitDepthQ repeats those words, so a new one belongs in both methods.
void CModel11CE::LoadRegistersQ()
{
    Hold hold(*this);
    const bool hbd = Hbd();
    const DepthWordsQ d = DepthQ(hbd);
    S(0x0C, 0x00, 0x80);
    S(0x12, 0x0E, d.r120E);
    S(0x12, 0x14, 0x1C);
    S(2, 0x16, WidthWord());
    S(4, 0x1A, 0x00);
    S(0x0A, 0x32, 0xF5);
    S(0x0A, 0x33, 0x00);
    S(0x12, 0x41, d.r1241);
    static constexpr PortWord kMiddle[] = {{0x0F, 0x48, 0xA3}, {0x0F, 0x49, 0x00}, {0x0F, 0x4A, 0x85},
                                           {0x0F, 0x4B, 0x00}, {9, 0x58, 0xA3},    {9, 0x59, 0x00},
                                           {9, 0x5A, 0x85},    {9, 0x5B, 0x00}};
    Write(kMiddle);
    Write(d.page3);
    S(2, 0x79, 0x08);
    S(3, 0x82, d.r382);
    S(0x0A, 0xA2, 0xF6);
    S(0x12, 0xA2, d.r12A2);
    static constexpr PortWord kEnd[] = {{0x0A, 0xA3, 0x00}, {2, 0xAF, 0x0D}, {0x12, 0xC1, 0xF6}, {0x12, 0xC7, 0x0F},
                                        {0x12, 0xC8, 0x00}, {3, 0xC8, 0xF3}, {3, 0xD0, 0xF4}};
    Write(kEnd);
}

// Does its own bring-up instead of using BringUpFromList, since it needs other clock words, a
// register group that varies with depth, and one more word, 2:0x22, between the readout mode and
// the run.
void CModel11CE::InitSensorFpgaPortQ()
{
    Hold hold(*this);
    Wait(30);
    F(kRegHbd, Hbd() ? 1 : 0);
    Write(kPortClockQ);
    LoadRegistersQ();
    const std::uint8_t w = WidthWord();
    const PortWord words[] = {{2, 0x05, 0x01}, {2, 0x0E, 0x01}, {2, 0x0C, w},    {2, 0x16, w},
                              {2, 0x1B, 0x00}, {2, 0x1C, 0x10}, {2, 0xB0, 0x00}, {4, 0x54, 0x00},
                              {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}};
    Write(words);
    ProgramMode();
    S(2, 0x22, 0xF0);
    OperateAndRun();
}

void CModel11CE::SetBitDepthQ(bool on)
{
    Hold hold(*this);
    // Only the FPGA flag follows `on`; the sensor words and the line length follow Hbd(), which
    // must therefore already give the new depth when this is called.
    const DepthWordsQ d = DepthQ(Hbd());
    F(kRegHbd, on ? 1 : 0);
    S(2, 0x0C, WidthWord());
    S(2, 0x16, WidthWord());
    S(0x12, 0x0E, d.r120E);
    S(0x12, 0x41, d.r1241);
    Write(d.page3);
    S(3, 0x82, d.r382);
    S(0x12, 0xA2, d.r12A2);
    // The line length depends on depth: at index 0 and speed 2 it is 288 in 8-bit and 576 in high
    // bit depth.
    put_Speed(speedLevel, true);
}

void CModel11CE::ChangeMode(unsigned index, bool entering)
{
    ResIndex = index;
    ProgramMode();
    if (!entering) return;
    std::uint32_t e = 0;
    if (!RoundedContextExposure(&e)) return;
    // Starts from the context's exposure, not the last one written, so repeated stills do not
    // compound the factor. 10000 us becomes 2500 at index 1 or 40000 at index 0; even the 60000000
    // us maximum times 4 fits in 32 bits. It follows ProgramMode because it needs the new line
    // length.
    SetExposure(index != 0 ? e / 4 : e * 4);
}

// ---- 0x1174 ----

const ModelConstants& CModel1174::Constants1174()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel11CE::Constants11CE();
        k.name = "1174";
        k.resolutions = kRes2048;
        k.frameBufferSize = 6296576;
        k.maxWidth = 2048;
        k.maxHeight = 1536;
        k.fpgaId = 0x264A;
        return k;
    }();
    return c;
}

const TwoModeShape& CModel1174::ShapeF()
{
    static const TwoModeShape s = [] {
        TwoModeShape k;
        k.window = TwoModeWindow{4, 2, 12, 12};
        k.fullMode = kFullF;
        k.reducedMode = kReducedF;
        // The depth columns are equal here, so changing the transfer depth leaves the line length
        // as it is.
        k.lines = TwoModeLines{{{1160, 1160, 1400, 1400}, {840, 840, 900, 900}, {580, 580, 700, 700}}, 3, 660, false};
        k.factor = k.binFactor = 49.078;
        k.reducedMinFrame = 814;
        k.gap = 10;
        k.bottomUp = true;
        k.query[0] = k.query[1] = 50;
        k.singleTemperature = true;
        return k;
    }();
    return s;
}

const PortWordList& CModel1174::ListT()
{
    static const PortWordList l{kHeadT, 200 - 10, kTailT};
    return l;
}

CModel1174::CModel1174(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelTwoMode(Constants1174(), ShapeF(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::span<const PortWord> CModel1174::AfterListT() { return kAfterT; }

void CModel1174::InitSensorFpgaPortT() { BringUpFromList(30, ListT(), kAfterT); }

// ---- 0x10A9 ----

const ModelConstants& CModel10A9::Constants10A9()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel11CE::Constants11CE();
        k.name = "10A9";
        k.resolutions = kRes2448;
        k.frameBufferSize = 10032928;
        k.maxWidth = 2448;
        k.maxHeight = 2048;
        // Differs from the word of 0x11CE in bit 0x20 alone.
        k.storedFlags = 0x1081002479ull;
        k.resolutionRows = 3;
        // The highest level, 4, is the last of the five rows in ShapeU's line table; the two must
        // grow together.
        k.maxSpeed = 4;
        k.defaultSpeed = 4;
        k.exposureMin = 100;
        k.fpgaId = 0x250A;
        return k;
    }();
    return c;
}

const TwoModeShape& CModel10A9::ShapeU()
{
    static const TwoModeShape s = [] {
        TwoModeShape k;
        k.window = TwoModeWindow{8, 1, 16, 14};
        k.fullMode = kFullU;
        k.reducedMode = kReducedU;
        k.lines = TwoModeLines{{{1472, 1472, 736, 1472},
                                {1020, 1020, 600, 1200},
                                {736, 736, 490, 980},
                                {560, 560, 420, 840},
                                {450, 450, 368, 736}},
                               5,
                               736,
                               true};
        // Bin lines are twice as long as skip lines at each speed, and binFactor is twice factor,
        // so both modes get the same line count: 10000 us at speed 4 gives 666 lines from 24.539 /
        // 368 as from 49.078 / 736.
        k.factor = 24.539;
        k.binFactor = 49.078;
        k.reducedMinFrame = 1070;
        k.gap = 10;
        k.query[0] = 15;
        k.query[1] = 50;
        k.openPauseMs = 0;
        k.openIntervalMs = 30;
        k.revisionAfterIdentity = false;
        return k;
    }();
    return s;
}

const PortWordList& CModel10A9::ListU()
{
    static const PortWordList l{kHeadU, 186 - 10, kTailU};
    return l;
}

CModel10A9::CModel10A9(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelTwoMode(Constants10A9(), ShapeU(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

void CModel10A9::InitSensorFpgaPortU() { BringUpFromList(0, ListU(), kAfterU); }

void CModel10A9::ChangeMode(unsigned index, bool entering)
{
    std::uint32_t e = 0;
    const bool have = RoundedContextExposure(&e);
    // In bin mode the exposure is halved for index 1 and doubled for index 0, so 10000 us becomes
    // 5000 or 20000; in skip mode it is unchanged.
    if (BinMode()) e = index == 1 ? e / 2 : e * 2;
    ResIndex = index;
    ProgramMode();
    if (entering) {
        // The line length is written and given 5 ms before SetExposure, which counts its lines by
        // that length. Without a context exposure the shutter is not written here.
        SetLineLength(speedLevel);
        Wait(5);
        if (have) SetExposure(e);
    } else {
        put_Speed(speedLevel, true);
    }
}
