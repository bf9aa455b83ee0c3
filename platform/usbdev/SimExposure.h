// How bright the simulated camera's picture is: what the sensor collects over the exposure
// its registers program, amplified by the gain they program. The profiles decode their own
// registers into an exposure time and a gain factor; the level is the one law for all.
#pragma once

#include <cstdint>
#include <functional>

#include "usbdev/SimCamera.h"

namespace usbdev {

// The pattern's level (0..1) after `exposureUs` at `gain` times: full at 20 ms at unity gain.
double SimLevelOf(double exposureUs, double gain);

// How a sensor's gain code becomes a factor.
enum class SimGainLaw : std::uint8_t {
    TenthDb,        // the code in 0.1 dB
    ThreeTenthsDb,  // the code in 0.3 dB
    Reciprocal2048, // 2048 / (2048 - code)
    Reciprocal1024, // 1024 / (1024 - code)
    Reciprocal4095, // 4095 / (4095 - code)
    PanasSteps,     // 0.09375 dB a step from code 256
    FrontEndSteps,  // 0.0358 dB a step (the CCD front end's amplifier)
};

// The factor a gain code of `law` stands for.
double SimGainFactor(SimGainLaw law, std::uint32_t code);

// The level of a frame of `frameLines` lines over `frameUs` whose exposure starts at the line
// `shutterLines` (a sensor that counts its shutter back from the frame's end), at `gain`;
// mid grey while the timing is not programmed.
double SimShutterLevelOf(double frameUs, std::uint32_t frameLines, std::uint32_t shutterLines, double gain);

// Gain as the product of parts, each a field of a register word.
enum class SimGainPart : std::uint8_t {
    PowerOfTwo,   // 2^field
    DoublingBits, // twice for each bit set
    Times125,     // 1.25 while the field is set
    Linear,       // field / divisor (0, never written: unity)
    Over,         // divisor / field (0, never written: unity)
    Coarse18Mp,   // the 18-MP sensor's coarse codes: 9 once, 10 twice, 14 three, 122 four times
    // the 3-MP USB3 sensor's gain code, by the cameras' own table
    Sensor3MpCode,
};
struct SimGainField {
    std::uint16_t reg = 0;
    std::uint16_t mask = 0;
    std::uint8_t shift = 0;
    SimGainPart part = SimGainPart::PowerOfTwo;
    std::uint16_t divisor = 1;
};
// A sensor that counts its shutter back from the frame's end: the frame's lines in FPGA 0x4000
// (high) and 0x5000 (low) or in the sensor's own registers, the shutter a count of lines
// before the frame's end in the sensor's registers, the gain code in others (least
// significant register first; 0 ends a list).
struct SimShutterRegisters {
    std::uint16_t shutter[3];
    std::uint16_t gain[2];
    SimGainLaw law;
    // The sensor's own frame length (VMAX); none: the FPGA's.
    std::uint16_t frameLines[3] = {};
    // The bits a register holds: bytes, or 16-bit words.
    std::uint8_t registerBits = 8;
    // The bits of the gain registers that are the code, and a part beside the code (a
    // digital gain in a register of its own; none: unity).
    std::uint32_t gainMask = 0xFFFFFFFF;
    SimGainField gainPart{};
    // The line's length in FPGA 0x8000, in clocks of this many MHz; none (0): the frame
    // time is what the profile's frame rule says.
    double lineClockMHz = 0;
};

// The registers of the sensor of product `pid` (either row), or null when its profile decodes
// its exposure otherwise.
const SimShutterRegisters* SimShutterRegistersOf(std::uint16_t pid);

// The level rule of such a sensor: the exposure is the part of the frame time (what `frame`
// makes of the timing registers) after the shutter line.
// `sensor` reads a sensor register (null: the camera's sensor register file of bytes).
std::function<double(const SimCamera&)>
SimShutterLevel(const SimShutterRegisters& registers, std::function<SimFrameGeometry(const SimCamera&)> frame,
                std::function<std::uint32_t(const SimCamera&, std::uint16_t)> sensor = nullptr);

// A sensor that counts its exposure in lines from the frame's start, each line a programmed
// number of pixel clocks; the pixel clock comes from its PLL (24 MHz x multiplier / the
// dividers). Its gain is the product of parts, each a field of a register word. Registers
// are 16-bit words; 0 names no register.
// A number in a register word: ((word & mask) >> shift) x times + plus; with no register,
// the constant `plus`.
struct SimWordField {
    std::uint16_t reg = 0;
    std::uint16_t mask = 0xFFFF;
    std::uint8_t shift = 0;
    std::uint32_t times = 1;
    std::uint16_t plus = 0;
};
struct SimLineRegisters {
    SimWordField lines[2];      // the exposure's lines: the sum of the two
    SimWordField lineLength[2]; // pixel clocks a line: the sum of the two
    SimWordField multiplier;
    SimWordField dividers[3]; // absent: 1; a constant where only `plus` is given
    SimGainField gain[3];
    SimWordField halvings; // the clock halved this many times (absent: none)
};

// The layout of the line-counting sensor of product `pid` (either row), or null.
const SimLineRegisters* SimLineRegistersOf(std::uint16_t pid);

// The gain a set of fields programs; `word` reads a 16-bit sensor register.
double SimGainOfFields(const SimGainField* fields, int count, const std::function<std::uint32_t(std::uint16_t)>& word);

// The level rule of such a sensor; `word` reads a 16-bit sensor register. Mid grey while the
// clock or the line is not programmed.
std::function<double(const SimCamera&)>
SimLineLevel(const SimLineRegisters& registers, std::function<std::uint32_t(const SimCamera&, std::uint16_t)> word);

} // namespace usbdev
