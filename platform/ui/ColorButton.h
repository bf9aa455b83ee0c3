// A button that shows a colour and picks one from a pop-up: a palette (CMFCColorBarEx),
// an "automatic" entry standing for a given colour, and "other" opening the system colour
// dialog. The pop-up (CMFCColorPopupMenuEx) closes on a choice or when it loses the focus.
#pragma once

#include <wx/button.h>
#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/popupwin.h>

#include <functional>
#include <vector>

// The palette: a grid of swatches; a click reports the colour.
class CMFCColorBarEx : public wxPanel {
public:
    CMFCColorBarEx(wxWindow* parent, const std::vector<wxColour>& colours, int columns,
                   std::function<void(const wxColour&)> chosen);
    const std::vector<wxColour>& Colours() const { return m_colours; }
    // The swatch under a point, -1 for none.
    int HitTest(const wxPoint& at) const;

private:
    std::vector<wxColour> m_colours;
    int m_columns;
    int m_cell;
    std::function<void(const wxColour&)> m_chosen;
};

// What the pop-up offers and where the choice goes: a palette colour or the automatic entry
// (an empty label leaves it out) to `chosen`, "other" (likewise) to `other`.
struct ColorPopupChoices {
    wxString automaticLabel;
    wxString otherLabel;
    std::function<void(const wxColour& colour, bool automatic)> chosen;
    std::function<void()> other;
};

class CMFCColorPopupMenuEx : public wxPopupTransientWindow {
public:
    CMFCColorPopupMenuEx(wxWindow* owner, ColorPopupChoices choices);
    CMFCColorBarEx* Bar() const { return m_bar; }
    // Opens below the screen rectangle of a control.
    void PopupBelow(const wxRect& screenRect);

private:
    ColorPopupChoices m_choices;
    CMFCColorBarEx* m_bar;
};

class CColorButton : public wxButton {
public:
    CColorButton(wxWindow* parent, int id);

    // The colour shown; the automatic entry shows the automatic colour.
    wxColour GetColor() const { return m_automatic ? m_autoColour : m_colour; }
    void SetColor(const wxColour& colour);
    bool IsAutomatic() const { return m_automatic; }
    void SelectAutomatic();
    void EnableAutomaticButton(const wxString& label, const wxColour& automatic);
    void EnableOtherButton(const wxString& label);
    wxString AutomaticLabel() const { return m_autoLabel; }
    wxString OtherLabel() const { return m_otherLabel; }
    bool HasAutomatic() const { return !m_autoLabel.empty(); }
    // "Other...": the system colour dialog starting from the current colour.
    void ChooseOther();
    // Opens the pop-up below the button.
    void OpenPopup();

    // The palette of the pop-up.
    static const std::vector<wxColour>& Palette();

private:
    void Choose(const wxColour& colour, bool automatic);
    void UpdateFace();

    wxColour m_colour = *wxBLACK;
    wxColour m_autoColour = *wxBLACK;
    bool m_automatic = false;
    wxString m_autoLabel;
    wxString m_otherLabel;
};
