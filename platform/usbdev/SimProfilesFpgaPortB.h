// Simulated-camera profiles of the second half of the Sony-CMOS FPGA-port model group: each
// builds on the group's profile of the same sensor board (identity, temperature bytes, the
// bSystemInit hold) and brings its own frame rule.
#pragma once

#include <cstdint>

#include "usbdev/SimProfilesFpgaPort.h"

namespace usbdev {

bool IsFpgaPortGroupSimB(std::uint16_t productId);
SimProfile FpgaPortGroupSimProfileB(std::uint16_t productId);
void RegisterFpgaPortGroupSimProfilesB();
// The shared layer of a camera plugged from one of these profiles (null for others); use it
// under the camera's lock.
FpgaPortSimState* FpgaPortSimB(SimCamera& camera);
// An edge on the external trigger input of the 1440 x 1080 model with I/O lines: one frame
// when the camera waits for triggers from source 0.
void InjectExternalTriggerEdge(SimCamera& camera);

} // namespace usbdev
