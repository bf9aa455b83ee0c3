/*
 * Drives a 4944 x 3260 sensor with a full readout and a 1640 x 1060 one, which skips or bins
 * depending on skipMode. Readout, ROI and skip changes all meet in SetWindow, which stops the
 * stream, writes the window, mode list and transfer size, and applies the line length. The
 * exposure is computed from the LineLength left by that step. Exposures over 5 s are set up in
 * Trigger, which raises LongExposure; ReadFrame then corrects where the image starts, and a later
 * trigger restores the normal registers.
 */
#include "sonycmos/Model11E0.h"

#include "services/LibraryEntry.h"
#include "zarvix_flags.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes11E0[2] = {{4944, 3260, 1, 1}, {1640, 1060, 2, 1}};

// The 41-word mode lists, (register << 8) | value on sensor page 2.
const std::uint16_t kModeFull11E0[41] = {
    0x0004, 0x0101, 0x1202, 0x3E33, 0x446E, 0x4532, 0x463E, 0x4F28, 0x5132, 0x5200, 0x5305, 0x5430, 0x6F48, 0x702A,
    0x7199, 0x7B30, 0x987E, 0xA5E1, 0xA665, 0xA7A0, 0xA881, 0xAB40, 0xAC9C, 0xAE16, 0xAF42, 0xB040, 0xB19C, 0xB870,
    0xB970, 0xC041, 0xC355, 0xFA03, 0xFB01, 0x0E0C, 0x0F20, 0x2302, 0x2540, 0x271A, 0x2803, 0x2954, 0x8F05};
// The first ten words set the same registers, in the same order, as kModeBinHead11E0. They have to
// stay in front, because WriteModeListBin sends this list from offset 10.
const std::uint16_t kModeSkip11E0[41] = {
    0x0054, 0x0101, 0x0E04, 0x0F20, 0x1202, 0x2312, 0x2510, 0x2708, 0x2801, 0x2914, 0x3E33, 0x446E, 0x4532, 0x463E,
    0x4F28, 0x5132, 0x5200, 0x5305, 0x5430, 0x6F48, 0x702A, 0x7199, 0x7B30, 0x8F15, 0x987E, 0xA5E1, 0xA665, 0xA7A0,
    0xA881, 0xAB40, 0xAC9C, 0xAE16, 0xAF42, 0xB040, 0xB19C, 0xB870, 0xB970, 0xC041, 0xC355, 0xFA03, 0xFB01};
const std::uint16_t kModeBinHead11E0[10] = {0x0074, 0x0101, 0x0E0C, 0x0F60, 0x1206,
                                            0x2312, 0x2530, 0x2718, 0x2803, 0x2914};

// Line length by speed: bit 6 index 0, bit 6 index 1, no bit 6 index 0, index 1 skip, index 1 bin.
const std::uint32_t kLine11E0[3][5] = {
    {3024, 1680, 12768, 4480, 1680}, {2296, 1232, 9520, 3360, 1232}, {1512, 840, 6384, 2240, 840}};

} // namespace

const ModelConstants& CModel11E0::Constants11E0()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "11E0";
        k.resolutions = kRes11E0;
        k.resolutionCount = 2;
        k.frameBufferSize = 32561696;
        k.maxWidth = 4944;
        k.maxHeight = 3260;
        k.bayer = 1;
        k.storedFlags = 0x836B44E1ull;
        k.resolutionRows = 3;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 1;
        k.gainMax = 2500;
        k.gainDefault = 100;
        k.exposureMin = 150;
        k.exposureMax = 3600000000u;
        k.exposureDefault = 10000;
        k.pixelSize = 4.78f;
        k.fpgaId = 0x071A;
        return k;
    }();
    return c;
}

const ExposureRule& CModel11E0::Rule()
{
    static const ExposureRule r = [] {
        ExposureRule k;
        // Both limits repeat exposureMin and exposureMax of Constants11E0 and have to change with
        // them.
        k.minimum = 150;
        k.maximum = 3600000000u;
        k.clockMHz = 54;
        k.minLines = 4;
        k.shutterMargin = 15;
        k.capThreshold = 0xFFFFFFF0u;
        k.frameCap = 0xFFFFFFFFu;
        return k;
    }();
    return r;
}

