/*
 * Turns resolution, region, speed, gain and exposure settings into 16-bit registers of one 2048 x
 * 1536 sensor that sits behind two different bridges. The free functions hold the gain and line
 * arithmetic both camera classes use. CModel1186 only stores a speed change and lets ApplyRoi
 * write window, clock and blanking together, while CModel1235 writes a speed at once and restarts
 * its bridge for a new region. Exposure is counted in lines, so width and blanking must be
 * recorded before it is refreshed. Held methods call others that take Hold again, so it has to
 * nest.
 */
#include "cmos/Model1186.h"

#include <algorithm>

#include "services/LibraryEntry.h"

using namespace cmos;

namespace cmos {

// Integer division truncates: 100 % gives c = 15 and code 271; 500 % gives c = 75, stored as 75 /
// 2 + 64 = 101, so 357. A percent below 7 gives c = 0 and one from 854 up gives c = 128 or more;
// both fall back to the code of 100 %.
std::uint16_t GainCode3M(std::uint32_t g)
{
    const std::uint32_t c = 15 * g / 100;
    std::uint32_t v = 15;
    if (c >= 1 && c <= 63)
        v = c;
    else if (c >= 64 && c <= 127)
        v = c / 2 + 64;
    return static_cast<std::uint16_t>(v + 256);
}

void SetGain3M(CEzusbCmos& b, std::uint16_t g)
{
    const std::uint16_t v = GainCode3M(g);
    for (std::uint16_t reg : {43, 44, 45, 46}) b.bFX2WriteSensor(reg, v);
}

// Blanking and width count only above a floor: full size at blanking 899 gives 331 + 38 + 899 +
// 2048 = 3316, but a sum of 278 or less gives 331 + 316 = 647. An index above 1 uses the
// third-size formula.
std::uint32_t LineTotal3M(std::uint32_t index, std::uint32_t h, std::uint32_t w)
{
    if (index == 0) return 331 + std::max<std::uint32_t>(316, 38 + h + w);
    if (index == 1) return 673 + std::max<std::uint32_t>(632, 22 + h + w);
    return 999 + std::max<std::uint32_t>(948, 14 + h + w);
}

// Register 10 changes at speeds 1 and 3, exactly where SetShutter3M and CModel1235::put_ExpoTime
// change their factors. A different clock value in a row needs a matching change there, or
// exposures come out wrong.
const RowColSpeedTable kSpeed1186 = {{{0x8002, 899, 100}, {0x8002, 349, 150}, {0x8002, 349, 150}},
                                     {{0x8001, 1299, 150}, {0x8001, 449, 200}, {0x8001, 449, 200}},
                                     {{0x8001, 899, 100}, {0x8001, 349, 150}, {0x8001, 349, 150}},
                                     {{0x8000, 1299, 200}, {0x8000, 549, 250}, {0x8000, 549, 250}},
                                     {{0x8000, 899, 100}, {0x8000, 449, 200}, {0x8000, 449, 200}},
                                     {{0x8000, 142, 25}, {0x8000, 142, 25}, {0x8000, 142, 25}}};
const RowColSpeedTable kTableC = {{{0x8002, 153, 100}, {0x8002, 281, 100}, {0x8002, 257, 60}},
                                  {{0x8001, 353, 150}, {0x8001, 181, 100}, {0x8001, 357, 50}},
                                  {{0x8001, 153, 100}, {0x8001, 81, 50}, {0x8001, 257, 40}},
                                  {{0x8000, 553, 200}, {0x8000, 281, 150}, {0x8000, 457, 60}},
                                  {{0x8000, 353, 150}, {0x8000, 181, 100}, {0x8000, 357, 50}},
                                  {{0x8000, 153, 100}, {0x8000, 81, 50}, {0x8000, 257, 40}}};
const RowColSpeedTable kTableD = {{{0x8002, 899, 100}, {0x8002, 349, 150}, {0x8002, 349, 150}},
                                  {{0x8001, 1299, 150}, {0x8001, 449, 200}, {0x8001, 449, 200}},
                                  {{0x8001, 899, 100}, {0x8001, 349, 150}, {0x8001, 349, 150}},
                                  {{0x8000, 1299, 200}, {0x8000, 549, 250}, {0x8000, 549, 250}},
                                  {{0x8000, 1099, 150}, {0x8000, 449, 200}, {0x8000, 449, 200}},
                                  {{0x8000, 899, 100}, {0x8000, 349, 150}, {0x8000, 349, 150}}};

// On false the outputs are untouched, so the caller's starting values stand. Both binned indexes
// read column 1, which equals column 2 in kSpeed1186.
bool SpeedTiming3M(std::uint16_t speed, std::uint32_t index, std::uint16_t blanking5, std::uint16_t* clock,
                   std::uint16_t* horizontal, std::uint16_t* vertical)
{
    if (speed > 5) return false;
    const RowColSpeed& t = kSpeed1186[speed][index == 0 ? 0 : 1];
    *clock = t.clock;
    *horizontal = speed == 5 ? blanking5 : t.horizontal;
    *vertical = t.vertical;
    return true;
}

} // namespace cmos

