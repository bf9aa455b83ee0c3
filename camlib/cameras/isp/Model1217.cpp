/*
 * Drives two ISP camera models whose differences lie in a constants record, built once and handed
 * to the CIspFamily base by the constructor. Bring-up and readout change both run through a
 * ProgramMode method that ends by setting the full window for the current readoutMode. The window
 * call stores the height that ShortestFrame reads, so exposure and transfer sizes are right only
 * once the window is set. Methods take a Hold and call others that take it again, so the hold has
 * to nest.
 */
#include "isp/Model1217.h"

#include "cmos/CmosTables.h"
#include "cmos/Model117D.h"
#include "isp/Model113A.h"

using namespace sonycmos;

// Starts as a copy of the 0x111A record, so a change there reaches this camera too unless the
// field is set again below.
const isp::IspConstants& CModel1217::Constants1217()
{
    // The reference sensor of 0x111A, at other clocks, window and flags.
    static const isp::IspConstants k = [] {
        isp::IspConstants i = CModel111A::Constants111A();
        ModelConstants& c = i.model;
        c.name = "1217";
        c.bayer = 1;
        c.storedFlags = 0x83041049ull;
        // No firmware word: the 68-byte trailer is always there and always read.
        i.keepsFirmwareWord = false;
        i.tickDivisor = 100.0;
        i.trailer = {68, 0, true, 12, 20};
        i.lineLength = 1020;
        i.exposure.clockFactor = 43.2;
        i.exposure.capThreshold = 0xFFFFFFF7u;
        return i;
    }();
    return k;
}

CModel1217::CModel1217(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants1217(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

// Speeds above 2 fall back to 1020, the same value the record starts with. Packed transfer doubles
// whatever was chosen: speed 1 without the timing bit in the binned readout gives 1248, or 2496
// packed.
std::uint32_t CModel1217::LineLengthIsp(std::uint16_t s) const
{
    static constexpr std::uint32_t kShort[3] = {1020, 516, 344};
    static constexpr std::uint32_t kLong[3][2] = {{10000, 2560}, {5000, 1248}, {3000, 748}};
    std::uint32_t v = 1020;
    if (s < 3) v = RecordBit6() ? kShort[s] : kLong[s][readoutMode == 0 ? 0 : 1];
    return Packed() ? v * 2 : v;
}

void CModel1217::SetLineLengthIsp08(std::uint16_t s)
{
    Hold hold(*this);
    // A transfer block spans 512 pixels, or 256 when packed. The first word holds the whole blocks
    // in its low byte and the remainder above it, in units of 8 pixels (4 when packed). An
    // unpacked width of 1544 is 3 blocks and 8 pixels over: the word is 0x0103 and the count
    // rounds up to 4.
    const std::uint32_t w = windowWidth;
    std::uint32_t blocks = 0;
    if (Packed()) {
        F(0x5C00, static_cast<std::uint16_t>((((w >> 2) & 0x3F) << 8) | (w >> 8)));
        blocks = w / 256 + ((w & 0xFC) ? 1 : 0);
    } else {
        F(0x5C00, static_cast<std::uint16_t>((((w >> 3) & 0x3F) << 8) | (w >> 9)));
        blocks = w / 512 + ((w & 0x1F8) ? 1 : 0);
    }
    // Total blocks for the frame: 2048 rows of 3072 pixels make 12288 unpacked and 24576 packed.
    // It depends on the stored window and the packed state, so a change of either makes it stale
    // until this method runs again.
    F(0x5E00, static_cast<std::uint16_t>(windowHeight * blocks));
    SetLineLengthIsp(s);
}

void CModel1217::put_Speed(std::uint16_t level, bool force)
{
    // The speed rule is given the method above instead of the plain line-length setter, so the
    // block words are refreshed along with the line length.
    ApplySpeedRule(level, force, [this](std::uint16_t s) { SetLineLengthIsp08(s); });
}

HRESULT CModel1217::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    return Sensor().WriteExposureI2c(ComputeExposure(t, lineLength, ShortestFrame(), Isp().exposure)) ? S_OK : E_FAIL;
}

RoiRect CModel1217::AlignRoi(const RoiRect& in)
{
    const bool m0 = readoutMode == 0;
    const RoiAlignRule rule{8, 2, m0 ? 360 : 176, m0 ? 320 : 160};
    return AlignRoiRule(in, static_cast<std::int32_t>(ResWidth(readoutMode)),
                        static_cast<std::int32_t>(ResHeight(readoutMode)), rule);
}

void CModel1217::SetWindowIsp08(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    // Leaves before the stored width and height change, so an unknown readout keeps the previous
    // window state.
    if (readoutMode > 1) return;
    windowWidth = w;
    windowHeight = h;
    // The sensor counts in full-resolution pixels, its rows down from 4096.
    const unsigned k = readoutMode == 0 ? 1 : 2;
    I(0x31A5, 1);
    I(0x31A4, 1);
    I2cPair(0x319C, k * x);
    // Binned coordinates are doubled first: y = 100 in the binned readout gives 4096 - 200 = 3896.
    // The whole binned window of 1536 x 1024 therefore yields the same sensor values as 3072 x
    // 2048.
    I2cPair(0x31A0, 4096u - k * y);
    I2cPair(0x319E, k * w + 32u);
    I2cPair(0x31A2, k * h + 16u);
    WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, readoutMode == 0 ? 2 : 1, readoutMode == 0 ? 20 : 10);
}

