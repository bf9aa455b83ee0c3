#include "shell/InputFilter.h"

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/textentry.h>
#include <wx/toolbar.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <memory>

#include "measure/Tool.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/SplashWnd.h"
#include "view/ScopeFrame.h"

namespace {
bool IsWithin(wxWindow* w, wxWindow* ancestor)
{
    for (; w; w = w->GetParent())
        if (w == ancestor) return true;
    return false;
}

bool IsZoomCombo(wxWindow* w)
{
    for (; w; w = w->GetParent())
        if (w->GetId() == cmd::ZoomBox) return true;
    return false;
}

bool IsButtonPress(wxEventType t)
{
    return t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_MIDDLE_DOWN || t == wxEVT_LEFT_DCLICK ||
           t == wxEVT_RIGHT_DCLICK || t == wxEVT_MIDDLE_DCLICK;
}

bool IsMouseInput(wxEventType t)
{
    return IsButtonPress(t) || t == wxEVT_LEFT_UP || t == wxEVT_RIGHT_UP || t == wxEVT_MIDDLE_UP || t == wxEVT_MOTION ||
           t == wxEVT_MOUSEWHEEL;
}

bool IsKeyInput(wxEventType t) { return t == wxEVT_KEY_DOWN || t == wxEVT_KEY_UP || t == wxEVT_CHAR; }

// While a shape is half made, input to the main window is refused but for the side bar's panes
// (the docked panes beside the image windows); a dialog or any other window of its own (opened
// from the menu bar, which the toolkit runs past this filter) takes its input.
bool RefusedWhileDrawing(wxWindow* target, CMainFrame* frame)
{
    if (!frame) return true;
    if (wxGetTopLevelParent(target) != frame) return false;
    for (wxWindow* w = target; w && w != frame; w = w->GetParent()) {
        if (w == frame->GetClientWindow()) return true;
        if (frame->DockManager().GetPane(w).IsOk()) return false;
    }
    return true;
}

// The half-made shape belongs to the image window being drawn in: once another window is the
// active one (a snap from the side bar, an image opened from the menu bar), the shape is dropped
// and nothing keeps the user from the window in front.
void DropShapeOfInactiveWindow(CMainFrame* frame)
{
    if (!frame || !DrawingWindow) return;
    wxAuiMDIChildFrame* active = frame->GetActiveChild();
    if (active && !IsWithin(DrawingWindow, active)) DropUnfinishedShapes();
}

wxMenuItem* FindAcceleratedItem(wxMenu* menu, int flags, int key)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (wxMenu* sub = item->GetSubMenu()) {
            if (wxMenuItem* found = FindAcceleratedItem(sub, flags, key)) return found;
            continue;
        }
        const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (accel && accel->GetFlags() == flags && accel->GetKeyCode() == key) return item;
    }
    return nullptr;
}

// Whether a window uses typed letters itself: text, and the type-ahead of lists, trees and
// boxes. Tab strips and toolbars take the focus (the side panes' tabs have it right after
// start and again after a dialog closed over them) but do nothing with a letter.
bool TakesLetters(wxWindow* w)
{
    if (dynamic_cast<wxTextEntry*>(w)) return true;
    if (dynamic_cast<wxAuiTabCtrl*>(w) || dynamic_cast<wxToolBarBase*>(w) || dynamic_cast<wxAuiToolBar*>(w))
        return false;
    return dynamic_cast<wxControl*>(w) != nullptr;
}

// The main frame when a key pressed in `target` may run an item of its menus: the target lies
// in the frame and uses no typed text itself.
CMainFrame* MenuKeyFrame(wxWindow* target)
{
    CMainFrame* frame = TheScopeApp->MainFrame();
    if (!frame || !target || wxGetTopLevelParent(target) != frame || !frame->GetMenuBar()) return nullptr;
    return TakesLetters(target) ? nullptr : frame;
}

// Runs the menu item whose key is `flags` with `code` while its rule enables it; false when no
// item has the key or its command is disabled.
bool RunItemOfKey(CMainFrame* frame, int flags, int code)
{
    wxMenuBar* bar = frame->GetMenuBar();
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) {
        wxMenuItem* item = FindAcceleratedItem(bar->GetMenu(i), flags, code);
        if (!item) continue;
        item->GetMenu()->UpdateUI(frame);
        if (!item->IsEnabled()) return false;
        frame->ProcessCommand(item);
        return true;
    }
    return false;
}

