// The main frame as the hub between the camera side bar, the capture layer, the child frames
// and the user: the status bar's layouts and clicks, and the messages that belong to no
// single feature.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/AppMessages.h"
#include "compose/StitchView.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "res/Icons.h"
#include "shell/MainDeviceWatch.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/MainToolbar.h"
#include "shell/ScopeApp.h"
#include "shell/ShellHelpers.h"
#include "shell/StatusBarEx.h"
#include "strovid/Strovid.h"
#include "ui/MessageBox.h"
#include "ui/ScreenDpi.h"
#include "ui/TypedMessages.h"
#include "view/CameraSideBar.h"
#include "view/ImageWindows.h"
#include "view/LiveGeometry.h"
#include "view/MenuTable.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/Heap.h"
#include "zarvix_interfaces.h"

namespace {

template <class Handler> void BindMessage(CMainFrame* frame, UINT message, Handler handler)
{
    frame->Bind(
        ui::wxEVT_WMU,
        [frame, handler](ui::MessageEvent& e) { e.SetResult((frame->*handler)(e.GetWParam(), e.GetLParam())); },
        static_cast<int>(message));
}

// Adapts a member function to the typed binding: the lambda captures the frame pointer and passes
// the handler's LRESULT back. `Kind` is named at the call, as in `BindMessage<FlipChanged>(this,
// &CMainFrame::OnFlipChanged)`, and must match the handler's parameter.
template <class Kind> void BindMessage(CMainFrame* frame, LRESULT (CMainFrame::*handler)(const Kind&))
{
    ui::BindMessage<Kind>(frame, [frame, handler](const Kind& message) { return (frame->*handler)(message); });
}
} // namespace

// The status bar must exist before this runs, because `StatusBarEx()` is dereferenced here to set
// its callbacks. The lambdas read `m_deviceWatch`, `m_toolbar` and `m_activeCameraFrame` only when
// a message arrives, so they see the values of that moment.
void CMainFrame::BindHub()
{
    ui::BindMessage<FrameActive>(this, [this](const FrameActive& active) {
        // While a child is being created its activation leaves the status layout alone.
        if (!m_creatingChild) m_status->ApplyStatusMode(active.mode, static_cast<WPARAM>(active.state));
    });
    ui::BindMessage<ChildClosed>(this, [this](const ChildClosed&) {
        // Only the last child's closing brings the idle layout back.
        if (!GetActiveChild() && !m_creatingChild) m_status->ShowIdleLayout();
    });
    ui::BindMessage<StatusBarMenu>(this,
                                   [this](const StatusBarMenu& message) { return m_status->OnStatusBarMenu(message); });
    ui::BindMessage<FramePosition>(this,
                                   [this](const FramePosition& position) { m_status->OnFramePosition(position); });
    ui::BindMessage<DeviceWatchEvent>(
        this, [this](const DeviceWatchEvent& event) { m_deviceWatch->OnDeviceEvent(event.added); });
    ui::BindMessage<ProcessError>(this, [this](const ProcessError& error) { OnProcessError(error); });
    BindMessage<PaneViewOption>(this, &CMainFrame::OnPaneViewOption);
    BindMessage<PaneCommand>(this, &CMainFrame::OnPaneCommand);
    BindMessage<RebuildCameraPane>(this, &CMainFrame::OnRebuildCameraPane);
    ui::BindMessage<MarkerChanged>(this, [this](const MarkerChanged& changed) { OnMarkerChanged(changed); });
    ui::BindMessage<HoldResultWindow>(
        this, [this](const HoldResultWindow& message) { return OnCloseFramesMessage(message); });
    BindMessage<FlipChanged>(this, &CMainFrame::OnFlipChanged);
    BindMessage<ResolutionChanged>(this, &CMainFrame::OnResolutionChanged);
    ui::BindMessage<EdfResult>(this, [this](const EdfResult& result) { OnEdfResult(result); });
    ui::BindMessage<UpdateReady>(this, [](const UpdateReady&) { TheUpdaterHost->BmUpdateCheck(); });
    // The toolbar's list is refilled first; the same change is then queued for the camera window,
    // if one is open.
    ui::BindMessage<CalibrationChanged>(this, [this](const CalibrationChanged& change) {
        m_toolbar->FillCalibrationCombo(change.table != 0);
        if (m_activeCameraFrame) ui::Post(m_activeCameraFrame, change);
    });
    // The application object receives this event, not the frame, so the binding sits on `wxTheApp`
    // and `UnbindHub` has to take it off.
    wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CMainFrame::CancelToolsOnDeactivation, this);
    // One handler serves these panes: the menu event's id is the pane's id and is passed on as it
    // came.
    for (int pane : {149, 154, 152, 158, cmd::UnitPane, cmd::CalibrationPane, 173, cmd::ReadoutPane})
        Bind(
            wxEVT_MENU, [this](wxCommandEvent& event) { m_status->OnPaneDoubleClick(event.GetId()); }, pane);
    // Skipping the event lets other idle handlers, including the toolkit's own, still run.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        m_status->UpdateFollowingPanes();
        event.Skip();
    });
    CStatusBarEx* bar = m_status->StatusBarEx();
    // `changed` is a set of bits tested one by one, so a single call can both announce a device
    // change and apply the demosaic method. The cast gives null when no camera window is open, and
    // the second step is then left out.
    bar->onFactoryDone = [this](int changed) {
        if (changed & FactoryDeviceListingChanged) PostMessage(WMU_DEVICES_CHANGED, 0, 0);
        if (changed & FactoryDemosaicChanged)
            if (auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame)) frame->ApplyDemosaicMethod();
    };
    bar->cameraLive = [this] {
        auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
        return frame && frame->SessionKind() == SessionKindCamera;
    };
}

