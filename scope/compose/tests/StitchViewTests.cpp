// The live stitching window: frames reach it as the capture layer hands them over (the
// capture callback, on a thread of its own), its messages arrive through the event loop.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <thread>

#include "../../ipex/livestitch/tests/VqTestScene.h"
#include "../../view/tests/ViewTestSupport.h"
#include "app/AppMessages.h"
#include "compose/ComposeEntries.h"
#include "compose/StitchView.h"
#include "lingrel/Lingrel.h"
#include "livestitch/VqProcessor.h"
#include "res/CommandIds.h"
#include "ui/testing/GuiTest.h"

namespace stitchtest {

constexpr int kW = 640, kH = 480;

class StitchViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scene = vqtest::Scene(3000, 900, 7); }
    static cv::Mat scene;

    void SetUp() override
    {
        source = host.NewView()->Frame();
        host.profile.WriteProfileInt(L"Stitch", L"AutoCrop", 1);
        host.profile.WriteProfileInt(L"Settings", L"CaptureDPI", 0);
    }
    void TearDown() override { followMode = 1; }

    // The program above the window: the follow mode the test chose; no status bar to show
    // the tracking state in.
    struct ScriptedHost final : StitchViewHost {
        int FollowMode() override { return followMode; }
        void ShowTrackingIcon(int) override {}
        win::HostRef<StitchViewHost>::Scoped scope{TheStitchViewHost, this};
    } stitchHost;

    CStitchView* Open()
    {
        CStitchFrame* frame = OpenLiveStitchFrame(host.main, source, kW, kH);
        if (!frame) return nullptr;
        host.frames.push_back(frame);
        ui::test::PumpUntil([] { return false; }, 50);
        return frame->StitchView();
    }
    // Hands the frame that shows the scene at (x, y) to the view as the capture thread does
    // and waits until its record has arrived.
    bool Feed(CStitchView* view, int x, int y)
    {
        const cv::Mat frame = vqtest::Crop(scene, x, y, kW, kH);
        const int before = view->ComposedFrames();
        std::thread capture([&] { CStitchView::CaptureCallback(view, frame.data, kW, kH); });
        capture.join();
        return ui::test::PumpUntil([&] { return view->ComposedFrames() > before; }, 30000);
    }

    viewtest::TestHost host;
    CScopeFrame* source = nullptr;
    static int followMode;
};
cv::Mat StitchViewTest::scene;
int StitchViewTest::followMode = 1;

TEST_F(StitchViewTest, PanLeftGrowsTheCanvasAndKeepsAPanoramaOfTheScene)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Running());
    EXPECT_FALSE(view->HasImage());
    EXPECT_FALSE(view->CanEditImage());
    EXPECT_TRUE(LiveStitchRunning());

    const int x0 = 2300, y0 = 220, step = 60, count = 36;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(Feed(view, x0 - step * i, y0)) << i;
    ASSERT_TRUE(Feed(view, x0 - step * (count - 1), y0)); // at rest: worth blending
    EXPECT_EQ(view->LastRecord().canvasWidth, 8 * kW);    // grown on the left
    EXPECT_EQ(view->LastRecord().canvasHeight, 4 * kH);
    EXPECT_EQ(view->Document().Image()->biWidth, 8 * kW); // the canvas header follows
    // The blend thread catches up with what waits before the stop.
    CVqBlend& blend = view->Processor()->Blend();
    ui::test::PumpUntil([&] { return blend.QueuedJobs() == 0; }, 30000);
    const cv::Vec4i content = blend.ContentBox();

    host.profile.WriteProfileInt(L"Settings", L"CaptureDPI", 300);
    StopCurrentLiveStitch(); // the Stitch command used again
    EXPECT_FALSE(view->Running());
    EXPECT_FALSE(LiveStitchRunning());
    ASSERT_TRUE(view->HasImage());
    PackedDib image = view->Document().Image();
    ASSERT_EQ(image->biWidth, content[2] - content[0]);
    ASSERT_EQ(image->biHeight, content[3] - content[1]);
    EXPECT_EQ(image->biXPelsPerMeter, 11811);
    EXPECT_EQ(image->biYPelsPerMeter, 11811);
    EXPECT_TRUE(view->Document().Flags() & ViewFlagModified);
    const DocumentHistory& history = view->Document().History();
    ASSERT_EQ(history.Count(), 1);
    EXPECT_STREQ(history.Step(0).Name(), lingrel_string("ids_open"));

    // Stored rows are the frames' rows as they came; the first frame lay at (2W, 2H) of the
    // first canvas, so the scene's column of the panorama's first one is known.
    const int sceneLeft = x0 - (2 * kW - content[0]);
    int close = 0;
    for (int r = 0; r < image->biHeight; ++r) {
        const BYTE* row = DibStoredRow(image, r);
        const cv::Vec3b* truth = scene.ptr<cv::Vec3b>(y0 + r) + sceneLeft;
        for (int c = 0; c < image->biWidth; ++c) {
            const int d = std::max({std::abs(row[3 * c] - truth[c][0]), std::abs(row[3 * c + 1] - truth[c][1]),
                                    std::abs(row[3 * c + 2] - truth[c][2])});
            if (d <= 12) ++close;
        }
    }
    EXPECT_GE(close, 0.9 * image->biWidth * image->biHeight);
}

