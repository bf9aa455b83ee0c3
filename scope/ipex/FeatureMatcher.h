// Feature alignment: registers an image onto a reference of the same scene through
// binary local features, robust matching and a homography.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

class FeatureMatcher {
public:
    FeatureMatcher();

    // Keypoints and descriptors of both images, two-way 2-NN matching, then the ratio,
    // symmetry and epipolar filters in that order.
    void Match(const cv::Mat& image, const cv::Mat& reference, std::vector<cv::DMatch>& matches,
               std::vector<cv::KeyPoint>& imageKeys, std::vector<cv::KeyPoint>& referenceKeys) const;
    // Empties every list with fewer than two entries or a best/second ratio above
    // `ratio` (single precision; equal is kept). Returns the number of emptied lists.
    int FilterByRatio(std::vector<std::vector<cv::DMatch>>& lists) const;
    // Matches whose best neighbour points back at them from the other direction.
    void KeepMutualMatches(const std::vector<std::vector<cv::DMatch>>& forward,
                           const std::vector<std::vector<cv::DMatch>>& backward, std::vector<cv::DMatch>& out) const;
    // Inliers of a RANSAC fundamental matrix.
    void FilterByEpipolarRansac(const std::vector<cv::DMatch>& matches, const std::vector<cv::KeyPoint>& imageKeys,
                                const std::vector<cv::KeyPoint>& referenceKeys, std::vector<cv::DMatch>& out) const;

    cv::Ptr<cv::Feature2D> detector;
    float ratio = 0.65f;
    double distance = 1.0;
    double confidence = 0.98;
};

// The homography (image -> reference) fitted to the matched features (RANSAC, 1 pixel), and
// how many matches agree with it. Failures, too few matches included, throw cv::Exception.
cv::Mat FeatureHomography(const cv::Mat& image, const cv::Mat& reference, std::size_t* inliers = nullptr);
// The image warped into the reference's geometry (8-bit three-channel, same size; black
// where nothing maps). Failures, too few matches included, throw cv::Exception.
cv::Mat IpexAlignToReferenceImpl(const cv::Mat& image, const cv::Mat& reference);
