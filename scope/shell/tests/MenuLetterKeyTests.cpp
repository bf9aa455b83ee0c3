// The main menu's letter accelerators typed into the image windows, through the X server as a
// user types them: GTK gives such a letter to the focused window's input method, not to the
// frame's accelerators, so these keys did nothing while a picture had the focus.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/uiaction.h>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "compose/StitchView.h"
#include "dialogs/PreferencesSheet.h"
#include "shell/MainStatus.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"

using namespace shelltest;

// Shift+T over the live view starts live stitching and, typed in the stitch window, stops it
// and keeps the picture; the pointer over the running stitch reads its position (the running
// canvas has no pixels of the view's own to read); Shift+P opens the preferences.
TEST_F(LiveRoad, MenuLetterKeysRunTheirCommandsFromTheImageWindows)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    wxUIActionSimulator sim;
    const auto focus = [&](wxWindow* w) {
        sim.MouseMove(w->GetScreenRect().GetPosition() + wxPoint(40, 40));
        w->SetFocus();
        return ui::test::PumpUntil([&] { return w->HasFocus(); }, 3000);
    };
    ASSERT_TRUE(focus(frame->View()));
    sim.Char('T', wxMOD_SHIFT);
    ASSERT_TRUE(ui::test::PumpUntil([] { return LiveStitchRunning(); }, 10000)) << "Shift+T started no stitch";
    CStitchFrame* stitchFrame = CStitchFrame::Current();
    ASSERT_NE(stitchFrame, nullptr);
    CStitchView* stitch = stitchFrame->StitchView();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return stitch->ComposedFrames() > 0; }, 10000));

    ASSERT_TRUE(focus(stitch));
    main->Status().SetPaneText(179, L"");
    const wxRect r = stitch->GetScreenRect();
    sim.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
    EXPECT_TRUE(ui::test::PumpUntil([&] { return !main->Status().PaneText(179).empty(); }, 5000));
    EXPECT_EQ(main->Status().PaneText(179).find(L':'), std::wstring::npos) << main->Status().PaneText(179);

    sim.Char('T', wxMOD_SHIFT);
    EXPECT_TRUE(ui::test::PumpUntil([] { return !LiveStitchRunning(); }, 10000)) << "Shift+T did not stop it";
    EXPECT_TRUE(stitch->HasImage());

    int sheets = 0;
    ui::test::ScopedModalAnswer modal([&](wxDialog& dialog) {
        if (dynamic_cast<CPreferencesSheet*>(&dialog)) ++sheets;
        return static_cast<int>(wxID_CANCEL);
    });
    ASSERT_TRUE(focus(stitch));
    sim.Char('P', wxMOD_SHIFT);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return sheets == 1; }, 5000)) << "Shift+P opened no preferences";
    stitchFrame->Destroy();
    wxTheApp->ProcessIdle();
}
