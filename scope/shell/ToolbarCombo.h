// The boxes of the toolbar's items: the zoom box, a drop-down the user may also type into, and
// the drop-down lists (unit, magnification, target, image type), which offer only their items.
// Each is the platform's box in the skin's face and text colours, with the main frame's tooltip
// for its command.
#pragma once

#include <wx/choice.h>
#include <wx/combobox.h>

class wxToolBar;

template <class Box>
class CToolBarBoxTooltip : public Box {
public:
    // `caption` is the item's name, the tip's fallback when its command has no tip of its own;
    // `style` is the box's own (the editable box's).
    CToolBarBoxTooltip(wxToolBar* bar, int id, const wxSize& size, const wxString& caption, long style = 0);
    // The skin's face and text colours: when it is made (a toolbar built again after a style
    // change has them at once) and when the style changes.
    void ApplySkin();
};

// The editable drop-down (zoom).
using CMFCToolBarComboBoxButtonTooltip = CToolBarBoxTooltip<wxComboBox>;
// A drop-down list: a button that opens its items, with no text field to type into.
using CMFCToolBarListBoxButtonTooltip = CToolBarBoxTooltip<wxChoice>;

extern template class CToolBarBoxTooltip<wxComboBox>;
extern template class CToolBarBoxTooltip<wxChoice>;
