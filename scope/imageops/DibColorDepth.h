// Colour depth, colour tables and channels of packed DIBs.
#pragma once

#include "win/PackedDib.h"

// Converts to 1, 4 or 8 bits by the neural-network quantizer, or a palette image to 24
// bits. 1 when the slot holds the converted image; on failure the slot is untouched.
int DibQuantizeColors(PackedDibSlot slot, int targetBits);
// Grey by the integer luminance: palette images through their table, 24-bit images
// become 8-bit.
int DibToGrayscale(PackedDibSlot slot);
// 1-bit black-and-white image split at threshold (0..255) by the float luminance.
int DibBinarize(PackedDibSlot slot, int threshold);
// Median float luminance level; 0 for bit counts not taken.
int DibAutoThreshold(ConstPackedDib dib);
// Copies the caller's table (one entry per colour-table entry) into a grey palette image.
int DibSetPseudoColor(PackedDib dib, const RGBQUAD* table);
int DibInvert(PackedDib dib);
// Sets channel 1 red, 2 green or 3 blue to 0.
int DibFilterColor(PackedDib dib, int channel);
// Keeps only the channel (1 red, 2 green, 3 blue); 24-bit images become 8-bit.
int DibExtractColor(PackedDibSlot slot, int channel);

// Luminances shared with the tone operations.
inline int DibIntLuminance(int r, int g, int b) { return (30 * r + 59 * g + 11 * b) / 100; }
// The same for samples 0..255 as a multiply and a shift in place of / 100 (exact over the
// whole range, checked where it is defined), so that row loops vectorise.
constexpr unsigned DibRowLuminance(unsigned r, unsigned g, unsigned b)
{
    return ((30u * r + 59u * g + 11u * b) * 5243u) >> 19;
}
// DibRowLuminance of w pixels of a 24-bit row (blue, green, red) into `out`.
void DibLuminanceRow(const BYTE* bgr, BYTE* out, int w);
inline float DibFloatLuminance(int r, int g, int b)
{
    const float pr = 0.3f * static_cast<float>(r);
    const float pg = 0.59f * static_cast<float>(g);
    const float sum = pr + pg;
    const float pb = 0.11f * static_cast<float>(b);
    return sum + pb;
}
