/*
 * Turns exposure times, regions and transfer sizes into register values, and carries the
 * transport, cooler, start, stop and frame-read bodies that the Sony-CMOS models share. An
 * exposure time goes through ComputeExposure, which counts lines with ExposureLineCount and yields
 * a frame length and shutter for the sensor. A frame read takes its size from ShapeOfRead, goes
 * through ReadFrameBytes and, for framed data, has its two end words compared. Bodies that write
 * registers open a Hold first, so parameter callbacks wait for its release. Limits and defaults
 * come from the constants record given at construction.
 */
#include "sonycmos/SonyCmosModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/ZeroDefaults.h"
#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "sonycmos/ModeTablesI2c.h"
#include "sonycmos/SerialBus.h"
#include "usbdev/SimProfilesSonyCmos.h"
#include "zarvix_model_rules.h"

namespace sonycmos {

// Counts the sensor lines in `e` microseconds for a line of `L` clocks. A positive clockFactor
// selects the floating-point law, otherwise the integer law applies, and a zero `L` gives 0
// instead of a division by zero.
std::uint64_t ExposureLineCount(std::uint32_t e, std::uint32_t L, const ExposureRule& r)
{
    std::uint64_t lines64 = 0;
    if (L != 0 && r.clockFactor > 0.0)
        lines64 = static_cast<std::uint64_t>((static_cast<double>(e) - r.clampedOffset) * r.clockFactor * r.clockScale /
                                             static_cast<double>(L));
    else if (L != 0) {
        // Widened before multiplying: 60,000,000 us at 74 MHz is 4.44e9 clocks, which no longer
        // fits 32 bits.
        const std::uint64_t product = static_cast<std::uint64_t>(e) * r.clockMHz;
        // Held at zero, because an unsigned difference below the offset would wrap to a huge
        // count.
        const std::uint64_t p = product > r.productOffset ? product - r.productOffset : 0;
        // With 7600 clocks and L = 1000, truncating gives 7 lines and rounding to nearest gives 8.
        lines64 = r.truncate ? p / L : (p + L / 2) / L;
    }
    // Applied after the rounding, so the result is a whole multiple of linesFactor.
    return lines64 * r.linesFactor;
}

// Splits time `t` into a frame length and a shutter line, the exposure being the lines between
// them. An exposure that fits keeps the frame at `F` and moves the shutter; a longer one pins the
// shutter and stretches the frame. With F = 1125, margin 8 and shutterLess 0, 100 lines give frame
// 1125 and shutter 1025, while 2000 lines give frame 2008 and shutter 8.
ExposureLines ComputeExposure(std::uint32_t t, std::uint32_t L, std::uint32_t F, const ExposureRule& r)
{
    // The offset comes off before the clamp; a time below it stays at the minimum.
    std::uint32_t e = t > r.offset ? t - r.offset : 0;
    // The limits apply to the time without its offset, so the longest time that still has an
    // effect is maximum + offset. The minimum must not exceed the maximum.
    e = std::clamp(e, r.minimum, r.maximum);
    const std::uint64_t lines64 = ExposureLineCount(e, L, r);
    std::uint32_t lines = lines64 > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(lines64);
    // Also covers a line length of zero, whose count is 0.
    lines = std::max(lines, r.minLines);
    ExposureLines out;
    out.lines = lines;
    // `F` is compared first so that the subtraction cannot wrap. The shortUpTo limit is inclusive
    // and the margin limit is not: with F = 1125 and margin 8, 1116 lines are short and 1117 are
    // long. Those 1117 lines again give frame 1125, so the two branches meet without a jump.
    const bool shortest =
        r.shortUpTo ? F >= r.shortUpTo && lines <= F - r.shortUpTo : F > r.shutterMargin && lines < F - r.shutterMargin;
    if (shortest) {
        out.frame = F;
        // The test above leaves at least shutterMargin + 1 lines here, or shortUpTo lines under
        // that rule. shutterLess must stay within that room or the unsigned result wraps.
        out.shutter = F - lines - r.shutterLess;
    } else {
        out.shutter = r.longShutterZero ? 0 : r.shutterMargin;
        // From capThreshold on the frame stays at frameCap, so a longer time no longer lengthens
        // the exposure.
        out.frame = lines >= r.capThreshold ? r.frameCap : lines + r.shutterMargin;
    }
    return out;
}

// Inverts ComputeExposure: the longest time, offset included, whose line count still fits below
// both the frame cap and the cap threshold. LongestExactOverCells takes the smallest answer over a
// model's readouts.
std::uint32_t LongestExactExposure(std::uint32_t L, const ExposureRule& r)
{
    // lines + margin <= cap  <=>  lines <= limit  <=>  e·K + L/2 < (limit + 1)·L.
    const std::uint64_t limit = std::min<std::uint64_t>(r.frameCap - r.shutterMargin, r.capThreshold - 1ull);
    if (r.clockFactor > 0.0) {
        // The double law: from the inverse, stepped to the last time whose count stays in.
        if (L == 0) return r.maximum + r.offset;
        // Lines gained per microsecond, the factor that ExposureLineCount applies, so its inverse
        // gives a first estimate of the time.
        const double perUs = r.clockFactor * r.clockScale / L * r.linesFactor;
        auto e = static_cast<std::int64_t>((static_cast<double>(limit) + 1.0) / perUs + r.clampedOffset) + 1;
        // The estimate can be off by floating-point rounding, so the real count decides: step down
        // while it is over the limit, then up while the next microsecond still fits. This relies
        // on the count never falling as the time grows. The cap at 0xFFFFFFFF keeps the cast in
        // range.
        while (e > 0 &&
               ExposureLineCount(static_cast<std::uint32_t>(std::min<std::int64_t>(e, 0xFFFFFFFF)), L, r) > limit)
            --e;
        while (e < 0xFFFFFFFF && ExposureLineCount(static_cast<std::uint32_t>(e + 1), L, r) <= limit) ++e;
        // The maximum is applied before the offset is added back, mirroring ComputeExposure, which
        // takes the offset off before it clamps.
        const std::uint64_t t =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(e, 0)), r.maximum) + r.offset;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0xFFFFFFFFull));
    }
    // The largest clock product that still rounds to `limit` lines. For L = 1000, limit 9 and 10
    // MHz this is 9499, so e = 949: 9490 clocks round to 9 lines, while 950 us would give 10.
    const std::uint64_t top = (limit + 1) * L - L / 2 - 1;
    // Rounds down so the product stays within `top`; clockMHz must be nonzero for rules that reach
    // this point.
    const std::uint64_t e = top / r.clockMHz;
    const std::uint64_t t = std::min<std::uint64_t>(e, r.maximum) + r.offset;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(t, 0xFFFFFFFFull));
}

