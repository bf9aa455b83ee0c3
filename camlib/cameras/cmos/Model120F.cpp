/*
 * Programs one 5.1 MP sensor behind two kinds of bridge, turning a speed level, a size index, an
 * exposure time and a gain into register writes. Window code leaves the line timing in members
 * (LineLength, or HorizontalBlanking and WindowWidth); the speed setters load the PLL and refresh
 * the exposure, because the shutter is counted in lines. That order matters: a shutter worked out
 * before the window uses the old line timing. CModel1236 reuses the window, clock and gain code of
 * CModel120F with another restart, while CModel1187 takes its clock and blanking from a table.
 */
#include "cmos/Model120F.h"

#include <algorithm>

#include "services/LibraryEntry.h"

using namespace cmos;

namespace cmos {

std::uint16_t GainCode5M(std::uint32_t g, std::uint32_t doublerTop)
{
    // The division truncates: 100 % gives 12 and 300 % gives 36, so the final codes are 268 and
    // 292.
    const std::uint32_t c = 12 * g / 100;
    std::uint32_t v = 12;
    // Outside both ranges the value falls back to 12, the 100 % step, not to the nearest limit.
    // The second range halves c, so 72 becomes 36 + 64 = 100.
    if (c >= 8 && c <= 63)
        v = c;
    else if (c >= 64 && c <= doublerTop)
        v = c / 2 + 64;
    return static_cast<std::uint16_t>(v + 256);
}

// The factors are applied to the percentage before it is coded, so each channel truncates on its
// own: g = 300 writes 292, 306, 307 and 292. Even 300 x 1.42 = 426 gives only c = 51, so gains up
// to 300 % stay out of the halved range.
void SetGain5M(CEzusbCmos& b, std::uint16_t g, std::uint32_t doublerTop)
{
    b.bFX2WriteSensor(43, GainCode5M(g, doublerTop));
    b.bFX2WriteSensor(44, GainCode5M(static_cast<std::uint32_t>(g * 1.41), doublerTop));
    b.bFX2WriteSensor(45, GainCode5M(static_cast<std::uint32_t>(g * 1.42), doublerTop));
    b.bFX2WriteSensor(46, GainCode5M(g, doublerTop));
}

} // namespace cmos

