// Drawing of the rectangle family on both render paths, with heads and dimension lines, and the
// cursor over its handles.
#include "measure/Layer.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Rect.h"
#include "measure/ShapePainters.h"
#include "measure/Units.h"
#include "ui/ScreenDpi.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {
// Plain integers, because subKind is stored as std::uint32_t and a scoped RectSubKind would not
// compare with it without a cast.
constexpr std::uint32_t rdRect = 0, rdEllipse = 2, rdArrow = 6;

// u is the line's direction from p2 towards p1, about 16 window pixels long. b1 and b2 are the
// head bases, set back from p1 and p2 along the line; ok is false when the points coincide.
struct HeadGeometry {
    POINT u, b1, b2;
    bool ok;
};

// Works in window pixels after zooming, so heads keep their size at any zoom. For p1 (0,0) and p2
// (30,40), L is 50, u is (-9,-12), b1 is (9,12) and b2 is (21,28).
HeadGeometry headGeometry(POINT p1, POINT p2)
{
    HeadGeometry g{};
    int dx = p1.x - p2.x, dy = p1.y - p2.y;
    int L = static_cast<int>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
    // Integer points that differ are at least 1 apart, so the truncated length is 0 only for
    // coinciding points. Returning here avoids the division by zero below.
    if (L == 0) return g;
    g.ok = true;
    // Integer division truncates towards zero: -480 / 50 gives -9, so a slanting u can be slightly
    // shorter than 16.
    g.u = POINT{16 * dx / L, 16 * dy / L};
    g.b1 = p1;
    g.b2 = p2;
    int ax = std::abs(g.u.x), ay = std::abs(g.u.y);
    // Each base has to move inwards, towards the opposite end, so the signs depend on which point
    // lies further left. The y test below does the same for the vertical part.
    if (p2.x < p1.x)
        g.b1.x -= ax, g.b2.x += ax;
    else
        g.b1.x += ax, g.b2.x -= ax;
    if (p2.y < p1.y)
        g.b1.y -= ay, g.b2.y += ay;
    else
        g.b1.y += ay, g.b2.y -= ay;
    return g;
}

wxColour rdColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Style 1 draws two open strokes, 2 a filled triangle, 3 a cross bar at the tip, 4 strokes plus
// bar, 5 triangle plus bar; 0 or less draws nothing. The pen and brush found on the dc are put
// back afterwards.
void headGdi(wxDC* dc, int style, POINT tip, POINT b, POINT u, const wxPen& headPen, COLORREF color)
{
    if (style <= 0) return;
    wxPen oldPen = dc->GetPen();
    dc->SetPen(headPen);
    // (u.y, -u.x) is u turned by a right angle, so the wings sit half of u to either side of the
    // base. With b (21,28) and u (-9,-12) they are (15,32) and (27,24).
    POINT w1{b.x + u.y / 2, b.y - u.x / 2}, w2{b.x - u.y / 2, b.y + u.x / 2};
    if (style == 1 || style == 4) {
        dc->DrawLine(w1.x, w1.y, tip.x, tip.y);
        dc->DrawLine(w2.x, w2.y, tip.x, tip.y);
    }
    // The triangle needs its own brush: the one selected by the caller is the shape's fill, or
    // transparent, while a head is filled in the line colour.
    if (style == 2 || style == 5) {
        wxBrush oldBrush = dc->GetBrush();
        dc->SetBrush(wxBrush(rdColour(color)));
        wxPoint tri[3] = {{tip.x, tip.y}, {w1.x, w1.y}, {w2.x, w2.y}};
        dc->DrawPolygon(3, tri);
        dc->SetBrush(oldBrush);
    }
    // The bar crosses the tip at a right angle to the line, as wide as the wings are apart.
    if (style >= 3) dc->DrawLine(tip.x + u.y / 2, tip.y - u.x / 2, tip.x - u.y / 2, tip.y + u.x / 2);
    dc->SetPen(oldPen);
}

