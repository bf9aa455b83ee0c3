/*
 * Holds, measures, edits and stores the circle family: single circles from two or three points,
 * arcs, annuli and pairs of circles. Only the defining points and the sub-kind are kept; centres,
 * radii, lengths and areas are worked out from them on each call. GetCircle, GetFirstCircle and
 * GetSecondCircle turn points into circles in image pixels, and the value methods build on them
 * and divide by the unit scale, or by its square for areas. During creation TrackCreatePoint moves
 * the newest point and AddCreatePoint fixes it and starts the next. Since pointCount tells which
 * points are valid, the geometry getters check it and return false when too few are placed.
 */
#include "measure/Circle.h"

#include "measure/Layer.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// These numbers are written to the stream as the sub-kind, so changing them would make stored
// circles load as a different kind. Read accepts exactly the range 0 to 6.
constexpr int ckCenter = 0, ckDiameter = 1, ckThree = 2, ckArc = 3, ckAnnulus = 4, ckTwo = 5, ckTwo3P = 6;

// Converts to double before subtracting, so widely separated coordinates cannot overflow a 32-bit
// integer.
double circleDist(POINT a, POINT b)
{
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// Both kinds of pair share one style entry, and the three plain circles share the default.
int circleStyleOf(int sub)
{
    switch (sub) {
    case ckArc:
        return StyleArc;
    case ckAnnulus:
        return StyleAnnulus;
    case ckTwo:
    case ckTwo3P:
        return StyleTwoCircle;
    default:
        return StyleCircle;
    }
}

// Axis from A: Shift keeps A's x, otherwise Ctrl keeps A's y.
POINT circleAxis(POINT a, POINT m, int flags)
{
    if (flags & MK_SHIFT) return POINT{a.x, m.y};
    if (flags & MK_CONTROL) return POINT{m.x, a.y};
    return m;
}

std::wstring circleF1(double v) { return FormatWide(ValueFormat(0), v); }
} // namespace

// Solves for the point equally far from all three. For (0,0), (4,0) and (0,4), f is 0 and l is 16,
// which gives centre (2,2) and radius about 2.83. The result is written only on success.
bool CircleThroughPoints(POINT p1, POINT p2, POINT p3, CircleGeom* out)
{
    double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
    double f = (x3 - x1) * (y2 - y1), l = (x2 - x1) * (y3 - y1);
    // f - l is twice the signed area of the triangle. It is zero for points on one line and for
    // coinciding points, where no circle exists and the divisions below would fail.
    if (std::fabs(f - l) <= MeasureEpsilon) return false;
    double cx =
        ((y3 * y3 - y1 * y1 + x3 * x3 - x1 * x1) * (y2 - y1) - (y2 * y2 - y1 * y1 + x2 * x2 - x1 * x1) * (y3 - y1)) /
        (2 * (f - l));
    double cy =
        ((x3 * x3 - x1 * x1 + y3 * y3 - y1 * y1) * (x2 - x1) - (x2 * x2 - x1 * x1 + y2 * y2 - y1 * y1) * (x3 - x1)) /
        (2 * (l - f));
    double r = std::sqrt((x1 - cx) * (x1 - cx) + (y1 - cy) * (y1 - cy));
    if (!IsFiniteValue(cx) || !IsFiniteValue(cy) || !IsFiniteValue(r)) return false;
    *out = {cx, cy, r};
    return true;
}

// Finds the arc from p1 to p3 that passes through p2. Start and end are ordered so that the angle
// grows from start to end; the indexes tell which input point each one is, 0 for p1 and 2 for p3.
bool ArcThroughPoints(POINT p1, POINT p2, POINT p3, ArcGeom* out)
{
    CircleGeom c;
    if (!CircleThroughPoints(p1, p2, p3, &c)) return false;
    double a1 = std::atan2(p1.y - c.cy, p1.x - c.cx);
    double a2 = std::atan2(p2.y - c.cy, p2.x - c.cx);
    double a3 = std::atan2(p3.y - c.cy, p3.x - c.cx);
    // Tests whether p2 lies between the other two without crossing the jump of atan2 at 180
    // degrees. At 170, 180 and -170 degrees it does not, so the arc must run across the jump.
    bool between = (a1 < a3) ? (a1 < a2 && a2 < a3) : (a3 < a2 && a2 < a1);
    // In the case of 170, 180 and -170 degrees both sides of the comparison are false, so p1 stays
    // first and the arc runs from 170 to -170.
    bool oneFirst = (a1 < a3) == between;
    out->circle = c;
    out->startIndex = oneFirst ? 0 : 2;
    out->endIndex = oneFirst ? 2 : 0;
    out->startAngle = oneFirst ? a1 : a3;
    out->endAngle = oneFirst ? a3 : a1;
    // A start above the end means the arc wraps, so a full turn is added: from 170 to -170 degrees
    // this gives 360 - 170 - 170 = 20 degrees.
    out->sweep = out->startAngle > out->endAngle ? 6.283185307179586 - out->startAngle + out->endAngle
                                                 : out->endAngle - out->startAngle;
    return true;
}

