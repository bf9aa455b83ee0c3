/*
 * Runs the cameras of the PanasSpiA family: it programs a readout with its window, timing, gain
 * and trigger, and reads the frames back. ApplyResolution fixes ResIndex first, and many later
 * register values hang on it and on Hbd(). The window writer stores the window and re-applies the
 * speed, whose writer sets LineLength; exposure lines are worked out from that LineLength and hold
 * only as long as it does. LongExposure tells the trigger and the frame read whether the
 * long-exposure sequence is in force. Register addresses and member differences come from
 * Revision() and Member(), so derived cameras can reuse the bodies.
 */
#include "sonycmos/Model106D.h"

#include <algorithm>
#include <cmath>

#include "services/LibraryEntry.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResPanasSpiA[3] = {{4640, 3506, 1, 1}, {2304, 1750, 2, 1}, {1536, 1160, 3, 1}};

} // namespace

ModelConstants CModelPanasSpiA::FamilyConstants(const char* name, std::uint32_t bayer, std::uint64_t flags)
{
    return ModelConstants{.name = name,
                          .resolutions = kResPanasSpiA,
                          .resolutionCount = 3,
                          .frameBufferSize = 32842432,
                          .maxWidth = 4640,
                          .maxHeight = 3506,
                          .bayer = bayer,
                          .storedFlags = flags,
                          .resolutionRows = 3,
                          .maxSpeed = 3,
                          .defaultSpeed = 3,
                          .gainMax = 2000,
                          .exposureMin = 150,
                          .exposureMax = 3600000000u,
                          .pixelSize = 3.8f,
                          .fpgaId = 0x1200};
}

namespace {

// Line lengths by [bit 6 set, clear][speed][index 0 8-bit, index 0 HBD, index 1, index 2].
constexpr std::uint32_t kLinePanasSpiA[2][4][4] = {
    {{1980, 3960, 1800, 1800}, {1320, 2640, 1200, 1200}, {900, 1980, 900, 960}, {660, 1320, 600, 600}},
    {{11880, 19800, 10800, 5400}, {10560, 18480, 7200, 3600}, {9240, 17160, 5400, 2700}, {7920, 15840, 3600, 1800}},
};

// The pixels a frame of the full readout in HBD and of the binned readouts carries.
constexpr std::uint32_t kFramePixels[3] = {4640u * 3526u, 2304u * 1770u, 1536u * 1180u};
// Rows the FPGA reads beyond the window at index 0 in 8-bit.
constexpr std::uint16_t kRowsExtra = 20;

constexpr std::uint32_t kTracePanas = PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE;

} // namespace

// ---- construction ----

CModelPanasSpiA::CModelPanasSpiA(const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                                 const char* helperKey, bool openFlagA, bool openFlagB)
    : CSonyCmosModel(c, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

const ModelConstants& sonycmos::Constants106D()
{
    static const ModelConstants c = CModelPanasSpiA::FamilyConstants("106D", 4, 0x816B24D9ull);
    return c;
}

const ModelConstants& sonycmos::Constants106B()
{
    static const ModelConstants c = CModelPanasSpiA::FamilyConstants("106B", 2, 0x816B24C9ull);
    return c;
}

const PanasMember& CModelPanasSpiA::Member() const
{
    static const PanasMember none;
    return none;
}

// ---- open, mode ----

bool CModelPanasSpiA::OpenDevice() { return OpenDevicePoll(0, 30, 3000); }

bool CModelPanasSpiA::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // The clamp keeps later lookups in range: binned[ResIndex - 1] and kFramePixels[ResIndex] have
    // no check of their own. A request for index 5 becomes the 3 x 3 readout.
    ResIndex = std::min(index, 2u);
    InitPipeLineStep1(ResIndex, ResWidth(ResIndex), ResHeight(ResIndex), nullptr, 0, 0);
    ProgramMode();
    return true;
}

