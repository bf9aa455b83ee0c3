// The Word report and mosaic commands through the main frame: an image window with
// measurements, and the browser's selected images, become one filled .docx that reads back;
// mosaic pages open as image windows.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cmath>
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
#include "res/CommandIds.h"
#include "shell/AppCommands.h"
#include "shell/DialogHosts.h"
#include "shell/ThumbnailView.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewExternal.h"
#include "view/ViewHosts.h"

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
        StartShownRoad(run, main);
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
        CScopeView* view = OpenStillViews().back();
        CLayer* layer = view->Document().Layers().AddLayer(L"a");
        for (int i = 0; i < points; ++i) layer->AddShape(new Point(POINT{3 + i, 4 + i}));
        wxTheApp->ProcessPendingEvents();
        return view;
    }

    ScopedDataHome home{"wordreport"};
    OuterDoubles doubles;
    ScriptedViewHosts scripted{true};
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    mtest::ScopedLauncher launcher{&RecordReport};
};

TEST_F(ReportCommands, AnImageWithMeasurementsBecomesADocumentThatReadsBack)
{
    EXPECT_FALSE(Enabled(cmd::WordReport)) << "no image window";
    OpenWithPoints(2);
    ASSERT_TRUE(Enabled(cmd::WordReport));
    wxCommandEvent report(wxEVT_MENU, cmd::WordReport);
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
    EXPECT_FALSE(browser->CommandEnabled(cmd::WordReport)) << "nothing selected";
    browser->Command(cmd::SelectAll);
    ASSERT_TRUE(browser->CommandEnabled(cmd::WordReport));
    browser->Command(cmd::WordReport);
    ASSERT_EQ(Reports.size(), 1u);
    // The default template has one picture placeholder and one table: the first picture, and
    // every image's rows in the table.
    EXPECT_EQ(office::test::ReadPictures(Reports[0]).size(), 1u);
    const auto tables = office::test::ReadTables(Reports[0]);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].size(), 4u);
}

// No application opens what the exports write: both say where the kept file is, and that file
// reads back with the measurement.
TEST_F(ReportCommands, WithoutAnApplicationTheExportsNameTheKeptFile)
{
    CScopeView* view = OpenWithPoints(0);
    // A line drawn with the toolbar's Line tool over 48 x 36 pixels is 60 pixels long; at
    // 3000 pixels a metre that is 20 mm.
    wxToolBar* bar = main->GetToolBar();
    ASSERT_NE(bar->FindById(cmd::ToolArbitraryLine), nullptr);
    wxCommandEvent line(wxEVT_TOOL, cmd::ToolArbitraryLine);
    line.SetEventObject(bar);
    bar->ProcessWindowEvent(line);
    DragOverImage(view, {4, 6}, {52, 42});
    ASSERT_EQ(view->Document().Layers().GetShapeCount(), 1);
    view->Document().Layers().SetCalibration(3000);
    const int unit = CurrentUnit;
    SetCurrentUnit(3); // mm
    ShowUnits = 1;

    std::vector<std::string> kept;
    mtest::ScopedLauncher none([&](const std::string& path, bool) {
        kept.push_back(path);
        return false;
    });
    ui::test::ScopedMessageBoxAnswer box(IDOK);
    ASSERT_TRUE(Enabled(cmd::ExportToExcel));
    SendCommand(view->Frame(), cmd::ExportToExcel); // Layer > Export to Microsoft Excel (F3)
    ASSERT_EQ(kept.size(), 1u);
    Reports.push_back(kept[0]);
    ASSERT_EQ(box.Count(), 1);
    EXPECT_EQ(box.Last().flags & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_TRUE(box.Last().text.EndsWith("\n" + wxString::FromUTF8(kept[0]))) << box.Last().text;
    ASSERT_TRUE(std::filesystem::path(kept[0]).is_absolute());
    // The length is a number cell in the unit its caption names.
    const auto cells = office::test::ReadSheetCells(kept[0]);
    bool sawLength = false;
    for (const auto& [name, cell] : cells) {
        if (name.size() != 2 || name[1] != '2' || cell.type != "") continue;
        const auto caption = cells.find(name.substr(0, 1) + "1");
        ASSERT_NE(caption, cells.end()) << name;
        if (std::abs(std::stod(cell.text) - 20.0) < 1e-9) {
            sawLength = true;
            EXPECT_TRUE(caption->second.text.ends_with("(mm)")) << caption->second.text;
        }
    }
    EXPECT_TRUE(sawLength) << "a number cell holding 20 (mm)";

    // Microsoft Word Report (F10): the same, and the table holds the length's text.
    SendCommand(main, cmd::WordReport);
    ASSERT_EQ(kept.size(), 2u);
    Reports.push_back(kept[1]);
    ASSERT_EQ(box.Count(), 2);
    EXPECT_TRUE(box.Last().text.EndsWith("\n" + wxString::FromUTF8(kept[1]))) << box.Last().text;
    const auto tables = office::test::ReadTables(kept[1]);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].size(), 2u); // the header and the line
    EXPECT_NE(std::find(tables[0][1].begin(), tables[0][1].end(), "20.00"), tables[0][1].end());
    SetCurrentUnit(unit);
}

TEST_F(ReportCommands, MosaicPagesOpenAsImageWindows)
{
    OpenWithPoints(0);
    OpenWithPoints(0);
    const std::size_t before = OpenStillViews().size();
    ui::test::ScopedModalAnswer modal([](wxDialog& dialog) {
        auto* sheet = dynamic_cast<CMosaicSheet*>(&dialog);
        if (!sheet) return static_cast<int>(wxID_NONE);
        sheet->ImagePage()->Add(true);
        EXPECT_TRUE(sheet->Apply());
        EXPECT_TRUE(sheet->Apply()); // nothing pending: no second page
        return static_cast<int>(wxID_OK);
    });
    ASSERT_TRUE(Enabled(cmd::Mosaic));
    wxCommandEvent mosaic(wxEVT_MENU, cmd::Mosaic);
    main->ProcessWindowEvent(mosaic);
    ASSERT_EQ(modal.Count(), 1);
    wxTheApp->ProcessPendingEvents();
    const std::vector<CScopeView*> views = OpenStillViews();
    ASSERT_EQ(views.size(), before + 1);
    ConstPackedDib page = views.back()->Document().Image();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->biBitCount, 24);
    EXPECT_EQ(page->biWidth, MosaicApplicationValues().pageWidth);
    EXPECT_EQ(page->biHeight, MosaicApplicationValues().pageHeight);
}