// With the automatic crop the kept panorama ends where the picture ends: a pan that stops while
// its last frames are tracked but not yet blended (they moved less than half a frame since the
// last one blended) leaves no black band on that side, nor anywhere round the picture.
TEST_F(StitchViewTest, TheAutomaticCropLeavesNoBlackMargin)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    const int x0 = 2300, y0 = 220, step = 60, count = 14;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(Feed(view, x0 - step * i, y0 + (i % 2))) << i;
    CVqBlend& blend = view->Processor()->Blend();
    ui::test::PumpUntil([&] { return blend.QueuedJobs() == 0; }, 30000);
    StopCurrentLiveStitch();
    ASSERT_TRUE(view->HasImage());
    const PackedDib image = view->Document().Image();
    // Each outermost row and column holds picture; a black pixel is one no frame went to.
    const auto black = [&](int x, int y) {
        const BYTE* p = DibStoredRow(image, y) + 3 * x;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    const int w = image->biWidth, h = image->biHeight;
    const auto rowHasPicture = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (!black(x, y)) return true;
        return false;
    };
    const auto columnHasPicture = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (!black(x, y)) return true;
        return false;
    };
    EXPECT_TRUE(columnHasPicture(0)) << w << " x " << h;
    EXPECT_TRUE(columnHasPicture(w - 1)) << w << " x " << h;
    EXPECT_TRUE(rowHasPicture(0)) << w << " x " << h;
    EXPECT_TRUE(rowHasPicture(h - 1)) << w << " x " << h;
    // The picture is the pan's: at least the first frame and one step per blended frame.
    EXPECT_GE(w, kW);
    EXPECT_GE(h, kH);
    EXPECT_LE(h, kH + 1);
}

TEST_F(StitchViewTest, WithoutAutoCropTheWholeCanvasIsKept)
{
    host.profile.WriteProfileInt(L"Stitch", L"AutoCrop", 0);
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Feed(view, 500, 200));
    view->StopLiveStitch(true);
    ASSERT_TRUE(view->HasImage());
    EXPECT_EQ(view->Document().Image()->biWidth, 4 * kW);
    EXPECT_EQ(view->Document().Image()->biHeight, 4 * kH);
    EXPECT_EQ(view->Document().Image()->biXPelsPerMeter, 0); // CaptureDPI 0 stays 0
}

// A paint while the stream stops, before the panorama takes the canvas's place, shows no
// picture: the canvas header has a size and no pixels (such a paint read the canvas's size of
// pixels past it).
TEST_F(StitchViewTest, APaintWhileItStopsReadsNoPixelsOfTheCanvas)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Feed(view, 500, 200));
    int stops = 0;
    host.onCameraState = [&](bool on, std::uint32_t) {
        if (on) return;
        ++stops;
        EXPECT_FALSE(view->Running());
        EXPECT_FALSE(view->HasImage());
        EXPECT_FALSE(view->CanShowImage());
        EXPECT_FALSE(view->CanEditImage());
        view->Refresh();
        view->Update();
    };
    view->StopLiveStitch(true);
    host.onCameraState = nullptr;
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(view->HasImage());
    EXPECT_TRUE(view->CanShowImage());
    view->Refresh();
    view->Update();
}

TEST_F(StitchViewTest, FollowScrollWaitsForSixteenPixelsInCentredMode)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    host.main->SetSize(900, 700);
    view->SetZoom(1, 1);
    ui::test::PumpUntil([] { return false; }, 100);
    const wxSize client = view->GetClientSize();
    ASSERT_LT(client.x, 4 * kW);
    ASSERT_GE(client.x, kW);
    auto post = [&](int frameX) { ui::Send(view, StitchFrame{{4 * kW, 4 * kH, 16, frameX, 2 * kH, 1, 50.f, 0, 0}}); };
    post(2 * kW);
    view->FollowLiveFrame();
    const POINT start = view->ScrollPosition();
    post(2 * kW + 16);
    EXPECT_EQ(view->ScrollPosition().x, start.x); // not more than 16 px
    post(2 * kW + 17);
    EXPECT_EQ(view->ScrollPosition().x, 2 * kW + 17 - (client.x - kW) / 2);
    EXPECT_EQ(view->FollowPoint().x, 2 * kW + 17);
}

