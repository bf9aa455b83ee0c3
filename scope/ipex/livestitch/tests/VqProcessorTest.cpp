#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "VqTestScene.h"
#include "livestitch/VqProcessor.h"

namespace vqproc {

constexpr int kW = 640, kH = 480;

// What the callbacks saw.
struct Recorder {
    struct Placed {
        int x, y, status;
        bool grown;
        int canvasWidth;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Placed> placed;
    std::vector<int> statuses;

    static void Compose(void* user, const std::uint8_t*, std::size_t, int cw, int, int, int, int, int x, int y,
                        int status, float, bool, bool grown)
    {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->lock);
        r->placed.push_back({x, y, status, grown, cw});
        r->changed.notify_all();
    }
    static void Status(void* user, int code)
    {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->lock);
        r->statuses.push_back(code);
        r->changed.notify_all();
    }
    // Waits (bounded) until the predicate holds.
    template <class P> bool WaitFor(P predicate)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(30), predicate);
    }
    bool Saw(int code) { return std::find(statuses.begin(), statuses.end(), code) != statuses.end(); }
};

struct Processor {
    Recorder rec;
    CVqProcessor p{kW, kH, 4 * kW, 4 * kH, &rec, &Recorder::Compose, &Recorder::Status};
    Processor()
    {
        p.seedSource = [] { return 12345u; };
    }
};

class VqProcessorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scene = vqtest::Scene(3000, 900, 7); }
    static cv::Mat scene;
    static cv::Mat Frame(int x, int y) { return vqtest::Crop(scene, x, y, kW, kH); }
};
cv::Mat VqProcessorTest::scene;

TEST(VqProcessorSizes, MarginAndTemplateFollowTheFrameSize)
{
    const struct {
        int w, h, m, t;
    } cases[] = {{640, 480, 120, 300}, {1280, 960, 170, 300}, {320, 240, 80, 200}};
    for (const auto& c : cases) {
        CVqProcessor p(c.w, c.h, 4 * c.w, 4 * c.h, nullptr, nullptr, nullptr);
        EXPECT_EQ(p.Margin(), c.m) << c.w;
        EXPECT_EQ(p.TemplateSize(), c.t) << c.w;
    }
}

TEST_F(VqProcessorTest, SceneIsTexturedAtATenthOfItsSize)
{
    Processor t;
    cv::Mat small;
    cv::resize(Frame(100, 100), small, cv::Size(kW / 10, kH / 10));
    // Above the registration's stability threshold (0.08), so good matches can be stable.
    EXPECT_GT(t.p.Sharpness(small), 0.1);
    EXPECT_EQ(t.p.Sharpness(cv::Mat(kH, kW, CV_8UC3, cv::Scalar::all(90))), 0.0);
}

TEST_F(VqProcessorTest, IdenticalFrameRegistersAtZeroWithPeakOne)
{
    Processor t;
    const cv::Mat g = vqtest::Grey32(Frame(300, 200));
    double dx = 9, dy = 9, background = 0;
    const double peak = t.p.Match(g, g, dx, dy, background);
    EXPECT_NEAR(peak, 1.0, 1e-4);
    EXPECT_NEAR(dx, 0, 0.01);
    EXPECT_NEAR(dy, 0, 0.01);
    t.p.currentScore = 0.2;
    EXPECT_EQ(t.p.Register(g, g, dx, dy), 1);
    EXPECT_EQ(t.p.currentPosition, cv::Point2d(0, 0));
}

TEST_F(VqProcessorTest, KnownShiftsAreMeasured)
{
    // The frame at scene (x0 + dx, y0 + dy) shows the reference at (u + dx, v + dy).
    const cv::Point shifts[] = {{12, -7}, {-40, 25}, {150, 3}, {-3, 90}, {-170, -60}, {0, 0}};
    const int x0 = 900, y0 = 200;
    const cv::Mat reference = vqtest::Grey32(Frame(x0, y0));
    for (const cv::Point& s : shifts) {
        Processor t;
        t.p.currentScore = 0.2;
        double dx = 0, dy = 0;
        const int r = t.p.Register(vqtest::Grey32(Frame(x0 + s.x, y0 + s.y)), reference, dx, dy);
        EXPECT_TRUE(r == 1 || r == 2) << s << " result " << r;
        EXPECT_NEAR(dx, s.x, 1.0) << s;
        EXPECT_NEAR(dy, s.y, 1.0) << s;
        EXPECT_NEAR(t.p.currentPosition.x, s.x, 1.0) << s;
    }
}

