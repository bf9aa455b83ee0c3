// Demosaic methods 0 and 1 in both sample widths, and the Bayer order of cut-outs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/Demosaic.h"
#include "pipeline/Statistics.h"

namespace {

// Arguments in the order the tests pass them: Bayer order, width, height, mosaic, output, bit
// depth, samples per pixel, and whether output row 0 is raw row 0. The tests ignore the returned
// int.
template <typename T> using DemosaicFn = int (*)(int, int, int, const T*, T*, std::uint8_t, std::uint8_t, bool);

template <typename T> struct Method {
    const char* name;
    DemosaicFn<T> fn;
};

const Method<std::uint8_t> kMethods8[] = {{"bilinear", PL_DemosaicBilinear}, {"vng", PL_DemosaicVng}};
const Method<std::uint16_t> kMethods16[] = {{"bilinear16", PL_DemosaicBilinear16}, {"vng16", PL_DemosaicVng16}};

// The result indexes a vector of T directly, so a stride here counts samples of T in both widths.
template <typename T> int StrideOf(int w, int spp)
{
    return sizeof(T) == 1 ? DemosaicStride8(w, spp) : DemosaicStride16(w, spp);
}

template <typename T> std::vector<T> RandomMosaic(int w, int h, int maxValue, unsigned seed)
{
    // The fixed seed repeats the mosaic on every run. The distribution's mapping is left to the
    // standard library, so no expectation may rest on particular drawn values.
    std::mt19937 rng(seed);
    // The distribution runs on int for both widths because the standard does not allow it on 8-bit
    // types. maxValue itself can be drawn.
    std::uniform_int_distribution<int> d(0, maxValue);
    std::vector<T> m(static_cast<size_t>(w) * h);
    for (auto& v : m) v = static_cast<T>(d(rng));
    return m;
}

// Averages of equal samples and differences of zero must both give back the constant, whatever the
// order. The ASSERT leaves only this helper, so after a failure the caller still goes on to the
// next method.
template <typename T> void ConstantMosaicGivesGrey(const Method<T>& m, int maxValue)
{
    for (int spp : {3, 4}) {
        // 9x7 leaves a 5x3 interior inside the ring of two, so both paths are checked. The
        // constant is 85 for 255 and 1365 for 4095.
        const int w = 9, h = 7, v = maxValue / 3;
        std::vector<T> mosaic(w * h, static_cast<T>(v));
        std::vector<T> out(StrideOf<T>(w, spp) * h, 0);
        for (int order = 0; order < 4; ++order) {
            m.fn(order, w, h, mosaic.data(), out.data(), 12, static_cast<std::uint8_t>(spp), false);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(out[y * StrideOf<T>(w, spp) + x * spp + k], v)
                            << m.name << " order " << order << " at " << x << "," << y;
        }
    }
}

} // namespace

TEST(Demosaic, ConstantMosaicGivesGreyEverywhere)
{
    for (const auto& m : kMethods8) ConstantMosaicGivesGrey(m, 255);
    for (const auto& m : kMethods16) ConstantMosaicGivesGrey(m, 4095);
}

TEST(Demosaic, SmallFramesAreUntouchedAndFourIsTheRingAlone)
{
    for (const auto& m : kMethods8) {
        for (auto [w, h] : {std::pair{3, 8}, std::pair{8, 3}}) {
            auto mosaic = RandomMosaic<std::uint8_t>(w, h, 255, 1);
            // The whole buffer is compared with the 0xAB fill, so a write into row padding fails
            // as well as one into a pixel.
            std::vector<std::uint8_t> out(StrideOf<std::uint8_t>(w, 3) * h, 0xAB);
            m.fn(0, w, h, mosaic.data(), out.data(), 8, 3, false);
            for (auto b : out) ASSERT_EQ(b, 0xAB) << m.name;
        }
        // With a ring two wide, an interior column needs x >= 2 and x < 4 - 2, which no column
        // meets. The method must therefore equal the border fill on its own.
        auto mosaic = RandomMosaic<std::uint8_t>(4, 4, 255, 2);
        // 48 samples are four rows of 12, so this relies on a stride of 12 for width 4 at three
        // samples a pixel.
        std::vector<std::uint8_t> viaMethod(16 * 3, 0), viaRing(16 * 3, 0);
        m.fn(1, 4, 4, mosaic.data(), viaMethod.data(), 8, 3, true);
        PL_DemosaicBorder(1, mosaic.data(), viaRing.data(), 4, 4, 2, 8, 3, true);
        EXPECT_EQ(viaMethod, viaRing) << m.name;
    }
}