// The main menu's letter accelerators (Shift+T for Stitch, Shift+P for Preferences, ...) from
// a window that takes no text. GTK hands a letter the focused window leaves alone to the input
// method, which keeps it, so the frame's own accelerators never see it; the typed character
// comes back here instead. Windows that use letters keep them.
bool RunMenuAccelerator(wxKeyEvent& key, wxWindow* target)
{
    CMainFrame* frame = MenuKeyFrame(target);
    if (!frame) return false;
    const int modifiers = key.GetModifiers();
    if (modifiers != wxMOD_NONE && modifiers != wxMOD_SHIFT) return false; // GTK runs the others
    const int code = key.GetKeyCode();
    if (code <= ' ' || code >= 127) return false;
    return RunItemOfKey(frame, modifiers == wxMOD_SHIFT ? wxACCEL_SHIFT : wxACCEL_NORMAL, wxToupper(code));
}

// The main menu's other keys (Delete, the keypad's / and *, Ctrl and the function keys) pressed
// in an image or camera window: the menu's command runs before the picture's own key handling,
// as the frame's accelerators come first, and only while its rule enables it; a disabled
// command's key goes on to the picture. The picture's tools would otherwise take Delete and the
// keypad's zoom keys themselves, past the commands' rules (a series' Delete removes its frame).
// The browsers and the panes keep their own keys.
bool RunMenuKey(wxKeyEvent& key, wxWindow* target)
{
    CMainFrame* frame = MenuKeyFrame(target);
    if (!frame) return false;
    bool inPicture = false;
    for (wxWindow* w = target; w && !inPicture; w = w->GetParent()) inPicture = dynamic_cast<CScopeFrame*>(w);
    if (!inPicture) return false;
    const int modifiers = key.GetModifiers();
    const int code = key.GetKeyCode();
    // Printable keys alone or with Shift come back as characters (RunMenuAccelerator).
    if ((modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT) && code > ' ' && code < 127) return false;
    const int flags = (modifiers & wxMOD_CONTROL ? wxACCEL_CTRL : 0) | (modifiers & wxMOD_SHIFT ? wxACCEL_SHIFT : 0) |
                      (modifiers & wxMOD_ALT ? wxACCEL_ALT : 0);
    return RunItemOfKey(frame, flags, code);
}
} // namespace

int ShellFilterEvent(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (!IsMouseInput(type) && !IsKeyInput(type)) return -1; // painting and the rest always pass
    // dynamic_cast, not wxDynamicCast: that macro downcasts before it checks the class,
    // which is undefined for every object of another class (the sanitizer build stops there).
    wxWindow* target = dynamic_cast<wxWindow*>(event.GetEventObject());

    // 1. A double-click on the tab strip of the child windows closes the active child.
    if (type == wxEVT_LEFT_DCLICK && target && dynamic_cast<wxAuiTabCtrl*>(target)) {
        CMainFrame* frame = TheScopeApp->MainFrame();
        if (frame && IsWithin(target, frame->GetClientWindow()))
            if (wxAuiMDIChildFrame* child = frame->GetActiveChild()) child->Close();
    }

    // Esc in full screen goes to the camera frame as its Full Screen command.
    if (type == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
        CMainFrame* frame = TheScopeApp->MainFrame();
        if (frame && frame->FullScreenMode() && frame->ActiveCameraFrame()) {
            wxCommandEvent command(wxEVT_MENU, cmd::FullScreen);
            command.SetEventObject(frame->ActiveCameraFrame());
            wxPostEvent(frame->ActiveCameraFrame(), command);
            return 1;
        }
    }

    // 2-3. The drawing lock (microscope mode).
    CMainFrame* frame = TheScopeApp->MainFrame();
    if (!AstronomyMode && DrawingWindow && target) DropShapeOfInactiveWindow(frame);
    if (!AstronomyMode && DrawingWindow && target) {
        if (type == wxEVT_KEY_DOWN && target == DrawingWindow) {
            DrawingWindow->GetEventHandler()->ProcessEvent(event);
            return 1;
        }
        if (!IsWithin(target, DrawingWindow) && !IsZoomCombo(target) && RefusedWhileDrawing(target, frame)) {
            if (IsButtonPress(type)) wxBell();
            return 1;
        }
    }

    // 4. Any press closes the splash; a press on the splash itself goes no further.
    if (SplashWindow && (IsButtonPress(type) || type == wxEVT_KEY_DOWN)) {
        const bool onSplash = IsWithin(target, SplashWindow);
        SplashWindow->CloseSplash();
        if (onSplash) return 1;
    }

    if (type == wxEVT_KEY_DOWN && RunMenuKey(static_cast<wxKeyEvent&>(event), target)) return 1;
    if (type == wxEVT_CHAR && RunMenuAccelerator(static_cast<wxKeyEvent&>(event), target)) return 1;
    return -1;
}
