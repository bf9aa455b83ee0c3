#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "compose/LocalFuser.h"

#include "LiveEdfTestUtil.h"

using namespace liveedftest;

namespace {

// The fused picture of a frame whose every region is sharp: the collapse of its own pyramids.
cv::Mat SharpCollapse(const cv::Mat& image)
{
    cv::Mat c[3], out[3];
    cv::split(image, c);
    for (int k = 0; k < 3; ++k) {
        std::vector<cv::Mat> levels;
        CPyrFuser::BuildPyramid(c[k], levels);
        CPyrFuser::Collapse(levels, out[k]);
    }
    cv::Mat merged;
    cv::merge(out, 3, merged);
    return merged;
}

} // namespace

TEST(LocalFuser, PyramidStopsAtThirtyTwoPixels)
{
    struct Case {
        int w, h;
        std::vector<int> widths;
    } cases[] = {{40, 40, {40, 20}}, {100, 32, {100}}, {32, 100, {32}}, {200, 100, {200, 100, 50}}};
    for (const Case& c : cases) {
        std::vector<cv::Mat> levels;
        CPyrFuser::BuildPyramid(cv::Mat(c.h, c.w, CV_8U, cv::Scalar(7)), levels);
        ASSERT_EQ(levels.size(), c.widths.size()) << c.w << "x" << c.h;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].cols, c.widths[i]);
            EXPECT_EQ(levels[i].type(), CV_32F);
        }
        // A flat image has no detail: the residual holds the level 7 / 255.
        EXPECT_NEAR(levels.back().at<float>(0, 0), 7.0f / 255.0f, 1e-6);
        if (levels.size() > 1) {
            EXPECT_NEAR(cv::norm(levels[0], cv::NORM_INF), 0.0, 1e-6);
        }
    }
}

TEST(LocalFuser, CollapseLiftsDetailAndDampsLaterPasses)
{
    // Constant levels, so every pyrUp is the same constant and the weights show directly.
    const float d0 = 0.05f, d1 = 0.04f, residual = 0.3f;
    std::vector<cv::Mat> two = {cv::Mat(40, 40, CV_32F, cv::Scalar(d0)), cv::Mat(20, 20, CV_32F, cv::Scalar(residual))};
    cv::Mat out;
    CPyrFuser::Collapse(two, out);
    // n = 2, i = 1 is the first pass: wu 1, wd 1.25 - 0.25 / 2.
    EXPECT_EQ(out.at<std::uint8_t>(10, 10), cv::saturate_cast<std::uint8_t>((residual + d0 * 1.125f) * 255.0f));

    std::vector<cv::Mat> three = {cv::Mat(80, 80, CV_32F, cv::Scalar(d0)), cv::Mat(40, 40, CV_32F, cv::Scalar(d1)),
                                  cv::Mat(20, 20, CV_32F, cv::Scalar(residual))};
    CPyrFuser::Collapse(three, out);
    const float f = 0.0500000119f;
    float cur = residual + d1 * (1.25f - 0.5f / 3.0f);
    cur = cur * (1.0f - f / 9.0f) + d0 * (1.25f - 0.25f / 3.0f);
    EXPECT_EQ(out.at<std::uint8_t>(40, 40), cv::saturate_cast<std::uint8_t>(cur * 255.0f));
    // Residual above 1 saturates.
    std::vector<cv::Mat> bright = {cv::Mat(10, 10, CV_32F, cv::Scalar(1.5f))};
    CPyrFuser::Collapse(bright, out);
    EXPECT_EQ(out.at<std::uint8_t>(3, 3), 255);
}

TEST(LocalFuser, PyrFuserTypeZeroKeepsItsOwnFrame)
{
    const cv::Mat frame = Texture(96, 80, 3);
    CPyrFuser fuser(0);
    fuser.Init(frame);
    std::vector<cv::Mat> before[3];
    for (int k = 0; k < 3; ++k)
        for (const cv::Mat& m : fuser.pyramids[k]) before[k].push_back(m.clone());
    cv::Mat out;
    ASSERT_TRUE(fuser.Fuse(frame, out));
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(fuser.pyramids[k].size(), before[k].size());
        for (std::size_t i = 0; i < before[k].size(); ++i)
            EXPECT_EQ(cv::norm(fuser.pyramids[k][i], before[k][i], cv::NORM_INF), 0.0) << k << " " << i;
    }
    EXPECT_EQ(cv::norm(out, SharpCollapse(frame), cv::NORM_INF), 0.0);
}

