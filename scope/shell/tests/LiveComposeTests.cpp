// Live stitching and live EDF from the Tools menu while a camera window is active: through the
// real program's camera window, main frame and command road, with the composition's entries
// recorded.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LiveRoadFixture.h"
#include "compose/ComposeEntries.h"
#include "compose/EdfView.h"
#include "compose/StitchView.h"
#include "compose/tests/ComposeHostDoubles.h"
#include "dialogs/CalibrationFiles.h"
#include "lingrel/Lingrel.h"
#include "measure/MeasureText.h"
#include "shell/AppCommands.h"
#include "shell/BrowseJobs.h"
#include "shell/LiveComposition.h"
#include "shell/MainStatus.h"
#include "shell/NamingRules.h"
#include "shell/ScopeApp.h"
#include "shell/StatusBarEx.h"
#include "zarvix_interfaces.h"

namespace livecompose {
using namespace shelltest;

class LiveCompose : public LiveRoad {
protected:
    void SetUp() override
    {
        LiveRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        compose = std::make_unique<ComposeHostDoubles>();
        // The still-image road must not be taken while a camera window is active.
        compose->stitching.on.StitchPropertySheet = [this](auto&&...) {
            ++stillRoad;
            return 0;
        };
        compose->edf.on.EdfPropertySheet = [this](wxWindow*, int, EdfWizardChoice&) {
            ++stillRoad;
            return 0;
        };
    }
    void TearDown() override
    {
        compose.reset();
        LiveRoad::TearDown();
    }
    std::unique_ptr<ComposeHostDoubles> compose;
    int stillRoad = 0;
};

TEST_F(LiveCompose, ACameraWindowStartsLiveStitchingOrEdfAndASecondCommandStopsIt)
{
    CScopeFrame* frame = OpenCamera();
    ASSERT_NE(frame, nullptr);
    wxTheApp->ProcessPendingEvents();
    struct Case {
        int id;
        std::function<wxWindow*()> LiveComposeCalls::*start;
        std::function<bool()> LiveComposeCalls::*running;
        std::function<void()> LiveComposeCalls::*stop;
        std::function<bool()> LiveComposeCalls::*otherRunning;
    };
    const Case cases[] = {
        {browsejob::Stitch, &LiveComposeCalls::StitchFrame, &LiveComposeCalls::LiveStitchRunning,
         &LiveComposeCalls::StopLiveStitch, &LiveComposeCalls::LiveEdfRunning},
        {browsejob::Edf, &LiveComposeCalls::EdfFrame, &LiveComposeCalls::LiveEdfRunning, &LiveComposeCalls::StopLiveEdf,
         &LiveComposeCalls::LiveStitchRunning},
    };
    for (const Case& c : cases) {
        bool running = false, otherRunning = false;
        int started = 0, stopped = 0;
        wxWindow* activeAtStart = nullptr;
        compose->live.on.*c.start = [&] {
            ++started;
            activeAtStart = main->GetActiveChild();
            running = true;
            return nullptr;
        };
        compose->live.on.*c.running = [&] { return running; };
        compose->live.on.*c.stop = [&] {
            ++stopped;
            running = false;
        };
        compose->live.on.*c.otherRunning = [&] { return otherRunning; };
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
        compose->live.on.*c.start = nullptr;
        compose->live.on.*c.running = nullptr;
        compose->live.on.*c.stop = nullptr;
        compose->live.on.*c.otherRunning = nullptr;
    }
}

// Through the program's own stitching entry: the new window's layout shows as soon as it opens
// over the camera window, without the user leaving its tab and coming back.
TEST_F(LiveCompose, TheStitchingWindowShowsItsStatusLayoutAsSoonAsItOpens)
{
    compose.reset(); // the program's own entries
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(ui::test::PumpUntil([&] { return main->Status().StatusMode() == 2; }, 2000));
    SendCommand(main, browsejob::Stitch);
    wxWindow* stitch = main->GetActiveChild();
    ASSERT_NE(stitch, nullptr);
    ASSERT_NE(stitch, camera);
    ASSERT_TRUE(TheLiveComposeHost->LiveStitchRunning());
    auto ids = [&] {
        std::vector<int> out;
        for (const StatusPaneSpec& p : main->Status().StatusBarEx()->Panes()) out.push_back(p.id);
        return out;
    };
    // Whatever the windows post as they change places must be over before the bar is read.
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main->GetActiveChild(), stitch);
    EXPECT_EQ(main->Status().StatusMode(), 5);
    EXPECT_EQ(ids(), (std::vector<int>{154, 151, 152}));
    // The camera's tab and back again still change the layouts.
    camera->Activate();
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main->Status().StatusMode(), 2);
    static_cast<wxAuiMDIChildFrame*>(stitch)->Activate();
    ui::test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main->Status().StatusMode(), 5);
    EXPECT_EQ(ids(), (std::vector<int>{154, 151, 152}));
    TheLiveComposeHost->StopLiveStitch();
    stitch->Destroy();
    wxTheApp->ProcessIdle();
}

