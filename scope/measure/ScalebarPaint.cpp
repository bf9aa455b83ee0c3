// The scale bar's bar and text on both render paths, turned to its orientation, and its length
// dialog.
#include "measure/Layer.h"
#include "measure/MeasureDialogs.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/MeasureText.h"
#include "measure/Scalebar.h"
#include "measure/ShapePainters.h"
#include "measure/Units.h"
#include "ui/ScreenDpi.h"

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

namespace {
// Unpacks the channels one by one, because COLORREF keeps red in its lowest byte.
wxColour scalebarColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Both render paths and GetLayoutRect take the face from here; a different face in one of them
// would make the measured text size disagree with the drawn one.
std::wstring scalebarFace()
{
    wxFont f = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    return f.IsOk() ? f.GetFaceName().ToStdWstring() : std::wstring(L"Sans");
}

// Tests the bits in the same order as Scalebar::WeightChoice, so bit 4 wins if 4 and 8 are both
// set.
int scalebarWeightOf(std::uint32_t flags) { return (flags & 4) ? FW_BOLD : (flags & 8) ? FW_HEAVY : FW_NORMAL; }
// Lengths and positions are in image pixels, and M takes them to view pixels at zoom n / d,
// rounding to nearest: 5 at 3/2 gives 8. The margin m goes through M as well and so grows with the
// zoom.
struct ScalebarGdi {
    int x, y, T, a, h, m, n, d;
    int M(int v) const { return MulDiv(v, n, d); }
};
} // namespace

// The kind of length the bar already has picks the dialog, so editing does not turn a pixel bar
// into a metre bar. A result that is not positive, or equals the old length, changes nothing and
// returns false.
bool ScalebarPainter::EditDialog(Shape& shape) const
{
    auto& self = static_cast<Scalebar&>(shape);
    CLayerSet* set = self.Site().GetLayerSet();
    wxWindow* parent = set ? set->DialogParent() : nullptr;
    if (self.lengthPixels > 0) {
        int v = RunPixelLengthDialog(parent, self.lengthPixels);
        if (v <= 0 || v == self.lengthPixels) return false;
        self.lengthPixels = v;
    } else {
        double v = RunMetricLengthDialog(parent, self.lengthMetres);
        if (!(v > MeasureEpsilon) || v == self.lengthMetres) return false;
        self.lengthMetres = v;
    }
    self.Site().InvalidateView();
    self.Site().NotifyChanged(LayerEventShapeStyle);
    return true;
}

