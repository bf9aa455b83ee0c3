// The angle's lines and extensions and the cursor over its handles.
#include "measure/Angle.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/ShapePainters.h"
#include "measure/ShapePoints.h"

#include <wx/dc.h>
#include <wx/graphics.h>

// Scales the placed points to whole view pixels, draws the finished lines and then the label. With
// fewer than two points, or without a valid pen, nothing is drawn, the label included.
void AnglePainter::Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    auto& self = static_cast<Angle&>(shape);
    if (self.pointCount < 2) return;
    wxPen pen = ScaledPen(self);
    if (!pen.IsOk()) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    POINT p[4];
    int count = self.placedPoints(p);
    for (int i = 0; i < count; ++i) p[i] = ScaleToView(p[i], n, d);
    wxPen old = dc->GetPen();
    dc->SetPen(pen);
    if (self.subKind == ThreePointAngle) {
        dc->DrawLine(p[0].x, p[0].y, p[1].x, p[1].y);
        // While the angle is being created the second arm may not exist yet, so it is drawn only
        // once its end point is placed.
        if (count >= 3) dc->DrawLine(p[1].x, p[1].y, p[2].x, p[2].y);
    } else {
        dc->DrawLine(p[0].x, p[0].y, p[1].x, p[1].y);
        if (count >= 4) {
            dc->DrawLine(p[2].x, p[2].y, p[3].x, p[3].y);
            DPoint from[2], to;
            int k = self.extensions(n, d, from, &to);
            if (k > 0) {
                // The extensions need their own dotted pen, with the width scaled by the zoom. The
                // earlier pen is put back before the label is drawn.
                dc->SetPen(
                    MakeGdiPen(PS_DOT, MulDiv(self.Style().logpen.lopnWidth.x, n, d), self.Style().logpen.lopnColor));
                for (int i = 0; i < k; ++i)
                    dc->DrawLine(static_cast<int>(from[i].x), static_cast<int>(from[i].y), static_cast<int>(to.x),
                                 static_cast<int>(to.y));
            }
        }
    }
    dc->SetPen(old);
    DrawLabel(self, dc, paint);
}

// Takes the same path as Draw but sets the colour on the passed brush, so the brush keeps the
// angle's colour afterwards.
void AnglePainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Angle&>(shape);
    if (self.pointCount < 2) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    brush->SetColor(self.Style().logpen.lopnColor);
    double w = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    int style = static_cast<int>(self.Style().logpen.lopnStyle & PS_STYLE_MASK);
    POINT p[4];
    int count = self.placedPoints(p);
    if (self.subKind == ThreePointAngle) {
        for (int i = 0; i < count; ++i) p[i] = ScaleToView(p[i], n, d);
        StrokeLineD2D(gc, brush, p[0].x, p[0].y, p[1].x, p[1].y, w, style);
        if (count >= 3) StrokeLineD2D(gc, brush, p[1].x, p[1].y, p[2].x, p[2].y, w, style);
    } else {
        // Two-line angles keep fractional view positions: x = 3 at zoom 3/2 is stroked at 4.5. The
        // three-point branch rounds to whole pixels through POINT.
        double z = static_cast<double>(n) / d;
        StrokeLineD2D(gc, brush, p[0].x * z, p[0].y * z, p[1].x * z, p[1].y * z, w, style);
        if (count >= 4) {
            StrokeLineD2D(gc, brush, p[2].x * z, p[2].y * z, p[3].x * z, p[3].y * z, w, style);
            DPoint from[2], to;
            int k = self.extensions(n, d, from, &to);
            // When extensions returns 0 the loop does not run, so an unset end point is never
            // used.
            for (int i = 0; i < k; ++i) StrokeLineD2D(gc, brush, from[i].x, from[i].y, to.x, to.y, w, PS_DASH);
        }
    }
    DrawLabelD2D(self, gc, brush, plain);
}

// All handles share one cursor, because each point moves freely in both directions.
const wxCursor* AnglePainter::HandleCursor(Shape&, int) const { return MeasureCursor(CursorSizeAll); }

// An angle shows its value in its label only.
void AnglePainter::DrawValueTexts(Shape&, wxDC*, int, int) const {}
void AnglePainter::DrawValueTextsD2D(Shape&, wxGraphicsContext*, SolidColorBrush*, int, int) const {}

// False tells the caller that no dialog was shown.
bool AnglePainter::EditDialog(Shape&) const { return false; }
