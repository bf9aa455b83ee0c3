/*
 * Brings up two related sensor boards whose FPGA does the sensor timing, and turns window, speed,
 * exposure and gain into FPGA and sensor words. The shared class waits until the sensor is ready,
 * runs a start handshake, then writes the whole window and the conversion gain; each model
 * supplies its own bring-up order, exposure law and gain words. Setting a window stores its size
 * and forces the speed, because the transfer geometry is computed from that size there. ResIndex
 * must be set before bring-up, which picks full or binned by it.
 */
#include "sonycmos/Model1205.h"

#include <cmath>

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes2048[2] = {{2048, 2046, 1, 1}, {1024, 1022, 2, 1}};

constexpr std::uint16_t kRegReady = 0xFF40, kRegStatus = 0x7E00, kRegHandshake = 0x9040, kRegHandshakeDone = 0x9240;
// Only 0x1205 uses this register: it is 0 during the handshake and window setup, and 1 once they
// are done.
constexpr std::uint16_t kRegSensorRun = 0x5400;

// The first model's gain code: the code of the first bound at or above the percentage.
struct GainBound {
    std::uint16_t percent, code;
};
// The percentages must stay in rising order, since the lookup takes the first match. The codes do
// not rise with them: 86 gives 8, but 98 gives 3.
constexpr GainBound kGainBounds[] = {
    {32, 0},    {46, 1},    {50, 2},    {68, 4},    {86, 8},    {98, 3},    {99, 5},    {100, 6},   {123, 12},
    {125, 9},   {136, 10},  {178, 13},  {194, 14},  {213, 7},   {245, 16},  {268, 11},  {282, 20},  {299, 24},
    {335, 28},  {355, 17},  {381, 15},  {388, 18},  {407, 21},  {432, 25},  {444, 32},  {445, 22},  {472, 26},
    {480, 36},  {484, 29},  {498, 40},  {529, 30},  {533, 44},  {641, 33},  {654, 48},  {689, 52},  {692, 37},
    {700, 34},  {706, 56},  {717, 41},  {742, 60},  {756, 19},  {769, 45},  {784, 42},  {839, 46},  {866, 23},
    {921, 27},  {940, 49},  {991, 53},  {1015, 57}, {1026, 50}, {1030, 31}, {1066, 61}, {1082, 54}, {1108, 58},
    {1163, 62}, {1356, 35}, {1462, 39}, {1513, 43}, {1618, 47}, {1967, 51}, {2068, 55}, {2118, 59}, {2218, 63}};

} // namespace

// ---- the shared bodies ----

bool CModelFpgaPortN::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // Set first because the bring-up reads it. When the bring-up fails the new index stays and the
    // caller gets false.
    ResIndex = index;
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    return BringUp();
}

bool CModelFpgaPortN::WaitSensorReady()
{
    const std::uint64_t start = GetTickCount64();
    for (;;) {
        Wait(100);
        F(kRegHbd, Hbd() ? 1 : 0);
        std::uint16_t v = 0;
        if (Commands().bFX2ReadFPGAV2(kRegReady, &v) && v == 0x1201) return true;
        // Tested after the read, so there is at least one read and a ready answer wins even if the
        // time has just run out. A failed read counts as not ready.
        if (GetTickCount64() - start >= 2000) return false;
    }
}

// Status 1 has to turn into 3 after the pause, while a first status of 3 is accepted without a
// second read. Any other status, or a failed read, uses up one try. Since a try that saw 1 can
// still fail, afterStatus may run more than once and must tolerate that.
template <class AfterStatus> bool CModelFpgaPortN::Handshake(std::uint32_t pauseMs, AfterStatus&& afterStatus)
{
    const std::uint16_t hbd = Hbd() ? 1 : 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        F(kRegHandshake, hbd);
        Wait(pauseMs);
        std::uint16_t status = 0;
        if (!Commands().bFX2ReadFPGAV2(kRegStatus, &status)) continue;
        bool done = false;
        if (status == 1) {
            afterStatus();
            Wait(pauseMs);
            done = Commands().bFX2ReadFPGAV2(kRegStatus, &status) && status == 3;
        } else if (status == 3) {
            afterStatus();
            Wait(pauseMs);
            done = true;
        }
        if (done) {
            // Completion is acknowledged with the same depth flag that opened the handshake, which
            // is why it is read once before the loop.
            F(kRegHandshakeDone, hbd);
            return true;
        }
    }
    return false;
}

