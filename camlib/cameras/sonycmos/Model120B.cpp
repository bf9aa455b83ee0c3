/*
 * Runs a camera in which the sensor and the FPGA each time the exposure, so exposure and line
 * length are written to both, in sensor lines and in FPGA clock counts. A resolution change first
 * fixes the exposure range of the readout, then brings the sensor up, which sets the whole window
 * and through it the speed and line length, and restores trigger mode if it is on. ResIndex,
 * LineLength and WindowHeight carry the state between these steps. TriggerSource and the stored
 * I/O values let single settings be changed while whole groups of registers are rewritten.
 */
#include "sonycmos/Model120B.h"

#include <algorithm>
#include <cmath>

#include "zarvix_flags.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kRes120B[2] = {{1440, 1080, 1, 1}, {720, 540, 2, 1}};

// Line length [binned][packed][speed 0, 1, 2 and above].
constexpr std::uint32_t kLine120B[2][2][3] = {{{796, 610, 424}, {1170, 891, 612}}, {{432, 336, 242}, {624, 510, 396}}};

// The FPGA's microsecond clock: 48.001 counts a microsecond.
constexpr double kCountsPerUs = 48.001;
// The line clock: 74.25 periods a microsecond.
constexpr double kLineClock = 74.25;

// Lo and Mid give the lower two bytes of a register value; callers mask the top four bits of a
// 20-bit one themselves.
std::uint8_t Lo(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t Mid(unsigned v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

} // namespace

const ModelConstants& CModel120B::Constants120B()
{
    static const ModelConstants c = [] {
        ModelConstants k;
        k.name = "120B";
        k.resolutions = kRes120B;
        k.resolutionCount = 2;
        // Two bytes for each of the 1440 x 1080 pixels, 3110400, plus 3904.
        k.frameBufferSize = 3114304;
        k.maxWidth = 1440;
        k.maxHeight = 1080;
        k.bayer = 4;
        k.storedFlags = 0x81182459ull;
        k.resolutionRows = 2;
        k.maxSpeed = 2;
        k.defaultSpeed = 2;
        k.maxFan = 0;
        k.gainMax = 5000;
        k.gainDefault = 100;
        k.exposureMin = 15;
        k.exposureMax = 5000000;
        k.exposureDefault = 2000;
        k.pixelSize = 3.45f;
        k.fpgaId = 10042;
        k.transferSize = 0x40000;
        return k;
    }();
    return c;
}

const ExposureRule& CModel120B::Rule()
{
    static const ExposureRule r = [] {
        ExposureRule k;
        k.offset = 14;
        k.minimum = 15;
        k.maximum = 5000000;
        k.clockFactor = kLineClock;
        k.minLines = 1;
        k.shutterMargin = 15;
        // The sensor's frame length has 20 bits.
        k.capThreshold = 0xFFFF0;
        k.frameCap = 0xFFFFF;
        return k;
    }();
    return r;
}

CModel120B::CModel120B(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CSonyCmosModel(Constants120B(), record, deviceId, helperKey, openFlagA, openFlagB)
{
    // Lowered in this camera's own constants before the defaults are applied; the shared table
    // keeps its 5 s, which LongestExactExposure starts from.
    constants_.exposureMax = LongestExactExposure(0);
    ApplyHelperDefaults();
}

// ---- exposure, line length, speed ----

std::uint32_t CModel120B::LineLengthFor(std::uint16_t s) const
{
    // Speeds above 2 use the last column: the full readout has 424 periods there in 8-bit and 612
    // in high depth.
    return kLine120B[ResIndex == 1 ? 1 : 0][Hbd() ? 1 : 0][std::min<std::uint16_t>(s, 2)];
}

// Takes the smallest limit over all depths and speeds of the readout, so changing either never
// shortens the range. The shortest line decides: 242 periods last 3.26 us, and 1048575 such lines
// about 3.42 s. The full readout's 424 periods would reach about 5.99 s, so its limit stays 5 s.
// Starting from the shared constants lets the range grow back after a binned readout.
std::uint32_t CModel120B::LongestExactExposure(unsigned index) const
{
    // The table does not depend on the row; every depth and speed of the readout counts.
    std::uint32_t best = Constants120B().exposureMax;
    for (const auto& depth : kLine120B[index == 1 ? 1 : 0])
        for (std::uint32_t L : depth) best = std::min(best, sonycmos::LongestExactExposure(L, Rule()));
    return best;
}

void CModel120B::SetExposure(std::uint32_t us)
{
    Hold hold(*this);
    // The shortest frame is the rows read plus 46: 586 for the binned 540 rows, which are read
    // whole whatever the window, and 1126 for the full 1080. LineLength must already match the
    // current speed and depth.
    const ExposureLines x = ComputeExposure(us, LineLength, ResIndex == 1 ? 586u : WindowHeight + 46u, Rule());
    // The count from the time itself, not the clamped one.
    const auto count = static_cast<std::uint32_t>(static_cast<double>(us - 14u) * kCountsPerUs);
    // The shutter and frame bytes are written between 2/0x08 = 1 and 2/0x08 = 0; a new timing
    // write belongs inside this pair.
    S(2, 0x08, 0x01);
    S(2, 0x8D, Lo(x.shutter));
    S(2, 0x8E, Mid(x.shutter));
    S(2, 0x8F, static_cast<std::uint8_t>((x.shutter >> 16) & 0x0F));
    S(2, 0x10, Lo(x.frame));
    S(2, 0x11, Mid(x.frame));
    S(2, 0x12, static_cast<std::uint8_t>((x.frame >> 16) & 0x0F));
    // 2000 us gives 1986 * 48.001 = 95329 counts, sent as high word 1 and low word 29793.
    F(0xEC05, static_cast<std::uint16_t>(count >> 16));
    F(0xEC06, static_cast<std::uint16_t>(count & 0xFFFF));
    F(0xEC26, 672);
    S(2, 0x08, 0x00);
}

HRESULT CModel120B::put_ExpoTime(std::uint32_t microseconds)
{
    SetExposure(microseconds);
    return S_OK;
}

void CModel120B::SetLineLength(std::uint16_t s)
{
    Hold hold(*this);
    // Stored before the writes, as SetExposure converts time to lines with it.
    LineLength = LineLengthFor(s);
    S(2, 0x08, 0x01);
    S(2, 0x14, Lo(LineLength));
    S(2, 0x15, Mid(LineLength));
    S(2, 0x08, 0x00);
    const double m = ResIndex == 1 ? 598.0 : 1142.0;
    // Converts a fixed number of lines per readout from line-clock periods to FPGA counts. Full
    // readout, 424 periods: 1142 * 424 * 48.001 / 74.25 = 313029, sent as 4 and 50885.
    const auto l = static_cast<std::uint32_t>(m * LineLength * kCountsPerUs / kLineClock);
    F(0xEC24, static_cast<std::uint16_t>(l >> 16));
    F(0xEC25, static_cast<std::uint16_t>(l & 0xFFFF));
    F(0xEC28, 800);
}

void CModel120B::put_Speed(std::uint16_t s, bool force)
{
    ApplySpeedRule(s, force, [this](std::uint16_t v) { SetLineLength(v); });
}

// ---- bring-up, window, resolution ----

BOOL CModel120B::InitSensor()
{
    Hold hold(*this);
    const bool packed = Hbd();
    Wait(50);
    // 2/0x00 stays 1 until readout, depth and window are all written, and goes back to 0 near the
    // end.
    S(2, 0x00, 0x01);
    F(kRegHbd, packed ? 1 : 0);
    S(2, 0x89, 0xB0);
    S(2, 0x8A, 0x0F);
    S(2, 0x8B, 0xB0);
    S(2, 0x8C, 0x0C);
    Wait(10);
    InitSensorFpgaPortJ();
    // The same depth value goes to registers 0x0C and 0x16, and PLModelHookA changes the two
    // together with the FPGA flag.
    const std::uint8_t width = packed ? 0x01 : 0x02;
    const PortWord setup[] = {{2, 0x05, 0x01}, {2, 0x0C, width}, {2, 0x0E, 0x01}, {2, 0x16, width},
                              {2, 0x1B, 0x00}, {2, 0x1C, 0x10},  {2, 0xB0, 0x00}, {2, 0x22, 0xF0},
                              {4, 0x54, 0x00}, {4, 0x55, 0x00},  {4, 0x12, 0x09}, {2, 0x36, 0xC0}};
    for (const PortWord& w : setup) S(w.page, w.reg, w.value);
    // The mode registers must agree with ResIndex, because SetWindow picks its own branch by that
    // member.
    if (ResIndex == 1) {
        F(0x2000, 1);
        S(5, 0x00, 0x00);
        S(2, 0x0D, 0x22);
        SetWindow(720, 540, 0, 0);
    } else {
        F(0x2000, 0);
        S(5, 0x00, 0x03);
        S(2, 0x0D, 0x00);
        SetWindow(1440, 1080, 0, 0);
    }
    S(2, 0x22, 0xF0);
    S(2, 0x00, 0x00);
    Wait(25);
    S(2, 0x0A, 0x00);
    BOOL last = F(0xEE00, 1);
    // The bring-up restores triggering itself, with the stored TriggerSource, so a resolution
    // change does not lose the input chosen earlier. The DMA is cleared last, after the trigger
    // registers have settled.
    if (triggerMode_ != 0) {
        SetTriggerEnable(1);
        last = F(0xEC01, TriggerSource);
        Wait(5);
        Commands().bFX3DMAClear();
        Wait(30);
    }
    return last;
}

bool CModel120B::ApplyResolution(unsigned index)
{
    Hold hold(*this);
    ResIndex = static_cast<std::int32_t>(index);
    // The range follows the readout: the binned one ends where its 20-bit frame does.
    const std::uint32_t longest = LongestExactExposure(index);
    constants_.exposureMax = longest;
    exposureMax = longest;
    triggerModeExposure = std::min<std::uint32_t>(5000000, longest);
    // Only ever lowered here, so a limit cut by the binned readout is not raised on the way back
    // to full.
    aeTimeLimit = std::min(aeTimeLimit, longest);
    if (PLContext* ctx = ActiveContext()) {
        bool cut = false;
        {
            // The exposure setting is shared, so it is cut under aeMutex; the notification waits
            // until the lock is released.
            std::lock_guard lock(ctx->aeMutex);
            if (ctx->settings.exposure > longest) {
                ctx->settings.exposure = longest;
                cut = true;
            }
        }
        if (cut) NotifyParameterChanged();
    }
    InitPipeLineStep1(index, ResWidth(index), ResHeight(index), nullptr, 0, 0);
    InitSensor();
    return true;
}

void CModel120B::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    std::uint16_t column = 0, row = 0;
    if (ResIndex == 1) {
        // In the binned readout the FPGA cuts the window, in columns of 8 pixels from 1 and rows
        // from 12: x = 80, y = 100 gives column 11, row 112. In the full one the sensor has
        // already cropped, so the FPGA start is fixed.
        column = static_cast<std::uint16_t>((x + 8) >> 3);
        row = static_cast<std::uint16_t>(y + 12);
    } else {
        WindowHeight = h;
        Sensor().WriteSensorCropPage5(w, h, x, y);
        column = 1;
        row = 14;
    }
    WriteFpgaWindow(static_cast<std::uint16_t>(w >> 3), h, column, row);
    // Forced because the line length differs between the readouts even at the same level.
    put_Speed(speedLevel, true);
    F(kRegFrameHigh, 0);
    F(kRegFrameLow, h);
    F(0x8000, static_cast<std::uint16_t>(w >> 2));
}

RoiRect CModel120B::AlignRoi(const RoiRect& in)
{
    RoiRect o = RoundRoi(in, 8, 4);
    // A binned region is only rounded; the whole-frame fallback and the size rule below are for
    // the full readout.
    if (ResIndex != 0) return o;
    if (o.IsEmpty()) return RoiRect{0, 0, 1440, 1080};
    return AlignRoiRule(o, 1440, 1080, RoiAlignRule{8, 4, 520, 32});
}

int CModel120B::ApplyRoi(const RoiRect& aligned)
{
    Hold hold(*this);
    const RoiRect r = WholeIfEmpty(aligned, static_cast<unsigned>(ResIndex));
    // The full readout counts its rows from the sensor's bottom edge.
    const std::int32_t y = ResIndex == 0 ? 1080 - r.bottom : r.top;
    // A full-readout region from row 200 to row 680 is sent as y = 400 with height 480.
    SetWindow(static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top),
              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(y));
    return 0;
}

