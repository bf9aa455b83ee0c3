// The only places the frame road touches wx: posting to windows and to the UI thread.
#include <wx/app.h>
#include <wx/window.h>

#include "strovid/Globals.h"
#include "ui/Messages.h"

namespace strovid {

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window) return false;
    return PostMessageW(window, message, wParam, lParam) != 0;
}

bool RunOnUi(std::function<void()> work)
{
    if (!wxTheApp) return false;
    wxTheApp->CallAfter(std::move(work));
    return true;
}

void SendNow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window) ::SendMessage(static_cast<wxWindow*>(window), message, wParam, lParam);
}

void RefreshWindow(HWND window)
{
    if (window) static_cast<wxWindow*>(window)->Refresh(false);
}

bool ShownOnScreen(HWND window) { return window && static_cast<wxWindow*>(window)->IsShownOnScreen(); }

void WatchForDestroy(HWND window, std::function<void()> gone)
{
    if (!window) return;
    auto* w = static_cast<wxWindow*>(window);
    w->Bind(wxEVT_DESTROY, [w, gone](wxWindowDestroyEvent& e) {
        // Children's destruction reaches their parent too: only the window's own counts.
        if (e.GetEventObject() == w) gone();
        e.Skip();
    });
}

} // namespace strovid
