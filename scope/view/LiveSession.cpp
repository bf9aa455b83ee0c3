// The camera frame's session: the requests that give a frame its source, the opening road
// through the capture layer and the camera object, the live sizes, and the close.
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "strovid/Strovid.h"
#include "ui/KeepAwake.h"
#include "ui/MessageBox.h"
#include "view/CameraSideBar.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewHosts.h"
#include "win/Profile.h"
#include "zarvix_interfaces.h"

// Turns a request for a picture source into a running capture session and takes it down again.
// Each request stores path, name and kind in m_session and posts OpenSession; OnOpenSession then
// creates and starts the session, attaches the panes and fills the shared LiveGeometry record,
// from which rulers, scale and calibration are refreshed. CloseSessionCore undoes this for both a
// switch and a full close. Region, binning and rotation changes share one order: clear the camera
// overlays, change record and camera, read the overlays back and lay out again.
int LiveDemosaicMethod = 0;

namespace {
IZarvix* Zarvix(void* camera) { return static_cast<IZarvix*>(camera); }

// Returns null for a null camera or a failed query, so callers need only one test. A non-null
// result carries a reference from QueryInterface that the caller has to release.
IZarvixInternalInternal* QueryInternal(IZarvix* camera)
{
    void* out = nullptr;
    if (!camera || camera->QueryInterface(IID_IZarvixInternalInternal, &out) < 0) return nullptr;
    return static_cast<IZarvixInternalInternal*>(out);
}

// The largest width and height over a capability list (each record may raise either).
bool LargestCapability(int count, const StrovidCapability* list, int& width, int& height)
{
    // An empty or missing list returns false and leaves width and height untouched; the zeroing
    // comes after this test.
    if (count <= 0 || !list) return false;
    width = height = 0;
    for (int i = 0; i < count; ++i)
        if (list[i].width > width || list[i].height > height) {
            // Both measures come from the same record, so the result is a size the list really
            // holds. After 1920x1080, a record of 1280x1200 replaces it because of its greater
            // height.
            width = list[i].width;
            height = list[i].height;
        }
    return true;
}

// Tells the side bar and, if there is one, the histogram pane which camera to use. Called with
// nulls it detaches them, which the failure and close paths do before strovid_stop so that no pane
// is left holding an ended session.
void AttachSessionToPanes(StrovidSession* session, void* camera, int kind, int attachValue, const void* model)
{
    TheCameraSideBar->Attach(session, camera, kind, attachValue, model);
    if (LiveHistogramSink* pane = TheLiveHistogramPane()) pane->AttachCamera(camera, kind);
}

wxWindow* MainWindowOrNull() { return TheAppHost->MainWindow(); }
} // namespace

// Frees the two strings before the block that points to them. The record and its strings must come
// from the malloc family.
void FreeDeviceRequest(DeviceRequest* request)
{
    if (!request) return;
    std::free(request->path);
    std::free(request->name);
    std::free(request);
}

void CameraNotifyCallback(void* frameWindow, int code)
{
    // Only a live message target is ever posted to: the handle is compared, not used.
    ui::Post(static_cast<wxWindow*>(frameWindow), CameraNotify{static_cast<std::uint32_t>(code)});
}

// Copies the strings, so the message stays valid after the caller frees the request. A null path
// or name stays unset rather than becoming an empty string, and OnSwitchCamera turns it back into
// null.
SwitchCamera SwitchCameraFrom(const DeviceRequest& request)
{
    SwitchCamera m;
    if (request.path) m.path = request.path;
    if (request.name) m.name = request.name;
    m.kind = request.kind;
    return m;
}

void CScopeFrame::OnSwitchCamera(const SwitchCamera& request)
{
    // Cleared before the early return below, so that a switch which is turned down does not keep
    // SwitchToDevice from asking for the same path again.
    m_switchingTo.clear();
    if (m_session.session) {
        const int state = strovid_get_state(m_session.session);
        // Only an idle or ended session is replaced; in another state the request is dropped and
        // the present source stays. SwitchToDevice sets the idle state before it posts.
        if (state != STROVID_STATE_IDLE && state != STROVID_STATE_ENDED) return;
        CloseSessionCore();
    }
    std::free(m_session.path);
    std::free(m_session.name);
    m_session.path = request.path ? wcsdup(request.path->c_str()) : nullptr;
    m_session.name = request.name ? wcsdup(request.name->c_str()) : nullptr;
    m_session.kind = request.kind;
    ui::Post(this, OpenSession{});
}

