/*
 * Drives four colour cameras built on one sensor, turning exposure, gain, speed and readout
 * choices into register writes sent through an FX2 controller. One shared class holds the logic;
 * each camera hands it a table of constants and a shape that selects clock factors, register
 * values and the bring-up path. The current readout index steers the exposure law, its limit and
 * the mode words, so it is stored before they are used. The line length must also be in place
 * before an exposure is written, because the exposure is counted in lines.
 */
#include "sonycmos/Model3731.h"

#include <array>
#include <cmath>

#include "helper/InputLookupTables.h"
#include "zarvix_model_rules.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResTwo[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
const ModelResolutionEntry kResThree[3] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}, {684, 512, 3, 1}};

constexpr double kMatrix3731[9] = {1.312434,  -0.372064, 0.059631,  -0.156365, 1.366028,
                                   -0.209663, 0.028925,  -0.523472, 1.494546};
constexpr std::int32_t kWb3731[3] = {421, 256, 379};
// The colour defaults the three 8-bit cameras share.
constexpr double kMatrixC312[9] = {1.277592,  -0.365244, 0.087652,  -0.20856, 1.316861,
                                   -0.108301, -0.02804,  -0.556305, 1.584345};
constexpr std::int32_t kWbC312[3] = {230, 252, 255};

// The line length by speed (pixel clocks).
constexpr std::uint32_t kLineLength[3] = {3732, 2986, 2488};
// The exposure ranges by readout: the full one to 8 s, the reduced ones to 2.7 s.
constexpr std::uint32_t kPartMaximum[2] = {8000000, 2700000};
// In microseconds. LongestExactExposure takes kMinimum as its lower bound without testing it, so
// it must stay a value whose line count fits the frame length.
constexpr std::uint32_t kMinimum = 244, kDefault = 94000;
// The law's offset, in sensor clocks.
constexpr double kOffset = 1424;

// clang-format off
const Fx2SonyShape kShape3731{{{112.944, 53.334}, {28.236, 28.236}, {0, 0}}, false,
                              {{0, 16}, {1, 1}, {0, 0}}, {0, 18, 0}, {{9, 18}, {9, 9}, {0, 0}}, true, 66, true, false};
// Both columns of every pair are equal here and in kShapeF312, so the sample-width index makes no
// difference for these cameras.
const Fx2SonyShape kShapeC312{{{107.9, 107.9}, {27, 27}, {0, 0}}, true,
                              {{0, 0}, {1, 1}, {0, 0}}, {0, 18, 0}, {{9, 9}, {9, 9}, {0, 0}}, false, 66, false, true};
const Fx2SonyShape kShapeF312{{{48, 48}, {48, 48}, {21.3, 21.3}}, false,
                              {{0, 0}, {1, 1}, {2, 2}}, {0, 18, 36}, {{18, 18}, {9, 9}, {9, 9}}, false, 70, false, true};
// 0x3314's readout words are those of 0xC312.
const Fx2SonyShape kShape3314 = kShapeC312;
// clang-format on

ModelConstants Fx2SonyConstants(const char* name, std::uint64_t flags, std::uint32_t frameBuffer, std::uint16_t gainMax,
                                const double* matrix, const std::int32_t* wb)
{
    // Fills in what the cameras have in common, with two readouts assumed; ConstantsF312 widens
    // the result to three. resolutionCount has to match the resolutions array, since the
    // constructor's loop and ProgramMode's range check both rely on it.
    ModelConstants k;
    k.name = name;
    k.resolutions = kResTwo;
    k.resolutionCount = 2;
    k.frameBufferSize = frameBuffer;
    k.maxWidth = 2048;
    k.maxHeight = 1536;
    k.bayer = 1;
    k.storedFlags = flags;
    k.resolutionRows = 2;
    k.maxSpeed = 2;
    k.defaultSpeed = 2;
    k.maxFan = 0;
    k.gainMax = gainMax;
    // This 8 s ceiling is provisional: the constructor and ApplyResolution replace exposureMax
    // with the computed limit of the current readout.
    SetExposureRange(k, ExposureRange{kMinimum, kPartMaximum[0], kDefault});
    k.pixelSize = 2.5f;
    k.transferSize = 0x40000;
    k.colourMatrix = matrix;
    k.wbGains = wb;
    k.flagByte = 1;
    return k;
}

} // namespace

