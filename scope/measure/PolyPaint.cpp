// Drawing of polygons, curves and polylines on both render paths, with the lengths of their
// segments, and the cursor over their handles.
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Poly.h"
#include "measure/ShapePainters.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"
#include "ui/ScreenDpi.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include <cmath>
#include <vector>

namespace {
// Coordinates are widened to double before the subtraction, so the difference cannot overflow an
// integer. The result is in the units of the points: (0,0) and (3,4) give 5.
double polyDist(POINT a, POINT b) { return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y); }
// Both label paths ask here, so they agree on when segment lengths appear. The mode and the kind
// must both fit: a PolyCurve1 or a polygon gets no segment texts even in mode 13, and fewer than
// two points means there is no segment to label.
bool polySegmentLabels(const Poly& p)
{
    return (p.Label().mode == 13 || p.Label().mode == 15 || p.Label().mode == 18) &&
           (p.streamCode == PolyCurve2 || p.streamCode == PolyLineMulti) && p.pointCount >= 2;
}
} // namespace

const wxCursor* PolyPainter::HandleCursor(Shape&, int) const { return MeasureCursor(CursorSizeAll); }

void PolyPainter::DrawLabel(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    auto& self = static_cast<Poly&>(shape);
    if (polySegmentLabels(self)) {
        // The caller's font wins over the shared one. With neither set, the segment texts are
        // skipped but the base class label below is still drawn.
        const wxFont* font = paint.labelFont ? paint.labelFont : LabelFont;
        if (font) {
            wxFont oldFont = dc->GetFont();
            dc->SetFont(*font);
            dc->SetTextForeground(wxColour(GetRValue(LabelColor), GetGValue(LabelColor), GetBValue(LabelColor)));
            int n, d;
            self.Site().GetZoom(&n, &d);
            double s = self.Site().GetUnitScale();
            // The chain is open, so 4 points give 3 texts and nothing joins the last point to the
            // first.
            for (int i = 0; i + 1 < self.pointCount; ++i) {
                // The length comes from the unzoomed points and is divided by the unit scale, so
                // zooming never changes the figure: 50 pixels at a scale of 10 read as 5.
                std::wstring t = FormatWide(ValueFormat(0), polyDist(self.points[i], self.points[i + 1]) / s);
                AppendLengthUnitSuffix(t, self.Site().IsCalibrated());
                // The midpoint is taken with integer division before zooming: (0,0) and (5,3) give
                // (2,1).
                POINT mid{(self.points[i].x + self.points[i + 1].x) / 2, (self.points[i].y + self.points[i + 1].y) / 2};
                POINT a = ScaleToView(mid, n, d);
                // The gap is added after zooming, so it depends on the screen DPI and not on the
                // zoom.
                a.x += ScaleByDpiX(4);
                DrawLabelText(self.Site(), dc, t, a, 7, paint.plain);
            }
            dc->SetFont(oldFont);
        }
    }
    ShapePainter::DrawLabel(self, dc, paint);
}

void PolyPainter::DrawLabelD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Poly&>(shape);
    // This path takes its font from LabelFormat alone. When that is null only the segment texts
    // drop out, and the base class call at the end still runs.
    if (polySegmentLabels(self) && LabelFormat) {
        int n, d;
        self.Site().GetZoom(&n, &d);
        double s = self.Site().GetUnitScale();
        for (int i = 0; i + 1 < self.pointCount; ++i) {
            std::wstring t = FormatWide(ValueFormat(0), polyDist(self.points[i], self.points[i + 1]) / s);
            AppendLengthUnitSuffix(t, self.Site().IsCalibrated());
            POINT mid{(self.points[i].x + self.points[i + 1].x) / 2, (self.points[i].y + self.points[i + 1].y) / 2};
            POINT a = ScaleToView(mid, n, d);
            a.x += ScaleByDpiX(4);
            DrawLabelTextD2D(self.Site(), gc, brush, LabelFormat, t, a, 7, plain);
        }
    }
    ShapePainter::DrawLabelD2D(self, gc, brush, plain);
}

