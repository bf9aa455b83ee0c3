#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <functional>
#include <vector>

#include "ui/TasksPane.h"
#include "ui/testing/GuiTest.h"

namespace {

// A pane taller than its window, with window tasks in every group and some groups collapsed
// (their windows hidden), as the camera side bar is with a few groups open.
class TasksPaneScroll : public testing::Test {
protected:
    static constexpr int Groups = 6;
    static constexpr int WindowHeight = 120;

    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "tasks", wxDefaultPosition, wxSize(260, 300));
        pane = new ui::TasksPane(frame, wxID_ANY);
        for (int g = 0; g < Groups; ++g) {
            pane->AddGroup(wxString::Format("Group %d", g), -1);
            auto* panel = new wxPanel(pane);
            new wxSlider(panel, wxID_ANY, 5, 0, 10, wxPoint(4, 4), wxSize(150, -1));
            new wxTextCtrl(panel, wxID_ANY, "12", wxPoint(4, 60), wxSize(80, -1));
            pane->AddWindow(g, panel, WindowHeight, true, g);
            windows.push_back(panel);
        }
        for (int g : {1, 2, 4}) pane->CollapseGroup(g);
        frame->Show();
        ui::test::PumpUntil([&] { return windows[0]->IsShownOnScreen() && pane->GetClientSize().y > 200; });
        pane->RecalcLayout();
        ui::test::PumpUntil([] { return false; }, 100);
    }
    void TearDown() override
    {
        frame->Destroy();
        ui::test::PumpUntil([] { return false; }, 50);
    }

    // Every expanded group's window stands on the screen where its task lies at the pane's
    // offset; a collapsed group's window stays hidden.
    void ExpectWindowsOnTheirTasks(const char* road)
    {
        ui::test::PumpUntil([] { return false; }, 50);
        for (int g = 0; g < Groups; ++g) {
            SCOPED_TRACE(testing::Message() << road << ", group " << g);
            if (pane->IsGroupCollapsed(g)) {
                EXPECT_FALSE(windows[g]->IsShown());
                continue;
            }
            const wxRect task = pane->TaskRect(g, 0);
            EXPECT_EQ(windows[g]->GetPosition(), task.GetPosition());
            EXPECT_EQ(windows[g]->GetScreenPosition(), pane->ClientToScreen(task.GetPosition()));
            EXPECT_EQ(windows[g]->GetSize().y, WindowHeight);
        }
    }

    wxFrame* frame = nullptr;
    ui::TasksPane* pane = nullptr;
    std::vector<wxWindow*> windows;
};

// Each road by which the pane scrolls (a wheel step over a slider of a group, the scroll
// bar's events, the program's own Scroll) moves the shown windows with the captions and leaves the hidden ones alone; the
// toolkit took the old road's move of hidden windows as an allocation it refuses.
TEST_F(TasksPaneScroll, EveryScrollRoadMovesTheShownWindowsWithTheirTasks)
{
    ASSERT_EQ(pane->ScrollOffset(), 0);
    ExpectWindowsOnTheirTasks("at the top");

    const int beforeWheel = pane->ScrollOffset();
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    wxWindow* slider = windows[0]->GetChildren().front();
    wheel.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_GT(pane->ScrollOffset(), beforeWheel);
    ExpectWindowsOnTheirTasks("wheel");

    for (const wxEventType type : {wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_LINEUP}) {
        const int before = pane->ScrollOffset();
        wxScrollWinEvent step(type, 0, wxVERTICAL);
        step.SetEventObject(pane);
        pane->GetEventHandler()->ProcessEvent(step);
        EXPECT_NE(pane->ScrollOffset(), before);
        ExpectWindowsOnTheirTasks("scroll bar");
    }

    pane->Scroll(-1, 0);
    EXPECT_EQ(pane->ScrollOffset(), 0);
    ExpectWindowsOnTheirTasks("back to the top");

    // A group opened and closed while the pane stands scrolled keeps the others in place.
    pane->Scroll(-1, 20);
    const int scrolled = pane->ScrollOffset();
    ASSERT_GT(scrolled, 0);
    pane->CollapseGroup(2, false);
    EXPECT_TRUE(windows[2]->IsShown());
    ExpectWindowsOnTheirTasks("group opened");
    pane->CollapseGroup(0);
    ExpectWindowsOnTheirTasks("group closed");
}

