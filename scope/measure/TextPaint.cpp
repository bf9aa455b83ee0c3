// The text shape's frame and lines on both render paths, and its edit dialog.
#include "measure/Layer.h"
#include "measure/MeasureDialogs.h"
#include "measure/MeasureDraw.h"
#include "measure/MeasureSettings.h"
#include "measure/ShapePainters.h"
#include "measure/Text.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
// Breaks the text at "\n" and at "\r\n"; a lone "\r" stays in its line as a character. The result
// has at least one line, so empty text gives one empty line, and a closing break adds an empty
// last line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::wstring> textLines(const std::wstring& t)
{
    std::vector<std::wstring> lines(1);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == L'\r' && i + 1 < t.size() && t[i + 1] == L'\n') {
            lines.emplace_back();
            ++i;
        } else if (t[i] == L'\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(t[i]);
        }
    }
    return lines;
}

wxColour textColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
} // namespace

wxFont FontFromLogFont(const LOGFONTW& lf, int height)
{
    // The sign of the height is dropped and 0 becomes 1, so the pixel size is at least one. A
    // width of 0 leaves the character width to the toolkit.
    wxFontInfo info(wxSize(0, std::max(1, std::abs(height))));
    info.FaceName(wxString(U16ToWide(lf.lfFaceName, LF_FACESIZE)));
    info.Italic(lf.lfItalic != 0).Underlined(lf.lfUnderline != 0).Strikethrough(lf.lfStrikeOut != 0);
    wxFont f(info);
    // A weight of 0 or less keeps the font's default weight; others are held to 1 to 1000, the
    // range wxFont takes.
    if (lf.lfWeight > 0) f.SetNumericWeight(std::clamp<int>(lf.lfWeight, 1, 1000));
    return f;
}

void TextPainter::Draw(Shape& shape, wxDC* dc, const ShapePaint&) const
{
    auto& self = static_cast<Text&>(shape);
    int n, d;
    self.Site().GetZoom(&n, &d);
    // MulDiv rounds to the nearest integer: a width of 3 at zoom 3/2 is 4.5 and becomes 5.
    int w = MulDiv(self.Style().logpen.lopnWidth.x, n, d);
    RECT nb = NormalizedRect(self.bounds);
    RECT R{MulDiv(nb.left, n, d), MulDiv(nb.top, n, d), MulDiv(nb.right, n, d), MulDiv(nb.bottom, n, d)};
    wxPen oldPen = dc->GetPen();
    wxBrush oldBrush = dc->GetBrush();
    dc->SetBrush(self.Style().bBrush ? wxBrush(textColour(self.Style().logbrush.lbColor)) : *wxTRANSPARENT_BRUSH);
    dc->SetPen(self.Style().bPen ? MakeGdiPen(self.Style().logpen.lopnStyle, w, self.Style().logpen.lopnColor)
                                 : *wxTRANSPARENT_PEN);
    // An empty or one-dimensional frame draws no rectangle, even with a pen set.
    if ((self.Style().bPen || self.Style().bBrush) && R.right > R.left && R.bottom > R.top)
        dc->DrawRectangle(R.left, R.top, R.right - R.left, R.bottom - R.top);
    dc->SetPen(oldPen);
    dc->SetBrush(oldBrush);
    // The text stays clear of the frame by the scaled pen width, and by 2 pixels at least. With
    // R.left at 10 and w at 5, the text starts at 15.
    int inset = std::max(2, w);
    RECT T{R.left + inset, R.top + inset, R.right - inset, R.bottom - inset};
    // The pen and brush are already restored here, and the font and clipping are not yet touched,
    // so this return leaves nothing to undo.
    if (T.right <= T.left || T.bottom <= T.top || self.text.empty()) return; // clipped away
    int height = PictureFontPixels(self.logfont.lfHeight, n, d);
    wxFont oldFont = dc->GetFont();
    dc->SetFont(FontFromLogFont(self.logfont, height));
    dc->SetTextForeground(textColour(self.textColor));
    dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc->SetClippingRegion(T.left, T.top, T.right - T.left, T.bottom - T.top);
    int y = T.top;
    for (const std::wstring& line : textLines(self.GetText())) {
        wxCoord lw = 0, lh = 0;
        // An empty line is measured as a space, because it must still move y down by a full line
        // height.
        dc->GetTextExtent(line.empty() ? wxString(L" ") : wxString(line), &lw, &lh);
        if (line.empty()) lw = 0;
        int x = T.left;
        if (self.textFormat == 1) x = T.left + (T.right - T.left - lw) / 2;
        if (self.textFormat == 2) x = T.right - lw;
        if (!line.empty()) dc->DrawText(line, x, y);
        y += lh;
    }
    // The clipping must end here, or whatever is drawn next on this dc would be cut to the text
    // area.
    dc->DestroyClippingRegion();
    dc->SetFont(oldFont);
}

