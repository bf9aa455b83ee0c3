/*
 * Implements the shapes made of a list of points, with streamCode choosing the behaviour.
 * PolyPolygon closes back to its first point and has an area; PolyCurve2 is open, with segments
 * and vertex angles; PolyLineMulti keeps further points on the line through the first two;
 * PolyCurve1 has a total length only and keeps to 16-bit coordinates. While a shape is drawn,
 * AddCreatePoint appends a point and TrackCreatePoint rewrites the last one as the mouse moves.
 * The points array belongs to the shape, and bounds is a box derived from it, so code that changes
 * points has to bring bounds up to date. Lengths are divided by the unit scale, areas by its
 * square.
 */
#include "measure/Poly.h"

#include "measure/Geometry.h"
#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {
int polyStyleOf(std::int32_t kind)
{
    switch (kind) {
    case PolyCurve1:
        return StyleCurve1;
    case PolyCurve2:
        return StyleCurve2;
    case PolyLineMulti:
        return StyleLineMulti;
    default:
        return StylePoly;
    }
}
// Tells whether a point fits the 16-bit coordinates of a PolyCurve1 record.
bool polyInt16(POINT p) { return p.x >= SHRT_MIN && p.x <= SHRT_MAX && p.y >= SHRT_MIN && p.y <= SHRT_MAX; }
// The first coordinate becomes a double before the subtraction, so distant points cannot overflow
// an integer.
double polyDist(POINT a, POINT b) { return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y); }
} // namespace

// Sets neither style nor points; Read and Clone fill them in.
Poly::Poly(std::int32_t kind) : Shape(kind) {}

// The position only gives the first bounds; the point list stays empty until AddCreatePoint is
// called.
Poly::Poly(std::int32_t kind, POINT at) : Shape(kind, RECT{at.x, at.y, at.x, at.y})
{
    const KindStyle& k = KindStyles[polyStyleOf(kind)];
    Label().mode = k.label;
    Style().logpen.lopnStyle = k.logpen.lopnStyle;
    Style().logpen.lopnWidth.x = k.logpen.lopnWidth.x;
    Style().logpen.lopnColor = k.logpen.lopnColor;
    // Only a polygon takes over the fill settings; other kinds have no inside to fill.
    if (kind == PolyPolygon) {
        Style().bBrush = k.bBrush;
        Style().logbrush = k.logbrush;
    }
}

Poly::~Poly()
{
    // Detaching comes first, while the points still exist.
    DetachShapeFromTools(this);
    delete[] points;
}

void Poly::FreeData()
{
    delete[] points;
    // Null pointer and zero counts leave an empty shape that can take points again, and the
    // destructor's delete[] then does nothing.
    points = nullptr;
    pointCount = capacity = 0;
}

void Poly::GetInfo(ShapeInfo* info)
{
    info->kind = streamCode;
    info->geometry.poly.count = pointCount;
    // The array is a fresh copy that passes to the receiver of the info; an empty shape gives a
    // null pointer and count 0.
    info->geometry.poly.points = pointCount > 0 ? new POINT[pointCount] : nullptr;
    std::copy(points, points + pointCount, info->geometry.poly.points);
    GetName(info->name);
}

bool Poly::beingDrawn() const { return IsShapePending(this); }

bool Poly::appendPoint(POINT p)
{
    if (pointCount >= MaxPolyPoints) return false;
    if (pointCount == capacity) {
        // The array grows by a fixed step, 16 points for a polygon and 64 for other kinds, and
        // stops at MaxPolyPoints.
        int grow = streamCode == PolyPolygon ? 16 : 64;
        int cap = std::min(capacity + grow, MaxPolyPoints);
        POINT* fresh = new (std::nothrow) POINT[cap];
        // If memory runs out, the old array and count are still intact and the caller only learns
        // that the point was not taken.
        if (!fresh) return false;
        std::copy(points, points + pointCount, fresh);
        delete[] points;
        points = fresh;
        capacity = cap;
    }
    points[pointCount++] = p;
    return true;
}

