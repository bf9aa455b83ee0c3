#include "isp/Model1217.h"

#include "isp/Model113A.h"

using namespace sonycmos;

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
    const std::uint32_t w = windowWidth;
    std::uint32_t blocks = 0;
    if (Packed()) {
        F(0x5C00, static_cast<std::uint16_t>((((w >> 2) & 0x3F) << 8) | (w >> 8)));
        blocks = w / 256 + ((w & 0xFC) ? 1 : 0);
    } else {
        F(0x5C00, static_cast<std::uint16_t>((((w >> 3) & 0x3F) << 8) | (w >> 9)));
        blocks = w / 512 + ((w & 0x1F8) ? 1 : 0);
    }
    F(0x5E00, static_cast<std::uint16_t>(windowHeight * blocks));
    SetLineLengthIsp(s);
}

void CModel1217::put_Speed(std::uint16_t level, bool force)
{
    ApplySpeedRule(level, force, [this](std::uint16_t s) { SetLineLengthIsp08(s); });
}

HRESULT CModel1217::put_ExpoTime(std::uint32_t t)
{
    Hold hold(*this);
    return WriteExposureI2c(ComputeExposure(t, lineLength, ShortestFrame(), Isp().exposure)) ? S_OK : E_FAIL;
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
    if (readoutMode > 1) return;
    windowWidth = w;
    windowHeight = h;
    // The sensor counts in full-resolution pixels, its rows down from 4096.
    const unsigned k = readoutMode == 0 ? 1 : 2;
    auto pair = [this](std::uint16_t reg, unsigned v) {
        I(reg, static_cast<std::uint8_t>(v & 0xFF));
        I(static_cast<std::uint16_t>(reg + 1), static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    I(0x31A5, 1);
    I(0x31A4, 1);
    pair(0x319C, k * x);
    pair(0x31A0, 4096u - k * y);
    pair(0x319E, k * w + 32u);
    pair(0x31A2, k * h + 16u);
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
    F(isp::kRegMode, static_cast<std::uint16_t>(readoutMode));
    Wait(10);
    WriteSensorDefaults();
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
    readoutMode = index;
    F(kRegRun, 0);
    F(kRegRun, 0);
    F(isp::kRegMode, static_cast<std::uint16_t>(index));
    Wait(10);
    ProgramModeIsp08();
    F(kRegRun, 0);
    F(kRegRun, kFreeRun);
}