Circle::Circle() : Shape(10) {}

// Centre and diameter circles start with a count of 0, since their two points always exist and the
// count is not consulted for them here. The other kinds start at 2, with points[1] ready to be
// tracked.
Circle::Circle(CircleSubKind kind, POINT at) : Shape(10, RECT{at.x, at.y, at.x, at.y}), subKind(static_cast<int>(kind))
{
    points[0] = points[1] = at;
    pointCount = (subKind == ckCenter || subKind == ckDiameter) ? 0 : 2;
    const KindStyle& k = KindStyles[circleStyleOf(subKind)];
    Label().mode = k.label;
    Style().logpen.lopnStyle = k.logpen.lopnStyle;
    Style().logpen.lopnWidth.x = k.logpen.lopnWidth.x;
    Style().logpen.lopnColor = k.logpen.lopnColor;
    // An arc has no interior, so it takes no brush defaults. AddResultRows and ApplyProperty leave
    // out the brush for the same reason.
    if (subKind != ckArc) {
        Style().bBrush = k.bBrush;
        Style().logbrush = k.logbrush;
    }
}

Circle::~Circle() { DetachShapeFromTools(this); }

// GetInfo reports the same four codes, so the two must be kept in step.
int Circle::GetKind() const
{
    switch (subKind) {
    case ckArc:
        return 11;
    case ckAnnulus:
        return 12;
    case ckTwo:
    case ckTwo3P:
        return 13;
    default:
        return 10;
    }
}

// Arcs and annuli fall under the default and are not held back here; their value methods check the
// point count themselves. A full count does not promise a circle either, because the points may
// still coincide or lie on one line.
bool Circle::IsComplete() const
{
    switch (subKind) {
    case ckThree:
        return pointCount == 3;
    case ckTwo:
        return pointCount == 4;
    case ckTwo3P:
        return pointCount == 6;
    default:
        return true;
    }
}

// Covers the kinds that consist of one circle. An annulus or a pair returns false and has to go
// through GetFirstCircle and GetSecondCircle.
bool Circle::GetCircle(CircleGeom* out) const
{
    switch (subKind) {
    case ckCenter:
        *out = {static_cast<double>(points[0].x), static_cast<double>(points[0].y), circleDist(points[1], points[0])};
        return true;
    // The two points are opposite ends of a diameter, so the centre is their midpoint: (0,0) and
    // (6,8) give centre (3,4) and radius 5.
    case ckDiameter:
        *out = {(points[0].x + points[1].x) * 0.5, (points[0].y + points[1].y) * 0.5,
                circleDist(points[1], points[0]) * 0.5};
        return true;
    case ckThree:
    case ckArc:
        return pointCount == 3 && CircleThroughPoints(points[0], points[1], points[2], out);
    default:
        return false;
    }
}

// For an annulus this is the circle through points[1], which may be the inner or the outer one, as
// nothing orders the two radii.
bool Circle::GetFirstCircle(CircleGeom* out) const
{
    switch (subKind) {
    case ckTwo:
        if (pointCount < 2) return false;
        *out = {static_cast<double>(points[0].x), static_cast<double>(points[0].y), circleDist(points[0], points[1])};
        return true;
    case ckTwo3P:
        return pointCount >= 3 && CircleThroughPoints(points[0], points[1], points[2], out);
    case ckAnnulus:
        if (pointCount < 2) return false;
        *out = {static_cast<double>(points[0].x), static_cast<double>(points[0].y), circleDist(points[0], points[1])};
        return true;
    default:
        return false;
    }
}

// An annulus shares the centre points[0] and takes its second radius from points[2]. Pairs have
// their own points in points2, so their counts start after those of the first circle.
bool Circle::GetSecondCircle(CircleGeom* out) const
{
    switch (subKind) {
    case ckTwo:
        if (pointCount < 4) return false;
        *out = {static_cast<double>(points2[0].x), static_cast<double>(points2[0].y),
                circleDist(points2[0], points2[1])};
        return true;
    case ckTwo3P:
        return pointCount >= 6 && CircleThroughPoints(points2[0], points2[1], points2[2], out);
    case ckAnnulus:
        if (pointCount < 3) return false;
        *out = {static_cast<double>(points[0].x), static_cast<double>(points[0].y), circleDist(points[0], points[2])};
        return true;
    default:
        return false;
    }
}

