// Simulated-camera profiles of the Sony-CMOS models whose sensor is programmed in its SPI
// address space through the FPGA sensor port (0x4002, 0x1233), on the FPGA-port group's
// board: identity 0x1200, frames while the run word is non-zero and the sensor is out of
// standby.
#pragma once

#include <cstdint>

#include "usbdev/SimProfilesFpgaPort.h"

namespace usbdev {

bool IsSonySpiSim(std::uint16_t productId);
SimProfile SonySpiSimProfile(std::uint16_t productId);
void RegisterSonySpiSimProfiles();

} // namespace usbdev
