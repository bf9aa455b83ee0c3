// Simulated-camera profiles of the Sony-CMOS FPGA-port models 0x11E0, 0x11D2, 0x124D,
// 0x1249, 0x1245 and 0x1241 (each with its USB2.0 row).
#pragma once

#include <cstdint>

#include "usbdev/SimCamera.h"

namespace usbdev {

// The profile of one product id of these models (first or USB2.0 row).
SimProfile SonyCmosSimProfile(std::uint16_t productId);
// Registers the twelve product ids with the simulator (idempotent).
void RegisterSonyCmosSimProfiles();

} // namespace usbdev
