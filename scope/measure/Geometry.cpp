/*
 * Computes areas, lengths, perpendiculars and line crossings in double, so that products of large
 * image coordinates do not overflow.
 */
#include "measure/Geometry.h"

#include "measure/Units.h"

#include <cmath>

// Sums doubled signed trapezoids under the edges, the last point linking back to the first; fabs
// makes the winding irrelevant. The square (0,0), (2,0), (2,2), (0,2) sums to 8, so its area is 4.
double PolygonArea(const POINT* pts, int count)
{
    if (count <= 0) return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const POINT& a = pts[i];
        const POINT& b = pts[(i + 1) % count];
        sum += (static_cast<double>(b.y) + a.y) * (static_cast<double>(a.x) - b.x);
    }
    return std::fabs(sum) / 2;
}

double PolylineLength(const POINT* pts, int count, bool closed)
{
    if (count < 2) return 0;
    double len = 0;
    for (int i = 0; i + 1 < count; ++i)
        len += std::hypot(static_cast<double>(pts[i + 1].x) - pts[i].x, static_cast<double>(pts[i + 1].y) - pts[i].y);
    if (closed)
        len += std::hypot(static_cast<double>(pts[0].x) - pts[count - 1].x,
                          static_cast<double>(pts[0].y) - pts[count - 1].y);
    return len;
}

// Finds the point at p.x on the line through b at right angles to ab, or at p.y if ab is
// horizontal. For a (0,0), b (4,2) and p.x = 3 the result is (3,4).
POINT PerpendicularPoint(POINT a, POINT b, POINT p)
{
    if (a.x == b.x) return POINT{p.x, b.y};
    if (a.y == b.y) return POINT{b.x, p.y};
    double y =
        b.y + (static_cast<double>(a.x) - b.x) / (static_cast<double>(a.y) - b.y) * (static_cast<double>(b.x) - p.x);
    return POINT{p.x, static_cast<LONG>(y + 0.5)};
}

bool IntersectLines(DPoint a1, DPoint a2, DPoint b1, DPoint b2, DPoint* out)
{
    double d = (b1.y - b2.y) * (a2.x - a1.x) - (b2.x - b1.x) * (a1.y - a2.y);
    // Parallel or zero-length input makes d vanish, and out is then left untouched. The lines are
    // endless, not segments.
    if (std::fabs(d) <= MeasureEpsilon) return false;
    double f = (a2.y - a1.y) * a1.x - (a2.x - a1.x) * a1.y;
    double g = (b2.y - b1.y) * b1.x - (b2.x - b1.x) * b1.y;
    double x = (f * (b2.x - b1.x) - g * (a2.x - a1.x)) / d;
    double y = (g * (a1.y - a2.y) - f * (b1.y - b2.y)) / d;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    *out = {x, y};
    return true;
}

bool IsWithinSpan(DPoint p, DPoint a, DPoint b)
{
    double c = p.x, lo = a.x, hi = b.x;
    // A vertical span has no width in x, so y decides instead.
    if (std::fabs(a.x - b.x) < MeasureEpsilon) {
        c = p.y;
        lo = a.y;
        hi = b.y;
    }
    return (lo <= c && c <= hi) || (hi < c && c < lo);
}
