/*
 * Keeps a measuring shape built from straight lines: two parallel lines, two perpendicular ones,
 * or four lines forming two parallel pairs. The points are whole image pixels, line k runs from
 * points[2k] to points[2k + 1], and pointCount includes the point still being placed. The
 * constructor starts the first line, TrackCreatePoint moves the open point, and AddCreatePoint
 * fixes it and returns false once the shape is finished. Handle drags, moves and property edits
 * then restore the parallel or perpendicular relation, largely through ProjectOnParallel. Lengths,
 * angles, distances and the dimension line are worked out from the points on request, not stored.
 */
#include "measure/Line2.h"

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
// These numbers go into the stream as they are, and Read refuses anything above 3, so renumbering
// them would break saved records.
constexpr std::uint32_t l2Parallel = 0, l2Vertical4 = 1, l2Vertical3 = 2, l2Two = 3;

// Both perpendicular sub-kinds share one entry of KindStyles.
int line2StyleOf(std::uint32_t sub)
{
    return sub == l2Parallel ? StyleParallel : sub == l2Two ? StyleParallel4 : StyleVertical;
}

// s is pixels per unit, so the result is in units: (0,0) to (30,40) with s = 10 gives 3 and 4,
// hence 5. The cast comes before the subtraction so that distant points cannot overflow a LONG.
double line2Length(POINT a, POINT b, double s)
{
    double dx = std::abs(static_cast<double>(a.x) - b.x) / s, dy = std::abs(static_cast<double>(a.y) - b.y) / s;
    return std::sqrt(dx * dx + dy * dy);
}

// Distance between lines A and B in pixels (only A's direction is used); false for a
// line of zero length.
bool line2Distance(DPoint a1, DPoint a2, DPoint b1, DPoint b2, double* out)
{
    // A line without length has no direction, and the slope below would become 0 / 0.
    if ((a1.x == a2.x && a1.y == a2.y) || (b1.x == b2.x && b1.y == b2.y)) return false;
    // One vertical line is enough to enter here: both are taken as parallel, so the gap is the x
    // difference. Testing B as well catches pairs where rounding left just one of them exactly
    // vertical.
    if (a1.x == a2.x || b1.x == b2.x) {
        *out = std::fabs(b1.x - a1.x);
        return true;
    }
    if (a1.y == a2.y || b1.y == b2.y) {
        *out = std::fabs(b1.y - a1.y);
        return true;
    }
    // The two lines' crossings with the x axis are compared, and their gap is multiplied by the
    // sine of the slope angle. For A (0,0)-(10,10) and B through (10,0) the crossings are 0 and
    // 10, so the distance is 10 * 10 / 14.14 = 7.07.
    double dx = a1.x - a2.x, dy = a1.y - a2.y, k = dy / dx;
    *out = std::fabs((a1.x - a1.y / k) - (b1.x - b1.y / k)) * std::fabs(dy) / std::sqrt(dx * dx + dy * dy);
    return true;
}

DPoint line2D(POINT p) { return DPoint{static_cast<double>(p.x), static_cast<double>(p.y)}; }
} // namespace

// Gives the foot of the perpendicular from q on the line that passes through a and runs parallel
// to l1-l2. The order of arguments matters: the callers swap q and a to get a perpendicular line
// instead of a parallel one. If l1 equals l2, the direction counts as vertical.
POINT Line2::ProjectOnParallel(POINT q, POINT a, POINT l1, POINT l2)
{
    if (l1.x == l2.x) return POINT{a.x, q.y};
    if (l1.y == l2.y) return POINT{q.x, a.y};
    double m = (static_cast<double>(l2.y) - l1.y) / (static_cast<double>(l2.x) - l1.x);
    // u is where the perpendicular through q, with slope -1/m, meets the y axis; x is where it
    // crosses the parallel through a. With q (10,0), a (0,0) and m = 1, u is 10 and the foot is
    // (5,5).
    double u = q.x / m + q.y;
    double x = (u - (a.y - a.x * m)) / (1 / m + m);
    double y = u - x / m;
    return POINT{RoundHalf(x), RoundHalf(y)};
}

// Tells whether pb and pd lie on the same side of the line pa-pc, in which case pa belongs with pc
// and pb with pd. False means the two lines were drawn in opposite directions. An end lying on
// that line makes the product 0 and counts as the same side.
bool Line2::PairEnds(POINT pa, POINT pb, POINT pc, POINT pd)
{
    double prod;
    // The slope f below divides by this x difference, so a vertical pa-pc is compared by x alone.
    // For pa.x = 0, pb.x = 10 and pd.x = -10 the product is -100, so the ends are crossed.
    if (pa.x == pc.x) {
        prod = (static_cast<double>(pb.x) - pa.x) * (static_cast<double>(pd.x) - pa.x);
    } else if (pa.y == pc.y) {
        prod = (static_cast<double>(pb.y) - pa.y) * (static_cast<double>(pd.y) - pa.y);
    } else {
        double f = (static_cast<double>(pc.y) - pa.y) / (static_cast<double>(pc.x) - pa.x);
        double c = pa.y - pa.x * f;
        prod = (pd.y - (f * pd.x + c)) * (pb.y - (f * pb.x + c));
    }
    return prod >= 0;
}

// Clone starts from this constructor and then overwrites the fields; just the pen of the centre
// and dimension parts gets a default here.
Line2::Line2() : Shape(8)
{
    bPenX = KindStyles[StyleParallel].blogpenx;
    logpenX = KindStyles[StyleParallel].logpenx;
}

