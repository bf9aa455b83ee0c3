// The combo box of a toolbar item (zoom, unit, magnification, target, image type): the
// platform's combo box in the skin's face and text colours, with the main frame's tooltip for
// its command.
#pragma once

#include <wx/combobox.h>

class wxToolBar;

class CMFCToolBarComboBoxButtonTooltip : public wxComboBox {
public:
    // `caption` is the item's name, the tip's fallback when its command has no tip of its own.
    CMFCToolBarComboBoxButtonTooltip(wxToolBar* bar, int id, const wxSize& size, long style, const wxString& caption);
    // The skin's face and text colours: when it is made (a toolbar built again after a style
    // change has them at once) and when the style changes.
    void ApplySkin();
};
