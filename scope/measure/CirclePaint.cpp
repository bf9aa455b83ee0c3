// Drawing of the circle family on both render paths, the annulus's value texts and the cursor
// over the handles.
#include "measure/Circle.h"
#include "measure/Layer.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePainters.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"
#include "ui/ScreenDpi.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>

namespace {
// Values of Circle::subKind. The first three have no case of their own in Draw and DrawD2D and
// share the default branch, which tells them apart again for the line across the circle.
constexpr int cdCenter = 0, cdDiameter = 1, cdThree = 2, cdArc = 3, cdAnnulus = 4, cdTwo = 5, cdTwo3P = 6;

wxColour circleColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
} // namespace

const wxCursor* CirclePainter::HandleCursor(Shape& shape, int handle) const
{
    auto& self = static_cast<Circle&>(shape);
    DPoint c;
    int ci;
    return self.centerHandle(handle, &c, &ci) ? MeasureCursor(CursorMove194) : MeasureCursor(CursorSizeAll);
}

// Builds the text of one of the two circles around points[0]: which 0 measures to points[1], which
// 1 to points[2]. The anchor comes back in view pixels, but la and lb stay image points that the
// caller scales. After false those three are not set, so callers must skip the circle. In mode 6
// the line is the radius; otherwise it is a diameter whose far end is mirrored through the centre:
// centre (10,10) and point (14,13) give (6,7).
bool CirclePainter::annulusValueText(Circle& self, int which, std::wstring& text, POINT* anchor, POINT* la,
                                     POINT* lb) const
{
    text.clear();
    if (self.subKind != cdAnnulus || self.Label().mode == 0) return false;
    if (self.pointCount < (which == 0 ? 2 : 3)) return false;
    const POINT& centre = self.points[0];
    const POINT& onCircle = self.points[which == 0 ? 1 : 2];
    double r = std::hypot(static_cast<double>(onCircle.x) - centre.x, static_cast<double>(onCircle.y) - centre.y);
    double s = self.Site().GetUnitScale();
    bool cal = self.Site().IsCalibrated();
    auto f1 = [](double v) { return FormatWide(ValueFormat(0), v); };
    // Lengths are divided by the unit scale and areas by its square. With r = 50 and s = 10 the
    // perimeter is about 31.4 and the area about 78.5 before formatting.
    std::wstring per = f1(2 * M_PI * r / s), area = f1(M_PI * r * r / (s * s));
    switch (self.Label().mode) {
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
        // The perimeter gets its suffix before it is joined on, so that both numbers carry their
        // own unit.
        AppendLengthUnitSuffix(per, cal);
        text += L"; " + per;
        break;
    default:
        return false;
    }
    int n, d;
    self.Site().GetZoom(&n, &d);
    // The offset is in image points and is added before scaling, so the text moves with the circle
    // as the zoom changes: centre 100 plus offset 20 at zoom 1:2 lands on 60.
    anchor->x = MulDiv(centre.x + self.valueOffsets[which].x, n, d);
    anchor->y = MulDiv(centre.y + self.valueOffsets[which].y, n, d);
    *lb = onCircle;
    *la = self.Label().mode == 6 ? centre : POINT{2 * centre.x - onCircle.x, 2 * centre.y - onCircle.y};
    return true;
}

// With layoutOnly set, this measures the texts into valueRects and paints nothing; otherwise it
// draws the radius or diameter line and then the text for each circle that has one.
void CirclePainter::DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const
{
    auto& self = static_cast<Circle&>(shape);
    if (self.subKind != cdAnnulus || self.Label().mode == 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    for (int which = 0; which < 2; ++which) {
        std::wstring text;
        POINT anchor, a, b;
        if (!annulusValueText(self, which, text, &anchor, &a, &b)) continue;
        // The same code goes to the measuring and the drawing call, here and in DrawValueTextsD2D;
        // changing one alone could let the stored rectangle and the painted text disagree.
        int code = which == 0 ? 6 : 3;
        if (layoutOnly) {
            MeasureLabelRect(self.Site(), &self.valueRects[which], dc, text, anchor, code);
            continue;
        }
        wxPen old = dc->GetPen();
        dc->SetPen(wxPen(circleColour(LabelColor), 1));
        dc->DrawLine(static_cast<int>(a.x * z), static_cast<int>(a.y * z), static_cast<int>(b.x * z),
                     static_cast<int>(b.y * z));
        dc->SetPen(old);
        DrawLabelText(self.Site(), dc, text, anchor, code, plain);
    }
}

void CirclePainter::DrawValueTextsD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int layoutOnly,
                                      int plain) const
{
    auto& self = static_cast<Circle&>(shape);
    // Without LabelFormat there is nothing to measure or draw the text with, so valueRects keep
    // their earlier contents.
    if (self.subKind != cdAnnulus || self.Label().mode == 0 || !LabelFormat) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    for (int which = 0; which < 2; ++which) {
        std::wstring text;
        POINT anchor, a, b;
        if (!annulusValueText(self, which, text, &anchor, &a, &b)) continue;
        int code = which == 0 ? 6 : 3;
        if (layoutOnly) {
            MeasureLabelRectD2D(self.Site(), &self.valueRects[which], LabelFormat, text, anchor, code);
            continue;
        }
        brush->SetColor(LabelColor);
        StrokeLineD2D(gc, brush, a.x * z, a.y * z, b.x * z, b.y * z,
                      self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x),
                      static_cast<int>(self.Style().logpen.lopnStyle & PS_STYLE_MASK));
        DrawLabelTextD2D(self.Site(), gc, brush, LabelFormat, text, anchor, code, plain);
    }
}

