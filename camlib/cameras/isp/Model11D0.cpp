/*
 * Runs a group of ISP cameras that share one base and differ in constants, register words and
 * line-length rules. 0x11D0 and 0x11C0 have their own bring-up bodies, while 0x1138, 0x111C and
 * 0x114C run CIspTableModel's common code from an IspTableReadout record. Each bring-up writes
 * clock words, sensor setup and packed state, programs the window, then toggles the FPGA run
 * register and starts the ISP last. Constants start as a copy of 0x11D0's, so a change there
 * reaches the other models wherever they do not override it. In the reduced readout the FPGA
 * places the window and the sensor's crop is left alone.
 */
#include "isp/Model11D0.h"

#include <algorithm>
#include <cmath>

#include "sonycmos/ColourDefaultsFpga.h"
#include "sonycmos/Model1172.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions11D0[2] = {{1440, 1080, 1, 1}, {720, 540, 2, 1}};
constexpr double kMatrix11D0[9] = {1.237851,  -0.25444, 0.016588,  -0.284764, 1.440001,
                                   -0.155237, 0.109099, -0.611869, 1.50277};
constexpr std::int32_t kWBGain11D0[3] = {456, 256, 493};

const ModelResolutionEntry kResolutions11C0[1] = {{1920, 1080, 1, 1}};
constexpr double kMatrix11C0[9] = {1.520931, -0.335167, -0.185764, -0.36887, 1.80379,
                                   -0.43492, 0.132781,  -0.675226, 1.542445};
constexpr std::int32_t kWBGain11C0[3] = {459, 256, 471};

const ModelResolutionEntry kResolutions1138[2] = {{2048, 1536, 1, 1}, {1024, 768, 2, 1}};
// These sizes are repeated in the matching Readout function, which is what gets programmed, so
// change both together. The reduced width here is 1216, not the 1224 that half of 2448 would give.
const ModelResolutionEntry kResolutions111C[2] = {{2448, 2048, 1, 1}, {1216, 1024, 2, 1}};
const ModelResolutionEntry kResolutions114C[2] = {{2448, 2048, 1, 1}, {1224, 1024, 2, 1}};

// The sensor port's clock words before a table.
constexpr PortWord kTableClock[] = {{2, 0x89, 0x16}, {2, 0x8A, 0x00}, {2, 0x8B, 0x16}, {2, 0x8C, 0x00}};
// 0x111C's words between its table and the readout mode.
constexpr PortWord kAfter111C[] = {{2, 0x05, 0x10}, {2, 0x0C, 0x01}, {2, 0x0E, 0x01}, {2, 0x16, 0x01}, {2, 0x19, 0x00},
                                   {2, 0x1B, 0x01}, {2, 0x1C, 0x10}, {2, 0x9E, 0x0A}, {2, 0xA0, 0x08}, {4, 0x54, 0x00},
                                   {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}, {2, 0xAF, 0x0E}};

// The table models' constants from 0x11D0's, with what differs.
isp::IspConstants TableConstants(const char* name, const ModelResolutionEntry* res, std::uint16_t width,
                                 std::uint16_t height, std::uint32_t frameBuffer, std::uint16_t id)
{
    // Works on a copy, so 0x11D0's own constants stay untouched. Fields not set below, such as the
    // Bayer code, the resolution count, the gain limits and the pixel size, carry over;
    // windowHeight does too unless the caller replaces it, as the three callers do.
    isp::IspConstants i = CModel11D0::Constants11D0();
    ModelConstants& c = i.model;
    c.name = name;
    c.resolutions = res;
    c.frameBufferSize = frameBuffer;
    c.maxWidth = width;
    c.maxHeight = height;
    c.exposureMin = 20;
    c.fpgaId = id;
    i.firmwareLow = 512;
    i.tickDivisor = 91.201;
    // New firmware takes the other Bayer and demosaic codes.
    i.start = {2, 4, 4, 2, true};
    i.lineLength = 736;
    i.exposure.minimum = 20;
    i.exposure.clockFactor = 24.539;
    i.exposure.clockScale = 2.0;
    i.exposure.shutterMargin = 10;
    // This plus the shutter margin of 10 is exactly 0xFFFFFFFF, the frame cap carried over from
    // 0x11D0. The margin and the threshold belong together.
    i.exposure.capThreshold = 0xFFFFFFF5u;
    i.roi = {8, 4, 272, 64};
    return i;
}

} // namespace

