// Simulated-camera profiles of the Sony-I2C models of the second Sony-CMOS group: sensors
// programmed one register byte at a time over the bridge's I2C link (request 38, read back by
// request 39), timed and windowed by the FPGA, on the FPGA-port group's board (run word,
// frame length, the bSystemInit hold).
#pragma once

#include <cstdint>

#include "usbdev/SimProfilesFpgaPort.h"

namespace usbdev {

// What a test sets on a Sony-I2C camera (under the camera's lock).
struct SonyI2cSimState {
    // The link answers every sensor read with this status (8: fine).
    std::uint8_t readStatus = 8;
    // Sensor reads (request 39) fail as transfers.
    bool failReads = false;
    // The ready register of a model that polls one answers its value after this many polls
    // (counted over the camera's life; negative: never).
    int readyAfterPolls = 0;
    // Request 16: the firmware revision byte, or a failed transfer; from 1 on a framed model's
    // images come between two equal words, which a test can make unequal.
    std::uint8_t revision = 1;
    bool failRevision = false;
    bool unequalFramingWords = false;
    // Reads of this sensor register fail as transfers (0: none).
    std::uint16_t failReadRegister = 0;
    // The sensor's raw temperature, which its latch (0x301D = 1, then 0) hands to reads of
    // 0x301E (low byte) and 0x301F (high byte).
    std::uint16_t rawTemperature = 0;
    // Request 40: the temperature in 0.125 degree steps (13 bits, signed), or a failed transfer.
    std::int16_t temperatureEighths = 200;
    bool failTemperature = false;
};

bool IsSonyI2cSim(std::uint16_t productId);
// The board of the cameras whose sensor takes whole readout tables by request 218: the stream
// runs after bSystemInit(3) and stops on bSystemInit(0), and every frame ends in 12 bytes.
// The full readouts crop in the sensor (the first column at 0x3036 less 48, the first row at
// 0x30E0 in 4s); the binned ones are cut by the FPGA (0xA600 in 8s less 4, 0xA800 less 10).
SimProfile FourModeTableSimProfile(std::uint16_t productId, const char* name);
SimProfile SonyI2cSimProfile(std::uint16_t productId);
void RegisterSonyI2cSimProfiles();
// The state of a camera plugged from one of these profiles (null for others).
SonyI2cSimState* SonyI2cSim(SimCamera& camera);

} // namespace usbdev
