// The FPGA-port model group on the simulated camera: each model's construction constants,
// the bring-up sequences, frames against the pattern at every readout, and the answers.
#include "FpgaPortGroupTest.h"

namespace {

// The constants one registry row builds its model with.
struct ConstantsRow {
    // Keys the row: the test plugs the simulated profile of this product id and finds the registry
    // slot to build by it.
    std::uint16_t pid;
    // Compared with modelFlags. It needs 64 bits because some rows use bits above 31: 0x1081002459
    // sets bit 36 and 0x887002059 sets bit 35, and a narrower field would cut them off.
    std::uint64_t flags;
    // In order, the expected rawFrameBufferSize, transferBlockSize_ and bayerOrder. The buffer
    // must hold a whole frame at two bytes a pixel plus what the camera sends around it: 720 x 540
    // x 2 = 777,600 bytes fits in 780,064 with 2,464 to spare.
    std::uint32_t frameBuffer, transfer, colourCode;
    // Compared with modelCurve, whatever its own name suggests.
    std::uint8_t flagByte;
    // The number of rows the model's Defects() table must have, not a count of image lines.
    std::uint32_t rows;
    // Compared with maxSpeedLevel, speedLevel as construction leaves it, and maxFanSpeed. The
    // start speed is a column of its own because it can lie below the highest: 0x4006 goes up to 2
    // but starts at 1.
    std::uint16_t highestSpeed, startSpeed, fan;
    // Microseconds. They must stay unsigned: the 3,600,000,000 of 0x1114, one hour, is above the
    // signed 32-bit limit of 2,147,483,647.
    std::uint32_t exposureMin, exposureMax, exposureDefault;
    // Gains in percent. There is no column for the lowest gain, because the test expects 100 of
    // each model.
    std::uint16_t gainMax, gainDefault;
    // The expected initialGains. The middle entry is 256 in every row; rows without a balance of
    // their own hold 256 in all three places.
    std::int32_t wb[3];
    // Rows whose flags lack bit 22 hold 0 here, and the test does not look at it.
    std::uint16_t blackLevel; // the default hardware black level (models with flag bit 22)
};

// Rows are filled by position, so a value must stand in the order of the struct's members. They
// come in neighbouring pairs that differ only in the product id, such as 0x1114 and 0x1115; both
// stay listed because each id has to be found in the registry and built on its own.
const ConstantsRow kConstants[] = {
    {0x1114, 0x836B24C9, 39702144, 0x80000, 1, 0, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1115, 0x836B24C9, 39702144, 0x80000, 1, 0, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x116E, 0x1081002459, 780064, 0x80000, 4, 0, 1, 2, 2, 0, 30, 15000000, 1000, 5000, 100, {256, 256, 256}, 0},
    {0x116F, 0x1081002459, 780064, 0x80000, 4, 0, 1, 2, 2, 0, 30, 15000000, 1000, 5000, 100, {256, 256, 256}, 0},
    {0x1170, 0x1081002449, 780064, 0x80000, 1, 1, 1, 2, 2, 0, 30, 15000000, 1000, 5000, 100, {455, 256, 480}, 0},
    {0x1171, 0x1081002449, 780064, 0x80000, 1, 1, 1, 2, 2, 0, 30, 15000000, 1000, 5000, 100, {455, 256, 480}, 0},
    {0x117E, 0x1081482459, 780064, 0x80000, 4, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x117F, 0x1081482459, 780064, 0x80000, 4, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x1180, 0x1081482449, 780064, 0x80000, 1, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x1181, 0x1081482449, 780064, 0x80000, 1, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x1144, 0x1081002059, 4612864, 0x80000, 4, 0, 1, 2, 2, 0, 25, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1145, 0x1081002059, 4612864, 0x80000, 4, 0, 1, 2, 2, 0, 25, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x11CE, 0x1081002459, 3114304, 0x80000, 4, 0, 2, 2, 2, 0, 20, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x11CF, 0x1081002459, 3114304, 0x80000, 4, 0, 2, 2, 2, 0, 20, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1174, 0x1081002459, 6296576, 0x80000, 4, 0, 2, 2, 2, 0, 20, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1175, 0x1081002459, 6296576, 0x80000, 4, 0, 2, 2, 2, 0, 20, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x10A9, 0x1081002479, 10032928, 0x80000, 4, 0, 3, 4, 4, 0, 100, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x10AB, 0x1081002479, 10032928, 0x80000, 4, 0, 3, 4, 4, 0, 100, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1172, 0x1081002459, 10032928, 0x80000, 4, 0, 2, 2, 2, 0, 20, 15000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1173, 0x1081002459, 10032928, 0x80000, 4, 0, 2, 2, 2, 0, 20, 15000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x10A8, 0x1081002449, 10032928, 0x80000, 1, 0, 2, 2, 2, 0, 100, 60000000, 10000, 5000, 100, {448, 256, 493}, 0},
    {0x10AA, 0x1081002449, 10032928, 0x80000, 1, 0, 2, 2, 2, 0, 100, 60000000, 10000, 5000, 100, {448, 256, 493}, 0},
    {0x1205, 0x887002059, 8385536, 0x80000, 4, 0, 2, 3, 3, 0, 150, 60000000, 10000, 2200, 100, {256, 256, 256}, 0},
    {0x1206, 0x887002059, 8385536, 0x80000, 4, 0, 2, 3, 3, 0, 150, 60000000, 10000, 2200, 100, {256, 256, 256}, 0},
    {0x1203, 0x887002059, 8385536, 0x80000, 4, 0, 2, 3, 3, 0, 150, 60000000, 10000, 900, 100, {256, 256, 256}, 0},
    {0x1204, 0x887002059, 8385536, 0x80000, 4, 0, 2, 3, 3, 0, 150, 60000000, 10000, 900, 100, {256, 256, 256}, 0},
    {0x4006, 0x1081002041, 4612864, 0x3C000, 2, 1, 1, 2, 1, 0, 244, 2000000, 94000, 5000, 100, {523, 256, 415}, 0},
    {0x4007, 0x1081002041, 4612864, 0x3C000, 2, 1, 1, 2, 1, 0, 244, 2000000, 94000, 5000, 100, {523, 256, 415}, 0},
    {0x1152, 0x1081082059, 4612864, 0x80000, 4, 0, 1, 2, 2, 0, 25, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1153, 0x1081082059, 4612864, 0x80000, 4, 0, 1, 2, 2, 0, 25, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    // The colour-filter code 1 (RGGB) is a placeholder: no source gives 0x1154's.
    {0x1154, 0x1081082049, 4612864, 0x80000, 1, 0, 1, 2, 2, 0, 25, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1155, 0x1081082049, 4612864, 0x80000, 1, 0, 1, 2, 2, 0, 25, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    // 0x1110's and 0x114E's colour-filter code 1 (RGGB) is a placeholder as well.
    {0x1110, 0x81002041, 39702144, 0x80000, 1, 0, 3, 2, 2, 0, 264, 15000000, 10000, 5000, 100, {502, 256, 436}, 0},
    {0x1111, 0x81002041, 39702144, 0x80000, 1, 0, 3, 2, 2, 0, 264, 15000000, 10000, 5000, 100, {502, 256, 436}, 0},
    {0x114E, 0x81492241, 39702144, 0x80000, 1, 0, 3, 2, 2, 1, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x114F, 0x81492241, 39702144, 0x80000, 1, 0, 3, 2, 2, 1, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11DE, 0x81002059, 39702144, 0x80000, 4, 0, 4, 2, 2, 0, 100, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x11DF, 0x81002059, 39702144, 0x80000, 4, 0, 4, 2, 2, 0, 100, 60000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1201, 0x81002459, 24585216, 0x80000, 4, 0, 2, 2, 2, 0, 20, 15000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1202, 0x81002459, 24585216, 0x80000, 4, 0, 2, 2, 2, 0, 20, 15000000, 10000, 5000, 100, {256, 256, 256}, 0},
    // the serial-bus models
    {0x110D, 0x81002069, 2461184, 0x40000, 1, 1, 3, 2, 2, 0, 14, 15000000, 10000, 30000, 100, {456, 256, 456}, 0},
    {0x110E, 0x81002069, 2461184, 0x40000, 1, 1, 3, 2, 2, 0, 14, 15000000, 10000, 30000, 100, {456, 256, 456}, 0},
    {0x11F8, 0x81001049, 2461184, 0x40000, 1, 1, 2, 2, 2, 0, 8, 15000000, 10000, 30000, 100, {456, 256, 456}, 0},
    {0x11F9, 0x81001049, 2461184, 0x40000, 1, 1, 2, 2, 2, 0, 8, 15000000, 10000, 30000, 100, {456, 256, 456}, 0},
    {0x1150, 0x81084051, 12590080, 0x80000, 4, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1151, 0x81084051, 12590080, 0x80000, 4, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1100, 0x81084041, 12590080, 0x80000, 3, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x1101, 0x81084041, 12590080, 0x80000, 3, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 0},
    {0x400C, 0x81082041, 4612864, 0x3C000, 3, 0, 2, 2, 1, 0, 25, 1000000000, 94000, 5000, 100, {256, 256, 256}, 0},
    {0x400D, 0x81082041, 4612864, 0x3C000, 3, 0, 2, 2, 1, 0, 25, 1000000000, 94000, 5000, 100, {256, 256, 256}, 0},
    // the sensor-timed serial-bus models (0x4008's and 0x10F8's maximum: the longest exposure
    // every table cell programs exactly)
    {0x3723, 0x81002041, 4612864, 0x3C000, 3, 1, 2, 2, 1, 0, 244, 2000000, 94000, 5000, 100, {425, 256, 433}, 0},
    {0x4723, 0x81002041, 4612864, 0x3C000, 3, 1, 2, 2, 1, 0, 244, 2000000, 94000, 5000, 100, {425, 256, 433}, 0},
    {0x4008, 0x81004041, 6296576, 0x80000, 3, 1, 2, 2, 2, 0, 244, 1956395, 94000, 5000, 100, {454, 256, 450}, 0},
    {0x4009, 0x81004041, 6296576, 0x80000, 3, 1, 2, 2, 2, 0, 244, 1956395, 94000, 5000, 100, {454, 256, 450}, 0},
    {0x10F8, 0x81004051, 12590080, 0xC0000, 4, 0, 2, 2, 2, 0, 244, 1008184, 94000, 5000, 100, {256, 256, 256}, 0},
    {0x10F9, 0x81004051, 12590080, 0xC0000, 4, 0, 2, 2, 2, 0, 244, 1008184, 94000, 5000, 100, {256, 256, 256}, 0},
    {0x4000, 0x81004041, 12590080, 0xC0000, 3, 1, 2, 2, 2, 0, 244, 2000000, 94000, 5000, 100, {514, 256, 414}, 0},
    {0x4001, 0x81004041, 12590080, 0xC0000, 3, 1, 2, 2, 2, 0, 244, 2000000, 94000, 5000, 100, {514, 256, 414}, 0},
    // the Sony-SPI models; 0x4002's range ends at its longest exact exposure, 1,965,907 us:
    // (0x1FFF5 x 360 - 180 - 1) / 24 at the shortest line length, 360
    {0x4002, 0x81002041, 24009024, 512000, 3, 1, 2, 2, 2, 0, 244, 1965907, 94000, 5000, 100, {518, 256, 410}, 0},
    {0x4003, 0x81002041, 24009024, 512000, 3, 1, 2, 2, 2, 0, 244, 1965907, 94000, 5000, 100, {518, 256, 410}, 0},
    {0x1233, 0x81002041, 40446624, 0x80000, 3, 1, 3, 2, 2, 0, 100, 15000000, 50000, 1500, 100, {518, 256, 410}, 0},
    {0x1234, 0x81002041, 40446624, 0x80000, 3, 1, 3, 2, 2, 0, 100, 15000000, 50000, 1500, 100, {518, 256, 410}, 0},
    // the Sony-I2C models of the second group
    {0x1162, 0x85482669, 2461184, 0x40000, 1, 0, 3, 2, 2, 0, 105, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1163, 0x85482669, 2461184, 0x40000, 1, 0, 3, 2, 2, 0, 105, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1176, 0x81482649, 780064, 0x80000, 1, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x1177, 0x81482649, 780064, 0x80000, 1, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x1178, 0x81482659, 780064, 0x80000, 4, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x1179, 0x81482659, 780064, 0x80000, 4, 0, 1, 2, 2, 0, 100, 1000000000, 1000, 5000, 100, {256, 256, 256}, 48},
    {0x115E, 0x85482649, 4152064, 0x80000, 1, 0, 1, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x115F, 0x85482649, 4152064, 0x80000, 1, 0, 1, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1160, 0x85482659, 4152064, 0x80000, 4, 0, 1, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1161, 0x85482659, 4152064, 0x80000, 4, 0, 1, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x117A, 0x85482649, 4152064, 0x80000, 1, 0, 1, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x117B, 0x85482649, 4152064, 0x80000, 1, 0, 1, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x10C1, 0x81002069, 2461184, 0x80000, 1, 1, 3, 2, 2, 0, 105, 15000000, 10000, 5000, 100, {457, 256, 457}, 0},
    {0x10CE, 0x81002069, 2461184, 0x80000, 1, 1, 3, 2, 2, 0, 105, 15000000, 10000, 5000, 100, {457, 256, 457}, 0},
    {0x1007, 0x85492269, 2461184, 0x80000, 1, 0, 3, 2, 2, 1, 105, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x100C, 0x85492269, 2461184, 0x80000, 1, 0, 3, 2, 2, 1, 105, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x10F6, 0x81494259, 12458944, 0x80000, 4, 0, 2, 2, 2, 1, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x10F7, 0x81494259, 12458944, 0x80000, 4, 0, 2, 2, 2, 1, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x100B, 0x81494249, 12458944, 0x80000, 1, 0, 2, 2, 2, 1, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x1010, 0x81494249, 12458944, 0x80000, 1, 0, 2, 2, 2, 1, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x115A, 0x81484249, 12458944, 0x80000, 1, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x115B, 0x81484249, 12458944, 0x80000, 1, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x11CA, 0x81484649, 12458944, 0x80000, 1, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x11CB, 0x81484649, 12458944, 0x80000, 1, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x115C, 0x81484259, 12458944, 0x80000, 4, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x115D, 0x81484259, 12458944, 0x80000, 4, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x11CC, 0x81484659, 12458944, 0x80000, 4, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x11CD, 0x81484659, 12458944, 0x80000, 4, 0, 2, 2, 2, 0, 244, 1000000000, 10000, 5000, 100, {256, 256, 256}, 192},
    {0x11C6, 0x87694649, 22766592, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x11C7, 0x87694649, 22766592, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x121E, 0x87694649, 23192128, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x121F, 0x87694649, 23192128, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x11FF, 0x876B44C9, 22766592, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x1200, 0x876B44C9, 22766592, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x121C, 0x876B44C9, 23192128, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    {0x121D, 0x876B44C9, 23192128, 0x80000, 1, 0, 4, 2, 2, 1, 100, 1000000000, 10000, 16000, 100, {256, 256, 256}, 192},
    // the cooled FPGA-port models of the second group (maxima: the longest exact exposure)
    {0x124F, 0x876B24D9, 3524224, 0x80000, 4, 0, 1, 2, 2, 1, 100, 150994728, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1250, 0x876B24D9, 3524224, 0x80000, 4, 0, 1, 2, 2, 1, 100, 150994728, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x124B, 0x876B24C9, 3524224, 0x80000, 1, 1, 1, 2, 2, 1, 100, 214748369, 10000, 5000, 100, {448, 256, 493}, 48},
    {0x124C, 0x876B24C9, 3524224, 0x80000, 1, 1, 1, 2, 2, 1, 100, 214748369, 10000, 5000, 100, {448, 256, 493}, 48},
    {0x1247, 0x876B24D9, 14087424, 0x80000, 4, 0, 2, 2, 2, 1, 100, 109051723, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1248, 0x876B24D9, 14087424, 0x80000, 4, 0, 2, 2, 2, 1, 100, 109051723, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1243, 0x876B24C9, 14087424, 0x80000, 1, 1, 2, 2, 2, 1, 100, 214748369, 10000, 5000, 100, {448, 256, 493}, 48},
    {0x1244, 0x876B24C9, 14087424, 0x80000, 1, 1, 2, 2, 2, 1, 100, 214748369, 10000, 5000, 100, {448, 256, 493}, 48},
    {0x11EE, 0x836B24D9, 39702144, 0x80000, 4, 0, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11EF, 0x836B24D9, 39702144, 0x80000, 4, 0, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1116, 0x836B24C9, 39702144, 0x80000, 1, 1, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {502, 256, 436}, 48},
    {0x1117, 0x836B24C9, 39702144, 0x80000, 1, 1, 4, 3, 3, 1, 264, 3600000000u, 10000, 5000, 100, {502, 256, 436}, 48},
    // the 5440 x 3648 FPGA-port models of the second group
    {0x11A0, 0x81492659, 39702144, 0x80000, 4, 0, 4, 2, 2, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11A1, 0x81492659, 39702144, 0x80000, 4, 0, 4, 2, 2, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11A2, 0x81492649, 39702144, 0x80000, 1, 0, 4, 2, 2, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11A3, 0x81492649, 39702144, 0x80000, 1, 0, 4, 2, 2, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11EC, 0x83492659, 39702144, 0x80000, 4, 0, 4, 3, 3, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11ED, 0x83492659, 39702144, 0x80000, 4, 0, 4, 3, 3, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11E6, 0x83492649, 39702144, 0x80000, 1, 0, 4, 3, 3, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x11E7, 0x83492649, 39702144, 0x80000, 1, 0, 4, 3, 3, 2, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1112, 0x81492241, 39702144, 0x80000, 1, 0, 3, 2, 2, 1, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
    {0x1113, 0x81492241, 39702144, 0x80000, 1, 0, 3, 2, 2, 1, 264, 1000000000, 10000, 5000, 100, {256, 256, 256}, 48},
};

} // namespace

// Builds each model the way the registry does, through its slot's factory, instead of naming the
// class. This checks the link from product id to class and record together with the constants. No
// open or bring-up is called, so the values are those that construction leaves behind.
TEST_F(FpgaPortGroupTest, EveryRowIsBuiltWithItsModelsConstants)
{
    for (const ConstantsRow& c : kConstants) {
        // The trace prints the id in decimal: a failure in row 0x1114 shows as 4372.
        SCOPED_TRACE(c.pid);
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(c.pid));
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        // A missing slot ends the whole test here, so the rows after it are not checked in that
        // run.
        ASSERT_NE(slot, nullptr);
        char name[16];
        std::snprintf(name, sizeof name, "0-%04x", c.pid);
        IZarvix* h = slot->factory(name, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        // Static casts are not checked at run time, so this walk down from the interface relies on
        // the factory having built a BaseImpl.
        auto* camera = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        // The sensor model hangs off the camera as its pipeline helper. The dynamic cast gives
        // null if the slot built some other kind of helper, and the next line stops on that before
        // any field is read.
        auto* m = dynamic_cast<CSonyCmosModel*>(camera->pipelineHelper);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rawFrameBufferSize, c.frameBuffer);
        EXPECT_EQ(m->transferBlockSize_, c.transfer);
        EXPECT_EQ(m->bayerOrder, c.colourCode);
        EXPECT_EQ(m->modelCurve, c.flagByte);
        EXPECT_EQ(m->modelFlags, c.flags);
        EXPECT_EQ(m->Defects().rowCount, c.rows);
        EXPECT_EQ(m->maxSpeedLevel, c.highestSpeed);
        EXPECT_EQ(m->speedLevel, c.startSpeed);
        EXPECT_EQ(m->maxFanSpeed, c.fan);
        // The ranges are asked through the public interface, while the values above are read from
        // fields. Starting at 0 makes an output that was never written show up, since no row has a
        // minimum, maximum or default of 0.
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(h->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        // Comparing the three as one tuple reports the whole range in a single failure.
        EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(c.exposureMin, c.exposureMax, c.exposureDefault));
        std::uint16_t glo = 0, ghi = 0, gdef = 0;
        EXPECT_EQ(h->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
        EXPECT_EQ(std::make_tuple(glo, ghi, gdef), std::make_tuple(std::uint16_t{100}, c.gainMax, c.gainDefault));
        // The copies into vectors compare by content; comparing the arrays directly would compare
        // addresses.
        EXPECT_EQ(std::vector<std::int32_t>(m->initialGains, m->initialGains + 3),
                  std::vector<std::int32_t>(c.wb, c.wb + 3));
        // Bit 22 is 0x400000. 0x836B24C9 has it, so 0x1114 is checked for 48; 0x1081002459 does
        // not, so 0x116E is passed over.
        if (c.flags & (1ull << 22)) {
            EXPECT_EQ(m->blackLevel, c.blackLevel);
        }
        // This destroys the object that h and camera point to, so the checks have to stand above
        // it.
        camera->DeletingDestructor(1);
    }
}

// The pixel size by row, and the refusals.
TEST_F(FpgaPortGroupTest, PixelSizeByRow)
{
    // One readout index of a model and the pixel size expected there, in micrometres.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        float size;
    };
    // Indexes 0 and 1 keep the full pixel of 2.4, while indexes 2 and 3 give twice and three times
    // that, 4.8 and 7.2.
    for (const Case& c : {Case{0x1114, 0, 2.4f}, Case{0x1114, 1, 2.4f}, Case{0x1114, 2, 4.8f}, Case{0x1114, 3, 7.2f}}) {
        // Id and index share one decimal number: 0x1114 at index 2 shows as 43722.
        SCOPED_TRACE(c.pid * 10 + c.index);
        ExpectPixelSize(Make<CModel1114>(c.pid, false), c.index, c.size);
    }
}

// ApplyResolution at each index of the 5440 x 3648 bodies, on the monochrome model and its
// colour twin alike; an all-zero region at index 1 programs the whole 4096 x 2160 at (0, 0).
TEST_F(FpgaPortGroupTest, BringUpAtEachIndexOfTheCooledBodies)
{
    // One bring-up: the readout index, the depth, and the recorded sequence it must reproduce.
    struct Case {
        unsigned index;
        bool hbd;
        const char* file;
    };
    // Both models are held against the same recordings, so a change to the sequence of only one of
    // them fails here.
    for (std::uint16_t pid : {0x11D2, 0x1114}) {
        for (const Case& c :
             {Case{0, false, "bringup_11d2_index0_8bit.txt"}, Case{1, false, "bringup_fpgaportd_index1_8bit.txt"},
              Case{1, true, "bringup_fpgaportd_index1_hbd.txt"}, Case{2, false, "bringup_fpgaportd_index2_8bit.txt"},
              Case{3, false, "bringup_fpgaportd_index3_8bit.txt"}}) {
            SCOPED_TRACE(std::to_string(pid) + " " + c.file);
            // The two branches meet in a CModel11D2 pointer, which works because CModel1114
            // derives from it. The last argument stops Up from bringing the model up itself, so
            // the recording starts clean and the call below can be checked for its result.
            CModel11D2* m =
                pid == 0x1114 ? Up<CModel1114>(pid, c.index, c.hbd, false) : Up<CModel11D2>(pid, c.index, c.hbd, false);
            // Up discards this result, so a bring-up that reports failure would go unnoticed if it
            // were left to Up.
            EXPECT_TRUE(m->ApplyResolution(c.index));
            ExpectGolden(c.file);
            if (c.index == 1 && !c.hbd) {
                // Starts a new recording, so the second file holds the writes of the region alone
                // and not those of the bring-up before it.
                Mark();
                // ApplyRoi answers 0 for success, unlike ApplyResolution, which answers true.
                EXPECT_EQ(m->ApplyRoi(m->AlignRoi(RoiRect{})), 0);
                ExpectGolden("window_fpgaportd_index1_8bit.txt");
            }
        }
    }
}

// Whole frames and an aligned region at every readout and depth are the pattern the camera
// sent, cut at the region's place.
TEST_F(FpgaPortGroupTest, FramesAtEachReadoutOfTheCooledColourModelAreThePattern)
{
    // A readout, a depth, and a region given as left, top, right and bottom in the pixels of that
    // readout.
    struct Case {
        unsigned index;
        bool hbd;
        RoiRect roi;
    };
    // The regions differ in place and size, so a crop that is off in one direction shows. {800,
    // 400, 1600, 2400} is 800 wide and 2000 high, and {96, 100, 496, 300} is 400 by 200. The
    // higher depth is covered at index 0 and index 3.
    for (const Case& c : {Case{0, false, {800, 400, 1600, 2400}}, Case{0, true, {800, 400, 1600, 2400}},
                          Case{1, false, {400, 200, 1200, 600}}, Case{2, false, {96, 100, 496, 300}},
                          Case{3, true, {1000, 800, 1400, 1200}}}) {
        SCOPED_TRACE(c.index * 10 + c.hbd);
        CModel1114* m = Up<CModel1114>(0x1114, c.index, c.hbd);
        // The full size comes from the model's own resolution table, so the expected frame follows
        // the index that was brought up.
        ExpectFramesOfReadout(m, m->Constants().resolutions[c.index].width, m->Constants().resolutions[c.index].height,
                              c.hbd, c.roi, 20);
    }
}

// The colour defaults are answered and are what the pipeline starts from.
TEST_F(FpgaPortGroupTest, ColourDefaultsAreAnsweredAndStartThePipeline)
{
    // The defaults of one colour model, used twice below: as the getters' answers and as what the
    // pipeline's context must hold.
    struct Case {
        std::uint16_t pid;
        std::int32_t wb[3];
        // Three values to a row. Each row adds up to 1 to within about a millionth, as in 1.31564
        // - 0.277401 - 0.038238 = 1.000001, so equal red, green and blue come out equal. A changed
        // entry needs the rest of its row changed to keep that.
        double matrix[9];
    };
    for (const Case& c :
         {Case{0x1170,
               {455, 256, 480},
               {1.31564, -0.277401, -0.038238, -0.296382, 1.467374, -0.170992, 0.130156, -0.688233, 1.558077}},
          Case{0x10A8,
               {448, 256, 493},
               {1.396354, -0.030585, -0.365769, -0.231197, 1.336206, -0.105008, -0.031336, -0.32257, 1.353906}},
          Case{0x4006,
               {523, 256, 415},
               {1.38093, -0.290931, -0.089999, -0.123706, 1.111394, 0.012312, 0.103921, -0.55941, 1.455489}},
          Case{0x1110,
               {502, 256, 436},
               {1.376664, -0.300068, -0.076595, -0.193335, 1.282028, -0.088693, 0.068079, -0.578624, 1.510545}},
          // the serial-bus models
          Case{0x110D,
               {456, 256, 456},
               {0.943121, -0.21281, 0.269689, -0.23624, 1.17042, 0.065819, 0.077788, -0.445289, 1.367502}},
          Case{0x11F8,
               {456, 256, 456},
               {0.943121, -0.21281, 0.269689, -0.23624, 1.17042, 0.065819, 0.077788, -0.445289, 1.367502}},
          // the Sony-SPI models
          Case{0x4002,
               {518, 256, 410},
               {1.381781, -0.413124, 0.031342, -0.166946, 1.249711, -0.082765, 0.103121, -0.615071, 1.51195}},
          Case{0x1233,
               {518, 256, 410},
               {1.381781, -0.413124, 0.031342, -0.166946, 1.249711, -0.082765, 0.103121, -0.615071, 1.51195}}}) {
        SCOPED_TRACE(c.pid);
        // The camera goes on the bus before the factory is called, and comes off again at the end
        // of the pass.
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(c.pid));
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        ASSERT_NE(slot, nullptr);
        IZarvix* h = slot->factory("0-colour", nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        auto* camera = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        double matrix[9] = {};
        camera->get_DefaultColorMatrix(matrix);
        std::int32_t wb[3] = {};
        camera->get_DefaultWBGain(wb);
        // Exact equality of doubles is meant: the getter has to hand back the very constants,
        // without rounding.
        EXPECT_EQ(std::vector<double>(matrix, matrix + 9), std::vector<double>(c.matrix, c.matrix + 9));
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), std::vector<std::int32_t>(c.wb, c.wb + 3));
        PLHlperBase* helper = camera->pipelineHelper;
        ASSERT_NE(helper, nullptr);
        // The two calls run the pipeline's own setup before the context is read. Nothing here
        // passes a gain or a matrix in, so the values found in the context can only be the model's
        // defaults.
        helper->ApplyRangeOption();
        helper->put_ColorMatrix();
        PLContext* ctx = helper->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(std::vector<std::int32_t>(ctx->initialGain, ctx->initialGain + 3),
                  std::vector<std::int32_t>(c.wb, c.wb + 3));
        // The tolerance leaves room for rounding on the way into the context: 1.315642 would still
        // pass for 1.31564, but a swapped or missing entry would not.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(ctx->colourMatrix[i], c.matrix[i], 1e-5) << i;
        camera->DeletingDestructor(1);
        // Empties the bus once the camera object is gone, so the next pass meets only the camera
        // it plugs itself.
        usbdev::SimBus::Instance().Clear();
    }
}

// The 720 x 540 bodies: bring-up at both depths, the depth switch as a stop and restart of
// the transfer, and the stop.
TEST_F(FpgaPortGroupTest, BringUpDepthSwitchAndStopOfThe720Bodies)
{
    // Each depth gets a newly made model, so neither sequence can depend on what the other left in
    // the registers.
    for (bool hbd : {false, true}) {
        CModel116E* m = Up<CModel116E>(0x116E, 0, hbd, false);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(hbd ? "bringup_116e_hbd.txt" : "bringup_116e_8bit.txt");
    }
    // The switch starts from a model already running in 8 bits. Up marks after its bring-up, so
    // the recording below holds only the switch.
    CModel116E* m = Up<CModel116E>(0x116E, 0, false);
    m->pixelFormat = 2;
    // Writing pixelFormat only changes a field. This call carries the new depth to the camera, so
    // the field has to be set first.
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_116e_to_hbd.txt");
    EXPECT_EQ(cam->Fpga(0x0200), 1);
    // Without this mark the stop's recording would begin with the writes of the depth switch.
    Mark();
    m->StopSensor();
    ExpectGolden("stop_116e.txt");
    // StopSensor also closes the transport: an open model holds one handle, and none is left after
    // it.
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// Lines, frame length and shutter of the 720 x 540 exposure law, as the registers hold them.
TEST_F(FpgaPortGroupTest, ExposureLawOfThe720Bodies)
{
    // Inputs are speed, depth and time in microseconds; frame and shutter are register values
    // counted in lines. The exposure is the difference of the two: 586 - 285 = 301 lines for 1000
    // us.
    struct Case {
        std::uint16_t speed;
        bool hbd;
        std::uint32_t us, frame, shutter;
    };
    CModel116E* m = Up<CModel116E>(0x116E, 0, false);
    // A short exposure keeps the frame at 586 lines and moves the shutter. Once the lines no
    // longer leave 15 free, the frame grows instead and the shutter stays at 15: 4000 us is 1203
    // lines, so the frame becomes 1203 + 15 = 1218. The 10 us case is raised to 30 us, 9 lines,
    // and gives 586 - 9 = 577.
    for (const Case& c : {Case{2, false, 1000, 586, 285}, Case{0, false, 15000000, 1128064, 15},
                          Case{2, false, 10, 586, 577},      // clamped to 30 us: 9 lines
                          Case{1, true, 100000, 9358, 15},   // 100 ms at 792: 9343 lines
                          Case{2, false, 4000, 1218, 15}}) { // 1203 lines
        SCOPED_TRACE(c.us);
        m->pixelFormat = c.hbd ? 2 : 0;
        // Speed and depth come before the time because they set how long a line lasts: 100 ms is
        // 9343 lines at speed 1 in the higher depth, but 4 ms is already 1203 at speed 2 in 8
        // bits.
        m->put_Speed(c.speed, true);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        // The shutter is 20 bits over three registers, lowest byte first, with only the low four
        // bits of the last one used. 577 is 0x241, so they hold 0x41, 0x02 and 0.
        EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8) | ((Sensor(2, 0x8F) & 0x0F) << 16), c.shutter);
        // Register 0x08 of bank 2 is set to 1 before a group of writes and back to 0 after it. A 1
        // left here would keep the new values from taking effect.
        EXPECT_EQ(Sensor(2, 0x08), 0) << "the hold is released";
    }
}

