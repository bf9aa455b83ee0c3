// The Histogram dialog: bars of the image's luminance, red, green or blue levels with
// read-outs of the level under the mouse and of a level range dragged with the mouse, and
// the reference strip of the selected channel's scale below them.
#pragma once

#include <wx/dialog.h>
#include <wx/image.h>

#include <cstdint>

#include "win/PackedDib.h"

// Bar height of a count in a plot of `height` pixels whose tallest bar is `maximum`, and a
// cumulative count as a percentage of the pixel total; in 64 bits, since counts of large
// images overflow 32-bit products.
int HistogramBarHeight(std::int64_t count, int height, std::int64_t maximum);
double HistogramPercent(std::int64_t count, std::int64_t total);

class CHisGraph : public wxWindow {
public:
    CHisGraph(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
    // Counts the four histograms of 1-, 4-, 8- and 24-bit images; others stay empty.
    void SetImage(ConstPackedDib image);
    // SetImage's counting: histograms (red, green, blue, luminance), cumulative sums and
    // maxima of the image.
    static void Count(ConstPackedDib image, int histogram[4][256], int cumulative[4][256], int maximum[4]);
    int channel = 0;
    int histogram[4][256] = {};  // red, green, blue, luminance
    int cumulative[4][256] = {}; // entry i: sum of entries 0..i
    int maximum[4] = {};
    int anchorX = 0;
    // The histogram of the selected channel (0 luminance, 1 red, 2 green, 3 blue).
    const int* Selected() const { return histogram[channel == 0 ? 3 : channel - 1]; }
    const int* SelectedCumulative() const { return cumulative[channel == 0 ? 3 : channel - 1]; }
    int SelectedMaximum() const { return maximum[channel == 0 ? 3 : channel - 1]; }
    // The level under client x.
    int LevelAt(int x) const;
    // The picture as painted, with the dragged band inverted.
    wxImage Render() const;
    // The mouse as the window's handlers pass it on.
    void MouseMove(wxPoint p, bool left);
    void LeftDown(wxPoint p);
    void LeftUp();
    int bandFrom = -1, bandTo = -1; // the inverted band in client x, -1 when none

private:
    bool m_dragging = false;
};

// The strip of a channel's scale from dark to full intensity.
class CRefGraph : public wxWindow {
public:
    CRefGraph(wxWindow* parent, int id, const wxPoint& position, const wxSize& size);
    int channel = 0;
    wxImage Render(wxSize size) const;
};

class CHisDlg : public wxDialog {
public:
    enum : int {
        Channel = 1143,
        Graph = 1234,
        Strip = 1014,
        Level = 1021,
        Count = 1033,
        Pixels = 1096,
        Percentile = 1105
    };
    CHisDlg(wxWindow* parent, ConstPackedDib image);
    CHisGraph* GraphWindow() const { return m_graph; }
    CRefGraph* StripWindow() const { return m_strip; }
    void SelectChannel(int channel);
    // Read-outs from the graph's mouse handling.
    void ShowHover(int level);
    void ShowRange(int low, int high);
    void ClearReadouts();
    std::int64_t Total() const { return m_total; }
    int anchor = 0, low = 0, high = 0;

private:
    ConstPackedDib m_image;
    CHisGraph* m_graph = nullptr;
    CRefGraph* m_strip = nullptr;
    std::int64_t m_total = 0;
};
