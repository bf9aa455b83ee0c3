// Texts that must show whole where the user reads them outside the dialogs the command walk
// measures: the side bar's tabs with each one in front, the live stitching layout's quality
// pane, and the live histogram group's level boxes at their largest level.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "TextFit.h"
#include "app/AppMessages.h"
#include "camerapane/CameraBaseDlg.h"
#include "camerapane/CameraHistogramDlg.h"
#include "dialogs/PreferencesSheet.h"
#include "dialogs/TargetPage.h"
#include "res/CommandIds.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/MainStatus.h"
#include "shell/MainToolbar.h"
#include "shell/Preferences.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/PaneMenu.h"

using namespace shelltest;

namespace {

class TextFitRoad : public ::testing::Test {
protected:
    void SetUp() override { StartShownRoad(run, main); }
    void TearDown() override { run.reset(); }
    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
};

wxAuiTabCtrl* TabStrip(wxWindow* book)
{
    for (wxWindow* child : book->GetChildren())
        if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child)) return tabs;
    return nullptr;
}

// No tab hides behind the scroll arrows or past the strip's end, and the tab in front shows
// its name whole beside its icon, whichever tab is in front.
TEST_F(TextFitRoad, EverySideBarTabIsInViewAndTheFrontOneShowsItsName)
{
    wxAuiNotebook* book = main->TabbedPane();
    ASSERT_NE(book, nullptr);
    ASSERT_GE(book->GetPageCount(), 3u) << "camera, folders and undo/redo";
    for (size_t front = 0; front < book->GetPageCount(); ++front) {
        SCOPED_TRACE(book->GetPageText(front).ToStdString());
        book->SetSelection(front);
        wxTheApp->ProcessPendingEvents();
        TextFitCheck fit;
        fit.MeasureTabsAndPanes(main, "main frame");
        EXPECT_TRUE(fit.misfits.empty()) << fit.Report();

        wxAuiTabCtrl* tabs = TabStrip(book);
        ASSERT_NE(tabs, nullptr);
        const wxAuiNotebookPage& page = tabs->GetPage(tabs->GetActivePage());
        wxClientDC dc(tabs);
        dc.SetFont(tabs->GetFont().Bold());
        int extent = 0;
        tabs->GetArtProvider()->GetTabSize(dc, tabs, page.caption, page.bitmap, true, wxAUI_BUTTON_STATE_HIDDEN,
                                           &extent);
        EXPECT_GE(extent, dc.GetTextExtent(page.caption).x + page.bitmap.GetPreferredLogicalSizeFor(tabs).x)
            << "the front tab drops its name";
    }
}

// The live stitching layout's quality pane holds its word beside the tracking state's icon
// at the display's width.
TEST_F(TextFitRoad, TheStitchingQualityPaneHoldsItsWordBesideTheIcon)
{
    ui::Send(main, FrameActive{StatusModeStitch, 1});
    main->Status().SetStatusIcon(1);
    ASSERT_TRUE(main->Status().StatusBarEx()->PaneIcon(151).IsOk());
    TextFitCheck fit;
    fit.MeasureTabsAndPanes(main, "main frame");
    EXPECT_TRUE(fit.misfits.empty()) << fit.Report();
}

class HistogramTextFit : public LiveRoad {};

// The histogram group of a live camera: its level boxes hold the largest level, 255, and
// every label and button of the group its text.
TEST_F(HistogramTextFit, TheLevelBoxesHoldTheLargestLevelAndTheLabelsTheirWords)
{
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_NE(OpenCamera(), nullptr);
    wxWindow* right = GetDlgItem(main->CameraPane(), IDC_HIST_RIGHT);
    ASSERT_NE(right, nullptr);
    wxWindow* group = right->GetParent();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return GetDlgItemText(group, IDC_HIST_RIGHT) == "255"; }, 5000))
        << "the right level reads " << GetDlgItemText(group, IDC_HIST_RIGHT);
    TextFitCheck fit;
    fit.Measure(group, "histogram group");
    EXPECT_TRUE(fit.misfits.empty()) << fit.Report();
}

// The camera side bar of each simulated camera, in both modes, with every group unfolded:
// each caption and text line the pane draws, and every text of every group's controls, fits.
struct SideBarCase {
    bool astronomy;
    int camera; // which listed camera, in the order of the simulated list
};

class SideBarTextFit : public AloneRoad<LiveRoad>, public ::testing::WithParamInterface<SideBarCase> {
protected:
    SideBarTextFit() : AloneRoad<LiveRoad>(nullptr) {}
    bool Astronomy() const override { return GetParam().astronomy; }
    // The third, whose Bit Depth group sets two long labels side by side.
    const char* SimulatedCameras() const override { return "1146,8516,1071"; }
    void BeforeStart() override { UseProgramSteps(&SkinCalls::ApplySkin); }
};

