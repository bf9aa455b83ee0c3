// Tone adjustments of packed DIBs: palette images through their colour table, 24-bit
// images through their pixel bytes.
#pragma once

#include "win/PackedDib.h"

void DibAdjustBrightness(PackedDib dib, int offset);
void DibAdjustContrast(PackedDib dib, int amount);
// 32-bit images per 4-byte pixel (fourth byte kept); deep images give 0.
int DibGamma(PackedDib dib, double exponent);
// Offsets for pixels whose red + green + blue is above 510 (highlights) or at most 254
// (shadows). 32-bit images per 4-byte pixel; deep images are left.
void DibAdjustHighlights(PackedDib dib, int offset);
void DibAdjustShadows(PackedDib dib, int offset);
// Highlight, midtone and shadow passes in that order; the midtone offset uses the
// shadow rule, as the HMS dialog's preview does.
int DibAdjustHms(PackedDib dib, int highlight, int midtone, int shadow);
// tables: 4 x 256 integers (master, red, green, blue); the low byte is the output.
int DibApplyCurve(PackedDib dib, const int* tables);
// Stretches [*low, *high] to 0..255; equal cut points widen *high by one.
int DibApplyRange(PackedDib dib, int* low, int* high);
// Finds the 0.5 % / 99.5 % cut points, stores them and stretches. A uniform image has no
// range: 0 with the identity range 0 and 255 stored.
int DibAutoRange(PackedDib dib, int* low, int* high);
// channel 1 red, 2 green, 3 blue, 4 luminance.
int DibHistogram(ConstPackedDib dib, int* bins, int channel);
// An 8-bit image whose colour table is the identity grey ramp (entry i is i, i, i; the
// fourth byte is not looked at).
bool DibIsGray8(ConstPackedDib dib);
// The composite's luminance histogram: grey-ramp 8-bit images count their bytes, 24-bit
// images trunc(0.587 G + 0.299 R + 0.114 B + 0.5) (not DibHistogram's channel 4, which
// weighs 30/59/11); false with nothing counted for any other image.
bool DibLumaHistogram(ConstPackedDib dib, int* bins);
int DibAutoContrast(PackedDib dib, double lowFraction, double highFraction);
int DibAutoLevel(PackedDib dib, double lowFraction, double highFraction);

// Pixel rules of the highlight and shadow offsets on one blue, green, red triple.
void AdjustHighlightPixel(BYTE* bgr, int offset);
void AdjustShadowPixel(BYTE* bgr, int offset);
