/*
 * Checks colour adjustment on tiny images whose results can be worked out by hand. ModelOne sends
 * one pixel through DibAdjustColor and returns its channels, so each case is a single comparison.
 * The later tests also call the converters directly and try other bit depths. Results are held to
 * exact bytes, which pins rounding and clamping too.
 */
#include <gtest/gtest.h>

#include <array>

#include "DibTestImages.h"
#include "imageops/DibColorModel.h"

namespace {

// Adjusts one 24-bit pixel (red, green, blue) and returns it as red, green, blue.
std::array<int, 3> ModelOne(int mode, double p1, double p2, double p3, BYTE r, BYTE g, BYTE b)
{
    // Pixels are stored blue, green, red, so the channels go in reversed and are turned back at
    // the return.
    DibPtr d = MakeFilledDib24(1, 1, b, g, r);
    EXPECT_EQ(DibAdjustColor(d.get(), mode, p1, p2, p3), 1);
    const BYTE* p = Px24(d.get(), 0, 0);
    return {p[2], p[1], p[0]};
}

using Rgb = std::array<int, 3>;

} // namespace

TEST(DibColorModel, AdjustColorCases)
{
    EXPECT_EQ(ModelOne(0, 300, 0, 0, 10, 20, 30), (Rgb{255, 20, 30}));
    EXPECT_EQ(ModelOne(0, 12.9, 0, 0, 10, 20, 30), (Rgb{22, 20, 30}));
    // Black is 255 - 200 = 55 and cyan 255 - 30 - 55 = 170; with cyan at 220 red becomes 255 - 220
    // - 55 = -20, clamped to 0.
    EXPECT_EQ(ModelOne(1, 50, 0, 0, 30, 100, 200), (Rgb{0, 100, 200}));
    // Ten percent of 255 is 25.5, so 100 becomes 125.5 and rounds to 126.
    EXPECT_EQ(ModelOne(2, 0, 0, 10, 100, 100, 100), (Rgb{126, 126, 126}));
    EXPECT_EQ(ModelOne(3, 0, 0, -100, 255, 0, 0), (Rgb{128, 128, 128}));
    EXPECT_EQ(ModelOne(3, 0, 100, 0, 64, 64, 64), (Rgb{128, 128, 128}));
    EXPECT_EQ(ModelOne(3, -90, 0, 0, 200, 40, 90), ModelOne(3, 270, 0, 0, 200, 40, 90));
}

TEST(DibColorModel, FullHsiDesaturationGreysAColour)
{
    const Rgb grey = ModelOne(2, 0, -100, 0, 200, 40, 90);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_EQ(grey[0], static_cast<int>((200 + 40 + 90) / 3.0 + 0.5));
    // A grey pixel with a shifted hue still takes an intensity change.
    EXPECT_EQ(ModelOne(2, 45, 0, 10, 100, 100, 100), (Rgb{126, 126, 126}));
}

TEST(DibColorModel, HsiRoundTripOfRed)
{
    double h, s, i;
    RgbToHsi(255, 0, 0, &h, &s, &i);
    EXPECT_DOUBLE_EQ(h, 0.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_DOUBLE_EQ(i, 1.0 / 3.0);
    BYTE r = 1, g = 1, b = 1;
    HsiToRgb(h, s, i, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    BYTE c, m, y, k;
    RgbToCmyk(30, 100, 200, &c, &m, &y, &k);
    EXPECT_EQ(k, 55);
    EXPECT_EQ(c, 170);
}

TEST(DibColorModel, ModesAndDepths)
{
    DibPtr d = MakeFilledDib24(2, 2, 1, 2, 3);
    EXPECT_EQ(DibAdjustColor(d.get(), 4, 1, 0, 0), 0);
    EXPECT_EQ(DibAdjustColor(d.get(), 4, 0, 0, 0), 1);
    EXPECT_EQ(DibAdjustColor(nullptr, 0, 1, 0, 0), 0);
    DibPtr d32(DibAllocate(1, 1, 32));
    DibStoredRow(d32.get(), 0)[3] = 42;
    EXPECT_EQ(DibAdjustColor(d32.get(), 0, 10, 0, 0), 1);
    EXPECT_EQ(DibStoredRow(d32.get(), 0)[2], 10);
    EXPECT_EQ(DibStoredRow(d32.get(), 0)[3], 42);
    DibPtr deep = MakeRandomDib(2, 2, 42);
    EXPECT_EQ(DibAdjustColor(deep.get(), 0, 10, 0, 0), 0);
    DibPtr g8 = MakeGrey8(2, 2, 7);
    EXPECT_EQ(DibAdjustColor(g8.get(), 0, 0, 0, 5), 1);
    // At 8 bits the adjustment goes into the colour table: entry 7 turns from 7 to 12 while the
    // pixel keeps index 7.
    EXPECT_EQ(DibColorTable(g8.get())[7].rgbBlue, 12);
    EXPECT_EQ(DibStoredRow(g8.get(), 0)[0], 7);
}
