/*
 * Tests resizing of packed DIBs through a pointer that the call may replace: 1 is returned for a
 * resize, 0 when nothing was done. The cases cover the header fields that follow the size, exact
 * bilinear values and the bit depths.
 */
#include <gtest/gtest.h>

#include "../../imageops/tests/DibTestImages.h"
#include "ipex/DibResize.h"

TEST(DibResize, SameSizeDoesNothing)
{
    DibPtr d = MakeRandomDib(10, 10, 24);
    // d still owns the block, so this holds only while the call leaves p alone.
    PackedDib p = d.get();
    EXPECT_EQ(DibResize(&p, 10, 10, 1), 0);
    EXPECT_EQ(p, d.get());
    EXPECT_EQ(DibResize(nullptr, 5, 5, 1), 0);
}

TEST(DibResize, ScalesResolutionAndSizeImage)
{
    // Ownership is released because a successful resize may put another block into p, which is
    // then freed by hand.
    PackedDib p = MakeRandomDib(1000, 4, 24).release();
    p->biXPelsPerMeter = 3780;
    p->biYPelsPerMeter = 3780;
    ASSERT_EQ(DibResize(&p, 500, 4, 1), 1);
    EXPECT_EQ(p->biWidth, 500);
    // The resolution follows the width: 3780 * 500 / 1000 = 1890. The height is unchanged, so the
    // vertical value stays.
    EXPECT_EQ(p->biXPelsPerMeter, 1890);
    EXPECT_EQ(p->biYPelsPerMeter, 3780);
    EXPECT_EQ(p->biSizeImage, DibRowStride(500, 24) * 4);
    std::free(p);
}

TEST(DibResize, BilinearDoubleWidthOfGreyRampReachesTheLastColumn)
{
    const int w = 16;
    DibPtr d = MakeGrey8(w, 1, 0);
    for (int x = 0; x < w; ++x) DibStoredRow(d.get(), 0)[x] = static_cast<BYTE>(x * 16);
    PackedDib p = DibDuplicate(d.get());
    ASSERT_EQ(DibResize(&p, 2 * w, 1, 1), 1);
    // Output column 2k falls exactly on source column k. The last column, 31, falls at 15.5,
    // beyond the last source pixel, and takes its value of 240.
    for (int k = 0; k < w; ++k) EXPECT_EQ(DibStoredRow(p, 0)[2 * k], k * 16) << k;
    EXPECT_EQ(DibStoredRow(p, 0)[2 * w - 1], (w - 1) * 16);
    std::free(p);
}

TEST(DibResize, PaletteAndOtherDepths)
{
    for (int bits : {1, 4}) {
        PackedDib p = MakeRandomDib(9, 7, bits).release();
        ASSERT_EQ(DibResize(&p, 18, 3, 2), 1) << bits;
        EXPECT_EQ(p->biBitCount, bits);
        EXPECT_EQ(p->biWidth, 18);
        std::free(p);
    }
    for (int bits : {32, 48}) {
        PackedDib p = MakeRandomDib(8, 8, bits).release();
        ASSERT_EQ(DibResize(&p, 4, 4, 1), 1) << bits;
        EXPECT_EQ(p->biWidth, 4);
        std::free(p);
    }
    // Enlarging a flat 24-bit image keeps its colour.
    PackedDib p = MakeFilledDib24(5, 5, 10, 20, 30).release();
    ASSERT_EQ(DibResize(&p, 9, 11, 2), 1);
    EXPECT_EQ(Px24(p, 8, 10)[2], 30);
    std::free(p);
    DibPtr bad = MakeRandomDib(4, 4, 24);
    // A depth of 16 is refused, so bad still owns its block.
    bad->biBitCount = 16;
    PackedDib q = bad.get();
    EXPECT_EQ(DibResize(&q, 8, 8, 1), 0);
}