void Poly::recomputeBounds(bool invalidate)
{
    // An empty shape keeps its last bounds, as there is no point to derive new ones from.
    if (pointCount <= 0) return;
    RECT b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < pointCount; ++i) {
        b.left = std::min(b.left, points[i].x);
        b.right = std::max(b.right, points[i].x);
        b.top = std::min(b.top, points[i].y);
        b.bottom = std::max(b.bottom, points[i].y);
    }
    bool changed = b.left != bounds.left || b.top != bounds.top || b.right != bounds.right || b.bottom != bounds.bottom;
    // The view is invalidated on both sides of the change, and only if the box really differs and
    // the caller asked for it.
    if (changed && invalidate) Site().InvalidateView();
    bounds = b;
    if (changed && invalidate) Site().InvalidateView();
}

// To be called after p has been stored in points, because the rescan below reads the array.
void Poly::updateBoundsFor(POINT p)
{
    bool outside = false;
    if (p.x < bounds.left) bounds.left = p.x, outside = true;
    if (p.x > bounds.right) bounds.right = p.x, outside = true;
    if (p.y < bounds.top) bounds.top = p.y, outside = true;
    if (p.y > bounds.bottom) bounds.bottom = p.y, outside = true;
    // A point within the old box may have been the one that held an edge before it moved, so the
    // box is worked out again from all points.
    if (!outside) recomputeBounds(true);
}

// k is the number of points that stand before p, and the last two of them, a and b, give the
// direction. Shift puts p on the perpendicular to a-b through b; Control puts it on the line
// through a and b. On a sloped line p.x is kept and y is worked out from it.
POINT Poly::constrained(POINT p, int k, int flags) const
{
    if (k < 1 || k > pointCount) return p;
    if (flags & MK_SHIFT) {
        // With a single point before it there is no direction yet, so Shift gives a vertical and
        // Control a horizontal line.
        if (k == 1) return POINT{points[0].x, p.y};
        POINT a = points[k - 2], b = points[k - 1];
        // Vertical and horizontal segments are handled apart because the formula below would
        // divide by zero or lose the free coordinate; two equal points end here too.
        if (a.x == b.x) return POINT{p.x, b.y};
        if (a.y == b.y) return POINT{b.x, p.y};
        // The perpendicular's slope is (a.x - b.x) / (b.y - a.y). With a (0, 0), b (10, 5) and p.x
        // = 12 this gives 5 + (-10 / 5) * 2 = 1.
        double y = b.y + (static_cast<double>(a.x) - b.x) / (static_cast<double>(b.y) - a.y) *
                             (static_cast<double>(p.x) - b.x);
        return POINT{p.x, RoundHalf(y)};
    }
    if (flags & MK_CONTROL) {
        if (k == 1) return POINT{p.x, points[0].y};
        POINT a = points[k - 2], b = points[k - 1];
        if (a.y == b.y) return POINT{p.x, a.y};
        if (a.x == b.x) return POINT{a.x, p.y};
        // Example: with a (0, 0), b (10, 5) and p.x = 20 the result is 0 + 5 / 10 * 20 = 10.
        double y = a.y + (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x) *
                             (static_cast<double>(p.x) - a.x);
        return POINT{p.x, RoundHalf(y)};
    }
    return p;
}

POINT Poly::projected(POINT p) const
{
    if (pointCount < 2) return p;
    POINT a = points[0], b = points[1];
    if (a.y == b.y) return POINT{p.x, a.y};
    if (a.x == b.x) return POINT{a.x, p.y};
    double y =
        a.y + (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x) * (static_cast<double>(p.x) - a.x);
    return POINT{p.x, RoundHalf(y)};
}

