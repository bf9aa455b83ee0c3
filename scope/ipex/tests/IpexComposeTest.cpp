/*
 * Tests panorama stitching, exposure fusion and alignment on generated scenes, where the right
 * answer is known because the sources are cut from one picture. Crops become packed DIBs, go
 * through the stitcher with its progress callback and cancel flag, and the result is compared with
 * the scene by correlation, by pixel differences, or byte for byte with a step-by-step stitch
 * written out here. That reference has to follow the stitcher in scales, order and component
 * choice, so a change to one needs the same change to the other. Failure reasons and argument
 * tables are checked separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/warpers.hpp>

#include "IpexTestUtil.h"
#include "ipex/testing/ComposeScene.h"

using namespace ipextest;

namespace {

using DibPtr = std::unique_ptr<BITMAPINFOHEADER, FreeDib>;

// A 24-bit image of the matrix's pixels, with a little noise of its own, as two exposures of
// one scene would have.
DibPtr DibOf(const cv::Mat& m, unsigned noiseSeed = 0)
{
    PackedDib dib = MakeDib(m.cols, m.rows, 24);
    m.copyTo(Pixels(dib));
    // Seed 0 means no noise, which gives an exact copy for the tests that compare pixels.
    if (noiseSeed) {
        // The noise is signed, so it is held in 16 bits. The addition then saturates to 8 bits,
        // and a dark pixel cannot wrap round to white.
        cv::Mat noise(m.size(), CV_16SC3);
        cv::RNG(noiseSeed).fill(noise, cv::RNG::NORMAL, 0, 2);
        cv::Mat sum;
        cv::add(Pixels(dib), noise, sum, cv::noArray(), CV_8UC3);
        sum.copyTo(Pixels(dib));
    }
    return DibPtr(dib);
}

cv::Mat Grey(const cv::Mat& m)
{
    cv::Mat g;
    cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    return g;
}

// Where the panorama lies in the original, and the normalised correlation there: the
// panorama's covered part is looked up by template matching on its central region.
double CorrelationWithOriginal(const cv::Mat& panorama, const cv::Mat& original)
{
    const cv::Mat p = Grey(panorama), o = Grey(original);
    // The middle three quarters in each direction leave out the panorama's rim, where warping may
    // leave uncovered pixels. The original must be at least as large as this part, or there is no
    // place to look it up.
    const cv::Rect inner(p.cols / 8, p.rows / 8, p.cols * 3 / 4, p.rows * 3 / 4);
    cv::Mat score;
    cv::matchTemplate(o, p(inner), score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(score, nullptr, &best);
    return best;
}

// What a camera of focal length f turned by `yaw` degrees about its vertical axis sees of a
// scene that fills the picture plane of the camera unturned: views that differ in perspective,
// not by a shift.
cv::Mat TurnedView(const cv::Mat& scene, double yaw, cv::Size view, double f)
{
    // The matrices take a scene pixel to a viewing ray, turn the ray and project it into the view.
    // With yaw 0 the scene's centre lands on the view's centre. warpPerspective expects this
    // forward map and inverts it itself; reflection fills what lies beyond the scene.
    const double a = yaw * CV_PI / 180;
    const cv::Matx33d ks(f, 0, scene.cols / 2.0, 0, f, scene.rows / 2.0, 0, 0, 1);
    const cv::Matx33d kv(f, 0, view.width / 2.0, 0, f, view.height / 2.0, 0, 0, 1);
    const cv::Matx33d r(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    cv::Mat out;
    cv::warpPerspective(scene, out, cv::Mat(kv * r * ks.inv()), view, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// Holds one set of stitch arguments, preset to the values that the cases call the wizard's
// defaults, together with the progress and cancel state of a run.
struct Stitch {
    int warp = 1, seam = 2, exposure = 2, adjuster = 0, matchconf = 65, confthresh = 100, blend = 5, strength = 25,
        direction = 0;
    std::vector<int> progress;
    std::int32_t cancel = 0;
    // The progress values checked here are positive, so -1 never matches and the run is not
    // cancelled.
    int cancelAt = -1;

    DibPtr Run(const std::vector<ConstPackedDib>& images)
    {
        // Only the progress is reset. A cancel flag set by an earlier run stays set, so a
        // cancelled Stitch is not reused.
        progress.clear();
        const IpexProgress post = [this](int p) {
            progress.push_back(p);
            // The flag is a plain integer that the stitcher may read on another thread while this
            // callback runs, hence the atomic store.
            if (p == cancelAt) std::atomic_ref<std::int32_t>(cancel).store(1);
        };
        return DibPtr(IpexStitch(warp, 0, seam, exposure, adjuster, matchconf, confthresh, blend, strength,
                                 images.data(), static_cast<unsigned>(images.size()), direction, post, &cancel));
    }
};

// The stitcher's steps one after the other on one thread, each source read where the steps read
// it and every component made where it is first used, with the warper and seam finder the case
// names: the stitcher's own road (work side by side, the blender prepared while the seams are
// found) has to give these very bytes. Deep sources are taken without exposure compensation.
// Tiles of one plane (`plane`) are matched, placed and warped as its shifts.
PackedDib PlainStitch(const std::vector<ConstPackedDib>& images, const IpexStitchComponents& c,
                      cv::Ptr<cv::WarperCreator> creator, const cv::Ptr<cv::detail::SeamFinder>& seamFinder, bool plane)
{
    using namespace cv::detail;
    // The first image decides the depth for the whole run, as it also sets the two scales below.
    const int bits = images[0]->biBitCount;
    const bool deep = DibIsDeep(bits), gpu = cv::ocl::useOpenCL();
    // Deep values are divided by 256 so that features and seams work on 8 bits; 65280 becomes 255.
    const auto eight = [deep](cv::Mat m) {
        if (deep) m.convertTo(m, CV_8U, 1.0 / 256.0);
        return m;
    };
    std::vector<ImageFeatures> features(images.size());
    std::vector<cv::Mat> seamImages;
    std::vector<cv::Size> fullSizes;
    double workScale = 1, seamScale = 1;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const cv::Mat full = IpexDibToMat(images[i]);
        if (i == 0) {
            // Features are found at no more than 0.6 megapixels and seams at no more than 0.1. A
            // 1000 x 720 source gives scales of about 0.913 and 0.373; a 400 x 360 one keeps scale
            // 1 for the features and gets 0.833 for the seams.
            workScale = std::min(1.0, std::sqrt(600000.0 / static_cast<double>(full.total())));
            seamScale = std::min(1.0, std::sqrt(100000.0 / static_cast<double>(full.total())));
        }
        fullSizes.push_back(full.size());
        cv::Mat work, seam;
        cv::resize(full, work, cv::Size(), workScale, workScale, cv::INTER_LINEAR);
        IpexStitchFindFeatures(eight(work), c.features, features[i]);
        features[i].img_idx = static_cast<int>(i);
        cv::resize(full, seam, cv::Size(), seamScale, seamScale, cv::INTER_LINEAR);
        seamImages.push_back(eight(seam));
    }
    std::vector<MatchesInfo> pairwise;
    // The caller's generator is saved here and put back after matching, so the reset does not show
    // outside.
    const cv::RNG callers = cv::theRNG();
    cv::theRNG() = cv::RNG(); // the matches start from the generator's first state
    if (plane)
        AffineBestOf2NearestMatcher(false, gpu, c.matchConfidence, 6)(features, pairwise);
    else
        BestOf2NearestMatcher(gpu, c.matchConfidence, 6, 6)(features, pairwise);
    cv::theRNG() = callers;
    // Shrinks features and pairwise in place and returns the indices that remain. With an
    // unrelated source in the middle of three, kept is {0, 2}, so whatever was gathered per source
    // has to be picked out through it.
    const std::vector<int> kept = leaveBiggestComponent(features, pairwise, c.confidenceThreshold);
    const std::size_t n = kept.size();
    std::vector<cv::Mat> keptSeams;
    std::vector<cv::Size> keptSizes;
    for (int k : kept) {
        keptSeams.push_back(seamImages[static_cast<std::size_t>(k)]);
        keptSizes.push_back(fullSizes[static_cast<std::size_t>(k)]);
    }
    std::vector<CameraParams> cameras;
    if (plane)
        AffineBasedEstimator()(features, pairwise, cameras);
    else
        HomographyBasedEstimator()(features, pairwise, cameras);
    // The estimators give rotations in double precision, while the bundle adjusters accept only
    // CV_32F.
    for (CameraParams& camera : cameras) camera.R.convertTo(camera.R, CV_32F);
    cv::Ptr<BundleAdjusterBase> adjuster;
    // For tiles of one plane the adjuster asked for is not used; the choice between reprojection
    // and ray applies to turning cameras only.
    if (plane)
        adjuster = cv::makePtr<BundleAdjusterAffinePartial>();
    else if (c.adjuster == 1)
        adjuster = cv::makePtr<BundleAdjusterReproj>();
    else
        adjuster = cv::makePtr<BundleAdjusterRay>();
    adjuster->setConfThresh(c.confidenceThreshold);
    adjuster->setRefinementMask(cv::Mat::ones(3, 3, CV_8U));
    (*adjuster)(features, pairwise, cameras);
    std::vector<float> focals;
    for (const CameraParams& camera : cameras) focals.push_back(static_cast<float>(camera.focal));
    std::sort(focals.begin(), focals.end());
    // The median focal length sets the size of the projection surface. An even number of cameras
    // takes the mean of the middle two, so with two sources it is simply their average.
    float warpedScale = n % 2 == 1 ? focals[n / 2] : (focals[n / 2 - 1] + focals[n / 2]) * 0.5f;
    // A negative wave means no straightening. Shifts in a plane have no rotation to straighten, so
    // they skip it too.
    if (c.wave >= 0 && !plane) {
        std::vector<cv::Mat> rotations;
        for (const CameraParams& camera : cameras) rotations.push_back(camera.R.clone());
        waveCorrect(rotations, static_cast<WaveCorrectKind>(c.wave));
        for (std::size_t i = 0; i < n; ++i) cameras[i].R = rotations[i];
    }

    // Replaces the warper that the caller passed in, so for plane cases that argument has no
    // effect.
    if (plane) creator = cv::makePtr<cv::AffineWarper>();
    const auto maskOfSize = [bits](cv::Size size) {
        // Gives 255 for both depths used here: 24 bits shift to 256 and 48 bits to 65536, and both
        // are capped.
        return cv::Mat(size, CV_8U, cv::Scalar(std::min(255, 1 << std::min(bits / 3, 16))));
    };
    // The cameras were estimated at the feature scale, but the seam images have their own. This
    // ratio carries the focal lengths and centres over, and the surface scale with them.
    const double seamWorkAspect = seamScale / workScale;
    cv::Ptr<RotationWarper> warper = creator->create(static_cast<float>(warpedScale * seamWorkAspect));
    std::vector<cv::Point> corners(n);
    std::vector<cv::UMat> warped(n), warpedMasks(n), warpedFloat(n);
    for (std::size_t i = 0; i < n; ++i) {
        cv::Mat_<float> k;
        cameras[i].K().convertTo(k, CV_32F);
        const float aspect = static_cast<float>(seamWorkAspect);
        k(0, 0) *= aspect;
        k(0, 2) *= aspect;
        k(1, 1) *= aspect;
        k(1, 2) *= aspect;
        // Returns where the image's top-left corner lands on the common surface. Reflection fills
        // the picture beyond its edge so that no dark rim enters the later steps, while the mask
        // below is padded with 0 and marks real pixels only.
        corners[i] = warper->warp(keptSeams[i], k, cameras[i].R, cv::INTER_LINEAR, cv::BORDER_REFLECT, warped[i]);
        warper->warp(maskOfSize(keptSeams[i].size()), k, cameras[i].R, cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                     warpedMasks[i]);
        // The graph-cut seam finders accept only floating-point pictures.
        warped[i].convertTo(warpedFloat[i], CV_32F);
    }
    const cv::Ptr<ExposureCompensator> compensator = ExposureCompensator::createDefault(c.exposure);
    // Must come before the seam search, because that cuts the masks down to the seams and the
    // gains need the full overlap.
    compensator->feed(corners, warped, warpedMasks);
    seamFinder->find(warpedFloat, corners, warpedMasks);

    // Takes the cameras from the feature scale to full size. A work scale of 0.913 gives a factor
    // of about 1.095.
    const double composeWorkAspect = 1.0 / workScale;
    warpedScale = static_cast<float>(warpedScale * composeWorkAspect);
    warper = creator->create(warpedScale);
    std::vector<cv::Size> sizes(n);
    for (std::size_t j = 0; j < n; ++j) {
        // The cameras are changed in place, so from here on they are valid for full-size images
        // only.
        cameras[j].focal *= composeWorkAspect;
        cameras[j].ppx *= composeWorkAspect;
        cameras[j].ppy *= composeWorkAspect;
        cv::Mat k;
        cameras[j].K().convertTo(k, CV_32F);
        // Finds each image's place without warping it. The blender needs all corners and sizes
        // before the first image is fed.
        const cv::Rect roi = warper->warpRoi(keptSizes[j], k, cameras[j].R);
        corners[j] = roi.tl();
        sizes[j] = roi.size();
    }
    cv::Ptr<Blender> blender;
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Mat full = IpexDibToMat(images[static_cast<std::size_t>(kept[i])]);
        cv::Mat k, warpedImage, warpedMask, signed16, dilated, seamMask;
        cameras[i].K().convertTo(k, CV_32F);
        warper->warp(full, k, cameras[i].R, cv::INTER_LINEAR, cv::BORDER_REFLECT, warpedImage);
        warper->warp(maskOfSize(full.size()), k, cameras[i].R, cv::INTER_NEAREST, cv::BORDER_CONSTANT, warpedMask);
        if (!deep) compensator->apply(static_cast<int>(i), corners[i], warpedImage, warpedMask);
        // The blender works in signed 16 bits, which cannot hold 65535. Deep values are therefore
        // halved here and doubled again after blending; 8-bit values fit as they are.
        warpedImage.convertTo(signed16, CV_16S, deep ? 0.5 : 1.0);
        // The seam masks are widened by a pixel before enlarging, so neighbours overlap at the
        // seam instead of leaving a gap. The AND afterwards keeps them within the pixels that the
        // warped image really covers.
        cv::dilate(warpedMasks[i], dilated, cv::Mat());
        cv::resize(dilated, seamMask, warpedMask.size(), 0, 0, cv::INTER_LINEAR);
        warpedMask = seamMask & warpedMask;
        if (i == 0) {
            // The band count depends on the area of the whole panorama, so it is worked out once,
            // with the first image. A negative count means the blend would be under a pixel wide
            // and plain pasting is used.
            const int bands = IpexStitchBands(resultRoi(corners, sizes).area(), c.blendStrength);
            blender = Blender::createDefault(bands < 0 ? Blender::NO : Blender::MULTI_BAND, gpu);
            if (bands >= 0) static_cast<MultiBandBlender*>(blender.get())->setNumBands(bands);
            blender->prepare(corners, sizes);
        }
        blender->feed(signed16, warpedMask, corners[i]);
    }
    cv::Mat result, resultMask;
    blender->blend(result, resultMask);
    result.convertTo(result, deep ? CV_16UC3 : CV_8UC3, deep ? 2.0 : 1.0);
    // Deep sources keep their depth, everything else comes out with 24 bits.
    return IpexMatToDib(result, images[0], deep ? bits : 24);
}

} // namespace

// Provides two noisy crops of one scene for the stitch tests. Their noise seeds differ, so the
// shared columns are alike but not identical.
class IpexStitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The union of the two crops is the whole scene; each crop is 400 wide, so they
        // share 160 columns (40 %).
        scene = ComposeScene(640, 360, 7);
        left = DibOf(scene(cv::Rect(0, 0, 400, 360)), 11);
        right = DibOf(scene(cv::Rect(240, 0, 400, 360)), 12);
    }
    // Declared first, so the hook is in place before the images are made and is removed only after
    // they are freed.
    HookScope hook;
    cv::Mat scene;
    DibPtr left, right;
};

TEST_F(IpexStitchTest, TwoOverlappingCropsGiveThePictureWithItsProgress)
{
    Stitch s;
    const DibPtr pano = s.Run({left.get(), right.get()});
    ASSERT_TRUE(pano);
    EXPECT_EQ(pano->biBitCount, 24);
    // 3 % allows about 19 pixels in width and 11 in height, room for the bending of the default
    // projection.
    EXPECT_NEAR(pano->biWidth, 640, 640 * 0.03);
    EXPECT_NEAR(pano->biHeight, 360, 360 * 0.03);
    EXPECT_GE(CorrelationWithOriginal(IpexWrapDib(pano.get()), scene), 0.9);
    // The first 50 comes before the composition; its two images then report 50 and 75, and 100
    // ends the run.
    EXPECT_EQ(s.progress, (std::vector<int>{1, 3, 10, 12, 15, 20, 30, 32, 33, 35, 40, 50, 50, 75, 100}));
    EXPECT_TRUE(GuardIntact(left.get()));
}

TEST_F(IpexStitchTest, PanoramaIsTheStepsInOrderByteForByte)
{
    using namespace cv::detail;
    std::vector<DibPtr> deep;
    // The list holds references because a unique_ptr cannot be copied into an initializer list.
    for (const DibPtr& src : {std::cref(left), std::cref(right)}) {
        PackedDib d = MakeDib(src->biWidth, src->biHeight, 48);
        // Multiplying by 256 is undone exactly by the division by 256 used for matching, so the
        // deep pair shows the same picture as the 8-bit pair.
        IpexWrapDib(src.get()).convertTo(Pixels(d), CV_16UC3, 256.0);
        deep.emplace_back(d);
    }
    const DibPtr other = DibOf(ComposeScene(400, 360, 99), 13);
    // Sources above 0.6 megapixels: features, seams and composition each at a scale of its own.
    const cv::Mat wide = ComposeScene(1600, 720, 21);
    const DibPtr bigLeft = DibOf(wide(cv::Rect(0, 0, 1000, 720)), 14);
    const DibPtr bigRight = DibOf(wide(cv::Rect(600, 0, 1000, 720)), 15);
    // A turning camera's views: the rotation model, the projection and the straightening chosen.
    const cv::Mat far = ComposeScene(1600, 600, 31);
    // The views are turned 10 degrees to either side, 20 degrees apart, so they differ in
    // perspective and need a rotation model.
    const DibPtr turnedLeft = DibOf(TurnedView(far, -10, {640, 480}, 700), 16);
    const DibPtr turnedRight = DibOf(TurnedView(far, 10, {640, 480}, 700), 17);
    struct Case {
        const char* what;
        std::vector<ConstPackedDib> images;
        int warp, seam, exposure, adjuster, direction;
        // These objects have to be the ones that the numbers in warp and seam stand for; the
        // comparison fails if they disagree. For plane cases the warper is replaced by an affine
        // one, so only the turning-camera cases test it.
        cv::Ptr<cv::WarperCreator> warper;
        cv::Ptr<SeamFinder> seams;
        bool plane = true; // crops of one picture are shifts in its plane
    };
    const Case cases[] = {
        {"the wizard's defaults",
         {left.get(), right.get()},
         1,
         2,
         2,
         0,
         0,
         cv::makePtr<cv::CylindricalWarper>(),
         cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR)},
        {"an unrelated source left out",
         {left.get(), other.get(), right.get()},
         0,
         1,
         1,
         1,
         2,
         cv::makePtr<cv::PlaneWarper>(),
         cv::makePtr<VoronoiSeamFinder>()},
        {"deep sources",
         {deep[0].get(), deep[1].get()},
         4,
         3,
         0,
         0,
         1,
         cv::makePtr<cv::StereographicWarper>(),
         cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR_GRAD)},
        {"large sources",
         {bigLeft.get(), bigRight.get()},
         1,
         2,
         2,
         0,
         0,
         cv::makePtr<cv::CylindricalWarper>(),
         cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR)},
        {"a turning camera",
         {turnedLeft.get(), turnedRight.get()},
         1,
         2,
         2,
         0,
         0,
         cv::makePtr<cv::CylindricalWarper>(),
         cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR),
         false},
        {"a turning camera on a sphere, straightened vertically",
         {turnedLeft.get(), turnedRight.get()},
         2,
         1,
         1,
         1,
         1,
         cv::makePtr<cv::SphericalWarper>(),
         cv::makePtr<VoronoiSeamFinder>(),
         false},
    };
    for (const Case& c : cases) {
        // The cases leave the remaining arguments at the defaults of Stitch, and the literal 65,
        // 100, 5 and 25 below repeat them. Changing one side alone breaks the comparison.
        Stitch s;
        s.warp = c.warp;
        s.seam = c.seam;
        s.exposure = c.exposure;
        s.adjuster = c.adjuster;
        s.direction = c.direction;
        const DibPtr got = s.Run(c.images);
        const DibPtr want(
            PlainStitch(c.images, IpexStitchChoose(c.warp, c.seam, c.exposure, c.adjuster, 65, 100, 5, 25, c.direction),
                        c.warper, c.seams, c.plane));
        ASSERT_TRUE(got) << c.what;
        ASSERT_TRUE(want) << c.what;
        // The sizes are asserted first, because comparing bytes of unequal images would read past
        // the smaller one.
        ASSERT_EQ(DibImageSize(got.get()), DibImageSize(want.get())) << c.what;
        EXPECT_EQ(std::memcmp(got.get(), want.get(), DibImageSize(got.get())), 0) << c.what;
    }
}

// The matcher draws its hash tables from OpenCV's per-thread generator, and with more than two
// sources the pairs are matched on the library's pool threads. Whatever the generators held,
// on this thread or on the pool's, the same sources stitch to the same bytes.
TEST_F(IpexStitchTest, SameSourcesGiveTheSamePanoramaWhateverTheGeneratorsHeld)
{
    const cv::Mat wide = ComposeScene(1600, 720, 21);
    const DibPtr bigLeft = DibOf(wide(cv::Rect(0, 0, 1000, 720)), 14);
    const DibPtr bigRight = DibOf(wide(cv::Rect(600, 0, 1000, 720)), 15);
    std::vector<DibPtr> tiles;
    // Tiles start at 0, 300, 600 and 900 and are 700 wide, so neighbours share 400 columns and the
    // last ends at the scene's edge.
    for (int t = 0; t < 4; ++t) tiles.push_back(DibOf(wide(cv::Rect(t * 300, 0, 700, 720)), 20 + t));
    const std::vector<ConstPackedDib> sets[] = {
        {bigLeft.get(), bigRight.get()},
        {tiles[0].get(), tiles[1].get(), tiles[2].get(), tiles[3].get()},
    };
    for (const std::vector<ConstPackedDib>& images : sets) {
        Stitch s;
        const DibPtr first = s.Run(images);
        ASSERT_TRUE(first) << images.size() << " sources";
        for (int round = 1; round <= 2; ++round) {
            // Moves this thread's generator on by 6 steps in the first round and 11 in the second.
            // The parallel loop then does the same on the pool threads, by amounts that depend on
            // the range each one gets.
            for (int i = 0; i < round * 5 + 1; ++i) cv::theRNG().next();
            cv::parallel_for_(cv::Range(0, 16), [round](const cv::Range& r) {
                for (int i = 0; i < (r.start + 1) * round; ++i) cv::theRNG().next();
            });
            const cv::RNG before = cv::theRNG();
            const DibPtr again = s.Run(images);
            EXPECT_EQ(cv::theRNG().state, before.state) << "the caller's generator is left as it was";
            const std::size_t size = DibImageSize(first.get());
            // The order of the tests matters: a null result or another size ends the chain before
            // memcmp could read out of bounds.
            EXPECT_TRUE(again && DibImageSize(again.get()) == size && std::memcmp(again.get(), first.get(), size) == 0)
                << images.size() << " sources, round " << round << ": " << first->biWidth << " x " << first->biHeight
                << " first, then " << (again ? again->biWidth : 0) << " x " << (again ? again->biHeight : 0);
        }
    }
}

TEST_F(IpexStitchTest, SingleSourceAndUnrelatedThirdSource)
{
    Stitch s;
    EXPECT_FALSE(s.Run({left.get()}));
    // A single source is read and its features found before the stitch gives up after 10. An empty
    // list ends before any progress is posted.
    EXPECT_EQ(s.progress, (std::vector<int>{1, 3, 10}));
    EXPECT_FALSE(s.Run({}));
    EXPECT_TRUE(s.progress.empty());

    const DibPtr other = DibOf(ComposeScene(400, 360, 99), 13);
    // The unrelated picture sits in the middle, so leaving it out also checks that the images
    // after it keep their right places.
    const DibPtr pano = s.Run({left.get(), other.get(), right.get()});
    ASSERT_TRUE(pano);
    EXPECT_NEAR(pano->biWidth, 640, 640 * 0.03);
    EXPECT_GE(CorrelationWithOriginal(IpexWrapDib(pano.get()), scene), 0.9);
    // Two images in the composition: 50 + i * 25.
    EXPECT_EQ(std::vector<int>(s.progress.end() - 3, s.progress.end()), (std::vector<int>{50, 75, 100}));
}

TEST_F(IpexStitchTest, CancelDuringCompositionGivesNullWithoutHundred)
{
    Stitch s;
    // The callback raises the flag while 75 is being posted, at the second and last image. The
    // stitcher still has to notice it before finishing, so no 100 follows.
    s.cancelAt = 75;
    EXPECT_FALSE(s.Run({left.get(), right.get()}));
    ASSERT_FALSE(s.progress.empty());
    EXPECT_EQ(s.progress.back(), 75);
}

TEST_F(IpexStitchTest, DeepPairStitchesToDeepPanorama)
{
    std::vector<DibPtr> deep;
    for (const DibPtr& src : {std::cref(left), std::cref(right)}) {
        PackedDib d = MakeDib(src->biWidth, src->biHeight, 48);
        IpexWrapDib(src.get()).convertTo(Pixels(d), CV_16UC3, 256.0);
        deep.emplace_back(d);
    }
    Stitch s;
    const DibPtr pano = s.Run({deep[0].get(), deep[1].get()});
    ASSERT_TRUE(pano);
    EXPECT_EQ(pano->biBitCount, 48);
    EXPECT_NEAR(pano->biWidth, 640, 640 * 0.03);
    cv::Mat eight;
    // Brought back to 8 bits because the scene has that depth and template matching needs both
    // pictures in the same type.
    IpexWrapDib(pano.get()).convertTo(eight, CV_8UC3, 1.0 / 256.0);
    EXPECT_GE(CorrelationWithOriginal(eight, scene), 0.9);
}

TEST(IpexStitchArguments, TablesChooseTheComponents)
{
    // One row holds the arguments as the user gives them, followed by the components they must
    // turn into.
    struct Case {
        int warp, seam, exposure, adjuster, confthresh, blend, direction;
        int wantWarp, wantSeam, wantExposure, wantAdjuster;
        float wantThresh, wantBlend;
        int wantWave;
    };
    using EC = cv::detail::ExposureCompensator;
    const int h = cv::detail::WAVE_CORRECT_HORIZ, v = cv::detail::WAVE_CORRECT_VERT;
    // Values outside a table fall back to a default: warp 7 or -1 becomes 2, seam 7 becomes 2,
    // exposure 9 or -4 becomes block gains, adjuster 7 or -1 becomes 0. Percentages outside 1 to
    // 100 do the same, so a threshold of 0 or 101 gives 1.0 and a blend of 0 or 101 gives 5.
    // Directions 0 and 1 straighten; other values give -1, which is off.
    const Case cases[] = {
        {0, 0, 0, 1, 100, 5, 0, 0, 0, EC::NO, 1, 1.f, 5.f, h},
        {2, 1, 1, 0, 0, 0, 1, 2, 1, EC::GAIN, 0, 1.f, 5.f, v},
        {7, 2, 2, 7, 101, 101, 2, 2, 2, EC::GAIN_BLOCKS, 0, 1.f, 5.f, -1},
        {-1, 3, 9, -1, 1, 1, -1, 2, 3, EC::GAIN_BLOCKS, 0, 0.01f, 1.f, -1},
        {6, 7, -4, 1, 55, 100, 5, 6, 2, EC::GAIN_BLOCKS, 1, 0.55f, 100.f, -1},
    };
    for (const Case& c : cases) {
        const IpexStitchComponents got =
            IpexStitchChoose(c.warp, c.seam, c.exposure, c.adjuster, 65, c.confthresh, c.blend, 25, c.direction);
        EXPECT_EQ(got.warper, c.wantWarp) << c.warp;
        EXPECT_EQ(got.seamFinder, c.wantSeam) << c.seam;
        EXPECT_EQ(got.exposure, c.wantExposure) << c.exposure;
        EXPECT_EQ(got.adjuster, c.wantAdjuster) << c.adjuster;
        EXPECT_FLOAT_EQ(got.confidenceThreshold, c.wantThresh) << c.confthresh;
        EXPECT_FLOAT_EQ(got.blendStrength, c.wantBlend) << c.blend;
        EXPECT_EQ(got.wave, c.wantWave) << c.direction;
        EXPECT_FLOAT_EQ(got.matchConfidence, 0.65f);
        // The strength sets the number of features: 25 gives 1625, and 0, tested below, gives 500.
        EXPECT_EQ(got.features, 1625);
    }
    EXPECT_EQ(IpexStitchChoose(1, 2, 2, 0, 0, 100, 5, 0, 0).features, 500);
    EXPECT_FLOAT_EQ(IpexStitchChoose(1, 2, 2, 0, 250, 100, 5, 0, 0).matchConfidence, 2.5f); // no range check

    // Blend width sqrt(area) * strength / 100: below one pixel no multi-band blending.
    EXPECT_EQ(IpexStitchBands(50.0 * 50.0, 1.f), -1);
    EXPECT_EQ(IpexStitchBands(99.0 * 99.0, 1.f), -1);
    EXPECT_EQ(IpexStitchBands(640.0 * 360.0, 5.f), 4); // width 24: ceil(log2) - 1
    EXPECT_EQ(IpexStitchBands(4.0, 50.f), 0);          // width exactly 1: no negative band count
}

TEST(IpexStitchArguments, TheFeatureCountIsSharedAmongTheGridCells)
{
    // A picture dense enough for thousands of corners: the default 1625 are shared by the three
    // cells (552 each), and every cell gets its share.
    const cv::Mat scene = ipextest::ComposeScene(900, 600, 8, 12.0);
    for (int count : {1625, 500}) {
        cv::detail::ImageFeatures found;
        IpexStitchFindFeatures(scene, count, found);
        // Whole-number steps: 1625 * 102 / 100 = 1657, and a third of that is 552. For 500 the
        // share is 170.
        const int share = count * 102 / 100 / 3;
        int cells[3] = {};
        for (const cv::KeyPoint& k : found.keypoints) {
            // These bounds keep the index below within the three cells: x = 299 falls in cell 0
            // and 300 in cell 1, while 900 would index past the array.
            ASSERT_GE(k.pt.x, 0.f);
            ASSERT_LT(k.pt.x, 900.f);
            ++cells[static_cast<int>(k.pt.x) * 3 / 900];
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(cells[c], share) << count;
            // The lower limit fails if one busy cell took most of the features and left the others
            // short.
            EXPECT_GT(cells[c], share / 2) << count;
        }
        EXPECT_EQ(found.descriptors.rows, static_cast<int>(found.keypoints.size()));
        EXPECT_EQ(found.img_size, scene.size());
    }
}

TEST_F(IpexStitchTest, StitchUsesTheChosenBlendStrength)
{
    std::vector<std::pair<float, int>> seen;
    // Records what the stitcher reports when it starts to compose, which the finished image alone
    // would not show.
    struct Watch final : IpexStitchWatch {
        std::vector<std::pair<float, int>>& seen;
        explicit Watch(std::vector<std::pair<float, int>>& s) : seen(s) {}
        void Composing(const IpexStitchComponents& c, int bands) override { seen.emplace_back(c.blendStrength, bands); }
    } watch(seen);
    // Declared after the watch it points to, so it is taken off before the watch is destroyed.
    const win::HostRef<IpexStitchWatch>::Scoped watching(TheIpexStitchWatch, &watch);
    Stitch s;
    // 0 is outside 1 to 100, so the stitch has to use the default of 5, not blend with strength 0.
    s.blend = 0;
    const DibPtr pano = s.Run({left.get(), right.get()});
    ASSERT_TRUE(pano);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0].first, 5.f);
    // The band count must follow from the size of the finished panorama, not from the size of a
    // source.
    EXPECT_EQ(seen[0].second, IpexStitchBands(static_cast<double>(pano->biWidth) * pano->biHeight, 5.f));
}

TEST(IpexHdrFuse, IdenticalImagesScaleBy256Over255AndSizesMustMatch)
{
    HookScope hook;
    const DibPtr a = DibOf(ComposeScene(64, 48, 3));
    Pixels(a.get())(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar::all(255)); // full scale saturates
    const DibPtr b = DibOf(IpexWrapDib(a.get()));
    const ConstPackedDib two[] = {a.get(), b.get()};
    const DibPtr fused(IpexHdrFuse(two, 2));
    ASSERT_TRUE(fused);
    EXPECT_EQ(fused->biBitCount, 24);
    cv::Mat want;
    // Fusion scales 255 steps to 256: 200 becomes 200.8 and rounds to 201, while 255 becomes 256
    // and saturates back to 255. Identical inputs must match this exactly.
    IpexWrapDib(a.get()).convertTo(want, CV_8UC3, 256.0 / 255.0);
    EXPECT_LE(MaxAbsDiff(IpexWrapDib(fused.get()), want), 0.0);

    const DibPtr small = DibOf(ComposeScene(60, 48, 4));
    const ConstPackedDib mixed[] = {a.get(), small.get()};
    // Sources of different sizes give null, and so does a single source.
    EXPECT_FALSE(IpexHdrFuse(mixed, 2));
    EXPECT_FALSE(IpexHdrFuse(two, 1));
}

TEST(IpexHdrFuse, DeepSourcesGiveDeepResult)
{
    HookScope hook;
    const cv::Mat scene = ComposeScene(40, 30, 5);
    PackedDib d = MakeDib(40, 30, 48);
    scene.convertTo(Pixels(d), CV_16UC3, 256.0);
    // d now belongs to deep, but the raw pointer stays usable below as long as deep lives.
    const DibPtr deep(d), copy(DibOf(scene));
    PackedDib d2 = MakeDib(40, 30, 48);
    Pixels(d).copyTo(Pixels(d2));
    const DibPtr deep2(d2);
    const ConstPackedDib two[] = {deep.get(), deep2.get()};
    const DibPtr fused(IpexHdrFuse(two, 2));
    ASSERT_TRUE(fused);
    EXPECT_EQ(fused->biBitCount, 48);
    // Full scale 65536 against the source's 65535 steps: within one 8-bit level.
    EXPECT_LE(MaxAbsDiff(IpexWrapDib(fused.get()), IpexWrapDib(deep.get())), 512.0);

    // A 24-bit first source with a deep one of the same picture: each is read at its own
    // scale, and the 24-bit result is the picture.
    const ConstPackedDib mixed[] = {copy.get(), deep.get()};
    const DibPtr both(IpexHdrFuse(mixed, 2));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->biBitCount, 24);
    cv::Mat want;
    IpexWrapDib(copy.get()).convertTo(want, CV_8UC3, 256.0 / 255.0);
    EXPECT_LE(MaxAbsDiff(IpexWrapDib(both.get()), want), 2.0);
}

TEST(IpexAlignToReference, ReplacesPixelsOnSuccessKeepsThemOnFailure)
{
    // An odd width, so every row carries padding bytes.
    const int w = 201, h = 160;
    const cv::Mat ref = ComposeScene(w, h, 17);
    cv::Mat moved(ref.size(), ref.type(), cv::Scalar::all(0));
    ref(cv::Rect(0, 0, w - 5, h - 3)).copyTo(moved(cv::Rect(5, 3, w - 5, h - 3)));
    // 201 pixels take 603 bytes, padded to 604. The assertion makes sure that the test really has
    // padding to deal with.
    const std::size_t stride = DibRowStride(w, 24);
    ASSERT_NE(stride, static_cast<std::size_t>(w) * 3);
    auto bits = [&](const cv::Mat& m) {
        // The filler gives the padding bytes a known value, so whole buffers can be compared.
        std::vector<BYTE> out(stride * h, 0xEE);
        IpexMatToBits(m, out.data());
        return out;
    };
    std::vector<BYTE> frame = bits(moved);
    const std::vector<BYTE> reference = bits(ref);
    ASSERT_EQ(IpexAlignToReference(frame.data(), reference.data(), w, h), 0);
    const cv::Mat got = IpexBitsToMat(frame.data(), w, h);
    // The moved picture covers the reference up to x = 195 and y = 156. This part ends at 192 and
    // 153 and leaves out the uncovered strip.
    const cv::Rect inner(8, 6, w - 16, h - 12);
    // A sub-pixel error can change single pixels at sharp edges a lot, so the limit on the worst
    // one is loose. The mean over pixels and channels in the next check is the strict one.
    EXPECT_LE(MaxAbsDiff(got(inner), ref(inner)), 40.0);
    EXPECT_LT(cv::norm(got(inner), ref(inner), cv::NORM_L1) / inner.area() / 3, 2.0);
    EXPECT_EQ(reference, bits(ref)); // the reference is only read

    // A flat frame has nothing to match, so the call fails and the buffer has to keep its bytes,
    // padding included.
    std::vector<BYTE> flat = bits(cv::Mat(h, w, CV_8UC3, cv::Scalar(90, 90, 90)));
    const std::vector<BYTE> before = flat;
    EXPECT_EQ(IpexAlignToReference(flat.data(), reference.data(), w, h), -1);
    EXPECT_EQ(flat, before);
    EXPECT_EQ(IpexAlignToReference(nullptr, reference.data(), w, h), -1);
}

// Tiles cut from one picture with a known overlap, as a stage moving a specimen gives them, at
// the wizard's defaults, with the plane projection and with the confidence threshold lowered:
// the panorama is the picture again, in size and in content.
TEST(IpexStitchTiles, TilesWithKnownOverlapGiveThePictureBack)
{
    HookScope hook;
    struct Case {
        int width, height, overlapPercent;
        int across, down; // tiles in a row and in a column
        unsigned seed;
        double detail; // fine grain over the picture: more features, more exact matches
        int warp, confthresh, direction;
    };
    const Case cases[] = {
        {400, 400, 20, 2, 1, 3, 0, 1, 100, 0},  {432, 477, 33, 2, 1, 9, 6, 1, 100, 0},
        {600, 500, 30, 2, 1, 5, 0, 0, 100, 0},  {800, 600, 25, 2, 1, 6, 6, 1, 30, 0},
        {500, 400, 30, 1, 2, 7, 0, 1, 100, 0},  {800, 800, 20, 1, 2, 8, 0, 0, 30, 0},
        {640, 480, 40, 1, 2, 10, 6, 2, 100, 1}, {700, 450, 40, 2, 1, 11, 0, 1, 100, 2},
        {480, 400, 30, 2, 2, 12, 6, 1, 100, 0},
    };
    for (const Case& c : cases) {
        // The step is the tile less its overlap: 400 wide with 20 % shared gives 400 - 80 = 320,
        // and two across make a picture 400 + 320 = 720 wide. With one tile in a direction the
        // step is not used.
        const int stepX = c.width - c.width * c.overlapPercent / 100;
        const int stepY = c.height - c.height * c.overlapPercent / 100;
        const int w = c.width + (c.across - 1) * stepX, h = c.height + (c.down - 1) * stepY;
        const cv::Mat picture = ComposeScene(w, h, c.seed, c.detail);
        std::vector<DibPtr> tiles;
        std::vector<ConstPackedDib> sources;
        for (int row = 0; row < c.down; ++row)
            for (int column = 0; column < c.across; ++column) {
                // No noise seed is given, so the tiles are exact pieces and differences measured
                // later come from the stitching.
                tiles.push_back(DibOf(picture(cv::Rect(column * stepX, row * stepY, c.width, c.height))));
                sources.push_back(tiles.back().get());
            }
        Stitch s;
        s.warp = c.warp;
        s.confthresh = c.confthresh;
        s.direction = c.direction;
        IpexStitchFailure why;
        // Called directly and not through Stitch::Run, which has no way to pass on the failure
        // reason.
        const DibPtr pano(IpexStitch(s.warp, 0, s.seam, s.exposure, s.adjuster, s.matchconf, s.confthresh, s.blend,
                                     s.strength, sources.data(), static_cast<unsigned>(sources.size()), s.direction, {},
                                     &s.cancel, &why));
        const std::string what = std::to_string(c.across) + " x " + std::to_string(c.down) + " tiles of " +
                                 std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                                 std::to_string(c.overlapPercent) + " % shared" + (c.detail > 0 ? ", detailed" : "");
        ASSERT_TRUE(pano) << what << ": reason " << why.reason;
        EXPECT_EQ(why.reason, IpexStitchFailure::None) << what;
        EXPECT_NEAR(pano->biWidth, w, 3) << what;
        EXPECT_NEAR(pano->biHeight, h, 3) << what;
        // Where the panorama's middle lies in the picture, and how far its pixels are from it.
        const cv::Mat got = IpexWrapDib(pano.get());
        const cv::Rect middle(got.cols / 8, got.rows / 8, got.cols * 3 / 4, got.rows * 3 / 4);
        cv::Mat score;
        cv::matchTemplate(Grey(picture), Grey(got(middle)), score, cv::TM_CCOEFF_NORMED);
        cv::Point at;
        cv::minMaxLoc(score, nullptr, nullptr, nullptr, &at);
        // The panorama should start where the picture does, so its middle must be found at the
        // same offset, within 3 pixels.
        EXPECT_LE(std::abs(at.x - middle.x), 3) << what;
        EXPECT_LE(std::abs(at.y - middle.y), 3) << what;
        // The tiles are placed to a fraction of a pixel (their shifts come from the features'
        // sub-pixel places), which blurs the fine grain a little; a tile a pixel or more astray
        // leaves blocks of large differences.
        cv::Mat diff;
        cv::absdiff(got(middle), picture(cv::Rect(at, middle.size())), diff);
        const cv::Scalar error = cv::mean(diff);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LT(error[ch], 6.0) << what << ", channel " << ch;
        double worst = 0;
        // The mean over the whole picture could hide one misplaced patch, so the worst 32 x 32
        // block is judged as well. Incomplete blocks at the right and bottom are skipped.
        for (int y = 0; y + 32 <= diff.rows; y += 32)
            for (int x = 0; x + 32 <= diff.cols; x += 32) {
                const cv::Scalar block = cv::mean(diff(cv::Rect(x, y, 32, 32)));
                worst = std::max({worst, block[0], block[1], block[2]});
            }
        EXPECT_LT(worst, 12.0) << what;
    }
}

// A stitch without a panorama says why: nothing to match in a plain picture, nothing shared by
// two unrelated pictures, or matches (here the chance ones a lenient ratio test lets through)
// below the confidence asked for, with the confidence they reached in the threshold's unit; or
// a placement that would stretch the panorama far past its sources (a turning camera's views
// one above the other, straightened as a horizontal panorama), with the size it would have had.
TEST(IpexStitchTiles, AFailedStitchSaysWhy)
{
    HookScope hook;
    const DibPtr plainA = DibOf(cv::Mat(400, 400, CV_8UC3, cv::Scalar(90, 120, 150)));
    const DibPtr plainB = DibOf(cv::Mat(400, 400, CV_8UC3, cv::Scalar(90, 120, 150)));
    const DibPtr first = DibOf(ComposeScene(400, 400, 12, 0));
    const DibPtr unrelated = DibOf(ComposeScene(400, 400, 77, 0));
    // The transposed scene is viewed by a camera turning sideways, and transposing the views back
    // gives a camera that tilts up and down. Each view is then 480 wide and 640 high.
    const cv::Mat tall = ComposeScene(600, 1600, 31).t();
    const DibPtr upper = DibOf(cv::Mat(TurnedView(tall, -10, {640, 480}, 700).t()), 3);
    const DibPtr lower = DibOf(cv::Mat(TurnedView(tall, 10, {640, 480}, 700).t()), 4);
    struct Case {
        const char* what;
        ConstPackedDib a, b;
        int matchconf;
        IpexStitchFailure::Reason reason;
    };
    const Case cases[] = {
        {"plain pictures", plainA.get(), plainB.get(), 65, IpexStitchFailure::FewFeatures},
        {"unrelated pictures", first.get(), unrelated.get(), 65, IpexStitchFailure::FewMatches},
        {"unrelated pictures matched leniently", first.get(), unrelated.get(), 1, IpexStitchFailure::LowConfidence},
        {"views one above the other", upper.get(), lower.get(), 65, IpexStitchFailure::NoLayout},
    };
    for (const Case& c : cases) {
        Stitch s;
        s.matchconf = c.matchconf;
        // The threshold is in percent, and the reported confidence uses the same unit, so it has
        // to lie between 0 and 30 in the low-confidence case.
        s.confthresh = 30;
        s.direction = 0;
        IpexStitchFailure why;
        const ConstPackedDib images[] = {c.a, c.b};
        const DibPtr pano(IpexStitch(s.warp, 0, s.seam, s.exposure, s.adjuster, s.matchconf, s.confthresh, s.blend,
                                     s.strength, images, 2, s.direction, {}, &s.cancel, &why));
        EXPECT_FALSE(pano) << c.what;
        EXPECT_EQ(why.reason, c.reason) << c.what;
        if (c.reason == IpexStitchFailure::LowConfidence) {
            EXPECT_GT(why.confidence, 0) << c.what;
            EXPECT_LT(why.confidence, 30) << c.what;
        } else {
            EXPECT_EQ(why.confidence, 0) << c.what;
        }
        // Too large means more than twice the sources laid side by side or stacked: over 2 * (480
        // + 480) = 1920 wide or 2 * (640 + 640) = 2560 high. For other reasons no size is given.
        if (c.reason == IpexStitchFailure::NoLayout)
            EXPECT_TRUE(why.width > 2 * (c.a->biWidth + c.b->biWidth) ||
                        why.height > 2 * (c.a->biHeight + c.b->biHeight))
                << c.what << ": " << why.width << " x " << why.height;
        else
            EXPECT_EQ(why.width * why.height, 0) << c.what;
    }
    // A cancelled stitch has nothing to tell.
    Stitch s;
    s.cancel = 1;
    IpexStitchFailure why;
    // Filled with another reason first, so that None afterwards shows the call reset it.
    why.reason = IpexStitchFailure::Failed;
    const ConstPackedDib images[] = {first.get(), unrelated.get()};
    EXPECT_FALSE(IpexStitch(s.warp, 0, s.seam, s.exposure, s.adjuster, s.matchconf, s.confthresh, s.blend, s.strength,
                            images, 2, s.direction, {}, &s.cancel, &why));
    EXPECT_EQ(why.reason, IpexStitchFailure::None);
}