namespace {
const ModelResolutionEntry kRes5M[3] = {{2592, 1944, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
} // namespace

// Returned by value, so each model edits its own copy. The buffer size is 3,104 more than the
// 5,038,848 pixels of a full frame.
ModelConstants cmos::Constants5M()
{
    ModelConstants k;
    k.resolutions = kRes5M;
    k.resolutionCount = 3;
    k.frameBufferSize = 5041952;
    k.lookupTable = &TableA();
    k.fullWidth = 2592;
    k.fullHeight = 1944;
    k.resolutionRows = 5;
    k.maxSpeed = 6;
    k.initialSpeed = 6;
    k.gain = range::kGain300;
    k.pixelPitch = pitch::k2p2;
    k.defaultParamsSpeed = 6;
    return k;
}

namespace {

// Multipliers of the 2630 models' clock by speed 0-5 and above: slow and fast tables.
constexpr std::uint32_t kClockSlow[7] = {20, 22, 24, 26, 28, 30, 32};
constexpr std::uint32_t kClockFast[7] = {54, 56, 56, 58, 60, 62, 64};

// The multiplier goes into the high byte of register 17 above a fixed low byte of 1: 32 is written
// as 0x2001. Register 16 changes from 0x51 to 0x53 only after the 30 ms pause, which gives the PLL
// time to settle on the new factors.
void WritePll(CEzusbCmos& b, std::uint32_t multiplier, std::uint16_t divider)
{
    b.bFX2WriteSensor(16, 0x51);
    b.bFX2WriteSensor(17, static_cast<std::uint16_t>(multiplier * 256 + 1));
    b.bFX2WriteSensor(18, divider);
    Sleep(30);
    b.bFX2WriteSensor(16, 0x53);
}

} // namespace

// ---- 0x120F ----

const ModelConstants& CModel120F::Constants120F()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const ModelConstants k = [] {
        ModelConstants c = Constants5M();
        c.transferSize = 0x80000;
        c.endpoint = 1;
        c.slots = 12;
        c.initialLineLength = 3492;
        c.bayer = 1;
        c.exposure = range::k50;
        c.colour = &colour::k120F;
        c.query = query::k15_30_102;
        c.storedFlags = 0x81000069;
        return c;
    }();
    return k;
}

// Leaves ApplyHelperDefaults to the constructor that calls this one. Calling it here as well would
// run it twice for each camera.
CModel120F::CModel120F(const ModelConstants& c, const ModelRecord* record, const char* deviceId, const char* helperKey,
                       bool openFlagA, bool openFlagB)
    : CBridge2630Model(c, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel120F::CModel120F(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel120F(Constants120F(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

Open2630 CModel120F::OpenPlan() const
{
    Open2630 p;
    p.pauseBefore = 20;
    p.systemInit = 2;
    p.pauseAfter = 20;
    p.probePauseMs = 50;
    p.chipHigh = 0x18;
    return p;
}

// OpenPlan is virtual, so CModel1236 opens through this same method with its own pauses.
bool CModel120F::OpenDevice() { return OpenDevice2630(OpenPlan()); }

std::int32_t CModel120F::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    // The request size equals transferSize in Constants120F; change the two together.
    return ReadFrame2630(node, width, height, rect, stopEvent, 0x80000, false);
}

void CModel120F::SetClock5M(std::uint16_t level)
{
    Hold hold(*this);
    const bool fast = FastTables();
    // The speed is clamped into a value of its own before the table is picked: GCC 12 copies the
    // subscript of `(c ? a : b)[i]` into both arms but sets the temporary that `std::min` binds
    // only in the first, so the slow table's index was compared with an unset stack word.
    const std::uint16_t speed = std::min<std::uint16_t>(level, 6);
    const std::uint32_t* table = fast ? kClockFast : kClockSlow;
    std::uint32_t m = table[speed];
    // At the reduced sizes the slow multiplier doubles, so speed 6 goes from 32 to 64.
    // put_ExpoTime doubles its factor under the same condition; if only one of them changed,
    // exposures would be off by a factor of two.
    if (!fast && ResIndex != 0) m *= 2;
    WritePll(*this, m, 7);
}

void CModel120F::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    // Callers pass force when the level is unchanged but the PLL or the line length is not. The
    // level is stored unclamped; SetClock5M and put_ExpoTime each limit it to 6.
    if (!force && level == speedLevel) return;
    speedLevel = level;
    SetClock5M(level);
    RefreshExposure();
}

HRESULT CModel120F::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    t = std::clamp<std::uint32_t>(t, constants_.exposure.minimum, 2000000);
    const bool fast = FastTables();
    const std::uint32_t s = std::min<std::uint16_t>(speedLevel, 6);
    // k acts as clocks per microsecond. For the slow table it is 1.5 times the multiplier of
    // SetClock5M: 32 at speed 6 matches 30 + 3 x 6 = 48.
    std::uint32_t k = (fast ? 78 : 30) + 3 * s;
    if (!fast && ResIndex != 0) k *= 2;
    // At full size LineLength is 2592 + 916 = 3508, so 10,000 us at k = 48 is 480,000 / 3508, cut
    // to 136 lines. A line length of 0 gives 0 lines instead of a division by zero.
    const std::uint64_t lines = LineLength ? static_cast<std::uint64_t>(double(t) * k / LineLength) : 0;
    const ShutterWords words = SplitShutter20(lines);
    W(8, words.high);
    W(9, words.low);
    return S_OK;
}

HRESULT CModel120F::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    SetGain5M(*this, percent, 126);
    return S_OK;
}

RoiRect CModel120F::AlignRoi(const RoiRect& in)
{
    return AlignRoi2630(in, static_cast<std::int32_t>(ResWidth(ResIndex)),
                        static_cast<std::int32_t>(ResHeight(ResIndex)));
}

// Callers write the window again after this, so it has to come before the sensor and window
// set-up, not after it.
void CModel120F::RestartBridge()
{
    Commands().bSystemInit(4);
    Wait(10);
    Commands().bSystemInit(3);
    Wait(10);
    Commands().bSystemInit(2);
    Wait(10);
    InitBridge2630();
    Wait(10);
    Commands().bSystemInit(2);
    Wait(10);
}

// The PLL values here are only a start: both callers go on to SetWindow5M, whose forced put_Speed
// loads the clock of the current speed. Gain is not restored here, so callers that need it refresh
// it themselves.
void CModel120F::ResetPulseAndPll()
{
    W(13, 1);
    Wait(10);
    W(13, 0);
    Wait(50);
    W(10, 0x8000);
    WritePll(*this, 0x40, 7);
    Wait(10);
    W(73, 0);
    W(32, 0x4040);
}

bool CModel120F::ResetSensor5M()
{
    Hold hold(*this);
    ResetPulseAndPll();
    SetWindow5M(ResWidth(ResIndex), ResHeight(ResIndex), 0, 0);
    return true;
}

// Sets the sensor window and the matching bridge window together, from a size and offset in output
// pixels. Sensor values are scaled by 1, 2 or 4 and include a margin: at index 1 a 1280 x 960
// image writes 2 x 960 + 23 = 1943 to register 3 and 2 x 1280 + 31 = 2591 to register 4. In each
// branch register 5 is half of the bridge's w[5] (450 and 900 at index 0), so an edit to one needs
// the other.
void CModel120F::SetWindow5M(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    BridgeWindow2630 r{};
    std::uint32_t r1, r2, r3, r4, r5, mode = 0;
    const bool skip = Skip();
    if (ResIndex == 0) {
        r1 = y + 50, r2 = x + 10, r3 = h + 7, r4 = w + 15, r5 = 450;
        r.w[1] = 6, r.w[3] = 4, r.w[4] = static_cast<std::uint16_t>(w + 916), r.w[5] = 900;
        r.w[6] = static_cast<std::uint16_t>(h + 24), r.w[9] = 320, r.w[10] = 336;
    } else if (ResIndex == 1) {
        r1 = 2 * y + 54, r2 = 2 * x + 16, r3 = 2 * h + 23, r4 = 2 * w + 31, r5 = 1000;
        // The low hex digit is the reduction factor less one, and binning repeats it in the next
        // digit: 17 is 0x11 for 2 x 2, and 51 is 0x33 for 4 x 4.
        mode = skip ? 1 : 17;
        r.w[1] = 8, r.w[3] = 6, r.w[4] = static_cast<std::uint16_t>(w + 2016), r.w[5] = 2000;
        r.w[6] = static_cast<std::uint16_t>(h + 28), r.w[9] = 768, r.w[10] = 784;
    } else {
        // Binning needs far longer lines than skipping: at 640 columns the line is 3200 + 640 + 8
        // = 3848 against 1848.
        const std::uint32_t rr = skip ? 1200 : 3200;
        r1 = 4 * y + 54, r2 = 4 * x + 16, r3 = 4 * h + 23, r4 = 4 * w + 31, r5 = skip ? 600 : 1600;
        mode = skip ? 3 : 51;
        r.w[1] = 4, r.w[3] = 2, r.w[4] = static_cast<std::uint16_t>(rr + w + 8),
        r.w[5] = static_cast<std::uint16_t>(rr);
        r.w[6] = static_cast<std::uint16_t>(h + 22), r.w[9] = 320, r.w[10] = 336;
    }
    r.w[0] = static_cast<std::uint16_t>(w);
    r.w[2] = static_cast<std::uint16_t>(h);
    r.w[7] = 16, r.w[8] = 3, r.w[11] = 0x4000, r.w[12] = 0x4010;
    W(1, static_cast<std::uint16_t>(r1));
    W(2, static_cast<std::uint16_t>(r2));
    W(3, static_cast<std::uint16_t>(r3));
    W(4, static_cast<std::uint16_t>(r4));
    W(5, static_cast<std::uint16_t>(r5));
    W(6, 16);
    W(34, static_cast<std::uint16_t>(mode));
    W(35, static_cast<std::uint16_t>(mode));
    // Must be stored before put_Speed below, which refreshes an exposure that divides by it. The
    // call is forced because the level itself has not changed.
    LineLength = r.w[4];
    SetBridgeWindow2630(r);
    put_Speed(speedLevel, true);
}

int CModel120F::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    // An empty region stands for the whole image of the current size.
    if (a.IsEmpty())
        a = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    // Columns count from the right edge: at index 0 a region ending at 1400 starts at 2592 - 1400
    // = 1192.
    const std::uint32_t column = ResWidth(ResIndex) - static_cast<std::uint32_t>(a.right);
    RestartBridge();
    ResetPulseAndPll();
    SetWindow5M(static_cast<std::uint32_t>(a.right - a.left), static_cast<std::uint32_t>(a.bottom - a.top), column,
                static_cast<std::uint32_t>(a.top));
    // The reset pulse came after the last gain write, so the gain has to be sent again.
    if (ActiveContext()) RefreshGain();
    W(11, 1);
    return 0;
}