// A running live job shows itself: the Tools menu's command is checked and the job's window
// title says how to stop it; the command used again stops it and both signs go.
TEST_F(LiveCompose, ARunningLiveJobIsCheckedInTheMenuAndItsWindowSaysHowToStopIt)
{
    compose.reset(); // the program's own entries
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    struct Case {
        int id;
        const char* stopKey;
        bool (LiveComposeHost::*running)();
    };
    for (const Case& c : {Case{browsejob::Stitch, "ids_livestitchstop", &LiveComposeHost::LiveStitchRunning},
                          Case{browsejob::Edf, "ids_liveedfstop", &LiveComposeHost::LiveEdfRunning}}) {
        SCOPED_TRACE(c.stopKey);
        camera->Activate();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return main->GetActiveChild() == camera; }, 2000));
        const wxString hint(lingrel_string(c.stopKey));
        ASSERT_FALSE(hint.empty());
        const auto checked = [&] {
            // As the menu bar does when a menu opens.
            main->GetMenuBar()->UpdateMenus();
            wxMenuItem* item = main->GetMenuBar()->FindItem(c.id);
            return item && item->IsCheckable() && item->IsChecked();
        };
        ASSERT_NE(main->GetMenuBar()->FindItem(c.id), nullptr);
        EXPECT_FALSE(checked());
        SendCommand(main, c.id);
        ASSERT_TRUE(ui::test::PumpUntil([&] { return ((*TheLiveComposeHost).*c.running)(); }, 10000));
        auto* job = dynamic_cast<wxAuiMDIChildFrame*>(main->GetActiveChild());
        ASSERT_NE(job, nullptr);
        ASSERT_NE(job, camera);
        EXPECT_TRUE(checked());
        EXPECT_NE(job->GetTitle().Find(hint), wxNOT_FOUND) << job->GetTitle();
        SendCommand(main, c.id);
        EXPECT_FALSE(((*TheLiveComposeHost).*c.running)());
        EXPECT_FALSE(checked());
        EXPECT_EQ(job->GetTitle().Find(hint), wxNOT_FOUND) << job->GetTitle();
        job->Destroy();
        wxTheApp->ProcessIdle();
    }
}

