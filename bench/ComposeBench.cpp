// Composition entries of the processing layer against the library's own roads on the same
// pictures and the same thread count, timed side by side (vs_<anchor> = ours / anchor):
// - IpexHdrFuse of three 2048 x 2048 24-bit exposures against the library's exposure fusion
//   (contrast 1, saturation 1, exposure 0) plus the conversion to 8 bits (vs_mertens, target
//   1.1 or less);
// - IpexStitch with the wizard's default settings on four 1600 x 1200 tiles (2 x 2, about 35 %
//   overlap) against the library's high-level stitcher in scans mode (vs_scans, target 1.5 or
//   less), in panorama mode (vs_panorama, target 1.25 or less) and in panorama mode given our
//   settings (vs_same_settings): the same feature count, scale factor and levels (on the
//   whole image; ours splits the count over a 3 x 1 grid), the same matcher confidence and
//   thresholds, estimator, ray adjuster over all five intrinsics, cylindrical warp, horizontal
//   wave correction, block gain compensation, colour graph-cut seams and blend strength. Scans
//   mode is cheaper work: 500 features, an affine matcher and estimator, an affine adjuster
//   that stops after a few steps where the ray adjuster runs its full 1000, an affine warp,
//   no wave correction and no exposure compensation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/stitching.hpp>

#include "SideBySide.h"
#include "ipex/IpexMat.h"
#include "ipex/testing/ComposeScene.h"

namespace {

struct Dibs {
    std::vector<PackedDib> blocks;
    explicit Dibs(const std::vector<cv::Mat>& mats)
    {
        for (const cv::Mat& m : mats) blocks.push_back(IpexMatToDib(m, nullptr, 24));
    }
    ~Dibs()
    {
        for (PackedDib d : blocks) std::free(d);
    }
    std::vector<ConstPackedDib> View() const { return std::vector<ConstPackedDib>(blocks.begin(), blocks.end()); }
};

void BM_HdrFuse(benchmark::State& state)
{
    const cv::Mat scene = ipextest::ComposeScene(2048, 2048, 3);
    std::vector<cv::Mat> exposures;
    for (double gain : {0.5, 1.0, 1.6}) {
        cv::Mat m;
        scene.convertTo(m, CV_8UC3, gain);
        exposures.push_back(m);
    }
    const Dibs dibs(exposures);
    const std::vector<ConstPackedDib> sources = dibs.View();
    sidebyside::Compare(
        state, "mertens",
        [&] {
            PackedDib result = IpexHdrFuse(sources.data(), 3);
            if (!result) state.SkipWithError("fusion failed");
            std::free(result);
        },
        [&] {
            cv::Mat fused, out;
            cv::createMergeMertens(1.f, 1.f, 0.f)->process(exposures, fused);
            fused.convertTo(out, CV_8UC3, 255.0);
            benchmark::DoNotOptimize(out.data);
        },
        {3, {}});
}
BENCHMARK(BM_HdrFuse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

cv::Ptr<cv::Stitcher> ScansStitcher() { return cv::Stitcher::create(cv::Stitcher::SCANS); }
cv::Ptr<cv::Stitcher> PanoramaStitcher() { return cv::Stitcher::create(cv::Stitcher::PANORAMA); }

// The library's stitcher doing the work the wizard's defaults ask of ours.
cv::Ptr<cv::Stitcher> SameSettingsStitcher()
{
    using namespace cv::detail;
    cv::Ptr<cv::Stitcher> s = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    s->setRegistrationResol(0.6);
    s->setSeamEstimationResol(0.1);
    s->setCompositingResol(cv::Stitcher::ORIG_RESOL);
    s->setPanoConfidenceThresh(1.0);
    s->setFeaturesFinder(cv::ORB::create(25 * 45 + 500, 1.3f, 5));
    s->setFeaturesMatcher(cv::makePtr<BestOf2NearestMatcher>(false, 0.65f, 6, 6));
    s->setEstimator(cv::makePtr<HomographyBasedEstimator>());
    cv::Ptr<BundleAdjusterBase> adjuster = cv::makePtr<BundleAdjusterRay>();
    adjuster->setRefinementMask(cv::Mat::ones(3, 3, CV_8U));
    s->setBundleAdjuster(adjuster);
    s->setWarper(cv::makePtr<cv::CylindricalWarper>());
    s->setWaveCorrection(true);
    s->setWaveCorrectKind(WAVE_CORRECT_HORIZ);
    s->setExposureCompensator(ExposureCompensator::createDefault(ExposureCompensator::GAIN_BLOCKS));
    s->setSeamFinder(cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR));
    s->setBlender(cv::makePtr<MultiBandBlender>(false));
    return s;
}

void BM_Stitch(benchmark::State& state, cv::Ptr<cv::Stitcher> (*library)(), const char* anchor)
{
    // 2 x 2 tiles of 1600 x 1200 with 35 % overlap each way.
    const int tw = 1600, th = 1200, sx = 1040, sy = 780;
    const cv::Mat scene = ipextest::ComposeScene(tw + sx, th + sy, 5);
    std::vector<cv::Mat> tiles;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) tiles.push_back(scene(cv::Rect(c * sx, r * sy, tw, th)).clone());
    const Dibs dibs(tiles);
    const std::vector<ConstPackedDib> sources = dibs.View();
    sidebyside::Compare(
        state, anchor,
        [&] {
            std::int32_t cancel = 0;
            PackedDib result = IpexStitch(1, 0, 2, 2, 0, 65, 100, 5, 25, sources.data(), 4, 0, {}, &cancel);
            if (!result) state.SkipWithError("stitch failed");
            std::free(result);
        },
        [&] {
            cv::Mat pano;
            if (library()->stitch(tiles, pano) != cv::Stitcher::OK) state.SkipWithError("library stitch failed");
            benchmark::DoNotOptimize(pano.data);
        },
        {3, {}});
}
BENCHMARK_CAPTURE(BM_Stitch, scans, ScansStitcher, "scans")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stitch, panorama, PanoramaStitcher, "panorama")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Stitch, same_settings, SameSettingsStitcher, "same_settings")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
