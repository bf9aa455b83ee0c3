// Hold-register chip C's fixed register list (16-bit addresses, 8-bit values), shared by the
// cameras that carry the chip on either bridge family.
#pragma once

#include <cstdint>
#include <span>

namespace sonycmos {

struct SensorByteWrite {
    std::uint16_t reg;
    std::uint8_t value;
};
// The 70 writes in the order sent, without pauses.
std::span<const SensorByteWrite> SensorListHoldC();

} // namespace sonycmos
