// The histogram dialog's counting (CHisGraph::SetImage without its repaint request) of a
// random 24-bit 5472 x 3648 image against OpenCV computing the same four histograms: the
// weighted luminance plane by cv::transform, then cv::calcHist of it and of the three
// channels; OpenCV on one thread. Target: ratio <= 1.5.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <random>

#include "analysis/HisDlg.h"
#include "win/PackedDib.h"

namespace {
void BM_HistogramSetImageRatioToOpenCv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int w = 5472, h = 3648;
    PackedDib dib = DibAllocate(w, h, 24);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < DibRowStride(dib) * h; ++i) DibPixels(dib)[i] = static_cast<BYTE>(random());
    cv::Mat image(h, w, CV_8UC3, DibPixels(dib), DibRowStride(dib));
    static int histogram[4][256], cumulative[4][256], maximum[4];
    const cv::Matx13f weights(0.11f, 0.53f, 0.36f); // blue, green, red
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CHisGraph::Count(dib, histogram, cumulative, maximum);
        const auto t1 = std::chrono::steady_clock::now();
        cv::Mat luminance;
        cv::transform(image, luminance, weights);
        cv::Mat hists[4];
        const int size = 256;
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        for (int c = 0; c < 3; ++c) cv::calcHist(&image, 1, &c, cv::Mat(), hists[c], 1, &size, ranges);
        const int zero = 0;
        cv::calcHist(&luminance, 1, &zero, cv::Mat(), hists[3], 1, &size, ranges);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(histogram);
        benchmark::DoNotOptimize(hists[3].data);
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    std::free(dib);
}
BENCHMARK(BM_HistogramSetImageRatioToOpenCv)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
