/*
 * Draws the glyph, caption and focus frame of a check box or radio button, measures such a button,
 * and draws the small arrows of other controls. The black style draws with plain lines and
 * ellipses in the skin's colours, while the other styles hand the glyph to the platform's
 * renderer. Measuring and drawing must agree on font, glyph size and caption length, so a change
 * to one belongs in the other. The functions keep no state; everything comes from the window, the
 * device context and the current skin.
 */
#include "ui/SkinPaint.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "ui/ScreenDpi.h"
#include "ui/Skin.h"
#include "ui/SkinGroupBox.h"
#include "ui/SkinHeader.h"
#include "ui/SkinRadio.h"
#include "ui/SkinSpin.h"

namespace ui {

wxFont SkinControlFont(const wxWindow* window)
{
    if (window->GetFont().IsOk()) return window->GetFont();
    if (window->GetParent() && window->GetParent()->GetFont().IsOk()) return window->GetParent()->GetFont();
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

void DrawSkinCaption(wxDC& dc, const wxString& text, const wxRect& rect, bool enabled, const wxColour& colour)
{
    // The width can reach zero or below when a button is hardly wider than its glyph.
    if (text.empty() || rect.width <= 0) return;
    // The cut is measured with the font selected in the device context, so the caller has to set
    // the font first.
    const wxString shown = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, rect.width);
    // The raised copy of a disabled caption is in the 3D highlight colour, which the black
    // style makes its dark face: on that face the copy is not drawn (it read as a second label).
    if (!enabled && !SkinIsBlack()) {
        // The shifted copy goes down first, so that the grey text drawn after it lies on top.
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
        wxRect shadow(rect);
        shadow.Offset(1, 1);
        dc.DrawLabel(shown, shadow, wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
    }
    dc.SetTextForeground(enabled ? colour : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    dc.DrawLabel(shown, rect, wxALIGN_LEFT | wxALIGN_CENTRE_VERTICAL);
}

void DrawSkinButton(wxWindow* button, wxDC& dc, SkinGlyph glyph, bool checked, bool focused)
{
    const wxRect rect(button->GetClientSize());
    const bool black = SkinIsBlack();
    const bool enabled = button->IsEnabled();
    // Outside the black style the parent's colour is used, so the button blends into what
    // surrounds it.
    dc.SetBrush(wxBrush(black ? GetSkinBackColor() : button->GetParent()->GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    const wxSize size = CVisualManagerCheckBoxButton::GlyphSize(button);
    const wxRect box(0, (rect.height - size.y) / 2, size.x, size.y);
    if (black) {
        // The glyph in the skin's colours: its outline and its mark in the text colour.
        const wxColour ink = enabled ? GetSkinTextColor() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
        dc.SetPen(wxPen(ink));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        const wxRect frame = wxRect(box).Deflate(1);
        if (glyph == SkinGlyph::Radio) {
            dc.DrawEllipse(frame);
            if (checked) {
                dc.SetBrush(wxBrush(ink));
                // The dot shrinks from the box by a third of its width, at least 4 pixels a side:
                // a box of 13 leaves a dot of 5, a box of 24 one of 8.
                dc.DrawEllipse(wxRect(box).Deflate(std::max(4, box.width / 3)));
            }
        } else {
            dc.DrawRectangle(frame);
            if (checked) {
                dc.SetPen(wxPen(ink, 2));
                const wxRect in = wxRect(box).Deflate(4);
                // Two strokes meeting at the bottom, a third of the way across. In a box of 16 by
                // 16 the mark runs from (4, 8) down to (6, 11) and up to (11, 4), counted from the
                // box's corner.
                dc.DrawLine(in.GetLeft(), in.y + in.height / 2, in.x + in.width / 3, in.GetBottom());
                dc.DrawLine(in.x + in.width / 3, in.GetBottom(), in.GetRight(), in.GetTop());
            }
        }
    } else {
        int flags = checked ? int(wxCONTROL_CHECKED) : 0;
        if (!enabled) flags |= wxCONTROL_DISABLED;
        if (glyph == SkinGlyph::Radio)
            wxRendererNative::Get().DrawRadioBitmap(button, dc, box, flags);
        else
            wxRendererNative::Get().DrawCheckBox(button, dc, box, flags);
    }
    // The limit is the one SkinButtonBestSize measures with.
    const wxString text = button->GetLabel().Left(128);
    if (text.empty()) return;
    dc.SetFont(SkinControlFont(button));
    // GetRight is the last pixel inside the box, hence the extra 1. With a box of 16, a scaled gap
    // of 1 and a button 100 wide, the caption starts at 17 and is 83 wide, ending at the button's
    // edge.
    const wxRect caption(box.GetRight() + 1 + ScaleByDpiX(1), 0, rect.width - box.width - ScaleByDpiX(1), rect.height);
    DrawSkinCaption(dc, text, caption, enabled,
                    black ? GetSkinTextColor() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    if (focused) {
        const wxSize extent = dc.GetTextExtent(text);
        // The extent is that of the uncut text, so it is limited to the caption's width; otherwise
        // the frame of a shortened caption would run past the button.
        const wxRect around(caption.x - 1, (rect.height - extent.y) / 2 - 1, std::min(extent.x, caption.width) + 2,
                            extent.y + 2);
        wxRendererNative::Get().DrawFocusRect(button, dc, around);
    }
}

wxSize SkinButtonBestSize(const wxWindow* button)
{
    auto* self = const_cast<wxWindow*>(button);
    wxClientDC dc(self);
    dc.SetFont(SkinControlFont(button));
    const wxSize text = dc.GetTextExtent(button->GetLabel().Left(128));
    const wxSize glyph = CVisualManagerCheckBoxButton::GlyphSize(self);
    // The 2 extra pixels of height leave room for the focus frame, which reaches one pixel above
    // and below the text.
    return wxSize(glyph.x + ScaleByDpiX(4) + text.x, std::max(glyph.y, text.y) + 2);
}

bool IsSkinDrawnControl(const wxWindow* window)
{
    // A null window gives false, since a dynamic_cast of null is null.
    return dynamic_cast<const CVisualManagerRadioButton*>(window) ||
           dynamic_cast<const CVisualManagerSpinButtonCtrl*>(window) ||
           dynamic_cast<const CVisualManagerGroupBox*>(window) || dynamic_cast<const CVisualManagerHeaderCtrl*>(window);
}

void DrawSkinArrow(wxDC& dc, const wxRect& rect, int direction, const wxColour& colour)
{
    // Two thirds of the smaller side across, half as deep.
    const int across = std::max(3, std::min(rect.width, rect.height) * 2 / 3) | 1;
    // The width across is forced odd so that the tip sits on a middle pixel. A rectangle of 12 by
    // 20 gives 8, made 9, with half 4 and depth 5; pointing up, the base is then 2 pixels below
    // the centre and the tip 2 above it.
    const int half = across / 2;
    const int depth = (across + 1) / 2;
    const wxPoint c(rect.x + rect.width / 2, rect.y + rect.height / 2);
    wxPoint p[3];
    switch (direction) {
    case wxUP:
        p[0] = wxPoint(c.x - half, c.y + depth / 2), p[1] = wxPoint(c.x + half, c.y + depth / 2);
        p[2] = wxPoint(c.x, c.y + depth / 2 - depth + 1);
        break;
    case wxDOWN:
        p[0] = wxPoint(c.x - half, c.y - depth / 2), p[1] = wxPoint(c.x + half, c.y - depth / 2);
        p[2] = wxPoint(c.x, c.y - depth / 2 + depth - 1);
        break;
    case wxLEFT:
        p[0] = wxPoint(c.x + depth / 2, c.y - half), p[1] = wxPoint(c.x + depth / 2, c.y + half);
        p[2] = wxPoint(c.x + depth / 2 - depth + 1, c.y);
        break;
    default:
        p[0] = wxPoint(c.x - depth / 2, c.y - half), p[1] = wxPoint(c.x - depth / 2, c.y + half);
        p[2] = wxPoint(c.x - depth / 2 + depth - 1, c.y);
        break;
    }
    dc.SetPen(wxPen(colour));
    dc.SetBrush(wxBrush(colour));
    dc.DrawPolygon(3, p);
}

} // namespace ui
