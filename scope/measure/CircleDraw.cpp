// Labels, hit tests, handles and moves of the circle family.
#include "measure/Circle.h"

#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"
#include "win/ScreenDpi.h"

#include <algorithm>
#include <cmath>

namespace {
// Plain integer copies of the CircleSubKind values, so the switches can compare the raw subKind
// without casts. They must stay equal to the enum.
constexpr int cdCenter = 0, cdDiameter = 1, cdThree = 2, cdArc = 3, cdAnnulus = 4, cdTwo = 5, cdTwo3P = 6;

// The placed points that the fallback polyline joins, as indexes 0..5.
int circlePolylineIndexes(const Circle& c, int* idx, bool second)
{
    // With pointCount 5 the first triple yields indexes 0, 1, 2 and the second 3, 4. A triple with
    // a single placed point yields one index, which gives hitPolyline no segment to test.
    int n = 0;
    if (!second) {
        int last = std::min(c.pointCount, 3);
        for (int i = 0; i < last; ++i) idx[n++] = i;
    } else {
        for (int i = 3; i < std::min(c.pointCount, 6); ++i) idx[n++] = i;
    }
    return n;
}
} // namespace

// The result is in image pixels, like the points it is compared with. At 96 dpi the base is 4, so
// zoom 2/1 gives 2 and zoom 1/2 gives 8, which keeps the reach on screen constant. Half the pen
// width is the lower limit, so a thick line can be hit across its drawn width.
double Circle::hitTolerance() const
{
    int n, d;
    Site().GetZoom(&n, &d);
    double t = MulDiv(4, ScreenDpiX, 96) / (static_cast<double>(n) / d);
    return std::max(t, static_cast<double>(Style().logpen.lopnWidth.x / 2));
}

// A filled circle is hit anywhere on its disc, rim included, and tol plays no part. An outline is
// hit only within tol of the radius, on either side.
bool Circle::hitCircle(const CircleGeom& c, POINT p, double tol) const
{
    double d = std::hypot(p.x - c.cx, p.y - c.cy);
    if (Style().bBrush) return d * d <= c.r * c.r;
    return std::fabs(d - c.r) < tol;
}

// Tests the open line through consecutive indexes; the last point is not joined back to the first.
// Fewer than two indexes give false.
bool Circle::hitPolyline(const int* idx, int count, POINT p) const
{
    for (int i = 0; i + 1 < count; ++i) {
        const POINT& a = P(idx[i]);
        const POINT& b = P(idx[i + 1]);
        if (Site().HitTests().Segment(RECT{a.x, a.y, b.x, b.y}, p)) return true;
    }
    return false;
}

bool Circle::HitTest(POINT p)
{
    // A part of the curve that lies beyond the image cannot be hit, even where the circle extends
    // past it.
    if (!PointInRectInclusive(p, Site().GetImageRect())) return false;
    double t = hitTolerance();
    CircleGeom a, b;
    int idx[6];
    switch (subKind) {
    case cdArc: {
        ArcGeom arc;
        if (pointCount == 3 && ArcThroughPoints(points[0], points[1], points[2], &arc)) {
            double d = std::hypot(p.x - arc.circle.cx, p.y - arc.circle.cy);
            if (!(std::fabs(d - arc.circle.r) < t)) return false;
            double ang = std::atan2(p.y - arc.circle.cy, p.x - arc.circle.cx);
            // atan2 jumps from pi to -pi, so an arc across that seam has a start angle greater
            // than its end angle. With start 3.0 and end -3.0, an angle of 3.1 passes the first
            // test of the next return, -3.1 passes the second, and 0 fails both.
            if (arc.startAngle <= arc.endAngle) return ang >= arc.startAngle && ang <= arc.endAngle;
            return ang >= arc.startAngle || ang <= arc.endAngle;
        }
        // Until three points give an arc, or when they give none, the lines between the placed
        // points are the target instead.
        int n = pointCount >= 2 ? circlePolylineIndexes(*this, idx, false) : 0;
        return hitPolyline(idx, n, p);
    }
    case cdAnnulus: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        double d = std::hypot(p.x - static_cast<double>(points[0].x), p.y - static_cast<double>(points[0].y));
        // Either radius may be the larger, so min and max find the inner and outer edge of the
        // filled ring. The hole inside is not a hit.
        if (Style().bBrush && h1 && h2) return d >= std::min(a.r, b.r) && d <= std::max(a.r, b.r);
        // With just the first radius known, the fill is a whole disc.
        if (Style().bBrush) return h1 && d * d <= a.r * a.r;
        return (h2 && std::fabs(d - b.r) < t) || (h1 && std::fabs(d - a.r) < t);
    }
    case cdTwo: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        if (h1 && hitCircle(a, p, t)) return true;
        if (h2 && hitCircle(b, p, t)) return true;
        // The line joining the two centres belongs to the shape once both circles exist.
        return h1 && h2 && Site().HitTests().Segment(RECT{points[0].x, points[0].y, points2[0].x, points2[0].y}, p);
    }
    case cdTwo3P: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        // Each triple falls back to its polyline on its own, so one circle can be complete while
        // the other is still lines. The helper fills idx while the arguments are evaluated, before
        // hitPolyline reads it.
        if (h1 ? hitCircle(a, p, t) : hitPolyline(idx, circlePolylineIndexes(*this, idx, false), p)) return true;
        if (h2 ? hitCircle(b, p, t) : hitPolyline(idx, circlePolylineIndexes(*this, idx, true), p)) return true;
        return h1 && h2 && Site().HitTests().SegmentD(a.cx, a.cy, b.cx, b.cy, p);
    }
    default:
        if (GetCircle(&a)) return hitCircle(a, p, t);
        if (subKind == cdThree) return hitPolyline(idx, circlePolylineIndexes(*this, idx, false), p);
        return false;
    }
}