// Kind stays -1, with geometry and name untouched, until the needed circles can be computed. The
// layout differs by kind, so a reader must look at kind before decoding geometry.
void Circle::GetInfo(ShapeInfo* info)
{
    info->kind = -1;
    // The zeroed buffer makes the bytes a kind does not fill come out as zero. memcpy places
    // doubles at byte offsets without alignment trouble.
    unsigned char buf[sizeof(info->geometry)] = {};
    auto putI = [&](int at, std::int32_t v) { std::memcpy(buf + at, &v, 4); };
    auto putD = [&](int at, double v) { std::memcpy(buf + at, &v, 8); };
    CircleGeom a, b;
    if (subKind == ckArc) {
        if (pointCount != 3) return;
        info->kind = 11;
        for (int i = 0; i < 3; ++i) putI(8 * i, points[i].x), putI(8 * i + 4, points[i].y);
    } else if (subKind == ckAnnulus) {
        if (!GetSecondCircle(&b)) return;
        info->kind = 12;
        putI(0, points[0].x);
        putI(4, points[0].y);
        putD(8, b.r);
    } else if (IsPair()) {
        if (!GetFirstCircle(&a) || !GetSecondCircle(&b)) return;
        info->kind = 13;
        // Centres of a pair are stored as whole pixels with the fraction cut off: 12.7 becomes 12.
        // A single circle keeps its centre as doubles.
        putI(0, static_cast<std::int32_t>(a.cx));
        putI(4, static_cast<std::int32_t>(a.cy));
        putI(8, static_cast<std::int32_t>(b.cx));
        putI(12, static_cast<std::int32_t>(b.cy));
        putD(16, b.r);
    } else {
        if (!GetCircle(&a)) return;
        info->kind = 10;
        putD(0, a.cx);
        putD(8, a.cy);
        putD(16, a.r);
    }
    std::memcpy(&info->geometry, buf, sizeof(buf));
    GetName(info->name);
}

bool Circle::IsNameShown() { return Label().mode != 0 && IsComplete(); }
bool Circle::IsValueShown() { return Label().mode != 0 && IsComplete(); }
// An annulus has no value text, since GetValueText returns false for it, so there is nothing to
// combine with the name.
bool Circle::IsLabelCombined() { return subKind != ckAnnulus; }

// The label mode selects the quantity, and the accepted modes depend on the sub-kind. The text is
// built in t and handed over at the end, so out is empty after any failure.
bool Circle::GetValueText(std::wstring& out)
{
    out.clear();
    bool cal = Site().IsCalibrated();
    std::wstring t;
    switch (subKind) {
    case ckCenter:
    case ckDiameter:
    case ckThree:
        switch (Label().mode) {
        case 7:
            if (!Values().FormatDiameter(t)) return false;
            AppendLengthUnitSuffix(t, cal);
            break;
        case 6:
            if (!Values().FormatRadius(t)) return false;
            AppendLengthUnitSuffix(t, cal);
            break;
        case 3:
            if (!Values().FormatPerimeter(t)) return false;
            AppendLengthUnitSuffix(t, cal);
            break;
        // This mode shows area and perimeter together, separated by a semicolon. If either one is
        // not available, neither is shown.
        case 14: {
            std::wstring p;
            if (!Values().FormatArea(t) || !Values().FormatPerimeter(p)) return false;
            AppendAreaUnitSuffix(t, cal);
            AppendLengthUnitSuffix(p, cal);
            t += L"; " + p;
            break;
        }
        // Plain circles fall back to the area for an unknown mode, whereas an arc below returns
        // false because it has no area.
        default:
            if (!Values().FormatArea(t)) return false;
            AppendAreaUnitSuffix(t, cal);
            break;
        }
        break;
    case ckArc:
        switch (Label().mode) {
        case 2:
            if (!Values().FormatPerimeter(t)) return false;
            AppendLengthUnitSuffix(t, cal);
            break;
        case 6:
            if (!Values().FormatRadius(t)) return false;
            AppendLengthUnitSuffix(t, cal);
            break;
        case 7:
            if (!Values().FormatDiameter(t)) return false;
            AppendLengthUnitSuffix(t, cal);
            break;
        case 8:
            if (!Values().FormatAngle(t)) return false;
            AppendAngleUnitSymbol(t);
            break;
        default:
            return false;
        }
        break;
    case ckTwo:
    case ckTwo3P:
        if (!Values().FormatDistance(t)) return false;
        AppendLengthUnitSuffix(t, cal);
        break;
    default:
        return false;
    }
    out = t;
    return true;
}