// Built once, on the first call, and then shared by reference. The other models' constants copy
// it, so an edit here must be checked against each field they leave as it is.
const isp::IspConstants& CModel11D0::Constants11D0()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i;
        ModelConstants& c = i.model;
        c.name = "11D0";
        c.resolutions = kResolutions11D0;
        c.resolutionCount = 2;
        // Two bytes for each of the 1440 x 1080 pixels make 3110400; the buffer has 3904 bytes
        // more.
        c.frameBufferSize = 3114304;
        c.maxWidth = 1440;
        c.maxHeight = 1080;
        c.bayer = 1;
        c.storedFlags = 0x1081042449ull;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.maxFan = 0;
        c.gainMax = 5000;
        c.gainDefault = 100;
        c.exposureMin = 100;
        c.exposureMax = 15000000;
        c.exposureDefault = 10000;
        c.pixelSize = 3.45f;
        c.fpgaId = 10042;
        c.colourMatrix = kMatrix11D0;
        c.wbGains = kWBGain11D0;
        c.flagByte = 1;
        i.firmwareLow = 514;
        i.firmwareHigh = 4095;
        i.tickDivisor = 96.002;
        i.start = {4, 2, 4, 2, true};
        i.temperature = isp::TemperatureLaw::A;
        i.queryParam[0] = i.queryParam[1] = 160;
        i.lineLength = 736;
        i.windowHeight = 1080;
        ExposureRule& e = i.exposure;
        e.minimum = 100;
        e.maximum = 15000000;
        e.clockFactor = 49.5;
        e.minLines = 1;
        e.shutterMargin = 15;
        // 0xFFFFFFF0 plus the margin of 15 reaches the frame cap 0xFFFFFFFF without wrapping in 32
        // bits.
        e.capThreshold = 0xFFFFFFF0u;
        e.frameCap = 0xFFFFFFFFu;
        i.roi = {8, 4, 272, 32};
        return i;
    }();
    return k;
}

CModel11D0::CModel11D0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants11D0(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// Any nonzero readout mode uses the second column. Speed 2 at full readout with the timing bit
// gives 270, or 540 packed; a speed above 2 gives 660 or 1320 whatever the mode or timing.
std::uint32_t CModel11D0::LineLengthIsp(std::uint16_t s) const
{
    // [speed][mode] with the timing bit, then without it; every cell doubles when packed.
    static constexpr std::uint32_t kShort[3][2] = {{540, 420}, {360, 330}, {270, 260}};
    static constexpr std::uint32_t kLong[3][2] = {{6000, 2820}, {3000, 1410}, {2000, 1000}};
    const unsigned mode = readoutMode == 0 ? 0 : 1;
    std::uint32_t v = 660;
    if (s < 3) v = RecordBit6() ? kShort[s][mode] : kLong[s][mode];
    return Packed() ? v * 2 : v;
}

// At full readout the sensor crops and the FPGA origin stays fixed at 1, 14. In the reduced
// readout the FPGA does the cropping in steps of 8 columns: x = 16, y = 4 gives origin 3, 16, and
// an x between steps is rounded down.
void CModel11D0::SetWindowIspA(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (readoutMode == 0) {
        WritePort(SensorCropPage5(w, h, x, y));
        // Updated at full readout only; a reduced window leaves the last full-readout height in
        // place.
        windowHeight = h;
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, 1, 14);
    } else {
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, static_cast<std::uint16_t>((x + 8) / 8),
                        static_cast<std::uint16_t>(y + 12));
    }
}

