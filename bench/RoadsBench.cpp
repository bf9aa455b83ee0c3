// The raw 8-bit frame road on a 20 MP mosaic into BGR24 with every banded stage active,
// with 0 to 3 band workers; ms per frame, speed-up over the road without workers, and the
// ratio to memcpy of the 60 MB output. The neutral run is there for the record.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "pipeline/PipelineContext.h"

namespace {

constexpr int kWidth = 5472, kHeight = 3648;

struct RoadSetup {
    PLContext* context = nullptr;
    std::vector<std::uint8_t> input, output;
    RoadSetup(int workers, bool busy)
    {
        static const std::uint16_t gains[3] = {100, 1000, 100};
        static const std::uint32_t exposures[3] = {100, 1000000, 20000};
        static const std::uint8_t formats[12] = {1};
        PLInitParams p;
        p.frameWidth = p.processedWidth = kWidth;
        p.frameHeight = p.processedHeight = kHeight;
        p.maxWidth = kWidth;
        p.maxHeight = kHeight;
        p.colour = 1;
        p.wbMode = 1;
        p.bandFlag = 1;
        p.modelCurve = busy ? 1 : 0;
        p.bayerOrder = 1;
        p.gainRange = gains;
        p.exposureRange = exposures;
        p.pixelFormatTable = formats;
        p.curveParams[0] = 0.5;
        p.curveParams[1] = 1.0;
        p.curveParams[2] = 1.0;
        context = PL_Init(&p);
        if (busy) {
            PLSettings& s = context->settings;
            s.vignetteOn = 1;
            s.vignetteAmount = 30;
            s.hue = 20;
            s.saturation = 160;
            s.contrast = 20;
            for (int i = 0; i < 4; ++i) {
                s.levelLow[i] = 16;
                s.levelHigh[i] = 235;
            }
            context->ApplySettings(false);
            context->histogramRequest = 2;
        }
        PL_SetBandWorkerCountForTesting(workers);
        PL_Start(context, nullptr);
        PL_SetBandWorkerCountForTesting(-1);
        input.resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        output.resize(static_cast<std::size_t>(kWidth) * 3 * kHeight);
    }
    ~RoadSetup() { PL_Fini(context); }
    void Frame() { PL_ProcessFrame(context, input.data(), output.data(), nullptr, nullptr, 1); }
};

double MsPerFrame(int workers, bool busy)
{
    RoadSetup s(workers, busy);
    s.Frame();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) s.Frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 3;
}

double MemcpyMs()
{
    static const double ms = [] {
        std::vector<std::uint8_t> a(static_cast<std::size_t>(kWidth) * 3 * kHeight, 1), b(a.size());
        std::memcpy(b.data(), a.data(), a.size());
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 5; ++i) {
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 5;
    }();
    return ms;
}

void BM_ProcessFrame(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    static double baseline[2] = {0, 0};
    if (baseline[busy] == 0) baseline[busy] = MsPerFrame(0, busy);
    RoadSetup s(workers, busy);
    s.Frame();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.Frame();
        benchmark::ClobberMemory();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    const double one = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["ms_per_frame"] = one;
    state.counters["speedup_vs_0_workers"] = baseline[busy] / one;
    state.counters["x_memcpy_60MB"] = one / MemcpyMs();
    state.SetLabel(busy ? "all banded stages" : "neutral settings");
}

void BM_MemcpyOutput(benchmark::State& state)
{
    std::vector<std::uint8_t> a(static_cast<std::size_t>(kWidth) * 3 * kHeight, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}

} // namespace

BENCHMARK(BM_ProcessFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {1}})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);
