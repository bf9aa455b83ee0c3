/*
 * Drives a camera whose sensor registers are written over SPI while the FPGA sets the line length,
 * frame length and output window. LineLength, ResIndex and speedLevel are the shared state: the
 * resolution picks the table column, the speed picks the row, and the exposure is computed from
 * the line length they give. A new resolution therefore runs in a fixed order of sensor setup,
 * FPGA window, line length, then exposure. Placeholders is separate from the camera and reports
 * how much of several register and input tables is known.
 */
#include "cmos/Model1189.h"
#include "cmos/ModelA131.h"
#include "cmos/ModelB121.h"

#include <algorithm>

#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "transport/PanasonicSpi.h"

using namespace cmos;

namespace cmos {

// Below F - 10 lines the frame keeps its length and the shutter value is the rest of it; from
// there on the frame grows and the shutter stays at 10. With F = 3620, 1000 lines give frame 3620
// and shutter 2620, while 5000 lines give frame 5010 and shutter 10. F must be at least 10, or the
// unsigned F - 10 wraps.
Exposure16M ComputeExposure16M(std::uint32_t t, std::uint32_t L, std::uint32_t F)
{
    std::uint64_t lines = RoundedLines(t, 54, L);
    // A count beyond 32 bits becomes 0 and is then raised to 1, so it ends as the shortest
    // exposure, not the longest.
    if (lines > 0xFFFFFFFFull) lines = 0;
    const auto n = std::max<std::uint32_t>(static_cast<std::uint32_t>(lines), 1);
    if (n < F - 10) return {n, F, F - n};
    // The test keeps n + 10 from wrapping to a tiny frame when n is close to the 32-bit limit.
    const std::uint32_t frame = n > 0xFFFFFFFFu - 10 ? 0xFFFFFFFFu : n + 10;
    return {n, frame, 10};
}

// The known writes of the bring-up list (70 of 268): its first twelve, the runs 53-57,
// 358-365 and 465-494, register 59, and its end 496-500, 769-772, 774-778. The values of
// the others are not known; they are left out, never guessed.
// clang-format off
const std::uint16_t kInitSensor16M[][2] = {
    {33, 4114}, {34, 9557}, {35, 546}, {37, 4981}, {40, 33666}, {41, 0}, {42, 0}, {44, 20}, {45, 7}, {46, 0},
    {48, 0x4700}, {49, 85},
    {53, 0}, {54, 0}, {55, 0}, {56, 0}, {57, 0},
    {59, 12543},
    {358, 15}, {359, 15}, {360, 15}, {361, 15}, {362, 15}, {363, 15}, {364, 15}, {365, 15},
    {465, 0}, {466, 0}, {467, 0}, {468, 0}, {469, 0}, {470, 0}, {471, 0}, {472, 0}, {473, 0}, {474, 0},
    {475, 0}, {476, 0}, {477, 0}, {478, 0}, {479, 0}, {480, 0}, {481, 0}, {482, 0}, {483, 0}, {484, 0},
    {485, 0}, {486, 0}, {487, 0}, {488, 0}, {489, 0}, {490, 0}, {491, 0}, {492, 0}, {493, 0}, {494, 0},
    {496, 0}, {497, 0}, {498, 0}, {499, 0}, {500, 0},
    {769, 0}, {770, 0}, {771, 0}, {772, 0},
    {774, 0}, {775, 10}, {776, 0}, {777, 0}, {778, 0},
};
// clang-format on
const std::size_t kInitSensor16MKnown = sizeof kInitSensor16M / sizeof kInitSensor16M[0];

// The return value is the full number of lists whatever the capacity, so a caller can pass null
// first to learn the size. At most capacity entries are written.
std::size_t Placeholders(PlaceholderCount* out, std::size_t capacity)
{
    const PlaceholderCount lists[] = {
        {"InitSensor16M", kInitSensor16MKnown, kInitSensor16MTotal - kInitSensor16MKnown},
        {"Sequencer2402", kSequencer2402Known, kSequencer2402Total - kSequencer2402Known},
        // The input tables of M6800 and M6900: the entries known are the leading run, seven
        // points and the identity tail; the cameras run without a table until all are known.
        {"TableD8", 71, 256 - 71},
        {"TableD9", 65, 256 - 65},
        {"Sequencer6121", kSequencer6121Known, kSequencer6121Total - kSequencer6121Known},
    };
    std::size_t n = 0;
    for (const PlaceholderCount& p : lists)
        if (n < capacity && out) out[n++] = p;
    return sizeof lists / sizeof lists[0];
}

} // namespace cmos

