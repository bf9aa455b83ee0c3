#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "IpexTestUtil.h"

using namespace ipextest;

namespace {

// 24-bit rows (padded) whose grey levels are 2^bits equally frequent values: exactly
// `bits` bits of entropy.
std::vector<BYTE> EdfFrameOfEntropy(int bits, int width, int height)
{
    const std::size_t stride = DibRowStride(width, 24);
    std::vector<BYTE> frame(stride * height, 0);
    const int levels = 1 << bits;
    int i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++i) {
            const BYTE v = static_cast<BYTE>((i % levels) * (256 / levels));
            BYTE* p = &frame[y * stride + 3 * x];
            p[0] = p[1] = p[2] = v;
        }
    return frame;
}

} // namespace

TEST(IpexEdfReference, PicksFrameNearestMeanEntropy)
{
    // 64 x 32 = 2048 pixels: every level of 32, 64 and 128 levels equally often.
    const auto f5 = EdfFrameOfEntropy(5, 64, 32), f6 = EdfFrameOfEntropy(6, 64, 32), f7 = EdfFrameOfEntropy(7, 64, 32);
    const BYTE* three[] = {f5.data(), f6.data(), f7.data()};
    EXPECT_EQ(IpexEdfReference(three, 3, 64, 32), 1);
    const BYTE* reordered[] = {f7.data(), f5.data(), f6.data()};
    EXPECT_EQ(IpexEdfReference(reordered, 3, 64, 32), 2);
    const BYTE* tie[] = {f5.data(), f7.data()};
    EXPECT_EQ(IpexEdfReference(tie, 2, 64, 32), 0);
    EXPECT_EQ(IpexEdfReference(three, 1, 64, 32), 0);
    EXPECT_EQ(IpexEdfReference(nullptr, 0, 64, 32), 0);
    EXPECT_EQ(IpexEdfReferenceImpl(three, 3, 64, 32), 1);

    // Bad input from callers gives -1, never a crash.
    EXPECT_EQ(IpexEdfReference(nullptr, 3, 64, 32), -1);
    EXPECT_EQ(IpexEdfReference(three, 3, 0, 32), -1);
    EXPECT_EQ(IpexEdfReference(three, 3, 64, -1), -1);
    const BYTE* withNull[] = {f5.data(), nullptr};
    EXPECT_EQ(IpexEdfReference(withNull, 2, 64, 32), -1);
    // The body lets the library's error through; the entry turns it into -1.
    EXPECT_THROW(IpexEdfReferenceImpl(withNull, 2, 64, 32), cv::Exception);
}

TEST(IpexResize, InterpolationByPixelCountAndBitCounts)
{
    PackedDib src = MakeDib(100, 100, 24);
    FillRandom(src, 1);
    struct Case {
        int w, h, interp;
    };
    for (const Case& c : {Case{100, 100, cv::INTER_AREA}, Case{101, 100, cv::INTER_CUBIC}, Case{37, 51, cv::INTER_AREA},
                          Case{50, 201, cv::INTER_CUBIC}}) {
        PackedDib dst = MakeDib(c.w, c.h, 24);
        EXPECT_EQ(IpexResize(src, dst), 0);
        cv::Mat expected;
        cv::resize(Pixels(src), expected, cv::Size(c.w, c.h), 0, 0, c.interp);
        EXPECT_TRUE(MatsEqual(Pixels(dst), expected)) << c.w << "x" << c.h;
        EXPECT_TRUE(GuardIntact(dst));
        std::free(dst);
    }
    // 32-bit keeps four bytes; deep images resize their 16-bit words.
    for (int bits : {32, 48, 36}) {
        PackedDib s = MakeDib(21, 13, bits);
        FillRandom(s, 2, 0, DibIsDeep(bits) ? 4096 : 256);
        PackedDib d = MakeDib(40, 9, bits);
        EXPECT_EQ(IpexResize(s, d), 0);
        cv::Mat expected;
        cv::resize(Pixels(s), expected, cv::Size(40, 9), 0, 0, cv::INTER_CUBIC);
        EXPECT_TRUE(MatsEqual(Pixels(d), expected)) << bits;
        EXPECT_TRUE(GuardIntact(d));
        std::free(s);
        std::free(d);
    }
    // Palette source: 0, destination untouched. Mismatched bit counts: -1.
    PackedDib p8 = MakeDib(10, 10, 8), d8 = MakeDib(20, 20, 8);
    FillRandom(d8, 3);
    const auto before = Bytes(d8);
    EXPECT_EQ(IpexResize(p8, d8), 0);
    EXPECT_EQ(Bytes(d8), before);
    PackedDib d32 = MakeDib(20, 20, 32);
    EXPECT_EQ(IpexResize(src, d32), -1);
    for (PackedDib d : {src, p8, d8, d32}) std::free(d);
}

TEST(IpexNlMeans, MatchesLibraryAndRefusesOtherCounts)
{
    PackedDib d24 = MakeDib(33, 24, 24);
    FillRandom(d24, 4);
    cv::Mat expected;
    cv::fastNlMeansDenoisingColored(Pixels(d24).clone(), expected, 10.0f, 12.0f, 5, 11);
    EXPECT_EQ(IpexNlMeansDenoise(d24, 5, 10.0f, 12.0f, 11), 0);
    EXPECT_TRUE(MatsEqual(Pixels(d24), expected));
    EXPECT_TRUE(GuardIntact(d24));

    // 8-bit with a 16-entry table: the grey bytes behind that table, nothing past the end.
    PackedDib d8 = MakeDib(33, 24, 8, 16);
    FillRandom(d8, 5);
    cv::fastNlMeansDenoising(Pixels(d8).clone(), expected, 9.0f, 7, 21);
    EXPECT_EQ(IpexNlMeansDenoise(d8, 7, 9.0f, 0.0f, 21), 0);
    EXPECT_TRUE(MatsEqual(Pixels(d8), expected));
    EXPECT_TRUE(GuardIntact(d8));

    for (int bits : {32, 30, 48, 4}) {
        PackedDib d = MakeDib(16, 16, bits);
        FillRandom(d, 6, 0, 256);
        const auto before = Bytes(d);
        EXPECT_EQ(IpexNlMeansDenoise(d, 7, 10.0f, 10.0f, 21), -1) << bits;
        EXPECT_EQ(Bytes(d), before) << bits;
        std::free(d);
    }
    // A library error (even template window) is a status, not an exception.
    EXPECT_EQ(IpexNlMeansDenoise(d24, 0, 10.0f, 10.0f, -5), -1);
    std::free(d24);
    std::free(d8);
}
