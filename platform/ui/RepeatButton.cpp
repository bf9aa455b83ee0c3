#include "ui/RepeatButton.h"

CRepeatButton::CRepeatButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                             const wxSize& size)
    : wxButton(parent, id, label, position, size), m_timer(this)
{
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        e.Skip();
        if (!IsEnabled()) return;
        m_mousePress = true;
        Click();
        if (m_interval > 0) m_timer.Start(m_interval);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        e.Skip();
        StopRepeating();
        // A release off the button brings no click; the next keyboard click must count.
        CallAfter([this] { m_mousePress = false; });
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { StopRepeating(); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Repeat(); });
    // The press clicked already; the toolkit's own click at the release is not another one.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (m_mousePress) {
            m_mousePress = false;
            return;
        }
        e.Skip();
    });
}

void CRepeatButton::Repeat()
{
    if (!IsEnabled()) {
        StopRepeating();
        return;
    }
    Click();
}

void CRepeatButton::StopRepeating() { m_timer.Stop(); }

void CRepeatButton::Click()
{
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // Straight to the parent: this button's own handler above filters the toolkit's click.
    if (GetParent()) GetParent()->GetEventHandler()->ProcessEvent(click);
}
