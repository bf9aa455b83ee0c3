// Drawing, labels, hit tests, handles and moves of the circle family.
#include "measure/Circle.h"

#include "measure/Layer.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"
#include "ui/ScreenDpi.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int cdCenter = 0, cdDiameter = 1, cdThree = 2, cdArc = 3, cdAnnulus = 4, cdTwo = 5, cdTwo3P = 6;

wxColour circleColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The placed points that the fallback polyline joins, as indexes 0..5.
int circlePolylineIndexes(const Circle& c, int* idx, bool second)
{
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

double Circle::hitTolerance() const
{
    int n, d;
    Site().GetZoom(&n, &d);
    double t = MulDiv(4, ScreenDpiX, 96) / (static_cast<double>(n) / d);
    return std::max(t, static_cast<double>(Style().logpen.lopnWidth.x / 2));
}

bool Circle::hitCircle(const CircleGeom& c, POINT p, double tol) const
{
    double d = std::hypot(p.x - c.cx, p.y - c.cy);
    if (Style().bBrush) return d * d <= c.r * c.r;
    return std::fabs(d - c.r) < tol;
}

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
            if (arc.startAngle <= arc.endAngle) return ang >= arc.startAngle && ang <= arc.endAngle;
            return ang >= arc.startAngle || ang <= arc.endAngle;
        }
        int n = pointCount >= 2 ? circlePolylineIndexes(*this, idx, false) : 0;
        return hitPolyline(idx, n, p);
    }
    case cdAnnulus: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        double d = std::hypot(p.x - static_cast<double>(points[0].x), p.y - static_cast<double>(points[0].y));
        if (Style().bBrush && h1 && h2) return d >= std::min(a.r, b.r) && d <= std::max(a.r, b.r);
        if (Style().bBrush) return h1 && d * d <= a.r * a.r;
        return (h2 && std::fabs(d - b.r) < t) || (h1 && std::fabs(d - a.r) < t);
    }
    case cdTwo: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        if (h1 && hitCircle(a, p, t)) return true;
        if (h2 && hitCircle(b, p, t)) return true;
        return h1 && h2 && Site().HitTests().Segment(RECT{points[0].x, points[0].y, points2[0].x, points2[0].y}, p);
    }
    case cdTwo3P: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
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

bool Circle::IntersectsRect(const RECT& rect)
{
    POINT pts[6];
    int idx[6];
    int n = MovingPoints(pts, idx);
    for (int i = 0; i < n; ++i)
        if (!PointInRectInclusive(pts[i], rect)) return false;
    return true;
}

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
        add(0), add(1);
        break;
    case cdTwo: {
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
        int placed = part == 0 ? std::min(pointCount, 2) : std::clamp(pointCount - 2, 0, 2);
        for (int i = 0; i < placed; ++i) idx[n++] = first + i;
    } else {
        int first = part == 0 ? 0 : 3;
        int placed = part == 0 ? std::min(pointCount, 3) : std::clamp(pointCount - 3, 0, 3);
        for (int i = 0; i < placed; ++i) idx[n++] = first + i;
    }
    if (n == 0) return;
    POINT all[6];
    int allIdx[6];
    int total = MovingPoints(all, allIdx);
    RECT img = Site().GetImageRect();
    POINT off{dx, dy};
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
        return GetCircle(&c) ? 4 : pointCount;
    case cdTwo:
        return std::min(pointCount, 4);
    case cdTwo3P: {
        CircleGeom a, b;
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
    return -3;
}
} // namespace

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

const wxCursor* Circle::GetHandleCursor(int handle)
{
    DPoint c;
    int ci;
    return centerHandle(handle, &c, &ci) ? MeasureCursor(CursorMove194) : MeasureCursor(CursorSizeAll);
}

