#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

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

} // namespace