namespace {

// The third size is cut to 680 x 510, so it covers 2040 x 1530 sensor pixels rather than the whole
// array.
const ModelResolutionEntry kRes3M[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {680, 510, 3, 1}};

ModelConstants Constants3M()
{
    ModelConstants k;
    k.resolutions = kRes3M;
    k.resolutionCount = 3;
    // 2048 x 1536 + 2048 + 512: the largest image at one byte a pixel, one more row and 512 bytes.
    k.frameBufferSize = 3148288;
    k.lookupTable = &TableB();
    k.bayer = 0;
    k.fullWidth = 2048;
    k.fullHeight = 1536;
    k.resolutionRows = 3;
    k.maxSpeed = 5;
    k.initialSpeed = 5;
    k.exposure = range::k244;
    k.gain = range::kGain500;
    k.colour = &colour::k3Mp;
    k.pixelPitch = pitch::k3p2;
    k.defaultParamsSpeed = 5;
    k.storedFlags = 0x81000009;
    return k;
}

// An empty region stands for the whole frame of the given size.
RoiRect WholeOr(const RoiRect& r, std::uint32_t w, std::uint32_t h)
{
    return r.IsEmpty() ? RoiRect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)} : r;
}

} // namespace

// ---- 0x1186 ----

const ModelConstants& CModel1186::Constants1186()
{
    static const ModelConstants k = [] {
        ModelConstants c = Constants3M();
        c.transferSize = 0x40000;
        c.endpoint = 2;
        c.slots = 4;
        c.query = query::k11_30_43;
        return c;
    }();
    return k;
}

CModel1186::CModel1186(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModel1186(Constants1186(), kSpeed1186, false, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// Only the address of the speed table is kept, so the table must outlive the camera.
CModel1186::CModel1186(const ModelConstants& constants, const RowColSpeedTable& speeds, bool evenAlign,
                       const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), speeds_(&speeds), evenAlign_(evenAlign)
{
    ApplyHelperDefaults();
}

std::int32_t CModel1186::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    // width * 128 is 128 rows at one byte a pixel; at full width that is 0x40000, the transfer
    // size in Constants1186.
    return ReadFrameBytes(node, FrameBytes(width, height, rect), width * 128, stopEvent);
}

std::uint16_t CModel1186::SetShutter3M(std::uint32_t t, std::uint16_t level) const
{
    t = std::clamp<std::uint32_t>(t, 244, 2000000);
    std::uint32_t total = LineTotal3M(ResIndex, HorizontalBlanking, WindowWidth);
    total *= level == 0 ? 4 : (level <= 2 ? 2 : 1);
    const std::uint64_t lines = RoundedLines(t, 48, total);
    return SaturateShutter16(lines > 0xFFFFFFFFull ? 0 : lines);
}

HRESULT CModel1186::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    W(9, SetShutter3M(t, speedLevel));
    return S_OK;
}

