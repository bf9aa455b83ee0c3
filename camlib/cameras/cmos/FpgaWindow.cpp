/*
 * Does the shared work of camera models whose window, line length and frame length go through FPGA
 * registers. The free functions turn regions, exposure times and gains into register values, and
 * the class writes them. Exposure rests on the current LineLength, so whatever changes the line
 * length must set the exposure again afterwards. Most overrides that depend on FrameCounting hand
 * over to CCmosModel when it is off.
 */
#include "cmos/FpgaWindow.h"

#include "pipeline/AutoExposure.h"
#include "zarvix_model_rules.h"

#include <algorithm>
#include <cmath>

using namespace cmos;

namespace cmos {

// Entry 0 of the resolutions supplies the full sensor size, so the list needs at least one entry
// and the full size must come first.
ModelConstants FpgaWindowConstants(const FpgaWindowData& d)
{
    ModelConstants c;
    c.resolutions = d.resolutions;
    c.resolutionCount = d.resolutionCount;
    c.frameBufferSize = d.frameBufferSize;
    c.transferSize = d.transferSize;
    c.endpoint = 2;
    c.slots = 4;
    c.initialLineLength = d.lineLength;
    c.bayer = 1;
    c.fullWidth = d.resolutions[0].width;
    c.fullHeight = d.resolutions[0].height;
    c.resolutionRows = d.resolutionRows;
    c.maxSpeed = 2;
    c.initialSpeed = 2;
    c.exposure = d.exposure;
    c.gain = range::kGain5000;
    c.colour = d.colour;
    c.pixelPitch = d.pixelPitch;
    c.query = d.query;
    c.storedFlags = d.storedFlags;
    return c;
}

namespace {
// Both helpers expect a nonzero step and coordinates of zero or more, since % truncates toward
// zero. With step 16, 100 goes down to 96 or up to 112.
std::int32_t RoundDown(std::int32_t v, std::int32_t step) { return v - v % step; }
std::int32_t RoundUp(std::int32_t v, std::int32_t step) { return v % step ? v + step - v % step : v; }
} // namespace

// Edges move outward to the step, so the result still covers the request. Minimum size and
// symmetry are applied after that, in this order.
RoiRect AlignRoiFpga(const RoiRect& in, const FpgaAlignRule& rule, std::uint32_t index, std::int32_t fullWidth,
                     std::int32_t fullHeight)
{
    RoiRect r = in;
    r.top = RoundDown(r.top, rule.vStep);
    r.bottom = RoundUp(r.bottom, rule.vStep);
    r.left = RoundDown(r.left, rule.hStep);
    r.right = RoundUp(r.right, rule.hStep);
    // At other indexes only the rounding applies; an empty region is returned empty, and ApplyRoi
    // turns it into the whole resolution.
    if (rule.firstIndexOnly && index != 0) return r;
    if (r.IsEmpty()) return RoiRect{0, 0, fullWidth, fullHeight};
    // Grows toward the side with more room. With full width 2592, minimum 256 and columns 2000 to
    // 2100, 492 free on the right is less than 2000 on the left, so left becomes 1844.
    if (r.right - r.left < rule.minWidth) {
        if (fullWidth - r.right > r.left)
            r.right = r.left + rule.minWidth;
        else
            r.left = r.right - rule.minWidth;
    }
    if (r.bottom - r.top < rule.minHeight) {
        if (fullHeight - r.bottom > r.top)
            r.bottom = r.top + rule.minHeight;
        else
            r.top = r.bottom - rule.minHeight;
    }
    // The smaller margin wins, so the window only grows: at height 2000, rows 200 to 1500 become
    // 200 to 1800.
    if (rule.symmetric) {
        if (r.top > fullHeight - r.bottom)
            r.top = fullHeight - r.bottom;
        else
            r.bottom = fullHeight - r.top;
    }
    return r;
}

// The shutter value counts back from the frame end, so longer exposures give smaller values. With
// margin 10, stretch 8, bias 1 and frame 1000, 400 lines give shutter 599; 2000 lines stretch the
// frame to 2008 with shutter 7.
StretchedFrame StretchFrame(std::uint32_t lines, std::uint32_t frame, const StretchRule& r)
{
    // The first test keeps the unsigned subtraction from wrapping.
    if (frame >= r.fitMargin && lines < frame - r.fitMargin) return {frame, frame - lines - r.bias};
    return {lines >= 0xFFFFFFFFu - r.stretch ? 0xFFFFFFFFu : lines + r.stretch, r.stretch - r.bias};
}

// Gain is in percent, so 200 (twice) is 6.02 dB and gives 60. Below 100 the logarithm would be
// negative, hence the 0.
std::uint16_t GainCodeTenthDb(std::uint16_t g)
{
    return g < 100 ? 0 : static_cast<std::uint16_t>(200.0 * std::log10(g / 100.0));
}

// Rounds down but never below one line: t 10000, k 74.25 and line length 1100 give 675. The upper
// clamp avoids an out-of-range conversion from double, which is undefined.
std::uint32_t LinesAtClock(std::uint32_t t, double k, std::uint32_t lineLength)
{
    if (lineLength == 0) return 1;
    const double lines = static_cast<double>(t) * k / lineLength;
    const auto n = lines >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(lines);
    return std::max<std::uint32_t>(n, 1);
}

// Same scale in steps of 0.3 dB: 200 gives 20.
std::uint16_t GainCodeThreeTenthsDb(std::uint16_t g)
{
    return g < 100 ? 0 : static_cast<std::uint16_t>(200.0 * std::log10(g / 100.0) / 3);
}

} // namespace cmos