// The tenth-of-a-decibel gain law shared across the group.
TEST_F(FpgaPortGroupTest, GainInTenthsOfADecibel)
{
    CModel116E* m = Up<CModel116E>(0x116E, 0, false);
    // A gain in percent and the register code it must give, in tenths of a decibel.
    struct Case {
        std::uint16_t percent;
        std::uint32_t code;
    };
    // The code is 200 x log10(percent / 100) with the fraction dropped: 200 gives 60.2 and so 60,
    // and 5000 gives 339.8 and so 339, not 340. 50 lies below the lowest gain, is raised to 100
    // and gives 0.
    for (const Case& c : {Case{100, 0}, Case{200, 60}, Case{5000, 339}, Case{50, 0}}) {
        SCOPED_TRACE(c.percent);
        Mark();
        EXPECT_EQ(m->put_ExpoAGain(c.percent), S_OK);
        char lo[16], hi[16];
        // The code is wider than a byte, so its low eight bits and bit 8 go to neighbouring
        // registers: 339 is 0x153, written as 53 and 01.
        std::snprintf(lo, sizeof lo, "S 04:04 = %02X", c.code & 0xFF);
        std::snprintf(hi, sizeof hi, "S 04:05 = %02X", (c.code >> 8) & 1);
        // Order and number of the writes both count. The hold goes on first and off last, so the
        // sensor takes the two bytes together and never runs on a new low byte with an old high
        // one.
        EXPECT_EQ(Events(), (std::vector<std::string>{"S 02:08 = 01", lo, hi, "S 02:08 = 00"}));
    }
}

