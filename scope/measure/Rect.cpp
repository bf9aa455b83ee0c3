/*
 * Implements one shape class for rectangles, ellipses, lines, arrows and three-point dimensions,
 * which branches on subKind instead of using subclasses. Geometry lives in bounds, kept unsorted:
 * left/top is the first point and right/bottom the second. Dimension kinds add thirdPoint, which
 * counts once pointCount is 3. Creation runs from the constructor through TrackCreatePoint to
 * AddCreatePoint, which dimensions need for their third point. Edits change these fields and then
 * notify and invalidate through Site(). The measuring getters divide pixels by the unit scale and
 * return false where a kind lacks the quantity.
 */
#include "measure/Rect.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Units.h"
#include "win/ScreenDpi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The order carries meaning: IsLineKind, IsDimensionKind and several range tests rely on 3 to 5
// being lines, 6 the arrow and 7 to 9 dimensions. The numbers also go into the stream through
// Write, so renumbering would make saved shapes load as other kinds. Value 1 has no branch here
// and ends in the default cases.
constexpr std::uint32_t rkRect = 0, rkEllipse = 2, rkLine = 3, rkVLine = 4, rkHLine = 5, rkArrow = 6, rkLine3P = 7,
                        rkVLine3P = 8, rkHLine3P = 9;

// Copies the pen field by field, and the brush only on request, since lines, arrows and dimensions
// have no inside to fill.
void rectApplyKindStyle(Rect& r, const KindStyle& k, bool withBrush)
{
    r.Style().logpen.lopnStyle = k.logpen.lopnStyle;
    r.Style().logpen.lopnWidth.x = k.logpen.lopnWidth.x;
    r.Style().logpen.lopnColor = k.logpen.lopnColor;
    if (withBrush) {
        r.Style().bBrush = k.bBrush;
        r.Style().logbrush = k.logbrush;
    }
}
} // namespace

// Both corners start at the same point, so a new shape has zero size until TrackCreatePoint drags
// the second one away.
Rect::Rect(RectSubKind kind, POINT at)
    : Shape(3, RECT{at.x, at.y, at.x, at.y}), subKind(static_cast<std::uint32_t>(kind))
{
    switch (subKind) {
    case rkRect:
        Label().mode = KindStyles[StyleRectangle].label;
        rectApplyKindStyle(*this, KindStyles[StyleRectangle], true);
        break;
    case rkEllipse:
        Label().mode = KindStyles[StyleEllipse].label;
        rectApplyKindStyle(*this, KindStyles[StyleEllipse], true);
        break;
    case rkLine:
    case rkVLine:
    case rkHLine:
        Label().mode = KindStyles[StyleLine].label;
        rectApplyKindStyle(*this, KindStyles[StyleLine], false);
        headStart = LineArrow1;
        headEnd = LineArrow2;
        break;
    case rkArrow:
        Label().mode = 11;
        rectApplyKindStyle(*this, KindStyles[StyleArrow], false);
        headEnd = ArrowArrow;
        break;
    case rkLine3P:
    case rkVLine3P:
    case rkHLine3P:
        Label().mode = KindStyles[StyleLine3P].label;
        rectApplyKindStyle(*this, KindStyles[StyleLine3P], false);
        headStart = headEnd = Line3PArrow;
        // The two measured points already exist in bounds. The value 2 is what lets AddCreatePoint
        // accept the third.
        pointCount = 2;
        break;
    default:
        break;
    }
}

Rect::~Rect() { DetachShapeFromTools(this); }

bool Rect::IsLineKind() const { return subKind >= rkLine && subKind <= rkHLine; }
bool Rect::IsDimensionKind() const { return subKind >= rkLine3P && subKind <= rkHLine3P; }

// Folds nine sub-kinds into four codes: plain lines and dimensions share 2. The -1 for an unknown
// sub-kind is what GetCenter tests to refuse an answer.
int Rect::GetKind() const
{
    switch (subKind) {
    case rkRect:
        return 3;
    case rkEllipse:
        return 5;
    case rkArrow:
        return 18;
    case rkLine:
    case rkVLine:
    case rkHLine:
    case rkLine3P:
    case rkVLine3P:
    case rkHLine3P:
        return 2;
    default:
        return -1;
    }
}

void Rect::GetInfo(ShapeInfo* info)
{
    info->kind = GetKind();
    info->geometry.rect = bounds;
    GetName(info->name);
}

bool Rect::IsValueShown() { return subKind != rkArrow && Label().mode != 0; }

// The modes singled out here, 10 for a rectangle and 5 for an ellipse, are ones for which
// GetValueText produces no text.
bool Rect::IsLabelCombined()
{
    if (subKind == rkRect) return Label().mode != 10;
    if (subKind == rkEllipse) return Label().mode != 5;
    if (subKind == rkArrow) return false;
    return true;
}

// An empty rectangle makes HitTestLabel pass over the value text and MoveLabelBy refuse to move
// it.
void Rect::ResetLabelRects() { valueRect[0] = valueRect[1] = RECT{}; }