TEST_P(SideBarTextFit, EveryTextOfEveryGroupFits)
{
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<int> cameras;
    const CaptureDeviceEntry* list = run->app->DeviceList();
    for (int i = 0; list && list[i].deviceId; ++i)
        if (list[i].kind == SessionKindCamera) cameras.push_back(i);
    ASSERT_GT(cameras.size(), static_cast<std::size_t>(GetParam().camera));
    main->OnDeviceCommand(cmd::DeviceFirst + cameras[GetParam().camera]);
    const std::wstring device = list[cameras[GetParam().camera]].deviceId;
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] {
            return CameraFrame() && CameraFrame()->Session().path && device == CameraFrame()->Session().path &&
                   CameraFrame()->View()->LiveFramesSeen() >= 3;
        },
        10000));
    CCameraPane* pane = UnfoldedSideBar();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->IsShownOnScreen());

    TextFitCheck fit;
    fit.MeasureTasks(pane, "camera side bar");
    for (CCameraBaseDlg* group : pane->ShownGroups()) fit.Measure(group, "camera side bar");
    EXPECT_TRUE(fit.misfits.empty()) << fit.Report();
}

INSTANTIATE_TEST_SUITE_P(BothModes, SideBarTextFit,
                         ::testing::Values(SideBarCase{false, 0}, SideBarCase{false, 1}, SideBarCase{false, 2},
                                           SideBarCase{true, 0}, SideBarCase{true, 1}, SideBarCase{true, 2}),
                         [](const auto& info) {
                             return std::string(info.param.astronomy ? "Astronomy" : "Plain") +
                                    (info.param.camera == 0   ? "First"
                                     : info.param.camera == 1 ? "Second"
                                                              : "Third");
                         });

// The preferences, opened from the camera side bar's Settings... with the camera open and
// every branch of the general page's option tree unfolded: the side bar groups' names among
// its items, and the metadata page's field names, each show whole.
class PreferencesTextFit : public LiveRoad, public ::testing::WithParamInterface<bool> {
protected:
    bool Astronomy() const override { return GetParam(); }
    // The metadata list start-up reads, whose fields the metadata page lists.
    void BeforeStart() override { UseProgramNamingSteps(); }
};

struct StepTimer : wxTimer {
    std::function<void()> step;
    void Notify() override { step(); }
};

TEST_P(PreferencesTextFit, EveryItemOfTheGeneralPageShowsWhole)
{
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_NE(OpenCamera(), nullptr);
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    CCameraPane* pane = main->CameraPane();
    std::unique_ptr<wxMenu> menu(pane->CreateOptionsMenu());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->FindItem(cmd::CameraPaneSettings), nullptr);
    TextFitCheck fit;
    int trees = 0;
    StepTimer stepper;
    stepper.step = [&] {
        CPreferencesSheet* sheet = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* s = dynamic_cast<CPreferencesSheet*>(w)) sheet = s;
        if (!sheet) return;
        std::function<void(wxWindow*)> unfold = [&](wxWindow* w) {
            if (auto* tree = dynamic_cast<wxTreeCtrl*>(w); tree && w->IsShownOnScreen()) {
                ++trees;
                tree->ExpandAll();
            }
            for (wxWindow* child : w->GetChildren()) unfold(child);
        };
        unfold(sheet);
        wxTheApp->ProcessPendingEvents();
        fit.Measure(sheet, sheet->GetTitle().ToStdString());
        sheet->EndModal(wxID_CANCEL);
    };
    stepper.StartOnce(20);
    pane->RunOptionsCommand(cmd::CameraPaneSettings);
    EXPECT_EQ(trees, 1) << "the general page's option tree is in front";
    EXPECT_TRUE(fit.misfits.empty()) << fit.Report();
}

INSTANTIATE_TEST_SUITE_P(BothModes, PreferencesTextFit, ::testing::Bool());

// The toolbar's target box shows every target whole: as the toolbar is built with the list,
// and after the Target page applied a list with a longer name.
TEST(TargetBoxTextFit, EveryTargetShowsWhole)
{
    OuterDoubles doubles;
    ScopedDataHome dataHome("target-box-data-");
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    ASSERT_NE(main, nullptr);
    main->Show();
    wxTheApp->ProcessPendingEvents();
    const auto measure = [&](const char* road) {
        wxChoice* box = main->Toolbar().TargetCombo();
        ASSERT_NE(box, nullptr);
        wxTheApp->ProcessPendingEvents();
        TextFitCheck fit;
        fit.Measure(box, road);
        EXPECT_TRUE(fit.misfits.empty()) << fit.Report();
    };
    run.app->SetTargets({L"Mars", L"M42 Orion"});
    main->Toolbar().ResetToolbar();
    measure("toolbar built with the list");
    wxFrame sheet(main, wxID_ANY, "sheet");
    auto* page = new CTargetPage(&sheet, run.app->Targets());
    page->AddName(L"NGC 2024 Flame Nebula");
    ASSERT_TRUE(page->OnApply());
    ASSERT_EQ(main->Toolbar().TargetCombo()->GetCount(), 4u);
    measure("list applied on the Target page");
}

} // namespace
