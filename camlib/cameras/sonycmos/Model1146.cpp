/*
 * Programs a 3080 x 2048 sensor and the FPGA behind it, and reads the frames back. ApplyResolution
 * stores the index in programmedResolution and runs ResetHW, whose ProgramMode picks the registers
 * for that index and calls SetWindow; SetWindow ends in ApplySpeed, which derives the line length
 * and rewrites the exposure. The order matters, because the line length, the window layout and the
 * shortest frame are worked out from programmedResolution, pixelFormat and winHeight. ReadFrame
 * later sizes a cropped read from the window SetWindow stored.
 */
#include "sonycmos/Model1146.h"
#include "sonycmos/ImplModel1146.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"

using namespace sonycmos;

namespace {

constexpr std::uint32_t kTrace1146 = PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE;
constexpr std::uint32_t kTraceIsp1146 = PRIVFLAG_TRACE;

// Each row sums to 1 (1.358517 - 0.385351 + 0.026834), so a pixel with three equal colour values
// passes through unchanged.
constexpr double kMatrix1146[9] = {1.358517,  -0.385351, 0.026834,  -0.140172, 1.18355,
                                   -0.043378, 0.108396,  -0.592409, 1.484013};
constexpr std::int32_t kWBGain1146[3] = {516, 256, 418};

// ProgramMode and ApplyResolution repeat these sizes as literals, so a change here has to be made
// there too.
const ModelResolutionEntry kResolutions1146[2] = {{3080, 2048, 1, 1}, {1520, 1024, 2, 1}};

} // namespace

const ModelConstants& CModel1146::Constants1146()
{
    static const ModelConstants k = [] {
        ModelConstants c;
        c.name = "1146";
        c.resolutions = kResolutions1146;
        c.resolutionCount = 2;
        // Holds a full frame at two bytes per pixel: 3080 * 2048 * 2 = 12615680 bytes, plus the
        // 132 extra bytes ReadFrame asks for.
        c.frameBufferSize = kFrameBufferSize;
        c.maxWidth = 3080;
        c.maxHeight = 2048;
        c.bayer = 1;
        c.storedFlags = kFlags;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.maxFan = 0;
        c.gainMax = 5000;
        c.gainDefault = 100;
        c.exposureMin = 244;
        c.exposureMax = 15000000;
        c.exposureDefault = 10000;
        c.pixelSize = 2.4f;
        // OpenDevice waits for this same value, written there as a literal, before it marks the
        // camera open.
        c.fpgaId = 0x230B;
        c.defaultConversionGain = 0;
        c.colourMatrix = kMatrix1146;
        c.wbGains = kWBGain1146;
        return c;
    }();
    return k;
}

// The limits repeat exposureMin and exposureMax of Constants1146 and have to stay equal to them.
// The static is built on the first call and lives to the end of the program, so callers may keep
// the reference.
const ExposureRule& CModel1146::Rule1146()
{
    static const ExposureRule r = [] {
        ExposureRule e;
        e.minimum = 244;
        e.maximum = 15000000;
        e.clockMHz = 36;
        e.minLines = 1;
        e.shutterMargin = 8;
        return e;
    }();
    return r;
}

