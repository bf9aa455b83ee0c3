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
    // Each write replaces the answer, so the result is that of the final write, or TRUE for an
    // empty list.
    BOOL last = TRUE;
    for (const PortWord& w : kSensorListFpgaPortJ) last = S(w.page, w.reg, w.value);
    return last;
}

void CSonyCmosModel::StopSensorFpgaA()
{
    {
        // The inner scope ends the hold before Close runs.
        Hold hold(*this);
        Trigger(0);
        S(2, 0x00, 0x01);
        F(0x0C00, 0);
    }
    Close();
}

HRESULT CSonyCmosModel::PutBlackLevelFpgaA(std::uint16_t level, unsigned shift8Bit)
{
    // In 8-bit mode a level of 10 with a shift of 4 is written as 160.
    Sensor().WriteInHold(HeldRegisterPair{2, 0x0C, 4, 0x58},
                         static_cast<std::uint32_t>(Hbd() ? level : level << shift8Bit));
    return 0;
}
