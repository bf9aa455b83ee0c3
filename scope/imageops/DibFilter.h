// Neighbourhood filters on 8-bit (index bytes) and 24-bit images, in place.
#pragma once

#include "imageops/Kernel.h"
#include "win/PackedDib.h"

// passes of the kernel; strength 10 takes the result, smaller values blend toward the
// unfiltered value. Border pixels where the frame does not fit keep their value.
int DibConvolve(PackedDib dib, const Kernel* kernel, int passes, int strength);
// Enhance page: kind 0 lopass, 1 hipass, 2 gauss, 3 higauss, 4 equalisation (local flag
// and selection 0-3), 5 unsharp, 7 median, 8 rank; size 0, 1, 2 for 3x3, 5x5, 7x7.
int DibEnhanceFilter(PackedDib dib, int size, int passes, int strength, int window, int rankPercent, int kind,
                     int local, int selection);
// Edge page: kind 0 Sobel, 1 Roberts, 2 sculpt, 3 laplace, 5 horzedge, 6 vertedge.
int DibEdgeEnhance(PackedDib dib, int size, int passes, int strength, int kind);
int DibEqualize(PackedDib dib);
int DibLogEqualize(PackedDib dib);
int DibExpEqualize(PackedDib dib);
int DibAutoStretch(PackedDib dib);
int DibLocalEqualize(PackedDib dib, int window);
int DibLocalLogEqualize(PackedDib dib, int window);
int DibLocalExpEqualize(PackedDib dib, int window);
int DibLocalStretch(PackedDib dib, int window);
// side 3, 5 or 7; rankPercent 0 minimum, 50 median, 100 maximum.
int DibRankFilter(PackedDib dib, int side, int passes, int rankPercent);
int DibSobelEdge(PackedDib dib);
int DibRobertsEdge(PackedDib dib);
