// The Word report and mosaic commands through the main frame: an image window with
// measurements, and the browser's selected images, become one filled .docx that reads back;
// mosaic pages open as image windows.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "dialogs/MosaicSheet.h"
#include "measure/Layer.h"
#include "measure/MeasureExport.h"
#include "measure/Point.h"
#include "measure/Units.h"
#include "measure/tests/LauncherDouble.h"
#include "office/testing/DocxFixture.h"
#include "office/testing/ReadBack.h"
#include "shell/AppCommands.h"
#include "shell/DialogHosts.h"
#include "shell/ThumbnailView.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "view/ViewExternal.h"
#include "view/ViewServices.h"

using namespace shelltest;

namespace {

std::vector<std::string> Reports;
bool RecordReport(const std::string& path, bool)
{
    Reports.push_back(path);
    return true;
}

} // namespace

class ReportCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reports.clear();
        // The label options are taken as stored, without their dialog.
        scripted.slots.ExportOptionsDialog = [](wxWindow*, int&, int&) { return true; };
        InstallReportTemplateHost();
        run = std::make_unique<RoadRun>(false);
        ASSERT_TRUE(run->Start());
        main = run->app->MainFrame();
        ASSERT_NE(main, nullptr);
        main->Show();
        wxTheApp->ProcessPendingEvents();
        // The user's default template, as the program restores it from the installed one.
        std::filesystem::path user;
        ASSERT_TRUE(GetAppDataFilePath(user, L".docx"));
        std::filesystem::copy_file(REPORT_TEMPLATE_FILE, user);
    }
    void TearDown() override
    {
        run.reset();
        for (const std::string& p : Reports) std::filesystem::remove(p);
    }
    bool Enabled(int id)
    {
        wxUpdateUIEvent update(id);
        update.SetEventObject(main);
        main->ProcessWindowEvent(update);
        return update.GetEnabled();
    }
    CScopeView* OpenWithPoints(int points)
    {
        EXPECT_NE(OpenImageWindow(DibAllocate(64, 48, 24), 0, nullptr, 0), 0);
        CScopeView* view = CScopeView::OpenStillViews().back();
        CLayer* layer = view->Layers().AddLayer(L"a");
        for (int i = 0; i < points; ++i) layer->AddShape(new Point(POINT{3 + i, 4 + i}));
        wxTheApp->ProcessPendingEvents();
        return view;
    }

    ScopedDataHome home{"wordreport"};
    OuterDoubles doubles;
    ScriptedViewServices scripted{true};
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    mtest::ScopedLauncher launcher{&RecordReport};
};

TEST_F(ReportCommands, AnImageWithMeasurementsBecomesADocumentThatReadsBack)
{
    EXPECT_FALSE(Enabled(viewcmd::WordReport)) << "no image window";
    OpenWithPoints(2);
    ASSERT_TRUE(Enabled(viewcmd::WordReport));
    wxCommandEvent report(wxEVT_MENU, viewcmd::WordReport);
    main->ProcessWindowEvent(report);
    ASSERT_EQ(Reports.size(), 1u);
    const std::string path = Reports[0];
    const std::vector<office::test::ReadPicture> pictures = office::test::ReadPictures(path);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0].target.starts_with("media/report"));
    EXPECT_EQ(pictures[0].cx * 48, pictures[0].cy * 64); // the image's aspect
    EXPECT_EQ(office::test::ReadZipEntry(path, "word/" + pictures[0].target).substr(1, 3), "PNG");
    const auto tables = office::test::ReadTables(path);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].size(), 3u); // the header and one row per point
    for (const auto& row : tables[0]) EXPECT_EQ(row.size(), tables[0][0].size());
    EXPECT_NE(tables[0][0][0], "{{MT}}");
}

TEST_F(ReportCommands, TheBrowsersSelectedImagesGoIntoOneReport)
{
    OpenWithPoints(1);
    OpenWithPoints(2);
    OpenWithPoints(0);
    ASSERT_TRUE(ShowThumbnailFrame(main));
    CThumbnailView* browser = TheThumbnailView;
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->Items().size(), 3u);
    EXPECT_FALSE(browser->CommandEnabled(thumbcmd::WordReport)) << "nothing selected";
    browser->Command(thumbcmd::SelectAll);
    ASSERT_TRUE(browser->CommandEnabled(thumbcmd::WordReport));
    browser->Command(thumbcmd::WordReport);
    ASSERT_EQ(Reports.size(), 1u);
    // The default template has one picture placeholder and one table: the first picture, and
    // every image's rows in the table.
    EXPECT_EQ(office::test::ReadPictures(Reports[0]).size(), 1u);
    const auto tables = office::test::ReadTables(Reports[0]);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].size(), 4u);
}

TEST_F(ReportCommands, MosaicPagesOpenAsImageWindows)
{
    OpenWithPoints(0);
    OpenWithPoints(0);
    const std::size_t before = CScopeView::OpenStillViews().size();
    ui::test::ScopedModalAnswer modal([](wxDialog& dialog) {
        auto* sheet = dynamic_cast<CMosaicSheet*>(&dialog);
        if (!sheet) return static_cast<int>(wxID_NONE);
        sheet->ImagePage()->Add(true);
        EXPECT_TRUE(sheet->Apply());
        EXPECT_TRUE(sheet->Apply()); // nothing pending: no second page
        return static_cast<int>(wxID_OK);
    });
    ASSERT_TRUE(Enabled(appcmd::Mosaic));
    wxCommandEvent mosaic(wxEVT_MENU, appcmd::Mosaic);
    main->ProcessWindowEvent(mosaic);
    ASSERT_EQ(modal.Count(), 1);
    wxTheApp->ProcessPendingEvents();
    const std::vector<CScopeView*> views = CScopeView::OpenStillViews();
    ASSERT_EQ(views.size(), before + 1);
    ConstPackedDib page = views.back()->Image();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->biBitCount, 24);
    EXPECT_EQ(page->biWidth, MosaicApplicationValues().pageWidth);
    EXPECT_EQ(page->biHeight, MosaicApplicationValues().pageHeight);
}
