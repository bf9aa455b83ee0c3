// The grids over a view's picture: the mode the ruler menu chooses (none, automatic, manual
// lines, divided), the user's lines, the line being dragged out of a ruler, their painting and
// the lines burnt into a capture. The canvas owns one and gives it its zoom and scroll.
#pragma once

#include <climits>
#include <vector>

#include "view/GridFile.h"
#include "win/PackedDib.h"
#include "win/WinTypes.h"

class CScopeView;
class wxDC;

class CViewGrids {
public:
    // The mode is the application's, read from the profile.
    explicit CViewGrids(CScopeView& view);

    // 0 none, 1 automatic, 2 manual lines, 3 divided.
    int Mode() const { return m_mode; }
    // Stored in the profile; the frame, its vertical ruler and the view repaint.
    void SetMode(int mode);
    std::vector<GridLine>& Lines() { return m_lines; }
    const std::vector<GridLine>& Lines() const { return m_lines; }
    void SaveLines() const;
    void LoadLines();
    // Something to draw over the picture (the automatic grid, or lines in modes 2 and 3).
    bool Drawn() const;

    // The line being dragged out of a ruler: its client coordinate, INT_MIN for none.
    int Feedback() const { return m_feedback; }
    bool FeedbackVertical() const { return m_feedbackVertical; }
    // Screen coordinates of the vertical (x) or horizontal (y) lines inside the image.
    std::vector<int> LinesX() const { return ScreenPositions(true); }
    std::vector<int> LinesY() const { return ScreenPositions(false); }
    int LineIndex(int ordinal, bool vertical) const;
    void TrackLine(int coordinate, bool vertical);
    void MoveLine(int coordinate, int index, bool vertical);

    // Painter of the buffered paint (picture rectangle in the DC's coordinates).
    void Draw(wxDC& dc, const RECT& picture) const;
    void BurnIntoImage(PackedDib image, double resolution) const;

private:
    void DrawFixed(wxDC& dc, const RECT& picture) const;
    std::vector<int> ScreenPositions(bool vertical) const;
    int Extent(bool vertical) const;

    CScopeView& m_view;
    int m_mode = 0;
    std::vector<GridLine> m_lines;
    int m_feedback = INT_MIN;
    bool m_feedbackVertical = false;
};
