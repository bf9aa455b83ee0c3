// Drawing and in-place value texts of the two-line measurements, and the cursor over their
// handles.
#include "measure/Line2.h"
#include "measure/ShapePainters.h"

#include "measure/Layer.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/ShapePoints.h"
#include "measure/Units.h"

#include <wx/dc.h>
#include <wx/graphics.h>

#include <cmath>
#include <vector>

namespace {
// One stroke of the second pen, kept unzoomed and in doubles because midpoints and crossings can
// fall between pixels. Each painter applies the zoom itself, so these lists serve both the wxDC
// and the graphics-context path.
struct Line2Seg {
    double x1, y1, x2, y2;
};

// Whether t lies within a..b, on x unless the segment is vertical.
bool line2Within(DPoint t, DPoint a, DPoint b)
{
    // The test works for ends in either order because it compares two signs. With a = 8, b = 2 and
    // v = 5 both differences are negative, so the signs agree and the result is true; with v = 9
    // they are 1 and -7, so it is false.
    double v = t.x, lo = a.x, hi = b.x;
    // t is taken to lie on the line already, so one coordinate is enough. A vertical segment has
    // no extent in x, hence the switch to y.
    if (!(std::fabs(a.x - b.x) >= MeasureEpsilon)) v = t.y, lo = a.y, hi = b.y;
    return (v - lo >= 0) == (hi - v >= 0);
}

// Compares squared distances, which order the same way as the distances and need no square root. A
// tie returns a.
DPoint line2Nearer(DPoint a, DPoint b, DPoint t)
{
    double da = (a.x - t.x) * (a.x - t.x) + (a.y - t.y) * (a.y - t.y);
    double db = (b.x - t.x) * (b.x - t.x) + (b.y - t.y) * (b.y - t.y);
    return db < da ? b : a;
}

DPoint l2d(POINT p) { return DPoint{static_cast<double>(p.x), static_cast<double>(p.y)}; }

// The guide and centre lines of the second pen, image pixels.
std::vector<Line2Seg> line2GuideLines(Line2& s)
{
    std::vector<Line2Seg> out;
    const POINT* p = s.points;
    if (s.subKind == 3) {
        // The first centre line needs four points and the second all eight, so the first already
        // shows while the second pair is still being placed.
        if (s.bPenX && s.pointCount > 3) {
            for (int pair = 0; pair < 2; ++pair) {
                if (pair == 1 && s.pointCount <= 7) break;
                int f = pair * 4;
                // The two lines of a pair may have been drawn in opposite directions. Averaging
                // ends that do not belong together would give a line across the pair instead of
                // one between its two lines, so the ends are matched first.
                bool straight = Line2::PairEnds(p[f], p[f + 1], p[f + 2], p[f + 3]);
                POINT qa = straight ? p[f + 2] : p[f + 3], qb = straight ? p[f + 3] : p[f + 2];
                // Dividing by 2.0 keeps half pixels: x values 3 and 4 give 3.5.
                out.push_back({(p[f].x + qa.x) / 2.0, (p[f].y + qa.y) / 2.0, (p[f + 1].x + qb.x) / 2.0,
                               (p[f + 1].y + qb.y) / 2.0});
            }
        }
        return out;
    }
    // The perpendicular kinds get guides once all four points are set. Subkind 0 falls through
    // with an empty list; its guides come with the dimension line in line2DimensionLines.
    if (!s.bPenX || s.pointCount != 4) return out;
    if (s.subKind == 2) {
        DPoint foot = l2d(p[3]), a = l2d(p[0]), b = l2d(p[1]);
        if (!line2Within(foot, a, b)) {
            DPoint n = line2Nearer(a, b, foot);
            out.push_back({foot.x, foot.y, n.x, n.y});
        }
        // A segment through P2 parallel to line 1 and as long as it.
        double c2x = p[2].x, c2y = p[2].y;
        // Lines along an axis use integer halves, so a length of 101 gives 50 on each side.
        // Coincident ends also land here and give two zero-length strokes, which keeps the
        // division by len below away from a zero length.
        if (p[0].x == p[1].x || p[0].y == p[1].y) {
            int hx = (p[1].x - p[0].x) / 2, hy = (p[1].y - p[0].y) / 2;
            out.push_back({c2x, c2y, c2x - hx, c2y - hy});
            out.push_back({c2x, c2y, c2x + hx, c2y + hy});
        } else {
            double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y, len = std::sqrt(dx * dx + dy * dy);
            if (len > 0) {
                double ux = dx / len * len / 2, uy = dy / len * len / 2;
                out.push_back({c2x, c2y, c2x - ux, c2y - uy});
                out.push_back({c2x, c2y, c2x + ux, c2y + uy});
            }
        }
    } else if (s.subKind == 1) {
        // The crossing is that of the extended lines, so it can lie outside either segment. Each
        // segment that misses it gets its own extension to it from the nearer end; when both
        // contain it, nothing is added.
        DPoint x = s.CrossingPoint();
        DPoint a1 = l2d(p[0]), a2 = l2d(p[1]), b1 = l2d(p[2]), b2 = l2d(p[3]);
        bool in1 = line2Within(x, a1, a2), in2 = line2Within(x, b1, b2);
        if (!(in1 && in2)) {
            if (!in1) {
                DPoint n = line2Nearer(a1, a2, x);
                out.push_back({x.x, x.y, n.x, n.y});
            }
            if (!in2) {
                DPoint n = line2Nearer(b1, b2, x);
                out.push_back({x.x, x.y, n.x, n.y});
            }
        }
    }
    return out;
}

int line2DrawnPoints(const Line2& s)
{
    // The clamp keeps the index loops of the painters inside points[8]. Three points count as two
    // for the four-point kinds, since the second line has no end yet.
    if (s.subKind == 3) return std::clamp(s.pointCount, 0, 8);
    int n = std::clamp(s.pointCount, 0, 4);
    return n == 3 ? 2 : n;
}
} // namespace