// Fits a requested region into a W x H mode in a fixed order: round to the steps, cut at the far
// edges, widen to the minimum size, then shift back inside. The later steps repair what the
// earlier ones push out of range.
RoiRect AlignRoiCapped(const RoiRect& in, std::int32_t W, std::int32_t H, const RoiAlignRule& rule)
{
    RoiRect o = RoundRoi(in, rule.xStep, rule.yStep);
    // A region that rounds to nothing selects the whole mode.
    if (o.IsEmpty()) return RoiRect{0, 0, W, H};
    // Rounding up may pass the sensor's edge: the edge holds.
    o.right = std::min(o.right, W);
    o.bottom = std::min(o.bottom, H);
    if (rule.minWidth && o.right - o.left < rule.minWidth) {
        // Grows towards the side with more room. Moving the left edge rounds it down to the step,
        // which can only widen the region: for W = 1920, minimum 64 and step 16, the region
        // 1904..1920 becomes 1856..1920.
        if (o.left < W - o.right)
            o.right = o.left + rule.minWidth;
        else
            o.left = (o.right - rule.minWidth) / rule.xStep * rule.xStep;
    }
    if (rule.minHeight && o.bottom - o.top < rule.minHeight) {
        if (o.top < H - o.bottom)
            o.bottom = o.top + rule.minHeight;
        else
            o.top = (o.bottom - rule.minHeight) / rule.yStep * rule.yStep;
    }
    // A minimum above half the mode can widen past the far edge: move it back inside.
    if (o.left < 0) o = {0, o.top, std::min(o.right - o.left, W), o.bottom};
    // Shifts the region and keeps its width while the mode has room. With W = 100 and a minimum
    // width of 80, the region 30..50 was widened to 30..110 and becomes 20..100 here.
    if (o.right > W) o = {std::max(0, W - (o.right - o.left)), o.top, W, o.bottom};
    if (o.top < 0) o = {o.left, 0, o.right, std::min(o.bottom - o.top, H)};
    if (o.bottom > H) o = {o.left, std::max(0, H - (o.bottom - o.top)), o.right, H};
    return o;
}

