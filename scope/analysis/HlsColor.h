// A colour as RGB bytes and as hue, lightness and saturation (hexcone model; the hue is not
// wrapped, so interpolating from 350 to 10 runs through the whole circle), and the gradient
// strip that interpolates between two colours that way.
#pragma once

#include <wx/window.h>

#include "win/WinTypes.h"

struct HlsColor {
    BYTE red = 0, green = 0, blue = 0;
    float hue = 0, saturation = 0, lightness = 0;
    BYTE rgbCurrent = 0, hlsCurrent = 0;

    void SetRgb(COLORREF c);
    void SetHls(float h, float l, float s);
    COLORREF Rgb() const { return RGB(red, green, blue); }
    void ToHls();
    void ToRgb();
};

// The table of CPddllGradient::BuildColorTable for two colours, without a window.
RGBQUAD* BuildHlsColorTable(COLORREF left, COLORREF right, int n);

// The strip paints the left colour on its left edge to the right colour on its right edge.
class CPddllGradient : public wxWindow {
public:
    CPddllGradient(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
    COLORREF rightColor = RGB(255, 255, 255);
    COLORREF leftColor = RGB(0, 0, 0);
    // A malloc'd table of 256 entries whose first n (0 means 256) run from the left colour to
    // the right one; the caller frees it. Null when memory runs out.
    RGBQUAD* BuildColorTable(int n) const;
    // The strip's picture for a width and height.
    wxImage Render(wxSize size) const;
};