std::uint8_t CModelFpgaPortN::WindowBinningAndConversionGain()
{
    const bool binned = ResIndex == 1;
    const auto size = static_cast<std::uint16_t>(binned ? 1024 : 2048);
    // Bring-up goes back to the whole frame, 2048 x 2046 or 1024 x 1022, so a smaller region has
    // to be applied again afterwards.
    SetWindowFpgaPortN(binned, size, static_cast<std::uint16_t>(size - 2), 0, 0);
    F(0x8200, binned ? 1 : 0);
    F(0x8400, 0);
    const std::uint8_t code = get_ConversionGain();
    WriteConversionGain(code);
    return code;
}

void CModelFpgaPortN::SetWindowFpgaPortN(bool binned, std::uint16_t w, std::uint16_t h, std::uint16_t x,
                                         std::uint16_t y)
{
    Hold hold(*this);
    // Kept in readout pixels, not doubled, because SetLineLengthN derives the transfer geometry
    // from the pixels that are sent.
    WindowWidth = w;
    WindowHeight = h;
    const unsigned k = binned ? 2 : 1;
    // The window registers take unbinned coordinates, so a binned window is doubled: 1024 x 1022
    // is written as 2048 x 2044, and 0x8240 gets 2046.
    auto u = [k](unsigned v) { return static_cast<std::uint16_t>(v * k); };
    F(0xA800, u(y));
    F(0xA400, u(h));
    F(0xA600, u(x));
    F(0xA200, u(w));
    F(0x8040, u(y));
    F(0x8240, static_cast<std::uint16_t>(u(h) + 2));
    // Forced even at an unchanged level, since this call is what writes the new transfer geometry.
    put_Speed(speedLevel, true);
}

void CModelFpgaPortN::SetLineLengthN(std::uint16_t speed)
{
    const TransferBlocks b = ComputeTransferBlocks(WindowWidth, WindowHeight, Hbd());
    F(0x5A00, b.geometry);
    F(0x5C00, static_cast<std::uint16_t>(b.total & 0xFFFF));
    F(0x5E00, static_cast<std::uint16_t>(b.total >> 16));
    static constexpr std::uint16_t kLineTime[] = {5000, 2000, 1000};
    // Levels 0 to 2 have a line time; level 3, the default, and anything above write 0.
    F(0x9840, speed < 3 ? kLineTime[speed] : 0);
}

void CModelFpgaPortN::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLengthN(v); });
}

HRESULT CModelFpgaPortN::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    const std::uint32_t lines = ExposureLines(std::clamp(microseconds, constants_.exposureMin, constants_.exposureMax));
    // The line count can exceed 16 bits: 60 s on 0x1205 is 5617977 lines, sent as high word 85 and
    // low word 47417.
    F(0x9E40, static_cast<std::uint16_t>(lines >> 16));
    F(0x9640, static_cast<std::uint16_t>(lines & 0xFFFF));
    return S_OK;
}

HRESULT CModelFpgaPortN::PLModelHookC(std::uint8_t conversionGain)
{
    {
        Hold hold(*this);
        WriteConversionGain(conversionGain);
        // The gain words depend on the conversion gain, as code 2 uses fixed ones, so the gain is
        // sent again after the switch.
        ReapplyContextGain();
    }
    // Raised after the Hold above has ended, so listeners are not called from inside it.
    if (ActiveContext()) NotifyParameterChanged();
    return S_OK;
}

