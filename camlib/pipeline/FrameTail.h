// Statistics that cameras with an on-camera ISP append behind the pixels (offsets from the
// end of width x height samples). Every such camera sends the first 48 bytes; the
// black-balance sums count only where the model's tail carries them.
#pragma once

#include <cstddef>

constexpr std::size_t kTailAeRedSum = 0; // 64-bit sums of the camera's AE window
constexpr std::size_t kTailAeGreenSum = 8;
constexpr std::size_t kTailAeBlueSum = 16;
constexpr std::size_t kTailAwbRedSum = 24; // a monochrome frame's ABB-window sum sits here
constexpr std::size_t kTailAwbGreenSum = 32;
constexpr std::size_t kTailAwbBlueSum = 40;
constexpr std::size_t kTailAbbRedSum = 48; // only when the tail carries ABB sums
constexpr std::size_t kTailAbbGreenSum = 56;
constexpr std::size_t kTailAbbBlueSum = 64;
constexpr std::size_t kTailStatsSize = 48;
constexpr std::size_t kTailStatsSizeWithAbb = 72;