// Works in unrounded doubles where Draw rounds to whole pixels, so edges can differ by a fraction
// of a pixel between the two paths.
void TextPainter::DrawD2D(Shape& shape, wxGraphicsContext* gc, SolidColorBrush* brush, int) const
{
    auto& self = static_cast<Text&>(shape);
    int n, d;
    self.Site().GetZoom(&n, &d);
    double z = static_cast<double>(n) / d;
    RECT nb = NormalizedRect(self.bounds);
    double l = nb.left * z, t = nb.top * z, r = nb.right * z, b = nb.bottom * z;
    if (self.Style().bBrush) {
        brush->SetColor(self.Style().logbrush.lbColor);
        FillRectD2D(gc, brush, l, t, r, b);
    }
    if (self.Style().bPen) {
        brush->SetColor(self.Style().logpen.lopnColor);
        StrokeRectD2D(gc, brush, l, t, r, b, self.Site().ScaledPenWidthD2D(self.Style().logpen.lopnWidth.x),
                      static_cast<int>(self.Style().logpen.lopnStyle & PS_STYLE_MASK));
    }
    double inset = std::max(2.0, self.Style().logpen.lopnWidth.x * z);
    l += inset, t += inset, r -= inset, b -= inset;
    if (self.text.empty()) return;
    auto format = CreateLabelTextFormat(U16ToWide(self.logfont.lfFaceName, LF_FACESIZE), self.logfont.lfWeight,
                                        static_cast<float>(self.logfont.lfHeight * z));
    if (!format) return;
    // The two numberings differ: textFormat has 1 for centred and 2 for right, as Draw applies
    // them, while the format takes 2 and 1.
    format->textAlignment = self.textFormat == 1 ? 2 : self.textFormat == 2 ? 1 : 0;
    format->paragraphAlignment = 0;
    brush->SetColor(self.textColor);
    // Not clipped: a rectangle narrower than the text still shows it whole.
    double y = t;
    for (const std::wstring& line : textLines(self.GetText())) {
        SIZE s = MeasureLabelText(line.empty() ? std::wstring(L" ") : line, format.get());
        // After the inset r can lie left of l in a very narrow frame; the maximum keeps the layout
        // rectangle from turning inside out.
        if (!line.empty()) DrawTextD2D(gc, brush, format.get(), line, l, y, std::max(r, l), y + s.cy);
        y += s.cy;
    }
}

bool TextPainter::EditDialog(Shape& shape) const
{
    auto& self = static_cast<Text&>(shape);
    // The dialog works on a copy, so cancelling leaves the shape as it was.
    std::wstring edited = self.GetText();
    CLayerSet* set = self.Site().GetLayerSet();
    if (!RunTextDialog(set ? set->DialogParent() : nullptr, edited)) return false;
    std::u16string fresh = TextToU16(edited);
    // Accepting unchanged text skips the repaint but still returns true: the result tells whether
    // the dialog was accepted, not whether the text changed.
    if (fresh != self.text) {
        self.text = fresh;
        self.Site().InvalidateView();
    }
    return true;
}

// A text shape shows no values.
void TextPainter::DrawValueTexts(Shape&, wxDC*, int, int) const {}
void TextPainter::DrawValueTextsD2D(Shape&, wxGraphicsContext*, SolidColorBrush*, int, int) const {}

const wxCursor* TextPainter::HandleCursor(Shape&, int handle) const { return FrameHandleCursor(handle); }