// Takes the same style numbers as headGdi, but halves u in floating point, so odd components keep
// their half pixel. Strokes and outline use the width and pen style of the line itself.
void headD2D(wxGraphicsContext* gc, SolidColorBrush* brush, int style, POINT tip, POINT b, POINT u, COLORREF color,
             double width, int penStyle)
{
    if (style <= 0) return;
    double hx = u.x * 0.5, hy = u.y * 0.5;
    DPoint w1{b.x + hy, b.y - hx}, w2{b.x - hy, b.y + hx};
    if (style == 1 || style == 4) {
        StrokeLineD2D(gc, brush, w1.x, w1.y, tip.x, tip.y, width, penStyle);
        StrokeLineD2D(gc, brush, w2.x, w2.y, tip.x, tip.y, width, penStyle);
    }
    if (style == 2 || style == 5) {
        // The polygon call takes integer points, so the wings are rounded here, while the open
        // strokes above use them unrounded.
        POINT tri[3] = {tip,
                        {static_cast<LONG>(std::lround(w1.x)), static_cast<LONG>(std::lround(w1.y))},
                        {static_cast<LONG>(std::lround(w2.x)), static_cast<LONG>(std::lround(w2.y))}};
        FillAndOutlinePolygonD2D(gc, brush, tri, 3, &color, width, penStyle);
    }
    if (style >= 3) StrokeLineD2D(gc, brush, tip.x + hy, tip.y - hx, tip.x - hy, tip.y + hx, width, penStyle);
}

// Adding 0.5 before the truncating cast rounds coordinates from zero upwards to the nearest pixel:
// 10.6 becomes 11 and 10.4 becomes 10.
POINT rdRound(double x, double y) { return POINT{static_cast<LONG>(x + 0.5), static_cast<LONG>(y + 0.5)}; }
} // namespace

// Expects window pixels. h1 is the head style at p1 and h2 the one at p2. Two equal points draw
// nothing at all, since the heads would have no direction.
void DrawLineWithHeads(wxDC* dc, POINT p1, POINT p2, const wxPen& linePen, const wxPen& headPen, COLORREF color, int h1,
                       int h2)
{
    HeadGeometry g = headGeometry(p1, p2);
    if (!g.ok) return;
    wxPen oldPen = dc->GetPen();
    dc->SetPen(linePen);
    dc->DrawLine(p1.x, p1.y, p2.x, p2.y);
    // The old pen goes back before the heads are drawn, because headGdi selects headPen itself and
    // restores whatever it finds.
    dc->SetPen(oldPen);
    headGdi(dc, h2, p2, g.b2, g.u, headPen, color);
    headGdi(dc, h1, p1, g.b1, g.u, headPen, color);
}

void DrawLineWithHeadsD2D(wxGraphicsContext* gc, SolidColorBrush* brush, POINT p1, POINT p2, COLORREF color,
                          double width, int penStyle, int h1, int h2)
{
    HeadGeometry g = headGeometry(p1, p2);
    if (!g.ok) return;
    StrokeLineD2D(gc, brush, p1.x, p1.y, p2.x, p2.y, width, penStyle);
    headD2D(gc, brush, h2, p2, g.b2, g.u, color, width, penStyle);
    headD2D(gc, brush, h1, p1, g.b1, g.u, color, width, penStyle);
}

