/*
 * Checks how a camera pane group lays out its controls, what hiding the group does to the keyboard
 * focus, and when a hover button draws as a button. The group under test is a small subclass with
 * one control per anchor value; it is created, sized and initialised, then resized, and pending
 * events are processed before the new rectangles are read. Each test builds its own frame and
 * destroys it at the end.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "camerapane/CameraBaseDlg.h"
#include "ui/ScreenDpi.h"
#include "ui/Skin.h"

namespace {

// A 200-pixel group with one control per anchor, each 40 wide at x 100 (the centre line).
class AnchorGroup : public CCameraBaseDlg {
public:
    explicit AnchorGroup(CameraPaneState& s) : CCameraBaseDlg(PointersInto(s))
    {
        // Each pair is a control id and its anchor. The two are equal so that a case can be read
        // by its id, except for 300, whose anchor 0 keeps it in place.
        static const Pair pairs[] = {{1, 1}, {2, 2}, {4, 4}, {32, 32}, {64, 64}, {128, 128}, {256, 256}, {300, 0}};
        AddLayoutEntries(pairs);
    }
    void Relayout() override
    {
        ++relayouts;
        CCameraBaseDlg::Relayout();
    }
    int relayouts = 0;

protected:
    wxSize TemplateExtent() const override { return {200, 200}; }
    void BuildControls() override
    {
        int y = 0;
        for (int id : {1, 2, 4, 32, 64, 128, 256, 300}) {
            // Control 128 starts 20 right of the centre line. When the group shrinks by d, the
            // control moves left by d but the line only by d / 2, so they meet at d = 40.
            const int x = id == 128 ? 120 : 100;
            new wxTextCtrl(this, id, "", wxPoint(x, y), wxSize(40, 20));
            y += 22;
        }
    }
};

} // namespace

TEST(GroupLayout, AnchorsFollowTheWidthOnceForEachWidth)
{
    SetScreenDpi(96, 96);
    CameraPaneState state;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "t");
    auto* group = new AnchorGroup(state);
    ASSERT_TRUE(group->CreateGroup(frame, 125));
    group->SetSize(200, 200);
    group->InitGroup(nullptr);
    // Control 64 is the fifth one built, so its y is 4 * 22 = 88.
    ASSERT_EQ(group->FindLayoutEntry(64).rect, wxRect(100, 88, 40, 20));
    EXPECT_EQ(group->FindLayoutEntry(999).rect, wxRect());

    group->SetSize(240, 200);
    // The repeated width must not lay the group out again. The count of 1 also shows that the
    // setup above added none.
    group->SetSize(240, 200);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(group->relayouts, 1);
    auto rect = [&](int id) { return group->FindWindow(id)->GetRect(); };
    struct {
        int id;
        wxRect wider;
    } cases[] = {
        {1, {100, 0, 80, 20}},                                // stretched by 40
        {2, {140, 22, 40, 20}},                               // moved by 40
        {4, {100, 44, 40, 20}},                               // centred
        {32, {100, 66, 60, 20}},                              // +20 wide
        {64, {120, 88, 60, 20}},                              // moved 20, +20 wide
        {128, {160, 110, 40, 20}},                            // right part moved
        {256, {140, 132, 40, 20}}, {300, {100, 154, 40, 20}}, // never moves
    };
    for (const auto& c : cases) EXPECT_EQ(rect(c.id), c.wider) << c.id;

    // Narrower: the right-from-centre control stops at the centre line and shrinks.
    group->SetSize(200 - 60, 200);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(group->relayouts, 2);
    // At width 140 the centre line is at 70. Moved by the full 60 the control would span 60 to
    // 100; its left edge is held at 70, which leaves 30.
    EXPECT_EQ(rect(128), wxRect(70, 110, 30, 20));
    EXPECT_EQ(rect(300), wxRect(100, 154, 40, 20));
    frame->Destroy();
}

TEST(GroupLayout, HidingAGroupTakesItsFocusAway)
{
    CameraPaneState state;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "t");
    auto* other = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 300));
    auto* group = new AnchorGroup(state);
    ASSERT_TRUE(group->CreateGroup(frame, 125));
    frame->Show();
    wxTheApp->ProcessPendingEvents();
    group->FindWindow(1)->SetFocus();
    wxTheApp->ProcessPendingEvents();
    // Without the focus inside the group at this point, the check after Hide would prove nothing.
    if (wxWindow::FindFocus() != group->FindWindow(1)) {
        frame->Destroy();
        GTEST_SKIP() << "the test display gives no keyboard focus";
    }
    group->Hide();
    wxTheApp->ProcessPendingEvents();
    wxWindow* focus = wxWindow::FindFocus();
    // Going up through the parents also catches a focus left on a child of the group; no focus at
    // all passes.
    for (wxWindow* w = focus; w; w = w->GetParent()) EXPECT_NE(w, group);
    // A hidden group that does not hold the focus leaves it where it is.
    group->Show();
    other->SetFocus();
    wxTheApp->ProcessPendingEvents();
    group->Hide();
    EXPECT_EQ(wxWindow::FindFocus(), other);
    frame->Destroy();
}

TEST(GroupLayout, DisabledHoverButtonDrawsAsLabel)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "t");
    auto* button = new ui::HoverLabelButton(frame, 1144, wxPoint(0, 0), wxSize(100, 24));
    button->SetLabel("12.345ms");
    frame->Show();
    struct {
        bool enabled;
        bool button;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        button->Enable(c.enabled);
        // Hover is set after Enable, so the second round shows that a disabled button stays a
        // label even under the mouse.
        button->SetHover(true);
        EXPECT_EQ(button->DrawsAsButton(), c.button) << c.enabled;
        button->SetHover(false);
        EXPECT_FALSE(button->DrawsAsButton());
    }
    frame->Destroy();
}