TEST_F(VqProcessorTest, FailuresCountMissesUntilTrackingIsLost)
{
    Processor t;
    t.p.currentScore = 0.2;
    t.p.state = 1;
    const cv::Mat reference = vqtest::Grey32(Frame(500, 200));
    // Fine noise: nothing in it matches the scene.
    cv::Mat noise(kH, kW, CV_8UC3);
    cv::RNG(99).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat other = vqtest::Grey32(noise);
    double dx, dy;
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(t.p.Register(other, reference, dx, dy), 4) << i;
        EXPECT_EQ(t.p.missCount, i);
    }
    EXPECT_EQ(t.p.state, 1);
    EXPECT_EQ(t.p.Register(other, reference, dx, dy), 3);
    EXPECT_EQ(t.p.state, 2);
    EXPECT_TRUE(t.rec.Saw(7));
}

TEST_F(VqProcessorTest, LargeConfidentShiftThatFailsTheGoodTestIsAJump)
{
    Processor t;
    t.p.state = 1;
    t.p.currentScore = 0.05; // too soft to count as good, however well it matches
    // Smooth content, found by the template road (the feature road's template does not fit
    // into an overlap this narrow).
    cv::Mat smooth;
    cv::GaussianBlur(scene, smooth, cv::Size(), 4);
    double dx, dy;
    const int r = t.p.Register(vqtest::Grey32(smooth(cv::Rect(900, 200, kW, kH))),
                               vqtest::Grey32(smooth(cv::Rect(500, 200, kW, kH))), dx, dy);
    EXPECT_NEAR(dx, 400, 1.0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(t.p.state, 2);
    EXPECT_TRUE(t.rec.Saw(7));
}

TEST_F(VqProcessorTest, FewRatioSurvivorsFallBackToTemplateMatching)
{
    Processor t;
    // Smooth content: FAST finds little that ORB can tell apart.
    cv::Mat smooth;
    cv::GaussianBlur(scene, smooth, cv::Size(), 9);
    cv::Mat a, b;
    cv::cvtColor(smooth(cv::Rect(500, 200, 200, 200)), a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(smooth(cv::Rect(510, 204, 200, 200)), b, cv::COLOR_BGR2GRAY);
    double fx = 0, fy = 0;
    int survivors = -1;
    EXPECT_FALSE(t.p.MatchFeatures(b, a, fx, fy, &survivors));
    EXPECT_LE(survivors, 20);
    EXPECT_GE(survivors, 0);
    // The same on the textured scene: enough survivors and the right translation.
    cv::cvtColor(scene(cv::Rect(500, 200, 200, 200)), a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(scene(cv::Rect(510, 204, 200, 200)), b, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(t.p.MatchFeatures(b, a, fx, fy, &survivors));
    EXPECT_GT(survivors, 20);
    EXPECT_NEAR(fx, 10, 1.0);
    EXPECT_NEAR(fy, 4, 1.0);
    // Registration of the smooth frames still finds the shift through the template road.
    t.p.currentScore = 0.2;
    double dx, dy, background;
    const double peak = t.p.Match(vqtest::Grey32(smooth(cv::Rect(530, 215, kW, kH))),
                                  vqtest::Grey32(smooth(cv::Rect(500, 200, kW, kH))), dx, dy, background);
    EXPECT_GT(peak, 0.9);
    EXPECT_NEAR(dx, 30, 1.0);
    EXPECT_NEAR(dy, 15, 1.0);
}

TEST(VqFeatureThreshold, FollowsTheGradientOfThePatch)
{
    EXPECT_EQ(CVqProcessor::FeatureThreshold(cv::Mat(64, 64, CV_8U, cv::Scalar(7))), 3);
    cv::Mat stripes(64, 64, CV_8U);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) stripes.at<std::uint8_t>(y, x) = (x / 3) % 2 ? 250 : 0;
    EXPECT_EQ(CVqProcessor::FeatureThreshold(stripes), 30);
}

TEST(VqEstimateTranslation, SameSeedSameAnswerAndOutliersRejected)
{
    CVqProcessor p(kW, kH, 4 * kW, 4 * kH, nullptr, nullptr, nullptr);
    p.seedSource = [] { return 99u; };
    std::vector<cv::Point2f> a, b;
    cv::RNG rng(3);
    for (int i = 0; i < 40; ++i) {
        a.emplace_back(rng.uniform(0.f, 200.f), rng.uniform(0.f, 200.f));
        b.push_back(a.back() + cv::Point2f(6.f, -2.f));
    }
    double fx = 0, fy = 0;
    ASSERT_TRUE(p.EstimateTranslation(a, b, a, b, 20, 0.1, fx, fy));
    EXPECT_NEAR(fx, 6, 1e-4);
    EXPECT_NEAR(fy, -2, 1e-4);
    // Pairs that agree on no translation give no answer.
    std::vector<cv::Point2f> scattered;
    for (int i = 0; i < 40; ++i) scattered.emplace_back(rng.uniform(0.f, 200.f), rng.uniform(0.f, 200.f));
    EXPECT_FALSE(p.EstimateTranslation(a, scattered, a, scattered, 20, 0.1, fx, fy));
}

TEST_F(VqProcessorTest, SelectionTakesTheSharpestOfTheSixOldestAndDropsOlderOnes)
{
    Recorder rec;
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 7; ++i) {
        cv::Mat f = Frame(400 + 5 * i, 200);
        if (i != 2) cv::GaussianBlur(f, f, cv::Size(), 25);
        frames.push_back(f);
    }
    // Running without its worker: the steps are driven here.
    CVqProcessor q(kW, kH, 4 * kW, 4 * kH, &rec, &Recorder::Compose, &Recorder::Status);
    q.SetRunning(true);
    for (const cv::Mat& f : frames) q.PushFrame(f.data, kW, kH);
    ASSERT_EQ(q.QueuedFrames(), 7u);
    q.RunOnce();
    EXPECT_EQ(q.QueuedFrames(), 4u);
    ASSERT_EQ(rec.placed.size(), 1u);
    EXPECT_EQ(q.referenceImage.at<cv::Vec3b>(10, 10), frames[2].at<cv::Vec3b>(10, 10));
}

TEST_F(VqProcessorTest, QueueKeepsAtMostTwentyOneFramesAndIgnoresOtherSizes)
{
    Processor t;
    t.p.SetRunning(true);
    const cv::Mat f = Frame(0, 0);
    for (int i = 0; i < 30; ++i) t.p.PushFrame(f.data, kW, kH);
    EXPECT_EQ(t.p.QueuedFrames(), 21u);
    Processor u;
    u.p.SetRunning(true);
    u.p.PushFrame(f.data, kW - 2, kH);
    EXPECT_EQ(u.p.QueuedFrames(), 0u);
    u.p.SetRunning(false);
    u.p.PushFrame(f.data, kW, kH);
    EXPECT_EQ(u.p.QueuedFrames(), 0u);
}

TEST_F(VqProcessorTest, FirstFrameLandsAtTheOriginAndBecomesTheReference)
{
    Processor t;
    const cv::Mat first = Frame(500, 200);
    t.p.ProcessFrame(first);
    ASSERT_EQ(t.rec.placed.size(), 1u);
    EXPECT_EQ(t.rec.placed[0].x, 2 * kW);
    EXPECT_EQ(t.rec.placed[0].y, 2 * kH);
    EXPECT_EQ(t.rec.placed[0].status, 1);
    EXPECT_TRUE(t.rec.placed[0].grown); // the view takes the canvas size from the first record
    EXPECT_EQ(t.p.Blend().QueuedJobs(), 1u);
    EXPECT_EQ(cv::norm(t.p.referenceImage, first, cv::NORM_INF), 0);
}

TEST_F(VqProcessorTest, ResultTwoMovesThePositionButNeverBlends)
{
    Processor t;
    t.p.ProcessFrame(Frame(500, 200));
    t.p.Place(Frame(600, 200), 100, 0, 2, 0.2);
    EXPECT_EQ(t.p.Blend().QueuedJobs(), 1u);
    EXPECT_EQ(t.rec.placed.back().x, 2 * kW + 100);
    t.p.Place(Frame(600, 200), 100, 0, 1, 0.2);
    EXPECT_EQ(t.p.Blend().QueuedJobs(), 2u);
}

TEST_F(VqProcessorTest, AfterAFarJumpTheNextFrameIsPlacedWithStatusThree)
{
    Processor t;
    t.p.ProcessFrame(Frame(500, 200));
    t.p.Place(Frame(500, 200), 2 * kW, 0, 1, 0.2); // two frame widths from the last queued
    EXPECT_TRUE(t.p.farJump);
    EXPECT_EQ(t.p.Blend().QueuedJobs(), 1u);
    t.p.currentScore = 0.2;
    t.p.ProcessFrame(Frame(505, 200));
    EXPECT_EQ(t.rec.placed.back().status, 3);
    EXPECT_EQ(t.p.Blend().QueuedJobs(), 1u);
}

TEST_F(VqProcessorTest, ReferenceMovesOnlyPastAThirdOfTheFrame)
{
    Processor t;
    t.p.ProcessFrame(Frame(500, 200));
    t.p.currentScore = 0.2;
    t.p.ProcessFrame(Frame(690, 200)); // 190 px: within 0.3 W
    EXPECT_EQ(t.p.referencePosition, cv::Point2d(0, 0));
    EXPECT_NEAR(t.p.currentPosition.x, 190, 1.0);
    t.p.currentScore = 0.2;
    t.p.ProcessFrame(Frame(710, 200)); // 210 px
    EXPECT_NEAR(t.p.referencePosition.x, 210, 1.0);
}

TEST_F(VqProcessorTest, OutOfMemoryWhileGrowingGoesOn)
{
    Processor t;
    t.p.faultProbe = [](int stage) {
        if (stage == 2) throw cv::Exception(cv::Error::StsNoMem, "no memory", "Grow", __FILE__, __LINE__);
    };
    t.p.ProcessFrame(Frame(500, 200));
    // Frames already queued on the way to the left edge, so the next is no far jump.
    t.p.Blend().Enqueue(Frame(500, 200), kW, 2 * kH);
    t.p.Blend().Enqueue(Frame(500, 200), kW / 4, 2 * kH);
    t.p.Place(Frame(500, 200), -2 * kW - kW / 4 - 10, 0, 1, 0.2); // left past the canvas
    EXPECT_FALSE(t.p.farJump);
    EXPECT_TRUE(t.rec.Saw(3));
    EXPECT_TRUE(t.rec.Saw(2));
    EXPECT_FALSE(t.rec.Saw(5));
    EXPECT_EQ(t.p.Blend().CanvasWidth(), 4 * kW);
    t.p.faultProbe = nullptr;
    t.p.Place(Frame(500, 200), -2 * kW - kW / 4 - 10, 0, 1, 0.2);
    EXPECT_TRUE(t.rec.Saw(5));
    EXPECT_EQ(t.p.Blend().CanvasWidth(), 8 * kW);
}

TEST_F(VqProcessorTest, OutOfMemoryWhileRegisteringEndsTheWorker)
{
    Processor t;
    t.p.faultProbe = [](int stage) {
        if (stage == 1) throw cv::Exception(cv::Error::StsNoMem, "no memory", "Register", __FILE__, __LINE__);
    };
    t.p.Start();
    const cv::Mat a = Frame(500, 200), b = Frame(510, 200);
    t.p.PushFrame(a.data, kW, kH);
    ASSERT_TRUE(t.rec.WaitFor([&] { return t.rec.placed.size() == 1; }));
    t.p.PushFrame(b.data, kW, kH);
    ASSERT_TRUE(t.rec.WaitFor([&] { return !t.rec.statuses.empty(); }));
    EXPECT_EQ(t.rec.statuses.back(), 2);
    t.p.Stop(); // joins the worker, which ended by itself
    EXPECT_FALSE(t.p.Running());
}

TEST_F(VqProcessorTest, StraightPanGrowsLeftAndThePanoramaMatchesTheScene)
{
    Processor t;
    t.p.Start();
    // Leftwards by more than three frame widths, 60 px a frame.
    const int x0 = 2300, y0 = 220, step = 60, count = 36;
    // The camera rests at the end (the last frame again), which makes it worth blending.
    for (int i = 0; i < count + 1; ++i) {
        const cv::Mat f = Frame(x0 - step * std::min(i, count - 1), y0);
        t.p.PushFrame(f.data, kW, kH);
        ASSERT_TRUE(t.rec.WaitFor([&] { return static_cast<int>(t.rec.placed.size()) == i + 1; })) << i;
    }
    // Let the blend thread catch up with what waits, then stop.
    for (int guard = 0; guard < 3000 && t.p.Blend().QueuedJobs() > 0; ++guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.p.Stop();

    ASSERT_EQ(static_cast<int>(t.rec.placed.size()), count + 1);
    EXPECT_TRUE(t.rec.Saw(3));
    EXPECT_TRUE(t.rec.Saw(5));
    CVqBlend& blend = t.p.Blend();
    EXPECT_EQ(blend.CanvasWidth(), 8 * kW);
    EXPECT_EQ(blend.Offset(), cv::Point(4 * kW, 0));
    // Every placement against the known pan (whole pixels), in canvas coordinates of its time.
    int misplaced = 0;
    for (int i = 1; i < count; ++i) {
        const auto& p = t.rec.placed[i];
        const int offset = p.canvasWidth > 4 * kW ? 4 * kW : 0;
        if (p.status == 1 && std::abs(p.x - (2 * kW + offset - step * i)) > 1) ++misplaced;
    }
    EXPECT_EQ(misplaced, 0);

    const cv::Rect box = blend.ResultRect(true);
    const cv::Vec4i content = blend.ContentBox();
    EXPECT_EQ(content[0], 2 * kW - step * (count - 1));
    // The kept panorama compared with the scene at the first frame's position.
    const cv::Mat pano = blend.Canvas()(box);
    const int sceneLeft = x0 - (2 * kW - content[0]);
    const cv::Mat truth = scene(cv::Rect(sceneLeft, y0, box.width, box.height));
    cv::Mat diff;
    cv::absdiff(pano, truth, diff);
    cv::Mat channels[3];
    cv::split(diff, channels);
    cv::Mat worst = cv::max(channels[0], cv::max(channels[1], channels[2]));
    const double within = cv::countNonZero(worst <= 12) / static_cast<double>(worst.total());
    EXPECT_GE(within, 0.9);
}

} // namespace vqproc

namespace vqstress {

// Started and stopped while a capture thread keeps pushing frames, and stopped in the
// middle of a pan that grows the canvas while blends are in hand.
TEST(VqStress, StartAndStopFiftyTimesWhileFramesFlow)
{
    const cv::Mat scene = vqtest::Scene(1200, 500, 11);
    constexpr int w = 320, h = 240;
    for (int round = 0; round < 50; ++round) {
        vqproc::Recorder placed;
        CVqProcessor p(w, h, 4 * w, 4 * h, &placed, &vqproc::Recorder::Compose, &vqproc::Recorder::Status);
        p.seedSource = [] { return 5u; };
        p.Start();
        std::atomic<bool> feeding{true};
        std::thread capture([&] {
            // Leftwards, far enough to grow the canvas, then back.
            for (int i = 0; feeding; ++i) {
                const int x = 800 - (i * 37) % 800;
                const cv::Mat f = vqtest::Crop(scene, x, 100 + (i % 5), w, h);
                p.PushFrame(f.data, w, h);
            }
        });
        // Stop once some frames went through, then again from the destructor.
        const std::size_t wanted = 1 + round % 2;
        EXPECT_TRUE(placed.WaitFor([&] { return placed.placed.size() >= wanted; })) << round;
        p.Stop();
        feeding = false;
        capture.join();
        EXPECT_FALSE(p.Running());
        EXPECT_FALSE(placed.Saw(1) || placed.Saw(2)) << round; // no failure on the way
    }
}

} // namespace vqstress
