// Composition entries of the processing layer against the library's own roads on the same
// pictures and the same thread count:
// - IpexHdrFuse of three 2048 x 2048 24-bit exposures against the library's exposure fusion
//   (contrast 1, saturation 1, exposure 0) plus the conversion to 8 bits ("x_mertens", target
//   1.1 or less);
// - IpexStitch with the wizard's default settings on four 1600 x 1200 tiles (2 x 2, about 35 %
//   overlap) against the library's high-level stitcher in scans mode ("x_scans", target 2.5
//   or less) and in panorama mode ("x_panorama", target 1.25 or less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/stitching.hpp>

#include "ipex/IpexMat.h"

namespace {

double BestSeconds(const std::function<void()>& run, int repeats = 2)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

cv::Mat Scene(int w, int h, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat coarse(h / 16 + 1, w / 16 + 1, CV_8UC3), scene;
    rng.fill(coarse, cv::RNG::UNIFORM, 30, 220);
    cv::resize(coarse, scene, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < w * h / 900; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        if (i % 2)
            cv::circle(scene, c, rng.uniform(3, 14), colour, -1);
        else
            cv::rectangle(scene, cv::Rect(c, cv::Size(rng.uniform(4, 24), rng.uniform(4, 24))), colour, -1);
    }
    cv::Mat fine(h, w, CV_8UC3);
    rng.fill(fine, cv::RNG::NORMAL, 0, 6);
    cv::add(scene, fine, scene, cv::noArray(), CV_8UC3);
    return scene;
}

struct Dibs {
    std::vector<PackedDib> blocks;
    ~Dibs()
    {
        for (PackedDib d : blocks) std::free(d);
    }
    std::vector<ConstPackedDib> View() const { return std::vector<ConstPackedDib>(blocks.begin(), blocks.end()); }
};

void AddDib(Dibs& dibs, const cv::Mat& m)
{
    IpexAllocHook = &std::malloc;
    dibs.blocks.push_back(IpexMatToDib(m, nullptr, 24));
}

void BM_HdrFuse(benchmark::State& state)
{
    const cv::Mat scene = Scene(2048, 2048, 3);
    std::vector<cv::Mat> exposures;
    Dibs dibs;
    for (double gain : {0.5, 1.0, 1.6}) {
        cv::Mat m;
        scene.convertTo(m, CV_8UC3, gain);
        exposures.push_back(m);
        AddDib(dibs, m);
    }
    const double baseline = BestSeconds([&] {
        cv::Mat fused, out;
        cv::createMergeMertens(1.f, 1.f, 0.f)->process(exposures, fused);
        fused.convertTo(out, CV_8UC3, 255.0);
        benchmark::DoNotOptimize(out.data);
    });
    const std::vector<ConstPackedDib> sources = dibs.View();
    double best = 1e30;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        PackedDib result = IpexHdrFuse(sources.data(), 3);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!result) state.SkipWithError("fusion failed");
        std::free(result);
    }
    state.counters["x_mertens"] = best / baseline;
}
BENCHMARK(BM_HdrFuse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Stitch(benchmark::State& state)
{
    // 2 x 2 tiles of 1600 x 1200 with 35 % overlap each way.
    const int tw = 1600, th = 1200, sx = 1040, sy = 780;
    const cv::Mat scene = Scene(tw + sx, th + sy, 5);
    std::vector<cv::Mat> tiles;
    Dibs dibs;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            tiles.push_back(scene(cv::Rect(c * sx, r * sy, tw, th)).clone());
            AddDib(dibs, tiles.back());
        }
    auto library = [&](cv::Stitcher::Mode mode) {
        return BestSeconds([&] {
            cv::Mat pano;
            if (cv::Stitcher::create(mode)->stitch(tiles, pano) != cv::Stitcher::OK)
                state.SkipWithError("library stitch failed");
            benchmark::DoNotOptimize(pano.data);
        });
    };
    const double scans = library(cv::Stitcher::SCANS);
    const double panorama = library(cv::Stitcher::PANORAMA);
    const std::vector<ConstPackedDib> sources = dibs.View();
    double best = 1e30;
    for (auto _ : state) {
        std::int32_t cancel = 0;
        const auto t0 = std::chrono::steady_clock::now();
        PackedDib result = IpexStitch(1, 0, 2, 2, 0, 65, 100, 5, 25, sources.data(), 4, 0, {}, &cancel);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!result) state.SkipWithError("stitch failed");
        std::free(result);
    }
    state.counters["x_scans"] = best / scans;
    state.counters["x_panorama"] = best / panorama;
}
BENCHMARK(BM_Stitch)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
