// An up-down control that paints itself: in black style two halves on the skin's face with
// arrows in its text colour, otherwise the platform's push buttons. It behaves as the
// platform's spin button: a value in a range, one step per click (repeated while held), the
// arrow keys with wxSP_ARROW_KEYS, wrapping with wxSP_WRAP, and the spin events.
#pragma once

#include <wx/spinbutt.h>
#include <wx/timer.h>

class CVisualManagerSpinButtonCtrl : public wxSpinButtonBase {
public:
    CVisualManagerSpinButtonCtrl(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition,
                                 const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL | wxSP_ARROW_KEYS);
    ~CVisualManagerSpinButtonCtrl() override;
    int GetValue() const override { return m_value; }
    void SetValue(int value) override;
    void SetRange(int minimum, int maximum) override;
    // One step up (+1) or down (-1): wxEVT_SPIN_UP or wxEVT_SPIN_DOWN (a veto keeps the value),
    // then wxEVT_SPIN with the new value. At an end it wraps with wxSP_WRAP, else does nothing.
    void Step(int direction);
    // Which half a point is in: +1 the increasing one (top, or right), -1 the other.
    int HalfAt(const wxPoint& point) const;
    // The half held down by the mouse (0: none).
    int Pressed() const { return m_pressed; }
    // What its paint handler draws.
    void Draw(wxDC& dc);
    bool AcceptsFocus() const override { return HasFlag(wxSP_ARROW_KEYS) && IsShown() && IsEnabled(); }

protected:
    wxSize DoGetBestSize() const override;

private:
    void Release();
    wxRect HalfRect(int half) const;
    int m_value = 0;
    int m_pressed = 0;
    wxTimer m_repeat;
};
