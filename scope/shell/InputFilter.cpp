#include "shell/InputFilter.h"

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/event.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "measure/Tool.h"
#include "shell/AppStartup.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/SplashWnd.h"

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
        if (w->GetId() == ZoomComboId) return true;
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
        CMainFrame* frame = TheScopeApp ? TheScopeApp->MainFrame() : nullptr;
        if (frame && IsWithin(target, frame->GetClientWindow()))
            if (wxAuiMDIChildFrame* child = frame->GetActiveChild()) child->Close();
    }

    // Esc in full screen goes to the camera frame as its Full Screen command.
    if (type == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_ESCAPE) {
        CMainFrame* frame = TheScopeApp ? TheScopeApp->MainFrame() : nullptr;
        if (frame && frame->FullScreenMode() && frame->ActiveCameraFrame()) {
            wxCommandEvent command(wxEVT_MENU, FullScreenCommandId);
            command.SetEventObject(frame->ActiveCameraFrame());
            wxPostEvent(frame->ActiveCameraFrame(), command);
            return 1;
        }
    }

    // 2-3. The drawing lock (microscope mode).
    if (!AstronomyMode && DrawingWindow && target) {
        if (type == wxEVT_KEY_DOWN && target == DrawingWindow) {
            DrawingWindow->GetEventHandler()->ProcessEvent(event);
            return 1;
        }
        if (!IsWithin(target, DrawingWindow) && !IsZoomCombo(target)) {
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
    return -1;
}