TEST_F(StitchViewTest, FollowScrollInEdgeModeWaitsForTheFrameToLeaveTheWindow)
{
    followMode = 0;
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    host.main->SetSize(900, 700);
    view->SetZoom(1, 2);
    ui::test::PumpUntil([] { return false; }, 100);
    const wxSize client = view->GetClientSize();
    ASSERT_LT(client.x, 2 * kW); // the canvas (1280 at a half) is wider than the window
    ASSERT_GE(client.x, kW / 2);
    view->ScrollToPosition(POINT{0, view->ScrollPosition().y});
    auto post = [&](int frameX) { ui::Send(view, StitchFrame{{4 * kW, 4 * kH, 16, frameX, 2 * kH, 1, 50.f, 0, 0}}); };
    // Inside the window: no scroll, however far it moved.
    const int inside = (client.x - kW / 2) * 2 - 8;
    post(inside);
    EXPECT_EQ(view->ScrollPosition().x, 0);
    // Past the right edge: scrolled so that it is centred.
    post(inside + 40);
    EXPECT_EQ(view->ScrollPosition().x, (inside + 40) / 2 - (client.x - kW / 2) / 2);
}

TEST_F(StitchViewTest, CanvasSmallerThanTheWindowStaysAtTheOrigin)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    view->SetZoom(1, 10);
    ui::Send(view, StitchFrame{{4 * kW, 4 * kH, 16, 3 * kW, 3 * kH, 1, 50.f, 0, 1}});
    EXPECT_EQ(view->ScrollPosition().x, 0);
    EXPECT_EQ(view->ScrollPosition().y, 0);
}

TEST_F(StitchViewTest, FailuresStopWithTheResultKeptAndShowTheirText)
{
    const struct {
        int code;
        const char* key;
    } cases[] = {{1, "ids_errgeneric"}, {2, "ids_memoryx86"}, {4, "ids_memoryx86"}};
    for (const auto& c : cases) {
        CStitchView* view = Open();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(Feed(view, 700, 200));
        ui::test::ScopedMessageBoxAnswer boxes(IDOK);
        ui::Send(view, StitchFailed{c.code});
        EXPECT_FALSE(view->Running()) << c.code;
        EXPECT_TRUE(view->HasImage()) << c.code;
        ASSERT_EQ(boxes.Count(), 1) << c.code;
        EXPECT_EQ(boxes.Last().text, wxString(lingrel_string(c.key))) << c.code;
    }
}

TEST_F(StitchViewTest, PauseKeepsFramesFromTheProcessorAndClosingWindowFreesQueuedRecords)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Feed(view, 700, 200));
    wxCommandEvent pause(wxEVT_MENU, cmd::StartPause);
    view->ProcessWindowEventLocally(pause);
    EXPECT_FALSE(view->Capturing());
    const cv::Mat frame = vqtest::Crop(scene, 720, 200, kW, kH);
    CStitchView::CaptureCallback(view, frame.data, kW, kH);
    EXPECT_EQ(view->Processor()->QueuedFrames(), 0u);
    view->ProcessWindowEventLocally(pause);
    EXPECT_TRUE(view->Capturing());

    // A record on its way when the window goes is dropped with its message.
    ASSERT_TRUE(ui::Post(view, StitchFrame{}));
    view->GetParent()->Destroy();
    wxTheApp->ProcessIdle();
    ui::test::PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(LiveStitchRunning());
}

TEST_F(StitchViewTest, ClosingTheCameraWindowStopsWithTheResultKept)
{
    CStitchView* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Feed(view, 700, 200));
    source->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(view->Source(), nullptr);
    EXPECT_FALSE(view->Running());
    EXPECT_TRUE(view->HasImage());
}

// Fifty live stitching windows started and stopped while a capture thread hands frames to
// each: a callback past its test while the stop runs never reaches a freed processor.
class StitchViewStress : public StitchViewTest {};

TEST_F(StitchViewStress, StartAndStopFiftyTimesWhileFramesFlow)
{
    constexpr int w = 320, h = 240;
    for (int round = 0; round < 50; ++round) {
        CStitchFrame* frame = OpenLiveStitchFrame(host.main, source, w, h);
        ASSERT_NE(frame, nullptr);
        CStitchView* view = frame->StitchView();
        std::atomic<bool> feeding{true};
        std::thread capture([&] {
            for (int i = 0; feeding; ++i) {
                const cv::Mat f = vqtest::Crop(scene, 800 - (i * 29) % 700, 150, w, h);
                CStitchView::CaptureCallback(view, f.data, w, h);
            }
        });
        ui::test::PumpUntil([&] { return view->ComposedFrames() >= 1 + round % 3; }, 20000);
        if (round % 2)
            view->StopLiveStitch(true);
        else
            frame->Destroy(); // the window closes: stopped without keeping
        // The capture thread only ends here: until then it calls into the stopped view.
        feeding = false;
        capture.join();
        if (round % 2) {
            EXPECT_TRUE(view->HasImage()) << round;
            frame->Destroy();
        }
        wxTheApp->ProcessIdle();
    }
    EXPECT_FALSE(LiveStitchRunning());
}

} // namespace stitchtest
