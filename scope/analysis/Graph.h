// The line graph of up to four series of integer samples (red, green, blue, luminance)
// against the sample index: ticks, zoom, pan and the sample mapping in a plain class, the
// window around it double-buffered.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <vector>

#include "win/PackedDib.h"
#include "view/PdViewAccess.h"
#include "win/WinTypes.h"

constexpr int GraphMaxSamples = 524288;

// Tick spacing in sample or value units for a span over a number of pixels (dpiY the screen's
// vertical DPI); spans are 32-bit, so 65,536 samples do not become 0.
int TickStep(int pixels, int span, int dpiY = 96);

// What the graph shows, without a window: the visible windows of both axes, ticks, zoom,
// pan and the samples.
class CGraphBase {
public:
    CGraphBase();
    virtual ~CGraphBase() = default;

    // The plot rectangle the window lays out; ticks follow it.
    void SetPlot(const RECT& plot);
    const RECT& Plot() const { return m_plot; }
    void UpdateTicks();
    int SetData(const int* red, const int* green, const int* blue, const int* luminance, int count, int maximum);
    void ZoomIn(int axis);
    void ZoomOut(int axis);
    bool CanZoomIn(int axis) const;
    bool CanZoomOut(int axis) const;
    bool HasData() const { return m_count > 0; }
    void ZoomToFit();
    int GetSamples(std::vector<COLORREF16>& out, int* maximum) const;
    // A drag from the saved ranges to the current point.
    void BeginDrag(POINT p);
    void Pan(POINT current);
    void Wheel(int delta);

    int xStart = 0, xEnd = 0, yMinimum = 0, yMaximum = 255, yStart = 0, yEnd = 255, xStep = -1, yStep = -1;
    int Count() const { return m_count; }
    int Sample(int series, int i) const { return m_samples[series][i]; }
    // The screen position of sample i of a value (the mapping of the series' polylines).
    POINT Map(int i, int value) const;
    int dpiY = 96;

protected:
    virtual void Repaint() {}
    void NormaliseX();
    void NormaliseY();

    RECT m_plot{0, 0, 0, 0};
    int m_count = 0;
    std::vector<std::int32_t> m_samples[4]; // red, green, blue, luminance; GraphMaxSamples each
    POINT m_start{0, 0};
    int m_saved[4] = {};
};

// The window: arrowed axes, dotted grid, "%hu" labels, the four series; drag to pan, wheel to
// scroll the value window.
class CGraphImpl : public wxWindow, public CGraphBase {
public:
    CGraphImpl(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
    void Layout2();
    // The picture of the client area as drawn now: a new 24-bit image, or null.
    PackedDib RenderToDib();
    void Render(wxDC& dc, wxSize size);
    void SetBackColor(COLORREF c) { m_back = c; }
    COLORREF GetBackColor() const { return m_back; }

protected:
    void Repaint() override { Refresh(false); }

private:
    COLORREF m_back = RGB(255, 255, 255);
    int m_labelWidth = 0, m_textHeight = 0;
    bool m_dragging = false;
};
