/*
 * Turns a list of points into a connected chain of pixels, each touching the one before it. One
 * distinct point gives one pixel, two give a straight line, and three or more a smooth cubic
 * spline through them, drawn span by span. The result sits in one static list, so a run replaces
 * the previous chain and calls from several threads must not overlap. After a failed run the
 * reported count is 0.
 */
#include "analysis/CurveRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
CurvePixel PixelList[CurvePixelCapacity];
int PixelCount = 0;

constexpr double Zero = 1e-11;
bool NearZero(double v) { return std::fabs(v) <= Zero; }
// Halves go up for negative values too: 2.5 gives 3 and -0.5 gives 0.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

struct Point {
    double x, y;
};

// One run's write position; full when the list has no room.
struct Chain {
    int count = 0;
    bool full = false;

    bool Append(int x, int y)
    {
        if (count >= CurvePixelCapacity) {
            full = true;
            return false;
        }
        PixelList[count++] = CurvePixel{x, y};
        return true;
    }
    // Appends the pixel after the pixels that connect it to the last one.
    bool Connect(int x, int y)
    {
        if (count == 0) return Append(x, y);
        // Each pass moves one pixel towards the target on both axes, so the diagonal part comes
        // first. From (0, 0) to (3, 1) it appends (1, 1), (2, 1) and (3, 1). A target equal to the
        // last pixel adds nothing.
        for (;;) {
            const CurvePixel last = PixelList[count - 1];
            const int dx = x - last.x, dy = y - last.y;
            if (dx == 0 && dy == 0) return true;
            if (std::abs(dx) <= 1 && std::abs(dy) <= 1) return Append(x, y);
            if (!Append(last.x + (dx > 0) - (dx < 0), last.y + (dy > 0) - (dy < 0))) return false;
        }
    }
};

// Steps along the axis with the larger difference, so the other changes by at most about one pixel
// per step. Equal points match neither branch; the last Connect ends the chain on the rounded b.
void Line(Chain& chain, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const int ax = Round(a.x), ay = Round(a.y), bx = Round(b.x), by = Round(b.y);
    if (chain.count == 0) chain.Append(ax, ay);
    if (std::fabs(dy) > std::fabs(dx)) {
        const int steps = std::abs(by - ay), dir = by > ay ? 1 : -1;
        for (int i = 1; i <= steps && !chain.full; ++i)
            chain.Connect(Round(a.x + dx / std::fabs(dy) * i), ay + dir * i);
    } else if (dx != 0) {
        const int steps = std::abs(bx - ax), dir = bx > ax ? 1 : -1;
        for (int i = 1; i <= steps && !chain.full; ++i)
            chain.Connect(ax + dir * i, Round(a.y + dy / std::fabs(dx) * i));
    }
    if (!chain.full) chain.Connect(bx, by);
}

struct Cubic {
    double a0, a1, a2, a3;
    double At(double t) const { return ((a3 * t + a2) * t + a1) * t + a0; }
    double Slope(double t) const { return (3 * a3 * t + 2 * a2) * t + a1; }
};

// Real roots of c3 t^3 + c2 t^2 + c1 t + c0; their number.
int SolveCubic(double c3, double c2, double c1, double c0, double roots[3])
{
    if (NearZero(c3)) {
        if (NearZero(c2)) {
            if (NearZero(c1)) return 0;
            roots[0] = -c0 / c1;
            return 1;
        }
        const double d = c1 * c1 - 4 * c2 * c0;
        if (d < -Zero) return 0;
        if (NearZero(d)) {
            roots[0] = -c1 / (2 * c2);
            return 1;
        }
        const double s = std::sqrt(d);
        roots[0] = (-c1 - s) / (2 * c2);
        roots[1] = (-c1 + s) / (2 * c2);
        return 2;
    }
    // The cubic is divided by c3. When r * r is below q3 there are three real roots, in no sorted
    // order: t^3 - t has q = 1/3 and r = 0 and gives -1, 1, 0. The clamp keeps rounding errors
    // inside the range of acos.
    const double a = c2 / c3, b = c1 / c3, c = c0 / c3;
    const double q = (a * a - 3 * b) / 9, r = (2 * a * a * a - 9 * a * b + 27 * c) / 54;
    const double q3 = q * q * q;
    if (r * r < q3) {
        const double theta = std::acos(std::clamp(r / std::sqrt(q3), -1.0, 1.0));
        const double m = -2 * std::sqrt(q);
        roots[0] = m * std::cos(theta / 3) - a / 3;
        roots[1] = m * std::cos(theta / 3 + 2.0943951023931953) - a / 3;
        roots[2] = m * std::cos(theta / 3 - 2.0943951023931953) - a / 3;
        return 3;
    }
    // The magnitudes are added before the sign is applied, which avoids subtracting nearly equal
    // numbers.
    double e = -std::cbrt(std::fabs(r) + std::sqrt(r * r - q3));
    if (r < 0) e = -e;
    const double f = NearZero(e) ? 0 : q / e;
    roots[0] = e + f - a / 3;
    return 1;
}

