// The live branches of the view: zoom and relayout of the live picture, the camera's
// messages, and the camera-side rectangle rules.
#include <algorithm>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "measure/LayerEvents.h"
#include "strovid/Strovid.h"
#include "view/CameraSideBar.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewToolWindows.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

namespace {
// Null without a frame. The cast is unchecked, so CameraObject must hand out an IZarvix pointer or
// null.
IZarvix* CameraOf(const CScopeFrame* frame) { return frame ? static_cast<IZarvix*>(frame->CameraObject()) : nullptr; }

// Reads the flags from the session itself, so a state change and a new layout both end with the
// same result.
void SetStateFromSession(StrovidSession* session)
{
    TheAppHost->SetCameraStateFlag(strovid_fcapturing(session) != 0, 1);
    TheAppHost->SetCameraStateFlag(strovid_fbroadcasting(session) != 0, 16);
}
} // namespace

win::HostRef<CameraSideBar> TheCameraSideBar("CameraSideBar");

namespace {
LiveHistogramSink* InstalledHistogramPane = nullptr;
}
LiveHistogramSink* TheLiveHistogramPane() { return InstalledHistogramPane; }
// The pointer is kept as given and not owned; null takes the pane out again.
void SetLiveHistogramPane(LiveHistogramSink* pane) { InstalledHistogramPane = pane; }

// Null when the view has no frame, so a non-null session also proves that m_frame is set.
StrovidSession* CScopeView::LiveSession() const { return m_frame ? m_frame->SessionHandle() : nullptr; }

// Takes the denominator first, unlike the layers' SetZoom and the pair from ComputeInitialZoom.
// Unless centred is set, the picture point in the middle of the window stays there.
void CLiveLayout::SetLiveZoom(int denominator, int numerator, bool centred)
{
    // Both numbers serve as MulDiv divisors, the numerator at the next zoom change, so neither may
    // be zero.
    if (denominator <= 0 || numerator <= 0) return;
    const wxSize c = m_view.ClientSizeNow();
    RECT image;
    m_view.GetImageRect(image);
    const POINT s = m_view.ScrollPosition();
    POINT keep{LiveFrameWidth() / 2, LiveFrameHeight() / 2};
    if (!centred) {
        // Must run before the new zoom is stored, as it undoes the old one. At zoom 1/2, scrolled
        // to 100 in a window 800 wide with image.left 0, the middle is picture pixel (100 + 400) *
        // 2 = 1000.
        keep.x = MulDiv(s.x + c.x / 2 - image.left, m_view.m_zoomDen, m_view.m_zoomNum);
        keep.y = MulDiv(s.y + c.y / 2 - image.top, m_view.m_zoomDen, m_view.m_zoomNum);
    }
    // The view, this object and LiveGeometry each hold the zoom; all three are set before the
    // scaled size is read.
    m_view.m_zoomNum = numerator;
    m_view.m_zoomDen = denominator;
    m_zoomNum = numerator;
    m_zoomDen = denominator;
    LiveGeometry.zoomNumerator = numerator;
    LiveGeometry.zoomDenominator = denominator;
    const int sw = LiveScaledWidth(), sh = LiveScaledHeight();
    // Puts the kept pixel back in the middle: pixel 1000 at zoom 1/1 in a window 800 wide scrolls
    // to 600. A picture that fits the window scrolls to 0, and so does a point too near the left
    // or top edge.
    const POINT target{c.x >= sw ? 0 : std::max(0, MulDiv(keep.x, numerator, denominator) - c.x / 2),
                       c.y >= sh ? 0 : std::max(0, MulDiv(keep.y, numerator, denominator) - c.y / 2)};
    // The new extent comes before the scroll, so that the target is applied to the new size.
    m_view.SetVirtualSize(sw, sh);
    if (!centred) m_view.ScrollToPosition(target);
    // The rulers start where the picture does in either mode; the layers exist outside
    // astronomy mode only.
    if (!AstronomyMode) m_view.Document().Layers().SetZoom(numerator, denominator);
    m_view.MoveOrigin();
    m_view.Refresh(true);
    if (m_view.Frame()) ui::Post(m_view.Frame(), RulerScale{0, 0});
    m_view.ShowZoomText();
}