namespace {
// The dimension line and its two guide lines (image pixels), for the parallels in mode 4.
std::vector<Line2Seg> line2DimensionLines(Line2& s)
{
    std::vector<Line2Seg> out;
    POINT S, E;
    bool used;
    double v;
    // The order of the tests matters: S, E and used are read only after DimensionLine has
    // succeeded. The distance itself is not used here, it just has to exist, as it must for the
    // value text.
    if (s.Label().mode != 4 || !s.GetDistance(&v) || !s.DimensionLine(&S, &E, &used)) return out;
    out.push_back({1.0 * S.x, 1.0 * S.y, 1.0 * E.x, 1.0 * E.y});
    // bPenX switches the extension guides, not the dimension line, which is already in the list.
    if (s.bPenX) {
        DPoint ta, tb, ra, rb;
        if (s.subKind == 0) {
            ta = l2d(s.points[2]), tb = l2d(s.points[3]), ra = l2d(s.points[0]), rb = l2d(s.points[1]);
        } else {
            DPoint c[4];
            s.GetPoints(c);
            // GetPoints gives coordinates that have to be multiplied by the unit scale to be
            // comparable with S and E, which are in image pixels.
            double k = s.Site().GetUnitScale();
            ra = {c[0].x * k, c[0].y * k}, rb = {c[1].x * k, c[1].y * k};
            ta = {c[2].x * k, c[2].y * k}, tb = {c[3].x * k, c[3].y * k};
        }
        DPoint e = l2d(E), st = l2d(S);
        if (!line2Within(e, ta, tb)) {
            DPoint nn = line2Nearer(ta, tb, e);
            out.push_back({e.x, e.y, nn.x, nn.y});
        }
        // The start end gets a guide only when DimensionLine reports through used that an offset
        // applies; the other end is tested in either case.
        if (used && !line2Within(st, ra, rb)) {
            DPoint nn = line2Nearer(ra, rb, st);
            out.push_back({st.x, st.y, nn.x, nn.y});
        }
    }
    return out;
}
} // namespace

// Draws the measured lines with the shape's own pen, then the guides with the second pen, and
// leaves the label to DrawLabel. Nothing is drawn with fewer than two points or without a usable
// pen.
void Line2Painter::Draw(Shape& shape, wxDC* dc, const ShapePaint& paint) const
{
    auto& self = static_cast<Line2&>(shape);
    if (self.pointCount < 2) return;
    wxPen pen = ScaledPen(self);
    if (!pen.IsOk()) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    int count = line2DrawnPoints(self);
    wxPen old = dc->GetPen();
    dc->SetPen(pen);
    // Points are taken two by two, so a last point without a partner is skipped.
    for (int i = 0; i + 1 < count; i += 2) {
        POINT a = ScaleToView(self.points[i], n, d), b = ScaleToView(self.points[i + 1], n, d);
        dc->DrawLine(a.x, a.y, b.x, b.y);
    }
    std::vector<Line2Seg> guides = line2GuideLines(self);
    if (!guides.empty()) {
        dc->SetPen(MakeGdiPen(self.logpenX.lopnStyle, MulDiv(self.logpenX.lopnWidth.x, n, d), self.logpenX.lopnColor));
        double z = static_cast<double>(n) / d;
        // Adding 0.5 before the cast rounds non-negative coordinates to the nearest pixel: 3.5 at
        // zoom 3/2 is 5.25 and becomes 5.
        for (const Line2Seg& g : guides)
            dc->DrawLine(static_cast<int>(g.x1 * z + 0.5), static_cast<int>(g.y1 * z + 0.5),
                         static_cast<int>(g.x2 * z + 0.5), static_cast<int>(g.y2 * z + 0.5));
    }
    // The caller's pen goes back before the label is drawn, so the label does not inherit the
    // guide pen.
    dc->SetPen(old);
    DrawLabel(self, dc, paint);
}

