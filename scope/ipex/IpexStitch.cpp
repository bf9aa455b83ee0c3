// The batch panorama stitcher over the library's stitching pipeline: features on images of
// at most 0.6 megapixels, seams on images of at most 0.1 megapixels, and only the final
// composition at full size, one source at a time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/autocalib.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <opencv2/stitching/warpers.hpp>

#include "ipex/IpexMat.h"

namespace {
class UnwatchedStitch final : public IpexStitchWatch {
public:
    void Composing(const IpexStitchComponents&, int) override {}
};
UnwatchedStitch NoWatch;
} // namespace

// The module's own implementation, in place before any constructor runs; tests replace it
// with HostRef::Scoped.
constinit win::HostRef<IpexStitchWatch> TheIpexStitchWatch("IpexStitchWatch", &NoWatch);

IpexStitchComponents IpexStitchChoose(int warpKind, int seamKind, int exposureKind, int adjusterKind,
                                      int matchConfidence, int confidenceThreshold, int blendStrength,
                                      int matchStrength, int waveDirection)
{
    IpexStitchComponents c;
    c.warper = warpKind >= 0 && warpKind <= 6 && warpKind != 2 ? warpKind : IpexWarpSpherical;
    c.seamFinder = seamKind == 0 || seamKind == 1 || seamKind == 3 ? seamKind : 2;
    c.exposure = exposureKind == 0   ? cv::detail::ExposureCompensator::NO
                 : exposureKind == 1 ? cv::detail::ExposureCompensator::GAIN
                                     : cv::detail::ExposureCompensator::GAIN_BLOCKS;
    c.adjuster = adjusterKind == 1 ? 1 : 0;
    c.matchConfidence = static_cast<float>(matchConfidence) / 100.f;
    c.confidenceThreshold =
        confidenceThreshold >= 1 && confidenceThreshold <= 100 ? static_cast<float>(confidenceThreshold) / 100.f : 1.f;
    c.blendStrength = blendStrength >= 1 && blendStrength <= 100 ? static_cast<float>(blendStrength) : 5.f;
    c.features = matchStrength * 45 + 500;
    c.wave = waveDirection == 0   ? cv::detail::WAVE_CORRECT_HORIZ
             : waveDirection == 1 ? cv::detail::WAVE_CORRECT_VERT
                                  : -1;
    return c;
}

int IpexStitchBands(double panoramaArea, float blendStrength)
{
    const float width = std::sqrt(static_cast<float>(panoramaArea)) * blendStrength / 100.f;
    if (width < 1.f) return -1;
    return std::max(0, static_cast<int>(std::ceil(std::log2(width))) - 1);
}

