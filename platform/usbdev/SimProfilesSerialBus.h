// Simulated-camera profiles of the serial-bus Sony-CMOS models: sensors programmed over the
// bridge's I2C link (request 38, read back by request 39) with their readiness probe, on the
// FPGA-port group's board (run word, frame length, the bSystemInit hold).
#pragma once

#include <cstdint>

#include "usbdev/SimProfilesFpgaPort.h"

namespace usbdev {

// Faults a test sets on a serial-bus camera (under the camera's lock).
struct SerialBusSimState {
    // The sensor never gives its probe value.
    bool sensorAbsent = false;
    // The link answers every sensor read with this status (8: fine).
    std::uint8_t readStatus = 8;
    // Sensor reads fail as transfers.
    bool failReads = false;
    // The system start's hold (bSystemInit(0)) fails as a transfer.
    bool failSystemHold = false;
};

bool IsSerialBusSim(std::uint16_t productId);
SimProfile SerialBusSimProfile(std::uint16_t productId);
void RegisterSerialBusSimProfiles();
// The fault state of a camera plugged from one of these profiles (null for others).
SerialBusSimState* SerialBusSim(SimCamera& camera);

} // namespace usbdev
