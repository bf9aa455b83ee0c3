// Colour adjustment in the RGB, CMY, HSI and HLS models, and the model conversions.
#pragma once

#include "win/PackedDib.h"

// mode 0 RGB offsets, 1 CMY offsets, 2 HSI (hue shift, saturation %, intensity %),
// 3 HLS (hue shift, lightness %, saturation %). Palette images through their table,
// 24-bit and 32-bit pixels (fourth byte kept); 0 for deep images and unknown modes.
int DibAdjustColor(PackedDib dib, int mode, double p1, double p2, double p3);

void RgbToCmyk(BYTE red, BYTE green, BYTE blue, BYTE* cyan, BYTE* magenta, BYTE* yellow, BYTE* black);
// Hue in degrees (-1 for grey), saturation and intensity 0..1.
void RgbToHsi(BYTE red, BYTE green, BYTE blue, double* hue, double* saturation, double* intensity);
// Writes red, green, blue; leaves them when the hue is undefined but saturation is not 0.
void HsiToRgb(double hue, double saturation, double intensity, BYTE* red, BYTE* green, BYTE* blue);
void RgbToHls(BYTE red, BYTE green, BYTE blue, double* hue, double* lightness, double* saturation);
void HlsToRgb(double hue, double lightness, double saturation, BYTE* red, BYTE* green, BYTE* blue);
int HlsValue(double m1, double m2, double hue);