// Moves the point placed last while the mouse moves, leaving the count alone. The index runs
// through both point arrays, with 3 to 5 for the second circle, so a ckTwo pair, which has no
// third point, goes from 1 straight to 3.
void Circle::TrackCreatePoint(POINT m, int flags)
{
    int index = -1;
    POINT t = m;
    switch (subKind) {
    case ckCenter:
    case ckDiameter:
        index = 1;
        // For the two-point circles Ctrl wins over Shift when both are held; circleAxis does it
        // the other way round.
        t = (flags & MK_CONTROL) ? POINT{m.x, points[0].y} : (flags & MK_SHIFT) ? POINT{points[0].x, m.y} : m;
        break;
    case ckThree:
    case ckArc:
    case ckAnnulus:
        if (pointCount == 2) {
            index = 1;
            t = circleAxis(points[0], m, flags);
        } else if (pointCount == 3) {
            index = 2;
            if (flags & MK_SHIFT)
                t = PerpendicularThroughVertex(points[0], points[1], m);
            else if (subKind == ckAnnulus && (flags & MK_CONTROL))
                t = OnLineThrough(points[0], points[1], m);
        }
        break;
    case ckTwo:
        if (pointCount == 2) {
            index = 1;
            t = circleAxis(points[0], m, flags);
        } else if (pointCount == 3) {
            index = 3;
        } else if (pointCount == 4) {
            index = 4;
            t = circleAxis(points2[0], m, flags);
        }
        break;
    case ckTwo3P:
        if (pointCount == 2) {
            index = 1;
            t = circleAxis(points[0], m, flags);
        } else if (pointCount == 3) {
            index = 2;
            if (flags & MK_SHIFT) t = PerpendicularThroughVertex(points[0], points[1], m);
        } else if (pointCount == 4) {
            index = 3;
        } else if (pointCount == 5) {
            index = 4;
            t = circleAxis(points2[0], m, flags);
        } else if (pointCount == 6) {
            index = 5;
            if (flags & MK_SHIFT) t = PerpendicularThroughVertex(points2[0], points2[1], m);
        }
        break;
    default:
        break;
    }
    if (index < 0) return;
    POINT& cur = P(index);
    // Flag 0x1000 makes centre and diameter circles redraw and notify even if the point has not
    // moved.
    bool force = (flags & 0x1000) && (subKind == ckCenter || subKind == ckDiameter);
    if (cur.x == t.x && cur.y == t.y && !force) return;
    Site().InvalidateView();
    cur = t;
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Each click fixes the current point and puts the next one at the same place, ready for
// TrackCreatePoint. True means creation goes on; false means this was the last click or the kind
// takes no further ones.
bool Circle::AddCreatePoint(POINT m, int flags)
{
    switch (subKind) {
    case ckThree:
    case ckArc:
    case ckAnnulus:
        if (pointCount == 2) {
            // points[1] and points[2] coincide until the next mouse move, so CircleThroughPoints
            // rejects them and no radius is reported for a moment.
            points[1] = points[2] = circleAxis(points[0], m, flags);
            pointCount = 3;
            return true;
        }
        if (pointCount == 3) {
            POINT t = m;
            if (flags & MK_SHIFT)
                t = PerpendicularThroughVertex(points[0], points[1], m);
            else if (subKind == ckAnnulus && (flags & MK_CONTROL))
                t = OnLineThrough(points[0], points[1], m);
            // The last click still stores its position before false is returned, so the shape ends
            // where the click was made.
            points[2] = t;
        }
        return false;
    case ckTwo:
        if (pointCount == 2) {
            // The first circle is finished here; the second one starts at its rim point and is
            // then moved to its own centre.
            points[1] = points2[0] = circleAxis(points[0], m, flags);
            pointCount = 3;
            return true;
        }
        if (pointCount == 3) {
            points2[0] = points2[1] = m;
            pointCount = 4;
            return true;
        }
        if (pointCount == 4) points2[1] = circleAxis(points2[0], m, flags);
        return false;
    // Six clicks in all, with pointCount going from 2 to 6. At 3 the click ends the first circle
    // and also seeds the first point of the second one.
    case ckTwo3P:
        switch (pointCount) {
        case 2:
            points[1] = points[2] = circleAxis(points[0], m, flags);
            pointCount = 3;
            return true;
        case 3: {
            POINT t = (flags & MK_SHIFT) ? PerpendicularThroughVertex(points[0], points[1], m) : m;
            points[2] = points2[0] = t;
            pointCount = 4;
            return true;
        }
        case 4:
            points2[0] = points2[1] = m;
            pointCount = 5;
            return true;
        case 5:
            points2[1] = points2[2] = circleAxis(points2[0], m, flags);
            pointCount = 6;
            return true;
        case 6:
            points2[2] = (flags & MK_SHIFT) ? PerpendicularThroughVertex(points2[0], points2[1], m) : m;
            return false;
        default:
            return false;
        }
    default:
        return false; // the two-point circles end at the second click
    }
}

// Fields of this class are copied by hand after CopyFrom, so a new one must be added here as well
// as in Write and Read.
Shape* Circle::Clone(CLayer* layer)
{
    auto* c = new Circle();
    c->CopyFrom(*this);
    c->subKind = subKind;
    std::copy(points, points + 3, c->points);
    std::copy(points2, points2 + 3, c->points2);
    c->pointCount = pointCount;
    std::copy(valueOffsets, valueOffsets + 2, c->valueOffsets);
    if (layer) layer->AddShape(c);
    return c;
}

// Both point arrays are written in full for all sub-kinds, which keeps the record size constant.
// valueOffsets are relative distances, so the origin is not applied to them.
bool Circle::Write(StreamWriter& out, int ox, int oy)
{
    Shape::Write(out, ox, oy);
    out.i32(subKind);
    WritePoints(out, points, ox, oy, 3, false);
    out.i32(pointCount);
    WritePoints(out, points2, ox, oy, 3, false);
    for (const POINT& v : valueOffsets) {
        out.i32(v.x);
        out.i32(v.y);
    }
    return true;
}

// Own fields are assigned only after all reads and checks have passed, so a refused record leaves
// them as they were.
bool Circle::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    std::int32_t sub = in.i32();
    POINT p[3], q[3]{};
    for (auto& v : p) v = ReadFilePoint(in);
    std::int32_t count = in.i32();
    if (!in.ok()) return false;
    // The point count indexes the fixed point arrays: a record outside the sub-kind's
    // range is refused rather than trusted.
    if (sub < 0 || sub > 6) return false;
    // Highest count for each kind: 4 for ckTwo, 6 for ckTwo3P and 3 for the rest. Centre and
    // diameter circles skip the check because their points are used here without consulting the
    // count.
    int complete = sub == ckTwo ? 4 : sub == ckTwo3P ? 6 : 3;
    if (sub != ckCenter && sub != ckDiameter && (count < 0 || count > complete)) return false;
    POINT offs[2]{};
    // Older records end earlier: the second point array exists from version 2 and the value
    // offsets from version 4. Missing parts stay zero.
    if (version >= 2)
        for (auto& v : q) v = ReadFilePoint(in);
    if (version >= 4)
        for (auto& v : offs) v = ReadFilePoint(in);
    if (!in.ok()) return false;
    subKind = sub;
    std::copy(p, p + 3, points);
    std::copy(q, q + 3, points2);
    pointCount = count;
    std::copy(offs, offs + 2, valueOffsets);
    return true;
}