CModel1146::CModel1146(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CSonyCmosModel(Constants1146(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // The row's own speed and fan limits.
    if (record) {
        maxSpeedLevel = static_cast<std::uint16_t>(record->maxSpeed);
        maxFanSpeed = static_cast<std::uint16_t>(record->maxFanSpeed);
    }
    ApplyHelperDefaults();
}

// ---- speed, exposure, gain ----

std::uint32_t CModel1146::LineLengthFor(std::uint16_t speed) const
{
    // The table has separate wide and narrow columns only where b is set and the resolution is 0.
    // With b clear, wide pixels double the value instead: speed 2 at resolution 0 gives 4080, or
    // 8160 when wide. A speed above 2 has no row and starts from 1360.
    const bool b = modelRecord_ && (modelRecord_->flags & FLAG_USB3);
    const bool r1 = programmedResolution == 1;
    const bool wide = pixelFormat != 0;
    // Columns: B set R 1, B set R 0 P != 0, B set R 0 P = 0, B clear R 1, B clear R 0.
    static constexpr std::uint32_t kLines[3][5] = {
        {656, 1360, 680, 1968, 8160}, {440, 920, 460, 1320, 5520}, {328, 680, 340, 984, 4080}};
    std::uint32_t v = 1360;
    if (speed < 3) v = kLines[speed][b ? (r1 ? 0 : (wide ? 1 : 2)) : (r1 ? 3 : 4)];
    if (!b && wide) v *= 2;
    return v;
}

void CModel1146::ApplySpeed(std::uint16_t level, bool force)
{
    // SetWindow passes force because a new mode or pixel format can change the line length while
    // the level stays the same.
    if (!force && level == speedLevel) return;
    speedLevel = level;
    lineLength = LineLengthFor(level);
    F(0x8000, static_cast<std::uint16_t>(lineLength));
    // The exposure is counted in lines, so it must be written again after lineLength changes.
    // Without a context the last hardwareExposure is reused, and a zero means there is nothing to
    // write yet.
    if (PLContext* c = ActiveContext()) hardwareExposure = c->RoundedExposureNow();
    if (hardwareExposure) put_ExpoTime(hardwareExposure);
    NotifyParameterChanged();
}

void CModel1146::put_Speed(std::uint16_t level, bool force)
{
    Hold hold(*this);
    // A deferred change writes no register. On a closed camera the level is still stored, and
    // SetWindow applies it during the next bring-up.
    if (IsSpeedDeferred()) {
        if (!IsOpen()) speedLevel = level;
        return;
    }
    ApplySpeed(level, force);
}

HRESULT CModel1146::put_ExpoTime(std::uint32_t microseconds)
{
    Hold hold(*this);
    // At resolution 0 the shortest frame follows the window: 2048 rows give 2128 and a 320-row
    // crop gives 400. winHeight must therefore be stored before the exposure is computed, as
    // SetWindow does.
    const std::uint32_t shortest = programmedResolution == 1 ? 2200u : winHeight + 80u;
    const ExposureLines e = ComputeExposure(microseconds, lineLength, shortest, Rule1146());
    // A failed last write is a failure, not the BOOL passed off as a status.
    return Sensor().WriteExposureI2c(e) ? S_OK : E_FAIL;
}

// ---- window, mode, region ----

void CModel1146::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    winWidth = w;
    winHeight = h;
    winX = x;
    winY = y;
    // Streaming stops and the DMA is cleared before the size registers change, so data of the old
    // size does not run into frames of the new one.
    Trigger(0);
    Sleep(1);
    Commands().bFX3DMAClear();
    Sleep(1);
    std::uint16_t fx = 5, fy = 20;
    // Here the sensor itself crops, with 40 columns and 16 rows more than asked for. Each value is
    // split over two byte-wide registers: a width of 3080 becomes 3120 = 0x0C30, written as 0x30
    // and 0x0C.
    if (programmedResolution == 0) {
        S(0x31A5, 1);
        S(0x31A4, 1);
        S(0x31A0, y & 0xFF);
        S(0x31A1, y >> 8);
        S(0x31A2, (h + 16) & 0xFF);
        S(0x31A3, (h + 16) >> 8);
        S(0x319C, x & 0xFF);
        S(0x319D, x >> 8);
        S(0x319E, (w + 40) & 0xFF);
        S(0x319F, (w + 40) >> 8);
    } else {
        // In the other mode the sensor's crop registers stay untouched and the offset goes into fx
        // and fy instead. fx counts in 4-pixel units, so x = 0 gives 20 >> 2 = 5, the same as the
        // fixed value above.
        fx = static_cast<std::uint16_t>((x + 20) >> 2);
        fy = static_cast<std::uint16_t>(y + 16);
    }
    F(0xA200, static_cast<std::uint16_t>(w / 4));
    F(0xA400, h);
    F(0xA600, fx);
    F(0xA800, fy);
    F(0xE800, 0);
    if (pixelFormat != 0) {
        // Two-byte pixels travel in blocks of 256 pixels, 512 bytes. The low byte holds the whole
        // blocks per row and the upper bits the remaining 4-pixel units: 3080 is 12 blocks and 2
        // units, so 0x020C. The next register counts a started block as a full one: 13 * 2048 =
        // 26624.
        F(0x5A00, static_cast<std::uint16_t>((((w >> 2) << 8) & 0x3FFF) | ((w >> 8) & 0xFF)));
        F(0x5C00, static_cast<std::uint16_t>(h * (w / 256 + ((w & 0xFC) ? 1 : 0))));
    } else {
        // One-byte pixels fit 512 to a block, so 3080 needs 6 whole blocks and a started one: 7 *
        // 2048 = 14336. The remainder is counted in 8-pixel units here.
        const std::uint32_t blocks = std::uint32_t{h} * (w / 512 + ((w & 0x1F8) ? 1 : 0));
        F(0x5A00, static_cast<std::uint16_t>((((w >> 3) << 8) & 0x3FFF) | ((w >> 9) & 0x7F)));
        F(0x5C00, static_cast<std::uint16_t>(blocks));
        F(0x5E00, static_cast<std::uint16_t>((blocks >> 16) & 0xFF));
    }
    F(0xE800, 1);
    ApplySpeed(speedLevel, true);
    // In trigger mode the stream stays stopped after a window change; otherwise it starts running
    // again.
    if (!triggerMode_) Trigger(0xFFFF);
}

void CModel1146::ProgramMode()
{
    Hold hold(*this);
    const std::uint8_t p = pixelFormat;
    if (programmedResolution == 0) {
        F(0x0200, p == 2 ? 1 : p == 6 ? 4 : 0);
        // Formats 2 and 6 give 5 and the rest 0, so register 0x3059 receives 1 or 0 from the
        // lowest bit.
        const std::uint16_t m = (p == 2 || p == 6) ? 5 : 0;
        S(0x300D, m);
        S(0x3059, m & 1);
        S(0x300E, 0);
        S(0x300F, 0);
        S(0x3010, 0);
        S(0x3101, 48);
        // Programming a mode goes back to its whole frame, so a region set earlier has to be
        // applied again afterwards.
        SetWindow(3080, 2048, 0, 0);
    } else {
        F(0x0200, p == 2 ? 3 : p == 6 ? 4 : 2);
        S(0x300E, 35);
        S(0x300F, 0);
        S(0x3010, 1);
        S(0x300D, 0);
        S(0x3059, 1);
        S(0x3101, 48);
        SetWindow(1520, 1024, 0, 0);
    }
}

RoiRect CModel1146::AlignRoi(const RoiRect& in)
{
    // Horizontal edges snap to this step, left downwards and right upwards. With a step of 40, the
    // edges 45 and 1001 become 40 and 1040, so the result covers the request until the clamp to
    // the frame.
    const std::int32_t q = programmedResolution == 1 ? 4 : (pixelFormat == 0 ? 40 : 50);
    const auto W = static_cast<std::int32_t>(ResWidth(programmedResolution)),
               H = static_cast<std::int32_t>(ResHeight(programmedResolution));
    RoiRect o = in;
    if (o.top & 1) o.top -= 1;
    if (o.bottom & 1) o.bottom += 1;
    o.left -= o.left % q;
    if (o.right % q) o.right = o.right / q * q + q;
    // Rounding up may pass the sensor's edge (3064 becomes 3100 in 50-pixel steps): the
    // frame would no longer fit its buffer. The full width is always programmable.
    o.right = std::min(o.right, W);
    o.bottom = std::min(o.bottom, H);
    if (programmedResolution == 0) {
        if (o.IsEmpty()) return RoiRect{0, 0, W, H};
        // The full mode keeps at least 360 x 320 pixels. A window that is too small grows towards
        // the side with more room: 0..80 becomes 0..360, while 2800..2840 becomes 2480..2840.
        if (o.right - o.left < 360) {
            if (o.left < W - o.right)
                o.right = o.left + 360;
            else
                o.left = o.right - 360;
        }
        if (o.bottom - o.top < 320) {
            if (o.top < H - o.bottom)
                o.bottom = o.top + 320;
            else
                o.top = o.bottom - 320;
        }
    }
    // The window register counts the width in 4-pixel units (50-pixel steps give widths
    // such as 1050 that it cannot hold): widen to the next such width, inside the frame.
    if (const std::int32_t rest = (o.right - o.left) % 4) {
        // A width of 1050 leaves 2, so the right edge moves out by 2 to make 1052. When that would
        // pass the frame, the left edge moves instead: 2050..3080 becomes 2048..3080, and left is
        // then no longer a multiple of the step.
        if (o.right + 4 - rest <= W)
            o.right += 4 - rest;
        else
            o.left -= 4 - rest;
    }
    return o;
}

int CModel1146::ApplyRoi(const RoiRect& aligned)
{
    // AlignRoi replaces an empty region only at resolution 0, so the empty case is handled here
    // for the other mode.
    RoiRect r = aligned;
    if (r.IsEmpty())
        r = RoiRect{0, 0, static_cast<std::int32_t>(ResWidth(programmedResolution)),
                    static_cast<std::int32_t>(ResHeight(programmedResolution))};
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top));
    return 0;
}