// The smallest parameter above `after` where the cubic reaches `value`; > 1 when none.
double NextParameter(const Cubic& c, double value, double after)
{
    double roots[3];
    const int n = SolveCubic(c.a3, c.a2, c.a1, c.a0 - value, roots);
    // 2 lies outside a span's range of 0 to 1 and stands for no root. The margin above after keeps
    // the current parameter from being found again, which would stop the walk from advancing.
    double best = 2;
    for (int i = 0; i < n; ++i)
        if (roots[i] > after + 1e-12 && roots[i] < best) best = roots[i];
    return best;
}

// Parameters in (0, 1) where the derivative of the cubic is 0.
int TurningPoints(const Cubic& c, double out[2])
{
    double roots[3];
    // The leading 0 sends SolveCubic to its quadratic case, so at most two roots come back and out
    // has room.
    const int n = SolveCubic(0, 3 * c.a3, 2 * c.a2, c.a1, roots);
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (roots[i] > 0 && roots[i] < 1) out[k++] = roots[i];
    return k;
}

bool Segment(Chain& chain, const Point* p, int& result)
{
    // The uniform cubic B-spline as powers of t. At t = 1 the span is at (p1 + 4 p2 + p3) / 6,
    // which is where the next span starts.
    const Cubic cx{(p[0].x + 4 * p[1].x + p[2].x) / 6, (p[2].x - p[0].x) / 2, (p[0].x - 2 * p[1].x + p[2].x) / 2,
                   (3 * (p[1].x - p[2].x) + p[3].x - p[0].x) / 6};
    const Cubic cy{(p[0].y + 4 * p[1].y + p[2].y) / 6, (p[2].y - p[0].y) / 2, (p[0].y - 2 * p[1].y + p[2].y) / 2,
                   (3 * (p[1].y - p[2].y) + p[3].y - p[0].y) / 6};
    if (NearZero(cx.a1) && NearZero(cx.a2) && NearZero(cx.a3) && NearZero(cy.a1) && NearZero(cy.a2) &&
        NearZero(cy.a3)) {
        // A span that stays on one point has no direction to follow; result 2 makes RasterizeCurve
        // fail.
        result = 2;
        return false;
    }
    if (chain.count == 0) chain.Append(Round(cx.a0), Round(cy.a0));
    double cuts[5];
    int n = TurningPoints(cx, cuts);
    n += TurningPoints(cy, cuts + n);
    std::sort(cuts, cuts + n);
    cuts[n++] = 1;
    double t = 0;
    for (int i = 0; i < n && !chain.full; ++i) {
        const double end = cuts[i];
        if (end <= t) continue;
        // x and y are monotonic on the piece: their directions are those at its middle. The
        // stepped axis is the faster one at the current parameter, so that the other
        // coordinate moves at most about one pixel per step.
        const double mid = (t + end) / 2;
        const int dirX = cx.Slope(mid) >= 0 ? 1 : -1, dirY = cy.Slope(mid) >= 0 ? 1 : -1;
        for (;;) {
            // Looks for the parameter at which the curve reaches the next row or column from the
            // last pixel. If the preferred axis does not get there within the piece the other is
            // tried, and when neither does the piece is done.
            const CurvePixel last = PixelList[chain.count - 1];
            const bool preferY = std::fabs(cy.Slope(t)) >= std::fabs(cx.Slope(t));
            double next = 2;
            bool stepY = preferY;
            for (int attempt = 0; attempt < 2 && next > end; ++attempt) {
                stepY = attempt == 0 ? preferY : !preferY;
                next = stepY ? NextParameter(cy, last.y + dirY, t) : NextParameter(cx, last.x + dirX, t);
            }
            if (next > end) break;
            const bool ok = stepY ? chain.Connect(Round(cx.At(next)), last.y + dirY)
                                  : chain.Connect(last.x + dirX, Round(cy.At(next)));
            if (!ok) break;
            t = next;
        }
        t = end;
    }
    if (!chain.full) chain.Connect(Round(cx.a0 + cx.a1 + cx.a2 + cx.a3), Round(cy.a0 + cy.a1 + cy.a2 + cy.a3));
    return !chain.full;
}

