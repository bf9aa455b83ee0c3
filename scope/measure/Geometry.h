// Plain geometry on image points shared by the shapes and the two-shape measurements.
#pragma once

#include "measure/Shape.h"

double PolygonArea(const POINT* points, int count);
double PolylineLength(const POINT* points, int count, bool closed);
POINT PerpendicularPoint(POINT a, POINT b, POINT p);
bool IntersectLines(DPoint a1, DPoint a2, DPoint b1, DPoint b2, DPoint* out);
bool IsWithinSpan(DPoint p, DPoint a, DPoint b);
