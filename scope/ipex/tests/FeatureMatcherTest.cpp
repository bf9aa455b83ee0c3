/*
 * Tests feature matching and the alignment built on it. The filters are checked on hand-made match
 * lists, the alignment on a generated texture against itself and against a shifted copy, and on
 * flat pictures where no alignment can be found.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "IpexTestUtil.h"
#include "ipex/FeatureMatcher.h"

namespace {

cv::Mat AlignTexture(int w, int h)
{
    // Blurred noise gives texture everywhere, the normalising restores the contrast that the blur
    // took away, and the discs add distinct shapes to match.
    cv::Mat noise(h, w, CV_8UC3), tex;
    cv::RNG(21).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, tex, cv::Size(0, 0), 2.0);
    cv::normalize(tex, tex, 0, 255, cv::NORM_MINMAX);
    cv::RNG rng(22);
    for (int i = 0; i < 40; ++i)
        cv::circle(tex, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), rng.uniform(3, 12),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), -1);
    return tex;
}

} // namespace

TEST(FeatureMatcher, FiltersByRatioAndSymmetry)
{
    FeatureMatcher m;
    std::vector<std::vector<cv::DMatch>> lists = {
        {cv::DMatch(0, 5, 13.0f), cv::DMatch(0, 6, 20.0f)}, // 0.65: kept
        {cv::DMatch(1, 5, 14.0f), cv::DMatch(1, 6, 20.0f)}, // 0.7: dropped
        {cv::DMatch(2, 7, 0.0f)},                           // one entry: dropped
    };
    // A list that fails is emptied and not removed, so the index of a list still tells which query
    // it belongs to.
    m.FilterByRatio(lists);
    EXPECT_EQ(lists[0].size(), 2u);
    EXPECT_TRUE(lists[1].empty());
    EXPECT_TRUE(lists[2].empty());

    const std::vector<std::vector<cv::DMatch>> forward = {{cv::DMatch(0, 5, 1.0f), cv::DMatch(0, 6, 9.0f)},
                                                          {cv::DMatch(1, 2, 1.0f), cv::DMatch(1, 3, 9.0f)}};
    const std::vector<std::vector<cv::DMatch>> backward = {{cv::DMatch(5, 0, 1.0f), cv::DMatch(5, 1, 9.0f)},
                                                           {cv::DMatch(2, 4, 1.0f), cv::DMatch(2, 1, 9.0f)}};
    // A match survives only if each side names the other first. 0 and 5 do; 1 names 2, but 2 names
    // 4 first and 1 only second.
    std::vector<cv::DMatch> mutual;
    m.KeepMutualMatches(forward, backward, mutual);
    ASSERT_EQ(mutual.size(), 1u); // 1 -> 2 is best one way only
    EXPECT_EQ(mutual[0].queryIdx, 0);
    EXPECT_EQ(mutual[0].trainIdx, 5);
    EXPECT_EQ(mutual[0].imgIdx, -1);
}

TEST(FeatureMatcher, AlignsSelfAndShiftedImage)
{
    const cv::Mat ref = AlignTexture(240, 200);
    const cv::Mat self = IpexAlignToReferenceImpl(ref, ref);
    // A border of 2 pixels is left out, where interpolation can mix in what lies outside the
    // picture.
    EXPECT_LE(ipextest::MaxAbsDiff(self(cv::Rect(2, 2, 236, 196)), ref(cv::Rect(2, 2, 236, 196))), 2.0);

    // The image shows the scene moved by (7, 3); aligned back, it matches the reference
    // on the overlap.
    cv::Mat shifted(ref.size(), ref.type(), cv::Scalar::all(0));
    ref(cv::Rect(0, 0, 233, 197)).copyTo(shifted(cv::Rect(7, 3, 233, 197)));
    const cv::Mat aligned = IpexAlignToReferenceImpl(shifted, ref);
    // The reference is covered up to x = 232 and y = 196; this rectangle ends at 228 and 193 and
    // so keeps clear of the edge.
    const cv::Rect overlap(4, 4, 225, 190);
    // Within 1 px: every aligned pixel lies between the reference's values one pixel around.
    cv::Mat lo, hi;
    // An empty kernel means 3 x 3, so lo and hi hold the least and greatest value around each
    // pixel. The check below adds 2 levels for rounding.
    cv::erode(ref, lo, cv::Mat());
    cv::dilate(ref, hi, cv::Mat());
    int outside = 0;
    for (int y = overlap.y; y < overlap.br().y; ++y)
        for (int x = overlap.x; x < overlap.br().x; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = aligned.at<cv::Vec3b>(y, x)[c];
                if (v < lo.at<cv::Vec3b>(y, x)[c] - 2 || v > hi.at<cv::Vec3b>(y, x)[c] + 2) ++outside;
            }
    EXPECT_EQ(outside, 0);
    // Uncovered areas are black.
    EXPECT_EQ(aligned.at<cv::Vec3b>(199, 239), cv::Vec3b(0, 0, 0));
}

TEST(FeatureMatcher, UniformImageThrows)
{
    const cv::Mat uniform(120, 120, CV_8UC3, cv::Scalar(80, 80, 80));
    // A flat picture offers no features to match. The first call has one on the source side only,
    // the second on both sides.
    EXPECT_THROW(IpexAlignToReferenceImpl(uniform, AlignTexture(120, 120)), cv::Exception);
    EXPECT_THROW(IpexAlignToReferenceImpl(uniform, uniform), cv::Exception);
}
