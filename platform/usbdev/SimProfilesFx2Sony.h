// Simulated-camera profiles of the FX2 Sony-sensor models: the controller's sensor request
// (request 11 at 0x1000 + register) writes the sensor's own 8-bit registers, 0x2000 and
// 0x0200 carry the readout mode and the sample width, and the sensor paces the whole readout
// by its line length (registers 7-8) and frame length (9-11).
#pragma once

#include <array>
#include <cstdint>

#include "usbdev/SimCamera.h"

namespace usbdev {

// The sensor side of such a camera, read by a test under the camera's lock.
struct Fx2SonySimState {
    std::array<std::uint8_t, 256> reg{};
    // Request 37 (the sensor reset) came since the last look.
    int resets = 0;
    // The register written last, and whether a stop came since register 0 last started frames.
    std::uint8_t last = 0;
    bool stopped = false;
};

bool IsFx2SonySim(std::uint16_t productId);
SimProfile Fx2SonySimProfile(std::uint16_t productId);
void RegisterFx2SonySimProfiles();
// The sensor state of a camera plugged from one of these profiles (null for others).
Fx2SonySimState* Fx2SonySim(SimCamera& camera);

} // namespace usbdev
