// The docking menu of a pane: the five items a docking pane offers (Floating, Docking,
// Tabbed, Auto Hide, Hide), shown before through LocalizePaneMenu. AUI can neither put a
// pane into another's tabs from this menu nor auto-hide it, so those two are disabled.
#pragma once

#include <wx/gdicmn.h>

#include <functional>

class wxAuiToolBar;
class wxMenu;
class wxWindow;

enum PaneMenuCommand : int {
    PaneMenuFloating = 0x7F00,
    PaneMenuDocking,
    PaneMenuTabbed,
    PaneMenuAutoHide,
    PaneMenuHide,
};

// The menu in its English texts; Floating or Docking is checked by the pane's state.
wxMenu* CreatePaneMenu(bool floating);
// Removes the third item; outside English replaces the first four texts by the translations
// of "ids_panefloating", "ids_panedocking", "ids_paneautohide" and "ids_panehide" (an empty
// translation keeps the item's text), keeping commands and states. Returns true (show it).
bool LocalizePaneMenu(wxMenu* menu);
// Whether the AUI pane that holds `window` floats.
bool InFloatingPane(wxWindow* window);
// The docking menu of the AUI pane that holds `window` (the window itself or the tab group it
// is a page of), localized and checked by the pane's state; nullptr when no manager holds it.
wxMenu* CreatePaneMenuFor(wxWindow* window);
// Carries out a docking item chosen from that menu through the pane's manager: true when
// `command` is one (also when no manager holds the window), false for any other command.
bool RunPaneMenuCommand(wxWindow* window, int command);
// Opens the docking menu of the AUI pane that holds `window` at `where` (client coordinates
// of `window`) and carries out the chosen item.
void ShowPaneMenu(wxWindow* window, const wxPoint& where);

// Enables each tool of a pane's toolbar as `enabled` says for its id; true when one changed.
bool UpdateToolEnables(wxAuiToolBar* toolbar, const std::function<bool(int)>& enabled);
// A pane that holds a list: a one-pixel frame in the button-shadow colour around the list,
// and the focus given to the pane goes to the list.
void FrameListInPane(wxWindow* pane, wxWindow* list);
