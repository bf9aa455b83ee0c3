// Private window messages (WMU_..., numbers from WM_USER up) between windows and from other
// threads, in the shape the application's window classes are written in:
//
//   class CProgressWnd : public wxFrame, public ui::MessageTarget {
//   public:
//       CProgressWnd() : wxFrame(...), ui::MessageTarget(this) {}
//   private:
//       LRESULT OnProgress(WPARAM percent, LPARAM);
//       wxDECLARE_EVENT_TABLE();
//   };
//   wxBEGIN_EVENT_TABLE(CProgressWnd, wxFrame)
//       EVT_WMU(WMU_PROGRESS, CProgressWnd::OnProgress)
//   wxEND_EVENT_TABLE()
//
//   ::PostMessage(progressWnd, WMU_PROGRESS, 50, 0);   // any thread; delivered on the UI thread
//   LRESULT r = ::SendMessage(progressWnd, WMU_PROGRESS, 50, 0); // UI thread; runs the handler now
//
// Every message is one wx event type, ui::wxEVT_WMU, whose event id is the message number,
// so EVT_WMU entries sit in a class's ordinary wx event table beside its other entries, are
// inherited like them, and the same number can mean different things in different classes.
// A window may also Bind(ui::wxEVT_WMU, handler, WMU_X) at run time. Messages go to the
// window itself and never travel up to its parents.
//
// Posting needs to know whether the target still lives, because the window may be
// destroyed while a message is on its way or while a thread still holds its handle. So a
// window that receives posted messages derives from ui::MessageTarget, which registers it
// while it lives. Posting to anything else (a destroyed window, a stale handle, a window
// that is not a MessageTarget) does nothing and returns FALSE; a message already on its way
// to a window destroyed meanwhile is dropped. Numbered messages carry numbers only: whatever
// a message hands over travels as a typed message (ui/TypedMessages.h), whose payload is
// destroyed with it.
#pragma once

#include <wx/event.h>

#include <cstdint>

#include "win/WinTypes.h"

class wxWindow;

namespace ui {

class MessageEvent : public wxEvent {
public:
    MessageEvent(UINT message = 0, WPARAM wParam = 0, LPARAM lParam = 0);

    UINT GetMessage() const { return static_cast<UINT>(GetId()); }
    WPARAM GetWParam() const { return m_wParam; }
    LPARAM GetLParam() const { return m_lParam; }
    // What SendMessage returns; 0 unless a handler sets it.
    LRESULT GetResult() const { return m_result; }
    void SetResult(LRESULT result) { m_result = result; }

    wxEvent* Clone() const override { return new MessageEvent(*this); }

private:
    WPARAM m_wParam;
    LPARAM m_lParam;
    LRESULT m_result = 0;
};

wxDECLARE_EVENT(wxEVT_WMU, MessageEvent);

// Registers the window as a live target of posted messages for the object's lifetime.
// Derive from it after the wx window class and pass `this`.
class MessageTarget {
public:
    explicit MessageTarget(wxWindow* self);
    ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // The members MFC-shaped classes call on themselves.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The handle to give to code that holds windows as HWND (the capture layer, the camera
    // library's notifications).
    HWND GetSafeHwnd() const;

private:
    wxWindow* m_self;
};

// The HWND of a window: its wxWindow address. PostMessageW and the HWND-taking code
// convert it back only after checking that a live MessageTarget has it.
inline HWND ToHwnd(wxWindow* window) { return static_cast<void*>(window); }

// Adapts an MFC-shaped handler `LRESULT Class::OnX(WPARAM, LPARAM)` to a wx event table entry.
template <class T> class MessageHandlerFunctor : public wxEventFunctor {
public:
    using Method = LRESULT (T::*)(WPARAM, LPARAM);
    explicit MessageHandlerFunctor(Method method) : m_method(method) {}

    void operator()(wxEvtHandler* handler, wxEvent& event) override
    {
        auto& message = static_cast<MessageEvent&>(event);
        message.SetResult((static_cast<T*>(handler)->*m_method)(message.GetWParam(), message.GetLParam()));
    }
    bool IsMatching(const wxEventFunctor&) const override { return false; } // table entries are never unbound

private:
    Method m_method;
};

template <class T> wxEventFunctor* NewMessageHandlerFunctor(LRESULT (T::*method)(WPARAM, LPARAM))
{
    return new MessageHandlerFunctor<T>(method);
}

} // namespace ui

// An event table entry: EVT_WMU(WMU_PROGRESS, CProgressWnd::OnProgress)
#define EVT_WMU(message, method)                                                                                       \
    wxEventTableEntry(ui::wxEVT_WMU, static_cast<int>(message), wxID_ANY, ui::NewMessageHandlerFunctor(&method),       \
                      nullptr),

// Queues the message for the window; delivered on the user-interface thread in posting
// order. Safe from any thread. FALSE when the window is not a live MessageTarget or wx is
// not running.
BOOL PostMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the window's handler now and returns its result (0 when it has none). Only on the
// user-interface thread; the window must be alive (it need not be a MessageTarget).
LRESULT SendMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam);

// For the camera library, which finds it by name in the program (dlsym) and posts its
// notifications to the window handle the application gave it. Nonzero when posted, 0 when
// the handle is not a live MessageTarget. The platform_ui target makes the linker keep and
// export this symbol in any program that links it.
extern "C" __attribute__((visibility("default"))) int PostMessageW(void* window, unsigned message,
                                                                   std::uintptr_t wParam, std::intptr_t lParam);