void CirclePainter::Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    auto& self = static_cast<Circle&>(shape);
    wxPen pen = ScaledPen(self);
    if (!pen.IsOk()) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    wxBrush fill = self.Style().bBrush ? wxBrush(circleColour(self.Style().logbrush.lbColor)) : *wxTRANSPARENT_BRUSH;
    wxPen oldPen = dc->GetPen();
    wxBrush oldBrush = dc->GetBrush();
    dc->SetPen(pen);
    dc->SetBrush(fill);
    // Scales the edges, not the radius, and cuts them to whole pixels: centre 10 and radius 3.3 at
    // 1:1 give edges 6 and 13, so a width of 7. It sets the brush on each call, so a filled circle
    // cannot leak its brush into the next outline.
    auto ellipse = [&](const CircleGeom& c, bool filled) {
        dc->SetBrush(filled ? fill : *wxTRANSPARENT_BRUSH);
        int l = static_cast<int>((c.cx - c.r) * z), t = static_cast<int>((c.cy - c.r) * z);
        int r = static_cast<int>((c.cx + c.r) * z), b = static_cast<int>((c.cy + c.r) * z);
        dc->DrawEllipse(l, t, r - l, b - t);
    };
    auto polyline = [&](int first, int count) {
        for (int i = first; i + 1 < first + count; ++i) {
            POINT a = ScaleToView(self.P(i), n, d), b = ScaleToView(self.P(i + 1), n, d);
            dc->DrawLine(a.x, a.y, b.x, b.y);
        }
    };
    auto line = [&](POINT a, POINT b) {
        a = ScaleToView(a, n, d);
        b = ScaleToView(b, n, d);
        dc->DrawLine(a.x, a.y, b.x, b.y);
    };
    CircleGeom c, a, b;
    switch (self.subKind) {
    case cdArc: {
        ArcGeom arc;
        if (self.pointCount == 3 && ArcThroughPoints(self.points[0], self.points[1], self.points[2], &arc)) {
            // DrawArc fills the sector with the current brush, so the brush must be transparent to
            // leave a bare arc.
            dc->SetBrush(*wxTRANSPARENT_BRUSH);
            // wx draws counter-clockwise on the screen: from the end back to the start.
            POINT s = self.points[arc.startIndex], e = self.points[arc.endIndex];
            dc->DrawArc(static_cast<int>(e.x * z), static_cast<int>(e.y * z), static_cast<int>(s.x * z),
                        static_cast<int>(s.y * z), static_cast<int>(arc.circle.cx * z),
                        static_cast<int>(arc.circle.cy * z));
        } else {
            polyline(0, std::min(self.pointCount, 3));
        }
        break;
    }
    case cdAnnulus: {
        bool h1 = self.GetFirstCircle(&a), h2 = self.GetSecondCircle(&b);
        if (self.Style().bBrush && h1 && h2) {
            double outer = std::max(a.r, b.r), inner = std::min(a.r, b.r);
            // Equal radii leave no ring to fill, and the minimum width of 1 would still paint one.
            if (outer > inner) {
                // The ring as one wide stroke between the two radii.
                int w = std::max(1, static_cast<int>((outer - inner) * z + 0.5));
                // Radii 40 and 20 at 1:1 give a stroke 20 wide along radius 30, which covers 20 to
                // 40 and leaves the hole unpainted.
                dc->SetPen(wxPen(circleColour(self.Style().logbrush.lbColor), w));
                dc->SetBrush(*wxTRANSPARENT_BRUSH);
                double mid = (outer + inner) * 0.5 * z;
                dc->DrawCircle(static_cast<int>(a.cx * z), static_cast<int>(a.cy * z), static_cast<int>(mid + 0.5));
                // The outlines need the shape's own pen again; with the ring's pen they would be
                // as wide as the ring.
                dc->SetPen(pen);
            }
            ellipse(a, false);
            ellipse(b, false);
        } else if (self.Style().bBrush && h1) {
            ellipse(a, false);
        } else {
            if (h2) ellipse(b, false);
            if (h1) ellipse(a, false);
        }
        break;
    }
    // Points 0 to 2 make the first circle and 3 to 5 the second. Until a triple is complete its
    // points are joined by lines: with five points, polyline(3, 2) adds one segment between points
    // 3 and 4, and with four it draws nothing.
    case cdTwo3P: {
        bool h1 = false, h2 = false;
        if (self.pointCount <= 2) {
            polyline(0, self.pointCount);
        } else {
            h1 = self.GetFirstCircle(&a);
            if (h1)
                ellipse(a, self.Style().bBrush != 0);
            else
                polyline(0, 3);
            h2 = self.GetSecondCircle(&b);
            if (self.pointCount >= 6 && h2)
                ellipse(b, self.Style().bBrush != 0);
            else if (self.pointCount > 3)
                polyline(3, self.pointCount - 3);
        }
        if (h1 && h2)
            dc->DrawLine(static_cast<int>(a.cx * z), static_cast<int>(a.cy * z), static_cast<int>(b.cx * z),
                         static_cast<int>(b.cy * z));
        break;
    }
    case cdTwo:
        if (self.GetFirstCircle(&a)) ellipse(a, self.Style().bBrush != 0);
        if (self.GetSecondCircle(&b)) {
            ellipse(b, self.Style().bBrush != 0);
            if (self.points[0].x != self.points2[0].x || self.points[0].y != self.points2[0].y)
                line(self.points[0], self.points2[0]);
        }
        break;
    default:
        // Besides the circle, a line across it is drawn. cdDiameter has both ends stored, cdCenter
        // mirrors points[1] through points[0], and cdThree mirrors points[2] through the computed
        // centre, which may be fractional, so the result is cut to whole image points here.
        if (self.GetCircle(&c)) {
            ellipse(c, self.Style().bBrush != 0);
            if (self.subKind == cdCenter)
                line(POINT{2 * self.points[0].x - self.points[1].x, 2 * self.points[0].y - self.points[1].y},
                     self.points[1]);
            else if (self.subKind == cdDiameter)
                line(self.points[0], self.points[1]);
            else
                line(POINT{static_cast<LONG>(2 * c.cx - self.points[2].x),
                           static_cast<LONG>(2 * c.cy - self.points[2].y)},
                     self.points[2]);
        } else if (self.subKind == cdThree) {
            polyline(0, std::min(self.pointCount, 3));
        }
        break;
    }
    // The caller's pen and brush go back before DrawLabel, so the shape's own do not affect the
    // label.
    dc->SetPen(oldPen);
    dc->SetBrush(oldBrush);
    DrawLabel(self, dc, paint);
}

