#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ipex/LargePages.h"
#include "ipex/LiveStack.h"

namespace {

// What the engine reported, in order.
struct Reports {
    std::mutex lock;
    std::vector<int> statuses;
    std::vector<cv::Mat> pictures;

    static int Callback(void* user, int width, int height, int type, int status, const void* pixels)
    {
        auto* self = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> hold(self->lock);
        self->statuses.push_back(status);
        if (status == 0) self->pictures.push_back(cv::Mat(height, width, type, const_cast<void*>(pixels)).clone());
        return 0;
    }
};

struct Engine {
    Engine(int mode, int kind, bool align = true) : stack(mode, kind, &Reports::Callback, &reports)
    {
        stack.impl->running = true;
        stack.impl->align = align;
    }
    void Push(const cv::Mat& frame)
    {
        stack.PushFrame(frame.data, frame.cols, frame.rows, 8, static_cast<int>(frame.step));
    }
    // Runs the worker's turns until the intake is empty.
    void Drain()
    {
        while (LiveStackTakeOne(*stack.impl, std::chrono::milliseconds(0))) {
        }
    }
    std::size_t Waiting()
    {
        std::lock_guard<std::mutex> lock(stack.impl->intakeLock);
        return stack.impl->intake.size();
    }
    Reports reports;
    ipex_livestack stack;
};

cv::Mat Flat(int w, int h, int b, int g, int r) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(b, g, r)); }

// Smooth texture with a few bright blobs: enough for a sharp correlation peak.
cv::Mat Texture(int w, int h, int seed)
{
    cv::Mat noise(h, w, CV_8UC3), tex;
    cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, tex, cv::Size(0, 0), 2.0);
    cv::normalize(tex, tex, 0, 255, cv::NORM_MINMAX);
    return tex;
}

// A content shift by (dx, dy) with the edges wrapped around.
cv::Mat Rolled(const cv::Mat& image, int dx, int dy)
{
    cv::Mat out(image.size(), image.type());
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            out.at<cv::Vec3b>((y + dy + image.rows) % image.rows, (x + dx + image.cols) % image.cols) =
                image.at<cv::Vec3b>(y, x);
    return out;
}

