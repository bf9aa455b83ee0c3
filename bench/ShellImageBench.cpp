// Shell image helpers against their baselines, with the time ratio as a counter:
// PackedDibTo24Bit of a 20 MP 48-bit image against cv::Mat::convertTo(CV_8U, 1/256) on the
// same pixels, each making a new image (target: ratio <= 1.5); the nearest-neighbour conversion DrawPackedDib makes of
// a 4 MP 24-bit image at 1:1 against memcpy of its bytes (target: ratio <= 3).
#include <benchmark/benchmark.h>

#include "SimdLabel.h"
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ImageHelpers.h"
#include "win/PackedDib.h"

namespace {
PackedDib MakeDeep(int w, int h)
{
    const std::size_t stride = DibRowStride(w, 48);
    auto* dib = static_cast<PackedDib>(std::malloc(40 + stride * static_cast<std::size_t>(h)));
    *dib = BITMAPINFOHEADER{40, w, h, 1, 48, 0, static_cast<DWORD>(stride * h), 0, 0, 0, 0};
    auto* p = reinterpret_cast<std::uint16_t*>(reinterpret_cast<BYTE*>(dib) + 40);
    for (std::size_t i = 0; i < stride / 2 * static_cast<std::size_t>(h); ++i)
        p[i] = static_cast<std::uint16_t>(i * 2654435761u);
    return dib;
}

void BM_PackedDibTo24BitRatioToOpenCv(benchmark::State& state)
{
    const int w = 5472, h = 3648; // 20 MP
    PackedDib deep = MakeDeep(w, h);
    cv::Mat in(h, w, CV_16UC3, reinterpret_cast<BYTE*>(deep) + 40, DibRowStride(w, 48));
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        PackedDib r = PackedDibTo24Bit(deep);
        const auto t1 = std::chrono::steady_clock::now();
        cv::Mat out; // a new image each time, as PackedDibTo24Bit makes one
        in.convertTo(out, CV_8U, 1.0 / 256);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        std::free(r);
        benchmark::DoNotOptimize(out.data);
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::free(deep);
}
BENCHMARK(BM_PackedDibTo24BitRatioToOpenCv)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DrawConversionRatioToMemcpy(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::PellimoSimd());
    const int w = 2448, h = 1632; // 4 MP
    PackedDib dib = DibAllocate(w, h, 24);
    std::memset(DibPixels(dib), 0x5A, DibRowStride(w, 24) * h);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3), copy(DibRowStride(w, 24) * h);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        StretchDibToRgb(dib, RECT{0, 0, w, h}, w, h, rgb.data());
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), DibPixels(dib), copy.size());
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rgb.data());
        benchmark::DoNotOptimize(copy.data());
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::free(dib);
}
BENCHMARK(BM_DrawConversionRatioToMemcpy)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
