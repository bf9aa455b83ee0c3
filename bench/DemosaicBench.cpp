// Bilinear demosaic of a 20 MP frame against OpenCV's Bayer conversion on one thread,
// with memcpy of the output bytes as the floor. Target: ours / OpenCV <= 1.0 at 8 and 16
// bits. VNG against OpenCV's VNG side by side (SideBySide.h, vs_opencv_vng). Methods 2
// and 3 are timed alongside for the record. Both sides write into outputs kept across runs.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "SideBySide.h"
#include "pipeline/Demosaic.h"
#include "pipeline/DemosaicDirectional.h"
#include "pipeline/PipelineContext.h"

namespace {

constexpr int kW = 5472, kH = 3648;

template <typename T> const std::vector<T>& Mosaic(int maxValue)
{
    static std::vector<T> m = [maxValue] {
        std::vector<T> v(static_cast<size_t>(kW) * kH);
        std::mt19937 rng(1);
        for (auto& x : v) x = static_cast<T>(rng() % (maxValue + 1));
        return v;
    }();
    return m;
}

// Best of three runs of fn, in seconds: the baselines the ratios are printed against.
template <typename Fn> double BestOfThree(Fn fn)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = s < best ? s : best;
    }
    return best;
}

double MemcpySeconds(std::size_t bytes)
{
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    return BestOfThree([&] {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    });
}

void BM_Bilinear8(benchmark::State& state)
{
    cv::setNumThreads(1);
    const auto& m = Mosaic<std::uint8_t>(255);
    std::vector<std::uint8_t> out(static_cast<size_t>(DemosaicStride8(kW, 3)) * kH);
    cv::Mat src(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(m.data())), dst;
    sidebyside::Compare(
        state, "opencv", [&] { PL_DemosaicBilinear(2, kW, kH, m.data(), out.data(), 8, 3, true); },
        [&] { cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR); });
    state.counters["vs_memcpy"] = state.counters["ours_ms"] / (MemcpySeconds(out.size()) * 1e3);
}

void BM_Bilinear16(benchmark::State& state)
{
    cv::setNumThreads(1);
    const auto& m = Mosaic<std::uint16_t>(4095);
    std::vector<std::uint16_t> out(static_cast<size_t>(DemosaicStride16(kW, 3)) * kH);
    cv::Mat src(kH, kW, CV_16UC1, const_cast<std::uint16_t*>(m.data())), dst;
    sidebyside::Compare(
        state, "opencv", [&] { PL_DemosaicBilinear16(2, kW, kH, m.data(), out.data(), 12, 3, true); },
        [&] { cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR); });
    state.counters["vs_memcpy"] = state.counters["ours_ms"] / (MemcpySeconds(out.size() * 2) * 1e3);
}

// OpenCV's VNG takes 8-bit mosaics only.
void BM_Vng8(benchmark::State& state)
{
    cv::setNumThreads(1);
    const auto& m = Mosaic<std::uint8_t>(255);
    std::vector<std::uint8_t> out(static_cast<size_t>(DemosaicStride8(kW, 3)) * kH);
    cv::Mat src(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(m.data())), dst;
    sidebyside::Options o;
    o.runs = 5;
    sidebyside::Compare(
        state, "opencv_vng", [&] { PL_DemosaicVng(2, kW, kH, m.data(), out.data(), 8, 3, true); },
        [&] { cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR_VNG); }, o);
}

void BM_Vng16(benchmark::State& state)
{
    const auto& m = Mosaic<std::uint16_t>(4095);
    std::vector<std::uint16_t> out(static_cast<size_t>(DemosaicStride16(kW, 3)) * kH);
    for (auto _ : state) {
        PL_DemosaicVng16(2, kW, kH, m.data(), out.data(), 12, 3, true);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Directional8(benchmark::State& state)
{
    const auto& m = Mosaic<std::uint8_t>(255);
    std::vector<std::uint8_t> out(static_cast<size_t>(DemosaicStride8(kW, 3)) * kH);
    for (auto _ : state) {
        PL_DemosaicDirectional(2, kW, kH, m.data(), out.data(), 8, 3, true);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Directional16(benchmark::State& state)
{
    const auto& m = Mosaic<std::uint16_t>(4095);
    std::vector<std::uint16_t> out(static_cast<size_t>(DemosaicStride16(kW, 3)) * kH);
    for (auto _ : state) {
        PL_DemosaicDirectional16(2, kW, kH, m.data(), out.data(), 12, 3, true);
        benchmark::DoNotOptimize(out.data());
    }
}

// The homogeneity-directed method keeps its planes in a pipeline context.
PLContext* BenchContext(bool wide)
{
    static const std::uint8_t formats8[12] = {1};
    static const std::uint8_t formats12[12] = {1, 1, 1};
    PLInitParams p;
    p.frameWidth = p.processedWidth = kW;
    p.frameHeight = p.processedHeight = kH;
    p.maxWidth = kW;
    p.maxHeight = kH;
    p.colour = 1;
    p.bayerOrder = 2;
    p.topDown = 1;
    p.pixelFormatTable = wide ? formats12 : formats8;
    return wide ? PL_Init16(&p) : PL_Init(&p);
}

void BM_Homogeneity8(benchmark::State& state)
{
    const auto& m = Mosaic<std::uint8_t>(255);
    std::vector<std::uint8_t> out(static_cast<size_t>(DemosaicStride8(kW, 3)) * kH);
    PLContext* c = BenchContext(false);
    for (auto _ : state) {
        c->DemosaicHomogeneity(2, kW, kH, m.data(), out.data(), 3, true);
        benchmark::DoNotOptimize(out.data());
    }
    PL_Fini(c);
}

void BM_Homogeneity16(benchmark::State& state)
{
    const auto& m = Mosaic<std::uint16_t>(4095);
    std::vector<std::uint16_t> out(static_cast<size_t>(DemosaicStride16(kW, 3)) * kH);
    PLContext* c = BenchContext(true);
    for (auto _ : state) {
        c->DemosaicHomogeneity16(2, kW, kH, m.data(), out.data(), 3, true);
        benchmark::DoNotOptimize(out.data());
    }
    PL_Fini16(c);
}

template <typename T> void OpenCvBayer(benchmark::State& state, int maxValue)
{
    cv::setNumThreads(1);
    const auto& m = Mosaic<T>(maxValue);
    const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
    cv::Mat src(kH, kW, type, const_cast<T*>(m.data()));
    cv::Mat dst;
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR); // first call pays OpenCV's set-up
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(dst.data);
    }
}
void BM_OpenCV8(benchmark::State& state) { OpenCvBayer<std::uint8_t>(state, 255); }
void BM_OpenCV16(benchmark::State& state) { OpenCvBayer<std::uint16_t>(state, 4095); }

void Memcpy(benchmark::State& state, std::size_t bytes)
{
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
}
void BM_Memcpy8(benchmark::State& state) { Memcpy(state, static_cast<size_t>(DemosaicStride8(kW, 3)) * kH); }
void BM_Memcpy16(benchmark::State& state) { Memcpy(state, static_cast<size_t>(DemosaicStride16(kW, 3)) * kH * 2); }

} // namespace

BENCHMARK(BM_Bilinear8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bilinear16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vng8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vng16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Directional8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Directional16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Homogeneity8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Homogeneity16)->Unit(benchmark::kMillisecond)->Iterations(2);
