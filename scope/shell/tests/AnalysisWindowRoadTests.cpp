// The analysis module's windows opened through the application: the colour composite from
// the Process menu with its result window and the composite marks of the main frame's hub,
// the profile and 3-D plot of the view's commands, the divide and export-option slots.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ShellTestSupport.h"
#include "analysis/DialogColorComposite.h"
#include "analysis/ProfileDlg.h"
#include "analysis/SelectColorDlg.h"
#include "app/AppMessages.h"
#include "compose/ComposeEntries.h"
#include "res/CommandIds.h"
#include "shell/AnalysisWindows.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "ui/MessageBox.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewHosts.h"
#include "view/ViewInteraction.h"
#include "win/PackedDib.h"

using namespace shelltest;

namespace analysisroad {
// Palette entry i is grey level i, so a pixel's byte is also its brightness, and value should stay
// within 0 to 255. The result is one flat colour, which lets a test predict any pixel.
PackedDib GreyImage(int w, int h, int value)
{
    PackedDib dib = DibAllocate(w, h, 8, 256);
    for (int i = 0; i < 256; ++i) DibColorTable(dib)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    // The fill covers whole stored rows, padding included, so the stride is used and not the
    // width.
    std::memset(DibPixels(dib), value, DibRowStride(dib) * static_cast<std::size_t>(h));
    return dib;
}

// Sends the update event straight to the window and reads the handler's answer, so no menu has to
// be opened or refreshed first.
bool CommandEnabled(wxWindow* main, int id)
{
    wxUpdateUIEvent update(id);
    update.SetEventObject(main);
    main->ProcessWindowEvent(update);
    return update.GetEnabled();
}

// Runs the command's handler before returning. It does not ask whether the command is enabled;
// callers check that with CommandEnabled.
void Command(wxWindow* main, int id)
{
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(main);
    main->ProcessWindowEvent(e);
}

// Members are destroyed in reverse order, so doubles outlives run. main is borrowed from the
// running application and is not deleted here.
struct AnalysisRoad : ::testing::Test {
    OuterDoubles doubles;
    std::unique_ptr<RoadRun> run;
    CMainFrame* main = nullptr;
    void SetUp() override
    {
        UseProgramViewSteps();
        run = std::make_unique<RoadRun>(false);
        ASSERT_TRUE(run->Start());
        main = run->app->MainFrame();
        ASSERT_TRUE(main);
        UseProgramSteps(&ViewWindowsCalls::DestroyProfileDlg, &ViewWindowsCalls::DestroyColorComposite);
    }
    void TearDown() override
    {
        // The two tool windows go before the views they work on, and the idle pass then carries
        // out deletions that were put off.
        CDialogColorComposite::DestroyInstance();
        CProfileDlg::DestroyInstance();
        wxTheApp->ProcessIdle();
        // The list is read again on each round because destroying a view shortens it. Destroy only
        // queues the frame; without the idle pass the same view would stay last and the loop would
        // not end.
        while (!OpenStillViews().empty()) {
            CScopeView* view = OpenStillViews().back();
            view->Document().SetModified(false);
            view->Document().SetFileLocked(false);
            view->Frame()->Destroy();
            wxTheApp->ProcessIdle();
        }
        // These steps are not fixture members and would otherwise stay set after the test.
        Steps().windows.on.DestroyProfileDlg = nullptr;
        Steps().windows.on.DestroyColorComposite = nullptr;
    }
};
} // namespace analysisroad

using namespace analysisroad;

