// The browser's thumbnail resampling against OpenCV on the same pixels, each timed in the
// same loop ("x_baseline" = ours / baseline; the target is at most 2 for each):
// 4000 x 3000 to 96 x 72 (area rule) against cv::resize INTER_AREA, and 64 x 48 to 96 x 72
// (bilinear) against INTER_LINEAR. The loader resamples on one thread, so OpenCV runs on one
// thread too.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <functional>
#include <vector>

#include "shell/BrowseData.h"

namespace {

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Resample(benchmark::State& state, int sw, int sh, int interpolation)
{
    constexpr int dw = 96, dh = 72;
    const std::size_t stride = (static_cast<std::size_t>(sw) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(sh));
    for (int y = 0; y < sh; ++y)
        for (std::size_t i = 0; i < stride; ++i)
            rows[stride * static_cast<std::size_t>(y) + i] = static_cast<std::uint8_t>((i * 7 + y * 13) & 0xFF);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = sw;
    header.biHeight = sh;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(dw) * 3 * dh);
    const cv::Mat source(sh, sw, CV_8UC3, rows.data(), stride);
    cv::Mat theirs(dh, dw, CV_8UC3);
    cv::setNumThreads(1);
    double t1 = 0, t2 = 0;
    for (auto _ : state) {
        const double t = Seconds([&] { ResampleBgr24(ours.data(), dw, dh, rows.data(), header); });
        state.SetIterationTime(t);
        t1 += t;
        t2 += Seconds([&] { cv::resize(source, theirs, theirs.size(), 0, 0, interpolation); });
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data);
        benchmark::ClobberMemory();
    }
    state.counters["x_baseline"] = t1 / t2;
    state.counters["ms"] = t1 * 1000.0 / static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = t2 * 1000.0 / static_cast<double>(state.iterations());
}

void BM_Reduce4000x3000(benchmark::State& state) { Resample(state, 4000, 3000, cv::INTER_AREA); }
void BM_Enlarge64x48(benchmark::State& state) { Resample(state, 64, 48, cv::INTER_LINEAR); }

} // namespace

BENCHMARK(BM_Reduce4000x3000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enlarge64x48)->UseManualTime()->Unit(benchmark::kMicrosecond);