// Gives the extent of the upright drawing in view pixels, whatever the orientation. Draw sizes its
// bitmap by it, so it has to cover everything drawElements paints, or a turned bar would be cut
// off. It is empty when the bar has no length.
void ScalebarPainter::GetLayoutRect(Scalebar& self, RECT* out, wxDC* dc) const
{
    *out = RECT{};
    int a = self.BarLength();
    if (a <= 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    ScalebarGdi g{self.bounds.left, self.bounds.top, self.Style().logpen.lopnWidth.x, a, a / 2, ScaleByDpiX(3), n, d};
    std::wstring text;
    // The font height in zoomed pixels; below 1 the text is left out, and drawElements applies the
    // same test.
    int k = PictureFontPixels(self.fontSize, n, d);
    if (self.GetText(text) && k >= 1 && dc) {
        wxFont old = dc->GetFont();
        wxFont f(wxFontInfo(wxSize(0, k)).FaceName(scalebarFace()));
        f.SetNumericWeight(scalebarWeightOf(self.flags));
        dc->SetFont(f);
        wxCoord w = 0, h = 0;
        dc->GetTextExtent(text, &w, &h);
        dc->SetFont(old);
        int left = g.M(g.x) - w / 2, bottom = g.M(g.y - g.T), top = bottom - h;
        RECT textBox{g.M(g.x - g.m) - w / 2, top, left + w + g.M(g.m), g.M(g.y - g.T)};
        // The end ticks sit half a pen width outside the bar and their stroke reaches further
        // still, so the pen width is allowed for twice. Length 100, width 4 and margin 3 at (200,
        // 50) and zoom 1 give 143 to 257 across and 43 to 57 down.
        RECT barBox{g.M(g.x - g.T / 2 - g.h - g.m) - g.M(g.T) / 2, g.M(g.y - g.T - g.m),
                    g.M(g.T) / 2 + g.M(g.x + g.T / 2 + g.m + g.a - g.h), g.M(g.y + g.T + g.m)};
        *out = BoundingUnion(textBox, barBox);
        return;
    }
    *out = RECT{g.M(g.x - g.h - g.m) - g.M(g.T) / 2, g.M(g.y - g.T - g.m), g.M(g.T) / 2 + g.M(g.x + g.m + g.a - g.h),
                g.M(g.y + g.T + g.m)};
}

// Draws the upright bar around the given anchor, which is in image pixels and need not be the
// shape's own: Draw passes a shifted one for its bitmap. The box goes first, then the text, then
// the lines, so that the fill covers neither.
void ScalebarPainter::drawElements(Scalebar& self, wxDC* dc, POINT at, bool printing) const
{
    int a = self.BarLength();
    int n, d;
    self.Site().GetZoom(&n, &d);
    ScalebarGdi g{at.x, at.y, self.Style().logpen.lopnWidth.x, a, a / 2, ScaleByDpiX(3), n, d};
    wxPen pen = ScaledPen(self);
    // Leaves before the device context has been changed, so there is nothing to restore.
    if (!pen.IsOk()) return;
    std::wstring text;
    bool hasText = self.GetText(text);
    int k = PictureFontPixels(self.fontSize, n, d);
    wxCoord w = 0, h = 0;
    wxFont oldFont = dc->GetFont();
    bool textShown = hasText && k >= 1;
    if (textShown) {
        wxFont f(wxFontInfo(wxSize(0, k)).FaceName(scalebarFace()));
        f.SetNumericWeight(scalebarWeightOf(self.flags));
        dc->SetFont(f);
        dc->GetTextExtent(text, &w, &h);
        textShown = w > 0 && h > 0;
    }
    bool boxed = !(self.flags & 1);
    wxPen oldPen = dc->GetPen();
    wxBrush oldBrush = dc->GetBrush();
    int tl = g.M(g.x) - w / 2, tb = g.M(g.y - g.T), tt = tb - h;
    if (boxed) {
        RECT fill;
        if (hasText && textShown) {
            RECT textBox{g.M(g.x - g.m) - w / 2, tt, tl + w + g.M(g.m), g.M(g.y - g.T)};
            RECT barBox{g.M(g.x - g.T / 2 - g.h - g.m) - g.M(g.T) / 2, g.M(g.y - g.T - g.m),
                        g.M(g.T) / 2 + g.M(g.x + g.T / 2 + g.m + g.a - g.h), g.M(g.y + g.T + g.m)};
            fill = BoundingUnion(textBox, barBox);
        } else {
            fill = RECT{g.M(g.x - g.T / 2 - g.h - g.m), g.M(g.y - g.T - g.m), g.M(g.x + g.T / 2 + g.m + g.a - g.h),
                        g.M(g.y + g.T + g.m)};
        }
        // Without this the rectangle would get an outline in whatever pen the context holds.
        dc->SetPen(*wxTRANSPARENT_PEN);
        dc->SetBrush(wxBrush(scalebarColour(self.backColor)));
        dc->DrawRectangle(fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top);
    }
    if (textShown) {
        dc->SetTextForeground(scalebarColour(self.textColor));
        dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc->DrawText(text, tl, tt);
    }
    // HitTest and IntersectsRect work with sizes measured on screen; storing those from a printer,
    // with its different resolution, would misplace the text area.
    if (!printing) {
        self.textWidth = textShown ? w : 0;
        self.textHeight = textShown ? h : 0;
    }
    dc->SetPen(pen);
    int x0 = g.M(g.x - g.h), x1 = g.M(g.x - g.h + g.a), yy = g.M(g.y);
    dc->DrawLine(x0, yy, x1, yy);
    // Pushing the ticks out by half their width leaves the true length clear between their inner
    // edges: with 4 wide ticks on a bar from 150 to 250, they are centred on 148 and 252. A boxed
    // bar without text has them on the ends themselves.
    int dd = (boxed && !hasText) ? 0 : g.M(g.T) / 2;
    dc->DrawLine(x0 - dd, g.M(g.y - g.T), x0 - dd, g.M(g.y + g.T));
    dc->DrawLine(x1 + dd, g.M(g.y - g.T), x1 + dd, g.M(g.y + g.T));
    dc->SetPen(oldPen);
    dc->SetBrush(oldBrush);
    dc->SetFont(oldFont);
}

void ScalebarPainter::Draw(Shape& shape, wxDC* dc, const ShapePaint&) const
{
    auto& self = static_cast<Scalebar&>(shape);
    if (self.BarLength() <= 0) return;
    // Decided on the target context, because a turned bar is drawn through a memory context that
    // would not pass for a printer.
    bool printing = dc->IsKindOf(wxCLASSINFO(wxPrinterDC));
    std::uint32_t o = self.DrawnOrientation();
    if (o == 0) {
        drawElements(self, dc, POINT{self.bounds.left, self.bounds.top}, printing);
        return;
    }
    RECT L;
    GetLayoutRect(self, &L, dc);
    int W = L.right - L.left, H = L.bottom - L.top;
    if (W <= 0 || H <= 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    // The anchor in view pixels, the fixed point of the turn.
    int Mx = MulDiv(self.bounds.left, n, d), My = MulDiv(self.bounds.top, n, d);
    COLORREF key = self.KeyColour();
    wxBitmap bmp(W, H, 24);
    if (!bmp.IsOk()) return;
    {
        wxMemoryDC mem(bmp);
        // The background takes a grey that none of the bar's colours uses, so masking it out later
        // removes no part of the drawing.
        mem.SetBackground(wxBrush(scalebarColour(key)));
        mem.Clear();
        // drawElements applies the zoom itself, so the anchor's place in the bitmap is divided by
        // the zoom first. With Mx = 200 and L.left = 145 at zoom 1 it becomes 55.
        POINT moved{MulDiv(Mx - L.left, d, n), MulDiv(My - L.top, d, n)};
        drawElements(self, &mem, moved, printing);
        // The bitmap must be released from the context before it is converted to an image.
        mem.SelectObject(wxNullBitmap);
    }
    wxImage img = bmp.ConvertToImage();
    if (o == 1)
        img = img.Rotate90(true);
    else if (o == 2)
        img = img.Rotate180();
    else
        img = img.Rotate90(false);
    img.SetMaskColour(GetRValue(key), GetGValue(key), GetBValue(key));
    wxBitmap turned(img);
    // Places the turned bitmap so that the anchor stays put. For L = 145, 43, 255, 57 around (200,
    // 50), a clockwise turn gives px = 193 and py = -5, and the 14 by 110 result is again centred
    // on (200, 50). Using L.right for the top edge relies on L lying evenly about Mx.
    int px, py;
    if (o == 1)
        px = Mx + My - L.bottom, py = Mx + My - L.right;
    else if (o == 2)
        px = 2 * Mx - L.right, py = 2 * My - L.bottom;
    else
        px = Mx - My + L.top, py = Mx + My - L.right;
    dc->DrawBitmap(turned, px, py, true);
}

// Turns the context instead of a bitmap and computes in doubles, so positions are not rounded to
// whole pixels as on the other path. The ticks stand exactly on the bar's ends here.
void ScalebarPainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int) const
{
    auto& self = static_cast<Scalebar&>(shape);
    int a = self.BarLength();
    if (a <= 0) return;
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    double x = self.bounds.left, y = self.bounds.top, T = self.Style().logpen.lopnWidth.x, m = ScaleByDpiX(3);
    double f = x - a * 0.5;
    double w = self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x);
    std::uint32_t o = self.DrawnOrientation();
    if (o != 0) {
        gc->PushState();
        // Moving the origin to the anchor, turning and moving back makes the anchor the centre of
        // rotation. Angles run clockwise, as y grows downwards.
        gc->Translate(x * z, y * z);
        gc->Rotate(o == 1 ? M_PI / 2 : o == 2 ? M_PI : -M_PI / 2);
        gc->Translate(-x * z, -y * z);
    }
    std::wstring text;
    bool hasText = self.GetText(text);
    std::unique_ptr<LabelTextFormat> format;
    SIZE ext{0, 0};
    // The same size test as the other path: a size that does not scale (or overflows) shows no text.
    if (hasText && MulDiv(self.fontSize, ScreenDpiY * n, d * 72) >= 1) {
        format =
            CreateLabelTextFormat(scalebarFace(), scalebarWeightOf(self.flags), static_cast<float>(self.fontSize * z));
        if (format) ext = MeasureLabelText(text, format.get());
    }
    // Without a format the extent stays zero, so textShown also guarantees that format can be
    // dereferenced below.
    bool textShown = hasText && ext.cx > 0 && ext.cy > 0;
    double tl = MulDiv(self.bounds.left, n, d) - ext.cx * 0.5, tb = (y - T) * z, tt = tb - ext.cy;
    if (!(self.flags & 1)) {
        double l = (f - m - T * 0.5) * z, t = (y - T - m) * z, r = (f + a + m + T * 0.5) * z, b = (y + T + m) * z;
        // The box grows to hold text that is wider than the bar or taller than the margin.
        if (textShown) {
            l = std::min(l, MulDiv(self.bounds.left - static_cast<int>(m), n, d) - ext.cx * 0.5);
            t = std::min(t, tt);
            r = std::max(r, tl + ext.cx + MulDiv(static_cast<int>(m), n, d));
        }
        brush->SetColor(self.backColor);
        FillRectD2D(gc, brush, l, t, r, b);
    }
    if (textShown) {
        brush->SetColor(self.textColor);
        format->textAlignment = 2;
        format->paragraphAlignment = 1;
        DrawTextD2D(gc, brush, format.get(), text, tl, tt, tl + ext.cx, tb);
    }
    self.textWidth = textShown ? ext.cx : 0;
    self.textHeight = textShown ? ext.cy : 0;
    brush->SetColor(self.Style().logpen.lopnColor);
    StrokeLineD2D(gc, brush, f * z, y * z, (f + a) * z, y * z, w, 0);
    StrokeLineD2D(gc, brush, f * z, (y - T) * z, f * z, (y + T) * z, w, 0);
    StrokeLineD2D(gc, brush, (f + a) * z, (y - T) * z, (f + a) * z, (y + T) * z, w, 0);
    // Balances the PushState above; the condition has to stay the same in both places.
    if (o != 0) gc->PopState();
}