// Packs a width into whole blocks (low byte) and the rest in 64ths of a block (high byte), and
// counts the blocks for `n` rows. For w = 1920, n = 1200 and hbd false: 3 full blocks, rest 384 /
// 8 = 48, geometry 0x3003 and total 4 x 1200 = 4800. With hbd true it is 0x2007 and 9600.
TransferBlocks ComputeTransferBlocks(std::uint32_t w, std::uint32_t n, bool hbd)
{
    const std::uint32_t B = hbd ? 256 : 512;
    const std::uint32_t full = w / B;
    // Anything smaller than a 64th of a block is dropped, so `w` should be a multiple of 8, or of
    // 4 with hbd.
    const std::uint32_t rest = ((w % B) / (B / 64)) & 0x3F;
    TransferBlocks out;
    // The full count has only the low byte to itself; above 255 it would run into the rest.
    out.geometry = static_cast<std::uint16_t>((rest << 8) | full);
    // A partly filled block counts as a whole one in every row.
    out.total = (rest ? full + 1 : full) * n;
    return out;
}

} // namespace sonycmos

using namespace sonycmos;

// The bases are built before constants_, so their arguments read from `c`. previewIndex must be a
// valid row of the resolution table, as its width and height are read here unchecked.
CSonyCmosModel::CSonyCmosModel(const ModelConstants& c, const ModelRecord* record, const char* deviceId,
                               const char* helperKey, bool openFlagA, bool openFlagB)
    : CEzusbSonyCmos(c.transferSize, c.endpoint, record, deviceId, 4, 0),
      PLHlper<CSonyCmosModel>(helperKey, c.bayer, c.maxWidth, c.maxHeight, c.resolutions[c.previewIndex].width,
                              c.resolutions[c.previewIndex].height, openFlagA, openFlagB, c.flagByte, c.storedFlags,
                              c.resolutionRows, c.maxSpeed, c.maxFan, c.frameBufferSize, 0, c.defaultConversionGain,
                              0.5, 1.0, 1.0),
      constants_(c)
{
}

CSonyCmosModel::~CSonyCmosModel() = default;

// Fills the helper's settings from the constants record. LoadStoredStateAndInit comes last so that
// it starts from a complete set of defaults.
void CSonyCmosModel::ApplyHelperDefaults()
{
    const ModelConstants& c = constants_;
    speedLevel = c.defaultSpeed;
    coolerTarget = 0;
    resolutionIndex = 0;
    aeTimeLimit = 350000;
    aeGainLimit = 500;
    // 3 at eight bits, scaled to the deepest raw format.
    blackLevel = modelflags::HasHighBitDepth(modelFlags) ? 3u << modelflags::BlackLevel8BitShift(modelFlags) : 3u;
    pixelFormat = 0;
    gainMin = 100;
    gainMax = c.gainMax;
    gainDefault = c.gainDefault;
    // Must follow the gainMax assignment: a model whose gain ends at 300 gets 300 here instead of
    // 500.
    aeGainLimit = std::min(aeGainLimit, gainMax);
    exposureMin = c.exposureMin;
    exposureMax = c.exposureMax;
    exposureDefault = c.exposureDefault;
    aeTimeLimit = std::min(aeTimeLimit, exposureMax);
    videoModeExposure = c.exposureDefault;
    // Five seconds, or the model's longest exposure if that is shorter.
    triggerModeExposure = std::min<std::uint32_t>(5000000, c.exposureMax);
    if (c.wbGains)
        std::copy(c.wbGains, c.wbGains + 3, initialGains);
    else
        initialGains[0] = initialGains[1] = initialGains[2] = 256;
    if (c.colourMatrix) std::copy(c.colourMatrix, c.colourMatrix + 9, colourMatrix);
    LoadStoredStateAndInit();
}

std::uint32_t CSonyCmosModel::ResWidth(unsigned i) const
{
    // An index past the table answers 0 instead of reading beyond it.
    return i < constants_.resolutionCount ? constants_.resolutions[i].width : 0;
}
std::uint32_t CSonyCmosModel::ResHeight(unsigned i) const
{
    return i < constants_.resolutionCount ? constants_.resolutions[i].height : 0;
}