namespace {
const ModelResolutionEntry kRes16M[3] = {{4632, 3488, 1, 1}, {2320, 1740, 2, 1}, {1536, 1160, 3, 1}};
} // namespace

const ModelConstants& CModel1189::Constants1189()
{
    static const ModelConstants k = [] {
        ModelConstants c;
        c.resolutions = kRes16M;
        c.resolutionCount = 3;
        c.frameBufferSize = 16161560;
        c.transferSize = 0x40000;
        c.endpoint = 2;
        c.slots = 4;
        c.initialLineLength = 7440;
        c.bayer = 2;
        c.fullWidth = 4632;
        c.fullHeight = 3488;
        c.resolutionRows = 3;
        c.maxSpeed = 2;
        c.initialSpeed = 2;
        c.exposure = range::k100Long;
        c.gain = range::kGain1000;
        c.colour = &colour::k1189;
        c.pixelPitch = pitch::k1p335;
        c.query = query::k2_7_15;
        c.defaultParamsSpeed = 2;
        c.storedFlags = 0x81000001;
        return c;
    }();
    return k;
}

CModel1189::CModel1189(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CCmosModel(Constants1189(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// One byte is read per pixel, and the rectangle is ignored because this camera has no region.
std::int32_t CModel1189::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT*,
                                   HANDLE stopEvent, bool live)
{
    std::int32_t result = 0;
    for (int read = 0; read < (live ? 1 : 2); ++read) {
        result = ReadFrameBytes(node, width * height, 0x40000, stopEvent);
        // A first read that fails or returns nothing ends the loop, so its result reaches the
        // caller instead of being replaced by that of a second read.
        if (result <= 0) break;
    }
    return result;
}

HRESULT CModel1189::GetFpgaVersion(std::uint16_t* version) { return GetFpgaVersionFEFF(version); }

// Changes only the line length. The exposure in lines depends on it, so callers must set the
// exposure again afterwards, as put_Speed and PrepareResolution do.
void CModel1189::SetLineLength16M(std::uint16_t level)
{
    Hold hold(*this);
    static constexpr std::uint16_t kLine[3][3] = {{14832, 5920, 4800}, {9360, 3848, 3120}, {7416, 3072, 2520}};
    // Rows are speed levels and columns are resolution indexes: level 2 at index 1 gives 3072. A
    // level or index above 2 falls back to 7416, the full-resolution line of the fastest level.
    LineLength = level <= 2 && ResIndex <= 2 ? kLine[level][ResIndex] : 7416;
    Fpga(0x8000, static_cast<std::uint16_t>(LineLength));
}

void CModel1189::put_Speed(std::uint16_t level, bool force)
{
    // SetLineLength16M takes its own Hold inside this one, so Hold has to allow nesting.
    Hold hold(*this);
    // Callers force the write after a resolution change, when the level is the same but the line
    // length for it is not.
    if (!force && level == speedLevel) return;
    speedLevel = level;
    SetLineLength16M(level);
    RefreshExposure();
}

// Uses the current LineLength and ResIndex, so both must be up to date before the call.
void CModel1189::SetExposure16M(std::uint32_t t)
{
    Hold hold(*this);
    const std::uint32_t frame = ResIndex == 1 ? 2275 : (ResIndex == 2 ? 1226 : 3620);
    const Exposure16M e = ComputeExposure16M(t, LineLength, frame);
    Spi(99, 0);
    // The mask loses nothing here: the shutter is at most the base frame less one line, 3619,
    // which fits in 13 bits.
    Spi(100, static_cast<std::uint16_t>(e.shutter & 0x1FFF));
    // The frame length is split into two 16-bit halves, high first; 5010 is sent as 0 and 0x1392.
    Fpga(0x4000, static_cast<std::uint16_t>(e.frame >> 16));
    Fpga(0x5000, static_cast<std::uint16_t>(e.frame & 0xFFFF));
}

HRESULT CModel1189::put_ExpoTime(std::uint32_t t)
{
    SetExposure16M(t);
    return S_OK;
}

HRESULT CModel1189::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    PutGainPanasSpiB(*this, percent);
    return S_OK;
}

void CModel1189::InitSensor16M()
{
    Hold hold(*this);
    for (std::size_t i = 0; i < kInitSensor16MKnown; ++i) Spi(kInitSensor16M[i][0], kInitSensor16M[i][1]);
    Wait(5);
}

void CModel1189::SetFpgaWindow16M()
{
    Hold hold(*this);
    // The second column is the output height. The first is the width divided by 8 at full size
    // (4632 / 8 = 579) and by 4 at the smaller sizes (2320 / 4 = 580, 1536 / 4 = 384).
    static constexpr std::uint16_t kWindow[3][6] = {
        {579, 3488, 8, 87, 0, 2}, {580, 1740, 8, 51, 1, 3}, {384, 1160, 8, 37, 2, 4}};
    if (ResIndex <= 2) {
        const auto& w = kWindow[ResIndex];
        Fpga(0xA200, w[0]);
        Fpga(0xA400, w[1]);
        Fpga(0xA600, w[2]);
        Fpga(0xA800, w[3]);
        Fpga(0x2000, w[4]);
        Fpga(0x1200, w[5]);
    }
    Wait(20);
}

bool CModel1189::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    EnterResolution(index);
    Wait(100);
    InitSensorPanasSpi(*this, ResIndex);
    InitSensor16M();
    Wait(20);
    // Must follow InitSensor16M, whose list leaves 12543 in register 59.
    Spi(59, 0);
    SetFpgaWindow16M();
    put_Speed(speedLevel, true);
    // Written last, once sensor, window and timing are set; PrepareResolution clears the same
    // register before its changes and sets it again after them.
    Fpga(0x0A00, 1);
    return true;
}