// ---- bring-up ----

bool CModel1146::ResetHW()
{
    Hold hold(*this);
    if (TraceOn(kTrace1146)) PrintMessage("ResetHW");
    VenReq({0, 37, 0, 0}, nullptr, 0, nullptr);
    bool ready = false;
    // Waits up to 30 times 100 ms, about 3 seconds, for a confirmed answer of 7. Without it the
    // method returns before any sensor register is written.
    for (int i = 0; i < 30 && !ready; ++i) {
        Sleep(100);
        std::uint8_t value = 0, status = 0;
        // A read the link did not confirm leaves the last answer standing.
        if (!Commands().bFX3ReadSonyI2C(0x3037, &value, &status) || status != 8) continue;
        ready = value == 7;
    }
    if (!ready) return false;
    S(0x3009, 1);
    Sleep(20);
    Commands().WriteSensorDefaults();
    // ProgramMode and the registers below are written while 0x3007 holds 1; it goes back to 0 once
    // they are all in place.
    S(0x3007, 1);
    S(0x3004, 0);
    S(0x3059, 2);
    S(0x3066, 6);
    S(0x301B, 30);
    S(0x3015, 0);
    S(0x3016, 0);
    ProgramMode();
    S(0x3007, 0);
    S(0x3000, 6);
    Sleep(3);
    S(0x3000, 0);
    Sleep(25);
    Trigger(0xFFFF);
    if (TraceOn(kTraceIsp1146)) PrintMessage("IspEn = %s", "true");
    F(0xF200, 1);
    if (TraceOn(kTraceIsp1146)) PrintMessage("IspEnGamma = %s", "true");
    F(0xFA00, 1);
    Commands().IspSetBayer(2);
    Commands().IspSetDebayer(4);
    // The explicit class name calls CEzusb's own version even if a derived class overrides the
    // method.
    CEzusb::IspEnMatrix(true);
    CEzusb::IspEnWB(true);
    F(0xCC00, 1);
    Sleep(1);
    HomeFocus();
    return true;
}