// Requested regions align to steps of 4, at least 260 x 32 inside 720 x 540.
TEST_F(FpgaPortGroupTest, RegionAlignmentOfThe720Bodies)
{
    CModel116E* m = Make<CModel116E>(0x116E, false);
    // The requested rectangle and the aligned one, both as left, top, right and bottom.
    struct Case {
        RoiRect in, out;
    };
    // Starts round down and ends round up to 4, so {1, 2, 300, 50} becomes {0, 0, 300, 52}. A
    // region that is too small first grows toward the origin from its rounded end: 700 - 260 = 440
    // and 512 - 32 = 480. Where that would pass zero it keeps its start and grows the other way,
    // as in 8 + 260 = 268. An empty request means the whole frame.
    for (const Case& c : {Case{{600, 500, 700, 510}, {440, 480, 700, 512}}, Case{{0, 0, 0, 0}, {0, 0, 720, 540}},
                          Case{{1, 2, 300, 50}, {0, 0, 300, 52}}, Case{{10, 10, 20, 20}, {8, 8, 268, 40}}}) {
        EXPECT_EQ(m->AlignRoi(c.in), c.out);
    }
}

// The sensor's temperature bytes: both precisions of the one body, and a failed read on
// either byte answers E_FAIL and leaves the output alone.
TEST_F(FpgaPortGroupTest, SensorTemperature)
{
    CModel116E* m = Up<CModel116E>(0x116E, 0, false, false);
    // Sets the raw reading and the two failure switches together under the camera's lock, so a
    // read cannot see half of the change.
    auto setRaw = [&](std::uint16_t raw, bool failLow, bool failHigh) {
        cam->WithLock([&] {
            usbdev::FpgaPortSimState* s = usbdev::FpgaPortSim(*cam);
            s->rawTemperature = raw;
            s->failLowByte = failLow;
            s->failHighByte = failHigh;
        });
    };
    // Results are in tenths of a degree; single is the answer computed in float and twice the one
    // computed in double.
    struct Case {
        std::uint16_t raw;
        std::int16_t single, twice;
    };
    // The result falls by about 3.04 for each raw step, and the fraction is dropped: 500 gives
    // 2463 - 1520 = 943, and 810 ends just above 0. 278 lands almost exactly on 1618, where the
    // float result falls just below and is cut to 1617. That case is what tells the two precisions
    // apart.
    for (const Case& c : {Case{0, 2463, 2463}, Case{810, 0, 0}, Case{278, 1617, 1618}, Case{500, 943, 943}}) {
        SCOPED_TRACE(c.raw);
        setRaw(c.raw, false, false);
        // Starting at -1 keeps an output that was never written from passing as the 0 that raw 810
        // gives.
        std::int16_t t = -1;
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, c.twice);
        // Asks the sensor object directly for the float form, while GetTemperature above must give
        // the double result.
        EXPECT_EQ(m->Sensor().ReadSensorTemperature<float>(&t), S_OK);
        EXPECT_EQ(t, c.single);
    }
    // Pass 0 fails the low byte and pass 1 the high byte, so neither read may have its error
    // ignored.
    for (int failing = 0; failing < 2; ++failing) {
        setRaw(300, failing == 0, failing == 1);
        // 1234 is not what raw 300 would give, about 1551, so a value worked out from a
        // half-failed read cannot be mistaken for an untouched output.
        std::int16_t t = 1234;
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL) << failing;
        EXPECT_EQ(t, 1234);
    }
}