// Gives the part number that MovePartBy takes: 0 or 1, or -1 for a miss or a shape that is no
// pair. Where both circles are hit, the first wins. The line between the centres counts for
// HitTest but belongs to neither part, so it yields -1 here.
int Circle::HitTestPart(POINT p)
{
    if (!IsPair()) return -1;
    double t = hitTolerance();
    CircleGeom a, b;
    int idx[6];
    bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
    if (h1 ? hitCircle(a, p, t) : (subKind == cdTwo3P && hitPolyline(idx, circlePolylineIndexes(*this, idx, false), p)))
        return 0;
    if (h2 ? hitCircle(b, p, t) : (subKind == cdTwo3P && hitPolyline(idx, circlePolylineIndexes(*this, idx, true), p)))
        return 1;
    return -1;
}

// True only when every point from MovingPoints lies within rect. The curve itself is not tested,
// so it may bulge outside, and a rect that merely cuts the outline gives false. With no placed
// points the result is true.
bool Circle::IntersectsRect(const RECT& rect)
{
    POINT pts[6];
    int idx[6];
    int n = MovingPoints(pts, idx);
    for (int i = 0; i < n; ++i)
        if (!PointInRectInclusive(pts[i], rect)) return false;
    return true;
}

// Fills out and idx in parallel, so a caller can clamp the copies and then write back through
// P(idx[i]). Both arrays need room for six entries.
int Circle::MovingPoints(POINT* out, int* idx) const
{
    int n = 0;
    auto add = [&](int i) {
        idx[n] = i;
        out[n++] = P(i);
    };
    switch (subKind) {
    case cdCenter:
    case cdDiameter:
        // These two kinds report both points whatever pointCount says.
        add(0), add(1);
        break;
    case cdTwo: {
        // The second circle of this pair starts at points2[0], which is index 3, so index 2 is
        // skipped. A pointCount of 3 gives 0, 1, 3.
        const int order[4] = {0, 1, 3, 4};
        for (int i = 0; i < std::clamp(pointCount, 0, 4); ++i) add(order[i]);
        break;
    }
    case cdTwo3P:
        for (int i = 0; i < std::clamp(pointCount, 0, 6); ++i) add(i);
        break;
    default:
        for (int i = 0; i < std::clamp(pointCount, 0, 3); ++i) add(i);
        break;
    }
    return n;
}

// Only the defining points are held to the image, not the circle's outline. A false result makes
// MoveBy drop the move.
bool Circle::ClampOffset(POINT* offset)
{
    POINT pts[6];
    int idx[6];
    int n = MovingPoints(pts, idx);
    return ClampPointsOffset(pts, n, Site().GetImageRect(), offset);
}