void CMainFrame::UnbindHub()
{
    // The application object may be gone already at shutdown. Event type, method and sink must
    // equal those given to `Bind`, or nothing is removed.
    if (wxTheApp) wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CMainFrame::CancelToolsOnDeactivation, this);
}

// Queues a copy of the event, so the local object may go out of scope and the command runs only
// after the caller has returned to the event loop.
void CMainFrame::PostCommand(int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(event);
}

// ---- hub receivers ------------------------------------------------------------------

void CMainFrame::OnProcessError(const ProcessError& error)
{
    const int code = error.code;
    // Runs before the sign test, so a code of zero or above refreshes the interface too, just
    // without a message.
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
    if (code >= 0) return;
    // Only the texts of -9 and -8 name the path.
    const wxString given = code == -9 || code == -8 ? wxString(error.path) : wxString();
    switch (code) {
    case -11:
        // The loaded text is itself the format string and must keep one integer placeholder,
        // filled here with 512.
        ui::MessageBox(this, wxString::Format(ShellText("ids_maxedf"), 512));
        break;
    case -10:
        ui::MessageBox(this, ShellText("ids_watermarkdlg24bit"), wxString(), MB_OK | MB_ICONINFORMATION);
        break;
    case -9:
        ui::MessageBox(this, wxString::Format(ShellText("ids_imagesizenotsame"), given));
        break;
    case -8:
        ui::MessageBox(this, wxString::Format("%s: %s", ShellText("ids_erropenfile"), given), wxString(),
                       MB_OK | MB_ICONINFORMATION);
        break;
    case -4:
        ui::MessageBox(this, ShellText("ids_actioncanceld"), wxString(), MB_OK | MB_ICONWARNING);
        break;
    case -3:
        ShowOutOfMemoryMessage(this);
        break;
    // Any other negative code, such as -5, ends up with the generic text.
    default:
        ui::MessageBox(this, ShellText("ids_errgeneric"), wxString(), MB_OK | MB_ICONWARNING);
        break;
    }
}

LRESULT CMainFrame::OnPaneViewOption(const PaneViewOption& message)
{
    const int value = message.value;
    const int option = message.option;
    auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
    if (!frame || !frame->View()) return 0;
    CScopeView* view = frame->View();
    if (frame->SessionKind() == SessionKindCamera) {
        // Only options 0 to 3 are stored; with another number the view is still redrawn.
        if (option >= 0 && option <= 3) view->CameraAreas().SetOption(option, value);
        view->Refresh(false);
    } else if (frame->SessionKind() == SessionKindDevice && (frame->Session().fbs || frame->Session().nxpLevel)) {
        // A device session accepts option 1 alone, and only when `fbs` or `nxpLevel` is set.
        if (option == 1) view->CameraAreas().SetOption(1, value);
    }
    return 0;
}

LRESULT CMainFrame::OnPaneCommand(const PaneCommand& message)
{
    // Without a camera window the command is dropped, and the reply is 0 either way.
    if (m_activeCameraFrame) PostCommand(message.command);
    return 0;
}

LRESULT CMainFrame::OnRebuildCameraPane(const RebuildCameraPane&)
{
    TheCameraSideBar->RebuildGroups();
    TheCameraSideBar->OnGroupStateChanged();
    return 0;
}

void CMainFrame::OnMarkerChanged(const MarkerChanged& changed)
{
    if (m_activeCameraFrame) ui::Post(m_activeCameraFrame, changed);
}

