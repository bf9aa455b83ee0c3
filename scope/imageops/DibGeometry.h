// Mirroring, rotation, resizing and cropping of packed DIBs.
#pragma once

#include "win/PackedDib.h"

// Mirror in place; 1 when done, 0 for an invalid header.
int DibFlipHorizontal(PackedDib dib);
int DibFlipVertical(PackedDib dib);

// Rotate clockwise (as seen) by angle degrees. Angles within 0.01 of a quarter turn take
// the exact paths; other angles resample (quality 0 bilinear, else bicubic) into a
// larger image filled with 0xFF bytes. 1 when the slot holds the rotated image.
int DibRotate(PackedDibSlot slot, int quality, float angle);
int DibRotate90(PackedDibSlot slot);
int DibRotate180(PackedDibSlot slot);
int DibRotate270(PackedDibSlot slot);

// Keep the rectangle (picture coordinates, inclusive right and bottom); 1, 4, 8, 24 bits.
int DibCrop(PackedDibSlot slot, RECT rect);
// A new image holding the rectangle at picture (x, y) of size w x h; null when the
// rectangle leaves the image.
PackedDib DibCopyRect(ConstPackedDib dib, int x, int y, int w, int h);

// Sampling kernel of bicubic resampling (cubic convolution with parameter -1).
float CubicWeight(float t);