void CModel120B::StopSensor()
{
    {
        Hold hold(*this);
        // The sensor is set back to 2/0x00 = 1 while the device is still open; Close follows once
        // the Hold has ended.
        S(2, 0x00, 0x01);
    }
    Close();
}

// ---- depth, read ----

void CModel120B::PLModelHookA(bool on)
{
    Hold hold(*this);
    // The FPGA flag and both sensor depth registers change while 2/0x00 is 1, so the two sides
    // switch together.
    S(2, 0x00, 0x01);
    F(kRegHbd, on ? 1 : 0);
    S(2, 0x0C, on ? 0x01 : 0x02);
    S(2, 0x16, on ? 0x01 : 0x02);
    S(2, 0x00, 0x00);
    // The line length has its own column for each depth. It is looked up through Hbd(), not
    // through the argument, so the stored depth must already equal it.
    put_Speed(speedLevel, true);
}

std::int32_t CModel120B::ReadFrame(FrameNode* node, std::uint32_t w, std::uint32_t h, const RECT* rect,
                                   HANDLE stopEvent, bool)
{
    const FrameShape shape = ShapeOfRead(node, w, h, rect);
    // Each frame carries 60 bytes beyond its pixels, 1555260 in all for the full readout at one
    // byte a sample. The last argument equals transferSize in the constants.
    return ReadFrameBytes(node, shape.width * shape.height * shape.bytesPerSample + 60, stopEvent, 0x40000);
}