const ModelConstants& CModel3731::Constants3731()
{
    // A full frame of 16-bit samples is 2048 x 1536 x 2 = 6291456 bytes, which the buffer exceeds
    // by 5120. The 8-bit cameras hold 3145728 bytes in 3148288.
    static const ModelConstants c = Fx2SonyConstants("3731", 0x81002041ull, 6296576, 400, kMatrix3731, kWb3731);
    return c;
}

const ModelConstants& CModelC312::ConstantsC312()
{
    static const ModelConstants c = Fx2SonyConstants("C312", 0x81000041ull, 3148288, 500, kMatrixC312, kWbC312);
    return c;
}

const ModelConstants& CModelF312::ConstantsF312()
{
    static const ModelConstants c = [] {
        ModelConstants k = Fx2SonyConstants("F312", 0x81000001ull, 3148288, 400, kMatrixC312, kWbC312);
        k.resolutions = kResThree;
        k.resolutionCount = 3;
        k.resolutionRows = 3;
        k.endpoint = 2;
        // The constructor copies this into ResIndex, so this camera begins at the 1024 x 768
        // readout and with the reduced readouts' exposure limit.
        k.previewIndex = 1;
        return k;
    }();
    return c;
}

const ModelConstants& CModel3314::Constants3314()
{
    static const ModelConstants c = Fx2SonyConstants("3314", 0x81000041ull, 3148288, 500, kMatrixC312, kWbC312);
    return c;
}

CModelFx2Sony::CModelFx2Sony(const ModelConstants& constants, const Fx2SonyShape& shape, const ModelRecord* record,
                             const char* deviceId, const char* helperKey, bool openFlagA, bool openFlagB)
    : CFullFrameModel<CSonyCmosModel>(constants, record, deviceId, helperKey, openFlagA, openFlagB), shape_(shape)
{
    // The order matters: ResIndex selects the limit, both limits must be computed before MaximumAt
    // is asked, and exposureMax is settled before the helper defaults are applied.
    ResIndex = constants.previewIndex;
    maximum_[0] = LongestExactExposure(0);
    maximum_[1] = LongestExactExposure(1);
    // All reduced readouts share one limit, so the smallest wins. With only two readouts the loop
    // does not run.
    for (unsigned index = 2; index < constants.resolutionCount; ++index)
        maximum_[1] = std::min(maximum_[1], LongestExactExposure(index));
    constants_.exposureMax = MaximumAt(ResIndex);
    ApplyHelperDefaults();
    if (shape_.toneTable) {
        linearTable8 = lookup::TableB().data();
        linearTable16 = nullptr;
        ApplyLinearTable();
    }
}