namespace {
// The dimension drawing in image pixels; `line` draws a plain line, `headed` one with heads,
// both in window pixels (doubles; the GDI path rounds).
void dimensionGeometry(const Rect& r, double z, const std::function<void(double, double, double, double)>& line,
                       const std::function<void(double, double, double, double)>& headed)
{
    // Kept as doubles in image pixels; each coordinate is multiplied by z only when handed to a
    // callback, so rounding happens once, at the end.
    double x1 = r.bounds.left, y1 = r.bounds.top, x2 = r.bounds.right, y2 = r.bounds.bottom;
    if (r.pointCount < 2) return;
    RECT img = NormalizedRect(r.Site().GetImageRect());
    // With only two points placed there is no offset yet, so the drawing shows two guides at right
    // angles to the measured line, one through each point, reaching across the image.
    if (r.pointCount == 2) {
        if (r.bounds.left == r.bounds.right) {
            line(img.left * z, y1 * z, img.right * z, y1 * z);
            line(img.left * z, y2 * z, img.right * z, y2 * z);
        } else if (r.bounds.top == r.bounds.bottom) {
            line(x1 * z, img.top * z, x1 * z, img.bottom * z);
            line(x2 * z, img.top * z, x2 * z, img.bottom * z);
        } else {
            // Slope of the guides, the negative reciprocal of the measured line's slope. The
            // branches above took the vertical and horizontal cases, so y1 - y2 is not zero. For
            // (10,10) and (30,50), k is 20 / -40 = -0.5, and the first guide meets x = 0 at y =
            // 15.
            double k = (x2 - x1) / (y1 - y2);
            for (double yi : {y1, y2}) {
                // Comparing y is enough to tell the two points apart, because equal y values went
                // to the horizontal branch.
                double xi = yi == y1 ? x1 : x2;
                line(0, (yi + (0 - xi) * k) * z, img.right * z, (yi + (img.right - xi) * k) * z);
            }
        }
        headed(x1 * z, y1 * z, x2 * z, y2 * z);
        return;
    }
    double x3 = r.thirdPoint.x, y3 = r.thirdPoint.y;
    // How far the extension lines run past the dimension line. It counts in image pixels and is
    // multiplied by z below, so the overshoot grows with the zoom.
    double E = ScaleByDpiX(7);
    // For a vertical measured line only the x of the third point matters. The overshoot continues
    // away from the line: with x1 = 100, z = 1 and E = 7, an x3 of 140 ends at 147 and one of 60
    // ends at 53.
    if (r.bounds.left == r.bounds.right) {
        double e = E * z;
        double x3p = x3 * z;
        line(x1 * z, y1 * z, x3p > x1 * z ? x3p + e : x3p - e, y1 * z);
        line(x2 * z, y2 * z, x3p > x2 * z ? x3p + e : x3p - e, y2 * z);
        headed(x3p, y1 * z, x3p, y2 * z);
        return;
    }
    // Same construction turned by a right angle: only the y of the third point counts.
    if (r.bounds.top == r.bounds.bottom) {
        double e = E * z;
        double y3p = y3 * z;
        line(x1 * z, y1 * z, x1 * z, y3p > y1 * z ? y3p + e : y3p - e);
        line(x2 * z, y2 * z, x2 * z, y3p > y2 * z ? y3p + e : y3p - e);
        headed(x1 * z, y3p, x2 * z, y3p);
        return;
    }
    DPoint q1, q2;
    r.DimensionEnds(&q1, &q2);
    double dd = std::hypot(q1.x - x1, q1.y - y1);
    // The dimension line practically lies on the measured one, so extension lines have no length
    // or direction, and dividing by dd would blow up.
    if (dd < LineEpsilon) {
        headed(x1 * z, y1 * z, x2 * z, y2 * z);
        return;
    }
    // (q1 - p1) / dd is a unit vector, so this ends E beyond the foot: from (0,0) to a foot at
    // (30,40) with E = 7 it reaches (34.2,45.6). The second line reuses dd, which relies on q2
    // lying as far from its point as q1 does.
    line(x1 * z, y1 * z, (q1.x + E * (q1.x - x1) / dd) * z, (q1.y + E * (q1.y - y1) / dd) * z);
    line(x2 * z, y2 * z, (q2.x + E * (q2.x - x2) / dd) * z, (q2.y + E * (q2.y - y2) / dd) * z);
    headed(q1.x * z, q1.y * z, q2.x * z, q2.y * z);
}
} // namespace

// Plain lines are drawn with whatever pen the dc holds, so Draw must select linePen before calling
// this.
void RectPainter::drawDimensionGdi(Rect& self, wxDC* dc, const wxPen& linePen, const wxPen& headPen) const
{
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    dimensionGeometry(
        self, z,
        [&](double a, double b, double c, double e) {
            POINT p = rdRound(a, b), q = rdRound(c, e);
            dc->DrawLine(p.x, p.y, q.x, q.y);
        },
        [&](double a, double b, double c, double e) {
            DrawLineWithHeads(dc, rdRound(a, b), rdRound(c, e), linePen, headPen, self.Style().logpen.lopnColor,
                              self.headStart, self.headEnd);
        });
}

