// Runs with OPENCV_OPENCL_DEVICE=:CPU: (see the CMakeLists), so the library takes the
// pocl CPU device and the layer's OpenCL paths really run.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "IpexTestUtil.h"

using namespace ipextest;

TEST(IpexOpenClPocl, PathsMatchHostWithinEightLevels)
{
    IpexStartup("", true);
    ASSERT_TRUE(IpexOpenClAvailable());

    PackedDib d24 = MakeDib(33, 40, 24);
    FillRandom(d24, 51);
    cv::GaussianBlur(Pixels(d24), Pixels(d24), cv::Size(0, 0), 1.5);
    PackedDib bil = MakeDib(33, 40, 24);
    Pixels(d24).copyTo(Pixels(bil));
    PackedDib d8 = MakeDib(33, 40, 8, 16);
    FillRandom(d8, 52);

    // Host results: the same library calls on plain matrices take no OpenCL path.
    cv::Mat host24, host8, hostBil;
    cv::fastNlMeansDenoisingColored(Pixels(d24).clone(), host24, 10.0f, 10.0f, 7, 21);
    cv::fastNlMeansDenoising(Pixels(d8).clone(), host8, 10.0f, 7, 21);
    cv::bilateralFilter(Pixels(bil).clone(), hostBil, 5, 40.0, 20.0);

    EXPECT_EQ(IpexNlMeansDenoise(d24, 7, 10.0f, 10.0f, 21), 0);
    EXPECT_EQ(IpexNlMeansDenoise(d8, 7, 10.0f, 0.0f, 21), 0);
    EXPECT_EQ(IpexBilateralFilter(bil, 5, 20), 0);
    EXPECT_LE(MaxAbsDiff(Pixels(d24), host24), 8.0);
    EXPECT_LE(MaxAbsDiff(Pixels(d8), host8), 8.0);
    EXPECT_LE(MaxAbsDiff(Pixels(bil), hostBil), 8.0);
    for (PackedDib d : {d24, d8, bil}) {
        EXPECT_TRUE(GuardIntact(d));
        std::free(d);
    }
    // pocl offers a CPU device only: no GPU to list.
    EXPECT_EQ(IpexOpenClDevices(), nullptr);
}

TEST(IpexOpenClPocl, FlagOffMeansUnavailable)
{
    IpexStartup("", false);
    EXPECT_FALSE(IpexOpenClAvailable());
}

TEST(IpexOpenClPocl, HdrFuseMatchesHostWithinTwoLevels)
{
    std::vector<PackedDib> images;
    for (int i = 0; i < 3; ++i) {
        PackedDib d = MakeDib(48, 36, 24);
        FillRandom(d, 60 + i, 20 + 60 * i, 90 + 60 * i); // a dark, a middle and a bright exposure
        cv::GaussianBlur(Pixels(d), Pixels(d), cv::Size(0, 0), 1.0);
        images.push_back(d);
    }
    const ConstPackedDib sources[] = {images[0], images[1], images[2]};
    IpexStartup("", false);
    PackedDib host = IpexHdrFuse(sources, 3);
    IpexStartup("", true);
    ASSERT_TRUE(IpexOpenClAvailable());
    PackedDib device = IpexHdrFuse(sources, 3);
    ASSERT_TRUE(host);
    ASSERT_TRUE(device);
    EXPECT_LE(MaxAbsDiff(IpexWrapDib(host), IpexWrapDib(device)), 2.0);
    EXPECT_GT(cv::norm(IpexWrapDib(host), IpexWrapDib(images[0]), cv::NORM_L1), 0.0);
    for (PackedDib d : images) std::free(d);
    std::free(host);
    std::free(device);
    IpexStartup("", false);
}
