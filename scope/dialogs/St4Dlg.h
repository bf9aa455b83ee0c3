// The ST4 test window of a live view: hand-made guide pulses of a chosen length in four
// directions, and a stop, through the camera library's guide-port interface.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include "view/ScopeView.h"

namespace win {
class Profile;
}
struct StrovidSession;
struct IZarvixST4;

class CSt4Dlg : public wxDialog {
public:
    enum : int { Up = 1346, Down = 1350, Right = 1213, Left = 1225, Stop = 1222, Duration = 1039, Spin = 1149 };
    static constexpr int MinDuration = 100, MaxDuration = 60000;

    // Created modeless and shown, with the view as parent; `session` null: every button does
    // nothing.
    CSt4Dlg(CScopeView* view, win::Profile& profile, StrovidSession* session, int durationMs);
    ~CSt4Dlg() override;

    St4Window* ViewHandle() { return &m_handle; }
    // A direction button (0 up, 1 down, 2 right, 3 left).
    void Pulse(int direction);
    void StopPulse();
    // Timer 1: the direction buttons come back once the port is idle.
    void OnTimer();
    int DurationMs() const { return m_duration; }
    bool Busy() const { return m_busy; }
    // Ends the window however it comes (Cancel, the close box, the view's command).
    void End();

private:
    struct Handle final : St4Window {
        CSt4Dlg* dialog = nullptr;
        void Destroy() override { dialog->End(); }
        bool IsBusy() const override { return dialog->m_busy; }
        void DetachFromView() override { dialog->Detach(); }
    };
    IZarvixST4* St4() const;
    void EnableDirections(bool enable);
    void Detach();

    CScopeView* m_view;
    win::Profile& m_profile;
    StrovidSession* m_session;
    int m_duration;
    Handle m_handle;
    wxTimer m_timer;
    bool m_busy = false;
    bool m_detached = false;
    bool m_going = false;
};