// Makes the panels the pane was handed unmade, each with a slider, and keeps what it made.
struct PanelMaker : ui::TaskWindowMaker {
    static constexpr int Height = 80;
    wxWindow* parent = nullptr;
    std::vector<wxWindow*> made;
    int MakeTaskWindow(wxWindow* window) override
    {
        static_cast<wxPanel*>(window)->Create(parent);
        new wxSlider(window, wxID_ANY, 5, 0, 10, wxPoint(4, 4), wxSize(150, -1));
        window->Hide();
        made.push_back(window);
        return Height;
    }
};

// A window handed to the pane before it is made is made the first time its group is laid out
// expanded, by whatever road the group opens, once, and shown on its task at the height the
// maker answered; the windows of groups that stay collapsed are never made, yet each is its
// group's window with its user data.
TEST(TasksPaneMadeWhenShown, AGroupsWindowIsMadeOnceWhenItFirstOpens)
{
    struct Road {
        const char* name;
        std::function<void(ui::TasksPane&, int)> open;
    };
    const Road roads[] = {
        {"CollapseGroup", [](ui::TasksPane& p, int g) { p.CollapseGroup(g, false); }},
        {"a click on the caption", [](ui::TasksPane& p, int g) { p.ClickAt(p.CaptionRect(g).GetPosition() + wxPoint(8, 4)); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "tasks", wxDefaultPosition, wxSize(260, 500));
        auto* pane = new ui::TasksPane(frame, wxID_ANY);
        PanelMaker maker;
        maker.parent = pane;
        std::vector<wxPanel*> panels;
        for (int g = 0; g < 3; ++g) {
            pane->AddGroup(wxString::Format("Group %d", g), -1);
            panels.push_back(new wxPanel());
            pane->AddWindow(g, panels.back(), maker, 10 + g);
        }
        pane->CollapseAll(true);
        frame->Show();
        ui::test::PumpUntil([&] { return pane->IsShownOnScreen() && pane->GetClientSize().y > 300; });
        EXPECT_TRUE(maker.made.empty());
        pane->CollapseGroup(0, false);
        EXPECT_EQ(maker.made, std::vector<wxWindow*>{panels[0]});
        EXPECT_EQ(pane->GetGroupWindow(1), panels[1]);
        EXPECT_EQ(pane->GetGroupUserData(1), 11);
        EXPECT_EQ(panels[1]->GetParent(), nullptr);

        road.open(*pane, 2);
        EXPECT_EQ(maker.made, (std::vector<wxWindow*>{panels[0], panels[2]}));
        EXPECT_EQ(panels[2]->GetParent(), pane);
        EXPECT_TRUE(panels[2]->IsShown());
        EXPECT_EQ(panels[2]->GetPosition(), pane->TaskRect(2, 0).GetPosition());
        EXPECT_EQ(panels[2]->GetSize().y, PanelMaker::Height);
        EXPECT_EQ(pane->TaskRect(2, 0).height, PanelMaker::Height);

        pane->CollapseGroup(2);
        EXPECT_FALSE(panels[2]->IsShown());
        road.open(*pane, 2);
        EXPECT_EQ(maker.made.size(), 2u);
        EXPECT_TRUE(panels[2]->IsShown());

        // A group removed before it opened leaves its window unmade, to its owner.
        pane->RemoveGroup(1);
        EXPECT_EQ(panels[1]->GetParent(), nullptr);
        pane->CollapseAll(false);
        EXPECT_EQ(maker.made.size(), 2u);
        delete panels[1];
        frame->Destroy();
        ui::test::PumpUntil([] { return false; }, 50);
    }
}

} // namespace
