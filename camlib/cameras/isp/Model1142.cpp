/*
 * Drives a 4912 x 3684 sensor behind an FPGA through three readouts picked by ResIndex. A full
 * bring-up probes the sensor, reads flag3064 and then runs ProgramSensorIsp21; a mode switch
 * resets the sensor and runs the same sequence without the probe. Window, line length and exposure
 * depend on each other through shared state: SetWindowIsp21 leaves windowHeight for the exposure's
 * frame length, and flag3064 with the timing bit scales both line length and exposure factor. The
 * flag must therefore be read before the sensor is programmed.
 */
#include "isp/Model1142.h"

#include "cmos/CmosShared.h"
#include "isp/IspFamily.h"

using namespace cmos;

namespace {

// The three readouts, then three sizes no index of this model selects.
const ModelResolutionEntry kRes1142[6] = {{4912, 3684, 1, 1}, {2456, 1842, 2, 1}, {1228, 922, 4, 1},
                                          {3584, 2748, 1, 1}, {1792, 1374, 2, 1}, {896, 684, 4, 1}};
const ColourData kColour1142{
    {392, 256, 438}, {1.191714, -0.237004, 0.045290, -0.451213, 1.499421, -0.048208, -0.160369, -0.515478, 1.675847}};
constexpr Usb3ReadRule kRead1142{0x80000, {}, false, true, 52, 0};
constexpr std::uint16_t kHold = 0x0104, kHoldOn = 0x0100, kStream = 0x0100;
constexpr std::uint16_t kFpgaIdentity = 6176;
constexpr std::uint16_t kTrailerBytes = 52;

// Line lengths by speed 0-3 and readout mode 0-2, unpacked and packed: with the timing bit
// of the row flags, and without it.
struct LineCell {
    std::uint16_t plain, packed;
};
// With the timing bit, packing changes one cell only: speed 3 at full readout goes from 5400 to
// 7000.
constexpr LineCell kLineBit6[4][3] = {{{19200, 19200}, {16000, 16000}, {12800, 12800}},
                                      {{10800, 10800}, {8000, 8000}, {8400, 8400}},
                                      {{7200, 7200}, {5200, 5200}, {6000, 6000}},
                                      {{5400, 7000}, {4000, 4000}, {4800, 4800}}};
// Packed cells are twice the plain ones except the first, 65000, because 80000 would not fit the
// 16-bit field.
constexpr LineCell kLineNoBit6[4][3] = {{{40000, 65000}, {20000, 40000}, {10000, 20000}},
                                        {{30000, 60000}, {18000, 36000}, {9000, 18000}},
                                        {{25000, 50000}, {14000, 28000}, {7000, 14000}},
                                        {{20000, 40000}, {10000, 20000}, {5000, 10000}}};
constexpr std::uint32_t kLineOther = 9000;

// The window's corners by readout mode: the sensor counts in full-array pixels, k of them a
// sample, with 2k + 1 more columns and 6k + 1 more rows than the output.
constexpr std::uint32_t kModeFactor[3] = {1, 2, 4};

} // namespace

const cmos::ModelConstants& CModel1142::Constants1142()
{
    static const cmos::ModelConstants k = [] {
        cmos::ModelConstants c;
        c.resolutions = kRes1142;
        c.resolutionCount = 6;
        // Two bytes for each of the 4912 x 3684 pixels make 36191616; the buffer has 10848 bytes
        // beyond that.
        c.frameBufferSize = 36202464;
        c.transferSize = 0x80000;
        c.endpoint = 1;
        c.slots = 4;
        c.initialLineLength = 9000;
        c.bayer = 3;
        c.fullWidth = 4912;
        c.fullHeight = 3684;
        c.resolutionRows = 5;
        // Speeds 0 to 3 match the four rows of the line tables; a higher speed would fall to
        // kLineOther.
        c.maxSpeed = 3;
        c.initialSpeed = c.defaultParamsSpeed = 3;
        c.exposure = ExposureRange{100, 2000000, 10000};
        c.gain = range::kGain500;
        c.colour = &kColour1142;
        c.pixelPitch = pitch::k1p25;
        c.query = QueryAnswers{10, 22, 60};
        c.sensorRead = 12;
        c.sensorWrite = 13;
        c.storedFlags = 0x81042469;
        return c;
    }();
    return k;
}