bool Poly::AddCreatePoint(POINT p, int flags)
{
    if (pointCount >= MaxPolyPoints) return false;
    switch (streamCode) {
    case PolyLineMulti: {
        if (pointCount <= 1) {
            if (!appendPoint(p)) return false;
            break;
        }
        // The second point is settled here, on the vertical (Shift) or horizontal (Control)
        // through the first. It has to be stored before the next point is appended, because
        // projected takes the line's direction from it.
        if (pointCount == 2) {
            POINT q = p;
            if (flags & MK_SHIFT)
                q.x = points[0].x;
            else if (flags & MK_CONTROL)
                q.y = points[0].y;
            points[1] = q;
        } else {
            points[pointCount - 1] = projected(p);
        }
        appendPoint(projected(p));
        return false;
    }
    case PolyCurve1:
        // The record keeps 16-bit coordinates: a point it could not hold is not taken.
        if (!polyInt16(p)) return false;
        // A point closer than 9 image units to the previous one is dropped: from (0, 0), (5, 5) is
        // about 7.07 away and is refused, while (9, 0) is taken. The first point has nothing to be
        // compared with.
        if (pointCount > 0 && polyDist(p, points[pointCount - 1]) < 9.0) return false;
        if (!appendPoint(p)) return false;
        break;
    default:
        // The last point still follows the mouse, so the direction comes from the two before it.
        // With three points, k is 2 and points 0 and 1 are used, as in TrackCreatePoint, so click
        // and preview agree.
        if (pointCount >= 2) p = constrained(p, pointCount - 1, flags);
        if (!appendPoint(p)) return false;
        break;
    }
    recomputeBounds(true);
    if (CLayerSet* set = Site().GetLayerSet()) set->CallChangeCallback();
    Site().NotifyChanged(LayerEventShapeGeometry);
    return true;
}

void Poly::TrackCreatePoint(POINT p, int flags)
{
    if (pointCount <= 0) return;
    // The reference stays valid because nothing below reallocates the array.
    POINT& last = points[pointCount - 1];
    // An unchanged position is ignored unless flag 0x1000 asks for the point to be worked out
    // again.
    if (p.x == last.x && p.y == last.y && !(flags & 0x1000)) return;
    Site().InvalidateView();
    POINT q = p;
    switch (streamCode) {
    case PolyLineMulti:
        if (pointCount == 2) {
            if (flags & MK_SHIFT)
                q.x = points[0].x;
            else if (flags & MK_CONTROL)
                q.y = points[0].y;
        } else if (pointCount >= 3) {
            // From the third point on, the direction is fixed and the point can only slide along
            // the line.
            q = projected(p);
        }
        break;
    case PolyCurve1:
        // The previous position stays if the new one does not fit the record.
        if (!polyInt16(q)) return;
        break;
    default:
        // With a single point k is 0, and constrained returns p unchanged.
        q = constrained(p, pointCount - 1, flags);
        break;
    }
    last = q;
    updateBoundsFor(q);
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
}

// Closes the gap in the array and keeps its capacity. Neither a repaint nor a notice is sent from
// here, so that is left to the caller.
void Poly::RemovePointAt(int i)
{
    if (i < 0 || i >= pointCount) return;
    POINT gone = points[i];
    std::copy(points + i + 1, points + pointCount, points + i);
    --pointCount;
    // Only a point on the edge of the box can have determined it; removing an inner point leaves
    // the bounds as they are.
    if (gone.x <= bounds.left || gone.x >= bounds.right || gone.y <= bounds.top || gone.y >= bounds.bottom)
        recomputeBounds(false);
}

// ---- values ----

int Poly::GetSegmentCount()
{
    switch (streamCode) {
    case PolyPolygon:
        // The closing edge counts, so 5 points make 5 edges; in the open kinds below, 5 points
        // make 4 segments.
        return pointCount > 1 ? pointCount : 0;
    case PolyCurve2:
    case PolyLineMulti:
        return pointCount >= 2 ? pointCount - 1 : 0;
    default:
        return 0;
    }
}