void CModelPanasSpiA::ProgramModeRegisters()
{
    F(0x2000, static_cast<std::uint16_t>(ResIndex));
    F(0x1200, ResIndex == 0 ? (Hbd() ? 4 : 1) : static_cast<std::uint16_t>(ResIndex + 1));
    Wait(100);
    SetWindowNormal(static_cast<std::uint16_t>(ResWidth(ResIndex)), static_cast<std::uint16_t>(ResHeight(ResIndex)), 0,
                    0);
}

void CModelPanasSpiA::SensorModeDefaults()
{
    P(0x02D, 0x1041);
    P(0x1CC, 0);
    P(0x2CC, 0);
}

void CModelPanasSpiA::ProgramModePanasSpiA()
{
    Hold hold(*this);
    const bool hbd = Hbd();
    Wait(100);
    ProgramModeRegisters();
    Wait(100);
    SensorModeDefaults();
    F(kRegHbd, hbd ? 1 : 0);
    Wait(20);
    put_Speed(speedLevel, true);
    F(0xB400, 1);
    F(kRegModeB600, 0);
    Plain(0xE800, 20);
    Wait(20);
    SetExposurePanasSpi(1000);
    RunPulse(600);
    FanWordAfterMode();
}

// A member with the cooler's fan matches neither test, so no fan word is written for it.
void CModelPanasSpiA::FanWordAfterMode()
{
    const PanasMember& m = Member();
    if (m.fan == PanasMember::Fan::OnOff) F(0x0C00, fanSpeed ? 1 : 0);
    if (m.fan == PanasMember::Fan::Level) F(0x0C00, fanSpeed);
}

HRESULT CModelPanasSpiA::put_FanHw(std::uint16_t level)
{
    const PanasMember& m = Member();
    if (m.fan == PanasMember::Fan::Cooler) return CSonyCmosModel::put_FanHw(level);
    return PutFanWord(level, m.fan == PanasMember::Fan::Level ? level : 1);
}

// ---- exposure, line length, gain, black level ----

const PanasRevision& CModelPanasSpiA::RevisionA()
{
    // The fixed windows follow the readouts and must change with them and with kFramePixels: 4640
    // / 8 = 580 units and 3506 + 20 = 3526 lines in HBD, 2304 / 6 = 384 units and 1750 + 20 = 1770
    // lines at 2 x 2.
    static const PanasRevision r{.rule = ExposureRule{.minimum = 150,
                                                      .maximum = 3600000000u,
                                                      .minLines = 1,
                                                      .shutterMargin = 10,
                                                      .capThreshold = 0xFFFFFFF6u,
                                                      .frameCap = 0xFFFFFFFFu,
                                                      .clockFactor = 53.539},
                                 .frameRowsExtra = 101,
                                 .frameLowRegister = 0x5000,
                                 .lineLengthRegister = 0x8000,
                                 .trailerBytes = 4,
                                 .index0Hbd = {580, 3526, 10, 26, 12},
                                 .binned = {{384, 1770, 17, 16, 3}, {256, 1180, 17, 16, 3}},
                                 .unitShift = 3,
                                 .firstColumn = 10,
                                 .firstLine = 26,
                                 .firstLineLong = 12,
                                 .sensorTop = 34,
                                 .sensorTopLong = 34,
                                 .rowCountRegister = false};
    return r;
}

ExposureLines CModelPanasSpiA::ExposureLinesFor(std::uint32_t t) const
{
    const PanasRevision& rev = Revision();
    std::uint32_t shortest = ResIndex == 1 ? 2051u : 1540u;
    // In 8-bit a smaller window allows a shorter frame: 3506 rows need 3607 lines with the extra
    // 101, 240 rows only 341. The other readouts have fixed minimums. WindowHeight must therefore
    // be stored before the exposure is computed.
    if (ResIndex == 0) shortest = Hbd() ? 3710u : WindowHeight + std::uint32_t{rev.frameRowsExtra};
    // Each member keeps its own range; the revision's law is the family's.
    ExposureRule rule = rev.rule;
    rule.minimum = constants_.exposureMin;
    rule.maximum = constants_.exposureMax;
    return ComputeExposure(t, LineLength, shortest, rule);
}