HRESULT CModel1186::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    SetGain3M(*this, percent);
    return S_OK;
}

RoiRect CModel1186::AlignRoi(const RoiRect& in)
{
    if (evenAlign_) return AlignRoiEven(in);
    return AlignRoiStep(in, ResIndex == 0 ? 1 : ResIndex == 1 ? 2 : 6);
}

// Starts are scaled by the binning factor and shifted by a fixed offset; sizes are scaled and
// stored minus one. At half size a 512 x 384 region at left 100, top 50 gives 120, 232, 767 and
// 1023 for registers 1 to 4.
int CModel1186::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect a = WholeOr(aligned, ResWidth(ResIndex), ResHeight(ResIndex));
    const auto w = static_cast<std::uint32_t>(a.right - a.left), h = static_cast<std::uint32_t>(a.bottom - a.top);
    const auto left = static_cast<std::uint32_t>(a.left), top = static_cast<std::uint32_t>(a.top);
    if (ResIndex == 0) {
        W(1, static_cast<std::uint16_t>(top + 20));
        W(2, static_cast<std::uint16_t>(left + 32));
        W(3, static_cast<std::uint16_t>(h - 1));
        W(4, static_cast<std::uint16_t>(w - 1));
        W(34, 0);
        W(35, 0);
    } else {
        const std::uint32_t f = ResIndex == 1 ? 2 : 3;
        W(1, static_cast<std::uint16_t>(ResIndex == 1 ? 2 * top + 20 : 3 * top + 22));
        W(2, static_cast<std::uint16_t>(ResIndex == 1 ? 2 * left + 32 : 3 * left + 36));
        W(3, static_cast<std::uint16_t>(f * h - 1));
        W(4, static_cast<std::uint16_t>(f * w - 1));
        // 17 and 34 are 0x11 and 0x22, the binning factor minus one in both hex digits, and must
        // agree with the factor used for the window.
        W(34, ResIndex == 1 ? 17 : 34);
        W(35, ResIndex == 1 ? 17 : 34);
    }
    // A level beyond the table leaves these three registers and HorizontalBlanking as they were.
    if (speedLevel <= 5) {
        const RowColSpeed& t = (*speeds_)[speedLevel][std::min<std::uint32_t>(ResIndex, 2)];
        W(10, t.clock);
        W(5, t.horizontal);
        W(6, t.vertical);
        HorizontalBlanking = t.horizontal;
    }
    // SetShutter3M needs this width, in unscaled output pixels, and the blanking stored above, so
    // the exposure refresh comes last.
    WindowWidth = static_cast<std::uint16_t>(w);
    RefreshExposure();
    return 0;
}

// Programs the whole frame of ResIndex without looking at speedLevel or the camera's own speed
// table. The timing columns repeat the speed 0 row of kSpeed1186, so an exposure that follows must
// be computed for level 0. The last column is the output width, not a register value.
void CModel1186::SetMode3M()
{
    Hold hold(*this);
    static constexpr std::uint16_t kMode[3][9] = {{20, 32, 1535, 2047, 0, 0x8002, 899, 100, 2048},
                                                  {20, 32, 1535, 2047, 17, 0x8002, 349, 150, 1024},
                                                  {22, 36, 1529, 2039, 34, 0x8002, 349, 150, 680}};
    const auto& m = kMode[std::min<std::uint32_t>(ResIndex, 2)];
    W(1, m[0]);
    W(2, m[1]);
    W(3, m[2]);
    W(4, m[3]);
    W(34, m[4]);
    W(35, m[4]);
    W(10, m[5]);
    W(5, m[6]);
    W(6, m[7]);
    HorizontalBlanking = m[6];
    WindowWidth = m[8];
}

