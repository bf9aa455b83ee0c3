// The sensor and FPGA writes the Sony-CMOS models share, each inside the model's hold.
#include "sonycmos/SonyCmosModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/LibraryEntry.h"
#include "sonycmos/ModeTablesI2c.h"
#include "sonycmos/SerialBus.h"

using namespace sonycmos;

// The word is a signed count of tenths, so 0xFFCE reads as -50, or -5.0 degrees. 0xFFFF is
// reserved as the failure mark and is never handed out as a temperature. With `prime`, the
// register is written twice before the read, each write followed by the optional pause.
HRESULT SonySensorWrites::ReadTemperatureWord(std::int16_t* tenths, bool prime, std::uint32_t primePauseMs)
{
    CSonyCmosModel::Hold hold(m_);
    if (prime) {
        for (int i = 0; i < 2; ++i) {
            m_.F(kRegTemperature, 0);
            if (primePauseMs) m_.Wait(primePauseMs);
        }
    }
    std::uint16_t word = 0xFFFF;
    // A failed read is set back to 0xFFFF, so whatever the call left in the word cannot pass for a
    // reading.
    if (!m_.Commands().bFX2ReadFPGAV2(kRegTemperature, &word)) word = 0xFFFF;
    if (word == 0xFFFF) return E_FAIL;
    if (tenths) *tenths = static_cast<std::int16_t>(word);
    return S_OK;
}

// `version` is left untouched on failure and may be null when only the success of the read
// matters.
HRESULT SonySensorWrites::ReadFpgaVersionWord(std::uint16_t* version)
{
    std::uint16_t v = 0;
    if (!m_.Commands().bFX2ReadFPGAV2(0xFEFF, &v)) return E_FAIL;
    if (version) *version = v;
    return S_OK;
}

// Pulses the latch register high and then low, with 1 ms after each edge. The result is 0 even if
// a write fails.
int SonySensorWrites::IspResetLatch()
{
    CSonyCmosModel::Hold hold(m_);
    m_.F(kRegLatch, 1);
    m_.Wait(1);
    m_.F(kRegLatch, 0);
    m_.Wait(1);
    return 0;
}

// The opposite polarity to IspResetLatch: the register goes to 0 first and is left at 1.
int SonySensorWrites::IspResetE800()
{
    CSonyCmosModel::Hold hold(m_);
    m_.F(0xE800, 0);
    m_.Wait(1);
    m_.F(0xE800, 1);
    m_.Wait(1);
    return 0;
}

int SonySensorWrites::IspSetModeB600(std::uint8_t mode)
{
    CSonyCmosModel::Hold hold(m_);
    m_.F(kRegModeB600, mode);
    return 0;
}

int SonySensorWrites::IspSetModeEA00(std::uint8_t mode)
{
    CSonyCmosModel::Hold hold(m_);
    m_.F(kRegModeEA00, mode);
    return 0;
}

// The gain is limited to 100..5000 percent and turned into tenths of a decibel, with a factor of
// 1.42 and an offset of 3 dB that almost cancel. 100 percent gives 0.46, cut to 0; 200 gives 60;
// 5000 gives 340 = 0x154, sent as 0x54 and 1, so the code always fits the nine bits written. The
// return value reflects only the write that releases 0x3007.
HRESULT SonySensorWrites::PutGainI2c(std::uint16_t percent)
{
    CSonyCmosModel::Hold hold(m_);
    const double g = std::clamp<double>(percent, 100, 5000);
    const auto x = static_cast<std::int32_t>((20.0 * std::log10(g * 1.42 / 100.0) - 3.0) * 10.0);
    const auto code = static_cast<std::uint32_t>(std::max(x, 0));
    m_.I(0x3007, 1);
    m_.I(0x301F, static_cast<std::uint8_t>(code & 0xFF));
    m_.I(0x3020, static_cast<std::uint8_t>((code >> 8) & 1));
    return m_.I(0x3007, 0) ? S_OK : E_FAIL;
}

