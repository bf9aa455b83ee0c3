// Demosaic of a 20 MP frame side by side with OpenCV on one thread and memcpy of the output
// bytes (SideBySide.h: alternating runs, medians, vs_<anchor> = ours / anchor): bilinear
// against OpenCV's bilinear (target <= 0.8 at 8 bits; also its rows written past the caches
// against the same rows through them), VNG against OpenCV's VNG (8 bits;
// target <= 2; 16 bits also against OpenCV's 16-bit bilinear), the directional and homogeneity-directed methods against
// OpenCV's edge-aware conversion. Every side writes into an output kept across runs.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ColourFrame.h"
#include "SideBySide.h"
#include "SimdLabel.h"
#include "pipeline/Demosaic.h"
#include "pipeline/DemosaicDirectional.h"
#include "pipeline/PipelineContext.h"

namespace {

constexpr int kW = benchframe::kWidth, kH = benchframe::kHeight;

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

// Ours against OpenCV's conversion `code` on one thread and memcpy of the output bytes,
// all writing into outputs kept across runs.
template <typename T, typename Ours>
void Demosaic(benchmark::State& state, int maxValue, int code, const char* anchor, Ours ours, int runs = 15)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    cv::setNumThreads(1);
    const auto& m = Mosaic<T>(maxValue);
    const std::size_t stride = sizeof(T) == 1 ? DemosaicStride8(kW, 3) : DemosaicStride16(kW, 3);
    std::vector<T> out(stride * kH);
    std::vector<std::uint8_t> a(out.size() * sizeof(T), 1), b(a.size());
    cv::Mat src(kH, kW, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1, const_cast<T*>(m.data())), dst;
    sidebyside::Options o;
    o.runs = runs;
    sidebyside::CompareMany(
        state,
        [&] {
            ours(m.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        },
        {{anchor,
          [&] {
              cv::cvtColor(src, dst, code);
              benchmark::DoNotOptimize(dst.data);
          }},
         {"memcpy",
          [&] {
              std::memcpy(b.data(), a.data(), a.size());
              benchmark::DoNotOptimize(b.data());
          }}},
        o);
}

void BM_Bilinear8(benchmark::State& state)
{
    Demosaic<std::uint8_t>(state, 255, cv::COLOR_BayerBG2BGR, "opencv", [](const std::uint8_t* m, std::uint8_t* out) {
        PL_DemosaicBilinear(2, kW, kH, m, out, 8, 3, true);
    });
}

// The 8-bit bilinear rows written past the caches (non-temporal stores, as the neutral banded
// road of a large frame writes them) against the same rows written through them, and memcpy of
// the output bytes; both demosaics write into an output kept across runs.
void BM_Bilinear8Streamed(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    const auto& m = Mosaic<std::uint8_t>(255);
    const std::size_t size = static_cast<std::size_t>(DemosaicStride8(kW, 3)) * kH;
    std::vector<std::uint8_t> streamed(size), cached(size), a(size, 1), b(size);
    sidebyside::Options o;
    o.runs = 15;
    sidebyside::CompareMany(
        state,
        [&] {
            PL_DemosaicBilinearRowsStreamed(2, kW, kH, m.data(), streamed.data(), 8, 3, true, 0, kH);
            benchmark::DoNotOptimize(streamed.data());
        },
        {{"cached",
          [&] {
              PL_DemosaicBilinearRows(2, kW, kH, m.data(), cached.data(), 8, 3, true, 0, kH);
              benchmark::DoNotOptimize(cached.data());
          }},
         {"memcpy",
          [&] {
              std::memcpy(b.data(), a.data(), a.size());
              benchmark::DoNotOptimize(b.data());
          }}},
        o);
}

void BM_Bilinear16(benchmark::State& state)
{
    Demosaic<std::uint16_t>(
        state, 4095, cv::COLOR_BayerBG2BGR, "opencv",
        [](const std::uint16_t* m, std::uint16_t* out) { PL_DemosaicBilinear16(2, kW, kH, m, out, 12, 3, true); });
}

void BM_Vng8(benchmark::State& state)
{
    Demosaic<std::uint8_t>(
        state, 255, cv::COLOR_BayerBG2BGR_VNG, "opencv_vng",
        [](const std::uint8_t* m, std::uint8_t* out) { PL_DemosaicVng(2, kW, kH, m, out, 8, 3, true); }, 5);
}

// OpenCV's VNG takes 8-bit mosaics only: 16-bit VNG is held against OpenCV's 16-bit bilinear,
// which is far less work, and against OpenCV's VNG on the same mosaic brought to 8 bits
// (each sample over 16, rounded; made before timing): the same method on the same pattern,
// at the only depth OpenCV's VNG takes.
void BM_Vng16(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    cv::setNumThreads(1);
    const auto& m = Mosaic<std::uint16_t>(4095);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(DemosaicStride16(kW, 3)) * kH);
    std::vector<std::uint8_t> a(out.size() * sizeof(std::uint16_t), 1), b(a.size());
    const cv::Mat src(kH, kW, CV_16UC1, const_cast<std::uint16_t*>(m.data()));
    cv::Mat src8, dst, dst8;
    src.convertTo(src8, CV_8U, 1.0 / 16);
    sidebyside::Options o;
    o.runs = 5;
    sidebyside::CompareMany(
        state,
        [&] {
            PL_DemosaicVng16(2, kW, kH, m.data(), out.data(), 12, 3, true);
            benchmark::DoNotOptimize(out.data());
        },
        {{"opencv",
          [&] {
              cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
              benchmark::DoNotOptimize(dst.data);
          }},
         {"opencv_vng8",
          [&] {
              cv::cvtColor(src8, dst8, cv::COLOR_BayerBG2BGR_VNG);
              benchmark::DoNotOptimize(dst8.data);
          }},
         {"memcpy",
          [&] {
              std::memcpy(b.data(), a.data(), a.size());
              benchmark::DoNotOptimize(b.data());
          }}},
        o);
}

