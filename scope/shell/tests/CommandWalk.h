// What the command walk needs: every command a user can reach in the main frame (its menus,
// toolbar, the panes' toolbars and menus, and the right-button menus of the frame and of the
// active child frame), and a closer that answers every dialog a
// command opens with Cancel, toolkit-made or the desktop's own.
#pragma once

#include <wx/accel.h>
#include <wx/aui/auibar.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <dlfcn.h>
#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shelltest {

// How a chosen command reaches its handlers: as a menu or tool event to its owner, through
// a pane's own menu road (a tasks pane's options menu, a pane's docking menu), or as the
// choice of a right-button menu, sent by the popup to the window that opened it.
// The tools of the side panes' tab group are read and clicked with their page in front, as a
// user sees them.
enum class CommandRoad { Event, OptionsMenu, DockingMenu, ContextMenu, PaneTool };

// One command as a user reaches it: the window whose handlers serve it and where it stands.
// A pane menu's or right-button menu's item carries its state from the menu the program
// builds; a right-button menu's item also the index of the road that opens its menu.
struct ReachableCommand {
    int id;
    std::string place;
    wxWindow* owner;
    CommandRoad road = CommandRoad::Event;
    bool menuEnabled = true;
    bool menuChecked = false;
    int contextRoad = -1;
    // A menu item's key as a user presses it (0: none): the key code and the wxMOD_ flags.
    int key = 0;
    int keyModifiers = 0;
};

// The wxMOD_ flags of an accelerator's wxACCEL_ flags.
inline int KeyModifiersOf(const wxAcceleratorEntry& accel)
{
    const int flags = accel.GetFlags();
    return (flags & wxACCEL_CTRL ? wxMOD_CONTROL : 0) | (flags & wxACCEL_SHIFT ? wxMOD_SHIFT : 0) |
           (flags & wxACCEL_ALT ? wxMOD_ALT : 0);
}

inline void CollectMenu(wxMenu* menu, const std::string& path, wxWindow* owner, std::vector<ReachableCommand>& out,
                        CommandRoad road = CommandRoad::Event)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        const std::string label = item->GetItemLabelText().ToStdString();
        if (item->IsSubMenu())
            CollectMenu(item->GetSubMenu(), path + " > " + label, owner, out, road);
        else {
            out.push_back({item->GetId(), path + " > " + label, owner, road, item->IsEnabled()});
            out.back().menuChecked = item->IsCheckable() && item->IsChecked();
            const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            if (accel && accel->GetKeyCode()) {
                out.back().key = accel->GetKeyCode();
                out.back().keyModifiers = KeyModifiersOf(*accel);
            }
        }
    }
}

inline void CollectMenuBar(wxMenuBar* bar, wxWindow* owner, std::vector<ReachableCommand>& out)
{
    if (!bar) return;
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i)
        CollectMenu(bar->GetMenu(i), bar->GetMenuLabelText(i).ToStdString(), owner, out);
}

inline void CollectToolBar(wxToolBar* bar, const std::string& name, wxWindow* owner, std::vector<ReachableCommand>& out)
{
    if (!bar) return;
    for (std::size_t i = 0; i < bar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
        if (!tool || tool->IsSeparator() || tool->GetId() == wxID_ANY) continue;
        const std::string place = name + " [" + tool->GetShortHelp().ToStdString() + "]";
        out.push_back({tool->GetId(), place, owner});
        if (wxMenu* drop = tool->GetDropdownMenu()) CollectMenu(drop, place, owner, out);
    }
}

inline void CollectAuiToolBar(wxAuiToolBar* bar, const std::string& name, std::vector<ReachableCommand>& out)
{
    if (!bar) return;
    for (std::size_t i = 0; i < bar->GetToolCount(); ++i) {
        const wxAuiToolBarItem* tool = bar->FindToolByIndex(static_cast<int>(i));
        if (!tool || tool->GetKind() == wxITEM_SEPARATOR || tool->GetId() == wxID_ANY) continue;
        out.push_back({tool->GetId(), name + " [" + tool->GetShortHelp().ToStdString() + "]", bar});
    }
}

// The tools of a pane's toolbars (either kind) with the state the toolbar shows now: refreshed
// as the toolkit refreshes it when idle.
inline void CollectPaneTools(wxWindow* pane, const std::string& name, std::vector<ReachableCommand>& out)
{
    std::vector<wxWindow*> stack{pane};
    while (!stack.empty()) {
        wxWindow* w = stack.back();
        stack.pop_back();
        if (auto* bar = dynamic_cast<wxToolBar*>(w)) {
            bar->UpdateWindowUI();
            for (std::size_t i = 0; i < bar->GetToolsCount(); ++i) {
                const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
                if (!tool || tool->IsSeparator() || tool->GetId() == wxID_ANY) continue;
                out.push_back({tool->GetId(), name + " [" + tool->GetShortHelp().ToStdString() + "]", bar,
                               CommandRoad::PaneTool, bar->GetToolEnabled(tool->GetId())});
            }
        }
        if (auto* aui = dynamic_cast<wxAuiToolBar*>(w))
            for (std::size_t i = 0; i < aui->GetToolCount(); ++i) {
                const wxAuiToolBarItem* tool = aui->FindToolByIndex(static_cast<int>(i));
                if (!tool || tool->GetKind() == wxITEM_SEPARATOR || tool->GetId() == wxID_ANY) continue;
                out.push_back({tool->GetId(), name + " [" + tool->GetShortHelp().ToStdString() + "]", aui,
                               CommandRoad::PaneTool, aui->GetToolEnabled(tool->GetId())});
            }
        for (wxWindow* child : w->GetChildren()) stack.push_back(child);
    }
}

// Closes every dialog that comes up while it lives, as a user's Cancel (or Escape) would, and
// counts them. The desktop's own dialogs (colour, font, print) run the toolkit's GTK loop, not
// wx's, so those are answered through GTK.
class ModalCloser : public wxTimer {
public:
    ModalCloser() { Start(40); }
    ~ModalCloser() override { Stop(); }
    void Notify() override
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog && dialog->IsModal()) {
                if (seen) seen(*dialog);
                closed.push_back(dialog->GetTitle().ToStdString());
                dialog->EndModal(wxID_CANCEL);
                return;
            }
        }
        CloseGtkDialogs();
    }
    std::vector<std::string> closed;
    // Called with each dialog as it is up, before it is closed.
    std::function<void(wxDialog&)> seen;

private:
    void CloseGtkDialogs()
    {
        using ListFn = GList* (*)();
        using TypeFn = GType (*)();
        using BoolFn = gboolean (*)(void*);
        using ResponseFn = void (*)(void*, int);
        static auto list = reinterpret_cast<ListFn>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
        static auto dialogType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
        static auto visible = reinterpret_cast<BoolFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
        static auto modal = reinterpret_cast<BoolFn>(dlsym(RTLD_DEFAULT, "gtk_window_get_modal"));
        static auto respond = reinterpret_cast<ResponseFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        if (!list || !dialogType || !visible || !modal || !respond) return;
        GList* windows = list();
        for (GList* w = windows; w; w = w->next) {
            auto* instance = static_cast<GTypeInstance*>(w->data);
            if (!g_type_check_instance_is_a(instance, dialogType())) continue;
            if (!visible(w->data) || !modal(w->data)) continue;
            closed.push_back("a desktop dialog");
            respond(w->data, -6); // GTK_RESPONSE_CANCEL
            break;
        }
        g_list_free(windows);
    }
};

} // namespace shelltest
