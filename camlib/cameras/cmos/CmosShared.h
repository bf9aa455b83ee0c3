// Sensor bodies that models of more than one CMOS-bridge family use, with their tables.
#pragma once

#include <cstdint>

#include "transport/EzusbSony.h"

namespace cmos {

struct SensorWrite {
    std::uint16_t reg;
    std::uint16_t value;
    std::uint32_t pauseMs = 0; // the pause after the write
};

// ---- the timing-block sensor (16-bit addresses, 8-bit values) ----
// The register list of its bring-up (121 writes, ending with streaming on).
extern const SensorWrite kSensorListTb[];
extern const int kSensorListTbCount;
void WriteSensorListTb(CEzusbCmos& bridge);
// The bring-up before the window: software reset, 10 ms, the list, the PLL (0x3039, 0x303A),
// 10 ms, then the fixed analogue writes.
void WriteBringUpTb(CEzusbCmos& bridge);
// Gain: v = g·16/100 into 0x3E08 (high byte) and 0x3E09 (low byte).
void PutGainTb(CEzusbCmos& bridge, std::uint16_t percent);
// The exposure law with line halving: lines = (t·48 + L/2)/L from the stored line length
// L; 6 lines and frame 1000 when L is 0, the count is past 32 bits or below 6; while the
// count passes 4095 it is halved and the line length doubled; frame = count + 6 above 994,
// else 1000.
struct ExposureTb {
    std::uint32_t lines, lineLength, frame;
};
ExposureTb ComputeExposureTb(std::uint32_t microseconds, std::uint32_t lineLength);
// Writes an exposure: the line length when it differs from `*programmed` (which follows),
// then 0x3E01/0x3E02 and 0x320E/0x320F.
void PutExposureTb(CEzusbCmos& bridge, std::uint32_t microseconds, std::uint32_t lineLength, std::uint32_t* programmed);
// Writes a line length to 0x320C (high byte) and 0x320D (low byte).
void WriteLineLengthTb(CEzusbCmos& bridge, std::uint32_t lineLength);

// ---- the 0x2C/0x2E sensors' four-channel gain ----
// Red, green 1, blue and green 2 channel codes of g, g·green1 and g·blue (double products
// truncated; with `integer`, g·(factor·100)/100 in integers), written between the
// grouped-parameter hold and its release.
// The gain word of the 18-MP sensor (0x305E): b = g·11/10 + 30, halved when `reduced` (a
// resolution index other than 0); coarse step and divisor by the range of b: 9/100 below
// 200, 10/200 below 300, 14/300 below 400, else 122/400; word = (b·64/divisor)·128 + coarse.
std::uint16_t GainCodeIsp21(std::uint32_t percent, bool reduced);
// The 18-MP sensor's fixed list after its clocks: streaming off, then the analogue and
// format words, ending with the temperature sensor switched on.
void WriteSensorList18Mp(CEzusbCmos& bridge);
// Its temperature in tenths of a degree from the raw reading: trunc((raw − 331.92) / 1.2261 × 10).
std::int16_t TemperatureIsp21(std::uint16_t raw);

struct GainLaw4 {
    std::uint16_t (*code)(std::uint32_t percent);
    double green1, blue;
    bool integer = false;
};
void PutGain4(CEzusbCmos& bridge, const GainLaw4& law, std::uint16_t percent);

} // namespace cmos