void Circle::setPointIndex(int i, POINT p)
{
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
        if (!IsPair()) {
            MoveBy(off.x, off.y);
            return;
        }
        if (!ClampOffset(&off)) return;
        Site().InvalidateView();
        int first = ci == 0 ? 0 : 3, count = subKind == cdTwo ? 2 : 3;
        for (int i = first; i < first + count; ++i) P(i).x += off.x, P(i).y += off.y;
        Site().InvalidateView();
        Site().NotifyChanged(LayerEventShapeGeometry);
        return;
    }
    RECT img = NormalizedRect(Site().GetImageRect());
    POINT p{std::clamp<LONG>(x, img.left, img.right), std::clamp<LONG>(y, img.top, img.bottom)};
    DPoint h;
    GetHandlePoint(&h, handle);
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
            double z = static_cast<double>(n) / d;
            anchor->x = static_cast<LONG>((c.cx + Label().offset.x) * z);
            anchor->y = static_cast<LONG>((c.cy + Label().offset.y) * z);
            return 6;
        }
        base = POINT{(points[0].x + points[1].x + points[2].x) / 3, (points[0].y + points[1].y + points[2].y) / 3};
        break;
    case cdAnnulus:
        code = 3;
        break;
    case cdTwo:
    case cdTwo3P:
        if (!GetFirstCircle(&a) || !GetSecondCircle(&b)) return 0;
        base = POINT{static_cast<LONG>((a.cx + b.cx) / 2), static_cast<LONG>((a.cy + b.cy) / 2)};
        code = 9;
        break;
    default:
        break;
    }
    anchor->x = MulDiv(base.x + Label().offset.x, n, d);
    anchor->y = MulDiv(base.y + Label().offset.y, n, d);
    return code;
}

bool Circle::annulusValueText(int which, std::wstring& text, POINT* anchor, POINT* la, POINT* lb)
{
    text.clear();
    if (subKind != cdAnnulus || Label().mode == 0) return false;
    if (pointCount < (which == 0 ? 2 : 3)) return false;
    const POINT& centre = points[0];
    const POINT& onCircle = points[which == 0 ? 1 : 2];
    double r = std::hypot(static_cast<double>(onCircle.x) - centre.x, static_cast<double>(onCircle.y) - centre.y);
    double s = Site().GetUnitScale();
    bool cal = Site().IsCalibrated();
    auto f1 = [](double v) { return FormatWide(ValueFormat(0), v); };
    std::wstring per = f1(2 * M_PI * r / s), area = f1(M_PI * r * r / (s * s));
    switch (Label().mode) {
    case 3:
        text = per;
        AppendLengthUnitSuffix(text, cal);
        break;
    case 6:
        text = f1(r / s);
        AppendLengthUnitSuffix(text, cal);
        break;
    case 7:
        text = f1(2 * r / s);
        AppendLengthUnitSuffix(text, cal);
        break;
    case 9:
        text = area;
        AppendAreaUnitSuffix(text, cal);
        break;
    case 14:
        text = area;
        AppendAreaUnitSuffix(text, cal);
        AppendLengthUnitSuffix(per, cal);
        text += L"; " + per;
        break;
    default:
        return false;
    }
    int n, d;
    Site().GetZoom(&n, &d);
    anchor->x = MulDiv(centre.x + valueOffsets[which].x, n, d);
    anchor->y = MulDiv(centre.y + valueOffsets[which].y, n, d);
    *lb = onCircle;
    *la = Label().mode == 6 ? centre : POINT{2 * centre.x - onCircle.x, 2 * centre.y - onCircle.y};
    return true;
}

void Circle::DrawValueTexts(wxDC* dc, int layoutOnly, int plain)
{
    if (subKind != cdAnnulus || Label().mode == 0) return;
    int n, d;
    Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    for (int which = 0; which < 2; ++which) {
        std::wstring text;
        POINT anchor, a, b;
        if (!annulusValueText(which, text, &anchor, &a, &b)) continue;
        int code = which == 0 ? 6 : 3;
        if (layoutOnly) {
            Site().MeasureLabelRect(&valueRects[which], dc, text, anchor, code);
            continue;
        }
        wxPen old = dc->GetPen();
        dc->SetPen(wxPen(circleColour(LabelColor), 1));
        dc->DrawLine(static_cast<int>(a.x * z), static_cast<int>(a.y * z), static_cast<int>(b.x * z),
                     static_cast<int>(b.y * z));
        dc->SetPen(old);
        Site().DrawLabelText(dc, text, anchor, code, plain);
    }
}