// The kept panorama holds black where no frame went, not the checkerboard the running canvas
// shows there: the whole canvas is kept (no crop), so most of it was never covered.
TEST_F(LiveCompose, AStoppedLiveStitchKeepsBlackWhereNoFrameWent)
{
    compose.reset(); // the program's own entries
    run->app->Profile().WriteProfileInt(L"Stitch", L"AutoCrop", 0);
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    // A fixed exposure mid-way to full: auto exposure climbs from dark pictures at first start,
    // and on a slow machine the stitch could begin while they still hold black of their own.
    auto* object = static_cast<IZarvix*>(camera->CameraObject());
    ASSERT_NE(object, nullptr);
    ASSERT_GE(object->put_AutoExpoEnable(0), 0);
    ASSERT_GE(object->put_ExpoTime(14000), 0);
    // A small region keeps the canvas (sixteen frames) small.
    const float x = static_cast<float>(LiveFrameWidth() / 2 - 160), y = static_cast<float>(LiveFrameHeight() / 2 - 120);
    camera->View()->Selection().Set(x, y, x + 320, y + 240);
    camera->SetRoiFromSelection(true);
    const int before = camera->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return LiveFrameWidth() == 320 && camera->View()->LiveFramesSeen() >= before + 5; }, 20000))
        << LiveFrameWidth() << " x " << LiveFrameHeight();
    SendCommand(main, browsejob::Stitch);
    ASSERT_TRUE(TheLiveComposeHost->LiveStitchRunning());
    auto* job = dynamic_cast<CScopeFrame*>(main->GetActiveChild());
    ASSERT_NE(job, nullptr);
    ASSERT_NE(job, camera);
    const int seen = camera->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil([&] { return camera->View()->LiveFramesSeen() >= seen + 10; }, 20000));
    SendCommand(main, browsejob::Stitch);
    ASSERT_FALSE(TheLiveComposeHost->LiveStitchRunning());
    ConstPackedDib image = job->View()->Document().Image();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->biBitCount, 24);
    long long checkerGrey = 0, black = 0, picture = 0;
    for (int y = 0; y < image->biHeight; ++y) {
        const BYTE* row = DibStoredRow(image, y);
        for (int x = 0; x < image->biWidth; ++x) {
            const BYTE* p = row + 3 * x;
            if (p[0] == 204 && p[1] == 204 && p[2] == 204) ++checkerGrey;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                ++black;
            else
                ++picture;
        }
    }
    const long long all = static_cast<long long>(image->biWidth) * image->biHeight;
    EXPECT_EQ(checkerGrey, 0);
    // One frame's place of a canvas four frames wide and high holds the picture.
    EXPECT_GT(black, all / 2);
    EXPECT_GT(picture, all / 32);
    job->Destroy();
    wxTheApp->ProcessIdle();
}

// A calibrated camera's stitch and EDF windows measure in the camera's units: 10X holds 2.432
// pixels per micrometre of the full sensor, so a picture binned by 2 has 1.216 pixels per
// micrometre, while the job runs and in the result it keeps.
TEST_F(LiveCompose, StitchAndEdfWindowsKeepTheCalibrationOfTheCamerasPictures)
{
    compose.reset(); // the program's own entries
    MagnificationRecords& table = AppMagnification();
    WideToU16(L"10X", table.entries[0].name, 32);
    table.entries[0].resolution = 2.432e6;
    SyncMagnificationScales();
    run->app->SetMagnificationIndex(0);
    struct Restore {
        ~Restore()
        {
            AppMagnification() = MagnificationRecords{};
            SyncMagnificationScales();
            TheScopeApp->SetMagnificationIndex(-1);
        }
    } restore;
    CScopeFrame* camera = OpenCamera();
    ASSERT_NE(camera, nullptr);
    const int before = camera->View()->LiveFramesSeen();
    camera->SetBinning(0x82, false);
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return LiveFrameWidth() == 1540 && camera->View()->LiveFramesSeen() >= before + 3; }, 20000))
        << LiveFrameWidth();
    constexpr double binnedPixelsPerMetre = 1.216e6;
    for (const int command : {browsejob::Stitch, browsejob::Edf}) {
        SCOPED_TRACE(command == browsejob::Stitch ? "stitch" : "EDF");
        wxTheApp->ProcessPendingEvents();
        ASSERT_TRUE(Enabled(main, command));
        SendCommand(main, command);
        auto* job = dynamic_cast<CScopeFrame*>(main->GetActiveChild());
        ASSERT_NE(job, nullptr);
        ASSERT_NE(job, camera);
        CScopeView* view = job->View();
        EXPECT_NEAR(view->Document().Info().resolution, binnedPixelsPerMetre, 1e-3) << "while it runs";
        EXPECT_NEAR(view->Document().Layers().calibration, binnedPixelsPerMetre, 1e-3) << "while it runs";
        const int seen = camera->View()->LiveFramesSeen();
        ASSERT_TRUE(ui::test::PumpUntil([&] { return camera->View()->LiveFramesSeen() >= seen + 5; }, 20000));
        SendCommand(main, command);
        ASSERT_NE(view->Document().Image(), nullptr);
        EXPECT_NEAR(view->Document().Info().resolution, binnedPixelsPerMetre, 1e-3) << "the kept result";
        EXPECT_NEAR(view->Document().Layers().calibration, binnedPixelsPerMetre, 1e-3) << "the kept result";
        view->Document().SetModified(false);
        job->Destroy();
        wxTheApp->ProcessIdle();
        static_cast<wxAuiMDIChildFrame*>(camera)->Activate();
        wxTheApp->ProcessPendingEvents();
    }
}

