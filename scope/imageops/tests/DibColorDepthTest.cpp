/*
 * Runs the colour depth operations on small generated images and checks bytes, tables and return
 * values, 1 for done and 0 for refused. Operations that can change the bit count take the address
 * of a PackedDib slot and may leave another image in it, so the tests pass a duplicate or a
 * released pointer and free whatever the slot holds afterwards. Inverting, channel filtering and
 * pseudo-colour work in place on an image its DibPtr keeps owning. The last test compares the
 * vector paths of the luminance row with the scalar one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DibTestImages.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibPixel.h"
#include "win/SimdCap.h"

namespace {

// L1 distance from a pixel colour to table entry i.
int DepthL1(const RGBQUAD& e, const BYTE* p)
{
    return std::abs(e.rgbBlue - p[0]) + std::abs(e.rgbGreen - p[1]) + std::abs(e.rgbRed - p[2]);
}

// Judges the mapping, not the choice of palette: whatever entries q has, each pixel must use one
// that no other entry beats. Distances are compared instead of indexes, so a tie between two
// entries may go either way. Both images must have the same size.
void ExpectNearestEntries(ConstPackedDib src, ConstPackedDib q)
{
    const RGBQUAD* t = DibColorTable(q);
    const int n = DibColorCount(q);
    for (int y = 0; y < src->biHeight; ++y)
        for (int x = 0; x < src->biWidth; ++x) {
            const BYTE* p = Px24(src, x, y);
            const int idx = dibpx::GetIndex(DibStoredRow(q, y), x, q->biBitCount);
            // The start value only has to exceed the largest possible distance, 3 * 255 = 765.
            int best = 1 << 30;
            for (int i = 0; i < n; ++i) best = std::min(best, DepthL1(t[i], p));
            ASSERT_EQ(DepthL1(t[idx], p), best) << x << "," << y;
        }
}

} // namespace

TEST(DibColorDepth, QuantizeTo8And1BitsMapsEveryPixelToANearestEntry)
{
    for (int target : {8, 4, 1}) {
        DibPtr src = MakeRandomDib(64, 48, 24, 3);
        // The quantizer works on a copy because the 24-bit original is needed afterwards to
        // measure distances.
        PackedDib p = DibDuplicate(src.get());
        ASSERT_EQ(DibQuantizeColors(&p, target), 1);
        DibPtr q(p);
        EXPECT_EQ(q->biBitCount, target);
        EXPECT_EQ(q->biClrUsed, 1u << target);
        EXPECT_EQ(q->biClrImportant, 0u);
        ExpectNearestEntries(src.get(), q.get());
    }
}

TEST(DibColorDepth, QuantizeHalfAndHalfToOneBitFindsBothColours)
{
    DibPtr src = MakeFilledDib24(80, 60, 200, 30, 10);
    // Rows 0 to 29 of 60 get the second colour, so both colours cover exactly half of the image.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            BYTE* px = DibStoredRow(src.get(), y) + 3 * x;
            px[0] = 20;
            px[1] = 220;
            px[2] = 120;
        }
    PackedDib p = DibDuplicate(src.get());
    ASSERT_EQ(DibQuantizeColors(&p, 1), 1);
    DibPtr q(p);
    const RGBQUAD* t = DibColorTable(q.get());
    // A margin of 8 per channel accepts entries that settle close to a colour without hitting it
    // exactly.
    auto near = [](const RGBQUAD& e, int b, int g, int r) {
        return std::abs(e.rgbBlue - b) <= 8 && std::abs(e.rgbGreen - g) <= 8 && std::abs(e.rgbRed - r) <= 8;
    };
    // The order of the two entries is left open; only the pair matters.
    EXPECT_TRUE((near(t[0], 200, 30, 10) && near(t[1], 20, 220, 120)) ||
                (near(t[1], 200, 30, 10) && near(t[0], 20, 220, 120)));
    ExpectNearestEntries(src.get(), q.get());
}

TEST(DibColorDepth, QuantizeDepthRules)
{
    DibPtr grey = MakeRandomDib(10, 10, 8);
    PackedDib p = DibDuplicate(grey.get());
    ASSERT_EQ(DibQuantizeColors(&p, 24), 1);
    EXPECT_EQ(p->biBitCount, 24);
    // Widening a palette image must replace each index by its table colour, here checked on the
    // green of one pixel.
    EXPECT_EQ(Px24(p, 3, 4)[1], DibColorTable(grey.get())[DibStoredRow(grey.get(), 4)[3]].rgbGreen);
    // The image already has 24 bits, so the same request is now refused and p stays usable for the
    // next step.
    EXPECT_EQ(DibQuantizeColors(&p, 24), 0);
    // A 10 x 10 image has fewer than 3,000 bytes: the decay interval must not be 0.
    ASSERT_EQ(DibQuantizeColors(&p, 8), 1);
    EXPECT_EQ(p->biBitCount, 8);
    std::free(p);
    DibPtr d32 = MakeRandomDib(4, 4, 32);
    // q only borrows the image that d32 owns, so a refused call must neither free nor replace it.
    PackedDib q = d32.get();
    EXPECT_EQ(DibQuantizeColors(&q, 8), 0);
}

TEST(DibColorDepth, FailedQuantizeOfPaletteImageLeavesTheSlot)
{
    DibPtr src = MakeRandomDib(9, 5, 8);
    // The slot shares src's pointer on purpose. If the failing call stored a converted image or
    // freed the old one, the comparison below would show it or src would be left dangling.
    PackedDib p = src.get();
    EXPECT_EQ(DibQuantizeColors(&p, 2), 0);
    EXPECT_EQ(p, src.get());
    EXPECT_EQ(p->biBitCount, 8);
}

TEST(DibColorDepth, BinarizeThresholds)
{
    struct Case {
        BYTE grey;
        int t;
        int white;
    };
    // Grey above the threshold turns white, but equality depends on the level: 7 at 7 and 100 at
    // 100 give black, 200 at 200 gives white. The cases fix the exact arithmetic of the
    // comparison, so a simplified integer version can fail here.
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{7, 7, 0}, Case{200, 200, 1}, Case{100, 100, 0}}) {
        // Ownership leaves the DibPtr before the call, since DibBinarize may put a different block
        // in the slot; the loop frees that one.
        PackedDib p = MakeFilledDib24(3, 1, c.grey, c.grey, c.grey).release();
        ASSERT_EQ(DibBinarize(&p, c.t), 1);
        EXPECT_EQ(p->biBitCount, 1);
        EXPECT_EQ(dibpx::GetIndex(DibStoredRow(p, 0), 1, 1), c.white) << int(c.grey) << " at " << c.t;
        EXPECT_EQ(DibColorTable(p)[1].rgbRed, 255);
        std::free(p);
    }
}

TEST(DibColorDepth, AutoThresholdOfHalfBlackHalfWhite)
{
    DibPtr d = MakeFilledDib24(10, 10, 0, 0, 0);
    // Ten pixels of 3 bytes make the 30 bytes set to white, in five of the ten rows.
    for (int y = 0; y < 5; ++y) std::memset(DibStoredRow(d.get(), y), 255, 30);
    // Every level from 0 to 254 would part black from white; the highest of them is expected.
    EXPECT_EQ(DibAutoThreshold(d.get()), 254);
    // Level-7 grey counts at level 6.
    DibPtr g = MakeFilledDib24(4, 4, 7, 7, 7);
    EXPECT_EQ(DibAutoThreshold(g.get()), 6);
}

TEST(DibColorDepth, InvertTwiceRestoresEveryBitCount)
{
    // The depths above 32 hold three channels of 12, 14 or 16 bits, and 30 holds three of 10.
    // Seven columns leave part of the last byte unused at 1 and 4 bits.
    for (int bits : {1, 4, 8, 24, 32, 30, 36, 42, 48}) {
        DibPtr d = MakeRandomDib(7, 3, bits, 11);
        DibPtr ref(DibDuplicate(d.get()));
        ASSERT_EQ(DibInvert(d.get()), 1);
        ASSERT_EQ(DibInvert(d.get()), 1);
        // The comparison covers the whole block, so header, colour table and row padding must also
        // come back unchanged.
        EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(d.get())), 0) << bits;
    }
    DibPtr d32 = MakeRandomDib(2, 1, 32);
    const BYTE fourth = DibStoredRow(d32.get(), 0)[3];
    const BYTE blue = DibStoredRow(d32.get(), 0)[0];
    DibInvert(d32.get());
    // In 32-bit pixels only the three colour bytes are inverted; the fourth keeps its value.
    EXPECT_EQ(DibStoredRow(d32.get(), 0)[3], fourth);
    EXPECT_EQ(DibStoredRow(d32.get(), 0)[0], 255 - blue);
    DibPtr d30 = MakeRandomDib(1, 1, 30);
    const auto v = reinterpret_cast<std::uint16_t*>(DibStoredRow(d30.get(), 0))[0];
    DibInvert(d30.get());
    // A 10-bit channel sits in a 16-bit word and is inverted within its own range: 0 becomes 1023,
    // not 65535.
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(DibStoredRow(d30.get(), 0))[0], 1023 - v);
}

TEST(DibColorDepth, ChannelsGreyAndPseudoColour)
{
    PackedDib p = MakeFilledDib24(2, 2, 10, 20, 30).release();
    // Channel 2 is green: the pixels become its values, 20 here, and the new table shows them as
    // shades of green alone.
    ASSERT_EQ(DibExtractColor(&p, 2), 1);
    EXPECT_EQ(p->biBitCount, 8);
    EXPECT_EQ(DibStoredRow(p, 0)[0], 20);
    EXPECT_EQ(DibColorTable(p)[20].rgbGreen, 20);
    EXPECT_EQ(DibColorTable(p)[20].rgbRed, 0);
    std::free(p);

    DibPtr f = MakeFilledDib24(2, 2, 10, 20, 30);
    // Channel 1 is red, so its byte goes from 30 to 0 while green stays 20. Channel 4 does not
    // exist and is refused.
    ASSERT_EQ(DibFilterColor(f.get(), 1), 1);
    EXPECT_EQ(Px24(f.get(), 1, 1)[2], 0);
    EXPECT_EQ(Px24(f.get(), 1, 1)[1], 20);
    EXPECT_EQ(DibFilterColor(f.get(), 4), 0);

    p = MakeFilledDib24(2, 2, 100, 150, 200).release();
    ASSERT_EQ(DibToGrayscale(&p), 1);
    // The sum is 6000 + 8850 + 1100 = 15950, and integer division drops the half: 159.
    EXPECT_EQ(DibStoredRow(p, 1)[1], (30 * 200 + 59 * 150 + 11 * 100) / 100);
    std::free(p);
    // Every pixel of a random image is its integer luminance: rows shorter than a vector step,
    // of whole steps, and of steps and a few pixels more; and the brightest and darkest pixels.
    for (const int w : {29, 32, 97}) {
        DibPtr colour = MakeRandomDib(w, 7, 24, 3);
        BYTE* row = DibStoredRow(colour.get(), 1);
        // Pixel 1 of row 1 becomes white and pixel 2 black.
        std::fill(row + 3, row + 6, BYTE{255});
        std::fill(row + 6, row + 9, BYTE{0});
        p = DibDuplicate(colour.get());
        ASSERT_EQ(DibToGrayscale(&p), 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE* c = Px24(colour.get(), x, y);
                ASSERT_EQ(DibStoredRow(p, y)[x], DibIntLuminance(c[2], c[1], c[0])) << w << ": " << x << " " << y;
            }
        std::free(p);
    }

    RGBQUAD ramp[256];
    // The fields run blue, green, red, reserved, so entry 5 has red 250. The 99 is there to show
    // that the reserved byte is cleared and not copied.
    for (int i = 0; i < 256; ++i) ramp[i] = RGBQUAD{0, BYTE(i), BYTE(255 - i), 99};
    DibPtr g = MakeGrey8(2, 2, 5);
    ASSERT_EQ(DibSetPseudoColor(g.get(), ramp), 1);
    EXPECT_EQ(DibColorTable(g.get())[5].rgbRed, 250);
    EXPECT_EQ(DibColorTable(g.get())[5].rgbReserved, 0);
    EXPECT_EQ(DibSetPseudoColor(g.get(), ramp), 0); // shows colour now
    // f is a 24-bit image and has no palette to recolour.
    EXPECT_EQ(DibSetPseudoColor(f.get(), ramp), 0);
    DibPtr g2 = MakeGrey8(2, 2, 5);
    EXPECT_EQ(DibSetPseudoColor(g2.get(), nullptr), 0);
}

TEST(DibColorDepth, BinarizeOfOneBitSetsTheTable)
{
    PackedDib p = MakeRandomDib(9, 2, 1).release();
    // Entry 0 is the lighter one: at threshold 128 its 200 becomes white and the 10 of entry 1
    // black. Only the table may change, so the pixel bits are saved for comparison.
    DibColorTable(p)[0] = RGBQUAD{200, 200, 200, 0};
    DibColorTable(p)[1] = RGBQUAD{10, 10, 10, 0};
    std::vector<BYTE> pixels(DibPixels(p), DibPixels(p) + DibRowStride(p) * 2);
    ASSERT_EQ(DibBinarize(&p, 128), 1);
    EXPECT_EQ(DibColorTable(p)[0].rgbRed, 255);
    EXPECT_EQ(DibColorTable(p)[1].rgbRed, 0);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), DibPixels(p)));
    std::free(p);
}

// The luminance row on each path the application's cap can force writes the plain path's
// bytes, on widths around the vector steps and their tails.
TEST(DibColorDepth, LuminanceRowOnEveryForcedPathWritesThePlainPathsBytes)
{
    for (int w : {1, 2, 15, 16, 17, 21, 22, 31, 32, 33, 63, 64, 65, 127, 129, 1001}) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        std::vector<BYTE> bgr(static_cast<std::size_t>(w) * 3);
        unsigned s = static_cast<unsigned>(w) * 2654435761u;
        // Unsigned overflow wraps, which makes a repeatable sequence for each width. The byte is
        // taken from bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        for (BYTE& b : bgr) b = static_cast<BYTE>((s = s * 1103515245u + 12345u) >> 23);
        // The extremes too, where a rounding or saturating difference would show.
        bgr[0] = 255;
        bgr.back() = 0;
        const auto luminance = [&](win::SimdPath path) {
            win::ScopedSimdCap cap(win::PellimoSimd(), path);
            // The 64 bytes past the row keep 0xA5 unless a path writes too far. The whole vector
            // is returned and compared, so an overrun the scalar path does not make shows up as a
            // difference.
            std::vector<BYTE> out(static_cast<std::size_t>(w) + 64, 0xA5);
            DibLuminanceRow(bgr.data(), out.data(), w);
            return out;
        };
        const auto plain = luminance(win::SimdPath::Scalar);
        for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512})
            EXPECT_EQ(luminance(path), plain) << win::SimdPathName(path);
        // White throughout: the largest sums, which a saturating step would cut.
        std::fill(bgr.begin(), bgr.end(), BYTE{255});
        const auto white = luminance(win::SimdPath::Scalar);
        // The weights 30, 59 and 11 add up to 100, so white must stay exactly 255. Only the first
        // w bytes are counted, as the guard bytes follow them.
        EXPECT_EQ(std::count(white.begin(), white.begin() + w, BYTE{255}), w);
        for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512})
            EXPECT_EQ(luminance(path), white) << win::SimdPathName(path);
    }
}
