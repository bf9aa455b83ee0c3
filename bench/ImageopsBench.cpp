// The image engine's heavy operations against their OpenCV counterparts on a random
// 24-bit 5472 x 3648 image (the 3 x 3 median on a photo-like one as well), side by side in one process (SideBySide.h:
// alternating runs, medians, vs_opencv = ours / OpenCV on one thread; target at most 1.5). Every row's label
// names the vector paths our kernels took (PELLIMO_SIMD caps them; "simd none" where no kernel of the row has any).
// Like with like: where our operation works in place on the image, OpenCV writes into an output it was given and keeps
// across runs; where ours makes a new image (turns, rotation, resize, grey) and lets go of its source, OpenCV makes a
// fresh output each run and lets go of a source of its own too.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "SideBySide.h"
#include "SimdLabel.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibFilter.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibTone.h"
#include "ipex/DibResize.h"

namespace {

constexpr int kWidth = 5472, kHeight = 3648;

PackedDib BenchImage()
{
    static PackedDib image = [] {
        PackedDib d = DibAllocate(kWidth, kHeight, 24);
        std::mt19937 rng(42);
        BYTE* p = DibPixels(d);
        const std::size_t n = DibRowStride(d) * kHeight;
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(rng());
        return d;
    }();
    return image;
}

// A photo-like image of the same size: smooth shading, texture of several scales and edges,
// and a little noise, so neighbouring samples are close as in a photograph (a rank filter's
// work depends on it; on random bytes every window is different).
PackedDib PhotoImage()
{
    static PackedDib image = [] {
        PackedDib d = DibAllocate(kWidth, kHeight, 24);
        std::mt19937 rng(7);
        BYTE* p = DibPixels(d);
        for (int y = 0; y < kHeight; ++y) {
            BYTE* row = p + DibRowStride(d) * static_cast<std::size_t>(y);
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double shade = 60.0 + 80.0 * x / kWidth + 40.0 * y / kHeight;
                    const double texture = 30.0 * std::sin(x * 0.013 * (c + 1)) * std::cos(y * 0.021) +
                                           12.0 * std::sin((x + 2 * y) * 0.11) +
                                           (((x / 97) + (y / 61)) % 2 ? 25.0 : 0.0);
                    const double v = shade + texture + static_cast<double>(rng() % 7) - 3.0;
                    row[3 * x + c] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        }
        return d;
    }();
    return image;
}

cv::Mat BenchMat(PackedDib d) { return cv::Mat(d->biHeight, d->biWidth, CV_8UC3, DibPixels(d), DibRowStride(d)); }

// An operation on the image in place: each run starts from a copy of the source written
// into the same reused block (not timed); OpenCV writes into `out`, kept across runs.
void InPlace(benchmark::State& state, const std::function<void(PackedDib)>& ours,
             const std::function<void(const cv::Mat&, cv::Mat&)>& theirs, PackedDib source = BenchImage())
{
    const benchsimd::PathLabel pathLabel(state, win::PellimoSimd());
    cv::setNumThreads(1);
    PackedDib work = DibDuplicate(source);
    const std::size_t bytes = DibRowStride(source) * kHeight;
    const cv::Mat src = BenchMat(source);
    cv::Mat out;
    sidebyside::Options o;
    o.before = [&] { std::memcpy(DibPixels(work), DibPixels(source), bytes); };
    sidebyside::Compare(
        state, "opencv", [&] { ours(work); },
        [&] {
            theirs(src, out);
            benchmark::DoNotOptimize(out.data);
        },
        o);
    std::free(work);
}

// An operation that makes a new image: both sides allocate their result every run, and
// both let go of their source in the run, as ours does when the slot takes the new image
// (each gets a fresh copy of the source before its run; the last result is freed then too).
void NewImage(benchmark::State& state, const std::function<void(PackedDibSlot)>& ours,
              const std::function<void(const cv::Mat&, cv::Mat&)>& theirs)
{
    const benchsimd::PathLabel pathLabel(state, win::PellimoSimd());
    cv::setNumThreads(1);
    PackedDib source = BenchImage();
    PackedDib work = nullptr, anchorSource = nullptr;
    cv::Mat out;
    sidebyside::Options o;
    o.before = [&] {
        std::free(work);
        work = DibDuplicate(source);
    };
    const auto beforeAnchor = [&] {
        out.release();
        std::free(anchorSource);
        anchorSource = DibDuplicate(source);
    };
    sidebyside::Compare(
        state, "opencv", [&] { ours(&work); },
        [&] {
            theirs(BenchMat(anchorSource), out);
            benchmark::DoNotOptimize(out.data);
            std::free(anchorSource);
            anchorSource = nullptr;
        },
        o, beforeAnchor);
    std::free(work);
    std::free(anchorSource);
}

void BM_FlipHorizontal(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibFlipHorizontal(p); }, [](const cv::Mat& m, cv::Mat& out) { cv::flip(m, out, 1); });
}
void BM_FlipVertical(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibFlipVertical(p); }, [](const cv::Mat& m, cv::Mat& out) { cv::flip(m, out, 0); });
}
void BM_Rotate90(benchmark::State& s)
{
    NewImage(
        s, [](PackedDibSlot p) { DibRotate90(p); },
        [](const cv::Mat& m, cv::Mat& out) { cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE); });
}
void BM_Rotate30(benchmark::State& s)
{
    NewImage(
        s, [](PackedDibSlot p) { DibRotate(p, 0, 30.0f); },
        [](const cv::Mat& m, cv::Mat& out) {
            const double a = 30.0 * CV_PI / 180.0;
            const int w = static_cast<int>(m.cols * std::cos(a) + m.rows * std::sin(a) + 0.5);
            const int h = static_cast<int>(m.cols * std::sin(a) + m.rows * std::cos(a) + 0.5);
            cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(m.cols / 2.0f, m.rows / 2.0f), -30.0, 1.0);
            rot.at<double>(0, 2) += w / 2.0 - m.cols / 2.0;
            rot.at<double>(1, 2) += h / 2.0 - m.rows / 2.0;
            cv::warpAffine(m, out, rot, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                           cv::Scalar(255, 255, 255));
        });
}
void BM_ResizeHalf(benchmark::State& s)
{
    NewImage(
        s, [](PackedDibSlot p) { DibResize(p, kWidth / 2, kHeight / 2, 1); },
        [](const cv::Mat& m, cv::Mat& out) {
            cv::resize(m, out, cv::Size(kWidth / 2, kHeight / 2), 0, 0, cv::INTER_AREA);
        });
}