// For a dimension the count follows pointCount, so the third handle appears only after the third
// point has been set.
int Rect::GetHandleCount()
{
    if (subKind == rkRect || subKind == rkEllipse) return 8;
    if (subKind >= rkLine && subKind <= rkArrow) return 2;
    if (IsDimensionKind()) return pointCount;
    return 8;
}

// Handle indexes start at 1. Index 3 of a dimension must be caught first, because the base class
// knows nothing of thirdPoint and would answer with one of its own eight handles.
void Rect::GetHandlePoint(DPoint* out, int index)
{
    if (IsDimensionKind() && index == 3) {
        *out = {static_cast<double>(thirdPoint.x), static_cast<double>(thirdPoint.y)};
        return;
    }
    // A two-ended shape calls its second end handle 2, while the base numbering has it at 5.
    // MoveHandleTo makes the same translation, and the two must agree or a drag would move a
    // different point from the one shown.
    if (subKind >= rkLine && subKind <= rkHLine3P && index == 2) index = 5;
    Shape::GetHandlePoint(out, index);
}

// Finds the ends of the dimension line: the feet of the perpendiculars from both measured points
// onto the line through thirdPoint parallel to the measured segment. The distance between the feet
// therefore equals the measured length.
void Rect::DimensionEnds(DPoint* q1, DPoint* q2) const
{
    double x1 = bounds.left, y1 = bounds.top, x2 = bounds.right, y2 = bounds.bottom;
    double x3 = thirdPoint.x, y3 = thirdPoint.y;
    // Vertical and horizontal segments are split off because the general case divides by x1 - x2
    // and then by the slope. Two coinciding points also land in this first branch and give two
    // equal ends.
    if (bounds.left == bounds.right) {
        *q1 = {x3, y1};
        *q2 = {x3, y2};
    } else if (bounds.top == bounds.bottom) {
        *q1 = {x1, y3};
        *q2 = {x2, y3};
    } else {
        // Here m is the segment's slope, n the perpendicular slope and c the intercept of the
        // dimension line. For points (0,0) and (10,10) with third point (0,10), m = 1, n = -1 and
        // c = 10, which gives the ends (-5,5) and (5,15).
        double m = (y1 - y2) / (x1 - x2), n = -1 / m, c = y3 - m * x3;
        double qx1 = (c - (y1 - n * x1)) / (n - m);
        double qx2 = (c - (y2 - n * x2)) / (n - m);
        *q1 = {qx1, y1 - n * x1 + n * qx1};
        *q2 = {qx2, y2 - n * x2 + n * qx2};
    }
}