CFpgaWindowModel::CFpgaWindowModel(const ModelConstants& constants, const FpgaAlignRule& align,
                                   const ModelRecord* record, const char* deviceId, const char* helperKey,
                                   bool openFlagA, bool openFlagB)
    : CCmosModel(constants, record, deviceId, helperKey, openFlagA, openFlagB), align_(align)
{
}

std::int32_t CFpgaWindowModel::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                         HANDLE stopEvent, bool)
{
    // Depth follows the node's own format, not the current pixelFormat; a null node reads the
    // single size.
    const bool deep =
        node && modelflags::IsHighBitDepthFormat(node->pixelFormat) && modelflags::HasHighBitDepth(modelFlags);
    const std::uint32_t n = FrameBytes(width, height, rect);
    return ReadFrameBytes(node, deep ? 2 * n : n, constants_.transferSize, stopEvent);
}

bool CFpgaWindowModel::DeepTransfer() const { return modelflags::get_HighBitDepthState(modelFlags, pixelFormat); }

std::uint16_t CFpgaWindowModel::ConversionGainCode() const
{
    return FrameCounting && get_ConversionGain() == 0 ? ConversionGainHigh & ~0x10 : ConversionGainHigh;
}

// The count is always preceded by a zero. StartFrames passes 0 to stop and 0xFFFF to run.
HRESULT CFpgaWindowModel::Trigger(std::uint16_t frames)
{
    if (!FrameCounting) return CCmosModel::Trigger(frames);
    Hold hold(*this);
    F(0x0A00, 0);
    F(0x0A00, frames);
    return S_OK;
}

void CFpgaWindowModel::ApplyTriggerMode()
{
    if (!FrameCounting) return CCmosModel::ApplyTriggerMode();
    Hold hold(*this);
    ApplyTriggerModeDmaClear();
}

// The longest accepted duration is 983039 ms, which doubles to 1966078.
HRESULT CFpgaWindowModel::ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    if (!FrameCounting) return CCmosModel::ST4PlusGuide(direction, durationMs);
    // The transport's guard then sees the doubled duration; a duration whose double would
    // wrap is refused here.
    if (durationMs > (0xFFFFu * 30 + 29) / 2) return E_INVALIDARG;
    return CCmosModel::ST4PlusGuide(direction, 2 * durationMs);
}

HRESULT CFpgaWindowModel::put_BlackLevelHw(std::uint16_t level)
{
    if (!FrameCounting) return CCmosModel::put_BlackLevelHw(level);
    Hold hold(*this);
    // Levels are scaled by 16 unless the transfer is deep, so 10 becomes 160. Only nine bits are
    // written.
    const auto b = static_cast<std::uint16_t>(DeepTransfer() ? level : level * 16);
    W(HoldRegister, 0x01);
    W(0x300A, b & 0xFF);
    W(0x300B, (b >> 8) & 1);
    W(HoldRegister, 0x00);
    return S_OK;
}

void CFpgaWindowModel::PLModelHookA(bool highBitDepth)
{
    if (!FrameCounting) return;
    Hold hold(*this);
    F(0x0200, highBitDepth ? 1 : 0);
    // Forced, because the level is unchanged and put_Speed would otherwise return before rewriting
    // the line length.
    put_Speed(speedLevel, true);
}

HRESULT CFpgaWindowModel::PLModelHookC(std::uint8_t conversionGain)
{
    if (!FrameCounting) return CCmosModel::PLModelHookC(conversionGain);
    Hold hold(*this);
    W(0x3009, conversionGain ? ConversionGainHigh : ConversionGainHigh & ~0x10);
    return S_OK;
}

// Frames run for the 600 wait and are then stopped; they restart only in trigger mode 0, otherwise
// the engine stays idle until Trigger is called.
void CFpgaWindowModel::StartFrames()
{
    if (!FrameCounting) return StartFrameEngine();
    put_ExpoTime(10000);
    Trigger(0xFFFF);
    Wait(600);
    Trigger(0);
    if (get_TriggerMode() == 0) Trigger(0xFFFF);
}

