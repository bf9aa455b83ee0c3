// The camera's own areas over a live view's picture (exposure, white balance, black balance,
// in display orientation relative to the ROI), where they come from and how they go back to the
// camera, and the camera pane's switches that show them. The canvas owns one; it keeps the
// selection, which stands for the ROI while the areas are read.
#pragma once

#include "view/LiveGeometry.h"
#include "win/WinTypes.h"

class CScopeView;
class wxDC;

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
    // Rectangles in image pixels as left, top, right, bottom. The size they are kept within:
    // a still view's image; a live view's displayed frame (`displayed`) or its ROI (or video)
    // in display orientation. False when there is none.
    bool LiveAreaSize(bool displayed, float& w, float& h) const;
    // The handle under a point (1..8 clockwise from the top left), 0 inside, -1 outside or
    // when the rectangle covers the whole picture.
    int HitTestRectHandles(POINT point, const RECT& rect, const RECT& image, int kind) const;
    // Moves (kept inside) or resizes (edges of the handle, at least the minimum size) a
    // rectangle; 0 when nothing could move.
    int MoveAreaRect(float dx, float dy, float rect[4], bool displayed) const;
    int ResizeAreaRect(float dx, float dy, int handle, float rect[4], bool displayed = false) const;
    // A resize whose edges may cross: the rectangle is put back in order and the handle
    // mirrored with it.
    int ResizeAreaRectFlipping(float dx, float dy, int& handle, float rect[4], bool displayed) const;
    void ResizeFollowingCursor(float dx, float dy, int& handle, float rect[4], bool displayed);
    // A shown area of a kind (0..3 the camera areas, the ROI, OverlayGrey the grey
    // calibration rectangle) in image pixels, and in picture pixels at the live zoom.
    bool GetOverlayRect(int kind, float out[4]) const;
    bool GetOverlayScreenRect(int kind, RECT& out) const;
    // The pressed area follows the pointer (client point); `commit` ends the drag.
    void DragCameraArea(int x, int y, bool commit);
    void DragGreyRect(int x, int y);
    // The resize or move cursor over a shown area's handles; false when not over one.
    bool SetGreyRectCursor();
    bool SetCameraAreaCursor(int kind);
    // The shown areas with their labels (picture rectangle in the DC's coordinates).
    void DrawCameraOverlays(wxDC& dc, const RECT& picture);
    // The grey calibration rectangle (image pixels), a third in from each edge of the frame.
    float* GreyRect() { return m_greyRect; }
    const float* GreyRect() const { return m_greyRect; }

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
    float m_greyRect[4] = {0, 0, 0, 0};
};