// Takes ownership of the request: each path with a non-null request frees it. True means that a
// switch has been posted or that one to the same path is already waiting.
bool CScopeFrame::SwitchToDevice(DeviceRequest* request)
{
    if (!request) return false;
    if (request->path && m_switchingTo == request->path) {
        FreeDeviceRequest(request);
        return true;
    }
    if (m_session.session && strovid_fcapturing(m_session.session)) {
        FreeDeviceRequest(request);
        return false;
    }
    // The switch replaces only a stream that stands still.
    if (m_session.session) strovid_set_state(m_session.session, STROVID_STATE_IDLE);
    // Path and message are copied out here because the request is freed before the post.
    const std::wstring path = request->path ? request->path : L"";
    SwitchCamera message = SwitchCameraFrom(*request);
    FreeDeviceRequest(request);
    if (!ui::Post(this, std::move(message))) return false;
    // Recorded only after a successful post, so a failed one does not make the next attempt look
    // like a repeat.
    m_switchingTo = path;
    return true;
}

void CScopeFrame::OpenSessionAt(const std::wstring& path, int kind)
{
    std::free(m_session.path);
    std::free(m_session.name);
    // The address serves as both path and name, in two separate copies because each is freed on
    // its own. ShowSessionTitle later shortens the name of a file for display.
    m_session.path = wcsdup(path.c_str());
    m_session.name = wcsdup(path.c_str());
    m_session.kind = kind;
    ui::Post(this, OpenSession{});
}

void CScopeFrame::OnOpenVideoFile(const OpenVideoFile& file)
{
    OpenSessionAt(file.path, file.url ? SessionKindUrl : SessionKindFile);
}

void CScopeFrame::OnOpenBroadcast(const OpenBroadcast& broadcast)
{
    OpenSessionAt(broadcast.address, SessionKindBroadcast);
}