void Circle::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    POINT off{dx, dy};
    if (!ClampOffset(&off)) return;
    Site().InvalidateView();
    POINT pts[6];
    int idx[6];
    // All six slots of the three-point pair shift, including those not yet placed, while the clamp
    // above saw only the placed ones.
    int n = subKind == cdTwo3P ? 6 : MovingPoints(pts, idx);
    if (subKind == cdTwo3P)
        for (int i = 0; i < 6; ++i) idx[i] = i;
    for (int i = 0; i < n; ++i) P(idx[i]).x += off.x, P(idx[i]).y += off.y;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

void Circle::MovePartBy(int dx, int dy, int part)
{
    if (!IsPair() || (part != 0 && part != 1)) return;
    int idx[3], n = 0;
    if (subKind == cdTwo) {
        int first = part == 0 ? 0 : 3;
        // pointCount runs across both circles, so the second part owns what exceeds the first two:
        // a count of 3 leaves it one point, index 3.
        int placed = part == 0 ? std::min(pointCount, 2) : std::clamp(pointCount - 2, 0, 2);
        for (int i = 0; i < placed; ++i) idx[n++] = first + i;
    } else {
        int first = part == 0 ? 0 : 3;
        // Here each circle takes three points, so a count of 4 gives the second part one point.
        int placed = part == 0 ? std::min(pointCount, 3) : std::clamp(pointCount - 3, 0, 3);
        for (int i = 0; i < placed; ++i) idx[n++] = first + i;
    }
    if (n == 0) return;
    POINT all[6];
    int allIdx[6];
    int total = MovingPoints(all, allIdx);
    RECT img = Site().GetImageRect();
    POINT off{dx, dy};
    // The offset is clamped only while every placed point of both circles is inside the image. If
    // one is already outside, the offset is applied as given.
    bool anyOutside = false;
    for (int i = 0; i < total; ++i) anyOutside |= !PointInRectInclusive(all[i], img);
    if (!anyOutside) {
        POINT moving[3];
        for (int i = 0; i < n; ++i) moving[i] = P(idx[i]);
        ClampPointsOffset(moving, n, img, &off);
    }
    if (off.x == 0 && off.y == 0) return;
    Site().InvalidateView();
    for (int i = 0; i < n; ++i) P(idx[i]).x += off.x, P(idx[i]).y += off.y;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// ---- handles ----

int Circle::GetHandleCount()
{
    CircleGeom c;
    switch (subKind) {
    case cdCenter:
        return 2;
    case cdDiameter:
        return 3;
    case cdThree:
        // The three placed points plus the computed centre, which exists only when the points
        // define a circle.
        return GetCircle(&c) ? 4 : pointCount;
    case cdTwo:
        return std::min(pointCount, 4);
    case cdTwo3P: {
        CircleGeom a, b;
        // Each computed centre adds a handle after its own points, so a complete pair has eight.
        // circleTwo3PHandle must decode the same order.
        int n = std::min(pointCount, 3) + (GetFirstCircle(&a) ? 1 : 0);
        n += std::max(0, pointCount - 3) + (GetSecondCircle(&b) ? 1 : 0);
        return n;
    }
    default:
        return pointCount;
    }
}

namespace {
// Handle i of a TwoCircles3P: point index 0..5, or -1 / -2 for centre 1 / 2.
int circleTwo3PHandle(Circle& c, int handle)
{
    // Handles count from 1. With both circles present, 1 to 3 are indexes 0 to 2, 4 is centre 1, 5
    // to 7 are indexes 3 to 5 and 8 is centre 2. Handle 6 leaves h at 3, drops to 2 past the
    // centre and returns index 4. Without a first circle the later handles move down by one, so
    // handle 4 is index 3.
    CircleGeom g;
    int first = std::min(c.pointCount, 3);
    if (handle >= 1 && handle <= first) return handle - 1;
    int h = handle - first;
    bool c1 = c.GetFirstCircle(&g);
    if (c1) {
        if (h == 1) return -1;
        --h;
    }
    int second = std::max(0, c.pointCount - 3);
    if (h >= 1 && h <= second) return 3 + h - 1;
    h -= second;
    if (h == 1 && c.GetSecondCircle(&g)) return -2;
    // No such handle; callers treat any negative value as not being a placed point.
    return -3;
}
} // namespace

// For the centre circle, annulus and TwoCircles the centre is a placed point; for the others it is
// computed and has a handle only while the circle exists. An arc has no centre handle.
bool Circle::centerHandle(int handle, DPoint* centre, int* circleIndex)
{
    CircleGeom c;
    *circleIndex = 0;
    switch (subKind) {
    case cdCenter:
    case cdAnnulus:
        if (handle != 1) return false;
        *centre = {static_cast<double>(points[0].x), static_cast<double>(points[0].y)};
        return true;
    case cdDiameter:
        if (handle != 3 || !GetCircle(&c)) return false;
        *centre = {c.cx, c.cy};
        return true;
    case cdThree:
        if (handle != 4 || !GetCircle(&c)) return false;
        *centre = {c.cx, c.cy};
        return true;
    case cdTwo:
        if (handle == 1 && pointCount >= 1) {
            *centre = {static_cast<double>(points[0].x), static_cast<double>(points[0].y)};
            return true;
        }
        if (handle == 3 && pointCount >= 3) {
            *centre = {static_cast<double>(points2[0].x), static_cast<double>(points2[0].y)};
            *circleIndex = 1;
            return true;
        }
        return false;
    case cdTwo3P: {
        int h = circleTwo3PHandle(*this, handle);
        if (h == -1 && GetFirstCircle(&c)) {
            *centre = {c.cx, c.cy};
            return true;
        }
        if (h == -2 && GetSecondCircle(&c)) {
            *centre = {c.cx, c.cy};
            *circleIndex = 1;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// An output of (-1, -1) means there is no such handle, and MoveHandleTo relies on that. Centre
// handles are resolved first, since computed centres have no point index.
void Circle::GetHandlePoint(DPoint* out, int index)
{
    *out = {-1, -1};
    DPoint c;
    int ci;
    if (centerHandle(index, &c, &ci)) {
        *out = c;
        return;
    }
    int pi = -1;
    switch (subKind) {
    case cdCenter:
    case cdDiameter:
        pi = index == 1 || index == 2 ? index - 1 : -1;
        break;
    case cdTwo: {
        const int order[4] = {0, 1, 3, 4};
        pi = index >= 1 && index <= std::min(pointCount, 4) ? order[index - 1] : -1;
        break;
    }
    case cdTwo3P:
        pi = circleTwo3PHandle(*this, index);
        break;
    default:
        pi = index >= 1 && index <= std::min(pointCount, 3) ? index - 1 : -1;
        break;
    }
    if (pi >= 0) *out = {static_cast<double>(P(pi).x), static_cast<double>(P(pi).y)};
}

void Circle::setPointIndex(int i, POINT p)
{
    // An unchanged point returns early, so a drag that stays on the same pixel sends no change
    // event.
    if (P(i).x == p.x && P(i).y == p.y) return;
    Site().InvalidateView();
    P(i) = p;
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
}

void Circle::MoveHandleTo(int handle, int x, int y, int)
{
    DPoint c;
    int ci;
    if (centerHandle(handle, &c, &ci)) {
        POINT off{static_cast<LONG>(x - c.x + 0.5), static_cast<LONG>(y - c.y + 0.5)};
        // Outside the pairs, dragging the centre moves the whole shape and keeps its size.
        if (!IsPair()) {
            MoveBy(off.x, off.y);
            return;
        }
        if (!ClampOffset(&off)) return;
        Site().InvalidateView();
        // The circle's slots are contiguous from index 0 or 3: two for TwoCircles, three for
        // TwoCircles3P.
        int first = ci == 0 ? 0 : 3, count = subKind == cdTwo ? 2 : 3;
        for (int i = first; i < first + count; ++i) P(i).x += off.x, P(i).y += off.y;
        Site().InvalidateView();
        Site().NotifyChanged(LayerEventShapeGeometry);
        return;
    }
    // std::clamp needs its lower bound not to exceed the upper, hence the normalized rectangle.
    RECT img = NormalizedRect(Site().GetImageRect());
    POINT p{std::clamp<LONG>(x, img.left, img.right), std::clamp<LONG>(y, img.top, img.bottom)};
    DPoint h;
    GetHandlePoint(&h, handle);
    // This also guards the order lookup below, because only handles 1 to 4 get past it for
    // TwoCircles.
    if (h.x == -1 && h.y == -1) return;
    int pi = -1;
    switch (subKind) {
    case cdCenter:
    case cdDiameter:
        pi = handle - 1;
        break;
    case cdTwo: {
        const int order[4] = {0, 1, 3, 4};
        pi = order[handle - 1];
        break;
    }
    case cdTwo3P:
        pi = circleTwo3PHandle(*this, handle);
        break;
    default:
        pi = handle - 1;
        break;
    }
    if (pi >= 0 && pi < 6) setPointIndex(pi, p);
}

// ---- labels ----

int Circle::GetLabelAnchor(POINT* anchor)
{
    int n, d;
    Site().GetZoom(&n, &d);
    CircleGeom c, a, b;
    POINT base = points[0];
    int code = 6;
    switch (subKind) {
    case cdDiameter:
        base = POINT{(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
        break;
    case cdThree:
        if (GetCircle(&c)) {
            // The computed centre is scaled as a double and truncated last, so its fraction
            // survives zooming: 10.5 at zoom 4 gives 42, not 40.
            double z = static_cast<double>(n) / d;
            anchor->x = static_cast<LONG>((c.cx + Label().offset.x) * z);
            anchor->y = static_cast<LONG>((c.cy + Label().offset.y) * z);
            return 6;
        }
        // Points that define no circle use their average position instead.
        base = POINT{(points[0].x + points[1].x + points[2].x) / 3, (points[0].y + points[1].y + points[2].y) / 3};
        break;
    case cdAnnulus:
        code = 3;
        break;
    case cdTwo:
    case cdTwo3P:
        // A pair without both circles returns 0 and leaves anchor unwritten.
        if (!GetFirstCircle(&a) || !GetSecondCircle(&b)) return 0;
        base = POINT{static_cast<LONG>((a.cx + b.cx) / 2), static_cast<LONG>((a.cy + b.cy) / 2)};
        code = 9;
        break;
    default:
        break;
    }
    // The label offset is in image pixels and is added before zooming: base 10 with offset 3 at
    // zoom 2/1 gives 26.
    anchor->x = MulDiv(base.x + Label().offset.x, n, d);
    anchor->y = MulDiv(base.y + Label().offset.y, n, d);
    return code;
}

// An empty rectangle switches its value label off for both HitTestLabel and MoveLabelBy.
void Circle::ResetLabelRects()
{
    valueRects[0] = RECT{};
    valueRects[1] = RECT{};
}

// The value labels are tested before the base class and report 1 or 2, the numbers MoveLabelBy
// expects; 0 is passed on to Shape there. Right and bottom edges are exclusive, so touching
// rectangles do not share a pixel.
bool Circle::HitTestLabel(POINT client, int* labelIndex)
{
    for (int i = 0; i < 2; ++i) {
        const RECT& r = valueRects[i];
        if (!IsRectEmpty(r) && client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom) {
            if (labelIndex) *labelIndex = i + 1;
            return true;
        }
    }
    // An annulus with LabelName off has only its value labels to hit.
    if (subKind == cdAnnulus && !LabelName) return false;
    return Shape::HitTestLabel(client, labelIndex);
}

void Circle::MoveLabelBy(int dx, int dy, int labelIndex)
{
    if (labelIndex == 0) {
        Shape::MoveLabelBy(dx, dy, 0);
        return;
    }
    if (labelIndex != 1 && labelIndex != 2) return;
    RECT& r = valueRects[labelIndex - 1];
    CLayerSet* set = Site().GetLayerSet();
    if (IsRectEmpty(r) || !set) return;
    // limits is a copy, converted to client coordinates because the value rectangles are in those
    // too.
    RECT limits = set->imageRect;
    set->ImageToClientRect(limits);
    POINT off{dx, dy};
    if (!ClampOffsetInRect(&off, r, limits)) return;
    Site().InvalidateView();
    // These offsets add up in client pixels, unlike Label().offset, which GetLabelAnchor scales by
    // the zoom.
    valueOffsets[labelIndex - 1].x += off.x;
    valueOffsets[labelIndex - 1].y += off.y;
    Site().InvalidateView();
}

// ---- drawing ----
