// Our colour dialog in the shape of the system one: a Standard page of swatches, a Custom
// page (hue/saturation field, luminance bar, hue/saturation/luminance and red/green/blue
// edits), "New" over "Current" swatches and a button that picks a pixel from the screen.
// Its texts come from the translation library, which GTK's own chooser does not use.
#pragma once

#include <wx/colour.h>
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/panel.h>

#include <functional>
#include <initializer_list>
#include <utility>

class wxButton;
class wxNotebook;
class wxSpinCtrl;
class wxStaticText;
class CMFCColorBarEx;

// The control id of the labels the dialogs translate by their English text: the shared id of
// plain labels (Windows' 0xFFFF is not a valid id in wx).
inline constexpr int IDC_COLOR_STATIC = wxID_STATIC;

// Hue, luminance and saturation, each 0..255 (hue 255 is a full turn), and back.
struct ColorHls255 {
    int hue, luminance, saturation;
};
ColorHls255 ColorToHls255(const wxColour& colour);
wxColour ColorFromHls255(int hue, int luminance, int saturation);

// Every label below `window` with id IDC_COLOR_STATIC whose whole text is one of the English
// texts of `labels` (the first that matches) takes the text of that key when the text is not
// empty. Returns the number of labels changed.
int TranslateColorLabels(wxWindow* window, std::initializer_list<std::pair<const char*, const char*>> labels);

class CMFCCustomColorsPropertyPageEx : public wxPanel {
public:
    enum { Field = 1010, LuminanceBar, HueEdit, SaturationEdit, LuminanceEdit, RedEdit, GreenEdit, BlueEdit };

    // `changed` hears every colour the user makes on the page.
    CMFCCustomColorsPropertyPageEx(wxWindow* parent, std::function<void(const wxColour&)> changed);
    // Shows a colour made elsewhere (no notification).
    void SetColor(const wxColour& colour);
    wxColour GetColor() const { return m_colour; }
    ColorHls255 GetHls() const { return m_hls; }
    // Field and bar positions of hue/saturation and luminance (client coordinates).
    wxPoint FieldPoint(int hue, int saturation) const;
    int LuminanceY(int luminance) const;

private:
    void FromHls(bool notify);
    void FromRgb(bool notify);
    void ShowValues();
    void PaintField();
    void PaintBar();
    void FieldMouse(wxMouseEvent& e);
    void BarMouse(wxMouseEvent& e);

    std::function<void(const wxColour&)> m_changed;
    wxColour m_colour = *wxBLACK;
    ColorHls255 m_hls{0, 0, 0};
    wxPanel* m_field;
    wxPanel* m_bar;
    wxSpinCtrl* m_edits[6];
    bool m_showing = false; // edits being set from the colour
};

class CMFCColorDialogEx : public wxDialog {
public:
    enum { Sheet = 1001, PickButton, Swatches, StandardBar, GreyBar };

    CMFCColorDialogEx(wxWindow* parent, const wxColour& initial);
    // The system's dialog instead when the screen shows fewer than 8 bits per pixel.
    int ShowModal() override;

    wxColour GetColor() const { return m_new; }
    wxColour GetCurrentColor() const { return m_current; }
    void SetNewColor(const wxColour& colour);
    CMFCCustomColorsPropertyPageEx* CustomPage() const { return m_custom; }
    wxNotebook* Notebook() const { return m_sheet; }

    // Picking a screen pixel: the pointer reads the screen until a click keeps the colour
    // or Escape (or a lost capture) puts the colour back. Only where the screen can be read.
    static bool CanReadScreen();
    static bool ReadScreenPixel(const wxPoint& screen, wxColour& colour);
    void StartPicking();
    bool IsPicking() const { return m_picking; }

private:
    void EndPicking(bool keep);
    void Translate();

    wxColour m_current;
    wxColour m_new;
    wxColour m_beforePick;
    bool m_picking = false;
    wxNotebook* m_sheet;
    wxStaticText* m_standardLabel;
    CMFCColorBarEx* m_standard;
    CMFCColorBarEx* m_greys;
    CMFCCustomColorsPropertyPageEx* m_custom;
    wxButton* m_pick;
    wxPanel* m_swatches;
};
