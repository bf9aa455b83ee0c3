/*
 * Runs the image enhancement entries on DIB blocks in memory and compares the pixels they leave
 * with a direct OpenCV call, a formula written out in the test, or a property such as a lower
 * spread. An in-place entry overwrites its block and returns 0, or -1 when it refuses; IpexDecolor
 * instead returns a new block from the allocator hook. Pixels() shares memory with the block, so a
 * copy of the source has to be cloned before the entry runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "IpexTestUtil.h"
#include "ipex/Retinex.h"

using namespace ipextest;

namespace {

// Width 33 pads every row, so a wrap that ignores the stride shows at once.
constexpr int kOddW = 33, kOddH = 24;

// The upper bound of a uniform fill is exclusive, so deep images pass their channel maximum plus
// one and the others 256. The caller frees the block.
PackedDib EnhanceRandomDib(int bits, unsigned seed, unsigned colors = 0)
{
    PackedDib d = MakeDib(kOddW, kOddH, bits, colors);
    FillRandom(d, seed, 0, DibIsDeep(bits) ? static_cast<int>(DibChannelMax(bits)) + 1 : 256);
    return d;
}

// A smooth picture with some structure, usable by the photo filters.
void EnhancePaintPicture(cv::Mat m)
{
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const double v = 128 + 90 * std::sin(x * 0.3) * std::cos(y * 0.2);
            for (int c = 0; c < m.channels(); ++c) {
                const double cv = std::clamp(v + 20 * c, 0.0, 255.0);
                // 16-bit images get the same picture over their whole range, since 255 * 257 is
                // 65535.
                if (m.depth() == CV_8U)
                    m.ptr<uchar>(y)[x * m.channels() + c] = static_cast<uchar>(cv);
                else
                    m.ptr<std::uint16_t>(y)[x * m.channels() + c] = static_cast<std::uint16_t>(cv * 257);
            }
        }
}

} // namespace

// Pairs an entry with the library call it must equal byte for byte, its integer arguments already
// converted: bilateral 20 becomes a colour sigma of 40 and a space sigma of 20, CLAHE 10 becomes a
// clip limit of 0.5, and edge-preserving 40 becomes 0.4.
TEST(IpexEnhance, OpenCvBackedEntriesEqualTheLibraryCall)
{
    struct Case {
        const char* what;
        int bits;
        unsigned colors;
        std::function<IpexResult(PackedDib)> entry;
        std::function<void(const cv::Mat&, cv::Mat&)> library;
    };
    // The weights sum to 5 - 4 = 1, so a flat area keeps its value and only differences from the
    // neighbours grow.
    const cv::Mat lap = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    // For colour only the lightness plane of Lab is equalised and the other two go back as they
    // were.
    auto clahe = [](const cv::Mat& in, cv::Mat& out, double clip) {
        auto c = cv::createCLAHE(clip, cv::Size(8, 8));
        if (in.channels() == 1) return c->apply(in, out);
        cv::Mat lab;
        cv::cvtColor(in, lab, cv::COLOR_BGR2Lab);
        std::vector<cv::Mat> p;
        cv::split(lab, p);
        c->apply(p[0], p[0]);
        cv::merge(p, lab);
        cv::cvtColor(lab, out, cv::COLOR_Lab2BGR);
    };
    // With 16 table entries the pixels start 40 + 16 * 4 = 104 bytes into the block, so an entry
    // that assumes a full table would work on the wrong bytes. Pixels of palette images are
    // compared as raw bytes, not as looked-up colours.
    const Case cases[] = {
        {"bilateral 24", 24, 0, [](PackedDib d) { return IpexBilateralFilter(d, 5, 20); },
         [](const cv::Mat& in, cv::Mat& out) { cv::bilateralFilter(in, out, 5, 40.0, 20.0); }},
        {"bilateral 8", 8, 16, [](PackedDib d) { return IpexBilateralFilter(d, 3, 7); },
         [](const cv::Mat& in, cv::Mat& out) { cv::bilateralFilter(in, out, 3, 14.0, 7.0); }},
        {"clahe 24", 24, 0, [](PackedDib d) { return IpexClahe(d, 10); },
         [&](const cv::Mat& in, cv::Mat& out) { clahe(in, out, 0.5); }},
        {"clahe 8", 8, 0, [](PackedDib d) { return IpexClahe(d, 200); },
         [&](const cv::Mat& in, cv::Mat& out) { clahe(in, out, 10.0); }},
        {"edge preserving", 24, 0, [](PackedDib d) { return IpexEdgePreservingFilter(d, 2, 60, 40); },
         [](const cv::Mat& in, cv::Mat& out) { cv::edgePreservingFilter(in, out, 2, 60.0f, 0.4f); }},
        {"detail", 24, 0, [](PackedDib d) { return IpexDetailEnhance(d, 30, 15); },
         [](const cv::Mat& in, cv::Mat& out) { cv::detailEnhance(in, out, 30.0f, 0.15f); }},
        {"laplacian 24", 24, 0, [](PackedDib d) { return IpexLaplacianSharpen(d); },
         [&](const cv::Mat& in, cv::Mat& out) { cv::filter2D(in, out, -1, lap); }},
        {"laplacian 8", 8, 16, [](PackedDib d) { return IpexLaplacianSharpen(d); },
         [&](const cv::Mat& in, cv::Mat& out) { cv::filter2D(in, out, -1, lap); }},
        {"laplacian 42", 42, 0, [](PackedDib d) { return IpexLaplacianSharpen(d); },
         [&](const cv::Mat& in, cv::Mat& out) { cv::filter2D(in, out, -1, lap); }},
    };
    for (const Case& c : cases) {
        PackedDib d = EnhanceRandomDib(c.bits, 11, c.colors);
        if (c.bits == 24) EnhancePaintPicture(Pixels(d));
        const cv::Mat before = Pixels(d).clone();
        cv::Mat expected;
        c.library(before, expected);
        EXPECT_EQ(c.entry(d), 0) << c.what;
        EXPECT_TRUE(MatsEqual(Pixels(d), expected)) << c.what;
        EXPECT_TRUE(GuardIntact(d)) << c.what;
        std::free(d);
    }
}

// Rebuilds each expected sample from the source s and its blur b. Below a difference of 5 the
// sample stays, otherwise it becomes s + (s - b): s 100 and b 97 stays 100, s 200 and b 180 gives
// 220, and s 250 and b 200 gives 300, clamped to 255.
TEST(IpexEnhance, UnsharpMaskThresholdAndAmount)
{
    for (int bits : {24, 8}) {
        PackedDib d = EnhanceRandomDib(bits, 12, bits == 8 ? 16 : 0);
        const cv::Mat s = Pixels(d).clone();
        cv::Mat b;
        // Size(0, 0) lets OpenCV derive the kernel from the sigma. The border mode must match the
        // entry's, or samples near the edges would differ.
        cv::GaussianBlur(s, b, cv::Size(0, 0), 1.0, 1.0, cv::BORDER_REFLECT_101);
        ASSERT_EQ(IpexUnsharpMask(d, 1, 5, 1), 0);
        const cv::Mat out = Pixels(d);
        const int n = s.cols * s.channels();
        int kept = 0, sharpened = 0;
        for (int y = 0; y < s.rows; ++y)
            for (int i = 0; i < n; ++i) {
                const int sv = s.ptr<uchar>(y)[i], bv = b.ptr<uchar>(y)[i], ov = out.ptr<uchar>(y)[i];
                if (std::abs(sv - bv) < 5) {
                    ASSERT_EQ(ov, sv);
                    ++kept;
                } else {
                    ASSERT_EQ(ov, std::clamp(2 * sv - bv, 0, 255));
                    ++sharpened;
                }
            }
        EXPECT_GT(kept, 0);
        EXPECT_GT(sharpened, 0);
        EXPECT_TRUE(GuardIntact(d));
        std::free(d);
    }
}

TEST(IpexEnhance, FlatLaplacianAndDeinterlace)
{
    PackedDib flat = MakeDib(kOddW, kOddH, 24);
    Pixels(flat).setTo(cv::Scalar(10, 100, 200));
    const auto before = Bytes(flat);
    EXPECT_EQ(IpexLaplacianSharpen(flat), 0);
    EXPECT_EQ(Bytes(flat), before);
    std::free(flat);

    for (int bits : {8, 24, 48}) {
        // Five rows give a field of 5 / 2 = 2 rows, so row 4 is not used although it is even.
        PackedDib d = MakeDib(kOddW, 5, bits, bits == 8 ? 16 : 0);
        FillRandom(d, 13, 0, bits == 48 ? 65536 : 256);
        const cv::Mat src = Pixels(d).clone();
        const std::vector<BYTE> table(reinterpret_cast<BYTE*>(DibColorTable(d)),
                                      reinterpret_cast<BYTE*>(DibColorTable(d)) + DibColorTableSize(d));
        cv::Mat field, expected;
        cv::vconcat(src.row(0), src.row(2), field);
        // Result row y samples the field at (y + 0.5) * 0.4 - 0.5. Row 0 gives -0.3, held to the
        // field's first row, row 2 gives 0.5, the mean of both, and row 4 gives 1.3, held to the
        // second.
        cv::resize(field, expected, src.size(), 0, 0, cv::INTER_LINEAR);
        EXPECT_EQ(IpexDeinterlace(d), 0) << bits;
        EXPECT_TRUE(MatsEqual(Pixels(d), expected)) << bits;
        EXPECT_TRUE(std::equal(table.begin(), table.end(), reinterpret_cast<BYTE*>(DibColorTable(d)))) << bits;
        EXPECT_TRUE(GuardIntact(d)) << bits;
        std::free(d);
    }
}

// The hook records the size requested for the new block, so its layout can be checked. A 32-bit
// input gives null and status -1.
TEST(IpexEnhance, DecolorMakesGreyBlock)
{
    // Static because only a lambda that captures nothing converts to the plain function pointer
    // HookScope takes.
    static std::size_t lastSize;
    HookScope hook(+[](std::size_t n) -> void* {
        lastSize = n;
        return std::malloc(n);
    });
    PackedDib d32 = MakeDib(3, 2, 32);
    IpexResult status = 0;
    EXPECT_EQ(IpexDecolor(d32, &status), nullptr);
    EXPECT_EQ(status, -1);
    std::free(d32);

    PackedDib d24 = MakeDib(3, 2, 24);
    d24->biXPelsPerMeter = 3000;
    EnhancePaintPicture(Pixels(d24));
    std::unique_ptr<BITMAPINFOHEADER, FreeDib> grey(IpexDecolor(d24, &status));
    ASSERT_TRUE(grey);
    EXPECT_EQ(status, 0);
    // 40 header bytes, 256 table entries of 4 bytes, and 2 rows of 3 pixels padded to 4 bytes.
    EXPECT_EQ(lastSize, 40u + 1024u + 8u);
    EXPECT_EQ(grey->biBitCount, 8);
    EXPECT_EQ(grey->biClrUsed, 0u);
    EXPECT_EQ(grey->biXPelsPerMeter, 3000);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD q = DibColorTable(grey.get())[i];
        ASSERT_TRUE(q.rgbBlue == i && q.rgbGreen == i && q.rgbRed == i && q.rgbReserved == 0);
    }
    cv::Mat expectedGrey, boost;
    cv::decolor(Pixels(d24), expectedGrey, boost);
    EXPECT_TRUE(MatsEqual(Pixels(grey.get()), expectedGrey));
    std::unique_ptr<BITMAPINFOHEADER, FreeDib> again(IpexDecolor(d24, nullptr));
    EXPECT_NE(again, nullptr);
    std::free(d24);
}

// Bit counts an entry does not list are refused and stay untouched, instead of being
// wrapped with a layout they do not have.
TEST(IpexEnhance, UnlistedBitCountsAreRefused)
{
    struct Case {
        const char* what;
        std::function<IpexResult(PackedDib)> entry;
        std::vector<int> refused;
    };
    // Bilateral, CLAHE, unsharp and local colour get arguments with which they succeed in other
    // tests, so the -1 has to come from the bit count.
    const Case cases[] = {
        {"bilateral", [](PackedDib d) { return IpexBilateralFilter(d, 5, 20); }, {1, 4, 32}},
        {"edge preserving", [](PackedDib d) { return IpexEdgePreservingFilter(d, 1, 60, 40); }, {1, 4, 8, 32}},
        {"detail", [](PackedDib d) { return IpexDetailEnhance(d, 60, 40); }, {1, 4, 8, 32}},
        {"clahe", [](PackedDib d) { return IpexClahe(d, 10); }, {1, 4, 32, 48}},
        {"unsharp", [](PackedDib d) { return IpexUnsharpMask(d, 1, 5, 1); }, {1, 4, 32}},
        {"laplacian", [](PackedDib d) { return IpexLaplacianSharpen(d); }, {1, 4, 32}},
        {"deinterlace", [](PackedDib d) { return IpexDeinterlace(d); }, {1, 4, 32}},
        {"retinex", [](PackedDib d) { return IpexAmsrRetinex(d); }, {1, 4, 32}},
        {"local colour", [](PackedDib d) { return IpexLocalColorCorrection(d, 50); }, {1, 4, 32, 30, 48}},
        {"wiener", [](PackedDib d) { return IpexAdaptiveWiener(d); }, {1, 4, 32}},
    };
    for (const Case& c : cases)
        for (int bits : c.refused) {
            PackedDib d = EnhanceRandomDib(bits, 14);
            const auto before = Bytes(d);
            EXPECT_EQ(c.entry(d), -1) << c.what << " " << bits;
            EXPECT_EQ(Bytes(d), before) << c.what << " " << bits;
            EXPECT_TRUE(GuardIntact(d));
            std::free(d);
        }
}

// Runs the edge-preserving filter when which is 0 and detail enhancement when it is 1. Both must
// leave a flat 36-bit block unchanged; the noise part is for the filter alone.
TEST(IpexEnhance, DeepEdgePreservingAndDetail)
{
    for (int which = 0; which < 2; ++which) {
        auto run = [&](PackedDib d) {
            return which == 0 ? IpexEdgePreservingFilter(d, 1, 60, 40) : IpexDetailEnhance(d, 10, 15);
        };
        PackedDib flat = MakeDib(kOddW, kOddH, 36);
        Pixels(flat).setTo(cv::Scalar(1234, 2345, 3456));
        const auto before = Bytes(flat);
        EXPECT_EQ(run(flat), 0);
        EXPECT_EQ(Bytes(flat), before) << which;
        std::free(flat);

        if (which == 0) {
            PackedDib noisy = MakeDib(kOddW, kOddH, 48);
            cv::Mat px = Pixels(noisy);
            px.setTo(cv::Scalar(30000, 30000, 30000));
            cv::Mat noise(px.size(), CV_16SC3);
            cv::RNG(15).fill(noise, cv::RNG::NORMAL, 0, 2000);
            cv::Mat sum;
            cv::add(px, noise, sum, cv::noArray(), CV_32SC3);
            // px already has this size and type, so convertTo writes into the block itself. With
            // another type OpenCV would give px new memory and the block would stay flat.
            sum.convertTo(px, CV_16UC3);
            cv::Scalar m0, s0, m1, s1;
            cv::meanStdDev(px, m0, s0);
            EXPECT_EQ(run(noisy), 0);
            cv::meanStdDev(Pixels(noisy), m1, s1);
            // From a spread near 2000 the filter must get below about 1400, while the mean may
            // move by 600, or 2 percent.
            EXPECT_LT(s1[0], 0.7 * s0[0]);
            EXPECT_NEAR(m1[0], m0[0], 600);
            EXPECT_TRUE(GuardIntact(noisy));
            std::free(noisy);
        }
    }
}

// In a constant picture the low and high percentiles are equal, which leaves no range to divide
// by, so it must come back as it is.
TEST(IpexRetinex, StretchAndWeight)
{
    cv::Mat constant(4, 5, CV_64F, cv::Scalar(7.5));
    const cv::Mat s = StretchPercentiles(constant);
    EXPECT_EQ(cv::countNonZero(s != 7.5), 0);

    // 200 shuffled values 0..199: lo = sorted[2] = 2, hi = sorted[197] = 197.
    cv::Mat v(10, 20, CV_64F);
    // 37 and 200 share no factor, so each value from 0 to 199 turns up exactly once.
    for (int i = 0; i < 200; ++i) v.at<double>(i) = (i * 37) % 200;
    const cv::Mat st = StretchPercentiles(v);
    for (int i = 0; i < 200; ++i) {
        const double x = v.at<double>(i);
        // The range 2..197 is stretched to 0..255, so 100 gives 98 * 255 / 195, about 128.2.
        const double expected = x < 2 ? 0 : x > 197 ? 255 : (x - 2) * 255 / 195;
        ASSERT_NEAR(st.at<double>(i), expected, 1e-9) << x;
    }

    cv::Mat w = (cv::Mat_<double>(1, 3) << 0, 32, 64);
    // The peak of 1 lies at 32. Both 0 and 64 are 32 away, which gives exp(-32 * 32 / (2 * 32 *
    // 32)) = exp(-0.5), about 0.607.
    const cv::Mat rw = RetinexWeight(w, 32, 32);
    EXPECT_NEAR(rw.at<double>(1), 1.0, 1e-12);
    EXPECT_NEAR(rw.at<double>(0), std::exp(-0.5), 1e-7);
    EXPECT_NEAR(rw.at<double>(2), std::exp(-0.5), 1e-7);
}

// One grey picture is processed at 8 bits and, multiplied by 257, at 16 bits a channel. Scaled
// back, the results may differ by one 8-bit step.
TEST(IpexRetinex, DeepGreyMatches8Bit)
{
    PackedDib d24 = MakeDib(kOddW, kOddH, 24), d48 = MakeDib(kOddW, kOddH, 48);
    cv::Mat grey(kOddH, kOddW, CV_8UC1);
    for (int y = 0; y < kOddH; ++y)
        for (int x = 0; x < kOddW; ++x) grey.at<uchar>(y, x) = static_cast<uchar>(20 + 7 * x + ((x * y) % 30));
    cv::Mat grey3;
    cv::cvtColor(grey, grey3, cv::COLOR_GRAY2BGR);
    grey3.copyTo(Pixels(d24));
    grey3.convertTo(Pixels(d48), CV_16UC3, 257.0);
    EXPECT_EQ(IpexAmsrRetinex(d24), 0);
    EXPECT_EQ(IpexAmsrRetinex(d48), 0);
    cv::Mat deep;
    Pixels(d48).convertTo(deep, CV_64FC3, 1.0 / 257.0);
    cv::Mat eight;
    Pixels(d24).convertTo(eight, CV_64FC3);
    EXPECT_LE(MaxAbsDiff(deep, eight), 1.0);
    EXPECT_FALSE(MatsEqual(Pixels(d24), grey3)); // it did something
    std::free(d24);
    std::free(d48);
}

// Level 128 must stay within 0.01, 30 must rise above 40 and 220 must fall below 210, at 24 bits
// and at 8.
TEST(IpexLocalColor, FlatAreasMoveTowardsMidGrey)
{
    struct Case {
        int level, bits;
    };
    for (const Case& c : {Case{128, 24}, Case{128, 8}, Case{30, 24}, Case{30, 8}, Case{220, 24}, Case{220, 8}}) {
        PackedDib d = MakeDib(kOddW, kOddH, c.bits, c.bits == 8 ? 16 : 0);
        Pixels(d).setTo(cv::Scalar::all(c.level));
        EXPECT_EQ(IpexLocalColorCorrection(d, 50), 0);
        const double out = cv::mean(Pixels(d))[0];
        if (c.level == 128)
            EXPECT_NEAR(out, 128, 0.01);
        else if (c.level < 128)
            EXPECT_GT(out, c.level + 10);
        else
            EXPECT_LT(out, c.level - 10);
        EXPECT_TRUE(GuardIntact(d));
        std::free(d);
    }
}

TEST(IpexWiener, LumaOnlyLocalMeanAndFlat)
{
    // Chroma of a colour image stays (within the conversion's rounding); moderate
    // colours, so no channel clips when the luma moves.
    PackedDib d24 = MakeDib(kOddW, kOddH, 24);
    FillRandom(d24, 16, 90, 160);
    cv::Mat before;
    cv::cvtColor(Pixels(d24), before, cv::COLOR_BGR2YCrCb);
    const cv::Mat src = Pixels(d24).clone();
    cv::Mat body;
    // Has to come before the entry runs: the block still holds the unfiltered pixels then and
    // shows whether src was changed.
    AdaptiveWienerImpl(src, 24, body);
    EXPECT_TRUE(MatsEqual(src, Pixels(d24))); // the body works on a converted copy
    EXPECT_EQ(IpexAdaptiveWiener(d24), 0);
    cv::Mat after;
    cv::cvtColor(Pixels(d24), after, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> pb, pa;
    cv::split(before, pb);
    cv::split(after, pa);
    EXPECT_LE(MaxAbsDiff(pb[1], pa[1]), 1.0);
    EXPECT_LE(MaxAbsDiff(pb[2], pa[2]), 1.0);
    // Plane 0 is the luma. It must move by more than 1, or the chroma checks would also pass for a
    // filter that does nothing.
    EXPECT_GT(MaxAbsDiff(pb[0], pa[0]), 1.0);
    std::free(d24);

    // Grey: a quiet region (local variance below the image's mean variance) takes its
    // 5 x 5 local mean.
    PackedDib g = MakeDib(kOddW, kOddH, 8, 16);
    cv::Mat px = Pixels(g);
    cv::RNG rng(17);
    for (int y = 0; y < px.rows; ++y)
        for (int x = 0; x < px.cols; ++x)
            px.at<uchar>(y, x) = static_cast<uchar>(x < 16 ? 100 + (x + y) % 3 : rng.uniform(0, 256));
    const cv::Mat s = px.clone();
    EXPECT_EQ(IpexAdaptiveWiener(g), 0);
    // x ends at 11, so the 5 x 5 window reaches column 13 at most and stays in the quiet columns 0
    // to 15. The margins of 2 keep it inside the picture.
    for (int y = 2; y < px.rows - 2; ++y)
        for (int x = 2; x < 12; ++x) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) sum += s.at<uchar>(y + dy, x + dx);
            // At x 3, y 2 the source is 102 and the window sums to 2526, so 101.04 rounds to 101.
            // Multiples of 1 / 25 never end in .5, so no rounding tie arises.
            ASSERT_EQ(px.at<uchar>(y, x), cvRound(sum / 25.0)) << x << "," << y;
        }
    EXPECT_TRUE(GuardIntact(g));
    std::free(g);

    // Flat images (zero noise, zero variance) pass unchanged.
    for (int bits : {8, 24, 48, 30}) {
        PackedDib f = MakeDib(kOddW, kOddH, bits);
        Pixels(f).setTo(bits == 8 ? cv::Scalar(77) : cv::Scalar(90, 90, 90));
        const auto flatBefore = Bytes(f);
        EXPECT_EQ(IpexAdaptiveWiener(f), 0) << bits;
        EXPECT_EQ(Bytes(f), flatBefore) << bits;
        std::free(f);
    }
}

// The samples are 16-bit words and can hold more than the channel maximum, 1023 at 30 bits for
// example, so an overshoot shows up as a value above max.
TEST(IpexWiener, DeepChannelsStayWithinTheirBitCount)
{
    // Saturated noisy colours: smoothing the luma of such pixels pushes a channel past
    // its maximum when the colour is rebuilt.
    for (int bits : {30, 36, 42, 48}) {
        const unsigned max = DibChannelMax(bits);
        PackedDib d = MakeDib(kOddW, kOddH, bits);
        cv::Mat px = Pixels(d);
        cv::RNG rng(bits);
        for (int y = 0; y < px.rows; ++y)
            for (int x = 0; x < px.cols; ++x) {
                const int hi = static_cast<int>(max) + 1;
                const int v = rng.uniform(0, hi);
                // A checkerboard: odd positions have channel 0 at full scale and channel 1 at
                // zero, even ones channel 1 full and channel 2 zero.
                px.at<cv::Vec3w>(y, x) = (x + y) % 2 ? cv::Vec3w(static_cast<ushort>(max), 0, static_cast<ushort>(v))
                                                     : cv::Vec3w(static_cast<ushort>(v), static_cast<ushort>(max), 0);
            }
        ASSERT_EQ(IpexAdaptiveWiener(d), 0) << bits;
        double lo = 0, hiSeen = 0;
        cv::minMaxLoc(px.reshape(1), &lo, &hiSeen);
        EXPECT_LE(hiSeen, max) << bits;
        EXPECT_GT(hiSeen, max / 2) << bits; // the image was not simply emptied
        EXPECT_TRUE(GuardIntact(d)) << bits;
        std::free(d);
    }
}