bool Poly::GetSegmentLength(int i, double* out)
{
    int n = pointCount;
    double s = Site().GetUnitScale();
    if (streamCode == PolyPolygon) {
        if (n < 2) return false;
        // Index -1 asks for the segment between the last two points, the one being drawn; for a
        // polygon this is not the closing edge.
        if (i == -1) {
            *out = polyDist(points[n - 2], points[n - 1]) / s;
            return true;
        }
        // With two points, both edges of the polygon are the same line, so any other index gives
        // the same length.
        if (n == 2) {
            *out = polyDist(points[0], points[1]) / s;
            return true;
        }
        // Index n - 1 is the closing edge, from the last point back to the first.
        if (i < 0 || i >= n) return false;
        *out = polyDist(points[i], points[i == n - 1 ? 0 : i + 1]) / s;
        return true;
    }
    if (streamCode == PolyCurve2 || streamCode == PolyLineMulti) {
        if (n < 2) return false;
        if (i == -1) {
            *out = polyDist(points[n - 2], points[n - 1]) / s;
            return true;
        }
        if (i < 0 || i >= n - 1) return false;
        *out = polyDist(points[i], points[i + 1]) / s;
        return true;
    }
    return false;
}

bool Poly::GetPerimeter(double* out)
{
    *out = pointCount < 2 ? 0 : PolylineLength(points, pointCount, streamCode == PolyPolygon) / Site().GetUnitScale();
    return true;
}

// Example: 20000 square image units at a scale of 100 give 20000 / 10000 = 2.
bool Poly::GetArea(double* out)
{
    if (streamCode != PolyPolygon || pointCount <= 2) return false;
    double s = Site().GetUnitScale();
    *out = PolygonArea(points, pointCount) / (s * s);
    return true;
}

// A polygon has an angle at every point, an open line only at its inner points: 5 points give 5
// angles or 3.
int Poly::GetVertexAngleCount()
{
    if (streamCode == PolyPolygon) return pointCount > 2 ? pointCount : 0;
    if (streamCode == PolyCurve2) return pointCount > 2 ? pointCount - 2 : 0;
    return 0;
}

bool Poly::GetVertexAngle(int i, double* out)
{
    int n = pointCount;
    if (streamCode == PolyPolygon) {
        // Index i is the vertex itself; its neighbours wrap around, so vertex 0 is measured
        // between the last point and point 1.
        if (n <= 2 || i < 0 || i >= n) return false;
        *out = VertexAngle(points[i == 0 ? n - 1 : i - 1], points[i], points[i == n - 1 ? 0 : i + 1]);
        return true;
    }
    if (streamCode == PolyCurve2) {
        // Here index i means the angle at points[i + 1], since the first point of an open line has
        // none.
        if (n <= 2 || i < 0 || i >= n - 2) return false;
        *out = VertexAngle(points[i], points[i + 1], points[i + 2]);
        return true;
    }
    return false;
}

bool Poly::GetAngle(double* out)
{
    // While drawing, this is the angle at the last settled point, between the previous segment and
    // the one under the mouse.
    if ((streamCode == PolyPolygon || streamCode == PolyCurve2) && beingDrawn() && pointCount > 2) {
        *out = VertexAngle(points[pointCount - 3], points[pointCount - 2], points[pointCount - 1]);
        return true;
    }
    // Further points lie on the same line, so the first two are enough for its inclination.
    if (streamCode == PolyLineMulti && pointCount >= 2) {
        *out = LineInclination(points[0], points[1]);
        return true;
    }
    return false;
}

// The plain average of the points, not the centroid of the area; many points on one side pull it
// that way.
bool Poly::GetCenter(DPoint* out)
{
    if (streamCode == PolyCurve1 || pointCount <= 0) return false;
    double sx = 0, sy = 0;
    for (int i = 0; i < pointCount; ++i) sx += points[i].x, sy += points[i].y;
    double s = Site().GetUnitScale();
    *out = {sx / pointCount / s, sy / pointCount / s};
    return true;
}