// Drives the focus motor until the limit switch answers, then moves it to a known start position.
// This blocks for up to 16 polls of 100 ms, plus half a second after a hit. A miss only clears
// focusHomed; ResetHW still succeeds.
void CModel1146::HomeFocus()
{
    Hold hold(*this);
    F(0xC200, 1);
    F(0xC200, 1);
    F(0xB800, 0);
    F(0xC600, 100);
    F(0xB800, 1);
    F(0xC200, 1);
    F(0xC800, 860);
    F(0xC200, 1);
    Sleep(1);
    F(0xC000, 1);
    Sleep(1);
    for (int i = 0; i < 16; ++i) {
        Sleep(100);
        std::uint16_t v = 0;
        if (!Commands().bFX2ReadFPGAV2(0xCB00, &v)) continue;
        focusLimitWord = v;
        if (v != 1) continue;
        if (TraceOn(kTrace1146)) PrintMessage("success to touch down limmit sensor");
        focusHomed = true;
        focusTarget = 284;
        focusDirection = 1;
        F(0xC200, 1);
        // Works out to 0x811C: 284 is 0x011C, and the subtraction wrapped to 16 bits sets the top
        // bit.
        F(0xC800, static_cast<std::uint16_t>((284 - 0x8000) & 0xFFFF));
        F(0xC200, 1);
        Sleep(1);
        F(0xC000, 1);
        Sleep(1);
        Sleep(500);
        return;
    }
    if (TraceOn(kTrace1146)) PrintMessage("fail to touch down limmit sensor");
    focusHomed = false;
}

bool CModel1146::ApplyResolution(unsigned index)
{
    if (index > 1) return false;
    // Must be stored before ResetHW, since ProgramMode and LineLengthFor choose their values by
    // it.
    programmedResolution = index;
    InitPipeLineStep1(index, index == 1 ? 1520 : 3080, index == 1 ? 1024 : 2048, nullptr, 0, 0);
    // A sensor that never reports ready leaves the bring-up unfinished: the start fails.
    return ResetHW();
}