// False without a model record, so callers need no null check of their own.
bool CSonyCmosModel::RecordBit6() const { return modelRecord_ && (modelRecord_->flags & (1ull << 6)); }

HRESULT CSonyCmosModel::get_ExpTimeRange(unsigned* minimum, unsigned* maximum, unsigned* defaultValue) const
{
    if (minimum) *minimum = constants_.exposureMin;
    if (maximum) *maximum = constants_.exposureMax;
    if (defaultValue) *defaultValue = constants_.exposureDefault;
    return S_OK;
}

HRESULT CSonyCmosModel::get_ExpoAGainRange(std::uint16_t* minimum, std::uint16_t* maximum,
                                           std::uint16_t* defaultValue) const
{
    // The same fixed lower limit that ApplyHelperDefaults puts into gainMin.
    if (minimum) *minimum = 100;
    if (maximum) *maximum = constants_.gainMax;
    if (defaultValue) *defaultValue = constants_.gainDefault;
    return S_OK;
}

void CSonyCmosModel::DefaultColorMatrix(double matrix[9]) const
{
    if (!matrix) return;
    if (constants_.colourMatrix)
        std::copy(constants_.colourMatrix, constants_.colourMatrix + 9, matrix);
    else
        ZeroDefaultColorMatrix(matrix);
}

void CSonyCmosModel::DefaultWBGain(std::int32_t gains[3]) const
{
    if (!gains) return;
    if (constants_.wbGains)
        std::copy(constants_.wbGains, constants_.wbGains + 3, gains);
    else
        ZeroDefaultWBGain(gains);
}

HRESULT CSonyCmosModel::get_PixelSize(unsigned index, float* x, float* y) const
{
    // The record may offer fewer readouts than the table holds, or claim more, so the index is
    // checked against both counts.
    const std::uint32_t count = modelRecord_ ? modelRecord_->previewCount : constants_.resolutionCount;
    if (index >= count || index >= constants_.resolutionCount) return E_INVALIDARG;
    if (!x && !y) return E_POINTER;
    const ModelResolutionEntry& e = constants_.resolutions[index];
    // Scales the sensor's pixel by the readout's ratio: a 2.4 um pixel at 2/1 answers 4.8. Both
    // axes get the same size.
    const float size = BasePixelSize() * static_cast<float>(e.numerator) / static_cast<float>(e.denominator);
    if (x) *x = size;
    if (y) *y = size;
    return S_OK;
}

// ---- shared transport bodies ----

HRESULT CSonyCmosModel::GetTemperatureFpga(std::int16_t* tenths)
{
    return Sensor().ReadTemperatureWord(tenths, coolerState == 0, 1);
}

void CSonyCmosModel::ApplyTriggerModeDmaClear()
{
    // The transport's one body, inside the family's hold so a parameter callback raised on
    // the way waits for the release.
    Hold hold(*this);
    // The qualified name reaches the transport's body; an unqualified call would come back to this
    // method.
    CEzusb::ApplyTriggerModeDmaClear();
}

HRESULT CSonyCmosModel::Trigger(std::uint16_t frames)
{
    Hold hold(*this);
    // The run is stopped before the new count is written, and only the second write decides the
    // result. With `frames` at 0 the run simply stays stopped.
    F(kRegRun, 0);
    // A failed write is a failure, not the BOOL passed off as a status.
    return F(kRegRun, frames) ? S_OK : E_FAIL;
}

// ---- shared helper bodies ----

HRESULT CSonyCmosModel::put_FanHw(std::uint16_t level)
{
    Hold hold(*this);
    // Turning the fan off takes the cooler down first, so the cooler is not left powered without
    // airflow. A nonzero level only sends the fan-on command: the level itself is not used and the
    // cooler is not restarted.
    if (level == 0) {
        Wait(20);
        Wait(20);
        F(kRegCoolerPower, 0);
        coolerState = 0;
        Wait(100);
        Wait(20);
        F(kRegCoolerStop, 0);
        Wait(20);
        F(kRegFanOff, 0);
    } else {
        Wait(20);
        F(kRegFanOn, 0);
    }
    return 0;
}

