/*
 * Holds, edits, measures and stores an angle given either by three points, with the vertex in the
 * middle, or by two lines with two points each. The first three points share an array and the
 * fourth has its own field; pointCount and the sub-kind together say which of them are valid. A
 * new angle starts with two equal points, tracking moves the newest one, and accepted clicks add
 * points until the shape is complete. Coordinates stay in image pixels: zoom enters for the label
 * anchor and the extensions, the unit scale when points are reported. Drags, moves and property
 * edits notify the site, while Offset shifts the points silently.
 */
#include "measure/Angle.h"

#include "measure/Geometry.h"
#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// pointCount keeps its default of 3 here although the points are still zero, so Read or Clone has
// to fill them before the shape is used.
Angle::Angle() : Shape(1) { Label().mode = KindStyles[StyleAngle].label; }

// Both points begin at the given position and the count is 2, so TrackCreatePoint has a points[1]
// to move from the first mouse move on.
Angle::Angle(AngleSubKind kind, POINT at) : Shape(1, RECT{at.x, at.y, at.x, at.y}), subKind(kind)
{
    Style().logpen.lopnStyle = KindStyles[StyleAngle].logpen.lopnStyle;
    Style().logpen.lopnWidth.x = KindStyles[StyleAngle].logpen.lopnWidth.x;
    Style().logpen.lopnColor = KindStyles[StyleAngle].logpen.lopnColor;
    Label().mode = KindStyles[StyleAngle].label;
    points[0] = points[1] = at;
    pointCount = 2;
}

Angle::~Angle() { DetachShapeFromTools(this); }

// Clamps to 3 before reading the array, then appends fourthPoint. With a two-line count of 4, n
// becomes 3, fourthPoint lands in out[3] and 4 is returned, so the caller's buffer must have room
// for four points.
int Angle::placedPoints(POINT* out) const
{
    int n = std::clamp(pointCount, 0, 3);
    for (int i = 0; i < n; ++i) out[i] = points[i];
    if (subKind == TwoLineAngle && pointCount >= 4) out[n++] = fourthPoint;
    return n;
}

// An unfinished angle only sets kind to -1; geometry and name keep their earlier contents, so kind
// must be checked first.
void Angle::GetInfo(ShapeInfo* info)
{
    if (!IsComplete()) {
        info->kind = -1;
        return;
    }
    info->kind = 1;
    // Points as int32 pairs: 1, 2, 3 and, for the two-line angle, 4.
    std::int32_t ints[8] = {};
    for (int i = 0; i < 3; ++i) {
        ints[2 * i] = points[i].x;
        ints[2 * i + 1] = points[i].y;
    }
    if (subKind == TwoLineAngle) {
        ints[6] = fourthPoint.x;
        ints[7] = fourthPoint.y;
    }
    // Copied as raw bytes, so geometry must hold at least 32 bytes. For a three-point angle the
    // last two ints are zero.
    std::memcpy(&info->geometry, ints, sizeof(ints));
    GetName(info->name);
}

// False covers the wrong sub-kind, a fourth point not yet placed and lines for which
// IntersectLines finds no crossing. The crossing may lie outside both drawn segments and outside
// the image, so callers test that themselves.
bool Angle::Intersection(DPoint* out) const
{
    if (subKind != TwoLineAngle || pointCount < 4) return false;
    auto d = [](POINT p) { return DPoint{static_cast<double>(p.x), static_cast<double>(p.y)}; };
    return IntersectLines(d(points[0]), d(points[1]), d(points[2]), d(fourthPoint), out);
}

