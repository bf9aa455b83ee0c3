// The Range and Binary dialogs with their histogram controls: the image's histograms with
// draggable markers for low and high (range) or the threshold. The dialogs only edit the
// values; every change reaches the command through the parameter block's callbacks.
#pragma once

#include <wx/dialog.h>
#include <wx/image.h>

#include "analysis/CurveDlg.h"
#include "analysis/PdHost.h"

class wxTextCtrl;

// The plot both controls draw: geometry inside a client size, and the axes, labels and
// curves of one (mode 1) or four (mode 4) histograms.
struct HistogramPlot {
    wxRect plot;
    double xs = 1;
    int X(int v) const { return plot.x + static_cast<int>(v * xs); }
    // The value under client x, clamped to 0..255.
    int Value(int x) const;
    void Layout(wxSize client);
    // Draws frame, axes, labels and curves; false when nothing was drawn (mode 4, all zero).
    bool Draw(wxDC& dc, wxSize client, int mode, const int* const histograms[4]) const;
};

// Draws a marker at value v into the image as a NOT-XOR pen does: a green line at x(v) - 2
// and a blue one at x(v) + 1, from the plot top to 16 below its bottom.
void DrawNotXorMarker(wxImage& image, const HistogramPlot& plot, int v);

// What the two controls share: the back buffer painted from the plot and the markers.
class CPlotCtrlBase : public wxWindow {
public:
    CPlotCtrlBase(wxWindow* parent, int id);
    int Mode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    const HistogramPlot& Plot() const { return m_plot; }
    // The control's picture as painted (plot and markers).
    wxImage Render();

protected:
    virtual void Histograms(const int* out[4]) const = 0;
    virtual void Markers(wxImage& image) const = 0;
    void Repaint() { Refresh(false); }

    int m_mode = 1;
    HistogramPlot m_plot;
    bool m_dragging = false;
};

class CRangeCtrl : public CPlotCtrlBase {
public:
    CRangeCtrl(wxWindow* parent, int id, RangeParams* params);
    int Low() const { return m_low; }
    int High() const { return m_high; }
    void SetValues(int low, int high) { m_low = low, m_high = high; }
    void SetEdits(wxTextCtrl* low, wxTextCtrl* high) { m_lowEdit = low, m_highEdit = high; }
    // An edit's new value (which 0 low, 1 high); swaps when high drops below low.
    void TakeValue(int which, int value);
    void MouseDown(wxPoint p);
    void MouseMove(wxPoint p);
    void MouseUp();
    int DragKind() const { return m_kind; }
    // Writes both edits.
    void WriteEdits();

protected:
    void Histograms(const int* out[4]) const override;
    void Markers(wxImage& image) const override;

private:
    void Changed();

    RangeParams* m_params;
    int m_low = 0, m_high = 255;
    int m_kind = 0;
    int m_startX = 0, m_startLow = 0, m_startHigh = 0;
    wxTextCtrl* m_lowEdit = nullptr;
    wxTextCtrl* m_highEdit = nullptr;
};

class CRangeDlg : public wxDialog {
public:
    enum : int {
        LowEdit = 1009,
        LowSpin = 1163,
        HighEdit = 1017,
        HighSpin = 1282,
        Update = 1038,
        Reset = 1019,
        BestFit = 1073,
        Invert = 1083,
        Control = 1098
    };
    CRangeDlg(wxWindow* parent, RangeParams* params);
    CRangeCtrl* Control3() const { return m_control; }

private:
    void EditChanged(int which);

    RangeParams* m_params;
    CRangeCtrl* m_control = nullptr;
    bool m_initialised = false;
};

class CThresholdCtrl : public CPlotCtrlBase {
public:
    CThresholdCtrl(wxWindow* parent, int id, ThresholdParams* params);
    int Threshold() const { return m_threshold; }
    void SetThreshold(int t) { m_threshold = t; }
    void SetEdit(wxTextCtrl* edit) { m_edit = edit; }
    void TakeValue(int value);
    void MouseDown(wxPoint p);
    void MouseMove(wxPoint p);
    void MouseUp();

protected:
    void Histograms(const int* out[4]) const override;
    void Markers(wxImage& image) const override;

private:
    ThresholdParams* m_params;
    int m_threshold = 255;
    wxTextCtrl* m_edit = nullptr;
};

class CThresholdDlg : public wxDialog, public CDllXxDlg {
public:
    enum : int { Edit = 1009, Spin = 1149, BestFit = 1073, Control = 1098 };
    CThresholdDlg(wxWindow* parent, ThresholdParams* params);
    CThresholdCtrl* Control3() const { return m_control; }

private:
    void EditChanged();
    void TakeBestFit();

    ThresholdParams* m_params;
    CThresholdCtrl* m_control = nullptr;
    bool m_initialised = false;
};