std::uint16_t CModelFpgaPortN::GainCodeLargePixel(std::uint16_t percent)
{
    // 100 percent gives code 6 and 101 already moves to the bound 123, code 12. Above 2218 the
    // last code, 63, is used.
    for (const GainBound& b : kGainBounds)
        if (b.percent >= percent) return b.code;
    return kGainBounds[std::size(kGainBounds) - 1].code;
}

RoiRect CModelFpgaPortN::AlignRoi(const RoiRect& in)
{
    // A binned window keeps its height down to 16 lines: a lower one is raised to 16, never
    // cut down to it.
    const bool binned = ResIndex == 1;
    return AlignRoiCapped(in, binned ? 1024 : 2048, binned ? 1022 : 2046,
                          binned ? RoiAlignRule{8, 2, 16, 16} : RoiAlignRule{8, 2, 32, 32});
}

int CModelFpgaPortN::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const auto W = static_cast<std::int32_t>(ResWidth(ResIndex)), H = static_cast<std::int32_t>(ResHeight(ResIndex));
    const RoiRect r = aligned.IsEmpty() ? RoiRect{0, 0, W, H} : aligned;
    SetWindowFpgaPortN(ResIndex == 1, static_cast<std::uint16_t>(r.right - r.left),
                       static_cast<std::uint16_t>(r.bottom - r.top), static_cast<std::uint16_t>(r.left),
                       static_cast<std::uint16_t>(r.top));
    return 0;
}

bool CModelFpgaPortN::OpenDevice()
{
    // The identity at 0xFF00, every 100 ms with the first read after the first pause.
    OpenPoll poll;
    poll.identity = constants_.fpgaId;
    poll.address = 0xFF00;
    poll.preReadMs = 100;
    poll.intervalMs = 0;
    poll.fromOpen = true;
    return OpenDevicePoll(poll);
}

HRESULT CModelFpgaPortN::GetFpgaVersion(std::uint16_t* version)
{
    std::uint16_t v = 0;
    // A failed read leaves *version untouched; a null pointer only skips the store.
    if (!Commands().bFX2ReadFPGAV2(0xFE00, &v)) return E_FAIL;
    if (version) *version = v;
    return S_OK;
}

std::int32_t CModelFpgaPortN::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                        HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    // Each frame carries 20 bytes beyond its pixels: 4190228 bytes for the full readout at one
    // byte a sample.
    return ReadFrameBytes(node, shape.width * shape.height * shape.bytesPerSample + 20, stopEvent);
}

// ---- 0x1205 ----

const ModelConstants& CModel1205::Constants1205()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "1205";
        k.resolutions = kRes2048;
        k.resolutionCount = 2;
        // Two bytes for each of the 2048 x 2046 pixels, 8380416, plus 5120.
        k.frameBufferSize = 8385536;
        k.maxWidth = 2048;
        k.maxHeight = 2046;
        k.bayer = 4;
        k.storedFlags = 0x887002059ull;
        k.resolutionRows = 2;
        k.maxSpeed = 3;
        k.defaultSpeed = 3;
        k.maxFan = 0;
        k.gainMax = 2200;
        k.exposureMin = 150;
        k.exposureMax = 60000000;
        k.exposureDefault = 10000;
        k.pixelSize = 6.5f;
        k.fpgaId = 0x1200;
        k.defaultConversionGain = 0;
        return k;
    }();
    return c;
}

