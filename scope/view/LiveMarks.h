// The marks a live view draws over its picture besides the camera's areas: the reticule
// (crosshairs, circles, or circles with a hole) an astronomer places on the frame, the focus
// zone a network camera was last pointed at, and that camera's autofocus state. The canvas
// owns one.
#pragma once

#include "win/WinTypes.h"

class CScopeView;
class wxDC;

class CLiveMarks {
public:
    explicit CLiveMarks(CScopeView& view) : m_view(view) {}

    // The reticule: 0 none, 1 crosshairs, 2 circles, 3 circles with a hole; its centre in
    // frame pixels, (-1, -1) for none.
    int ReticuleKind() const { return m_reticuleKind; }
    POINT ReticuleCentre() const { return m_reticuleCentre; }
    void SetReticule(int kind, POINT centre)
    {
        m_reticuleKind = kind;
        m_reticuleCentre = centre;
    }
    void SetReticuleKind(int kind) { m_reticuleKind = kind; }
    void SetReticuleCentre(POINT centre) { m_reticuleCentre = centre; }
    // The centre put under a client point of the view.
    void PlaceReticule(POINT client);
    // Painters of the buffered paint (picture rectangle in the DC's coordinates).
    void DrawCrosshairs(wxDC& dc, const RECT& picture);
    void DrawCircleReticule(wxDC& dc, const RECT& picture);
    void DrawHoleReticule(wxDC& dc, const RECT& picture);

    // A network camera's focus zone (parameter 27), read when an autofocus camera's session
    // opens; -1 for none.
    int NetworkZone() const { return m_networkZone; }
    void SetNetworkZone(int zone) { m_networkZone = zone; }
    // The zone just chosen is outlined for three seconds from now.
    void MarkNetworkZone();
    void DrawNetworkZone(wxDC& dc, const RECT& picture);

    // A network camera's autofocus state (1..5) while it has autofocus and is focusing or
    // reports a result; 0 otherwise. Drawn as a red status text at the top right.
    int AutofocusStatus() const;
    void DrawAutofocusStatus(wxDC& dc, const RECT& visible);

private:
    CScopeView& m_view;
    int m_reticuleKind = 0;
    POINT m_reticuleCentre{-1, -1};
    int m_networkZone = -1;
};
