#include "shell/ToolbarCombo.h"

#include <wx/toolbar.h>

#include "shell/MainToolbar.h"
#include "ui/Skin.h"

CMFCToolBarComboBoxButtonTooltip::CMFCToolBarComboBoxButtonTooltip(wxToolBar* bar, int id, const wxSize& size,
                                                                   long style, const wxString& caption)
    : wxComboBox(bar, id, wxString(), wxDefaultPosition, size, 0, nullptr, style)
{
    SetToolTip(CMainToolbar::ToolbarTip(id, caption));
    ApplySkin();
}

void CMFCToolBarComboBoxButtonTooltip::ApplySkin()
{
    SetBackgroundColour(GetSkinBackColor());
    SetForegroundColour(GetSkinTextColor());
    Refresh();
}
