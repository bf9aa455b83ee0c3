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
        dialog.PostMessage(WMU_STACKING_STATE, 0, 0);
        if (during) during();
        ui::test::PumpUntil([&] { return dialog.Result() != 0; });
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