void Circle::DrawValueTextsD2D(wxGraphicsContext* gc, SolidColorBrush* brush, int layoutOnly, int plain)
{
    if (subKind != cdAnnulus || Label().mode == 0 || !LabelFormat) return;
    int n, d;
    Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    for (int which = 0; which < 2; ++which) {
        std::wstring text;
        POINT anchor, a, b;
        if (!annulusValueText(which, text, &anchor, &a, &b)) continue;
        int code = which == 0 ? 6 : 3;
        if (layoutOnly) {
            Site().MeasureLabelRectD2D(&valueRects[which], LabelFormat, text, anchor, code);
            continue;
        }
        brush->SetColor(LabelColor);
        StrokeLineD2D(gc, brush, a.x * z, a.y * z, b.x * z, b.y * z,
                      Site().ScaledPenWidthD2D(Style().logpen.lopnWidth.x),
                      static_cast<int>(Style().logpen.lopnStyle & PS_STYLE_MASK));
        Site().DrawLabelTextD2D(gc, brush, LabelFormat, text, anchor, code, plain);
    }
}

void Circle::ResetLabelRects()
{
    valueRects[0] = RECT{};
    valueRects[1] = RECT{};
}

bool Circle::HitTestLabel(POINT client, int* labelIndex)
{
    for (int i = 0; i < 2; ++i) {
        const RECT& r = valueRects[i];
        if (!IsRectEmpty(r) && client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom) {
            if (labelIndex) *labelIndex = i + 1;
            return true;
        }
    }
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
    RECT limits = set->imageRect;
    set->ImageToClientRect(limits);
    POINT off{dx, dy};
    if (!ClampOffsetInRect(&off, r, limits)) return;
    Site().InvalidateView();
    valueOffsets[labelIndex - 1].x += off.x;
    valueOffsets[labelIndex - 1].y += off.y;
    Site().InvalidateView();
}

// ---- drawing ----

