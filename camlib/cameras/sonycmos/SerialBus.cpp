/*
 * Holds the steps that several serial-bus models share: waiting for a sensor to answer, opening
 * and stopping the camera, and writing multi-byte sensor values. WriteHeldSensorValues wraps
 * WriteSensorValues in a sensor hold register so that a group takes effect together. Neither takes
 * the model's Hold, which is left to the caller.
 */
#include "sonycmos/SerialBus.h"

#include <vector>

namespace sonycmos {

void SetExposureRange(ModelConstants& k, const ExposureRange& range)
{
    k.exposureMin = range.minimum;
    k.exposureMax = range.maximum;
    k.exposureDefault = range.defaultValue;
}

} // namespace sonycmos

HRESULT CSonyCmosModel::TriggerI2cF(std::uint16_t frames)
{
    Hold hold(*this);
    F(sonycmos::kRegRun, 0);
    // The run word needs the pause to settle before it takes a count.
    Wait(10);
    return F(sonycmos::kRegRun, frames) ? S_OK : E_FAIL;
}

void CSonyCmosModel::DefaultParamsSerialBus(ParameterSet* record)
{
    DefaultParams(record, sonycmos::kSerialBusDefaultSpeed, 1);
}

// Reads every probe register in each round until all match or 2 seconds have passed. The time is
// checked after a round, so at least one is made. The read's result and status are ignored; only
// the values count, and as the buffer starts at zero, a non-zero expected value is the stronger
// proof.
bool CSonyCmosModel::ProbeSensor(std::initializer_list<sonycmos::I2cWrite> probe)
{
    Hold hold(*this);
    std::vector<std::uint8_t> last(probe.size(), 0);
    const std::uint64_t start = GetTickCount64();
    for (;;) {
        bool all = true;
        std::size_t k = 0;
        for (const sonycmos::I2cWrite& r : probe) {
            std::uint8_t status = 0;
            Commands().bFX3ReadSonyI2C(r.reg, &last[k], &status);
            all = all && last[k] == r.value;
            ++k;
        }
        if (all) return true;
        if (GetTickCount64() - start > 2000) return false;
        Wait(30);
    }
}

bool CSonyCmosModel::OpenDeviceWhen(const std::function<bool()>& ready, bool systemInit)
{
    {
        Hold hold(*this);
        // A camera that is already open skips both the readiness test and AfterOpen.
        if (IsOpen()) return true;
        if (!Open(systemInit)) return false;
        if (!ready()) {
            // Nothing of a camera that never became ready stays open.
            Close();
            return false;
        }
        SetOpenFlag(true);
    }
    // Called after the block has ended, so the Hold is no longer taken by this method.
    AfterOpen();
    return true;
}

void CSonyCmosModel::SetHbdTransferBridge(bool on)
{
    Hold hold(*this);
    Commands().bFX2WriteSonyBitdepth(0, on ? 1 : 0);
    // Forced at the same level because the line length can depend on the depth, as it does in
    // CModel4008::LineLengthFx2B.
    put_Speed(speedLevel, true);
}

// ---- the sensor-timed models ----

namespace sonycmos {

void WriteSensorValues(CEzusb& bus, std::initializer_list<SensorValue> values)
{
    for (const SensorValue& v : values)
        for (std::uint8_t k = 0; k < v.bytes; ++k) {
            // Low byte first, with the mask on the last byte only: 13440 = 0x3480 at 0x301B puts
            // 0x80 there and 0x34 in 0x301C.
            const auto byte = static_cast<std::uint8_t>((v.value >> (8 * k)) & 0xFF);
            bus.Commands().bFX3WriteSonyI2C(static_cast<std::uint16_t>(v.reg + k),
                                            k + 1 == v.bytes ? byte & v.highMask : byte);
        }
}

BOOL WriteHeldSensorValues(CEzusb& bus, std::uint16_t hold, std::initializer_list<SensorValue> values,
                           const std::function<void()>& beforeRelease)
{
    bus.Commands().bFX3WriteSonyI2C(hold, 1);
    WriteSensorValues(bus, values);
    if (beforeRelease) beforeRelease();
    // Only the release is reported; a failed value write before it goes unseen by the caller.
    return bus.Commands().bFX3WriteSonyI2C(hold, 0);
}

void StopByReset(CSonyCmosModel& model, std::uint32_t pauseMs)
{
    CSonyCmosModel::Hold hold(model);
    model.Commands().bFX3WriteSonyI2C(0x3003, 1);
    Sleep(pauseMs);
    model.Close();
}

} // namespace sonycmos
