// The camera commands a camera frame answers itself: broadcast, the capture device's own
// property dialogs and the watermark's placement.
#include <wx/utils.h>

#include "app/AppHost.h"
#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "res/CommandIds.h"
#include "strovid/Strovid.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

// Each command gets two handlers, one that acts and one that refreshes its menu item. Both fetch
// the session when they run rather than when they are bound, because it may be null by then, and
// each tests for that before using it.
void CScopeFrame::BindCameraCommands()
{
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            StrovidSession* s = m_session.session;
            if (!s) return;
            if (strovid_fbroadcasting(s)) {
                wxBusyCursor wait;
                strovid_stop_broadcast(s);
            } else {
                strovid_start_broadcast(s);
            }
            // The broadcast state is asked for again after the call, so flag 16 shows what was
            // reached and not what was requested.
            TheAppHost->SetCameraStateFlag(strovid_fbroadcasting(s) != 0, 16);
        },
        cmd::StartBroadcast);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            // Not while the frame records, captures on its timer or waits for a still.
            e.Enable(IsLiveCaptureReady());
            StrovidSession* s = m_session.session;
            e.SetText(lingrel_string(s && strovid_fbroadcasting(s) ? "ids_stopbroadcast" : "ids_startbroadcast"));
        },
        cmd::StartBroadcast);
    // The capture device's own property dialogs; a camera with an interface has its pane.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& e) {
            if (!m_session.session) return;
            AppHost& host = *TheAppHost;
            // Sessions of these two kinds have no device dialog here: the main window is told to
            // show pane 24, and strovid_dialog is not reached.
            if (m_session.kind == SessionKindCamera || m_session.kind == SessionKindNetwork) {
                if (host.MainWindow()) ui::Send(host.MainWindow(), ShowPane{24});
                return;
            }
            // The page is the command's distance from DeviceProperties, so DeviceProperties itself
            // is page 0. The update handler below computes it the same way.
            strovid_dialog(m_session.session, e.GetId() - cmd::DeviceProperties);
            host.SetCameraStateFlag(false, e.GetId() == cmd::DeviceProperties ? 32 : 256);
        },
        cmd::DeviceProperties, cmd::DeviceFormat);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            StrovidSession* s = m_session.session;
            const bool camera = m_session.kind == SessionKindCamera || m_session.kind == SessionKindNetwork;
            if (!s || camera || m_stillPending || m_liveSeries.AutoCaptureRunning()) {
                e.Enable(false);
                return;
            }
            const int page = e.GetId() - cmd::DeviceProperties;
            // strovid_fdialog is read as a bit mask with one bit per page: page 0 tests value 1,
            // page 1 tests value 2. Pages after the first are also greyed while a capture runs.
            e.Enable((strovid_fdialog(s) & (1 << page)) != 0 && (page == 0 || !strovid_fcapturing(s)));
        },
        cmd::DeviceProperties, cmd::DeviceFormat);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& e) {
            StrovidSession* s = m_session.session;
            if (!s) return;
            wxWindow* main = TheAppHost->MainWindow();
            switch (e.GetId()) {
            case cmd::MoveWatermarkTo:
                strovid_water_movedlg(s, main);
                break;
            case cmd::RotateWatermarkTo:
                strovid_water_rotatedlg(s, main);
                break;
            case cmd::MoveWatermarkToZero: {
                // A move by (0, 0) changes nothing and serves to read the offset, which is then
                // taken back. With an offset of (12, -5) the second call moves by (-12, 5).
                const POINT offset = strovid_water_move(s, 0, 0);
                strovid_water_move(s, -offset.x, -offset.y);
                break;
            }
            case cmd::RotateWatermarkToZero:
                // The same trick for the angle: the inner call turns by 0 to read it, the outer
                // one turns by its negative.
                strovid_water_rotate(s, -strovid_water_rotate(s, 0));
                break;
            default:
                break;
            }
        },
        cmd::RotateWatermarkTo, cmd::MoveWatermarkToZero);
    // One handler covers the whole id range. The two reset commands are greyed when there is
    // nothing to reset, and the rest need only a watermark that can be changed.
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            StrovidSession* s = m_session.session;
            const bool can = s && strovid_water_can(s);
            switch (e.GetId()) {
            case cmd::MoveWatermarkToZero: {
                // The offset is read only when the watermark can be changed; otherwise a zero
                // offset stands in and the item stays grey.
                const POINT offset = can ? strovid_water_move(s, 0, 0) : POINT{0, 0};
                e.Enable(can && (offset.x || offset.y));
                break;
            }
            case cmd::RotateWatermarkToZero:
                e.Enable(can && strovid_water_rotate(s, 0) != 0);
                break;
            default:
                e.Enable(can);
                break;
            }
        },
        cmd::RotateWatermarkTo, cmd::MoveWatermarkToZero);
}