// ResetSensor5M takes its size from ResIndex, so the index is entered first. Unlike
// PrepareResolution, this does not restart the bridge.
bool CModel120F::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    return ResetSensor5M();
}

// Ignores the second argument, so switching to another size and back runs the same steps. Register
// 11 is written last, once window, clock and gain are in place.
void CModel120F::PrepareResolution(unsigned index, bool)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    RestartBridge();
    ResetSensor5M();
    RefreshGain();
    W(11, 1);
}

// ---- 0x1236 ----

const ModelConstants& CModel1236::Constants1236()
{
    // Starts from the 0x120F constants, so a change to their transfer size, endpoint or slots
    // reaches this model too.
    static const ModelConstants k = [] {
        ModelConstants c = CModel120F::Constants120F();
        c.exposure = range::k294;
        c.colour = &colour::k1187;
        c.query = query::k7_30_102;
        c.storedFlags = 0x81000029;
        return c;
    }();
    return k;
}

CModel1236::CModel1236(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel120F(Constants1236(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

Open2630 CModel1236::OpenPlan() const
{
    Open2630 p;
    p.pauseBefore = 100;
    p.probePauseMs = 100;
    p.chipHigh = 0x18;
    return p;
}

// Takes the place of the base version in this class's ApplyRoi and PrepareResolution, with longer
// pauses and no closing bSystemInit(2).
void CModel1236::RestartBridge()
{
    Commands().bSystemInit(4);
    Wait(80);
    Commands().bSystemInit(3);
    Wait(60);
    InitBridge2630();
    Wait(10);
}

// With no reset pulse there is no gain to restore. SetWindow5M still reloads the PLL and refreshes
// the exposure through its forced put_Speed.
int CModel1236::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    if (a.IsEmpty())
        a = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    const std::uint32_t column = ResWidth(ResIndex) - static_cast<std::uint32_t>(a.right);
    RestartBridge();
    SetWindow5M(static_cast<std::uint32_t>(a.right - a.left), static_cast<std::uint32_t>(a.bottom - a.top), column,
                static_cast<std::uint32_t>(a.top));
    W(11, 1);
    return 0;
}

void CModel1236::PrepareResolution(unsigned index, bool)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    RestartBridge();
    SetWindow5M(ResWidth(index), ResHeight(index), 0, 0);
    W(11, 1);
}

void CModel1236::StopSensor()
{
    Close();
    Wait(100);
}

// ---- 0x1187 ----

const FiveMpCmos& CModel1187::Data1187()
{
    // The shutter factors follow from the PLL rows: each is 12 x multiplier / (fourth column + 1).
    // Speed 6 at index 1 gives 12 x 23 / 4 = 69. A changed PLL entry needs its shutter factor
    // changed too, or exposure times drift.
    static constexpr FiveMpCmos d{
        {{24, 28, 28, 23},
         {28, 30, 30, 23},
         {16, 20, 22, 11},
         {18, 22, 22, 5},
         {20, 26, 26, 5},
         {22, 30, 30, 5},
         {16, 23, 28, 3},
         {16, 16, 16, 3}},
        20,
        {{12, 14, 16, 36, 40, 44, 48}, {14, 15, 20, 44, 52, 60, 69}, {14, 15, 22, 44, 52, 60, 84}},
        450,
        {{620, 960}, {600, 1600}}};
    return d;
}

const ModelConstants& CModel1187::Constants1187()
{
    static const ModelConstants k = [] {
        ModelConstants c = Constants5M();
        c.transferSize = 0x51000;
        c.endpoint = 2;
        c.slots = 4;
        c.bayer = 0;
        c.exposure = range::k294;
        c.colour = &colour::k1187;
        c.query = query::k7_28_90;
        c.eepromWrite = 33;
        c.eepromRead = 32;
        c.storedFlags = 0x81000029;
        return c;
    }();
    return k;
}

CModel1187::CModel1187(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1187(Constants1187(), Data1187(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// data_ is a reference, so the table handed in must outlive the camera. ApplyHelperDefaults runs
// here, which is why the public constructor does not repeat it.
CModel1187::CModel1187(const ModelConstants& constants, const FiveMpCmos& data, const ModelRecord* record,
                       const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), data_(data)
{
    ApplyHelperDefaults();
}

std::int32_t CModel1187::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    // At full width 2592 x 128 is 331,776, or 0x51000, the same as transferSize.
    return ReadFrameBytes(node, FrameBytes(width, height, rect), width * 128, stopEvent);
}

void CModel1187::SetPll5M(std::uint16_t level)
{
    Hold hold(*this);
    const auto& row = data_.pll[std::min<std::uint16_t>(level, 7)];
    // An index above 2 must not subscript the row directly, since the fourth column is the
    // register 18 value and not a multiplier.
    const std::uint32_t m =
        ResIndex <= 2 ? row[ResIndex] : (level == 6 && data_.otherIndexSpeed6 ? data_.otherIndexSpeed6 : row[0]);
    WritePll(*this, m, static_cast<std::uint16_t>(row[3]));
}

void CModel1187::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    SetPll5M(level);
    RefreshExposure();
}

// For the colour sensor the line is twice the blanking plus the window width, so SetMode5M must
// have filled both members, which start at 0. At full size that is 2 x 450 + 2592 = 3492, and
// 10,000 us at speed 6 (factor 48) comes to about 137 lines.
std::uint64_t CModel1187::SetShutter5M(std::uint32_t t, std::uint16_t level) const
{
    t = std::clamp<std::uint32_t>(t, 294, 2000000);
    std::uint32_t d = 2 * HorizontalBlanking + WindowWidth;
    if (const FiveMpMono* mono = data_.mono)
        d = ResIndex == 1 || ResIndex == 2 ? mono->reducedLineLength[ResIndex - 1][Skip() ? 0 : 1]
                                           : mono->fullLineLength;
    const auto& row = data_.shutter[ResIndex <= 2 ? ResIndex : 0];
    const std::uint64_t lines = RoundedLines(t, row[std::min<std::uint16_t>(level, 6)], d);
    // A count beyond 32 bits becomes 0. The Data1187 factors stay far below that: 2,000,000 x 84
    // is 168,000,000 before the division.
    return lines > 0xFFFFFFFFull ? 0 : lines;
}

void CModel1187::WriteShutter(std::uint64_t lines)
{
    const ShutterWords words = SplitShutter20(lines);
    W(8, words.high);
    W(9, words.low);
}

HRESULT CModel1187::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    WriteShutter(SetShutter5M(t, speedLevel));
    return S_OK;
}

HRESULT CModel1187::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    if (data_.mono) {
        // One code for the four channels: the monochrome sensor has no channel factors.
        const std::uint16_t code = GainCode5M(percent, 119);
        for (std::uint16_t reg = 43; reg <= 46; ++reg) W(reg, code);
    } else {
        SetGain5M(*this, percent, 119);
    }
    return S_OK;
}

