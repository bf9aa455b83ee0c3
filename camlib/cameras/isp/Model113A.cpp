/*
 * Programs two cameras whose sensors sit on an I2C link beside the FPGA: I() and I2cPair() reach
 * the sensor, F() the FPGA. readoutMode is the shared state that selects register values, window
 * arithmetic, line length and shortest frame, so it has to be set before those bodies run. In mode
 * 0, setting a window stores the height that ShortestFrame() builds on; exposure is then computed
 * from that frame, the line length and the model's rule. Bring-up configures the sensor, starts
 * free run and ends with the ISP. 0x111A can also switch modes in place by repeating most of that
 * sequence.
 */
#include "isp/Model113A.h"

#include "sonycmos/Model1146.h"
#include "sonycmos/Model4008.h"
#include "sonycmos/SensorListHoldC.h"

using namespace sonycmos;

namespace {

const ModelResolutionEntry kResolutions113A[2] = {{2048, 1536, 1, 1}, {1920, 1080, 1, 1}};

const ModelResolutionEntry kResolutions111A[2] = {{3072, 2048, 1, 1}, {1536, 1024, 2, 1}};

// What the two I2C models share: 244 µs at least, the firmware window 512..4095, no
// temperature law.
isp::IspConstants I2cConstants()
{
    isp::IspConstants i;
    ModelConstants& c = i.model;
    c.bayer = 3;
    c.storedFlags = 0x81042049ull;
    // Both resolution tables have two rows, so the count is set here while each model supplies its
    // own table.
    c.resolutionCount = 2;
    c.resolutionRows = 2;
    c.maxSpeed = 2;
    c.defaultSpeed = 2;
    c.maxFan = 0;
    c.exposureMin = 244;
    c.exposureMax = 15000000;
    c.flagByte = 1;
    i.firmwareLow = 512;
    i.temperature = isp::TemperatureLaw::None;
    // The same limits as exposureMin and exposureMax above, held a second time for
    // ComputeExposure; the two pairs have to change together.
    i.exposure.minimum = 244;
    i.exposure.maximum = 15000000;
    i.exposure.minLines = 1;
    return i;
}

} // namespace

// ---- 0x113A ----

const isp::IspConstants& CModel113A::Constants113A()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = I2cConstants();
        ModelConstants& c = i.model;
        c.name = "113A";
        c.resolutions = kResolutions113A;
        c.frameBufferSize = 6296576;
        c.maxWidth = 2048;
        c.maxHeight = 1536;
        c.pixelSize = 2.5f;
        c.fpgaId = 4666;
        // The sensor of 0x4008: its colour data.
        c.colourMatrix = CModel4008::Constants4008().colourMatrix;
        c.wbGains = CModel4008::Constants4008().wbGains;
        i.tickDivisor = 96.002;
        i.start = {4, 4, 1, 1, true};
        i.queryParam[0] = i.queryParam[1] = 50;
        i.lineLength = 330;
        i.windowHeight = 1536;
        // lines = t x f x 27 / L (f by mode); the shortest frame holds while lines < F - 10.
        i.exposure.clockFactor = 1.0;
        i.exposure.clockScale = 27.0;
        i.exposure.shortUpTo = 11;
        i.exposure.shutterMargin = 10;
        i.exposure.capThreshold = 0xFFFFFFF6u;
        i.roi = {8, 4, 400, 320};
        return i;
    }();
    return k;
}