Line2::Line2(Line2SubKind kind, POINT at)
    : Shape(8, RECT{at.x, at.y, at.x, at.y}), subKind(static_cast<std::uint32_t>(kind))
{
    const KindStyle& k = KindStyles[line2StyleOf(subKind)];
    Label().mode = k.label;
    Style().logpen.lopnStyle = k.logpen.lopnStyle;
    Style().logpen.lopnWidth.x = k.logpen.lopnWidth.x;
    Style().logpen.lopnColor = k.logpen.lopnColor;
    bPenX = k.blogpenx;
    logpenX = k.logpenx;
    // Point 1 starts on top of point 0 and is the open point that follows the pointer, which is
    // why the count is already 2.
    points[0] = points[1] = at;
    pointCount = 2;
}

Line2::~Line2() { DetachShapeFromTools(this); }

// The kind reported outside differs from subKind: both perpendicular forms report 9, and the
// four-line form 14, although the base class was built with 8.
int Line2::GetKind() const
{
    switch (subKind) {
    case l2Parallel:
        return 8;
    case l2Two:
        return 14;
    default:
        return 9;
    }
}

void Line2::GetInfo(ShapeInfo* info)
{
    // The kind stays -1 until the shape has its full number of points, so an unfinished shape
    // hands out its name and no geometry.
    info->kind = -1;
    if (pointCount != CompleteCount()) {
        GetName(info->name);
        return;
    }
    info->kind = GetKind();
    // The coordinates come first and the count follows directly, so its place depends on the
    // shape: ints[8] for four points, ints[16] for eight. The rest stays zero.
    std::int32_t ints[18] = {};
    int n = CompleteCount();
    for (int i = 0; i < n; ++i) ints[2 * i] = points[i].x, ints[2 * i + 1] = points[i].y;
    ints[2 * n] = n;
    static_assert(sizeof(ints) <= sizeof(info->geometry));
    std::memcpy(&info->geometry, ints, sizeof(ints));
    GetName(info->name);
}

bool Line2::IsNameShown() { return false; }
bool Line2::IsLabelCombined() { return false; }
void Line2::ResetLabelRects() { valueRect = RECT{}; }

// Point 3 of l2Vertical3 is derived: the foot of the perpendicular from point 2 on the first line.
// Whatever changes points 0 to 2 has to call this afterwards.
void Line2::computeFoot() { points[3] = ProjectOnParallel(points[2], points[0], points[0], points[1]); }

// ---- creation ----

