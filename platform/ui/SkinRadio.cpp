/*
 * Runs a radio button from mouse and keyboard and keeps one button at most checked in its group
 * when a button is checked through SetValue. No group object exists: each button works out its
 * group afresh from the parent's list of children, so the order of creation decides who belongs
 * together. Clicks, the space bar and the arrow keys all end in Pick, which changes the state
 * through SetValue and then reports it.
 */
#include "ui/SkinRadio.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "ui/SkinPaint.h"

CVisualManagerRadioButton::CVisualManagerRadioButton(wxWindow* parent, int id, const wxString& label,
                                                     const wxPoint& position, const wxSize& size, bool firstOfGroup)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_groupStart(firstOfGroup)
{
    // The label has to be set before the best size is asked for below, because that size is
    // measured from it.
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        Draw(dc);
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        if (!IsEnabled()) return;
        m_pressed = true;
        SetFocus();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        // A click needs both the press and the release on this button; letting go outside it
        // cancels.
        const bool click = m_pressed && IsEnabled() && wxRect(GetClientSize()).Contains(e.GetPosition());
        m_pressed = false;
        if (click) Pick();
    });
    Bind(wxEVT_KEY_DOWN, &CVisualManagerRadioButton::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    if (size == wxDefaultSize) SetInitialSize(DoGetBestSize());
    // As the platform's radio buttons do, the first of a group starts checked.
    if (firstOfGroup || Group().front() == this) m_checked = true;
}

std::vector<CVisualManagerRadioButton*> CVisualManagerRadioButton::Group() const
{
    // The radio buttons among the siblings, cut into groups at each group start.
    std::vector<CVisualManagerRadioButton*> group;
    // Set once this button has been collected; the next group start then ends the walk. For
    // children A (start), B, C (start), D, asking B gives A and B, while asking D drops those two
    // at C and gives C and D. Other controls in between do not split a group.
    bool mine = false;
    for (wxWindow* sibling : GetParent()->GetChildren()) {
        auto* radio = dynamic_cast<CVisualManagerRadioButton*>(sibling);
        if (!radio) continue;
        if (radio->m_groupStart) {
            if (mine) break;
            group.clear();
        }
        group.push_back(radio);
        if (radio == this) mine = true;
    }
    return group;
}

void CVisualManagerRadioButton::SetValue(bool checked)
{
    if (checked)
        for (CVisualManagerRadioButton* other : Group())
            if (other != this && other->m_checked) {
                other->m_checked = false;
                other->Refresh();
            }
    // The others are cleared before this test, so they are unchecked even when this button was
    // checked already. Unchecking touches no other button and can leave the group with none
    // checked.
    if (m_checked == checked) return;
    m_checked = checked;
    Refresh();
}

void CVisualManagerRadioButton::Pick()
{
    // Read before SetValue, after which the button is checked in every case.
    const bool was = m_checked;
    SetValue(true);
    if (was) return;
    wxCommandEvent command(wxEVT_RADIOBUTTON, GetId());
    command.SetEventObject(this);
    command.SetInt(1);
    ProcessWindowEvent(command);
}

void CVisualManagerRadioButton::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_SPACE) {
        Pick();
        return;
    }
    const int step = key == WXK_DOWN || key == WXK_RIGHT ? 1 : key == WXK_UP || key == WXK_LEFT ? -1 : 0;
    if (step == 0) {
        // Keys not used here, such as Tab, must go on to the default handling.
        event.Skip();
        return;
    }
    // The arrows move to the next enabled button of the group, round the end, and pick it.
    const std::vector<CVisualManagerRadioButton*> group = Group();
    const int count = static_cast<int>(group.size());
    const int at = static_cast<int>(std::find(group.begin(), group.end(), this) - group.begin());
    for (int i = 1; i < count; ++i) {
        // The remainder of a negative number is negative in C++, so the count is added before the
        // second one: from button 0 of 3, one step back gives -1, then 2. As i stays below the
        // count, the search does not come back to this button.
        CVisualManagerRadioButton* next = group[((at + step * i) % count + count) % count];
        if (!next->IsEnabled() || !next->IsShown()) continue;
        next->SetFocus();
        next->Pick();
        return;
    }
}

wxSize CVisualManagerRadioButton::DoGetBestSize() const { return ui::SkinButtonBestSize(this); }

void CVisualManagerRadioButton::Draw(wxDC& dc)
{
    ui::DrawSkinButton(this, dc, ui::SkinGlyph::Radio, m_checked, HasFocus());
}