// Whole frames and regions at both depths are the sensor's pattern at the crop.
TEST_F(FpgaPortGroupTest, FramesOfThe720BodiesAreThePattern)
{
    for (std::uint16_t pid : {0x116E, 0x1170}) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(pid * 10 + hbd);
            // Both branches fit one pointer because CModel1170 derives from CModel116E, so the
            // mono and colour bodies run the same checks.
            CModel116E* m = pid == 0x1170 ? Up<CModel1170>(pid, 0, hbd) : Up<CModel116E>(pid, 0, hbd);
            const std::uint32_t bps = hbd ? 2 : 1;
            // The camera sends four bytes beyond the pixels: 388,804 in all for 8 bits and 777,604
            // for the higher depth.
            EXPECT_EQ(cam->FrameLength(), 720u * 540u * bps + 4);
            // The node's buffer has the size that the constants table gives for these models,
            // enough for the longer of the two frames.
            Node n(780064);
            n.node.pixelFormat = hbd ? 2 : 0;
            ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, nullptr, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, 720, 540, bps, 0, 0));
            // 300 x 240 at (100, 60) is already on steps of 4 and above the minimum, so alignment
            // leaves it alone. The fixed numbers in the region check below rely on that.
            const RoiRect roi = m->AlignRoi(RoiRect{100, 60, 400, 300});
            m->ApplyRoi(roi);
            RECT r{roi.left, roi.top, roi.right, roi.bottom};
            // Two reads in a row show that the new region lasts beyond the first frame after the
            // change.
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, &r, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, 300, 240, bps, 100, 60));
            }
        }
    }
}