void CScopeFrame::OnOpenSession(const OpenSession&)
{
    CameraSession& s = m_session;
    if (s.kind == SessionKindFile)
        s.session = strovid_file(GetSafeHwnd(), m_view->GetSafeHwnd(), s.path);
    else
        s.session = strovid_device(GetSafeHwnd(), m_view->GetSafeHwnd(), reinterpret_cast<const DeviceRequest*>(&s));
    if (s.session) {
        ShowSessionTitle(true);
        // Zero flags are the default for sources other than a device and for devices without
        // stored flags. The first three go to strovid_start, the fourth sets fbs and the fifth
        // switches nxpLevel on.
        std::uint8_t flags[5] = {};
        if (s.kind == SessionKindDevice) {
            if (s.path && TheAppHost->DeviceStartFlags(s.path, flags)) {
                s.fbs = flags[3];
                s.nxpLevel = flags[4] ? 1 : 0;
            }
        }
        // The demosaic method is handed over before the stream starts. ApplyDemosaicMethod sends
        // the same option to a camera that is already open.
        if (s.kind == SessionKindCamera && s.camera) Zarvix(s.camera)->put_Option(18, LiveDemosaicMethod);
        const HRESULT hr = strovid_start(s.session, GetSafeHwnd(), WMU_CAPTURE_REQUEST, flags[0], flags[1], flags[2]);
        if (hr < 0) {
            // A failed start undoes the opening in the same order as CloseSessionCore: camera
            // reference, panes, session. The null session then makes the size queries and timers
            // further down be skipped.
            if (s.kind == SessionKindCamera && s.camera) Zarvix(s.camera)->Release();
            s.camera = nullptr;
            AttachSessionToPanes(nullptr, nullptr, 0, 0, nullptr);
            strovid_stop(s.session);
            s.session = nullptr;
            if (wxWindow* main = MainWindowOrNull())
                ui::Post(main, CameraOpenFailure{s.shownName, static_cast<std::uint32_t>(hr)});
        } else {
            // From here on the camera object is the one the started session reports, which may be
            // null; each later use tests for that.
            s.camera = strovid_get_interface(s.session, nullptr);
            if (s.kind == SessionKindCamera && s.camera) {
                IZarvix* camera = Zarvix(s.camera);
                IZarvixInternalInternal* internal = QueryInternal(camera);
                if (internal) {
                    const ModelRecord* record = nullptr;
                    // The record is copied into the session, so the panes can be given the
                    // session's own bytes after the internal interface has been released.
                    if (internal->get_ModelInfo(&record) >= 0 && record)
                        std::memcpy(s.modelRecord, record, sizeof(s.modelRecord));
                }
                // Called with null outputs, get_Roi serves only as a test of whether the camera
                // knows regions; the result code is the answer.
                if (camera->get_Roi(nullptr, nullptr, nullptr, nullptr) >= 0) CameraRoiSupported = true;
                const LiveCameraSettings ae = TheAppHost->LiveCamera();
                // The setting is multiplied by 1000 for the camera, so 350 is sent as 350000. The
                // gain is passed on as it is, in 16 bits.
                camera->put_MaxAutoExpoTimeAGain(static_cast<unsigned>(ae.aeMaxExpTime) * 1000u,
                                                 static_cast<std::uint16_t>(ae.aeMaxGain));
                camera->put_Option(16, ae.autoExpoPolicy);
                if (IZarvixInternalInternal* again = QueryInternal(camera)) {
                    // The frame window is the callback's context: CameraNotifyCallback posts each
                    // code to it, and OnCameraNotify hands the code back to the camera from the
                    // message handler.
                    again->put_NotifyCallback(&CameraNotifyCallback, GetSafeHwnd());
                    again->EnableAutoRecovery(-4);
                }
                std::int16_t temperature = 0;
                // The temperature timer runs only for a camera that can answer the first reading.
                if (camera->get_Temperature(&temperature) >= 0) m_timers.Start(65, 2000);
                if (AstronomyMode) camera->put_HZ(2);
                if (internal) internal->Release();
            }
            if (s.kind == SessionKindNetwork && s.camera) ReadNetworkRecord();
            // Chooses the attach value for the side bar. A set fbs wins with 1; otherwise nxpLevel
            // gives 6 from level 2 upwards and 2 below that; with neither it stays 0.
            int attach = 0;
            if (s.fbs) {
                attach = 1;
            } else if (s.nxpLevel) {
                long level = 0;
                // The level read back is capped to fit the byte, so 300 becomes 255. A failed read
                // or a level of 0 keeps the 1 set from the flags, which leads to attach value 2.
                if (strovid_get_nxp(s.session, 20, &level) >= 0 && level > 0)
                    s.nxpLevel = static_cast<std::uint8_t>(std::min(level, 255L));
                attach = s.nxpLevel >= 2 ? 6 : 2;
            }
            // Only these two kinds pass their camera object to the panes; for the others the panes
            // get the session alone.
            const bool withInterface = s.kind == SessionKindCamera || s.kind == SessionKindNetwork;
            AttachSessionToPanes(s.session, withInterface ? s.camera : nullptr, s.kind, attach,
                                 s.kind == SessionKindCamera ? s.modelRecord : nullptr);
        }
    }
    if (s.session) {
        // The order matters: RefreshLiveResolution works from the sensor and video sizes that
        // QueryLiveSizes has just stored.
        QueryLiveSizes();
        RefreshLiveResolution();
        if (m_slider) {
            m_slider->Show();
            m_timers.Start(63, 1000);
        }
        m_timers.Start(64, 1000);
    }
    m_firstOpen = false;
    if (m_slider) RecalcLayout();
    ui::Post(m_view, ViewCurrent{});
    if (IsLiveMode(m_mode))
        if (wxWindow* main = MainWindowOrNull()) ui::Send(main, FrameActive{StatusModeVideo, 2});
}

void CScopeFrame::ReadNetworkRecord()
{
    CameraSession& s = m_session;
    // Cleared first, so a camera that gives no record leaves zeros and no still capability instead
    // of the values of the one before.
    std::memset(s.networkRecord, 0, sizeof s.networkRecord);
    s.stillCapture = 0;
    NetCameraInfo info{};
    if (!TheViewCameraHost->NetCameraRecord(s.camera, info)) return;
    // Keeps the copy below whole: if either side changes its size, the build stops here.
    static_assert(sizeof info == sizeof s.networkRecord);
    std::memcpy(s.networkRecord, &info, sizeof info);
    s.stillCapture = (info.flags & QUENNET_CAP_STILL) ? 1 : 0;
    if (info.flags & QUENNET_CAP_FOCUS) {
        // The zone stays -1 if the camera does not supply one, and the marks are given that value.
        int zone = -1;
        TheViewCameraHost->NetCameraParameter(s.camera, QUENNET_PARA_FOCUS_ZONE, zone);
        m_view->LiveMarks().SetNetworkZone(zone);
    }
}