CModel11E0::CModel11E0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CSonyCmosModel(Constants11E0(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    ApplyHelperDefaults();
}

// Equals the value in the first word of the matching mode list (0x0004, 0x0054, 0x0074), so
// register 0x00 can be restored without sending a whole list.
std::uint8_t CModel11E0::ModeByte() const
{
    if (ResIndex == 0) return 0x04;
    return skipMode ? 0x54 : 0x74;
}

void CModel11E0::WriteModeList(const std::uint16_t* words, int count)
{
    // The high byte is the register, the low byte the value: 0x4F28 puts 0x28 in 0x4F.
    for (int i = 0; i < count; ++i) S(2, static_cast<std::uint8_t>(words[i] >> 8), static_cast<std::uint8_t>(words[i]));
}

void CModel11E0::WriteModeListFull() { WriteModeList(kModeFull11E0, 41); }
void CModel11E0::WriteModeListSkip() { WriteModeList(kModeSkip11E0, 41); }
void CModel11E0::WriteModeListBin()
{
    // The bin list shares its last 31 words with the skip list.
    WriteModeList(kModeBinHead11E0, 10);
    WriteModeList(kModeSkip11E0 + 10, 31);
}

bool CModel11E0::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    ResIndex = index;
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    F(kRegRun, 0);
    F(0xB400, 7);
    Wait(50);
    // The latch register stays at 1 until depth, window and line length have all been written.
    F(kRegLatch, 1);
    F(kRegHbd, Hbd() ? 1 : 0);
    // These are the registers put_BlackLevelHw writes, so a readout change zeroes the black level
    // until it is set again.
    S(2, 0x1F, 0x00);
    S(2, 0x20, 0x00);
    if (index == 0)
        SetWindow(4944, 3260, 0, 0);
    else
        SetWindow(1640, 1060, 0, 0);
    put_Speed(speedLevel, true);
    F(kRegLatch, 0);
    if (!triggerMode_) F(kRegRun, kFreeRun);
    return true;
}

void CModel11E0::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    WindowWidth = w;
    WindowHeight = h;
    WindowX = x;
    WindowY = y;
    F(kRegRun, 0);
    Wait(1);
    // 12 lines travel on top of the window, 3272 for 3260. ReadFrame and SetHbdTransfer11E0 add
    // the same 12 and have to stay in step.
    const std::uint32_t N = h + 12u;
    // Splits a 12-bit value over two neighbouring registers: h = 3260 gives 3297 = 0xCE1 for 0x0A,
    // so 0xE1 goes there and 0x0C to 0x0B.
    auto pair = [&](std::uint8_t lo, std::uint32_t v) {
        S(2, lo, static_cast<std::uint8_t>(v & 0xFF));
        S(2, static_cast<std::uint8_t>(lo + 1), static_cast<std::uint8_t>((v >> 8) & 0x0F));
    };
    if (ResIndex == 0) {
        F(0x0800, 0);
        F(0x0400, 0);
        F(0xA200, w >> 3);
        F(0xA400, static_cast<std::uint16_t>(N));
        F(0xA600, static_cast<std::uint16_t>((x + 24) >> 3));
        F(0xA800, 0x4F);
        pair(0x08, y + 60u);
        pair(0x0A, h + 37u);
        const std::uint8_t regs[10][2] = {{0x0E, 0x0C}, {0x0F, 0x20}, {0x10, 0x00}, {0x11, 0x00}, {0x24, 0x10},
                                          {0x25, 0x10}, {0x26, 0x00}, {0x27, 0x24}, {0x28, 0x01}, {0x29, 0x00}};
        for (auto& r : regs) S(2, r[0], r[1]);
        // Has to follow the short table: the list writes 0x25, 0x27, 0x28 and 0x29 again with
        // other values, 0x28 going from 0x01 to 0x03, and the later ones stay.
        WriteModeListFull();
        SetTransferBlocks(w, N);
    } else {
        const bool skip = skipMode != 0;
        F(0x0800, skip ? 0 : 1);
        F(0x0400, 0);
        F(0xA200, w >> 3);
        F(0xA400, static_cast<std::uint16_t>(N));
        F(0xA600, static_cast<std::uint16_t>((x + (skip ? 24 : 32)) >> 3));
        F(0xA800, 0x25);
        // y counts rows of the reduced image, so it is scaled by 3 for the sensor: y = 100 starts
        // at 358 when skipping and 360 when binning.
        pair(0x08, 3u * y + (skip ? 58u : 60u));
        pair(0x0A, h + 32u);
        const std::uint8_t a = skip ? 0x10 : 0x30, b = skip ? 0x40 : 0x30, c = skip ? 0x04 : 0x03;
        const std::uint8_t regs[8][2] = {{0x10, 0x00}, {0x11, 0x00}, {0x24, a}, {0x25, b},
                                         {0x26, 0x00}, {0x27, 0x24}, {0x28, c}, {0x29, 0x00}};
        for (auto& r : regs) S(2, r[0], r[1]);
        SetTransferBlocks(w, N);
        if (skip)
            WriteModeListSkip();
        else
            WriteModeListBin();
    }
    put_Speed(speedLevel, true);
    if (!triggerMode_) F(kRegRun, kFreeRun);
}

