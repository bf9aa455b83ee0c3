// Choosing a composite channel's tint: a strip of 360 hues, seven fixed colours and the
// colours of the dye list; and the two small controls it shares with the composite and the
// dye editor, a colour swatch button and the hue strip.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "win/WinTypes.h"

class wxChoice;
class wxSlider;

// A push button filled with a colour, or with the button face while checked.
class CExtraColorButton : public wxWindow {
public:
    CExtraColorButton(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxSize(24, 20));
    COLORREF m_crColor = 0xC0C0C0;
    int m_bChecked = 0;

private:
    void OnPaint(wxPaintEvent&);
    void OnClick(wxMouseEvent&);
};

// The 360 colours of hue (i + base hue) with the base colour's saturation and lightness.
void GradientColors(COLORREF base, COLORREF out[360]);
// The index of the colour nearest to c (squared RGB distance, the first of equals); -1 for none.
int NearestColorIndex(const COLORREF* colours, int count, COLORREF c);

class CGradient : public wxWindow {
public:
    CGradient(wxWindow* parent, int id, const wxPoint& position = wxDefaultPosition,
              const wxSize& size = wxSize(360, 16));
    COLORREF m_crBase = 0x0000FF;
    void GetColors(COLORREF out[360]) const { GradientColors(m_crBase, out); }
    // The strip's picture at a width and height: column x in colour min(x * 360 / w, 359).
    wxImage Render(wxSize size) const;

private:
    void OnPaint(wxPaintEvent&);
};

class CDialogSelectColor : public wxDialog {
public:
    enum : int {
        Strip = 1117,
        Hue = 1263,
        DyeCombo = 1280,
        ForFile = 1261,
        DyeSwatch = 1209,
        SelectedSwatch = 1212,
        CurrentSwatch = 1219,
        SelectedText = 1268,
        CurrentText = 1271,
        Red = 1174,
        Green = 1184,
        Blue = 1276,
        Yellow = 1189,
        Cyan = 1194,
        Magenta = 1199,
        White = 1204
    };
    CDialogSelectColor(wxWindow* parent, const std::wstring& file, COLORREF colour);

    COLORREF m_crSelected, m_crCurrent;
    int m_nSource = 0, m_nHue = 0, m_nDye = 0;

    // The handlers, as the controls run them.
    void HueMoved();
    void FixedChosen(int id);
    void DyeChosen();
    void Refresh2();

private:
    std::vector<COLORREF> m_dyeColors; // by combo position
    CGradient* m_strip = nullptr;
    wxSlider* m_hue = nullptr;
    wxChoice* m_dyes = nullptr;
};