// Follows the same branches as Draw, so a change to one kind of circle belongs in both.
// Coordinates stay fractional here instead of being cut to pixels.
void CirclePainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Circle&>(shape);
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    double w = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    int style = static_cast<int>(self.Style().logpen.lopnStyle & PS_STYLE_MASK);
    brush->SetColor(self.Style().logpen.lopnColor);
    // Fill and outline share one brush, so the pen colour has to be put back before the stroke and
    // for whatever is drawn next.
    auto circle = [&](const CircleGeom& c, bool filled) {
        if (filled) {
            brush->SetColor(self.Style().logbrush.lbColor);
            FillEllipseD2D(gc, brush, c.cx * z, c.cy * z, c.r * z, c.r * z);
            brush->SetColor(self.Style().logpen.lopnColor);
        }
        StrokeEllipseD2D(gc, brush, c.cx * z, c.cy * z, c.r * z, c.r * z, w, style);
    };
    auto polyline = [&](int first, int count) {
        for (int i = first; i + 1 < first + count; ++i)
            StrokeLineD2D(gc, brush, self.P(i).x * z, self.P(i).y * z, self.P(i + 1).x * z, self.P(i + 1).y * z, w,
                          style);
    };
    CircleGeom c, a, b;
    switch (self.subKind) {
    case cdArc: {
        ArcGeom arc;
        if (self.pointCount == 3 && ArcThroughPoints(self.points[0], self.points[1], self.points[2], &arc)) {
            wxGraphicsPath path = gc->CreatePath();
            // The sweep is added to the start angle and followed clockwise, the same arc that Draw
            // gets by handing wx the end point first.
            path.AddArc(arc.circle.cx * z, arc.circle.cy * z, arc.circle.r * z, arc.startAngle,
                        arc.startAngle + arc.sweep, true);
            wxGraphicsPenInfo info(circleColour(self.Style().logpen.lopnColor), w);
            // Flat caps end each dash at its exact length; round ones would stretch it by half a
            // stroke width at both ends and eat into the gaps.
            info.Cap(wxCAP_BUTT);
            // The pen style's dashes, in stroke widths as on the other strokes.
            wxDash dashes[8] = {};
            // Styles 1 to 4 are PS_DASH to PS_DASHDOTDOT; others get no dashes here. The array
            // lives outside this block because the pen info keeps a pointer to it until CreatePen.
            // A length such as 0.4 rounds to 0 and is raised to 1, so that no part of the pattern
            // vanishes.
            if (style >= 1 && style <= 4) {
                int count = std::min(PenStrokeStyles[style].count, 8);
                for (int i = 0; i < count; ++i)
                    dashes[i] = static_cast<wxDash>(std::max(1.0, std::round(PenStrokeStyles[style].dashes[i])));
                info.Dashes(count, dashes);
            }
            gc->SetPen(gc->CreatePen(info));
            gc->StrokePath(path);
        } else {
            polyline(0, std::min(self.pointCount, 3));
        }
        break;
    }
    case cdAnnulus: {
        bool h1 = self.GetFirstCircle(&a), h2 = self.GetSecondCircle(&b);
        if (self.Style().bBrush && h1 && h2) {
            wxGraphicsPath ring = gc->CreatePath();
            ring.AddCircle(a.cx * z, a.cy * z, a.r * z);
            ring.AddCircle(b.cx * z, b.cy * z, b.r * z);
            gc->SetBrush(wxBrush(circleColour(self.Style().logbrush.lbColor)));
            // Under the odd-even rule a spot between the radii lies in one circle and is filled,
            // while a spot inside both counts twice and stays empty. Which of the two circles is
            // larger makes no difference.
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
        if (self.pointCount <= 2) {
            polyline(0, self.pointCount);
        } else {
            h1 = self.GetFirstCircle(&a);
            if (h1)
                circle(a, self.Style().bBrush != 0);
            else
                polyline(0, 3);
            h2 = self.GetSecondCircle(&b);
            if (self.pointCount >= 6 && h2)
                circle(b, self.Style().bBrush != 0);
            else if (self.pointCount > 3)
                polyline(3, self.pointCount - 3);
        }
        if (h1 && h2) StrokeLineD2D(gc, brush, a.cx * z, a.cy * z, b.cx * z, b.cy * z, w, style);
        break;
    }
    case cdTwo:
        if (self.GetFirstCircle(&a)) circle(a, self.Style().bBrush != 0);
        if (self.GetSecondCircle(&b)) {
            circle(b, self.Style().bBrush != 0);
            if (self.points[0].x != self.points2[0].x || self.points[0].y != self.points2[0].y)
                StrokeLineD2D(gc, brush, self.points[0].x * z, self.points[0].y * z, self.points2[0].x * z,
                              self.points2[0].y * z, w, style);
        }
        break;
    default:
        if (self.GetCircle(&c)) {
            circle(c, self.Style().bBrush != 0);
            DPoint p1, p2;
            if (self.subKind == cdCenter) {
                p1 = {2.0 * self.points[0].x - self.points[1].x, 2.0 * self.points[0].y - self.points[1].y};
                p2 = {1.0 * self.points[1].x, 1.0 * self.points[1].y};
            } else if (self.subKind == cdDiameter) {
                // The factor 1.0 turns the LONG coordinates into double, which brace
                // initialisation would otherwise reject as narrowing.
                p1 = {1.0 * self.points[0].x, 1.0 * self.points[0].y};
                p2 = {1.0 * self.points[1].x, 1.0 * self.points[1].y};
            } else {
                p1 = {2 * c.cx - self.points[2].x, 2 * c.cy - self.points[2].y};
                p2 = {1.0 * self.points[2].x, 1.0 * self.points[2].y};
            }
            StrokeLineD2D(gc, brush, p1.x * z, p1.y * z, p2.x * z, p2.y * z, w, style);
        } else if (self.subKind == cdThree) {
            polyline(0, std::min(self.pointCount, 3));
        }
        break;
    }
    DrawLabelD2D(self, gc, brush, plain);
}

// Returns false whatever the shape, without opening a dialog.
bool CirclePainter::EditDialog(Shape&) const { return false; }