// The label mode picks the text: total length, mean segment length, or a pair joined by "; ".
// Values that cannot be formed are left out of a pair, but without its first value the pair fails.
// The result tells whether there is anything to show.
bool Poly::GetValueText(std::wstring& out)
{
    out.clear();
    bool cal = Site().IsCalibrated();
    std::wstring len, mean, area;
    // Values are formatted first and get their unit only on success, so an empty text does not
    // turn into a lone unit.
    bool hasLen = Values().FormatPerimeter(len), hasMean = Values().FormatMeanSegmentLength(mean),
         hasArea = Values().FormatArea(area);
    if (hasLen) AppendLengthUnitSuffix(len, cal);
    if (hasMean) AppendLengthUnitSuffix(mean, cal);
    if (hasArea) AppendAreaUnitSuffix(area, cal);
    switch (Label().mode) {
    case 2:
    case 3:
    case 15:
    case 16:
        out = len;
        return hasLen;
    case 17:
    case 18:
        out = mean;
        return hasMean;
    case 19:
        // For a polygon this mode falls through to the area below.
        if (streamCode == PolyCurve2 || streamCode == PolyLineMulti) {
            if (!hasLen) return false;
            out = len;
            if (hasMean) out += L"; " + mean;
            return true;
        }
        break;
    case 14:
        if (streamCode == PolyPolygon) {
            if (!hasArea) return false;
            out = area;
            if (hasLen) out += L"; " + len;
            return true;
        }
        break;
    default:
        break;
    }
    // Modes without a case of their own show the area of a polygon; other kinds show nothing.
    if (streamCode == PolyPolygon && Label().mode != 14) {
        out = area;
        return hasArea;
    }
    return false;
}

// ---- hit tests and moves ----

bool Poly::ContainsPoint(POINT p) const
{
    // Crossing count with the alternate rule: a ray to the right of p. The crossing test is
    // done in integers (the edge's x at p.y compared after multiplying by the edge's height).
    bool inside = false;
    const long long px = p.x, py = p.y;
    const POINT* pts = points;
    // Starting from the last point makes the first round test the closing edge. At least one point
    // is required; HitTest calls this with three or more.
    POINT b = pts[pointCount - 1];
    for (int i = 0; i < pointCount; ++i) {
        const POINT a = pts[i];
        // One end must be strictly below the ray and the other not, so a corner lying exactly on
        // the ray is not counted twice. Horizontal edges drop out, which keeps dy from being zero.
        if ((a.y > py) != (b.y > py)) {
            long long dy = static_cast<long long>(b.y) - a.y;
            long long lhs = (px - a.x) * dy, rhs = (py - a.y) * (static_cast<long long>(b.x) - a.x);
            // Multiplying by a negative dy turns the comparison around. Example: edge (10, 0) to
            // (10, 10) and p (5, 5) give dy = 10, lhs = -50 and rhs = 0, so the edge lies to the
            // right and inside flips.
            if (dy > 0 ? lhs < rhs : lhs > rhs) inside = !inside;
        }
        b = a;
    }
    return inside;
}

bool Poly::HitTest(POINT p)
{
    if (pointCount < 2) return false;
    if (pointCount == 2) return Site().HitTests().Segment(RECT{points[0].x, points[0].y, points[1].x, points[1].y}, p);
    // A filled shape is hit anywhere inside; without a fill only its lines react.
    if (Style().bBrush) return ContainsPoint(p);
    for (int i = 0; i + 1 < pointCount; ++i)
        if (Site().HitTests().Segment(RECT{points[i].x, points[i].y, points[i + 1].x, points[i + 1].y}, p)) return true;
    // The loop above covers the open line, so the polygon's closing edge is tested separately.
    if (streamCode == PolyPolygon)
        return Site().HitTests().Segment(
            RECT{points[pointCount - 1].x, points[pointCount - 1].y, points[0].x, points[0].y}, p);
    return false;
}

// The shape counts as caught only when all its points lie in the rectangle; a line merely crossing
// it does not.
bool Poly::IntersectsRect(const RECT& rect)
{
    for (int i = 0; i < pointCount; ++i)
        if (!PointInRectInclusive(points[i], rect)) return false;
    return true;
}

// Keeps every point of a Curve1 storable as 16 bits, whatever the image: the offset
// shrinks so the curve moves as a whole as far as its record can hold it.
bool Poly::clampCurveOffset(POINT* offset) const
{
    if (streamCode != PolyCurve1 || pointCount <= 0) return false;
    RECT range{SHRT_MIN, SHRT_MIN, SHRT_MAX, SHRT_MAX};
    // A curve that already has a point outside the 16-bit range, possible with older records that
    // store full coordinates, is not limited at all.
    for (int i = 0; i < pointCount; ++i)
        if (!PointInRectInclusive(points[i], range)) return false;
    ClampPointsOffset(points, pointCount, range, offset);
    return true;
}

