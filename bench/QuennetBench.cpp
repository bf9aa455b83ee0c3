// The network-camera library's conversion pass (a 1920 x 1080 YUV420 frame into the
// bottom-up 24-bit DIB) against sws_scale of the same frame to plain BGR24, each timed in the
// same loop ("x_baseline" = ours / baseline; the target is at most 1.1 with the effects off).
// With grey, negative and both flips on, the time is printed.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <functional>
#include <vector>

#include "quennet/FrameConvert.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

AVFrame* MakeFrame()
{
    AVFrame* f = av_frame_alloc();
    f->width = kW;
    f->height = kH;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(x + y);
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(x * 3);
            f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(y * 5);
        }
    return f;
}

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Conversion(benchmark::State& state, bool effects)
{
    AVFrame* frame = MakeFrame();
    quennet::DibConverter converter;
    quennet::Effects fx;
    fx.grey = fx.negative = fx.hflip = fx.vflip = effects;
    SwsContext* sws =
        sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(kW) * 3 * kH);
    std::uint8_t* dst[4] = {plain.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {kW * 3, 0, 0, 0};
    double ours = 0, base = 0;
    for (auto _ : state) {
        const double t = Seconds([&] { benchmark::DoNotOptimize(converter.Convert(*frame, fx)); });
        state.SetIterationTime(t);
        ours += t;
        base += Seconds([&] { sws_scale(sws, frame->data, frame->linesize, 0, kH, dst, dstStride); });
        benchmark::ClobberMemory();
    }
    state.counters["x_baseline"] = ours / base;
    state.counters["ms"] = ours * 1000.0 / static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = base * 1000.0 / static_cast<double>(state.iterations());
    sws_freeContext(sws);
    av_frame_free(&frame);
}

void BM_ConvertEffectsOff(benchmark::State& state) { Conversion(state, false); }
void BM_ConvertEffectsOn(benchmark::State& state) { Conversion(state, true); }

} // namespace

BENCHMARK(BM_ConvertEffectsOff)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertEffectsOn)->UseManualTime()->Unit(benchmark::kMillisecond);
