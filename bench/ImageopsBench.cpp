// The image engine's heavy operations against their OpenCV counterparts on a random
// 24-bit 5472 x 3648 image. OpenCV runs on one thread for the ratio (dib / opencv, target
// at most 1.5); its default-thread time is printed beside it. Both sides allocate their
// result where the operation makes a new image.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "imageops/DibFilter.h"
#include "imageops/DibGeometry.h"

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

cv::Mat BenchMat(PackedDib d) { return cv::Mat(d->biHeight, d->biWidth, CV_8UC3, DibPixels(d), DibRowStride(d)); }

double BenchSeconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// dib(work) runs on a fresh copy each iteration (copying is not timed); cv(src) must
// allocate its own result.
void BenchCompare(benchmark::State& state, const std::function<void(PackedDibSlot)>& dib,
                  const std::function<void(const cv::Mat&)>& cv)
{
    PackedDib source = BenchImage();
    const cv::Mat src = BenchMat(source);
    double dibTime = 0, cvOne = 0, cvAll = 0;
    const int threads = cv::getNumThreads();
    for (auto _ : state) {
        PackedDib work = DibDuplicate(source);
        const double t = BenchSeconds([&] { dib(&work); });
        std::free(work);
        dibTime += t;
        state.SetIterationTime(t);
        cv::setNumThreads(1);
        cvOne += BenchSeconds([&] { cv(src); });
        cv::setNumThreads(threads);
        cvAll += BenchSeconds([&] { cv(src); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dib_ms"] = dibTime / n * 1e3;
    state.counters["cv1_ms"] = cvOne / n * 1e3;
    state.counters["cvN_ms"] = cvAll / n * 1e3;
    state.counters["ratio"] = dibTime / cvOne;
}

void BM_FlipHorizontal(benchmark::State& s)
{
    BenchCompare(
        s, [](PackedDibSlot p) { DibFlipHorizontal(*p); },
        [](const cv::Mat& m) {
            cv::Mat out;
            cv::flip(m, out, 1);
            benchmark::DoNotOptimize(out.data);
        });
}
void BM_FlipVertical(benchmark::State& s)
{
    BenchCompare(
        s, [](PackedDibSlot p) { DibFlipVertical(*p); },
        [](const cv::Mat& m) {
            cv::Mat out;
            cv::flip(m, out, 0);
            benchmark::DoNotOptimize(out.data);
        });
}
void BM_Rotate90(benchmark::State& s)
{
    BenchCompare(
        s, [](PackedDibSlot p) { DibRotate90(p); },
        [](const cv::Mat& m) {
            cv::Mat out;
            cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE);
            benchmark::DoNotOptimize(out.data);
        });
}
void BM_Rotate30(benchmark::State& s)
{
    BenchCompare(
        s, [](PackedDibSlot p) { DibRotate(p, 0, 30.0f); },
        [](const cv::Mat& m) {
            const double a = 30.0 * CV_PI / 180.0;
            const int w = static_cast<int>(m.cols * std::cos(a) + m.rows * std::sin(a) + 0.5);
            const int h = static_cast<int>(m.cols * std::sin(a) + m.rows * std::cos(a) + 0.5);
            cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(m.cols / 2.0f, m.rows / 2.0f), -30.0, 1.0);
            rot.at<double>(0, 2) += w / 2.0 - m.cols / 2.0;
            rot.at<double>(1, 2) += h / 2.0 - m.rows / 2.0;
            cv::Mat out;
            cv::warpAffine(m, out, rot, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                           cv::Scalar(255, 255, 255));
            benchmark::DoNotOptimize(out.data);
        });
}
void BM_ResizeHalf(benchmark::State& s)
{
    BenchCompare(
        s, [](PackedDibSlot p) { DibResize(p, kWidth / 2, kHeight / 2, 1); },
        [](const cv::Mat& m) {
            cv::Mat out;
            cv::resize(m, out, cv::Size(kWidth / 2, kHeight / 2), 0, 0, cv::INTER_AREA);
            benchmark::DoNotOptimize(out.data);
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
    BenchCompare(
        s, [k](PackedDibSlot p) { DibConvolve(*p, k, 1, 10); },
        [weights, k](const cv::Mat& m) {
            cv::Mat out;
            cv::filter2D(m, out, -1, weights, cv::Point(k->anchorX, k->anchorY));
            benchmark::DoNotOptimize(out.data);
        });
}
void BM_ConvolveLopass3(benchmark::State& s) { BenchConvolve(s, BuiltinKernel(18)); }
void BM_ConvolveGauss5(benchmark::State& s) { BenchConvolve(s, GaussKernel(1)); }

} // namespace

BENCHMARK(BM_FlipHorizontal)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlipVertical)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeHalf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveLopass3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvolveGauss5)->UseManualTime()->Unit(benchmark::kMillisecond);
