// A button that shows a colour and picks one from a pop-up: a palette (CMFCColorBarEx),
// an "automatic" entry standing for a given colour, and "other" opening a colour dialog
// (our CMFCColorDialogEx, or the system's where a bar asks for the standard one). The pop-up
// (CMFCColorPopupMenuEx) closes on a choice or when it loses the focus.
#pragma once

#include <wx/button.h>
#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/weakref.h>

#include <functional>
#include <vector>

#include "win/WinTypes.h"

// A list that opens a colour pop-up and wants to hear from it: the colour chosen
// ((COLORREF)-1 for the automatic entry), then that the pop-up closed (always, chosen or not).
class IColorBar {
public:
    virtual void OnColorBarChosen(COLORREF colour) = 0;
    virtual void OnColorBarClosed() = 0;

protected:
    ~IColorBar() = default;
};

// The palette: a grid of swatches; a click reports the colour.
class CMFCColorBarEx : public wxPanel {
public:
    CMFCColorBarEx(wxWindow* parent, const std::vector<wxColour>& colours, int columns,
                   std::function<void(const wxColour&)> chosen);
    ~CMFCColorBarEx() override;
    const std::vector<wxColour>& Colours() const { return m_colours; }
    // The swatch under a point, -1 for none.
    int HitTest(const wxPoint& at) const;
    // The screen rectangle of swatch `index` (empty for none).
    wxRect SwatchRect(int index) const;
    // Frames the swatch of this colour (none when the palette lacks it).
    void SetSelected(const wxColour& colour);
    int Selected() const { return m_selected; }

    // The list told about choices and closing; null for the pop-ups of colour buttons.
    void SetSink(IColorBar* sink) { m_pSink = sink; }
    IColorBar* Sink() const { return m_pSink; }
    // True: "other" opens the system's colour dialog; false (the default): CMFCColorDialogEx.
    void SetStandardDialog(bool standard) { m_standardDialog = standard; }
    // The dialog of "other", starting from `colorDefault`; true with the colour on OK.
    bool OpenColorDialog(const wxColour& colorDefault, wxColour& colorRes);

private:
    std::vector<wxColour> m_colours;
    int m_columns;
    int m_cell;
    int m_selected = -1;
    std::function<void(const wxColour&)> m_chosen;
    IColorBar* m_pSink = nullptr;
    bool m_standardDialog = false;
};

// What the pop-up offers and where the choice goes: a palette colour or the automatic entry
// (an empty label leaves it out) to `chosen`; "other" (likewise) runs the bar's colour
// dialog from `current` and hands its colour to `chosen` too. With a `sink`, the sink hears
// every choice and the closing, and Escape, a context menu, a system key or a click outside
// the pop-up close it without a choice.
struct ColorPopupChoices {
    wxString automaticLabel;
    wxString otherLabel;
    std::function<void(const wxColour& colour, bool automatic)> chosen;
    wxColour current = *wxBLACK;
    int columns = 8;
    bool standardDialog = false;
    IColorBar* sink = nullptr;
    COLORREF automaticColour = 0;  // what the sink hears for the automatic entry is -1
    std::vector<wxColour> colours; // empty: CColorButton::Palette()
};

class CMFCColorPopupMenuEx : public wxPopupTransientWindow {
public:
    CMFCColorPopupMenuEx(wxWindow* owner, ColorPopupChoices choices);
    CMFCColorBarEx* Bar() const { return m_bar; }
    CMFCColorBarEx* GetMenuBar() const { return m_bar; }
    wxButton* AutomaticButton() const { return m_automatic; }
    wxButton* OtherButton() const { return m_other; }
    // Opens below the screen rectangle of a control.
    void PopupBelow(const wxRect& screenRect);
    // Closes the pop-up; the window goes once the current event is done.
    void ClosePopup();

protected:
    void OnDismiss() override;

private:
    void Report(const wxColour& colour, bool automatic);
    void ChooseOther();
    // The sink's ways of closing without a choice; true when the event closed the pop-up.
    bool CloseOnMouse(wxMouseEvent& event);
    void WatchChildren(wxWindow* window);

    ColorPopupChoices m_choices;
    CMFCColorBarEx* m_bar;
    wxButton* m_automatic = nullptr;
    wxButton* m_other = nullptr;
    bool m_closing = false;
};

class CColorButton : public wxButton {
public:
    CColorButton(wxWindow* parent, int id);
    // With the automatic entry ("ids_default", standing for `automatic`) and "other"
    // ("ids_colorbuttonother", our colour dialog), and `columns` palette columns.
    CColorButton(wxWindow* parent, int id, const wxColour& automatic, int columns);

    // The colour shown; the automatic entry shows the automatic colour.
    wxColour GetColor() const { return m_automatic ? m_autoColour : m_colour; }
    void SetColor(const wxColour& colour);
    bool IsAutomatic() const { return m_automatic; }
    void SelectAutomatic();
    void EnableAutomaticButton(const wxString& label, const wxColour& automatic);
    // `altColorDlg`: our colour dialog (true) or the system's (false).
    void EnableOtherButton(const wxString& label, bool altColorDlg = true);
    wxString AutomaticLabel() const { return m_autoLabel; }
    wxString OtherLabel() const { return m_otherLabel; }
    bool HasAutomatic() const { return !m_autoLabel.empty(); }
    // Opens the pop-up below the button (a second call while it is open closes it).
    CMFCColorPopupMenuEx* OpenPopup();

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
    bool m_altColorDlg = true;
    int m_columns = 8;
    wxWeakRef<CMFCColorPopupMenuEx> m_popup;
};