// Treats every index but 1 as the quarter size, index 0 included, so SetMode5M and ApplyRoi rule
// out 0 before calling.
void CModel1187::ReducedMode(std::uint32_t* blanking, std::uint16_t* mode) const
{
    const bool skip = Skip();
    *blanking = data_.reducedBlanking[ResIndex == 1 ? 0 : 1][skip ? 0 : 1];
    if (ResIndex == 1)
        *mode = skip ? 1 : 17;
    else
        *mode = skip ? 3 : 51;
}

void CModel1187::SetMode5M()
{
    Hold hold(*this);
    // Registers 3 and 4 take sensor rows and columns less one, so the output size is scaled up
    // first: index 2 gives 4 x 480 - 1 = 1919 and 4 x 640 - 1 = 2559.
    const std::uint32_t f = ResIndex == 0 ? 1 : ResIndex == 1 ? 2 : 4;
    const auto rows = static_cast<std::uint16_t>(f * ResHeight(ResIndex) - 1);
    const auto columns = static_cast<std::uint16_t>(f * ResWidth(ResIndex) - 1);
    std::uint32_t blanking = data_.fullModeBlanking;
    std::uint16_t mode = 0;
    if (ResIndex != 0) ReducedMode(&blanking, &mode);
    // The reduced sizes cover 2560 x 1920 of the 2592 x 1944 pixels. Starting 12 rows and 16
    // columns further in (66 for 54, 32 for 16) keeps them centred.
    W(1, ResIndex == 0 ? 54 : 66);
    W(2, ResIndex == 0 ? 16 : 32);
    // The monochrome sensor takes its column size before its row size.
    if (data_.mono) W(4, columns);
    W(3, rows);
    if (!data_.mono) W(4, columns);
    W(34, mode);
    W(35, mode);
    W(5, static_cast<std::uint16_t>(blanking));
    if (data_.verticalBlanking) W(6, data_.verticalBlanking);
    if (data_.mono) return; // its shutter does not follow the window
    // Kept for SetShutter5M. The width is in output pixels, not sensor columns: index 1 with
    // skipping gives a line of 2 x 620 + 1280 = 2520.
    HorizontalBlanking = blanking;
    WindowWidth = ResWidth(ResIndex);
}