void CLiveLayout::FitLiveZoom()
{
    const int w = LiveFrameWidth(), h = LiveFrameHeight();
    // Without a frame size there is nothing to fit, and the zoom stays as it was.
    if (w <= 0 || h <= 0) return;
    const auto [n, d] = ComputeInitialZoom(&m_view, w, h, true, false);
    // The pair arrives numerator first and is swapped here for SetLiveZoom.
    SetLiveZoom(d, n, true);
}

void CLiveLayout::RelayoutLive()
{
    const float w = static_cast<float>(LiveFrameWidth()), h = static_cast<float>(LiveFrameHeight());
    // The grey rectangle returns to the middle third as left, top, right and bottom: a 1920 x 1080
    // frame gives 640, 360, 1280, 720.
    m_view.CameraAreas().GreyRect()[0] = w / 3;
    m_view.CameraAreas().GreyRect()[1] = h / 3;
    m_view.CameraAreas().GreyRect()[2] = w - w / 3;
    m_view.CameraAreas().GreyRect()[3] = h - h / 3;
    m_view.SetVirtualSize(LiveScaledWidth(), LiveScaledHeight());
    if (!AstronomyMode && LiveFrameWidth() > 0 && LiveFrameHeight() > 0)
        m_view.Document().Layers().SetImageRect(RECT{0, 0, LiveFrameWidth(), LiveFrameHeight()});
    m_view.MoveOrigin();
    // The full repaint below wipes the inverted cross-hair, so it no longer counts as drawn.
    m_view.m_crossDrawn = false;
    if (m_view.Frame()) {
        m_view.Frame()->HorizontalRuler()->Repaint();
        m_view.Frame()->VerticalRuler()->Repaint();
    }
    m_view.Refresh(true);
}

// Clearing the pointer makes a second call harmless, which matters because closing, a camera reset
// and each full layout come through here.
void CViewToolWindows::CloseGreyCalibration()
{
    if (m_grey) {
        m_grey->Destroy();
        m_grey = nullptr;
    }
}

void CViewToolWindows::Close()
{
    CloseGreyCalibration();
    // A busy window stays open and m_st4 stays set, which tells DestroyAll that it has to detach
    // it.
    if (m_st4 && !m_st4->IsBusy()) {
        m_st4->Destroy();
        m_st4 = nullptr;
    }
    m_view.Counting().CloseCountDialogs(false);
}

void CViewToolWindows::DestroyAll()
{
    Close();
    // The view is going: a test under its message box cannot go now, so it lets go of the
    // view and closes once the box returns.
    if (m_st4) {
        St4Window* window = m_st4;
        m_st4 = nullptr;
        window->DetachFromView();
    }
}

// Clears only the pointer that matches and destroys nothing; a window the view does not hold
// changes nothing.
void CViewToolWindows::Forget(ViewOwnedDialog* window)
{
    if (window == m_grey) m_grey = nullptr;
    if (window == m_st4) m_st4 = nullptr;
}

void CLiveLayout::ResetCameraOverlays()
{
    m_view.ToolWindows().CloseGreyCalibration();
    // A busy calibration dialog stays open, just as Close leaves a busy ST4 window.
    if (m_view.Calibration().Dialog() && !m_view.Calibration().Dialog()->IsBusy()) m_view.Calibration().CloseDialog();
    m_view.Selection().Reset();
    strovid_reset(m_view.LiveSession());
}

// The FromCaptureLayer methods turn raw message parameters into the typed events of the handlers.
// A new frame carries no data, so both parameters are ignored.
LRESULT CScopeView::FromCaptureLayerFrame(WPARAM, LPARAM)
{
    OnNewFrame(NewFrame{});
    return 0;
}

LRESULT CScopeView::FromCaptureLayerEvent(WPARAM code, LPARAM value)
{
    return OnCameraEvent(CameraEvent{static_cast<int>(code), value});
}

LRESULT CScopeView::FromCaptureLayerState(WPARAM state, LPARAM)
{
    OnCaptureState(CaptureState{static_cast<int>(state)});
    return 0;
}