void Line2::TrackCreatePoint(POINT p, int flags)
{
    // While the first line is open, Ctrl keeps it horizontal and Shift vertical; Ctrl wins if both
    // are down. AddCreatePoint repeats the rule so that the click lands where the preview was.
    if (pointCount == 2) {
        if (flags & MK_CONTROL)
            p.y = points[0].y;
        else if (flags & MK_SHIFT)
            p.x = points[0].x;
    }
    // With three points the four-point sub-kinds ignore pointer moves, since the next click places
    // point 2 itself. l2Vertical3 has nothing open at four points because its foot is computed.
    bool follows = subKind == l2Two ? (pointCount >= 2 && pointCount <= 8)
                                    : (pointCount == 2 || (pointCount == 4 && subKind != l2Vertical3));
    if (!follows) return;
    POINT& cur = points[pointCount - 1];
    // Bit 0x1000 forces the update even if the pointer gives the same point again.
    if (cur.x == p.x && cur.y == p.y && !(flags & 0x1000)) return;
    Site().InvalidateView();
    cur = p;
    // With a horizontal first line, point 2 at (4,3) and the pointer at (7,9), the perpendicular
    // form puts point 3 at (4,9) and the parallel form at (7,3).
    if (pointCount == 4) {
        if (subKind == l2Vertical4)
            points[3] = ProjectOnParallel(points[2], points[3], points[0], points[1]);
        else
            points[3] = ProjectOnParallel(points[3], points[2], points[0], points[1]);
    } else if (subKind == l2Two && pointCount == 6) {
        points[5] = ProjectOnParallel(points[5], points[4], points[0], points[1]);
    } else if (subKind == l2Two && pointCount == 8) {
        points[7] = ProjectOnParallel(points[7], points[6], points[0], points[1]);
    }
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Fixes the open point and opens the next one. True asks for further clicks; false means that no
// more points are expected.
bool Line2::AddCreatePoint(POINT p, int flags)
{
    if (pointCount == 2) {
        if (flags & MK_CONTROL)
            p.y = points[0].y;
        else if (flags & MK_SHIFT)
            p.x = points[0].x;
    }
    if (subKind == l2Two) {
        if (pointCount >= 2 && pointCount <= 7) {
            // The click fixes the open point and starts the next one at the same place. With a
            // count of 4 it fixes points[3] and opens points[4], and the count becomes 5.
            int fixed = pointCount - 1;
            points[fixed] = p;
            points[pointCount] = p;
            ++pointCount;
            // An odd index from 3 on is the second end of a line, so it is pulled onto the
            // parallel of the first line through its own start.
            if (fixed >= 3 && (fixed & 1))
                points[fixed] = ProjectOnParallel(points[fixed], points[fixed - 1], points[0], points[1]);
            if (pointCount == 8) points[7] = ProjectOnParallel(points[7], points[6], points[0], points[1]);
            return true;
        }
        if (pointCount == 8) {
            points[7] = ProjectOnParallel(p, points[6], points[0], points[1]);
            return false;
        }
        return false;
    }
    switch (pointCount) {
    case 2:
        points[1] = points[2] = p;
        pointCount = 3;
        return true;
    case 3:
        points[2] = points[3] = p;
        pointCount = 4;
        // The third click finishes this form: the fourth point is the computed foot and needs no
        // click of its own.
        if (subKind == l2Vertical3) {
            computeFoot();
            Site().NotifyChanged(LayerEventShapeGeometry);
            return false;
        }
        return true;
    case 4:
        points[3] = p;
        if (subKind == l2Vertical4)
            points[3] = ProjectOnParallel(points[2], points[3], points[0], points[1]);
        else
            points[3] = ProjectOnParallel(points[3], points[2], points[0], points[1]);
        return false;
    default:
        return false;
    }
}

// ---- handles ----

int Line2::GetHandleCount() { return pointCount; }

void Line2::GetHandlePoint(DPoint* out, int index)
{
    // Handles count from 1 and points from 0. The check covers the array bounds, not pointCount,
    // so callers stay within GetHandleCount.
    if (index < 1 || index > 8) {
        *out = {-1, -1};
        return;
    }
    *out = line2D(points[index - 1]);
}

void Line2::BeginHandleDrag(std::intptr_t, std::intptr_t flags)
{
    // Ctrl has to be down at the start of the drag for its special effect, because the copy that
    // MoveHandleTo works from is taken here.
    dragWithCtrl = (flags & MK_CONTROL) != 0;
    if (dragWithCtrl) std::copy(points, points + 8, dragCopy);
}

// Moves one point and repairs the others so that the lines stay parallel or perpendicular. Without
// Ctrl the dragged line keeps its direction; with Ctrl it turns, and the other lines turn with it.
// In l2Vertical3 Ctrl makes no difference.
void Line2::MoveHandleTo(int handle, int x, int y, int flags)
{
    if (handle < 1 || handle > 8) return;
    if (subKind != l2Two && handle > 4) return;
    // std::clamp needs its lower bound not to exceed the upper one, hence the normalized
    // rectangle. The right and bottom edges count as allowed positions.
    RECT img = NormalizedRect(Site().GetImageRect());
    POINT p{std::clamp<LONG>(x, img.left, img.right), std::clamp<LONG>(y, img.top, img.bottom)};
    int i = handle - 1;
    if (points[i].x == p.x && points[i].y == p.y) return;
    bool ctrl = (flags & MK_CONTROL) && dragWithCtrl;
    Site().InvalidateView();
    if (subKind == l2Two) {
        if (!ctrl) {
            // Flipping the lowest bit gives the other end of the same line: 0 and 1, 2 and 3, and
            // so on. The direction is taken from a different line, so the dragged one can change
            // in length but not turn.
            int partner = i ^ 1;
            POINT r1 = i < 2 ? points[2] : points[0], r2 = i < 2 ? points[3] : points[1];
            points[i] = ProjectOnParallel(p, points[partner], r1, r2);
        } else {
            // Each step starts again from the points saved at the start of the drag, so rounding
            // from earlier steps does not add up.
            std::copy(dragCopy, dragCopy + 8, points);
            points[i] = p;
            int line = i / 2;
            POINT d1 = points[2 * line], d2 = points[2 * line + 1];
            for (int k = 0; k < 4; ++k) {
                if (k == line) continue;
                // The other lines pivot on the end opposite in role to the dragged one. Dragging
                // point 3 keeps points 0, 4 and 6 and recomputes 1, 5 and 7.
                int kept = (i & 1) ? 2 * k : 2 * k + 1;
                int moved = kept ^ 1;
                points[moved] = ProjectOnParallel(points[moved], points[kept], d1, d2);
            }
        }
    } else if (subKind == l2Vertical3) {
        if (handle <= 3) {
            points[i] = p;
            computeFoot();
        } else {
            // The foot can only slide along the first line, and point 2 moves by the same amount,
            // which keeps the perpendicular's length and direction.
            POINT foot = ProjectOnParallel(p, points[0], points[0], points[1]);
            POINT delta{foot.x - points[3].x, foot.y - points[3].y};
            points[3] = foot;
            points[2].x += delta.x;
            points[2].y += delta.y;
        }
    } else {
        // Maps each end to the end with the same role on the other line, so that with Ctrl point 0
        // or 1 adjusts point 2 or 3, and the reverse.
        static const int corresponding[4] = {2, 3, 0, 1};
        int partner = i ^ 1;
        int otherA = i < 2 ? 2 : 0, otherB = otherA + 1;
        points[i] = p;
        // The parallel form drops the pointer onto the line's own direction. The perpendicular
        // form instead drops the fixed end onto the other line's direction through the pointer, so
        // the dragged line stays at a right angle.
        if (!ctrl) {
            if (subKind == l2Parallel)
                points[i] = ProjectOnParallel(p, points[partner], points[otherA], points[otherB]);
            else
                points[i] = ProjectOnParallel(points[partner], p, points[otherA], points[otherB]);
        } else {
            // The matching end is reset to its saved place and then projected again, so the second
            // line turns about its other end to follow the dragged line.
            int c = corresponding[i], cp = c ^ 1;
            points[c] = dragCopy[c];
            POINT l1 = points[i < 2 ? 0 : 2], l2 = points[i < 2 ? 1 : 3];
            if (subKind == l2Parallel)
                points[c] = ProjectOnParallel(points[c], points[cp], l1, l2);
            else
                points[c] = ProjectOnParallel(points[cp], points[c], l1, l2);
        }
    }
    Site().NotifyChanged(LayerEventShapeGeometry);
    Site().InvalidateView();
}

// ---- moves ----

bool Line2::ClampPointsOffset(const int* idx, int count, POINT* offset) const
{
    RECT img = Site().GetImageRect();
    int all = subKind == l2Two ? std::clamp(pointCount, 0, 8) : std::clamp(pointCount, 0, 4);
    // If a point of the shape already lies outside the image, the offset is passed on unlimited;
    // the result then just says whether there is anything to move.
    for (int i = 0; i < all; ++i)
        if (!PointInRectInclusive(points[i], img)) return offset->x != 0 || offset->y != 0;
    POINT sel[8];
    for (int i = 0; i < count; ++i) sel[i] = points[idx[i]];
    return ::ClampPointsOffset(sel, count, img, offset);
}

// Limits a move of the whole shape to the image. The foot of l2Vertical3 is left out because it is
// derived, and with three points in the other four-point forms the unplaced third one does not
// count.
bool Line2::ClampOffset(POINT* offset)
{
    int n;
    if (subKind == l2Two)
        n = std::clamp(pointCount, 0, 8);
    else if (subKind == l2Vertical3)
        n = std::clamp(pointCount, 0, 3);
    else
        n = pointCount == 3 ? 2 : std::clamp(pointCount, 0, 4);
    return ::ClampPointsOffset(points, n, Site().GetImageRect(), offset);
}

void Line2::MoveBy(int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    POINT off{dx, dy};
    if (!ClampOffset(&off)) return;
    Site().InvalidateView();
    int n = std::clamp(pointCount, 0, subKind == l2Two ? 8 : 4);
    for (int i = 0; i < n; ++i) points[i].x += off.x, points[i].y += off.y;
    if (subKind == l2Vertical3 && pointCount >= 4) computeFoot();
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// The part numbers are those HitTestPart returns: 0 to 3 for single lines, 10 and 11 for the first
// and second pair, which are points 0-3 and 4-7.
void Line2::MovePartBy(int dx, int dy, int part)
{
    if (dx == 0 && dy == 0) return;
    int idx[4], n = 0;
    if (subKind == l2Two) {
        if (part >= 0 && part <= 3) {
            idx[n++] = 2 * part, idx[n++] = 2 * part + 1;
        } else if (part == 10 || part == 11) {
            int first = part == 10 ? 0 : 4;
            for (int i = 0; i < 4; ++i) idx[n++] = first + i;
        } else {
            return;
        }
        // A part with points that are not placed yet cannot be moved.
        for (int i = 0; i < n; ++i)
            if (idx[i] >= pointCount) return;
    } else {
        if (part == 0)
            idx[n++] = 0, idx[n++] = 1;
        else if (part == 1 && pointCount >= 4)
            idx[n++] = 2, idx[n++] = 3;
        else
            return;
    }
    POINT off{dx, dy};
    ClampPointsOffset(idx, n, &off);
    if (off.x == 0 && off.y == 0) return;
    Site().InvalidateView();
    for (int i = 0; i < n; ++i) points[idx[i]].x += off.x, points[idx[i]].y += off.y;
    // Moving the first line leaves point 2 in place, so the foot has to be found again on the
    // line's new position.
    if (subKind == l2Vertical3 && pointCount >= 4) computeFoot();
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
}

// Label 0 is left to the base class and label 1 is the value. valueOffset has two meanings: image
// pixels along the dimension line in mode 4 of the parallel forms, and client pixels for the value
// text otherwise.
void Line2::MoveLabelBy(int dx, int dy, int labelIndex)
{
    if (labelIndex == 0) {
        Shape::MoveLabelBy(dx, dy, 0);
        return;
    }
    if (labelIndex != 1) return;
    if ((subKind == l2Parallel || subKind == l2Two) && Label().mode == 4) {
        Site().InvalidateView();
        valueOffset.x += dx;
        valueOffset.y += dy;
        Site().InvalidateView();
        return;
    }
    CLayerSet* set = Site().GetLayerSet();
    // valueRect is in client coordinates, so the image rectangle is converted before limiting the
    // move. While no value rectangle is set there is nothing to move.
    if (IsRectEmpty(valueRect) || !set) return;
    RECT limits = set->imageRect;
    set->ImageToClientRect(limits);
    POINT off{dx, dy};
    if (!ClampOffsetInRect(&off, valueRect, limits)) return;
    Site().InvalidateView();
    valueOffset.x += off.x;
    valueOffset.y += off.y;
    Site().InvalidateView();
}

// The amounts are subtracted, as when the origin moves: Offset(10, 0) turns x = 25 into 15.
void Line2::Offset(int dx, int dy)
{
    for (auto& p : points) p.x -= dx, p.y -= dy;
}

// ---- hit tests ----

bool Line2::hitLine(int k, POINT p) const
{
    return Site().HitTests().Segment(RECT{points[2 * k].x, points[2 * k].y, points[2 * k + 1].x, points[2 * k + 1].y},
                                     p);
}

// Averages the ends of a pair's two lines; pair 0 is points 0-3 and pair 1 points 4-7. PairEnds
// picks which ends belong together. Lines (0,0)-(10,0) and (10,4)-(0,4) give (0,2)-(10,2), whereas
// joining them in stored order would shrink both ends to (5,2).
void Line2::centreLine(int pair, DPoint* a, DPoint* b) const
{
    int f = pair * 4;
    bool straight = PairEnds(points[f], points[f + 1], points[f + 2], points[f + 3]);
    POINT pa = points[f], pb = points[f + 1];
    POINT qa = straight ? points[f + 2] : points[f + 3], qb = straight ? points[f + 3] : points[f + 2];
    *a = {(static_cast<double>(pa.x) + qa.x) / 2, (static_cast<double>(pa.y) + qa.y) / 2};
    *b = {(static_cast<double>(pb.x) + qb.x) / 2, (static_cast<double>(pb.y) + qb.y) / 2};
}

bool Line2::HitTest(POINT p)
{
    if (subKind == l2Two) {
        for (int k = 0; k < 4; ++k)
            if (pointCount >= 2 * k + 2 && hitLine(k, p)) return true;
        // The centre lines can be hit just when bPenX is on, and each one needs all four points of
        // its pair.
        if (bPenX) {
            DPoint a, b;
            if (pointCount > 3) {
                centreLine(0, &a, &b);
                if (Site().HitTests().SegmentD(a.x, a.y, b.x, b.y, p)) return true;
            }
            if (pointCount > 7) {
                centreLine(1, &a, &b);
                if (Site().HitTests().SegmentD(a.x, a.y, b.x, b.y, p)) return true;
            }
        }
        return false;
    }
    if (pointCount != 3 && pointCount != 4) return false;
    if (pointCount == 4 && hitLine(1, p)) return true;
    return hitLine(0, p);
}

// Returns the part that MovePartBy understands, or -1. Single lines are tested before centre
// lines, so a line wins where they overlap.
int Line2::HitTestPart(POINT p)
{
    if (subKind == l2Two) {
        for (int k = 0; k < 4; ++k)
            if (pointCount >= 2 * k + 2 && hitLine(k, p)) return k;
        if (bPenX) {
            DPoint a, b;
            if (pointCount > 3) {
                centreLine(0, &a, &b);
                if (Site().HitTests().SegmentD(a.x, a.y, b.x, b.y, p)) return 10;
            }
            if (pointCount > 7) {
                centreLine(1, &a, &b);
                if (Site().HitTests().SegmentD(a.x, a.y, b.x, b.y, p)) return 11;
            }
        }
        return -1;
    }
    if (pointCount != 3 && pointCount != 4) return -1;
    if (hitLine(0, p)) return 0;
    // The perpendicular of l2Vertical3 is not a part of its own: HitTest accepts a hit there, but
    // the part is -1.
    if (subKind != l2Vertical3 && pointCount == 4 && hitLine(1, p)) return 1;
    return -1;
}

// Tests whether points lie inside the rectangle, not whether a line crosses it: a line passing
// through with its ends outside does not count.
bool Line2::IntersectsRect(const RECT& rect)
{
    if (subKind == l2Two) {
        for (int i = 0; i < std::clamp(pointCount, 0, 8); ++i)
            if (!PointInRectInclusive(points[i], rect)) return false;
        return true;
    }
    if (pointCount > 4) return false;
    if (pointCount < 2) return true;
    if (!PointInRectInclusive(points[0], rect) || !PointInRectInclusive(points[1], rect)) return false;
    if (pointCount == 4) {
        if (!PointInRectInclusive(points[2], rect)) return false;
        if (subKind == l2Vertical4 && !PointInRectInclusive(points[3], rect)) return false;
    }
    return true;
}

// Tries the dimension line, then the value rectangle, and then the base class's label. The first
// two report label 1, which MoveLabelBy takes as the value.
bool Line2::HitTestLabel(POINT client, int* labelIndex)
{
    if ((subKind == l2Parallel || subKind == l2Two) && Label().mode == 4) {
        POINT s, e;
        bool used;
        if (DimensionLine(&s, &e, &used)) {
            int n, d, ox = 0, oy = 0;
            Site().GetZoom(&n, &d);
            if (CShapeSelection* sel = Site().GetSelection()) ox = sel->originX, oy = sel->originY;
            // The dimension line is scaled by the zoom and the origin is taken off the client
            // point, so both are in zoomed image pixels. At zoom 2/1 an image x of 100 is compared
            // as 200.
            double z = static_cast<double>(n) / d;
            double x1 = s.x * z, y1 = s.y * z, x2 = e.x * z, y2 = e.y * z;
            double px = client.x - ox, py = client.y - oy, dist;
            if (x1 == x2)
                dist = std::fabs(px - x1);
            else if (y1 == y2)
                dist = std::fabs(py - y1);
            else
                dist = PointToLineDistance(px, py, x1, y1, x2, y2);
            if (dist < HitTolerance) {
                if (labelIndex) *labelIndex = 1;
                return true;
            }
        }
    }
    if (!IsRectEmpty(valueRect) && client.x >= valueRect.left && client.x < valueRect.right &&
        client.y >= valueRect.top && client.y < valueRect.bottom) {
        if (labelIndex) *labelIndex = 1;
        return true;
    }
    return Shape::HitTestLabel(client, labelIndex);
}

// The foot of point 2 on the first line, as ProjectOnParallel would find it but without rounding,
// for the foot row of the results. It may lie beyond the line's ends.
DPoint Line2::CrossingPoint() const
{
    if (points[0].x == points[1].x) return DPoint{static_cast<double>(points[0].x), static_cast<double>(points[2].y)};
    if (points[0].y == points[1].y) return DPoint{static_cast<double>(points[2].x), static_cast<double>(points[0].y)};
    double m = (static_cast<double>(points[1].y) - points[0].y) / (static_cast<double>(points[1].x) - points[0].x);
    double u = points[2].x / m + points[2].y;
    double x = (u - (points[0].y - points[0].x * m)) / (1 / m + m);
    return DPoint{x, u - x / m};
}

// Finds the dimension line between two parallel lines, or between the two centre lines: s lies on
// the first and e is its foot on the second. False for the perpendicular forms and while points
// are missing.
bool Line2::DimensionLine(POINT* s, POINT* e, bool* offsetUsed) const
{
    DPoint ta, tb, ra, rb;
    POINT S;
    if (subKind == l2Parallel && pointCount >= 4) {
        ta = line2D(points[2]), tb = line2D(points[3]);
        ra = line2D(points[0]), rb = line2D(points[1]);
        S = POINT{(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
    } else if (subKind == l2Two && pointCount >= 8) {
        centreLine(1, &ta, &tb);
        centreLine(0, &ra, &rb);
        // Integer halves, as the ends are stored.
        ta = {std::trunc(ta.x), std::trunc(ta.y)}, tb = {std::trunc(tb.x), std::trunc(tb.y)};
        ra = {std::trunc(ra.x), std::trunc(ra.y)}, rb = {std::trunc(rb.x), std::trunc(rb.y)};
        S = POINT{(points[0].x + points[1].x + points[2].x + points[3].x) / 4,
                  (points[0].y + points[1].y + points[2].y + points[3].y) / 4};
    } else {
        return false;
    }
    *offsetUsed = valueOffset.x != 0 || valueOffset.y != 0;
    // The start slides along its line, so one part of the offset is used and the other coordinate
    // follows. On (0,0)-(100,50) with S at (50,25), an offset of x = 20 gives x = 70 and y = 35.
    if (*offsetUsed) {
        if (ra.x == rb.x) {
            S.y += valueOffset.y;
        } else {
            S.x += valueOffset.x;
            S.y = RoundHalf((rb.y - ra.y) * (S.x - ra.x) / (rb.x - ra.x)) + static_cast<LONG>(ra.y);
        }
    }
    // The end is the foot of S on the second line. The exact vertical and horizontal cases need no
    // projection and no rounding.
    POINT E;
    if (ta.x == tb.x)
        E = POINT{static_cast<LONG>(ta.x), S.y};
    else if (ta.y == tb.y)
        E = POINT{S.x, static_cast<LONG>(ta.y)};
    else
        E = ProjectOnParallel(S, POINT{static_cast<LONG>(ta.x), static_cast<LONG>(ta.y)},
                              POINT{static_cast<LONG>(ta.x), static_cast<LONG>(ta.y)},
                              POINT{static_cast<LONG>(tb.x), static_cast<LONG>(tb.y)});
    *s = S;
    *e = E;
    return true;
}

// ---- stream ----

Shape* Line2::Clone(CLayer* layer)
{
    // CopyFrom is given the whole shape, and the fields of this class are then set one by one, so
    // a new field has to be added here as well as in Write and Read. With a null layer the copy is
    // returned without being put into one.
    auto* c = new Line2();
    c->CopyFrom(*this);
    c->subKind = subKind;
    c->pointCount = pointCount;
    std::copy(points, points + 8, c->points);
    c->bPenX = bPenX;
    c->logpenX = logpenX;
    c->valueOffset = valueOffset;
    if (layer) layer->AddShape(c);
    return c;
}

// All eight points are written whatever the count, so each record has the same length. The order
// of the fields has to match Read.
bool Line2::Write(StreamWriter& out, int ox, int oy)
{
    Shape::Write(out, ox, oy);
    out.u32(subKind);
    out.i32(pointCount);
    WritePoints(out, points, ox, oy, 8, false);
    out.i32(bPenX);
    out.u32(logpenX.lopnStyle);
    out.i32(logpenX.lopnWidth.x);
    out.i32(logpenX.lopnWidth.y);
    out.u32(logpenX.lopnColor);
    out.i32(valueOffset.x);
    out.i32(valueOffset.y);
    return true;
}

// Reads into locals and assigns them at the end, so a refused record leaves this class's own
// fields as they were, though the base part has been read by then. Records below version 2 hold
// four points and no second pen; the value offset comes with version 4.
bool Line2::Read(StreamReader& in, int recordSize, int version)
{
    if (!Shape::Read(in, recordSize, version)) return false;
    std::uint32_t sub = in.u32();
    std::int32_t count = in.i32();
    POINT p[8]{};
    for (int i = 0; i < 4; ++i) p[i] = ReadFilePoint(in);
    if (!in.ok() || sub > 3) return false;
    // The count indexes the point array: outside the sub-kind's range the record is refused.
    if (count < 0 || count > (sub == l2Two ? 8 : 4)) return false;
    // Older records lack these fields, so the pen the object already has stays in force.
    std::int32_t penX = bPenX;
    LOGPEN lpX = logpenX;
    POINT off{};
    if (version >= 2) {
        for (int i = 4; i < 8; ++i) p[i] = ReadFilePoint(in);
        penX = in.i32();
        lpX.lopnStyle = in.u32();
        lpX.lopnWidth = ReadFilePoint(in);
        lpX.lopnColor = in.u32();
    }
    if (version >= 4) off = ReadFilePoint(in);
    if (!in.ok()) return false;
    subKind = sub;
    pointCount = count;
    std::copy(p, p + 8, points);
    bPenX = penX;
    logpenX = lpX;
    valueOffset = off;
    return true;
}

// The 100 bytes are sub-kind 4, count 4, eight points 64, bPenX 4, pen 16 and offset 8. This has
// to change along with Write.
int Line2::GetStreamSize() { return CommonPartSize + 100; }

// ---- values ----

int Line2::GetPoints(DPoint* out)
{
    // Dividing by the scale turns pixels into units. The four-line form gives the ends of its two
    // centre lines instead of its eight points, and nothing until it is complete.
    double s = Site().GetUnitScale();
    if (subKind == l2Two) {
        if (pointCount < 8) return 0;
        DPoint a, b;
        centreLine(0, &a, &b);
        out[0] = {a.x / s, a.y / s}, out[1] = {b.x / s, b.y / s};
        centreLine(1, &a, &b);
        out[2] = {a.x / s, a.y / s}, out[3] = {b.x / s, b.y / s};
        return 4;
    }
    int n = std::clamp(pointCount, 0, 4);
    for (int i = 0; i < n; ++i) out[i] = {points[i].x / s, points[i].y / s};
    return pointCount;
}

// Here the perimeter is the length of one line: the first line, or in l2Vertical3 the
// perpendicular from point 2 to its foot. The four-line form has none.
bool Line2::GetPerimeter(double* out)
{
    double s = Site().GetUnitScale();
    if ((subKind == l2Parallel || subKind == l2Vertical4) && pointCount >= 2) {
        *out = line2Length(points[0], points[1], s);
        return true;
    }
    if (subKind == l2Vertical3 && pointCount == 4) {
        *out = line2Length(points[2], points[3], s);
        return true;
    }
    return false;
}

// l2Vertical3 is left out because GetPerimeter already gives the length of its second line.
bool Line2::GetSecondLength(double* out)
{
    if ((subKind != l2Parallel && subKind != l2Vertical4) || pointCount != 4) return false;
    *out = line2Length(points[2], points[3], Site().GetUnitScale());
    return true;
}

bool Line2::GetAngle(double* out)
{
    if (pointCount < 2) return false;
    *out = LineInclination(points[0], points[1]);
    return true;
}

// Given for the perpendicular forms; in the parallel ones the second line has the direction of the
// first.
bool Line2::GetSecondAngle(double* out)
{
    if ((subKind != l2Vertical4 && subKind != l2Vertical3) || pointCount != 4) return false;
    *out = LineInclination(points[2], points[3]);
    return true;
}

// Key point A is the free point 2 and key point B, below, its foot on the first line, both in
// units.
bool Line2::GetKeyPointA(DPoint* out)
{
    if (subKind != l2Vertical3 || pointCount != 4) return false;
    double s = Site().GetUnitScale();
    *out = {points[2].x / s, points[2].y / s};
    return true;
}

bool Line2::GetKeyPointB(DPoint* out)
{
    if (subKind != l2Vertical3 || pointCount != 4) return false;
    double s = Site().GetUnitScale();
    *out = {points[3].x / s, points[3].y / s};
    return true;
}

bool Line2::GetDistance(double* out)
{
    double d;
    if (subKind == l2Parallel && pointCount >= 4) {
        if (!line2Distance(line2D(points[0]), line2D(points[1]), line2D(points[2]), line2D(points[3]), &d))
            return false;
    } else if (subKind == l2Two && pointCount >= 8) {
        DPoint a1, a2, b1, b2;
        centreLine(0, &a1, &a2);
        centreLine(1, &b1, &b2);
        // On the sums of paired ends, halved afterwards.
        auto twice = [](DPoint p) { return DPoint{2 * p.x, 2 * p.y}; };
        // Doubled ends are whole numbers, and the distance doubles with them. Vertical centre
        // lines at 10.5 and 20 become 21 and 40, and 19 halved is 9.5.
        if (!line2Distance(twice(a1), twice(a2), twice(b1), twice(b2), &d)) return false;
        d /= 2;
    } else {
        return false;
    }
    *out = d / Site().GetUnitScale();
    return true;
}

// Each bit of requestFlags asks for one group on its own: 1 the properties, 4 the measured values,
// 2 the points. Property numbers 12 to 15 have to agree with the cases in ApplyProperty.
bool Line2::AddResultRows(MeasureResults* r)
{
    const KindStyle& k = KindStyles[line2StyleOf(subKind)];
    if (r->requestFlags & 1) {
        r->AddPropertyText(23, ShortenText(U16ToWide(Label().name, 64), false));
        Label().AddModeItem(r, GetKind());
        Style().AddPenItems(r, k.logpenx.lopnColor);
        r->AddPropertyValue(12, bPenX);
        r->AddPropertyTriple(13, logpenX.lopnWidth.x, 0, 8);
        r->AddPropertyPair(14, static_cast<std::int32_t>(logpenX.lopnColor),
                           static_cast<std::int32_t>(k.logpenx.lopnColor));
        r->AddPropertyTriple(15, static_cast<std::int32_t>(logpenX.lopnStyle), 0, 4);
    }
    if (r->requestFlags & 4) {
        if (subKind == l2Vertical4 && pointCount == 4)
            Values().AddPointRow(r, MeasureString("ids_foot"), CrossingPoint());
        if (subKind != l2Two) Values().AddPerimeterRow(r, MeasureString("ids_sheet5"));
        if ((subKind == l2Vertical4 || subKind == l2Vertical3) && pointCount == 4) {
            auto slope = [](POINT a, POINT b, bool* na) {
                *na = a.x == b.x;
                if (a.y == b.y) return 0.0;
                // Image y grows downwards, so the sign is turned to make a line rising to the
                // right positive: (0,10) to (10,0) gives 1. For a vertical line the quotient is
                // infinite, but the na flag makes the caller print NA instead.
                return -(static_cast<double>(a.y) - b.y) / (static_cast<double>(a.x) - b.x);
            };
            bool na1, na2;
            double s1 = slope(points[0], points[1], &na1), s2 = slope(points[2], points[3], &na2);
            std::wstring v = na1 ? std::wstring(L"NA, ") : FormatWide(ValueFormat(3), s1);
            v += na2 ? std::wstring(L"NA") : FormatWide(ValueFormat(0), s2);
            r->AddRow(MeasureString("ids_slope"), v, ColSlope);
        } else if (pointCount >= 2) {
            AddSlopeRow(r, POINT{points[0].x - points[1].x, points[0].y - points[1].y});
        }
        Values().AddAngleRows(r);
        if (subKind == l2Parallel || subKind == l2Two) Values().AddDistanceRow(r);
    }
    if (r->requestFlags & 2) {
        if (subKind == l2Two) {
            for (int n = 1; n <= 4; ++n) {
                // Only lines with both ends present are listed, so an unfinished shape shows its
                // first lines.
                if (pointCount < 2 * n) break;
                r->AddPoint(IndexedLabel("ids_sheet7", n).c_str(), points[2 * n - 2]);
                r->AddPoint(IndexedLabel("ids_sheet8", n).c_str(), points[2 * n - 1]);
            }
        } else {
            if (pointCount >= 1) r->AddPoint(IndexedLabel("ids_sheet7", 1).c_str(), points[0]);
            if (pointCount >= 2) r->AddPoint(IndexedLabel("ids_sheet8", 1).c_str(), points[1]);
            if (pointCount >= 3) r->AddPoint(IndexedLabel("ids_sheet7", 2).c_str(), points[2]);
            if (pointCount >= 4)
                r->AddPoint(subKind == l2Vertical3 ? MeasureString("ids_foot").c_str()
                                                   : IndexedLabel("ids_sheet8", 2).c_str(),
                            points[3]);
        }
    }
    return true;
}

// Takes one coordinate of edited, chosen by axis, and adjusts the shape to keep its right or
// parallel angles. An unchanged value returns true without a redraw; an unfinished shape or a bad
// index returns false.
bool Line2::SetPointFromProperty(int index, const POINT& edited, int axis)
{
    if (pointCount != CompleteCount() || index < 0 || index >= pointCount) return false;
    bool isX = axis == 'X' || axis == 'x';
    POINT& p = points[index];
    if (isX ? edited.x == p.x : edited.y == p.y) return true;
    Site().InvalidateView();
    if (subKind == l2Vertical3) {
        if (index <= 2) {
            if (isX)
                p.x = edited.x;
            else
                p.y = edited.y;
            computeFoot();
        } else {
            POINT a = points[0], b = points[1];
            POINT foot = points[3];
            // An edited foot has to stay on the first line, so the other coordinate follows from
            // the slope: on (0,0)-(100,50), x = 40 gives (40,20). On a horizontal or vertical
            // line, an edit that would leave the line has no effect.
            if (a.x != b.x && a.y != b.y) {
                double m = (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x);
                if (isX)
                    foot = POINT{edited.x, RoundHalf(a.y + m * (edited.x - a.x))};
                else
                    foot = POINT{RoundHalf(a.x + (edited.y - a.y) / m), edited.y};
            } else if (a.y == b.y) {
                if (isX) foot = POINT{edited.x, a.y};
            } else {
                if (!isX) foot = POINT{a.x, edited.y};
            }
            // Point 2 moves by as much as the foot did, so the perpendicular keeps its length.
            // This has to run before points[3] is replaced.
            points[2].x += foot.x - points[3].x;
            points[2].y += foot.y - points[3].y;
            points[3] = foot;
        }
    } else {
        int partner = index ^ 1;
        POINT r1 = index < 2 ? points[2] : points[0], r2 = index < 2 ? points[3] : points[1];
        POINT c = points[partner];
        // The constraint line through the partner: parallel to the reference, or for the
        // second line of Vertical4P perpendicular to it.
        double rdx = static_cast<double>(r2.x) - r1.x, rdy = static_cast<double>(r2.y) - r1.y;
        double dx = rdx, dy = rdy;
        // Turning the reference direction by 90 degrees gives the perpendicular one. It applies to
        // whichever of the two lines is edited.
        if (subKind == l2Vertical4) dx = -rdy, dy = rdx;
        // On a vertical line a new x has to move both ends or the line would tilt, while a new y
        // changes its length at the edited end. The horizontal case below mirrors this.
        if (dx == 0) {
            if (isX)
                p.x = c.x = edited.x;
            else
                p.y = edited.y;
            points[partner] = c;
        } else if (dy == 0) {
            if (isX)
                p.x = edited.x;
            else
                p.y = c.y = edited.y;
            points[partner] = c;
        } else {
            // On a slanted line the partner stays and the edited point slides along the line. With
            // the partner at (0,10) and slope 0.5, x = 20 gives y = 20.
            double m = dy / dx, cc = c.y - c.x * m;
            if (isX)
                p = POINT{edited.x, RoundHalf(edited.x * m + cc)};
            else
                p = POINT{RoundHalf((edited.y - cc) / m), edited.y};
        }
    }
    Site().InvalidateView();
    Site().NotifyChanged(LayerEventShapeGeometry);
    return true;
}

// Cases that find the value unchanged return true at once, without a notification or redraw.
// Numbers not handled here go to the shape's ordinary pen.
bool Line2::ApplyProperty(const PropertyItem* item)
{
    std::int32_t v = item->payload.words[0];
    switch (item->id) {
    case 17:
        if (static_cast<std::uint8_t>(v) == Label().mode) return true;
        Site().InvalidateView();
        Label().mode = static_cast<std::uint8_t>(v);
        break;
    case 12:
        // Any nonzero value is stored as 1. The flag also decides whether the hit tests take the
        // centre lines into account.
        if ((v != 0 ? 1 : 0) == bPenX) return true;
        bPenX = v != 0 ? 1 : 0;
        break;
    case 13:
        if (v == logpenX.lopnWidth.x) return true;
        Site().InvalidateView();
        logpenX.lopnWidth.x = v;
        break;
    case 14:
        if (static_cast<COLORREF>(v) == logpenX.lopnColor) return true;
        logpenX.lopnColor = static_cast<COLORREF>(v);
        break;
    case 15:
        if (static_cast<UINT>(v) == logpenX.lopnStyle) return true;
        logpenX.lopnStyle = static_cast<UINT>(v);
        break;
    default:
        return Style().ApplyPenItem(item, *this);
    }
    Site().NotifyChanged(LayerEventShapeStyle);
    Site().InvalidateView();
    return true;
}