void CModel1187::PLModelHookB(std::uint32_t skip)
{
    Hold hold(*this);
    // Only zero against non-zero counts, so going from one non-zero value to another writes
    // nothing.
    if ((skip != 0) == (skipMode != 0)) return;
    skipMode = skip;
    // The full size neither skips nor bins, so the choice is just remembered until a reduced size
    // is set.
    if (resolutionIndex == 0) return;
    ReselectRowBeforeNextFrame();
    if (data_.mono) {
        SetMode5M();
    } else {
        // Registers 1 to 4 do not depend on skipping or binning, so a region in force is left
        // alone. The exposure must follow, because the blanking changes the line: at index 2,
        // skipping to binning takes it from 2 x 600 + 640 = 1840 to 3840.
        std::uint32_t blanking = 0;
        std::uint16_t mode = 0;
        ReducedMode(&blanking, &mode);
        HorizontalBlanking = blanking;
        W(34, mode);
        W(35, mode);
        W(5, static_cast<std::uint16_t>(blanking));
    }
    RefreshExposure();
}

RoiRect CModel1187::AlignRoi(const RoiRect& in) { return AlignRoiStep(in, ResIndex == 0 ? 2 : ResIndex == 1 ? 4 : 8); }

int CModel1187::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    if (a.IsEmpty())
        a = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    const auto w = static_cast<std::uint32_t>(a.right - a.left), h = static_cast<std::uint32_t>(a.bottom - a.top);
    // The mirrored sensor counts its column start from the window's right edge.
    const auto left =
        data_.mono ? ResWidth(ResIndex) - static_cast<std::uint32_t>(a.right) : static_cast<std::uint32_t>(a.left);
    const auto top = static_cast<std::uint32_t>(a.top);
    if (ResIndex == 0) {
        W(1, static_cast<std::uint16_t>(top + 54));
        W(2, static_cast<std::uint16_t>(left + 16));
        W(3, static_cast<std::uint16_t>(h - 1));
        W(4, static_cast<std::uint16_t>(w - 1));
        W(34, 0);
        W(35, 0);
        W(5, 468);
    } else {
        const std::uint32_t f = ResIndex == 1 ? 2 : 4;
        std::uint32_t blanking = 0;
        std::uint16_t mode = 0;
        ReducedMode(&blanking, &mode);
        // Offsets and sizes arrive in output pixels. At index 1 a 640 x 480 region at left 200,
        // top 100 writes 266, 432, 959 and 1279.
        W(1, static_cast<std::uint16_t>(f * top + 66));
        W(2, static_cast<std::uint16_t>(f * left + 32));
        W(3, static_cast<std::uint16_t>(f * h - 1));
        W(4, static_cast<std::uint16_t>(f * w - 1));
        W(34, mode);
        W(35, mode);
        W(5, static_cast<std::uint16_t>(blanking));
    }
    if (data_.verticalBlanking) W(6, data_.verticalBlanking);
    if (data_.mono) return 0; // its shutter does not follow the window
    // A narrower window shortens the line the shutter is counted in: 1280 columns at index 0 cut
    // the divisor from 3492 to 2180. Without the refresh the old line count would give a shorter
    // exposure.
    WindowWidth = w;
    RefreshExposure();
    return 0;
}

