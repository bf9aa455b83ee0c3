/*
 * Checks a block-matching denoiser from the inside out. The Haar transforms come first, tested for
 * inversion, kept energy and exact agreement with the separable form. The denoiser then runs on a
 * synthetic card with seeded Gaussian noise and is judged by its PSNR gain over the noisy input,
 * measured against the clean picture. Further tests require identical output for one and eight
 * threads. The last one holds the packed-bitmap entry to the direct call's result and checks that
 * refused input keeps its bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "IpexTestUtil.h"
#include "ipex/Bm3d.h"

using namespace ipextest;

namespace {

// Flat areas, hard edges and a ramp.
cv::Mat Bm3dTestCard(int size)
{
    cv::Mat card(size, size, CV_8UC1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Three vertical bands. At size 96, columns 0 to 31 are 60, columns 32 to 63 ramp
            // downwards from 40 to 208, and the rest is a checkerboard of 16-pixel cells starting
            // with 50 at the top.
            uchar v;
            if (x < size / 3)
                v = 60;
            else if (x < 2 * size / 3)
                v = static_cast<uchar>(40 + (y * 170) / size);
            else
                v = ((x / 16 + y / 16) % 2) ? 200 : 50;
            card.at<uchar>(y, x) = v;
        }
    return card;
}

cv::Mat Bm3dAddNoise(const cv::Mat& clean, double sigma, unsigned seed)
{
    // The noise is added in float so that its negative half survives; the conversion back rounds
    // and clips to 0..255. A fixed seed repeats the same noise on every run.
    cv::Mat noise(clean.size(), CV_MAKETYPE(CV_32F, clean.channels()));
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat f, out;
    clean.convertTo(f, noise.type());
    f += noise;
    f.convertTo(out, clean.type());
    return out;
}

} // namespace

TEST(Bm3d, HaarTransformsInvert)
{
    cv::RNG rng(3);
    for (int n : {1, 2, 4, 8, 16, 32}) {
        std::vector<float> data(n * n), tmp(n);
        for (float& v : data) v = static_cast<float>(rng.uniform(-300.0, 300.0));
        const std::vector<float> orig = data;
        Bm3dHaar2dForward(data.data(), n);
        // Orthonormal: energy is kept.
        double e0 = 0, e1 = 0;
        for (int i = 0; i < n * n; ++i) e0 += orig[i] * orig[i], e1 += data[i] * data[i];
        // The tolerance is relative because the energy grows with the block: 1024 values of mean
        // square 30000 give about 3e7, so roughly 3000 is allowed.
        EXPECT_NEAR(e1, e0, 1e-4 * e0) << n;
        Bm3dHaar2dInverse(data.data(), n);
        for (int i = 0; i < n * n; ++i) ASSERT_NEAR(data[i], orig[i], 1e-3) << n;
        // Along a group, with a stride.
        std::vector<float> g = orig;
        // Length n with stride n touches only the first column. Comparing the whole array
        // afterwards also shows that its neighbours were left alone.
        Bm3dHaarForward(g.data(), n, n, tmp.data());
        Bm3dHaarInverse(g.data(), n, n, tmp.data());
        for (int i = 0; i < n * n; ++i) ASSERT_NEAR(g[i], orig[i], 1e-3) << n;
    }
}

// The block transforms run both passes down columns of a transposed block; they must
// give exactly the rows-then-columns result of the 1-D transform, or the denoiser's
// output would shift with the way the passes are laid out.
TEST(Bm3d, BlockTransformsEqualSeparableOnesExactly)
{
    cv::RNG rng(11);
    for (int n : {2, 4, 8, 16, 32}) {
        std::vector<float> data(n * n), tmp(n);
        for (float& v : data) v = static_cast<float>(rng.uniform(-300.0, 300.0));
        std::vector<float> fast = data, separable = data;
        Bm3dHaar2dForward(fast.data(), n);
        // Rows with stride 1, then columns with stride n. The order matters because float rounding
        // differs between orders and the comparison is exact.
        for (int i = 0; i < n; ++i) Bm3dHaarForward(&separable[i * n], n, 1, tmp.data());
        for (int j = 0; j < n; ++j) Bm3dHaarForward(&separable[j], n, n, tmp.data());
        for (int i = 0; i < n * n; ++i) ASSERT_EQ(fast[i], separable[i]) << n << " at " << i;

        Bm3dHaar2dInverse(fast.data(), n);
        // The inverse undoes the passes in reverse, columns before rows.
        for (int j = 0; j < n; ++j) Bm3dHaarInverse(&separable[j], n, n, tmp.data());
        for (int i = 0; i < n; ++i) Bm3dHaarInverse(&separable[i * n], n, 1, tmp.data());
        for (int i = 0; i < n * n; ++i) ASSERT_EQ(fast[i], separable[i]) << n << " at " << i;
    }
}

TEST(Bm3d, GreyTestCardGainsAndSecondStepHelps)
{
    const cv::Mat clean = Bm3dTestCard(96);
    const cv::Mat noisy = Bm3dAddNoise(clean, 15.0, 12345);
    cv::Mat basic, full;
    Bm3dDenoise(noisy, basic, 15.0f, 8, 16, Bm3dSteps::BasicOnly);
    Bm3dDenoise(noisy, full, 15.0f, 8, 16, Bm3dSteps::All);
    const double p0 = cv::PSNR(noisy, clean), p1 = cv::PSNR(basic, clean), p2 = cv::PSNR(full, clean);
    // Noise of sigma 15 puts the input near 24.6 dB, and a gain of 6 dB means about a quarter of
    // the squared error.
    EXPECT_GE(p2 - p0, 6.0) << p0 << " -> " << p2;
    EXPECT_GT(p2, p1);
}

TEST(Bm3d, FlatStaysFlatAndCleanEdgeStays)
{
    cv::Mat flat(40, 40, CV_8UC1, cv::Scalar(100)), out;
    Bm3dDenoise(flat, out, 15.0f, 8, 16);
    EXPECT_EQ(cv::countNonZero(out != 100), 0);

    cv::Mat edge(40, 40, CV_8UC1, cv::Scalar(50));
    // Column 19 is no multiple of the block size 8, so the edge does not fall on an 8-pixel grid.
    edge(cv::Rect(19, 0, 21, 40)).setTo(150);
    Bm3dDenoise(edge, out, 4.0f, 8, 16);
    EXPECT_LE(MaxAbsDiff(out, edge), 2.0);
}

TEST(Bm3d, ColourGainsAndKeepsPatchMean)
{
    cv::Mat clean(96, 96, CV_8UC3);
    const cv::Mat card = Bm3dTestCard(96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const uchar v = card.at<uchar>(y, x);
            clean.at<cv::Vec3b>(y, x) = cv::Vec3b(v, static_cast<uchar>(255 - v), static_cast<uchar>((v + 80) % 256));
        }
    const cv::Rect patch(0, 0, 32, 96);
    // The flat patch replaces the card's first third in all three channels, giving a region whose
    // true mean is known.
    clean(patch).setTo(cv::Scalar(40, 120, 200));
    const cv::Mat noisy = Bm3dAddNoise(clean, 15.0, 777);
    cv::Mat out;
    Bm3dDenoise(noisy, out, 15.0f, 8, 16);
    EXPECT_GE(cv::PSNR(out, clean) - cv::PSNR(noisy, clean), 5.0);
    // Averaging 3072 pixels reduces noise of sigma 15 to an error of about 0.27, so a miss beyond
    // 1.0 points to a colour shift from the denoiser.
    const cv::Scalar mean = cv::mean(out(patch));
    EXPECT_NEAR(mean[0], 40, 1.0);
    EXPECT_NEAR(mean[1], 120, 1.0);
    EXPECT_NEAR(mean[2], 200, 1.0);
}

TEST(Bm3d, ResultIndependentOfThreadCount)
{
    const cv::Mat noisy = Bm3dAddNoise(Bm3dTestCard(80), 15.0, 99);
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{noisy, noisy.t(), 255 - noisy}, colour);
    // The thread count is global to OpenCV, so it is put back at the end. The checks in between
    // are EXPECT, which lets a failing run still reach that line.
    const int saved = cv::getNumThreads();
    for (const cv::Mat& in : {noisy, colour}) {
        cv::Mat one, eight;
        cv::setNumThreads(1);
        Bm3dDenoise(in, one, 15.0f, 8, 16);
        cv::setNumThreads(8);
        Bm3dDenoise(in, eight, 15.0f, 8, 16);
        EXPECT_TRUE(MatsEqual(one, eight));
    }
    cv::setNumThreads(saved);
}

// Each block size runs its own specialised code: every one must denoise, and none may
// let the thread count into the result.
TEST(Bm3d, EveryBlockSizeDenoisesIndependentlyOfThreads)
{
    const cv::Mat clean = Bm3dTestCard(64);
    const cv::Mat noisy = Bm3dAddNoise(clean, 15.0, 4242);
    cv::Mat cleanColour, noisyColour;
    cv::merge(std::vector<cv::Mat>{clean, clean.t(), 255 - clean}, cleanColour);
    // Each channel gets its own seed, so the noise is independent between channels.
    cv::merge(std::vector<cv::Mat>{noisy, Bm3dAddNoise(clean.t(), 15.0, 4343), Bm3dAddNoise(255 - clean, 15.0, 4444)},
              noisyColour);
    const int saved = cv::getNumThreads();
    for (int block : {2, 4, 8, 16, 32}) {
        // The search size must exceed the block size; this gives 10 for block 2 and 40 for block
        // 32, within the 64-pixel card.
        const int search = block + 8;
        for (const auto& [in, ref] : {std::pair{noisy, clean}, std::pair{noisyColour, cleanColour}}) {
            cv::Mat one, eight;
            cv::setNumThreads(1);
            Bm3dDenoise(in, one, 15.0f, block, search);
            cv::setNumThreads(8);
            Bm3dDenoise(in, eight, 15.0f, block, search);
            EXPECT_TRUE(MatsEqual(one, eight)) << block << " " << in.channels();
            const double gain = cv::PSNR(one, ref) - cv::PSNR(in, ref);
            EXPECT_GE(gain, 5.0) << block << " " << in.channels();
        }
    }
    cv::setNumThreads(saved);
}

TEST(Bm3d, EntryTakes8And24BitAndRefusesTheRest)
{
    // 8-bit with a 16-entry table: the grey bytes are the ones behind that table.
    PackedDib d8 = MakeDib(33, 32, 8, 16);
    const cv::Mat noisy = Bm3dAddNoise(Bm3dTestCard(33)(cv::Rect(0, 0, 33, 32)).clone(), 10.0, 5);
    noisy.copyTo(Pixels(d8));
    cv::Mat expected;
    Bm3dDenoise(noisy, expected, 10.0f, 4, 16);
    // The entry works in place and takes the block size before the strength, unlike the direct
    // call.
    EXPECT_EQ(IpexBm3dDenoise(d8, 4, 10.0f, 16), 0);
    EXPECT_TRUE(MatsEqual(Pixels(d8), expected));
    EXPECT_TRUE(GuardIntact(d8));

    PackedDib d24 = MakeDib(33, 20, 24);
    FillRandom(d24, 8);
    cv::Mat src24 = Pixels(d24).clone();
    // Search 9 is the smallest accepted with block 8; search 8 is refused below.
    Bm3dDenoise(src24, expected, 20.0f, 8, 9);
    EXPECT_EQ(IpexBm3dDenoise(d24, 8, 20.0f, 9), 0);
    EXPECT_TRUE(MatsEqual(Pixels(d24), expected));
    EXPECT_TRUE(GuardIntact(d24));

    // Deep images are refused and stay exactly as they were (not turned grey).
    PackedDib d48 = MakeDib(16, 16, 48);
    FillRandom(d48, 9, 0, 65536);
    const auto before48 = Bytes(d48);
    EXPECT_EQ(IpexBm3dDenoise(d48, 4, 10.0f, 16), -1);
    EXPECT_EQ(Bytes(d48), before48);

    // Parameters out of range and images smaller than the block: -1, unchanged.
    const auto before8 = Bytes(d8);
    struct Bad {
        int block;
        float h;
        int search;
    };
    // In turn: zero and negative strength, a block that is no power of two, blocks above and below
    // the accepted sizes, and a search equal to or smaller than the block.
    for (const Bad& b : {Bad{4, 0.0f, 16}, Bad{4, -3.0f, 16}, Bad{3, 10.0f, 16}, Bad{64, 10.0f, 80}, Bad{1, 10.0f, 16},
                         Bad{8, 10.0f, 8}, Bad{8, 10.0f, 4}})
        EXPECT_EQ(IpexBm3dDenoise(d8, b.block, b.h, b.search), -1) << b.block << " " << b.h << " " << b.search;
    EXPECT_EQ(Bytes(d8), before8);
    // Only the width of 7 is too small for block 8; the height of 30 would do.
    PackedDib small = MakeDib(7, 30, 8);
    EXPECT_EQ(IpexBm3dDenoise(small, 8, 10.0f, 16), -1);
    PackedDib d32 = MakeDib(16, 16, 32);
    EXPECT_EQ(IpexBm3dDenoise(d32, 4, 10.0f, 16), -1);
    for (PackedDib d : {d8, d24, d48, small, d32}) std::free(d);
}
