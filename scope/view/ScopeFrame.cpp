/*
 * Lays out and runs one tab of the main window: a picture view beside two rulers, with a slider
 * below it in modes 2 and 3, and the camera frame built on top of that. MakeChildFrame constructs
 * a frame of the kind asked for, then Create makes its windows and binds its handlers; until that
 * is done m_laidOut keeps the layout idle. Commands go to the view first, then to the frame, and
 * what both leave goes on to the main frame. Scale, cursor and unit changes arrive as messages and
 * reach both rulers. The zoom functions choose a starting scale from the room available.
 */
#include "view/ScopeFrame.h"

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/timer.h>

#include <cstdlib>
#include <random>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "measure/MeasureSettings.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "view/CameraSideBar.h"
#include "view/LiveGeometry.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewCounting.h"
#include "view/ViewHosts.h"

// clang-format off
wxBEGIN_EVENT_TABLE(CScopeFrame, wxAuiMDIChildFrame)
    EVT_MESSAGE(ChildCreated, CScopeFrame::OnChildCreated)
    EVT_MESSAGE(CloseFrame, CScopeFrame::OnCloseFrame)
    EVT_MESSAGE(RulerScroll, CScopeFrame::OnRulerMessage)
    EVT_MESSAGE(RulerCursor, CScopeFrame::OnRulerCursor)
    EVT_MESSAGE(RulerScale, CScopeFrame::OnRulerScale)
    EVT_MESSAGE(SettingsChanged, CScopeFrame::OnSettingsChanged)
    EVT_MESSAGE(LayerUnitEvent, CScopeFrame::OnLayerEvent)
    EVT_MESSAGE(SwitchCamera, CScopeFrame::OnSwitchCamera)
    EVT_MESSAGE(OpenVideoFile, CScopeFrame::OnOpenVideoFile)
    EVT_MESSAGE(OpenBroadcast, CScopeFrame::OnOpenBroadcast)
    EVT_MESSAGE(OpenSession, CScopeFrame::OnOpenSession)
    EVT_MESSAGE(CameraNotify, CScopeFrame::OnCameraNotify)
    EVT_MESSAGE(LiveLayout, CScopeFrame::OnLiveLayoutFrame)
    EVT_MESSAGE(CalibrationChanged, CScopeFrame::OnCalibrationChanged)
    EVT_MESSAGE(CaptureRequest, CScopeFrame::OnCaptureRequest)
    EVT_MESSAGE(CaptureState, CScopeFrame::OnCaptureStateFrame)
    EVT_WMU(WMU_LIVE_LAYOUT, CScopeFrame::FromCaptureLayerLayout)
    EVT_WMU(WMU_CAPTURE_REQUEST, CScopeFrame::FromCaptureLayerRequest)
    EVT_WMU(WMU_CAPTURE_STATE, CScopeFrame::FromCaptureLayerState)
wxEND_EVENT_TABLE()
    // clang-format on

    CScopeFrame::CScopeFrame(int mode)
    : ui::MessageTarget(this), m_mode(mode)
{
    // Only the objects are made here. Their windows follow in Create, so until then no parent
    // window would delete them.
    m_hRuler = new CScopeRuler(0, mode);
    m_vRuler = new CScopeRuler(1, mode);
    m_view = new CScopeView(this, mode);
}

CScopeFrame::~CScopeFrame()
{
    // Null when the base window could not be made (see Create). Otherwise the view is still alive
    // here, since the toolkit deletes child windows only in the base destructor.
    if (m_view) m_view->ForgetFrame();
    m_laidOut = false;
    m_timers.StopAll();
    // A camera frame has already closed its session, as the derived destructor runs first; these
    // two strings are C heap blocks, hence free.
    std::free(m_session.path);
    std::free(m_session.name);
    if (wxWindow* main = TheAppHost->MainWindow()) ui::Post(main, ChildClosed{});
}