// 72 bytes are two 4-byte numbers, two arrays of 24 bytes and 16 bytes of value offsets. It has to
// change together with Write.
int Circle::GetStreamSize() { return CommonPartSize + 72; }

// Shifts all six points, placed or not, against the origin. It neither clamps nor notifies.
void Circle::Offset(int dx, int dy)
{
    for (int i = 0; i < 6; ++i) P(i).x -= dx, P(i).y -= dy;
}

// ---- values ----

bool Circle::GetTwoAreas(double* out)
{
    CircleGeom a, b;
    if (!IsPair() || !GetFirstCircle(&a) || !GetSecondCircle(&b)) return false;
    double s = Site().GetUnitScale();
    out[0] = M_PI * a.r * a.r / (s * s);
    out[1] = M_PI * b.r * b.r / (s * s);
    return true;
}

// The area scales with the square of the unit scale. Arcs have no area, and pairs report theirs
// through GetTwoAreas.
bool Circle::GetArea(double* out)
{
    double s = Site().GetUnitScale();
    CircleGeom c, c2;
    if (subKind == ckAnnulus) {
        if (!GetFirstCircle(&c) || !GetSecondCircle(&c2)) return false;
        *out = M_PI * std::fabs(c.r * c.r - c2.r * c2.r) / (s * s);
        return true;
    }
    if (subKind == ckArc || IsPair() || !GetCircle(&c)) return false;
    *out = M_PI * c.r * c.r / (s * s);
    return true;
}

