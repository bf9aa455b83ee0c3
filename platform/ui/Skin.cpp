#include "ui/Skin.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "ui/ToolkitLayout.h"

namespace ui {
const SkinPalette& CurrentSkinPalette();
}

// Under the Office 2007 manager its dialog colours; otherwise the system's button colours.
wxColour GetSkinBackColor()
{
    const ui::SkinPalette& p = ui::CurrentSkinPalette();
    return p.office2007 && p.dialogBack.IsOk() ? p.dialogBack : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

wxColour GetSkinTextColor()
{
    const ui::SkinPalette& p = ui::CurrentSkinPalette();
    return p.office2007 && p.dialogText.IsOk() ? p.dialogText : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
}

bool CVisualManagerDialog::Create(wxWindow* parent, int id, const wxPoint& position, const wxSize& size)
{
    if (!wxPanel::Create(parent, id, position, size, wxTAB_TRAVERSAL)) return false;
    SetBackgroundColour(GetSkinBackColor());
    SetForegroundColour(GetSkinTextColor());
    return true;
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

void HoverLabelButton::SetLabel(const wxString& label)
{
    if (label == GetLabel()) return;
    wxControl::SetLabel(label);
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

// ---- Skins ------------------------------------------------------------------------------

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include "ui/ScreenDpi.h"
#include "ui/SkinPaint.h"

namespace ui {
namespace {
SkinPalette& Palette()
{
    static SkinPalette palette;
    return palette;
}
} // namespace

void SetSkinPalette(const SkinPalette& palette) { Palette() = palette; }
const SkinPalette& CurrentSkinPalette() { return Palette(); }
bool SkinIsBlack() { return Palette().office2007 && Palette().black; }

} // namespace ui

wxColour GetSkinGroupColor() { return ui::SkinIsBlack() ? GetSkinTextColor() : wxColour(); }

CVisualManagerCheckBoxButton::CVisualManagerCheckBoxButton(wxWindow* parent, int id, const wxString& label,
                                                           const wxPoint& position, const wxSize& size)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CVisualManagerCheckBoxButton::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (!IsEnabled() || !wxRect(GetClientSize()).Contains(e.GetPosition())) return;
        SetValue(!m_checked);
        wxCommandEvent command(wxEVT_CHECKBOX, GetId());
        command.SetEventObject(this);
        command.SetInt(m_checked ? 1 : 0);
        ProcessWindowEvent(command);
    });
    if (size == wxDefaultSize) SetInitialSize(DoGetBestSize());
}

void CVisualManagerCheckBoxButton::SetValue(bool checked)
{
    if (m_checked == checked) return;
    m_checked = checked;
    Refresh();
}

wxSize CVisualManagerCheckBoxButton::GlyphSize(wxWindow* window)
{
    static wxSize glyph;
    if (glyph == wxSize()) glyph = wxRendererNative::Get().GetCheckBoxSize(window);
    return glyph;
}

wxSize CVisualManagerCheckBoxButton::DoGetBestSize() const { return ui::SkinButtonBestSize(this); }

void CVisualManagerCheckBoxButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    Draw(dc);
}

void CVisualManagerCheckBoxButton::Draw(wxDC& dc)
{
    ui::DrawSkinButton(this, dc, ui::SkinGlyph::Check, m_checked, false);
}

namespace {

// A stock button given a text colour of its own keeps it in every state: the toolkit's colour
// rule for the button matches its disabled state as well, and a disabled button would read as
// an enabled one. A rule of a higher priority, for disabled buttons only, gives their captions
// the system's disabled text colour again. Installed once for the process.
void KeepDisabledButtonsGrey()
{
    static bool installed = false;
    if (installed) return;
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const wxString css = wxString::Format("button:disabled, button:disabled label { color: %s; }",
                                          grey.GetAsString(wxC2S_CSS_SYNTAX));
    // Above the application priority at which each control's own colours are given.
    constexpr unsigned PriorityUser = 800;
    installed = ui::AddScreenCss(css.utf8_str().data(), PriorityUser);
}

} // namespace

void SkinChildControl(wxWindow* dialog, wxWindow* child, bool refresh)
{
    if (!child) return;
    if (auto* slider = dynamic_cast<wxSlider*>(child)) {
        // A native slider keeps its old colours until it repaints; toggling makes it.
        if (refresh && slider->IsEnabled()) {
            slider->Enable(false);
            slider->Enable(true);
        }
        return;
    }
    if (dynamic_cast<CVisualManagerCheckBoxButton*>(child) || dynamic_cast<ui::HoverLabelButton*>(child) ||
        ui::IsSkinDrawnControl(child)) {
        child->Refresh();
        return;
    }
    const bool office = ui::CurrentSkinPalette().office2007;
    if (dynamic_cast<wxButton*>(child)) {
        // Stock buttons: the skin's face and text under the Office 2007 manager, else defaults.
        child->SetBackgroundColour(office ? GetSkinBackColor() : wxNullColour);
        child->SetForegroundColour(office ? GetSkinTextColor() : wxNullColour);
        if (office) KeepDisabledButtonsGrey();
        child->Refresh();
        return;
    }
    // Other stock controls: the colours only, where the toolkit lets them take effect.
    child->SetForegroundColour(GetSkinTextColor());
    if (dialog) child->SetBackgroundColour(dialog->GetBackgroundColour());
    child->Refresh();
}

namespace {
bool IsNativeToggle(const wxWindow* w)
{
    return dynamic_cast<const wxCheckBox*>(w) || dynamic_cast<const wxRadioButton*>(w);
}
} // namespace

void FitWindowToText(wxWindow* button)
{
    if (!button) return;
    wxClientDC dc(button);
    dc.SetFont(ui::SkinControlFont(button));
    const wxSize text = dc.GetTextExtent(button->GetLabel().Left(128));
    const int glyph = CVisualManagerCheckBoxButton::GlyphSize(button).x;
    const wxRect r = button->GetRect();
    int width = glyph + text.x + ScaleByDpiX(4);
    // The toolkit's own check box or radio button lays its box and label out in no less than
    // its best width (its spacing and padding come on top of the text): narrower, it gets a
    // label of negative width and a critical.
    if (IsNativeToggle(button)) width = std::max(width, button->GetBestSize().x);
    button->SetSize(r.x, r.y, width, r.height);
}

void WidenTogglesToTheirLayout(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (IsNativeToggle(child)) {
            const wxRect r = child->GetRect();
            const wxSize needs = child->GetBestSize();
            // Lower than its layout, the box itself gets less than its size; the row keeps its
            // middle.
            const int height = std::max(r.height, needs.y);
            if (r.width < needs.x || r.height < needs.y)
                child->SetSize(r.x, r.y - (height - r.height) / 2, std::max(r.width, needs.x), height);
        }
        WidenTogglesToTheirLayout(child);
    }
}