LRESULT CScopeView::FromCaptureLayerLayout(WPARAM width, LPARAM height)
{
    // The numbers only say that the size may have changed; OnLiveLayout asks the session for the
    // real one.
    return OnLiveLayout(LiveLayout{width != 0 || height != 0});
}

void CScopeView::OnNewFrame(const NewFrame&)
{
    ++m_liveFrames;
    // Each delivered frame starts the timing of the next exposure.
    if (m_frame && m_frame->SessionKind() == SessionKindCamera) {
        m_frame->Exposure().Restart(GetTickCount());
        m_frame->Exposure().Show();
    }
    Refresh(false);
    if (m_frame) m_frame->Series().OnFrameDelivered();
}

// Returns 0 for events dealt with here, and the library's own answer for those passed on to
// strovid_notify.
LRESULT CScopeView::OnCameraEvent(const CameraEvent& event)
{
    StrovidSession* session = LiveSession();
    if (!IsLiveMode(m_mode) || !session) return 0;
    const int code = event.code;
    // Network sessions leave before the switch, so its codes apply to the other session kinds
    // only.
    if (m_frame->SessionKind() == SessionKindNetwork) {
        if (code == -1) return strovid_notify(session);
        // The repaint does not use up the event; the side bar still gets it.
        if (code == 28) Refresh(false);
        TheCameraSideBar->OnNetworkCameraEvent(code, event.value);
        return 0;
    }
    switch (code) {
    case STROVID_EVENT_TRIGGERED:
        if (TheCameraSideBar->TriggerMode()) TheCameraSideBar->OnTriggerFrame(false);
        return 0;
    case 9:
    case STROVID_EVENT_DFC_DONE:
        TheCameraSideBar->RefreshCorrection(code);
        return 0;
    case STROVID_EVENT_NEW_SIZE: {
        // A new live size is a change of the live layout: stored here alone, the layout that
        // follows would find it known and leave the camera's rectangles, the selection and the
        // region where the old size had them, outside the new picture. The layout takes the
        // size, re-reads the rectangles and fits the zoom.
        int w = 0, h = 0;
        if (strovid_video_size(session, &w, &h) && (w != LiveGeometry.videoWidth || h != LiveGeometry.videoHeight))
            return OnLiveLayout(LiveLayout{true});
        // Reached when the video size is unchanged or cannot be read; then only the still size is
        // refreshed.
        int sw = 0, sh = 0;
        if (strovid_stillimage_size(session, &sw, &sh)) {
            LiveGeometry.stillWidth = sw;
            LiveGeometry.stillHeight = sh;
        }
        return 0;
    }
    default:
        return strovid_notify(session);
    }
}

void CScopeView::OnCaptureState(const CaptureState& state)
{
    SetStateFromSession(LiveSession());
    if (m_frame) m_frame->Series().ScheduleTimelapse(state.state);
}