// For an arc this is the arc length, radius times sweep: radius 10 over a quarter turn at scale 2
// gives about 7.85. For an annulus or a pair it covers the first circle only; GetSecondLength
// gives the other.
bool Circle::GetPerimeter(double* out)
{
    double s = Site().GetUnitScale();
    CircleGeom c;
    if (subKind == ckArc) {
        ArcGeom a;
        if (pointCount != 3 || !ArcThroughPoints(points[0], points[1], points[2], &a)) return false;
        *out = a.circle.r * a.sweep / s;
        return true;
    }
    if (subKind == ckAnnulus || IsPair()) {
        if (!GetFirstCircle(&c)) return false;
    } else if (!GetCircle(&c)) {
        return false;
    }
    *out = 2 * M_PI * c.r / s;
    return true;
}

// An arc returns its sweep. A pair returns the direction of the line through the two centres, in
// radians from 0 up to but not including pi, so swapping the circles does not change it.
bool Circle::GetAngle(double* out)
{
    if (subKind == ckArc) {
        ArcGeom a;
        if (pointCount != 3 || !ArcThroughPoints(points[0], points[1], points[2], &a)) return false;
        *out = a.sweep;
        return true;
    }
    if (!IsPair()) return false;
    double x1, y1, x2, y2;
    if (subKind == ckTwo) {
        if (pointCount < 4) return false;
        x1 = points[0].x, y1 = points[0].y, x2 = points2[0].x, y2 = points2[0].y;
        // Equal heights are caught first because atan2 would give either 0 or pi depending on
        // which centre lies on the left.
        if (y1 == y2) {
            *out = 0;
            return true;
        }
    } else {
        CircleGeom a, b;
        if (!GetFirstCircle(&a) || !GetSecondCircle(&b)) return false;
        x1 = a.cx, y1 = a.cy, x2 = b.cx, y2 = b.cy;
        if (x1 == x2) {
            *out = M_PI / 2;
            return true;
        }
        if (y1 == y2) {
            *out = 0;
            return true;
        }
    }
    // Image y grows downward, so the sign is turned to measure the angle upward. Centres (0,0) and
    // (10,-10) give atan2(10,-10) = 135 degrees, and 180 - 135 = 45.
    double t = std::atan2(y1 - y2, x1 - x2);
    *out = t > 0 ? M_PI - t : -t;
    return true;
}

// An arc yields its ends in the order found by ArcThroughPoints, which may be the reverse of the
// order in which they were clicked. A pair yields the two centres.
bool Circle::KeyPoint(bool second, DPoint* out)
{
    double s = Site().GetUnitScale();
    if (subKind == ckArc) {
        ArcGeom a;
        if (pointCount != 3 || !ArcThroughPoints(points[0], points[1], points[2], &a)) return false;
        const int i = second ? a.endIndex : a.startIndex;
        *out = {points[i].x / s, points[i].y / s};
        return true;
    }
    CircleGeom c;
    if (!IsPair() || !(second ? GetSecondCircle(&c) : GetFirstCircle(&c))) return false;
    *out = {c.cx / s, c.cy / s};
    return true;
}

bool Circle::GetKeyPointA(DPoint* out) { return KeyPoint(false, out); }

bool Circle::GetKeyPointB(DPoint* out) { return KeyPoint(true, out); }

bool Circle::GetCenter(DPoint* out)
{
    double s = Site().GetUnitScale();
    // The centre of an annulus is its first point, so it is known before either radius is.
    if (subKind == ckAnnulus) {
        *out = {points[0].x / s, points[0].y / s};
        return true;
    }
    CircleGeom c;
    if (IsPair() || !GetCircle(&c)) return false;
    *out = {c.cx / s, c.cy / s};
    return true;
}

bool Circle::GetTwoCenters(DPoint* o1, DPoint* o2)
{
    CircleGeom a, b;
    if (!IsPair() || !GetFirstCircle(&a) || !GetSecondCircle(&b)) return false;
    double s = Site().GetUnitScale();
    *o1 = {a.cx / s, a.cy / s};
    *o2 = {b.cx / s, b.cy / s};
    return true;
}

// An annulus answers with its first circle, while a pair is refused because one radius would be
// ambiguous. GetTwoRadii serves both.
bool Circle::GetRadius(double* out)
{
    double s = Site().GetUnitScale();
    CircleGeom c;
    if (subKind == ckAnnulus) {
        if (!GetFirstCircle(&c)) return false;
    } else if (IsPair() || !GetCircle(&c)) {
        return false;
    }
    *out = c.r / s;
    return true;
}