TEST_F(AnalysisRoad, CompositeResultWindowAndMarksThroughTheHub)
{
    // The two grey levels differ so that a pixel can tell which source was added, and their sum,
    // 300, exceeds what a byte holds.
    CScopeView* red = OpenImageWithInfo(GreyImage(16, 12, 200), nullptr, nullptr, 0, 0.5, 0, 0);
    CScopeView* green = OpenImageWithInfo(GreyImage(16, 12, 100), nullptr, nullptr, 0, 0.5, 0, 0);
    ASSERT_TRUE(red && green);
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(CommandEnabled(main, cmd::ColorComposite));
    Command(main, cmd::ColorComposite);
    CDialogColorComposite* d = CDialogColorComposite::Instance();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(red->Document().ComposeMark() && green->Document().ComposeMark());
    EXPECT_FALSE(CommandEnabled(main, cmd::ColorComposite));
    EXPECT_TRUE(TheViewImageHost->ColorCompositeOpen()) << "Edit Dye List greys";

    // Answers the colour chooser that OnAdd brings up, with pure red, so that no modal dialog
    // waits for a user. Any other dialog gets wxID_NONE.
    auto redChooser = std::make_unique<ui::test::ScopedModalAnswer>([](wxDialog& dialog) {
        auto* select = dynamic_cast<CDialogSelectColor*>(&dialog);
        if (!select) return static_cast<int>(wxID_NONE);
        select->m_crSelected = RGB(255, 0, 0);
        return static_cast<int>(wxID_OK);
    });
    d->m_nSource = 0;
    d->OnAdd();
    auto* result = dynamic_cast<CScopeView*>(d->m_Result.window);
    ASSERT_NE(result, nullptr) << "type 0 opened the result window";
    EXPECT_TRUE(result->Document().FileLocked());
    EXPECT_TRUE(result->Document().ComposeMark());
    ASSERT_EQ(result->Document().Image()->biBitCount, 24);
    // Views list the sources first; the composite's first channel is one of the two.
    const int shown = DibStoredRow(result->Document().Image(), 3)[3 * 5 + 2];
    EXPECT_TRUE(shown == 200 || shown == 100) << shown;
    // A 24-bit pixel is stored blue, green, red, so at column 5 byte 16 is green and byte 17 is
    // red. A source tinted pure red must leave green at 0.
    EXPECT_EQ(DibStoredRow(result->Document().Image(), 3)[3 * 5 + 1], 0);
    // Index 0 now has to mean the other source: 200 + 100 is capped at 255, while adding the 100
    // image twice would give only 200.
    d->m_nSource = 0;
    d->OnAdd();
    EXPECT_EQ(DibStoredRow(result->Document().Image(), 3)[3 * 5 + 2], 255) << "both channels, clamped";
    redChooser.reset();

    // Closing the composite clears every mark; the command works on them again.
    d->Destroy();
    // Destroy puts off the deletion of a top-level window until idle time, so the instance is
    // checked only after this call.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(CDialogColorComposite::Instance(), nullptr);
    // The loop also covers the result window, which was marked and locked above.
    for (CScopeView* v : OpenStillViews()) {
        EXPECT_FALSE(v->Document().ComposeMark());
        EXPECT_FALSE(v->Document().FileLocked());
    }
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(CommandEnabled(main, cmd::ColorComposite));
    ASSERT_TRUE(Steps().windows.on.DestroyColorComposite && Steps().windows.on.DestroyProfileDlg);
}

TEST_F(AnalysisRoad, ViewCommandsOpenTheProfileAndTheSlotsAnswer)
{
    CScopeView* view = OpenImageWithInfo(GreyImage(32, 16, 90), nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(view);
    ASSERT_TRUE(TheViewImageHost->ImageDialogKnows(cmd::Profile));
    ASSERT_TRUE(TheViewImageHost->ImageDialogKnows(cmd::SurfacePlot));
    EXPECT_TRUE(view->ImageCommands().ImageCommandEnabled(cmd::Profile));
    // Goes through the view's own command object, not through the main frame as the composite
    // does.
    view->ImageCommands().RunImageCommand(cmd::Profile);
    CProfileDlg* profile = CProfileDlg::Instance();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->BoundView(), view);
    EXPECT_TRUE(profile->IsShown());
    // Process > Profile is checked while the window shows, and no longer once it is closed.
    const auto checked = [&] {
        wxUpdateUIEvent update(cmd::Profile);
        update.SetEventObject(view);
        view->ProcessWindowEvent(update);
        // GetSetChecked tells whether a handler set the check state at all, so an unanswered event
        // does not count as checked.
        return update.GetSetChecked() && update.GetChecked();
    };
    EXPECT_TRUE(checked());
    // Close only hides the window: profile is still used two lines below, and the instance goes
    // away only with the destroy step.
    profile->Close();
    wxTheApp->ProcessPendingEvents();
    ASSERT_FALSE(profile->IsShown());
    EXPECT_FALSE(checked());
    Steps().windows.on.DestroyProfileDlg();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(CProfileDlg::Instance(), nullptr);
}
