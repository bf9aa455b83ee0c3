/*
 * Checks the layer between DIB blocks and OpenCV matrices: exceptions turned into status codes,
 * conversion both ways, start-up settings, the OpenCL device list and the refusal of bad headers.
 * Blocks are filled with known bytes, so expected pixels and sizes can be worked out by hand. New
 * images come from the allocator a HookScope puts in place for one test, and the tests release
 * them with free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "IpexTestUtil.h"

using namespace ipextest;

// Running out of memory, reported by OpenCV or by bad_alloc, becomes -2. Anything else thrown
// here, even a plain int, becomes -1, and a returned value such as 3 passes through. The pointer
// form returns null and stores the code in the status.
TEST(IpexGuard, MapsExceptionsToStatus)
{
    EXPECT_EQ(IpexGuard([]() -> IpexResult { CV_Error(cv::Error::StsNoMem, "x"); }), -2);
    EXPECT_EQ(IpexGuard([]() -> IpexResult { CV_Error(cv::Error::StsNotImplemented, "x"); }), -1);
    EXPECT_EQ(IpexGuard([]() -> IpexResult { CV_Error(cv::Error::StsBadArg, "x"); }), -1);
    EXPECT_EQ(IpexGuard([]() -> IpexResult { throw std::bad_alloc(); }), -2);
    EXPECT_EQ(IpexGuard([]() -> IpexResult { throw std::runtime_error("x"); }), -1);
    EXPECT_EQ(IpexGuard([]() -> IpexResult { throw 7; }), -1);
    EXPECT_EQ(IpexGuard([]() -> IpexResult { return 3; }), 3);

    IpexResult status = 0;
    int dummy = 0;
    EXPECT_EQ(IpexGuardPtr([&]() -> int* { CV_Error(cv::Error::StsNoMem, "x"); }, &status), nullptr);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(IpexGuardPtr([&]() -> int* { throw std::logic_error("x"); }, &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(IpexGuardPtr([&]() -> int* { return &dummy; }), &dummy);
}

TEST(IpexBridge, MatToDibLayoutAndAcceptedFormats)
{
    static std::size_t lastSize;
    lastSize = 0;
    HookScope hook(+[](std::size_t n) -> void* {
        lastSize = n;
        return std::malloc(n);
    });
    cv::Mat m(3, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    BITMAPINFOHEADER ref{};
    ref.biXPelsPerMeter = 1234;
    ref.biYPelsPerMeter = 5678;
    std::unique_ptr<BITMAPINFOHEADER, FreeDib> dib(IpexMatToDib(m, &ref, 24));
    ASSERT_TRUE(dib);
    // A row of 2 pixels takes 6 bytes, padded to 8. Three rows make 24, and the 40-byte header
    // brings the block to 64.
    EXPECT_EQ(lastSize, 64u);
    EXPECT_EQ(dib->biSizeImage, 24u);
    EXPECT_EQ(dib->biWidth, 2);
    EXPECT_EQ(dib->biHeight, 3);
    EXPECT_EQ(dib->biXPelsPerMeter, 1234);
    EXPECT_EQ(dib->biYPelsPerMeter, 5678);
    EXPECT_TRUE(MatsEqual(IpexDibToMat(dib.get()), m));

    cv::Mat deep(2, 3, CV_16UC3, cv::Scalar(1000, 2000, 3000));
    std::unique_ptr<BITMAPINFOHEADER, FreeDib> d30(IpexMatToDib(deep, nullptr, 30));
    ASSERT_TRUE(d30);
    EXPECT_EQ(d30->biSizeImage, 2u * 20u);
    // 2000 and 3000 lie above 1023, the top of ten bits, and still come back unchanged, so the
    // conversion neither scales nor clips.
    EXPECT_TRUE(MatsEqual(IpexDibToMat(d30.get()), deep));

    // A matrix that does not match the announced pixel format never makes a block.
    EXPECT_EQ(IpexMatToDib(m, nullptr, 48), nullptr);
    EXPECT_EQ(IpexMatToDib(m, nullptr, 8), nullptr);
    EXPECT_EQ(IpexMatToDib(m, nullptr, 32), nullptr);
    EXPECT_EQ(IpexMatToDib(deep, nullptr, 24), nullptr);
    EXPECT_EQ(IpexMatToDib(cv::Mat(3, 2, CV_8UC1), nullptr, 24), nullptr);
    EXPECT_EQ(IpexMatToDib(cv::Mat(), nullptr, 24), nullptr);
}

// A HookScope without a function makes every allocation fail, and both calls must then return
// null. MakeDib uses calloc directly, so the source image can still be made.
TEST(IpexBridge, NoHookMeansNoImage)
{
    HookScope hook(nullptr);
    EXPECT_EQ(IpexMatToDib(cv::Mat(3, 2, CV_8UC3), nullptr, 24), nullptr);
    PackedDib src = MakeDib(3, 2, 24);
    IpexResult status = 0;
    EXPECT_EQ(IpexDecolor(src, &status), nullptr);
    std::free(src);
}

TEST(IpexBridge, DibToMatFormats)
{
    EXPECT_TRUE(IpexDibToMat(nullptr).empty());

    PackedDib d32 = MakeDib(2, 1, 32);
    BYTE* p = DibPixels(d32);
    const BYTE px[8] = {1, 2, 3, 99, 4, 5, 6, 98};
    std::memcpy(p, px, 8);
    cv::Mat m32 = IpexDibToMat(d32);
    ASSERT_EQ(m32.type(), CV_8UC3);
    EXPECT_EQ(m32.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(m32.at<cv::Vec3b>(0, 1), cv::Vec3b(4, 5, 6));
    std::free(d32);

    // 1-bit: leftmost pixel in the top bit; table entries 0 and 1.
    PackedDib d1 = MakeDib(9, 1, 1);
    DibColorTable(d1)[0] = RGBQUAD{10, 20, 30, 0};
    DibColorTable(d1)[1] = RGBQUAD{40, 50, 60, 0};
    // 0x81 is 1000 0001, so pixels 0 and 7 take entry 1. The ninth pixel is the top bit of the
    // next byte, 0x80.
    DibPixels(d1)[0] = 0x81;
    DibPixels(d1)[1] = 0x80;
    cv::Mat m1 = IpexDibToMat(d1);
    EXPECT_EQ(m1.at<cv::Vec3b>(0, 0), cv::Vec3b(40, 50, 60));
    EXPECT_EQ(m1.at<cv::Vec3b>(0, 1), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(m1.at<cv::Vec3b>(0, 7), cv::Vec3b(40, 50, 60));
    EXPECT_EQ(m1.at<cv::Vec3b>(0, 8), cv::Vec3b(40, 50, 60));
    std::free(d1);

    PackedDib d4 = MakeDib(3, 1, 4);
    DibColorTable(d4)[2] = RGBQUAD{7, 8, 9, 0};
    DibColorTable(d4)[15] = RGBQUAD{1, 1, 2, 0};
    // The high half of a byte is the left pixel: 0x2F holds indexes 2 and 15, and 0x20 holds 2 for
    // the third pixel.
    DibPixels(d4)[0] = 0x2F;
    DibPixels(d4)[1] = 0x20;
    cv::Mat m4 = IpexDibToMat(d4);
    EXPECT_EQ(m4.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 8, 9));
    EXPECT_EQ(m4.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 1, 2));
    EXPECT_EQ(m4.at<cv::Vec3b>(0, 2), cv::Vec3b(7, 8, 9));
    std::free(d4);

    // An 8-bit image with a 16-entry table: pixels start 64 bytes behind the header, and
    // an index the table does not hold reads as black.
    PackedDib d8 = MakeDib(2, 1, 8, 16);
    DibColorTable(d8)[5] = RGBQUAD{11, 12, 13, 0};
    DibPixels(d8)[0] = 5;
    DibPixels(d8)[1] = 200;
    cv::Mat m8 = IpexDibToMat(d8);
    EXPECT_EQ(m8.at<cv::Vec3b>(0, 0), cv::Vec3b(11, 12, 13));
    EXPECT_EQ(m8.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 0));
    std::free(d8);
}

TEST(IpexBridge, BitsGrayAndDeepScaling)
{
    const BYTE bits[2 * 8] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    cv::Mat m = IpexBitsToMat(bits, 2, 2);
    EXPECT_EQ(m.at<cv::Vec3b>(1, 1), cv::Vec3b(10, 11, 12));
    EXPECT_TRUE(IpexBitsToMat(nullptr, 2, 2).empty());
    // Zeroed first, so the row padding matches whether or not the copy writes it.
    BYTE back[16] = {};
    IpexMatToBits(m, back);
    EXPECT_EQ(std::memcmp(back, bits, 16), 0);

    PackedDib d48 = MakeDib(2, 1, 48);
    auto* w = reinterpret_cast<std::uint16_t*>(DibPixels(d48));
    w[0] = 100;
    w[1] = 200;
    w[2] = 300;
    w[3] = 65535;
    // Grey is the first channel alone, not a weighted mix: (100, 200, 300) gives 100.
    cv::Mat g = IpexDibToGray16(d48);
    ASSERT_EQ(g.type(), CV_16UC1);
    EXPECT_EQ(g.at<std::uint16_t>(0, 0), 100);
    EXPECT_EQ(g.at<std::uint16_t>(0, 1), 65535);
    std::free(d48);

    cv::Mat in(1, 1, CV_16UC3, cv::Scalar(1024, 512, 0));
    cv::Mat same = IpexDeepToFloat(in, 24);
    // At 24 bits nothing is scaled, and the equal pointers show that the pixels are shared, not
    // copied.
    EXPECT_EQ(same.data, in.data);
    cv::Mat f48 = IpexDeepToFloat(in, 48);
    cv::Mat f30 = IpexDeepToFloat(in, 30);
    // The divisor follows the bits per channel: 1024 becomes 1024 / 65536 at 48 bits but 1024 /
    // 1024 = 1 at 30.
    EXPECT_FLOAT_EQ(f48.at<cv::Vec3f>(0, 0)[0], 1024.0f / 65536.0f);
    EXPECT_FLOAT_EQ(f30.at<cv::Vec3f>(0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(f30.at<cv::Vec3f>(0, 0)[1], 0.5f);
    EXPECT_TRUE(MatsEqual(IpexFloatToDeep(f30, 30), in));
}

TEST(IpexStartup, SetsDeviceOnlyForNonEmptyText)
{
    const char* before = std::getenv("OPENCV_OPENCL_DEVICE");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string saved = before ? before : "";
    setenv("OPENCV_OPENCL_DEVICE", "disabled", 1);
    IpexStartup("", false);
    EXPECT_STREQ(std::getenv("OPENCV_OPENCL_DEVICE"), "disabled");
    EXPECT_FALSE(IpexOpenClEnabled);
    EXPECT_FALSE(IpexOpenClAvailable());
    IpexStartup(nullptr, false);
    EXPECT_STREQ(std::getenv("OPENCV_OPENCL_DEVICE"), "disabled");
    IpexStartup(":GPU:Some Card", false);
    EXPECT_STREQ(std::getenv("OPENCV_OPENCL_DEVICE"), ":GPU:Some Card");
    if (before)
        setenv("OPENCV_OPENCL_DEVICE", saved.c_str(), 1);
    else
        unsetenv("OPENCV_OPENCL_DEVICE");
}

// Types 4, 0x10004 and 0x20004 stay, in input order. 0x30004 is dropped although it has the same
// low bits, so testing the bit for 4 would not be enough.
TEST(IpexOpenCl, DeviceListKeepsGpuTypesOnly)
{
    std::vector<IpexOpenClCandidate> devices = {{"cpu", 2},    {"gpu", 4},        {"accel", 8}, {"discrete", 0x10004},
                                                {"", 0x20004}, {"other", 0x30004}};
    IpexOpenClDevice* list = IpexBuildOpenClDeviceList(devices);
    ASSERT_NE(list, nullptr);
    const char* names[] = {"gpu", "discrete", ""};
    const char* selectors[] = {":GPU:gpu", ":GPU:discrete", ":GPU:"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(list[i].name, names[i]);
        EXPECT_STREQ(list[i].selector, selectors[i]);
    }
    // A null name ends the list. The device with an empty name is still an entry, so a loop must
    // test the pointer, not the text. The caller frees both strings and then the array.
    EXPECT_EQ(list[3].name, nullptr);
    EXPECT_EQ(list[3].selector, nullptr);
    for (int i = 0; list[i].name; ++i) {
        std::free(list[i].name);
        std::free(list[i].selector);
    }
    std::free(list);

    EXPECT_EQ(IpexBuildOpenClDeviceList({{"cpu", 2}}), nullptr);
    EXPECT_EQ(IpexBuildOpenClDeviceList({}), nullptr);
    // This machine has CPU OpenCL at most.
    EXPECT_EQ(IpexOpenClDevices(), nullptr);
}

// Every in-place entry checks the header before it touches a pixel.
TEST(IpexFrame, BadHeaderWritesNothing)
{
    struct Bad {
        const char* what;
        BITMAPINFOHEADER h;
    };
    const Bad cases[] = {
        {"biSize 12", {12, 8, 8, 1, 24, 0, 0, 0, 0, 0, 0}},
        {"width 0", {40, 0, 8, 1, 24, 0, 0, 0, 0, 0, 0}},
        {"top-down", {40, 8, -8, 1, 24, 0, 0, 0, 0, 0, 0}},
        {"bit count 16", {40, 8, 8, 1, 16, 0, 0, 0, 0, 0, 0}},
    };
    HookScope hook;
    for (const Bad& c : cases) {
        // Such an image would end at 40 + 8 * 24 = 232 bytes, so a write to its pixels would land
        // well inside the 4096 and show in the comparison.
        std::vector<BYTE> block(4096, 0x5A);
        std::memcpy(block.data(), &c.h, sizeof c.h);
        const std::vector<BYTE> before = block;
        auto* dib = reinterpret_cast<PackedDib>(block.data());
        EXPECT_EQ(IpexNlMeansDenoise(dib, 3, 10, 10, 7), -1) << c.what;
        EXPECT_EQ(IpexBm3dDenoise(dib, 4, 10, 8), -1) << c.what;
        EXPECT_EQ(IpexResize(dib, dib), -1) << c.what;
        EXPECT_TRUE(IpexDibToMat(dib).empty()) << c.what;
        EXPECT_TRUE(IpexWrapDib(dib).empty()) << c.what;
        EXPECT_EQ(block, before) << c.what;
    }
}
