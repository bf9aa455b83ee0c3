// The point's cross and the cursor over it.
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "measure/ShapePainters.h"

#include <wx/dc.h>
#include <wx/graphics.h>

namespace {
// The cross in zoomed coordinates, ready for drawing.
struct PointCross {
    int left, right, top, bottom, cx, cy;
};
// The edges are scaled first and the centre is taken halfway between them, so the arms differ by
// one pixel at most. For x = 10, arm length 3 and zoom 1/2, MulDiv rounds to left 4 and right 7,
// and cx is 5.
PointCross pointCrossOf(const Point& p)
{
    int n, d;
    p.Site().GetZoom(&n, &d);
    int L = p.markerLength, x = p.bounds.left, y = p.bounds.top;
    PointCross c;
    c.left = MulDiv(x - L, n, d);
    c.right = MulDiv(x + L, n, d);
    c.top = MulDiv(y - L, n, d);
    c.bottom = MulDiv(y + L, n, d);
    c.cx = c.left + (c.right - c.left) / 2;
    c.cy = c.top + (c.bottom - c.top) / 2;
    return c;
}
} // namespace

void PointPainter::Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    // The cast is unchecked, so this painter must be given a Point.
    auto& self = static_cast<Point&>(shape);
    PointCross c = pointCrossOf(self);
    wxPen pen =
        MakeGdiPen(self.Style().logpen.lopnStyle, self.Style().logpen.lopnWidth.x, self.Style().logpen.lopnColor);
    // Without a usable pen, neither the cross nor its label is drawn.
    if (!pen.IsOk()) return;
    wxPen old = dc->GetPen();
    dc->SetPen(pen);
    dc->DrawLine(c.cx, c.top, c.cx, c.bottom);
    dc->DrawLine(c.left, c.cy, c.right, c.cy);
    // The former pen is put back before the label is drawn.
    dc->SetPen(old);
    DrawLabel(self, dc, paint);
}

void PointPainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Point&>(shape);
    PointCross c = pointCrossOf(self);
    brush->SetColor(self.Style().logpen.lopnColor);
    // The pen width goes through the site's scaling here, while Draw passes the stored width on
    // directly.
    double w = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    StrokeLineD2D(gc, brush, c.cx, c.top, c.cx, c.bottom, w, static_cast<int>(self.Style().logpen.lopnStyle));
    StrokeLineD2D(gc, brush, c.left, c.cy, c.right, c.cy, w, static_cast<int>(self.Style().logpen.lopnStyle));
    DrawLabelD2D(self, gc, brush, plain);
}

// The same cursor serves every handle index, as a point can only be moved as a whole.
const wxCursor* PointPainter::HandleCursor(Shape&, int) const { return MeasureCursor(CursorSizeAll); }

// A point shows its value in its label only.
void PointPainter::DrawValueTexts(Shape&, wxDC*, int, int) const {}
void PointPainter::DrawValueTextsD2D(Shape&, wxGraphicsContext*, SolidColorBrush*, int, int) const {}

bool PointPainter::EditDialog(Shape&) const { return false; }