// The sensor's readout registers are set before the window, since SetWindowIspA branches on the
// same readoutMode and sends crop words at full readout only. The window is always the whole
// readout, so an earlier region is dropped.
void CModel11D0::ProgramModeIspA()
{
    Hold hold(*this);
    if (readoutMode == 0) {
        S(5, 0x00, 0x03);
        S(2, 0x0D, 0x00);
        SetWindowIspA(1440, 1080, 0, 0);
        F(isp::kRegMode, 0);
    } else {
        S(5, 0x00, 0x00);
        S(2, 0x0D, 0x11);
        SetWindowIspA(720, 540, 0, 0);
        F(isp::kRegMode, 1);
    }
}

void CModel11D0::InitSensorIspA()
{
    Hold hold(*this);
    Wait(50);
    // This register stays at 1 while the sensor is set up and returns to 0 only after the readout
    // mode is programmed.
    S(2, 0x00, 0x01);
    WritePackedState();
    static constexpr PortWord kClock[] = {{2, 0x89, 0xB0}, {2, 0x8A, 0x0F}, {2, 0x8B, 0xB0}, {2, 0x8C, 0x0C}};
    WritePort(kClock);
    Wait(10);
    InitSensorFpgaPortJ();
    static constexpr PortWord kSetup[] = {{2, 0x05, 0x01}, {2, 0x0C, 0x01}, {2, 0x0E, 0x01}, {2, 0x16, 0x01},
                                          {2, 0x1B, 0x00}, {2, 0x1C, 0x10}, {2, 0xB0, 0x00}, {2, 0x22, 0xF0},
                                          {4, 0x54, 0x00}, {4, 0x55, 0x00}, {4, 0x12, 0x09}, {2, 0x36, 0xF0}};
    // Sent after the port table, so for a register present in both, these values are the ones that
    // remain.
    WritePort(kSetup);
    ProgramModeIspA();
    S(2, 0x00, 0x00);
    Wait(30);
    // The run register is cleared before free run is set, and the ISP is started only after that.
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    StartIsp();
}

// ---- 0x11C0 ----

const isp::IspConstants& CModel11C0::Constants11C0()
{
    static const isp::IspConstants k = [] {
        // Copies 0x11D0's constants and replaces what differs; the maximum exposure, the gain
        // limits and the firmware range stay as they are there.
        isp::IspConstants i = CModel11D0::Constants11D0();
        ModelConstants& c = i.model;
        c.name = "11C0";
        c.resolutions = kResolutions11C0;
        // The single readout is why this model's line length and window code never look at
        // readoutMode.
        c.resolutionCount = 1;
        c.frameBufferSize = 4152064;
        c.maxWidth = 1920;
        c.maxHeight = 1080;
        c.bayer = 0;
        c.storedFlags = 0x81041449ull;
        c.resolutionRows = 1;
        c.exposureMin = 30;
        c.exposureDefault = 5000;
        c.pixelSize = 3.75f;
        c.fpgaId = 9482;
        c.colourMatrix = kMatrix11C0;
        c.wbGains = kWBGain11C0;
        i.tickDivisor = 90.668;
        i.start = {8, 2, 8, 2, true};
        i.temperature = isp::TemperatureLaw::B;
        i.queryParam[0] = i.queryParam[1] = 120;
        i.lineLength = 1008;
        i.windowHeight = 1080;
        ExposureRule& e = i.exposure;
        e.minimum = 30;
        e.clockFactor = 37.092;
        // The shortest frame holds while lines < F - 7; the shutter is never below 8.
        e.shutterMargin = 8;
        e.shortUpTo = 8;
        // The first value to which the margin of 8 cannot be added in 32 bits: 0xFFFFFFF8 + 8
        // wraps to 0.
        e.capThreshold = 0xFFFFFFF8u;
        i.shutter = {2, 0x01, 2, 0x20, 3};
        i.roi = {8, 2, 400, 304};
        i.roiRulesEveryMode = true;
        i.mirrorEveryMode = true;
        return i;
    }();
    return k;
}

