/*
 * Builds a toolbar's combo box or choice in two steps: the MakeBox overload for the box type
 * creates the control, then the tooltip and the skin's colours are applied to it.
 */
#include "shell/ToolbarCombo.h"

#include <wx/toolbar.h>

#include <type_traits>

#include "shell/MainToolbar.h"
#include "ui/Skin.h"

namespace {

void MakeBox(wxComboBox* box, wxToolBar* bar, int id, const wxSize& size, long style)
{
    box->Create(bar, id, wxString(), wxDefaultPosition, size, 0, nullptr, style);
}

void MakeBox(wxChoice* box, wxToolBar* bar, int id, const wxSize& size, long style)
{
    box->Create(bar, id, wxDefaultPosition, size, 0, nullptr, style);
}

} // namespace

template <class Box>
CToolBarBoxTooltip<Box>::CToolBarBoxTooltip(wxToolBar* bar, int id, const wxSize& size, const wxString& caption,
                                            long style)
{
    MakeBox(static_cast<Box*>(this), bar, id, size, style);
    this->SetToolTip(CMainToolbar::ToolbarTip(id, caption));
    ApplySkin();
}

template <class Box>
void CToolBarBoxTooltip<Box>::ApplySkin()
{
    this->SetBackgroundColour(GetSkinBackColor());
    this->SetForegroundColour(GetSkinTextColor());
    this->Refresh();
}

// The template's member definitions are visible only here, so another box type needs an
// instantiation here and a matching MakeBox overload.
template class CToolBarBoxTooltip<wxComboBox>;
template class CToolBarBoxTooltip<wxChoice>;
