#include <gtest/gtest.h>

#include <vector>

#include "VqTestScene.h"
#include "livestitch/VqBlend.h"

namespace vqblend {

constexpr int kW = 160, kH = 120;

struct Canvas {
    CVqBlend blend{kW, kH, 4 * kW, 4 * kH, 2 * kW, 2 * kH, nullptr, nullptr};
};

cv::Mat Frame(unsigned seed) { return vqtest::Scene(kW, kH, seed); }

double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

TEST(VqBlend, EmptyCanvasIsACheckerboardWithNoContent)
{
    Canvas c;
    EXPECT_EQ(c.blend.Canvas().at<cv::Vec3b>(0, 0), cv::Vec3b(204, 204, 204));
    EXPECT_EQ(c.blend.Canvas().at<cv::Vec3b>(0, 128), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(c.blend.Canvas().at<cv::Vec3b>(128, 128), cv::Vec3b(204, 204, 204));
    EXPECT_EQ(cv::countNonZero(c.blend.Mask()), 0);
}

TEST(VqBlend, FirstFrameAtTheOriginIsPastedAsItIs)
{
    Canvas c;
    int x = 0, y = 0;
    bool far = true, grow = true;
    EXPECT_TRUE(c.blend.Track(x, y, far, grow));
    EXPECT_EQ(cv::Point(x, y), cv::Point(2 * kW, 2 * kH));
    EXPECT_FALSE(far);
    EXPECT_FALSE(grow);
    const cv::Mat f = Frame(1);
    ASSERT_TRUE(c.blend.BlendFrame(f, x, y));
    EXPECT_EQ(MaxDiff(c.blend.Canvas()(cv::Rect(x, y, kW, kH)), f), 0);
    EXPECT_EQ(cv::countNonZero(c.blend.Mask()), kW * kH);
}

TEST(VqBlend, FrameTouchingTheCanvasEdgeIsNotBlended)
{
    Canvas c;
    int x = kW, y = 0;
    bool far, grow;
    c.blend.Track(x, y, far, grow); // x + W = canvas width
    EXPECT_EQ(x + kW, c.blend.CanvasWidth());
    EXPECT_FALSE(grow);
    const cv::Mat before = c.blend.Canvas().clone();
    EXPECT_FALSE(c.blend.BlendFrame(Frame(2), x, y));
    EXPECT_EQ(MaxDiff(before, c.blend.Canvas()), 0);
}

TEST(VqBlend, MovingLeftPastTheEdgeGrowsOnTheLeft)
{
    Canvas c;
    int x = 0, y = 0;
    bool far, grow;
    c.blend.Track(x, y, far, grow);
    const cv::Mat f = Frame(3);
    ASSERT_TRUE(c.blend.BlendFrame(f, x, y));

    x = -2 * kW - 10;
    y = 0;
    c.blend.Track(x, y, far, grow);
    EXPECT_TRUE(grow);
    const cv::Vec4i box = c.blend.ContentBox();
    c.blend.Grow(x, y);
    EXPECT_EQ(c.blend.CanvasWidth(), 8 * kW);
    EXPECT_EQ(c.blend.CanvasHeight(), 4 * kH);
    EXPECT_EQ(c.blend.Offset(), cv::Point(4 * kW, 0));
    EXPECT_EQ(c.blend.ContentBox(), box);
    EXPECT_EQ(x, -10 + 4 * kW);
    // The first frame's pixels moved with the canvas, and so did its mask.
    EXPECT_EQ(MaxDiff(c.blend.Canvas()(cv::Rect(6 * kW, 2 * kH, kW, kH)), f), 0);
    EXPECT_EQ(cv::countNonZero(c.blend.Mask()(cv::Rect(6 * kW, 2 * kH, kW, kH))), kW * kH);
}

TEST(VqBlend, TwelveFastJobsLeaveTheLastEleven)
{
    Canvas c;
    const cv::Mat f = Frame(4);
    for (int i = 0; i < 12; ++i) c.blend.Enqueue(f, 10 + i * kW / 5, 10);
    const std::deque<cv::Point> queued = c.blend.QueuedPositions();
    ASSERT_EQ(queued.size(), 11u);
    EXPECT_EQ(queued.front().x, 10 + kW / 5);
    EXPECT_EQ(queued.back().x, 10 + 11 * kW / 5);
    // A job as near as a tenth of a frame to the last is skipped.
    CVqBlend d(kW, kH, 4 * kW, 4 * kH, 2 * kW, 2 * kH, nullptr, nullptr);
    d.Enqueue(f, 100, 100);
    d.Enqueue(f, 100 + kW / 10, 100 - kH / 10);
    EXPECT_EQ(d.QueuedJobs(), 1u);
    d.lastBlendFailed = true; // after a failed blend the next one is taken however near
    d.Enqueue(f, 101, 100);
    EXPECT_EQ(d.QueuedJobs(), 2u);
    EXPECT_FALSE(d.lastBlendFailed);
}

TEST(VqBlend, FullyCoveredRegionKeepsARingOfOldContent)
{
    Canvas c;
    const cv::Mat old(kH, kW, CV_8UC3, cv::Scalar(40, 60, 80));
    const cv::Mat fresh(kH, kW, CV_8UC3, cv::Scalar(200, 180, 160));
    const cv::Mat full(kH, kW, CV_8UC1, cv::Scalar(255));
    bool touches = true;
    int k = 0;
    c.blend.SeamLevels(full, 0, touches, k);
    EXPECT_FALSE(touches);
    ASSERT_GE(k, 8);
    const cv::Mat out = c.blend.Blend(old.clone(), fresh, full.clone());
    // Old content at the border, the new frame in the middle.
    EXPECT_LE(cv::norm(out.at<cv::Vec3b>(1, kW / 2), cv::Vec3b(40, 60, 80), cv::NORM_INF), 6);
    EXPECT_LE(cv::norm(out.at<cv::Vec3b>(kH / 2, 1), cv::Vec3b(40, 60, 80), cv::NORM_INF), 6);
    EXPECT_LE(cv::norm(out.at<cv::Vec3b>(kH / 2, kW / 2), cv::Vec3b(200, 180, 160), cv::NORM_INF), 3);
    // The ring ends near k / 2 from the border: just inside it the frame dominates.
    const cv::Vec3b inside = out.at<cv::Vec3b>(kH / 2, k / 2 + k / 4);
    EXPECT_GT(inside[0], 120);
}

TEST(VqBlend, SeamOnTheBorderBlendsAtLeastOneLevel)
{
    Canvas c;
    // Content on the left half only: the seam crosses the top and bottom rows.
    cv::Mat mask = cv::Mat::zeros(kH, kW, CV_8UC1);
    mask(cv::Rect(0, 0, kW / 2, kH)).setTo(255);
    bool touches = false;
    int k = 0;
    const int n = c.blend.SeamLevels(mask, 0, touches, k);
    EXPECT_TRUE(touches);
    EXPECT_GE(n, 1);
    EXPECT_EQ(k, 1 << (n + 2));
    // Content a single pixel in from the border all round.
    cv::Mat ring = cv::Mat::zeros(kH, kW, CV_8UC1);
    ring(cv::Rect(1, 1, kW - 2, kH - 2)).setTo(255);
    EXPECT_GE(c.blend.SeamLevels(ring, 0, touches, k), 1);
    EXPECT_GE(k, 1);
    // A blend over it stays in range and keeps the frame where there was no content.
    const cv::Mat old(kH, kW, CV_8UC3, cv::Scalar(40, 60, 80));
    const cv::Mat fresh(kH, kW, CV_8UC3, cv::Scalar(200, 180, 160));
    const cv::Mat out = c.blend.Blend(old.clone(), fresh, mask.clone());
    EXPECT_LE(cv::norm(out.at<cv::Vec3b>(kH / 2, kW - 2), cv::Vec3b(200, 180, 160), cv::NORM_INF), 3);
}

TEST(VqBlend, GrowthWhileABlendIsInHandAndJobsWaitKeepsEveryPatchInPlace)
{
    Canvas c;
    const cv::Mat f = Frame(5);
    int x = 0, y = 0;
    bool far, grow;
    c.blend.Track(x, y, far, grow);
    c.blend.Enqueue(f, x, y);
    c.blend.Enqueue(f, x, y + kH / 2);

    // A blend has read its region when the canvas grows on the left and at the bottom.
    cv::Mat region, mask;
    int bx = x, by = y;
    cv::Point readOffset;
    ASSERT_TRUE(c.blend.AccessRegion(region, mask, bx, by, false, readOffset));
    int gx = -5, gy = -5;
    c.blend.Grow(gx, gy);
    ASSERT_EQ(c.blend.Offset(), cv::Point(4 * kW, 4 * kH));
    // Region access refuses while growing.
    c.blend.growing = true;
    cv::Mat r2, m2;
    int ax = x, ay = y;
    cv::Point o2;
    EXPECT_FALSE(c.blend.AccessRegion(r2, m2, ax, ay, false, o2));
    c.blend.growing = false;

    // The write-back lands where the read content lies now.
    f.copyTo(region);
    mask.setTo(255);
    ASSERT_TRUE(c.blend.AccessRegion(region, mask, bx, by, true, readOffset));
    EXPECT_EQ(cv::Point(bx, by), cv::Point(x + 4 * kW, y + 4 * kH));
    EXPECT_EQ(MaxDiff(c.blend.Canvas()(cv::Rect(x + 4 * kW, y + 4 * kH, kW, kH)), f), 0);

    // The queued jobs moved with the canvas.
    const std::deque<cv::Point> queued = c.blend.QueuedPositions();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0], cv::Point(x + 4 * kW, y + 4 * kH));
    EXPECT_EQ(queued[1], cv::Point(x + 4 * kW, y + kH / 2 + 4 * kH));
}