void CModel11E0::SetTransferBlocks(std::uint32_t w, std::uint32_t lines)
{
    const TransferBlocks b = ComputeTransferBlocks(w, lines, Hbd());
    F(0x5A00, b.geometry);
    F(0x5E00, static_cast<std::uint16_t>(b.total >> 16));
    F(0x5C00, static_cast<std::uint16_t>(b.total & 0xFFFF));
}

std::uint32_t CModel11E0::LineLengthFor(std::uint16_t s) const
{
    if (s > 2) return 3360;
    const bool bit6 = RecordBit6();
    std::uint32_t L;
    if (bit6)
        L = kLine11E0[s][ResIndex == 0 ? 0 : 1];
    else
        L = kLine11E0[s][ResIndex == 0 ? 2 : (skipMode ? 3 : 4)];
    // Only the rows without bit 6 double with depth. The largest, 12768, becomes 25536 and still
    // fits the 16-bit register.
    if (!bit6 && Hbd()) L *= 2;
    return L;
}

void CModel11E0::ApplyLineLength(std::uint16_t s)
{
    LineLength = LineLengthFor(s);
    F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
}

void CModel11E0::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { ApplyLineLength(v); });
}

// The smallest frame length the exposure calculation may use, following the window height: 3260
// rows give 3380 in the full readout, and 1060 rows give 1120 when skipping or 3360 when binning.
std::uint32_t CModel11E0::ShortestFrame() const
{
    if (ResIndex == 0) return WindowHeight + 120u;
    return skipMode ? WindowHeight + 60u : 3u * (WindowHeight + 60u);
}

void CModel11E0::SetExposure(std::uint32_t t)
{
    Hold hold(*this);
    const ExposureLines x = ComputeExposure(t, LineLength, ShortestFrame(), Rule());
    S(2, 0x06, static_cast<std::uint8_t>(x.shutter & 0xFF));
    S(2, 0x07, static_cast<std::uint8_t>((x.shutter >> 8) & 0x0F));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
}

HRESULT CModel11E0::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

HRESULT CModel11E0::put_ExpoAGain(std::uint16_t g)
{
    Hold hold(*this);
    // Gain in percent becomes a fraction of 4095: 100 gives 0, 200 gives 2047 and the maximum of
    // 2500 gives 3931. A gain of 0 counts as 100, which avoids dividing by zero.
    const auto code = static_cast<std::uint32_t>((1.0 - 100.0 / (g ? g : 100)) * 4095.0);
    S(2, 0x2C, static_cast<std::uint8_t>((code & 0x0F) << 4));
    S(2, 0x2D, static_cast<std::uint8_t>((code >> 4) & 0xFF));
    // The same code goes out in two layouts. For 0x7FF, 0x2C and 0x2D above get 0xF0 and 0x7F,
    // while each of these three pairs gets 0xFF and 0x07.
    for (std::uint8_t r = 0x2E; r <= 0x32; r += 2) {
        S(2, r, static_cast<std::uint8_t>(code & 0xFF));
        S(2, static_cast<std::uint8_t>(r + 1), static_cast<std::uint8_t>((code >> 8) & 0x0F));
    }
    return S_OK;
}

