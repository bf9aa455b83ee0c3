// Software binning of raw mosaic frames in their own buffer, keeping the 2 x 2 colour
// pattern so the reduced frame is again a mosaic of the same order.
#pragma once

#include <cstdint>

// Reduced size of one side: floor(side / factor), made even.
int SoftwareBinSize(int side, int factor);

// mode 1 averages, mode 0 sums with saturation; factors other than 2, 3, 4 change nothing.
// Samples are bytes for sampleBits <= 8, else 16-bit values with sampleBits used.
void SoftwareBin(void* data, int width, int height, int factor, int mode, int sampleBits);

void BinAverage3x16(std::uint16_t* data, int width, int height, unsigned maxValue);
void BinSum3x16(std::uint16_t* data, int width, int height, unsigned maxValue);
void BinAverage4x8(std::uint8_t* data, int width, int height, unsigned maxValue);
void BinAverage4x16(std::uint16_t* data, int width, int height, unsigned maxValue);
void BinSum4x8(std::uint8_t* data, int width, int height, unsigned maxValue);
void BinSum4x16(std::uint16_t* data, int width, int height, unsigned maxValue);