void CModelPanasSpiA::SetExposurePanasSpi(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureLines x = ExposureLinesFor(t);
    P(0x056, 0);
    P(0x057, static_cast<std::uint16_t>(x.shutter & 0x1FFF));
    // The frame length is split over two registers: 70000 lines go out as 1 in the high word and
    // 4464 in the low one.
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(Revision().frameLowRegister, static_cast<std::uint16_t>(x.frame & 0xFFFF));
}

HRESULT CModelPanasSpiA::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposurePanasSpi(microseconds);
    return S_OK;
}

std::uint32_t CModelPanasSpiA::LineLengthPanasSpiA(std::uint16_t s) const
{
    const PanasMember& m = Member();
    // A member's own table has no HBD column, so it is indexed by ResIndex directly and none of
    // the depth corrections below apply to it.
    if (m.lineLengths) return s < m.lineSpeeds ? m.lineLengths[s][std::min(ResIndex, 2u)] : 6440;
    if (s > 3) return 6440;
    const bool hbd = Hbd(), bit6 = RecordBit6();
    // Only index 0 has a separate HBD column, which moves the binned readouts up by one: index 1
    // reads column 2 and index 2 reads column 3.
    const unsigned column = ResIndex == 0 ? (hbd ? 1u : 0u) : ResIndex + 1u;
    std::uint32_t v = kLinePanasSpiA[bit6 ? 0 : 1][s][column];
    if (bit6 && s == 3 && ResIndex == 1 && hbd) v = 720;
    // The binned columns hold 8-bit figures. With bit 6 clear HBD doubles them, so index 1 at
    // speed 0 goes from 10800 to 21600; with bit 6 set they stay, apart from the 720 above. Index
    // 0 is left out because its HBD column is already final.
    if (ResIndex != 0 && hbd && !bit6) v *= 2;
    return v;
}

BOOL CModelPanasSpiA::SetLineLengthPanasSpi(std::uint16_t s)
{
    Hold hold(*this);
    // Kept as well as written, because ExposureLinesFor converts time to lines with this value.
    // Writing the register alone would leave later exposures computed for another line length.
    LineLength = LineLengthCell(s);
    return F(Revision().lineLengthRegister, static_cast<std::uint16_t>(LineLength));
}

void CModelPanasSpiA::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t speed) { SetLineLengthPanasSpi(speed); });
}

// The percentage becomes dB, shifted by the offset of the mode, then steps of 0.09375 dB around
// 256. In 8-bit 100 % gives -9 dB, or -96 steps, hence 160, which is also the lower clamp; in the
// full HBD readout it gives 3 dB and 288. 200 % in 8-bit gives 224. Raising 0 to 1 keeps the
// logarithm defined, and the result still ends at 160.
std::uint16_t CModelPanasSpiA::GainCodePanasSpiA(std::uint16_t percent) const
{
    double dB = 20.0 * std::log10(std::max<double>(percent, 1.0) / 100.0);
    dB += ResIndex == 0 && Hbd() ? 3.0 : -9.0;
    const double code = std::trunc(dB / 0.09375 + 256.0);
    return static_cast<std::uint16_t>(std::clamp(code, 160.0, 576.0));
}

HRESULT CModelPanasSpiA::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    P(0x052, static_cast<std::uint16_t>(GainCodePanasSpiA(percent) & 0x3FF));
    P(0x054, 0x100);
    return S_OK;
}

HRESULT CModelPanasSpiA::put_BlackLevelHw(std::uint16_t v)
{
    // Only the members whose rows carry bit 22 have a hardware black level.
    if (!(constants_.storedFlags & (1ull << 22))) return CSonyCmosModel::put_BlackLevelHw(v);
    Hold hold(*this);
    // The level is scaled to the mode: 10 is written as 40 in 8-bit, as 10 in the full HBD readout
    // and as 2 in a binned HBD one, where the shift drops the low two bits.
    std::uint16_t w = static_cast<std::uint16_t>(v << 2);
    if (Hbd()) w = ResIndex == 0 ? v : static_cast<std::uint16_t>(v >> 2);
    P(0x1CC, w);
    P(0x2CC, w);
    return 0;
}

