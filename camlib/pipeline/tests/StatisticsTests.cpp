// Brightness measures, clarity factor and daylight white balance.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline/ColourTables.h"
#include "pipeline/Statistics.h"

TEST(Brightness, EmptyWindowGivesMinusOne)
{
    std::vector<std::uint8_t> f(16 * 16, 100);
    // The first two windows have no width or no height. The last two have an area but lie wholly
    // outside the 16 x 16 frame: right and bottom are exclusive, so {-5, -5, 0, 0} stops short of
    // the first sample.
    const RECT cases[] = {{5, 2, 5, 10}, {2, 7, 12, 7}, {20, 2, 30, 10}, {-5, -5, 0, 0}};
    for (const RECT& r : cases) {
        EXPECT_EQ(GetAverageIntensityByte(16, 16, &r, 8, false, f.data()), -1);
        EXPECT_EQ(GetAverageIntensityScaled(16, 16, &r, f.data()), -1);
    }
}

TEST(Brightness, ConstantFramesOfEachFormat)
{
    const RECT r{2, 2, 12, 10};
    std::vector<std::uint8_t> bytes(16 * 16, 100);
    EXPECT_EQ(GetAverageIntensityByte(16, 16, &r, 8, false, bytes.data()), 100);
    EXPECT_EQ(GetAverageIntensityScaled(16, 16, &r, bytes.data()), 150);
    // Results are on the 8-bit scale: a 12-bit 1600 is divided by 16, which gives 100.
    std::vector<std::uint16_t> words(16 * 16, 1600);
    EXPECT_EQ(GetAverageIntensityUshort(16, 16, &r, 12, false, words.data()), 100);
}

TEST(Brightness, BigWindowSumsDoNotOverflow)
{
    // A 1024 x 1024 window of 12-bit 4000s sums past 2^32.
    const int w = 1026, h = 1026;
    const RECT r{0, 0, 1024, 1024};
    // The 12 extra words are 24 bytes behind the last row, room for the three 64-bit sums copied
    // in below.
    std::vector<std::uint16_t> frame(static_cast<size_t>(w) * h + 12, 4000);
    EXPECT_EQ(GetAverageIntensityUshort(w, h, &r, 12, false, frame.data()), 250);

    // The same brightness reported by the camera in its tail (a mean of 4004, away from
    // the rounding edge of the weights).
    const std::uint64_t sum = 4004ull * 1024 * 1024;
    std::uint64_t tail[3] = {sum, sum, sum};
    // The sums start right after the w * h samples. Their mean of 4004 / 16 = 250.25 is cut to
    // 250.
    std::memcpy(frame.data() + static_cast<size_t>(w) * h, tail, sizeof tail);
    EXPECT_EQ(GetAverageIntensityUshort(w, h, &r, 12, true, frame.data()), 250);

    // An 8-bit full-frame window whose weighted sum passes 2^32.
    const int bw = 8194, bh = 4098;
    std::vector<std::uint8_t> bytes(static_cast<size_t>(bw) * bh + 24, 200);
    const RECT all{0, 0, bw, bh};
    EXPECT_EQ(GetAverageIntensityByte(bw, bh, &all, 8, false, bytes.data()), 200);
    // These sums are built for 8192 x 4096 samples, two fewer each way than the frame. Multiplying
    // before dividing by 10 keeps the half: the mean is 200.5 and the expected result 200.
    const std::uint64_t big = 2005ull * 8192 * 4096 / 10;
    std::uint64_t bytesTail[3] = {big, big, big};
    std::memcpy(bytes.data() + static_cast<size_t>(bw) * bh, bytesTail, sizeof bytesTail);
    EXPECT_EQ(GetAverageIntensityByte(bw, bh, &all, 8, true, bytes.data()), 200);
}

TEST(Brightness, ByteMeanOfVariedSamplesCountsEveryColumnOfTheWindowOnce)
{
    // Wide rows of varied samples: windows that start and end off any block of 16 or 64, and
    // short ones, against the mean summed one sample at a time.
    const int w = 300, h = 9;
    std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h);
    // Bits 24 to 31 of the product make the sample, so neighbours vary and a skipped or doubled
    // column can shift the mean.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    // The widths are 299, 1, 17, 65, 129 and 226, so several leave one column over after whole
    // blocks of 16 or 64.
    const RECT cases[] = {{0, 0, 299, 8}, {1, 1, 2, 2},    {3, 2, 20, 5},
                          {15, 0, 80, 8}, {17, 3, 146, 4}, {64, 1, 290, 7}};
    for (const RECT& r : cases) {
        std::uint64_t sum = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) sum += f[static_cast<std::size_t>(h - 1 - y) * w + x];
        const auto mean = static_cast<int>(sum / static_cast<std::uint64_t>((r.right - r.left) * (r.bottom - r.top)));
        EXPECT_EQ(GetAverageIntensityByte(w, h, &r, 8, false, f.data()), mean)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(Brightness, WindowIsReadFromABottomUpFrame)
{
    // Image row 0 is the last memory row.
    const int w = 8, h = 8;
    std::vector<std::uint8_t> f(w * h, 0);
    for (int x = 0; x < w; ++x) f[(h - 1) * w + x] = 240;
    // The window covers image row 0 alone. Read top-down, it would fall on the zeros at the start
    // of memory and give 0.
    const RECT top{0, 0, 7, 1};
    EXPECT_EQ(GetAverageIntensityByte(w, h, &top, 8, false, f.data()), 240);
}