// Takes a new size first, then places everything that depends on it, and sets the zoom last. With
// sizeChanged false the size step is skipped and the rest still runs; with it true but the size
// already known, nothing is done.
LRESULT CScopeView::OnLiveLayout(const LiveLayout& layout)
{
    StrovidSession* session = LiveSession();
    if (layout.sizeChanged) {
        int w = 0, h = 0;
        if (strovid_video_size(session, &w, &h)) {
            if (w == LiveGeometry.videoWidth && h == LiveGeometry.videoHeight) return 0;
            if (IZarvix* camera = CameraOf(m_frame))
                LiveGeometry.roiSupported = camera->get_Roi(nullptr, nullptr, nullptr, nullptr) >= 0;
            // Read before the new size is stored, because the reticule centre is scaled by new
            // over old: x 960 in a 1920 wide frame becomes 640 in one of 1280.
            const int oldW = LiveFrameWidth(), oldH = LiveFrameHeight();
            LiveGeometry.videoWidth = w;
            LiveGeometry.videoHeight = h;
            LiveGeometry.roiActive = 0;
            LiveGeometry.roiX = LiveGeometry.roiY = LiveGeometry.roiWidth = LiveGeometry.roiHeight = 0;
            if (m_marks.ReticuleKind() && oldW > 0 && oldH > 0)
                m_marks.SetReticuleCentre(POINT{MulDiv(m_marks.ReticuleCentre().x, LiveFrameWidth(), oldW),
                                                MulDiv(m_marks.ReticuleCentre().y, LiveFrameHeight(), oldH)});
            // Drops the zoom chosen for the old size, so that the end of this method fits the new
            // one.
            m_live.ForgetLiveZoom();
        }
    }
    const float fw = static_cast<float>(LiveFrameWidth()), fh = static_cast<float>(LiveFrameHeight());
    m_areas.GreyRect()[0] = fw / 3;
    m_areas.GreyRect()[1] = fh / 3;
    m_areas.GreyRect()[2] = fw - fw / 3;
    m_areas.GreyRect()[3] = fh - fh / 3;
    m_tools.CloseGreyCalibration();
    // A centre outside the picture is replaced by the one in the profile. If that is too large as
    // well, both coordinates become -1: x 1500 in a frame 1280 wide gives -1, -1.
    if (AstronomyMode && m_mode == ViewModeLive &&
        (m_marks.ReticuleCentre().x < 0 || m_marks.ReticuleCentre().y < 0 ||
         m_marks.ReticuleCentre().x > LiveFrameWidth() || m_marks.ReticuleCentre().y > LiveFrameHeight())) {
        const win::Profile& p = TheAppHost->Profile();
        POINT c{static_cast<int>(p.GetProfileInt(L"Settings", L"ptxDrawCrossCircle", -1)),
                static_cast<int>(p.GetProfileInt(L"Settings", L"ptyDrawCrossCircle", -1))};
        if (c.x > LiveFrameWidth() || c.y > LiveFrameHeight()) c = POINT{-1, -1};
        m_marks.SetReticuleCentre(c);
    }
    if (m_selection.Active()) m_selection.Clamp();
    m_areas.ReadCameraOverlays();
    if (m_frame && m_frame->SessionKind() == SessionKindDevice && m_frame->Session().nxpLevel) {
        // The device's white-balance window, when it is a sane one inside the picture.
        long x = 0, w = 0, y = 0, h = 0;
        // Any failed read or test leaves the rectangle as ReadCameraOverlays set it, so this has
        // to follow that call. The window must be at least 48 x 32 and end short of the picture's
        // edge: in a 1280 wide picture, x 1200 passes with width 79 but not with 80.
        if (strovid_get_nxp(session, 6, &x) >= 0 && strovid_get_nxp(session, 7, &w) >= 0 &&
            strovid_get_nxp(session, 8, &y) >= 0 && strovid_get_nxp(session, 10, &h) >= 0 && w > 47 && h > 31 &&
            x >= 0 && y >= 0 && x + w < LiveGeometry.videoWidth && y + h < LiveGeometry.videoHeight)
            m_areas.MapSensorRect(*m_areas.Area(OverlayWhiteBalance),
                                  FloatRect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                                            static_cast<float>(y + h)},
                                  false);
    }
    TheAppHost->SetCameraStateFlag(false, 2);
    SetStateFromSession(session);
    if (!AstronomyMode && LiveFrameWidth() > 0 && LiveFrameHeight() > 0)
        m_doc.Layers().SetImageRect(RECT{0, 0, LiveFrameWidth(), LiveFrameHeight()});
    // A new live size changes the pixels the calibration is scaled to.
    if (m_frame) m_frame->CalibrateLiveLayers();
    int sw = 0, sh = 0;
    if (strovid_stillimage_size(session, &sw, &sh)) {
        LiveGeometry.stillWidth = sw;
        LiveGeometry.stillHeight = sh;
    }
    if (m_frame) ui::Post(m_frame, LiveLayout{false});
    // A remembered zoom is set again around the middle of the window; a pair that is not positive
    // means there is none, and the picture is fitted.
    if (const auto [den, num] = m_live.RememberedLiveZoom(); den > 0 && num > 0)
        m_live.SetLiveZoom(den, num, false);
    else
        m_live.FitLiveZoom();
    return 0;
}

void CScopeView::OnViewCurrent(const ViewCurrent&)
{
    // In astronomy mode ActiveLayerSet keeps its value. Otherwise it points into this view's
    // document without owning the layers.
    if (AstronomyMode) return;
    if (ActiveLayerSet == &m_doc.Layers()) return;
    ActiveLayerSet = &m_doc.Layers();
}