bool Poly::ClampOffset(POINT* offset)
{
    bool r = ClampPointsOffset(points, pointCount, Site().GetImageRect(), offset);
    // The second limit can shrink the offset to nothing, so the answer is formed anew from what is
    // left.
    if (clampCurveOffset(offset)) r = offset->x != 0 || offset->y != 0;
    return r;
}

void Poly::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    POINT off{dx, dy};
    // The offset is limited as a whole before any point moves, so the shape keeps its form at the
    // image border.
    if (!ClampOffset(&off) || (off.x == 0 && off.y == 0)) return;
    Site().InvalidateView();
    for (int i = 0; i < pointCount; ++i) points[i].x += off.x, points[i].y += off.y;
    // All points move by the same amount, so the box is shifted with them instead of being
    // searched again.
    bounds.left += off.x, bounds.right += off.x, bounds.top += off.y, bounds.bottom += off.y;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

void Poly::MoveHandleTo(int handle, int x, int y, int)
{
    // Handles are numbered from 1, points from 0.
    int i = handle - 1;
    if (i < 0 || i >= pointCount) return;
    RECT img = NormalizedRect(Site().GetImageRect());
    POINT p{std::clamp<LONG>(x, img.left, img.right), std::clamp<LONG>(y, img.top, img.bottom)};
    if (streamCode == PolyCurve1 && !polyInt16(p)) return;
    if (p.x == points[i].x && p.y == points[i].y) return;
    Site().InvalidateView();
    // With more than two points, the dragged one has to stay on the common line. With two points
    // they define the line themselves, and both move freely.
    if (streamCode == PolyLineMulti && pointCount > 2) {
        POINT a, b;
        // The line is taken from two points other than the dragged one: for handle 1 the last and
        // the second, for handle 2 the first and the last, otherwise the first two.
        if (handle == 1)
            a = points[pointCount - 1], b = points[1];
        else if (handle == 2)
            a = points[0], b = points[pointCount - 1];
        else
            a = points[0], b = points[1];
        if (a.y == b.y)
            p = POINT{p.x, a.y};
        else if (a.x == b.x)
            p = POINT{a.x, p.y};
        else
            p = POINT{p.x, RoundHalf(a.y + (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x) *
                                               (static_cast<double>(p.x) - a.x))};
    }
    // Stored before updateBoundsFor, whose rescan reads the array.
    points[i] = p;
    updateBoundsFor(p);
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
}

// A PolyCurve1 offers a single handle, at its first point, however many points it has.
int Poly::GetHandleCount() { return streamCode == PolyCurve1 ? (pointCount > 0 ? 1 : 0) : pointCount; }

void Poly::GetHandlePoint(DPoint* out, int index)
{
    // An index outside 1..pointCount leaves the output untouched.
    if (index < 1 || index > pointCount) return;
    *out = {static_cast<double>(points[index - 1].x), static_cast<double>(points[index - 1].y)};
}

Shape* Poly::Clone(CLayer* layer)
{
    auto* c = new Poly(streamCode);
    c->CopyFrom(*this);
    if (pointCount > 0) {
        // The clone gets its own array, since both destructors free theirs. Its capacity equals
        // the count, so the next appended point makes it grow.
        c->points = new POINT[pointCount];
        std::copy(points, points + pointCount, c->points);
    }
    c->pointCount = c->capacity = pointCount;
    if (layer) layer->AddShape(c);
    return c;
}

void Poly::Offset(int dx, int dy)
{
    // A layer-wide move is bound by the same 16-bit record as the curve's own moves.
    POINT move{-dx, -dy};
    // The points move by the negative of dx and dy, so the sign is turned for the limit and turned
    // back afterwards. Offset(10, 0) takes x from 50 to 40.
    if (clampCurveOffset(&move)) dx = -move.x, dy = -move.y;
    for (int i = 0; i < pointCount; ++i) points[i].x -= dx, points[i].y -= dy;
}