HRESULT CSonyCmosModel::put_TecHw(bool on)
{
    Hold hold(*this);
    Wait(20);
    // Power goes off first even when switching on, so a start always begins from an unpowered
    // cooler. coolerState follows each power write.
    F(kRegCoolerPower, 0);
    coolerState = 0;
    Wait(100);
    Wait(20);
    if (on) {
        // The fan runs before the cooler gets power, and power is written last, after the start
        // and setting commands.
        F(kRegFanOn, 0);
        Wait(20);
        F(kRegCoolerStart, 0);
        Wait(20);
        F(kRegCoolerSetting, 48);
        Wait(20);
        Wait(20);
        F(kRegCoolerPower, 1);
        coolerState = 1;
        Wait(100);
    } else {
        // Switching the cooler off stops the fan as well.
        F(kRegFanOff, 0);
    }
    return 0;
}

HRESULT CSonyCmosModel::put_TecTargetHw(std::int32_t tenths)
{
    Hold hold(*this);
    Wait(20);
    // The signed value travels as its two's-complement word: -100 tenths is sent as 0xFF9C. Values
    // must fit 16 signed bits.
    F(kRegCoolerTarget, static_cast<std::uint16_t>(static_cast<std::int16_t>(tenths)));
    return 0;
}

// Fills a parameter record with defaults; the speed and fan levels are stored as single bytes. The
// black level is set only under model flag 22 and is otherwise left as the caller had it.
void CSonyCmosModel::DefaultParams(ParameterSet* record, std::uint16_t speed, std::uint16_t fan)
{
    if (!record) return;
    record->triggerExposure = 5000000;
    record->videoExposure = exposureDefault;
    record->speed = static_cast<std::uint8_t>(speed);
    record->fan = static_cast<std::uint8_t>(fan);
    record->coolerTarget = 0;
    if (ModelFlag(22)) record->blackLevel = 3;
}

void CSonyCmosModel::SetHbdTransfer(bool on)
{
    Hold hold(*this);
    F(kRegHbd, on ? 1 : 0);
    // The line length can depend on the depth as well as the speed, so the unchanged speed is
    // applied again, forced.
    put_Speed(speedLevel, true);
}

// Runs the stream for `ms`, stops it, optionally clears the DMA and pauses, then restarts it where
// that applies. `runWord` writes the run register directly instead of going through Trigger.
void CSonyCmosModel::RunPulse(std::uint32_t ms, bool clearDma, std::uint32_t afterStopMs, bool runWord)
{
    Hold hold(*this);
    auto run = [&](std::uint16_t frames) {
        if (runWord) {
            F(kRegRun, 0);
            F(kRegRun, frames);
        } else {
            Trigger(frames);
        }
    };
    run(kFreeRun);
    Wait(ms);
    run(0);
    if (clearDma) Commands().bFX3DMAClear();
    if (afterStopMs) Wait(afterStopMs);
    // Through Trigger, free running resumes only when the trigger mode is 0; with `runWord` it
    // resumes in every mode.
    if (runWord || triggerMode_ == 0) run(kFreeRun);
}

void CSonyCmosModel::WriteFpgaWindow(std::uint16_t units, std::uint16_t lines, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    F(0xA200, units);
    F(0xA400, lines);
    F(0xA600, x);
    F(0xA800, y);
}

void CSonyCmosModel::StopSensorByReset()
{
    Hold hold(*this);
    // The run is stopped while the transport is still open, because StopByReset closes it.
    Trigger(0);
    StopByReset(*this, 10);
}

// ---- template slots ----

void CSonyCmosModel::put_Roi(FrameNode* node)
{
    // Under the hold: a window change inside raises its parameter callbacks afterwards.
    Hold hold(*this);
    TakeRoiIntoNode(node);
}

// ---- shared algorithms ----

void CSonyCmosModel::ReapplyContextGain()
{
    Hold hold(*this);
    // Without an active context the gain in use stays as it is.
    if (PLContext* ctx = ActiveContext()) {
        currentGain = ctx->GainNow();
        put_ExpoAGain(currentGain);
    }
}

void CSonyCmosModel::ReapplyContextExposure()
{
    Hold hold(*this);
    std::uint32_t x = 0;
    if (RoundedContextExposure(&x)) {
        hardwareExposure = x;
        put_ExpoTime(x);
    }
    // Sent even when no context supplied an exposure.
    NotifyParameterChanged();
}

