#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "compose/EdfPro.h"

#include "LiveEdfTestUtil.h"

using namespace liveedftest;

namespace {

// What the processor tells the view, with a bounded wait for it.
struct Listener {
    std::mutex m;
    std::condition_variable cv;
    int results = 0;
    std::vector<int> errors;

    static void OnResult(void* user, int zero, const std::uint8_t* pixels, std::size_t, int columns, int rows, int type)
    {
        auto* self = static_cast<Listener*>(user);
        EXPECT_EQ(zero, 0);
        EXPECT_NE(pixels, nullptr);
        EXPECT_GT(columns, 0);
        EXPECT_GT(rows, 0);
        EXPECT_EQ(type, CV_8UC3);
        std::lock_guard<std::mutex> hold(self->m);
        ++self->results;
        self->cv.notify_all();
    }
    static void OnError(void* user, int code)
    {
        auto* self = static_cast<Listener*>(user);
        std::lock_guard<std::mutex> hold(self->m);
        self->errors.push_back(code);
        self->cv.notify_all();
    }
    template <class Pred> bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> hold(m);
        return cv.wait_for(hold, std::chrono::seconds(30), pred);
    }
    int Results()
    {
        std::lock_guard<std::mutex> hold(m);
        return results;
    }
};

// Waits until the processor has taken every queued frame and finished with the last one
// (the thread takes the next frame only after the previous is done).
void Drain(CEdfPro& pro)
{
    for (int i = 0; i < 3000 && pro.QueuedFrames() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace

TEST(EdfFrameGate, FirstFrameThenOnceAfterSixStillFrames)
{
    const cv::Mat a = Texture(160, 120, 1), b = Texture(160, 120, 2);
    EdfFrameGate gate;
    cv::Mat f = a.clone();
    EXPECT_TRUE(gate.Accept(f)) << "the first frame";
    f = a.clone();
    EXPECT_FALSE(gate.Accept(f)) << "the second is a change: no grey image yet";
    EXPECT_TRUE(gate.changed);
    for (int i = 1; i <= 5; ++i) {
        f = a.clone();
        EXPECT_FALSE(gate.Accept(f)) << i;
    }
    f = a.clone();
    EXPECT_TRUE(gate.Accept(f)) << "the sixth still frame";
    EXPECT_EQ(cv::norm(f, a, cv::NORM_INF), 0.0) << "the average of equal frames";
    EXPECT_FALSE(gate.changed);
    // A still camera: nothing more.
    for (int i = 0; i < 20; ++i) {
        f = a.clone();
        EXPECT_FALSE(gate.Accept(f));
    }
    // A new picture, settling with a small wobble: the running average goes on.
    f = b.clone();
    EXPECT_FALSE(gate.Accept(f));
    cv::Mat wobble = b + cv::Scalar::all(2);
    for (int i = 1; i <= 5; ++i) {
        f = (i % 2) ? wobble.clone() : b.clone();
        EXPECT_FALSE(gate.Accept(f)) << i;
    }
    f = b.clone();
    ASSERT_TRUE(gate.Accept(f));
    // 0.5-weighted running average of b, w, b, w, b, w, b (8-bit rounding each time).
    cv::Mat expected = b.clone();
    for (int i = 1; i <= 6; ++i) cv::addWeighted(expected, 0.5, (i % 2) ? wobble : b, 0.5, 0.0, expected);
    EXPECT_EQ(cv::norm(f, expected, cv::NORM_INF), 0.0);
}

TEST(EdfFrameGate, HasChangedScoresBlocksAgainstTheLastChange)
{
    const cv::Mat a = Texture(160, 120, 1);
    EdfFrameGate gate;
    EXPECT_TRUE(gate.HasChanged(a)) << "no grey image yet";
    EXPECT_FALSE(gate.HasChanged(a)) << "identical: no non-zero difference";
    EXPECT_FALSE(gate.HasChanged(a + cv::Scalar::all(1))) << "one level everywhere";
    EXPECT_TRUE(gate.HasChanged(Blurred(a))) << "refocused";
    EXPECT_TRUE(gate.HasChanged(a)) << "compared with the blurred picture, which became the reference";

    // One changed corner block: score from that block alone.
    cv::Mat corner = a.clone();
    cv::Mat block = corner(cv::Rect(0, 0, 20, 15));
    block = cv::Scalar::all(255) - block;
    EXPECT_TRUE(gate.HasChanged(corner));

    // Tiny frames (no 8 x 8 grid) neither divide by zero nor hang.
    EdfFrameGate tiny;
    const cv::Mat small(5, 6, CV_8UC3, cv::Scalar::all(10));
    EXPECT_TRUE(tiny.HasChanged(small));
    EXPECT_FALSE(tiny.HasChanged(small));
    // A change of one size everywhere sits below the threshold (the mean difference plus 1).
    EXPECT_FALSE(tiny.HasChanged(cv::Mat(5, 6, CV_8UC3, cv::Scalar::all(200))));
    cv::Mat ramp(5, 6, CV_8UC3);
    for (int x = 0; x < 6; ++x) ramp.col(x).setTo(cv::Scalar::all(10 + 40 * x));
    EXPECT_TRUE(tiny.HasChanged(ramp));
}

TEST(EdfAlign, SearchRecoversKnownShifts)
{
    const cv::Mat result = Texture(320, 240, 7);
    struct Case {
        int dx, dy;
    } cases[] = {{4, 0}, {-3, 2}, {0, -5}, {5, -1}, {0, 0}};
    for (const Case& c : cases) {
        // frame(y, x) = result(y + dy, x + dx): the warp by (dx, dy) brings it back.
        const cv::Mat frame = Shifted(result, -c.dx, -c.dy);
        int dx = 0, dy = 0;
        float s = 1.0f;
        SearchShiftScale(frame, result, dx, dy, s);
        SCOPED_TRACE(testing::Message() << "shift " << c.dx << "," << c.dy << " found " << dx << "," << dy << " s "
                                        << s);
        EXPECT_EQ(dx, c.dx) << c.dx << "," << c.dy;
        EXPECT_EQ(dy, c.dy) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(s, 1.0f) << c.dx << "," << c.dy;

        cv::Mat warped = frame.clone();
        EdfWarp(warped, dx, dy, s);
        const cv::Rect inner(10, 10, result.cols - 20, result.rows - 20);
        EXPECT_EQ(cv::norm(warped(inner), result(inner), cv::NORM_INF), 0.0) << c.dx << "," << c.dy;
    }
}

TEST(EdfAlign, SearchFindsAScaleAndStaysInItsRange)
{
    const cv::Mat result = Texture(400, 300, 9);
    // frame(c + q) = result(c + q x zoom): the warp's scale s = 1 / zoom maps it back.
    for (double zoom : {0.95, 1.05}) {
        cv::Mat frame;
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(200, 150), 0.0, 1.0 / zoom);
        cv::warpAffine(result, frame, m, result.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        int dx = 0, dy = 0;
        float s = 1.0f;
        SearchShiftScale(frame, result, dx, dy, s);
        EXPECT_NEAR(s, 1.0 / zoom, 0.015) << zoom;
        EXPECT_LE(std::abs(dx), 1) << zoom;
        EXPECT_LE(std::abs(dy), 1) << zoom;
    }
    int dx = 0, dy = 0;
    float s = 1.0f;

    // Unrelated pictures may wander, but never beyond the scale range.
    SearchShiftScale(Texture(400, 300, 10), result, dx, dy, s);
    EXPECT_GE(s, 0.9f);
    EXPECT_LE(s, 1.1f);
}

TEST(EdfAlign, CostAndWarpFollowTheSamplingRule)
{
    // Below 300 columns every second pixel of every second row, the last step left out.
    cv::Mat frame(10, 10, CV_8U, cv::Scalar(0)), result(10, 10, CV_8U, cv::Scalar(3));
    EXPECT_EQ(EdfShiftCost(frame, result, 0, 0, 1.0f), 4.0 * 4.0 * 9.0);
    // Shifted by 5 columns only x = 6 (source column 1) has its source inside.
    EXPECT_EQ(EdfShiftCost(frame, result, 5, 0, 1.0f), 4.0 * 1.0 * 9.0);
    // From 300 columns the step is columns / 100.
    cv::Mat wide(4, 300, CV_8U, cv::Scalar(1)), wideResult(4, 300, CV_8U, cv::Scalar(0));
    EXPECT_EQ(EdfShiftCost(wide, wideResult, 0, 0, 1.0f), 1.0 * 99.0);

    // The warp keeps pixels whose source lies outside.
    cv::Mat ramp(4, 6, CV_8UC3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ramp.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, 9);
    cv::Mat warped = ramp.clone();
    EdfWarp(warped, 2, 0, 1.0f);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(warped.at<cv::Vec3b>(1, x)[0], x < 2 ? x : x - 2) << x;
}

TEST(EdfPro, FirstFrameIsTheResultAndAStillCameraSettlesOnce)
{
    Listener listener;
    CEdfPro pro(2, &listener, Listener::OnResult, Listener::OnError);
    EXPECT_TRUE(pro.CopyResult().empty());
    const cv::Mat a = Texture(200, 150, 3);
    cv::Mat f = a.clone();
    pro.ProcessFrame(f);
    EXPECT_EQ(listener.Results(), 1);
    EXPECT_EQ(cv::norm(pro.CopyResult(), a, cv::NORM_INF), 0.0) << "taken as it is";
    // The second frame is a change (no grey image yet), so the still picture is fused once
    // when it has settled over six more frames; after that a still camera fuses nothing.
    for (int i = 2; i <= 40; ++i) {
        f = a.clone();
        pro.ProcessFrame(f);
        EXPECT_EQ(listener.Results(), i < 8 ? 1 : 2) << "frame " << i;
    }
    EXPECT_LE(cv::norm(pro.CopyResult(), a, cv::NORM_INF), 2.0) << "the same picture fused into itself";
}

TEST(EdfPro, FocusSweepThroughTheThreadGivesASharpResult)
{
    const cv::Mat sharp = Texture(240, 180, 21);
    const cv::Mat soft = Blurred(sharp);
    const cv::Mat leftSharp = Halves(sharp, soft), rightSharp = Halves(soft, sharp);
    const cv::Rect areas[] = {cv::Rect(10, 10, 90, 160), cv::Rect(140, 10, 90, 160)};
    for (int method : {0, 1, 2}) {
        Listener listener;
        CEdfPro pro(method, &listener, Listener::OnResult, Listener::OnError);
        pro.Start();
        // The first picture, then the refocused one held still for the gate.
        ASSERT_TRUE(pro.PushFrame(leftSharp));
        ASSERT_TRUE(listener.WaitFor([&] { return listener.results == 1; }));
        for (int i = 0; i < 7; ++i) {
            // One at a time, so the queue drops none.
            ASSERT_TRUE(pro.PushFrame(rightSharp.data, rightSharp.cols, rightSharp.rows));
            Drain(pro);
        }
        ASSERT_TRUE(listener.WaitFor([&] { return listener.results == 2; })) << method;
        pro.Stop();
        EXPECT_TRUE(listener.errors.empty());
        EXPECT_FALSE(pro.Running());
        const cv::Mat result = pro.CopyResult();
        ASSERT_EQ(result.size(), sharp.size());
        // Sharper than either input on both halves: its Laplacian energy near the sharp one's.
        for (const cv::Rect& area : areas) {
            cv::Mat lapResult, lapSharp, gr, gs;
            cv::cvtColor(result(area), gr, cv::COLOR_BGR2GRAY);
            cv::cvtColor(sharp(area), gs, cv::COLOR_BGR2GRAY);
            cv::Laplacian(gr, lapResult, CV_32F);
            cv::Laplacian(gs, lapSharp, CV_32F);
            const double energy = cv::norm(lapResult), target = cv::norm(lapSharp);
            EXPECT_GT(energy, 0.8 * target) << "method " << method << " x " << area.x;
        }
        if (method == 2) {
            for (const cv::Rect& area : areas) EXPECT_LT(MeanAbsDiff(result, sharp, area), 4.0) << "x " << area.x;
        }
    }
}

TEST(EdfPro, AlignsAShiftedFrameBeforeFusing)
{
    // The refocused frame comes 4 px to the side: fused in the result's geometry.
    const cv::Mat sharp = Texture(320, 240, 31);
    Listener listener;
    CEdfPro pro(2, &listener, Listener::OnResult, Listener::OnError);
    cv::Mat f = Blurred(sharp);
    pro.ProcessFrame(f);
    const cv::Mat moved = Shifted(sharp, -4, 0);
    for (int i = 0; i < 7; ++i) {
        f = moved.clone();
        pro.ProcessFrame(f);
    }
    ASSERT_EQ(listener.Results(), 2);
    const cv::Rect inner(20, 20, 280, 200);
    EXPECT_LT(MeanAbsDiff(pro.CopyResult(), sharp, inner), 4.0);
}

TEST(EdfPro, SmallFramesAreProcessed)
{
    Listener listener;
    CEdfPro pro(2, &listener, Listener::OnResult, Listener::OnError);
    pro.Start();
    const cv::Mat a = Texture(60, 60, 4), b = Texture(60, 60, 5);
    ASSERT_TRUE(pro.PushFrame(a));
    ASSERT_TRUE(listener.WaitFor([&] { return listener.results == 1; }));
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(pro.PushFrame(b));
        Drain(pro);
    }
    ASSERT_TRUE(listener.WaitFor([&] { return listener.results == 2; }));
    pro.Stop();
    EXPECT_TRUE(listener.errors.empty());
}

TEST(EdfPro, QueueHoldsAtMostThreeFramesAndOneSize)
{
    Listener listener;
    CEdfPro pro(0, &listener, Listener::OnResult, Listener::OnError);
    const cv::Mat a = Texture(64, 48, 1);
    EXPECT_FALSE(pro.PushFrame(a)) << "not running";
    // The thread holds the first frame until released, so the others wait in the queue.
    std::mutex m;
    std::condition_variable cv;
    bool release = false, holding = false;
    pro.faultProbe = [&] {
        std::unique_lock<std::mutex> hold(m);
        holding = true;
        cv.notify_all();
        cv.wait(hold, [&] { return release; });
    };
    pro.Start();
    ASSERT_TRUE(pro.PushFrame(a));
    {
        std::unique_lock<std::mutex> hold(m);
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(30), [&] { return holding; }));
    }
    for (int i = 0; i < 10; ++i) {
        cv::Mat numbered = a.clone();
        numbered.at<cv::Vec3b>(0, 0) = cv::Vec3b(i, i, i);
        ASSERT_TRUE(pro.PushFrame(numbered));
        EXPECT_LE(pro.QueuedFrames(), 3u);
    }
    EXPECT_EQ(pro.QueuedFrames(), 3u);
    EXPECT_FALSE(pro.PushFrame(Texture(32, 48, 1))) << "another size than the first";
    EXPECT_FALSE(pro.PushFrame(nullptr, 64, 48));
    EXPECT_EQ(pro.QueuedFrames(), 3u);
    {
        std::lock_guard<std::mutex> hold(m);
        release = true;
    }
    cv.notify_all();
    pro.Stop();
    EXPECT_FALSE(pro.PushFrame(a)) << "stopped";
    EXPECT_TRUE(listener.errors.empty());
}

