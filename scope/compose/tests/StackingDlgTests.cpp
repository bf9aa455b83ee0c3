#include <gtest/gtest.h>

#include <wx/gauge.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/AppMessages.h"
#include "compose/StackingDlg.h"
#include "ipex/IpexMat.h"
#include "ui/testing/GuiTest.h"

namespace {

// One frame as the decoder delivers it: its header and bottom-up padded rows.
struct Frame {
    QuennetBitmapInfoHeader header{};
    std::vector<BYTE> bits;
};

Frame FrameOf(const cv::Mat& bgr)
{
    Frame f;
    f.header.biSize = 40;
    f.header.biWidth = bgr.cols;
    f.header.biHeight = bgr.rows;
    f.header.biPlanes = 1;
    f.header.biBitCount = 24;
    f.bits.assign(DibRowStride(bgr.cols, 24) * bgr.rows, 0);
    IpexMatToBits(bgr, f.bits.data());
    return f;
}

cv::Mat Texture(int w, int h)
{
    cv::Mat noise(h / 6 + 1, w / 6 + 1, CV_8UC3), out;
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 20, 230);
    cv::resize(noise, out, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    cv::RNG rng(6);
    for (int i = 0; i < 40; ++i)
        cv::circle(out, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), rng.uniform(3, 9),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), -1);
    return out;
}

// The scripted decoder: the frames it pushes on its own thread, then the end call, unless it
// is told to hold after the first frame until it is stopped.
struct Script {
    bool openFails = false;
    bool startFails = false;
    int duration = -1; // negative: no duration
    int position = 50;
    bool holdAfterFirst = false;
    std::vector<Frame> frames;

    std::string openedName;
    int stops = 0;
    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
};
Script* script = nullptr;
int handleValue = 0;

HQUENNET FakeOpen(const char* name)
{
    script->openedName = name;
    return script->openFails ? nullptr : reinterpret_cast<HQUENNET>(&handleValue);
}
HRESULT FakeDuration(HQUENNET, int32_t* ms)
{
    if (script->duration < 0) return -1;
    *ms = script->duration;
    return 0;
}
HRESULT FakeStart(HQUENNET, QuennetFrameCallback frame, QuennetEventCallback, void* context)
{
    if (script->startFails) return -1;
    script->worker = std::thread([frame, context] {
        for (std::size_t i = 0; i < script->frames.size(); ++i) {
            frame(script->frames[i].bits.data(), &script->frames[i].header, context);
            if (script->holdAfterFirst) {
                std::unique_lock<std::mutex> hold(script->lock);
                script->wake.wait(hold, [] { return script->stopping; });
                return; // stopped: no more calls
            }
        }
        frame(nullptr, nullptr, context);
    });
    return 0;
}
HRESULT FakePos(HQUENNET, int32_t* ms)
{
    *ms = script->position;
    return 0;
}
HRESULT FakeStop(HQUENNET)
{
    ++script->stops;
    {
        std::lock_guard<std::mutex> hold(script->lock);
        script->stopping = true;
    }
    script->wake.notify_all();
    if (script->worker.joinable()) script->worker.join();
    return 0;
}

const QuennetVideoFunctions kFake{&FakeOpen, &FakeDuration, &FakeStart, &FakePos, &FakeStop};

struct StackRun {
    explicit StackRun(Script& s) : boxes(IDOK) { script = &s; }
    ~StackRun() { script = nullptr; }
    // The dialog shown, started as its initialisation starts it, until it ends.
    int Go(CStackingDlg& dialog, const std::function<void()>& during = {})
    {
        dialog.path = L"/videos/clip ä.avi";
        dialog.Show();
        ui::Post(&dialog, StackingState{0});
        if (during) during();
        // Aligning a dozen frames on a loaded machine takes far longer than the toolkit's usual
        // wait; the pump returns as soon as the dialog ends.
        ui::test::PumpUntil([&] { return dialog.Result() != 0; }, 120000);
        return dialog.Result();
    }
    ui::test::ScopedMessageBoxAnswer boxes;
};

} // namespace

