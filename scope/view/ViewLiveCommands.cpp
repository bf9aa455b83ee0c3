// The small commands of a live view: full screen, the grey-calibration and ST4 test windows.
#include <wx/display.h>
#include <wx/frame.h>

#include <algorithm>
#include <cmath>

#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "view/CameraSideBar.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewFullScreen.h"
#include "view/ViewHosts.h"
#include "view/ViewToolWindows.h"
#include "win/Profile.h"
#include "zarvix.h"
#include "zarvix_flags.h"

// Binds the view's full-screen, grey-calibration and ST4 commands, each to a handler that toggles
// it and one that greys it out when it cannot run, and carries them out. Full screen moves the
// view itself into a borderless frame and hides the main window; Enter stores the zoom and scroll
// position, and Leave puts them back after returning the view to its child frame. The two tool
// windows are held by pointer, which also tells whether the next toggle opens or closes one.
void CScopeView::BindLiveCommands()
{
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (m_fullScreen.Active())
                m_fullScreen.Leave();
            else
                m_fullScreen.Enter();
        },
        cmd::FullScreen);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            e.Enable(IsLiveMode(m_mode) && LiveSession());
            e.Check(m_fullScreen.Active());
        },
        cmd::FullScreen);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_tools.ToggleGreyCalibration(); }, cmd::GrayCalibration);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            StrovidSession* s = LiveSession();
            e.Enable(m_tools.GreyCalibration() || (s && (strovid_fpreviewing(s) || strovid_fcapturing(s))));
        },
        cmd::GrayCalibration);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_tools.ToggleSt4Dialog(); }, cmd::St4Test);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            bool st4 = false;
            // The model record is cast and read only for a camera session, as other session kinds
            // need not have one behind that pointer.
            if (m_mode == ViewModeLive && m_frame && m_frame->SessionKind() == SessionKindCamera) {
                const auto* record = reinterpret_cast<const ModelRecord*>(m_frame->Session().modelRecord);
                st4 = (record->flags & FLAG_ST4) != 0;
            }
            e.Enable(st4);
        },
        cmd::St4Test);
    // A double click leaves full screen; otherwise it is the view's as usual.
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        // Deferred until the mouse event is done, because Leave reparents this view and destroys
        // the frame it is in.
        if (m_fullScreen.Active())
            CallAfter([this] { m_fullScreen.Leave(); });
        else
            e.Skip();
    });
}

void CViewFullScreen::Enter()
{
    if (Active() || !IsLiveMode(m_view.Mode()) || !m_view.LiveSession()) return;
    AppHost& host = *TheAppHost;
    // The flag belongs to the whole application, so a second view cannot enter while another is
    // full screen.
    if (host.FullScreenMode()) return;
    CCalibrationLine& calibration = m_view.Calibration();
    if (calibration.Dialog() && !calibration.Dialog()->IsBusy()) calibration.CloseDialog();
    m_view.ToolWindows().Close();
    const auto [liveDen, liveNum] = m_view.Live().RememberedLiveZoom();
    // A remembered part of 0 means none is stored and the current zoom counts; the floor of 1
    // keeps 0 out of the later zoom division. Read before FitZoom below replaces the zoom.
    m_zoomDen = std::max(1, liveDen ? liveDen : m_view.ZoomDenominator());
    m_zoomNum = std::max(1, liveNum ? liveNum : m_view.ZoomNumerator());
    m_scroll = m_view.ScrollPosition();
    host.SetFullScreenMode(true);
    wxWindow* main = host.MainWindow();
    // The display that holds most of the main window; the first one without it.
    int display = main ? wxDisplay::GetFromWindow(main) : wxNOT_FOUND;
    if (display == wxNOT_FOUND) display = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetGeometry();
    auto* frame = new wxFrame(nullptr, wxID_ANY, m_view.GetName(), area.GetPosition(), area.GetSize(),
                              wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    frame->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // Queued on the view and not on the frame, since Leave destroys the frame whose handler is
        // running.
        if (e.GetKeyCode() == WXK_ESCAPE)
            m_view.CallAfter([this] { Leave(); });
        else
            e.Skip();
    });
    m_frame = frame;
    // The fitted zoom scrolls to the origin anyway. Scrolled there here, before the move: moved
    // out of its frame, GTK's scrolled window has no scroll indicators, and a scroll position
    // changed by the new size fades in indicators it does not have (a critical each).
    m_view.Scroll(0, 0);
    m_view.Reparent(frame);
    m_view.SetSize(frame->GetClientSize());
    frame->Show();
    if (main) main->Hide();
    // Fitted only now, when the view has the size of the full-screen frame.
    m_view.FitZoom(-3);
    m_view.SetFocus();
}

void CViewFullScreen::Leave()
{
    // Escape and a double click can each queue a Leave; the second finds no frame and does
    // nothing.
    if (!m_frame) return;
    AppHost& host = *TheAppHost;
    host.SetFullScreenMode(false);
    wxWindow* frame = m_frame;
    m_frame = nullptr;
    CScopeFrame* child = m_view.Frame();
    // The view must move out before Destroy, which would delete it along with the frame's other
    // children.
    if (child) m_view.Reparent(child);
    frame->Destroy();
    if (child) child->RecalcLayout();
    // Zoom before scroll position: the saved position was taken at this zoom and fits only its
    // picture size.
    m_view.Live().SetLiveZoom(m_zoomDen, m_zoomNum, false);
    m_view.ScrollToPosition(m_scroll);
    if (!AstronomyMode) {
        m_view.MoveOrigin();
        m_view.Document().Layers().redraw = 1;
    }
    if (wxWindow* main = host.MainWindow()) {
        main->Show();
        main->Update();
    }
}

void CViewToolWindows::ToggleGreyCalibration()
{
    StrovidSession* session = m_view.LiveSession();
    if (!session) return;
    if (m_grey) {
        GreyCalibrationWindow* window = m_grey;
        m_grey = nullptr;
        window->Destroy();
        return;
    }
    Close();
    const float* grey = m_view.CameraAreas().GreyRect();
    const RECT rect{static_cast<LONG>(grey[0]), static_cast<LONG>(grey[1]), static_cast<LONG>(grey[2]),
                    static_cast<LONG>(grey[3])};
    m_grey = TheCameraSideBar->CreateGreyCalibrationDialog(rect, session, &m_view);
    m_view.Refresh(false);
}

void CViewToolWindows::ToggleSt4Dialog()
{
    if (m_st4) {
        // A busy window stays open and the command does nothing.
        if (m_st4->IsBusy()) return;
        St4Window* window = m_st4;
        m_st4 = nullptr;
        window->Destroy();
        return;
    }
    int duration = static_cast<int>(TheAppHost->Profile().GetProfileInt(L"Settings", L"St4DlgDuration", 2000));
    // A stored 50 becomes 100 and a stored 90000 becomes 60000.
    duration = std::clamp(duration, 100, 60000);
    m_st4 = TheViewCameraHost->St4Dialog(m_view.LiveSession(), &m_view, duration);
}
