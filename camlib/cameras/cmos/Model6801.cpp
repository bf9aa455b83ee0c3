/*
 * Builds the constants and sensor data that the three CMOS_2C_MODEL classes hand to their base
 * constructor; the control code is inherited. The constants borrow another camera's resolution
 * table, while the data functions give start positions, line lengths and clock. Each result is a
 * function-local static, built on the first call and valid by reference from then on.
 */
#include "cmos/Model6801.h"

#include <algorithm>

namespace cmos {

namespace {
// The bring-up clock of these cameras: 48 pixel clocks a microsecond.
constexpr std::uint16_t kClock48[6] = {4, 1, 8, 1, 4, 32};
// Channel gains g, g·115/100, g·158/100 in integers.
constexpr GainLaw4 kGainLaw2CInteger{SetGainCode10M, 1.15, 1.58, true};

// Changes its own by-value copy, so a const static can be initialised in one expression.
ModelConstants With(ModelConstants c, std::uint32_t initialLineLength)
{
    c.initialLineLength = initialLineLength;
    return c;
}
} // namespace

const ModelConstants& Constants6801()
{
    // Only the resolutions pointer comes from F800: its line length of 8500 is not carried over.
    // 0x66000 is 3264 · 128, the full width times 128.
    static const ModelConstants k = With(
        Constants2C(CModelA010::ConstantsF800().resolutions, 0x66000, range::k400b, query::k2_8_27, 0x80000029), 6968);
    return k;
}
const ModelConstants& Constants6901()
{
    static const ModelConstants k = With(
        Constants2C(CModelA010::ConstantsF900().resolutions, 0x6D000, range::k400b, query::k2_8_27, 0x80000029), 7416);
    return k;
}
const ModelConstants& Constants6010()
{
    static const ModelConstants k = With(
        Constants2C(CModel1188::Constants1188().resolutions, 0x70000, range::k400a, query::k2_8_27, 0x80000029), 7608);
    return k;
}

const Sensor2C& Data6801()
{
    static constexpr Sensor2C d{
        true,
        {kClock48[0], kClock48[1], kClock48[2], kClock48[3], kClock48[4], kClock48[5]},
        {{232, 158}, {156, 104}, {96, 54}},
        {{3000, 2500, 2000, 1500, 1000, 440}, {2000, 1800, 1500, 1200, 800, 416}, {1200, 1000, 800, 700, 600, 450}},
        {9528, 5200, 2800},
        true,
        48,
        kGainLaw2CInteger,
        true};
    return d;
}
const Sensor2C& Data6901()
{
    static constexpr Sensor2C d{
        true,
        {kClock48[0], kClock48[1], kClock48[2], kClock48[3], kClock48[4], kClock48[5]},
        {{120, 74}, {84, 48}, {60, 28}},
        {{3000, 2500, 2000, 1500, 1000, 440}, {2000, 1800, 1500, 1200, 800, 416}, {1200, 1000, 800, 600, 500, 400}},
        {9976, 5488, 2944},
        true,
        48,
        kGainLaw2CInteger,
        true};
    return d;
}
const Sensor2C& Data6010()
{
    // 0x1188's window, line lengths and still windows.
    static const Sensor2C d = [] {
        // A copy, so every field not overridden below follows a change made to Data1188.
        Sensor2C x = CModel1188::Data1188();
        x.resetAtBringUp = true;
        std::copy(kClock48, kClock48 + 6, x.clock);
        x.clocksPerUs = 48;
        x.gain = kGainLaw2CInteger;
        x.resetAtStop = true;
        return x;
    }();
    return d;
}

} // namespace cmos
