// Status panes as a user reads them: the unit pane of a live camera window names the unit its
// rulers count in, and the pixel pane holds the position and the three values of a 16-bit
// pixel far from the image's corner.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>

#include <filesystem>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "graviel/Graviel.h"
#include "imageops/PackedDib.h"
#include "measure/Units.h"
#include "shell/StatusBarEx.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"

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
    ASSERT_EQ(main->StatusMode(), 2);
    ASSERT_GE(main->StatusBarEx()->IndexOf(31259), 0) << "the live layout of microscope mode has the unit pane";
    const int before = CurrentUnit;
    for (int unit : {0, 3}) {
        SetCurrentUnit(unit);
        wxTheApp->ProcessIdle();
        EXPECT_EQ(main->StatusBarEx()->PaneText(31259), wxString(UnitName(0))) << "current unit " << unit;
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
    ASSERT_NE(view->Image(), nullptr);
    ASSERT_EQ(view->Image()->biBitCount, 48);
    view->SetZoom(1, 2);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return main->StatusMode() == 1; }, 5000)) << "no image layout";
    // The pointer over image pixel (754, 122), as the mouse reports it.
    RECT r;
    view->GetImageRect(r);
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition(wxPoint(r.left + 754 / 2, r.top + 122 / 2));
    move.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(move);
    CStatusBarEx* bar = main->StatusBarEx();
    const wxString shown = bar->PaneText(179);
    EXPECT_EQ(shown, "754, 122: 13348, 23349, 33350");
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(bar->IndexOf(179), field));
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    EXPECT_LT(dc.GetTextExtent(shown).x, field.width) << "the pane cuts \"" << shown << "\"";
}

} // namespace
