// What the FITS and SER readers share about raw sensor frames: the mosaic names, the camera
// library's demosaic (bound by the application at start-up) and row reversal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/BayerNames.h"

using DeBayerV2Function = void (*)(unsigned fourcc, int width, int height, const void* input, void* output,
                                   std::uint8_t bits, std::uint8_t obpp);
// The camera library's demosaic export; null when the library has none (mosaics then fail).
extern DeBayerV2Function DeBayerV2Export;

// The mosaic names (win/BayerNames.h): MakeFourCC("RGGB"), the library's and the files'
// spellings, and a flip of the cell's rows.
constexpr std::uint32_t MakeFourCC(const char (&s)[5]) { return win::FourCC(s); }
using win::FlipBayerRows;
using win::IsBayerFourCC;
using win::SwapBayerNaming;
// Swaps row i with row n-1-i.
void ReverseRows(void* buffer, std::size_t rowSamples, std::size_t rows, std::size_t bytesPerSample);

// Little-endian 32-bit words of the files read here.
inline std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