// Stars of varied brightness and width on a dim, slightly noisy sky, at positions moved by
// (dx, dy) from the seed's field.
cv::Mat StarField(int w, int h, double dx, double dy, int count = 40, int seed = 5)
{
    cv::Mat sky(h, w, CV_32F);
    cv::RNG noise(seed * 31 + static_cast<int>(dx * 7 + dy * 13) + 1000);
    noise.fill(sky, cv::RNG::NORMAL, 20.0, 2.0);
    cv::RNG rng(seed);
    for (int i = 0; i < count; ++i) {
        const double x = rng.uniform(0.1 * w, 0.9 * w) + dx, y = rng.uniform(0.1 * h, 0.9 * h) + dy;
        const double peak = rng.uniform(80.0, 230.0), sigma = rng.uniform(1.0, 2.5);
        for (int yy = std::max(0, static_cast<int>(y) - 10); yy < std::min(h, static_cast<int>(y) + 11); ++yy)
            for (int xx = std::max(0, static_cast<int>(x) - 10); xx < std::min(w, static_cast<int>(x) + 11); ++xx)
                sky.at<float>(yy, xx) += static_cast<float>(
                    peak * std::exp(-((xx - x) * (xx - x) + (yy - y) * (yy - y)) / (2 * sigma * sigma)));
    }
    cv::Mat grey, out;
    sky.convertTo(grey, CV_8U);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

// A star field seen through a camera moved by `motion` (sky position -> pixel): stars of the
// seed's field, many faint, a few bright, on a dim noisy sky, like the drifting sky of a
// mount that does not track perfectly.
cv::Mat MovedStars(int w, int h, const cv::Matx23d& motion, int count, int seed, int noiseSeed,
                   std::vector<cv::Point2d>* where = nullptr)
{
    cv::Mat sky(h, w, CV_32F);
    cv::RNG(noiseSeed).fill(sky, cv::RNG::NORMAL, 20.0, 2.0);
    cv::RNG rng(seed);
    for (int i = 0; i < count; ++i) {
        const cv::Vec3d p(rng.uniform(-0.2 * w, 1.2 * w), rng.uniform(-0.2 * h, 1.2 * h), 1.0);
        const double u = rng.uniform(0.0, 1.0), peak = 25.0 + 210.0 * u * u * u, sigma = rng.uniform(0.9, 2.0);
        const cv::Vec2d q = motion * p;
        if (where) where->emplace_back(q[0], q[1]);
        const int reach = static_cast<int>(std::ceil(4 * sigma));
        for (int yy = std::max(0, static_cast<int>(q[1]) - reach);
             yy <= std::min(h - 1, static_cast<int>(q[1]) + reach); ++yy)
            for (int xx = std::max(0, static_cast<int>(q[0]) - reach);
                 xx <= std::min(w - 1, static_cast<int>(q[0]) + reach); ++xx)
                sky.at<float>(yy, xx) += static_cast<float>(
                    peak * std::exp(-((xx - q[0]) * (xx - q[0]) + (yy - q[1]) * (yy - q[1])) / (2 * sigma * sigma)));
    }
    cv::Mat grey, out;
    sky.convertTo(grey, CV_8U);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

// A turn by `degrees` about (cx, cy) followed by a shift.
cv::Matx23d Motion(double degrees, double cx, double cy, double dx, double dy)
{
    const cv::Mat m =
        cv::getRotationMatrix2D(cv::Point2f(static_cast<float>(cx), static_cast<float>(cy)), degrees, 1.0);
    cv::Matx23d r(m);
    r(0, 2) += dx;
    r(1, 2) += dy;
    return r;
}

// Largest distance from a star found in `picture` to the nearest of the stars placed in the
// reference (at least `least` found, else infinity).
double WorstStarOffset(const std::vector<cv::Point2d>& placed, const cv::Mat& picture, std::size_t least)
{
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    const std::vector<cv::KeyPoint> found = DetectStars(grey, 30, 1.0f);
    if (found.size() < least) return 1e9;
    double worst = 0;
    for (const cv::KeyPoint& k : found) {
        double best = 1e9;
        for (const cv::Point2d& p : placed) best = std::min(best, cv::norm(cv::Point2d(k.pt) - p));
        worst = std::max(worst, best);
    }
    return worst;
}

double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

} // namespace

TEST(LiveStack, FirstFrameIsTheReferenceAndOtherSizesAreIgnored)
{
    Engine e(LiveStackAdditive, LiveStackPlanet, false);
    e.Push(Flat(16, 8, 10, 20, 30));
    e.Drain();
    EXPECT_TRUE(e.reports.statuses.empty()) << "the first frame is never stacked";
    e.Push(Flat(18, 8, 1, 1, 1)); // another size
    EXPECT_EQ(e.Waiting(), 0u);
    const cv::Mat deep(8, 16, CV_16UC3, cv::Scalar(1, 2, 3)); // the same size at 16 bits
    e.stack.PushFrame(deep.data, 16, 8, 16, static_cast<int>(deep.step));
    EXPECT_EQ(e.Waiting(), 0u);
    e.Push(Flat(16, 8, 1, 2, 3));
    e.Drain();
    ASSERT_EQ(e.reports.pictures.size(), 1u);
    EXPECT_EQ(e.reports.pictures[0].size(), cv::Size(16, 8));
    EXPECT_EQ(e.reports.pictures[0].type(), CV_8UC3);
    EXPECT_EQ(MaxDiff(e.reports.pictures[0], Flat(16, 8, 1, 2, 3)), 0);
}

TEST(LiveStack, AdditiveSumsTheLastFrameCountPlusOneFramesWithSaturation)
{
    for (int count : {1, 10}) {
        Engine e(LiveStackAdditive, LiveStackPlanet, false);
        e.stack.impl->frameCount = count;
        e.Push(Flat(8, 4, 0, 0, 0));
        for (int i = 1; i <= 14; ++i) {
            e.Push(Flat(8, 4, i, 10 * i, 3));
            e.Drain();
        }
        ASSERT_EQ(e.reports.pictures.size(), 14u);
        const int first = 14 - count; // the oldest frame in the window of the last picture
        int b = 0, g = 0;
        for (int i = first; i <= 14; ++i) {
            b += i;
            g += 10 * i;
        }
        EXPECT_EQ(MaxDiff(e.reports.pictures.back(), Flat(8, 4, b, std::min(g, 255), 3 * (count + 1))), 0)
            << "frame count " << count;
    }
}

TEST(LiveStack, AdditiveEveryPictureIsTheSaturatedSumOfItsWindow)
{
    // 8- and 16-bit frames whose sums pass the top, frames leaving the window, and a frame
    // count that drops during the run (the window then gives up one frame a picture): every
    // picture is the plain sum of the frames in its window.
    for (const int depth : {CV_8U, CV_16U}) {
        Engine e(LiveStackAdditive, LiveStackPlanet, false);
        e.stack.impl->frameCount = 5;
        const int bits = depth == CV_8U ? 8 : 16;
        const auto frame = [&](int i) {
            cv::Mat f(4, 8, CV_MAKETYPE(depth, 3));
            cv::RNG(i).fill(f, cv::RNG::UNIFORM, 0, depth == CV_8U ? 100 : 25000);
            return f;
        };
        const auto push = [&](const cv::Mat& f) { e.stack.PushFrame(f.data, 8, 4, bits, static_cast<int>(f.step)); };
        push(frame(0));
        std::deque<cv::Mat> window;
        for (int i = 1; i <= 16; ++i) {
            if (i == 10) e.stack.impl->frameCount = 1;
            const cv::Mat f = frame(i);
            push(f);
            e.Drain();
            if (static_cast<int>(window.size()) > e.stack.impl->frameCount) window.pop_front();
            window.push_back(f);
            cv::Mat sum = cv::Mat::zeros(f.size(), CV_64FC3), part, expected;
            for (const cv::Mat& w : window) {
                w.convertTo(part, CV_64FC3);
                sum += part;
            }
            sum.convertTo(expected, f.type());
            ASSERT_EQ(e.reports.pictures.size(), static_cast<std::size_t>(i));
            EXPECT_EQ(MaxDiff(e.reports.pictures.back(), expected), 0) << bits << " bits, frame " << i;
        }
    }
}

TEST(LiveStack, AverageWeighsTheSeedTwice)
{
    Engine e(LiveStackAverage, LiveStackPlanet, false);
    const cv::Mat a = Flat(8, 4, 30, 90, 200), b = Flat(8, 4, 60, 0, 50), c = Flat(8, 4, 91, 31, 21);
    e.Push(Flat(8, 4, 0, 0, 0));
    for (const cv::Mat* f : {&a, &b, &c}) {
        e.Push(*f);
        e.Drain();
    }
    ASSERT_EQ(e.reports.pictures.size(), 3u);
    EXPECT_EQ(MaxDiff(e.reports.pictures[0], a), 0);
    EXPECT_EQ(MaxDiff(e.reports.pictures[1], Flat(8, 4, 40, 60, 150)), 0); // (2A + B) / 3
    EXPECT_EQ(MaxDiff(e.reports.pictures[2], Flat(8, 4, 53, 53, 118)), 0); // (2A + B + C) / 4, rounded
    // The reference follows the stack.
    EXPECT_EQ(MaxDiff(e.stack.impl->reference, e.reports.pictures[2]), 0);
}

TEST(LiveStack, AverageOfAStillSceneLowersTheNoiseByTheRootOfTheFrameCount)
{
    // A still scene under camera noise, registered as the planet road does: the stack's noise
    // (its difference from the scene) follows that of the weighted mean of the frames, the
    // seed counted twice, 8-bit rounding of the picture added, however many frames come.
    cv::Mat scene;
    Texture(96, 64, 9).convertTo(scene, CV_32FC3, 160.0 / 255.0, 48.0);
    const auto noiseOf = [&](const cv::Mat& picture) {
        cv::Mat p, diff;
        picture.convertTo(p, CV_32FC3);
        cv::subtract(p, scene, diff);
        cv::Scalar mean, dev;
        cv::meanStdDev(diff.reshape(1), mean, dev);
        return std::sqrt(dev[0] * dev[0] + mean[0] * mean[0]);
    };
    cv::RNG rng(17);
    const auto frame = [&] {
        cv::Mat noise(scene.size(), CV_32FC3), out;
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 4.0);
        cv::add(scene, noise, noise);
        noise.convertTo(out, CV_8UC3);
        return out;
    };
    Engine e(LiveStackAverage, LiveStackPlanet, true);
    double single = 0;
    for (int i = 0; i < 4; ++i) single += noiseOf(frame()) / 4;
    e.Push(frame());
    for (int k = 1; k <= 256; ++k) {
        e.Push(frame());
        e.Drain();
    }
    ASSERT_EQ(e.reports.pictures.size(), 256u);
    for (int k : {4, 16, 64, 256}) {
        const double expected = std::sqrt(single * single * (k + 3) / ((k + 1.0) * (k + 1.0)) + 1.0 / 12);
        const double measured = noiseOf(e.reports.pictures[static_cast<std::size_t>(k - 1)]);
        EXPECT_LT(measured, 1.2 * expected) << "after " << k << " frames: single frame " << single;
        EXPECT_GT(measured, 0.8 * expected) << "after " << k << " frames: single frame " << single;
    }
}

