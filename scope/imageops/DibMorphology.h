// Morphology on 8-bit (index bytes) and 24-bit images, in place. Structure elements are
// Kernel records of which only the offsets count (the weighted grey operations read the
// weights' low bytes).
#pragma once

#include <cstdint>

#include "imageops/Kernel.h"
#include "win/PackedDib.h"

// element 0-6: "Square 2x2", "Row 3x1", "Colomn 1x3", "Cross 3x3", "Circle 5x5",
// "Circle 7x7", "Circle 11x11"; operation 0 erode, 1 dilate, 2 open, 3 close, 4 tophat,
// 5 well, 6 gradient, 7 distance map, 8 thinning, 9 nothing.
int DibMorphological(PackedDib dib, int bitCount, int passes, int strength, int element, int size, int operation,
                     int thresholdPercent);
int DibErodeGray(PackedDib dib, const Kernel* element, int passes);
int DibDilateGray(PackedDib dib, const Kernel* element, int passes);
int DibMorphOpenGray(PackedDib dib, const Kernel* element, int passes);
int DibMorphCloseGray(PackedDib dib, const Kernel* element, int passes);
int DibErodeColor(PackedDib dib, const Kernel* element, int passes);
int DibDilateColor(PackedDib dib, const Kernel* element, int passes);
int DibMorphOpenColor(PackedDib dib, const Kernel* element, int passes);
int DibMorphCloseColor(PackedDib dib, const Kernel* element, int passes);
// offsets: count (dx, dy) pairs.
int DibErodeGrayOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes);
int DibDilateGrayOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes);
int DibErodeColorOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes);
int DibDilateColorOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes);
int DibMorphGradient(PackedDib dib, const Kernel* element);
int DibThresholdPercent(PackedDib dib, int percent);
int DibDistanceMap(PackedDib dib, int thresholdPercent);
int DibThin(PackedDib dib, int thresholdPercent);