// Works in image coordinates. Dividing the tolerance by the zoom keeps the grab distance constant
// on screen: at 2:1 it covers half as many image pixels.
bool Rect::HitTest(POINT p)
{
    int n, d;
    Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    double T = HitTolerance;
    int pw = Style().logpen.lopnWidth.x, hw = pw / 2;
    RECT b = NormalizedRect(bounds);
    switch (subKind) {
    case rkRect: {
        if (Style().bBrush)
            return p.x >= b.left - hw && p.x <= b.right + hw && p.y >= b.top - hw && p.y <= b.bottom + hw;
        // An unfilled rectangle is hit on a band of o pixels to either side of its edge, and o is
        // at least half the pen width. If a side is shorter than 2 * o the inner test can't
        // succeed, so the whole inside counts: with width 6 and o = 4 no x is both >= left + 4 and
        // <= right - 4.
        double o = std::max(T / z, pw * 0.5);
        bool outer = p.x >= b.left - o && p.x <= b.right + o && p.y >= b.top - o && p.y <= b.bottom + o;
        bool inner = p.x >= b.left + o && p.x <= b.right - o && p.y >= b.top + o && p.y <= b.bottom - o;
        return outer && !inner;
    }
    case rkEllipse: {
        if (Style().bBrush) {
            double l = b.left - hw, r = b.right + hw, t = b.top - hw, bt = b.bottom + hw;
            double cx = (l + r) / 2, cy = (t + bt) / 2, rx = (r - l) / 2, ry = (bt - t) / 2;
            // Guards the divisions below; a box without extent has no inside to hit.
            if (rx <= 0 || ry <= 0) return false;
            double a = (p.y - cy) / ry, c = (p.x - cx) / rx;
            return a * a + c * c <= 1;
        }
        if (IsRectEmpty(b)) return false;
        double o = std::max(T / z, static_cast<double>(hw));
        double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
        double rx = (b.right - b.left) / 2.0, ry = (b.bottom - b.top) / 2.0;
        // Scales the point so that the ellipse becomes a unit circle. First the ellipse grown by o
        // must contain it, then the one shrunk by o must not.
        double ox = (p.x - cx) / (rx + o), oy = (p.y - cy) / (ry + o);
        if (ox * ox + oy * oy > 1) return false;
        // When the band is wider than a radius there is no hole left, so a point within the outer
        // ellipse is a hit.
        if (rx - o < 0 || ry - o < 0) return true;
        double ix = (p.x - cx) / (rx - o), iy = (p.y - cy) / (ry - o);
        // If a radius equals o, the division above gives infinity or NaN. The negated comparison
        // turns both into a hit, which rewriting it as >= 1 would not do for NaN.
        return !(ix * ix + iy * iy < 1);
    }
    case rkLine:
    case rkVLine:
    case rkHLine:
    case rkArrow:
        return Site().HitTests().Segment(bounds, p);
    case rkLine3P:
    case rkVLine3P:
    case rkHLine3P: {
        // Until the third point is placed there is no dimension line to test, so an unfinished
        // dimension can't be hit.
        if (pointCount < 3) return false;
        // The two extension lines run past the dimension line by this length, away from the
        // measured segment, and the overshoot can be hit too.
        double E = ScreenLengthX(7);
        double x1 = bounds.left, y1 = bounds.top, x2 = bounds.right, y2 = bounds.bottom;
        double x3 = thirdPoint.x, y3 = thirdPoint.y;
        if (bounds.left == bounds.right) {
            return Site().HitTests().SegmentD(x1, y1, x1 < x3 ? x3 + E : x3 - E, y1, p) ||
                   Site().HitTests().SegmentD(x2, y2, x2 < x3 ? x3 + E : x3 - E, y2, p) ||
                   Site().HitTests().SegmentD(x3, y1, x3, y2, p);
        }
        if (bounds.top == bounds.bottom) {
            return Site().HitTests().SegmentD(x1, y1, x1, y1 < y3 ? y3 + E : y3 - E, p) ||
                   Site().HitTests().SegmentD(x2, y2, x2, y2 < y3 ? y3 + E : y3 - E, p) ||
                   Site().HitTests().SegmentD(x1, y3, x2, y3, p);
        }
        DPoint q1, q2;
        DimensionEnds(&q1, &q2);
        double dd = std::hypot(q1.x - x1, q1.y - y1);
        // If thirdPoint lies on the measured line, the feet coincide with the points and dd is
        // zero. Testing the bare segment avoids dividing by it.
        if (dd < LineEpsilon) return Site().HitTests().SegmentD(x1, y1, x2, y2, p);
        // One distance serves both extension lines, because the dimension line is parallel to the
        // segment.
        return Site().HitTests().SegmentD(x1, y1, q1.x + E * (q1.x - x1) / dd, q1.y + E * (q1.y - y1) / dd, p) ||
               Site().HitTests().SegmentD(x2, y2, q2.x + E * (q2.x - x2) / dd, q2.y + E * (q2.y - y2) / dd, p) ||
               Site().HitTests().SegmentD(q1.x, q1.y, q2.x, q2.y, p);
    }
    default:
        return false;
    }
}