// The later 720 x 540 pair: its bring-up in both depths and in trigger mode (the run stays
// stopped, and a trigger brings exactly its count), the wide exposure clamp, the hardware
// black level and the stop.
TEST_F(FpgaPortGroupTest, TriggerPairBringUpExposureBlackLevelAndStop)
{
    for (std::uint16_t pid : {0x117E, 0x1180}) {
        SCOPED_TRACE(pid);
        for (bool hbd : {false, true}) {
            // CModel1180 derives from CModel117E, and both models must produce the same
            // recordings.
            CModel117E* m = pid == 0x1180 ? Up<CModel1180>(pid, 0, hbd, false) : Up<CModel117E>(pid, 0, hbd, false);
            EXPECT_TRUE(m->ApplyResolution(0));
            ExpectGolden(hbd ? "bringup_117e_hbd.txt" : "bringup_117e_8bit.txt");
        }
        CModel117E* m = pid == 0x1180 ? Up<CModel1180>(pid, 0, false, false) : Up<CModel117E>(pid, 0, false, false);
        // Trigger mode has to be set before the bring-up, which decides from it whether the run is
        // started. That is why Up is told not to bring the model up.
        m->triggerMode_ = 1;
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_117e_trigger_8bit.txt");
        // The run word still reads 0 after a complete bring-up; in trigger mode no frame may start
        // until Trigger is called.
        EXPECT_EQ(cam->Fpga(0x0A00), 0);
        EXPECT_EQ(cam->FramesStarted(), 0u) << "no frame before the trigger";
        // One call asks for three frames, and the loop below then reads them one by one without
        // triggering again.
        EXPECT_EQ(m->Trigger(3), S_OK);
        Node n(780064);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, nullptr, nullptr, true), 1) << k;
            EXPECT_TRUE(IsSentRegion(n.node.data, 720, 540, 1, 0, 0));
        }
        // Reading three frames only proves that at least three came. The camera's own count proves
        // that no fourth was started.
        EXPECT_EQ(cam->FramesStarted(), 3u) << "three frames for a count of three";

        // The same quantities as in the 720 x 540 exposure test, without a depth, because the
        // model stays in 8 bits here.
        struct Case {
            std::uint16_t speed;
            std::uint32_t us, frame, shutter;
        };
        // 1000 s gives 300,813,008 lines: FPGA 0x4000 = 0x11EE, 0x5000 = 0x0ADF.
        for (const Case& c : {Case{2, 1000000000, 0x11EE0ADF, 15}, Case{2, 50, 586, 556}, Case{0, 100000, 7535, 15}}) {
            m->put_Speed(c.speed, true);
            // The longest case needs the full 32-bit frame length: 300,813,008 lines + 15 =
            // 300,813,023, which is 0x11EE0ADF. The 50 us case is raised to this model's 100 us
            // minimum, 30 lines, so the shutter is 586 - 30 = 556.
            m->put_ExpoTime(c.us);
            EXPECT_EQ(FrameRegister(), c.frame) << c.us;
            EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8) | ((Sensor(2, 0x8F) & 0x0F) << 16), c.shutter);
        }

        Mark();
        // 0x5A3 does not fit in one byte, so it is split into A3 and 05 and written between hold
        // and release, as the gain is.
        EXPECT_EQ(m->put_BlackLevelHw(0x5A3), 0);
        EXPECT_EQ(Events(), (std::vector<std::string>{"S 02:08 = 01", "S 04:54 = A3", "S 04:55 = 05", "S 02:08 = 00"}));
        Mark();
        m->StopSensor();
        // The recording is shared with 0x116E: the stop must be the same sequence on both bodies.
        ExpectGolden("stop_116e.txt");
    }
}