CModel1142::CModel1142(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CUsb3CmosModel(Constants1142(), kRead1142, record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// Polls the FPGA every 100 ms until it answers with its identity. Once more than 2000 ms have
// passed without it the method returns false, and firmwareRevision_ keeps its old value.
bool CModel1142::AfterPortReset()
{
    Commands().bSystemInit(3);
    Wait(30);
    const std::uint64_t start = GetTickCount64();
    for (;;) {
        Wait(100);
        std::uint16_t id = 0;
        if (Commands().bFX2ReadFPGAV2(0xFFFF, &id) && id == kFpgaIdentity) break;
        if (GetTickCount64() - start > 2000) return false;
    }
    firmwareRevision_ = Commands().ReadFirmwareRevision();
    return true;
}

void CModel1142::InitClocksIsp21()
{
    Hold hold(*this);
    W(kStream, 0);
    W(kHold, kHoldOn);
    // The value is four times larger without the timing bit, which goes with the 0.25 that
    // PutExpoTimeIsp21 applies in the same case; keep the two in step.
    W(0x0304, RecordBit6() ? 6 : 24);
    W(0x0306, 100);
    W(0x0302, 1);
    W(0x0300, 6);
    W(0x030A, 1);
    W(0x0308, 12);
    W(kHold, 0);
    Wait(30);
}

// Takes the window in output pixels and scales it to the array by k. At full readout, 4912 x 3684
// from 0, 0 gives last column 4915 and last row 3691, so 4916 columns and 3692 rows, which are the
// w + 4 and h + 8 written as output size.
void CModel1142::SetWindowIsp21(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    Hold hold(*this);
    // PutExpoTimeIsp21 builds the frame length from this, so a new window changes the next
    // exposure written.
    windowHeight = h;
    std::uint32_t xs = w, xe = w, ys = w, ye = w;
    if (ResIndex <= 2) {
        const std::uint32_t k = kModeFactor[ResIndex];
        xs = k * x;
        xe = k * x + k * w + 2 * k + 1;
        ys = k * y;
        ye = k * y + k * h + 6 * k + 1;
    }
    const auto u = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
    W(kHold, kHoldOn);
    W(0x0344, u(xs));
    W(0x0348, u(xe));
    W(0x0346, u(ys));
    W(0x034A, u(ye));
    W(0x034C, u(w + 4));
    W(0x034E, u(h + 8));
    // The FPGA counts width in groups of four pixels: 4912 becomes 1228. A width that is no
    // multiple of 4 would lose its remainder.
    Commands().bFX2WriteFPGAV2(isp::kRegWidth, u(w >> 2));
    Commands().bFX2WriteFPGAV2(isp::kRegHeight, u(h));
    Commands().bFX2WriteFPGAV2(isp::kRegX, 0);
    Commands().bFX2WriteFPGAV2(isp::kRegY, 2);
    W(kHold, 0);
    put_Speed(speedLevel, true);
}

std::uint16_t CModel1142::ReadModeIsp21(std::uint32_t mode) const
{
    // Bit 11 bins; skipping leaves it clear. Any other mode reads the whole array.
    static constexpr std::uint16_t kReadMode[3] = {0x4041, 0x60C3, 0x61C7};
    if (mode == 0 || mode > 2) return 0x4041;
    // Mode 1 gives 0x68C3 binned and 0x60C3 skipped; mode 2 gives 0x69C7 and 0x61C7.
    return static_cast<std::uint16_t>(kReadMode[mode] | (Skip() ? 0 : 0x0800));
}

void CModel1142::ProgramModeIsp21(std::uint32_t mode)
{
    Hold hold(*this);
    // A mode above 2 has no window here, so the FPGA mode and window stay as they were and only
    // the read mode is written.
    if (mode <= 2) {
        Commands().bFX2WriteFPGAV2(isp::kRegMode, static_cast<std::uint16_t>(mode));
        SetWindowIsp21(kRes1142[mode].width, kRes1142[mode].height, 0, 0);
    }
    W(0x3040, ReadModeIsp21(mode));
}

std::uint32_t CModel1142::LineLengthIsp21(std::uint16_t speed, std::uint32_t mode) const
{
    if (speed > 3 || mode > 2) return kLineOther;
    const LineCell& cell = (RecordBit6() ? kLineBit6 : kLineNoBit6)[speed][mode];
    return get_HighBitDepthState() ? cell.packed : cell.plain;
}

void CModel1142::SetLineLengthIsp21(std::uint16_t speed)
{
    Hold hold(*this);
    std::uint32_t L = LineLengthIsp21(speed, ResIndex);
    // Doubling is limited to the timing-bit table, whose largest cell, 19200, becomes 38400 and
    // still fits the 16-bit register.
    if (RecordBit6() && !flag3064) L *= 2;
    W(kHold, kHoldOn);
    W(0x0342, static_cast<std::uint16_t>(L));
    W(kHold, 0);
    LineLength = lineLengthWritten = L;
}

void CModel1142::PutExpoTimeIsp21(std::uint32_t t)
{
    Hold hold(*this);
    W(0x0340, static_cast<std::uint16_t>(windowHeight + 100));
    // The four possible factors are 267 and 534 with the timing bit, 66.75 and 133.5 without it.
    // The larger of each pair belongs to a clear flag3064.
    double factor = flag3064 ? 267 : 534;
    if (!RecordBit6()) factor *= 0.25;
    WriteExposureFitted(t, factor, 0);
}

// Clocks and packed state go first, then the fixed list, then the readout mode, so that the mode's
// registers are written after the list. 0x301A gets its final value only once a 1000 us exposure
// is in place.
void CModel1142::ProgramSensorIsp21()
{
    Hold hold(*this);
    InitClocksIsp21();
    Commands().bFX2WriteFPGAV2(0x0200, Packed() ? 1 : 0);
    WriteSensorList18Mp(*this);
    ProgramModeIsp21(ResIndex);
    W(0x301A, 0x0010);
    W(0x301E, 0x0000);
    PutExpoTimeIsp21(1000);
    Wait(10);
    W(0x301A, 0x001E);
}

bool CModel1142::InitSensorIsp21()
{
    Hold hold(*this);
    if (!ProbeTimed(0x0000, 0xFFFF, 0x0050, 1000, 100, true)) return false;
    std::uint16_t v = 0;
    // Read before ProgramSensorIsp21, whose exposure write already chooses its factor by this
    // flag.
    flag3064 = ReadSensor(0x3064, &v) && (v & 0x2000) != 0;
    ProgramSensorIsp21();
    Wait(300);
    // Without the timing bit the total wait before the ISP is enabled is 800 ms.
    if (!RecordBit6()) Wait(500);
    isp::EnableIsp(*this);
    isp::IspCodes(*this, 4, 4);
    return true;
}

bool CModel1142::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // The index is entered before the bring-up because ProgramSensorIsp21 programs whichever
    // readout ResIndex holds.
    EnterResolution(index);
    return InitSensorIsp21();
}

// Needs no probe and keeps flag3064 from the last bring-up. RefreshExposure and ApplyGain follow
// because ProgramSensorIsp21 leaves its own 1000 us exposure behind.
void CModel1142::SwitchModeIsp21(unsigned index)
{
    Hold hold(*this);
    if (!ResetSensorForIndex(index)) return;
    ProgramSensorIsp21();
    RefreshExposure();
    ApplyGain();
    Wait(200);
}

void CModel1142::PLModelHookA(bool)
{
    Hold hold(*this);
    Commands().bFX2WriteFPGAV2(0x0200, Packed() ? 1 : 0);
    // The line length has separate plain and packed values, so the speed is put again after the
    // packed state changes.
    put_Speed(speedLevel, true);
}

void CModel1142::PLModelHookB(std::uint32_t skip)
{
    Hold hold(*this);
    if ((skip != 0) == (skipMode != 0)) return;
    skipMode = skip;
    // The full readout has one read mode for binning and skipping alike, so nothing is written,
    // but skipMode is already stored for the next reduced readout.
    if (resolutionIndex == 0) return;
    // The grabber reads the row's tables while it processes a frame: it takes the new row
    // itself before its next one.
    ReselectRowBeforeNextFrame();
    if (ResIndex <= 2) Commands().bFX2WriteFPGAV2(isp::kRegMode, static_cast<std::uint16_t>(ResIndex));
    W(0x3040, ReadModeIsp21(ResIndex));
}

// The limits are those of the current readout, so the region is in output pixels; SetWindowIsp21
// does the scaling to the array.
RoiRect CModel1142::AlignRoi(const RoiRect& requested)
{
    return AlignRoiRule(requested, static_cast<std::int32_t>(ResWidth(ResIndex)),
                        static_cast<std::int32_t>(ResHeight(ResIndex)), RoiAlignRule{4, 2, 360, 320});
}

int CModel1142::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const auto W0 = static_cast<std::int32_t>(ResWidth(ResIndex)), H0 = static_cast<std::int32_t>(ResHeight(ResIndex));
    // An empty region restores the whole readout. In the 2456-wide readout, left 100 and right
    // 1124 give width 1024 and x = 2456 - 1124 = 1332.
    const RoiRect r = aligned.IsEmpty() ? RoiRect{0, 0, W0, H0} : aligned;
    // The sensor reads its columns mirrored: the window's x counts from the right edge.
    SetWindowIsp21(static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top),
                   static_cast<std::uint32_t>(W0 - r.right), static_cast<std::uint32_t>(r.top));
    return 0;
}

std::int32_t CModel1142::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool live)
{
    const std::uint32_t samples = FrameBytes(width, height, rect);
    // A missing node counts as one byte a sample. For 1000 samples the read is 1052 bytes, or 2052
    // at high bit depth, the trailer included.
    const std::uint32_t perSample = node && IsHighBitDepthCode(node->pixelFormat) ? 2 : 1;
    return ReadLiveOrStill(node, samples * perSample + kTrailerBytes, constants_.transferSize, stopEvent, live);
}