// Plain lines keep fractional coordinates here; the headed line is still rounded, because
// DrawLineWithHeadsD2D takes integer points.
void RectPainter::drawDimensionD2D(Rect& self, wxGraphicsContext* gc, SolidColorBrush* brush, double width) const
{
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    int style = static_cast<int>(self.Style().logpen.lopnStyle);
    dimensionGeometry(
        self, z, [&](double a, double b, double c, double e) { StrokeLineD2D(gc, brush, a, b, c, e, width, style); },
        [&](double a, double b, double c, double e) {
            DrawLineWithHeadsD2D(gc, brush, rdRound(a, b), rdRound(c, e), self.Style().logpen.lopnColor, width, style,
                                 self.headStart, self.headEnd);
        });
}

// Scales the two points to window pixels, then branches on subKind. The label comes last, so it
// lies over the shape.
void RectPainter::Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    auto& self = static_cast<Rect&>(shape);
    if (self.GetKind() < 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    // The pen width follows the zoom and is rounded to a whole pixel: width 3 at zoom 1/2 gives 2.
    int pw = MulDiv(self.Style().logpen.lopnWidth.x, n, d);
    wxPen linePen = MakeGdiPen(self.Style().logpen.lopnStyle, pw, self.Style().logpen.lopnColor);
    // Heads get a solid pen when the line is dashed or dotted, since gaps would break up such
    // short strokes.
    wxPen headPen = (self.Style().logpen.lopnStyle & PS_STYLE_MASK) != PS_SOLID
                        ? MakeGdiPen(PS_SOLID, pw, self.Style().logpen.lopnColor)
                        : linePen;
    // Leaves before anything is selected into the dc, so there is nothing to restore; the label is
    // skipped too.
    if (!linePen.IsOk() || !headPen.IsOk()) return;
    wxBrush oldBrush = dc->GetBrush();
    wxPen oldPen = dc->GetPen();
    dc->SetBrush(self.Style().bBrush ? wxBrush(rdColour(self.Style().logbrush.lbColor)) : *wxTRANSPARENT_BRUSH);
    dc->SetPen(linePen);
    POINT p1{MulDiv(self.bounds.left, n, d), MulDiv(self.bounds.top, n, d)};
    POINT p2{MulDiv(self.bounds.right, n, d), MulDiv(self.bounds.bottom, n, d)};
    // bounds holds the two points as placed, so right may be less than left. Rectangle and ellipse
    // need an ordered corner and positive sizes; lines keep p1 and p2, whose order decides which
    // head goes where.
    int l = std::min(p1.x, p2.x), t = std::min(p1.y, p2.y);
    int w = std::abs(p2.x - p1.x), h = std::abs(p2.y - p1.y);
    if (self.subKind == rdRect)
        dc->DrawRectangle(l, t, w, h);
    else if (self.subKind == rdEllipse)
        dc->DrawEllipse(l, t, w, h);
    else if (self.IsLineKind())
        DrawLineWithHeads(dc, p1, p2, linePen, headPen, self.Style().logpen.lopnColor, self.headStart, self.headEnd);
    else if (self.subKind == rdArrow)
        DrawLineWithHeads(dc, p1, p2, linePen, headPen, self.Style().logpen.lopnColor, 0, self.headEnd + 1);
    else if (self.IsDimensionKind())
        drawDimensionGdi(self, dc, linePen, headPen);
    dc->SetBrush(oldBrush);
    dc->SetPen(oldPen);
    DrawLabel(self, dc, paint);
}