// The 1920 x 1200 monochrome model: its bring-up (the fan word follows the fan), the
// exposure law, the stop, and frames framed by two equal words while the revision byte is
// at least 1.
TEST_F(FpgaPortGroupTest, Model1144BringUpExposureAndStop)
{
    for (std::uint16_t fan : {0, 1}) {
        CModel1144* m = Up<CModel1144>(0x1144, 0, false, false);
        // Set before the bring-up, which passes it on to FPGA word 0x0C00. That is why there is
        // one recording for each fan value.
        m->fanSpeed = fan;
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(fan ? "bringup_1144_8bit_fan1.txt" : "bringup_1144_8bit_fan0.txt");
        EXPECT_EQ(cam->Fpga(0x0C00), fan);
    }
    CModel1144* m = Up<CModel1144>(0x1144, 0, false);
    struct Case {
        std::uint32_t us, frame, shutter;
    };
    // The law is that of the 720 x 540 bodies with other limits: a frame of at least 1260 lines
    // and a shutter of at least 10. 10,000 us is 1553 lines, so the frame grows to 1553 + 10 =
    // 1563, while 1000 us is 155 lines, 1260 - 1105. 10 us is raised to the 25 us minimum and
    // gives 3 lines, 1260 - 1257.
    for (const Case& c : {Case{10000, 1563, 10}, Case{1000, 1260, 1105}, Case{10, 1260, 1257}}) {
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame) << c.us;
        // Here the shutter is 12 bits in two registers, with only the low four bits of the second
        // used: 1105 is 0x451, held as 0x51 and 0x04.
        EXPECT_EQ(Sensor(2, 0x9A) | ((Sensor(2, 0x9B) & 0x0F) << 8), c.shutter) << c.us;
    }
    EXPECT_EQ(m->QueryParam(0), 60);
    // The minimum on this body is 208 x 64. The ends round up to 1912 and 1196, and the starts
    // follow from them: 1912 - 208 = 1704 and 1196 - 64 = 1132.
    EXPECT_EQ(m->AlignRoi(RoiRect{1900, 1190, 1910, 1195}), (RoiRect{1704, 1132, 1912, 1196}));
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1144.txt");
}

