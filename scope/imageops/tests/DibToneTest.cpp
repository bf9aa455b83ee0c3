/*
 * Checks the tone operations: brightness, contrast, gamma, highlights and shadows, ranges, curves
 * and histograms. Most tests build a one-row image with ToneRow, adjust it in place and read
 * levels back with ToneAt. Where nothing may change, the image's bytes are compared with a
 * reference copy taken beforehand. The range functions also report their cuts through pointers,
 * and these are checked along with the pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DibTestImages.h"
#include "imageops/DibTone.h"

namespace {

// A 24-bit image whose pixel x has every byte = levels[x].
DibPtr ToneRow(std::initializer_list<int> levels)
{
    DibPtr d(DibAllocate(static_cast<int>(levels.size()), 1, 24));
    int x = 0;
    for (int v : levels) std::memset(DibStoredRow(d.get(), 0) + 3 * x++, v, 3);
    return d;
}

// Reads the blue byte alone, which is enough while all three channels hold the same level.
int ToneAt(ConstPackedDib d, int x) { return DibStoredRow(d, 0)[3 * x]; }

} // namespace

TEST(DibTone, BrightnessContrastGammaTables)
{
    DibPtr d = ToneRow({100, 200});
    DibAdjustBrightness(d.get(), 100);
    // Level 100 gains 64 rather than 100, so brightness acts as a factor of about 1.64; 200 would
    // reach 328 and stops at 255.
    EXPECT_EQ(ToneAt(d.get(), 0), 164);
    EXPECT_EQ(ToneAt(d.get(), 1), 255);
    d = ToneRow({100, 255});
    DibAdjustBrightness(d.get(), -100);
    // Darkening scales as well: 100 to 61 and 255 to 155 are both a factor of about 0.61.
    EXPECT_EQ(ToneAt(d.get(), 0), 61);
    EXPECT_EQ(ToneAt(d.get(), 1), 155);
    d = ToneRow({0, 1, 255});
    DibAdjustBrightness(d.get(), 255);
    // Black stays black even at full brightness, because scaling zero gives zero, while level 1
    // already saturates.
    EXPECT_EQ(ToneAt(d.get(), 0), 0);
    EXPECT_EQ(ToneAt(d.get(), 1), 255);
    d = ToneRow({0, 128, 200});
    DibAdjustContrast(d.get(), 255);
    EXPECT_EQ(ToneAt(d.get(), 0), 0);
    // Contrast pivots on 128: the highest setting pushes levels away from it and the lowest,
    // below, collapses them all onto it.
    EXPECT_EQ(ToneAt(d.get(), 1), 128);
    EXPECT_EQ(ToneAt(d.get(), 2), 255);
    d = ToneRow({0, 77, 255});
    DibAdjustContrast(d.get(), -255);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(ToneAt(d.get(), x), 128);
    d = ToneRow({128});
    // A gamma this close to 1 counts as no change and returns 0.
    EXPECT_EQ(DibGamma(d.get(), 1.0000000001), 0);
    EXPECT_EQ(DibGamma(d.get(), 2.0), 1);
    // 255 * (128 / 255)^2 is 64.25, stored as 64.
    EXPECT_EQ(ToneAt(d.get(), 0), 64);
}

TEST(DibTone, GammaAndOffsetsOn32And48Bits)
{
    DibPtr d(DibAllocate(1, 1, 32));
    BYTE* p = DibStoredRow(d.get(), 0);
    p[0] = p[1] = p[2] = 128;
    p[3] = 7;
    EXPECT_EQ(DibGamma(d.get(), 2.0), 1);
    EXPECT_EQ(p[0], 64);
    // The fourth byte is not a colour and must survive; run through the same gamma, 7 would become
    // 0.
    EXPECT_EQ(p[3], 7);
    DibPtr deep = MakeRandomDib(2, 2, 48);
    DibPtr ref(DibDuplicate(deep.get()));
    EXPECT_EQ(DibGamma(deep.get(), 2.0), 0);
    DibAdjustShadows(deep.get(), 50);
    // The result of DibAdjustShadows is not looked at, so this comparison is what shows that
    // 48-bit pixels are left alone.
    EXPECT_EQ(std::memcmp(deep.get(), ref.get(), DibImageSize(ref.get())), 0);
}

TEST(DibTone, HighlightAndShadowSelection)
{
    struct Case {
        BYTE b, g, r;
        bool highlight, shadow;
    };
    // The cases sit on both sides of the limits, seen as channel sums: 511 is a highlight and 510
    // is not, 254 is a shadow and 255 is not.
    for (const Case c : {Case{1, 255, 255, true, false}, Case{0, 255, 255, false, false}, Case{85, 85, 84, false, true},
                         Case{85, 85, 85, false, false}}) {
        BYTE px[3] = {c.b, c.g, c.r};
        // The offset is negative because green is already 255 in the highlight case; a positive
        // one would clamp and look like no change.
        AdjustHighlightPixel(px, -10);
        EXPECT_EQ(px[1] != c.g, c.highlight);
        // Starts from the case's values again, since the highlight call may have changed px.
        BYTE py[3] = {c.b, c.g, c.r};
        AdjustShadowPixel(py, 10);
        EXPECT_EQ(py[1] != c.g, c.shadow);
    }
    DibPtr d = ToneRow({250, 50});
    // With all three offsets zero there is nothing to do, and the function reports 0.
    EXPECT_EQ(DibAdjustHms(d.get(), 0, 0, 0), 0);
    EXPECT_EQ(DibAdjustHms(d.get(), 10, 0, -10), 1);
    // 250 + 10 stops at 255, while the shadow 50 drops by 10 to 40.
    EXPECT_EQ(ToneAt(d.get(), 0), 255);
    EXPECT_EQ(ToneAt(d.get(), 1), 40);
}

TEST(DibTone, ApplyRangeWidensEqualCuts)
{
    DibPtr d = ToneRow({100, 101, 99});
    // Equal cuts leave a span of zero, which cannot be stretched. High moves to 101 and is written
    // back, so 100 maps to 0, 101 to 255, and 99 clamps to 0.
    int low = 100, high = 100;
    ASSERT_EQ(DibApplyRange(d.get(), &low, &high), 1);
    EXPECT_EQ(high, 101);
    EXPECT_EQ(ToneAt(d.get(), 0), 0);
    EXPECT_EQ(ToneAt(d.get(), 1), 255);
    EXPECT_EQ(ToneAt(d.get(), 2), 0);
}

TEST(DibTone, AutoRangeOfTwoLevels)
{
    DibPtr d = ToneRow({10, 11, 10, 11});
    // Starting from -1 shows that both cuts are really written.
    int low = -1, high = -1;
    ASSERT_EQ(DibAutoRange(d.get(), &low, &high), 1);
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 11);
    EXPECT_EQ(ToneAt(d.get(), 0), 0);
    EXPECT_EQ(ToneAt(d.get(), 1), 255);
}

TEST(DibTone, UniformImagesStayUnchangedByTheAutoOperations)
{
    // (Level 0 gives the cuts 0 and 255, the identity, so it is checked for pixels only.)
    for (int level : {10, 77, 0, 255}) {
        DibPtr d = MakeFilledDib24(8, 8, BYTE(level), BYTE(level), BYTE(level));
        DibPtr ref(DibDuplicate(d.get()));
        int low = -1, high = -1;
        // A uniform image above level 0 returns 0, yet the cuts are still set to 0 and 255.
        EXPECT_EQ(DibAutoRange(d.get(), &low, &high), level == 0 ? 1 : 0);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
        if (level != 0)
            EXPECT_EQ(DibAutoContrast(d.get(), 0.005, 0.995), 0);
        else
            DibAutoContrast(d.get(), 0.005, 0.995);
        DibAutoLevel(d.get(), 0.005, 0.995);
        // One comparison covers all three automatic operations, as they ran on the same image in
        // turn.
        EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(ref.get())), 0) << level;
    }
}

TEST(DibTone, AutoLevelWithEqualCutsWidensHigh)
{
    // Every channel has 10 and 11: the cuts meet at 10 with these fractions.
    DibPtr d = ToneRow({10, 11, 10, 11});
    // Half of the pixels are 10, so the 0.5 point is already reached there. Widening high to 11 is
    // what sends 11 to 255.
    ASSERT_EQ(DibAutoLevel(d.get(), 0.0, 0.5), 1);
    EXPECT_EQ(ToneAt(d.get(), 0), 0);
    EXPECT_EQ(ToneAt(d.get(), 1), 255);
}

TEST(DibTone, CurveOnGreyRampInvertsTheTableOnly)
{
    DibPtr d = MakeGrey8(4, 1, 0);
    for (int x = 0; x < 4; ++x) DibStoredRow(d.get(), 0)[x] = BYTE(x * 60);
    int tables[1024];
    // Four tables of 256 entries lie end to end: the first inverts, the other three leave levels
    // as they are.
    for (int j = 0; j < 256; ++j) tables[j] = 255 - j, tables[256 + j] = tables[512 + j] = tables[768 + j] = j;
    ASSERT_EQ(DibApplyCurve(d.get(), tables), 1);
    for (int j = 0; j < 256; ++j) EXPECT_EQ(DibColorTable(d.get())[j].rgbGreen, 255 - j);
    // The curve went into the palette, so the stored index keeps its value.
    EXPECT_EQ(DibStoredRow(d.get(), 0)[2], 120);
    EXPECT_EQ(DibApplyCurve(d.get(), nullptr), 0);
}

TEST(DibTone, HistogramCountsWithoutChanging)
{
    DibPtr d = MakeFilledDib24(3, 2, 100, 150, 200);
    DibPtr ref(DibDuplicate(d.get()));
    int bins[256];
    ASSERT_EQ(DibHistogram(d.get(), bins, 4), 1);
    // (6000 + 8850 + 1100) / 100 is 159 in integer division, and all 3 * 2 pixels fall into that
    // bin.
    EXPECT_EQ(bins[(30 * 200 + 59 * 150 + 11 * 100) / 100], 6);
    ASSERT_EQ(DibHistogram(d.get(), bins, 1), 1);
    EXPECT_EQ(bins[200], 6);
    EXPECT_EQ(std::memcmp(d.get(), ref.get(), DibImageSize(ref.get())), 0);
}

TEST(DibTone, BadHeadersAreRefusedWithoutWriting)
{
    // The unary plus turns each lambda into a function pointer; as distinct closure types they
    // could not share one initializer list.
    for (auto change : {+[](BITMAPINFOHEADER& h) { h.biWidth = 0; }, +[](BITMAPINFOHEADER& h) { h.biHeight = -2; },
                        +[](BITMAPINFOHEADER& h) { h.biBitCount = 16; }, +[](BITMAPINFOHEADER& h) { h.biSize = 39; }}) {
        DibPtr d = MakeRandomDib(2, 2, 24);
        change(*d);
        // The duplicate is made from an intact image, because copying one needs a header that
        // gives its size. The changed header and the pixels are then copied over it.
        DibPtr ref(DibDuplicate(MakeRandomDib(2, 2, 24).get()));
        std::memcpy(ref.get(), d.get(), 40 + 16);
        int low = 10, high = 20;
        int tables[1024] = {};
        DibAdjustBrightness(d.get(), 50);
        DibAdjustContrast(d.get(), 50);
        EXPECT_EQ(DibGamma(d.get(), 2.0), 0);
        DibAdjustHighlights(d.get(), 5);
        EXPECT_EQ(DibAdjustHms(d.get(), 1, 1, 1), 0);
        EXPECT_EQ(DibApplyCurve(d.get(), tables), 0);
        EXPECT_EQ(DibApplyRange(d.get(), &low, &high), 0);
        EXPECT_EQ(DibAutoRange(d.get(), &low, &high), 0);
        EXPECT_EQ(DibAutoContrast(d.get(), 0.1, 0.9), 0);
        EXPECT_EQ(DibAutoLevel(d.get(), 0.1, 0.9), 0);
        EXPECT_EQ(low, 10);
        // 40 header bytes plus two rows of 8 bytes. The size is written out because the altered
        // header can no longer supply it.
        EXPECT_EQ(std::memcmp(ref.get(), d.get(), 40 + 16), 0);
    }
}

TEST(DibHistogram, TwentyFourBitCountsEqualThePixelByPixelCounts)
{
    // Odd widths, one pixel, and rows long enough for the vector loops and their tails.
    for (auto [w, h] : {std::pair{37, 11}, std::pair{1, 1}, std::pair{3, 2}, std::pair{70, 3}}) {
        DibPtr d = MakeRandomDib(w, h, 24, 5);
        for (int channel = 1; channel <= 4; ++channel) {
            // Bins are left unset on purpose of the comparison: the counts match only if
            // DibHistogram clears them itself.
            int plain[256] = {}, bins[256];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const BYTE* p = DibStoredRow(d.get(), y) + 3 * x;
                    // Channels 1, 2 and 3 are red, green and blue, stored in reverse order in the
                    // pixel; 4 is luminance.
                    const int v = channel == 1   ? p[2]
                                  : channel == 2 ? p[1]
                                  : channel == 3 ? p[0]
                                                 : DibIntLuminance(p[2], p[1], p[0]);
                    plain[v]++;
                }
            ASSERT_EQ(DibHistogram(d.get(), bins, channel), 1);
            EXPECT_TRUE(std::equal(bins, bins + 256, plain)) << channel << " " << w << "x" << h;
        }
    }
}
