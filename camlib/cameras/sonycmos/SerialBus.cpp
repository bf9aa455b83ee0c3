#include "sonycmos/SerialBus.h"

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