namespace {

cv::Ptr<cv::WarperCreator> WarperOfKind(int kind)
{
    switch (kind) {
    case 0:
        return cv::makePtr<cv::PlaneWarper>();
    case 1:
        return cv::makePtr<cv::CylindricalWarper>();
    case 3:
        return cv::makePtr<cv::FisheyeWarper>();
    case 4:
        return cv::makePtr<cv::StereographicWarper>();
    case 5:
        return cv::makePtr<cv::MercatorWarper>();
    case 6:
        return cv::makePtr<cv::TransverseMercatorWarper>();
    default:
        return cv::makePtr<cv::SphericalWarper>();
    }
}

cv::Ptr<cv::detail::SeamFinder> SeamFinderOfKind(int kind)
{
    switch (kind) {
    case 0:
        return cv::makePtr<cv::detail::NoSeamFinder>();
    case 1:
        return cv::makePtr<cv::detail::VoronoiSeamFinder>();
    case 3:
        return cv::makePtr<cv::detail::GraphCutSeamFinder>(cv::detail::GraphCutSeamFinderBase::COST_COLOR_GRAD);
    default:
        return cv::makePtr<cv::detail::GraphCutSeamFinder>(cv::detail::GraphCutSeamFinderBase::COST_COLOR);
    }
}

// 8-bit three channels for the feature finder and the seam work.
cv::Mat Eight(const cv::Mat& image)
{
    if (image.depth() == CV_8U) return image;
    cv::Mat out;
    image.convertTo(out, CV_8U, 1.0 / 256.0);
    return out;
}

// The compensator applies its gains to 8-bit pixels only; deep pixels get the same gains,
// a single one or a block map stretched over the image as the compensator would.
void ApplyGains(cv::detail::ExposureCompensator& compensator, int index, cv::Point corner, cv::Mat& image,
                const cv::Mat& mask)
{
    if (image.depth() == CV_8U) {
        compensator.apply(index, corner, image, mask);
        return;
    }
    std::vector<cv::Mat> gains;
    compensator.getMatGains(gains);
    if (static_cast<std::size_t>(index) >= gains.size() || gains[static_cast<std::size_t>(index)].empty()) return;
    cv::Mat gain;
    gains[static_cast<std::size_t>(index)].convertTo(gain, CV_32F);
    if (gain.total() == 1) {
        image.convertTo(image, -1, gain.at<float>(0));
        return;
    }
    cv::Mat map, map3, scaled;
    cv::resize(gain, map, image.size(), 0, 0, cv::INTER_LINEAR);
    cv::merge(std::vector<cv::Mat>{map, map, map}, map3);
    image.convertTo(scaled, CV_32FC3);
    cv::multiply(scaled, map3, scaled);
    scaled.convertTo(image, image.type());
}

// An image warped bilinearly with reflected borders and its mask by nearest neighbour with a
// constant border, each as the warper's own warp does it, from one pair of maps: the warper
// would build the same maps twice.
template <class Out>
cv::Point WarpWithMask(cv::detail::RotationWarper& warper, const cv::Mat& image, const cv::Mat& mask, const cv::Mat& k,
                       const cv::Mat& r, Out& warped, Out& warpedMask)
{
    cv::UMat xmap, ymap;
    const cv::Rect roi = warper.buildMaps(image.size(), k, r, xmap, ymap);
    warped.create(roi.height + 1, roi.width + 1, image.type());
    cv::remap(image, warped, xmap, ymap, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    warpedMask.create(roi.height + 1, roi.width + 1, mask.type());
    cv::remap(mask, warpedMask, xmap, ymap, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    return roi.tl();
}

// The blender's result converted straight into the new image's rows, in stripes side by
// side: the image is as large as the panorama, and this is the first touch of its pages.
PackedDib ResultDib(const cv::Mat& result, ConstPackedDib ref, int bitCount)
{
    const bool deep = DibIsDeep(bitCount);
    const int type = deep ? CV_16UC3 : CV_8UC3;
    PackedDib dib = IpexNewDib(result.size(), type, ref, bitCount);
    if (!dib) return nullptr;
    cv::Mat pixels = IpexWrapPixels(dib, type);
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.cols) * pixels.elemSize();
    const std::size_t padding = DibRowStride(dib) - rowBytes;
    cv::parallel_for_(cv::Range(0, result.rows), [&](const cv::Range& rows) {
        cv::Mat stripe = pixels.rowRange(rows.start, rows.end);
        result.rowRange(rows.start, rows.end).convertTo(stripe, type, deep ? 2.0 : 1.0);
        CV_Assert(stripe.data == pixels.ptr(rows.start));
        if (padding)
            for (int r = rows.start; r < rows.end; ++r) std::memset(pixels.ptr(r) + rowBytes, 0, padding);
    });
    return dib;
}

// The library's pairwise confidence (Brown and Lowe's): inliers over 8 + 0.3 matches; 0 where
// no model was fitted.
double PairConfidence(const cv::detail::MatchesInfo& m)
{
    if (m.H.empty() || m.num_inliers <= 0) return 0;
    return m.num_inliers / (8 + 0.3 * static_cast<double>(m.matches.size()));
}

// Whether the pairs that join the sources are all shifts in the picture's plane: homographies
// without perspective whose linear part turns (by any angle) and scales by little. A stage
// moving a flat specimen gives such pairs; a camera turning between shots tilts them in
// perspective. The library drops a pair as "too close" when its confidence passes 3, which
// pixel-exact tiles with much detail reach: such pairs count here with the confidence they had.
bool ShiftsInOnePlane(const std::vector<cv::detail::ImageFeatures>& features,
                      const std::vector<cv::detail::MatchesInfo>& pairwise, double threshold)
{
    int joining = 0;
    for (const cv::detail::MatchesInfo& m : pairwise) {
        if (m.src_img_idx < 0 || m.src_img_idx >= m.dst_img_idx || PairConfidence(m) <= threshold) continue;
        cv::Mat_<double> h;
        m.H.convertTo(h, CV_64F);
        if (std::abs(h(2, 2)) < 1e-12) return false;
        h /= h(2, 2);
        const cv::Size size = features[static_cast<std::size_t>(m.src_img_idx)].img_size;
        const double perspective = std::abs(h(2, 0)) * size.width / 2 + std::abs(h(2, 1)) * size.height / 2;
        const double scale = std::sqrt(std::abs(h(0, 0) * h(1, 1) - h(0, 1) * h(1, 0)));
        const double skew = std::abs(h(0, 0) - h(1, 1)) + std::abs(h(0, 1) + h(1, 0));
        if (perspective > 0.01 || std::abs(scale - 1) > 0.05 || skew > 0.05) return false;
        ++joining;
    }
    return joining > 0;
}

// This thread's generator at its default first state while in scope, as it was afterwards.
class GeneratorStartedAfresh {
public:
    GeneratorStartedAfresh() : m_saved(cv::theRNG()) { cv::theRNG() = cv::RNG(); }
    ~GeneratorStartedAfresh() { cv::theRNG() = m_saved; }
    GeneratorStartedAfresh(const GeneratorStartedAfresh&) = delete;
    GeneratorStartedAfresh& operator=(const GeneratorStartedAfresh&) = delete;

private:
    const cv::RNG m_saved;
};

class Stitcher {
public:
    Stitcher(const IpexStitchComponents& c, const ConstPackedDib* images, unsigned count, const IpexProgress& progress,
             std::int32_t* cancel, IpexStitchFailure& failure)
        : m_c(c), m_images(images), m_count(count), m_progress(progress), m_cancel(cancel), m_failure(failure)
    {
    }

    PackedDib Run();

private:
    PackedDib Fail(IpexStitchFailure::Reason reason)
    {
        m_failure.reason = reason;
        return nullptr;
    }
    // Why no two sources were joined: too little to match in a source, too few shared
    // features, or matches below the threshold (with the best pair's confidence).
    PackedDib FailToJoin(const std::vector<cv::detail::ImageFeatures>& features,
                         const std::vector<cv::detail::MatchesInfo>& pairwise);
    bool Cancelled() const { return m_cancel && std::atomic_ref<std::int32_t>(*m_cancel).load() != 0; }
    void Post(int percent) const
    {
        if (m_progress) m_progress(percent);
    }
    cv::Mat Source(unsigned index) const
    {
        cv::Mat m = IpexDibToMat(m_images[index]);
        if (m.empty()) throw cv::Exception(cv::Error::StsBadArg, "bad source", __func__, __FILE__, __LINE__);
        return m;
    }
    cv::Mat MaskOfSize(cv::Size size) const
    {
        return cv::Mat(size, CV_8U, cv::Scalar(std::min(255, 1 << std::min(m_bits / 3, 16))));
    }

    const IpexStitchComponents& m_c;
    const ConstPackedDib* m_images;
    unsigned m_count;
    const IpexProgress& m_progress;
    std::int32_t* m_cancel;
    IpexStitchFailure& m_failure;
    int m_bits = 24;
};

PackedDib Stitcher::FailToJoin(const std::vector<cv::detail::ImageFeatures>& features,
                               const std::vector<cv::detail::MatchesInfo>& pairwise)
{
    // The matcher's own floor: fewer matches than this fit no model.
    constexpr std::size_t kFewest = 6;
    double best = 0;
    bool matched = false;
    for (const cv::detail::MatchesInfo& m : pairwise) {
        if (m.src_img_idx < 0 || m.src_img_idx == m.dst_img_idx) continue;
        matched = matched || m.matches.size() >= kFewest;
        best = std::max(best, m.confidence);
    }
    if (!matched) {
        std::size_t poorest = features.empty() ? 0 : features[0].keypoints.size();
        for (const cv::detail::ImageFeatures& f : features) poorest = std::min(poorest, f.keypoints.size());
        return Fail(poorest < kFewest ? IpexStitchFailure::FewFeatures : IpexStitchFailure::FewMatches);
    }
    m_failure.confidence = static_cast<int>(std::floor(best * 100));
    return Fail(IpexStitchFailure::LowConfidence);
}

PackedDib Stitcher::Run()
{
    using namespace cv::detail;
    Post(1);
    m_bits = m_images[0] ? m_images[0]->biBitCount : 24;
    const bool deep = DibIsDeep(m_bits);
    const bool gpu = cv::ocl::useOpenCL();

    std::vector<ImageFeatures> features(m_count);
    std::vector<cv::Mat> seamImages(m_count);
    std::vector<cv::Size> fullSizes(m_count);
    double workScale = 1, seamScale = 1, seamWorkAspect = 1;
    // The first source fixes the scales; then the sources are read, scaled and searched for
    // features side by side, each into its own slot.
    if (Cancelled()) return nullptr;
    cv::Mat first = Source(0);
    {
        const double area = static_cast<double>(first.cols) * first.rows;
        workScale = std::min(1.0, std::sqrt(600000.0 / area));
        seamScale = std::min(1.0, std::sqrt(100000.0 / area));
        seamWorkAspect = seamScale / workScale;
    }
    std::atomic<bool> failed{false};
    std::exception_ptr failure; // the first source's, thrown on here
    cv::parallel_for_(cv::Range(0, static_cast<int>(m_count)), [&](const cv::Range& range) {
        for (int r = range.start; r < range.end; ++r) {
            const auto i = static_cast<unsigned>(r);
            if (Cancelled() || failed) return;
            try {
                const cv::Mat full = i == 0 ? first : Source(i);
                fullSizes[i] = full.size();
                cv::Mat work;
                cv::resize(full, work, cv::Size(), workScale, workScale, cv::INTER_LINEAR);
                IpexStitchFindFeatures(Eight(work), m_c.features, features[i]);
                features[i].img_idx = r;
                cv::Mat seam;
                cv::resize(full, seam, cv::Size(), seamScale, seamScale, cv::INTER_LINEAR);
                seamImages[i] = Eight(seam).clone();
            } catch (...) {
                if (!failed.exchange(true)) failure = std::current_exception();
            }
        }
    });
    first.release();
    if (failed) std::rethrow_exception(failure);

    if (Cancelled()) return nullptr;
    Post(3);
    std::vector<MatchesInfo> pairwise;
    // The matcher's hash tables are drawn from the generator each pair starts with, and the
    // library starts every pair from this thread's generator (plus the pair's index), on
    // whichever thread matches it. Whatever ran before on this thread must not choose the
    // matches: they start from the generator's own first state, and the caller gets back
    // the generator it had.
    const auto match = [&](BestOf2NearestMatcher&& matcher) {
        const GeneratorStartedAfresh generator;
        pairwise.clear();
        matcher(features, pairwise);
        matcher.collectGarbage();
    };
    match(BestOf2NearestMatcher(gpu, m_c.matchConfidence, 6, 6));
    // Tiles of one plane are matched again as shifts of it, which keeps the pairs the
    // perspective matcher drops as too close, and are placed, warped and composed on it.
    const bool plane = ShiftsInOnePlane(features, pairwise, m_c.confidenceThreshold);
    if (plane && !Cancelled()) match(AffineBestOf2NearestMatcher(false, gpu, m_c.matchConfidence, 6));
    if (Cancelled()) return nullptr;
    Post(10);

    const std::vector<MatchesInfo> allPairs = pairwise;
    const std::vector<ImageFeatures> allFeatures = features;
    const std::vector<int> kept = leaveBiggestComponent(features, pairwise, m_c.confidenceThreshold);
    if (Cancelled()) return nullptr;
    if (kept.size() < 2) return FailToJoin(allFeatures, allPairs);
    Post(12);
    std::vector<unsigned> order;
    std::vector<cv::Mat> keptSeams;
    std::vector<cv::Size> keptSizes;
    for (int index : kept) {
        if (Cancelled()) return nullptr;
        order.push_back(static_cast<unsigned>(index));
        keptSeams.push_back(seamImages[static_cast<std::size_t>(index)]);
        keptSizes.push_back(fullSizes[static_cast<std::size_t>(index)]);
    }
    seamImages = std::move(keptSeams);
    fullSizes = std::move(keptSizes);
    const std::size_t n = order.size();
    if (n < 2) return nullptr;

    std::vector<CameraParams> cameras;
    if (plane)
        AffineBasedEstimator()(features, pairwise, cameras);
    else
        HomographyBasedEstimator()(features, pairwise, cameras);
    if (cameras.size() != n) return Fail(IpexStitchFailure::NoLayout);
    Post(15);
    for (CameraParams& camera : cameras) {
        cv::Mat r;
        camera.R.convertTo(r, CV_32F);
        camera.R = r;
    }
    Post(20);

    cv::Ptr<BundleAdjusterBase> adjuster;
    if (plane)
        adjuster = cv::makePtr<BundleAdjusterAffinePartial>();
    else if (m_c.adjuster == 1)
        adjuster = cv::makePtr<BundleAdjusterReproj>();
    else
        adjuster = cv::makePtr<BundleAdjusterRay>();
    adjuster->setConfThresh(m_c.confidenceThreshold);
    adjuster->setRefinementMask(cv::Mat::ones(3, 3, CV_8U));
    (*adjuster)(features, pairwise, cameras);
    Post(30);

    std::vector<float> focals;
    for (const CameraParams& camera : cameras) focals.push_back(static_cast<float>(camera.focal));
    std::sort(focals.begin(), focals.end());
    float warpedScale = focals.size() % 2 == 1 ? focals[focals.size() / 2]
                                               : (focals[focals.size() / 2 - 1] + focals[focals.size() / 2]) * 0.5f;

    if (m_c.wave >= 0 && !plane) {
        std::vector<cv::Mat> rotations;
        for (const CameraParams& camera : cameras) rotations.push_back(camera.R.clone());
        waveCorrect(rotations, static_cast<WaveCorrectKind>(m_c.wave));
        for (std::size_t i = 0; i < n; ++i) cameras[i].R = rotations[i];
    }
    if (Cancelled()) return nullptr;
    Post(32);

    // The composition's geometry (the cameras at full scale, each image's corner and size
    // there) needs nothing of the seams, so the blender is made and prepared beside the seam
    // work: its pyramids are as large as the panorama, and clearing them is most of a prepare.
    const cv::Ptr<cv::WarperCreator> creator =
        plane ? cv::Ptr<cv::WarperCreator>(cv::makePtr<cv::AffineWarper>()) : WarperOfKind(m_c.warper);
    const double composeWorkAspect = 1.0 / workScale;
    const cv::Ptr<RotationWarper> composeWarper = creator->create(static_cast<float>(warpedScale * composeWorkAspect));
    std::vector<CameraParams> composeCameras = cameras;
    std::vector<cv::Point> composeCorners(n);
    std::vector<cv::Size> sizes(n);
    for (std::size_t j = 0; j < n; ++j) {
        composeCameras[j].focal *= composeWorkAspect;
        composeCameras[j].ppx *= composeWorkAspect;
        composeCameras[j].ppy *= composeWorkAspect;
        cv::Mat k;
        composeCameras[j].K().convertTo(k, CV_32F);
        const cv::Rect roi = composeWarper->warpRoi(fullSizes[j], k, composeCameras[j].R);
        composeCorners[j] = roi.tl();
        sizes[j] = roi.size();
    }
    // A placement the adjustment could not settle throws the images far apart or stretches
    // them past any projection's reach: a panorama wider (or taller) than twice the sources
    // side by side is none, and making it would exhaust memory.
    const cv::Rect panorama = resultRoi(composeCorners, sizes);
    m_failure.width = panorama.width; // what a failure from here on was making
    m_failure.height = panorama.height;
    {
        double widths = 0, heights = 0;
        for (const cv::Size& size : fullSizes) {
            widths += size.width;
            heights += size.height;
        }
        const bool finite = std::all_of(composeCameras.begin(), composeCameras.end(), [](const CameraParams& c) {
            return std::isfinite(c.focal) && cv::checkRange(c.R);
        });
        if (!finite || panorama.width > 2 * widths || panorama.height > 2 * heights)
            return Fail(IpexStitchFailure::NoLayout);
    }
    const int bands = IpexStitchBands(panorama.area(), m_c.blendStrength);
    // Declared after what it reads: a way out before composition waits for it here.
    std::future<cv::Ptr<Blender>> preparing = std::async(std::launch::async, [&composeCorners, &sizes, bands, gpu] {
        cv::ocl::setUseOpenCL(gpu);
        cv::Ptr<Blender> blender;
        if (bands < 0) {
            blender = Blender::createDefault(Blender::NO, gpu);
        } else {
            blender = Blender::createDefault(Blender::MULTI_BAND, gpu);
            static_cast<MultiBandBlender*>(blender.get())->setNumBands(bands);
        }
        blender->prepare(composeCorners, sizes);
        // Its queue is this thread's: the composition's commands must find the pyramids cleared.
        if (gpu) cv::ocl::finish();
        return blender;
    });

    std::vector<cv::Mat> masks(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (Cancelled()) return nullptr;
        masks[i] = MaskOfSize(seamImages[i].size());
    }
    Post(33);

    const cv::Ptr<RotationWarper> warper = creator->create(static_cast<float>(warpedScale * seamWorkAspect));
    std::vector<cv::Point> corners(n);
    std::vector<cv::UMat> warped(n), warpedMasks(n), warpedFloat(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (Cancelled()) return nullptr;
        cv::Mat_<float> k;
        cameras[i].K().convertTo(k, CV_32F);
        const float aspect = static_cast<float>(seamWorkAspect);
        k(0, 0) *= aspect;
        k(0, 2) *= aspect;
        k(1, 1) *= aspect;
        k(1, 2) *= aspect;
        corners[i] = WarpWithMask(*warper, seamImages[i], masks[i], k, cameras[i].R, warped[i], warpedMasks[i]);
        warped[i].convertTo(warpedFloat[i], CV_32F);
    }
    Post(35);

    const cv::Ptr<ExposureCompensator> compensator = ExposureCompensator::createDefault(m_c.exposure);
    compensator->feed(corners, warped, warpedMasks);
    if (Cancelled()) return nullptr;
    Post(40);

    // One source at full size, warped, under its gains and in the blender's signed range in the
    // result's depth (8-bit values as they are, deep ones halved; a source of the other depth
    // scaled to it), with its warped mask; empty when cancelled.
    struct Warped {
        cv::Mat signed16, mask;
    };
    const auto warpForBlender = [&](std::size_t i) {
        Warped out;
        cv::Mat full = Source(order[i]);
        cv::Mat k;
        composeCameras[i].K().convertTo(k, CV_32F);
        cv::Mat warpedImage, warpedMask;
        WarpWithMask(*composeWarper, full, MaskOfSize(fullSizes[i]), k, composeCameras[i].R, warpedImage, warpedMask);
        full.release();
        if (Cancelled()) return out;
        ApplyGains(*compensator, static_cast<int>(i), composeCorners[i], warpedImage, warpedMask);
        const bool sourceDeep = warpedImage.depth() != CV_8U;
        const double toBlender = deep ? (sourceDeep ? 0.5 : 128.0) : (sourceDeep ? 1.0 / 256.0 : 1.0);
        warpedImage.convertTo(out.signed16, CV_16S, toBlender);
        out.mask = warpedMask;
        return out;
    };
    // The first source's warp needs the cameras and the gains, not the seams: it is made while
    // the seams are found, still one full-size source at a time.
    std::future<Warped> firstWarp = std::async(std::launch::async, [&warpForBlender, gpu] {
        cv::ocl::setUseOpenCL(gpu);
        return warpForBlender(0);
    });
    SeamFinderOfKind(m_c.seamFinder)->find(warpedFloat, corners, warpedMasks);
    if (Cancelled()) return nullptr;
    Post(50);
    seamImages.clear();
    warped.clear();
    warpedFloat.clear();
    masks.clear();

    cv::Ptr<Blender> blender;
    for (std::size_t i = 0; i < n; ++i) {
        if (Cancelled()) return nullptr;
        Post(50 + static_cast<int>(i) * (50 / static_cast<int>(n)));
        Warped w = i == 0 ? firstWarp.get() : warpForBlender(i);
        if (Cancelled()) return nullptr;
        cv::Mat dilated, seamMask;
        cv::dilate(warpedMasks[i], dilated, cv::Mat());
        cv::resize(dilated, seamMask, w.mask.size(), 0, 0, cv::INTER_LINEAR);
        w.mask = seamMask & w.mask;
        if (Cancelled()) return nullptr;
        if (i == 0) {
            TheIpexStitchWatch->Composing(m_c, bands);
            blender = preparing.get();
            if (Cancelled()) return nullptr;
        }
        blender->feed(w.signed16, w.mask, composeCorners[i]);
    }
    if (Cancelled()) return nullptr;
    cv::Mat result, resultMask;
    blender->blend(result, resultMask);
    blender.release();
    PackedDib dib = ResultDib(result, m_images[0], deep ? m_bits : 24);
    if (!dib) return Fail(IpexStitchFailure::NoMemory);
    Post(100);
    return dib;
}

} // namespace

void IpexStitchFindFeatures(const cv::Mat& image, int features, cv::detail::ImageFeatures& out)
{
    // A 3 x 1 grid of cells sharing the count: dense texture in one part of the picture cannot
    // take every feature, and the total stays near the count asked for.
    constexpr int kColumns = 3;
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(std::max(1, features * (99 + kColumns) / 100 / kColumns), 1.3f, 5);
    out.img_size = image.size();
    out.keypoints.clear();
    cv::Mat descriptors;
    for (int c = 0; c < kColumns; ++c) {
        const int xl = c * image.cols / kColumns;
        const int xr = (c + 1) * image.cols / kColumns;
        cv::detail::ImageFeatures cell;
        cv::detail::computeImageFeatures(orb, image(cv::Range::all(), cv::Range(xl, xr)), cell);
        for (cv::KeyPoint& k : cell.keypoints) {
            k.pt.x += static_cast<float>(xl);
            out.keypoints.push_back(k);
        }
        const cv::Mat d = cell.descriptors.getMat(cv::ACCESS_READ);
        if (!d.empty()) descriptors.push_back(d);
    }
    descriptors.copyTo(out.descriptors);
}

PackedDib IpexStitch(int warpKind, int featureKind, int seamKind, int exposureKind, int adjusterKind,
                     int matchConfidence, int confidenceThreshold, int blendStrength, int matchStrength,
                     const ConstPackedDib* images, unsigned count, int waveDirection, const IpexProgress& progress,
                     std::int32_t* cancel, IpexStitchFailure* failure)
{
    (void)featureKind; // ORB is the one kind
    IpexStitchFailure why;
    if (failure) *failure = why;
    if (count == 0 || !images) return nullptr;
    const IpexStitchComponents c = IpexStitchChoose(warpKind, seamKind, exposureKind, adjusterKind, matchConfidence,
                                                    confidenceThreshold, blendStrength, matchStrength, waveDirection);
    IpexResult status = IpexOk;
    PackedDib dib =
        IpexGuardPtr([&]() -> PackedDib { return Stitcher(c, images, count, progress, cancel, why).Run(); }, &status);
    if (status != IpexOk) why.reason = status == IpexNoMemory ? IpexStitchFailure::NoMemory : IpexStitchFailure::Failed;
    // A cancelled stitch has no failure to tell.
    if (cancel && std::atomic_ref<std::int32_t>(*cancel).load() != 0) why = IpexStitchFailure();
    if (failure) *failure = why;
    return dib;
}