void PolyPainter::Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    auto& self = static_cast<Poly&>(shape);
    // An empty shape returns before its label too, as does one whose pen cannot be made.
    if (self.pointCount <= 0) return;
    wxPen pen = ScaledPen(self);
    if (!pen.IsOk()) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    // The points are converted to view coordinates once, then shared by the outline and the
    // crosses.
    std::vector<wxPoint> v(static_cast<std::size_t>(self.pointCount));
    for (int i = 0; i < self.pointCount; ++i) {
        POINT q = ScaleToView(self.points[i], n, d);
        v[i] = wxPoint(q.x, q.y);
    }
    wxPen oldPen = dc->GetPen();
    wxBrush oldBrush = dc->GetBrush();
    dc->SetPen(pen);
    if (self.streamCode == PolyPolygon) {
        dc->SetBrush(self.Style().bBrush ? wxBrush(wxColour(GetRValue(self.Style().logbrush.lbColor),
                                                            GetGValue(self.Style().logbrush.lbColor),
                                                            GetBValue(self.Style().logbrush.lbColor)))
                                         : *wxTRANSPARENT_BRUSH);
        // With the odd-even rule, areas enclosed twice stay unfilled, such as the centre of a
        // five-pointed star drawn in one stroke.
        dc->DrawPolygon(self.pointCount, v.data(), 0, 0, wxODDEVEN_RULE);
    } else {
        for (int i = 0; i + 1 < self.pointCount; ++i) dc->DrawLine(v[i], v[i + 1]);
    }
    if (self.streamCode == PolyCurve1 || self.streamCode == PolyLineMulti) {
        int m = ScaleByDpiX(3);
        // The crosses get their own solid pen of width 0, so the width and dash style of the shape
        // do not affect them.
        dc->SetPen(MakeGdiPen(PS_SOLID, 0, self.Style().logpen.lopnColor));
        for (const wxPoint& q : v) {
            // wxDC leaves out the end pixel of a line, hence the extra 1. With m = 3 and q.x = 10
            // the line runs from 7 to 14 and paints 7 to 13, centred on the point.
            dc->DrawLine(q.x - m, q.y - m, q.x + m + 1, q.y + m + 1);
            dc->DrawLine(q.x + m, q.y - m, q.x - m - 1, q.y + m + 1);
        }
    }
    // The caller's pen and brush go back before the label is drawn, so DrawLabel does not inherit
    // those of the shape.
    dc->SetPen(oldPen);
    dc->SetBrush(oldBrush);
    DrawLabel(self, dc, paint);
}

void PolyPainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Poly&>(shape);
    if (self.pointCount <= 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    // The cast matters: at a zoom of 1/2 integer division would give 0. Lines and crosses use this
    // factor directly and keep fractions, so x = 5 lands at 2.5.
    double z = static_cast<double>(n) / d;
    brush->SetColor(self.Style().logpen.lopnColor);
    double w = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    int style = static_cast<int>(self.Style().logpen.lopnStyle & PS_STYLE_MASK);
    if (self.streamCode == PolyPolygon) {
        // Scaling works on a copy, because self.points holds the shape's own coordinates and must
        // not change while painting.
        std::vector<POINT> v(self.points, self.points + self.pointCount);
        for (auto& q : v) q = ScaleToView(q, n, d);
        COLORREF fill = self.Style().logbrush.lbColor;
        // The fill colour is passed by pointer, and null takes the place of a colour when the
        // brush is off.
        FillAndOutlinePolygonD2D(gc, brush, v.data(), self.pointCount, self.Style().bBrush ? &fill : nullptr, w, style);
    } else {
        for (int i = 0; i + 1 < self.pointCount; ++i)
            StrokeLineD2D(gc, brush, self.points[i].x * z, self.points[i].y * z, self.points[i + 1].x * z,
                          self.points[i + 1].y * z, w, style);
    }
    if (self.streamCode == PolyCurve1) {
        int m = ScaleByDpiX(3);
        for (int i = 0; i < self.pointCount; ++i) {
            double x = self.points[i].x * z, y = self.points[i].y * z;
            StrokeLineD2D(gc, brush, x - m, y - m, x + m + 1, y + m + 1, 1.0, 0);
            StrokeLineD2D(gc, brush, x + m, y - m, x - m - 1, y + m + 1, 1.0, 0);
        }
    }
    DrawLabelD2D(self, gc, brush, plain);
}

// A polygon or polyline shows its values in its label and, for some modes, along its segments.
void PolyPainter::DrawValueTexts(Shape&, wxDC*, int, int) const {}
void PolyPainter::DrawValueTextsD2D(Shape&, wxGraphicsContext*, SolidColorBrush*, int, int) const {}

bool PolyPainter::EditDialog(Shape&) const { return false; }