TEST(StackingDlg, IdenticalFramesGiveTheFrameBackAndOddFramesAreDropped)
{
    Script s;
    const cv::Mat picture = Texture(241, 180); // an odd width: padded rows
    const Frame good = FrameOf(picture);
    Frame topDown = good;
    topDown.header.biHeight = -180;
    const Frame smaller = FrameOf(Texture(60, 40));
    Frame deep = good;
    deep.header.biBitCount = 32;
    s.frames = {good, topDown, good, smaller, deep, good};
    StackRun run(s);
    int width = 0, height = 0, frames = 0;
    std::vector<std::uint64_t> sums[3];
    {
        CStackingDlg dialog(nullptr, kFake);
        EXPECT_EQ(run.Go(dialog), IDOK);
        EXPECT_EQ(run.boxes.Count(), 0);
        EXPECT_EQ(s.openedName, "*/videos/clip ä.avi");
        EXPECT_EQ(s.stops, 1);
        EXPECT_EQ(dialog.frameCount, 3);
        ASSERT_TRUE(dialog.TakeSums(width, height, frames, sums));
    }
    EXPECT_EQ(s.stops, 1); // stopped once, not again by the destructor
    EXPECT_EQ(width, 241);
    EXPECT_EQ(height, 180);
    EXPECT_EQ(frames, 3);
    // Plane [2] holds the first byte (blue), rows top-down; the stacked picture is the frame
    // within one level away from the borders the registration's warp touches.
    int worst = 0;
    for (int y = 2; y < height - 2; ++y) {
        const cv::Vec3b* row = picture.ptr<cv::Vec3b>(height - 1 - y);
        for (int x = 2; x < width - 2; ++x)
            for (int c = 0; c < 3; ++c) {
                const auto mean = static_cast<int>(sums[2 - c][static_cast<std::size_t>(y * width + x)] / 3);
                worst = std::max(worst, std::abs(mean - row[x][c]));
            }
    }
    EXPECT_LE(worst, 1);
}

TEST(StackingDlg, TooFewStackedFramesFailWithTheirMessages)
{
    const Frame good = FrameOf(Texture(240, 180));
    const Frame flat = FrameOf(cv::Mat(180, 240, CV_8UC3, cv::Scalar::all(100)));
    const struct Case {
        std::vector<Frame> frames;
        bool openFails, startFails;
        const char* text; // what the one box says
    } cases[] = {
        {{good}, false, false, "fewer than two"},
        {{good, flat, flat}, false, false, "fewer than two"},
        {{}, true, false, "/videos/clip"},
        {{good}, false, true, "/videos/clip"},
    };
    for (const Case& c : cases) {
        Script s;
        s.frames = c.frames;
        s.openFails = c.openFails;
        s.startFails = c.startFails;
        StackRun run(s);
        CStackingDlg dialog(nullptr, kFake);
        EXPECT_EQ(run.Go(dialog), IDCANCEL);
        ASSERT_EQ(run.boxes.Count(), 1);
        EXPECT_NE(run.boxes.Last().text.Find(c.text), wxNOT_FOUND) << run.boxes.Last().text;
        EXPECT_EQ(run.boxes.Last().flags, UINT(MB_ICONWARNING));
        EXPECT_EQ(s.stops, c.openFails ? 0 : 1);
        int w, h, n;
        std::vector<std::uint64_t> sums[3];
        EXPECT_FALSE(dialog.TakeSums(w, h, n, sums));
    }
}