// Operation 0 shows the record's image and locks its window, 1 releases that window, 2 releases
// every open still view. The reply is -1 only when operation 0 has no image or cannot copy or open
// it; a null record gives 0.
LRESULT CMainFrame::OnCloseFramesMessage(const HoldResultWindow& message)
{
    ResultWindowRecord* record = message.record;
    if (!record) return 0;
    const int operation = message.operation;
    // Looks the pointer up among the open views and never dereferences it, so a record whose
    // window has since closed yields null.
    auto viewOf = [](wxWindow* window) -> CScopeView* {
        for (CScopeView* v : OpenStillViews())
            if (v == window) return v;
        return nullptr;
    };
    switch (operation) {
    case 0: {
        if (!record->image) return -1;
        auto image = static_cast<ConstPackedDib>(record->image);
        CScopeView* view = viewOf(record->window);
        if (view) {
            // `_msize` supplies the length, so `record->image` must point to the start of a heap
            // block. The view gets this copy, not the record's block.
            PackedDib copy = CopyHeapBlock(image, _msize(const_cast<BITMAPINFOHEADER*>(image)));
            if (!copy) return -1;
            view->SetImage(copy, nullptr, 0);
        } else {
            view = OpenImageCopy(image, 0);
            if (!view) return -1;
        }
        view->SetResolution(record->resolution);
        // Written back so that the next operation 0 with this record updates the same window
        // instead of opening another.
        record->window = view;
        view->Document().SetFileLocked(true);
        view->Document().SetComposeMark(true);
        return 0;
    }
    case 1:
        // Nothing handles the close request there, so releasing only unlocks.
        if (CScopeView* view = viewOf(record->window)) {
            view->Document().SetFileLocked(false);
            view->Document().SetComposeMark(false);
        }
        return 0;
    case 2:
        // The composite went: every window may start a new one.
        for (CScopeView* v : OpenStillViews()) {
            v->Document().SetFileLocked(false);
            v->Document().SetComposeMark(false);
        }
        return 0;
    default:
        return 0;
    }
}

LRESULT CMainFrame::OnFlipChanged(const FlipChanged& message)
{
    const int flip = message.flip;
    auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
    if (!frame || !frame->View()) return 0;
    CScopeView* view = frame->View();
    view->CameraAreas().ReadCameraOverlays();
    // Only bit 0 of the flip value reaches the rectangle: 3 passes 1, 2 passes 0.
    if (frame->SessionKind() == SessionKindDevice && frame->Session().nxpLevel)
        view->CameraAreas().MirrorWhiteBalanceRect(flip & 1);
    view->Refresh(false);
    return 0;
}

LRESULT CMainFrame::OnResolutionChanged(const ResolutionChanged& message)
{
    const unsigned size = message.size;
    const int still = message.still ? 1 : 0;
    auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
    // The range test relies on the numeric order of the session kinds.
    if (!frame || frame->SessionKind() < SessionKindCamera || frame->SessionKind() > SessionKindDevice) return 0;
    StrovidSession* session = frame->SessionHandle();
    // The size is set before the still dimensions are read, so the comparison below sees the new
    // ones.
    strovid_set_esize(session, size, still);
    if (still) {
        int w = 0, h = 0;
        // The scale is recomputed only when the query succeeds and either side differs.
        // `LiveGeometry` is filled before `UpdateLiveScale` is called.
        if (strovid_stillimage_size(session, &w, &h) &&
            (w != LiveGeometry.stillWidth || h != LiveGeometry.stillHeight)) {
            LiveGeometry.stillWidth = w;
            LiveGeometry.stillHeight = h;
            frame->UpdateLiveScale();
        }
    }
    if (frame->View()) frame->View()->SetFocus();
    return 0;
}

void CMainFrame::OnEdfResult(const EdfResult& result)
{
    // The new window owns the image.
    if (result.image) OpenImageWindow(result.image.release(), 0, nullptr, 0);
}

void CMainFrame::CancelToolsOnDeactivation(wxActivateEvent& event)
{
    // The application lost the user: every window ends its half-done mouse action.
    if (!event.GetActive()) {
        // A `std::function`, because the lambda has to call itself by name. It walks the live
        // child lists, parent before children, so a `CancelTool` handler must not add or destroy
        // sibling windows. The main frame itself is not told.
        std::function<void(wxWindow*)> tell = [&](wxWindow* w) {
            for (wxWindow* child : w->GetChildren()) {
                ui::Send(child, CancelTool{});
                tell(child);
            }
        };
        tell(this);
    }
    event.Skip();
}
