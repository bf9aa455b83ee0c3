// Process-wide product tables filled once at library load (BT.601, studio-range YCbCr),
// and the per-pixel RGB to YCbCr conversion.
#pragma once

#include <cstdint>

struct YuvToRgbTables {
    std::int32_t luma[256];      // trunc(1.164 (i - 16))
    std::int32_t cbToGreen[256]; // trunc(0.391 (i - 128))
    std::int32_t crToGreen[256]; // trunc(0.813 (i - 128))
    std::int32_t crToRed[256];   // trunc(1.596 (i - 128))
    std::int32_t cbToBlue[256];  // trunc(2.018 (i - 128))
};

struct LumaTables {
    double red[256];   // 0.299 i
    double green[256]; // 0.587 i
    double blue[256];  // 0.114 i
    std::uint8_t redByte[256];
    std::uint8_t greenByte[256];
    std::uint8_t blueByte[256];
};

// Written only by the initialisers (run at load), read by any thread afterwards.
extern YuvToRgbTables g_yuvToRgb;
extern LumaTables g_luma;

void InitYuvToRgbTables();
void InitLumaTables();

void PL_RgbToYCbCr(unsigned r, unsigned g, unsigned b, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                   unsigned bits);
void PL_RgbToYCbCr16(unsigned r, unsigned g, unsigned b, std::uint16_t* y, std::uint16_t* cb, std::uint16_t* cr,
                     unsigned bits);
