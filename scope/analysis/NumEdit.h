// An edit for one floating-point number with a range, a step and a number of decimals that
// only grows, refusing keystrokes that would make its text invalid; and an up-down control
// that steps such an edit by the edit's step rather than by integers.
#pragma once

#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <cfloat>

#include "win/WinTypes.h"

class CNumEdit : public wxTextCtrl {
public:
    // What CheckText finds in a text.
    enum CheckCode { Valid = 0, OutOfRange = 1, NotANumber = 2, LoneSign = 3 };

    CNumEdit(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = 0);

    // The value plus n steps, clamped to the range.
    virtual void StepValue(int n);
    virtual float GetStep() const { return m_step; }
    virtual void SetStep(float step) { m_step = step; }
    virtual void GetRange(float& min, float& max) const
    {
        min = m_min;
        max = m_max;
    }
    virtual void SetRange(float min, float max)
    {
        m_min = min;
        m_max = max;
    }
    virtual BOOL GetShowErrors() const { return m_showErrors; }
    virtual void SetShowErrors(BOOL show) { m_showErrors = show; }
    // The check code of `text` / of the edit's text; with showErrors set, codes 1 and 2 also
    // show their message.
    virtual int CheckText(const wxString& text);
    virtual int CheckWindowText();
    // Shows x with the widening decimals; 0 (and nothing changed) when x is out of range.
    virtual int SetValue(float x);
    // The number in the edit, or the range's minimum when the text is not a valid one.
    virtual float GetValue();
    // The printf format that shows x with enough decimals, widening the decimals to those of
    // x's shortest form.
    virtual wxString& FormatNumber(wxString& out, float x);

    unsigned char GetDecimals() const { return m_decimals; }

    // The keystroke filter (the control's character events reach it).
    void OnChar(wxKeyEvent& event);

private:
    // The text after the user's character: printable characters replace the selection,
    // Backspace removes it or the character before the caret. False for keys an edit
    // handles without changing the text through a character (arrows, Return, shortcuts).
    bool ApplyTypedChar(const wxKeyEvent& event);

    unsigned char m_decimals = 0;
    BOOL m_showErrors = FALSE;
    float m_step = 1.0f;
    float m_min = -FLT_MAX;
    float m_max = FLT_MAX;
    // The key whose refused character is still repeating: its further characters are
    // dropped until the key is released.
    int m_swallowKey = 0;
};

// The spin's own position lives in 0..1000 and is put back to 50 near the ends, so the
// arrows never stop; the value itself is the buddy edit's.
class CNumSpinCtrl : public wxSpinButton {
public:
    CNumSpinCtrl(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxSP_VERTICAL | wxSP_ARROW_KEYS);

    virtual void SetStep(float step);
    virtual float GetStep();
    // The edit whose value the arrows step; a CNumEdit buddy starts at 0.
    virtual void SetBuddy(wxWindow* edit);
    virtual wxWindow* GetBuddy() const { return m_buddy; }
    virtual void GetRange(float& min, float& max);
    virtual void SetRange(float min, float max);
    virtual float GetValue();
    virtual void SetValue(float x);

    // One arrow click from position `pos`: delta steps of the buddy (what the spin events
    // call).
    void OnDeltaPos(int pos, int delta);

private:
    CNumEdit* NumBuddy() const;

    wxWindow* m_buddy = nullptr;
};
