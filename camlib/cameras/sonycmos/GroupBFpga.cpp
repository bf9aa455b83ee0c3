// Bodies of the second group's FPGA-port and Panasonic-SPI models that more than one family
// runs.
#include "sonycmos/SonyCmosModel.h"

using namespace sonycmos;

HRESULT CSonyCmosModel::PutFanLevelFpgaA(std::uint16_t level)
{
    Hold hold(*this);
    F(0x0C00, level);
    return 0;
}