// Follows the same branches as Draw. The single brush serves for both filling and stroking, so its
// colour has to be set before each use.
void RectPainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Rect&>(shape);
    if (self.GetKind() < 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    POINT p1{MulDiv(self.bounds.left, n, d), MulDiv(self.bounds.top, n, d)};
    POINT p2{MulDiv(self.bounds.right, n, d), MulDiv(self.bounds.bottom, n, d)};
    brush->SetColor(self.Style().logpen.lopnColor);
    double width = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    int style = static_cast<int>(self.Style().logpen.lopnStyle);
    if (self.subKind == rdRect) {
        if (self.Style().bBrush) {
            brush->SetColor(self.Style().logbrush.lbColor);
            FillRectD2D(gc, brush, p1.x, p1.y, p2.x, p2.y);
            // Back to the pen colour, or the outline would be stroked in the fill colour.
            brush->SetColor(self.Style().logpen.lopnColor);
        }
        StrokeRectD2D(gc, brush, std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::max(p1.x, p2.x), std::max(p1.y, p2.y),
                      width, style);
    } else if (self.subKind == rdEllipse) {
        double cx = (p1.x + p2.x) / 2, cy = (p1.y + p2.y) / 2;
        double rx = std::abs((p2.x - p1.x) * 0.5), ry = std::abs((p2.y - p1.y) * 0.5);
        if (self.Style().bBrush) {
            brush->SetColor(self.Style().logbrush.lbColor);
            FillEllipseD2D(gc, brush, cx, cy, rx, ry);
            brush->SetColor(self.Style().logpen.lopnColor);
        }
        StrokeEllipseD2D(gc, brush, cx, cy, rx, ry, width, style);
    } else if (self.IsLineKind()) {
        DrawLineWithHeadsD2D(gc, brush, p1, p2, self.Style().logpen.lopnColor, width, style, self.headStart,
                             self.headEnd);
    } else if (self.subKind == rdArrow) {
        // Arrow has no head at p1, and adding 1 means a stored 0 draws style 1.
        DrawLineWithHeadsD2D(gc, brush, p1, p2, self.Style().logpen.lopnColor, width, style, 0, self.headEnd + 1);
    } else if (self.IsDimensionKind()) {
        drawDimensionD2D(self, gc, brush, width);
    }
    DrawLabelD2D(self, gc, brush, plain);
}

// Gives text, anchor in window pixels and placement code for value i (0 or 1). Only a rectangle in
// label mode 10 or an ellipse in mode 5 has such values; otherwise it returns false and leaves the
// outputs untouched.
bool RectPainter::valueTextPlaces(Rect& self, int i, std::wstring& text, POINT* anchor, int* code) const
{
    int n, d;
    self.Site().GetZoom(&n, &d);
    double s = self.Site().GetUnitScale();
    bool cal = self.Site().IsCalibrated();
    // Dividing by the unit scale turns image pixels into the displayed unit: 200 pixels at a scale
    // of 4 give 50. abs covers points placed right to left.
    double w = std::abs(static_cast<double>(self.bounds.right) - self.bounds.left) / s;
    double h = std::abs(static_cast<double>(self.bounds.bottom) - self.bounds.top) / s;
    if (self.subKind == rdRect && self.Label().mode == 10) {
        text = FormatWide(ValueFormat(0), i == 0 ? w : h);
        AppendLengthUnitSuffix(text, cal);
        if (i == 0) {
            // The offset is added before zooming, so a moved text keeps its place on the image:
            // edges 100 and 300 with offset 5 at zoom 2 give (200 + 5) * 2 = 410.
            anchor->x = MulDiv((self.bounds.left + self.bounds.right) / 2 + self.valueOffset[0].x, n, d);
            anchor->y = MulDiv(self.bounds.top + self.valueOffset[0].y, n, d);
            *code = 6;
        } else {
            anchor->x = MulDiv(self.bounds.right + self.valueOffset[1].x, n, d);
            anchor->y = MulDiv((self.bounds.top + self.bounds.bottom) / 2 + self.valueOffset[1].y, n, d);
            *code = 9;
        }
        return true;
    }
    if (self.subKind == rdEllipse && self.Label().mode == 5) {
        double yc = (static_cast<double>(self.bounds.top) + self.bounds.bottom) / 2;
        double xc = (static_cast<double>(self.bounds.left) + self.bounds.right) / 2;
        double z = static_cast<double>(n) / d;
        // The order is the reverse of the rectangle's: value 0 is the height and value 1 the
        // width.
        text = FormatWide(ValueFormat(0), i == 0 ? h : w);
        AppendLengthUnitSuffix(text, cal);
        if (i == 0) {
            anchor->x = static_cast<LONG>((xc + self.valueOffset[0].x) * z);
            // Halfway between the upper edge and the centre, which keeps the text off the crossing
            // of the axes: edges 100 and 300 give 150. The width text sits likewise on the left
            // half of the horizontal axis.
            anchor->y = static_cast<LONG>(
                ((std::min(self.bounds.top, self.bounds.bottom) + yc) / 2 + self.valueOffset[0].y) * z);
            *code = 9;
        } else {
            anchor->x = static_cast<LONG>(
                ((std::min(self.bounds.left, self.bounds.right) + xc) / 2 + self.valueOffset[1].x) * z);
            anchor->y = static_cast<LONG>((yc + self.valueOffset[1].y) * z);
            *code = 6;
        }
        return true;
    }
    return false;
}