bool CSonyCmosModel::RoundedContextExposure(std::uint32_t* exposure) const
{
    PLContext* ctx = ActiveContext();
    if (!ctx) return false;
    *exposure = ctx->RoundedExposureNow();
    return true;
}

// Opens the transport and polls an FPGA register until it answers the expected identity; only then
// is the open flag set. An already open device returns true at once, without running AfterOpen
// again.
bool CSonyCmosModel::OpenDevicePoll(const OpenPoll& poll)
{
    {
        Hold hold(*this);
        if (IsOpen()) return true;
        if (!Open(true)) return false;
        OnTransportOpened();
        std::uint64_t start = GetTickCount64();
        bool first = true;
        for (;;) {
            if (poll.preReadMs) Wait(poll.preReadMs);
            // Unless the limit counts from the opening, the clock restarts after the first
            // pre-read pause, so that pause does not use up the timeout.
            if (first && !poll.fromOpen) start = GetTickCount64();
            first = false;
            std::uint16_t id = 0;
            if (Commands().bFX2ReadFPGAV2(poll.address, &id) && id == poll.identity) {
                SetOpenFlag(true);
                OnIdentityAnswered();
                break;
            }
            // Checked after a read, so at least one read is made however short the timeout is.
            if (GetTickCount64() - start > poll.timeoutMs) break;
            Wait(poll.intervalMs);
        }
        if (!IsOpen()) {
            // A transport left open here would keep its handle and buffers until the next
            // open; close it so a failed start leaves nothing behind.
            Close();
            return false;
        }
    }
    // Runs after the block above has released its hold.
    AfterOpen();
    return true;
}

CSonyCmosModel::FrameShape CSonyCmosModel::ShapeOfRead(const FrameNode* node, std::uint32_t w, std::uint32_t h,
                                                       const RECT* rect)
{
    // A rectangle replaces the given size; its right and bottom edges are exclusive.
    if (rect) {
        w = static_cast<std::uint32_t>(rect->right - rect->left);
        h = static_cast<std::uint32_t>(rect->bottom - rect->top);
    }
    return {w, h, node && IsHighBitDepthCode(node->pixelFormat) ? 2u : 1u};
}

// Returns -1 without a node or buffer. The data pointer is reset to the buffer start on each read
// because ReadFramedBytes may have moved it.
std::int32_t CSonyCmosModel::ReadFrameBytes(FrameNode* node, std::uint32_t bytes, HANDLE stopEvent, std::uint32_t piece)
{
    if (!node || !node->buffer) return -1;
    node->data = node->buffer;
    // A triggered frame may come at any time, so that wait has no limit and relies on the stop
    // event. Otherwise a 2,000,000 us maximum exposure gives 2000 + 3000 = 5000 ms.
    const std::uint32_t timeout = get_TriggerMode() ? INFINITE : exposureMax / 1000 + 3000;
    return ReadFrameData(node->buffer, stopEvent, piece, bytes, timeout, 0, nullptr, rawFrameBufferSize);
}

std::int32_t CSonyCmosModel::ReadFrameWithTrailer(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                                  HANDLE stopEvent, std::uint32_t piece)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    // The extra four bytes are the trailing word: 1920 x 1200 at two bytes per sample reads
    // 4,608,004 bytes.
    return ReadFrameBytes(node, shape.width * shape.height * shape.bytesPerSample + 4, stopEvent, piece);
}

std::int32_t CSonyCmosModel::ReadFrameFramedByRevision(FrameNode* node, std::uint32_t w, std::uint32_t h,
                                                       const RECT* rect, HANDLE stopEvent)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    const std::uint32_t pixels = shape.width * shape.height * shape.bytesPerSample;
    // Revisions below 1 read one extra word that is not checked; later ones read a word at each
    // end, which ReadFramedBytes compares.
    if (firmwareRevision_ < 1) return ReadFrameBytes(node, pixels + 4, stopEvent);
    return ReadFramedBytes(node, pixels + 8, 0, stopEvent);
}

std::int32_t CSonyCmosModel::ReadFramedBytes(FrameNode* node, std::uint32_t bytes, std::size_t skip, HANDLE stopEvent)
{
    const std::int32_t r = ReadFrameBytes(node, bytes, stopEvent);
    // Passes every result but 1 through unchanged, as only a complete read has end words to
    // compare.
    if (r != 1) return r;
    // Each frame comes between two equal words; a frame whose words differ is not whole.
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, node->buffer, 4);
    std::memcpy(&tail, node->buffer + bytes - 4, 4);
    if (head != tail) {
        if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE)) PrintMessage("frame words differ: %08x %08x", head, tail);
        return 0;
    }
    // The pixels start after the leading word and any `skip` bytes; the buffer itself keeps its
    // address.
    node->data = node->buffer + 4 + skip;
    return 1;
}

