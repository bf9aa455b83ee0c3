// The main frame's child-frame factory: what it posts, and that a failure posts nothing but
// still restyles the tab groups.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/eventfilter.h>

#include <tuple>
#include <vector>

#include "ShellTestSupport.h"
#include "app/AppMessages.h"
#include "ui/Messages.h"
#include "view/ScopeFrame.h"

using namespace shelltest;

namespace {
// Every private message delivered: receiver, number, wparam; every frame-active message:
// receiver, status mode, state; and the receivers of ChildCreated.
class MessageLog : public wxEventFilter {
public:
    // From here until the destructor runs, this object sees the events of every handler in the
    // application. wx keeps only the raw pointer, so the filter must be removed before the object
    // goes away.
    MessageLog() { wxEvtHandler::AddFilter(this); }
    ~MessageLog() override { wxEvtHandler::RemoveFilter(this); }
    // Runs before an event's own handlers. Event_Skip lets normal processing go on, so logging
    // does not change what the frames receive.
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == ui::wxEVT_WMU) {
            auto& message = static_cast<ui::MessageEvent&>(event);
            seen.emplace_back(message.GetEventObject(), message.GetMessage(), message.GetWParam());
        } else if (event.GetEventType() == ui::MessageType<FrameActive>()) {
            const FrameActive& message = static_cast<ui::TypedMessageEvent<FrameActive>&>(event).Payload();
            active.emplace_back(event.GetEventObject(), message.mode, message.state);
        }
        if (event.GetEventType() == ui::MessageType<ChildCreated>()) created.push_back(event.GetEventObject());
        return Event_Skip;
    }
    int ActiveCount(wxObject* receiver, int mode, int state) const
    {
        int n = 0;
        // Each match adds 1: entries (main, m, 1), (main, m, 1) and (main, m, 0) give 2 for state
        // 1.
        for (const auto& [r, m, s] : active) n += r == receiver && m == mode && s == state;
        return n;
    }
    int Count(wxObject* receiver, UINT message, WPARAM wParam) const
    {
        int n = 0;
        for (const auto& [r, m, w] : seen) n += r == receiver && m == message && w == wParam;
        return n;
    }
    int Created(wxObject* receiver) const
    {
        return static_cast<int>(std::count(created.begin(), created.end(), receiver));
    }
    std::vector<std::tuple<wxObject*, UINT, WPARAM>> seen;
    // Receivers are only compared by address, so an entry may outlast its window.
    std::vector<wxObject*> created;
    std::vector<std::tuple<wxObject*, int, int>> active;
};
} // namespace

TEST(ChildFrames, TheFactoryPostsCreationAndKindAndNothingOnFailure)
{
    // Declared before the run, so it is destroyed after it.
    OuterDoubles doubles;
    RoadRun run(false);
    ASSERT_TRUE(run.Start());
    CMainFrame* main = run.app->MainFrame();
    // Delivers what the start left queued before a log exists to count it.
    wxTheApp->ProcessPendingEvents();
    struct Case {
        ChildFrameKind kind;
        int kindMode;
    };
    for (const Case c : {Case{ChildFrameKind::Image, StatusModeImage}, Case{ChildFrameKind::Ser, StatusModeImage},
                         Case{ChildFrameKind::Playback, StatusModeVideo}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // A fresh log for each case, so a frame reusing a destroyed one's address cannot inherit
        // its count.
        MessageLog log;
        wxWindow* frame = main->CreateChildFrame(c.kind);
        ASSERT_NE(frame, nullptr);
        // Posted messages reach the filter only when the queue is processed; until then the counts
        // stay 0.
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(log.Created(frame), 1);
        EXPECT_GE(log.ActiveCount(main, c.kindMode, 1), 1);
        // The forced close cannot be vetoed, and idle processing deletes windows awaiting
        // destruction.
        frame->Close(true);
        wxTheApp->ProcessIdle();
    }
    // A kind the factory cannot make: no frame, no creation and no kind message.
    wxTheApp->ProcessPendingEvents();
    MessageLog log;
    // Static, so the lambda reaches it without a capture; the separate reset covers a repeated run
    // in one process.
    static int restyled = 0;
    restyled = 0;
    Steps().skin.on.RestyleTabGroups = [](wxAuiMDIParentFrame*) { ++restyled; };
    EXPECT_EQ(main->CreateChildFrame(static_cast<ChildFrameKind>(99)), nullptr);
    // Checked before pending events run, so the restyling must happen inside the call itself.
    EXPECT_EQ(restyled, 1) << "the tab groups are restyled after a failure too";
    Steps().skin.on.RestyleTabGroups = nullptr;
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(log.created.empty());
    // Only an activation fails here: (StatusModeImage, 0) passes, (StatusModeImage, 1) does not.
    for (const auto& [receiver, mode, state] : log.active)
        EXPECT_FALSE((mode == StatusModeImage || mode == StatusModeVideo) && state == 1) << mode;
}