// Callers such as WriteExposureI2c already have the model's Hold when they get here, so Hold has
// to nest.
BOOL SonySensorWrites::WriteHeldI2c(const I2cHeldValue& at, std::uint32_t value)
{
    CSonyCmosModel::Hold hold(m_);
    return WriteHeldSensorValues(m_, at.hold, {{at.reg, value, at.bytes, at.highMask}});
}

HRESULT SonySensorWrites::SetGainTenthDbI2c(std::uint16_t g, const I2cHeldValue& at)
{
    return WriteHeldI2c(at, GainCodeTenthDb(g)) ? S_OK : E_FAIL;
}

// The sensor's hold is released before the frame words go to the FPGA, so shutter and frame are
// not latched as one group; WriteShutterAndFrameI2c keeps them together. A frame of 0x12345 is
// sent as 1 and 0x2345, and only the low word's write decides the result.
BOOL SonySensorWrites::WriteExposureI2c(const ExposureLines& e, const I2cHeldValue& shutter)
{
    CSonyCmosModel::Hold hold(m_);
    WriteHeldI2c(shutter, e.shutter);
    m_.F(kRegFrameHigh, static_cast<std::uint16_t>(e.frame >> 16));
    return m_.F(kRegFrameLow, static_cast<std::uint16_t>(e.frame & 0xFFFF));
}

BOOL SonySensorWrites::WriteShutterAndFrameI2c(const ExposureLines& e, const I2cHeldValue& shutter)
{
    CSonyCmosModel::Hold hold(m_);
    // The frame words go out in the callback, after the shutter bytes and before the hold is
    // released. Their own results are dropped; the caller sees that of the release.
    return WriteHeldSensorValues(m_, shutter.hold, {{shutter.reg, e.shutter, shutter.bytes, shutter.highMask}}, [&] {
        m_.F(kRegFrameHigh, static_cast<std::uint16_t>(e.frame >> 16));
        m_.F(kRegFrameLow, static_cast<std::uint16_t>(e.frame & 0xFFFF));
    });
}

HRESULT SonySensorWrites::PutGainI2cP(std::uint16_t percent)
{
    // The mask leaves a ten-bit code, which is enough: even 65535 percent gives only 563.
    return SetGainTenthDbI2c(percent, I2cHeldValue{0x3001, 0x3014, 2, 0x03});
}

HRESULT SonySensorWrites::PutBlackLevelI2cP(std::uint16_t level)
{
    // The register pair keeps nine bits, so a level may reach 511 with Hbd() but only 127 without
    // it, where it is multiplied by 4 (127 * 4 = 508).
    const std::uint32_t v = m_.Hbd() ? level : level * 4u;
    WriteHeldI2c(I2cHeldValue{0x3001, 0x300A, 2, 0x01}, v);
    return S_OK;
}

// The low byte goes to `reg` and the masked high byte to the next register, both between the
// hold's 1 and 0 so that the sensor does not use a half-written value.
void SonySensorWrites::WriteInHold(const HeldRegisterPair& at, std::uint32_t value)
{
    CSonyCmosModel::Hold hold(m_);
    m_.S(at.holdPage, at.holdReg, 0x01);
    m_.S(at.page, at.reg, static_cast<std::uint8_t>(value & 0xFF));
    m_.S(at.page, static_cast<std::uint8_t>(at.reg + 1), static_cast<std::uint8_t>((value >> 8) & at.highMask));
    m_.S(at.holdPage, at.holdReg, 0x00);
}

void SonySensorWrites::WriteShutterAndFrame(const ShutterRegisters& at, const ExposureLines& x)
{
    CSonyCmosModel::Hold hold(m_);
    m_.S(at.holdPage, at.holdReg, 0x01);
    for (std::uint8_t i = 0; i < at.bytes; ++i) {
        // The last byte keeps only its low four bits, so three bytes carry 20 bits: 0x12345 is
        // sent as 0x45, 0x23, 0x01. With two bytes the shutter has to fit in 12 bits.
        const auto b = static_cast<std::uint8_t>((x.shutter >> (8 * i)) & (i + 1 == at.bytes ? 0x0F : 0xFF));
        m_.S(at.page, static_cast<std::uint8_t>(at.reg + i), b);
    }
    m_.F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    m_.F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
    m_.S(at.holdPage, at.holdReg, 0x00);
}