TEST(Demosaic, TopDownFlagMirrorsRowsAndFourthSampleIsKept)
{
    const int w = 11, h = 9, spp = 4, stride = StrideOf<std::uint16_t>(w, spp);
    for (const auto& m : kMethods16) {
        auto mosaic = RandomMosaic<std::uint16_t>(w, h, 1023, 3);
        // 0x7777 is 30583, far above the 10-bit top of 1023, so an untouched sample cannot be
        // mistaken for a written one.
        std::vector<std::uint16_t> down(stride * h, 0x7777), up(stride * h, 0x7777);
        m.fn(2, w, h, mosaic.data(), down.data(), 10, spp, true);
        m.fn(2, w, h, mosaic.data(), up.data(), 10, spp, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < spp; ++k) {
                    // Raw row 0 lands in row 0 of one buffer and row 8 of the other; with nine
                    // rows, row 4 maps to itself.
                    ASSERT_EQ(down[y * stride + x * spp + k], up[(h - 1 - y) * stride + x * spp + k]) << m.name;
                    if (k == 3) {
                        ASSERT_EQ(down[y * stride + x * spp + k], 0x7777) << m.name;
                    }
                }
    }
}

TEST(Demosaic, OrderZeroPutsRedAtOddColumnsOfEvenRows)
{
    // Even rows G R, odd rows B G: only the red sites carry a value.
    const int w = 8, h = 8;
    std::vector<std::uint8_t> mosaic(w * h, 0);
    // The raw pattern is set by hand rather than through BayerClassAt, which ties order 0 to a
    // fixed layout.
    for (int y = 0; y < h; y += 2)
        for (int x = 1; x < w; x += 2) mosaic[y * w + x] = 200;
    for (const auto& m : kMethods8) {
        std::vector<std::uint8_t> out(StrideOf<std::uint8_t>(w, 3) * h, 0);
        m.fn(0, w, h, mosaic.data(), out.data(), 8, 3, true);
        const int stride = StrideOf<std::uint8_t>(w, 3);
        // Column 3 of row 2 is a red site in the interior, where columns and rows 2 to 5 lie.
        // Samples are stored blue, green, red, so red is at index 2.
        EXPECT_EQ(out[2 * stride + 3 * 3 + 2], 200) << m.name << ": red sample of a red site";
        EXPECT_EQ(out[2 * stride + 3 * 3 + 0], 0) << m.name << ": no blue at a red site";
        EXPECT_EQ(out[2 * stride + 3 * 3 + 1], 0) << m.name;
    }
}

