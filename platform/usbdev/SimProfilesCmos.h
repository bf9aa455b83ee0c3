// The CMOS-bridge layer of the simulated camera: a 16-bit sensor register file behind the
// bridge's sensor requests (with the chip id a test can change, fail or silence), the 2630
// bridge's register file and frame-size request, the system-init and run-state requests
// that start and stop the frames, and one profile per product id whose frame rule inverts
// the model's window writes.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "usbdev/SimCamera.h"

namespace usbdev {

struct CmosSimState {
    std::map<std::uint16_t, std::uint16_t> sensor; // 16-bit sensor registers
    std::map<std::uint16_t, std::uint8_t> bridge;  // 2630 bridge registers
    std::uint16_t frameWidth = 0, frameHeight = 0; // the 2630 frame-size request
    bool running = false;
    bool holdFrames = false;   // a test holds frames back: a read stays in flight
    bool deepTransfer = false; // the last request 34 asked for two bytes a sample
    int lastSystemInit = -1;
    // The chip-id register (0, or the model's probe register, 0x3000 on the 0x2402 sensor) reads `chipId`; a failed
    // read stalls the request; a silent chip answers zeros.
    std::uint16_t chipId = 0;
    bool chipReadFails = false;
    bool chipSilent = false;
    // The next this many chip-id reads answer zeros (a sensor still starting).
    int chipLateReads = 0;
    // Sensor registers whose reads stall (other than the chip id's), and whose writes stall.
    std::set<std::uint16_t> failReads;
    std::set<std::uint16_t> failWrites;
    // The 18-MP sensor's raw temperature, read at 0x30B2 while 0x30B4 holds 0x0011.
    std::uint16_t temperatureRaw = 0;
    // The low address byte of a Panasonic SPI write whose high byte follows.
    std::uint8_t spiLow = 0;
    // Register-7 pulses not yet answered by a frame (the row-column sensor's trigger).
    int pulses = 0;
    // The next this many system-init requests fail.
    int failSystemInits = 0;
    // The on-sensor processor (M6200): its variables (written through page 1's 0xC6/0xC8),
    // and the polls of its state variable 0xA104 that answer the old state after a state
    // command in 0xA103 (negative: the processor never reports the new state).
    std::map<std::uint16_t, std::uint16_t> variables;
    int socStatePolls = 0;
    int socPollsLeft = 0;
    std::uint16_t socNextState = 0;
    std::uint16_t Sensor(std::uint16_t reg) const
    {
        auto it = sensor.find(reg);
        return it == sensor.end() ? 0 : it->second;
    }
};

// The profile of one product id of these models.
SimProfile CmosSimProfile(std::uint16_t productId);
// Registers the product ids with the simulator (idempotent).
void RegisterCmosSimProfiles();
// The layer state of a camera plugged from one of these profiles (null for others). Use it
// under the camera's lock (SimCamera::WithLock).
CmosSimState* CmosSim(SimCamera& camera);

} // namespace usbdev
