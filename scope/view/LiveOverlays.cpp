// The camera's own rectangles over the live picture: where they come from, the default
// ones put on the camera when they fall outside the region of interest, and the edited ones
// sent back.
#include <cmath>

#include "strovid/Strovid.h"
#include "view/CameraAreas.h"
#include "view/CameraSideBar.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "zarvix_interfaces.h"

namespace {
// The values are not consecutive. GetAux and PutAux treat whatever is neither exposure nor white
// as black balance, while CameraRect and Area have an answer of their own for unknown kinds.
enum AuxKind { AuxExposure = 0, AuxWhite = 1, AuxBlack = 3 };

FloatRect FromRect(const RECT& r)
{
    return FloatRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                     static_cast<float>(r.bottom)};
}

// Edges that coincide count as inside, so an area as large as the region itself passes.
bool Inside(const FloatRect& r, const float s[4])
{
    return r.left >= s[0] && r.right <= s[2] && r.top >= s[1] && r.bottom <= s[3];
}

// Null means that there is no frame or that the frame has no camera object; callers use it to
// choose between the camera interface and the device properties.
IZarvix* AreaCamera(const CScopeFrame* frame) { return frame ? static_cast<IZarvix*>(frame->CameraObject()) : nullptr; }

HRESULT GetAux(IZarvix* camera, int kind, RECT* r)
{
    switch (kind) {
    case AuxExposure:
        return camera->get_AEAuxRect(r);
    case AuxWhite:
        return camera->get_AWBAuxRect(r);
    default:
        return camera->get_ABBAuxRect(r);
    }
}

HRESULT PutAux(IZarvix* camera, int kind, const RECT* r)
{
    switch (kind) {
    case AuxExposure:
        return camera->put_AEAuxRect(r);
    case AuxWhite:
        return camera->put_AWBAuxRect(r);
    default:
        return camera->put_ABBAuxRect(r);
    }
}
} // namespace

FloatRect CCameraAreas::CameraRect(int kind) const
{
    switch (kind) {
    case AuxExposure:
        return m_aeRect;
    case AuxWhite:
        return m_awbRect;
    case AuxBlack:
        return m_abbRect;
    default:
        return FloatRect{};
    }
}

// Gives the stored rectangle itself, so that an edit changes it in place. An unknown kind yields
// null, which the caller has to check.
FloatRect* CCameraAreas::Area(int kind)
{
    switch (kind) {
    case AuxExposure:
        return &m_aeRect;
    case AuxWhite:
        return &m_awbRect;
    case AuxBlack:
        return &m_abbRect;
    default:
        return nullptr;
    }
}

// Reads the areas in whole-sensor coordinates, replaces those outside the region of interest,
// shifts them to the region's origin and turns them to the display orientation. The order matters,
// since each step expects the coordinates the previous one left.
void CCameraAreas::ReadCameraOverlays()
{
    CScopeFrame* frame = m_view.Frame();
    if (!frame) return;
    // These are the selection's own edges, not a copy: the values written below are what
    // ResetAuxRect reads back through the view.
    float* selection = m_view.Selection().Edges();
    auto* camera = static_cast<IZarvix*>(frame->CameraObject());
    const LiveGeometryRecord& g = LiveGeometry;
    if (camera) {
        RECT r{};
        FloatRect* rects[3] = {&m_aeRect, &m_awbRect, &m_abbRect};
        const int kinds[3] = {AuxExposure, AuxWhite, AuxBlack};
        for (int i = 0; i < 3; ++i) {
            // Cleared before each read, so that a getter that fails without writing leaves an
            // empty area and not the one of the previous kind.
            r = RECT{};
            GetAux(camera, kinds[i], &r);
            *rects[i] = FromRect(r);
        }
        unsigned x = 0, y = 0, w = 0, h = 0;
        if (camera->get_Roi(&x, &y, &w, &h) < 0) x = y = w = h = 0;
        // The selection is borrowed for a moment to hold the region of interest in sensor pixels,
        // the frame in which ResetAuxRect places its defaults.
        selection[0] = static_cast<float>(x);
        selection[1] = static_cast<float>(y);
        selection[2] = static_cast<float>(x + w);
        selection[3] = static_cast<float>(y + h);
        // This has to come before the shift below, while areas and selection are both in
        // whole-sensor coordinates.
        for (int i = 0; i < 3; ++i)
            if (!Inside(*rects[i], selection)) ResetAuxRect(kinds[i]);
        // From here the areas count from the region's corner: a left edge of 700 with roiX 500
        // becomes 200.
        if (g.roiActive)
            for (FloatRect* rect : rects) {
                rect->left -= static_cast<float>(g.roiX);
                rect->right -= static_cast<float>(g.roiX);
                rect->top -= static_cast<float>(g.roiY);
                rect->bottom -= static_cast<float>(g.roiY);
            }
        const int shownW = g.roiActive ? g.roiWidth : g.videoWidth;
        const int shownH = g.roiActive ? g.roiHeight : g.videoHeight;
        const bool quarter = g.rotation == 90 || g.rotation == 270;
        // The borrowed selection now becomes the whole shown picture, with its sides swapped for a
        // quarter turn.
        selection[0] = selection[1] = 0;
        selection[2] = static_cast<float>(quarter ? shownH : shownW);
        selection[3] = static_cast<float>(quarter ? shownW : shownH);
        // Input and output may be the same rectangle, because the mapping works on a copy and
        // assigns the result at the end.
        for (FloatRect* rect : rects) MapSensorRect(*rect, *rect, false);
    } else if (frame->SessionKind() == SessionKindDevice && frame->Session().fbs) {
        const float vw = static_cast<float>(g.videoWidth), vh = static_cast<float>(g.videoHeight);
        // The default is the middle fifth in each direction, for a width of 1920 from 768 to 1152.
        // It stays unless the device reports a usable area below.
        m_awbRect = FloatRect{0.4f * vw, 0.4f * vh, 0.6f * vw, 0.6f * vh};
        long l = 0, rt = 0, t = 0, b = 0;
        StrovidSession* session = m_view.LiveSession();
        // The device's area replaces the default only if all four edges can be read, it is at
        // least 48 by 32 pixels, and it lies within the video frame. One failed read ends the
        // chain.
        if (strovid_get_fbs(session, 113, &l) >= 0 && strovid_get_fbs(session, 114, &rt) >= 0 &&
            strovid_get_fbs(session, 115, &t) >= 0 && strovid_get_fbs(session, 116, &b) >= 0 && rt - l > 47 &&
            b - t > 31 && l >= 0 && t >= 0 && rt < g.videoWidth && b < g.videoHeight) {
            const FloatRect read{static_cast<float>(l), static_cast<float>(t), static_cast<float>(rt),
                                 static_cast<float>(b)};
            MapSensorRect(m_awbRect, read, false);
        }
    }
    if (g.roiSupported) TheCameraSideBar->ShowActiveRoiSize();
}