bool Circle::GetTwoRadii(double* out)
{
    if (subKind != ckAnnulus && !IsPair()) return false;
    CircleGeom a, b;
    if (!GetFirstCircle(&a) || !GetSecondCircle(&b)) return false;
    double s = Site().GetUnitScale();
    out[0] = a.r / s;
    out[1] = b.r / s;
    return true;
}

bool Circle::GetSecondLength(double* out)
{
    if (subKind != ckAnnulus && !IsPair()) return false;
    CircleGeom b;
    if (!GetSecondCircle(&b)) return false;
    *out = 2 * M_PI * b.r / Site().GetUnitScale();
    return true;
}

// Distance between the two centres, not between the rims: (0,0) and (30,40) at scale 10 give 5.
bool Circle::GetDistance(double* out)
{
    CircleGeom a, b;
    if (!IsPair() || !GetFirstCircle(&a) || !GetSecondCircle(&b)) return false;
    double s = Site().GetUnitScale();
    *out = std::sqrt(((a.cy - b.cy) / s) * ((a.cy - b.cy) / s) + ((a.cx - b.cx) / s) * ((a.cx - b.cx) / s));
    return true;
}

// ---- rows and properties ----

bool Circle::AddResultRows(MeasureResults* r)
{
    const KindStyle& k = KindStyles[circleStyleOf(subKind)];
    if (r->requestFlags & 1) {
        r->AddPropertyText(23, ShortenText(U16ToWide(Label().name, 64), false));
        Label().AddModeItem(r, GetKind());
        Style().AddPenItems(r, k.logpen.lopnColor);
        if (subKind != ckArc) Style().AddBrushItems(r, k.logbrush.lbColor);
    }
    if (r->requestFlags & 4) {
        if (subKind == ckArc) {
            Values().AddCenterRow(r, MeasureString("ids_center"));
            Values().AddDiameterRow(r);
            Values().AddRadiusRow(r);
            Values().AddPerimeterRow(r, MeasureString("ids_arclength"));
            Values().AddAngleRows(r);
        } else if (!IsPair()) {
            Values().AddCenterRow(r, MeasureString("ids_center"));
            Values().AddDiameterRow(r);
            Values().AddRadiusRow(r);
            Values().AddPerimeterRow(r, MeasureString("ids_perimeter"));
            Values().AddAreaRow(r);
        } else {
            CircleGeom a, b;
            bool ha = GetFirstCircle(&a), hb = GetSecondCircle(&b), both = ha && hb;
            double s = Site().GetUnitScale();
            auto pt = [&](bool ok, const CircleGeom& c) {
                return ok ? FormatWide(ValueFormat(1), c.cx / s, c.cy / s) : std::wstring(L"NA");
            };
            auto val = [&](bool ok, double v) { return ok ? circleF1(v) : std::wstring(L"NA"); };
            r->AddRow(IndexedLabel("ids_center", 1), pt(ha, a), ColPoint);
            r->AddRow(IndexedLabel("ids_center", 2), pt(hb, b), ColPoint);
            r->AddRow(IndexedLabel("ids_sheet3", 1), val(ha, 2 * a.r / s), ColDiameter);
            r->AddRow(IndexedLabel("ids_sheet3", 2), val(hb, 2 * b.r / s), ColDiameter);
            // The mean diameter is (2a + 2b) / 2, hence simply a + b: radii 3 and 5 at scale 1
            // give 8, and the mean radius below is 4. Mean rows appear only if both circles exist.
            if (both) r->AddRow(MeasureString("ids_avg"), circleF1((a.r + b.r) / s), ColMeanDiameter);
            r->AddRow(IndexedLabel("ids_radius", 1), val(ha, a.r / s), ColRadius);
            r->AddRow(IndexedLabel("ids_radius", 2), val(hb, b.r / s), ColRadius);
            if (both) r->AddRow(MeasureString("ids_avg"), circleF1((a.r + b.r) / (2 * s)), ColMeanRadius);
            r->AddRow(IndexedLabel("ids_perimeter", 1), val(ha, 2 * M_PI * a.r / s), ColLength);
            r->AddRow(IndexedLabel("ids_perimeter", 2), val(hb, 2 * M_PI * b.r / s), ColLength);
            if (both) r->AddRow(MeasureString("ids_avg"), circleF1(M_PI * (a.r + b.r) / s), ColMeanLength);
            r->AddRow(IndexedLabel("ids_sheet4", 1), val(ha, M_PI * a.r * a.r / (s * s)), ColArea);
            r->AddRow(IndexedLabel("ids_sheet4", 2), val(hb, M_PI * b.r * b.r / (s * s)), ColArea);
            // Averages the two areas and not the radii: 3 and 5 give 17 pi, about 53.41, where the
            // mean radius 4 would give 16 pi.
            if (both)
                r->AddRow(MeasureString("ids_avg"), circleF1(M_PI * (a.r * a.r + b.r * b.r) / (2 * s * s)),
                          ColMeanArea);
            Values().AddDistanceRow(r);
            if (subKind == ckTwo) {
                if (pointCount >= 4) {
                    AddSlopeRow(r, POINT{points[0].x - points2[0].x, points[0].y - points2[0].y});
                    Values().AddAngleRows(r);
                }
            } else if (both) {
                double dx = a.cx - b.cx, dy = a.cy - b.cy;
                // A level line is tested first, so it prints a plain zero, and a vertical one
                // prints NA instead of dividing by zero. The minus sign accounts for y growing
                // downward: dx = -10 and dy = 10 give slope 1.
                std::wstring v = dy == 0 ? circleF1(0.0) : dx == 0 ? std::wstring(L"NA") : circleF1(-dy / dx);
                r->AddRow(MeasureString("ids_slope"), v, ColSlope);
                Values().AddAngleRows(r);
            } else {
                r->AddRow(MeasureString("ids_slope"), L"NA", ColSlope);
                r->AddRow(MeasureString("ids_angle"), L"NA", ColAngle);
            }
        }
    }
    if (r->requestFlags & 2) {
        std::wstring fmt = CheckedFormatString("ids_pointname", L"d", L"Point %d");
        auto numbered = [&](int n, POINT p) { r->AddPoint(FormatWide(fmt.c_str(), n).c_str(), p); };
        switch (subKind) {
        case ckCenter:
            r->AddPoint(MeasureString("ids_center").c_str(), points[0]);
            r->AddPoint(MeasureString("ids_point").c_str(), points[1]);
            break;
        case ckDiameter:
            numbered(1, points[0]);
            numbered(2, points[1]);
            break;
        case ckAnnulus:
            if (pointCount >= 1) r->AddPoint(MeasureString("ids_center").c_str(), points[0]);
            if (pointCount >= 2) numbered(1, points[1]);
            if (pointCount >= 3) numbered(2, points[2]);
            break;
        case ckTwo: {
            // ckTwo leaves points[2] unused, so the four points are listed explicitly and numbered
            // without a gap.
            const POINT* order[4] = {&points[0], &points[1], &points2[0], &points2[1]};
            for (int i = 0; i < std::min(pointCount, 4); ++i) numbered(i + 1, *order[i]);
            break;
        }
        case ckTwo3P:
            for (int i = 0; i < std::min(pointCount, 6); ++i) numbered(i + 1, P(i));
            break;
        default:
            for (int i = 0; i < std::min(pointCount, 3); ++i) numbered(i + 1, points[i]);
            break;
        }
    }
    return true;
}

