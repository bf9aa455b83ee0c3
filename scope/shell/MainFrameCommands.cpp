// The main frame's own commands: pane toggles, Browse, the dialogs of other modules, the
// close-all road and the camera window's activation.
#include <wx/aui/auibook.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

#include "app/AppMessages.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/MeasureExcel.h"
#include "measure/MeasureOptions.h"
#include "measure/MeasureSettings.h"
#include "res/CommandIds.h"
#include "shell/BrowseView.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "strovid/Strovid.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewExport.h"
#include "view/ViewFile.h"
#include "view/ViewHosts.h"

namespace {
// Pane toggles: command -> pane id.
const std::map<int, int> PaneToggles = {{cmd::ViewCameraPane, 21},    {cmd::ViewFoldersPane, 22},
                                        {cmd::ViewUndoPane, 23},      {cmd::ToolbarHistogramPane, 30},
                                        {cmd::ViewHistogramPane, 30}, {cmd::ViewMeasurementSheet, 10},
                                        {cmd::ViewLayerPane, 11},     {cmd::ViewMeasurementPane, 12}};

// Something a close would ask about: an image change, or in microscope mode layers worth
// keeping.
bool HasSomethingToSave(wxWindow* child)
{
    auto* frame = dynamic_cast<CScopeFrame*>(child);
    if (!frame || !frame->View() || IsLiveMode(frame->Mode())) return false;
    const CScopeView* view = frame->View();
    return (view->Document().Flags() & ViewFlagModified) || view->Document().HasLayerChanges();
}
// Export All to Excel works over the image views of modes 0 and 3 to 5, which must agree on
// being calibrated and on having a resolution, and hold shapes between them. The views with
// shapes, or none when the command is not available.
std::vector<CScopeView*> ViewsToExport()
{
    std::vector<CScopeView*> withShapes;
    int calibrated = -1, resolved = -1;
    for (CScopeView* view : OpenStillViews()) {
        const int mode = view->Mode();
        if (mode != ViewModeImage && (mode < ViewModeSer || mode > ViewModeEdf)) continue;
        const int c = view->Document().Layers().IsCalibrated() ? 1 : 0,
                  r = view->Document().Info().resolution > 0 ? 1 : 0;
        if ((calibrated >= 0 && c != calibrated) || (resolved >= 0 && r != resolved)) return {};
        calibrated = c;
        resolved = r;
        if (view->Document().Layers().GetShapeCount() > 0) withShapes.push_back(view);
    }
    return withShapes;
}

void ExportAllToExcel(wxWindow* parent)
{
    const std::vector<CScopeView*> views = ViewsToExport();
    if (views.empty()) return;
    const MeasureListColumnSet& columns = MeasureListColumns;
    if (std::none_of(std::begin(columns.visible), std::end(columns.visible), [](std::int32_t v) { return v != 0; }))
        return;
    ExportOptions options;
    if (!ChooseExportOptions(parent, options)) return;
    std::vector<const BITMAPINFOHEADER*> images;
    std::vector<Shape*> shapes;
    for (CScopeView* view : views) {
        if (PackedDib rendered = CViewExport(*view).RenderWithOverlays(nullptr, &options)) images.push_back(rendered);
        view->Document().Layers().CollectAllShapes(shapes);
    }
    ExportShapesToExcel(images, shapes, views.front()->Document().Layers().IsCalibrated());
    for (const BITMAPINFOHEADER* image : images) std::free(const_cast<BITMAPINFOHEADER*>(image));
}
} // namespace

void CMainFrame::BindCommands()
{
    for (const auto& [command, pane] : PaneToggles) {
        Bind(
            wxEVT_MENU, [this, pane = pane](wxCommandEvent&) { TogglePane(pane); }, command);
        Bind(
            wxEVT_UPDATE_UI, [this, pane = pane](wxUpdateUIEvent& e) { e.Check(FindPane(pane) && IsPaneShown(pane)); },
            command);
    }
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnBrowseCommand(); }, cmd::Browse);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::Browse);
    Bind(
        wxEVT_MENU, [](wxCommandEvent&) { ShowMeasureOptions(0); }, cmd::MeasurementOptions);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::MeasurementOptions);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { TheViewImageHost->AutoClippingDialog(this); }, cmd::AutoCorrection);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::AutoCorrection);
    // Activate Video Window.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (auto* frame = dynamic_cast<wxAuiMDIChildFrame*>(m_activeCameraFrame)) frame->Activate();
        },
        cmd::ActivateVideoWindow);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(m_activeCameraFrame != nullptr); },
        cmd::ActivateVideoWindow);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ExportAllToExcel(this); }, cmd::ExportAllToExcel);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(!ViewsToExport().empty()); }, cmd::ExportAllToExcel);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { CloseFrames(nullptr); }, cmd::CloseAll);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(GetNotebook() && GetNotebook()->GetPageCount() > 0); },
        cmd::CloseAll);
    // New horizontal (groups one above the other) and vertical (side by side) tab groups take
    // the active window out of a group that has more than one.
    for (int id : {cmd::NewHorizontalTabGroup, cmd::NewVerticalTabGroup}) {
        Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& e) {
                wxAuiNotebook* notebook = GetNotebook();
                if (!notebook || notebook->GetPageCount() < 2) return;
                wxAuiTabCtrl* group = notebook->GetActiveTabCtrl();
                const int page = notebook->GetSelection();
                if (!group || group->GetPageCount() < 2 || page == wxNOT_FOUND) return;
                notebook->Split(static_cast<std::size_t>(page),
                                e.GetId() == cmd::NewHorizontalTabGroup ? wxBOTTOM : wxRIGHT);
            },
            id);
        Bind(
            wxEVT_UPDATE_UI,
            [this](wxUpdateUIEvent& e) {
                wxAuiNotebook* notebook = GetNotebook();
                wxAuiTabCtrl* group = notebook && notebook->GetPageCount() > 1 ? notebook->GetActiveTabCtrl() : nullptr;
                e.Enable(group && group->GetPageCount() > 1);
            },
            id);
    }
    // Diagnose: the capture layer's dialog over the camera window's session, if any.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
            strovid_diagnose(frame ? frame->SessionHandle() : nullptr, GetSafeHwnd());
        },
        cmd::Diagnose);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, cmd::Diagnose);
    ui::BindMessage<UpdateUi>(this, [this](const UpdateUi&) { UpdateWindowUI(wxUPDATE_UI_RECURSE); });
    ui::BindMessage<OpenImageDib>(this, [](const OpenImageDib& message) {
        // The new window owns the image.
        if (message.image) OpenImageWindow(message.image.release(), 0, nullptr, 0);
    });
    ui::BindMessage<CloseOtherFrames>(this, [this](const CloseOtherFrames& message) { CloseFrames(message.except); });
}