// Follows the same steps as Draw, but the zoomed coordinates stay fractional. One brush serves
// both groups of lines, so its colour is set before each of them.
void Line2Painter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int plain) const
{
    auto& self = static_cast<Line2&>(shape);
    if (self.pointCount < 2) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    int count = line2DrawnPoints(self);
    brush->SetColor(self.Style().logpen.lopnColor);
    double w = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    int style = static_cast<int>(self.Style().logpen.lopnStyle & PS_STYLE_MASK);
    for (int i = 0; i + 1 < count; i += 2)
        StrokeLineD2D(gc, brush, self.points[i].x * z, self.points[i].y * z, self.points[i + 1].x * z,
                      self.points[i + 1].y * z, w, style);
    std::vector<Line2Seg> guides = line2GuideLines(self);
    if (!guides.empty()) {
        brush->SetColor(self.logpenX.lopnColor);
        double wx = self.Site().ScaledPenWidthD2D(self.logpenX.lopnWidth.x);
        int sx = static_cast<int>(self.logpenX.lopnStyle & PS_STYLE_MASK);
        for (const Line2Seg& g : guides) StrokeLineD2D(gc, brush, g.x1 * z, g.y1 * z, g.x2 * z, g.y2 * z, wx, sx);
    }
    DrawLabelD2D(self, gc, brush, plain);
}

// Builds the first value text with its view position and the code passed on to the label helpers.
// The outputs are written only when the result is true, so callers must not read them after false.
bool Line2Painter::valueTextOne(Line2& self, std::wstring& text, POINT* anchor, int* code) const
{
    double v;
    int n, d;
    self.Site().GetZoom(&n, &d);
    // The perpendicular kinds show the perimeter value in whatever label mode is set, without a
    // name; the parallels below need mode 4.
    if (self.subKind == 1 || self.subKind == 2) {
        if (!self.GetPerimeter(&v)) return false;
        text = FormatWide(ValueFormat(0), v);
        AppendLengthUnitSuffix(text, self.Site().IsCalibrated());
        POINT a;
        if (self.subKind == 2) {
            // The text sits midway between the point and its foot. The label offset is added in
            // image pixels before scaling, so it grows with the zoom: (10,10) and (20,30) with
            // offset (5,0) give (20,20).
            a = POINT{(self.points[2].x + self.points[3].x) / 2 + self.Label().offset.x,
                      (self.points[2].y + self.points[3].y) / 2 + self.Label().offset.y};
            *code = 7;
        } else {
            a = POINT{self.points[0].x + self.Label().offset.x, self.points[0].y + self.Label().offset.y};
            *code = 6;
        }
        *anchor = ScaleToView(a, n, d);
        return true;
    }
    POINT s, e;
    bool used;
    if (self.Label().mode != 4 || !self.GetDistance(&v) || !self.DimensionLine(&s, &e, &used)) return false;
    std::wstring value = FormatWide(ValueFormat(0), v);
    AppendLengthUnitSuffix(value, self.Site().IsCalibrated());
    std::wstring nm;
    // The name is asked for only when LabelName is on, and a shape without one shows the bare
    // value.
    text = (LabelName && self.GetName(nm)) ? FormatWide(L"%ls=%ls", nm.c_str(), value.c_str()) : value;
    *anchor =
        ScaleToView(POINT{(s.x + e.x) / 2 + self.Label().offset.x, (s.y + e.y) / 2 + self.Label().offset.y}, n, d);
    *code = 7;
    return true;
}

