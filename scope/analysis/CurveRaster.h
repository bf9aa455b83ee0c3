// The chain of integer pixels along the smooth curve through a few control points: the
// interpolating uniform cubic B-spline (a straight line for two points, one pixel for one),
// whose end derivatives equal the first and last chords. Consecutive pixels differ by at
// most 1 in x and in y.
#pragma once

#include <cstdint>

struct CurvePixel {
    std::int32_t x, y;
};

// A level kept within 0..255.
inline int ClampLevel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

constexpr int CurvePixelCapacity = 16384;
constexpr int CurveMaxPoints = 64;

// Fills the process-wide list; false with a count of 0 when the chain would not fit or a
// segment cannot be solved (and for no points or more than CurveMaxPoints).
bool RasterizeCurve(const CurvePixel* points, int count);
const CurvePixel* CurvePixels();
int CurvePixelCount();