namespace {
// Borders count as inside, so a crossing exactly on the right or bottom edge is accepted.
bool angleInImage(DPoint p, const RECT& image)
{
    RECT r = NormalizedRect(image);
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
// Squared distances give the same order as real ones, so no square root is needed. On a tie the
// first end wins.
DPoint angleNearerEnd(DPoint a, DPoint b, DPoint x)
{
    double da = (a.x - x.x) * (a.x - x.x) + (a.y - x.y) * (a.y - x.y);
    double db = (b.x - x.x) * (b.x - x.x) + (b.y - x.y) * (b.y - x.y);
    return db < da ? b : a;
}
} // namespace

// Works on end points already rounded to view pixels: at zoom 3/2, x = 13 becomes 20. At zoom 1, a
// line (0,10)-(10,10) and a line (20,0)-(20,5) cross at (20,10), beyond both, so from gets (10,10)
// and (20,5) and 2 is returned. On an early return of 0, to may be unset, so callers must not read
// it unless the count is positive.
int Angle::extensions(double n, double d, DPoint from[2], DPoint* to) const
{
    if (subKind != TwoLineAngle || pointCount < 4) return 0;
    double z = n / d;
    DPoint a1{MulDiv(points[0].x, static_cast<int>(n), static_cast<int>(d)) * 1.0,
              MulDiv(points[0].y, static_cast<int>(n), static_cast<int>(d)) * 1.0};
    DPoint a2{MulDiv(points[1].x, static_cast<int>(n), static_cast<int>(d)) * 1.0,
              MulDiv(points[1].y, static_cast<int>(n), static_cast<int>(d)) * 1.0};
    DPoint b1{MulDiv(points[2].x, static_cast<int>(n), static_cast<int>(d)) * 1.0,
              MulDiv(points[2].y, static_cast<int>(n), static_cast<int>(d)) * 1.0};
    DPoint b2{MulDiv(fourthPoint.x, static_cast<int>(n), static_cast<int>(d)) * 1.0,
              MulDiv(fourthPoint.y, static_cast<int>(n), static_cast<int>(d)) * 1.0};
    DPoint x;
    if (!IntersectLines(a1, a2, b1, b2, &x)) return 0;
    // The image rectangle is in image pixels, so the crossing is divided by the zoom before the
    // test.
    if (!angleInImage(DPoint{x.x / z, x.y / z}, Site().GetImageRect())) return 0;
    *to = DPoint{std::floor(x.x + 0.5), std::floor(x.y + 0.5)};
    int k = 0;
    // A line that already reaches the crossing needs no extension, so only the lines that stop
    // short add an entry.
    if (!IsWithinSpan(x, a1, a2)) from[k++] = angleNearerEnd(a1, a2, x);
    if (!IsWithinSpan(x, b1, b2)) from[k++] = angleNearerEnd(b1, b2, x);
    return k;
}

// Picks the vertex for a three-point angle. A two-line angle uses the crossing if it lies in the
// image, and otherwise an end of the first line. The label offset is in image pixels, so it is
// added before scaling. An unfinished angle returns 0 and leaves anchor unset.
int Angle::GetLabelAnchor(POINT* anchor)
{
    if (!IsComplete()) return 0;
    int n, d;
    Site().GetZoom(&n, &d);
    if (subKind == ThreePointAngle) {
        anchor->x = MulDiv(points[1].x + Label().offset.x, n, d);
        anchor->y = MulDiv(points[1].y + Label().offset.y, n, d);
        return 3;
    }
    DPoint x;
    bool crossing = Intersection(&x);
    if (crossing && angleInImage(x, Site().GetImageRect())) {
        double z = static_cast<double>(n) / d;
        // The crossing is fractional, so it is scaled as a double and rounded last: 10.3 with
        // offset 2 at zoom 2 gives 24.6, stored as 25.
        anchor->x = static_cast<LONG>((x.x + Label().offset.x) * z + 0.5);
        anchor->y = static_cast<LONG>((x.y + Label().offset.y) * z + 0.5);
        return 6;
    }
    // With the crossing outside the image, the end of the first line nearer to it carries the
    // label. Without a crossing there is nothing to compare and points[0] is used.
    POINT end = points[0];
    if (crossing) {
        double d0 = (points[0].x - x.x) * (points[0].x - x.x) + (points[0].y - x.y) * (points[0].y - x.y);
        double d1 = (points[1].x - x.x) * (points[1].x - x.x) + (points[1].y - x.y) * (points[1].y - x.y);
        if (d1 < d0) end = points[1];
    }
    anchor->x = MulDiv(end.x + Label().offset.x, n, d);
    anchor->y = MulDiv(end.y + Label().offset.y, n, d);
    return 6;
}

bool Angle::IsValueShown() { return IsComplete() && Label().mode != 0; }

// The unit factor is applied to the text only; GetAngle keeps returning the unconverted value. On
// failure the string is emptied so no earlier text remains.
bool Angle::GetValueText(std::wstring& out)
{
    double a;
    if (!GetAngle(&a)) {
        out.clear();
        return false;
    }
    out = FormatWide(ValueFormat(0), a * AngleUnitFactor(AngleUnit));
    AppendAngleUnitSymbol(out);
    return true;
}

int Angle::GetHandleCount() { return pointCount; }

// Handle numbers start at 1. Any number outside 1 to 3 yields fourthPoint, so callers have to stay
// within GetHandleCount.
void Angle::GetHandlePoint(DPoint* out, int index)
{
    POINT p = index >= 1 && index <= 3 ? points[index - 1] : fourthPoint;
    *out = {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Tests the two arms or lines themselves; the extensions to the crossing do not react to the
// mouse.
bool Angle::HitTest(POINT p)
{
    if (!IsComplete()) return false;
    if (Site().HitTests().Segment(RECT{points[0].x, points[0].y, points[1].x, points[1].y}, p)) return true;
    if (subKind == ThreePointAngle)
        return Site().HitTests().Segment(RECT{points[1].x, points[1].y, points[2].x, points[2].y}, p);
    return Site().HitTests().Segment(RECT{points[2].x, points[2].y, fourthPoint.x, fourthPoint.y}, p);
}

// True only if all placed points lie in the rectangle. An angle that merely crosses it, or has one
// end outside, is not reported.
bool Angle::IntersectsRect(const RECT& rect)
{
    int maxCount = subKind == TwoLineAngle ? 4 : 3;
    if (pointCount < 0 || pointCount > maxCount) return false;
    POINT p[4];
    int count = placedPoints(p);
    for (int i = 0; i < count; ++i)
        if (!PointInRectInclusive(p[i], rect)) return false;
    return true;
}

bool Angle::ClampOffset(POINT* offset)
{
    POINT p[4];
    int count = placedPoints(p);
    return ClampPointsOffset(p, count, Site().GetImageRect(), offset);
}

// Index 3 stands for fourthPoint. An unchanged point returns early, so a drag that stays on the
// same pixel causes neither a redraw nor a change notice.
void Angle::setPoint(int index, POINT p)
{
    POINT& target = index >= 0 && index < 3 ? points[index] : fourthPoint;
    if (target.x == p.x && target.y == p.y) return;
    Site().InvalidateView();
    target = p;
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
}

// Handles count from 1 and setPoint from 0: handle 2 becomes index 1, handle 4 becomes index 3.
// The position is clamped first, so dragging cannot take a point out of the image.
void Angle::MoveHandleTo(int handle, int x, int y, int)
{
    RECT img = NormalizedRect(Site().GetImageRect());
    POINT p{std::clamp<LONG>(x, img.left, img.right), std::clamp<LONG>(y, img.top, img.bottom)};
    setPoint(handle >= 1 && handle <= 3 ? handle - 1 : 3, p);
}

// Moves the point placed last, found from pointCount, without changing the count. Shift and Ctrl
// lock a line to the vertical or horizontal through its first point; for the second arm of a
// three-point angle they lock it perpendicular to, or in line with, the first arm.
void Angle::TrackCreatePoint(POINT m, int flags)
{
    POINT target;
    int index;
    if (pointCount == 2) {
        index = 1;
        target = m;
        if (flags & MK_SHIFT)
            target.x = points[0].x;
        else if (flags & MK_CONTROL)
            target.y = points[0].y;
    } else if (pointCount == 3) {
        index = 2;
        target = m;
        if (subKind == ThreePointAngle) {
            if (flags & MK_SHIFT)
                target = PerpendicularThroughVertex(points[0], points[1], m);
            else if (flags & MK_CONTROL)
                target = OnLineThrough(points[0], points[1], m);
        }
    } else if (pointCount == 4 && subKind == TwoLineAngle) {
        index = 3;
        target = m;
        if (flags & MK_CONTROL)
            target.y = points[2].y;
        else if (flags & MK_SHIFT)
            target.x = points[2].x;
    } else {
        return;
    }
    POINT& cur = index < 3 ? points[index] : fourthPoint;
    if (cur.x == target.x && cur.y == target.y) return;
    Site().InvalidateView();
    cur = target;
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Starts the next point at the click and returns true; from then on TrackCreatePoint moves that
// new point. When no point is left to add it returns false and changes nothing, so the last
// tracked position stands.
bool Angle::AddCreatePoint(POINT m, int flags)
{
    if (pointCount == 2) {
        POINT t = m;
        if (subKind == ThreePointAngle) {
            if (flags & MK_SHIFT)
                t = PerpendicularThroughVertex(points[0], points[1], m);
            else if (flags & MK_CONTROL)
                t = OnLineThrough(points[0], points[1], m);
        }
        points[2] = t;
        pointCount = 3;
        return true;
    }
    if (pointCount == 3 && subKind == TwoLineAngle) {
        POINT t = m;
        if (flags & MK_SHIFT)
            t.x = points[2].x;
        else if (flags & MK_CONTROL)
            t.y = points[2].y;
        fourthPoint = t;
        pointCount = 4;
        return true;
    }
    return false;
}

void Angle::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    POINT off{dx, dy};
    // The offset may be shortened here to keep the placed points inside the image, so the code
    // below must use off and not dx and dy.
    if (!ClampOffset(&off)) return;
    Site().InvalidateView();
    for (auto& p : points) p.x += off.x, p.y += off.y;
    if (subKind == TwoLineAngle && pointCount >= 4) fourthPoint.x += off.x, fourthPoint.y += off.y;
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Subclass fields are copied one by one after CopyFrom, so a field added to the class must be
// added here too, or clones silently lose it.
Shape* Angle::Clone(CLayer* layer)
{
    auto* a = new Angle();
    a->CopyFrom(*this);
    std::copy(points, points + 3, a->points);
    a->pointCount = pointCount;
    a->subKind = subKind;
    a->fourthPoint = fourthPoint;
    if (layer) layer->AddShape(a);
    return a;
}

// Subtracts, because the origin moves by (dx, dy) and not the shape: with dx = 10 a point at x =
// 50 becomes 40. There is no clamping and no notice.
void Angle::Offset(int dx, int dy)
{
    for (auto& p : points) p.x -= dx, p.y -= dy;
    if (subKind == TwoLineAngle && pointCount >= 4) fourthPoint.x -= dx, fourthPoint.y -= dy;
}

// The sub-kind byte is written for the two-line angle only, so Read tells the two records apart by
// their size.
bool Angle::Write(StreamWriter& out, int ox, int oy)
{
    Shape::Write(out, ox, oy);
    WritePoints(out, points, ox, oy, 3, false);
    if (subKind == TwoLineAngle) {
        out.u8(subKind);
        WritePoints(out, &fourthPoint, ox, oy, 1, false);
    }
    return true;
}

bool Angle::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    // Points are read into a temporary and copied only once the stream is known to be good, so a
    // short record cannot leave half-read coordinates.
    POINT p[3];
    for (auto& q : p) q = ReadFilePoint(in);
    if (!in.ok()) return false;
    std::copy(p, p + 3, points);
    // Three points take 24 bytes. Both lengths of the common part are accepted, so older records
    // still load as three-point angles.
    if (recordSize == CommonPartSize + 24 || recordSize == OldCommonPartSize + 24) {
        subKind = ThreePointAngle;
        fourthPoint = POINT{};
        pointCount = 3;
        return true;
    }
    std::uint8_t k = in.u8();
    const POINT f = ReadFilePoint(in);
    if (!in.ok()) return false;
    // Every other size is the two-line record; its sub-kind byte says 1.
    (void)k;
    subKind = TwoLineAngle;
    fourthPoint = f;
    pointCount = 4;
    return true;
}

// Must match what Write emits: 24 bytes for three points, and 33 with the sub-kind byte and the
// 8-byte fourth point.
int Angle::GetStreamSize() { return subKind == TwoLineAngle ? CommonPartSize + 33 : CommonPartSize + 24; }

// Divides by the unit scale, so callers receive calibrated coordinates and not pixels. The buffer
// needs room for four points.
int Angle::GetPoints(DPoint* out)
{
    double s = Site().GetUnitScale();
    int n = std::clamp(pointCount, 0, 3);
    for (int i = 0; i < n; ++i) out[i] = {points[i].x / s, points[i].y / s};
    if (subKind == TwoLineAngle && pointCount == 4) out[3] = {fourthPoint.x / s, fourthPoint.y / s};
    return pointCount;
}

bool Angle::GetAngle(double* out)
{
    if (!IsComplete()) return false;
    if (subKind == ThreePointAngle)
        *out = VertexAngle(points[0], points[1], points[2]);
    else
        *out = AngleBetweenLines(points[0].x, points[0].y, points[1].x, points[1].y, points[2].x, points[2].y,
                                 fourthPoint.x, fourthPoint.y);
    return true;
}

// Key points A and B are the outer ends of the arms; the vertex, points[1], is neither of them.
// Two-line angles have no key points.
bool Angle::GetKeyPointA(DPoint* out)
{
    if (subKind != ThreePointAngle || pointCount != 3) return false;
    double s = Site().GetUnitScale();
    *out = {points[0].x / s, points[0].y / s};
    return true;
}

bool Angle::GetKeyPointB(DPoint* out)
{
    if (subKind != ThreePointAngle || pointCount != 3) return false;
    double s = Site().GetUnitScale();
    *out = {points[2].x / s, points[2].y / s};
    return true;
}

// This is the centroid of the three points, not the vertex: (0,0), (3,0) and (0,3) at scale 1 give
// (1,1). Summing as doubles avoids integer overflow.
bool Angle::GetCenter(DPoint* out)
{
    if (subKind != ThreePointAngle || pointCount != 3) return false;
    double s = Site().GetUnitScale();
    double sx = static_cast<double>(points[0].x) + points[1].x + points[2].x;
    double sy = static_cast<double>(points[0].y) + points[1].y + points[2].y;
    *out = {sx / (3 * s), sy / (3 * s)};
    return true;
}

// Each bit of requestFlags asks for one independent block: 1 for properties, 4 for result rows, 2
// for the point list.
bool Angle::AddResultRows(MeasureResults* r)
{
    if (r->requestFlags & 1) {
        r->AddPropertyText(23, ShortenText(U16ToWide(Label().name, 64), false));
        Label().AddModeItem(r, GetKind());
        Style().AddPenItems(r, KindStyles[StyleAngle].logpen.lopnColor);
    }
    if (r->requestFlags & 4) {
        Values().AddAngleRows(r);
        if (subKind == TwoLineAngle && pointCount == 4) {
            DPoint x;
            // A crossing outside the image is reported as NA, the same as lines that do not cross.
            if (Intersection(&x) && angleInImage(x, Site().GetImageRect()))
                Values().AddPointRow(r, MeasureString("ids_intersection"), x);
            else
                r->AddRow(MeasureString("ids_intersection"), L"NA", ColIntersection);
        }
    }
    if (r->requestFlags & 2) {
        std::wstring fmt = CheckedFormatString("ids_pointname", L"d", L"Point %d");
        int n = std::clamp(pointCount, 0, 3);
        for (int i = 0; i < n; ++i) r->AddPoint(FormatWide(fmt.c_str(), i + 1).c_str(), points[i]);
        if (subKind == TwoLineAngle && pointCount == 4) r->AddPoint(FormatWide(fmt.c_str(), 4).c_str(), fourthPoint);
    }
    return true;
}

// False means nothing changed, either because the index is out of range or because the edited
// point equals the old one.
bool Angle::SetPointFromProperty(int index, const POINT& edited, int)
{
    if (index < 0 || index > 3) return false;
    POINT& target = index < 3 ? points[index] : fourthPoint;
    if (target.x == edited.x && target.y == edited.y) return false;
    Site().InvalidateView();
    target = edited;
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
    return true;
}

// Item 17 sets the label mode and counts as handled even when the mode is unchanged; other items
// go to the pen style.
bool Angle::ApplyProperty(const PropertyItem* item)
{
    if (item->id == 17) {
        auto mode = static_cast<std::uint8_t>(item->payload.words[0]);
        if (mode != Label().mode) {
            Site().InvalidateView();
            Label().mode = mode;
            Site().NotifyChanged(LayerEventShapeStyle);
            Site().InvalidateView();
        }
        return true;
    }
    return Style().ApplyPenItem(item, *this);
}
