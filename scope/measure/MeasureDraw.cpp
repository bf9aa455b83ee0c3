/*
 * Builds pens, brushes and fonts from a brush colour, a pen style and a text format, and uses them
 * to stroke, fill and write on a graphics context. The context functions set the pen, brush or
 * font they need on each call and leave it set afterwards. One set of dash patterns serves both
 * the graphics-context pens and the wxPen of MakeGdiPen, so a style has the same pattern on either
 * path. Aligned text is placed by measuring it first.
 */
#include "measure/MeasureDraw.h"

#include "ui/ScreenDpi.h"

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// On and off lengths alternate: {3, 1} at width 2 paints 6 and skips 2.
const double drawDash[] = {3, 1};
const double drawDot[] = {1, 1};
const double drawDashDot[] = {3, 1, 1, 1};
const double drawDashDotDot[] = {3, 1, 1, 1, 1, 1};
// The same patterns for wx pens (lengths in pen widths).
const wxDash wxDashDash[] = {3, 1};
const wxDash wxDashDot[] = {1, 1};
const wxDash wxDashDashDot[] = {3, 1, 1, 1};
const wxDash wxDashDashDotDot[] = {3, 1, 1, 1, 1, 1};
// Indexed by pen style like PenStrokeStyles, which supplies the count for the array taken from
// here; the two tables must keep equal lengths entry by entry.
const wxDash* const wxDashes[5] = {nullptr, wxDashDash, wxDashDot, wxDashDashDot, wxDashDashDotDot};

// Clamping comes before scaling, so a component outside 0..1 cannot wrap in the byte; 0.5 becomes
// 128.
wxColour drawColour(const SolidColorBrush* b)
{
    auto c = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return wxColour(c(b->r), c(b->g), c(b->b), c(b->a));
}

wxGraphicsPen drawPen(wxGraphicsContext* gc, const SolidColorBrush* b, double width, int style)
{
    wxGraphicsPenInfo info(drawColour(b), width);
    // Flat caps keep the gaps at their full length; caps reaching past the ends would eat into
    // them.
    info.Cap(wxCAP_BUTT);
    if (style >= 1 && style <= 4) info.Dashes(PenStrokeStyles[style].count, wxDashes[style]);
    return gc->CreatePen(info);
}

wxGraphicsContext* measuringContext()
{
    // Held for the run, like the text factory it stands for.
    static std::unique_ptr<wxGraphicsContext> context;
    // Created on the first call made while an application object exists. Until then the result is
    // null and a later call tries again.
    if (!context && wxTheApp) context.reset(wxGraphicsRenderer::GetDefaultRenderer()->CreateMeasuringContext());
    return context.get();
}

wxFont drawFontOf(const LabelTextFormat* f)
{
    // A size that rounds to zero is raised to one pixel, so the font is asked for with a positive
    // height.
    int px = static_cast<int>(std::lround(f->sizePx));
    if (px < 1) px = 1;
    return wxFont(wxSize(0, px), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL,
                  f->weight >= 700 ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, false, f->face);
}
} // namespace

const StrokeStyle PenStrokeStyles[5] = {
    {0, nullptr}, {2, drawDash}, {2, drawDot}, {4, drawDashDot}, {6, drawDashDotDot}};

std::unique_ptr<LabelTextFormat> CreateLabelTextFormat(const std::wstring& face, int weight, float size)
{
    auto f = std::make_unique<LabelTextFormat>();
    f->face = face;
    f->weight = weight;
    InitScreenDpi();
    // A negative size is already in pixels; a positive one is in points, so 9 points at 96 dpi
    // give 12 pixels. InitScreenDpi has to run before ScreenDpiX is read.
    f->sizePx = size < 0 ? -size : size * static_cast<float>(ScreenDpiX) / 72.0f;
    return f;
}

SIZE MeasureLabelText(const std::wstring& text, const LabelTextFormat* format)
{
    wxGraphicsContext* gc = measuringContext();
    if (!gc || !format) return SIZE{0, 0};
    std::wstring t = text;
    while (!t.empty() && (t.back() == L' ' || t.back() == L'\t')) t.pop_back();
    gc->SetFont(drawFontOf(format), *wxBLACK);
    double w = 0, h = 0;
    // An empty or blank text is measured as one space to obtain the line height, and its width is
    // then set to zero.
    gc->GetTextExtent(t.empty() ? wxString(L" ") : wxString(t), &w, &h);
    if (t.empty()) w = 0;
    return SIZE{static_cast<LONG>(std::ceil(w)), static_cast<LONG>(std::ceil(h))};
}