TEST(LocalFuser, FocusStackTakesTheSharpRegionOfEachFrame)
{
    // Two frames of one scene, each sharp on one half: the fused picture is sharp on both.
    const cv::Mat sharp = Texture(192, 128, 11);
    const cv::Mat soft = Blurred(sharp);
    const cv::Mat leftSharp = Halves(sharp, soft), rightSharp = Halves(soft, sharp);
    // Away from the seam between the halves and from the border.
    const cv::Rect areas[] = {cv::Rect(8, 8, 64, 112), cv::Rect(120, 8, 64, 112)};

    for (int type : {0, 1}) {
        CPyrFuser fuser(type);
        fuser.Init(leftSharp);
        cv::Mat out;
        ASSERT_TRUE(fuser.Fuse(rightSharp, out));
        ASSERT_EQ(out.type(), CV_8UC3);
        const cv::Mat ideal = SharpCollapse(sharp);
        for (const cv::Rect& area : areas) {
            const double fused = MeanAbsDiff(out, ideal, area);
            const double blurredError = MeanAbsDiff(SharpCollapse(soft), ideal, area);
            // Type 1 mixes by a weight rather than selecting, so it keeps a little more blur.
            EXPECT_LT(fused, (type == 0 ? 0.25 : 0.4) * blurredError) << "type " << type << " at x " << area.x;
        }
    }

    CStackFuser stack;
    stack.Init(leftSharp);
    cv::Mat out;
    ASSERT_TRUE(stack.Fuse(rightSharp, out));
    for (const cv::Rect& area : areas) {
        const double fused = MeanAbsDiff(out, sharp, area);
        EXPECT_LT(fused, 0.25 * MeanAbsDiff(soft, sharp, area)) << "stack at x " << area.x;
    }
    EXPECT_EQ(cv::norm(stack.state, out, cv::NORM_INF), 0.0);
}

TEST(LocalFuser, StackFuserTakesTheSharperFrameAndMixesFlatAreas)
{
    // Texture: sharp in the frame, blurred in the state; the frame wins nearly everywhere.
    const cv::Mat texture = Texture(256, 192, 5);
    CStackFuser fuser;
    fuser.Init(Blurred(texture));
    cv::Mat out;
    ASSERT_TRUE(fuser.Fuse(texture, out));
    const cv::Rect inner(8, 8, 240, 176);
    EXPECT_LT(MeanAbsDiff(out, texture, inner), 2.0);
    EXPECT_GT(MeanAbsDiff(Blurred(texture), texture, inner), 10.0);

    // Flat in both (no focus anywhere, so K is raised to 1 and the steepness is 0.1): an even
    // mix, rounded per half.
    CStackFuser flat;
    flat.Init(cv::Mat(96, 128, CV_8UC3, cv::Scalar(200, 201, 50)));
    ASSERT_TRUE(flat.Fuse(cv::Mat(96, 128, CV_8UC3, cv::Scalar(100, 100, 7)), out));
    // round(100 x 0.5) + round(200 x 0.5), round(100 x 0.5) + round(201 x 0.5) = 50 + 100 (the
    // half rounds to even), round(3.5) + round(25).
    const cv::Vec3b expected(150, 150, 29);
    for (const cv::Point p : {cv::Point(0, 0), cv::Point(64, 48), cv::Point(127, 95)})
        EXPECT_EQ(out.at<cv::Vec3b>(p), expected) << p;
}

TEST(LocalFuser, ReferenceLevel)
{
    // An 8 x 8 grid of blocks of 10 x 10 with means rising from lo to hi (plus a rest strip
    // at the right and bottom that must be ignored).
    struct Case {
        int lo, hi, expected;
    } cases[] = {{5, 200, 20}, {30, 200, 30}, {0, 0, 1}, {0, 9, 1}, {0, 50, 5}, {12, 100, 12}};
    for (const Case& c : cases) {
        cv::Mat map(84, 85, CV_16S, cv::Scalar(30000));
        for (int b = 0; b < 64; ++b) {
            const int mean = c.lo + (c.hi - c.lo) * b / 63;
            map(cv::Rect((b % 8) * 10, (b / 8) * 10, 10, 10)).setTo(mean);
        }
        EXPECT_EQ(CStackFuser::ReferenceLevel(map), c.expected) << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(CStackFuser::ReferenceLevel(cv::Mat(5, 40, CV_16S, cv::Scalar(9))), 1);
}

TEST(LocalFuser, FlatAndSmallFramesFuse)
{
    for (cv::Size size : {cv::Size(320, 240), cv::Size(60, 60), cv::Size(7, 5)}) {
        const cv::Mat flat(size, CV_8UC3, cv::Scalar(40, 80, 120));
        CStackFuser stack;
        stack.Init(flat);
        cv::Mat out;
        ASSERT_TRUE(stack.Fuse(flat, out)) << size;
        EXPECT_EQ(cv::norm(out, flat, cv::NORM_INF), 0.0) << size;
        for (int type : {0, 1}) {
            CPyrFuser pyr(type);
            pyr.Init(flat);
            ASSERT_TRUE(pyr.Fuse(flat, out)) << size;
            EXPECT_EQ(out.size(), size);
        }
    }
}

TEST(LocalFuser, RefusesWhatItCannotFuse)
{
    const cv::Mat frame = Texture(64, 48, 1);
    cv::Mat out;
    CPyrFuser other(3);
    other.Init(frame);
    EXPECT_FALSE(other.Fuse(frame, out));
    EXPECT_TRUE(out.empty());
    CPyrFuser pyr(0);
    EXPECT_FALSE(pyr.Fuse(frame, out)) << "not started";
    pyr.Init(frame);
    EXPECT_FALSE(pyr.Fuse(Texture(32, 48, 1), out));
    CStackFuser stack;
    stack.Init(frame);
    EXPECT_FALSE(stack.Fuse(Texture(32, 48, 1), out));
}