std::uint32_t SonySensorWrites::GainCodeTenthDb(std::uint16_t g)
{
    // A gain of 0 counts as 100 percent, and anything below 100 has a negative logarithm and ends
    // as code 0. 200 percent gives 60.2, cut to 60.
    const double code = std::log10((g ? g : 100) / 100.0) * 20.0 * 10.0;
    return static_cast<std::uint32_t>(std::max(0.0, code));
}

HRESULT SonySensorWrites::SetGainTenthDb(std::uint16_t g, const HeldRegisterPair& at)
{
    WriteInHold(at, GainCodeTenthDb(g));
    return S_OK;
}

HRESULT SonySensorWrites::GetTemperatureP(std::int16_t* tenths)
{
    // The test below is written as a negated "less than" so that a NaN is refused too. A good
    // reading is cut to whole tenths: 25.5 degrees becomes 255.
    const float degrees = m_.Commands().ReadTemperature();
    // The transport answers 2^31 for a request that failed.
    if (!(degrees < 2147483648.0f)) return E_FAIL;
    if (tenths) *tenths = static_cast<std::int16_t>(degrees * 10.0f);
    return S_OK;
}

HRESULT SonySensorWrites::PutGainReciprocal(std::uint16_t g, bool integerQuotient)
{
    CSonyCmosModel::Hold hold(m_);
    if (g == 0) g = 100;
    // Both forms compute 2048 * (1 - 100 / g) but round differently: at 300 percent the integer
    // quotient 682 gives 1366, while the floating form gives 1365. The minimum keeps the integer
    // form at 0 for gains below 100; the floating form expects at least 100.
    const auto code = integerQuotient ? 2048u - std::min<std::uint32_t>(2048u, 204800u / g)
                                      : static_cast<std::uint32_t>((1.0 - 100.0 / g) * 2048.0);
    m_.S(0, 0x09, static_cast<std::uint8_t>(code & 0xFF));
    m_.S(0, 0x0A, static_cast<std::uint8_t>((code >> 8) & 0x07));
    return S_OK;
}

void SonySensorWrites::WriteSensorCropPage5(std::uint16_t w, std::uint16_t h, std::uint16_t x, std::uint16_t y)
{
    CSonyCmosModel::Hold hold(m_);
    for (const sonycmos::PortWord& c : sonycmos::SensorCropPage5(w, h, x, y)) m_.S(c.page, c.reg, c.value);
}

HRESULT SonySensorWrites::SetBlackLevelPage0(std::uint16_t v)
{
    CSonyCmosModel::Hold hold(m_);
    const auto w = static_cast<std::uint32_t>(m_.Hbd() ? v >> 2 : v << 2);
    m_.S(0, 0x45, static_cast<std::uint8_t>(w & 0xFF));
    return 0;
}

// Sends 16 bits of shutter but 32 bits of frame, so the shutter must stay below 65536. No sensor
// hold register is written here.
void SonySensorWrites::WriteShutterPage0(const ExposureLines& x)
{
    CSonyCmosModel::Hold hold(m_);
    m_.S(0, 0x0B, static_cast<std::uint8_t>(x.shutter & 0xFF));
    m_.S(0, 0x0C, static_cast<std::uint8_t>((x.shutter >> 8) & 0xFF));
    m_.F(kRegFrameHigh, static_cast<std::uint16_t>(x.frame >> 16));
    m_.F(kRegFrameLow, static_cast<std::uint16_t>(x.frame & 0xFFFF));
}

void SonySensorWrites::SendSensorTable(std::uint8_t request, std::span<const sonycmos::I2cWrite> entries)
{
    std::vector<std::uint8_t> wire = sonycmos::EncodeModeTable(entries);
    // The whole table travels in one request. A failure is only traced, and only when tracing is
    // on, so the caller cannot learn of it.
    if (!m_.VenReq({0, request, 0, 0}, wire.data(), static_cast<std::uint32_t>(wire.size()), nullptr) && TraceOn(0x300))
        PrintMessage("%s: error", "SendSensorTable");
}
