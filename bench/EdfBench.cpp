// The batch EDF methods on ten 2048 x 2048 24-bit frames of a focus stack, timed side by side
// with a library road doing the work the method cannot avoid (vs_<anchor> = ours / anchor):
// - method 0 through the stripe engine with four workers, against per-frame Laplacian
//   pyramids of float planes at the padded size (three channels and grey), a max-magnitude
//   selection per level and one collapse per channel, the library on four threads
//   (vs_laplacian, target 1.5 or less);
// - method 2 against the registration of frames 1-9 onto frame 0 plus the method's
//   transforms (a real forward and inverse transform per channel of every frame and of the
//   result) on planes of that size (vs_register_fft, target 1.3 or less).
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "SideBySide.h"
#include "SimdLabel.h"
#include "compose/EdfEngine.h"
#include "compose/EdfJobs.h"
#include "ipex/FeatureMatcher.h"
#include "ipex/FftwLock.h"
#include "ipex/testing/ComposeScene.h"
#include "win/PackedDib.h"

namespace {

constexpr int kSide = 2048, kFrames = 10;

// Ten frames of one picture, each sharp in one horizontal band and blurred elsewhere; as
// matrices and as bottom-up 24-bit rows (the jobs' input).
struct FocusStack {
    std::vector<cv::Mat> mats;
    std::vector<std::vector<std::uint8_t>> rows;
    FocusStack()
    {
        const cv::Mat sharp = ipextest::ComposeScene(kSide, kSide, 17);
        cv::Mat blurred;
        cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 3.0);
        const int band = kSide / kFrames, stride = static_cast<int>(DibRowStride(kSide, 24));
        for (int f = 0; f < kFrames; ++f) {
            cv::Mat frame = blurred.clone();
            const int y0 = f * band, y1 = f == kFrames - 1 ? kSide : y0 + band;
            sharp.rowRange(y0, y1).copyTo(frame.rowRange(y0, y1));
            std::vector<std::uint8_t> r(static_cast<std::size_t>(stride) * kSide);
            for (int y = 0; y < kSide; ++y)
                std::memcpy(&r[static_cast<std::size_t>(y) * stride], frame.ptr(kSide - 1 - y),
                            static_cast<std::size_t>(kSide) * 3);
            mats.push_back(frame);
            rows.push_back(std::move(r));
        }
    }
    std::vector<const std::uint8_t*> Items() const
    {
        std::vector<const std::uint8_t*> items;
        for (const auto& r : rows) items.push_back(r.data());
        return items;
    }
};

const FocusStack& Stack()
{
    static const FocusStack stack;
    return stack;
}

void* Quiet(void*, std::int32_t, std::int32_t, void* context, std::int32_t code)
{
    if (code < 0) *static_cast<int*>(context) = code;
    return nullptr;
}

void RunJob(benchmark::State& state, int method, std::vector<std::uint8_t>& out)
{
    const std::vector<const std::uint8_t*> items = Stack().Items();
    int failure = 0;
    EdfRunFlag run{1};
    EdfRunMemoryJob(items.data(), kFrames, kSide, kSide, out.data(), method, EdfParams{100, 100, 100}, &Quiet, &failure,
                    &run);
    if (failure != 0) state.SkipWithError("the job failed");
}