CModel113A::CModel113A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants113A(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel113A::LineLengthIsp(std::uint16_t s) const
{
    static constexpr std::uint32_t kLines[3][2] = {{540, 660}, {390, 510}, {330, 420}};
    const unsigned mode = readoutMode == 0 ? 0 : 1;
    // Levels above 2 fall back to 330 in both modes, and the factor for a cleared bit 6 still
    // applies to that. Level 2 gives 330 or 1650 in mode 0, and 420 or 1680 in mode 1.
    const std::uint32_t v = s < 3 ? kLines[s][mode] : 330;
    return RecordBit6() ? v : v * (mode == 0 ? 5 : 4);
}

HRESULT CModel113A::PutExpoTimeIsp04(std::uint32_t t)
{
    Hold hold(*this);
    // A copy, because the model's constants are shared and const while the factor varies by mode.
    // At level 2 with bit 6 set and t = 10000, mode 0 gives 10000 x 27 / 330 = 818.2 lines and
    // mode 1 gives 10000 x 0.917 x 27 / 420 = 589.5, both before rounding.
    ExposureRule rule = Isp().exposure;
    rule.clockFactor = readoutMode == 0 ? 1.0 : 0.917;
    const ExposureLines x = ComputeExposure(t, lineLength, ShortestFrame(), rule);
    // 0x3001 stays 1 until the shutter bytes and frame words are all out, so one exposure isn't
    // taken up half written; PutGainI2cDbB names the same register for its held write. The shutter
    // goes low byte first and has 17 bits.
    I(0x3001, 1);
    I(0x301E, static_cast<std::uint8_t>(x.shutter & 0xFF));
    I(0x301F, static_cast<std::uint8_t>((x.shutter >> 8) & 0xFF));
    I(0x3020, static_cast<std::uint8_t>((x.shutter >> 16) & 0x01));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    I(0x3001, 0);
    return S_OK;
}

HRESULT CModel113A::PutGainI2cDbB(std::uint16_t g)
{
    return Sensor().WriteHeldI2c({0x3001, 0x3014, 2, 0xFF}, Sensor().GainCodeTenthDb(g)) ? S_OK : E_FAIL;
}

void CModel113A::SetWindowIsp04(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    std::uint16_t fx = 2, fy = 15;
    if (readoutMode == 0) {
        // ShortestFrame() returns windowHeight + 100, so a lower region permits a shorter frame:
        // 1536 rows need 1636 lines.
        windowHeight = h;
        I(0x3036, 12);
        I2cPair(0x303C, x);
        I2cPair(0x3038, y);
        // The sensor window is 32 larger than the image each way, 2080 x 1568 for the full frame.
        // The FPGA then cuts out w x h at the fixed origin 2, 15.
        I2cPair(0x303E, w + 32u);
        I2cPair(0x303A, h + 32u);
    } else {
        // In mode 1 the sensor window isn't touched and the FPGA does the cropping, so the
        // shortest frame stays 1180 whatever h is. x = 16 becomes (16 + 8) / 8 = 3; the division
        // drops remainders, hence the 8-column step in roi.
        windowHeight = 1080;
        fx = static_cast<std::uint16_t>((x + 8) / 8);
        fy = static_cast<std::uint16_t>(y + 19);
    }
    WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, fx, fy);
}

void CModel113A::InitSensorIsp04()
{
    Hold hold(*this);
    const bool m0 = readoutMode == 0;
    I(0x3003, 1);
    Wait(10);
    I(0x3061, m0 ? 0xB1 : 0xA1);
    I(0x3062, 0);
    I(0x316C, 0x2C);
    I(0x316D, m0 ? 10 : 9);
    I(0x3170, m0 ? 0x61 : 0x60);
    I(0x3171, m0 ? 24 : 22);
    Wait(10);
    for (const SensorByteWrite& w : SensorListHoldC()) I(w.reg, w.value);
    WritePackedState();
    // Sent after the common list, so where both name a register these values stand.
    for (const I2cWrite& w : {I2cWrite{0x3005, 2}, I2cWrite{0x300A, 0}, I2cWrite{0x300B, 0}, I2cWrite{0x3130, 0x89},
                              I2cWrite{0x31EB, 0x80}, I2cWrite{0x3010, 1}})
        I(w.reg, w.value);
    F(isp::kRegMode, m0 ? 0 : 1);
    Wait(10);
    I(0x3007, m0 ? 0x41 : 0x11);
    I(0x3009, m0 ? 0 : 1);
    // Each mode starts with its whole window, which also stores the windowHeight that the first
    // exposure relies on.
    if (m0)
        SetWindowIsp04(2048, 1536, 0, 0);
    else
        SetWindowIsp04(1920, 1080, 0, 0);
    I(0x3000, 0);
    Wait(25);
    I(0x3044, 0xF5);
    Wait(3);
    I(0x3044, 0xB5);
    Wait(30);
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    StartIsp();
}

void CModel113A::StopSensorIsp04()
{
    {
        // Free run ends before the sensor gets its 0x3003 write, and the block closes so that this
        // Hold is gone when Close() runs.
        Hold hold(*this);
        F(kRegRun, 0);
        Wait(10);
        F(kRegRun, 0);
        I(0x3003, 1);
        Wait(10);
    }
    Close();
}

// ---- 0x111A ----

const isp::IspConstants& CModel111A::Constants111A()
{
    static const isp::IspConstants k = [] {
        isp::IspConstants i = I2cConstants();
        ModelConstants& c = i.model;
        c.name = "111A";
        c.resolutions = kResolutions111A;
        c.frameBufferSize = 12590080;
        c.maxWidth = 3072;
        c.maxHeight = 2048;
        c.pixelSize = 2.4f;
        c.fpgaId = 8971;
        // The reference model's sensor: its colour data.
        c.colourMatrix = CModel1146::Constants1146().colourMatrix;
        c.wbGains = CModel1146::Constants1146().wbGains;
        // The start codes aren't set for this model: WriteModeCodes() chooses them by readout mode
        // and firmware.
        i.tickDivisor = 91.638;
        i.queryParam[0] = i.queryParam[1] = 30;
        i.lineLength = 1008;
        i.windowHeight = 2048;
        i.exposure.clockFactor = 30.857;
        i.exposure.shortUpTo = 8;
        i.exposure.shutterMargin = 8;
        i.exposure.capThreshold = 0xFFFFFFF8u;
        i.roi = {8, 2, 360, 320};
        i.bottomUp = false;
        return i;
    }();
    return k;
}