TEST(Brightness, YuvFormatsReadTheirLuma)
{
    // Luma 128 everywhere gives trunc(1.164 x 112) = 130.
    const int w = 8, h = 4;
    std::vector<std::uint8_t> f6(w * h * 2), f11(w * h * 2);
    for (int i = 0; i < w * h * 2; i += 4) {
        // Four bytes hold two pixels. Format 6 has its luma in bytes 2 and 3, format 11 in bytes 1
        // and 3; the 90 and 200 fill the other places, so taking them for luma would move the
        // result off 130.
        f6[i] = 90, f6[i + 1] = 200, f6[i + 2] = 128, f6[i + 3] = 128;
        f11[i] = 90, f11[i + 1] = 128, f11[i + 2] = 200, f11[i + 3] = 128;
    }
    const RECT r{0, 0, 6, 3};
    EXPECT_EQ(GetAverageIntensityYuv(w, h, &r, f6.data(), g_yuvToRgb.luma, false, 6, 8), 130);
    EXPECT_EQ(GetAverageIntensityYuv(w, h, &r, f11.data(), g_yuvToRgb.luma, false, 11, 8), 130);
}

TEST(Clarity, UniformOrInvalidImagesGiveZero)
{
    std::vector<std::uint8_t> grey(32 * 32, 90);
    EXPECT_EQ(PL_CalcClarityFactor(grey.data(), 8, 32, 32), 0.0);
    EXPECT_EQ(PL_CalcClarityFactor(grey.data(), 8, 4, 32), 0.0);
    EXPECT_EQ(PL_CalcClarityFactor(grey.data(), 16, 16, 16), 0.0);
    EXPECT_EQ(PL_CalcClarityFactor(nullptr, 8, 32, 32), 0.0);
}

TEST(Clarity, SharperCentreScoresHigher)
{
    // Rows are padded to whole 32-bit words: 50 pixels take 150 bytes, and (1200 + 31) / 32 * 4 =
    // 152.
    const int w = 50, h = 50, stride = (24 * w + 31) / 32 * 4;
    std::vector<std::uint8_t> soft(stride * h, 128), sharp(stride * h, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                // Both checkerboards average 125, so they differ in contrast and not in
                // brightness: steps of 210 against 30.
                sharp[y * stride + 3 * x + k] = ((x + y) % 2) ? 20 : 230;
                soft[y * stride + 3 * x + k] = ((x + y) % 2) ? 110 : 140;
            }
    EXPECT_GT(PL_CalcClarityFactor(sharp.data(), 24, w, h), PL_CalcClarityFactor(soft.data(), 24, w, h));
    EXPECT_GT(PL_CalcClarityFactor(soft.data(), 24, w, h), 0.0);
}

TEST(WhiteBalance, TempTintToGains)
{
    int g[3];
    PL_TempTintToGains(6503, 1000, g);
    EXPECT_EQ(g[0], 256);
    EXPECT_EQ(g[1], 256);
    EXPECT_EQ(g[2], 256);

    int base[3], tinted[3], low[3], clamped[3];
    PL_TempTintToGains(5000, 1000, base);
    PL_TempTintToGains(5000, 2000, tinted);
    EXPECT_EQ(tinted[0], base[0]);
    // Tint 2000 doubles the green gain of tint 1000 and leaves red and blue as they were. The
    // tolerance of 1 allows for rounding to integers.
    EXPECT_NEAR(tinted[1], 2 * base[1], 1);
    EXPECT_EQ(tinted[2], base[2]);

    PL_TempTintToGains(1000, 1000, low);
    PL_TempTintToGains(2000, 1000, clamped);
    // A temperature of 1000 must give the same gains as 2000, which acts as the lower limit.
    EXPECT_EQ(std::vector<int>(low, low + 3), std::vector<int>(clamped, clamped + 3));
    EXPECT_GT(low[2], low[0]) << "warm light needs more blue gain";
}
