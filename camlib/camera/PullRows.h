// The row conversions of a pull: from the layout the library delivers in (its output mode) to
// the depth the caller asks for.
#pragma once

#include <cstdint>

// Converts `width` pixels of one row from `src` into `dst`.
using PullRowConversion = void (*)(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width);

// The conversion of a pull at `bits` from output mode `mode` (0 BGR24, 1 BGR48, 2 BGR32, 3 grey 8,
// 4 grey 16) on a mono or colour model; null when there is none (the same layout, or a pair a
// pull refuses).
PullRowConversion PullRowConversionFor(int bits, std::uint32_t mode, bool mono);