void CModel1189::PrepareResolution(unsigned index, bool entering)
{
    Hold hold(*this);
    if (index == ResIndex) return;
    std::uint32_t e = 0;
    if (PLContext* ctx = ActiveContext()) e = ctx->RoundedExposureNow();
    // The exposure is scaled by old factor over new: 9000 us at index 0 becomes 1000 us at index
    // 2, and 1000 us at index 1 becomes 2000 us at index 0.
    static constexpr std::uint32_t kFactor[3] = {1, 2, 9};
    const std::uint32_t d = kFactor[std::min<std::uint32_t>(ResIndex, 2)];
    const std::uint32_t n = kFactor[std::min<unsigned>(index, 2)];
    // The old factor has to be taken before this assignment, and the setup calls below need the
    // new index.
    ResIndex = index;
    Fpga(0x0A00, 0);
    InitSensorPanasSpi(*this, ResIndex);
    SetFpgaWindow16M();
    if (entering) {
        // Level 0 has the longest lines. It is passed directly and speedLevel is left alone, so
        // the forced put_Speed on the way back restores the chosen speed.
        SetLineLength16M(0);
        Wait(5);
        SetExposure16M(e * d / n);
    } else {
        put_Speed(speedLevel, true);
    }
    Fpga(0x0A00, 1);
    Wait(100);
}

void CModel1189::StopSensor() { StopSensorB46(*this); }
