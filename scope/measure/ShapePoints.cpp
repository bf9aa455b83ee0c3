/*
 * Does the arithmetic behind moving and placing points: testing them against a rectangle, limiting
 * a move to the image, measuring the angle at a vertex, scaling to the view and holding a point to
 * a line or its perpendicular. The functions share no state and depend only on their arguments.
 * Differences of coordinates are taken in double or long long, since LONG could overflow.
 */
#include "measure/ShapePoints.h"

#include <algorithm>
#include <climits>
#include <cmath>

bool PointInRectInclusive(POINT p, const RECT& r)
{
    RECT n = NormalizedRect(r);
    return p.x >= n.left && p.x <= n.right && p.y >= n.top && p.y <= n.bottom;
}

bool ClampPointsOffset(const POINT* pts, int count, const RECT& image, POINT* off)
{
    RECT img = NormalizedRect(image);
    for (int i = 0; i < count; ++i)
        if (!PointInRectInclusive(pts[i], img)) return true;
    // Without points nothing limits the offset, so it stays as given.
    if (count <= 0) return off->x != 0 || off->y != 0;
    long long loX = LLONG_MIN, hiX = LLONG_MAX, loY = LLONG_MIN, hiY = LLONG_MAX;
    for (int i = 0; i < count; ++i) {
        // Each point narrows the allowed range. With an image of 0..100 and points at x = 10 and
        // 90, the range is -10..10, and an offset of 25 becomes 10. As all points are inside, 0 is
        // always in the range, so clamp gets ordered limits.
        loX = std::max<long long>(loX, static_cast<long long>(img.left) - pts[i].x);
        hiX = std::min<long long>(hiX, static_cast<long long>(img.right) - pts[i].x);
        loY = std::max<long long>(loY, static_cast<long long>(img.top) - pts[i].y);
        hiY = std::min<long long>(hiY, static_cast<long long>(img.bottom) - pts[i].y);
    }
    long long dx = std::clamp<long long>(off->x, loX, hiX), dy = std::clamp<long long>(off->y, loY, hiY);
    off->x = static_cast<LONG>(dx);
    off->y = static_cast<LONG>(dy);
    return dx != 0 || dy != 0;
}

double VertexAngle(POINT p1, POINT v, POINT p3)
{
    auto sq = [](POINT a, POINT b) {
        double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
        return dx * dx + dy * dy;
    };
    double a = sq(p3, v), b = sq(v, p1), c = sq(p3, p1);
    if (a == 0 || b == 0 || c == 0) return 0;
    // k is the negated cosine, hence pi - acos(k) below. For arms (1, 0) and (0, 1), a = b = 1 and
    // c = 2, so k = 0 and the angle is pi/2.
    double k = (c - b - a) / (2 * std::sqrt(a * b));
    // Rounding can push k just past 1 or -1, where acos gives NaN.
    k = std::clamp(k, -1.0, 1.0);
    return M_PI - std::acos(k);
}

POINT ScaleToView(POINT p, int n, int d) { return POINT{MulDiv(p.x, n, d), MulDiv(p.y, n, d)}; }

POINT PerpendicularThroughVertex(POINT a, POINT b, POINT m)
{
    // A vertical or level A-B is handled first, as the slope below divides by a.y - b.y.
    if (a.x == b.x) return POINT{m.x, b.y};
    if (a.y == b.y) return POINT{b.x, m.y};
    // For A (0, 0), B (4, 2) and m.x = 5: 2 + 2 * (4 - 5) = 0, and the step (1, -2) from B is at
    // right angles to (4, 2).
    double y =
        b.y + (static_cast<double>(a.x) - b.x) / (static_cast<double>(a.y) - b.y) * (static_cast<double>(b.x) - m.x);
    return POINT{m.x, RoundHalf(y)};
}

POINT OnLineThrough(POINT a, POINT b, POINT m)
{
    if (a.y == b.y) return POINT{m.x, b.y};
    if (a.x == b.x) return POINT{a.x, m.y};
    double y =
        a.y + (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x) * (static_cast<double>(m.x) - a.x);
    return POINT{m.x, RoundHalf(y)};
}
