// Status panes as a user reads them: the unit pane of a live camera window names the unit its
// rulers count in, and the pixel pane holds the position and the three values of a 16-bit
// pixel far from the image's corner.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>

#include <wx/image.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "graviel/Graviel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "shell/BrowseData.h"
#include "shell/BrowseView.h"
#include "shell/FoldersPane.h"
#include "shell/MainStatus.h"
#include "shell/StatusBarEx.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"

using namespace shelltest;

namespace {

std::wstring UnitName(int unit)
{
    const char16_t* n = UnitTable[unit].name;
    return std::wstring(n, n + std::char_traits<char16_t>::length(n));
}

// A live picture without a magnification calibration is measured in pixels, whatever the
// chosen length unit: the unit pane of the live layout says so.
TEST_F(LiveRoad, TheLiveUnitPaneNamesTheUnitOfTheLiveRulers)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(main->Status().StatusMode(), 2);
    ASSERT_GE(main->Status().StatusBarEx()->IndexOf(cmd::UnitPane), 0)
        << "the live layout of microscope mode has the unit pane";
    const int before = CurrentUnit;
    for (int unit : {0, 3}) {
        SetCurrentUnit(unit);
        wxTheApp->ProcessIdle();
        EXPECT_EQ(main->Status().StatusBarEx()->PaneText(cmd::UnitPane), wxString(UnitName(0)))
            << "current unit " << unit;
    }
    SetCurrentUnit(before);
}

TEST(StatusPaneRoad, ThePixelPaneHoldsThePositionAndA16BitPixel)
{
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    TempFolder folder;
    // 800 x 600, 16 bits a channel: red 13348, green 23349, blue 33350 everywhere.
    PackedDib dib = DibAllocate(800, 600, 48);
    ASSERT_NE(dib, nullptr);
    for (int y = 0; y < 600; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(DibStoredRow(dib, y));
        for (int x = 0; x < 800; ++x) {
            row[3 * x] = 33350;
            row[3 * x + 1] = 23349;
            row[3 * x + 2] = 13348;
        }
    }
    const std::filesystem::path file = folder.path / "deep.tif";
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(file.wstring().c_str(), dib, &info));
    std::free(dib);
    auto* frame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(file.wstring()));
    ASSERT_NE(frame, nullptr);
    CScopeView* view = frame->View();
    ASSERT_NE(view->Document().Image(), nullptr);
    ASSERT_EQ(view->Document().Image()->biBitCount, 48);
    view->SetZoom(1, 2);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return main->Status().StatusMode() == 1; }, 5000)) << "no image layout";
    // The pointer over image pixel (754, 122), as the mouse reports it.
    RECT r;
    view->GetImageRect(r);
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition(wxPoint(r.left + 754 / 2, r.top + 122 / 2));
    move.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(move);
    CStatusBarEx* bar = main->Status().StatusBarEx();
    const wxString shown = bar->PaneText(179);
    EXPECT_EQ(shown, "754, 122: 13348, 23349, 33350");
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(bar->IndexOf(179), field));
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    EXPECT_LT(dc.GetTextExtent(shown).x, field.width) << "the pane cuts \"" << shown << "\"";
}

// The frame position pane belongs to a SER file's window: with another picture's window in
// front it is empty, and it comes back with the SER window.
TEST(StatusPaneRoad, TheFramePositionPaneFollowsTheWindowInFront)
{
    OuterDoubles doubles;
    RoadRun run(true);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    main->Show();
    TempFolder folder;
    // Three RGB frames of 16 x 8, 8 bits a sample, by the SER layout.
    std::string ser(178, '\0');
    std::memcpy(ser.data(), "LUCAM-RECORDER", 14);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) ser[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(18, 100);
    put(26, 16);
    put(30, 8);
    put(34, 8);
    put(38, 3);
    ser.append(3 * 16 * 8 * 3, '\x40');
    const std::filesystem::path serPath = folder.path / "three.ser";
    std::ofstream(serPath, std::ios::binary) << ser;
    const std::filesystem::path picture = folder.path / "other.tif";
    PackedDib dib = DibAllocate(16, 8, 24);
    ImageInfo info{};
    ASSERT_TRUE(Graviel_Save(picture.wstring().c_str(), dib, &info));
    std::free(dib);

    CStatusBarEx* bar = main->Status().StatusBarEx();
    const auto position = [&] { return bar->IndexOf(159) >= 0 ? bar->PaneText(159) : wxString("(no pane)"); };
    auto* serFrame = dynamic_cast<CScopeFrame*>(run.app->OpenFile(serPath.wstring()));
    ASSERT_NE(serFrame, nullptr);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return position() == "1 / 3"; }, 5000)) << position();
    ASSERT_NE(run.app->OpenFile(picture.wstring()), nullptr);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return position().empty(); }, 5000))
        << "another picture in front shows \"" << position() << "\"";
    serFrame->Activate();
    EXPECT_TRUE(ui::test::PumpUntil([&] { return position() == "1 / 3"; }, 5000)) << position();
}