bool Poly::Write(StreamWriter& out, int ox, int oy)
{
    Shape::Write(out, ox, oy);
    out.u32(static_cast<std::uint32_t>(pointCount));
    // The last argument is true for PolyCurve1 alone, the kind whose points Read takes as 16-bit
    // pairs in versions above 5.
    WritePoints(out, points, ox, oy, pointCount, streamCode == PolyCurve1);
    return true;
}

// Fills a shape that holds no points yet: the array pointer is overwritten without freeing an
// earlier one. The fields are set only after every point was read, so a failure leaves the list
// empty.
bool Poly::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    std::uint32_t n = in.u32();
    if (!in.ok() || n > static_cast<std::uint32_t>(MaxPolyPoints)) return false;
    // Up to version 5 a PolyCurve1 has 8 bytes per point like the other kinds, afterwards 4.
    bool small = streamCode == PolyCurve1 && version > 5;
    // Dividing the remaining bytes avoids an overflow that a multiplied count could cause, and the
    // test comes before any memory is requested.
    if (n > in.remaining() / (small ? 4 : 8)) return false; // a count that runs past the block
    // A record without points is valid and leaves the list empty.
    if (n == 0) return true;
    POINT* fresh = new (std::nothrow) POINT[n];
    if (!fresh) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (small) {
            fresh[i].x = in.i16();
            fresh[i].y = in.i16();
        } else {
            fresh[i] = ReadFilePoint(in);
        }
    }
    if (!in.ok()) {
        delete[] fresh;
        return false;
    }
    points = fresh;
    pointCount = capacity = static_cast<std::int32_t>(n);
    return true;
}

int Poly::GetStreamSize() { return CommonPartSize + 4 + 8 * pointCount; }

// ---- labels and drawing ----

int Poly::GetLabelAnchor(POINT* anchor)
{
    if (pointCount <= 0) return 0;
    int n, d;
    Site().GetZoom(&n, &d);
    anchor->x = MulDiv(points[0].x + Label().offset.x, n, d);
    anchor->y = MulDiv(points[0].y + Label().offset.y, n, d);
    return 2;
}

bool Poly::IsNameShown() { return pointCount > 0 && Label().mode != 0; }
// A value needs an area for a polygon, so three points, and a length for other kinds, so two; the
// name shows from the first point on.
bool Poly::IsValueShown() { return Label().mode != 0 && pointCount > (streamCode == PolyPolygon ? 2 : 1); }

// ---- rows and properties ----