// ---- trigger ----

BOOL CModel120B::SetTriggerEnable(std::uint8_t mode)
{
    Hold hold(*this);
    // The mode goes into two sensor registers between setting 2/0x0A and 2/0x00 and clearing them
    // in reverse order, and only then to the FPGA.
    S(2, 0x0A, 0x01);
    S(2, 0x00, 0x01);
    S(2, 0x0B, mode);
    S(2, 0xAE, mode);
    S(2, 0x00, 0x00);
    S(2, 0x0A, 0x00);
    return F(0xEC00, mode);
}

void CModel120B::ApplyTriggerMode()
{
    Hold hold(*this);
    switch (triggerMode_) {
    case 0:
        SetTriggerEnable(0);
        break;
    case 1:
        SetTriggerEnable(1);
        // Source 5 is the one Trigger pulses by command; source 0 in mode 2 gets no pulse from it.
        TriggerSource = 5;
        F(0xEC01, 5);
        break;
    case 2:
        SetTriggerEnable(1);
        TriggerSource = 0;
        F(0xEC01, 0);
        break;
    default:
        break;
    }
    // Runs for an unknown mode too, though nothing else is changed then.
    Commands().bFX3DMAClear();
    Wait(30);
}

HRESULT CModel120B::Trigger(std::uint16_t count)
{
    Hold hold(*this);
    // Tested before the counts, since it is a special value of the same argument and must not be
    // taken for a number of frames.
    if (count == kFreeRun) {
        SetTriggerEnable(0);
    } else if (count == 0) {
        // A count of 0 cancels: the system is stopped, the trigger switched off and on again, the
        // DMA cleared, and only then is the system started.
        Commands().bSystemInit(0);
        SetTriggerEnable(0);
        Wait(1);
        SetTriggerEnable(1);
        Wait(5);
        Commands().bFX3DMAClear();
        Wait(30);
        Commands().bSystemInit(3);
    } else {
        // A count above 1023 leaves the earlier one in the register, and the trigger still goes
        // out.
        if (count <= 1023) F(0xEC03, count);
        if (TriggerSource == 5) {
            // The pulse starts from 0 so that the FPGA sees a rising edge whatever the register
            // held. With other sources only the count is set.
            F(0xEC0A, 0);
            F(0xEC0A, 1);
            F(0xEC0A, 0);
        }
    }
    return 0;
}