// A scale bar's text is part of its drawing.
void ScalebarPainter::DrawValueTexts(Shape&, wxDC*, int, int) const {}
void ScalebarPainter::DrawValueTextsD2D(Shape&, wxGraphicsContext*, SolidColorBrush*, int, int) const {}

const wxCursor* ScalebarPainter::HandleCursor(Shape&, int handle) const { return FrameHandleCursor(handle); }

// The insert command of the layer set: its length dialogs are the window's.
void CLayerSet::InsertScalebar(POINT at)
{
    int u = CurrentUnit >= 0 && CurrentUnit < UnitSlotCount ? CurrentUnit : 0;
    // The same conditions under which GetText can label a metre bar; without them the bar is given
    // a length in pixels, with 100 offered first.
    bool calibrated = calibration > MeasureEpsilon && UnitTable[u].factor > 0;
    double metres = 0;
    int pixels = -1;
    if (calibrated) {
        metres = RunMetricLengthDialog(DialogParent(), 0);
        if (!(metres > MeasureEpsilon)) return;
    } else {
        pixels = RunPixelLengthDialog(DialogParent(), 100);
        if (pixels <= 0) return;
    }
    // Comes after the dialogs, so cancelling one does not leave a new, empty layer behind.
    if (!currentLayer) {
        if (!layers.empty())
            SetCurrentLayer(0);
        else
            AddLayer(nullptr);
    }
    if (!currentLayer) return;
    auto* bar = new Scalebar();
    // Exactly one of the two lengths is set, since a positive lengthPixels would hide a length in
    // metres everywhere else.
    if (calibrated) {
        bar->lengthMetres = metres;
        bar->lengthPixels = -1;
    } else {
        bar->lengthPixels = pixels;
        bar->lengthMetres = 0;
    }
    // An empty rectangle at the given point: it serves as the anchor, and the extent follows from
    // the length.
    bar->bounds = RECT{at.x, at.y, at.x, at.y};
    currentLayer->AddShape(bar);
    if (selection && selection->showHandles) selection->Select(bar, 1, 0);
    CallChangeCallback();
}
