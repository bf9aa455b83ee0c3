#include "dialogs/RawFrames.h"

#include <algorithm>

DeBayerV2Function DeBayerV2Export = nullptr;

std::uint32_t SwapBayerNaming(std::uint32_t fourcc)
{
    if (fourcc == MakeFourCC("GRBG")) return MakeFourCC("GBRG");
    if (fourcc == MakeFourCC("GBRG")) return MakeFourCC("GRBG");
    return fourcc;
}

bool IsBayerFourCC(std::uint32_t f)
{
    return f == MakeFourCC("RGGB") || f == MakeFourCC("GRBG") || f == MakeFourCC("GBRG") || f == MakeFourCC("BGGR");
}

std::uint32_t FlipBayerRows(std::uint32_t rowMajor)
{
    // Row-major: the first two letters are the top row; a flip trades the two halves.
    return (rowMajor >> 16) | (rowMajor << 16);
}

void ReverseRows(void* buffer, std::size_t rowSamples, std::size_t rows, std::size_t bytesPerSample)
{
    const std::size_t rowBytes = rowSamples * bytesPerSample;
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < rows / 2; ++i)
        std::swap_ranges(p + i * rowBytes, p + (i + 1) * rowBytes, p + (rows - 1 - i) * rowBytes);
}