bool CScopeFrame::Create(wxAuiMDIParentFrame* parent, const wxString& title)
{
    if (!wxAuiMDIChildFrame::Create(parent, wxID_ANY, title)) {
        // The windows never made are deleted here; the frame object goes with its caller.
        delete m_view;
        delete m_hRuler;
        delete m_vRuler;
        m_view = nullptr;
        m_hRuler = m_vRuler = nullptr;
        return false;
    }
    if (!m_view->Create(this, ShellCommandId(0xE903)) || !m_hRuler->Create(this, ShellCommandId(0xE901)) ||
        !m_vRuler->Create(this, ShellCommandId(0xE902)))
        return false;
    m_hRuler->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    m_vRuler->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    if (m_mode == 2 || m_mode == 3) {
        // Stays hidden until ShowFrameSlider, which also replaces this first range of 0 to 100.
        m_slider = new wxSlider(this, ShellCommandId(0xE905), 0, 0, 100);
        m_slider->SetPageSize(10);
        m_slider->Hide();
        // OnSliderEvent acts in mode 3 only. Mode 2 also binds the raw scroll events, so that
        // m_liveSeries learns the type of each one and can tell a drag from its release.
        m_slider->Bind(wxEVT_SLIDER, &CScopeFrame::OnSliderEvent, this);
        if (m_mode == 2)
            for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                                     wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                                     wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
                m_slider->Bind(type, [this](wxScrollEvent& e) {
                    m_liveSeries.OnVideoSliderScroll(e.GetEventType(), e.GetPosition());
                });
    }
    Bind(wxEVT_CLOSE_WINDOW, &CScopeFrame::OnCloseEvent, this);
    Bind(wxEVT_SIZE, &CScopeFrame::OnSizeEvent, this);
    Bind(wxEVT_ACTIVATE, &CScopeFrame::OnActivateEvent, this);
    Bind(wxEVT_MENU, &CScopeFrame::OnCommandEvent, this);
    Bind(wxEVT_UPDATE_UI, &CScopeFrame::OnUpdateEvent, this);
    // Set only now because RecalcLayout uses the view and both rulers without checking them.
    m_laidOut = true;
    RecalcLayout();
    // The tab activated this frame while it was being made, before the handler above could hear
    // it: the main frame learns of it here, or it keeps the previous window's status layout.
    if (parent->GetActiveChild() == this) {
        if (wxWindow* main = TheAppHost->MainWindow()) ui::Post(main, FrameActive{ActiveStatusMode(), 1});
        // The view missed that activation too. It takes the panes and the zoom box once the
        // road that made the frame (a snap, a file, a result) has given it its picture and
        // layers, unless another window has become the active one by then.
        CallAfter([this, parent] {
            if (!IsBeingDeleted() && parent->GetActiveChild() == this) m_view->OnActivated();
        });
    }
    return true;
}

bool CScopeFrame::IsActiveChild() const
{
    const wxAuiMDIParentFrame* parent = GetMDIParentFrame();
    return parent && parent->GetActiveChild() == this;
}

int CScopeFrame::ActiveStatusMode() const { return IsLiveMode(m_mode) ? StatusModeVideo : StatusModeImage; }

void CScopeFrame::RecalcLayout()
{
    if (!m_laidOut) return;
    const wxSize client = GetClientSize();
    const int W = client.x, H = client.y, R = RulerThickness, S = ChildFrameLayoutLength;
    // The horizontal ruler spans the whole width, corner included; the vertical one starts below
    // it.
    m_hRuler->SetSize(0, 0, W, R);
    m_vRuler->SetSize(0, R, R, std::max(0, H - R));
    int sliderHeight = 0;
    // The frame slider takes the layout's strip, or the height the toolkit's slider needs
    // where that is more: a slider squeezed below it is drawn as an empty bar.
    const int sliderNeeds = m_slider ? std::max(S, m_slider->GetBestSize().y) : S;
    // When the slider would need the whole height or more, it is not placed and the view keeps the
    // space.
    if (m_slider && m_slider->IsShown() && sliderNeeds < H) {
        m_slider->SetSize(R, H - sliderNeeds, std::max(0, W - R), sliderNeeds);
        sliderHeight = sliderNeeds;
    }
    // If R were 20 and the slider took 30, an 800 x 600 client would give a view of 780 x 550 at
    // (20, 20) and a slider at y 570. The max calls keep a tiny frame from passing negative sizes,
    // of which wx reads -1 as "default".
    m_view->SetSize(R, R, std::max(0, W - R), std::max(0, H - R - sliderHeight));
}

void CScopeFrame::SetRulerPosition(double resolution)
{
    for (CScopeRuler* r : {m_hRuler, m_vRuler}) {
        r->SetResolution(resolution);
        r->Repaint();
    }
}

void CScopeFrame::SetRulerOrigin(POINT origin)
{
    for (CScopeRuler* r : {m_hRuler, m_vRuler}) r->SetOrigin(origin);
}