// The index is the row position from the point list above. It must be turned into a storage slot
// and must lie within the placed points.
bool Circle::SetPointFromProperty(int index, const POINT& edited, int)
{
    int target = -1;
    switch (subKind) {
    case ckCenter:
    case ckDiameter:
        if (index == 0 || index == 1) target = index;
        break;
    case ckTwo:
        if (index >= pointCount) return false;
        // Skips the unused slot 2: rows 0 and 1 stay as they are, while rows 2 and 3 become slots
        // 3 and 4.
        target = index < 2 ? index : index < 4 ? index + 1 : -1;
        break;
    default:
        if (index < 0 || index >= pointCount) return false;
        target = index < 6 ? index : -1;
        break;
    }
    if (target < 0) return false;
    POINT& p = P(target);
    // An unchanged point reports false, so no redraw or change notice follows.
    if (p.x == edited.x && p.y == edited.y) return false;
    Site().InvalidateView();
    p = edited;
    Site().NotifyChanged(LayerEventShapeGeometry);
    return true;
}

// The label mode item returns true even if the mode stays the same, because the item has been
// dealt with.
bool Circle::ApplyProperty(const PropertyItem* item)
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
    if (subKind == ckArc) return Style().ApplyPenItem(item, *this);
    // The brush is tried only when the pen did not take the item.
    return Style().ApplyPenItem(item, *this) || Style().ApplyBrushItem(item, *this);
}
