// Stateless measures of the pipeline: the auto-exposure brightness of each raw format,
// the clarity (focus) factor, daylight white balance and the Bayer order of a cut-out.
#pragma once

#include <cstdint>

#include "win/WinTypes.h"

// Brightness 0..255 of the window (pixels, top-down; right and bottom exclusive after
// clipping) of a bottom-up raw frame with packed rows; -1 for an empty window. With ispSums
// the frame carries the camera's red, green and blue 64-bit sums right after the pixels.
int GetAverageIntensityByte(int width, int height, const RECT* window, std::uint8_t cameraBits, bool ispSums,
                            const std::uint8_t* frame);
int GetAverageIntensityUshort(int width, int height, const RECT* window, std::uint8_t sampleBits, bool ispSums,
                              const std::uint16_t* frame);
// format 6: groups Cb, Cr, Y2, Y1; format 11: Cr, Y1, Cb, Y2; lumaTable is 1.164 (Y - 16).
int GetAverageIntensityYuv(int width, int height, const RECT* window, const std::uint8_t* frame,
                           const std::int32_t* lumaTable, bool ispSums, std::uint8_t pixelFormat,
                           std::uint8_t cameraBits);
// Formats 9 and 10 (8-bit samples of a 2/3 range).
int GetAverageIntensityScaled(int width, int height, const RECT* window, const std::uint8_t* frame);

// Variance of the luma over the central fifth of an 8, 24 or 32-bit bitmap; 0.0 otherwise.
double PL_CalcClarityFactor(const void* image, int bitsPerPixel, unsigned width, unsigned height);

// Gains in 1/256 (red, green, blue) for a daylight temperature and a tint (1000 = neutral).
void PL_TempTintToGains(int temperature, int tint, int gains[3]);
void PL_DaylightToRgb(double temperature, double rgb[3]);

// Order code of the mosaic seen from origin (x, y), in BayerClassTable's reading.
int PL_BayerOrderAtOffset(int order, int x, int y);
