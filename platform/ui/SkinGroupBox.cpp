/*
 * Paints a captioned frame entirely by itself: black style uses the skin's colours, any other the
 * parent's background and system colours. Draw fills, frames and then writes the caption, an order
 * that matters because each step paints over the one before.
 */
#include "ui/SkinGroupBox.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "ui/SkinPaint.h"

CVisualManagerGroupBox::CVisualManagerGroupBox(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                               const wxSize& size)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    SetLabel(label);
    // The toolkit then erases nothing before a paint, so Draw has to fill the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        Draw(dc);
    });
}

void CVisualManagerGroupBox::Draw(wxDC& dc)
{
    const bool black = ui::SkinIsBlack();
    const wxColour back = black ? GetSkinBackColor() : GetParent()->GetBackgroundColour();
    const wxColour text = black ? GetSkinTextColor() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back));
    dc.DrawRectangle(wxRect(size));
    dc.SetFont(ui::SkinControlFont(this));
    const int textHeight = dc.GetCharHeight();
    // The frame starts half a text height down, so that the caption sits on its top line.
    dc.SetPen(wxPen(black ? text : wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // With a text height of 15 the top line is at y = 7 and the height is size.y - 7, which keeps
    // the bottom line on the last client row.
    dc.DrawRectangle(0, textHeight / 2, size.x, size.y - textHeight / 2);
    const wxString caption = GetLabel().Left(64);
    if (caption.empty()) return;
    // Solid text background in the fill colour blots out the frame's line behind the caption.
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetTextBackground(back);
    dc.SetTextForeground(IsEnabled() ? text : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    dc.DrawText(caption, ScaleByDpiX(6), 0);
    // The DC belongs to the caller, so the mode is set back to transparent.
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}