// Control points P0 .. P(n+1) of the spline through d[0..n-1] (n >= 3).
void ControlPoints(const Point* d, int n, Point* p)
{
    // Unknowns P1..Pn: rows i = 0..n-1 of P(i) + 4 P(i+1) + P(i+2) = 6 D(i), with the end
    // derivatives equal to the first and last chords folded into the first and last rows.
    double diag[CurveMaxPoints], upper[CurveMaxPoints], lower[CurveMaxPoints];
    Point rhs[CurveMaxPoints];
    for (int i = 0; i < n; ++i) {
        diag[i] = 4;
        upper[i] = 1;
        lower[i] = 1;
        rhs[i] = Point{6 * d[i].x, 6 * d[i].y};
    }
    // Row 0 uses P2 - P0 = 2 * first. For the values 0, 10, 20 it reads 4 P1 + 2 P2 = 20, and the
    // system gives P1 to P3 as 0, 10, 20, with P0 = -10 and P4 = 30.
    const Point first{d[1].x - d[0].x, d[1].y - d[0].y}, last{d[n - 1].x - d[n - 2].x, d[n - 1].y - d[n - 2].y};
    upper[0] = 2;
    rhs[0] = Point{rhs[0].x + 2 * first.x, rhs[0].y + 2 * first.y};
    lower[n - 1] = 2;
    rhs[n - 1] = Point{rhs[n - 1].x - 2 * last.x, rhs[n - 1].y - 2 * last.y};
    // Elimination downwards, then substitution upwards. No pivoting is needed, because each
    // diagonal 4 outweighs the other entries of its row, which add up to 2.
    for (int i = 1; i < n; ++i) {
        const double m = lower[i] / diag[i - 1];
        diag[i] -= m * upper[i - 1];
        rhs[i] = Point{rhs[i].x - m * rhs[i - 1].x, rhs[i].y - m * rhs[i - 1].y};
    }
    p[n] = Point{rhs[n - 1].x / diag[n - 1], rhs[n - 1].y / diag[n - 1]};
    for (int i = n - 2; i >= 0; --i)
        p[i + 1] = Point{(rhs[i].x - upper[i] * p[i + 2].x) / diag[i], (rhs[i].y - upper[i] * p[i + 2].y) / diag[i]};
    p[0] = Point{6 * d[0].x - 4 * p[1].x - p[2].x, 6 * d[0].y - 4 * p[1].y - p[2].y};
    p[n + 1] = Point{6 * d[n - 1].x - 4 * p[n].x - p[n - 1].x, 6 * d[n - 1].y - 4 * p[n].y - p[n - 1].y};
}
} // namespace

bool RasterizeCurve(const CurvePixel* points, int count)
{
    PixelCount = 0;
    if (!points || count < 1 || count > CurveMaxPoints) return false;
    Point d[CurveMaxPoints];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const Point q{static_cast<double>(points[i].x), static_cast<double>(points[i].y)};
        // Equal neighbours are merged before the case is chosen, so three points of which two
        // neighbours match are drawn as a line.
        if (n > 0 && d[n - 1].x == q.x && d[n - 1].y == q.y) continue;
        d[n++] = q;
    }
    Chain chain;
    int result = 0;
    if (n == 1) {
        chain.Append(Round(d[0].x), Round(d[0].y));
    } else if (n == 2) {
        Line(chain, d[0], d[1]);
    } else {
        Point p[CurveMaxPoints + 2];
        ControlPoints(d, n, p);
        // n points give n - 1 spans, each using p[k] to p[k + 3]; the last one reads p[n + 1], the
        // final entry ControlPoints fills.
        for (int k = 0; k + 1 < n && result == 0 && !chain.full; ++k) Segment(chain, p + k, result);
    }
    if (chain.full || result != 0) return false;
    PixelCount = chain.count;
    return true;
}

const CurvePixel* CurvePixels() { return PixelList; }
int CurvePixelCount() { return PixelCount; }