void CCameraAreas::ResetAwbRect() { ResetAuxRect(AuxWhite); }
void CCameraAreas::ResetAbbRect() { ResetAuxRect(AuxBlack); }
void CCameraAreas::ResetAeRect() { ResetAuxRect(AuxExposure); }

// Puts a centred area on the camera and keeps what the camera then reports, so the stored area
// follows any adjustment the camera makes. The selection must hold the region in sensor pixels, as
// ReadCameraOverlays arranges.
void CCameraAreas::ResetAuxRect(int kind)
{
    CScopeFrame* frame = m_view.Frame();
    auto* camera = frame ? static_cast<IZarvix*>(frame->CameraObject()) : nullptr;
    if (!camera) return;
    const float* selection = m_view.Selection().Edges();
    const float l = selection[0], t = selection[1];
    const float w = selection[2] - l, h = selection[3] - t;
    // Small selections keep a thinner margin so that the rectangle keeps some size.
    const float c = (w < 64 || h < 64) ? 0.1f : (w < 128 || h < 128) ? 0.2f : (w < 256 || h < 256) ? 0.3f : 0.4f;
    const float left = l + c * w, top = t + c * h;
    // The rectangle is in the camera's own orientation already: the round trip through the
    // display orientation and back that an edit makes changes nothing here.
    const RECT put{static_cast<LONG>(std::lround(left)), static_cast<LONG>(std::lround(top)),
                   static_cast<LONG>(std::lround(left + (1 - 2 * c) * w)),
                   static_cast<LONG>(std::lround(top + (1 - 2 * c) * h))};
    // The result of the write is not looked at; the read below decides, and if that fails the
    // stored area stays as it was.
    PutAux(camera, kind, &put);
    RECT back{};
    if (GetAux(camera, kind, &back) < 0) return;
    FloatRect& stored = kind == AuxExposure ? m_aeRect : kind == AuxWhite ? m_awbRect : m_abbRect;
    stored = FromRect(back);
}

void CCameraAreas::MirrorWhiteBalanceRect(bool horizontal)
{
    const LiveGeometryRecord& g = LiveGeometry;
    if (horizontal) {
        const float w = static_cast<float>(g.roiActive ? g.roiWidth : g.videoWidth);
        // Both new edges are computed before either is stored, since each needs the other's old
        // value. In a width of 1000, 100 to 300 becomes 700 to 900, and left stays below right.
        const float left = w - m_awbRect.right, right = w - m_awbRect.left;
        m_awbRect.left = left;
        m_awbRect.right = right;
    } else {
        const float h = static_cast<float>(g.roiActive ? g.roiHeight : g.videoHeight);
        const float top = h - m_awbRect.bottom, bottom = h - m_awbRect.top;
        m_awbRect.top = top;
        m_awbRect.bottom = bottom;
    }
}