HRESULT CModel11E0::put_BlackLevelHw(std::uint16_t v)
{
    Hold hold(*this);
    // 8-bit levels are scaled by 64: v = 20 gives 1280 = 0x500. Only 11 bits are written, so v can
    // reach 31 in 8-bit mode and 2047 in high depth.
    const auto value = static_cast<std::uint16_t>(Hbd() ? v : v << 6);
    S(2, 0x1F, static_cast<std::uint8_t>(value & 0xFF));
    S(2, 0x20, static_cast<std::uint8_t>((value >> 8) & 0x07));
    S(2, 0x00, ModeByte());
    return 0;
}

void CModel11E0::PLModelHookB(std::uint32_t m)
{
    Hold hold(*this);
    // Compared as on or off, so going from one non-zero value to another doesn't reprogram the
    // sensor.
    if ((m != 0) == (skipMode != 0)) return;
    skipMode = m;
    if (resolutionIndex != 0) {
        SelectResolutionRow();
        // Skipping and binning share one image size, so the stored window can be replayed
        // unchanged.
        if (ResIndex == 1) SetWindow(WindowWidth, WindowHeight, WindowX, WindowY);
    }
}

void CModel11E0::SetHbdTransfer11E0(bool b)
{
    Hold hold(*this);
    F(kRegRun, 0);
    Wait(1);
    Commands().bFX3DMAClear();
    Wait(1);
    F(kRegLatch, 1);
    F(kRegHbd, b ? 1 : 0);
    // The block size comes from Hbd(), not from b, so the depth state has to be switched before
    // this call.
    SetTransferBlocks(WindowWidth, WindowHeight + 12u);
    put_Speed(speedLevel, true);
    F(kRegLatch, 0);
    if (!triggerMode_) F(kRegRun, kFreeRun);
}

RoiRect CModel11E0::AlignRoi(const RoiRect& in)
{
    const RoiAlignRule rule{8, 2, 64, 64};
    return AlignRoiRule(in, static_cast<std::int32_t>(ResWidth(ResIndex)),
                        static_cast<std::int32_t>(ResHeight(ResIndex)), rule);
}

int CModel11E0::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    RoiRect r = aligned;
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(ResIndex)),
                    static_cast<std::int32_t>(ResHeight(ResIndex))};
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

bool CModel11E0::OpenDevice() { return OpenDevicePoll(0, 30, 3000, false); }

std::int32_t CModel11E0::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    w = shape.width;
    h = shape.height;
    const std::uint32_t bps = shape.bytesPerSample;
    // Covers the 12 extra lines and 12 bytes more. A full frame at 2 bytes a sample is 32353548
    // bytes, inside the 32561696 of frameBufferSize.
    const std::uint32_t bytes = w * (h + 12) * bps + 12;
    const std::int32_t result = ReadFrameBytes(node, bytes, stopEvent);
    if (result != 1) return result;
    // The footer handling runs under the command lock, the bulk read above does not.
    Hold hold(*this);
    if (!LongExposure) return result;
    Wait(100);
    std::uint16_t W = 0;
    Commands().bFX2ReadFPGAV2(kRegFooter, &W);
    std::uint16_t f;
    // Works out from the footer register how far the image has moved: with the full window and W =
    // 3349, f = 3355 - 0 - 3349 = 6. A W that is too large wraps to a big unsigned value and fails
    // the test for 12.
    if (ResIndex == 0) {
        if (WindowY + WindowHeight >= 3250)
            f = static_cast<std::uint16_t>(3355 - WindowY - W);
        else
            f = static_cast<std::uint16_t>(WindowHeight - W + 106);
    } else {
        f = static_cast<std::uint16_t>(WindowHeight - W + 57);
    }
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("DataProcess_PSV, footer = %d", f);
    // The shift is 0 to 12 lines, so the h image lines stay inside the h + 12 that were read. With
    // f = 6 the image starts 6 lines into the buffer.
    if (f <= 12) {
        // Only the image pointer moves: the buffer stays where the next read expects it.
        node->data = node->buffer + static_cast<std::size_t>(12 - f) * w * bps;
    }
    // Stops the run and takes back the 0x05 that Trigger wrote to 0x01. LongExposure stays set, so
    // the next trigger knows the other registers still need restoring.
    F(kRegRun, 0);
    Wait(1);
    S(2, 0x01, 0x01);
    return result;
}

