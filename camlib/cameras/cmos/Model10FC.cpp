/*
 * Drives a 1280 x 720 sensor from bring-up to frame read-out. Window, speed and depth changes end
 * in a forced put_Speed, which recomputes LineTime and refreshes the exposure; put_ExpoTime builds
 * its register values from LineTime and WindowHeight, so both must be current before it runs. A
 * triggered frame repeats the whole bring-up, and ReadFrame clears the run state once that frame
 * has arrived. The window and exposure code selects no page itself, so whatever switches to page 1
 * must return to page 0.
 */
#include "cmos/Model10FC.h"

#include "cmos/CmosShared.h"
#include "cmos/FpgaWindow.h"
#include "zarvix_model_rules.h"

using namespace cmos;

namespace {
const ModelResolutionEntry kRes10FC[1] = {{1280, 720, 1, 1}};

constexpr SensorWrite kClock[] = {{0x53, 0x46}, {0x54, 0x04}, {0x52, 0xDC}, {0x60, 0x00},
                                  {0x6D, 0x01}, {0x88, 0x25}, {0x1D, 0x01}};
// Each list opens with its 0xF0 page select because the pages reuse register numbers (0x20 is
// written on both), so neither the entries nor the lists can be reordered freely.
constexpr SensorWrite kPage0[] = {{0xF0, 0x00}, {0x1C, 0x01}, {0x50, 0x00}, {0x89, 0x21}, {0xB9, 0x21}, {0x14, 0x03},
                                  {0x1E, 0x0F}, {0x20, 0x00}, {0x21, 0x00}, {0x22, 0x28}, {0x23, 0x00}, {0x24, 0x00},
                                  {0x26, 0x00}, {0x27, 0x00}, {0x28, 0x00}, {0x29, 0x28}, {0x2A, 0x18}, {0x30, 0x2A},
                                  {0x34, 0x1C}, {0x36, 0x01}, {0x4A, 0x00}, {0x4B, 0x0A}, {0x64, 0x02}, {0x65, 0x00},
                                  {0x67, 0x05}, {0x68, 0xFF}, {0x87, 0xAF}};
constexpr SensorWrite kPage1[] = {{0xF0, 0x01}, {0xC8, 0x04}, {0xC7, 0x55}, {0xE0, 0x01}, {0xE1, 0x01}, {0xE2, 0x01},
                                  {0xE3, 0x01}, {0xE4, 0x01}, {0xE5, 0x01}, {0xB4, 0x01}, {0x20, 0x00}, {0x31, 0x00},
                                  {0x32, 0x38}, {0x33, 0x00}, {0x34, 0x35}, {0x35, 0x00}, {0x36, 0x33}, {0x37, 0x00},
                                  {0x38, 0x30}, {0x39, 0x04}, {0x3E, 0x07}, {0x3F, 0xFF}, {0x40, 0xFF}, {0x41, 0xC0},
                                  {0x20, 0x00}, {0x4E, 0x00}, {0x4F, 0x00}, {0xF1, 0x07}, {0xF2, 0x7F}, {0xF3, 0x7F}};
// Leaves page 0 selected, which the window writes that follow the bring-up rely on.
constexpr SensorWrite kPage0Tail[] = {
    {0xF0, 0x00}, {0x7F, 0x00}, {0x81, 0x09}, {0x82, 0x11}, {0x83, 0x01}, {0x84, 0x07}, {0x8A, 0x01},
    {0x8C, 0x01}, {0xB0, 0x01}, {0xB1, 0x7F}, {0xB2, 0x01}, {0xB3, 0x7F}, {0xB4, 0x11}, {0xB5, 0x11},
    {0xB6, 0x11}, {0xB7, 0x01}, {0xB8, 0x00}, {0xBF, 0x0C}, {0x8E, 0x00}, {0x8D, 0x00}, {0x1D, 0x02}};

// The line time of a table speed (1/24 us), 8-bit.
constexpr std::uint32_t kLineTime[3] = {1562, 1042, 850};
} // namespace

const ModelConstants& CModel10FC::Constants10FC()
{
    static const ModelConstants k = [] {
        ModelConstants c;
        c.resolutions = kRes10FC;
        c.resolutionCount = 1;
        // A full 12-bit frame is 1280 x (2 x 720 + 8) = 1,853,440 bytes; the smaller buffer
        // the camera was once given would refuse every one.
        c.frameBufferSize = 1853440;
        c.transferSize = 0x20000;
        c.endpoint = 2;
        c.slots = 4;
        // Equals kLineTime[2], the 8-bit line time of the initial speed 2.
        c.initialLineLength = 850;
        c.bayer = 1;
        c.fullWidth = 1280;
        c.fullHeight = 720;
        c.resolutionRows = 1;
        c.maxSpeed = 2;
        c.initialSpeed = 2;
        c.exposure = ExposureRange{130, 170000000, 10000};
        c.gain = GainRange{100, 10000, 100};
        c.colour = &colour::kNone;
        c.pixelPitch = pitch::k5p5;
        c.query = query::k40;
        c.storedFlags = 0x80282209;
        return c;
    }();
    return k;
}