TEST(LiveStack, IntakeHoldsAtMostSixOldestDropped)
{
    Engine e(LiveStackAdditive, LiveStackPlanet, false);
    e.stack.impl->frameCount = 1;
    e.Push(Flat(8, 4, 0, 0, 0));
    for (int i = 1; i <= 10; ++i) e.Push(Flat(8, 4, i, 0, 0));
    EXPECT_EQ(e.Waiting(), 6u);
    e.Drain();
    ASSERT_EQ(e.reports.pictures.size(), 6u);
    // Frames 5..10 were kept; with frame count 1 the first picture is frame 5 alone.
    EXPECT_EQ(e.reports.pictures[0].at<cv::Vec3b>(0, 0)[0], 5);
}

TEST(LiveStack, PaddedRowsOfAnOddWidthAreReadRight)
{
    const int w = 1023, h = 3;
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            rows[static_cast<std::size_t>(y * stride + x)] = static_cast<std::uint8_t>((x + 7 * y) % 251);
    Engine e(LiveStackAdditive, LiveStackPlanet, false);
    e.stack.impl->frameCount = 0;
    e.stack.PushFrame(rows.data(), w, h, 8); // stride from the width
    e.stack.PushFrame(rows.data(), w, h, 8);
    e.Drain();
    ASSERT_EQ(e.reports.pictures.size(), 1u);
    const cv::Mat& p = e.reports.pictures[0];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; x += 97) EXPECT_EQ(p.ptr<std::uint8_t>(y)[x], (x + 7 * y) % 251) << y << "," << x;
}

TEST(LiveStack, LargePageMatricesHoldTheirPixelsLikeOthers)
{
    // Below 2 MB OpenCV's own memory, above it whole large pages; either way a continuous
    // matrix whose pixels survive a copy into it, sharing and the release of the first holder.
    struct Case {
        int w, h, type;
        bool large;
    } cases[] = {{64, 48, CV_8UC3, false}, {2048, 2048, CV_8UC3, true}, {1013, 1001, CV_16UC3, true}};
    for (const Case& c : cases) {
        cv::Mat source(c.h, c.w, c.type);
        cv::randu(source, 0, 60000);
        cv::Mat m;
        m.allocator = LargePagesMatAllocator();
        source.copyTo(m);
        ASSERT_TRUE(m.isContinuous()) << c.w;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data) % (std::uintptr_t(2) << 20) == 0, c.large) << c.w;
        cv::Mat shared = m;
        m.release();
        EXPECT_EQ(MaxDiff(shared, source), 0) << c.w;
        shared.create(c.h / 2, c.w, c.type); // made anew by the same allocator
        shared.setTo(cv::Scalar::all(7));
        EXPECT_EQ(cv::countNonZero(shared.reshape(1) != 7), 0) << c.w;
    }
}

