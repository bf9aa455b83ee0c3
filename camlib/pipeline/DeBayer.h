// The stand-alone de-Bayer behind Zarvix_deBayerV2: bilinear demosaic with rows top-down,
// grey replication, and packed YUV, chosen by FourCC and depths.
#pragma once

#include <cstdint>

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

// Interface names of the Bayer order codes 0..3 (codes 0 and 3 spell the 2 x 2 block
// column by column).
std::uint32_t BayerOrderFourCC(int order);
int BayerOrderFromFourCC(std::uint32_t fourcc);

void PL_DeBayer(int order, int width, int height, const std::uint8_t* input, std::uint8_t* output, std::uint8_t bits,
                std::uint8_t spp);
void PL_DeBayer16(int order, int width, int height, const std::uint16_t* input, std::uint16_t* output,
                  std::uint8_t bits, std::uint8_t spp);
void PL_NarrowRgb48(const std::uint16_t* input, std::uint8_t* output, int width, int height, std::uint8_t outBpp,
                    std::uint8_t bits);