CModel10FC::CModel10FC(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CCmosModel(Constants10FC(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// Evaluated afresh on each call, so a change of pixelFormat takes effect at the next speed or
// run-state update.
bool CModel10FC::TwelveBit() const { return modelflags::get_HighBitDepthState(modelFlags, pixelFormat); }

void CModel10FC::W2(std::uint8_t reg, std::uint32_t value)
{
    W(reg, static_cast<std::uint16_t>((value >> 8) & 0xFF));
    W(static_cast<std::uint16_t>(reg + 1), static_cast<std::uint16_t>(value & 0xFF));
}

// Programs the full frame whatever region is in use, so callers follow it with UpdateRoiNow to
// bring the region back.
void CModel10FC::InitSensorTwoPage()
{
    Hold hold(*this);
    ProbeCounted(9, 5, 30, 0xFFFF, 0xD800);
    for (const SensorWrite& s : kClock) W(s.reg, s.value);
    Wait(20);
    SendRunState(RunFlag(), TwelveBit());
    for (const SensorWrite& s : kPage0) W(s.reg, s.value);
    for (const SensorWrite& s : kPage1) W(s.reg, s.value);
    for (const SensorWrite& s : kPage0Tail) W(s.reg, s.value);
    // 726 is the 720 window rows plus the same 6 that ApplyRoi adds.
    SetWindowTwoPage(1280, 726, 0, 0);
}

void CModel10FC::SetWindowTwoPage(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    // The sensor's origin is offset by 71 columns and 14 rows, so a window at (0, 0) is written as
    // (71, 14).
    W2(0x02, x + 71);
    W2(0x06, w);
    W2(0x04, y + 14);
    W2(0x08, h);
    W(0x1D, 0x01);
    // Forced because the speed is usually unchanged here, and without it the exposure would keep
    // the blanking of the previous window height.
    put_Speed(speedLevel, true);
}

int CModel10FC::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    if (a.IsEmpty()) a = RoiRect{0, 0, 1280, 720};
    // Must precede the window call, whose forced speed update refreshes the exposure and so uses
    // this height for the blanking.
    WindowHeight = static_cast<std::uint16_t>(a.bottom - a.top);
    SetWindowTwoPage(static_cast<std::uint32_t>(a.right - a.left), static_cast<std::uint32_t>(a.bottom - a.top + 6),
                     static_cast<std::uint32_t>(a.left), static_cast<std::uint32_t>(a.top));
    return 0;
}

void CModel10FC::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    // Nothing is sent here; the line time reaches register 0x0E only through the exposure. Speed 2
    // gives 850 in 8-bit and 1700 in 12-bit.
    LineTime = kLineTime[TableSpeed(level)] * (TwelveBit() ? 2 : 1);
    RefreshExposure();
}

HRESULT CModel10FC::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    std::uint32_t l = LineTime;
    // Rounds to the nearest line: 10,000 us at 850 is (240,000 + 425) / 850 = 282 lines. A zero
    // line time gives 0 lines instead of a division by zero.
    const std::uint64_t q = l ? (static_cast<std::uint64_t>(t) * 24 + l / 2) / l : 0;
    std::uint64_t lines = q > 0xFFFFFFFFu ? 0 : q;
    // The line count has to fit 16 bits, so long exposures trade lines for longer ones at a nearly
    // constant product: 10 s starts as 282,353 lines of 850 and ends, after three halvings, as
    // 35,294 lines of 6800.
    while (lines > 0xFFFF) {
        lines >>= 1;
        l *= 2;
    }
    // Doubling can push the line time itself past 16 bits. It is then pinned to 0xFFFE and the
    // lines are recomputed from t: the 170 s maximum gives 62,258 lines, which still fits.
    if (l > 0xFFFF) {
        lines = (static_cast<std::uint64_t>(t) * 24 + 32767) / 65534;
        l = 0xFFFE;
    }
    // Blanking stretches the frame when the exposure outlasts it, with a floor of 40: at 720 rows,
    // 282 lines keep 40, while 28,235 lines (1 s at 850) need 27,515.
    const std::uint32_t blanking = lines > WindowHeight + 40u ? static_cast<std::uint32_t>(lines) - WindowHeight : 40;
    W2(0x0E, l);
    W2(0x21, blanking);
    W2(0x0C, static_cast<std::uint32_t>(lines));
    W(0x1D, t <= 50000 ? 2 : 1);
    return S_OK;
}