void CScopeFrame::ShowFrameSlider(int count)
{
    if (!m_slider) return;
    // Positions count from 1, which OnSliderEvent takes off again. A count of 0 still gives a
    // valid range, 1 to 1.
    m_slider->SetRange(1, std::max(1, count));
    m_slider->Show();
    // Showing the slider moves nothing by itself; the view has to give up its bottom strip.
    RecalcLayout();
}

void CScopeFrame::OnChildCreated(const ChildCreated&)
{
    m_created = true;
    m_hRuler->Repaint();
    m_vRuler->Repaint();
    m_view->Refresh();
}

void CScopeFrame::OnCloseFrame(const CloseFrame&)
{
    // Set before Destroy, so that a close event arriving afterwards asks nothing and is not
    // vetoed.
    m_closing = true;
    Destroy();
}

void CScopeFrame::OnRulerMessage(const RulerScroll&)
{
    // Forwarded to both rulers once they draw; they keep nothing of it yet.
}

void CScopeFrame::OnRulerCursor(const RulerCursor& cursor)
{
    const int sx = cursor.x, sy = cursor.y;
    for (CScopeRuler* r : {m_hRuler, m_vRuler}) {
        // A point off the picture hides the marker.
        if (sx != 0 && sy > 0) {
            // The message carries screen coordinates, and each ruler converts them to its own
            // client area.
            const wxPoint c = r->ScreenToClient(wxPoint(sx, sy));
            r->SetCursorPoint(POINT{c.x, c.y});
        } else {
            r->SetCursorPoint(POINT{-1, -1});
        }
        r->Refresh();
    }
}

void CScopeFrame::OnSettingsChanged(const SettingsChanged&)
{
    Refresh();
    m_vRuler->Repaint();
    m_view->Refresh(false);
}

void CScopeFrame::OnLayerEvent(const LayerUnitEvent& event)
{
    m_hRuler->Repaint();
    m_vRuler->Repaint();
    m_view->Refresh(false);
    if (IsLiveMode(m_mode)) UpdateLiveScale();
    // Only a change of the current unit goes on to the counting; other layer events end with the
    // repaint and the live scale.
    if (event.code == LayerEventCurrentUnitChanged) {
        CountUnitChanged(m_view);
        TheViewCountingHost->CountUnitChanged(m_view);
    }
}

void CScopeFrame::OnRulerScale(const RulerScale& scale)
{
    for (CScopeRuler* r : {m_hRuler, m_vRuler}) {
        r->SetScale(scale.numerator, scale.denominator);
        r->Repaint();
    }
    // The zoom box shows the active window's zoom only.
    if (IsActiveChild()) TheAppHost->SetZoomText(scale.numerator, scale.denominator);
}

// True lets the frame close. A locked file refuses at once, before any question about saving;
// otherwise QuerySaveModified decides.
bool CScopeFrame::CloseAsked()
{
    if (m_view->Document().FileLocked()) {
        ui::MessageBoxKey(this, "ids_filelock", MB_ICONERROR);
        return false;
    }
    return m_view->QuerySaveModified();
}

void CScopeFrame::OnCloseEvent(wxCloseEvent& event)
{
    // The question is put only where a "no" can be honoured: not once closing has begun, and not
    // when the toolkit forbids a veto.
    if (!m_closing && event.CanVeto() && !CloseAsked()) {
        event.Veto();
        return;
    }
    m_closing = true;
    // Skipping passes the event to the toolkit's own close handler, which takes the frame down.
    event.Skip();
}

void CScopeFrame::OnSizeEvent(wxSizeEvent& event)
{
    event.Skip();
    RecalcLayout();
}

void CScopeFrame::OnActivateEvent(wxActivateEvent& event)
{
    event.Skip();
    // Gaining and losing activation are both reported, as 1 and 0, but the view is told only of
    // gaining it.
    if (wxWindow* main = TheAppHost->MainWindow())
        ui::Post(main, FrameActive{ActiveStatusMode(), event.GetActive() ? 1 : 0});
    if (event.GetActive()) m_view->OnActivated();
}

void CScopeFrame::OnSliderEvent(wxCommandEvent& event)
{
    // Slider position 1 is frame 0. Mode 2 shares this handler's binding but is served by its
    // scroll events.
    if (m_mode == 3) m_view->ShowSerFrame(event.GetInt() - 1);
}

