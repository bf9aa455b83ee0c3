// Per-image kernels of the pipeline: Gaussian weights and separable blurs, the colour
// unsharp mask, mirrors and turns. Images hold spp samples a pixel (blue, green, red
// [, fourth]); 8-bit rows are padded to 4 bytes, 16-bit rows to an even sample count.
#pragma once

#include <cstdint>

// weights[0..n-1] for odd n >= 1, summing to 1; anything else writes nothing.
void PL_GaussianWeights(double* weights, int n);

// src blurred into dst through tmp (all of one size and layout) with a k-tap kernel whose
// window is clipped and renormalised at the edges. The RGB form blurs samples 0..2, the
// grey form the one sample of spp-1 images.
void PL_GaussianBlurRgb(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* tmp, int spp, int width, int height,
                        int k);
void PL_GaussianBlurRgb16(const std::uint16_t* src, std::uint16_t* dst, std::uint16_t* tmp, int spp, int width,
                          int height, int k);
void PL_GaussianBlurGrey(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t* tmp, int spp, int width, int height,
                         int k);
void PL_GaussianBlurGrey16(const std::uint16_t* src, std::uint16_t* dst, std::uint16_t* tmp, int spp, int width,
                           int height, int k);

// orig: the image before the stage; dst: the image; blur and tmp: scratch of the same size.
void PL_UnsharpMaskRgb(const std::uint8_t* orig, std::uint8_t* dst, std::uint8_t* blur, std::uint8_t* tmp, int spp,
                       unsigned bits, int width, int height, int amount, int radius, unsigned threshold);
void PL_UnsharpMaskRgb16(const std::uint16_t* orig, std::uint16_t* dst, std::uint16_t* blur, std::uint16_t* tmp,
                         int spp, unsigned bits, int width, int height, int amount, int radius, unsigned threshold);

// flags bit 0: left-right; bit 1: top-bottom (rows exchanged whole).
void PL_ApplyMirror(int flags, int width, int height, std::uint8_t* image, int spp);
void PL_ApplyMirror16(int flags, int width, int height, std::uint16_t* image, int spp);
void PL_FlipRows(int width, int height, std::uint8_t* image, int spp);
void PL_FlipRows16(int width, int height, std::uint16_t* image, int spp);

// Quarter turns through scratch (at least the image's size): the result is height pixels
// wide and width rows high. Right: (row i, column j) -> (row width-1-j, column i); left:
// -> (row j, column height-1-i).
void PL_RotateQuarterRight(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int spp);
void PL_RotateQuarterRight16(std::uint16_t* image, std::uint16_t* scratch, int width, int height, int spp);
void PL_RotateQuarterLeft(std::uint8_t* image, std::uint8_t* scratch, int width, int height, int spp);
void PL_RotateQuarterLeft16(std::uint16_t* image, std::uint16_t* scratch, int width, int height, int spp);
void PL_RotateHalf(std::uint8_t* image, int width, int height, int spp);
void PL_RotateHalf16(std::uint16_t* image, int width, int height, int spp);