TEST(StackingDlg, ProgressFollowsThePositionAndCancelStopsTheDecoder)
{
    const struct Case {
        int duration, position, shown;
    } cases[] = {{-1, 50, 50}, {200, 50, 25}, {200, 500, 100}, {200, -20, 100}};
    for (const Case& c : cases) {
        Script s;
        s.frames = {FrameOf(Texture(40, 30)), FrameOf(Texture(40, 30))};
        s.duration = c.duration;
        s.position = c.position;
        s.holdAfterFirst = true;
        StackRun run(s);
        CStackingDlg dialog(nullptr, kFake);
        const int result = run.Go(dialog, [&] {
            ui::test::PumpUntil([&] { return dialog.frameCount == 1 && dialog.progress->GetValue() != 0; });
            EXPECT_EQ(dialog.progress->GetValue(), c.shown) << c.duration << " " << c.position;
            dialog.OnCancel();
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(s.stops, 1);
        EXPECT_EQ(dialog.decoder, nullptr);
        EXPECT_EQ(run.boxes.Count(), 0);
    }
}

TEST(StackingDlg, TheModalRoadHandsOverTheSums)
{
    Script s;
    const Frame good = FrameOf(Texture(240, 180));
    s.frames = {good, good};
    StackRun run(s);
    int width = 0, height = 0, frames = 0;
    std::vector<std::uint64_t> sums[3];
    EXPECT_TRUE(RunStackingDialog(nullptr, kFake, L"/v.avi", width, height, frames, sums));
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(sums[0].size(), 240u * 180u);
    EXPECT_EQ(s.openedName, "*/v.avi");
}

namespace {

// A drifting star field as a tracking mount's small error leaves it in a video: round stars of
// a known spread, every frame moved on by the same sub-pixel drift, with a little sensor
// noise. Drawn from the stars' exact positions, so no frame is a resampled copy of another.
struct StarField {
    struct Star {
        cv::Point2d at;
        double peak;
    };
    std::vector<Star> stars;
    cv::Point2d drift{1.35, -0.8};
    static constexpr double kSky = 14.0, kSpread = 1.6;

    StarField(int width, int height, int count, int seed = 11)
    {
        cv::RNG rng(seed);
        while (static_cast<int>(stars.size()) < count) {
            const cv::Point2d at(rng.uniform(12.0, width - 12.0), rng.uniform(12.0, height - 12.0));
            bool alone = true;
            for (const Star& s : stars) alone = alone && cv::norm(s.at - at) > 12;
            if (alone) stars.push_back({at, rng.uniform(40.0, 235.0)});
        }
    }
    cv::Mat Frame(int index, cv::Size size) const
    {
        cv::Mat grey(size, CV_32F, cv::Scalar(kSky));
        for (const Star& s : stars) {
            const cv::Point2d c = s.at + drift * index;
            for (int y = std::max(0, int(c.y) - 7); y <= std::min(size.height - 1, int(c.y) + 7); ++y)
                for (int x = std::max(0, int(c.x) - 7); x <= std::min(size.width - 1, int(c.x) + 7); ++x) {
                    const double r2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
                    grey.at<float>(y, x) += static_cast<float>(s.peak * std::exp(-r2 / (2 * kSpread * kSpread)));
                }
        }
        cv::Mat noise(size, CV_32F);
        cv::RNG(100 + index).fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
        grey += noise;
        cv::Mat bgr, out;
        cv::merge(std::vector<cv::Mat>{grey * 0.9, grey, grey * 0.95}, bgr);
        bgr.convertTo(out, CV_8UC3);
        return out;
    }
};

// The brightest value within two pixels of a point, and the centroid of what stands above the
// sky in the 9 x 9 about it.
struct StarSeen {
    double peak;
    cv::Point2d centre;
};
StarSeen Look(const cv::Mat& grey, cv::Point2d at)
{
    const int cx = cvRound(at.x), cy = cvRound(at.y);
    double peak = 0, sw = 0, sx = 0, sy = 0;
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const double v = grey.at<double>(y, x);
            if (std::abs(x - cx) <= 2 && std::abs(y - cy) <= 2) peak = std::max(peak, v);
            const double w = std::max(0.0, v - StarField::kSky - 6);
            sw += w;
            sx += w * x;
            sy += w * y;
        }
    return {peak, sw > 0 ? cv::Point2d(sx / sw, sy / sw) : cv::Point2d(-100, -100)};
}

} // namespace

TEST(StackingDlg, ADriftingStarFieldStacksOntoTheFirstFrame)
{
    const cv::Size size(480, 360);
    const StarField field(size.width, size.height, 70);
    constexpr int kFrames = 12;
    Script s;
    for (int i = 0; i < kFrames; ++i) s.frames.push_back(FrameOf(field.Frame(i, size)));
    // A frame of another part of the sky (the mount slipped) and one of cloud: neither lies
    // on the first frame under any motion, so both are left out.
    s.frames.insert(s.frames.begin() + 4, FrameOf(StarField(size.width, size.height, 70, 12).Frame(4, size)));
    s.frames.insert(s.frames.begin() + 8, FrameOf(cv::Mat(size, CV_8UC3, cv::Scalar::all(40))));
    StackRun run(s);
    int width = 0, height = 0, frames = 0;
    std::vector<std::uint64_t> sums[3];
    {
        CStackingDlg dialog(nullptr, kFake);
        ASSERT_EQ(run.Go(dialog), IDOK);
        EXPECT_EQ(dialog.skippedCount, 2);
        ASSERT_TRUE(dialog.TakeSums(width, height, frames, sums));
    }
    EXPECT_EQ(frames, kFrames);
    // The green plane of the stack and of the first frame; the frames went to the decoder as
    // stored rows (FrameOf), the sums come back top-down.
    cv::Mat stack(height, width, CV_64F), first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            stack.at<double>(height - 1 - y, x) =
                static_cast<double>(sums[1][static_cast<std::size_t>(y * width + x)]) / frames;
    cv::extractChannel(field.Frame(0, size), first, 1);
    first.convertTo(first, CV_64F);
    int bright = 0;
    for (const StarField::Star& star : field.stars) {
        if (star.peak < 100) continue;
        ++bright;
        const StarSeen once = Look(first, star.at), stacked = Look(stack, star.at);
        EXPECT_GE(stacked.peak - StarField::kSky, 0.8 * (once.peak - StarField::kSky)) << star.at;
        EXPECT_LE(cv::norm(stacked.centre - once.centre), 1.0) << star.at << " " << stacked.centre;
    }
    EXPECT_GT(bright, 20);
}

TEST(StackingDlg, AJitteringPlanetStacksOntoTheFirstFrame)
{
    // A banded disc that the air moves by a few pixels from frame to frame, with sensor noise.
    const cv::Size size(320, 240);
    const auto planet = [&](cv::Point2d centre, int noiseSeed) {
        cv::Mat grey(size, CV_32F);
        const double radius = 60;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const double ux = (x + 0.5 - centre.x) / radius, uy = (y + 0.5 - centre.y) / radius;
                const double r = std::hypot(ux, uy);
                const double cover = std::clamp((1.0 - r) * radius + 0.5, 0.0, 1.0);
                const double mu = std::sqrt(std::max(0.0, 1.0 - std::min(r, 1.0) * std::min(r, 1.0)));
                const double bands = 1.0 + 0.18 * std::sin(uy * 11.0 + 0.7) + 0.08 * std::sin(uy * 29.0 + ux * 2.0);
                grey.at<float>(y, x) = static_cast<float>(5 + cover * 200 * (0.35 + 0.65 * mu) * bands);
            }
        cv::Mat noise(size, CV_32F);
        cv::RNG(noiseSeed).fill(noise, cv::RNG::NORMAL, 0.0, noiseSeed ? 2.0 : 0.0);
        grey += noise;
        cv::Mat bgr, out;
        cv::merge(std::vector<cv::Mat>{grey * 0.6, grey * 0.85, grey}, bgr);
        bgr.convertTo(out, CV_8UC3);
        return out;
    };
    const cv::Point2d home(160, 120);
    const cv::Point2d jitter[] = {{0, 0}, {3.4, -2.2}, {-2.7, 1.6}, {1.2, 3.7}, {-3.9, -3.1}, {2.5, 0.4}};
    Script s;
    for (std::size_t i = 0; i < std::size(jitter); ++i)
        s.frames.push_back(FrameOf(planet(home + jitter[i], static_cast<int>(i) + 1)));
    StackRun run(s);
    int width = 0, height = 0, frames = 0;
    std::vector<std::uint64_t> sums[3];
    {
        CStackingDlg dialog(nullptr, kFake);
        ASSERT_EQ(run.Go(dialog), IDOK);
        EXPECT_EQ(dialog.skippedCount, 0);
        ASSERT_TRUE(dialog.TakeSums(width, height, frames, sums));
    }
    EXPECT_EQ(frames, static_cast<int>(std::size(jitter)));
    // Over the disc the stack is the first frame's noiseless picture within a few levels: its
    // bands and its edge stay where they were, unblurred.
    const cv::Mat clean = planet(home, 0);
    double worst = 0, total = 0;
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (std::hypot(x + 0.5 - home.x, y + 0.5 - home.y) > 62) continue;
            const double stacked =
                static_cast<double>(sums[1][static_cast<std::size_t>((height - 1 - y) * width + x)]) / frames;
            const double d = std::abs(stacked - clean.at<cv::Vec3b>(y, x)[1]);
            worst = std::max(worst, d);
            total += d;
            ++count;
        }
    EXPECT_LT(total / count, 2.0);
    EXPECT_LT(worst, 25.0);
}
