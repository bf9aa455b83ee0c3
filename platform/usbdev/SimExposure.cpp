#include "usbdev/SimExposure.h"

#include "usbdev/SensorGainSteps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

namespace usbdev {

double SimLevelOf(double exposureUs, double gain) { return std::clamp(exposureUs / 20000.0 * gain, 0.0, 1.0); }

double SimGainFactor(SimGainLaw law, std::uint32_t code)
{
    switch (law) {
    case SimGainLaw::TenthDb:
        return std::pow(10.0, code / 200.0);
    case SimGainLaw::ThreeTenthsDb:
        return std::pow(10.0, code * 0.3 / 20.0);
    case SimGainLaw::Reciprocal2048:
        return code < 2048 ? 2048.0 / (2048.0 - code) : 2048.0;
    case SimGainLaw::Reciprocal1024:
        return code < 1024 ? 1024.0 / (1024.0 - code) : 1024.0;
    case SimGainLaw::Reciprocal4095:
        return code < 4095 ? 4095.0 / (4095.0 - code) : 4095.0;
    case SimGainLaw::PanasSteps:
        return std::pow(10.0, (static_cast<double>(code) - 256.0) * 0.09375 / 20.0);
    case SimGainLaw::FrontEndSteps:
        return std::pow(10.0, code * 0.0358 / 20.0);
    }
    return 1.0;
}

double SimShutterLevelOf(double frameUs, std::uint32_t frameLines, std::uint32_t shutterLines, double gain)
{
    if (frameLines == 0 || shutterLines >= frameLines) return 0.5;
    return SimLevelOf(frameUs * (frameLines - shutterLines) / frameLines, gain);
}

namespace {

using SensorRead = std::function<std::uint32_t(const SimCamera&, std::uint16_t)>;

std::uint32_t SensorBytes(const SimCamera& cam, const SensorRead& sensor, const std::uint16_t* regs, int count,
                          unsigned bits = 8)
{
    const std::uint32_t mask = (1u << bits) - 1;
    std::uint32_t v = 0;
    for (int k = 0; k < count && regs[k] && bits * k < 32; ++k) v |= (sensor(cam, regs[k]) & mask) << (bits * k);
    return v;
}

constexpr SimShutterRegisters kPage2Shutter{{0x28D, 0x28E, 0x28F}, {0x404, 0x405}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kPage2ShortShutter{{0x29A, 0x29B}, {0x404, 0x405}, SimGainLaw::TenthDb};
// 0x11E0's sensor: the shutter in page 2's 0x06-0x07, a 12-bit gain code in 0x2E-0x2F.
constexpr SimShutterRegisters kPage2ShutterLow{{0x206, 0x207}, {0x22E, 0x22F}, SimGainLaw::Reciprocal4095};
constexpr SimShutterRegisters kPage4Shutter{{0x440, 0x441, 0x442}, {0x714, 0x715}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter3034{{0x3034, 0x3035, 0x3036}, {0x301F, 0x3020}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter3020{{0x3020, 0x3021, 0x3022}, {0x3014, 0x3015}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter3020Coarse{{0x3020, 0x3021, 0x3022}, {0x3014}, SimGainLaw::ThreeTenthsDb};
constexpr SimShutterRegisters kShutter301E{{0x301E, 0x301F, 0x3020}, {0x3014, 0x3015}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter308D{{0x308D, 0x308E, 0x308F}, {0x3204, 0x3205}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter220{{0x220, 0x221, 0x222}, {0x214, 0x215}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter220Coarse{{0x220, 0x221, 0x222}, {0x214}, SimGainLaw::ThreeTenthsDb};
// The sensors addressed in their SPI space: shutter at 0x0B/0x0C, gain at 0x09/0x0A.
constexpr SimShutterRegisters kSpiShutter{{0x0B, 0x0C}, {0x09, 0x0A}, SimGainLaw::Reciprocal2048};
constexpr SimShutterRegisters kSpiShutterC{{0x0C, 0x0D}, {0x0A, 0x0B}, SimGainLaw::Reciprocal2048};

// The CMOS bridges' Sony sensors (their 16-bit register words hold the bytes).
constexpr SimShutterRegisters kShutter3020Wide{{0x3020, 0x3021, 0x3022}, {0x3014, 0x3015}, SimGainLaw::TenthDb};
constexpr SimShutterRegisters kShutter3058{{0x3058, 0x3059, 0x305A}, {0x30E8, 0x30E9}, SimGainLaw::ThreeTenthsDb};

// The sensors that keep their frame length (VMAX) themselves.
constexpr SimShutterRegisters kShutter301EVmax{
    {0x301E, 0x301F, 0x3020}, {0x3014, 0x3015}, SimGainLaw::TenthDb, {0x3018, 0x3019, 0x301A}};
constexpr SimShutterRegisters kShutter3034Vmax{
    {0x3034, 0x3035, 0x3036}, {0x301F, 0x3020}, SimGainLaw::TenthDb, {0x302C, 0x302D, 0x302E}};
constexpr SimShutterRegisters kShutter3020Vmax{
    {0x3020, 0x3021, 0x3022}, {0x3014}, SimGainLaw::ThreeTenthsDb, {0x3018, 0x3019, 0x301A}};
constexpr SimShutterRegisters kShutter3058Vmax{
    {0x3058, 0x3059, 0x305A}, {0x30E8, 0x30E9}, SimGainLaw::ThreeTenthsDb, {0x3030, 0x3031, 0x3032}};
constexpr SimShutterRegisters kPage2ShutterVmax{
    {0x28D, 0x28E, 0x28F}, {0x404, 0x405}, SimGainLaw::TenthDb, {0x210, 0x211, 0x212}};
// The sensor of the I2C mode tables: the shutter in 0x302C-0x302D before the frame's end in
// 0x30A9-0x30AB; an 11-bit analog code (2048 / (2048 - code)) in 0x300A-0x300B and the
// digital gain's doublings in 0x3012.
constexpr SimShutterRegisters kShutterI2cTables{.shutter = {0x302C, 0x302D},
                                                .gain = {0x300A, 0x300B},
                                                .law = SimGainLaw::Reciprocal2048,
                                                .frameLines = {0x30A9, 0x30AA, 0x30AB},
                                                .gainMask = 0x7FF,
                                                .gainPart = {0x3012, 0x0003, 0, SimGainPart::PowerOfTwo}};
// The Panasonic SPI sensors (16-bit words): the shutter's high and low words before the end
// of the FPGA's frame, the gain code in the low ten bits of a word in 0.09375 dB steps.
// The line of the sensors with the shutter in 0x63-0x64 is FPGA 0x8000 clocks of 54 MHz.
constexpr SimShutterRegisters kPanasShutter63{.shutter = {0x64, 0x63},
                                              .gain = {0x61},
                                              .law = SimGainLaw::PanasSteps,
                                              .registerBits = 16,
                                              .gainMask = 0x3FF,
                                              .lineClockMHz = 54.0};
constexpr SimShutterRegisters kPanasShutter56{
    .shutter = {0x57, 0x56}, .gain = {0x52}, .law = SimGainLaw::PanasSteps, .registerBits = 16, .gainMask = 0x3FF};

// The sensor programmed through the FPGA's port (its bytes at page << 8 | register): the
// shutter in 0x0C-0x0D before the FPGA's frame end, an 11-bit code 2048 / (2048 - code) in
// 0x0A-0x0B; its line is FPGA 0x8000 clocks of 36 MHz.
constexpr SimShutterRegisters kPortShutter{.shutter = {0x0C, 0x0D},
                                           .gain = {0x0A, 0x0B},
                                           .law = SimGainLaw::Reciprocal2048,
                                           .gainMask = 0x7FF,
                                           .lineClockMHz = 36.0};

struct SimShutterRow {
    const SimShutterRegisters* registers;
    std::initializer_list<std::uint16_t> pids; // both rows of each model
};

const SimShutterRow kSimShutterRows[] = {
    {&kPage2Shutter, {0x116E, 0x116F, 0x1170, 0x1171, 0x11CE, 0x11CF, 0x1174, 0x1175, 0x10A9, 0x10AB, 0x1172, 0x1173,
                      0x10A8, 0x10AA, 0x1201, 0x1202, 0x11D0, 0x11D1, 0x1138, 0x1139, 0x111C, 0x111D, 0x114C, 0x114D,
                      0x116A, 0x116B, 0x118A, 0x118B, 0x117E, 0x117F, 0x1180, 0x1181, 0x1209, 0x120A}},
    {&kPage2ShortShutter, {0x1071, 0x107A, 0x1070, 0x1079, 0x1144, 0x1145, 0x4006, 0x4007, 0x1152, 0x1153,
                           0x1154, 0x1155, 0x119C, 0x119D, 0x1009, 0x100E, 0x100A, 0x100F, 0x1008, 0x100D}},
    {&kPage2ShutterLow, {0x11E0, 0x11E1}},
    {&kPage4Shutter,
     {0x124D, 0x124E, 0x1249, 0x124A, 0x1245, 0x1246, 0x1241, 0x1242, 0x124F, 0x1250, 0x124B, 0x124C, 0x1247, 0x1248,
      0x1243, 0x1244}},
    {&kShutter3034, {0x1108, 0x1072, 0x107B, 0x111A, 0x111B, 0x1217, 0x1218, 0x1150, 0x1151, 0x1100, 0x1101, 0x10F6,
                     0x10F7, 0x115A, 0x115B, 0x11CA, 0x11CB, 0x115C, 0x115D, 0x11CC, 0x11CD, 0x100B, 0x1010}},
    {&kShutter3020, {0x110D, 0x110E, 0x11F8, 0x11F9, 0x1162, 0x1163, 0x117A, 0x117B, 0x10C1, 0x10CE, 0x1007, 0x100C}},
    {&kShutter3020Coarse, {0x400C, 0x400D, 0x115E, 0x115F, 0x1160, 0x1161, 0x1106, 0x10FE, 0x10FF}},
    {&kShutter3020Wide, {0x110F, 0x1005}},
    {&kShutter3058, {0x1208}},
    {&kShutter301E, {0x113A, 0x113B, 0x1107}},
    {&kShutter308D, {0x1176, 0x1177, 0x1178, 0x1179}},
    {&kShutter220, {0x11C0, 0x11C1, 0x120D, 0x120E}},
    {&kShutter220Coarse, {0x11C2, 0x11C3, 0x1156, 0x1157, 0xE317, 0xE217}},
    {&kSpiShutter, {0x11D2, 0x11D3, 0x1114, 0x1115, 0x11DE, 0x11DF, 0x1110, 0x1111, 0x1122, 0x1123, 0x114E, 0x114F,
                    0x11A0, 0x11A1, 0x11EC, 0x11ED, 0x1112, 0x1113, 0x11A2, 0x11A3, 0x11E6, 0x11E7, 0x11EE, 0x11EF,
                    0x1116, 0x1117, 0x4002, 0x4003, 0x1233, 0x1234, 0x1134, 0x1135, 0x11C4, 0x11C5}},
    {&kSpiShutterC, {0x116C, 0x116D}},
    {&kShutter301EVmax, {0x10C7, 0x10D4, 0x4008, 0x4009}},
    {&kShutter3034Vmax, {0x10F8, 0x10F9, 0x4000, 0x4001}},
    {&kShutter3020Vmax, {0x3723, 0x4723}},
    {&kShutter3058Vmax, {0x11FA, 0x11FB}},
    {&kPage2ShutterVmax, {0x120B, 0x120C}},
    {&kShutterI2cTables, {0x121E, 0x121F, 0x11E4, 0x11E5}},
    {&kShutterI2cTables, {0x11FD, 0x11FE, 0x121A, 0x121B, 0x11C6, 0x11C7, 0x11FF, 0x1200, 0x121C, 0x121D}},
    {&kPanasShutter63, {0x113C, 0x113D, 0x1189}},
    {&kPanasShutter56, {0x113E, 0x113F}},
    {&kPortShutter, {0x117C, 0x1220, 0x117D}},
};

// Gain parts of the sensors' words.
constexpr SimGainField kColumn30B0{0x30B0, 0x0030, 4, SimGainPart::PowerOfTwo};
constexpr SimGainField kExtra3EE4{0x3EE4, 0x0100, 8, SimGainPart::Times125};

// The sensors with the exposure's lines in 0x3012 and the line's length in 0x300C.
constexpr SimLineRegisters Lines3012(std::uint16_t multiplier, std::uint16_t preDivider, std::uint16_t systemDivider,
                                     std::uint16_t pixelDivider, SimGainField a, SimGainField b, SimGainField c)
{
    return {{{0x3012}}, {{0x300C}}, {multiplier}, {{preDivider}, {systemDivider}, {pixelDivider}}, {a, b, c}, {}};
}

// The 0x2402 sensor: the PLL in 0x3030 (multiplier), 0x302E, 0x302C and 0x302A; coarse gain
// 2^column in 0x30B0 bits 4-5, 1.25 from 0x3EE4 bit 8, the fine gain in 32nds in the global
// gain 0x305E or (the models that program the colours' gains) in the green gain 0x3056.
constexpr SimLineRegisters kLines2402 =
    Lines3012(0x3030, 0x302E, 0x302C, 0x302A, kColumn30B0, kExtra3EE4, {0x305E, 0xFFFF, 0, SimGainPart::Linear, 32});
constexpr SimLineRegisters kLines2402Green =
    Lines3012(0x3030, 0x302E, 0x302C, 0x302A, kColumn30B0, kExtra3EE4, {0x3056, 0xFFFF, 0, SimGainPart::Linear, 32});
// The small sensor of M6121: gain in 0x35, bit 6 doubling, bits 0-5 in 20ths.
constexpr SimLineRegisters kLinesSmall =
    Lines3012(0x3030, 0x302E, 0x302C, 0x302A, {0x0035, 0x0040, 6, SimGainPart::DoublingBits},
              {0x0035, 0x003F, 0, SimGainPart::Linear, 20}, {});
// The sensors with the PLL in 0x0306 (multiplier), 0x0304, 0x0302 and 0x0300 and a gain word
// (the green 0x3056, or the global 0x305E): digital gain in bits 12-14, the analog gain in
// 32nds in bits 0-6, and above it bits 7-11 that each double, or (`ranged`) a range
// exponent in bits 7-9.
constexpr SimLineRegisters LinesPll0300(std::uint16_t word, bool ranged)
{
    return Lines3012(0x0306, 0x0304, 0x0302, 0x0300, {word, 0x7000, 12, SimGainPart::Linear, 1},
                     ranged ? SimGainField{word, 0x0380, 7, SimGainPart::PowerOfTwo}
                            : SimGainField{word, 0x0F80, 7, SimGainPart::DoublingBits},
                     {word, 0x007F, 0, SimGainPart::Linear, 32});
}
constexpr SimLineRegisters kLinesPll0300 = LinesPll0300(0x3056, false);
constexpr SimLineRegisters kLinesPll0300Global = LinesPll0300(0x305E, false);
constexpr SimLineRegisters kLinesPll0300Ranged = LinesPll0300(0x3056, true);
// The 5-MP sensor of 8-bit addresses: the lines in 9 (low) and 8 (high), a line of twice the
// blanking in 5 and the window's columns (4, plus one); the PLL's multiplier in 17's high
// byte, its dividers (plus one) in 17's low six bits and 18; the green gain 43 with bit 6
// doubling and the analog gain in 8ths in bits 0-5.
constexpr SimLineRegisters kLines5Mp{
    {{0x09}, {0x08, 0xFFFF, 0, 65536}},
    {{0x05, 0xFFFF, 0, 2}, {0x04, 0xFFFF, 0, 1, 1}},
    {0x11, 0xFF00, 8},
    {{0x11, 0x003F, 0, 1, 1}, {0x12, 0x001F, 0, 1, 1}},
    {{0x2B, 0x0040, 6, SimGainPart::DoublingBits}, {0x2B, 0x003F, 0, SimGainPart::Linear, 8}},
    {}};

// The 3-MP sensor of 8-bit addresses (also behind the 2- and 5-MP row-column cameras, whose
// region mode's tabled lines it approximates): the lines in 9; a line of the horizontal blanking in
// 5, the window's columns (4, plus one) and 369 clocks (the full-resolution line; the binned
// modes' longer fixed part is not modelled); a 48 MHz pixel clock halved by the speed level's
// clock word 10 (bits 0-1); the green gain 43 with bit 6 doubling and the gain in 15ths in
// bits 0-5.
constexpr SimLineRegisters kLines3Mp{
    {{0x09}},
    {{0x05, 0xFFFF, 0, 1, 369}, {0x04, 0xFFFF, 0, 1, 1}},
    {0, 0, 0, 1, 2},
    {},
    {{0x2B, 0x0040, 6, SimGainPart::DoublingBits}, {0x2B, 0x003F, 0, SimGainPart::Linear, 15}},
    {0x0A, 0x0003}};

// The small sensors of MA131 and M6131: the lines in 9 on a 24 MHz clock, the gain in 53 as
// M6121's. MA131's line is 2308 clocks (its faster level's halved line comes from the
// bridge's clock, not modelled); M6131's is the horizontal blanking in 5 and 1505.
constexpr SimLineRegisters SmallLines(SimWordField blanking, std::uint16_t line)
{
    return {{{0x09}}, {blanking, {0, 0, 0, 1, line}}, {0, 0, 0, 1, 1}, {}, {kLinesSmall.gain[0], kLinesSmall.gain[1]},
            {}};
}
constexpr SimLineRegisters kLinesA131 = SmallLines({}, 2308);
constexpr SimLineRegisters kLines6131 = SmallLines({0x05}, 1505);

// The 18-MP sensor: the lines in 0x3012 of the line 0x0342 (four pixels a clock of its PLL
// in 0x0306, 0x0304, 0x0302 and 0x0300); the global gain 0x305E, its digital part in 64ths
// above bit 7 and its coarse code below.
constexpr SimLineRegisters kLines18Mp{
    {{0x3012}},
    {{0x0342}},
    {0x0306, 0xFFFF, 0, 4},
    {{0x0304}, {0x0302}, {0x0300}},
    {{0x305E, 0xFF80, 7, SimGainPart::Linear, 64}, {0x305E, 0x007F, 0, SimGainPart::Coarse18Mp}},
    {}};
// The small sensors read whole with the lines in 9 on a 24 MHz clock and the gain in the
// green gain 43: a value (in the model's `unit`s) in bits 0-6 doubled by each of bits 7-8.
constexpr SimLineRegisters SmallGreenGain(SimWordField line, std::uint16_t unit)
{
    return {{{0x09}},
            {line},
            {0, 0, 0, 1, 1},
            {},
            {{0x2B, 0x0180, 7, SimGainPart::DoublingBits}, {0x2B, 0x007F, 0, SimGainPart::Linear, unit}},
            {}};
}
// The paged 1.3 MP sensor's line at full resolution; the VGA sensor's line is 884 clocks a
// step of its speed register 10 over 1768.
constexpr SimLineRegisters kLinesPaged = SmallGreenGain({0, 0, 0, 1, 3352}, 44);
constexpr SimLineRegisters kLinesPagedF130 = SmallGreenGain({0, 0, 0, 1, 6704}, 44);
constexpr SimLineRegisters kLinesVga = SmallGreenGain({0x0A, 0x00FF, 0, 884, 1768}, 40);
// The sensor with its own processor: lines of 3896 clocks, the clock 24 MHz x the PLL's
// multiplier (0x66 high byte) / its divider plus one (0x66 low byte) / the divider plus one
// of 0x67 / 2.
constexpr SimLineRegisters kLinesSoc{
    {{0x09}},
    {{0, 0, 0, 1, 3896}},
    {0x66, 0xFF00, 8},
    {{0x66, 0x00FF, 0, 1, 1}, {0x67, 0x00FF, 0, 1, 1}, {0, 0, 0, 1, 2}},
    {{0x2B, 0x0180, 7, SimGainPart::DoublingBits}, {0x2B, 0x007F, 0, SimGainPart::Linear, 40}},
    {}};
// The timing-block sensor (byte registers): the lines in 0x3E01 and the high half of 0x3E02,
// the line in 0x320C-0x320D at 48 MHz, the gain in 16ths in 0x3E09 (its high byte 0x3E08
// stays 0 within the cameras' range).
constexpr SimLineRegisters kLinesTimingBlock{{{0x3E01, 0x00FF, 0, 16}, {0x3E02, 0x00F0, 4}},
                                             {{0x320C, 0x00FF, 0, 256}, {0x320D, 0x00FF}},
                                             {0, 0, 0, 1, 2},
                                             {},
                                             {{0x3E09, 0x00FF, 0, SimGainPart::Linear, 16}},
                                             {}};
// The two-page sensor: the lines in 0x0C-0x0D (high byte first), the line in 0x0E-0x0F in
// clocks of 24 MHz; the gain 128 / page 0's 0xB1 (the range and digital stages it adds above
// 4.3 times are not modelled).
constexpr SimLineRegisters kLinesTwoPage{{{0x0C, 0x00FF, 0, 256}, {0x0D, 0x00FF}},
                                         {{0x0E, 0x00FF, 0, 256}, {0x0F, 0x00FF}},
                                         {0, 0, 0, 1, 1},
                                         {},
                                         {{0xB1, 0x00FF, 0, SimGainPart::Over, 128}},
                                         {}};
// The 3-MP USB3 sensor: the lines in 0x3012, a line of twice 0x300C on a clock of 0x3030 x 2/3
// MHz (the cameras' factors 80, 90 and 98 for 120, 135 and 147; the dividers folded into the
// line: 72 x 0x300C clocks of 24 x 0x3030 MHz), the gain code in 0x3060.
constexpr SimGainField kGain3Mp{0x3060, 0x00FF, 0, SimGainPart::Sensor3MpCode};
constexpr SimLineRegisters kLines3MpUsb3{{{0x3012}}, {{0x300C, 0xFFFF, 0, 72}}, {0x3030}, {}, {kGain3Mp}, {}};
// MB310's sensor: a line of 0x300C clocks of 24 x 0x3030 / (0x302E x 0x302A) / 2 MHz (its 20
// MHz; the halving folded into the line).
constexpr SimLineRegisters kLinesB310{{{0x3012}}, {{0x300C, 0xFFFF, 0, 2}}, {0x3030}, {{0x302E}, {0x302A}}, {kGain3Mp},
                                      {}};

struct SimLineRow {
    const SimLineRegisters* registers;
    std::initializer_list<std::uint16_t> pids;
};

const SimLineRow kSimLineRows[] = {
    {&kLines2402, {0xB121, 0xB124, 0xB135, 0xB134, 0xB136, 0xB122, 0xB123, 0xB133, 0x0A12, 0x1002, 0x1003, 0x1004}},
    {&kLines2402Green, {0xF132, 0x6122}},
    {&kLinesSmall, {0x6121}},
    {&kLinesPll0300, {0x1188, 0x6010, 0x6800, 0x6801, 0x6900, 0x6901, 0x6B10, 0xA010, 0xF010, 0xF800, 0xF900,
                      0x3010, 0x4010, 0x3850, 0x4850, 0xC010, 0xD010, 0xC850, 0xD850, 0x6014, 0xA014, 0xF014,
                      0xFC15, 0x3014, 0x3B14, 0x4014, 0x4B14, 0xC014, 0xCB14, 0xD014, 0xDB14}},
    {&kLinesPll0300Global, {0x1148, 0x1149}},
    {&kLinesPll0300Ranged, {0x3BB4, 0x4BB4}},
    {&kLines3Mp, {0x1186, 0x6310, 0xA310, 0xA312, 0xF310, 0x1235, 0x5002, 0x5003, 0x6201, 0xF200}},
    {&kLinesA131, {0xA131}},
    {&kLines6131, {0x6131}},
    {&kLines5Mp, {0x0A51, 0x1187, 0x6510, 0x6512, 0x6511, 0x6518, 0xF510, 0x120F, 0x1210, 0x1236}},
    {&kLines5Mp, {0x3510, 0x3511, 0xC510}},
    {&kLines18Mp, {0x3018, 0x1142}},
    {&kLinesPaged, {0x6130}},
    {&kLinesPagedF130, {0xF130}},
    {&kLinesVga, {0x6035}},
    {&kLinesSoc, {0x6200}},
    {&kLinesTimingBlock, {0x1238, 0x11FC, 0x1207}},
    {&kLinesTwoPage, {0x10FC}},
    {&kLines3MpUsb3, {0xC310, 0xD310, 0x3310, 0x4310, 0x3312, 0x4312}},
    {&kLinesB310, {0xB310}},
};

} // namespace

const SimLineRegisters* SimLineRegistersOf(std::uint16_t pid)
{
    for (const SimLineRow& row : kSimLineRows)
        for (std::uint16_t p : row.pids)
            if (p == pid) return row.registers;
    return nullptr;
}

double SimGainOfFields(const SimGainField* fields, int count, const std::function<std::uint32_t(std::uint16_t)>& word)
{
    double gain = 1;
    for (int k = 0; k < count && fields[k].reg; ++k) {
        const SimGainField& f = fields[k];
        const std::uint32_t v = (word(f.reg) & f.mask) >> f.shift;
        switch (f.part) {
        case SimGainPart::PowerOfTwo:
            gain *= static_cast<double>(1u << std::min<std::uint32_t>(v, 16));
            break;
        case SimGainPart::DoublingBits:
            gain *= static_cast<double>(1u << std::popcount(v));
            break;
        case SimGainPart::Times125:
            gain *= v ? 1.25 : 1.0;
            break;
        case SimGainPart::Linear:
            gain *= v ? static_cast<double>(v) / std::max<std::uint16_t>(f.divisor, 1) : 1.0;
            break;
        case SimGainPart::Over:
            gain *= v ? static_cast<double>(f.divisor) / v : 1.0;
            break;
        case SimGainPart::Coarse18Mp:
            gain *= v == 122 ? 4.0 : v == 14 ? 3.0 : v == 10 ? 2.0 : 1.0;
            break;
        case SimGainPart::Sensor3MpCode:
            gain *= Sensor3MpGainOf(v);
            break;
        }
    }
    return gain;
}

std::function<double(const SimCamera&)> SimLineLevel(const SimLineRegisters& registers,
                                                     std::function<std::uint32_t(const SimCamera&, std::uint16_t)> word)
{
    return [&registers, word = std::move(word)](const SimCamera& cam) {
        const auto w = [&](std::uint16_t reg) { return word(cam, reg) & 0xFFFF; };
        const auto value = [&](const SimWordField& f) -> double {
            return f.reg ? static_cast<double>((w(f.reg) & f.mask) >> f.shift) * f.times + f.plus : f.plus;
        };
        double divided = 1;
        for (const SimWordField& d : registers.dividers)
            if (d.reg || d.plus) divided *= value(d);
        if (registers.halvings.reg)
            divided *= std::ldexp(1.0, static_cast<int>(std::min(value(registers.halvings), 16.0)));
        const double clockMHz = divided > 0 ? 24.0 * value(registers.multiplier) / divided : 0;
        const double lineLength = value(registers.lineLength[0]) + value(registers.lineLength[1]);
        if (clockMHz <= 0 || lineLength <= 0) return 0.5;
        const double lines = value(registers.lines[0]) + value(registers.lines[1]);
        return SimLevelOf(lines * lineLength / clockMHz, SimGainOfFields(registers.gain, 3, w));
    };
}

const SimShutterRegisters* SimShutterRegistersOf(std::uint16_t pid)
{
    for (const SimShutterRow& row : kSimShutterRows)
        for (std::uint16_t p : row.pids)
            if (p == pid) return row.registers;
    return nullptr;
}

std::function<double(const SimCamera&)>
SimShutterLevel(const SimShutterRegisters& registers, std::function<SimFrameGeometry(const SimCamera&)> frame,
                std::function<std::uint32_t(const SimCamera&, std::uint16_t)> sensor)
{
    if (!sensor) sensor = [](const SimCamera& cam, std::uint16_t reg) { return std::uint32_t{cam.SensorLocked(reg)}; };
    return [&registers, frame = std::move(frame), sensor = std::move(sensor)](const SimCamera& cam) {
        const unsigned bits = registers.registerBits;
        const std::uint32_t lines =
            registers.frameLines[0]
                ? SensorBytes(cam, sensor, registers.frameLines, 3, bits)
                : (static_cast<std::uint32_t>(cam.FpgaLocked(0x4000)) << 16) | cam.FpgaLocked(0x5000);
        if (!frame) return 0.5;
        const std::uint32_t code = SensorBytes(cam, sensor, registers.gain, 2, bits) & registers.gainMask;
        const double part =
            SimGainOfFields(&registers.gainPart, 1, [&](std::uint16_t reg) { return sensor(cam, reg); });
        const double frameUs = registers.lineClockMHz > 0
                                   ? static_cast<double>(lines) * cam.FpgaLocked(0x8000) / registers.lineClockMHz
                                   : frame(cam).frameTimeUs;
        return SimShutterLevelOf(frameUs, lines, SensorBytes(cam, sensor, registers.shutter, 3, bits),
                                 SimGainFactor(registers.law, code) * part);
    };
}

} // namespace usbdev