void CScopeFrame::ShowSessionTitle(bool open)
{
    if (open) {
        if (!m_session.path) return;
        const wchar_t* name = m_session.name ? m_session.name : m_session.path;
        if (m_session.kind == SessionKindFile) {
            const wchar_t* cut = std::wcsrchr(name, L'/');
            const wchar_t* back = std::wcsrchr(name, L'\\');
            // Keeps the part after the last separator of either sort. In C:\clips/day\run.avi the
            // last backslash lies behind the slash, so the name becomes run.avi.
            if (back && (!cut || back > cut)) cut = back;
            if (cut) name = cut + 1;
        }
        std::wcsncpy(m_session.shownName, name, 255);
        // wcsncpy writes no terminator when the name fills all 255 places, so the last element is
        // set by hand.
        m_session.shownName[255] = 0;
        if (m_laidOut) {
            const wxString title =
                wxString::Format("%s [%s]", wxString(lingrel_string("ids_video")), wxString(m_session.shownName));
            SetTitle(title);
            m_view->SetName(title);
        }
        TheAppHost->SetPaneText(140, m_session.shownName);
        m_timers.Start(62, 10000);
        return;
    }
    if (m_laidOut) SetTitle(wxString(lingrel_string("ids_video")));
    // Closing also drops what belonged to the session: the shown name, a still that was waiting, a
    // running series and the live geometry.
    m_session.shownName[0] = 0;
    m_stillPending = false;
    m_liveSeries.EndWithSession();
    ResetLiveGeometry();
}

void CScopeFrame::QueryLiveSizes()
{
    StrovidSession* session = m_session.session;
    LiveGeometryRecord& g = LiveGeometry;
    int vw = 0, vh = 0;
    const bool video = strovid_video_size(session, &vw, &vh);
    StrovidCapability* caps = nullptr;
    const int count = strovid_get_capability(session, &caps);
    int sw = 0, sh = 0;
    // The sensor size comes from the capability list, or from the video size when there is no
    // list. With neither, the stored size is left as it was.
    if (LargestCapability(count, caps, sw, sh)) {
        g.sensorWidth = sw;
        g.sensorHeight = sh;
    } else if (video) {
        g.sensorWidth = vw;
        g.sensorHeight = vh;
    }
    strovid_free_capability(caps);
    m_hRuler->Repaint();
    m_vRuler->Repaint();
    if (video) {
        g.videoWidth = vw;
        g.videoHeight = vh;
    }
    // A newly opened source starts without a region, so the old rectangle is wiped together with
    // its flag.
    g.roiActive = 0;
    g.roiX = g.roiY = g.roiWidth = g.roiHeight = 0;
    // A session of another source takes no region, whatever the camera before it took.
    g.roiSupported = 0;
    if (IZarvix* camera = Zarvix(CameraObject())) {
        g.roiSupported = camera->get_Roi(nullptr, nullptr, nullptr, nullptr) >= 0 ? 1 : 0;
        int value = 0;
        // Rotation and binning are read from the camera itself and passed through the Sane
        // functions before the geometry relies on them. An option that cannot be read leaves the
        // record unchanged.
        if (camera->get_Option(24, &value) >= 0) g.rotation = SaneRotation(value);
        if (camera->get_Option(23, &value) >= 0) g.binning = SaneBinningDivisor(value);
    }
    StrovidCapability* still = nullptr;
    const int stillCount = strovid_get_stillimage_capability(session, &still);
    if (LargestCapability(stillCount, still, sw, sh)) {
        g.stillCapWidth = sw;
        g.stillCapHeight = sh;
    }
    strovid_free_capability(still);
    int stw = 0, sth = 0;
    if (strovid_stillimage_size(session, &stw, &sth)) {
        g.stillWidth = stw;
        g.stillHeight = sth;
    }
    UpdateLiveScale();
    ui::Post(m_view, LiveLayout{false});
}

