// The analogue gain codes of the 3-MP USB3 sensor (register 0x3060): steps of percentages, one
// code each. The camera models program them and the simulated sensor decodes them, so both
// read this one table.
#pragma once

#include <cstdint>

namespace usbdev {

struct SensorGainStep {
    std::uint16_t below, code;
};

// The first bound the percentage is below gives the code; 56 from 867 percent up.
inline constexpr SensorGainStep kSensor3MpGainSteps[] = {
    {104, 6},  {108, 7},  {113, 8},  {118, 9},  {123, 10}, {130, 11}, {137, 12}, {144, 13},
    {153, 14}, {162, 15}, {173, 16}, {186, 18}, {200, 20}, {217, 22}, {236, 24}, {260, 26},
    {289, 28}, {325, 30}, {371, 32}, {434, 36}, {520, 40}, {650, 44}, {867, 48}};
inline constexpr std::uint16_t kSensor3MpGainTop = 56;

// The code of `percent`, at most `highest`.
constexpr std::uint16_t Sensor3MpGainCode(std::uint32_t percent, std::uint16_t highest = kSensor3MpGainTop)
{
    std::uint16_t code = kSensor3MpGainTop;
    for (const SensorGainStep& s : kSensor3MpGainSteps)
        if (percent < s.below) {
            code = s.code;
            break;
        }
    return code < highest ? code : highest;
}

// The gain factor a code stands for: the least percentage that gives it (a code between two
// of the table's, that of the next), unity for the first.
constexpr double Sensor3MpGainOf(std::uint32_t code)
{
    std::uint32_t least = 100;
    for (const SensorGainStep& s : kSensor3MpGainSteps) {
        if (code <= s.code) break;
        least = s.below;
    }
    return least / 100.0;
}

static_assert(Sensor3MpGainOf(Sensor3MpGainCode(100)) == 1.0 && Sensor3MpGainOf(Sensor3MpGainCode(300)) == 2.89 &&
              Sensor3MpGainOf(kSensor3MpGainTop) == 8.67);

} // namespace usbdev