void CFpgaWindowModel::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    if (!force && level == speedLevel) return;
    speedLevel = level;
    LineLength = LineLengthFor(TableSpeed(level));
    F(0x8000, static_cast<std::uint16_t>(LineLength));
    // Must follow the new LineLength: the same time that took 675 lines at length 1100 takes 337
    // at 2200.
    RefreshExposure();
}

RoiRect CFpgaWindowModel::AlignRoi(const RoiRect& requested)
{
    // Single-resolution models pass index 0, so a firstIndexOnly rule still applies to them in
    // full.
    return AlignRoiFpga(requested, align_, constants_.resolutionCount > 1 ? ResIndex : 0,
                        static_cast<std::int32_t>(ResWidth(0)), static_cast<std::int32_t>(ResHeight(0)));
}

int CFpgaWindowModel::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect a = aligned;
    if (a.IsEmpty())
        a = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    SetWindow(static_cast<std::uint16_t>(a.right - a.left), static_cast<std::uint16_t>(a.bottom - a.top),
              static_cast<std::uint16_t>(a.left), static_cast<std::uint16_t>(a.top));
    return 0;
}

bool CFpgaWindowModel::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    // Comes before InitSensor, which gets no index of its own.
    EnterResolution(index);
    InitSensor();
    return true;
}

void CFpgaWindowModel::WriteSensorList(const SensorWrite* list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) W(list[i].reg, list[i].value);
}

void CFpgaWindowModel::WriteFpgaWindow(std::uint16_t base, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                                       std::uint32_t y)
{
    F(base, static_cast<std::uint16_t>(w));
    F(static_cast<std::uint16_t>(base + 0x200), static_cast<std::uint16_t>(h));
    F(static_cast<std::uint16_t>(base + 0x400), static_cast<std::uint16_t>(x));
    F(static_cast<std::uint16_t>(base + 0x600), static_cast<std::uint16_t>(y));
}

// High half first: 70000 is sent as 1 and 0x1170.
void CFpgaWindowModel::WriteFrameLength(std::uint32_t frame)
{
    F(0x4000, static_cast<std::uint16_t>(frame >> 16));
    F(0x5000, static_cast<std::uint16_t>(frame & 0xFFFF));
}

// The shutter goes out low byte first, with topMask limiting the third byte. The layout decides
// whether the frame length is written before the shutter, after it, or after the hold is released.
void CFpgaWindowModel::WriteShutterHeld(const StretchedFrame& f, const ShutterLayout& l)
{
    W(HoldRegister, 0x01);
    if (l.frame == FramePlace::BeforeShutter) WriteFrameLength(f.frame);
    W(l.reg, static_cast<std::uint16_t>(f.shutter & 0xFF));
    W(static_cast<std::uint16_t>(l.reg + 1), static_cast<std::uint16_t>((f.shutter >> 8) & 0xFF));
    W(static_cast<std::uint16_t>(l.reg + 2), static_cast<std::uint16_t>((f.shutter >> 16) & l.topMask));
    if (l.frame == FramePlace::AfterShutter) WriteFrameLength(f.frame);
    W(HoldRegister, 0x00);
    if (l.frame == FramePlace::AfterRelease) WriteFrameLength(f.frame);
}

void CFpgaWindowModel::WriteGainHeld(std::uint16_t code, std::uint16_t highMask, std::uint16_t reg)
{
    W(HoldRegister, 0x01);
    W(reg, code & 0xFF);
    W(static_cast<std::uint16_t>(reg + 1), (code >> 8) & highMask);
    W(HoldRegister, 0x00);
}

std::uint32_t CFpgaWindowModel::StillExposure() const
{
    PLContext* ctx = context8 ? context8 : context16;
    return ctx ? ctx->RoundedExposureNow() : hardwareExposure.load();
}

// Leaves speedLevel as it was, so a later put_Speed to that level needs force to bring its line
// length back.
void CFpgaWindowModel::ExposeAtSlowestLine(std::uint32_t t)
{
    LineLength = LineLengthFor(0);
    F(0x8000, static_cast<std::uint16_t>(LineLength));
    Wait(5);
    put_ExpoTime(t);
}

void CFpgaWindowModel::StartFrameEngine()
{
    F(0x0A00, 0);
    F(0x0A00, 0xFFFF);
}

void CFpgaWindowModel::StopFpgaWindow(std::initializer_list<SensorWrite> sensor, std::uint32_t pauseMs)
{
    {
        Hold hold(*this);
        F(0x0A00, 0);
        F(0x0A00, 0);
        for (const SensorWrite& s : sensor) W(s.reg, s.value);
        if (pauseMs) Wait(pauseMs);
    }
    // The inner block has ended, so the Hold is released before Close runs.
    Close();
}
