// Software binning keeps the mosaic's colour pattern and saturates at the sample maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "camera/PullRows.h"
#include "camera/SoftwareBin.h"
#include "win/SimdCap.h"

namespace {

// A mosaic of one repeated 2 x 2 block.
template <typename T> std::vector<T> RepeatedBlock(int w, int h, T a, T b, T c, T d)
{
    std::vector<T> v(static_cast<size_t>(w) * h);
    // Even rows repeat a, b and odd rows c, d, so each letter stands for one colour position of
    // the mosaic.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[y * w + x] = (y % 2) ? ((x % 2) ? d : c) : ((x % 2) ? b : a);
    return v;
}

} // namespace

// The quotient is rounded down to an even number so that the output holds whole 2 x 2 blocks: 1000
// / 3 gives 333, then 332.
TEST(SoftwareBin, ReducedSizesAreEven)
{
    EXPECT_EQ(SoftwareBinSize(1000, 3), 332);
    EXPECT_EQ(SoftwareBinSize(750, 3), 250);
    EXPECT_EQ(SoftwareBinSize(6, 2), 2);
    EXPECT_EQ(SoftwareBinSize(8, 2), 4);
}

TEST(SoftwareBin, ByteAverageAndSaturatingSum)
{
    // Source samples of one colour at (0,0), (2,0), (0,2), (2,2).
    auto frame = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        std::vector<std::uint8_t> f(16, 0);
        // In a row of four, indices 8 and 10 are columns 0 and 2 of row 2. The other colours stay
        // 0, so mixing one in would pull the average below 25.
        f[0] = a, f[2] = b, f[8] = c, f[10] = d;
        return f;
    };
    auto f = frame(10, 20, 30, 40);
    SoftwareBin(f.data(), 4, 4, 2, 1, 8);
    EXPECT_EQ(f[0], 25);
    f = frame(10, 20, 30, 40);
    SoftwareBin(f.data(), 4, 4, 2, 0, 8);
    EXPECT_EQ(f[0], 100);
    // The four samples add up to 800, more than a byte holds: the average must still come out as
    // 200, and the sum below stops at 255.
    f = frame(200, 200, 200, 200);
    SoftwareBin(f.data(), 4, 4, 2, 1, 8);
    EXPECT_EQ(f[0], 200);
    f = frame(200, 200, 200, 200);
    SoftwareBin(f.data(), 4, 4, 2, 0, 8);
    EXPECT_EQ(f[0], 255);
}

TEST(SoftwareBin, TwelveBitSumSaturatesAt4095)
{
    // Sixteen samples of 1000 make 16000, which fits the 16-bit type, so the limit has to come
    // from the bit depth. The output is 2 x 2 and packed, which makes f[3] its last sample.
    std::vector<std::uint16_t> f(8 * 8, 1000);
    SoftwareBin(f.data(), 8, 8, 4, 0, 12);
    EXPECT_EQ(f[0], 4095);
    EXPECT_EQ(f[3], 4095);
}

TEST(SoftwareBin, FactorThreeAverageOfOneToNine)
{
    std::vector<std::uint16_t> f(6 * 6, 0);
    int v = 1;
    // One colour's samples lie two apart in both directions; 1 to 9 add up to 45, and 45 / 9 = 5.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f[(2 * i) * 6 + 2 * j] = static_cast<std::uint16_t>(v++);
    SoftwareBin(f.data(), 6, 6, 3, 1, 16);
    EXPECT_EQ(f[0], 5);
}

TEST(SoftwareBin, RepeatedBlockSurvivesAveragingAtEveryFactor)
{
    for (int factor : {2, 3, 4}) {
        const int w = 48, h = 40;
        // Factor 3 turns 48 x 40 into 16 x 12, since 40 / 3 = 13 is rounded down to even. Binning
        // works in place, so only the first ow * oh samples are compared.
        const int ow = SoftwareBinSize(w, factor), oh = SoftwareBinSize(h, factor);
        auto bytes = RepeatedBlock<std::uint8_t>(w, h, 11, 22, 33, 44);
        SoftwareBin(bytes.data(), w, h, factor, 1, 8);
        auto words = RepeatedBlock<std::uint16_t>(w, h, 1001, 2002, 3003, 4004);
        SoftwareBin(words.data(), w, h, factor, 1, 12);
        auto expectBytes = RepeatedBlock<std::uint8_t>(ow, oh, 11, 22, 33, 44);
        auto expectWords = RepeatedBlock<std::uint16_t>(ow, oh, 1001, 2002, 3003, 4004);
        EXPECT_TRUE(std::equal(expectBytes.begin(), expectBytes.end(), bytes.begin())) << "factor " << factor;
        EXPECT_TRUE(std::equal(expectWords.begin(), expectWords.end(), words.begin())) << "factor " << factor;
    }
}

TEST(SoftwareBin, FactorOneChangesNothing)
{
    auto f = RepeatedBlock<std::uint8_t>(8, 8, 1, 2, 3, 4);
    auto before = f;
    SoftwareBin(f.data(), 8, 8, 1, 1, 8);
    EXPECT_EQ(f, before);
}

// A colour pull's grey rows, on each path the library's cap can force, are the plain path's
// bytes, on widths around the vector step and its tail.
TEST(PullRows, GreyOfColourRowsOnEveryForcedPathIsThePlainPathsBytes)
{
    const PullRowConversion grey = PullRowConversionFor(8, 0, false);
    ASSERT_NE(grey, nullptr);
    for (std::uint32_t w : {1u, 4u, 5u, 6u, 15u, 16u, 17u, 21u, 33u, 64u, 101u, 1001u}) {
        SCOPED_TRACE(w);
        std::vector<std::uint8_t> bgr(std::size_t{w} * 3);
        for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 37 + w + (i >> 3) * 101);
        // A white and a black pixel, where a rounding or saturating difference would show.
        std::fill(bgr.begin(), bgr.begin() + 3, std::uint8_t{255});
        // At width 1 this overwrites the white pixel, so that row is a single black one.
        std::fill(bgr.end() - 3, bgr.end(), std::uint8_t{0});
        const auto run = [&](win::SimdPath path) {
            win::ScopedSimdCap cap(win::ZarvixSimd(), path);
            // The sixteen extra bytes are compared too, so a vector path that writes past w shows
            // up as a difference from the plain path.
            std::vector<std::uint8_t> out(std::size_t{w} + 16, 0xA5);
            grey(bgr.data(), out.data(), w);
            return out;
        };
        const auto plain = run(win::SimdPath::Scalar);
        EXPECT_EQ(run(win::SimdPath::Sse4), plain);
        EXPECT_EQ(run(win::SimdPath::Avx2), plain);
        EXPECT_EQ(run(win::SimdPath::Avx512), plain);
    }
}
