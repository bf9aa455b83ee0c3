// Live stitching and live EDF from the Tools menu while a camera window is active: through the
// real program's camera window, main frame and command road, with the composition's entries
// recorded.
#include <gtest/gtest.h>
#include <wx/app.h>

#include "LiveRoadFixture.h"
#include "compose/ComposeEntries.h"
#include "compose/tests/ComposeServicesDouble.h"
#include "shell/BrowseJobs.h"
#include "shell/StatusBarEx.h"

void InstallLiveStitchEntries();

namespace livecompose {
using namespace shelltest;

class LiveCompose : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        compose = std::make_unique<ComposeServicesDouble>();
        // The still-image road must not be taken while a camera window is active.
        compose->on.StitchPropertySheet = [this](auto&&...) {
            ++stillRoad;
            return 0;
        };
        compose->on.EdfPropertySheet = [this](wxWindow*, int, EdfWizardChoice&) {
            ++stillRoad;
            return 0;
        };
    }
    void TearDown() override
    {
        compose.reset();
        LiveRoad::TearDown();
    }
    std::unique_ptr<ComposeServicesDouble> compose;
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
        compose->on.*c.start = [&] {
            ++started;
            activeAtStart = main->GetActiveChild();
            running = true;
            return nullptr;
        };
        compose->on.*c.running = [&] { return running; };
        compose->on.*c.stop = [&] {
            ++stopped;
            running = false;
        };
        compose->on.*c.otherRunning = [&] { return otherRunning; };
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
        compose->on.*c.start = nullptr;
        compose->on.*c.running = nullptr;
        compose->on.*c.stop = nullptr;
        compose->on.*c.otherRunning = nullptr;
    }
}

// Through the program's own stitching entry: the new window's layout shows as soon as it opens
// over the camera window, without the user leaving its tab and coming back.
TEST_F(LiveCompose, TheStitchingWindowShowsItsStatusLayoutAsSoonAsItOpens)
{
    InstallLiveStitchEntries();
    compose.reset(); // the program's own entries
    ASSERT_TRUE(TheComposeServices->CanStitchLive());
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return main->StatusMode() == 2; }, 2000));
    SendCommand(main, browsejob::Stitch);
    wxWindow* stitch = main->GetActiveChild();
    ASSERT_NE(stitch, nullptr);
    ASSERT_NE(stitch, camera);
    ASSERT_TRUE(TheComposeServices->LiveStitchRunning());
    auto ids = [&] {
        std::vector<int> out;
        for (const StatusPaneSpec& p : main->StatusBarEx()->Panes()) out.push_back(p.id);
        return out;
    };
    // Whatever the windows post as they change places must be over before the bar is read.
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main->GetActiveChild(), stitch);
    EXPECT_EQ(main->StatusMode(), 5);
    EXPECT_EQ(ids(), (std::vector<int>{154, 151, 152}));
    // The camera's tab and back again still change the layouts.
    camera->Activate();
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main->StatusMode(), 2);
    static_cast<wxAuiMDIChildFrame*>(stitch)->Activate();
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main->StatusMode(), 5);
    EXPECT_EQ(ids(), (std::vector<int>{154, 151, 152}));
    TheComposeServices->StopLiveStitch();
    stitch->Destroy();
    wxTheApp->ProcessIdle();
}

} // namespace livecompose
