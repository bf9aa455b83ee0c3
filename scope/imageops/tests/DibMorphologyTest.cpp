/*
 * Runs morphology on small synthetic images and checks single pixels or pixel counts against
 * values worked out by hand. Most tests go through DibMorphological, whose second-to-last argument
 * selects the operation, while some call the dilation, opening, thinning or threshold functions
 * directly. The operations change the image in place, so a test that needs the old pixels rebuilds
 * the image or compares with a duplicate.
 */
#include <gtest/gtest.h>

#include "DibTestImages.h"
#include "imageops/DibMorphology.h"

namespace {

// Treats each byte as one pixel, so it suits 8-bit images; stopping at biWidth keeps row padding
// out of the count.
int MorphCount(ConstPackedDib d, BYTE v)
{
    int n = 0;
    for (int y = 0; y < d->biHeight; ++y)
        for (int x = 0; x < d->biWidth; ++x) n += DibStoredRow(d, y)[x] == v;
    return n;
}

// The reference points into the image and dangles once its DibPtr is reassigned.
BYTE& MorphAt(PackedDib d, int x, int y) { return DibStoredRow(d, y)[x]; }

} // namespace

TEST(DibMorphology, CrossDilationGrowsAPlusThenADiamond)
{
    DibPtr d = MakeGrey8(9, 9, 0);
    MorphAt(d.get(), 4, 4) = 255;
    ASSERT_EQ(DibMorphological(d.get(), 8, 1, 10, 3, 0, 1, 50), 1);
    EXPECT_EQ(MorphCount(d.get(), 255), 5);
    d = MakeGrey8(9, 9, 0);
    MorphAt(d.get(), 4, 4) = 255;
    ASSERT_EQ(DibMorphological(d.get(), 8, 2, 10, 3, 0, 1, 50), 1);
    // The second pass turns the plus into rows of 1, 3, 5, 3 and 1 pixels, 13 in all.
    EXPECT_EQ(MorphCount(d.get(), 255), 13);
    // Colour dilation per channel.
    DibPtr c = MakeFilledDib24(5, 5, 0, 0, 0);
    // Offset 1 is the green byte; blue must stay 0 in the neighbour, which shows that channels do
    // not mix.
    DibStoredRow(c.get(), 2)[3 * 2 + 1] = 99;
    ASSERT_EQ(DibDilateColor(c.get(), BuiltinKernel(5), 1), 1);
    EXPECT_EQ(Px24(c.get(), 2, 3)[1], 99);
    EXPECT_EQ(Px24(c.get(), 2, 3)[0], 0);
}

TEST(DibMorphology, RingDilationKeepsAPixelWithDarkNeighbours)
{
    DibPtr d = MakeGrey8(5, 5, 0);
    MorphAt(d.get(), 2, 2) = 77;
    ASSERT_EQ(DibDilateGray(d.get(), BuiltinKernel(21), 1), 1);
    // All neighbours are 0, so a maximum over them alone would erase the pixel; 77 shows that its
    // own value counts too.
    EXPECT_EQ(MorphAt(d.get(), 2, 2), 77);
    EXPECT_EQ(MorphAt(d.get(), 1, 1), 77);
}

TEST(DibMorphology, OpenWithNoPassesAndOperationNine)
{
    DibPtr d = MakeRandomDib(8, 8, 8);
    DibPtr ref(DibDuplicate(d.get()));
    EXPECT_EQ(DibMorphOpenGray(d.get(), BuiltinKernel(29), 0), 1);
    EXPECT_EQ(DibMorphological(d.get(), 8, 1, 10, 0, 0, 9, 50), 1);
    // Compares header, table and pixels at once, covering both calls above: they report success
    // yet change nothing.
    EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(d.get())), 0);
    DibPtr c = MakeRandomDib(8, 8, 24);
    // Operation 9 succeeds on 8 bits but is refused on 24. The next checks cover other refused
    // arguments and a 4-bit image.
    EXPECT_EQ(DibMorphological(c.get(), 24, 1, 10, 0, 0, 9, 50), 0);
    EXPECT_EQ(DibMorphological(c.get(), 24, 1, 10, 7, 0, 0, 50), 0);
    EXPECT_EQ(DibMorphological(c.get(), 24, 1, 10, 0, 3, 4, 50), 0);
    DibPtr d4 = MakeRandomDib(8, 8, 4);
    EXPECT_EQ(DibMorphological(d4.get(), 4, 1, 10, 0, 0, 0, 50), 0);
}