void CModel1186::InitSensor3M()
{
    Hold hold(*this);
    W(10, 0x8000);
    // The options below follow the reset pulse, which would otherwise undo them.
    W(13, 1);
    Wait(10);
    W(13, 0);
    Wait(10);
    W(1, 21);
    W(2, 33);
    W(32, 0);
    W(30, triggerReadMode_ && get_TriggerMode() != 0 ? 0x8740 : 0x8040);
    W(78, 48);
    W(73, 0);
}

bool CModel1186::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    InitSensor3M();
    // InitSensor3M overwrites registers 1, 2 and 10, so the window update has to come after it.
    UpdateRoiNow();
    return true;
}

void CModel1186::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    Wait(10);
    // Stored first because SetMode3M and SetShutter3M both read ResIndex.
    ResIndex = index;
    if (entering) {
        SetMode3M();
        Wait(5);
        // Level 0 rather than speedLevel, to match the clock SetMode3M has just written. Without a
        // context register 9 is left alone.
        if (context8) W(9, SetShutter3M(context8->ExposureNow(), 0));
        W(11, 1);
    } else {
        // The store-and-mark speed: the next frame programs window, clock and blanking.
        StoreSpeedAndMark(speedLevel, true);
    }
    Wait(20);
}

// ---- 0x1235 ----

const ModelConstants& CModel1235::Constants1235()
{
    static const ModelConstants k = [] {
        ModelConstants c = Constants3M();
        c.transferSize = 0x80000;
        c.endpoint = 1;
        c.slots = 12;
        c.query = query::k12_30_43;
        return c;
    }();
    return k;
}

CModel1235::CModel1235(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CBridge2630Model(Constants1235(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    write33_ = 0;
    ApplyHelperDefaults();
}

bool CModel1235::OpenDevice()
{
    Open2630 p;
    p.systemInit = 3;
    p.pauseAfter = 50;
    p.probePauseMs = 100;
    p.chipHigh = 0x16;
    return OpenDevice2630(p);
}

std::int32_t CModel1235::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    return ReadFrame2630(node, width, height, rect, stopEvent, 0x80000, false);
}

// PaddedWidth must be current, since LineLength is derived from it: 2057 at full size and speed 5
// gives 331 + 38 + 100 + 2057 = 2526. A speed outside the table keeps the clock and the vertical
// blanking.
void CModel1235::SetBlanking3M()
{
    Hold hold(*this);
    std::uint16_t clock = 0, horizontal = 0, vertical = VerticalBlanking;
    const bool known = SpeedTiming3M(speedLevel, ResIndex, 100, &clock, &horizontal, &vertical);
    if (known) W(10, clock);
    VerticalBlanking = vertical;
    LineLength = static_cast<std::uint16_t>(LineTotal3M(ResIndex, horizontal, PaddedWidth));
    W(5, horizontal);
    W(6, vertical);
}

void CModel1235::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    SetBlanking3M();
    // Both the clock factor and LineLength may have changed, so the same time now needs another
    // line count.
    RefreshExposure();
}

HRESULT CModel1235::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    // Here the clock is scaled instead of the line. At speed 5 and LineLength 2526, 10,000 us are
    // 480,000 / 2526, about 190 lines.
    const std::uint32_t factor = speedLevel == 0 ? 12 : (speedLevel <= 2 ? 24 : 48);
    const std::uint64_t lines = RoundedLines(std::clamp<std::uint32_t>(t, 244, 2000000), factor, LineLength);
    W(9, SaturateShutter16(lines));
    return S_OK;
}

HRESULT CModel1235::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    SetGain3M(*this, percent);
    return S_OK;
}