// Runs in two ways: with layoutOnly set it only stores the text rectangles in valueRect, otherwise
// it draws the texts and, on an ellipse, its two axes.
void RectPainter::DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const
{
    auto& self = static_cast<Rect&>(shape);
    std::wstring text;
    POINT anchor;
    int code;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    double yc = (static_cast<double>(self.bounds.top) + self.bounds.bottom) / 2,
           xc = (static_cast<double>(self.bounds.left) + self.bounds.right) / 2;
    bool axes = self.subKind == rdEllipse && self.Label().mode == 5 && !layoutOnly;
    wxPen axisPen(rdColour(LabelColor), 1);
    for (int i = 0; i < 2; ++i) {
        // The result depends on subKind and label mode, not on i, so a shape without value texts
        // leaves on the first pass.
        if (!valueTextPlaces(self, i, text, &anchor, &code)) return;
        if (axes) {
            wxPen old = dc->GetPen();
            dc->SetPen(axisPen);
            if (i == 0)
                dc->DrawLine(static_cast<int>(self.bounds.left * z), static_cast<int>(yc * z),
                             static_cast<int>(self.bounds.right * z), static_cast<int>(yc * z));
            else
                dc->DrawLine(static_cast<int>(xc * z), static_cast<int>(self.bounds.top * z), static_cast<int>(xc * z),
                             static_cast<int>(self.bounds.bottom * z));
            dc->SetPen(old);
        }
        if (layoutOnly)
            MeasureLabelRect(self.Site(), &self.valueRect[i], dc, text, anchor, code);
        else
            DrawLabelText(self.Site(), dc, text, anchor, code, plain);
    }
}

// A layout-only call may pass null for gc and brush, as neither is used on that route.
void RectPainter::DrawValueTextsD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int layoutOnly,
                                    int plain) const
{
    auto& self = static_cast<Rect&>(shape);
    std::wstring text;
    POINT anchor;
    int code;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    double yc = (static_cast<double>(self.bounds.top) + self.bounds.bottom) / 2,
           xc = (static_cast<double>(self.bounds.left) + self.bounds.right) / 2;
    // Null gc or brush turns the axes off, which guards the brush and stroke calls in the loop.
    bool axes = self.subKind == rdEllipse && self.Label().mode == 5 && !layoutOnly && gc && brush;
    for (int i = 0; i < 2; ++i) {
        if (!valueTextPlaces(self, i, text, &anchor, &code)) return;
        if (axes) {
            // Set on each pass, because the text drawn in the pass before may have changed the
            // shared brush.
            brush->SetColor(LabelColor);
            double width = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
            int style = static_cast<int>(self.Style().logpen.lopnStyle);
            if (i == 0)
                StrokeLineD2D(gc, brush, self.bounds.left * z, yc * z, self.bounds.right * z, yc * z, width, style);
            else
                StrokeLineD2D(gc, brush, xc * z, self.bounds.top * z, xc * z, self.bounds.bottom * z, width, style);
        }
        if (layoutOnly)
            MeasureLabelRectD2D(self.Site(), &self.valueRect[i], LabelFormat, text, anchor, code);
        else if (gc && brush && LabelFormat)
            DrawLabelTextD2D(self.Site(), gc, brush, LabelFormat, text, anchor, code, plain);
    }
}

// The ends of lines and dimension lines can be dragged in any direction, so they share one cursor.
// Rectangle, ellipse and Arrow get a cursor that depends on the handle index.
const wxCursor* RectPainter::HandleCursor(Shape& shape, int handle) const
{
    auto& self = static_cast<Rect&>(shape);
    if (self.IsLineKind() || self.IsDimensionKind()) return MeasureCursor(CursorSizeAll);
    return FrameHandleCursor(handle);
}

bool RectPainter::EditDialog(Shape&) const { return false; }
