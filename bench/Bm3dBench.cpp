// Our BM3D against the library's non-local means on 1 MP noisy images, grey and
// colour, with the library's default thread count for both. Each BM3D benchmark prints
// its best time as a ratio of the matching NL-means best time ("x_nlmeans"; target 4 or
// less) and its mean time as a ratio of the same ("x_nlmeans_mean").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "ipex/Bm3d.h"

namespace {

cv::Mat BenchNoisy(int channels)
{
    cv::Mat clean(1024, 1024, CV_MAKETYPE(CV_8U, channels));
    for (int y = 0; y < clean.rows; ++y)
        for (int x = 0; x < clean.cols * channels; ++x)
            clean.ptr<uchar>(y)[x] = static_cast<uchar>(((x / channels) / 64 + y / 64) % 2 ? 180 : 60 + (y % 128));
    cv::Mat noise(clean.size(), CV_MAKETYPE(CV_32F, channels)), f, out;
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0.0, 4.0);
    clean.convertTo(f, noise.type());
    f += noise;
    f.convertTo(out, clean.type());
    return out;
}

double BenchSeconds(const std::function<void()>& run, int repeats = 3)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BenchNlMeans(const cv::Mat& in, cv::Mat& out)
{
    if (in.channels() == 1)
        cv::fastNlMeansDenoising(in, out, 4.0f, 7, 21);
    else
        cv::fastNlMeansDenoisingColored(in, out, 4.0f, 4.0f, 7, 21);
}

void BM_NlMeans(benchmark::State& state)
{
    const cv::Mat in = BenchNoisy(static_cast<int>(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        BenchNlMeans(in, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Bm3d(benchmark::State& state)
{
    const cv::Mat in = BenchNoisy(static_cast<int>(state.range(0)));
    cv::Mat out;
    const double baseline = BenchSeconds([&] { BenchNlMeans(in, out); });
    double total = 0.0, best = 1e30;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Bm3dDenoise(in, out, 4.0f, 8, 16);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += t;
        best = std::min(best, t);
        ++runs;
        benchmark::DoNotOptimize(out.data);
    }
    // Best against best, as the baseline is taken, so a busy machine skews both alike;
    // the mean run is shown beside it.
    state.counters["x_nlmeans"] = best / baseline;
    state.counters["x_nlmeans_mean"] = total / runs / baseline;
    state.counters["threads"] = cv::getNumThreads();
}

} // namespace

BENCHMARK(BM_NlMeans)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bm3d)->Arg(1)->Arg(3)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