CModel3731::CModel3731(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFx2Sony(Constants3731(), kShape3731, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModelC312::CModelC312(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFx2Sony(ConstantsC312(), kShapeC312, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModelF312::CModelF312(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFx2Sony(ConstantsF312(), kShapeF312, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

CModel3314::CModel3314(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFx2Sony(Constants3314(), kShape3314, record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// ---- the law ----

std::uint64_t CModelFx2Sony::LawCount(std::uint32_t us, unsigned index, bool hbd) const
{
    // Indexes beyond the third readout use the third factor, although m still follows the real
    // index.
    const double f = shape_.factor[std::min(index, 2u)][hbd ? 1 : 0];
    const std::uint32_t m = index + 1;
    // Truncating last or first gives different counts. For 244 us at factor 28.236 and readout 1
    // the sum is 8313.584: the 32-bit path below makes 8313 x 4 = 33252, while this formula would
    // make 33254.
    if (shape_.doubleLaw) return static_cast<std::uint64_t>((us * f + kOffset) * m * m);
    // The product in 32 bits, as the sensor's driver computes it.
    const auto c = static_cast<std::uint32_t>(us * f + kOffset);
    return static_cast<std::uint32_t>(c * m * m);
}

std::uint32_t CModelFx2Sony::LongestExactExposure(unsigned index) const
{
    // Exact while the count over the long line still fits the 17-bit frame length; the limit
    // is the same at every speed (the long line replaces the speed's).
    const std::uint32_t limit = kPartMaximum[index ? 1 : 0];
    // A camera without high bit depth is tested with its 8-bit factor alone. Otherwise both widths
    // must fit, so the limit holds whichever is selected later.
    const bool wide = modelflags::HasHighBitDepth(modelFlags);
    auto exact = [&](std::uint32_t us) {
        for (bool hbd : {false, true}) {
            if (hbd && !wide) continue;
            // The 32-bit product must not wrap either.
            const double whole =
                (us * shape_.factor[std::min(index, 2u)][hbd ? 1 : 0] + kOffset) * (index + 1) * (index + 1);
            // A wrapped product would look like a small count and pass the next test, so the size
            // is checked in double precision first.
            if (whole >= 4294967296.0) return false;
            // The count must stay below 131072 x 4095 = 536739840. At factor 112.944 on the full
            // readout that ends at 4752252 us, well short of the 8 s limit.
            if (LawCount(us, index, hbd) / kLongLine > kFrameCap) return false;
        }
        return true;
    };
    // Reduced readouts of 0x3731 stop here: 2700000 us at factor 28.236, times 4, is about 305
    // million clocks and fits.
    if (exact(limit)) return limit;
    // Bisection: hi has failed the test and lo is taken to pass it. The count grows with the
    // exposure, so the two close in on the last value that fits.
    std::uint32_t lo = kMinimum, hi = limit;
    while (hi - lo > 1) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        (exact(mid) ? lo : hi) = mid;
    }
    return lo;
}

// Turns microseconds into clocks, then into whole lines. For 94000 us at factor 112.944 and a
// 2488-clock line: 10618160 clocks, 4267 lines, written as the frame length with offset 0.
void CModelFx2Sony::SetExposure(std::uint32_t us)
{
    Hold hold(*this);
    // The clamp uses the current readout's limit, so ResIndex must already name the readout being
    // programmed.
    us = std::clamp(us, kMinimum, MaximumAt(ResIndex));
    const std::uint64_t count = LawCount(us, ResIndex, Hbd());
    std::uint32_t L = LineLength;
    std::uint64_t lines = L ? count / L : 0;
    // Too many lines for 17 bits: the same clocks are counted again over the long line. 4752252 us
    // is 215731 lines of 2488 clocks but 131071 of 4095, exactly the cap.
    if (lines > kFrameCap) {
        lines = count / kLongLine;
        L = kLongLine;
    }
    // LastLineLength is what the sensor holds, LineLength what the speed asks for. They differ
    // after a long exposure, and comparing against the former makes the next short one restore the
    // speed's line.
    if (L != LastLineLength) {
        Commands().bFX2WriteSony(7, L & 0xFF);
        Commands().bFX2WriteSony(8, L >> 8);
        LastLineLength = L;
    }
    std::uint32_t frame = 0, offset = 0;
    if (lines < kShortestFrame) {
        frame = kShortestFrame;
        offset = kShortestFrame - static_cast<std::uint32_t>(lines);
    } else {
        frame = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, kFrameCap));
    }
    Commands().bFX2WriteSony(9, frame & 0xFF);
    Commands().bFX2WriteSony(10, (frame >> 8) & 0xFF);
    // Only bit 16 of the frame length remains for this register, since the cap is 0x1FFFF.
    Commands().bFX2WriteSony(11, (frame >> 16) & 1);
    Commands().bFX2WriteSony(12, offset & 0xFF);
    Commands().bFX2WriteSony(13, (offset >> 8) & 0xFF);
}

void CModelFx2Sony::SetLineLength(std::uint16_t speed)
{
    Hold hold(*this);
    // Both copies are set because the registers are written right below; speeds above 2 use the
    // shortest line. 3732 is 0x0E94, so register 7 gets 0x94 and register 8 gets 0x0E.
    LineLength = LastLineLength = kLineLength[std::min<std::uint16_t>(speed, 2)];
    Commands().bFX2WriteSony(7, LineLength & 0xFF);
    Commands().bFX2WriteSony(8, LineLength >> 8);
}

void CModelFx2Sony::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLength(v); });
}

HRESULT CModelFx2Sony::put_ExpoTime(std::uint32_t us)
{
    SetExposure(us);
    return S_OK;
}

// Maps a percentage to a step number, then to a code. 100 gives t = 130, step 10 and code 299;
// anything up to 79 gives step 0 and code 0.
std::uint32_t CModelFx2Sony::GainCode(std::uint16_t percent)
{
    // Entry i is 1024 x (1 - 1/g) for a gain g of 0.3 x i dB, so codes approach 1024 without
    // reaching it. The last, at 24 dB, is 959.
    static const std::array<std::uint16_t, 81> kSteps = [] {
        std::array<std::uint16_t, 81> t{};
        for (int i = 0; i <= 80; ++i)
            t[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(std::lround(1024.0 * (1.0 - std::pow(10.0, -0.3 * i / 20.0))));
        return t;
    }();
    const int t = 13 * percent / 10;
    const int i = std::max(0, (t - 100) / 3);
    if (i <= 80) return kSteps[static_cast<std::size_t>(i)];
    // The low ten bits stay at 959 while each further step adds one above them. 500 percent is
    // step 183, or 959 + 103 x 1024 = 106431.
    return kSteps[80] + 1024u * static_cast<std::uint32_t>(i - 80);
}

HRESULT CModelFx2Sony::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    const std::uint32_t code = GainCode(percent);
    // The code is split over three registers: 106431 becomes 191, 3 and 103.
    Commands().bFX2WriteSony(5, code & 0xFF);
    Commands().bFX2WriteSony(6, (code >> 8) & 3);
    Commands().bFX2WriteSony(97, (code >> 10) & 0xFF);
    return S_OK;
}

// Null pointers are skipped, so a caller may ask for just one value. The maximum changes with the
// readout.
HRESULT CModelFx2Sony::get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const
{
    if (minimum) *minimum = kMinimum;
    if (maximum) *maximum = MaximumAt(ResIndex);
    if (defaultValue) *defaultValue = kDefault;
    return S_OK;
}

// ---- readouts ----

void CModelFx2Sony::ProgramMode()
{
    Hold hold(*this);
    const unsigned r = ResIndex;
    // The shape tables have three rows, so an index outside the camera's own readouts must leave
    // before they are read.
    if (r >= Constants().resolutionCount) return;
    // High bit depth applies to the full readout alone; the reduced ones use their 8-bit words
    // whatever Hbd() says.
    const bool hbd = r == 0 && Hbd();
    Commands().bFX2WriteSonyMode(0, shape_.modeWord[r][hbd ? 1 : 0]);
    Wait(10);
    Commands().bFX2WriteSony(2, shape_.reg2[r]);
    Commands().bFX2WriteSony(4, shape_.reg4[r][hbd ? 1 : 0]);
    if (shape_.depthRegisters) {
        Commands().bFX2WriteSony(3, hbd ? 8 : 0);
        Commands().bFX2WriteSony(37, hbd ? 67 : 66);
    }
}

void CModelFx2Sony::InitSensor()
{
    Hold hold(*this);
    VenReq({0, 37, 0, 0}, nullptr, 0, nullptr);
    Wait(30);
    // These are the 8-bit values of registers 3 and 37. They must precede ProgramMode, which
    // raises them to 8 and 67 for high bit depth.
    for (auto [reg, value] : {std::pair<int, int>{45, 0}, {1, 0}, {3, 0}, {37, 66}})
        Commands().bFX2WriteSony(reg, value);
    Commands().bFX2WriteSonyBitdepth(0, Hbd() ? 1 : 0);
    ProgramMode();
    for (auto [reg, value] : {std::pair<int, int>{38, 0}, {40, 0}, {41, 193}, {31, 0}})
        Commands().bFX2WriteSony(reg, value);
}

void CModelFx2Sony::StartSensor()
{
    Hold hold(*this);
    // InitSensor writes no gain registers, so a running context has its gain sent again before the
    // sensor starts.
    if (ActiveContext()) {
        ReapplyContextGain();
        NotifyParameterChanged();
    }
    Wait(30);
    Commands().bFX2WriteSony(0, 68);
    Wait(120);
    Commands().bFX2WriteSony(45, 0);
    Wait(60);
}

bool CModelFx2Sony::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    ResIndex = index;
    const std::uint32_t range[3] = {kMinimum, MaximumAt(index), kDefault};
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), range, 0, 0);
    // Keeps the published maximum in step with the range just given to the pipeline; on 0x3731 it
    // drops from 4752252 to 2700000 us when leaving the full readout.
    constants_.exposureMax = range[1];
    if (shape_.resetAndStart) {
        VenReq({0, 37, 0, 0}, nullptr, 0, nullptr);
        Wait(20);
    }
    for (auto [reg, value] : {std::pair<int, int>{45, 0}, {1, 0}, {3, 0}, {37, shape_.reg37}})
        Commands().bFX2WriteSony(reg, value);
    // ProgramMode reads ResIndex, which is already the new one, and may overwrite registers 3 and
    // 37 set just above.
    ProgramMode();
    put_Speed(speedLevel, true);
    for (auto [reg, value] : {std::pair<int, int>{38, 0}, {40, 0}, {41, 193}, {31, 0}})
        Commands().bFX2WriteSony(reg, value);
    if (shape_.resetAndStart) {
        InitSensor();
        put_Speed(speedLevel, true);
        StartSensor();
    }
    Commands().bFX2WriteSony(0, 68);
    Wait(200);
    Commands().bFX2WriteSony(45, 0);
    return true;
}