void CScopeFrame::RefreshLiveResolution()
{
    // Zero stands for an unknown resolution. It is set first and replaced only if the four sizes
    // are positive and a magnification can be had.
    LiveGeometry.resolution = 0;
    const LiveGeometryRecord& g = LiveGeometry;
    double value = 0;
    if (g.sensorWidth > 0 && g.sensorHeight > 0 && g.videoWidth > 0 && g.videoHeight > 0 &&
        GetCurrentMagnification(value))
        LiveGeometry.resolution = value;
    m_hRuler->Repaint();
    m_vRuler->Repaint();
    UpdateLiveScale();
    CalibrateLiveLayers();
}

void CScopeFrame::CalibrateLiveLayers()
{
    // Outside live mode the document's layers do not belong to the live picture, so their
    // calibration must not be overwritten from here.
    if (AstronomyMode || !IsLiveMode(m_mode)) return;
    const auto [p, q] = GetVideoSize();
    m_view->Document().Layers().SetCalibration(GetCalibrationScale(p, q));
}

void CScopeFrame::OnCalibrationChanged(const CalibrationChanged&) { RefreshLiveResolution(); }

void CScopeFrame::OnLiveLayoutFrame(const LiveLayout&)
{
    m_hRuler->Repaint();
    m_vRuler->Repaint();
    m_view->Refresh(false);
    UpdateLiveScale();
}

LRESULT CScopeFrame::FromCaptureLayerLayout(WPARAM width, LPARAM height)
{
    OnLiveLayoutFrame(LiveLayout{width != 0 || height != 0});
    return 0;
}

void CScopeFrame::OnCameraNotify(const CameraNotify& notify)
{
    // A notice can still be waiting when the camera has gone; the query then gives null and the
    // code is dropped.
    if (IZarvixInternalInternal* internal = QueryInternal(Zarvix(CameraObject()))) {
        internal->TransportCall(static_cast<std::int32_t>(notify.code), 0, 0);
        internal->Release();
    }
}

// The part of closing that a switch and a full close share. The camera is released and the panes
// are detached before strovid_stop, and ShowSessionTitle comes last to reset the title and
// geometry.
void CScopeFrame::CloseSessionCore()
{
    CameraSession& s = m_session;
    if (s.kind == SessionKindCamera && s.camera) Zarvix(s.camera)->Release();
    s.camera = nullptr;
    AttachSessionToPanes(nullptr, nullptr, 0, 0, nullptr);
    strovid_stop(s.session);
    s.session = nullptr;
    m_timers.StopAll();
    ShowSessionTitle(false);
}

void CScopeFrame::CloseSession()
{
    if (!IsLiveMode(m_mode)) return;
    if (m_session.session && m_session.nxpLevel) {
        // The level is set back to 0 while the session still exists, with a pause of 20 ms before
        // the teardown goes on.
        strovid_put_nxp(m_session.session, 18, 0);
        wxMilliSleep(20);
    }
    m_view->ToolWindows().Close();
    TheAppHost->SetCameraStateFlag(false, 64);
    // Nothing keeps the computer awake for a session that is gone.
    ui::KeepAwake::Instance().Set(false, false);
    CloseSessionCore();
}

void CScopeFrame::KeepAwakeTick()
{
    StrovidSession* session = m_session.session;
    // Previewing or capturing counts as busy. The ScreenSaver setting affects only the second
    // argument, so switching it off leaves the first request in force.
    const bool busy = session && (strovid_fpreviewing(session) || strovid_fcapturing(session));
    const bool screen = TheAppHost->Profile().GetProfileInt(L"Settings", L"ScreenSaver", 1) != 0;
    ui::KeepAwake::Instance().Set(busy, busy && screen);
}

// ---- camera-side geometry -------------------------------------------------------------

