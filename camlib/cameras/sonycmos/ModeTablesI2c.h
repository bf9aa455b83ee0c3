// The sensor tables and arithmetic of the I2C mode-table models 0x11FD and 0x121A: four
// readout modes, each loaded as a whole register table in one vendor request 218, and the
// exposure, gain, line-length, settle-pause and window rules they program around it.
// Twin models of the second group reach the same functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sonycmos/SonyCmosModel.h"

namespace sonycmos {

inline std::uint8_t LowByte(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// ---- request-218 tables ----
constexpr std::uint8_t kModeTableRequest = 218;

// One entry of a table whose register or value may still be unknown. An unknown entry is
// kept in the table so that its place and count stay visible, but it is never sent.
struct TableEntry {
    static constexpr std::int32_t kUnknown = -1;
    std::int32_t reg = kUnknown;
    std::int32_t value = kUnknown;
    bool Known() const { return reg >= 0 && value >= 0; }
};

// The wire form: 4 bytes an entry {register little-endian, value, 0}, in order.
std::vector<std::uint8_t> EncodeModeTable(std::span<const I2cWrite> entries);

std::span<const I2cWrite> StartupTableI2cA();
// The 145-entry sensor default table, placeholders included.
std::span<const TableEntry> DefaultTableI2cA();
// The entries of the default table that are known, in table order: what is sent.
std::vector<I2cWrite> KnownDefaultEntriesI2cA();
// How many default-table entries are still placeholders (the camera cannot be brought up
// on real hardware while this is non-zero).
std::size_t MissingDefaultEntriesI2cA();

// The mode table of readout `index` (0..3); empty above 3. `model121A` picks that model's
// mode 0; `hbd` the high-bit-depth variant of mode 0.
std::span<const I2cWrite> ModeTableI2c(bool model121A, unsigned index, bool hbd);

// ---- timing ----
struct ExposureI2cA {
    std::uint32_t lines = 0, frame = 0, shutter = 0, multiplier = 0;
};
// Line count, frame length, shutter and frame-length multiplier for t microseconds at line
// length L (1/`clockPerUs` us) in readout `index` with window height `frameHeight`, the time
// clamped to 100..`maximum`.
ExposureI2cA ComputeExposureI2cA(std::uint32_t microseconds, std::uint32_t lineLength, std::uint32_t frameHeight,
                                 unsigned index, std::uint32_t clockPerUs = 60, std::uint32_t maximum = 1000000000);
// The sensor writes of a line length, an exposure and a gain code, each inside the sensor's
// register hold 0x302B; `write(register, byte)` sends one and answers its result, and each
// answers the hold's release.
template <class Write> auto WriteLineLengthI2cA(Write&& write, std::uint32_t L)
{
    write(0x302B, 1);
    for (std::uint16_t reg : {0x3084, 0x3086, 0x30AC}) {
        write(reg, LowByte(L));
        write(static_cast<std::uint16_t>(reg + 1), LowByte(L >> 8));
    }
    return write(0x302B, 0);
}
template <class Write> auto WriteExposureI2cA(Write&& write, const ExposureI2cA& x)
{
    write(0x302B, 1);
    write(0x302C, LowByte(x.shutter));
    write(0x302D, LowByte(x.shutter >> 8));
    write(0x300E, LowByte(x.multiplier));
    write(0x300F, LowByte(x.multiplier >> 8));
    write(0x30A9, LowByte(x.frame));
    write(0x30AA, LowByte(x.frame >> 8));
    write(0x30AB, static_cast<std::uint8_t>((x.frame >> 16) & 0x0F));
    return write(0x302B, 0);
}
template <class Write> auto WriteGainI2cA(Write&& write, std::uint16_t code)
{
    write(0x302B, 1);
    write(0x300A, LowByte(code));
    write(0x300B, static_cast<std::uint8_t>((code >> 8) & 0x07));
    write(0x3012, static_cast<std::uint8_t>(code >> 11));
    return write(0x302B, 0);
}

// The line length (1/60 us) by the link, speed, readout and transfer depth.
std::uint32_t LineLengthI2cA(bool usb3, unsigned speed, unsigned index, bool hbd);
// The pause (ms) that lets the sensor settle at the end of a bring-up.
std::uint32_t SettlePauseI2cA(bool usb3, unsigned index, unsigned speed, bool hbd);

// ---- gain ----
// The coarse-step gain code (low 11 bits fine, bits 11-12 the coarse step); the factor is
// doubled at high conversion gain.
std::uint16_t GainCodeI2cA(std::uint16_t percent, bool highConversionGain);

// ---- window ----
struct WindowConstantsI2c {
    std::uint16_t E, H, P, V1, V2, S, T;
};
// The sensor-crop constants of readout 0 or 1; null for the binned readouts.
const WindowConstantsI2c* WindowConstantsI2cFor(bool model121A, unsigned index);
// The sensor-crop writes of readout 0 or 1 for a window of w x h at (x, y).
std::vector<I2cWrite> SensorCropI2c(const WindowConstantsI2c& c, std::uint16_t w, std::uint16_t h, std::uint16_t x,
                                    std::uint16_t y);

// ---- region of interest ----
// The alignment of these models: all zero in a trigger mode; else outwards to G columns
// (24 unbinned, 8 binned) and 4 rows, kept inside the W x H mode; unbinned readouts also
// widen to 120 x Hmin and turn all zero into the whole frame.
RoiRect AlignRoiI2c(const RoiRect& in, bool triggerMode, unsigned index, std::int32_t W, std::int32_t H);

int QueryParamI2cA(int index);

} // namespace sonycmos