void Circle::Draw(wxDC* dc, const ShapePaint& paint)
{
    wxPen pen = Site().ScaledPen();
    if (!pen.IsOk()) return;
    int n, d;
    Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    wxBrush fill = Style().bBrush ? wxBrush(circleColour(Style().logbrush.lbColor)) : *wxTRANSPARENT_BRUSH;
    wxPen oldPen = dc->GetPen();
    wxBrush oldBrush = dc->GetBrush();
    dc->SetPen(pen);
    dc->SetBrush(fill);
    auto ellipse = [&](const CircleGeom& c, bool filled) {
        dc->SetBrush(filled ? fill : *wxTRANSPARENT_BRUSH);
        int l = static_cast<int>((c.cx - c.r) * z), t = static_cast<int>((c.cy - c.r) * z);
        int r = static_cast<int>((c.cx + c.r) * z), b = static_cast<int>((c.cy + c.r) * z);
        dc->DrawEllipse(l, t, r - l, b - t);
    };
    auto polyline = [&](int first, int count) {
        for (int i = first; i + 1 < first + count; ++i) {
            POINT a = ScaleToView(P(i), n, d), b = ScaleToView(P(i + 1), n, d);
            dc->DrawLine(a.x, a.y, b.x, b.y);
        }
    };
    auto line = [&](POINT a, POINT b) {
        a = ScaleToView(a, n, d);
        b = ScaleToView(b, n, d);
        dc->DrawLine(a.x, a.y, b.x, b.y);
    };
    CircleGeom c, a, b;
    switch (subKind) {
    case cdArc: {
        ArcGeom arc;
        if (pointCount == 3 && ArcThroughPoints(points[0], points[1], points[2], &arc)) {
            dc->SetBrush(*wxTRANSPARENT_BRUSH);
            // wx draws counter-clockwise on the screen: from the end back to the start.
            POINT s = points[arc.startIndex], e = points[arc.endIndex];
            dc->DrawArc(static_cast<int>(e.x * z), static_cast<int>(e.y * z), static_cast<int>(s.x * z),
                        static_cast<int>(s.y * z), static_cast<int>(arc.circle.cx * z),
                        static_cast<int>(arc.circle.cy * z));
        } else {
            polyline(0, std::min(pointCount, 3));
        }
        break;
    }
    case cdAnnulus: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        if (Style().bBrush && h1 && h2) {
            double outer = std::max(a.r, b.r), inner = std::min(a.r, b.r);
            if (outer > inner) {
                // The ring as one wide stroke between the two radii.
                int w = std::max(1, static_cast<int>((outer - inner) * z + 0.5));
                dc->SetPen(wxPen(circleColour(Style().logbrush.lbColor), w));
                dc->SetBrush(*wxTRANSPARENT_BRUSH);
                double mid = (outer + inner) * 0.5 * z;
                dc->DrawCircle(static_cast<int>(a.cx * z), static_cast<int>(a.cy * z), static_cast<int>(mid + 0.5));
                dc->SetPen(pen);
            }
            ellipse(a, false);
            ellipse(b, false);
        } else if (Style().bBrush && h1) {
            ellipse(a, false);
        } else {
            if (h2) ellipse(b, false);
            if (h1) ellipse(a, false);
        }
        break;
    }
    case cdTwo3P: {
        bool h1 = false, h2 = false;
        if (pointCount <= 2) {
            polyline(0, pointCount);
        } else {
            h1 = GetFirstCircle(&a);
            if (h1)
                ellipse(a, Style().bBrush != 0);
            else
                polyline(0, 3);
            h2 = GetSecondCircle(&b);
            if (pointCount >= 6 && h2)
                ellipse(b, Style().bBrush != 0);
            else if (pointCount > 3)
                polyline(3, pointCount - 3);
        }
        if (h1 && h2)
            dc->DrawLine(static_cast<int>(a.cx * z), static_cast<int>(a.cy * z), static_cast<int>(b.cx * z),
                         static_cast<int>(b.cy * z));
        break;
    }
    case cdTwo:
        if (GetFirstCircle(&a)) ellipse(a, Style().bBrush != 0);
        if (GetSecondCircle(&b)) {
            ellipse(b, Style().bBrush != 0);
            if (points[0].x != points2[0].x || points[0].y != points2[0].y) line(points[0], points2[0]);
        }
        break;
    default:
        if (GetCircle(&c)) {
            ellipse(c, Style().bBrush != 0);
            if (subKind == cdCenter)
                line(POINT{2 * points[0].x - points[1].x, 2 * points[0].y - points[1].y}, points[1]);
            else if (subKind == cdDiameter)
                line(points[0], points[1]);
            else
                line(POINT{static_cast<LONG>(2 * c.cx - points[2].x), static_cast<LONG>(2 * c.cy - points[2].y)},
                     points[2]);
        } else if (subKind == cdThree) {
            polyline(0, std::min(pointCount, 3));
        }
        break;
    }
    dc->SetPen(oldPen);
    dc->SetBrush(oldBrush);
    DrawLabel(dc, paint);
}

