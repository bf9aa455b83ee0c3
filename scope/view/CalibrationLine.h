// The calibration line over a view's picture (image pixels) and the calibration window that
// edits its length: the line's start, its moves by drag and by arrow key, and its painting.
// The canvas owns one; the mouse tells it which end is held.
#pragma once

#include "win/WinTypes.h"

class CScopeView;
class CalibrationWindow;
class wxDC;

class CCalibrationLine {
public:
    explicit CCalibrationLine(CScopeView& view) : m_view(view) {}

    // The calibration window, null while none is open (the line is shown while one is).
    CalibrationWindow* Dialog() const { return m_dialog; }
    void SetDialog(CalibrationWindow* dialog) { m_dialog = dialog; }
    // Closes the window unless it is busy.
    void CloseDialog();
    // The line's two ends (x1, y1, x2, y2) in image pixels.
    double* Line() { return m_line; }
    const double* Line() const { return m_line; }

    // Calibrate (the view's command): the line across the visible picture and the window.
    void Start();
    // End 0 or 1, or the whole line (2), moved by image pixels, clamped to the picture.
    void Move(double dx, double dy, int which);
    // The held end followed to a client point, the window told.
    void Drag(int x, int y);
    // An arrow key's step of one end, the window told.
    void Nudge(int handle, int dx, int dy);
    // The ends in screen pixels relative to the picture.
    void Screen(int out[4]) const;
    // Painter of the buffered paint (picture rectangle in the DC's coordinates).
    void Draw(wxDC& dc, const RECT& picture) const;

private:
    void Init();

    CScopeView& m_view;
    CalibrationWindow* m_dialog = nullptr;
    double m_line[4] = {0, 0, 0, 0};
};
