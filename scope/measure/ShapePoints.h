// Small helpers the point-based shapes share: rounding to whole pixels, clamping a move so
// that a set of points stays inside the image, and the angle at a vertex.
#pragma once

#include "measure/Shape.h"

// Stored coordinates are rounded by adding 0.5 and truncating toward zero.
inline LONG RoundHalf(double v) { return static_cast<LONG>(v + 0.5); }

// Inside the rectangle, edges included, whatever the order of its corners.
bool PointInRectInclusive(POINT p, const RECT& r);

// When every point lies inside the image the offset is limited so that they stay inside;
// when one already lies outside the offset is left alone. True when the result is not (0, 0)
// (or, with a point outside, always).
bool ClampPointsOffset(const POINT* points, int count, const RECT& image, POINT* offset);

// The angle at the vertex between the arms to p1 and p3, 0..pi by the law of cosines;
// 0 when two of the points coincide.
double VertexAngle(POINT p1, POINT vertex, POINT p3);

// The image point scaled to the view with MulDiv.
POINT ScaleToView(POINT p, int num, int den);

// The constraints of a point placed after a line A-B (image pixels, mouse at m):
// on the perpendicular to A-B through B, and on the line A-B, keeping the mouse's x.
POINT PerpendicularThroughVertex(POINT a, POINT b, POINT m);
POINT OnLineThrough(POINT a, POINT b, POINT m);