bool Poly::AddResultRows(MeasureResults* r)
{
    // Adds what requestFlags asks for: bit 1 the properties, bit 4 the value rows, bit 2 the
    // points, the last for polygons only. Style defaults for the colour items come from the same
    // table as in the constructor.
    const KindStyle& k = KindStyles[polyStyleOf(streamCode)];
    if (r->requestFlags & 1) {
        r->AddPropertyText(23, ShortenText(U16ToWide(Label().name, 64), false));
        Label().AddModeItem(r, GetKind());
        if (streamCode == PolyPolygon) {
            r->AddPropertyTriple(1, Style().logpen.lopnWidth.x, 0, 8);
            r->AddPropertyPair(2, static_cast<std::int32_t>(Style().logpen.lopnColor),
                               static_cast<std::int32_t>(k.logpen.lopnColor));
            r->AddPropertyTriple(3, static_cast<std::int32_t>(Style().logpen.lopnStyle), 0, 4);
            r->AddPropertyValue(4, Style().bBrush);
            r->AddPropertyPair(5, static_cast<std::int32_t>(Style().logbrush.lbColor),
                               static_cast<std::int32_t>(k.logbrush.lbColor));
        } else {
            Style().AddPenItems(r, k.logpen.lopnColor);
        }
    }
    if (r->requestFlags & 4) {
        // While the shape is being drawn, the rows show the latest segment and angle; once it is
        // finished they give the values of all segments and vertices.
        bool drawing = beingDrawn();
        std::wstring t;
        if (streamCode == PolyPolygon) {
            r->AddRow(MeasureString("ids_edges"), FormatWide(L"%u", static_cast<unsigned>(GetSegmentCount())),
                      ColCount);
            Values().AddPerimeterRow(r, MeasureString("ids_perimeter"));
            Values().AddAreaRow(r);
            r->AddRow(MeasureString("ids_avgedge"), Values().FormatMeanSegmentLength(t) ? t : L"NA", ColMeanLength);
            Values().AddSegmentLengthStdDevRow(r);
            if (drawing) {
                Values().AddLastSegmentRow(r, MeasureString("ids_edgelen"));
                Values().AddMeanVertexAngleRow(r);
                Values().AddVertexAngleStdDevRow(r);
                Values().AddAngleRows(r);
            } else {
                Values().AddSegmentLengthsRow(r, MeasureString("ids_edgelen"));
                Values().AddMeanVertexAngleRow(r);
                Values().AddVertexAngleStdDevRow(r);
                Values().AddVertexAnglesRow(r);
            }
        } else if (streamCode == PolyCurve2 || streamCode == PolyLineMulti) {
            r->AddRow(MeasureString("ids_segts"), FormatWide(L"%u", static_cast<unsigned>(GetSegmentCount())),
                      ColCount);
            // Angle and slope come from the first two points, which fix the direction of the whole
            // line.
            if (streamCode == PolyLineMulti && pointCount >= 2) {
                Values().AddAngleRows(r);
                AddSlopeRow(r, POINT{points[0].x - points[1].x, points[0].y - points[1].y});
            }
            Values().AddPerimeterRow(r, MeasureString("ids_ttllength"));
            if (pointCount >= 2) {
                Values().AddMeanSegmentLengthRow(r, MeasureString("ids_avglength"));
                Values().AddSegmentLengthStdDevRow(r);
                if (drawing)
                    Values().AddLastSegmentRow(r, MeasureString("ids_seglength"));
                else
                    Values().AddSegmentLengthsRow(r, MeasureString("ids_seglength"));
            }
            if (streamCode == PolyCurve2) {
                Values().AddMeanVertexAngleRow(r);
                Values().AddVertexAngleStdDevRow(r);
                if (drawing)
                    Values().AddAngleRows(r);
                else
                    Values().AddVertexAnglesRow(r);
            }
        } else {
            Values().AddPerimeterRow(r, MeasureString("ids_sheet5"));
        }
    }
    if ((r->requestFlags & 2) && streamCode == PolyPolygon) {
        ResultPoint rp;
        rp.kind = 1;
        rp.points.assign(points, points + pointCount);
        r->points.push_back(std::move(rp));
    }
    return true;
}

// Replaces the positions of a polygon's points but cannot add or remove any: a list of another
// length is refused. Returns false as well when nothing differs, so true means the shape changed.
bool Poly::SetPointList(const std::vector<POINT>& list)
{
    if (streamCode != PolyPolygon || static_cast<int>(list.size()) != pointCount) return false;
    bool same = true;
    for (int i = 0; i < pointCount; ++i) same &= list[i].x == points[i].x && list[i].y == points[i].y;
    if (same) return false;
    Site().InvalidateView();
    for (int i = 0; i < pointCount; ++i) {
        // Each point is stored before its bounds update, because that may scan the array.
        points[i] = list[i];
        updateBoundsFor(list[i]);
    }
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
    return true;
}

// Single points are not edited this way; a polygon takes its edited points as a list through
// SetPointList.
bool Poly::SetPointFromProperty(int, const POINT&, int) { return false; }

bool Poly::ApplyProperty(const PropertyItem* item)
{
    if (item->id == 17) {
        auto mode = static_cast<std::uint8_t>(item->payload.words[0]);
        if (mode != Label().mode) {
            Site().InvalidateView();
            Label().mode = mode;
            Site().NotifyChanged(LayerEventShapeStyle);
            Site().InvalidateView();
        }
        // The item counts as handled even if the mode was already set; only the repaint and the
        // notice are skipped.
        return true;
    }
    // The pen gets the item first and the brush only if the pen does not take it; false means that
    // neither knows the id.
    return Style().ApplyPenItem(item, *this) || Style().ApplyBrushItem(item, *this);
}