void CModel1217::ProgramModeIsp08()
{
    Hold hold(*this);
    if (readoutMode == 0) {
        F(0xAA00, 0);
        SetWindowIsp08(3072, 2048, 0, 0);
    } else if (readoutMode == 1) {
        F(0xAA00, 1);
        F(0xAC00, 1);
        SetWindowIsp08(1536, 1024, 0, 0);
    }
}

void CModel1217::InitSensorIsp08()
{
    Hold hold(*this);
    Wait(50);
    I(0x3009, 1);
    Wait(20);
    // ProgramModeIsp08 does not write the mode word, so each caller has to send it first.
    F(isp::kRegMode, static_cast<std::uint16_t>(readoutMode));
    Wait(10);
    // The defaults go out before the list and the window, so for a register written more than once
    // the later value stands.
    Commands().WriteSensorDefaults();
    WritePackedState();
    for (const I2cWrite& w : {I2cWrite{0x3004, 0}, I2cWrite{0x3059, 0}, I2cWrite{0x3066, 6}, I2cWrite{0x301B, 30},
                              I2cWrite{0x3015, 0}, I2cWrite{0x3016, 0}, I2cWrite{0x300D, 0}, I2cWrite{0x3059, 0},
                              I2cWrite{0x300E, 0}, I2cWrite{0x300F, 1}, I2cWrite{0x3010, 0}, I2cWrite{0x3101, 48}})
        I(w.reg, w.value);
    ProgramModeIsp08();
    I(0x3000, 6);
    Wait(5);
    I(0x3000, 0);
    Wait(25);
    // No firmware word: the start word goes out whatever the firmware.
    IspEnable();
    IspCodes(2, 2);
    F(isp::kRegIspStart, 1);
}

void CModel1217::SwitchModeIsp08(unsigned index)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    // Set before ProgramModeIsp08, which picks its window and scale from it. Selecting the current
    // readout again returns above and leaves any cropped window as it is.
    readoutMode = index;
    F(kRegRun, 0);
    F(kRegRun, 0);
    F(isp::kRegMode, static_cast<std::uint16_t>(index));
    Wait(10);
    ProgramModeIsp08();
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
}

// ---- 0x116C ----

namespace {
const ModelResolutionEntry kResolutions116C[2] = {{3840, 2160, 1, 1}, {1920, 1080, 2, 1}};
} // namespace

const isp::IspConstants& CModel116C::Constants116C()
{
    static const isp::IspConstants k = [] {
        // Begins from the default-constructed record, not another camera's, so fields left out
        // here keep the defaults of IspConstants.
        isp::IspConstants i;
        ModelConstants& c = i.model;
        c.name = "116C";
        c.resolutions = kResolutions116C;
        c.resolutionCount = 2;
        c.frameBufferSize = 16597504;
        c.maxWidth = 3840;
        c.maxHeight = 2160;
        c.bayer = 1;
        c.storedFlags = 0x81042049ull;
        c.resolutionRows = 2;
        c.maxSpeed = 2;
        c.defaultSpeed = 2;
        c.maxFan = 0;
        c.gainMax = 5000;
        c.exposureMin = 20;
        c.exposureMax = 15000000;
        c.pixelSize = 1.62f;
        c.fpgaId = 10058;
        // The sensor of the CMOS-bridge camera with the same array: its colour data.
        c.colourMatrix = cmos::colour::k117C.matrix;
        c.wbGains = cmos::colour::k117C.whiteBalance;
        c.flagByte = 1;
        i.firmwareLow = 512;
        i.firmwareHigh = 4095;
        i.tickDivisor = 87.274;
        i.temperature = isp::TemperatureLaw::None;
        i.queryParam[0] = 30;
        i.queryParam[1] = 60;
        i.lineLength = 1000;
        // As constructed; the first window writes the real height.
        i.windowHeight = 3840;
        ExposureRule& e = i.exposure;
        e.minimum = 20;
        e.maximum = 15000000;
        e.clockMHz = 48;
        e.minLines = 4;
        e.shutterMargin = 12;
        i.roi = {24, 4, 240, 32};
        return i;
    }();
    return k;
}

CModel116C::CModel116C(const ModelRecord* record, const char* deviceId, const char* helperKey, bool openFlagA,
                       bool openFlagB)
    : CIspFamily(Constants116C(), record, deviceId, helperKey, openFlagA, openFlagB)
{
}

std::uint32_t CModel116C::LineLengthIsp(std::uint16_t s) const
{
    // Rows are speeds 0 to 2, matching maxSpeed. The two columns differ only in the long table,
    // where the second is half the first.
    static constexpr std::uint32_t kShort[3][2] = {{660, 660}, {440, 440}, {330, 330}};
    static constexpr std::uint32_t kLong[3][2] = {{5280, 2640}, {3520, 1760}, {2640, 1320}};
    return LineLengthModeZeroPacked(s, kShort, kLong, 500);
}

