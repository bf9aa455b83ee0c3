// A push button that repeats its click while the mouse holds it down: one click at the press,
// then one per interval until the release (the release itself adds none). The keyboard
// presses it once.
#pragma once

#include <wx/button.h>
#include <wx/timer.h>

class CRepeatButton : public wxButton {
public:
    CRepeatButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size);
    // 0 turns the repetition off.
    void SetRepeatInterval(int milliseconds) { m_interval = milliseconds; }
    int RepeatInterval() const { return m_interval; }
    // One repetition, as the timer fires it.
    void Repeat();

private:
    void Click();
    void StopRepeating();

    wxTimer m_timer;
    int m_interval = 0;
    bool m_mousePress = false;
};
