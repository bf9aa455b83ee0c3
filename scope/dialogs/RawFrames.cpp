/*
 * Turns a sample buffer upside down in place and defines a function pointer that starts out null.
 */
#include "dialogs/RawFrames.h"

#include <algorithm>

DeBayerV2Function DeBayerV2Export = nullptr;

void ReverseRows(void* buffer, std::size_t rowSamples, std::size_t rows, std::size_t bytesPerSample)
{
    const std::size_t rowBytes = rowSamples * bytesPerSample;
    auto* p = static_cast<std::uint8_t*>(buffer);
    // A middle row stays put: 5 rows swap 0 with 4 and 1 with 3.
    for (std::size_t i = 0; i < rows / 2; ++i)
        std::swap_ranges(p + i * rowBytes, p + (i + 1) * rowBytes, p + (rows - 1 - i) * rowBytes);
}