CModel1205::CModel1205(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortN(Constants1205(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

bool CModel1205::InitSensorFpgaPortN()
{
    Hold hold(*this);
    if (!WaitSensorReady()) return false;
    F(kRegSensorRun, 0);
    F(0x5200, 0);
    F(0x5600, 1);
    W(0x50, 0xA070);
    W(0x49, 0x80FC);
    // A failed handshake returns with the sensor run register still 0.
    if (!Handshake(20, [] {})) return false;
    WindowBinningAndConversionGain();
    F(kRegSensorRun, 1);
    return true;
}

void CModel1205::StopSensor()
{
    {
        // The inner scope ends the Hold before Close.
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegSensorRun, 0);
    }
    Close();
}

std::uint32_t CModel1205::ExposureLines(std::uint32_t us) const
{
    // One line is 534/50 = 10.68 us and the result is cut down: 150 us gives 14 lines.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(us) * 50 / 534);
}

HRESULT CModel1205::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    // At conversion gain 2 the percentage is ignored and two fixed words are written.
    if (get_ConversionGain() == 2) {
        W(0x48, 0x0363);
        W(0x47, 0x663A);
        return S_OK;
    }
    const std::uint16_t code = GainCodeLargePixel(percent);
    // The code goes in whole from bit 4, and again split: its upper four bits at the bottom of
    // 0x48, its lower two at the top of 0x47. Code 6 gives 0x0061 and 0xA63A.
    W(0x48, static_cast<std::uint16_t>(code * 16 + code / 4));
    W(0x47, static_cast<std::uint16_t>(((code & 3) << 14) + 0x263A));
    return S_OK;
}

// ---- 0x1203 ----

const ModelConstants& CModel1203::Constants1203()
{
    static const ModelConstants c = [] {
        ModelConstants k = CModel1205::Constants1205();
        k.name = "1203";
        k.gainMax = 900;
        return k;
    }();
    return c;
}

CModel1203::CModel1203(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CModelFpgaPortN(Constants1203(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

bool CModel1203::OpenDevice()
{
    // An open camera keeps the Capability found earlier. It has to be known before bring-up, whose
    // conversion-gain write depends on it.
    if (IsOpen()) return true;
    if (!CModelFpgaPortN::OpenDevice()) return false;
    Hold hold(*this);
    std::uint16_t v = 0;
    Capability = Commands().bFX2ReadFPGAV2(0xFE40, &v) && v > 511 ? 1 : 0;
    return true;
}

bool CModel1203::InitSensorFpgaPortO()
{
    Hold hold(*this);
    if (!WaitSensorReady()) return false;
    // This model writes register 0x41 in the middle of the handshake, after the status read; a
    // repeated try writes the same value again.
    if (!Handshake(2, [this] { W(0x41, 0x3B32); })) return false;
    WindowBinningAndConversionGain();
    return true;
}

void CModel1203::WriteConversionGain(std::uint8_t code)
{
    F(0xAE00, code);
    if (Capability) F(0xAE40, code);
}

void CModel1203::StopSensor()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
    }
    Close();
}

std::uint32_t CModel1203::ExposureLines(std::uint32_t us) const
{
    // One line is 560/25 = 22.4 us, and adding half the divisor rounds to the nearest line: 150 us
    // is 6.7 lines and becomes 7.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(us) * 25 + 280) / 560);
}

HRESULT CModel1203::put_ExpoAGain(std::uint16_t percent)
{
    Hold hold(*this);
    if (get_ConversionGain() == 2) {
        W(0x4B, 0xB010);
        W(0x4A, 4);
        W(0x49, 0xC19E);
        return S_OK;
    }
    const unsigned t = percent * 3u / 2u;
    // The code moves in steps of four and stops at 50: 100 percent gives t = 150, rounded to 2, so
    // code 4; 900 percent would give 52 and is held at 50.
    const auto code = static_cast<unsigned>(std::min(std::lround(t / 100.0) * 4 - 4, 50L));
    // The subtraction wraps in 16 bits to 0xB000 + code * 8. Code 50 gives 0xB190 here, then 6 in
    // 0x4A and 0x419E in 0x49.
    W(0x4B, static_cast<std::uint16_t>((code * 8 - 0x5000) & 0xFFFF));
    W(0x4A, static_cast<std::uint16_t>((code >> 3) & 7));
    W(0x49, static_cast<std::uint16_t>(((code & 7) << 13) + 0x19E));
    return S_OK;
}
