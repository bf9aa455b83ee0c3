// The skin's colours and the controls that draw in them. Until skins exist the colours are
// the system's button face and button text.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/radiobut.h>

wxColour GetSkinBackColor();
wxColour GetSkinTextColor();

// A child dialog (built in code, two-step: construct, then Create) painted in the skin's
// background and text colours.
class CVisualManagerDialog : public wxPanel {
public:
    CVisualManagerDialog() = default;
    bool Create(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
};

// A drop-down list in the skin's colours.
class CVisualManagerComboBox : public wxChoice {
public:
    CVisualManagerComboBox(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
};

// A radio button in the skin's colours; `firstOfGroup` starts a new group.
class CVisualManagerRadioButton : public wxRadioButton {
public:
    CVisualManagerRadioButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                              const wxSize& size, bool firstOfGroup = false);
};

namespace ui {

// A button that looks like a right-aligned label until the mouse is over it, when it draws as
// a push button; disabled, it always draws as the label.
class HoverLabelButton : public wxControl {
public:
    HoverLabelButton(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
    bool Hovering() const { return m_hover; }
    // Whether it paints as the push button (else as the label).
    bool DrawsAsButton() const { return m_hover && IsEnabled(); }
    // What a mouse entering or leaving does (the events call these).
    void SetHover(bool hover);
    bool AcceptsFocus() const override { return IsEnabled(); }
    // Where the label stands while it is not a push button (wxALIGN_RIGHT or wxALIGN_LEFT).
    void SetLabelAlignment(int alignment) { m_alignment = alignment; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    bool m_hover = false;
    bool m_pressed = false;
    int m_alignment = wxALIGN_RIGHT;
};

} // namespace ui
