/*
 * Builds and runs the docking menu of an AUI pane, and helps panes with their toolbars and lists.
 * ShowPaneMenu takes a menu from CreatePaneMenuFor, lets the user choose and passes the command to
 * RunPaneMenuCommand. Both of these find the pane through ManagedPane, so a window in no managed
 * pane gets no menu and its docking commands change nothing.
 */
#include "ui/PaneMenu.h"

#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <cwchar>

#include "lingrel/Lingrel.h"

wxMenu* CreatePaneMenu(bool floating)
{
    auto* menu = new wxMenu;
    menu->AppendCheckItem(PaneMenuFloating, "&Floating");
    menu->AppendCheckItem(PaneMenuDocking, "Doc&king");
    menu->AppendCheckItem(PaneMenuTabbed, "&Tabbed");
    menu->AppendCheckItem(PaneMenuAutoHide, "&Auto Hide");
    menu->Append(PaneMenuHide, "&Hide");
    menu->Check(floating ? PaneMenuFloating : PaneMenuDocking, true);
    menu->Enable(PaneMenuTabbed, false);
    menu->Enable(PaneMenuAutoHide, false);
    return menu;
}

bool LocalizePaneMenu(wxMenu* menu)
{
    if (!menu || menu->GetMenuItemCount() < 3) return true;
    // Position 2 is Tabbed in a menu from CreatePaneMenu. Its removal leaves Floating, Docking,
    // Auto Hide and Hide at 0 to 3, the order of the keys below. A second call on the same menu
    // would remove Auto Hide.
    menu->Destroy(menu->FindItemByPosition(2));
    const LingrelLanguage* language = lingrel_current();
    if (language && language->id && std::wcscmp(language->id, L"en") == 0) return true;
    static const char* const keys[4] = {"ids_panefloating", "ids_panedocking", "ids_paneautohide", "ids_panehide"};
    for (std::size_t i = 0; i < 4 && i < menu->GetMenuItemCount(); ++i) {
        const wchar_t* text = lingrel_string(keys[i]);
        if (*text) menu->FindItemByPosition(i)->SetItemLabel(wxString(text));
    }
    return true;
}

namespace {

// The managed pane is the window itself or the tab group it is a page of. A tab group (an
// AUI notebook) answers the manager query of its pages with its own manager, so each window
// is also looked up in the manager its parent finds.
wxAuiPaneInfo* ManagedPane(wxWindow* window, wxAuiManager*& manager)
{
    for (wxWindow* pane = window; pane; pane = pane->GetParent())
        for (wxWindow* from : {pane, pane->GetParent()}) {
            manager = from ? wxAuiManager::GetManager(from) : nullptr;
            // The first match going outwards wins, and `manager` is then the one that holds it.
            // When nothing matches, `manager` may still be set, so callers test the returned
            // pointer.
            if (manager && manager->GetPane(pane).IsOk()) return &manager->GetPane(pane);
        }
    return nullptr;
}

} // namespace

bool InFloatingPane(wxWindow* window)
{
    wxAuiManager* manager = nullptr;
    const wxAuiPaneInfo* info = ManagedPane(window, manager);
    return info && info->IsFloating();
}

wxMenu* CreatePaneMenuFor(wxWindow* window)
{
    wxAuiManager* manager = nullptr;
    const wxAuiPaneInfo* info = ManagedPane(window, manager);
    if (!info) return nullptr;
    wxMenu* menu = CreatePaneMenu(info->IsFloating());
    LocalizePaneMenu(menu);
    return menu;
}

bool RunPaneMenuCommand(wxWindow* window, int command)
{
    if (command != PaneMenuFloating && command != PaneMenuDocking && command != PaneMenuHide) return false;
    wxAuiManager* manager = nullptr;
    wxAuiPaneInfo* info = ManagedPane(window, manager);
    if (!info) return true;
    if (command == PaneMenuFloating)
        info->Float();
    else if (command == PaneMenuDocking)
        info->Dock();
    else
        info->Hide();
    // Float, Dock and Hide only change the pane's record; Update applies it to the layout.
    manager->Update();
    return true;
}

void ShowPaneMenu(wxWindow* window, const wxPoint& where)
{
    wxMenu* menu = CreatePaneMenuFor(window);
    if (!menu) return;
    const int chosen = window->GetPopupMenuSelectionFromUser(*menu, where);
    // A popup menu stays the caller's to delete. If it was dismissed, `chosen` is wxID_NONE, which
    // RunPaneMenuCommand turns down.
    delete menu;
    RunPaneMenuCommand(window, chosen);
}

bool UpdateToolEnables(wxAuiToolBar* toolbar, const std::function<bool(int)>& enabled)
{
    bool changed = false;
    for (std::size_t i = 0; i < toolbar->GetToolCount(); ++i) {
        wxAuiToolBarItem* tool = toolbar->FindToolByIndex(static_cast<int>(i));
        if (!tool || tool->GetKind() == wxITEM_SEPARATOR) continue;
        const bool enable = enabled(tool->GetId());
        if (toolbar->GetToolEnabled(tool->GetId()) != enable) {
            toolbar->EnableTool(tool->GetId(), enable);
            changed = true;
        }
    }
    return changed;
}

void FrameListInPane(wxWindow* pane, wxWindow* list)
{
    // The handlers keep plain pointers, so the list must live as long as the pane can get these
    // events.
    pane->Bind(wxEVT_PAINT, [pane, list](wxPaintEvent&) {
        wxPaintDC dc(pane);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // A list at (5,5) sized 100 by 50 gets a frame at (4,4) sized 102 by 52, just outside the
        // area the list itself covers.
        dc.DrawRectangle(list->GetRect().Inflate(1));
    });
    pane->Bind(wxEVT_SET_FOCUS, [list](wxFocusEvent&) { list->SetFocus(); });
}
