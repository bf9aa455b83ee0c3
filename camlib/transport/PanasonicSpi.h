// Bodies of the cameras whose Panasonic sensor sits behind the camera FPGA's SPI port
// (BridgeCommands::bFX3WritePanasSPI): more than one model family programs it, so they live with
// the transport.
#pragma once

#include <cstdint>

#include "transport/Ezusb.h"

// The sensor mode set-up for resolution index `index` (0 full; 1 and 2 the reduced
// readouts share one form; any other index writes neither register 4 nor 6).
void InitSensorPanasSpi(CEzusb& transport, std::uint32_t index);
// The gain: code = 20·log10(g·1.15/100)/0.09375 + 256, limited to 128..511, into register
// 97 with 0x6000.
std::uint16_t GainCodePanasSpi(std::uint16_t percent);
void PutGainPanasSpiB(CEzusb& transport, std::uint16_t percent);
// Stops the FPGA readout (0x0A00 = 0), the sensor (register 0 = 0), and closes.
void StopSensorB46(CEzusb& transport);
