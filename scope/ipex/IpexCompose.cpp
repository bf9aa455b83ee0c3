// Exposure fusion and frame registration for the composition commands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "ipex/FeatureMatcher.h"
#include "ipex/IpexMat.h"
#include "ipex/LiveStack.h"

PackedDib IpexHdrFuse(const ConstPackedDib* images, unsigned count)
{
    if (!images || count < 2 || !images[0]) return nullptr;
    return IpexGuardPtr([&]() -> PackedDib {
        const int bits = images[0]->biBitCount;
        const bool deep = DibIsDeep(bits);
        // Full scale of the result's channels; palette and 32-bit sources are 8-bit colour.
        const double fullScale = deep ? static_cast<double>(1 << (bits / 3)) : 256.0;
        std::vector<cv::Mat> sources;
        bool anyDeep = false;
        for (unsigned i = 0; i < count; ++i) {
            cv::Mat m = IpexDibToMat(images[i]);
            if (m.empty()) return nullptr;
            anyDeep = anyDeep || m.depth() != CV_8U;
            sources.push_back(std::move(m));
        }
        // The fusion reads every input as 0..255; with deep channels among them all inputs
        // go there as floats, each from its own full scale, so no precision is lost.
        if (anyDeep)
            for (unsigned i = 0; i < count; ++i) {
                const double scale =
                    sources[i].depth() == CV_8U ? 1.0 : 255.0 / ((1 << (images[i]->biBitCount / 3)) - 1.0);
                sources[i].convertTo(sources[i], CV_32FC3, scale);
            }
        const cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens(1.f, 1.f, 0.f);
        cv::Mat fused;
        if (IpexOpenClAvailable()) {
            std::vector<cv::UMat> device(sources.size());
            for (std::size_t i = 0; i < sources.size(); ++i) sources[i].copyTo(device[i]);
            cv::UMat out;
            merge->process(device, out);
            out.copyTo(fused);
        } else {
            merge->process(sources, fused);
        }
        cv::Mat result;
        fused.convertTo(result, deep ? CV_16UC3 : CV_8UC3, fullScale);
        return IpexMatToDib(result, nullptr, deep ? bits : 24);
    });
}

IpexResult IpexAlignToReference(BYTE* frame, const BYTE* reference, int width, int height)
{
    if (!frame || !reference || width <= 0 || height <= 0) return IpexFailed;
    const IpexResult r = IpexGuard([&]() -> IpexResult {
        const cv::Mat image = IpexBitsToMat(frame, width, height);
        const cv::Mat target = IpexBitsToMat(reference, width, height);
        const cv::Mat registered = IpexAlignToReferenceImpl(image, target);
        if (registered.size() != image.size() || registered.type() != CV_8UC3) return IpexFailed;
        IpexMatToBits(registered, frame);
        return IpexOk;
    });
    return r < 0 ? IpexFailed : r;
}

namespace {

// Matches beyond the four that fix a homography whatever they are: two that confirm it.
constexpr std::size_t kAgreeingFeatures = 6;
// Stars agreeing with a motion beyond which the picture is a star field without doubt: the
// blobs a planet's bands or a landscape give never line up in such numbers.
constexpr std::size_t kStarField = 20;

// Stars beyond which the fainter ones are left out: a noisy sky lifts thousands of specks over
// the detector's level, and pairing stars costs the square of their number.
constexpr std::size_t kBrightestStars = 200;

std::vector<cv::KeyPoint> BrightestStars(const cv::Mat& grey, std::size_t count)
{
    std::vector<cv::KeyPoint> stars = DetectStars(grey, 30, 1.0f);
    if (stars.size() <= count) return stars;
    for (cv::KeyPoint& k : stars) k.response = grey.at<std::uint8_t>(cvRound(k.pt.y), cvRound(k.pt.x));
    std::nth_element(stars.begin(), stars.begin() + static_cast<std::ptrdiff_t>(count), stars.end(),
                     [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
    stars.resize(count);
    return stars;
}

// How far the frame warped by `h` is from the reference where it covers it: the mean squared
// difference of their grey levels.
double Mismatch(const cv::Mat& frameGrey, const cv::Mat& referenceGrey, const cv::Mat& h)
{
    cv::Mat warped, covered;
    cv::warpPerspective(frameGrey, warped, h, frameGrey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    cv::warpPerspective(cv::Mat(frameGrey.size(), CV_8U, cv::Scalar(255)), covered, h, frameGrey.size(),
                        cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (cv::countNonZero(covered) == 0) return HUGE_VAL;
    cv::Mat difference;
    cv::absdiff(warped, referenceGrey, difference);
    difference.convertTo(difference, CV_32F);
    return cv::mean(difference.mul(difference), covered)[0];
}

} // namespace

IpexResult IpexAlignVideoFrame(BYTE* frame, const BYTE* reference, int width, int height)
{
    if (!frame || !reference || width <= 0 || height <= 0) return IpexFailed;
    const IpexResult r = IpexGuard([&]() -> IpexResult {
        const cv::Mat image = IpexBitsToMat(frame, width, height);
        const cv::Mat target = IpexBitsToMat(reference, width, height);
        cv::Mat imageGrey, targetGrey;
        cv::cvtColor(image, imageGrey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(target, targetGrey, cv::COLOR_BGR2GRAY);
        // A star field by its stars, measured on all of them: the features of a star field
        // are alike and pair by chance, and a homography fitted to a few such pairs moves
        // most stars a pixel or more. Other pictures by their features, which must agree
        // beyond chance on a motion a camera makes; where both roads give a motion, the one
        // that lays the frame closer on the reference.
        std::vector<cv::Mat> motions;
        std::size_t stars = 0;
        cv::Mat h = StarHomography(imageGrey, BrightestStars(imageGrey, kBrightestStars), targetGrey,
                                   BrightestStars(targetGrey, kBrightestStars), nullptr, &stars);
        if (!h.empty()) motions.push_back(h);
        if (stars < kStarField) {
            try {
                std::size_t agreeing = 0;
                const cv::Mat proposal = FeatureHomography(image, target, &agreeing);
                if (agreeing >= kAgreeingFeatures && PlausibleCameraMotion(proposal, image.size()))
                    motions.push_back(proposal);
            } catch (const cv::Exception&) {
                // too few features: only the stars' motion, if any
            }
        }
        if (motions.empty()) return IpexFailed;
        h = motions.front();
        if (motions.size() > 1 && Mismatch(imageGrey, targetGrey, motions[1]) < Mismatch(imageGrey, targetGrey, h))
            h = motions[1];
        cv::Mat registered;
        cv::warpPerspective(image, registered, h, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar::all(0));
        IpexMatToBits(registered, frame);
        return IpexOk;
    });
    return r < 0 ? IpexFailed : r;
}