// An event whose object is the view has been through the view already, so it is not offered there
// again. ProcessWindowEventLocally keeps the rest from climbing back up to this frame, which would
// loop.
void CScopeFrame::OnCommandEvent(wxCommandEvent& event)
{
    // The view first; the frame's own routing only for what it leaves.
    if (event.GetEventObject() != m_view && m_view->ProcessWindowEventLocally(event)) return;
    // The view skipped it. What the frame handles below must not go on to the main frame,
    // which would hand it back to the active frame a second time.
    event.Skip(false);
    // In a live frame the command ends here even when CanCapture refuses, so it never reaches the
    // main frame.
    if (event.GetId() == cmd::CaptureImage && IsLiveMode(m_mode)) {
        if (CanCapture()) Capture();
        return;
    }
    if (IsLiveMode(m_mode) && m_liveSeries.RunSeriesCommand(event.GetId())) return;
    if (event.GetId() == ShellCommandId(cmd::FileClose)) {
        // Goes through OnCloseEvent, so the lock check and the save question still apply.
        Close();
        return;
    }
    // Marks the event as unhandled again, undoing the Skip(false) above, so the main frame gets
    // its turn.
    event.Skip();
}

void CScopeFrame::OnUpdateEvent(wxUpdateUIEvent& event)
{
    // Answered ahead of the view with the same CanCapture test that guards the command, so the
    // item is enabled just when capturing would run.
    if (event.GetId() == cmd::CaptureImage && IsLiveMode(m_mode)) {
        event.Enable(CanCapture());
        return;
    }
    // From here the order is that of OnCommandEvent: view, then series, then whatever lies above
    // the frame.
    if (event.GetEventObject() != m_view && m_view->ProcessWindowEventLocally(event)) return;
    event.Skip(false);
    if (IsLiveMode(m_mode) && m_liveSeries.UpdateSeriesCommand(event)) return;
    event.Skip();
}

CVideoFrame::CVideoFrame(int mode) : CScopeFrame(mode)
{
    // Any process can offer the view-drag format; only a word it cannot know names us.
    std::random_device random;
    // A draw of 0 is repeated, so the token is never 0.
    do m_dragToken = static_cast<std::uint32_t>(random());
    while (!m_dragToken);
    // The message only says which part changed; the current values are fetched here and handed to
    // the session. Without a session nothing is done.
    ui::BindMessage<MarkerChanged>(this, [this](const MarkerChanged& changed) {
        StrovidSession* session = m_session.session;
        if (!session) return;
        if (changed.part == 1) {
            const MarkerGeometry geometry = marker_get_markergeo();
            strovid_set_markergeo(session, &geometry);
        } else if (changed.part == 2) {
            const MarkerTextSettings texts = marker_get_markertxt();
            strovid_set_markertxt(session, &texts);
        }
    });
    Bind(
        ui::wxEVT_WMU,
        [this](ui::MessageEvent& e) {
            // The finished count travels in WPARAM and the total in LPARAM. The session is queried
            // only when the total is 0; for other totals the last argument is false.
            e.SetResult(0);
            const auto done = static_cast<unsigned>(e.GetWParam()), total = static_cast<unsigned>(e.GetLParam());
            TheCameraSideBar->OnCorrectionProgress(done, total, total == 0 && strovid_has_dfc(m_session.session) != 0);
        },
        static_cast<int>(WMU_CORRECTION_PROGRESS));
    BindCameraCommands();
    ResetLiveGeometry();
    // Comes last, once the bindings and the geometry are in place; the destructor withdraws it.
    TheViewCameraHost->SetActiveCameraFrame(this);
}

CVideoFrame::~CVideoFrame()
{
    // A view shown full screen comes home first: it goes with this frame.
    if (m_view) {
        m_view->FullScreen().Leave();
        m_view->ToolWindows().DestroyAll();
    }
    // The session ends while the view it draws into still exists.
    CloseSession();
    TheViewCameraHost->SetActiveCameraFrame(nullptr);
}