// Takes output width, height, left and top. The sensor reads more than the region, 9 extra rows
// and columns at full size and 4 binned ones otherwise, while the bridge is also given the bare
// size. A full frame has PaddedWidth 2057 and registers 1 to 4 at 16, 27, 1544 and 2056.
void CModel1235::SetWindow3M(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    Hold hold(*this);
    const std::uint32_t i = std::min<std::uint32_t>(ResIndex, 2);
    PaddedWidth = static_cast<std::uint16_t>(i == 0 ? a + 9 : a + 4);
    // Needs the new PaddedWidth and yields the LineLength and VerticalBlanking that go into the
    // bridge window below.
    SetBlanking3M();
    const std::uint32_t f = i + 1;
    W(1, static_cast<std::uint16_t>(i == 2 ? 3 * d + 18 : f * d + 16));
    W(2, static_cast<std::uint16_t>(i == 0 ? c + 27 : (i == 1 ? 2 * c + 28 : 3 * c + 30)));
    W(3, static_cast<std::uint16_t>(i == 0 ? b + 8 : (i == 1 ? 2 * b + 7 : 3 * b + 11)));
    W(4, static_cast<std::uint16_t>(f * PaddedWidth - 1));
    W(34, i == 0 ? 0 : (i == 1 ? 17 : 34));
    W(35, i == 0 ? 0 : (i == 1 ? 17 : 34));
    BridgeWindow2630 r{};
    r.w[0] = static_cast<std::uint16_t>(a);
    r.w[1] = r.w[3] = i == 0 ? 4 : 2;
    r.w[2] = static_cast<std::uint16_t>(b);
    r.w[4] = static_cast<std::uint16_t>(LineLength);
    // The part of the line beyond the padded width, 2526 - 2057 = 469 for a full frame at speed 5.
    // LineTotal3M exceeds its width argument by at least 369, so this does not go below zero.
    r.w[5] = static_cast<std::uint16_t>(LineLength - PaddedWidth);
    r.w[6] = static_cast<std::uint16_t>(VerticalBlanking + b + (i == 0 ? 9 : 4));
    r.w[7] = VerticalBlanking;
    r.w[8] = 100;
    r.w[9] = 160;
    r.w[10] = 176;
    r.w[11] = 0x55F0;
    r.w[12] = 0x5600;
    SetBridgeWindow2630(r);
    RefreshExposure();
}

// Takes no Hold, since both callers already have one. It sets no window, so SetWindow3M must
// follow.
void CModel1235::ResetAndReadOptions()
{
    W(10, 0x8000);
    W(13, 1);
    Wait(10);
    W(13, 0);
    Wait(10);
    W(32, 0);
    W(30, 0x8040);
    W(78, 48);
    W(73, 0);
}

void CModel1235::ResetSensor3M()
{
    Hold hold(*this);
    ResetAndReadOptions();
    SetWindow3M(ResWidth(ResIndex), ResHeight(ResIndex), 0, 0);
}

// Run it under the caller's Hold. The bridge window has to be sent again afterwards, which both
// callers do through SetWindow3M.
void CModel1235::RestartBridge()
{
    bSysFini();
    Wait(80);
    Commands().bSystemInit(3);
    Wait(40);
    InitBridge2630();
}

int CModel1235::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect a = WholeOr(aligned, ResWidth(ResIndex), ResHeight(ResIndex));
    RestartBridge();
    ResetAndReadOptions();
    SetWindow3M(static_cast<std::uint32_t>(a.right - a.left), static_cast<std::uint32_t>(a.bottom - a.top),
                static_cast<std::uint32_t>(a.left), static_cast<std::uint32_t>(a.top));
    // SetWindow3M has refreshed the exposure, but the gain was last written before the reset
    // pulse.
    if (ActiveContext()) RefreshGain();
    return 0;
}

// Leaves the bridge running, unlike ApplyRoi and PrepareResolution.
bool CModel1235::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    ResetSensor3M();
    return true;
}

void CModel1235::PrepareResolution(unsigned index, bool)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    ResIndex = index;
    RestartBridge();
    ResetSensor3M();
    RefreshGain();
}