TEST(Demosaic, VngWithEqualGradientsTakesEveryDirection)
{
    // Greens 100, red and blue 60 under code 1: every gradient of an interior pixel is 0,
    // so all eight directions are taken and the blue site (3, 3) gets green 100, red 60.
    const int w = 8, h = 8;
    std::vector<std::uint8_t> mosaic(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mosaic[y * w + x] = static_cast<std::uint8_t>(((x + y) % 2) ? 100 : 60);
    std::vector<std::uint8_t> vng(StrideOf<std::uint8_t>(w, 3) * h, 0);
    PL_DemosaicVng(1, w, h, mosaic.data(), vng.data(), 8, 3, true);
    const int stride = StrideOf<std::uint8_t>(w, 3);
    const std::uint8_t* blue = &vng[3 * stride + 3 * 3];
    EXPECT_EQ(blue[0], 60);
    EXPECT_EQ(blue[1], 100);
    EXPECT_EQ(blue[2], 60);
    // Pixel (4, 3) is a green site because 4 + 3 is odd. It keeps its own 100, while its left and
    // right neighbours are blue and those above and below are red, all 60.
    const std::uint8_t* green = &vng[3 * stride + 4 * 3];
    EXPECT_EQ(green[1], 100);
    EXPECT_EQ(green[0], 60);
    EXPECT_EQ(green[2], 60);
}

TEST(Demosaic, SixteenBitTwinsClampAtTheirDepth)
{
    // A red site surrounded by maximal neighbours and a corner at zero: ring averages
    // and VNG differences must stay inside the depth's range.
    for (int bits : {10, 12, 14, 16}) {
        // 10 bits give 65535 >> 6 = 1023, and 16 bits give the full 65535.
        const int maxValue = 65535 >> (16 - bits);
        const int w = 10, h = 10;
        auto mosaic = RandomMosaic<std::uint16_t>(w, h, maxValue, 7 + bits);
        // Since 10 is not a multiple of 3, the maximal samples move one column left with each row:
        // columns 0, 3, 6, 9, then 2, 5, 8. They therefore fall on sites of every colour.
        for (int i = 0; i < w * h; i += 3) mosaic[i] = static_cast<std::uint16_t>(maxValue);
        for (const auto& m : kMethods16) {
            std::vector<std::uint16_t> out(StrideOf<std::uint16_t>(w, 3) * h, 0);
            m.fn(1, w, h, mosaic.data(), out.data(), static_cast<std::uint8_t>(bits), 3, true);
            for (auto v : out) ASSERT_LE(v, maxValue) << m.name << " at " << bits << " bits";
        }
    }
}

namespace {

// The ring fill as written down: every neighbour inside the frame whose class differs from
// the pixel's adds to its class's sum, each sum divided by its count in double, truncated
// and clamped; raw rows [y0, y1) only.
template <typename T>
void PlainRing(int order, const std::vector<T>& mosaic, std::vector<T>& out, int w, int h, int spp, bool topDown,
               int maxValue, int y0, int y1)
{
    const int stride = StrideOf<T>(w, spp);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x) {
            // Only the ring of two is filled. In a 4x4 frame nothing is skipped; in 5x7 just
            // column 2 of rows 2 to 4 is.
            if (y >= 2 && y < h - 2 && x >= 2 && x < w - 2) continue;
            const int c = BayerClassAt(order, x, y);
            long long sum[3] = {}, count[3] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if ((dx == 0 && dy == 0) || xx < 0 || xx >= w || yy < 0 || yy >= h) continue;
                    const int k = BayerClassAt(order, xx, yy);
                    // Diagonal neighbours of a green site are green too. They are left out because
                    // the pixel's own sample serves for its class.
                    if (k == c) continue;
                    sum[k] += mosaic[static_cast<std::size_t>(yy) * w + xx];
                    ++count[k];
                }
            // Only the output row is mirrored. y stays a raw row, so y0 and y1 mean the same
            // mosaic rows in either row order.
            T* o = &out[static_cast<std::size_t>(topDown ? y : h - 1 - y) * stride + static_cast<std::size_t>(x) * spp];
            for (int k = 0; k < 3; ++k) {
                if (k == c) {
                    // The pixel's own sample is copied without the clamp, so a raw 65535 stays
                    // 65535 even when maxValue is 4095.
                    o[k] = mosaic[static_cast<std::size_t>(y) * w + x];
                } else if (count[k] > 0) {
                    // A red site on the top edge, away from the corners, has three greens beside
                    // it: 100, 101 and 101 sum to 302, and 302 / 3 = 100.67 becomes 100.
                    const auto v = static_cast<long long>(static_cast<double>(sum[k]) / static_cast<double>(count[k]));
                    o[k] = static_cast<T>(v > maxValue ? maxValue : v);
                }
            }
        }
}

template <typename T, typename Fn>
void RingMatchesPlain(Fn ring, int maxValue, unsigned bits, int sampleTop, const char* what)
{
    // 4x4 is all ring, 9x4 has no interior rows, 6x5 has an interior of just two pixels, and 33x21
    // has long edges.
    for (auto [w, h] : {std::pair{4, 4}, std::pair{5, 7}, std::pair{9, 4}, std::pair{33, 21}, std::pair{6, 5}})
        for (int order = 0; order < 4; ++order)
            for (int spp : {3, 4})
                for (bool topDown : {false, true})
                    for (auto [y0, y1] : {std::pair{0, h}, std::pair{1, 3}, std::pair{h - 3, h}}) {
                        const auto mosaic = RandomMosaic<T>(w, h, sampleTop, static_cast<unsigned>(w * 31 + h + order));
                        // Both buffers start from the same fill, so comparing them whole also
                        // catches writes to the interior, to rows outside the run, to padding and
                        // to the fourth sample.
                        std::vector<T> out(static_cast<std::size_t>(StrideOf<T>(w, spp)) * h, static_cast<T>(0x5A));
                        auto plain = out;
                        // The 2 is the ring width and must agree with the 2 fixed in PlainRing.
                        ring(order, mosaic.data(), out.data(), w, h, 2, static_cast<std::uint8_t>(bits),
                             static_cast<std::uint8_t>(spp), topDown, y0, y1);
                        PlainRing(order, mosaic, plain, w, h, spp, topDown, maxValue, y0, y1);
                        ASSERT_EQ(out, plain) << what << " " << w << "x" << h << " order " << order << " spp " << spp
                                              << (topDown ? " top-down" : " bottom-up") << " rows " << y0 << "-" << y1;
                    }
}

} // namespace

