// The zoom and layout of a live view's picture: the zoom the user chose (remembered across
// size changes; fitted when none), the scroll range and the layers' frame after a change of
// the camera's size, and the camera's marks put back when its session starts again. The
// canvas owns one.
#pragma once

#include <utility>

class CScopeView;

class CLiveLayout {
public:
    explicit CLiveLayout(CScopeView& view) : m_view(view) {}

    // Zoom denominator/numerator; centred keeps the frame's centre, else the point at the
    // window's centre stays where it is.
    void SetLiveZoom(int denominator, int numerator, bool centred);
    void FitLiveZoom();
    // The zoom chosen last (denominator, numerator); 0/0 when it is fitted.
    std::pair<int, int> RememberedLiveZoom() const { return {m_zoomDen, m_zoomNum}; }
    void ForgetLiveZoom() { m_zoomDen = m_zoomNum = 0; }
    // The frame's size changed: the scroll range, the layers' frame and the rulers follow.
    void RelayoutLive();
    // The grey calibration, the calibration line's dialog and the selection go; the capture
    // session starts its marks again.
    void ResetCameraOverlays();

private:
    CScopeView& m_view;
    int m_zoomDen = 0, m_zoomNum = 0;
};