void CScopeFrame::SetRoiFromSelection(bool on)
{
    IZarvix* camera = Zarvix(CameraObject());
    if (!camera) return;
    LiveGeometryRecord& g = LiveGeometry;
    if (on) {
        RECT r;
        if (!m_view->CameraAreas().GetRoiFromSelection(r)) {
            ui::MessageBoxKey(this, "ids_roitosmall", MB_ICONERROR);
            return;
        }
        const unsigned w = static_cast<unsigned>(r.right - r.left), h = static_cast<unsigned>(r.bottom - r.top);
        unsigned cx = 0, cy = 0, cw = 0, ch = 0;
        // If the camera already has exactly this region, nothing is reset or laid out again.
        if (camera->get_Roi(&cx, &cy, &cw, &ch) >= 0 && cx == static_cast<unsigned>(r.left) &&
            cy == static_cast<unsigned>(r.top) && cw == w && ch == h)
            return;
        m_view->Live().ResetCameraOverlays();
        // A selection that covers the whole video is recorded as no region, although its rectangle
        // is still sent to the camera.
        if (r.left == 0 && r.top == 0 && static_cast<int>(w) == g.videoWidth && static_cast<int>(h) == g.videoHeight) {
            g.roiActive = 0;
            g.roiX = g.roiY = g.roiWidth = g.roiHeight = 0;
        } else {
            g.roiActive = 1;
            g.roiX = r.left;
            g.roiY = r.top;
            g.roiWidth = static_cast<int>(w);
            g.roiHeight = static_cast<int>(h);
        }
        camera->put_Roi(static_cast<unsigned>(r.left), static_cast<unsigned>(r.top), w, h);
    } else {
        // Without an active region there is nothing to switch off, so the overlays are left alone.
        if (!g.roiActive) return;
        m_view->Live().ResetCameraOverlays();
        g.roiActive = 0;
        g.roiX = g.roiY = g.roiWidth = g.roiHeight = 0;
        camera->put_Roi(0, 0, 0, 0);
    }
    m_view->CameraAreas().ReadCameraOverlays();
    m_view->Live().RelayoutLive();
}

namespace {
// Binning and rotation alike: unless forced, only an option that reads back different is
// changed; the camera overlays are reset before the geometry and the camera change.
bool ChangeCameraOption(IZarvix* camera, CScopeView* view, unsigned option, int value, bool force, int& geometry,
                        int sane)
{
    if (!camera) return false;
    if (!force) {
        int current = 0;
        // An option that cannot be read is not written either, unless the change is forced.
        if (camera->get_Option(option, &current) < 0 || current == value) return false;
    }
    view->Live().ResetCameraOverlays();
    // The record gets the sane value while the camera is sent the value as requested.
    geometry = sane;
    camera->put_Option(option, value);
    view->CameraAreas().ReadCameraOverlays();
    view->Live().RelayoutLive();
    return true;
}
} // namespace

void CScopeFrame::SetBinning(int value, bool force)
{
    // Binning changes the scale of the picture, so the layers are calibrated and the scale
    // updated, but only if the option was really sent.
    if (ChangeCameraOption(Zarvix(CameraObject()), m_view, 23, value, force, LiveGeometry.binning,
                           SaneBinningDivisor(value))) {
        CalibrateLiveLayers();
        UpdateLiveScale();
    }
}

void CScopeFrame::SetRotation(int degrees, bool force)
{
    ChangeCameraOption(Zarvix(CameraObject()), m_view, 24, degrees, force, LiveGeometry.rotation,
                       SaneRotation(degrees));
}

void CScopeFrame::ApplyDemosaicMethod()
{
    if (IZarvix* camera = Zarvix(CameraObject())) camera->put_Option(18, LiveDemosaicMethod);
}

// Gives the selection's size as it comes out after rotation and binning. Without a usable
// selection it returns false and leaves both outputs untouched.
bool CScopeFrame::GetRoiSize(int& width, int& height) const
{
    RECT r;
    if (!m_view->CameraAreas().GetRoiFromSelection(r)) return false;
    unsigned w = static_cast<unsigned>(r.right - r.left), h = static_cast<unsigned>(r.bottom - r.top);
    // A quarter turn swaps the sides before they are divided.
    if (LiveGeometry.rotation == 90 || LiveGeometry.rotation == 270) std::swap(w, h);
    const unsigned d = static_cast<unsigned>(SaneBinningDivisor(LiveGeometry.binning));
    if (d > 1) {
        // The division comes before the mask, which rounds down to an even number. With a divisor
        // of 2, a side of 1003 gives 501 and then 500.
        w = w / d & ~1u;
        h = h / d & ~1u;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