void CMainFrame::TogglePane(int id)
{
    wxWindow* pane = FindPane(id);
    if (!pane) return;
    if (IsPaneShown(id)) {
        if (pane->GetParent() == m_tabbedPane) {
            // A tab leaves the group and waits, hidden, until it is shown again.
            const int page = m_tabbedPane->GetPageIndex(pane);
            m_parkedPages[id] = {pane, m_tabbedPane->GetPageText(static_cast<std::size_t>(page))};
            m_tabbedPane->RemovePage(static_cast<std::size_t>(page));
            pane->Hide();
            if (!m_tabbedPane->GetPageCount()) m_dockManager.GetPane(m_tabbedPane).Hide();
        } else {
            m_dockManager.GetPane(pane).Hide();
        }
        m_dockManager.Update();
        return;
    }
    const auto parked = m_parkedPages.find(id);
    if (parked != m_parkedPages.end()) {
        m_dockManager.GetPane(m_tabbedPane).Show();
        m_tabbedPane->AddPage(pane, parked->second.second, true);
        m_parkedPages.erase(parked);
    }
    ui::Send(this, ShowPane{id});
}

void CMainFrame::OnBrowseCommand()
{
    if (m_fullScreen) return;
    ShowBrowseFrame();
    if (m_app.AutoFoldersPane() && !IsPaneShown(22)) ui::Send(this, ShowPane{22});
}

void CMainFrame::CloseFrames(wxWindow* except)
{
    std::vector<wxWindow*> handled;
    for (;;) {
        // The children front to back: the active one first, then the tabs in order.
        std::vector<wxWindow*> children;
        if (wxWindow* active = GetActiveChild()) children.push_back(active);
        if (wxAuiNotebook* notebook = GetNotebook())
            for (std::size_t i = 0; i < notebook->GetPageCount(); ++i)
                if (std::find(children.begin(), children.end(), notebook->GetPage(i)) == children.end())
                    children.push_back(notebook->GetPage(i));
        std::erase_if(children, [&](wxWindow* w) {
            return w == except || std::find(handled.begin(), handled.end(), w) != handled.end();
        });
        if (children.empty()) return;
        std::vector<wxWindow*> toSave;
        // A window asked to close is not asked again, whether it went or stayed.
        auto close = [&](wxWindow* child) {
            handled.push_back(child);
            child->Close();
        };
        for (wxWindow* child : children) {
            if (HasSomethingToSave(child))
                toSave.push_back(child);
            else
                close(child);
        }
        auto closeAll = [&] {
            for (wxWindow* child : toSave) close(child);
        };
        if (toSave.size() <= 1) {
            ProcessSaveAnswer = 0;
            closeAll();
            return;
        }
        const int answer = TheViewDialogHost->PromptSaveDialog(this);
        switch (answer) {
        case 1:
        case 2:
            // Yes and No answer for the first window only; the road then starts again.
            ProcessSaveAnswer = answer;
            close(toSave.front());
            ProcessSaveAnswer = 0;
            continue;
        case 4:
        case 5:
            ProcessSaveAnswer = answer;
            closeAll();
            ProcessSaveAnswer = 0;
            return;
        case 6: {
            std::vector<CScopeView*> views;
            for (wxWindow* child : toSave) views.push_back(static_cast<CScopeFrame*>(child)->View());
            const bool saved = SaveModifiedViews(views, BatchSaveFor::Closing);
            // Saved: every window closes without a question; otherwise those that still
            // have something to save stay.
            ProcessSaveAnswer = saved ? 5 : 0;
            for (wxWindow* child : toSave)
                if (saved || !HasSomethingToSave(child)) close(child);
            ProcessSaveAnswer = 0;
            return;
        }
        default:
            ProcessSaveAnswer = 0;
            return;
        }
    }
}