void CSonyCmosModel::ResetHardware(std::uint32_t pauseMs)
{
    Hold hold(*this);
    if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE)) PrintMessage("ResetHW");
    VenReq({0, 37, 0, 0}, nullptr, 0, nullptr);
    Wait(pauseMs);
}

void CSonyCmosModel::StopRunStandbyClose()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        S(2, 0x00, 0x01);
    }
    // Outside the block, so the hold is released before the transport closes.
    Close();
}

void CSonyCmosModel::StopRunTwiceClose()
{
    {
        Hold hold(*this);
        F(kRegRun, 0);
        Wait(10);
        F(kRegRun, 0);
    }
    Close();
}

HRESULT CSonyCmosModel::PutFanWord(std::uint16_t level, std::uint16_t onWord)
{
    Hold hold(*this);
    // The level acts only as on or off: any nonzero level sends `onWord`.
    return F(0x0C00, level ? onWord : 0) ? S_OK : E_UNEXPECTED;
}

void CSonyCmosModel::CoolerAndFanOffThenClose()
{
    // The cooled fan's own off (not a model's plain fan word).
    CSonyCmosModel::put_FanHw(0);
    Close();
}

void CSonyCmosModel::StopSensor()
{
    {
        Hold hold(*this);
        StopOutput();
    }
    // The cooler and fan commands need the open transport, so closing it is left to the end.
    CoolerAndFanOffThenClose();
}

// ---- models timed by a window-timing record ----

std::uint32_t CFpgaPortWindowModel::LineLengthFor(std::uint16_t s, bool hbd) const
{
    const WindowTiming& t = Timing();
    // Speeds 0 to 2 have a line length for each depth; every higher speed shares one value for
    // both depths, which also keeps the index inside the table.
    return s > 2 ? t.otherSpeed : t.lineLength[s][hbd ? 1 : 0];
}

void CFpgaPortWindowModel::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    // LineLength is kept for SetExposure, which counts in these lines, so an exposure must be
    // computed again after this changes.
    LineLength = LineLengthFor(s, Hbd());
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CFpgaPortWindowModel::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLength(v); });
}

void CFpgaPortWindowModel::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    const WindowTiming& timing = Timing();
    // Uses the current LineLength and WindowHeight, so both must be set before the exposure.
    const ExposureLines x = ComputeExposure(t, LineLength, WindowHeight + timing.frameOverWindow, timing.rule);
    Sensor().WriteShutterAndFrame(timing.shutter, x);
}

HRESULT CFpgaPortWindowModel::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

namespace {
// The simulated camera knows these models from the library's load on.
const bool kSonyCmosSimProfilesRegistered = (usbdev::RegisterSonyCmosSimProfiles(), true);
} // namespace

// Builds the crop as four low-byte, high-byte pairs on page 5: x, y, width + 16 and height +
// rowMargin. A width of 1920 becomes 1936 = 0x790, sent as 0x90 then 0x07. The masks keep 13 bits
// across and 12 bits down, so values above 8191 or 4095 lose their upper bits.
std::array<sonycmos::PortWord, 8> sonycmos::SensorCropPage5(std::uint16_t w, std::uint16_t h, std::uint16_t x,
                                                            std::uint16_t y, std::uint16_t rowMargin)
{
    const auto cw = static_cast<std::uint16_t>(w + 16), ch = static_cast<std::uint16_t>(h + rowMargin);
    auto b = [](unsigned v) { return static_cast<std::uint8_t>(v); };
    return {{{5, 0x10, b(x & 0xFF)},
             {5, 0x11, b((x >> 8) & 0x1F)},
             {5, 0x12, b(y & 0xFF)},
             {5, 0x13, b((y >> 8) & 0x0F)},
             {5, 0x14, b(cw & 0xFF)},
             {5, 0x15, b((cw >> 8) & 0x1F)},
             {5, 0x16, b(ch & 0xFF)},
             {5, 0x17, b((ch >> 8) & 0x0F)}}};
}