// ---- window and ROI ----

void CModelPanasSpiA::SetWindowPanasSpiA(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    SetWindowPanasSpi(w, h, x, y, false);
}

void CModelPanasSpiA::SetWindowPanasSpiB(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    SetWindowPanasSpi(w, h, x, y, true);
}

void CModelPanasSpiA::SetWindowPanasSpi(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y,
                                        bool longExposure)
{
    Hold hold(*this);
    const PanasRevision& rev = Revision();
    // Stored before any register is written, since the trigger and the depth switch replay these
    // four values and the shortest 8-bit frame is taken from WindowHeight.
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    BeforeWindow(longExposure);
    const bool hbd = Hbd();
    F(kRegHbd, hbd ? 1 : 0);
    PanasWindow win{};
    if (ResIndex == 0 && !hbd) {
        const std::uint16_t top = longExposure ? rev.sensorTopLong : rev.sensorTop;
        P(0x218, static_cast<std::uint16_t>(h + 28));
        P(0x21C, static_cast<std::uint16_t>(h + 29));
        P(0x21E, static_cast<std::uint16_t>(h + 28));
        P(0x2DC, static_cast<std::uint16_t>(y + top));
        P(0x2DD, static_cast<std::uint16_t>(y + h + top + 15));
        if (rev.rowCountRegister) P(0x209, static_cast<std::uint16_t>(h + 80));
        Wait(10);
        win = {static_cast<std::uint16_t>(w >> rev.unitShift), static_cast<std::uint16_t>(h + kRowsExtra),
               static_cast<std::uint16_t>((x >> rev.unitShift) + rev.firstColumn), rev.firstLine, rev.firstLineLong};
    } else {
        // The requested window has no effect on these registers: the readout is sent whole, which
        // is why AlignRoi answers with the full rectangle for the same modes.
        win = ResIndex == 0 ? rev.index0Hbd : rev.binned[ResIndex - 1];
    }
    F(0xA200, win.units);
    F(0xA400, win.lines);
    F(0xA600, win.column);
    F(0xA800, longExposure ? win.firstLineLong : win.firstLine);
    // The normal writer thus also ends the long-exposure state, and the long one enters it.
    LongExposure = longExposure ? 1 : 0;
    put_Speed(speedLevel, true);
    AfterWindow(w, win.lines, hbd, longExposure);
}

RoiRect CModelPanasSpiA::AlignRoi(const RoiRect& in)
{
    const auto W = static_cast<std::int32_t>(ResWidth(ResIndex)), H = static_cast<std::int32_t>(ResHeight(ResIndex));
    // Only the full readout in 8-bit takes a window.
    if (Hbd() || ResIndex != 0) return RoiRect{0, 0, W, H};
    return sonycmos::AlignRoiCapped(in, W, H, RoiAlignRule{24, 2, 240, 240});
}

int CModelPanasSpiA::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect r = aligned;
    // An empty rectangle stands for the whole readout; its zero width and height must not reach
    // the window registers.
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    SetWindowNormal(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
                    static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// ---- frame read ----

std::uint32_t CModelPanasSpiA::LongExposureRowLimit() const
{
    if (ResIndex == 2) return 16;
    return ResIndex == 0 && Hbd() ? 20 : 18;
}

std::int32_t CModelPanasSpiA::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    std::uint32_t rowWidth = shape.width, pixels = 0;
    if (ResIndex == 0 && !Hbd()) {
        pixels = shape.width * (shape.height + kRowsExtra);
    } else {
        pixels = kFramePixels[ResIndex];
    }
    // The length has to match what the FPGA sends, extra rows and trailer included. A full 8-bit
    // frame at one byte a sample is 4640 x 3526 + 4 = 16360644 bytes.
    const std::uint32_t length = pixels * shape.bytesPerSample + Revision().trailerBytes;
    const std::int32_t r = ReadFrameBytes(node, length, stopEvent);
    // Only a read that returned 1 is realigned, because the row count is taken from the trailer at
    // the end of the buffer.
    if (r == 1 && LongExposure) Realign(node, length, rowWidth);
    return r;
}