void CModel1146::ApplyModelSettings(std::uint8_t)
{
    ResetHW();
    PLContext* c = ActiveContext();
    if (!c) return;
    // ResetHW has written the sensor defaults, so the context's gain goes in again. The exposure
    // needs no call here, because ApplySpeed already rewrote it during the reset.
    put_ExpoAGain(c->GainNow());
    NotifyParameterChanged();
    if ((modelFlags & FLAG_ISP) && c->onCameraIsp) {
        double m[9];
        // The coefficients are integers in steps of 1/16384, so 16384 stands for 1.0 and 8192 for
        // 0.5.
        for (int i = 0; i < 9; ++i) m[i] = c->colourCoefficients[i] / 16384.0;
        if (c->ispMatrixHook) c->ispMatrixHook(m, c->hookContext);
        if (c->wide) {
            c->BuildToneCurve16();
            c->BuildWhiteBalanceLut16();
        } else {
            c->BuildToneCurve();
            c->BuildWhiteBalanceLut();
        }
    }
    SendAWBRectToIsp();
    SendAERectToIsp();
    if (PLHlper<CSonyCmosModel>::HasNewFirmware()) SendABBRectToIsp();
}

void CModel1146::StopSensor()
{
    {
        // The inner block releases the hold before Close runs.
        Hold hold(*this);
        Trigger(0);
        F(0xCC00, 2);
        Sleep(1);
        S(0x3009, 1);
        Sleep(20);
    }
    Close();
}

bool CModel1146::OpenDevice()
{
    bool openedHere = false;
    {
        Hold hold(*this);
        if (!IsOpen()) {
            if (!Open(true)) {
                Close();
                return false;
            }
            // The id is read at least once and then every 100 ms for about 2 seconds. The unsigned
            // subtraction stays right when the tick counter wraps. Only a matching id sets the
            // open flag.
            const DWORD start = GetTickCount();
            for (;;) {
                std::uint16_t id = 0;
                if (Commands().bFX2ReadFPGAV2(0xFFFF, &id) && id == 0x230B) {
                    firmwareRevision_ = Commands().ReadFirmwareRevision();
                    SetOpenFlag(true);
                    openedHere = true;
                    break;
                }
                if (GetTickCount() - start >= 2000) break;
                Sleep(100);
            }
            // Leaving the handle open here would leak it at the next on-demand open.
            if (!IsOpen()) Close();
        }
    }
    // Runs after the hold has ended, and only when this call did the opening.
    if (openedHere) AfterOpen();
    return IsOpen();
}

std::int32_t CModel1146::ReadFrame(FrameNode* node, std::uint32_t width, std::uint32_t height, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    if (!node || !node->buffer) return -1;
    node->data = node->buffer;
    // A window read is as large as the window programmed last.
    std::uint32_t length = rect ? std::uint32_t{winWidth} * winHeight : width * height;
    const bool twoBytes = node->pixelFormat != 0;
    if (twoBytes) length *= 2;
    // A triggered frame may come at any time, so only the stop event should end that wait.
    // Otherwise the longest exposure, turned into milliseconds, gets 3 seconds on top: 15000000
    // gives 18000.
    const std::uint32_t timeout = triggerMode_ ? INFINITE : exposureMax / 1000 + 3000;
    const int r =
        ReadFrameData(node->buffer, stopEvent, 0x80000, length + 132, timeout, 0, nullptr, rawFrameBufferSize);
    if (twoBytes && r == 1) {
        std::uint8_t* tail = node->buffer + length;
        // Packs the twelve 8-byte words behind the pixels into six, each made of the low halves of
        // a pair: 0x11 and 0x22 become 0x0000002200000011. The 96 bytes lie within the 132 extra
        // ones, and the copy in w lets the result overwrite its own source.
        std::uint64_t w[12];
        std::memcpy(w, tail, sizeof w);
        for (int k = 0; k < 6; ++k) {
            const std::uint64_t folded = (w[2 * k + 1] << 32) | (w[2 * k] & 0xFFFFFFFFu);
            std::memcpy(tail + 8 * k, &folded, 8);
        }
    }
    return r;
}

void CModel1146::PrepareSensorResolution(unsigned index)
{
    if (index > 1) return;
    // Only the sensor: the pipeline keeps its context for the preview resolution.
    auto lock = LockCommands();
    // ProgramMode branches on this index, so it is set first. The exposure follows the new line
    // length through SetWindow and ApplySpeed.
    programmedResolution = index;
    ProgramMode();
}

void ImplModel1146::PrepareResolution(unsigned index, int) { PrepareSensorResolution(index); }