// Without a camera object the mirror flags stay 0, and just the rotation and offset in
// LiveGeometry take effect.
bool CCameraAreas::GetRoiFromSelection(RECT& out) const
{
    int h = 0, v = 0;
    if (IZarvix* camera = AreaCamera(m_view.Frame())) {
        camera->get_HFlip(&h);
        camera->get_VFlip(&v);
    }
    return RoiFromSelection(LiveGeometry, m_view.Selection().Edges(), h != 0, v != 0, out);
}

// Collects the mirror flags and rotation from whatever source the session has. The two device
// branches read no rotation, so it stays 0 for them, and with no source at all the rectangle comes
// back unchanged.
void CCameraAreas::MapSensorRect(FloatRect& out, const FloatRect& in, bool toSensor) const
{
    int h = 0, v = 0, rotation = 0;
    StrovidSession* session = m_view.LiveSession();
    const CScopeFrame* frame = m_view.Frame();
    if (IZarvix* camera = AreaCamera(m_view.Frame())) {
        camera->get_HFlip(&h);
        camera->get_VFlip(&v);
        camera->get_Option(24, &rotation);
    } else if (frame && frame->SessionKind() == SessionKindDevice && frame->Session().fbs) {
        long a = 0, b = 0;
        strovid_get_fbs(session, 3, &a);
        strovid_get_fbs(session, 4, &b);
        // The flags arrive as numbers, and anything other than zero counts as mirrored.
        h = a != 0, v = b != 0;
    } else if (frame && frame->SessionKind() == SessionKindDevice && frame->Session().nxpLevel) {
        long a = 0, b = 0;
        strovid_get_nxp(session, 2, &a);
        strovid_get_nxp(session, 3, &b);
        h = a != 0, v = b != 0;
    }
    out = MapSensorRectWith(LiveGeometry, in, toSensor, h != 0, v != 0, rotation);
}

namespace {
// Takes the overlay constants rather than the AuxKind values above. What is neither white nor
// black balance goes to the exposure area.
void SendAuxRect(IZarvix* camera, int kind, const RECT& r)
{
    if (kind == OverlayWhiteBalance)
        camera->put_AWBAuxRect(&r);
    else if (kind == OverlayBlackBalance)
        camera->put_ABBAuxRect(&r);
    else
        camera->put_AEAuxRect(&r);
}
} // namespace

// The reverse of the reading in ReadCameraOverlays: the orientation is undone first, within the
// region, and the region's offset is added last.
RECT CCameraAreas::SensorArea(const FloatRect& area) const
{
    FloatRect s{};
    MapSensorRect(s, area, true);
    // The casts drop the fraction, so 199.9 becomes 199.
    RECT r{static_cast<LONG>(s.left), static_cast<LONG>(s.top), static_cast<LONG>(s.right),
           static_cast<LONG>(s.bottom)};
    const LiveGeometryRecord& g = LiveGeometry;
    if (g.roiActive) r = RECT{r.left + g.roiX, r.top + g.roiY, r.right + g.roiX, r.bottom + g.roiY};
    return r;
}

void CCameraAreas::ApplyWhiteBalanceArea()
{
    const RECT r = SensorArea(m_awbRect);
    // A camera object gets the area without the size and bounds tests that follow for devices.
    if (IZarvix* camera = AreaCamera(m_view.Frame())) {
        SendAuxRect(camera, OverlayWhiteBalance, r);
        return;
    }
    const CScopeFrame* frame = m_view.Frame();
    if (!frame || frame->SessionKind() != SessionKindDevice) return;
    const LiveGeometryRecord& g = LiveGeometry;
    // Devices refuse areas off the sensor or below their smallest size.
    if (r.left < 0 || r.top < 0 || r.right - r.left < 48 || r.bottom - r.top < 32 || r.right > g.videoWidth ||
        r.bottom > g.videoHeight)
        return;
    StrovidSession* session = m_view.LiveSession();
    if (frame->Session().fbs) {
        // This family takes the four edges, in the order left, right, top, bottom.
        strovid_put_fbs(session, 113, r.left);
        strovid_put_fbs(session, 114, r.right);
        strovid_put_fbs(session, 115, r.top);
        strovid_put_fbs(session, 116, r.bottom);
    } else if (frame->Session().nxpLevel) {
        // This family takes origin and size instead: for 100 to 300 across, property 6 gets 100
        // and property 7 gets 200.
        strovid_put_nxp(session, 6, r.left);
        strovid_put_nxp(session, 7, r.right - r.left);
        strovid_put_nxp(session, 8, r.top);
        strovid_put_nxp(session, 10, r.bottom - r.top);
    }
}

// Needs a camera object; with any other session nothing is sent.
void CCameraAreas::ApplyBlackBalanceArea()
{
    if (IZarvix* camera = AreaCamera(m_view.Frame())) SendAuxRect(camera, OverlayBlackBalance, SensorArea(m_abbRect));
}

// The same restriction as for the black balance: devices without a camera object get no exposure
// area.
void CCameraAreas::ApplyExposureArea()
{
    if (IZarvix* camera = AreaCamera(m_view.Frame())) SendAuxRect(camera, OverlayExposure, SensorArea(m_aeRect));
}