CModel11C0::CModel11C0(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants11C0(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// Packing doubles the line and a missing timing bit multiplies it by eight. Speed 1 gives 360,
// packed 720, without the timing bit 2880, and 5760 with both.
std::uint32_t CModel11C0::LineLengthIsp(std::uint16_t s) const
{
    // Other speeds keep 1080 in either state and with either timing.
    if (s > 2) return 1080;
    static constexpr std::uint32_t kLines[3] = {520, 360, 260};
    const std::uint32_t v = Packed() ? kLines[s] * 2 : kLines[s];
    return RecordBit6() ? v : v * 8;
}

void CModel11C0::SetWindowIsp02(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // Splits a value over two registers, low byte first, and keeps 11 bits, so nothing above 2047
    // survives. The widest window, 1920 + 32 = 1952 or 0x7A0, is sent as 0xA0 and 0x07.
    auto pair = [this](std::uint8_t reg, unsigned v) {
        S(2, reg, static_cast<std::uint8_t>(v & 0xFF));
        S(2, static_cast<std::uint8_t>(reg + 1), static_cast<std::uint8_t>((v >> 8) & 0x07));
    };
    pair(0x38, y + 8u);
    pair(0x3A, h + 8u);
    pair(0x3C, x);
    pair(0x3E, w + 32u);
    // Set on every call, as the sensor itself does the cropping in this model's one readout.
    windowHeight = h;
    WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, 2, 21);
}

// Converts percent to steps of a tenth of a decibel, after a fixed factor of 1.15. 100 gives 12,
// and the maximum of 5000 gives 351, or 0x15F, sent as 0x5F and 0x01. Zero is taken as 100.
HRESULT CModel11C0::PutGainIsp02(std::uint16_t g)
{
    Hold hold(*this);
    // The floor at 0 matters below about 87 percent, where the logarithm turns negative and
    // converting it to an unsigned integer would be undefined.
    const auto code = static_cast<std::uint32_t>(std::max(0.0, 200.0 * std::log10((g ? g : 100) * 1.15 / 100.0)));
    // The code spans two registers, so this one is raised before the pair and lowered after it to
    // bracket them as one change.
    S(2, 0x01, 0x01);
    S(2, 0x14, static_cast<std::uint8_t>(code & 0xFF));
    S(2, 0x15, static_cast<std::uint8_t>((code >> 8) & 0x03));
    S(2, 0x01, 0x00);
    return S_OK;
}

void CModel11C0::InitSensorIsp02()
{
    Hold hold(*this);
    Wait(100);
    // StopSensorIsp02 ends with the same write. Here the whole setup follows it, after a 10 ms
    // pause.
    S(2, 0x03, 0x01);
    Wait(10);
    static constexpr PortWord kClock[] = {{2, 0x5C, 0x28}, {2, 0x5D, 0x00}, {2, 0x5E, 0x20}, {2, 0x5F, 0x00}};
    WritePort(kClock);
    Wait(10);
    static constexpr PortWord kSetup[] = {{2, 0x12, 0x2C}, {2, 0x13, 0x01}, {3, 0x0B, 0x07},
                                          {3, 0x10, 0x12}, {3, 0xED, 0x38}, {2, 0x07, 0x41},
                                          {2, 0x05, 0x00}, {2, 0x44, 0xF0}, {2, 0x09, 0x10}};
    WritePort(kSetup);
    WritePackedState();
    // Brings back the whole 1920 x 1080 window, and windowHeight with it, whatever region was set
    // before.
    SetWindowIsp02(1920, 1080, 0, 0);
    static constexpr PortWord kOperate[] = {{2, 0x0A, 0x00}, {2, 0x0B, 0x00}, {2, 0x0E, 0x00}, {2, 0x00, 0x00}};
    // Register 0x00 is cleared as the last sensor write, once setup, packed state and window are
    // in place; the FPGA run register follows 30 ms later.
    WritePort(kOperate);
    Wait(30);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    StartIsp();
}

void CModel11C0::StopSensorIsp02()
{
    {
        // The inner block ends the hold before Close is called; keep Close outside it.
        Hold hold(*this);
        F(kRegRun, 0);
        F(kRegRun, 0);
        S(2, 0x03, 0x01);
        Wait(10);
    }
    Close();
}

// ---- the table models ----

CIspTableModel::CIspTableModel(const isp::IspConstants& constants, const IspTableReadout& readout,
                               const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                               bool openFlagB)
    : CIspFamily(constants, record, deviceId, helperKey, openFlagA, openFlagB), readout_(readout)
{
}

// Looks the line length up by timing bit, speed, readout and packed state, with no arithmetic, so
// packed values need not be double the plain ones. For 0x1138 with the timing bit, speed 1 reduced
// and packed gives 900. Speeds above 2 get one value for all states.
std::uint32_t CIspTableModel::LineLengthIsp(std::uint16_t s) const
{
    if (s > 2) return readout_.otherSpeed;
    return readout_.cells[RecordBit6() ? 1 : 0][s][readoutMode == 0 ? 0 : 1][Packed() ? 1 : 0];
}

// Same division of work as 0x11D0's window, with the offsets and the FPGA's column unit taken from
// the record. The unit divides whole numbers, so a width or offset between steps is rounded down.
void CIspTableModel::SetWindow(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    const IspTableReadout& r = readout_;
    const auto width = static_cast<std::uint16_t>(w / r.unit);
    if (readoutMode == 0) {
        WritePort(SensorCropPage5(w, h, x, y, r.cropRowMargin));
        // Recorded at full readout only; the reduced branch leaves it as it was.
        windowHeight = h;
        WriteFpgaWindow(width, h, r.fullX, r.fullY);
    } else {
        WriteFpgaWindow(width, h, static_cast<std::uint16_t>((x + r.reducedX) / r.unit),
                        static_cast<std::uint16_t>(y + r.reducedY));
    }
}

// Programs the whole window of mode 0 or 1. Any other mode writes nothing, though LineLengthIsp
// treats it as reduced.
void CIspTableModel::ProgramModeFpgaPort()
{
    Hold hold(*this);
    const IspTableReadout& r = readout_;
    if (readoutMode == 0) {
        S(2, 0x0D, 0x00);
        S(5, 0x00, 0x03);
        SetWindow(r.fullWidth, r.fullHeight, 0, 0);
    } else if (readoutMode == 1) {
        S(2, 0x0D, 0x11);
        S(5, 0x00, 0x00);
        SetWindow(r.reducedWidth, r.reducedHeight, 0, 0);
    }
}

// The order counts: clock words, the model's table, packed state, the model's closing words, then
// the readout mode, whose registers are thereby written last. Only after that is register 0x00
// cleared and the FPGA set running.
void CIspTableModel::InitSensor()
{
    Hold hold(*this);
    Wait(30);
    WritePort(kTableClock);
    // The table's known entries only: the unknown ones are never sent.
    const PortWordList& list = readout_.list();
    WritePort(list.head);
    WritePort(list.tail);
    WritePackedState();
    // Follows the table so that a word repeated here replaces the table's value.
    WritePort(readout_.after);
    ProgramModeFpgaPort();
    S(2, 0x00, 0x00);
    Wait(25);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    StartIsp();
}

// Pastes the model number into the class, Constants and Readout names, so a new table model needs
// all three under the same number.
#define ISP_TABLE_MODEL_CTOR(PID)                                                                                      \
    CModel##PID::CModel##PID(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,   \
                             bool openFlagB)                                                                           \
        : CIspTableModel(Constants##PID(), Readout##PID(), record, deviceId, helperKey, openFlagA, openFlagB)          \
    {                                                                                                                  \
    }
ISP_TABLE_MODEL_CTOR(1138)
ISP_TABLE_MODEL_CTOR(111C)
ISP_TABLE_MODEL_CTOR(114C)
#undef ISP_TABLE_MODEL_CTOR

const isp::IspConstants& CModel1138::Constants1138()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = TableConstants("1138", kResolutions1138, 2048, 1536, 6296576, 9802);
        // 2048 x 1536 at two bytes a pixel is 6291456; the buffer adds 5120 bytes.
        i.model.storedFlags = 0x81042449ull;
        i.queryParam[0] = i.queryParam[1] = 50;
        i.windowHeight = 2048;
        return i;
    }();
    return k;
}

