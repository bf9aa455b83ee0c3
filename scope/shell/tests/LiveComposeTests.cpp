// Live stitching and live EDF from the Tools menu while a camera window is active: through the
// real program's camera window, main frame and command road, with the composition's entries
// recorded.
#include <gtest/gtest.h>
#include <wx/app.h>

#include "LiveRoadFixture.h"
#include "compose/ComposeEntries.h"
#include "shell/BrowseJobs.h"

namespace livecompose {
using namespace shelltest;

class LiveCompose : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved = ComposeEntries;
        ComposeEntries = ComposeEntryTable{};
        // The still-image road must not be taken while a camera window is active.
        ComposeEntries.StitchPropertySheet = [this](auto&&...) {
            ++stillRoad;
            return 0;
        };
        ComposeEntries.EdfPropertySheet = [this](wxWindow*, int, EdfWizardChoice&) {
            ++stillRoad;
            return 0;
        };
    }
    void TearDown() override
    {
        ComposeEntries = saved;
        LiveRoad::TearDown();
    }
    ComposeEntryTable saved;
    int stillRoad = 0;
};

TEST_F(LiveCompose, ACameraWindowStartsLiveStitchingOrEdfAndASecondCommandStopsIt)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    wxTheApp->ProcessPendingEvents();
    struct Case {
        int id;
        std::function<wxWindow*()> ComposeEntryTable::*start;
        std::function<bool()> ComposeEntryTable::*running;
        std::function<void()> ComposeEntryTable::*stop;
        std::function<bool()> ComposeEntryTable::*otherRunning;
    };
    const Case cases[] = {
        {browsejob::Stitch, &ComposeEntryTable::StitchFrame, &ComposeEntryTable::LiveStitchRunning,
         &ComposeEntryTable::StopLiveStitch, &ComposeEntryTable::LiveEdfRunning},
        {browsejob::Edf, &ComposeEntryTable::EdfFrame, &ComposeEntryTable::LiveEdfRunning,
         &ComposeEntryTable::StopLiveEdf, &ComposeEntryTable::LiveStitchRunning},
    };
    for (const Case& c : cases) {
        // Without the composition's live entry the command is off, even with a camera window.
        EXPECT_FALSE(Enabled(main, c.id)) << c.id;
        bool running = false, otherRunning = false;
        int started = 0, stopped = 0;
        wxWindow* activeAtStart = nullptr;
        ComposeEntries.*c.start = [&] {
            ++started;
            activeAtStart = main->GetActiveChild();
            running = true;
            return nullptr;
        };
        ComposeEntries.*c.running = [&] { return running; };
        ComposeEntries.*c.stop = [&] {
            ++stopped;
            running = false;
        };
        ComposeEntries.*c.otherRunning = [&] { return otherRunning; };
        // The other live job running keeps this one off.
        otherRunning = true;
        EXPECT_FALSE(Enabled(main, c.id)) << c.id;
        otherRunning = false;
        ASSERT_TRUE(Enabled(main, c.id)) << c.id;
        SendCommand(main, c.id);
        EXPECT_EQ(started, 1) << c.id;
        EXPECT_EQ(activeAtStart, frame) << c.id;
        EXPECT_EQ(stopped, 0) << c.id;
        // While it runs the command stays on, and stops it, keeping its result.
        EXPECT_TRUE(Enabled(main, c.id)) << c.id;
        SendCommand(main, c.id);
        EXPECT_EQ(started, 1) << c.id;
        EXPECT_EQ(stopped, 1) << c.id;
        EXPECT_EQ(stillRoad, 0) << c.id;
        ComposeEntries.*c.start = nullptr;
        ComposeEntries.*c.running = nullptr;
        ComposeEntries.*c.stop = nullptr;
        ComposeEntries.*c.otherRunning = nullptr;
    }
}

} // namespace livecompose