void CModelPanasSpiA::RealignLongExposureFrameA(FrameNode* node, std::uint32_t length, std::uint32_t rowWidth)
{
    // `length` includes the trailer, so this is the first of its 4 bytes, right behind the pixels.
    // It relies on trailerBytes being 4; a revision with another trailer needs its own Realign.
    const std::uint32_t footer = node->buffer[length - 4];
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("DataProcess_PSV, footer = %u", footer);
    // The device accepts bytes up to 17; at the 3 x 3 readout 17 would ask for a row
    // before the frame, so there, as above every limit, the image stays where it is.
    ShiftLongExposureFrame(node, footer, 17, LongExposureRowLimit(),
                           rowWidth * (IsHighBitDepthCode(node->pixelFormat) ? 2u : 1u));
}

void CModelPanasSpiA::ShiftLongExposureFrame(FrameNode* node, std::uint32_t footer, std::uint32_t accepted,
                                             std::uint32_t limit, std::uint32_t rowBytes)
{
    Hold hold(*this);
    // The smaller bound also keeps limit - footer from wrapping below zero. In full HBD the limit
    // is 20, so a footer of 17 moves the image on by 3 rows, 27840 bytes at 4640 pixels of 2
    // bytes. Only node->data moves; nothing is copied and node->buffer keeps the start.
    if (footer <= std::min(accepted, limit)) {
        node->data = node->buffer + static_cast<std::size_t>(limit - footer) * rowBytes;
    } else if (TraceOn(kTracePanas)) {
        PrintMessage("footer %u beyond the mode's %u rows: no shift", footer, limit);
    }
    // Done whether or not the image was shifted, so an out-of-range footer still leaves the sensor
    // armed for the next exposure.
    F(kRegRun, 0);
    RearmLongExposure();
}

void CModelPanasSpiA::RearmLongExposure()
{
    Wait(1);
    P(0x006, 0x73FF);
    Wait(1);
    P(0x011, 0x3C42);
    Wait(1);
    P(0x01C, 0);
    Wait(1);
    P(0x000, 0);
}

// ---- trigger, long exposure, bit depth ----

void CModelPanasSpiA::ModeFiveWithGainAndLevel()
{
    // The mode word and its settling time come first; gain and black level are written again after
    // it.
    F(0x1200, 5);
    Wait(3);
    ApplyGain();
    ApplyBlackLevel();
}

void CModelPanasSpiA::RestartPanasSpiA()
{
    F(kRegRun, 0);
    F(kRegModeB600, 0);
    F(0xE600, 1);
    ModeFiveWithGainAndLevel();
    SetWindowNormal(WindowWidth, WindowHeight, WindowX, WindowY);
}

HRESULT CModelPanasSpiA::TriggerPanasSpiA(std::uint16_t count)
{
    Hold hold(*this);
    std::uint32_t E = 0;
    // Without an exposure value the trigger falls back to 0 and so takes the short path.
    if (!RoundedContextExposure(&E)) E = 0;
    if (count == 0 || count == kFreeRun) {
        RestartPanasSpiA();
        // Started here because free run above 5 s enters neither branch below; at or below 5 s the
        // short path writes the count again.
        if (count == kFreeRun) F(kRegRun, kFreeRun);
        LongExposure = 0;
    }
    // Exactly 5000000 us is still a short exposure; from 5000001 on, a single trigger takes the
    // long sequence.
    if (E <= 5000000) {
        // The last trigger was a long one, so mode, gain, level and the normal window are put back
        // before the short frame starts. SetWindowNormal works from the stored window, which keeps
        // the user's region.
        if (LongExposure) {
            ModeFiveWithGainAndLevel();
            F(kRegModeB600, 0);
            if (ReopensE600OnReturn()) F(0xE600, 1);
            SetWindowNormal(WindowWidth, WindowHeight, WindowX, WindowY);
        }
        P(0x00A, 1);
        F(kRegRun, 0);
        F(kRegRun, count);
        LongExposure = 0;
    } else if (count == 1) {
        // Repeated long exposures keep the window already set; only the first one after a short
        // exposure has to switch writers.
        if (!LongExposure) SetWindowLong(WindowWidth, WindowHeight, WindowX, WindowY);
        ModeFiveWithGainAndLevel();
        StartLongExposure(1, E);
        LongExposure = 1;
    }
    return 0;
}