HRESULT CModel10FC::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    const double g = percent / 100.0;
    std::uint32_t digital = 256, range = 0x55, divisor = 0;
    // Below 4.3x the range stays at 0x55 and the divisor alone sets the gain: 100 % gives 128 /
    // 1.01, truncated to 126. The added 0.01 also keeps the denominator above zero.
    if (g < 4.3) {
        divisor = static_cast<std::uint32_t>(128 / (g + 0.01));
    } else {
        range = 0xAA;
        // The upper range contributes 4.3x itself, so the divisor covers only the rest: 1000 %
        // gives 128 / 2.3356 = 54.
        divisor = static_cast<std::uint32_t>(128 / (g / 4.3 + 0.01));
        // The divisor stops at 12, which is 4.3 x 128 / 12 = 45.87x; digital gain in 1/256 steps
        // supplies the remainder. 10,000 % gives 100 / 45.87 x 256 = 558.
        if (g >= 8.6 && divisor <= 12) {
            divisor = 12;
            digital = static_cast<std::uint32_t>(g / 45.86666666666667 * 256);
        }
    }
    // Page 1 only for the range; the page-0 writes come after the bracket closes.
    W(0xF0, 0x01);
    W(0xC7, static_cast<std::uint16_t>(range));
    W(0x1D, 0x02);
    W(0xF0, 0x00);
    W(0xB1, static_cast<std::uint16_t>(divisor & 0xFF));
    W2(0xB7, digital);
    W(0x1D, 0x01);
    return S_OK;
}

void CModel10FC::PLModelHookA(bool highBitDepth)
{
    Hold hold(*this);
    SendRunState(RunFlag(), highBitDepth);
    // Forced because the level is the same but the line time depends on the depth. put_Speed takes
    // that depth from pixelFormat, not from the argument, so the two must already agree.
    put_Speed(speedLevel, true);
}

// Any non-zero n starts a single run; the count itself is not used. The call blocks through all
// its waits, and the methods it calls open their own Hold inside this one, so Hold has to allow
// nesting.
HRESULT CModel10FC::Trigger(std::uint16_t n)
{
    Hold hold(*this);
    SendRunState(false, TwelveBit());
    if (n == 0) return S_OK;
    InitSensorTwoPage();
    UpdateRoiNow();
    ApplyGain();
    // The sensor first settles at a fixed 10,000 us, and only then gets the exposure actually in
    // force, before the run state is set.
    put_ExpoTime(10000);
    Wait(300);
    RefreshExposure();
    Wait(100);
    SendRunState(true, TwelveBit());
    return S_OK;
}

void CModel10FC::ApplyTriggerMode()
{
    Hold hold(*this);
    ApplyTriggerModeDmaClear();
}

bool CModel10FC::ApplyResolution(unsigned)
{
    Hold hold(*this);
    EnterResolution(0);
    InitSensorTwoPage();
    UpdateRoiNow();
    return true;
}

std::int32_t CModel10FC::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const std::uint32_t w = rect ? static_cast<std::uint32_t>(rect->right - rect->left) : width;
    const std::uint32_t rows = rect ? static_cast<std::uint32_t>(rect->bottom - rect->top) : height;
    // The depth follows the node's own format, not the camera's current one, and a null node
    // counts as 8-bit, which keeps the unpacking below away from a missing buffer.
    const bool deep =
        node && modelflags::IsHighBitDepthFormat(node->pixelFormat) && modelflags::HasHighBitDepth(modelFlags);
    // Both forms include the four extra rows: 1280 x 720 takes 926,720 bytes in 8-bit and
    // 1,853,440 in deep.
    const std::uint32_t bytes = deep ? w * (2 * rows + 8) : w * (rows + 4);
    const std::int32_t r = ReadFrameBytes(node, bytes, constants_.transferSize, stopEvent);
    if (r != 1) return r;
    // Reached only after a complete frame; a failed read returns above and leaves the run state as
    // it was.
    if (get_TriggerMode() != 0) Trigger(0);
    if (deep) {
        // The samples of the window; the four extra rows stay as they came.
        std::uint8_t* p = node->buffer;
        for (std::uint32_t i = 0; i < w * rows; ++i) {
            const auto v = static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
            // Moves a 12-bit sample to the top of its 16 bits: bytes BC 0A read as 0x0ABC, become
            // 0xABC0 and are stored as C0 AB.
            const auto rotated = static_cast<std::uint16_t>(v << 4 | v >> 12);
            p[2 * i] = static_cast<std::uint8_t>(rotated & 0xFF);
            p[2 * i + 1] = static_cast<std::uint8_t>(rotated >> 8);
        }
    }
    return 1;
}
