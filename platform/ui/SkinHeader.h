// A list's column header that paints itself: in black style flat on the skin's dark face with
// its light text (the platform's header buttons keep a light face, on which that text could
// not be read); under the skin's other Office 2007 styles the platform's header buttons with
// the skin's text colour; otherwise the platform's header buttons as they are. Resizing by
// mouse stays the platform header's.
#pragma once

#include <wx/headerctrl.h>

class CVisualManagerHeaderCtrl : public wxHeaderCtrlSimple {
public:
    CVisualManagerHeaderCtrl(wxWindow* parent, int id);
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
    // The column under the mouse (-1: none), drawn hot by the platform's buttons.
    int HotColumn() const { return m_hot; }
    // What its paint handler draws.
    void Draw(wxDC& dc);

private:
    int ColumnAt(int x) const;
    int m_scroll = 0;
    int m_hot = -1;
};