HRESULT CModel116C::PutExpoTimeIsp09(std::uint32_t t)
{
    Hold hold(*this);
    // The shutter goes to the sensor in bytes, the frame length to the FPGA in 16-bit halves. A
    // shutter of 1000 is sent as 0xE8 then 0x03; a frame of 70000 as 1 then 4464.
    const ExposureLines x = ComputeExposure(t, lineLength, ShortestFrame(), Isp().exposure);
    // No register hold on this sensor.
    S(0, 0x0C, static_cast<std::uint8_t>(x.shutter & 0xFF));
    S(0, 0x0D, static_cast<std::uint8_t>((x.shutter >> 8) & 0xFF));
    F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    return S_OK;
}

HRESULT CModel116C::PutGainIsp09(std::uint16_t g)
{
    Hold hold(*this);
    const std::uint16_t code = CPortSensorModel::GainCodePort(g, 1.0);
    S(0, 0x0A, static_cast<std::uint8_t>(code & 0xFF));
    // The mask keeps three high bits, so the gain code is 11 bits wide.
    S(0, 0x0B, static_cast<std::uint8_t>((code >> 8) & 7));
    return S_OK;
}

void CModel116C::SetWindowIsp09(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    Hold hold(*this);
    windowHeight = h;
    if (readoutMode == 0) {
        // The whole-array readout crops in the sensor, hence the fixed FPGA offsets below. The
        // height must not exceed 2160, or the unsigned margin v wraps. For h = 1080 and y = 540, v
        // is 540 (0x1C, 0x02) and the halved y is 270 (0x0E, 0x01).
        const unsigned end = x + w + 24u, v = (2160u - h) / 2;
        S(0, 0x38, static_cast<std::uint8_t>(x & 0xFF));
        S(0, 0x39, static_cast<std::uint8_t>((x >> 8) & 0x1F));
        S(0, 0x3A, static_cast<std::uint8_t>(end & 0xFF));
        S(0, 0x3B, static_cast<std::uint8_t>((end >> 8) & 0x1F));
        S(0, 0xE0, static_cast<std::uint8_t>((y >> 1) & 0xFF));
        S(0, 0xE1, static_cast<std::uint8_t>((y >> 9) & 0xF));
        S(0, 0xDE, static_cast<std::uint8_t>(v & 0xFF));
        S(0, 0xDF, static_cast<std::uint8_t>((v >> 8) & 7));
        WriteFpgaWindow(static_cast<std::uint16_t>(w / 6), h, 3, 38);
    } else {
        // The binned readout crops in the FPGA alone, so x and y go into its offsets and no sensor
        // register is touched.
        WriteFpgaWindow(static_cast<std::uint16_t>(w >> 2), h, static_cast<std::uint16_t>((x + 4) >> 2),
                        static_cast<std::uint16_t>(y + 17));
    }
}

void CModel116C::ProgramModeIsp09()
{
    Hold hold(*this);
    F(isp::kRegMode, static_cast<std::uint16_t>(readoutMode));
    const bool full = readoutMode == 0;
    // The readout's table precedes the window, so the crop registers end with the window's values.
    for (const cmos::PortWrite& w : full ? cmos::kPort3840Full : cmos::kPort3840Half) S(w.page, w.reg, w.value);
    SetWindowIsp09(full ? 3840 : 1920, full ? 2160 : 1080, 0, 0);
}

RoiRect CModel116C::AlignRoiIsp09(const RoiRect& in)
{
    if (readoutMode != 0) return RoundRoi(in, 24, 4);
    RoiRect o = AlignRoiRule(in, 3840, 2160, Isp().roi);
    // The sensor's crop is centred on the array: the rows above and below match.
    if (o.top > 2160 - o.bottom)
        o.top = 2160 - o.bottom;
    else
        o.bottom = 2160 - o.top;
    return o;
}

void CModel116C::InitSensorIsp09()
{
    Hold hold(*this);
    Wait(100);
    WritePackedState();
    ProgramModeIsp09();
    cmos::WritePort3840Common(
        readoutMode == 1, [this](std::uint8_t page, std::uint8_t reg, std::uint8_t value) { S(page, reg, value); },
        [this](std::uint32_t ms) { Wait(ms); });
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
    IspEnable();
    IspCodes(IspCode09(), IspCode09());
    if (InFirmwareWindow()) F(isp::kRegIspStart, 1);
}

void CModel116C::SwitchModeIsp09(unsigned index)
{
    Hold hold(*this);
    if (index == readoutMode) return;
    // Must come first, since both the register table and IspCode09 depend on it. With firmware
    // inside the window, going from whole array to binned changes the codes from 4 to 2.
    readoutMode = index;
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, 0);
    ProgramModeIsp09();
    Wait(25);
    // The codes follow the readout: written again for the new one.
    IspCodes(IspCode09(), IspCode09());
    F(kRegRun, 0);
    Wait(10);
    F(kRegRun, kFreeRun);
}