void CModelPanasSpiA::StartLongExposurePanasSpiA(std::uint16_t count, std::uint32_t E)
{
    StartLongExposurePanasSpi(count, E, false);
}

void CModelPanasSpiA::StartLongExposurePanasSpi(std::uint16_t count, std::uint32_t E, bool later)
{
    Hold hold(*this);
    SetExposurePanasSpi(1000);
    // One frame at the fast line first; the stored line length stays.
    const bool hbd = Hbd();
    std::uint16_t fastLine = 600;
    // These match the speed 3 figures of kLinePanasSpiA with bit 6 set, including the 720 of the 2
    // x 2 readout in HBD.
    if (ResIndex == 0) fastLine = hbd ? 1320 : 660;
    if (ResIndex == 1 && hbd) fastLine = 720;
    // Written past SetLineLengthPanasSpi so that LineLength keeps the real value: the exposure E
    // below is computed from it, and the forced put_Speed after that restores the register.
    F(Revision().lineLengthRegister, fastLine);
    F(kRegModeB600, 0);
    F(0xE600, 0);
    P(0x00A, 1);
    F(kRegRun, 0);
    F(kRegRun, 1);
    Wait(150);
    if (later) F(kRegRun, 0);
    SetExposurePanasSpi(E);
    put_Speed(speedLevel, true);
    if (!later) F(kRegRun, 0);
    F(0xE600, 1);
    F(kRegModeB600, 1);
    P(0x1DC, 0x0020);
    P(0x1DD, 0x0DE4);
    if (!later) P(0x1CC, 0);
    P(0x00A, 1);
    F(kRegRun, 0);
    P(0x060, 0x0011);
    F(kRegRun, count);
    RearmLongExposure();
    Wait(1);
    F(0xD600, 0x10);
    Wait(1);
    P(0x005, 0x1000);
}

void CModelPanasSpiA::SwitchBitDepthPanasSpiA(bool on)
{
    Hold hold(*this);
    Commands().bSystemInit(0);
    if (ResIndex == 0) {
        // The switch leaves any long exposure: flag and registers go back to the normal state
        // before the mode changes, and the normal window writer is used below.
        LongExposure = 0;
        Plain(kRegModeB600, 0);
        F(0xE600, 1);
        F(0x2400, 1);
        Wait(50);
        F(Member().depthRegister, 1);
        Wait(200);
        F(0x1200, on ? 4 : 1);
        Wait(100);
        SensorModeDefaults();
        SetWindowPanasSpiA(WindowWidth, WindowHeight, WindowX, WindowY);
        ApplyGain();
        SetExposurePanasSpi(1000);
        RunPulse(600, true);
    }
    F(kRegHbd, on ? 1 : 0);
    // Forced although the level is the same, because the line length behind it depends on the
    // depth, in the binned readouts too, which skip the block above.
    put_Speed(speedLevel, true);
    Commands().bSystemInit(3);
    // What the camera sends for a region depends on the depth (in HBD the mode's whole
    // frame): the next frame step aligns the stored request again.
    Roi().SetPending(Roi().Pending());
}

// ---- stop ----

void CModelPanasSpiA::StopSensor()
{
    {
        // The inner scope ends this hold before Close() runs.
        Hold hold(*this);
        if (Member().stopFanFirst) {
            F(0x0C00, 0);
            F(kRegRun, 0);
        } else {
            // A count of 0 goes through the restart sequence and leaves the run register at 0, so
            // output has stopped before the sensor write below.
            Trigger(0);
        }
        P(0x000, 0);
    }
    Close();
}