bool CModel1187::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    W(13, 1);
    Wait(30);
    W(13, 0);
    Wait(30);
    // A starting clock only, in the form WritePll uses (multiplier 16, register 18 at 3). The
    // forced put_Speed below replaces it with the row for the current speed.
    W(16, 0x51);
    W(17, 0x1001);
    W(18, 3);
    Wait(30);
    W(16, 0x53);
    Wait(10);
    W(73, 0);
    if (data_.mono) W(32, data_.mono->readMode);
    // The window goes before the speed, since put_Speed refreshes an exposure that uses the
    // blanking and width stored here.
    SetMode5M();
    put_Speed(speedLevel, true);
    return true;
}

void CModel1187::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    ResIndex = index;
    // The colour window goes first: the still's shutter divides by its width.
    if (!data_.mono) SetMode5M();
    if (entering) {
        // Runs the clock at speed 0 without touching speedLevel, so the other branch can restore
        // the user's speed. The shutter is worked out for level 0 too, as the old line count
        // belongs to another clock; with no context it is left as it was.
        SetPll5M(0);
        if (context8) WriteShutter(SetShutter5M(context8->ExposureNow(), 0));
    } else {
        put_Speed(speedLevel, true);
    }
    // This window can come last because the monochrome shutter uses fixed line lengths chosen by
    // index and sampling mode.
    if (data_.mono) SetMode5M();
    W(11, 1);
}
