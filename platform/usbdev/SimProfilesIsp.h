// Simulated-camera profiles of the Sony-CMOS cameras with an on-camera ISP: identity and
// firmware word, the FPGA window in the model's units, the ISP trailer (AE and AWB sums,
// the tick counter and the frame counter), the sensor temperature bytes and request 40,
// and request 219 (whole sensor tables).
#pragma once

#include <cstdint>
#include <optional>

#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesSonyCmos.h"

namespace usbdev {

// What a test sets on a camera plugged from one of these profiles.
struct IspSimState {
    std::uint64_t frames = 0; // frames started (the next frame's counter)
    std::uint16_t rawTemperature = 0;
    std::uint16_t latchedTemperature = 0;
    bool failLowByte = false, failHighByte = false;
    // Request 40: degrees as the sensor reports them, or a failure.
    std::optional<float> sensorDegrees = 25.0f;
    // Frames skipped by the camera (the counter jumps by one more after each).
    std::uint32_t skipEvery = 0;
    // The identity word reads 0 until this virtual time (milliseconds); a never-matching
    // camera sets the FPGA word itself.
    std::uint64_t identityFromMs = 0;
    // Cameras without a run word in their bring-up: the run held.
    bool halted = true;
    // The sensor registers of the cameras on the Panasonic SPI link.
    PanasSimState panas;
};

bool IsIspSim(std::uint16_t productId);
SimProfile IspSimProfile(std::uint16_t productId);
// Registers both rows of every ISP model with the simulator (idempotent).
void RegisterIspSimProfiles();
// The layer of a camera plugged from one of these profiles (null for others); use it under
// the camera's lock (SimCamera::WithLock).
IspSimState* IspSim(SimCamera& camera);
// The ISP trailer's measurement sums (AE, then AWB red, green, blue, from the FPGA's window
// words) at its start, the rest of it zero.
void WriteIspTrailerSums(const SimCamera& camera, const SimFrameGeometry& geometry, const SimFrameRows& rows,
                         std::uint8_t* trailer);
// The ticks a camera counting at `divisorMHz` shows at `microseconds` (the inverse of the
// model's conversion, rounded up so that the model reads the same microsecond back).
std::uint64_t IspSimTicks(std::uint64_t microseconds, double divisorMHz);

} // namespace usbdev