TEST(LiveStack, CrossCorrelationFindsTheWholePixelShift)
{
    const cv::Mat ref = Texture(64, 48, 3);
    cv::Mat refGrey, frameGrey;
    cv::cvtColor(ref, refGrey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(Rolled(ref, 5, 3), frameGrey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(CrossCorrelationShift(refGrey, refGrey), cv::Point2d(0, 0));
    EXPECT_EQ(CrossCorrelationShift(refGrey, frameGrey), cv::Point2d(-5, -3));
    // Single bright points: the peak lands at column W/2 and W/2 - 1.
    cv::Mat r = cv::Mat::zeros(8, 16, CV_8U), f = r.clone(), g = r.clone();
    r.at<std::uint8_t>(0, 0) = 200;
    f.at<std::uint8_t>(0, 8) = 200;
    g.at<std::uint8_t>(0, 9) = 200;
    EXPECT_EQ(CrossCorrelationShift(r, f), cv::Point2d(-8, 0)) << "peak at W/2";
    EXPECT_EQ(CrossCorrelationShift(r, g), cv::Point2d(7, 0)) << "peak at W/2 - 1";
}

TEST(LiveStack, CrossCorrelationPeakIsTheFullTransformsPeak)
{
    // The peak of the correlation of the grey images written out with the library's
    // double-precision 2-D transform, for sizes even and odd in both directions (a row count
    // not a multiple of the shares, an odd last row, odd widths) and for frames that are the
    // reference moved or another picture altogether (the peak anywhere); the same from the
    // grey images and from the colour ones. Cases whose two largest values lie closer than
    // single precision resolves are left out.
    struct Case {
        int w, h;
    } sizes[] = {{64, 48}, {37, 23}, {50, 33}, {257, 70}, {16, 1}, {1, 9}, {2048, 3}};
    CrossCorrelationKeep keep;
    int compared = 0;
    for (const Case& c : sizes)
        for (int seed = 0; seed < 6; ++seed) {
            cv::Mat ref(c.h, c.w, CV_8UC3), frame(c.h, c.w, CV_8UC3);
            cv::RNG rng(seed * 97 + c.w);
            rng.fill(ref, cv::RNG::UNIFORM, 0, 256);
            if (seed % 2 == 0) {
                rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
            } else {
                cv::Mat noise(ref.size(), CV_16SC3);
                rng.fill(noise, cv::RNG::UNIFORM, -20, 21);
                cv::Mat noisy;
                cv::add(ref, noise, noisy, cv::noArray(), CV_8UC3);
                frame = Rolled(noisy, rng.uniform(0, c.w), rng.uniform(0, c.h));
            }
            cv::Mat refGrey, frameGrey, r64, f64, rHat, fHat, product, correlation;
            cv::cvtColor(ref, refGrey, cv::COLOR_RGB2GRAY);
            cv::cvtColor(frame, frameGrey, cv::COLOR_RGB2GRAY);
            refGrey.convertTo(r64, CV_64F);
            frameGrey.convertTo(f64, CV_64F);
            cv::dft(r64, rHat, cv::DFT_COMPLEX_OUTPUT);
            cv::dft(f64, fHat, cv::DFT_COMPLEX_OUTPUT);
            cv::mulSpectrums(rHat, fHat, product, 0, true);
            cv::idft(product, correlation, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
            double top = -1e300, second = -1e300;
            cv::Point at;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const double v = correlation.at<double>(y, x);
                    if (v > top) {
                        second = top;
                        top = v;
                        at = {x, y};
                    } else {
                        second = std::max(second, v);
                    }
                }
            if (c.w * c.h > 1 && top - second < 1e-5 * std::abs(top)) continue;
            ++compared;
            const cv::Point2d expected(at.x >= c.w / 2 ? at.x - c.w : at.x, at.y >= c.h / 2 ? at.y - c.h : at.y);
            EXPECT_EQ(CrossCorrelationShift(refGrey, frameGrey, &keep), expected)
                << c.w << "x" << c.h << " seed " << seed;
            EXPECT_EQ(CrossCorrelationShift(ref, frame, &keep), expected)
                << c.w << "x" << c.h << " seed " << seed << ", colour";
        }
    EXPECT_GE(compared, 30) << "too few cases with a distinct peak";
}

TEST(LiveStack, CrossCorrelationKeptBuffersFollowTheFrameSize)
{
    // Buffers kept across calls of one size, then another, then the first again: each shift is
    // the one a call with buffers of its own finds. A tie of equal peaks (a flat frame) takes
    // the first in row order, as a call of its own does.
    CrossCorrelationKeep keep;
    struct Case {
        int w, h, dx, dy;
    } cases[] = {{64, 48, 5, 3}, {40, 30, -7, 2}, {64, 48, 11, -4}, {64, 48, 0, 0}};
    for (const Case& c : cases) {
        const cv::Mat ref = Texture(c.w, c.h, 3);
        cv::Mat refGrey, frameGrey;
        cv::cvtColor(ref, refGrey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(Rolled(ref, c.dx, c.dy), frameGrey, cv::COLOR_BGR2GRAY);
        EXPECT_EQ(CrossCorrelationShift(refGrey, frameGrey, &keep), CrossCorrelationShift(refGrey, frameGrey))
            << c.w << "x" << c.h;
        EXPECT_EQ(CrossCorrelationShift(refGrey, frameGrey, &keep), cv::Point2d(-c.dx, -c.dy)) << c.w << "x" << c.h;
    }
    const cv::Mat flat(30, 40, CV_8U, cv::Scalar(9));
    EXPECT_EQ(CrossCorrelationShift(flat, flat, &keep), CrossCorrelationShift(flat, flat));
}

TEST(LiveStack, PlanetAverageKeepsItsMemoryAndStacksAsTheRoadWrittenOut)
{
    // Frames moved by several shifts, one pushed while another waits: every picture and the
    // reference after them equal the road written out here with fresh images each step (the
    // engine keeps its grey images, pasted frame and reference memory from frame to frame).
    const cv::Mat base = Texture(64, 48, 6);
    const int shifts[][2] = {{0, 0}, {5, 3}, {-4, 2}, {7, -6}, {1, 1}};
    Engine e(LiveStackAverage, LiveStackPlanet, true);
    cv::Mat reference, output, mean;
    std::vector<cv::Mat> expected;
    int n = 0;
    for (std::size_t i = 0; i < std::size(shifts); ++i) {
        const cv::Mat frame = Rolled(base, shifts[i][0], shifts[i][1]);
        e.Push(frame);
        if (i == 2) continue; // drained with the next one
        e.Drain();
    }
    for (std::size_t i = 0; i < std::size(shifts); ++i) {
        const cv::Mat frame = Rolled(base, shifts[i][0], shifts[i][1]);
        if (reference.empty()) {
            reference = frame.clone();
            continue;
        }
        cv::Mat refGrey, frameGrey;
        cv::cvtColor(reference, refGrey, cv::COLOR_RGB2GRAY);
        cv::cvtColor(frame, frameGrey, cv::COLOR_RGB2GRAY);
        const cv::Point2d shift = CrossCorrelationShift(refGrey, frameGrey);
        const int dx = static_cast<int>(shift.x), dy = static_cast<int>(shift.y);
        cv::Mat registered = reference.clone();
        const cv::Rect target = cv::Rect(dx, dy, frame.cols, frame.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
        if (!target.empty()) frame(target - cv::Point(dx, dy)).copyTo(registered(target));
        if (mean.empty()) registered.convertTo(mean, CV_32FC3);
        ++n;
        cv::addWeighted(mean, static_cast<double>(n) / (n + 1), registered, 1.0 / (n + 1), 0.0, mean, CV_32F);
        mean.convertTo(output, CV_8UC3);
        expected.push_back(output.clone());
        reference = output.clone();
    }
    ASSERT_EQ(e.reports.pictures.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(MaxDiff(e.reports.pictures[i], expected[i]), 0) << i;
    EXPECT_EQ(MaxDiff(e.stack.impl->reference, reference), 0);
}

TEST(LiveStack, PlanetPastesTheShiftedFrameOverTheReference)
{
    const cv::Mat ref = Texture(64, 48, 4);
    cv::Mat moved = Rolled(ref, 5, 3);
    // What wrapped round is another picture: the paste must not use it.
    moved(cv::Rect(0, 0, 64, 3)).setTo(cv::Scalar(255, 0, 0));
    moved(cv::Rect(0, 0, 5, 48)).setTo(cv::Scalar(255, 0, 0));
    Engine e(LiveStackAdditive, LiveStackPlanet, true);
    e.stack.impl->frameCount = 0;
    e.Push(ref);
    e.Push(moved);
    e.Drain();
    ASSERT_EQ(e.reports.pictures.size(), 1u);
    // Pasted 5 left and 3 up; the strip on the right and bottom shows the reference.
    EXPECT_EQ(MaxDiff(e.reports.pictures[0], ref), 0);
}

TEST(LiveStack, AlignOffPassesTheFrameUnchanged)
{
    for (int kind : {LiveStackPlanet, LiveStackDeepSky}) {
        Engine e(LiveStackAdditive, kind, false);
        e.stack.impl->frameCount = 0;
        const cv::Mat ref = Texture(40, 30, 8), frame = Rolled(ref, 7, 2);
        e.Push(ref);
        e.Push(frame);
        e.Drain();
        ASSERT_EQ(e.reports.pictures.size(), 1u) << kind;
        EXPECT_EQ(MaxDiff(e.reports.pictures[0], frame), 0) << kind;
    }
}

TEST(LiveStack, StarsNearTheBorderAreLeftOut)
{
    // 200 × 200: the border margin is 10 px.
    cv::Mat g(200, 200, CV_8U, cv::Scalar(20));
    cv::circle(g, cv::Point(100, 100), 2, cv::Scalar(220), -1);
    cv::circle(g, cv::Point(60, 150), 2, cv::Scalar(200), -1);
    cv::circle(g, cv::Point(6, 100), 2, cv::Scalar(220), -1);   // 6 from the left
    cv::circle(g, cv::Point(120, 192), 2, cv::Scalar(220), -1); // 7 from the bottom
    const std::vector<cv::KeyPoint> stars = DetectStars(g, 30, 1.0f);
    ASSERT_EQ(stars.size(), 2u);
    for (const cv::KeyPoint& k : stars) {
        EXPECT_TRUE((std::abs(k.pt.x - 100) < 0.01 && std::abs(k.pt.y - 100) < 0.01) ||
                    (std::abs(k.pt.x - 60) < 0.01 && std::abs(k.pt.y - 150) < 0.01))
            << k.pt;
        EXPECT_EQ(k.angle, -1.0f);
        EXPECT_EQ(k.class_id, -1);
    }
    // Sizes follow the border distance: 100 from the border gives the row of key 99.
    for (const cv::KeyPoint& k : stars)
        if (std::abs(k.pt.x - 100) < 0.01) {
            EXPECT_FLOAT_EQ(k.size, 61.96f);
        }
}

TEST(LiveStack, DeepSkyWithoutStarsReportsTwoThenStacksTheNextFrame)
{
    Engine e(LiveStackAdditive, LiveStackDeepSky, true);
    e.stack.impl->frameCount = 0;
    e.Push(StarField(320, 240, 0, 0));
    e.Push(Flat(320, 240, 20, 20, 20));
    e.Drain();
    ASSERT_EQ(e.reports.statuses, std::vector<int>{2});
    e.Push(StarField(320, 240, 4, -3));
    e.Drain();
    ASSERT_EQ(e.reports.statuses, (std::vector<int>{2, 0}));
    // The warped frame puts the stars back where the reference has them; the corner it does
    // not cover keeps the reference's pixels.
    cv::Mat ref = StarField(320, 240, 0, 0), got = e.reports.pictures[0];
    cv::Mat refGrey, gotGrey;
    cv::cvtColor(ref, refGrey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(got, gotGrey, cv::COLOR_BGR2GRAY);
    const std::vector<cv::KeyPoint> a = DetectStars(refGrey, 30, 1.0f), b = DetectStars(gotGrey, 30, 1.0f);
    ASSERT_GE(b.size(), 20u);
    for (const cv::KeyPoint& k : b) {
        double best = 1e9;
        for (const cv::KeyPoint& r : a) best = std::min(best, cv::norm(k.pt - r.pt));
        EXPECT_LT(best, 1.0) << k.pt;
    }
    EXPECT_EQ(got.at<cv::Vec3b>(2, 318), ref.at<cv::Vec3b>(2, 318)) << "top right is uncovered";
}

// A drifting, slightly turning star field: each registered frame puts its stars where the
// reference has them, within a pixel, alone (additive window of one) and in the running
// average of a sequence.
TEST(LiveStack, DeepSkyPutsDriftingAndTurningStarsWhereTheReferenceHasThem)
{
    const int w = 640, h = 480;
    std::vector<cv::Point2d> placed;
    const cv::Mat ref = MovedStars(w, h, Motion(0, 0, 0, 0, 0), 140, 11, 1, &placed);
    struct Case {
        double degrees, cx, cy, dx, dy;
    };
    const Case cases[] = {
        {0, 0, 0, 4, -3},           {0, 0, 0, 12.4, 7.7},        {0.4, 320, 240, 0, 0},
        {1.5, 100, 380, -6.3, 2.2}, {-1.0, 500, 60, 9.1, -14.6},
    };
    for (const Case& c : cases) {
        Engine e(LiveStackAdditive, LiveStackDeepSky, true);
        e.stack.impl->frameCount = 0;
        e.Push(ref);
        e.Push(MovedStars(w, h, Motion(c.degrees, c.cx, c.cy, c.dx, c.dy), 140, 11, 2));
        e.Drain();
        ASSERT_EQ(e.reports.statuses, std::vector<int>{0}) << c.degrees << " " << c.dx << " " << c.dy;
        EXPECT_LT(WorstStarOffset(placed, e.reports.pictures[0], 20), 1.0) << c.degrees << " " << c.dx << " " << c.dy;
    }
    // Twelve frames drifting 0.15 px right and 0.08 px down a frame and turning slowly,
    // averaged: the stack's stars stay on the first frame's.
    Engine e(LiveStackAverage, LiveStackDeepSky, true);
    e.Push(ref);
    for (int k = 1; k <= 12; ++k)
        e.Push(MovedStars(w, h, Motion(0.02 * k, 320, 240, 0.15 * k, 0.08 * k), 140, 11, 2 + k));
    std::size_t delivered = 0;
    while (LiveStackTakeOne(*e.stack.impl, std::chrono::milliseconds(0))) {
    }
    for (int s : e.reports.statuses) EXPECT_EQ(s, 0);
    delivered = e.reports.pictures.size();
    EXPECT_GE(delivered, 6u) << "the intake keeps the six newest frames";
    for (std::size_t k = 0; k < delivered; ++k) EXPECT_LT(WorstStarOffset(placed, e.reports.pictures[k], 20), 1.0) << k;
}

// Frames whose bright points have nothing in common with the reference's stars are not
// stacked: the failure status comes instead of a picture, and the stack goes on with the
// next frame that matches.
TEST(LiveStack, DeepSkyFramesThatDoNotMatchTheReferenceAreNotStacked)
{
    const int w = 640, h = 480;
    std::vector<cv::Point2d> placed;
    const cv::Mat ref = MovedStars(w, h, Motion(0, 0, 0, 0, 0), 140, 11, 1, &placed);
    cv::Mat dots(h, w, CV_8UC3, cv::Scalar::all(20));
    cv::RNG rng(77);
    for (int i = 0; i < 120; ++i)
        cv::circle(dots, cv::Point(rng.uniform(40, w - 40), rng.uniform(40, h - 40)), rng.uniform(1, 3),
                   cv::Scalar::all(rng.uniform(90, 250)), -1, cv::LINE_AA);
    Engine e(LiveStackAverage, LiveStackDeepSky, true);
    e.Push(ref);
    e.Push(dots);
    e.Push(MovedStars(w, h, Motion(0, 0, 0, 0, 0), 140, 99, 3)); // another part of the sky
    e.Drain();
    EXPECT_EQ(e.reports.statuses, (std::vector<int>{3, 3}));
    EXPECT_TRUE(e.reports.pictures.empty());
    e.Push(MovedStars(w, h, Motion(0.3, 320, 240, 3.5, -2.5), 140, 11, 4));
    e.Drain();
    ASSERT_EQ(e.reports.statuses, (std::vector<int>{3, 3, 0}));
    EXPECT_LT(WorstStarOffset(placed, e.reports.pictures[0], 20), 1.0);
}

// Star lists as the detector gives them, brightest first: a reference field and the same
// sky seen through a camera moved by `motion` (reference -> frame), with centroid noise, a
// few neighbours in brightness swapped, stars dropped or added, and those off the frame lost.
struct SkyLists {
    std::vector<cv::Point2f> reference, frame;
    std::vector<int> source; // per frame star: its reference star, or -1 for an added one
};

SkyLists Lists(int stars, const cv::Matx23d& motion, int dropEvery, int added, int seed)
{
    const int w = 640, h = 480;
    SkyLists out;
    cv::RNG rng(seed);
    for (int i = 0; i < stars; ++i)
        out.reference.emplace_back(rng.uniform(24.0f, w - 24.0f), rng.uniform(24.0f, h - 24.0f));
    for (int i = 0; i < stars; ++i) {
        if (dropEvery > 0 && i % dropEvery == dropEvery - 1) continue;
        const cv::Vec2d q = motion * cv::Vec3d(out.reference[i].x, out.reference[i].y, 1.0);
        const cv::Point2f p(static_cast<float>(q[0] + rng.gaussian(0.15)),
                            static_cast<float>(q[1] + rng.gaussian(0.15)));
        if (p.x < 24 || p.y < 24 || p.x > w - 24 || p.y > h - 24) continue;
        out.frame.push_back(p);
        out.source.push_back(i);
    }
    for (int k = 0; k < added; ++k) {
        const auto at = static_cast<std::size_t>(rng.uniform(0, static_cast<int>(out.frame.size()) + 1));
        out.frame.insert(out.frame.begin() + static_cast<std::ptrdiff_t>(at),
                         cv::Point2f(rng.uniform(24.0f, w - 24.0f), rng.uniform(24.0f, h - 24.0f)));
        out.source.insert(out.source.begin() + static_cast<std::ptrdiff_t>(at), -1);
    }
    for (std::size_t i = 1; i + 1 < out.frame.size(); i += 5) {
        std::swap(out.frame[i], out.frame[i + 1]);
        std::swap(out.source[i], out.source[i + 1]);
    }
    return out;
}

// The stars' own pattern pairs them, whatever the pictures look like otherwise: each frame
// star that has a reference star lands within half a pixel of it under the motion found, and
// lists that share no pattern, or are too short to confirm one, give none.
TEST(LiveStack, StarPatternFindsTheMotionOfTheSky)
{
    struct Case {
        const char* what;
        int stars;
        cv::Matx23d motion;
        int dropEvery, added;
        std::size_t least;
        bool found;
    };
    const Case cases[] = {
        {"drift of tens of pixels", 50, Motion(0, 0, 0, 37.5, -21.2), 0, 0, 6, true},
        {"slow turn and drift", 50, Motion(0.8, 320, 240, -6.4, 3.1), 0, 0, 6, true},
        {"large turn about a corner", 50, Motion(12, 0, 0, 60, -40), 0, 0, 6, true},
        {"a third missing, extra stars", 50, Motion(1.5, 100, 400, 22.0, 9.0), 3, 12, 6, true},
        {"far drift, few left in common", 40, Motion(-0.5, 320, 240, 250, 150), 0, 6, 6, true},
        {"four stars", 4, Motion(0.3, 320, 240, 5.5, -4.0), 0, 0, 4, true},
        {"three stars are too few", 3, Motion(0, 0, 0, 5, 5), 0, 0, 3, false},
        {"four stars, one missing", 4, Motion(0, 0, 0, 5, 5), 4, 0, 4, false},
    };
    for (const Case& c : cases) {
        const SkyLists sky = Lists(c.stars, c.motion, c.dropEvery, c.added, 7);
        const cv::Mat m = MatchStarPattern(sky.frame, sky.reference, c.least);
        ASSERT_EQ(!m.empty(), c.found) << c.what;
        if (!c.found) continue;
        const cv::Matx23d back(m);
        std::size_t checked = 0;
        for (std::size_t i = 0; i < sky.frame.size(); ++i) {
            if (sky.source[i] < 0) continue;
            const cv::Vec2d p = back * cv::Vec3d(sky.frame[i].x, sky.frame[i].y, 1.0);
            EXPECT_LT(
                cv::norm(cv::Point2d(p[0], p[1]) - cv::Point2d(sky.reference[static_cast<std::size_t>(sky.source[i])])),
                0.5)
                << c.what << ": star " << i;
            ++checked;
        }
        EXPECT_GE(checked, 4u) << c.what;
    }
    // Another part of the sky: no motion brings enough of the stars together.
    const SkyLists here = Lists(50, Motion(0, 0, 0, 0, 0), 0, 0, 7), there = Lists(50, Motion(0, 0, 0, 0, 0), 0, 0, 8);
    EXPECT_TRUE(MatchStarPattern(there.frame, here.reference, 6).empty());
    // A mirrored sky has every triangle's shape but in the other sense.
    std::vector<cv::Point2f> mirrored;
    for (const cv::Point2f& p : here.reference) mirrored.emplace_back(640 - p.x, p.y);
    EXPECT_TRUE(MatchStarPattern(mirrored, here.reference, 6).empty());
}

// The stack of a drifting, turning sky in average mode: every frame is registered to the
// stack, which stays where the first frame was, so the drift grows to a hundred pixels and the
// turn to a few degrees, and the strips the warped frames leave uncovered darken the stack's
// edges. The stars still pair, and stay in place.
TEST(LiveStack, DeepSkyAverageFollowsADriftOfTensOfPixels)
{
    const int w = 640, h = 480;
    std::vector<cv::Point2d> placed;
    const cv::Mat ref = MovedStars(w, h, Motion(0, 0, 0, 0, 0), 140, 11, 1, &placed);
    Engine e(LiveStackAverage, LiveStackDeepSky, true);
    e.Push(ref);
    e.Drain();
    for (int k = 1; k <= 8; ++k) {
        e.Push(MovedStars(w, h, Motion(0.4 * k, 320, 240, 12.5 * k, 6.5 * k), 140, 11, 20 + k));
        e.Drain();
    }
    ASSERT_EQ(e.reports.statuses, std::vector<int>(8, 0));
    // The part every frame covered, on a sky of the frames' level.
    const cv::Rect covered(30, 30, w - 160, h - 112);
    for (std::size_t k = 0; k < e.reports.pictures.size(); ++k) {
        cv::Mat inside(h, w, CV_8UC3, cv::Scalar::all(20));
        e.reports.pictures[k](covered).copyTo(inside(covered));
        EXPECT_LT(WorstStarOffset(placed, inside, 20), 1.0) << k;
    }
    // Along the drift edge, where the later frames do not reach, the stack keeps the sky's level
    // (the reference's pixels there), no darker than the sky the frames covered.
    const cv::Scalar edge = cv::mean(e.reports.pictures.back()(cv::Rect(w - 30, 0, 30, h)));
    const cv::Scalar sky = cv::mean(e.reports.pictures.back()(cv::Rect(w / 2 - 60, h / 2 - 60, 120, 120)));
    EXPECT_GT(edge[0], 0.9 * sky[0]) << "a dark band along the drift edge";
}

TEST(LiveStack, FourMatchedStarsAreEnoughForTheHomography)
{
    // Four stars; the frame repeats the reference, so each star's descriptor finds its own
    // partner and the four pairs alone fix the warp.
    const cv::Mat field = StarField(320, 240, 0, 0, 4, 17);
    cv::Mat g;
    cv::cvtColor(field, g, cv::COLOR_BGR2GRAY);
    ASSERT_EQ(DetectStars(g, 30, 1.0f).size(), 4u);
    Engine e(LiveStackAdditive, LiveStackDeepSky, true);
    e.stack.impl->frameCount = 0;
    e.Push(field);
    e.Push(field);
    e.Drain();
    ASSERT_EQ(e.reports.statuses, std::vector<int>{0});
    EXPECT_LE(MaxDiff(e.reports.pictures[0], field), 1);
    // Three stars are too few.
    e.Push(StarField(320, 240, 0, 0, 3, 17));
    e.Drain();
    EXPECT_EQ(e.reports.statuses, (std::vector<int>{0, 2}));
}

TEST(LiveStack, StopWhileAFrameIsInHandEndsAfterItWithoutMorePictures)
{
    struct Gate {
        std::mutex lock;
        std::condition_variable cv;
        bool inHand = false, release = false;
        std::atomic<int> pictures{0};
        static int Callback(void* user, int, int, int, int status, const void*)
        {
            auto* g = static_cast<Gate*>(user);
            if (status != 0) return 0;
            ++g->pictures;
            std::unique_lock<std::mutex> hold(g->lock);
            g->inHand = true;
            g->cv.notify_all();
            g->cv.wait(hold, [g] { return g->release; });
            return 0;
        }
    } gate;
    ipex_livestack stack(LiveStackAdditive, LiveStackPlanet, &Gate::Callback, &gate);
    stack.impl->running = true;
    stack.impl->workerThread = std::thread(LiveStackWorker, stack.impl.get());
    const cv::Mat f = Flat(8, 4, 1, 2, 3);
    for (int i = 0; i < 4; ++i) stack.PushFrame(f.data, 8, 4, 8, static_cast<int>(f.step));
    {
        std::unique_lock<std::mutex> hold(gate.lock);
        gate.cv.wait(hold, [&] { return gate.inHand; });
        stack.impl->running = false;
        gate.release = true;
        gate.cv.notify_all();
    }
    stack.impl->workerThread.join();
    EXPECT_EQ(gate.pictures.load(), 1) << "frames still waiting are not stacked after the stop";
    stack.PushFrame(f.data, 8, 4, 8, static_cast<int>(f.step));
    std::lock_guard<std::mutex> lock(stack.impl->intakeLock);
    EXPECT_EQ(stack.impl->intake.size(), 2u) << "nothing is taken in once stopped";
}

TEST(LiveStack, AnIdleWorkerLetsPushesThroughAndStopsWithinItsNap)
{
    Reports reports;
    ipex_livestack stack(LiveStackAverage, LiveStackPlanet, &Reports::Callback, &reports);
    stack.impl->running = true;
    stack.impl->align = true;
    stack.impl->workerThread = std::thread(LiveStackWorker, stack.impl.get());
    const cv::Mat ref = Texture(64, 48, 9);
    stack.PushFrame(ref.data, 64, 48, 8, static_cast<int>(ref.step));
    for (int i = 0; i < 20; ++i) {
        const cv::Mat f = Rolled(ref, i % 3, i % 2);
        stack.PushFrame(f.data, 64, 48, 8, static_cast<int>(f.step));
    }
    // The worker delivers while frames keep coming; no wait for time here, only for reports.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(reports.lock);
            if (!reports.statuses.empty()) break;
        }
        std::this_thread::yield();
    }
    stack.impl->running = false;
    stack.impl->workerThread.join();
    std::lock_guard<std::mutex> lock(reports.lock);
    for (int s : reports.statuses) EXPECT_EQ(s, 0);
}
