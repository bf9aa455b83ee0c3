// A radio button that paints itself: in black style its glyph and caption in the skin's
// colours, otherwise the platform's glyph and the system colours.
#pragma once

#include <vector>

#include <wx/control.h>

class CVisualManagerRadioButton : public wxControl {
public:
    // `firstOfGroup` starts a new group; a button without it joins the group of the radio
    // button made before it in the same parent.
    CVisualManagerRadioButton(wxWindow* parent, int id, const wxString& label,
                              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              bool firstOfGroup = false);
    bool GetValue() const { return m_checked; }
    // Checking one unchecks the others of its group; no event is sent.
    void SetValue(bool checked);
    bool StartsGroup() const { return m_groupStart; }
    // The buttons of its group in the parent's order (itself among them).
    std::vector<CVisualManagerRadioButton*> Group() const;
    // What a click does: checks it and, when it was not checked, sends wxEVT_RADIOBUTTON.
    void Pick();
    // What its paint handler draws.
    void Draw(wxDC& dc);
    bool AcceptsFocus() const override { return IsShown() && IsEnabled(); }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnKeyDown(wxKeyEvent& event);
    bool m_checked = false;
    bool m_groupStart = false;
    bool m_pressed = false;
};
