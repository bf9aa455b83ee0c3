/*
 * Drives the live stacking group of the camera pane through its own controls and watches the
 * engine behind it. The fixture opens an attached pane, and ticking the enable box makes the group
 * ask the factory in hosts for an engine, which the fixture also keeps in a list. Frames enter
 * through the static frame callback, and results come back through the result callback, partly
 * from a worker thread, so the tests pump events before reading labels or output counts. Tests
 * that start stacking end it by unticking the box or detaching the camera, and then look at the
 * stopped engine through their own reference.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include <memory>
#include <vector>

#include "FakeCameraBase.h"
#include "GroupTestSupport.h"
#include "TestLiveStackEngine.h"
#include "camerapane/CameraLiveStackDlg.h"
#include "camerapane/CameraPane.h"
#include "ui/DlgItems.h"
#include "ui/NotifyingEdits.h"
#include "ui/ScreenDpi.h"
#include "ui/testing/GuiTest.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"

namespace livestacktest {
struct Camera : FakeCameraBase {};
} // namespace livestacktest

using namespace livestacktest;

class LiveStackGroup : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        // Fixes the scale so that the pixel positions compared in the layout test do not depend on
        // the display.
        SetScreenDpi(96, 96);
        // The factory captures the fixture and keeps a second reference to each engine, so a test
        // can still read an engine's state after the group has let go of it.
        hosts.makeEngine = [this](int mode, int type, LiveStackResultFn result, void* context) {
            auto engine = std::make_shared<TestLiveStackEngine>(mode, type, result, context);
            engines.push_back(engine);
            return engine;
        };
    }
    void TearDown() override { GroupTest::TearDown(); }
    // A pane in astronomy mode attached to the camera.
    CCameraLiveStackDlg* Open()
    {
        pane = MakePane(true);
        Attach(true);
        // The cast yields null both for a missing window and for one of another type. EXPECT only
        // records that, so callers assert the pointer before they use it.
        auto* group = dynamic_cast<CCameraLiveStackDlg*>(pane->FindWindow(1550));
        EXPECT_NE(group, nullptr);
        return group;
    }
    // The fixture's own address serves as a non-null session handle; it points to no session
    // object. Detaching passes null for the session and the camera.
    void Attach(bool on)
    {
        if (on)
            AttachNative(pane, &camera, 0, reinterpret_cast<StrovidSession*>(this));
        else
            pane->Attach(nullptr, nullptr, 0, 0, nullptr);
    }
    // SetValue sends no event in wxWidgets, so the box is toggled first and the event is then
    // built by hand. ProcessWindowEvent runs the handler before it returns, so the effects can be
    // checked right after the call.
    static void Click(wxWindow* group, int id)
    {
        auto* box = static_cast<wxCheckBox*>(group->FindWindow(id));
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, id);
        e.SetInt(box->GetValue());
        group->ProcessWindowEvent(e);
    }
    static void Radio(wxWindow* group, int id)
    {
        CheckDlgButton(group, id, BST_CHECKED);
        wxCommandEvent e(wxEVT_RADIOBUTTON, id);
        group->ProcessWindowEvent(e);
    }
    // A 3-channel frame whose first byte picks the test engine's answer.
    static std::vector<std::uint8_t> Frame(int answer, int w = 8, int h = 4)
    {
        // At the default size this is 8 * 3 * 4 = 96 bytes, all 7 except the first.
        std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * 3 * h, 7);
        f[0] = static_cast<std::uint8_t>(answer);
        return f;
    }
    static void Push(CCameraLiveStackDlg* g, const std::vector<std::uint8_t>& f, int w = 8, int h = 4)
    {
        // Rows are packed without padding, w * 3 bytes each, 24 at the default width. The w and h
        // given here must be those the frame was built with, or the callback is told of more bytes
        // than the vector holds.
        CCameraLiveStackDlg::OnLiveStackFrame(g, f.data(), w, h, 8, w * 3);
    }
    CCameraPane* pane = nullptr;
    Camera camera;
    std::vector<std::shared_ptr<TestLiveStackEngine>> engines;
};

TEST_F(LiveStackGroup, NumberFromTheProfileIsClamped)
{
    // 0 and -1 are raised to 1 and 150 is lowered to 99. The -2 is never written: it marks the
    // case without a stored number, which shows the default 10.
    for (const auto& [stored, shown] :
         {std::pair{0, "1"}, std::pair{150, "99"}, std::pair{-1, "1"}, std::pair{-2, "10"}, std::pair{42, "42"}}) {
        // Removes what the previous case wrote; otherwise the -2 case would find the -1 of the
        // case before it.
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        if (stored != -2) profile.WriteProfileInt(L"LiveStack", L"Number", stored);
        CCameraLiveStackDlg* g = Open();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(GetDlgItemText(g, IDC_LS_NUMBER), shown) << stored;
        pane->Destroy();
        // The idle pass carries out deletions that wxWidgets has put off, before the next case
        // builds its pane.
        wxTheApp->ProcessIdle();
    }
}

TEST_F(LiveStackGroup, NoEngineMadeLeavesStackingOff)
{
    // Set before the pane is opened, so the group never has a factory to call.
    hosts.makeEngine = nullptr;
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    // A click with no engine to be had starts nothing and leaves the box unchecked.
    Click(g, IDC_LS_ENABLE);
    EXPECT_EQ(g->Engine(), nullptr);
    EXPECT_FALSE(IsDlgButtonChecked(g, IDC_LS_ENABLE));
}

TEST_F(LiveStackGroup, StartMakesTheChosenEngineAndLocksTheRadios)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->FindWindow(IDC_LS_ENABLE)->IsEnabled());
    Radio(g, IDC_LS_AVERAGE);
    Radio(g, IDC_LS_DEEPSKY);
    // The profile holds 1 for both choices, while the engine made from them below is given 2 for
    // both.
    EXPECT_EQ(profile.GetProfileInt(L"LiveStack", L"Mode", 0), 1u);
    EXPECT_EQ(profile.GetProfileInt(L"LiveStack", L"Type", 0), 1u);
    SetDlgItemText(g, IDC_LS_NUMBER, "25");
    Click(g, IDC_LS_ENABLE);
    ASSERT_EQ(engines.size(), 1u);
    // This copy keeps the engine alive after the stop, when its flags and thread are read again.
    auto engine = engines[0];
    EXPECT_EQ(engine->mode, 2);
    EXPECT_EQ(engine->type, 2);
    EXPECT_TRUE(engine->running);
    EXPECT_TRUE(engine->align); // "Align" defaults to on
    EXPECT_EQ(engine->frameCount, 25);
    EXPECT_TRUE(engine->worker.joinable());
    // These settings stay locked while an engine runs. Align is left out because it can be changed
    // during stacking.
    for (int id : {IDC_LS_ADDITIVE, IDC_LS_AVERAGE, IDC_LS_PLANET, IDC_LS_DEEPSKY, IDC_LS_NUMBER})
        EXPECT_FALSE(g->FindWindow(id)->IsEnabled()) << id;
    EXPECT_TRUE(g->FindWindow(IDC_LS_ALIGN)->IsEnabled());
    // Align follows at once.
    Click(g, IDC_LS_ALIGN);
    EXPECT_FALSE(engine->align);
    // Frames are counted and stacked; results arrive from the worker thread.
    // (the first frame is the reference of the stack).
    for (int i = 0; i < 4; ++i) Push(g, Frame(0));
    ASSERT_TRUE(ui::test::PumpUntil([&] { return g->OutputCount() == 3; }));
    EXPECT_EQ(g->InputCount(), 4);
    // The labels are refreshed by the timer handler, called here directly instead of waiting for a
    // tick. The input count of 4 includes the reference frame, the output count of 3 does not.
    g->OnTimer();
    EXPECT_EQ(GetDlgItemText(g, IDC_LS_INPUT), "4");
    EXPECT_EQ(GetDlgItemText(g, IDC_LS_OUTPUT), "3");
    // Stop: the worker is joined, the controls come back and the labels empty.
    Click(g, IDC_LS_ENABLE);
    EXPECT_EQ(g->Engine(), nullptr);
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->worker.joinable());
    // Shows that the engine did its work on a thread other than the one running the test.
    EXPECT_NE(engine->workerThread, std::this_thread::get_id());
    EXPECT_TRUE(g->FindWindow(IDC_LS_AVERAGE)->IsEnabled());
    EXPECT_EQ(GetDlgItemText(g, IDC_LS_INPUT), "");
    // Another start counts from 0 with a new engine.
    Click(g, IDC_LS_ENABLE);
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_EQ(g->InputCount(), 0);
    // Stops the second engine too, so that no worker is left running at teardown.
    Click(g, IDC_LS_ENABLE);
}

TEST_F(LiveStackGroup, TheQueueKeepsTheFiveNewestFramesOfTheReferenceSize)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    Click(g, IDC_LS_ENABLE);
    auto engine = engines.at(0);
    // Keeps the worker from taking frames, so the length of the queue can be read without a race.
    engine->hold = true;
    Push(g, Frame(0));               // the reference
    Push(g, Frame(0, 16, 4), 16, 4); // another size: ignored
    // Neither the reference nor the frame of another size enters the queue.
    EXPECT_EQ(engine->Queued(), 0u);
    for (int i = 0; i < 7; ++i) Push(g, Frame(0));
    // Seven frames are offered to five places, so two are dropped.
    EXPECT_EQ(engine->Queued(), 5u);
    EXPECT_EQ(engine->dropped, 2);
    // The reference, the ignored frame and the seven offered ones are counted: 1 + 1 + 7 = 9.
    EXPECT_EQ(g->InputCount(), 9);
    engine->Release();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return g->OutputCount() == 5; }));
    Click(g, IDC_LS_ENABLE);
}

TEST_F(LiveStackGroup, CountIsCheckedOnlyWhileRunning)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    // Answers message boxes with OK, so that none waits for a user, and counts them.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    SetDlgItemText(g, IDC_LS_NUMBER, "0");
    ui::Send(g, FocusEditDone{});
    // With no engine running, even the 0 is let through without a message.
    EXPECT_EQ(boxes.Count(), 0);
    SetDlgItemText(g, IDC_LS_NUMBER, "12");
    Click(g, IDC_LS_ENABLE);
    auto engine = engines.at(0);
    EXPECT_EQ(engine->frameCount, 12);
    for (const char* text : {"0", "100", ""}) {
        SetDlgItemText(g, IDC_LS_NUMBER, text);
        // Moves the focus away first, so finding it in the number field afterwards shows that the
        // group put it there.
        g->FindWindow(IDC_LS_ENABLE)->SetFocus();
        ui::Send(g, FocusEditDone{});
        EXPECT_NE(boxes.Last().text.Find("between 1 and 99"), wxNOT_FOUND) << text;
        EXPECT_EQ(wxWindow::FindFocus(), g->FindWindow(IDC_LS_NUMBER)) << text;
        EXPECT_EQ(engine->frameCount, 12) << text; // the engine keeps its count
    }
    EXPECT_EQ(boxes.Count(), 3);
    SetDlgItemText(g, IDC_LS_NUMBER, "99");
    ui::Send(g, FocusEditDone{});
    EXPECT_EQ(engine->frameCount, 99);
    Click(g, IDC_LS_ENABLE);
}

TEST_F(LiveStackGroup, StatusesPostOnlyWhenTheyChange)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    int posts = 0;
    g->Bind(ui::MessageTag<LiveStackStatusChanged>(), [&](ui::TypedMessageEvent<LiveStackStatusChanged>& e) {
        ++posts;
        // Passes the event on to the group's own handler, without which the label checked below
        // would not change.
        e.Skip();
    });
    Click(g, IDC_LS_ENABLE);
    // The posts field is the running total after the step, not the number the step adds.
    struct Step {
        int status;
        bool pixels;
        int posts;
        const char* label;
    };
    const std::uint8_t pixel[3] = {1, 2, 3};
    // A repeated status adds no post. Status 7 changes neither total nor label, and neither does a
    // 0 without pixels. The 1 at the end changes both, giving the fourth post.
    const Step steps[] = {
        {2, false, 1, "No stars found"},   {2, false, 1, "No stars found"},
        {3, false, 2, "No matches found"}, {0, true, 3, "Stacking"},
        {0, true, 3, "Stacking"},          {7, false, 3, "Stacking"},
        {0, false, 3, "Stacking"},         {1, false, 4, "Frame validation failed"},
    };
    for (const Step& s : steps) {
        CCameraLiveStackDlg::OnLiveStackResult(g, 1, 1, 1, s.status, s.pixels ? pixel : nullptr);
        // The change is posted, not handled inside the callback, so the queue has to run before
        // the label is read.
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(posts, s.posts) << s.status;
        EXPECT_EQ(GetDlgItemText(g, IDC_LS_STATUS), s.label) << s.status;
    }
    // Only the two results with status 0 and pixels count as output.
    EXPECT_EQ(g->OutputCount(), 2);
    EXPECT_EQ(CCameraLiveStackDlg::OnLiveStackResult(nullptr, 1, 1, 1, 0, pixel), 0);
    Click(g, IDC_LS_ENABLE);
}

TEST_F(LiveStackGroup, ClosingTheCameraWhileStackingEndsTheWorker)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    Click(g, IDC_LS_ENABLE);
    auto engine = engines.at(0);
    // Gives the engine frames to work on, so the detach arrives in the middle of stacking.
    for (int i = 0; i < 5; ++i) Push(g, Frame(0));
    Attach(false);
    EXPECT_EQ(g->Engine(), nullptr);
    EXPECT_FALSE(engine->running);
    EXPECT_FALSE(engine->worker.joinable());
    EXPECT_FALSE(IsDlgButtonChecked(g, IDC_LS_ENABLE));
    // Without a camera the enable box itself is locked, not just unticked.
    EXPECT_FALSE(g->FindWindow(IDC_LS_ENABLE)->IsEnabled());
    EXPECT_EQ(g->InputCount(), 0);
    // Frames that still come are not counted.
    Push(g, Frame(0));
    EXPECT_EQ(g->InputCount(), 0);
}

TEST_F(LiveStackGroup, AWorkerThatCannotStartLeavesStackingOff)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    // The engine is still made, as the list shows, but its worker fails to start and the group has
    // to drop it again.
    hosts.workerStarts = false;
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    Click(g, IDC_LS_ENABLE);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(g->Engine(), nullptr);
    EXPECT_FALSE(engines[0]->running);
    EXPECT_FALSE(IsDlgButtonChecked(g, IDC_LS_ENABLE));
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_NE(boxes.Last().text.Find("could not be started"), wxNOT_FOUND);
    // Nothing is fed or counted; the controls are usable.
    Push(g, Frame(0));
    EXPECT_EQ(g->InputCount(), 0);
    EXPECT_EQ(engines[0]->pushed, 0);
    EXPECT_TRUE(g->FindWindow(IDC_LS_AVERAGE)->IsEnabled());
    // The engine is gone with the group's last reference.
    std::weak_ptr<TestLiveStackEngine> weak = engines[0];
    // Drops the fixture's reference. If the group still held one, the weak pointer would not
    // expire.
    engines.clear();
    EXPECT_TRUE(weak.expired());
}

TEST_F(LiveStackGroup, NumberLabelKeepsItsWholeTextBeforeTheCount)
{
    CCameraLiveStackDlg* g = Open();
    ASSERT_NE(g, nullptr);
    wxWindow* label = g->FindWindow(IDC_LS_NUMBER_LABEL);
    // The controls share one parent, so their rectangles are in the same coordinates and can be
    // compared directly.
    const wxRect count = g->FindWindow(IDC_LS_NUMBER)->GetRect(), spin = g->FindWindow(IDC_LS_NUMBER_SPIN)->GetRect();
    EXPECT_GE(label->GetSize().x, label->GetBestSize().x);
    EXPECT_LT(label->GetRect().GetRight(), count.x);
    // GetRight is the last pixel inside the rectangle, so the spin control starts right beside the
    // field: a field at x 100 and 30 wide ends at 129, and the spin control begins at 130.
    EXPECT_EQ(spin.x, count.GetRight() + 1);
}