// The directional methods against OpenCV's edge-aware conversion.
void BM_Directional8(benchmark::State& state)
{
    Demosaic<std::uint8_t>(
        state, 255, cv::COLOR_BayerBG2BGR_EA, "opencv_ea",
        [](const std::uint8_t* m, std::uint8_t* out) { PL_DemosaicDirectional(2, kW, kH, m, out, 8, 3, true); }, 5);
}

void BM_Directional16(benchmark::State& state)
{
    Demosaic<std::uint16_t>(
        state, 4095, cv::COLOR_BayerBG2BGR_EA, "opencv_ea",
        [](const std::uint16_t* m, std::uint16_t* out) { PL_DemosaicDirectional16(2, kW, kH, m, out, 12, 3, true); },
        5);
}

// The homogeneity-directed method keeps its planes in a pipeline context.
PLContext* BenchContext(bool wide)
{
    static const std::uint8_t formats8[12] = {1};
    static const std::uint8_t formats12[12] = {1, 1, 1};
    PLInitParams p = benchframe::ColourFrameParams(2, wide ? formats12 : formats8);
    p.topDown = 1;
    return wide ? PL_Init16(&p) : PL_Init(&p);
}

void BM_Homogeneity8(benchmark::State& state)
{
    PLContext* c = BenchContext(false);
    Demosaic<std::uint8_t>(
        state, 255, cv::COLOR_BayerBG2BGR_EA, "opencv_ea",
        [c](const std::uint8_t* m, std::uint8_t* out) { c->DemosaicHomogeneity(2, kW, kH, m, out, 3, true); });
    PL_Fini(c);
}

void BM_Homogeneity16(benchmark::State& state)
{
    PLContext* c = BenchContext(true);
    Demosaic<std::uint16_t>(
        state, 4095, cv::COLOR_BayerBG2BGR_EA, "opencv_ea",
        [c](const std::uint16_t* m, std::uint16_t* out) { c->DemosaicHomogeneity16(2, kW, kH, m, out, 3, true); });
    PL_Fini16(c);
}

} // namespace

#define SIDE_BY_SIDE(name) BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
SIDE_BY_SIDE(BM_Bilinear8);
SIDE_BY_SIDE(BM_Bilinear8Streamed);
SIDE_BY_SIDE(BM_Bilinear16);
SIDE_BY_SIDE(BM_Vng8);
SIDE_BY_SIDE(BM_Vng16);
SIDE_BY_SIDE(BM_Directional8);
SIDE_BY_SIDE(BM_Directional16);
SIDE_BY_SIDE(BM_Homogeneity8);
SIDE_BY_SIDE(BM_Homogeneity16);
