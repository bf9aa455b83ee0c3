// A 256-bin histogram with a value axis and two draggable limit lines. The host keeps the
// limits and answers for them through IHistogramGraph.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include <cstdint>

class IHistogramGraph {
public:
    virtual int GetLimits(std::uint16_t low[4], std::uint16_t high[4]) = 0;
    virtual int SetLimits(std::uint16_t low[4], std::uint16_t high[4]) = 0;

protected:
    ~IHistogramGraph() = default;
};

class wxDC;

// The axis under a histogram's graph area, shared by the histogram controls: the height of
// the label band, and the ticks at left + W x v / divisor with centred labels, "0" at the
// left and `last` at the right (drawn only when the area is wider than 100 at 96 DPI).
int HistogramTextBand(wxWindow* window);
void DrawHistogramAxis(wxDC& dc, const wxRect& area, int clientHeight, const unsigned* values, int count,
                       unsigned divisor, unsigned last);

class CHistogramGraph : public wxControl {
public:
    CHistogramGraph(wxWindow* parent, int id, const wxPoint& position, const wxSize& size, IHistogramGraph* host);

    // Four tables of 256 values: grey, red, green, blue (4096 bytes).
    void SetData(const void* tables);
    void ClearTables();

    IHistogramGraph* host;
    int channel = 4; // 0 blue, 1 green, 2 red, 3 grey, 4 the colour channels together
    bool grey = false;
    bool showAll = false;
    bool draggingLow = false, draggingHigh = false;
    int mouseX = 0, mouseY = 0;
    float tables[4][256] = {};
    bool active = false;
    bool linear = true;
    int textBand = 0;

    // 0 none, 1 the low marker, 2 the high marker.
    int HitTest(const wxPoint& point) const;
    bool MayDrag() const { return grey ? channel == 3 : channel != 3; }
    // The mouse as the events give it.
    void ButtonDown(const wxPoint& point);
    void ButtonUp(const wxPoint& point);
    // The picture of the whole client area.
    wxBitmap Render(const wxSize& size) const;

protected:
    wxSize DoGetBestSize() const override { return {200, 120}; }

private:
    wxRect GraphArea(const wxSize& size) const;
    bool m_captured = false;
};