TEST(DibMorphology, DistanceMapOfADisc)
{
    DibPtr d = MakeGrey8(21, 21, 0);
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x)
            if (x * x + y * y <= 25) MorphAt(d.get(), 10 + x, 10 + y) = 255;
    ASSERT_EQ(DibMorphological(d.get(), 8, 1, 10, 0, 0, 7, 50), 1);
    // The nearest background lies at offset (5, 1), sqrt(26) = 5.099 pixels away, which fits 50 at
    // ten units per pixel. Rim pixels touch background directly and get 10.
    EXPECT_EQ(MorphAt(d.get(), 10, 10), 50);
    EXPECT_EQ(MorphAt(d.get(), 15, 10), 10);
    EXPECT_EQ(MorphAt(d.get(), 10, 5), 10);
    EXPECT_EQ(MorphAt(d.get(), 13, 14), 10);
    EXPECT_EQ(MorphAt(d.get(), 16, 10), 0);
    EXPECT_EQ(MorphAt(d.get(), 0, 0), 0);
}

TEST(DibMorphology, ThinningLeavesALineAndTheBorder)
{
    DibPtr d = MakeGrey8(30, 14, 0);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 30; ++x) MorphAt(d.get(), x, y) = 255; // touches the border too
    ASSERT_EQ(DibThin(d.get(), 50), 1);
    // Within two pixels of the edge nothing is removed.
    for (int x = 0; x < 30; ++x)
        for (int y : {0, 1, 12, 13}) EXPECT_EQ(MorphAt(d.get(), x, y), 255);
    for (int y = 0; y < 14; ++y)
        for (int x : {0, 1, 28, 29}) EXPECT_EQ(MorphAt(d.get(), x, y), 255);

    // The 22 by 8 block keeps 4 pixels clear of every edge, outside the two-pixel margin that
    // thinning leaves alone.
    DibPtr r = MakeGrey8(30, 16, 0);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 26; ++x) MorphAt(r.get(), x, y) = 255;
    ASSERT_EQ(DibMorphological(r.get(), 8, 1, 10, 0, 0, 8, 50), 1);
    const int left = MorphCount(r.get(), 255);
    // Without this an image thinned away to nothing would pass the 2x2 check below.
    EXPECT_GT(left, 5);
    // One pixel wide: no 2x2 block of skeleton pixels remains.
    for (int y = 0; y + 1 < 16; ++y)
        for (int x = 0; x + 1 < 30; ++x)
            EXPECT_FALSE(MorphAt(r.get(), x, y) && MorphAt(r.get(), x + 1, y) && MorphAt(r.get(), x, y + 1) &&
                         MorphAt(r.get(), x + 1, y + 1))
                << x << "," << y;
}

TEST(DibMorphology, GradientAndThreshold)
{
    DibPtr d = MakeGrey8(7, 7, 10);
    MorphAt(d.get(), 3, 3) = 200;
    ASSERT_EQ(DibMorphological(d.get(), 8, 1, 10, 0, 0, 6, 50), 1);
    // Maximum 200 minus minimum 10 gives 190 even at a diagonal neighbour, while (5, 5) is two
    // pixels away and sees a flat 10.
    EXPECT_EQ(MorphAt(d.get(), 2, 2), 190);
    EXPECT_EQ(MorphAt(d.get(), 3, 3), 190);
    EXPECT_EQ(MorphAt(d.get(), 5, 5), 0);
    DibPtr t = MakeGrey8(2, 1, 127);
    MorphAt(t.get(), 1, 0) = 128;
    ASSERT_EQ(DibThresholdPercent(t.get(), 50), 1);
    EXPECT_EQ(MorphAt(t.get(), 0, 0), 0);
    EXPECT_EQ(MorphAt(t.get(), 1, 0), 255);
}

TEST(DibMorphology, WideImagesBeyondSixteenBitStrides)
{
    // 21846 pixels of 3 bytes make 65538 bytes per row, just past what 16 unsigned bits hold.
    DibPtr d = MakeFilledDib24(21846, 3, 0, 0, 0);
    Px24(d.get(), 21500, 1);
    DibStoredRow(d.get(), 1)[3 * 21500] = 50;
    ASSERT_EQ(DibMorphological(d.get(), 24, 1, 10, 3, 0, 1, 50), 1);
    EXPECT_EQ(Px24(d.get(), 21501, 1)[0], 50);
    EXPECT_EQ(Px24(d.get(), 21500, 2)[0], 50);
    EXPECT_EQ(Px24(d.get(), 21502, 1)[0], 0);
}
