// Tone tables of the pipeline: the tone curve from contrast, brightness and gamma, the
// tone-mapping curves, the level range and the negative. Pixel buffers hold bpp samples a
// pixel (blue, green, red[, fourth]; one sample for the grey outputs, which read and write
// that sample alone), rows padded to 4 bytes.
#pragma once

#include <cstdint>

// The built-in tone-mapping curves: 256 bytes at 8 bits; 2^bits 16-bit values at 10, 12
// and 14 bits, and the 16-bit curve for every other depth.
const std::uint8_t* BuiltinToneCurve8();
const std::uint16_t* BuiltinToneCurve(unsigned bits);

// table: 2^bits entries; curve (optional) maps the result once more.
void PL_ComputeToneCurve(std::uint8_t* table, unsigned bits, int contrast, int brightness, int gamma,
                         const std::uint8_t* curve);
void PL_ComputeToneCurve16(std::uint16_t* table, unsigned bits, int contrast, int brightness, int gamma,
                           const std::uint16_t* curve);

void PL_ApplyToneCurveGrey(const std::uint8_t* table, int width, int height, std::uint8_t* pixels, int bpp);
void PL_ApplyToneCurveGrey16(const std::uint16_t* table, int width, int height, std::uint16_t* pixels, int bpp);
void PL_ApplyCurve(const std::uint8_t* table, int width, int height, std::uint8_t* pixels, int bpp);
// `table` holds 2^bits entries; a sample above the depth (a camera may send one) takes the last.
void PL_ApplyCurve16(const std::uint16_t* table, unsigned bits, int width, int height, std::uint16_t* pixels, int bpp);

// Tables: grey, red, green, blue level tables; luma tables of the context's depth.
void PL_ApplyLevelRange(bool grey, const std::uint8_t* greyTable, const double* lumaRed, const double* lumaGreen,
                        const double* lumaBlue, const std::uint8_t* redTable, const std::uint8_t* greenTable,
                        const std::uint8_t* blueTable, int width, int height, std::uint8_t* pixels, int bpp);
// The level range (when `levels`) and then the model curve (when `curve` is not null) on
// 8-bit pixels in one pass through tables that compose the two: the same samples as the
// two stages one after the other.
void PL_ApplyLevelRangeThenCurve(bool levels, bool grey, const std::uint8_t* greyTable, const double* lumaRed,
                                 const double* lumaGreen, const double* lumaBlue, const std::uint8_t* redTable,
                                 const std::uint8_t* greenTable, const std::uint8_t* blueTable,
                                 const std::uint8_t* curve, int width, int height, std::uint8_t* pixels, int bpp);
void PL_ApplyLevelRange16(bool grey, const std::uint16_t* greyTable, const double* lumaRed, const double* lumaGreen,
                          const double* lumaBlue, const std::uint16_t* redTable, const std::uint16_t* greenTable,
                          const std::uint16_t* blueTable, int width, int height, std::uint16_t* pixels, int bpp);

void PL_Negative(std::uint8_t* pixels, int width, int height, int bpp);
void PL_Negative16(std::uint16_t* pixels, int width, int height, int bpp, unsigned bits);

// Row pitch in bytes (8-bit) and in samples (16-bit) of bpp-sample pixels.
inline long long PL_Pitch8(int width, int bpp) { return (static_cast<long long>(width) * bpp + 3) & ~3LL; }
inline long long PL_Pitch16(int width, int bpp) { return (static_cast<long long>(width) * bpp + 1) & ~1LL; }