void BenchConvolve(benchmark::State& s, const Kernel* k)
{
    cv::Mat weights(k->height, k->width, CV_32F, cv::Scalar(0));
    int sum = 0;
    for (int e = 0; e < k->count; ++e) {
        // Matrix rows run top-down, offsets' dy upward.
        weights.at<float>(k->anchorY - k->offsets[2 * e + 1], k->anchorX + k->offsets[2 * e]) += float(k->weights[e]);
        sum += k->weights[e];
    }
    weights /= float(sum);
    InPlace(
        s, [k](PackedDib p) { DibConvolve(p, k, 1, 10); },
        [weights, k](const cv::Mat& m, cv::Mat& out) {
            cv::filter2D(m, out, -1, weights, cv::Point(k->anchorX, k->anchorY));
        });
}
void BM_ConvolveLopass3(benchmark::State& s) { BenchConvolve(s, BuiltinKernel(18)); }
void BM_ConvolveGauss5(benchmark::State& s) { BenchConvolve(s, GaussKernel(1)); }
// The 3 x 3 Gaussian against OpenCV's own (same 1-2-1 weights, replicated border).
void BM_Gauss3(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibConvolve(p, GaussKernel(0), 1, 10); },
        [](const cv::Mat& m, cv::Mat& out) { cv::GaussianBlur(m, out, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE); });
}
void BM_Median3(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibRankFilter(p, 3, 1, 50); },
        [](const cv::Mat& m, cv::Mat& out) { cv::medianBlur(m, out, 3); });
}
void BM_Median3Photo(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibRankFilter(p, 3, 1, 50); },
        [](const cv::Mat& m, cv::Mat& out) { cv::medianBlur(m, out, 3); }, PhotoImage());
}
void BM_Median5(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibRankFilter(p, 5, 1, 50); },
        [](const cv::Mat& m, cv::Mat& out) { cv::medianBlur(m, out, 5); });
}
void BM_Median7(benchmark::State& s)
{
    InPlace(
        s, [](PackedDib p) { DibRankFilter(p, 7, 1, 50); },
        [](const cv::Mat& m, cv::Mat& out) { cv::medianBlur(m, out, 7); });
}
void BM_ToGrey(benchmark::State& s)
{
    NewImage(
        s, [](PackedDibSlot p) { DibToGrayscale(p); },
        [](const cv::Mat& m, cv::Mat& out) { cv::cvtColor(m, out, cv::COLOR_BGR2GRAY); });
}
// Histogram of luminance: ours from the colour image, OpenCV's luminance then its histogram.
void BM_LuminanceHistogram(benchmark::State& s)
{
    cv::Mat grey, hist;
    int bins[256];
    InPlace(
        s, [&](PackedDib p) { DibHistogram(p, bins, 4); },
        [&](const cv::Mat& m, cv::Mat& out) {
            cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
            const int channels[1] = {0}, size[1] = {256};
            const float range[2] = {0, 256};
            const float* ranges[1] = {range};
            cv::calcHist(&grey, 1, channels, cv::Mat(), out, 1, size, ranges);
        });
    benchmark::DoNotOptimize(bins);
}

} // namespace

#define SIDE_BY_SIDE(name) BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
SIDE_BY_SIDE(BM_FlipHorizontal);
SIDE_BY_SIDE(BM_FlipVertical);
SIDE_BY_SIDE(BM_Rotate90);
SIDE_BY_SIDE(BM_Rotate30);
SIDE_BY_SIDE(BM_ResizeHalf);
SIDE_BY_SIDE(BM_ConvolveLopass3);
SIDE_BY_SIDE(BM_ConvolveGauss5);
SIDE_BY_SIDE(BM_Gauss3);
SIDE_BY_SIDE(BM_Median3);
SIDE_BY_SIDE(BM_Median3Photo);
SIDE_BY_SIDE(BM_Median5);
SIDE_BY_SIDE(BM_Median7);
SIDE_BY_SIDE(BM_ToGrey);
SIDE_BY_SIDE(BM_LuminanceHistogram);
