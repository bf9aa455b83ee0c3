#include "ui/Skin.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

wxColour GetSkinBackColor() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

wxColour GetSkinTextColor() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT); }

bool CVisualManagerDialog::Create(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
{
    if (!wxPanel::Create(parent, id, position, size, wxTAB_TRAVERSAL)) return false;
    SetBackgroundColour(GetSkinBackColor());
    SetForegroundColour(GetSkinTextColor());
    return true;
}

CVisualManagerComboBox::CVisualManagerComboBox(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxChoice(parent, id, position, size)
{
    SetForegroundColour(GetSkinTextColor());
}

CVisualManagerRadioButton::CVisualManagerRadioButton(wxWindow* parent, int id, const wxString& label,
                                                     const wxPoint& position, const wxSize& size, bool firstOfGroup)
    : wxRadioButton(parent, id, label, position, size, firstOfGroup ? wxRB_GROUP : 0)
{
    SetForegroundColour(GetSkinTextColor());
}

namespace ui {

HoverLabelButton::HoverLabelButton(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &HoverLabelButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetHover(true); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { SetHover(false); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        if (IsEnabled()) m_pressed = true;
    });
    Bind(wxEVT_LEFT_UP, &HoverLabelButton::OnLeftUp, this);
}

void HoverLabelButton::SetHover(bool hover)
{
    if (m_hover == hover) return;
    m_hover = hover;
    if (!hover) m_pressed = false;
    Refresh();
}

wxSize HoverLabelButton::DoGetBestSize() const
{
    wxClientDC dc(const_cast<HoverLabelButton*>(this));
    dc.SetFont(GetFont());
    const wxSize text = dc.GetTextExtent(GetLabel());
    return wxSize(text.x + 8, text.y + 8);
}

void HoverLabelButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxRect rect(GetClientSize());
    const bool asButton = DrawsAsButton();
    dc.SetBrush(wxBrush(GetSkinBackColor()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    if (asButton) wxRendererNative::Get().DrawPushButton(this, dc, rect, m_pressed ? int(wxCONTROL_PRESSED) : 0);
    const wxString text = GetLabel().Left(128);
    if (text.empty()) return;
    dc.SetFont(GetParent() ? GetParent()->GetFont() : GetFont());
    dc.SetTextForeground(IsEnabled() ? GetSkinTextColor() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    dc.DrawLabel(text, asButton ? rect : rect.Deflate(2, 0),
                 (asButton ? int(wxALIGN_CENTRE_HORIZONTAL) : m_alignment) | wxALIGN_CENTRE_VERTICAL);
}

void HoverLabelButton::OnLeftUp(wxMouseEvent& event)
{
    const bool click = m_pressed && IsEnabled() && wxRect(GetClientSize()).Contains(event.GetPosition());
    m_pressed = false;
    Refresh();
    if (!click) return;
    wxCommandEvent command(wxEVT_BUTTON, GetId());
    command.SetEventObject(this);
    ProcessWindowEvent(command);
}

} // namespace ui