CScopeFrame* MakeChildFrame(wxAuiMDIParentFrame* parent, ChildFrameKind kind)
{
    if (!parent) return nullptr;
    CScopeFrame* frame = nullptr;
    switch (kind) {
    case ChildFrameKind::Image:
        frame = new CImageFrame;
        break;
    case ChildFrameKind::Video:
        frame = new CVideoFrame;
        break;
    case ChildFrameKind::Playback:
        frame = new CPlaybackFrame;
        break;
    case ChildFrameKind::Ser:
        frame = new CSerFrame;
        break;
    }
    if (!frame) return nullptr;
    if (!frame->Create(parent)) {
        // With a window in existence the toolkit has to take the frame down through Destroy.
        // Without one, Create has already deleted the view and rulers, and a plain delete is
        // enough.
        if (frame->GetHandle())
            frame->Destroy();
        else
            delete frame;
        return nullptr;
    }
    return frame;
}

// Returns the zoom as numerator and denominator: one step for each axis, then the smaller of the
// two. No step exceeds 1:1, so a small picture is not enlarged, and a room without area gives 1:1.
std::pair<int, int> ComputeInitialZoomForRoom(int roomWidth, int roomHeight, int width, int height, bool roundingLadder,
                                              bool allowTenth)
{
    if (roomWidth <= 0 || roomHeight <= 0) return {1, 1};
    // a is the picture's length and b the room's, in 64 bits so that products such as 20 * b
    // cannot overflow.
    auto ladder = [&](std::int64_t a, std::int64_t b) -> std::pair<int, int> {
        if (allowTenth) {
            // 30000 in a room of 1000 gives 1:20 and 15000 gives 1:10. From 5 to 10 times the
            // room, the ladders below still end at 1:5.
            if (20 * b < a) return {1, 20};
            if (10 * b < a) return {1, 10};
        }
        if (!roundingLadder) {
            if (b >= a) return {1, 1};
            static const std::pair<int, int> steps[] = {{9, 10}, {4, 5},  {3, 4}, {7, 10}, {2, 3}, {6, 10},
                                                        {1, 2},  {4, 10}, {1, 3}, {3, 10}, {1, 4}};
            // Takes the largest step that fits: 1000 in 330 passes over 1/3 (333) and settles on
            // 3/10 (300).
            for (const auto& s : steps)
                if (a * s.first / s.second <= b) return s;
            return {1, 5};
        }
        // This ladder rounds up to the next step instead, so the picture may overrun a little: for
        // 1000 in 330, 3 * 330 = 990 is below 1000 and 1/3 is taken, 333 long. 1000 in 960 fails
        // every test and stays at 1:1.
        if (5 * b < a) return {1, 5};
        if (4 * b < a) return {1, 4};
        if (10 * b < 3 * a) return {3, 10};
        if (3 * b < a) return {1, 3};
        if (10 * b < 4 * a) return {4, 10};
        if (2 * b < a) return {1, 2};
        if (10 * b < 6 * a) return {6, 10};
        if (3 * b < 2 * a) return {2, 3};
        if (10 * b < 7 * a) return {7, 10};
        if (4 * b < 3 * a) return {3, 4};
        if (5 * b < 4 * a) return {4, 5};
        if (10 * b < 9 * a) return {9, 10};
        return {1, 1};
    };
    // With 1/3 across and 3/10 down, 1 * 10 <= 3 * 3 is false, so 3/10 is returned.
    const auto x = ladder(width, roomWidth), y = ladder(height, roomHeight);
    // The smaller fraction (cross-multiplied).
    return static_cast<std::int64_t>(x.first) * y.second <= static_cast<std::int64_t>(y.first) * x.second ? x : y;
}

std::pair<int, int> ComputeInitialZoom(wxWindow* view, int width, int height, bool roundingLadder, bool allowTenth)
{
    wxSize room;
    // Two levels up: the view's parent is its frame, and the frame's parent is the area that holds
    // the tabs.
    wxWindow* client = view && view->GetParent() ? view->GetParent()->GetParent() : nullptr;
    if (client) room = client->GetSize();
    // Without a client area, or with one not yet sized, the first display's work area stands in.
    if (room.x <= 0 || room.y <= 0) room = wxDisplay(0u).GetClientArea().GetSize();
    room.x -= ScaleToDpi(28);
    wxWindow* top = view ? wxGetTopLevelParent(view) : nullptr;
    // A metric the platform lacks comes back as -1, which max turns into 0. Should the margins use
    // up the room, ComputeInitialZoomForRoom answers 1:1.
    room.y -= ScaleToDpi(28) + std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, top));
    return ComputeInitialZoomForRoom(room.x, room.y, width, height, roundingLadder, allowTenth);
}
