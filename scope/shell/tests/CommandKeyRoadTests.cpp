// The function keys of the camera commands: which command each key runs in each mode, and F9
// pressed through the X server, as a user presses it over the live picture, starting and
// stopping a recording.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LiveRoadFixture.h"
#include "ShellTestSupport.h"
#include "dialogs/PreferencesSheet.h"
#include "res/CommandIds.h"
#include "shell/MainToolbar.h"
#include "strovid/Dialogs.h"
#include "strovid/Strovid.h"
#include "strovid/testing/DialogDouble.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"

using namespace shelltest;
namespace fs = std::filesystem;

namespace {

// The commands of the menu bar whose key is `key` (no modifier).
std::vector<int> CommandsOfKey(wxMenuBar* bar, int key)
{
    std::vector<int> found;
    std::vector<wxMenu*> menus;
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) menus.push_back(bar->GetMenu(i));
    while (!menus.empty()) {
        wxMenu* menu = menus.back();
        menus.pop_back();
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (wxMenu* sub = item->GetSubMenu()) {
                menus.push_back(sub);
                continue;
            }
            const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            if (accel && accel->GetFlags() == wxACCEL_NORMAL && accel->GetKeyCode() == key)
                found.push_back(item->GetId());
        }
    }
    return found;
}

class CommandKeys : public LiveRoad, public ::testing::WithParamInterface<bool> {
protected:
    bool Astronomy() const override { return GetParam(); }
};

// F8 a still, F9 recording. F7 and F10 each name two commands: the image view's (External
// Application, Word Report) and the camera's (Auto Capture, Batch Record). The view's list of keys
// comes first, so its command keeps the key wherever the mode has it: F7 External Application in
// both modes, F10 the Word report in microscope mode and, where there is no Word report
// (astronomy), the batch recording.
TEST_P(CommandKeys, EachFunctionKeyRunsOneCommandOfItsMode)
{
    const bool astronomy = GetParam();
    const struct {
        int key;
        int command;
    } keys[] = {{WXK_F7, cmd::ExternalApplication},
                {WXK_F8, cmd::CaptureImage},
                {WXK_F9, cmd::StartRecord},
                {WXK_F10, astronomy ? cmd::BatchRecord : cmd::WordReport}};
    wxMenuBar* bar = main->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    for (const auto& k : keys)
        EXPECT_EQ(CommandsOfKey(bar, k.key), std::vector<int>{k.command}) << "key F" << k.key - WXK_F1 + 1;
    // The keys stay on their items when a camera window's rules set the items' texts.
    ASSERT_NE(OpenCamera(), nullptr);
    wxTheApp->ProcessIdle();
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) bar->GetMenu(i)->UpdateUI(main);
    for (const auto& k : keys)
        EXPECT_EQ(CommandsOfKey(bar, k.key), std::vector<int>{k.command})
            << "key F" << k.key - WXK_F1 + 1 << " with a camera window";
}

// View > Actual Size over a live picture in either mode: offered once the capture layer has
// the frame source, and chosen it brings the live picture from 50% back to 100%.
TEST_P(CommandKeys, ActualSizeBringsTheLivePictureToFullSize)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return strovid_fsource(frame->SessionHandle()) != 0; }, 5000));
    auto choose = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(main);
        main->ProcessWindowEvent(event);
        wxTheApp->ProcessPendingEvents();
    };
    choose(cmd::Zoom50); // View > 50%
    ASSERT_EQ(LiveGeometry.zoomNumerator * 2, LiveGeometry.zoomDenominator);
    EXPECT_TRUE(Enabled(main, cmd::ActualSize));
    choose(cmd::ActualSize);
    EXPECT_EQ(LiveGeometry.zoomNumerator, LiveGeometry.zoomDenominator);
    EXPECT_EQ(main->Toolbar().ZoomText(), "100%");
}

INSTANTIATE_TEST_SUITE_P(Modes, CommandKeys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Astronomy" : "Microscope");
                         });

TEST_F(LiveRoad, F9OverTheLivePictureStartsAndStopsARecording)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "drives the keyboard through the X server; not at sanitizer speed";
#endif
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    TempFolder folder;
    strovid::test::AnsweredDialogs dialogs(RecordDialogAnswer(folder.path.string(), "keyed"));
    wxUIActionSimulator sim;
    sim.MouseMove(frame->View()->GetScreenRect().GetPosition() + wxPoint(40, 40));
    frame->View()->SetFocus();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return frame->View()->HasFocus(); }, 3000));
    HSTROVID session = frame->SessionHandle();
    ASSERT_FALSE(strovid_fcapturing(session));
    sim.Char(WXK_F9);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_fcapturing(session) != 0; }, 5000)) << "F9 started nothing";
    const int seen = frame->View()->LiveFramesSeen();
    ui::test::PumpUntil([&] { return frame->View()->LiveFramesSeen() >= seen + 3; }, 5000);
    sim.Char(WXK_F9);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return strovid_fcapturing(session) == 0; }, 5000)) << "F9 did not stop it";
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_TRUE(fs::exists(folder.path / "keyed.avi"));
}

} // namespace

namespace {

// Shift+P right after start, with no image window, and again after its sheet closed: the
// preferences open, as they do once a picture has the focus.
TEST_F(LiveRoad, ShiftPRightAfterStartOpensThePreferences)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "drives the keyboard through the X server; not at sanitizer speed";
#endif
    wxUIActionSimulator sim;
    sim.MouseMove(main->GetScreenPosition() + wxPoint(main->GetSize().x / 2, main->GetSize().y / 2));
    main->Raise();
    ui::test::PumpUntil([&] { return main->IsActive(); }, 2000);
    wxTheApp->ProcessIdle();
    int sheets = 0;
    ui::test::ScopedModalAnswer modal([&](wxDialog& dialog) {
        if (dynamic_cast<CPreferencesSheet*>(&dialog)) ++sheets;
        return static_cast<int>(wxID_CANCEL);
    });
    wxWindow* focus = wxWindow::FindFocus();
    sim.Char('P', wxMOD_SHIFT);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return sheets == 1; }, 5000))
        << "Shift+P opened no preferences; the focus was on "
        << (focus ? focus->GetClassInfo()->GetClassName() : L"nothing");
    // The sheet closed, the focus is back where it was: the key works again.
    wxTheApp->ProcessIdle();
    sim.Char('P', wxMOD_SHIFT);
    EXPECT_TRUE(ui::test::PumpUntil([&] { return sheets == 2; }, 5000)) << "Shift+P after the sheet closed";
}

} // namespace