void Circle::DrawD2D(wxGraphicsContext* gc, SolidColorBrush* brush, int plain)
{
    int n, d;
    Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    double w = Site().ScaledPenWidthD2D(Style().logpen.lopnWidth.x);
    int style = static_cast<int>(Style().logpen.lopnStyle & PS_STYLE_MASK);
    brush->SetColor(Style().logpen.lopnColor);
    auto circle = [&](const CircleGeom& c, bool filled) {
        if (filled) {
            brush->SetColor(Style().logbrush.lbColor);
            FillEllipseD2D(gc, brush, c.cx * z, c.cy * z, c.r * z, c.r * z);
            brush->SetColor(Style().logpen.lopnColor);
        }
        StrokeEllipseD2D(gc, brush, c.cx * z, c.cy * z, c.r * z, c.r * z, w, style);
    };
    auto polyline = [&](int first, int count) {
        for (int i = first; i + 1 < first + count; ++i)
            StrokeLineD2D(gc, brush, P(i).x * z, P(i).y * z, P(i + 1).x * z, P(i + 1).y * z, w, style);
    };
    CircleGeom c, a, b;
    switch (subKind) {
    case cdArc: {
        ArcGeom arc;
        if (pointCount == 3 && ArcThroughPoints(points[0], points[1], points[2], &arc)) {
            wxGraphicsPath path = gc->CreatePath();
            path.AddArc(arc.circle.cx * z, arc.circle.cy * z, arc.circle.r * z, arc.startAngle,
                        arc.startAngle + arc.sweep, true);
            wxGraphicsPenInfo info(circleColour(Style().logpen.lopnColor), w);
            info.Cap(wxCAP_BUTT);
            // The pen style's dashes, in stroke widths as on the other strokes.
            wxDash dashes[8] = {};
            if (style >= 1 && style <= 4) {
                int count = std::min(PenStrokeStyles[style].count, 8);
                for (int i = 0; i < count; ++i)
                    dashes[i] = static_cast<wxDash>(std::max(1.0, std::round(PenStrokeStyles[style].dashes[i])));
                info.Dashes(count, dashes);
            }
            gc->SetPen(gc->CreatePen(info));
            gc->StrokePath(path);
        } else {
            polyline(0, std::min(pointCount, 3));
        }
        break;
    }
    case cdAnnulus: {
        bool h1 = GetFirstCircle(&a), h2 = GetSecondCircle(&b);
        if (Style().bBrush && h1 && h2) {
            wxGraphicsPath ring = gc->CreatePath();
            ring.AddCircle(a.cx * z, a.cy * z, a.r * z);
            ring.AddCircle(b.cx * z, b.cy * z, b.r * z);
            gc->SetBrush(wxBrush(circleColour(Style().logbrush.lbColor)));
            gc->FillPath(ring, wxODDEVEN_RULE);
            circle(a, false);
            circle(b, false);
        } else {
            if (h2) circle(b, false);
            if (h1) circle(a, false);
        }
        break;
    }
    case cdTwo3P: {
        bool h1 = false, h2 = false;
        if (pointCount <= 2) {
            polyline(0, pointCount);
        } else {
            h1 = GetFirstCircle(&a);
            if (h1)
                circle(a, Style().bBrush != 0);
            else
                polyline(0, 3);
            h2 = GetSecondCircle(&b);
            if (pointCount >= 6 && h2)
                circle(b, Style().bBrush != 0);
            else if (pointCount > 3)
                polyline(3, pointCount - 3);
        }
        if (h1 && h2) StrokeLineD2D(gc, brush, a.cx * z, a.cy * z, b.cx * z, b.cy * z, w, style);
        break;
    }
    case cdTwo:
        if (GetFirstCircle(&a)) circle(a, Style().bBrush != 0);
        if (GetSecondCircle(&b)) {
            circle(b, Style().bBrush != 0);
            if (points[0].x != points2[0].x || points[0].y != points2[0].y)
                StrokeLineD2D(gc, brush, points[0].x * z, points[0].y * z, points2[0].x * z, points2[0].y * z, w,
                              style);
        }
        break;
    default:
        if (GetCircle(&c)) {
            circle(c, Style().bBrush != 0);
            DPoint p1, p2;
            if (subKind == cdCenter) {
                p1 = {2.0 * points[0].x - points[1].x, 2.0 * points[0].y - points[1].y};
                p2 = {1.0 * points[1].x, 1.0 * points[1].y};
            } else if (subKind == cdDiameter) {
                p1 = {1.0 * points[0].x, 1.0 * points[0].y};
                p2 = {1.0 * points[1].x, 1.0 * points[1].y};
            } else {
                p1 = {2 * c.cx - points[2].x, 2 * c.cy - points[2].y};
                p2 = {1.0 * points[2].x, 1.0 * points[2].y};
            }
            StrokeLineD2D(gc, brush, p1.x * z, p1.y * z, p2.x * z, p2.y * z, w, style);
        } else if (subKind == cdThree) {
            polyline(0, std::min(pointCount, 3));
        }
        break;
    }
    DrawLabelD2D(gc, brush, plain);
}