CModel111A::CModel111A(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants111A(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel111A::LineLengthIsp(std::uint16_t s) const
{
    // With bit 6 the packed state matters in mode 0 alone: level 2 gives 480, or 600 packed, and
    // 360 in mode 1. Without it both modes double, 2880 to 5760 and 720 to 1440.
    if (s > 2) return 2000;
    // [speed][mode], with bit 6 (mode 0 packed in the third column) and without it.
    static constexpr std::uint32_t kShort[3][3] = {{960, 720, 1200}, {720, 480, 900}, {480, 360, 600}};
    static constexpr std::uint32_t kLong[3][2] = {{5760, 1440}, {3880, 1000}, {2880, 720}};
    const unsigned mode = readoutMode == 0 ? 0 : 1;
    if (!RecordBit6()) return Packed() ? kLong[s][mode] * 2 : kLong[s][mode];
    return mode == 0 && Packed() ? kShort[s][2] : kShort[s][mode];
}

HRESULT CModel111A::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    // A failed I2C transfer becomes E_FAIL. The shortest frame is windowHeight0 + 80 in mode 0, so
    // 2128 lines at full height, and a fixed 2200 in mode 1.
    return Sensor().WriteExposureI2c(ComputeExposure(t, lineLength, ShortestFrame(), Isp().exposure)) ? S_OK : E_FAIL;
}

void CModel111A::SetWindowIsp07(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    if (readoutMode == 0) {
        I(0x31A5, 1);
        I(0x31A4, 1);
        I2cPair(0x319C, x);
        // Early firmware reads the whole height from the top.
        const unsigned row = h == 2048 && firmwareRevision_ <= 49 ? y + 8u : 4088u - y;
        // The row normally counts down from 4088, so y = 100 gives 3988. The early-firmware form
        // applies at the full 2048 rows, where y = 0 gives 8.
        I2cPair(0x31A0, row);
        I2cPair(0x319E, w + 16u);
        I2cPair(0x31A2, h + 16u);
        // Each mode remembers its own size, so a window set in mode 1 leaves the height behind
        // mode 0's shortest frame alone.
        windowWidth0 = w;
        windowHeight0 = h;
        windowHeight = h;
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, 2, 24);
    } else {
        windowWidth1 = w;
        windowHeight1 = h;
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 8), h, static_cast<std::uint16_t>((x + 8) / 8),
                        static_cast<std::uint16_t>(y + 20));
    }
}

void CModel111A::ProgramModeIsp07()
{
    Hold hold(*this);
    const bool m0 = readoutMode == 0;
    F(isp::kRegMode, m0 ? 0 : 1);
    Wait(10);
    I(0x300D, m0 ? 2 : 5);
    I(0x300E, m0 ? 0 : 35);
    I(0x3010, m0 ? 0 : 1);
    I(0x3101, 48);
    I(0x300F, 1);
    // Programming a mode drops any region set earlier: the window returns to the whole readout at
    // 0, 0.
    if (m0)
        SetWindowIsp07(3072, 2048, 0, 0);
    else
        SetWindowIsp07(1536, 1024, 0, 0);
}

void CModel111A::SensorSequence07(bool reapplyGain)
{
    Hold hold(*this);
    I(0x3009, 1);
    Wait(20);
    Commands().WriteSensorDefaults();
    WritePackedState();
    // 0x3007 is set at the head of this list and cleared after the mode and gain writes, so it
    // encloses them.
    for (const I2cWrite& w : {I2cWrite{0x3007, 1}, I2cWrite{0x3004, 1}, I2cWrite{0x3059, 18}, I2cWrite{0x3066, 6},
                              I2cWrite{0x301B, 30}, I2cWrite{0x3015, 0}, I2cWrite{0x3016, 0}})
        I(w.reg, w.value);
    ProgramModeIsp07();
    // A switch has just written the sensor defaults again, so the gain in use has to be sent once
    // more; the bring-up passes false.
    if (reapplyGain) ApplyGain();
    I(0x3007, 0);
    I(0x3000, 6);
    Wait(3);
    I(0x3000, 0);
    Wait(25);
}

void CModel111A::WriteModeCodes()
{
    if (readoutMode == 0)
        IspCodes(4, 2);
    else
        IspCodes(2, 4);
    // Inside the firmware window this later pair replaces the first, so mode 1 ends with 4 and 2
    // as well. It has to stay last.
    if (InFirmwareWindow()) IspCodes(4, 2);
}

void CModel111A::StartIspIsp07()
{
    Hold hold(*this);
    IspEnable();
    WriteModeCodes();
    if (InFirmwareWindow()) F(isp::kRegIspStart, 1);
}

void CModel111A::InitSensorIsp07()
{
    Hold hold(*this);
    Wait(30);
    SensorSequence07(false);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
    StartIspIsp07();
}

void CModel111A::SwitchModeIsp07(unsigned index)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    // Changed before the calls below, which choose their codes, registers and window by
    // readoutMode.
    readoutMode = index;
    WriteModeCodes();
    SensorSequence07(true);
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
}
