// A group box that paints itself: in black style its frame and caption in the skin's colours,
// otherwise in the system's. It stands behind the controls made after it and takes no focus.
#pragma once

#include <wx/control.h>

class CVisualManagerGroupBox : public wxControl {
public:
    CVisualManagerGroupBox(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                           const wxSize& size);
    // What its paint handler draws.
    void Draw(wxDC& dc);
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};