// The ring of every order, both row orders, three and four samples a pixel, runs of rows,
// frames of four and odd sizes against the neighbour-by-neighbour fill; 16-bit samples
// above the depth (the averages are clamped) and at full 16-bit range.
TEST(Demosaic, RingFillEqualsTheNeighbourByNeighbourFill)
{
    RingMatchesPlain<std::uint8_t>(PL_DemosaicBorderRows, 255, 8, 255, "8-bit");
    // Samples reach 65535 while averages stop at 4095, so this run tells clamped averages from
    // unclamped copies of the pixel's own sample.
    RingMatchesPlain<std::uint16_t>(PL_DemosaicBorderRows16, 4095, 12, 65535, "12-bit");
    RingMatchesPlain<std::uint16_t>(PL_DemosaicBorderRows16, 65535, 16, 65535, "16-bit");
}

TEST(BayerOrderAtOffset, IsABijectionFollowingTheClassTable)
{
    EXPECT_EQ(PL_BayerOrderAtOffset(2, 1, 1), 1);
    EXPECT_EQ(PL_BayerOrderAtOffset(0, 2, 4), 0);
    for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy) {
            // The moved order is used as an index, so it must lie in 0 to 3. Four orders that fill
            // all four slots cannot share a result.
            bool seen[4] = {};
            for (int order = 0; order < 4; ++order) {
                const int moved = PL_BayerOrderAtOffset(order, dx, dy);
                seen[moved] = true;
                // One 2x2 tile holds every site of the pattern, so agreement on it settles the
                // moved order.
                for (int x = 0; x < 2; ++x)
                    for (int y = 0; y < 2; ++y)
                        EXPECT_EQ(BayerClassAt(moved, x, y), BayerClassAt(order, x + dx, y + dy))
                            << "order " << order << " offset " << dx << "," << dy;
            }
            EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
        }
}

TEST(BayerOrderAtOffset, CutOutDemosaicsLikeTheFullFrame)
{
    // The largest offsets, 5 and 7, end the cut-out at column 17 of 24 and row 17 of 20, well
    // inside the full frame.
    const int W = 24, H = 20, w = 12, h = 10;
    auto full = RandomMosaic<std::uint8_t>(W, H, 255, 11);
    for (int order = 0; order < 4; ++order)
        for (int ox : {4, 5})
            for (int oy : {6, 7}) {
                std::vector<std::uint8_t> fullOut(StrideOf<std::uint8_t>(W, 3) * H, 0);
                PL_DemosaicBilinear(order, W, H, full.data(), fullOut.data(), 8, 3, true);
                std::vector<std::uint8_t> cut(w * h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) cut[y * w + x] = full[(y + oy) * W + x + ox];
                std::vector<std::uint8_t> cutOut(StrideOf<std::uint8_t>(w, 3) * h, 0);
                PL_DemosaicBilinear(PL_BayerOrderAtOffset(order, ox, oy), w, h, cut.data(), cutOut.data(), 8, 3, true);
                // The cut-out's outer two pixels are left out: its ring is averaged from
                // neighbours inside the cut-out only, while the same places in the full frame are
                // interior pixels.
                for (int y = 2; y < h - 2; ++y)
                    for (int x = 2; x < w - 2; ++x)
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(cutOut[y * StrideOf<std::uint8_t>(w, 3) + 3 * x + k],
                                      fullOut[(y + oy) * StrideOf<std::uint8_t>(W, 3) + 3 * (x + ox) + k])
                                << "order " << order << " offset " << ox << "," << oy;
            }
}
