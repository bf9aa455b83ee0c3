// Texts that must show whole where the user reads them outside the dialogs the command walk
// measures: the side bar's tabs with each one in front, the live stitching layout's quality
// pane, and the live histogram group's level boxes at their largest level.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>

#include <memory>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "TextFit.h"
#include "app/AppMessages.h"
#include "camera/CameraHistogramDlg.h"
#include "shell/MainFrame.h"
#include "ui/DlgItems.h"

using namespace shelltest;

namespace {

class TextFitRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        run = std::make_unique<RoadRun>(false);
        ASSERT_TRUE(run->Start());
        main = run->app->MainFrame();
        ASSERT_NE(main, nullptr);
        main->Show();
        wxTheApp->ProcessPendingEvents();
    }
    void TearDown() override { run.reset(); }
    OuterDoubles doubles;
    ScriptedViewServices scripted{true};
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
    ::SendMessage(main, WMU_STITCH_FRAME_ACTIVE, 1, 0);
    main->SetStatusIcon(1);
    ASSERT_TRUE(main->StatusBarEx()->PaneIcon(151).IsOk());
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

} // namespace
