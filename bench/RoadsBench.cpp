// The raw 8-bit frame road on a 20 MP mosaic into BGR24, side by side with its anchors in
// one process (SideBySide.h: alternating runs, medians, vs_<anchor> = ours / anchor):
// - neutral settings with 1..3 band workers against the road without workers (vs_road0)
//   and with 3 workers against OpenCV's Bayer conversion on 8 threads and against the same
//   road writing its output through the caches (vs_cached);
// - every banded stage on, no workers, against a like OpenCV chain on one thread (Bayer,
//   vignette gain multiply, 3 x 3 colour, LUT, three histograms);
// - the vignetting stage alone against memcpy of the image (8 bits, also on a noisy image,
//   and 16 bits), on one thread and as the banded road runs it on 4;
// - the homogeneity-directed method with 3 workers against the road without workers.
// Every output is allocated once and reused.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "ColourFrame.h"
#include "SideBySide.h"
#include "SimdLabel.h"
#include "pipeline/BandWorkers.h"
#include "pipeline/Demosaic.h"
#include "pipeline/PipelineContext.h"

namespace {

using benchframe::kHeight;
using benchframe::kWidth;

// The colour frame every row here runs, with banded stages, its pixel formats from `formats`.
PLInitParams ColourFrameParams(const std::uint8_t* formats)
{
    PLInitParams p = benchframe::ColourFrameParams(1, formats);
    p.wbMode = 1;
    p.bandFlag = 1;
    return p;
}

struct RoadSetup {
    PLContext* context = nullptr;
    std::vector<std::uint8_t> input, output;
    RoadSetup(int workers, bool busy, unsigned method = 0)
    {
        static const std::uint8_t formats[12] = {1};
        PLInitParams p = ColourFrameParams(formats);
        p.modelCurve = busy ? 1 : 0;
        p.curveParams[0] = 0.5;
        p.curveParams[1] = 1.0;
        p.curveParams[2] = 1.0;
        context = PL_Init(&p);
        context->videoDemosaicMethod = method;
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

double MemcpyMs()
{
    static const double ms = [] {
        std::vector<std::uint8_t> a(static_cast<std::size_t>(kWidth) * 3 * kHeight, 1), b(a.size());
        std::vector<double> runs;
        std::memcpy(b.data(), a.data(), a.size());
        for (int i = 0; i < 15; ++i)
            runs.push_back(sidebyside::Seconds([&] {
                std::memcpy(b.data(), a.data(), a.size());
                benchmark::DoNotOptimize(b.data());
            }));
        return sidebyside::Median(runs) * 1e3;
    }();
    return ms;
}

// Neutral road with N workers against the same road without workers.
void BM_RoadWorkers(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup ours(static_cast<int>(state.range(0)), false), plain(0, false);
    sidebyside::Compare(
        state, "road0", [&] { ours.Frame(); }, [&] { plain.Frame(); });
    state.counters["x_memcpy_60MB"] = state.counters["ours_ms"] / MemcpyMs();
}

// Neutral road with 3 workers against OpenCV's Bayer conversion on 8 threads.
void BM_RoadWorkersVsOpenCv8(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup ours(3, false);
    cv::Mat src(kHeight, kWidth, CV_8UC1, ours.input.data()), dst;
    // Set outside the timed calls (ours does not use OpenCV): a change of the pool's size is
    // not the conversion's cost.
    cv::setNumThreads(8);
    sidebyside::Compare(
        state, "opencv8", [&] { ours.Frame(); }, [&] { cv::cvtColor(src, dst, cv::COLOR_BayerRG2BGR); });
    cv::setNumThreads(1);
}

// Neutral road with 3 workers, whose 60 MB output goes past the caches, against the same road
// with its output written through them (the line for large outputs moved past this frame).
void BM_RoadWorkersStreamed(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup ours(3, false), cached(3, false);
    sidebyside::Compare(
        state, "cached", [&] { ours.Frame(); },
        [&] {
            PL_DemosaicStreamFromBytesForTesting(1LL << 40);
            cached.Frame();
            PL_DemosaicStreamFromBytesForTesting(-1);
        });
}

// Every banded stage, no workers, against the like chain on one OpenCV thread.
void BM_RoadAllStagesVsOpenCvChain(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    cv::setNumThreads(1);
    RoadSetup ours(0, true);
    cv::Mat src(kHeight, kWidth, CV_8UC1, ours.input.data()), bgr, lit, mixed, mapped, hist[3];
    cv::Mat gain(kHeight, kWidth, CV_32FC3);
    for (int y = 0; y < kHeight; ++y) {
        auto* g = gain.ptr<float>(y);
        for (int x = 0; x < kWidth; ++x) {
            const float dx = x - kWidth / 2.0f, dy = y - kHeight / 2.0f;
            const float f = 1.0f + 0.3f * (dx * dx + dy * dy) / (kWidth * kWidth / 4.0f + kHeight * kHeight / 4.0f);
            g[3 * x] = g[3 * x + 1] = g[3 * x + 2] = f;
        }
    }
    const cv::Matx33f colour(1.2f, -0.1f, -0.1f, -0.1f, 1.2f, -0.1f, -0.1f, -0.1f, 1.2f);
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) lut.at<std::uint8_t>(i) = static_cast<std::uint8_t>(255.0 * std::pow(i / 255.0, 0.8));
    sidebyside::Options o;
    o.runs = 15;
    sidebyside::Compare(
        state, "opencv_chain", [&] { ours.Frame(); },
        [&] {
            cv::cvtColor(src, bgr, cv::COLOR_BayerRG2BGR);
            cv::multiply(bgr, gain, lit, 1.0, CV_8UC3);
            cv::transform(lit, mixed, colour);
            cv::LUT(mixed, lut, mapped);
            const int size[1] = {256};
            const float range[2] = {0, 256};
            const float* ranges[1] = {range};
            for (int c = 0; c < 3; ++c) {
                const int channel[1] = {c};
                cv::calcHist(&mapped, 1, channel, cv::Mat(), hist[c], 1, size, ranges);
            }
        },
        o);
}

// The 8-bit vignetting stage on `image` against memcpy of a frame as large; `before` (untimed)
// runs ahead of each of our runs.
void CompareVignetting(benchmark::State& state, RoadSetup& s, std::vector<std::uint8_t>& image,
                       std::function<void()> before = {})
{
    std::vector<std::uint8_t> a(image.size(), 1), b(image.size());
    PLContext* c = s.context;
    sidebyside::Options o;
    o.runs = 15;
    o.before = std::move(before);
    sidebyside::Compare(
        state, "memcpy",
        [&] { c->ApplyVignette(image.data(), kWidth, kHeight, c->distanceTable.data(), c->vignetteFactors.data(), 8); },
        [&] {
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
        },
        o);
}

// The vignetting stage alone on the flat 20 MP image, against memcpy of it. The stage works in
// place, so the image is made flat again (untimed) before each run: else it drifts run by run.
void BM_VignettingStage(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup s(0, true);
    std::vector<std::uint8_t> image(s.output.size(), 100);
    CompareVignetting(state, s, image, [&] { std::fill(image.begin(), image.end(), std::uint8_t{100}); });
}

// The same stage on a noisy image (every run from the same copy), where more samples fall
// near a whole number and go to the double transform; the copy is not timed.
void BM_VignettingStageNoisy(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup s(0, true);
    std::vector<std::uint8_t> source(s.output.size()), image(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    CompareVignetting(state, s, image, [&] { std::memcpy(image.data(), source.data(), source.size()); });
}

// The 16-bit vignetting stage (12 significant bits) on the 20 MP image, against memcpy of it
// and against the per-pixel road, which a copy of the distance table takes.
void BM_VignettingStage16(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup s(0, true);
    PLContext* c = s.context;
    std::vector<std::uint16_t> image(s.output.size(), 1000), a(image.size(), 1), b(image.size());
    const std::vector<std::int32_t> copy(c->distanceTable.data(),
                                         c->distanceTable.data() + static_cast<std::size_t>(kWidth) * kHeight);
    sidebyside::Options o;
    o.runs = 15;
    o.before = [&] { std::fill(image.begin(), image.end(), std::uint16_t{1000}); };
    sidebyside::CompareMany(
        state,
        [&] {
            c->ApplyVignette16(image.data(), kWidth, kHeight, c->distanceTable.data(), c->vignetteFactors.data(), 12);
        },
        {{"memcpy",
          [&] {
              std::memcpy(b.data(), a.data(), a.size() * sizeof(std::uint16_t));
              benchmark::DoNotOptimize(b.data());
          }},
         {"per_pixel",
          [&] { c->ApplyVignette16(image.data(), kWidth, kHeight, copy.data(), c->vignetteFactors.data(), 12); }}},
        o);
}

// The vignetting stage as the banded road runs it: the frame thread and 3 band workers (the
// count the library starts with 8 or more processors), so 4 threads, each taking blocks of
// rows; every other banded stage is off. Arg 0: the flat 8-bit image, 1: the noisy one, 2:
// 16 bits (12 significant). Anchors: memcpy of the frame on one thread (memcpy), and the same
// copy in four bands on OpenCV's pool of 4 threads (memcpy4, the pool's size set outside the
// timed runs).
void BM_VignettingBanded(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd(), "ours 4 threads, memcpy 1, memcpy4 4");
    const int kind = static_cast<int>(state.range(0));
    const bool wide = kind == 2;
    std::uint8_t formats[12] = {1};
    if (wide) formats[2] = 1; // 12 bits
    PLInitParams p = ColourFrameParams(formats);
    PLContext* c = wide ? PL_Init16(&p) : PL_Init(&p);
    c->settings.vignetteOn = 1;
    c->settings.vignetteAmount = 30;
    c->ApplySettings(false);
    PL_SetBandWorkerCountForTesting(3);
    PL_Start(c, nullptr);
    PL_SetBandWorkerCountForTesting(-1);
    // The bands read the frame's copy of the settings, which a frame of the road takes first.
    c->TakeFrameSettings();
    PLBandFrame f;
    f.width = kWidth;
    f.height = kHeight;
    f.vignette = true;
    const std::size_t samples = static_cast<std::size_t>(kWidth) * 3 * kHeight;
    const std::size_t bytes = samples * (wide ? 2 : 1);
    std::vector<std::uint8_t> source(bytes, 100), image(bytes), a(bytes, 1), b(bytes);
    if (kind == 1)
        for (std::size_t i = 0; i < bytes; ++i) source[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    if (wide) {
        auto* s16 = reinterpret_cast<std::uint16_t*>(source.data());
        std::fill(s16, s16 + samples, std::uint16_t{1000});
    }
    cv::setNumThreads(4);
    sidebyside::Options o;
    o.runs = 15;
    o.before = [&] { std::memcpy(image.data(), source.data(), bytes); };
    sidebyside::CompareMany(
        state,
        [&] {
            const bool banded = wide ? PL_RunBanded16(c, reinterpret_cast<std::uint16_t*>(image.data()), f)
                                     : PL_RunBanded(c, image.data(), f);
            if (!banded) state.SkipWithError("no band workers");
        },
        {{"memcpy",
          [&] {
              std::memcpy(b.data(), a.data(), bytes);
              benchmark::DoNotOptimize(b.data());
          }},
         {"memcpy4",
          [&] {
              cv::parallel_for_(
                  cv::Range(0, 4),
                  [&](const cv::Range& r) {
                      for (int i = r.start; i < r.end; ++i) {
                          const std::size_t from = bytes * i / 4, to = bytes * (i + 1) / 4;
                          std::memcpy(b.data() + from, a.data() + from, to - from);
                      }
                  },
                  4);
              benchmark::DoNotOptimize(b.data());
          }}},
        o);
    cv::setNumThreads(1);
    PL_Fini(c);
}

// The homogeneity-directed method: the road with 3 band workers (four bands) against the
// road without workers.
void BM_HomogeneityRoad(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    RoadSetup ours(3, false, 3), plain(0, false, 3);
    sidebyside::Options o;
    o.runs = 15;
    sidebyside::Compare(
        state, "road0", [&] { ours.Frame(); }, [&] { plain.Frame(); }, o);
}

} // namespace

#define SIDE_BY_SIDE(name) BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
SIDE_BY_SIDE(BM_RoadWorkers)->Arg(1)->Arg(2)->Arg(3);
SIDE_BY_SIDE(BM_RoadWorkersVsOpenCv8);
SIDE_BY_SIDE(BM_RoadWorkersStreamed);
SIDE_BY_SIDE(BM_RoadAllStagesVsOpenCvChain);
SIDE_BY_SIDE(BM_VignettingStage);
SIDE_BY_SIDE(BM_VignettingStageNoisy);
SIDE_BY_SIDE(BM_VignettingStage16);
SIDE_BY_SIDE(BM_VignettingBanded)->Arg(0)->Arg(1)->Arg(2);
SIDE_BY_SIDE(BM_HomogeneityRoad);
