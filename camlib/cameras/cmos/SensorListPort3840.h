// The 3840 x 2160 sensor reached through the FPGA sensor port (FPGA 0x1000 + page, register
// << 8 | value): the page-0 words of its two whole-array readouts and the common register list
// every bring-up sends. Cameras of other families with the same sensor write the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace cmos {

// One write through the sensor port.
struct PortWrite {
    std::uint8_t page, reg, value;
};

// The readouts, page 0 in the order sent: the whole array and its 2 x 2 binned readout.
inline constexpr PortWrite kPort3840Full[8] = {{0, 0x37, 0x01}, {0, 0xDD, 0x01}, {0, 0x03, 0x22}, {0, 0x04, 0x00},
                                               {0, 0x05, 0x07}, {0, 0x06, 0x00}, {0, 0x07, 0xA2}, {0, 0xE2, 0x00}};
inline constexpr PortWrite kPort3840Half[8] = {{0, 0x37, 0x00}, {0, 0xDD, 0x00}, {0, 0x03, 0x33}, {0, 0x04, 0x02},
                                               {0, 0x05, 0x27}, {0, 0x06, 0x00}, {0, 0x07, 0xB1}, {0, 0xE2, 0x02}};

// The common list: head, the eight registers whose values follow the readout, middle, a
// 15 ms pause, the start words, a 10 ms pause and the tail.
inline constexpr PortWrite kPort3840Head[] = {{0, 0x08, 0x00}, {0, 0x0E, 0x00}, {0, 0x0F, 0x00}, {0, 0x12, 0x00},
                                              {0, 0x1A, 0x00}, {0, 0x45, 0x00}, {0, 0x00, 0x1A}, {0, 0x3E, 0x00},
                                              {1, 0x20, 0x80}, {1, 0x21, 0x00}, {1, 0x22, 0x02}, {1, 0x29, 0x68},
                                              {1, 0x2A, 0x02}, {1, 0x2D, 0x02}, {1, 0x0B, 0x00}, {0, 0xEE, 0x01}};
// Registers of the readout-dependent eight; even places take 0x3C (binned 0x80), odd ones
// 0x11 (binned 0x08).
inline constexpr PortWrite kPort3840ModeRegs[8] = {{3, 0x2C, 0}, {3, 0x2D, 0}, {3, 0x4A, 0}, {3, 0x4B, 0},
                                                   {5, 0xB6, 0}, {5, 0xB7, 0}, {5, 0xB8, 0}, {5, 0xB9, 0}};
inline constexpr PortWrite kPort3840Middle[] = {
    {0, 0x4C, 0x00}, {0, 0x4D, 0x03}, {3, 0x1C, 0x1A}, {3, 0x1D, 0x00}, {5, 0x02, 0x02},
    {5, 0x29, 0x0E}, {5, 0x2A, 0x0E}, {5, 0x2B, 0x0E}, {5, 0x38, 0x0E}, {5, 0x39, 0x0E},
    {5, 0x53, 0x00}, {5, 0x7D, 0x05}, {5, 0x7F, 0x05}, {5, 0x81, 0x04}, {5, 0x83, 0x76},
    {5, 0x87, 0x01}, {5, 0xBB, 0x0E}, {5, 0xBC, 0x0E}, {5, 0xBD, 0x0E}, {5, 0xBE, 0x0E},
    {5, 0xBF, 0x0E}, {6, 0x6E, 0x00}, {6, 0x6F, 0x00}, {6, 0x70, 0x00}, {6, 0x71, 0x00}};
inline constexpr PortWrite kPort3840Start[] = {{0, 0xE6, 0x01}, {0, 0xE8, 0x01}, {0, 0x00, 0x18}};
inline constexpr PortWrite kPort3840Tail[] = {
    {0, 0x01, 0x10}, {0, 0x09, 0x01}, {0, 0x6B, 0x07}, {0, 0xEE, 0x01}, {3, 0x42, 0xFF}, {3, 0x43, 0x01},
    {3, 0x44, 0xFF}, {3, 0x45, 0x01}, {3, 0xA6, 0x01}, {5, 0x28, 0x0F}, {5, 0x54, 0x00}, {5, 0x55, 0x00},
    {5, 0x56, 0x00}, {5, 0x57, 0x00}, {5, 0x58, 0x00}, {5, 0x59, 0x1F}, {5, 0x5A, 0x1F}, {5, 0xBA, 0x0F},
    {6, 0x6A, 0x00}, {6, 0x6B, 0x00}, {6, 0x6C, 0x00}, {6, 0x6D, 0x00}};
inline constexpr std::size_t kPort3840CommonSize = std::size(kPort3840Head) + std::size(kPort3840ModeRegs) +
                                                   std::size(kPort3840Middle) + std::size(kPort3840Start) +
                                                   std::size(kPort3840Tail);
static_assert(kPort3840CommonSize == 74);

// The common list in order: `write(page, reg, value)` for each word, `wait(ms)` for the
// pauses; `half` gives the binned readout's eight.
template <class Write, class Wait> void WritePort3840Common(bool half, Write&& write, Wait&& wait)
{
    auto list = [&](const auto& words) {
        for (const PortWrite& w : words) write(w.page, w.reg, w.value);
    };
    list(kPort3840Head);
    for (std::size_t i = 0; i < std::size(kPort3840ModeRegs); ++i)
        write(kPort3840ModeRegs[i].page, kPort3840ModeRegs[i].reg,
              static_cast<std::uint8_t>(i % 2 == 0 ? (half ? 0x80 : 0x3C) : (half ? 0x08 : 0x11)));
    list(kPort3840Middle);
    wait(15);
    list(kPort3840Start);
    wait(10);
    list(kPort3840Tail);
}

} // namespace cmos
