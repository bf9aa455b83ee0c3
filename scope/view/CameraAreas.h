// The camera's own areas over a live view's picture (exposure, white balance, black balance,
// in display orientation relative to the ROI), where they come from and how they go back to the
// camera, and the camera pane's switches that show them. The canvas owns one; it keeps the
// selection, which stands for the ROI while the areas are read.
#pragma once

#include "view/LiveGeometry.h"
#include "win/WinTypes.h"

class CScopeView;

class CCameraAreas {
public:
    explicit CCameraAreas(CScopeView& view) : m_view(view) {}

    // The camera rectangles in display orientation: 0 exposure, 1 white balance, 3 black
    // balance (an empty rectangle for any other kind).
    FloatRect CameraRect(int kind) const;
    // The stored rectangle of one of those kinds, null for any other.
    FloatRect* Area(int kind);
    // The camera's white-balance, black-balance and exposure rectangles and the ROI (into the
    // view's selection) read again.
    void ReadCameraOverlays();
    // A default rectangle inside the selection put on the camera and read back.
    void ResetAwbRect();
    void ResetAbbRect();
    void ResetAeRect();
    // An nxp device's white-balance rectangle mirrored after a flip: horizontally within the
    // ROI (or video) width, else vertically within its height.
    void MirrorWhiteBalanceRect(bool horizontal);
    // Displayed <-> sensor orientation of a camera rectangle with the session's flips.
    void MapSensorRect(FloatRect& out, const FloatRect& in, bool toSensor) const;
    // The selection as an even sensor ROI; false when too small.
    bool GetRoiFromSelection(RECT& out) const;
    // The stored areas sent to the camera (the white balance also to a device's own window).
    void ApplyWhiteBalanceArea();
    void ApplyBlackBalanceArea();
    void ApplyExposureArea();

    // The four switches of the camera pane (0 exposure, 1 white balance, 2 ROI, 3 black
    // balance rectangle shown).
    int Option(int option) const { return option >= 0 && option < 4 ? m_options[option] : 0; }
    void SetOption(int option, int value)
    {
        if (option >= 0 && option < 4) m_options[option] = value;
    }

private:
    void ResetAuxRect(int kind);
    // The area in sensor orientation and ROI coordinates of the camera.
    RECT SensorArea(const FloatRect& area) const;

    CScopeView& m_view;
    FloatRect m_aeRect{}, m_awbRect{}, m_abbRect{};
    int m_options[4] = {};
};