TEST(EdfPro, ErrorsEndTheThreadWithOneCode)
{
    struct Case {
        const char* name;
        std::function<void()> fault;
        int code;
    } cases[] = {
        {"OpenCV out of memory", [] { throw cv::Exception(cv::Error::StsNoMem, "no memory", "probe", "", 0); }, 2},
        {"other OpenCV error", [] { throw cv::Exception(cv::Error::StsBadArg, "bad", "probe", "", 0); }, 1},
        {"allocation", [] { throw std::bad_alloc(); }, 2},
        {"standard exception", [] { throw std::runtime_error("broken"); }, 1},
    };
    for (const Case& c : cases) {
        Listener listener;
        CEdfPro pro(1, &listener, Listener::OnResult, Listener::OnError);
        pro.faultProbe = c.fault;
        pro.Start();
        const cv::Mat a = Texture(64, 48, 2);
        ASSERT_TRUE(pro.PushFrame(a));
        ASSERT_TRUE(listener.WaitFor([&] { return !listener.errors.empty(); })) << c.name;
        // The thread ended on its own: Running falls and further frames are refused.
        for (int i = 0; i < 3000 && pro.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(pro.Running()) << c.name;
        EXPECT_FALSE(pro.PushFrame(a)) << c.name;
        pro.Stop();
        EXPECT_EQ(listener.errors, std::vector<int>{c.code}) << c.name;
        EXPECT_EQ(listener.Results(), 0) << c.name;
    }
}

TEST(EdfProThreads, StartAndStopWhileFramesFlow)
{
    // A capture thread pushes alternating pictures while the processor is started and
    // stopped 50 times and the view side copies the result under the lock.
    const cv::Mat a = Texture(96, 72, 41), b = Blurred(a);
    Listener listener;
    CEdfPro pro(2, &listener, Listener::OnResult, Listener::OnError);
    std::atomic<bool> feeding{true};
    std::thread capture([&] {
        int n = 0;
        while (feeding) {
            const cv::Mat& f = (n++ / 8) % 2 ? a : b;
            pro.PushFrame(f.data, f.cols, f.rows);
            std::this_thread::yield();
        }
    });
    std::thread view([&] {
        while (feeding) {
            auto hold = pro.LockResult();
            const cv::Mat& r = pro.Result();
            if (!r.empty()) {
                EXPECT_EQ(r.size(), a.size());
            }
        }
    });
    // Counts the frames the thread takes, so every run waits until frames reached it.
    std::atomic<int> taken{0};
    pro.faultProbe = [&] { ++taken; };
    for (int i = 0; i < 50; ++i) {
        const int before = taken;
        pro.Start();
        for (int spin = 0; spin < 3000000 && taken < before + 2; ++spin) std::this_thread::yield();
        EXPECT_GE(taken, before + 2) << i;
        pro.Stop();
        EXPECT_FALSE(pro.Running());
    }
    feeding = false;
    capture.join();
    view.join();
    EXPECT_TRUE(listener.errors.empty());
    EXPECT_GE(listener.Results(), 1);
    EXPECT_EQ(pro.CopyResult().size(), a.size());
}