// Undoes what the long path of Trigger changed: the mode bit, the overridden line length and the
// first row.
void CModel11E0::LeaveLongExposure()
{
    S(2, 0x01, 0x01);
    S(2, 0x00, ModeByte());
    put_Speed(speedLevel, true);
    F(0xA800, ResIndex == 0 ? 0x4F : 0x25);
}

HRESULT CModel11E0::Trigger(std::uint16_t count)
{
    Hold hold(*this);
    std::uint32_t E = 0;
    if (!RoundedContextExposure(&E)) E = 0;
    auto stopAndLatch = [&] {
        F(kRegRun, 0);
        Commands().bFX3DMAClear();
        Wait(1);
        F(kRegModeB600, 0);
        F(kRegLatch, 1);
        Wait(1);
        F(kRegLatch, 0);
        Wait(1);
    };
    if (count == 0 || count == kFreeRun) {
        if (LongExposure) LeaveLongExposure();
        stopAndLatch();
        LongExposure = 0;
        if (count == kFreeRun) {
            F(kRegRun, kFreeRun);
            LongExposure = 0;
        }
    }
    if (E <= 5000000) {
        // Reached when a counted trigger follows a long exposure; for 0 and kFreeRun the block
        // above has already cleared the flag.
        if (LongExposure) {
            S(2, 0x01, 0x01);
            S(2, 0x00, ModeByte());
            F(kRegModeB600, 0);
            put_Speed(speedLevel, true);
            F(0xA800, ResIndex == 0 ? 0x4F : 0x25);
        }
        F(kRegRun, 0);
        Wait(1);
        Commands().bFX3DMAClear();
        Wait(1);
        F(kRegLatch, 1);
        Wait(1);
        F(kRegLatch, 0);
        Wait(1);
        F(kRegRun, count);
        LongExposure = 0;
    } else if (count == 1) {
        // Forces the speed 2 values of the bit 6 columns, whatever the record says. speedLevel is
        // left alone, so put_Speed can bring the normal line length back later.
        LineLength = ResIndex == 0 ? 1512 : 840;
        F(kRegLineLength, static_cast<std::uint16_t>(LineLength));
        S(2, 0x01, 0x01);
        // A first run at 1000 us, with 0xE600 at 0, comes before the real exposure, which is
        // written only after that run has stopped.
        SetExposure(1000);
        F(kRegRun, 0);
        F(0xE600, 0);
        Commands().bFX3DMAClear();
        F(kRegLatch, 1);
        Wait(1);
        F(kRegLatch, 0);
        Wait(1);
        F(kRegRun, 1);
        Wait(100);
        S(2, 0x01, 0x05);
        Wait(10);
        F(kRegRun, 0);
        // Moves the first row 12, 8 or 10 rows up for full, skip and bin. Back-to-back long
        // exposures leave it as it is.
        if (!LongExposure) F(0xA800, ResIndex == 0 ? 0x43 : (skipMode ? 0x1D : 0x1B));
        F(0x2000, ResIndex == 0 ? 0 : (skipMode ? 2 : 1));
        SetExposure(E);
        F(0xE600, 1);
        F(kRegRun, 1);
        Wait(1);
        // Adds bit 0x02 to the mode value, so the full readout goes from 0x04 to 0x06.
        // LeaveLongExposure writes the plain value back.
        S(2, 0x00, static_cast<std::uint8_t>(ModeByte() | 0x02));
        F(kRegModeB600, 1);
        LongExposure = 1;
    }
    return 0;
}