// With the timing bit, packing leaves the line unchanged, and the reduced readout has the longer
// line at each speed: 1400 against 1160 at speed 0.
const IspTableReadout& CModel1138::Readout1138()
{
    // [bit 6][speed][mode][packed]; without bit 6 doubled when packed.
    static const IspTableReadout r{
        2048,
        1536,
        1024,
        768,
        4,
        2,
        12,
        4,
        12,
        814,
        {{{{6000, 12000}, {3000, 6000}}, {{4000, 8000}, {2000, 4000}}, {{3200, 6400}, {1600, 3200}}},
         {{{1160, 1160}, {1400, 1400}}, {{840, 840}, {900, 900}}, {{580, 580}, {700, 700}}}},
        660,
        &CModel1174::ListT,
        CModel1174::AfterListT()};
    return r;
}

const isp::IspConstants& CModel114C::Constants114C()
{
    static const isp::IspConstants k = [] {
        // Shares the FPGA identity 9802 with 0x1138 but takes its own colour matrix and white
        // balance gains. The buffer is two bytes a pixel, 10027008, and 5920 more.
        isp::IspConstants i = TableConstants("114C", kResolutions114C, 2448, 2048, 10032928, 9802);
        i.model.colourMatrix = kColourMatrixFpgaB;
        i.model.wbGains = kWBGainFpgaB;
        i.queryParam[0] = 30;
        i.queryParam[1] = 60;
        i.windowHeight = 2448;
        return i;
    }();
    return k;
}

