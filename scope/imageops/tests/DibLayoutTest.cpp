/*
 * Pins down the arithmetic of packed bitmaps: colour counts, pixel offsets, strides, image sizes,
 * header checks and palette lookups. Tests that allocate get raw owning pointers from
 * MakeLayoutDib and release them with std::free at the end. Header and lookup tests work on plain
 * structs instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "win/PackedDib.h"
#include "win/Heap.h"

namespace {

// The caller owns the result. EXPECT is used because the ASSERT macros cannot appear in a function
// that returns a value.
PackedDib MakeLayoutDib(int w, int h, int bits, unsigned clrUsed)
{
    PackedDib d = DibAllocate(w, h, bits, clrUsed);
    EXPECT_NE(d, nullptr);
    return d;
}

} // namespace

TEST(DibLayout, ColourTableHonoursClrUsedForEveryBitCount)
{
    PackedDib d8 = MakeLayoutDib(4, 2, 8, 16);
    EXPECT_EQ(DibColorCount(d8), 16);
    // 40 header bytes plus 16 entries of 4 bytes; a full 256-entry table would put the pixels at
    // 1064.
    EXPECT_EQ(DibPixelOffset(d8), 40u + 64u);
    PackedDib d24 = MakeLayoutDib(4, 2, 24, 3);
    EXPECT_EQ(DibColorCount(d24), 3);
    EXPECT_EQ(DibPixelOffset(d24), 40u + 12u);
    PackedDib d1 = MakeLayoutDib(4, 2, 1, 0);
    EXPECT_EQ(DibColorCount(d1), 2);
    PackedDib d30 = MakeLayoutDib(4, 2, 30, 0);
    EXPECT_EQ(DibColorCount(d30), 0);
    for (PackedDib d : {d8, d24, d1, d30}) std::free(d);
}

TEST(DibLayout, RowStrides)
{
    struct Case {
        int width, bits;
        std::size_t stride;
    };
    // Rows round up to 4 bytes: 33 one-bit pixels need 5 bytes and get 8. Depths 30 and 36 take 48
    // bits per pixel, so three 36-bit pixels fill 18 bytes and get 20.
    for (const Case& c : {Case{33, 1, 8}, Case{1, 24, 4}, Case{1, 30, 8}, Case{1, 48, 8}, Case{3, 36, 20},
                          Case{5, 4, 4}, Case{9, 4, 8}, Case{3, 8, 4}, Case{2, 32, 8}})
        EXPECT_EQ(DibRowStride(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
}

TEST(DibLayout, ImageSizeAndPictureRows)
{
    PackedDib d = MakeLayoutDib(3, 5, 24, 0);
    EXPECT_EQ(DibImageSize(d), 40u + 12u * 5u);
    // Rows are stored bottom up, so picture row 0 of 5 is stored row 4.
    EXPECT_EQ(DibPictureRow(d, 0), 4);
    EXPECT_EQ(DibPictureRow(d, 4), 0);
    EXPECT_GE(_msize(d), DibImageSize(d));
    std::free(d);
    EXPECT_EQ(_msize(nullptr), 0u);
}

TEST(DibLayout, HeaderCheckRefusesBadHeaders)
{
    BITMAPINFOHEADER good{40, 10, 10, 1, 24, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(DibHeaderValid(&good));
    EXPECT_FALSE(DibHeaderValid(nullptr));
    // Every change starts from a fresh copy of the good header, so a refusal comes from that
    // change alone.
    auto bad = [&](auto change) {
        BITMAPINFOHEADER h = good;
        change(h);
        return !DibHeaderValid(&h);
    };
    EXPECT_TRUE(bad([](BITMAPINFOHEADER& h) { h.biWidth = 0; }));
    EXPECT_TRUE(bad([](BITMAPINFOHEADER& h) { h.biHeight = -10; }));
    EXPECT_TRUE(bad([](BITMAPINFOHEADER& h) { h.biBitCount = 16; }));
    EXPECT_TRUE(bad([](BITMAPINFOHEADER& h) { h.biSize = 12; }));
    // 2^31-1 deep pixels per row times 2^31-1 rows is beyond 64 bits.
    EXPECT_TRUE(bad([](BITMAPINFOHEADER& h) {
        h.biWidth = std::numeric_limits<LONG>::max();
        h.biHeight = std::numeric_limits<LONG>::max();
        h.biBitCount = 48;
    }));
}

TEST(DibLayout, HasColor)
{
    PackedDib d24 = MakeLayoutDib(2, 2, 24, 0); // all-black pixels still count as colour
    EXPECT_EQ(DibHasColor(d24), 1);
    PackedDib d8 = MakeLayoutDib(2, 2, 8, 0);
    RGBQUAD* t = DibColorTable(d8);
    for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    EXPECT_EQ(DibHasColor(d8), 0);
    PackedDib d4 = MakeLayoutDib(2, 2, 4, 0);
    // Red 1 in the last entry is enough, although the test stores no pixel with index 15.
    DibColorTable(d4)[15] = RGBQUAD{0, 0, 1, 0};
    EXPECT_EQ(DibHasColor(d4), 1);
    EXPECT_EQ(DibHasColor(nullptr), 0);
    for (PackedDib d : {d24, d8, d4}) std::free(d);
}

TEST(DibLayout, NearestPaletteIndexTakesFirstOnTies)
{
    // Entries list blue, green, red, so the reds are 10, 20, 10. Red 15 is 5 away from all three
    // and index 0 wins.
    const RGBQUAD table[] = {{0, 0, 10, 0}, {0, 0, 20, 0}, {0, 0, 10, 0}};
    EXPECT_EQ(DibNearestPaletteIndex(table, 3, 15, 0, 0), 0);
    EXPECT_EQ(DibNearestPaletteIndex(table, 3, 19, 0, 0), 1);
    EXPECT_EQ(DibNearestPaletteIndex(table, 0, 19, 0, 0), 0);
}
