// Labels and handles of shapes on the two render paths, and the label's stored part.
#include "measure/Layer.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureResults.h"
#include "measure/MeasureSettings.h"
#include "measure/Shape.h"
#include "measure/ShapePainter.h"

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include <algorithm>
#include <vector>

namespace {
RECT labelBoxAt(POINT a, int w, int h, int code)
{
    int w2 = w / 2, h2 = h / 2;
    switch (code) {
    case 1:
        return RECT{a.x, a.y, a.x + w, a.y + h};
    case 2:
        return RECT{a.x - w, a.y, a.x, a.y + h};
    case 3:
        return RECT{a.x - w2, a.y, a.x + w2, a.y + h};
    case 4:
        return RECT{a.x, a.y - h, a.x + w, a.y};
    case 5:
        return RECT{a.x - w, a.y - h, a.x, a.y};
    case 6:
        return RECT{a.x - w2, a.y - h, a.x + w2, a.y};
    case 7:
        return RECT{a.x, a.y - h2, a.x + w, a.y + h2};
    case 8:
        return RECT{a.x - w, a.y - h2, a.x, a.y + h2};
    default:
        return RECT{a.x - w2, a.y - h2, a.x + w2, a.y + h2};
    }
}
// Horizontal: 0 left, 1 right, 2 centre. Vertical: 0 top, 1 bottom, 2 centre.
void labelAlignOf(int code, int* horizontal, int* vertical)
{
    static const int h[10] = {0, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    static const int v[10] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    int c = code >= 1 && code <= 9 ? code : 9;
    *horizontal = h[c];
    *vertical = v[c];
}

void labelOrigin(const ShapeSite& site, int* ox, int* oy)
{
    CShapeSelection* sel = site.GetSelection();
    *ox = sel ? sel->originX : 0;
    *oy = sel ? sel->originY : 0;
}
} // namespace

void ShapeLabel::Write(StreamWriter& out) const
{
    out.u8(mode);
    out.i32(offset.x);
    out.i32(offset.y);
    out.u16text(name, 64);
}

void ShapeLabel::Read(StreamReader& in)
{
    mode = in.u8();
    offset = ReadFilePoint(in);
    in.u16text(name, 64);
    name[63] = 0;
}

void ShapeLabel::CopyFrom(const ShapeLabel& s)
{
    mode = s.mode;
    offset = s.offset;
    std::copy(s.name, s.name + 64, name);
    rect = RECT{};
}

bool ShapeLabel::HitTest(POINT client, int* labelIndex) const
{
    if (IsRectEmpty(rect)) return false;
    if (client.x < rect.left || client.x >= rect.right || client.y < rect.top || client.y >= rect.bottom) return false;
    if (labelIndex) *labelIndex = 0;
    return true;
}

void ShapeLabel::AddModeItem(MeasureResults* r, int kind) const { r->AddPropertyPair(17, kind, mode); }

bool ShapeLabel::Compose(Shape& shape, std::wstring& out) const
{
    out.clear();
    std::wstring n;
    if (LabelName) {
        if (mode == 11) {
            if (shape.GetName(n)) out = n;
            return !out.empty();
        }
        if (shape.IsNameShown() && shape.GetName(n)) out = n;
    }
    std::wstring v;
    if (shape.IsValueShown() && shape.GetValueText(v)) {
        if (!out.empty()) out += L"=";
        out += v;
    }
    return !out.empty();
}

void ShapeSite::MeasureLabelRect(RECT* out, wxDC* dc, const std::wstring& text, POINT anchor, int alignment) const
{
    *out = RECT{};
    wxCoord w = 0, h = 0;
    dc->GetTextExtent(text, &w, &h);
    if (w <= 0 || h <= 0) return;
    RECT box = labelBoxAt(anchor, w, h, alignment);
    int ox, oy;
    labelOrigin(*this, &ox, &oy);
    *out = RECT{box.left + ox, box.top + oy, box.right + ox, box.bottom + oy};
}

void ShapeSite::MeasureLabelRectD2D(RECT* out, const LabelTextFormat* format, const std::wstring& text, POINT anchor,
                                    int alignment) const
{
    *out = RECT{};
    SIZE s = MeasureLabelText(text, format);
    if (s.cx < 1) return;
    RECT box = labelBoxAt(anchor, s.cx, s.cy, alignment);
    int ox, oy;
    labelOrigin(*this, &ox, &oy);
    *out = RECT{box.left + ox, box.top + oy, box.right + ox, box.bottom + oy};
}

void ShapeSite::DrawLabelText(wxDC* dc, const std::wstring& text, POINT anchor, int alignment, int plain) const
{
    wxCoord w = 0, h = 0;
    dc->GetTextExtent(text, &w, &h);
    if (w <= 0 || h <= 0) return;
    RECT box = labelBoxAt(anchor, w, h, alignment);
    int hor, ver;
    labelAlignOf(alignment, &hor, &ver);
    int x = box.left, y = box.top;
    if (hor == 1) x = box.right - w;
    if (hor == 2) x = box.left + (box.right - box.left - w) / 2;
    if (ver == 1) y = box.bottom - h;
    if (ver == 2) y = box.top + (box.bottom - box.top - h) / 2;
    dc->DrawText(text, x, y);
    if (!plain && IsSelectedInSet()) {
        wxPen old = dc->GetPen();
        dc->SetPen(MakeGdiPen(PS_DOT, 0, 0xFF0000));
        wxPoint pts[5] = {{box.left, box.top},
                          {box.right, box.top},
                          {box.right, box.bottom},
                          {box.left, box.bottom},
                          {box.left, box.top}};
        dc->DrawLines(5, pts);
        dc->SetPen(old);
    }
}

void ShapeSite::DrawLabelTextD2D(wxGraphicsContext* gc, SolidColorBrush* brush, const LabelTextFormat* format,
                                 const std::wstring& text, POINT anchor, int alignment, int plain) const
{
    SIZE s = MeasureLabelText(text, format);
    if (s.cx < 1) return;
    brush->SetColor(LabelColor);
    RECT box = labelBoxAt(anchor, s.cx, s.cy, alignment);
    int hor, ver;
    labelAlignOf(alignment, &hor, &ver);
    LabelTextFormat f = *format;
    f.textAlignment = hor;
    f.paragraphAlignment = ver; // top, bottom or centre of the box, as on the other path
    DrawTextD2D(gc, brush, &f, text, box.left, box.top, box.right, box.bottom);
    if (!plain && IsSelectedInSet()) {
        brush->SetColor(0, 0, 1, 1);
        double l = box.left, t = box.top, r = box.right, b = box.bottom;
        StrokeLineD2D(gc, brush, l, t, r, t, 1.0, 1);
        StrokeLineD2D(gc, brush, r, t, r, b, 1.0, 1);
        StrokeLineD2D(gc, brush, r, b, l, b, 1.0, 1);
        StrokeLineD2D(gc, brush, l, b, l, t, 1.0, 1);
    }
}

void ShapeHandles::Draw(wxDC* dc) const
{
    int count = shape_.GetHandleCount();
    if (count <= 0) return;
    int n, d;
    shape_.Site().GetZoom(&n, &d);
    int s = HandleHalfSize;
    bool prepared = false;
    wxRasterOperationMode oldMode = dc->GetLogicalFunction();
    wxBrush oldBrush = dc->GetBrush();
    wxPen oldPen = dc->GetPen();
    // Whole pixels only: a partly covered pixel would not come back on the second pass.
    wxGraphicsContext* gc = dc->GetGraphicsContext();
    wxAntialiasMode oldAntialias = gc ? gc->GetAntialiasMode() : wxANTIALIAS_NONE;
    if (gc) gc->SetAntialiasMode(wxANTIALIAS_NONE);
    std::vector<wxPoint> done;
    for (int i = 1; i <= count; ++i) {
        DPoint p{0, 0};
        shape_.GetHandlePoint(&p, i);
        wxPoint c(static_cast<int>(p.x * n / d), static_cast<int>(p.y * n / d));
        if (std::find(done.begin(), done.end(), c) != done.end()) continue;
        done.push_back(c);
        if (!prepared) {
            // Inverting with white is its own inverse, so drawing twice restores the image.
            // The outline is laid as four one-pixel bars, each pixel covered exactly once.
            dc->SetBrush(*wxWHITE_BRUSH);
            dc->SetPen(*wxTRANSPARENT_PEN);
            dc->SetLogicalFunction(wxINVERT);
            prepared = true;
        }
        int side = 2 * s + 1;
        dc->DrawRectangle(c.x - s, c.y - s, side, 1);
        if (side > 1) dc->DrawRectangle(c.x - s, c.y + s, side, 1);
        if (side > 2) {
            dc->DrawRectangle(c.x - s, c.y - s + 1, 1, side - 2);
            dc->DrawRectangle(c.x + s, c.y - s + 1, 1, side - 2);
        }
    }
    if (gc) gc->SetAntialiasMode(oldAntialias);
    if (prepared) {
        dc->SetLogicalFunction(oldMode);
        dc->SetBrush(oldBrush);
        dc->SetPen(oldPen);
    }
}

void ShapeHandles::DrawD2D(wxGraphicsContext* gc, SolidColorBrush* brush) const
{
    int count = shape_.GetHandleCount();
    if (count < 1) return;
    brush->SetColor(shape_.Style().logpen.lopnColor);
    int n, d;
    shape_.Site().GetZoom(&n, &d);
    double s = HandleHalfSize;
    std::vector<DPoint> done;
    for (int i = 1; i <= count; ++i) {
        DPoint p{0, 0};
        shape_.GetHandlePoint(&p, i);
        DPoint c{static_cast<float>(n * p.x / d), static_cast<float>(n * p.y / d)};
        bool seen = false;
        for (const DPoint& q : done)
            if (q.x == c.x && q.y == c.y) seen = true;
        if (seen) continue;
        done.push_back(c);
        StrokeRectD2D(gc, brush, c.x - s, c.y - s, c.x + s + 1, c.y + s + 1, 1.0, 0);
    }
}

int ShapeHandles::HitTest(POINT p, int handlesShown) const
{
    if (handlesShown) {
        int count = shape_.GetHandleCount();
        for (int i = 1; i <= count; ++i) {
            DRect r{};
            shape_.GetHandleRect(&r, i);
            if (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom) return i;
        }
        return 0;
    }
    const RECT& b = shape_.bounds;
    return (b.left <= p.x && p.x <= b.right && b.top <= p.y && p.y <= b.bottom) ? 1 : 0;
}

namespace {
void layoutLabel(Shape* s, wxDC* dc)
{
    s->Label().rect = RECT{};
    s->Label().stale = false;
    s->ResetLabelRects();
    if (!((LabelName && s->IsNameShown()) || s->IsValueShown())) return;
    POINT anchor{0, 0};
    if (s->IsLabelCombined()) {
        std::wstring text;
        if (s->Label().Compose(*s, text)) {
            int code = s->GetLabelAnchor(&anchor);
            if (code != 0) s->Site().MeasureLabelRect(&s->Label().rect, dc, text, anchor, code);
        }
    } else {
        std::wstring n;
        if (LabelName && s->IsNameShown() && s->GetName(n)) {
            int code = s->GetLabelAnchor(&anchor);
            if (code != 0) s->Site().MeasureLabelRect(&s->Label().rect, dc, n, anchor, code);
        }
        if (s->IsValueShown()) PainterOf(*s).DrawValueTexts(*s, dc, 1, 0);
    }
}
} // namespace

void CLayer::LayoutLabels(wxDC* dc)
{
    wxFont oldFont = dc->GetFont();
    if (LabelFont) dc->SetFont(*LabelFont);
    const ShapeNamingPass naming(this);
    for (Shape* s : shapes) layoutLabel(s, dc);
    dc->SetFont(oldFont);
}

void CLayer::LayoutStaleLabels(wxDC* dc)
{
    wxFont oldFont = dc->GetFont();
    if (LabelFont) dc->SetFont(*LabelFont);
    const ShapeNamingPass naming(this);
    for (Shape* s : shapes)
        if (s->Label().stale) layoutLabel(s, dc);
    dc->SetFont(oldFont);
}

void CLayer::LayoutLabelsD2D()
{
    const ShapeNamingPass naming(this);
    for (Shape* s : shapes) {
        s->Label().rect = RECT{};
        s->ResetLabelRects();
        if (!LabelFormat) continue;
        if (!((LabelName && s->IsNameShown()) || s->IsValueShown())) continue;
        POINT anchor{0, 0};
        if (s->IsLabelCombined()) {
            std::wstring text;
            if (s->Label().Compose(*s, text)) {
                int code = s->GetLabelAnchor(&anchor);
                if (code != 0) s->Site().MeasureLabelRectD2D(&s->Label().rect, LabelFormat, text, anchor, code);
            }
        } else {
            std::wstring n;
            if (LabelName && s->IsNameShown() && s->GetName(n)) {
                int code = s->GetLabelAnchor(&anchor);
                if (code != 0) s->Site().MeasureLabelRectD2D(&s->Label().rect, LabelFormat, n, anchor, code);
            }
            if (s->IsValueShown()) PainterOf(*s).DrawValueTextsD2D(*s, nullptr, nullptr, 1, 0);
        }
    }
}