// Shared by both paths of PrepareResolution. The old index is kept because the exposure conversion
// needs both readouts.
void CModelFx2Sony::ChangeReadout(unsigned index, int entering)
{
    const unsigned old = ResIndex;
    ResIndex = index;
    if (shape_.resetAndStart) InitSensor();
    if (entering) {
        std::uint32_t e = 0;
        RoundedContextExposure(&e);
        // A still uses the longest of the three speed lines. It is set first because SetExposure
        // divides by LineLength.
        SetLineLength(0);
        Wait(5);
        // In 32 bits, the product first.
        SetExposure(static_cast<std::uint32_t>(e * (old + 1) * (old + 1)) / ((index + 1) * (index + 1)));
    } else {
        // Brings back the chosen speed's line, which the still replaced; the call is forced
        // because speedLevel itself did not change.
        put_Speed(speedLevel, true);
    }
}

void CModelFx2Sony::PrepareResolution(unsigned index, int entering)
{
    Hold hold(*this);
    // Asking for the current readout writes nothing and does not restart the sensor.
    if (index == ResIndex) return;
    if (shape_.resetAndStart) {
        // InitSensor, called inside, already programs the mode, so only the start is left. The
        // other cameras keep running and need ProgramMode afterwards.
        ChangeReadout(index, entering);
        StartSensor();
        return;
    }
    Wait(10);
    ChangeReadout(index, entering);
    ProgramMode();
    Wait(5);
}

void CModelFx2Sony::PLModelHookA(bool)
{
    // Only the camera with a high-bit-depth readout switches; the others keep the default.
    if (!shape_.resetAndStart) return;
    Hold hold(*this);
    InitSensor();
    put_Speed(speedLevel, true);
    StartSensor();
}

void CModelFx2Sony::StopSensor()
{
    {
        // The inner block ends the Hold before Close runs.
        Hold hold(*this);
        if (shape_.resetAndStart)
            Commands().bFX2WriteSony(0, 69);
        else
            Commands().bFX2WriteSony(13, 1);
    }
    Close();
}

std::int32_t CModelFx2Sony::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT*, HANDLE stopEvent,
                                      bool live)
{
    // The whole readout, in pieces of 128 lines, nothing behind the pixels. A still drops the
    // first frame after its readout change; a first read that fails answers at once.
    const std::uint32_t bytes = w * h * (Hbd() ? 2 : 1);
    const std::int32_t first = ReadFrameBytes(node, bytes, stopEvent, w * 128);
    // 1 is the result that allows a second read; any other is returned unchanged.
    if (live || first != 1) return first;
    return ReadFrameBytes(node, bytes, stopEvent, w * 128);
}