// A live camera window with the file browser: the browser's start-up steps run as the
// program runs them.
class BrowserOverLiveRoad : public LiveRoad {
protected:
    void BeforeStart() override
    {
        setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
        UseProgramBrowserSteps();
    }
    void TearDown() override
    {
        LiveRoad::TearDown();
        StopThumbnailLoader();
        unsetenv("XDG_CACHE_HOME");
    }
    TempFolder cache, images;
};

// The browser opened with Browse over a live camera window: the status bar changes to the
// browser's three panes (the selected file, its place in the list, its image) and they name
// the file a user clicked, not the camera's.
TEST_F(BrowserOverLiveRoad, TheBrowserOverALiveWindowShowsItsOwnStatusPanes)
{
    wxImage wide(64, 48), tall(20, 30);
    wide.SetRGB(wxRect(0, 0, 64, 48), 200, 40, 40);
    tall.SetRGB(wxRect(0, 0, 20, 30), 40, 200, 40);
    ASSERT_TRUE(wide.SaveFile((images.path / "a-wide.bmp").string(), wxBITMAP_TYPE_BMP));
    ASSERT_TRUE(tall.SaveFile((images.path / "b-tall.bmp").string(), wxBITMAP_TYPE_BMP));
    ASSERT_NE(OpenCamera(), nullptr);
    ASSERT_EQ(main->Status().StatusMode(), 2);
    auto* folders = dynamic_cast<CFoldersPane*>(main->FindPane(22));
    ASSERT_NE(folders, nullptr);
    ASSERT_TRUE(folders->SelectFolder(images.path.wstring()));

    // View > Browse, as chosen from the menu.
    wxCommandEvent browse(wxEVT_MENU, cmd::Browse);
    browse.SetEventObject(main);
    main->ProcessWindowEvent(browse);
    ASSERT_NE(TheBrowseFrame, nullptr);
    CBrowseView* view = TheBrowseView;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([] { return BrowseList.size() == 2 && AllThumbnailsLoaded.load(); }, 60000))
        << BrowseList.size() << " files listed in \"" << wxString(BrowseFolder) << "\"";
    // A click on the second file (the list is sorted by name).
    const RECT cell = BrowseList[1]->largeRect;
    const wxPoint centre((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    view->LeftDown(centre, false);
    view->LeftUp(centre, false);
    ASSERT_EQ(CountSelectedBrowseItems(), 1);

    CStatusBarEx* bar = main->Status().StatusBarEx();
    const struct {
        int pane;
        const char* text;
    } expected[] = {
        {browsepane::Name, "b-tall.bmp"}, {browsepane::Count, "2/2"}, {browsepane::Image, "24 bpp  20 x 30"}};
    EXPECT_TRUE(ui::test::PumpUntil(
        [&] {
            for (const auto& e : expected)
                if (bar->IndexOf(e.pane) < 0 || bar->PaneText(e.pane) != e.text) return false;
            return true;
        },
        5000))
        << "status mode " << main->Status().StatusMode();
    for (const auto& e : expected) {
        ASSERT_GE(bar->IndexOf(e.pane), 0) << "the status bar has no pane " << e.pane;
        EXPECT_EQ(bar->PaneText(e.pane), e.text) << "pane " << e.pane;
    }
    for (int livePane : {140, 173, 147})
        EXPECT_LT(bar->IndexOf(livePane), 0) << "the live layout's pane " << livePane << " is still shown";
}

} // namespace