// Follows one model through whole frames, a region and a broken frame at both depths, then repeats
// the whole frame on a camera with revision byte 0, whose frames are laid out differently.
TEST_F(FpgaPortGroupTest, Model1144FramesAndTheirWords)
{
    for (bool hbd : {false, true}) {
        SCOPED_TRACE(hbd);
        CModel1144* m = Up<CModel1144>(0x1144, 0, hbd);
        const std::uint32_t bps = hbd ? 2 : 1;
        // Eight bytes go with the pixels, a four-byte word in front and another behind: 2,304,008
        // bytes for an 8-bit frame.
        EXPECT_EQ(cam->FrameLength(), 1920u * 1200u * bps + 8);
        Node n(4612864);
        n.node.pixelFormat = hbd ? 2 : 0;
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
        // The pixels start after the leading word, so data points four bytes into the buffer and
        // nothing is moved.
        EXPECT_EQ(n.node.data, n.node.buffer + 4);
        EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, bps, 0, 0));
        const RoiRect roi = m->AlignRoi(RoiRect{96, 100, 896, 700});
        // Pins the region as already aligned, because the crop checks below use 800 x 600 at (96,
        // 100) as fixed numbers.
        EXPECT_EQ(roi, (RoiRect{96, 100, 896, 700}));
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, 800, 600, bps, 96, 100));
        }
        // Unequal words: no frame.
        cam->WithLock([&] { usbdev::FpgaPortSim(*cam)->unequalFramingWords = true; });
        // A frame whose two words differ is answered with 0 and not handed on, although its length
        // is right.
        EXPECT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 0);
    }
    // Old firmware (revision byte 0): four bytes behind the pixels and no check.
    model.reset();
    // The bus is emptied only after the model above has been released, so no object is still using
    // the camera that goes away.
    usbdev::SimBus::Instance().Clear();
    usbdev::SimProfile old = usbdev::SonyCmosSimProfile(0x1144);
    // The revision has to be changed in the profile before it is plugged, because the model reads
    // it when it opens.
    old.revisionByte = 0;
    cam = usbdev::SimBus::Instance().Plug(old);
    cam->SetPacing(false);
    // This model is built by hand, as it needs the altered profile, so the fixture's record is
    // filled in here.
    record = FindModelByPid(0x1144)->record;
    auto m = std::make_unique<CModel1144>(record, "0-1144", nullptr, false, false);
    ASSERT_TRUE(m->OpenDevice());
    // Confirms that the open took the revision from the camera; the frame length and the missing
    // check below depend on it.
    EXPECT_EQ(m->firmwareRevision_, 0);
    m->ApplyResolution(0);
    // Only four bytes remain, all behind the pixels: 2,304,004 in total. So data starts at the
    // very beginning of the buffer, as checked below.
    EXPECT_EQ(cam->FrameLength(), 1920u * 1200u + 4);
    Node n(4612864);
    ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
    EXPECT_EQ(n.node.data, n.node.buffer);
    EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, 1, 0, 0));
    // Hands the object to the fixture, which then owns it as it does the models built by Make.
    model = std::move(m);
}

