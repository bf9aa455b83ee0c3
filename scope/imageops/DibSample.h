// Resampling helpers shared by rotation and resizing (internal to the engine).
#pragma once

#include "imageops/DibPixel.h"

// One destination pixel of a resize: the source at (sx, sy) in stored coordinates.
// method 2 bicubic, otherwise bilinear. cache is null for 24-bit images.
void DibSampleScaled(ConstPackedDib src, PackedDib dst, int x, int y, float sx, float sy, int method,
                     dibpx::NearestCache* cache);
// One destination pixel of a rotation by the angle whose single-precision cosine and
// sine are c and s; pixels that fall outside the source keep their value.
void DibSampleRotated(ConstPackedDib src, PackedDib dst, int x, int y, float c, float s, int quality,
                      dibpx::NearestCache* cache);
// Fills dst (already headed and sized, with the source's colour table) from src by the
// engine's own resampler. 1, 4, 8 and 24 bits.
void DibResampleInto(ConstPackedDib src, PackedDib dst, int method);
