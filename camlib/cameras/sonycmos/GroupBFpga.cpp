// Bodies of the second group's FPGA-port and Panasonic-SPI models that more than one family
// runs.
#include "sonycmos/SensorListFpgaPortJ.h"
#include "sonycmos/SonyCmosModel.h"

using namespace sonycmos;

HRESULT CSonyCmosModel::PutFanLevelFpgaA(std::uint16_t level)
{
    Hold hold(*this);
    F(0x0C00, level);
    return 0;
}

BOOL CSonyCmosModel::InitSensorFpgaPortJ()
{
    Hold hold(*this);
    BOOL last = TRUE;
    for (const PortWord& w : kSensorListFpgaPortJ) last = S(w.page, w.reg, w.value);
    return last;
}