TEST(VqBlend, BlendThreadBlendsQueuedJobsAtTheirGrownPlaces)
{
    struct Owner {
        static void Relay(CVqProcessor*, int) {}
    };
    CVqBlend blend(kW, kH, 4 * kW, 4 * kH, 2 * kW, 2 * kH, nullptr, &Owner::Relay);
    const cv::Mat f = Frame(6);
    int x = 0, y = 0;
    bool far, grow;
    blend.Track(x, y, far, grow);
    blend.Enqueue(f, x, y);
    int gx = -1, gy = 0;
    blend.Grow(gx, gy);
    blend.StartBlendThread();
    for (int guard = 0; guard < 2000 && blend.QueuedJobs() > 0; ++guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    blend.StopBlendThread();
    EXPECT_EQ(MaxDiff(blend.Canvas()(cv::Rect(x + 4 * kW, y, kW, kH)), f), 0);
}

TEST(VqBlend, CropBoxReachingPastTheCanvasIsClipped)
{
    Canvas c;
    int x = 0, y = 0;
    bool far, grow;
    c.blend.Track(x, y, far, grow);
    x = -3 * kW; // never grown: the content box now reaches past the left edge
    y = 0;
    c.blend.Track(x, y, far, grow);
    const cv::Rect box = c.blend.ResultRect(true);
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.x + box.width, 3 * kW);
    EXPECT_EQ(c.blend.ResultRect(false), cv::Rect(0, 0, 4 * kW, 4 * kH));
}

TEST(VqBlend, RenderCanvasCopiesARectangleIntoPaddedRows)
{
    Canvas c;
    int x = 0, y = 0;
    bool far, grow;
    c.blend.Track(x, y, far, grow);
    const cv::Mat f = Frame(7);
    ASSERT_TRUE(c.blend.BlendFrame(f, x, y));
    const int w = kW - 3, h = kH - 1; // rows of w * 3 bytes padded to 4
    const std::size_t stride = static_cast<std::size_t>((w * 24 + 31) / 32) * 4;
    std::vector<std::uint8_t> dst(stride * h, 0);
    ASSERT_TRUE(c.blend.RenderCanvas(dst.data(), w, h, x, y, w, h));
    EXPECT_EQ(MaxDiff(cv::Mat(h, w, CV_8UC3, dst.data(), stride), f(cv::Rect(0, 0, w, h))), 0);
    c.blend.growing = true;
    EXPECT_FALSE(c.blend.RenderCanvas(dst.data(), w, h, x, y, w, h));
}

} // namespace vqblend
