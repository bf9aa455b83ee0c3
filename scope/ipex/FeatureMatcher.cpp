/*
 * Finds point pairs between two pictures and warps the first onto the second with them. Match
 * detects, matches both ways and filters; FeatureHomography puts the surviving pairs through a
 * second RANSAC fit, and IpexAlignToReferenceImpl applies the matrix. queryIdx indexes the image's
 * keypoints and trainIdx the reference's, except in the backward lists, where the roles are
 * swapped.
 */
#include "ipex/FeatureMatcher.h"

#include <algorithm>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

// AKAZE's defaults are the parameters wanted: full-size 3-channel MLDB descriptors,
// threshold 0.001, 4 octaves, 4 sublevels, Perona-Malik G2 diffusivity.
FeatureMatcher::FeatureMatcher() : detector(cv::AKAZE::create()) {}

int FeatureMatcher::FilterByRatio(std::vector<std::vector<cv::DMatch>>& lists) const
{
    int removed = 0;
    for (auto& list : lists) {
        // Best and second distances of 60 and 100 give 0.6 and stay; 70 and 100 give 0.7, too
        // ambiguous to trust. A lone neighbour has nothing to be compared with and goes too.
        if (list.size() < 2 || list[0].distance / list[1].distance > ratio) {
            if (!list.empty()) ++removed;
            list.clear();
        }
    }
    return removed;
}

void FeatureMatcher::KeepMutualMatches(const std::vector<std::vector<cv::DMatch>>& forward,
                                       const std::vector<std::vector<cv::DMatch>>& backward,
                                       std::vector<cv::DMatch>& out) const
{
    out.clear();
    for (const auto& f : forward) {
        // Lists emptied by FilterByRatio are skipped here, so a pair must pass the ratio test in
        // both directions.
        if (f.size() < 2) continue;
        for (const auto& b : backward) {
            if (b.size() < 2) continue;
            // Forward 5 to 9 needs a backward 9 to 5: each side's query is the other's train
            // index.
            if (b[0].queryIdx == f[0].trainIdx && b[0].trainIdx == f[0].queryIdx) {
                out.emplace_back(f[0].queryIdx, f[0].trainIdx, -1, f[0].distance);
                break;
            }
        }
    }
}

void FeatureMatcher::FilterByEpipolarRansac(const std::vector<cv::DMatch>& matches,
                                            const std::vector<cv::KeyPoint>& imageKeys,
                                            const std::vector<cv::KeyPoint>& referenceKeys,
                                            std::vector<cv::DMatch>& out) const
{
    out.clear();
    std::vector<cv::Point2f> p1, p2;
    for (const auto& m : matches) {
        p1.push_back(imageKeys[m.queryIdx].pt);
        p2.push_back(referenceKeys[m.trainIdx].pt);
    }
    // Starts with every match rejected, so if the fit leaves the mask alone, nothing passes.
    std::vector<uchar> inliers(p1.size(), 0);
    cv::findFundamentalMat(p1, p2, cv::FM_RANSAC, distance, confidence, inliers);
    for (std::size_t i = 0; i < matches.size() && i < inliers.size(); ++i)
        if (inliers[i]) out.push_back(matches[i]);
}

void FeatureMatcher::Match(const cv::Mat& image, const cv::Mat& reference, std::vector<cv::DMatch>& matches,
                           std::vector<cv::KeyPoint>& imageKeys, std::vector<cv::KeyPoint>& referenceKeys) const
{
    cv::Mat d1, d2;
    detector->detectAndCompute(image, cv::noArray(), imageKeys, d1);
    detector->detectAndCompute(reference, cv::noArray(), referenceKeys, d2);
    matches.clear();
    if (d1.empty() || d2.empty()) return;
    // Cross-checking stays off because BFMatcher supports it only for a single neighbour, and the
    // ratio test needs two; KeepMutualMatches does that job afterwards.
    cv::BFMatcher matcher(cv::NORM_HAMMING, false);
    std::vector<std::vector<cv::DMatch>> forward, backward;
    matcher.knnMatch(d1, d2, forward, 2);
    matcher.knnMatch(d2, d1, backward, 2);
    FilterByRatio(forward);
    FilterByRatio(backward);
    std::vector<cv::DMatch> mutual;
    KeepMutualMatches(forward, backward, mutual);
    FilterByEpipolarRansac(mutual, imageKeys, referenceKeys, matches);
}

cv::Mat FeatureHomography(const cv::Mat& image, const cv::Mat& reference, std::size_t* inliers)
{
    FeatureMatcher matcher;
    std::vector<cv::DMatch> matches;
    std::vector<cv::KeyPoint> k1, k2;
    matcher.Match(image, reference, matches, k1, k2);
    std::vector<cv::Point2f> src, dst;
    for (const auto& m : matches) {
        src.push_back(k1[m.queryIdx].pt);
        dst.push_back(k2[m.trainIdx].pt);
    }
    // A homography has eight degrees of freedom and each pair fixes two, so four pairs are the
    // minimum.
    if (src.size() < 4) CV_Error(cv::Error::StsError, "too few feature matches to align");
    std::vector<unsigned char> mask;
    const cv::Mat h = cv::findHomography(src, dst, cv::RANSAC, 1.0, mask);
    if (h.empty()) CV_Error(cv::Error::StsError, "no homography between the images");
    if (inliers) *inliers = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), 1));
    return h;
}

cv::Mat IpexAlignToReferenceImpl(const cv::Mat& image, const cv::Mat& reference)
{
    const cv::Mat h = FeatureHomography(image, reference);
    cv::Mat out;
    // Without WARP_INVERSE_MAP, h is taken as image to reference and inverted internally, which
    // fits the direction FeatureHomography returns.
    cv::warpPerspective(image, out, h, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}