void StrokeLineD2D(wxGraphicsContext* gc, const SolidColorBrush* b, double x1, double y1, double x2, double y2,
                   double width, int style)
{
    gc->SetPen(drawPen(gc, b, width, style));
    gc->StrokeLine(x1, y1, x2, y2);
}

void StrokeRectD2D(wxGraphicsContext* gc, const SolidColorBrush* b, double l, double t, double r, double bt,
                   double width, int style)
{
    wxGraphicsPath p = gc->CreatePath();
    p.AddRectangle(l, t, r - l, bt - t);
    gc->SetPen(drawPen(gc, b, width, style));
    gc->StrokePath(p);
}

void FillRectD2D(wxGraphicsContext* gc, const SolidColorBrush* b, double l, double t, double r, double bt)
{
    wxGraphicsPath p = gc->CreatePath();
    p.AddRectangle(l, t, r - l, bt - t);
    gc->SetBrush(gc->CreateBrush(wxBrush(drawColour(b))));
    gc->FillPath(p);
}

void StrokeEllipseD2D(wxGraphicsContext* gc, const SolidColorBrush* b, double cx, double cy, double rx, double ry,
                      double width, int style)
{
    wxGraphicsPath p = gc->CreatePath();
    p.AddEllipse(cx - rx, cy - ry, 2 * rx, 2 * ry);
    gc->SetPen(drawPen(gc, b, width, style));
    gc->StrokePath(p);
}

void FillEllipseD2D(wxGraphicsContext* gc, const SolidColorBrush* b, double cx, double cy, double rx, double ry)
{
    wxGraphicsPath p = gc->CreatePath();
    p.AddEllipse(cx - rx, cy - ry, 2 * rx, 2 * ry);
    gc->SetBrush(gc->CreateBrush(wxBrush(drawColour(b))));
    gc->FillPath(p);
}

void FillAndOutlinePolygonD2D(wxGraphicsContext* gc, SolidColorBrush* b, const POINT* pts, int count,
                              const COLORREF* fillColor, double width, int style)
{
    if (count < 2) return;
    wxGraphicsPath p = gc->CreatePath();
    p.MoveToPoint(pts[0].x, pts[0].y);
    for (int i = 1; i < count; ++i) p.AddLineToPoint(pts[i].x, pts[i].y);
    p.CloseSubpath();
    if (fillColor) {
        SolidColorBrush saved = *b;
        // The brush is borrowed for the fill and restored before the outline is stroked. SetColor
        // also sets alpha to 1, so the fill is opaque even when the outline is translucent.
        b->SetColor(*fillColor);
        gc->SetBrush(gc->CreateBrush(wxBrush(drawColour(b))));
        gc->FillPath(p);
        *b = saved;
    }
    gc->SetPen(drawPen(gc, b, width, style));
    gc->StrokePath(p);
}

void DrawTextD2D(wxGraphicsContext* gc, const SolidColorBrush* b, const LabelTextFormat* f, const std::wstring& text,
                 double l, double t, double r, double bt)
{
    gc->SetFont(drawFontOf(f), drawColour(b));
    // The measured width leaves out trailing blanks, so they do not shift right-aligned or centred
    // text. Between 10 and 110, a text 40 wide is centred at x = 40.
    SIZE s = MeasureLabelText(text, f);
    double x = l, y = t;
    if (f->textAlignment == 1) x = r - s.cx;
    if (f->textAlignment == 2) x = l + (r - l - s.cx) / 2;
    if (f->paragraphAlignment == 1) y = bt - s.cy;
    if (f->paragraphAlignment == 2) y = t + (bt - t - s.cy) / 2;
    gc->DrawText(text, x, y);
}

wxPen MakeGdiPen(UINT style, int width, COLORREF color)
{
    wxColour c(GetRValue(color), GetGValue(color), GetBValue(color));
    int s = static_cast<int>(style & PS_STYLE_MASK);
    wxPen pen(c, width > 1 ? width : 1, wxPENSTYLE_SOLID);
    // wxPen keeps the pointer to the dashes rather than a copy, so the arrays must outlive every
    // pen made here.
    if (s >= 1 && s <= 4) pen.SetDashes(PenStrokeStyles[s].count, wxDashes[s]);
    if (s >= 1 && s <= 4) pen.SetStyle(wxPENSTYLE_USER_DASH);
    if (s > 4) pen.SetStyle(wxPENSTYLE_TRANSPARENT);
    pen.SetCap(wxCAP_BUTT);
    return pen;
}

int PictureFontPixels(int points, int n, int d)
{
    InitScreenDpi();
    // MulDiv multiplies at full width before it divides and rounds to nearest: 12 points at 96 dpi
    // and zoom 1 / 2 give 12 * 96 / 144 = 8 pixels.
    return MulDiv(points, ScreenDpiY * n, d * 72);
}