void BM_EdfMethod0(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::PellimoSimd());
    const FocusStack& stack = Stack();
    std::vector<std::uint8_t> out(DibRowStride(kSide, 24) * kSide);
    const int padded = static_cast<int>(EdfPaddedSize(kSide)), border = (padded - kSide) / 2;
    // The engine's level count at this size: halving down to 6 x 6 with a 2-pixel border.
    int levels = 1;
    for (int s = padded / 2; s > 2; s = (s + 1) / 2) ++levels;
    cv::Mat result;
    sidebyside::Compare(
        state, "laplacian",
        [&] {
            EdfEngine::ForceWorkerCount(4);
            RunJob(state, 0, out);
            EdfEngine::ForceWorkerCount(-1);
        },
        [&] {
            cv::setNumThreads(4);
            std::vector<std::vector<cv::Mat>> fused(3, std::vector<cv::Mat>(static_cast<std::size_t>(levels) + 1));
            std::vector<cv::Mat> best(static_cast<std::size_t>(levels));
            for (const cv::Mat& frame : stack.mats) {
                cv::Mat wide, grey;
                cv::copyMakeBorder(frame, wide, border, border, border, border, cv::BORDER_REFLECT_101);
                cv::cvtColor(wide, grey, cv::COLOR_BGR2GRAY);
                std::vector<cv::Mat> planes;
                cv::split(wide, planes);
                planes.push_back(grey);
                std::vector<std::vector<cv::Mat>> pyramid(4);
                for (int p = 0; p < 4; ++p) {
                    cv::Mat g, down, up;
                    planes[static_cast<std::size_t>(p)].convertTo(g, CV_32F);
                    for (int k = 0; k < levels; ++k) {
                        cv::pyrDown(g, down);
                        cv::pyrUp(down, up, g.size());
                        pyramid[static_cast<std::size_t>(p)].push_back(g - up);
                        g = down;
                    }
                    pyramid[static_cast<std::size_t>(p)].push_back(g);
                }
                for (int k = 0; k < levels; ++k) {
                    const cv::Mat activity = cv::abs(pyramid[3][static_cast<std::size_t>(k)]);
                    cv::Mat& b = best[static_cast<std::size_t>(k)];
                    if (b.empty()) b = cv::Mat::zeros(activity.size(), CV_32F);
                    const cv::Mat mask = activity > b;
                    activity.copyTo(b, mask);
                    for (int c = 0; c < 3; ++c) {
                        cv::Mat& f = fused[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
                        if (f.empty()) f = cv::Mat::zeros(activity.size(), CV_32F);
                        pyramid[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)].copyTo(f, mask);
                    }
                }
                for (int c = 0; c < 3; ++c)
                    fused[static_cast<std::size_t>(c)][static_cast<std::size_t>(levels)] =
                        pyramid[static_cast<std::size_t>(c)][static_cast<std::size_t>(levels)];
            }
            std::vector<cv::Mat> channels(3);
            for (int c = 0; c < 3; ++c) {
                cv::Mat r = fused[static_cast<std::size_t>(c)][static_cast<std::size_t>(levels)], up;
                for (int k = levels - 1; k >= 0; --k) {
                    cv::pyrUp(r, up, fused[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)].size());
                    r = up + fused[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
                }
                r(cv::Rect(border, border, kSide, kSide)).convertTo(channels[static_cast<std::size_t>(c)], CV_8U);
            }
            cv::merge(channels, result);
            benchmark::DoNotOptimize(result.data);
        },
        {3, {}});
    state.counters["levels"] = levels;
}
BENCHMARK(BM_EdfMethod0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EdfMethod2(benchmark::State& state)
{
    const FocusStack& stack = Stack();
    std::vector<std::uint8_t> out(DibRowStride(kSide, 24) * kSide);
    sidebyside::Compare(
        state, "register_fft", [&] { RunJob(state, 2, out); },
        [&] {
            for (int f = 1; f < kFrames; ++f) {
                const cv::Mat aligned =
                    IpexAlignToReferenceImpl(stack.mats[static_cast<std::size_t>(f)], stack.mats[0]);
                benchmark::DoNotOptimize(aligned.data);
            }
            // A forward and an inverse transform per channel of every frame and of the result.
            const std::size_t n = static_cast<std::size_t>(kSide) * kSide;
            float* spatial = fftwf_alloc_real(n);
            fftwf_complex* spectral = fftwf_alloc_complex(static_cast<std::size_t>(kSide) * (kSide / 2 + 1));
            fftwf_plan forward, inverse;
            {
                const FftwPlannerGuard hold;
                forward = fftwf_plan_dft_r2c_2d(kSide, kSide, spatial, spectral, FFTW_ESTIMATE);
                inverse = fftwf_plan_dft_c2r_2d(kSide, kSide, spectral, spatial, FFTW_ESTIMATE);
            }
            std::memset(spatial, 0, n * sizeof(float));
            for (int t = 0; t < 3 * (kFrames + 1); ++t) {
                fftwf_execute(forward);
                fftwf_execute(inverse);
            }
            {
                const FftwPlannerGuard hold;
                fftwf_destroy_plan(forward);
                fftwf_destroy_plan(inverse);
            }
            fftwf_free(spectral);
            fftwf_free(spatial);
        },
        {3, {}});
}
BENCHMARK(BM_EdfMethod2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