// With the timing bit, packing lengthens only the full readout: speed 0 goes from 1320 to 1840,
// while reduced stays at 1800. Without it, each packed cell is double. The sensor table is this
// model's own, but the words sent after it are the ones 0x1138 uses.
const IspTableReadout& CModel114C::Readout114C()
{
    static const IspTableReadout r{
        2448,
        2048,
        1224,
        1024,
        4,
        2,
        12,
        4,
        12,
        1070,
        {{{{7680, 15360}, {3600, 7200}}, {{5200, 10400}, {2400, 4800}}, {{3840, 7680}, {1800, 3600}}},
         {{{1320, 1840}, {1800, 1800}}, {{920, 1200}, {1220, 1220}}, {{660, 920}, {900, 900}}}},
        660,
        &CModel1172::ListV,
        CModel1174::AfterListT()};
    return r;
}

const isp::IspConstants& CModel111C::Constants111C()
{
    static const isp::IspConstants k = [] {
        // The identity 9482 is the one 0x11C0 also uses, while sizes and buffer equal 0x114C's.
        isp::IspConstants i = TableConstants("111C", kResolutions111C, 2448, 2048, 10032928, 9482);
        i.model.colourMatrix = kColourMatrixFpgaB;
        i.model.wbGains = kWBGainFpgaB;
        // No firmware word: the short trailer, old codes, never the start word.
        i.keepsFirmwareWord = false;
        i.start = {4, 2, 4, 2, false};
        i.temperature = isp::TemperatureLaw::C;
        i.queryParam[0] = 30;
        i.queryParam[1] = 60;
        i.windowHeight = 2448;
        // Replaces the 2.0 that TableConstants sets for the other two table models.
        i.exposure.clockScale = 1.0;
        return i;
    }();
    return k;
}

// With the timing bit, only the full readout has a longer packed line, 656 against 912 at speed 0.
// Without it, packed cells are double except at speed 2 full, where 1890 goes with 3850, so the
// packed column cannot be computed from the plain one. Speeds above 2 use 736, equal to the
// starting line length.
const IspTableReadout& CModel111C::Readout111C()
{
    static const IspTableReadout r{
        2448,
        2048,
        1216,
        1024,
        8,
        2,
        16,
        16,
        14,
        1070,
        {{{{3850, 7700}, {1925, 3850}}, {{2560, 5120}, {1280, 2560}}, {{1890, 3850}, {945, 1890}}},
         {{{656, 912}, {720, 720}}, {{456, 616}, {480, 480}}, {{328, 456}, {360, 360}}}},
        736,
        &CModel10A9::ListU,
        kAfter111C};
    return r;
}