// The constant each model answers to QueryParam, at every preview index it has (the models
// of this group not checked beside their other answers).
TEST_F(FpgaPortGroupTest, QueryParamAtEveryIndex)
{
    // The length of byIndex counts as well: it is the number of readouts the model must have.
    struct Case {
        std::uint16_t pid;
        std::vector<int> byIndex;
    };
    const Case cases[] = {{0x1114, {17, 40, 50, 60}},
                          {0x116E, {300}},
                          {0x1170, {300}},
                          {0x117E, {300}},
                          {0x1180, {300}},
                          {0x1144, {60}},
                          {0x1152, {60}},
                          {0x1154, {60}},
                          {0x4006, {30}},
                          {0x1205, {22, 22}},
                          {0x1203, {22, 22}}};
    // The loop picks the class at run time, but Make needs it as a template argument, so the
    // switch below turns the id into a type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* m = nullptr;
        switch (c.pid) {
        case 0x1114:
            m = Make<CModel1114>(c.pid, false);
            break;
        case 0x116E:
            m = Make<CModel116E>(c.pid, false);
            break;
        case 0x1170:
            m = Make<CModel1170>(c.pid, false);
            break;
        case 0x117E:
            m = Make<CModel117E>(c.pid, false);
            break;
        case 0x1180:
            m = Make<CModel1180>(c.pid, false);
            break;
        case 0x1144:
            m = Make<CModel1144>(c.pid, false);
            break;
        case 0x1152:
            m = Make<CModel1152>(c.pid, false);
            break;
        case 0x1154:
            m = Make<CModel1154>(c.pid, false);
            break;
        case 0x4006:
            m = Make<CModel4006>(c.pid, false);
            break;
        case 0x1205:
            m = Make<CModel1205>(c.pid, false);
            break;
        // This branch stands for 0x1203. A row added to the list without a case of its own would
        // be built as a CModel1203.
        default:
            m = Make<CModel1203>(c.pid, false);
            break;
        }
        // The counts must match before the loop runs, so that each index asked for is one the
        // model has.
        ASSERT_EQ(m->Constants().resolutionCount, c.byIndex.size());
        for (unsigned index = 0; index < c.byIndex.size(); ++index) {
            EXPECT_EQ(m->QueryParam(static_cast<int>(index)), c.byIndex[index]) << index;
        }
    }
}

// Each identity of the group: the simulated camera answers the Part's word at the model's
// address; a wrong word ends the open after 2 s of clock with the transport closed (no
// handle left), and the same object opens once the right word is there.
TEST_F(FpgaPortGroupTest, WrongIdentityTimesOutClosesAndALaterOpenWorks)
{
    // A model, the FPGA address it reads its identity from, and the word that must be there.
    struct Case {
        std::uint16_t pid, address, identity;
        // Each row carries its own builder, since the classes differ and the loop only sees the
        // common base.
        std::function<std::unique_ptr<CSonyCmosModel>(const ModelRecord*, const char*)> make;
    };
    // Turns a type into a builder. std::type_identity passes the type along as a value, so no
    // model has to be constructed just to name its class.
    auto maker = [](auto tag) {
        using M = typename decltype(tag)::type;
        // The return type is written out because make_unique yields a pointer to M, which has to
        // be converted to the base pointer that the struct's function returns.
        return [](const ModelRecord* r, const char* id) -> std::unique_ptr<CSonyCmosModel> {
            return std::make_unique<M>(r, id, nullptr, false, false);
        };
    };
    const Case cases[] = {
        {0x1205, 0xFF00, 0x1200, maker(std::type_identity<CModel1205>{})},
        {0x1203, 0xFF00, 0x1200, maker(std::type_identity<CModel1203>{})},
        {0x116E, 0xFFFF, 0x287A, maker(std::type_identity<CModel116E>{})},
        {0x117E, 0xFFFF, 0x287A, maker(std::type_identity<CModel117E>{})},
        {0x11CE, 0xFFFF, 0x273A, maker(std::type_identity<CModel11CE>{})},
        {0x1174, 0xFFFF, 0x264A, maker(std::type_identity<CModel1174>{})},
        {0x10A9, 0xFFFF, 0x250A, maker(std::type_identity<CModel10A9>{})},
        {0x10A8, 0xFFFF, 0x250A, maker(std::type_identity<CModel10A8>{})},
        {0x1172, 0xFFFF, 0x264A, maker(std::type_identity<CModel1172>{})},
        {0x1201, 0xFFFF, 0x250A, maker(std::type_identity<CModel1201>{})},
        {0x1144, 0xFFFF, 0x230B, maker(std::type_identity<CModel1144>{})},
        {0x4006, 0xFFFF, 0x230B, maker(std::type_identity<CModel4006>{})},
        {0x1152, 0xFFFF, 0x230B, maker(std::type_identity<CModel1152>{})},
        {0x11DE, 0xFFFF, 0x183A, maker(std::type_identity<CModel11DE>{})},
        {0x1110, 0xFFFF, 0x183A, maker(std::type_identity<CModel1110>{})},
        {0x114E, 0xFFFF, 0x183A, maker(std::type_identity<CModel114E>{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        // The model of the previous pass has to go before the bus is emptied and the next camera
        // is plugged.
        model.reset();
        usbdev::SimBus::Instance().Clear();
        usbdev::SimProfile p = usbdev::SonyCmosSimProfile(c.pid);
        // Checked first because the subscript on the next line would insert a zero word for an
        // address the profile lacks.
        ASSERT_EQ(p.fpga.count(c.address), 1u);
        EXPECT_EQ(p.fpga[c.address], c.identity) << "the camera's own word";
        // Flips the lowest bit of both bytes, so the word differs from the right one whatever it
        // is: 0x287A becomes 0x297B.
        p.fpga[c.address] = static_cast<std::uint16_t>(c.identity ^ 0x0101);
        cam = usbdev::SimBus::Instance().Plug(p);
        cam->SetPacing(false);
        std::snprintf(id, sizeof id, "0-%04x", c.pid);
        std::unique_ptr<CSonyCmosModel> m = c.make(FindModelByPid(c.pid)->record, id);
        // Time is read from the fixture's clock, and both limits below are measured from this
        // point.
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice());
        // The lower limit shows that the model keeps trying for the full two seconds, and the
        // upper one that it gives up soon after and does not start a second wait.
        EXPECT_GE(clock.clock().NowMs() - start, 2000u);
        EXPECT_LT(clock.clock().NowMs() - start, 2200u);
        EXPECT_FALSE(m->IsOpen());
        // A failed open must not leave its handle behind, or the later open would find the count
        // at 2.
        EXPECT_EQ(cam->OpenHandles(), 0);
        // Corrects the word on the camera that is already plugged, so the second open runs on the
        // same object and camera as the first.
        cam->SetFpga(c.address, c.identity);
        EXPECT_TRUE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 1);
        // Giving the model to the fixture keeps it alive until the reset at the top of the next
        // pass, or until the test ends.
        model = std::move(m);
    }
}
