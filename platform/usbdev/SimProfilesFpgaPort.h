// Simulated-camera profiles of the Sony-CMOS FPGA-port model group that starts at 0x116E:
// the sensor crops through page-5 registers, the FPGA counts the width in 4s, frames end in
// 4 bytes, and the sensor's temperature bytes are read back through the FPGA.
#pragma once

#include <cstdint>
#include <map>

#include "usbdev/SimCamera.h"

namespace usbdev {

// The temperature the sensor reports, and reads that fail. The raw value is latched into
// the two bytes when the host writes sensor 2:0x1D = 1.
struct FpgaPortSimState {
    std::uint16_t rawTemperature = 0;
    std::uint16_t latchedTemperature = 0;
    bool failLowByte = false, failHighByte = false;
    // The FPGA read address of the low byte (the high one follows it).
    std::uint16_t temperatureAddress = 0x321E;
    // The 1920 x 1200 models: the word after the pixels differs from the one before them.
    bool unequalFramingWords = false;
    // bSystemInit(0) holds the frames until the next bSystemInit of another value.
    bool held = false;
    // The large-pixel models (identity 0x1200 at 0xFF00): after each handshake start word
    // (0x9040) the status 0x7E00 reads 1 for this many host reads, then 3 (0xFFFF: never 3).
    std::uint16_t handshakeOnes = 1;
    std::uint32_t statusRequests = 0;
    // The second revision writes no run word: it delivers from the handshake-done word
    // (0x9240) until 0x0A00 = 0.
    bool delivering = false;
    // The camera-side trigger of the 1440 x 1080 model with I/O lines: frames a software
    // pulse or an external edge released that have not started yet.
    std::uint32_t triggeredFrames = 0;
    // Their 16-bit sensor registers, written at FPGA 0x1000 + register.
    std::map<std::uint8_t, std::uint16_t> sensorWords;
};

// True when the product id is one of this group's (first or USB2.0 row).
bool IsFpgaPortGroupSim(std::uint16_t productId);
SimProfile FpgaPortGroupSimProfile(std::uint16_t productId);
// Registers both rows of every model of the group with the simulator.
void RegisterFpgaPortGroupSimProfiles();
// The layer of a camera plugged from one of these profiles (null for others); use it under
// the camera's lock (SimCamera::WithLock).
FpgaPortSimState* FpgaPortSim(SimCamera& camera);
// The frame time the board's timing words give (under the camera's lock): frame length
// (0x4000 high, 0x5000 low) lines of line length 0x8000 at `clockMHz` periods a microsecond;
// 10 ms while either is zero.
std::uint32_t FrameTimeFromTimingWords(const SimCamera& camera, std::uint32_t clockMHz);

} // namespace usbdev