// Asks for containment, not mere overlap: both corners, and the third point of a finished
// dimension, must lie within the rectangle, edges included. A shape that sticks out partly gives
// false.
bool Rect::IntersectsRect(const RECT& rect)
{
    RECT r = NormalizedRect(rect);
    auto inside = [&r](int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
    if (!inside(bounds.left, bounds.top) || !inside(bounds.right, bounds.bottom)) return false;
    if (IsDimensionKind() && pointCount == 3 && !inside(thirdPoint.x, thirdPoint.y)) return false;
    return true;
}

// Index 0 is the label itself, and 1 and 2 are the value texts, which win where they overlap it.
// Right and bottom edges are exclusive. On a miss labelIndex is left untouched, and it may be
// null.
bool Rect::HitTestLabel(POINT c, int* labelIndex)
{
    auto in = [&c](const RECT& r) {
        return !IsRectEmpty(r) && c.x >= r.left && c.x < r.right && c.y >= r.top && c.y < r.bottom;
    };
    int found = -1;
    if (in(valueRect[0]))
        found = 1;
    else if (in(valueRect[1]))
        found = 2;
    else if (in(Label().rect))
        found = 0;
    if (found < 0) return false;
    if (labelIndex) *labelIndex = found;
    return true;
}

// Shrinks the offset so that the shape stays in the image, and returns false when nothing is left
// to move. The third point is limited here and the rest by the base class, which receives the
// already reduced offset.
bool Rect::ClampOffset(POINT* offset)
{
    if (IsDimensionKind() && pointCount == 3) {
        RECT img = NormalizedRect(Site().GetImageRect());
        // A third point already outside the image skips the limits, so the shape can still be
        // moved. It also ensures that std::clamp below gets a lower bound no greater than the
        // upper one.
        if (thirdPoint.x < img.left || thirdPoint.x > img.right || thirdPoint.y < img.top || thirdPoint.y > img.bottom)
            return true;
        // With the third point at x = 95 and the image's right edge at 100, an offset of 20
        // becomes 5.
        offset->x = std::clamp<LONG>(offset->x, img.left - thirdPoint.x, img.right - thirdPoint.x);
        offset->y = std::clamp<LONG>(offset->y, img.top - thirdPoint.y, img.bottom - thirdPoint.y);
        if (offset->x == 0 && offset->y == 0) return false;
    }
    return Shape::ClampOffset(offset);
}

void Rect::MoveHandleTo(int handle, int x, int y, int flags)
{
    bool ctrl = (flags & MK_CONTROL) != 0;
    if (subKind == rkVLine || subKind == rkHLine) {
        Site().InvalidateView();
        bool v = subKind == rkVLine;
        // A is the coordinate both ends share (x for a vertical line, y for a horizontal one) and
        // B runs along the line. The references let one piece of code serve both directions and
        // both ends.
        LONG& ownA = handle == 1 ? (v ? bounds.left : bounds.top) : (v ? bounds.right : bounds.bottom);
        LONG& ownB = handle == 1 ? (v ? bounds.top : bounds.left) : (v ? bounds.bottom : bounds.right);
        LONG& otherA = handle == 1 ? (v ? bounds.right : bounds.bottom) : (v ? bounds.left : bounds.top);
        int a = v ? x : y, b = v ? y : x;
        // Ctrl shifts the shared coordinate of both ends together, so the line keeps its
        // direction. Dragging end 2 of the vertical line (10,0)-(10,50) to (30,70) gives
        // (10,0)-(10,70) without Ctrl and (30,0)-(30,70) with it.
        if (ctrl) {
            ownA = a;
            ownB = b;
            otherA = a;
        } else {
            ownB = b;
        }
        Site().NotifyChanged(LayerEventShapeGeometry);
        Site().InvalidateView();
        return;
    }
    if (IsDimensionKind() && handle == 3) {
        if (thirdPoint.x == x && thirdPoint.y == y) return;
        Site().InvalidateView();
        thirdPoint = POINT{x, y};
        Site().InvalidateView();
        Site().NotifyChanged(LayerEventShapeGeometry);
        return;
    }
    if (handle == 2 && (subKind == rkLine || subKind == rkArrow || IsDimensionKind())) handle = 5;
    Shape::MoveHandleTo(handle, x, y, flags);
}

// Follows the pointer during creation and moves whichever point is current: the second corner at
// first, the third point after AddCreatePoint.
void Rect::TrackCreatePoint(POINT p, int flags)
{
    if (IsDimensionKind() && pointCount == 3) {
        if (p.x == thirdPoint.x && p.y == thirdPoint.y) return;
        Site().InvalidateView();
        thirdPoint = p;
        Site().NotifyChanged(LayerEventShapeGeometry);
        return;
    }
    // An unchanged point is ignored unless flag 0x1000 forces the update. The comparison is with
    // the stored end, which may already have been levelled by the constraints below.
    if (p.x == bounds.right && p.y == bounds.bottom && !(flags & 0x1000)) return;
    Site().InvalidateView();
    bounds.right = p.x;
    bounds.bottom = p.y;
    // A free line from (10,10) dragged to (40,25) ends at (40,10) with Ctrl and at (10,25) with
    // Shift. Ctrl is tested first and wins when both are held.
    if (subKind == rkHLine || subKind == rkHLine3P || (flags & MK_CONTROL))
        bounds.bottom = bounds.top;
    else if (subKind == rkVLine || subKind == rkVLine3P || (flags & MK_SHIFT))
        bounds.right = bounds.left;
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Succeeds once per dimension: pointCount goes from 2 to 3 and a further call returns false. The
// third point starts at p and then follows TrackCreatePoint.
bool Rect::AddCreatePoint(POINT p, int)
{
    if (pointCount != 2) return false;
    thirdPoint = p;
    pointCount = 3;
    return true;
}

void Rect::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    POINT off{dx, dy};
    // The offset may come back smaller than requested, so the code below must use off and not dx
    // and dy. The same amount goes to all points, which keeps the shape rigid.
    if (!ClampOffset(&off)) return;
    Site().InvalidateView();
    bounds.left += off.x;
    bounds.right += off.x;
    bounds.top += off.y;
    bounds.bottom += off.y;
    if (IsDimensionKind() && pointCount == 3) {
        thirdPoint.x += off.x;
        thirdPoint.y += off.y;
    }
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Index 0 moves the label through the base class, 1 and 2 move a value text. A value text with an
// empty rectangle stays put.
void Rect::MoveLabelBy(int dx, int dy, int labelIndex)
{
    if (labelIndex == 0) {
        Shape::MoveLabelBy(dx, dy, 0);
        return;
    }
    if (labelIndex != 1 && labelIndex != 2) return;
    RECT& vr = valueRect[labelIndex - 1];
    CLayerSet* set = Site().GetLayerSet();
    if (IsRectEmpty(vr) || !set) return;
    RECT limits = set->imageRect;
    // The image rectangle is converted to client coordinates before it limits the value text's
    // rectangle.
    set->ImageToClientRect(limits);
    POINT off{dx, dy};
    if (!ClampOffsetInRect(&off, vr, limits)) return;
    Site().InvalidateView();
    valueOffset[labelIndex - 1].x += off.x;
    valueOffset[labelIndex - 1].y += off.y;
    Site().InvalidateView();
}

// The constructor sets default styles that CopyFrom then replaces; the fields belonging to Rect
// follow one by one. A new field has to be added here, and also in Write, Read and GetStreamSize
// if it is to be saved. With a null layer the copy is added to none and is left to the caller.
Shape* Rect::Clone(CLayer* layer)
{
    auto* r = new Rect(static_cast<RectSubKind>(subKind), POINT{0, 0});
    r->CopyFrom(*this);
    r->subKind = subKind;
    r->headStart = headStart;
    r->headEnd = headEnd;
    r->valueOffset[0] = valueOffset[0];
    r->valueOffset[1] = valueOffset[1];
    r->thirdPoint = thirdPoint;
    r->pointCount = pointCount;
    if (layer) layer->AddShape(r);
    return r;
}

// Subtracts, unlike MoveBy: dx is how far the origin moves, so Offset(10, 0) takes a third point
// at x = 50 to 40.
void Rect::Offset(int dx, int dy)
{
    Shape::Offset(dx, dy);
    if (IsDimensionKind()) {
        thirdPoint.x -= dx;
        thirdPoint.y -= dy;
    }
}

// The field order must match Read and the size must match GetStreamSize. The third point is stored
// relative to the given origin, whereas the value offsets are distances and are written as they
// are.
bool Rect::Write(StreamWriter& out, int originX, int originY)
{
    Shape::Write(out, originX, originY);
    out.u32(subKind);
    out.i32(headStart);
    out.i32(headEnd);
    out.i32(valueOffset[0].x);
    out.i32(valueOffset[0].y);
    out.i32(valueOffset[1].x);
    out.i32(valueOffset[1].y);
    if (IsDimensionKind()) {
        out.i32(thirdPoint.x - originX);
        out.i32(thirdPoint.y - originY);
    }
    return true;
}

bool Rect::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    subKind = in.u32();
    // Streams before version 4 have 8 bytes at this place that are passed over, and hold no value
    // offsets.
    if (version < 4) {
        in.skip(8);
        valueOffset[0] = valueOffset[1] = POINT{};
    }
    // Both head words are read whatever the kind, because skipping an unused one would shift all
    // later fields. Clamping keeps a style from the stream within the range of its kind; a
    // dimension takes the first word for both ends.
    std::int32_t h1 = in.i32();
    if (IsLineKind())
        headStart = std::clamp(h1, 0, 5);
    else if (IsDimensionKind())
        headStart = headEnd = std::clamp(h1, 0, 2);
    std::int32_t h2 = in.i32();
    if (IsLineKind())
        headEnd = std::clamp(h2, 0, 5);
    else if (subKind == rkArrow)
        headEnd = std::clamp(h2, 0, 2);
    if (version >= 4) {
        valueOffset[0] = ReadFilePoint(in);
        valueOffset[1] = ReadFilePoint(in);
    }
    if (IsDimensionKind()) {
        thirdPoint = ReadFilePoint(in);
        // pointCount isn't stored: a dimension read from a stream counts as finished.
        pointCount = 3;
    } else {
        pointCount = 0;
    }
    return in.ok();
}

// Seven 4-byte fields follow the common part, 28 bytes in all; a dimension's third point adds 8.
int Rect::GetStreamSize() { return IsDimensionKind() ? CommonPartSize + 36 : CommonPartSize + 28; }

namespace {
struct RectWH {
    double w, h, s;
};
// Takes absolute differences because the corners may be in either order: left 120 and right 20 at
// a scale of 10 give a width of 10. Converting to double first keeps the subtraction from
// overflowing.
RectWH rectSides(const Rect& r)
{
    double s = r.Site().GetUnitScale();
    return {std::abs(static_cast<double>(r.bounds.right) - r.bounds.left) / s,
            std::abs(static_cast<double>(r.bounds.bottom) - r.bounds.top) / s, s};
}
} // namespace

// Returns how many points were written; out needs room for two. A dimension reports the ends of
// its dimension line rather than the measured points, and none until it is finished.
int Rect::GetPoints(DPoint* out)
{
    double s = Site().GetUnitScale();
    if (subKind == rkRect || (subKind >= rkEllipse && subKind <= rkArrow)) {
        out[0] = {bounds.left / s, bounds.top / s};
        out[1] = {bounds.right / s, bounds.bottom / s};
        return 2;
    }
    if (IsDimensionKind() && pointCount == 3) {
        DPoint q1, q2;
        DimensionEnds(&q1, &q2);
        out[0] = {q1.x / s, q1.y / s};
        out[1] = {q2.x / s, q2.y / s};
        return 2;
    }
    return 0;
}

bool Rect::GetArea(double* out)
{
    RectWH v = rectSides(*this);
    if (subKind == rkRect) {
        *out = v.w * v.h;
        return true;
    }
    if (subKind == rkEllipse) {
        *out = std::abs(v.w * v.h * 3.141592653589793 / 4);
        return true;
    }
    return false;
}

// For lines and dimensions this is the length between the two points of bounds; thirdPoint has no
// part in it.
bool Rect::GetPerimeter(double* out)
{
    RectWH v = rectSides(*this);
    if (subKind == rkRect) {
        *out = 2 * (v.w + v.h);
        return true;
    }
    if (subKind == rkEllipse) {
        // A flat ellipse is a line travelled there and back. Handling it first also keeps a + b
        // below from being zero.
        if (bounds.left == bounds.right)
            *out = 2 * v.h;
        else if (bounds.top == bounds.bottom)
            *out = 2 * v.w;
        else {
            // Ramanujan's approximation, exact for a circle, where l is 0. A box of 6 by 2 gives a
            // = 3, b = 1 and l = 0.5, and a result of about 13.365.
            double a = v.w / 2, b = v.h / 2, l = (a - b) / (a + b);
            *out = 3.141592653589793 * (a + b) * (1 + 3 * l * l / (10 + std::sqrt(4 - 3 * l * l)));
        }
        return true;
    }
    if (IsLineKind() || IsDimensionKind()) {
        *out = std::sqrt(v.w * v.w + v.h * v.h);
        return true;
    }
    return false;
}

// Works on raw pixels, since a scale common to both axes doesn't change an angle.
bool Rect::GetAngle(double* out)
{
    if (!IsLineKind() && !IsDimensionKind()) return false;
    *out = LineInclination(POINT{bounds.left, bounds.top}, POINT{bounds.right, bounds.bottom});
    return true;
}

bool Rect::GetKeyPointA(DPoint* out)
{
    double s = Site().GetUnitScale();
    if (subKind == rkRect || (subKind >= rkLine && subKind <= rkArrow)) {
        *out = {bounds.left / s, bounds.top / s};
        return true;
    }
    if (IsDimensionKind() && pointCount == 3) {
        DPoint q1, q2;
        DimensionEnds(&q1, &q2);
        *out = {q1.x / s, q1.y / s};
        return true;
    }
    return false;
}

bool Rect::GetKeyPointB(DPoint* out)
{
    double s = Site().GetUnitScale();
    if (subKind == rkRect || (subKind >= rkLine && subKind <= rkArrow)) {
        *out = {bounds.right / s, bounds.bottom / s};
        return true;
    }
    if (IsDimensionKind() && pointCount == 3) {
        DPoint q1, q2;
        DimensionEnds(&q1, &q2);
        *out = {q2.x / s, q2.y / s};
        return true;
    }
    return false;
}

bool Rect::GetCenter(DPoint* out)
{
    double s = Site().GetUnitScale();
    if (IsDimensionKind()) {
        if (pointCount != 3) return false;
        DPoint q1, q2;
        DimensionEnds(&q1, &q2);
        *out = {(q1.x + q2.x) / 2 / s, (q1.y + q2.y) / 2 / s};
        return true;
    }
    // Rejects sub-kinds that GetKind doesn't know; the kinds that get past this have their centre
    // in the middle of bounds.
    if (GetKind() < 0) return false;
    *out = {(static_cast<double>(bounds.left) + bounds.right) / (2 * s),
            (static_cast<double>(bounds.top) + bounds.bottom) / (2 * s)};
    return true;
}

// Writes two values, horizontal radius first and not the larger one first.
bool Rect::GetTwoRadii(double* out)
{
    if (subKind != rkEllipse) return false;
    RectWH v = rectSides(*this);
    out[0] = v.w / 2;
    out[1] = v.h / 2;
    return true;
}

bool Rect::GetWidth(double* out)
{
    if (subKind != rkRect) return false;
    *out = rectSides(*this).w;
    return true;
}

bool Rect::GetHeight(double* out)
{
    if (subKind != rkRect) return false;
    *out = rectSides(*this).h;
    return true;
}

// Uses the squared ratio of the axes, in which the scale cancels out. Inverting a ratio above 1
// makes the orientation irrelevant and keeps the root real: a 10 by 6 box gives 2.78, then 0.36,
// and an eccentricity of 0.8. Flat shapes are refused because of the division.
bool Rect::GetEccentricity(double* out)
{
    if (subKind != rkEllipse || bounds.left == bounds.right || bounds.top == bounds.bottom) return false;
    double dx = static_cast<double>(bounds.right) - bounds.left, dy = static_cast<double>(bounds.bottom) - bounds.top;
    double r = dx * dx / (dy * dy);
    if (r > 1) r = 1 / r;
    *out = std::sqrt(1 - r);
    return true;
}

bool Rect::GetAxisDifference(double* out)
{
    if (subKind != rkEllipse) return false;
    RectWH v = rectSides(*this);
    *out = std::abs(v.w / 2 - v.h / 2);
    return true;
}

// Builds the text chosen by the label mode and returns false when it is empty. A rectangle in a
// mode not listed gets no text, while an ellipse falls back to its area. Mode 0 isn't tested here;
// IsValueShown does that.
bool Rect::GetValueText(std::wstring& out)
{
    out.clear();
    bool cal = Site().IsCalibrated();
    std::wstring length, area;
    auto lengthText = [&] {
        if (!Values().FormatPerimeter(length)) return false;
        AppendLengthUnitSuffix(length, cal);
        return true;
    };
    auto areaText = [&] {
        if (!Values().FormatArea(area)) return false;
        AppendAreaUnitSuffix(area, cal);
        return true;
    };
    if (subKind == rkRect) {
        if (Label().mode == 3) {
            if (lengthText()) out = length;
        } else if (Label().mode == 9) {
            if (areaText()) out = area;
        } else if (Label().mode == 14) {
            if (areaText()) out = area;
            if (lengthText()) out += L"; " + length;
        }
    } else if (subKind == rkEllipse) {
        if (Label().mode == 5) return false;
        if (Label().mode == 3) {
            if (lengthText()) out = length;
        } else if (Label().mode == 12) {
            Values().FormatEccentricity(out);
        } else if (Label().mode == 14) {
            if (areaText()) out = area;
            if (lengthText()) out += L"; " + length;
        } else if (areaText()) {
            out = area;
        }
    } else if (IsLineKind() || IsDimensionKind()) {
        if (lengthText()) out = length;
    }
    return !out.empty();
}

// Returns a placement code along with the anchor, or 0 with the anchor untouched for an unknown
// sub-kind.
int Rect::GetLabelAnchor(POINT* anchor)
{
    int n, d;
    Site().GetZoom(&n, &d);
    int minx = std::min(bounds.left, bounds.right), maxx = std::max(bounds.left, bounds.right);
    int miny = std::min(bounds.top, bounds.bottom), maxy = std::max(bounds.top, bounds.bottom);
    int xc = (minx + maxx) / 2, yc = (miny + maxy) / 2;
    int dpx = ScreenLengthX(4);
    int ax, ay, code;
    switch (subKind) {
    case rkRect:
        ax = minx, ay = miny, code = 2;
        break;
    case rkEllipse:
        ax = xc, ay = yc, code = 5;
        break;
    case rkLine:
    case rkVLine:
    case rkArrow:
        ax = xc + dpx, ay = yc, code = 7;
        break;
    case rkHLine:
        ax = xc, ay = yc, code = 6;
        break;
    case rkLine3P:
    case rkVLine3P:
    case rkHLine3P:
        code = 7;
        if (pointCount == 3) {
            DPoint q1, q2;
            DimensionEnds(&q1, &q2);
            // Adding 0.5 before the cast rounds a positive coordinate to the nearest pixel instead
            // of cutting it off.
            ax = static_cast<int>((q1.x + q2.x) / 2 + 0.5) + dpx;
            ay = static_cast<int>((q1.y + q2.y) / 2 + 0.5);
        } else {
            ax = xc + dpx, ay = yc;
        }
        break;
    default:
        return 0;
    }
    // The label offset is in image pixels and is added before zooming: x = 50 with offset 10 at
    // 2:1 gives 120.
    anchor->x = MulDiv(ax + Label().offset.x, n, d);
    anchor->y = MulDiv(ay + Label().offset.y, n, d);
    return code;
}

// Bits of requestFlags choose the output: 1 the editable properties, 4 the calculated rows, 2 the
// coordinates. The item ids used here are the ones ApplyProperty must recognise when an edit comes
// back.
bool Rect::AddResultRows(MeasureResults* r)
{
    COLORREF (*pen)(int) = [](int k) { return KindStyles[k].logpen.lopnColor; };
    if (r->requestFlags & 1) {
        r->AddPropertyText(23, ShortenText(U16ToWide(Label().name, 64), false));
        if (subKind != rkArrow) Label().AddModeItem(r, GetKind());
        if (subKind == rkRect) {
            Style().AddPenItems(r, pen(StyleRectangle));
            Style().AddBrushItems(r, KindStyles[StyleRectangle].logbrush.lbColor);
        } else if (subKind == rkEllipse) {
            Style().AddPenItems(r, pen(StyleEllipse));
            Style().AddBrushItems(r, KindStyles[StyleEllipse].logbrush.lbColor);
        } else if (IsLineKind()) {
            Style().AddPenItems(r, pen(StyleLine));
            r->AddPropertyTriple(6, headStart, 0, 5);
            r->AddPropertyTriple(7, headEnd, 0, 5);
        } else if (subKind == rkArrow) {
            r->AddPropertyTriple(1, Style().logpen.lopnWidth.x, 0, 8);
            r->AddPropertyPair(2, static_cast<std::int32_t>(Style().logpen.lopnColor),
                               static_cast<std::int32_t>(pen(StyleArrow)));
            r->AddPropertyTriple(24, headEnd, 0, 1);
        } else if (IsDimensionKind()) {
            Style().AddPenItems(r, pen(StyleLine3P));
            r->AddPropertyTriple(25, headStart, 0, 2);
        }
    }
    if (r->requestFlags & 4) {
        if (subKind == rkRect) {
            Values().AddWidthRow(r);
            Values().AddHeightRow(r);
            Values().AddPerimeterRow(r, MeasureString("ids_perimeter"));
            Values().AddAreaRow(r);
        } else if (subKind == rkEllipse) {
            Values().AddCenterRow(r, MeasureString("ids_sheet2"));
            std::wstring axes;
            // A value that can't be computed still gets its row, with NA in place of a number.
            if (!Values().FormatDiameter(axes)) axes = L"NA";
            r->AddRow(MeasureString("ids_axes"), axes, ColAxes);
            Values().AddPerimeterRow(r, MeasureString("ids_perimeter"));
            Values().AddAreaRow(r);
            double e;
            r->AddRow(MeasureString("ids_ecce"), GetEccentricity(&e) ? FormatWide(ValueFormat(0), e) : L"NA",
                      ColEccentricity);
        } else if (IsLineKind() || IsDimensionKind()) {
            Values().AddPositionRow(r, MeasureString("ids_sheet7"), POINT{bounds.left, bounds.top});
            Values().AddPositionRow(r, MeasureString("ids_sheet8"), POINT{bounds.right, bounds.bottom});
            Values().AddPerimeterRow(r, MeasureString("ids_sheet5"));
            AddSlopeRow(r, POINT{bounds.left - bounds.right, bounds.top - bounds.bottom});
            Values().AddAngleRows(r);
        }
    }
    if (r->requestFlags & 2) {
        if (IsDimensionKind()) {
            std::wstring fmt = CheckedFormatString("ids_pointname", L"d", L"Point %d");
            r->AddPoint(FormatWide(fmt.c_str(), 1).c_str(), POINT{bounds.left, bounds.top});
            r->AddPoint(FormatWide(fmt.c_str(), 2).c_str(), POINT{bounds.right, bounds.bottom});
            if (pointCount > 2) r->AddPoint(FormatWide(fmt.c_str(), 3).c_str(), thirdPoint);
        } else {
            r->AddPoint(MeasureString("ids_sheet7").c_str(), POINT{bounds.left, bounds.top});
            r->AddPoint(MeasureString("ids_sheet8").c_str(), POINT{bounds.right, bounds.bottom});
        }
    }
    return true;
}

// Indexes 0 and 1 are the corners of bounds and 2 is the third point. A third point that hasn't
// changed returns false without a notification.
bool Rect::SetPointFromProperty(int index, const POINT& p, int axis)
{
    if (index == 2) {
        if (p.x == thirdPoint.x && p.y == thirdPoint.y) return false;
        Site().InvalidateView();
        thirdPoint = p;
        Site().InvalidateView();
        Site().NotifyChanged(LayerEventShapeGeometry);
        return true;
    }
    if (index > 2) return false;
    if (subKind == rkVLine || subKind == rkHLine) {
        if (index < 0) return false;
        Site().InvalidateView();
        // A horizontal line accepts only x and a vertical one only y. An edit of the other axis
        // leaves bounds alone, so the line keeps its direction.
        if (subKind == rkHLine && axis == 'X') (index == 0 ? bounds.left : bounds.right) = p.x;
        if (subKind == rkVLine && axis == 'Y') (index == 0 ? bounds.top : bounds.bottom) = p.y;
        Site().InvalidateView();
        Site().NotifyChanged(LayerEventShapeGeometry);
        return true;
    }
    return Shape::SetPointFromProperty(index, p, axis);
}

// True means the item was taken care of, which includes a value that was already set; that case
// returns early, without a notification. Pen and brush items go to the style helpers and return
// their result directly, so they don't reach the notification at the end.
bool Rect::ApplyProperty(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    if (item->id == 17) {
        if (v == Label().mode) return true;
        Site().InvalidateView();
        Label().mode = static_cast<std::uint8_t>(v);
    } else if (subKind == rkRect || subKind == rkEllipse) {
        return Style().ApplyPenItem(item, *this) || Style().ApplyBrushItem(item, *this);
    } else if (IsLineKind() && (item->id == 6 || item->id == 7)) {
        std::int32_t& h = item->id == 6 ? headStart : headEnd;
        if (h == v) return true;
        h = v;
    } else if (subKind == rkArrow && item->id == 24) {
        if (headEnd == v) return true;
        headEnd = v;
    } else if (IsDimensionKind() && item->id == 25) {
        if (headStart == v && headEnd == v) return true;
        // A dimension has one head style for both ends, so the two fields are kept equal, as the
        // constructor and Read also do.
        headStart = headEnd = v;
    } else {
        return Style().ApplyPenItem(item, *this);
    }
    Site().NotifyChanged(LayerEventShapeStyle);
    Site().InvalidateView();
    return true;
}
