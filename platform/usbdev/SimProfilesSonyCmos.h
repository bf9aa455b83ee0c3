// Simulated-camera profiles of the Sony-CMOS FPGA-port models 0x11E0, 0x11D2, 0x1114, 0x124D,
// 0x1249, 0x1245, 0x1241, 0x1071, 0x1070 and 0x1072, of the I2C mode-table models 0x11FD
// and 0x121A, and of the Panasonic-SPI models 0x106D, 0x106B, 0x11F6 and 0x11EA (each with
// its USB2.0 row).
// Also the Panasonic-SPI models of the second group: 0x1104, 0x1102, 0x1184, 0x1182, 0x11F0,
// 0x1215, 0x1213, 0x11F4 and 0x11F2, 0x1158, 0x107D, 0x107C and 0x3016, 0x1064 and 0x1063, 0x1168 and 0x11C8.
#pragma once

#include <cstdint>
#include <map>

#include "usbdev/SimCamera.h"

namespace usbdev {

// The profile of one product id of these models (first or USB2.0 row).
SimProfile SonyCmosSimProfile(std::uint16_t productId);
// Registers the product ids with the simulator (idempotent).
void RegisterSonyCmosSimProfiles();

// The Panasonic-SPI models' layer: the 10-bit sensor registers the SPI link writes (two
// request-11 halves make one write), and the trailer byte of every frame, which a test
// chooses (a long-exposure frame's image starts that byte's row count late).
struct PanasSimState {
    std::map<std::uint16_t, std::uint16_t> sensor;
    std::uint8_t spiLow = 0; // the low address byte of the write whose high byte follows
    std::uint8_t footer = 0xFF;
    std::uint16_t Sensor(std::uint16_t reg) const
    {
        auto it = sensor.find(reg);
        return it == sensor.end() ? 0 : it->second;
    }
};
// The layer of a camera plugged from a Panasonic-SPI profile (null for others); use it under
// the camera's lock (SimCamera::WithLock).
PanasSimState* SonyCmosPanasSim(SimCamera& camera);
// One half of a Panasonic SPI write: request 11 at 0x10ll carries the low address byte, the
// one at 0x11hh the high byte and the 16-bit value, which goes to `state` and the log. True
// (answered with status 8) when `index` was such a half; call under the camera's lock.
bool PanasSpiHalf(SimCamera& camera, PanasSimState& state, std::uint16_t index, std::uint16_t value, std::uint8_t* data,
                  std::uint16_t length, std::uint32_t* n);

} // namespace usbdev