// Runs in two modes: with layoutOnly it stores the rectangles of the texts, otherwise it draws
// them. Both use the same text, anchor and code, which keeps the stored rectangles in step with
// the picture; change them together.
void Line2Painter::DrawValueTexts(Shape& shape, wxDC* dc, int layoutOnly, int plain) const
{
    auto& self = static_cast<Line2&>(shape);
    if (self.Label().mode == 0) return;
    std::wstring text;
    POINT anchor;
    int code;
    if (!layoutOnly && (self.subKind == 0 || self.subKind == 3)) {
        std::vector<Line2Seg> dims = line2DimensionLines(self);
        if (!dims.empty()) {
            int n, d;
            self.Site().GetZoom(&n, &d);
            wxPen old = dc->GetPen();
            dc->SetPen(
                MakeGdiPen(self.logpenX.lopnStyle, MulDiv(self.logpenX.lopnWidth.x, n, d), self.logpenX.lopnColor));
            // MulDiv takes integers, so fractional guide ends are cut to whole image pixels before
            // the zoom is applied.
            for (const Line2Seg& g : dims)
                dc->DrawLine(MulDiv(static_cast<int>(g.x1), n, d), MulDiv(static_cast<int>(g.y1), n, d),
                             MulDiv(static_cast<int>(g.x2), n, d), MulDiv(static_cast<int>(g.y2), n, d));
            dc->SetPen(old);
        }
    }
    if (valueTextOne(self, text, &anchor, &code)) {
        if (layoutOnly)
            MeasureLabelRect(self.Site(), &self.Label().rect, dc, text, anchor, code);
        else
            DrawLabelText(self.Site(), dc, text, anchor, code, plain);
    }
    double v2;
    // Subkind 1 has a second text for its other line. It hangs on points[2] and has its own offset
    // and rectangle, so it can be placed apart from the first.
    if (self.subKind == 1 && self.GetSecondLength(&v2)) {
        std::wstring t = FormatWide(ValueFormat(0), v2);
        AppendLengthUnitSuffix(t, self.Site().IsCalibrated());
        int n, d;
        self.Site().GetZoom(&n, &d);
        POINT a =
            ScaleToView(POINT{self.points[2].x + self.valueOffset.x, self.points[2].y + self.valueOffset.y}, n, d);
        if (layoutOnly)
            MeasureLabelRect(self.Site(), &self.valueRect, dc, t, a, 6);
        else
            DrawLabelText(self.Site(), dc, t, a, 6, plain);
    }
}

// The counterpart of DrawValueTexts for the graphics context, with the same two modes. Without a
// LabelFormat it returns before the dimension lines too, not just before the texts.
void Line2Painter::DrawValueTextsD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int layoutOnly,
                                     int plain) const
{
    auto& self = static_cast<Line2&>(shape);
    if (self.Label().mode == 0) return;
    const LabelTextFormat* format = LabelFormat;
    if (!format) return;
    std::wstring text;
    POINT anchor;
    int code;
    if (!layoutOnly && (self.subKind == 0 || self.subKind == 3)) {
        int n, d;
        self.Site().GetZoom(&n, &d);
        double z = static_cast<double>(n) / d;
        brush->SetColor(self.logpenX.lopnColor);
        for (const Line2Seg& g : line2DimensionLines(self))
            StrokeLineD2D(gc, brush, g.x1 * z, g.y1 * z, g.x2 * z, g.y2 * z,
                          self.Site().ScaledPenWidthD2D(self.logpenX.lopnWidth.x),
                          static_cast<int>(self.logpenX.lopnStyle & PS_STYLE_MASK));
    }
    if (valueTextOne(self, text, &anchor, &code)) {
        if (layoutOnly)
            MeasureLabelRectD2D(self.Site(), &self.Label().rect, format, text, anchor, code);
        else
            DrawLabelTextD2D(self.Site(), gc, brush, format, text, anchor, code, plain);
    }
    double v2;
    if (self.subKind == 1 && self.GetSecondLength(&v2)) {
        std::wstring t = FormatWide(ValueFormat(0), v2);
        AppendLengthUnitSuffix(t, self.Site().IsCalibrated());
        int n, d;
        self.Site().GetZoom(&n, &d);
        POINT a =
            ScaleToView(POINT{self.points[2].x + self.valueOffset.x, self.points[2].y + self.valueOffset.y}, n, d);
        if (layoutOnly)
            MeasureLabelRectD2D(self.Site(), &self.valueRect, format, t, a, 6);
        else
            DrawLabelTextD2D(self.Site(), gc, brush, format, t, a, 6, plain);
    }
}

// The handle index is ignored, so all handles share one cursor.
const wxCursor* Line2Painter::HandleCursor(Shape&, int) const { return MeasureCursor(CursorSizeAll); }

bool Line2Painter::EditDialog(Shape&) const { return false; }