// ---- I/O lines ----

bool CModel120B::UsCount(unsigned us, std::uint32_t* count)
{
    // Computed in double so that the range can be checked before the cast; the longest time that
    // fits is 89476621 us. On false, *count is untouched.
    const double c = std::floor(static_cast<double>(us) * kCountsPerUs);
    if (c > 4294967295.0) return false;
    *count = static_cast<std::uint32_t>(c);
    return true;
}

std::uint16_t CModel120B::ReadWord(std::uint16_t address)
{
    std::uint16_t v = 0;
    // A failed read gives 0, which callers cannot tell from a real 0.
    if (!Commands().bFX2ReadFPGAV2(address, &v)) v = 0;
    return v;
}

unsigned CModel120B::ReadUsCount(std::uint16_t high)
{
    const std::uint32_t c = (static_cast<std::uint32_t>(ReadWord(high)) << 16) | ReadWord(high + 1);
    return static_cast<unsigned>(std::floor(c / kCountsPerUs));
}

void CModel120B::WriteUsCount(std::uint16_t high, std::uint32_t count)
{
    F(high, static_cast<std::uint16_t>(count >> 16));
    F(static_cast<std::uint16_t>(high + 1), static_cast<std::uint16_t>(count & 0xFFFF));
}

// Odd kinds read and need a valid result pointer, even kinds write and leave it alone, and an
// unhandled kind returns E_NOTIMPL. Registers shared by several lines or sources are rewritten
// from stored members, so changing one entry keeps the others.
HRESULT CModel120B::IoControl(unsigned line, unsigned kind, unsigned value, unsigned* result)
{
    Hold hold(*this);
    // Lines 0, 2, 3 of the kinds 11/12 and 31 (kind 32 stores lines 1, 2, 3), as the FPGA
    // numbers them.
    auto slot023 = [line]() -> int { return line == 0 ? 0 : line == 2 ? 1 : line == 3 ? 2 : -1; };
    // Source 5 takes the fourth slot. A source without a slot reads as 0 and stores nothing when
    // written.
    auto sourceSlot = [this]() -> int {
        switch (TriggerSource) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 5:
            return 3;
        default:
            return -1;
        }
    };
    switch (kind) {
    case 1:
    case 3:
        *result = line == 0 || line == 2 ? 1 : line == 1 || line == 3 ? 2 : 0;
        return 0;
    case 5:
        *result = line <= 1 ? 5 : line <= 3 ? 2 : 0;
        return 0;
    case 7: {
        const std::uint16_t v = ReadWord(0xEC22);
        *result = line >= 1 && line <= 3 ? (v >> (line - 1)) & 1u : 0u;
        return 0;
    }
    case 8:
        if (line >= 1 && line <= 3) OutputBits[line - 1] = value ? 1 : 0;
        F(0xEC22, static_cast<std::uint16_t>(OutputBits[0] + 2 * OutputBits[1] + 4 * OutputBits[2]));
        return 0;
    case 9:
        *result = static_cast<std::uint16_t>(ReadWord(0xEC02) + 1);
        return 0;
    case 10:
        F(0xEC02, value ? 1 : 0);
        return 0;
    case 11: {
        static constexpr std::uint16_t kAt[3] = {0xEC0B, 0xEC0D, 0xEC0F};
        const int k = slot023();
        *result = k < 0 ? 0u : ReadWord(kAt[k]);
        return 0;
    }
    case 12: {
        if (const int k = slot023(); k >= 0) DelayValues[k] = static_cast<std::uint16_t>(value);
        F(0xEC0B, DelayValues[0]);
        F(0xEC0D, DelayValues[1]);
        F(0xEC0F, DelayValues[2]);
        return 0;
    }
    case 13:
        *result = ReadWord(0xEC01);
        return 0;
    case 14:
        // Kept because Trigger pulses only for source 5 and InitSensor sends the source again.
        TriggerSource = static_cast<std::uint8_t>(value);
        F(0xEC01, static_cast<std::uint16_t>(value & 0xFF));
        return 0;
    case 15: {
        const int k = sourceSlot();
        *result = k < 0 ? 0u : ReadUsCount(static_cast<std::uint16_t>(0xEC11 + 2 * k));
        return 0;
    }
    case 16: {
        std::uint32_t count = 0;
        // Checked before anything is stored or written, so a time that is too long changes
        // nothing.
        if (!UsCount(value, &count)) return E_INVALIDARG;
        if (const int k = sourceSlot(); k >= 0) SourceCounts[k] = count;
        // Each source owns a high and low register pair from 0xEC11 on; source 5, slot 3, uses
        // 0xEC17 and 0xEC18.
        for (int i = 0; i < 4; ++i) WriteUsCount(static_cast<std::uint16_t>(0xEC11 + 2 * i), SourceCounts[i]);
        return 0;
    }
    case 17:
        *result = ReadWord(0xEC03);
        return 0;
    case 18:
        // Values outside 1 to 1023 are ignored but still answered with success. Trigger writes
        // this same register with its own count.
        if (value >= 1 && value <= 1023) F(0xEC03, static_cast<std::uint16_t>(value));
        return 0;
    case 19:
        *result = ReadWord(0xEC07);
        return 0;
    case 20:
        F(0xEC07, static_cast<std::uint16_t>(value));
        return 0;
    case 21:
        *result = ReadWord(0xEC08);
        return 0;
    case 22:
        if (value >= 1 && value <= 1023) F(0xEC08, static_cast<std::uint16_t>(value));
        return 0;
    case 24:
        F(0xEC27, 0);
        F(0xEC27, 1);
        F(0xEC27, 0);
        return 0;
    case 29:
        *result = ReadWord(0xEC09);
        return 0;
    case 30:
        F(0xEC09, static_cast<std::uint16_t>(value));
        return 0;
    case 31: {
        static constexpr std::uint16_t kAt[3] = {0xEC19, 0xEC1A, 0xEC1B};
        const int k = slot023();
        *result = k < 0 ? 0u : ReadWord(kAt[k]);
        return 0;
    }
    case 32:
        if (line >= 1 && line <= 3) LineValues[line - 1] = static_cast<std::uint16_t>(value);
        F(0xEC19, LineValues[0]);
        F(0xEC1A, LineValues[1]);
        F(0xEC1B, LineValues[2]);
        return 0;
    case 33:
        *result = TimingFlag;
        return 0;
    case 34:
        // Only selects which register pair kinds 35 and 36 use; a time already written is not
        // moved.
        TimingFlag = value ? 1 : 0;
        return 0;
    case 35:
        *result = ReadUsCount(TimingFlag ? 0xEC20 : 0xEC1C);
        return 0;
    case 36: {
        std::uint32_t count = 0;
        if (!UsCount(value, &count)) return E_INVALIDARG;
        // The pair not selected is cleared, so just one of the two holds a time after this call.
        WriteUsCount(0xEC20, TimingFlag ? count : 0);
        WriteUsCount(0xEC1C, TimingFlag ? 0 : count);
        return 0;
    }
    case 37:
        *result = ReadUsCount(0xEC1E);
        return 0;
    case 38: {
        std::uint32_t count = 0;
        if (!UsCount(value, &count)) return E_INVALIDARG;
        WriteUsCount(0xEC1E, count);
        return 0;
    }
    case 39:
        *result = ReadWord(0xEC23) & 7u;
        return 0;
    case 40:
        F(0xEC23, static_cast<std::uint16_t>(value));
        return 0;
    default:
        return E_NOTIMPL;
    }
}