// A pan over a textured slide.
class LiveStitchRoad : public AloneRoad<LiveRoad> {
protected:
    LiveStitchRoad() : AloneRoad("pan:2") {}
};

// "Crop the result automatically" (on by default) keeps the picture and no black band round
// it: every outermost row and column of the kept panorama holds picture, whatever frames were
// tracked but never blended when the stitch stopped, and no corner is left black where the
// pan turned.
TEST_F(LiveStitchRoad, TheKeptPanoramaOfAPanIsCroppedToItsPicture)
{
    ASSERT_NE(run->app->Profile().GetProfileInt(L"Stitch", L"AutoCrop", 1), 0);
    main->OnDeviceCommand(CameraCommand());
    ASSERT_TRUE(ui::test::PumpUntil([&] { return CameraFrame() && LiveFrameWidth() > 0; }, 60000));
    CScopeFrame* camera = CameraFrame();
    const float x = static_cast<float>(LiveFrameWidth() / 2 - 320), y = static_cast<float>(LiveFrameHeight() / 2 - 240);
    camera->View()->Selection().Set(x, y, x + 640, y + 480);
    camera->SetRoiFromSelection(true);
    const int seen = camera->View()->LiveFramesSeen();
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return LiveFrameWidth() == 640 && camera->View()->LiveFramesSeen() >= seen + 5; }, 60000))
        << LiveFrameWidth() << " x " << LiveFrameHeight();
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(Enabled(main, browsejob::Stitch));
    SendCommand(main, browsejob::Stitch);
    ASSERT_TRUE(TheLiveComposeHost->LiveStitchRunning());
    auto* frame = dynamic_cast<CStitchFrame*>(main->GetActiveChild());
    ASSERT_NE(frame, nullptr);
    CStitchView* view = frame->StitchView();
    // The slide moves 5.25 pixels a frame to the left: past half a frame a frame is blended in.
    // From its 240th frame it moves down: the stitch goes on until the pan has turned by 30
    // pixels, which leaves corners no frame covered.
    ASSERT_TRUE(ui::test::PumpUntil([&] { return view->ComposedFrames() >= 1; }, 60000));
    const int firstY = view->LastRecord().frameY;
    ASSERT_TRUE(ui::test::PumpUntil(
        [&] { return view->ComposedFrames() >= 150 && std::abs(view->LastRecord().frameY - firstY) >= 30; }, 400000))
        << view->ComposedFrames() << " frames, moved " << view->LastRecord().frameY - firstY << " down";
    SendCommand(main, browsejob::Stitch);
    ASSERT_FALSE(TheLiveComposeHost->LiveStitchRunning());
    ASSERT_TRUE(view->HasImage());
    const ConstPackedDib image = view->Document().Image();
    const int w = image->biWidth, h = image->biHeight;
    std::printf("live stitch: %d frames composed, panorama %d x %d\n", view->ComposedFrames(), w, h);
    const auto black = [&](int px, int py) {
        const BYTE* p = DibStoredRow(image, py) + 3 * px;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    const auto rowHasPicture = [&](int py) {
        for (int px = 0; px < w; ++px)
            if (!black(px, py)) return true;
        return false;
    };
    const auto columnHasPicture = [&](int px) {
        for (int py = 0; py < h; ++py)
            if (!black(px, py)) return true;
        return false;
    };
    // More picture than the first frame: where the pan turned, the largest part that holds
    // picture everywhere runs along one leg or the other, as wide as the frames stayed in line.
    EXPECT_GT(static_cast<long long>(w) * h, 640LL * 480) << w << " x " << h;
    EXPECT_GE(std::min(w * 480, h * 640), 9 * 640 * 480 / 10) << w << " x " << h;
    EXPECT_TRUE(columnHasPicture(0));
    EXPECT_TRUE(columnHasPicture(w - 1));
    EXPECT_TRUE(rowHasPicture(0));
    EXPECT_TRUE(rowHasPicture(h - 1));
    long long blackPixels = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) blackPixels += black(px, py) ? 1 : 0;
    EXPECT_LT(blackPixels, static_cast<long long>(w) * h / 1000) << "black where no frame went";
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

} // namespace livecompose
