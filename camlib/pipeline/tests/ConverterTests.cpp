// Colour tables, YUV converters, mosaic re-encoders and the window cut.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "pipeline/ColourTables.h"
#include "pipeline/Converters.h"
#include "pipeline/FrameTail.h"

// The entries are whole numbers cut toward zero: 1.164 x (0 - 16) = -18.6 gives -18, and 1.164 x
// 219 = 254.9 gives 254. They are signed and not limited to a byte, so limiting has to wait until
// the parts of a pixel are added. The luma weights are cut the same way, so white sums to 76 + 149
// + 29 = 254.
TEST(ColourTables, FilledAtLoad)
{
    EXPECT_EQ(g_yuvToRgb.luma[0], -18);
    EXPECT_EQ(g_yuvToRgb.luma[16], 0);
    EXPECT_EQ(g_yuvToRgb.luma[235], 254);
    EXPECT_EQ(g_yuvToRgb.crToRed[128], 0);
    EXPECT_EQ(g_yuvToRgb.cbToBlue[0], -258);
    EXPECT_EQ(g_yuvToRgb.cbToBlue[255], 256);
    EXPECT_EQ(g_luma.redByte[255], 76);
    EXPECT_EQ(g_luma.greenByte[255], 149);
    EXPECT_EQ(g_luma.blueByte[255], 29);
}

// Luma uses the narrow range, black at 16 and white at 235, and grey has both chroma values at
// 128. The last argument is the bit depth: at 12 bits these levels are scaled by 16, so black is
// 256 and neutral chroma 2048.
TEST(ColourTables, RgbToYCbCr)
{
    std::uint8_t y, cb, cr;
    PL_RgbToYCbCr(0, 0, 0, &y, &cb, &cr, 8);
    EXPECT_EQ(y, 16);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    PL_RgbToYCbCr(255, 255, 255, &y, &cb, &cr, 8);
    EXPECT_EQ(y, 235);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    std::uint16_t y16, cb16, cr16;
    PL_RgbToYCbCr16(0, 0, 0, &y16, &cb16, &cr16, 12);
    EXPECT_EQ(y16, 256);
    EXPECT_EQ(cb16, 2048);
    EXPECT_EQ(cr16, 2048);
}

TEST(YuvConverters, NeutralChromaGivesGrey)
{
    for (int luma : {16, 128, 235, 250}) {
        const std::uint8_t f6[4] = {128, 128, static_cast<std::uint8_t>(luma), static_cast<std::uint8_t>(luma)};
        const std::uint8_t f11[4] = {128, static_cast<std::uint8_t>(luma), 128, static_cast<std::uint8_t>(luma)};
        std::uint8_t o6[6], o11[6];
        PL_ConvertYuvFormat6(f6, o6, 2, 1);
        PL_ConvertYuvFormat11(f11, o11, 2, 1);
        // Luma 250 gives 1.164 x 234 = 272 in the table, so this case checks the limit at 255;
        // luma 16 gives exactly 0.
        const int expect = std::min(255, std::max(0, g_yuvToRgb.luma[luma]));
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(o6[k], expect) << luma;
            EXPECT_EQ(o11[k], expect) << luma;
        }
    }
}

TEST(YuvConverters, Bt601InBlueGreenRedOrder)
{
    // Y 128, Cb 128, Cr 240 (a strong red): blue 130, green 39, red 255.
    const std::uint8_t f6[4] = {128, 240, 128, 128};  // Cb, Cr, Y2, Y1
    const std::uint8_t f11[4] = {240, 128, 128, 128}; // Cr, Y1, Cb, Y2
    std::uint8_t o6[6], o11[6];
    PL_ConvertYuvFormat6(f6, o6, 2, 1);
    PL_ConvertYuvFormat11(f11, o11, 2, 1);
    // Luma 128 contributes 130. Cr lies 112 above neutral, which takes 91 from green (39) and adds
    // 178 to red, limited to 255. Byte 3 is the second pixel's blue, equal to the first's because
    // the pair shares its chroma.
    for (const std::uint8_t* o : {o6, o11}) {
        EXPECT_EQ(o[0], 130);
        EXPECT_EQ(o[1], 39);
        EXPECT_EQ(o[2], 255);
        EXPECT_EQ(o[3], 130);
    }
    // Distinct lumas land on their own pixels: format 6 holds the first pixel's in byte 3.
    const std::uint8_t d6[4] = {128, 128, 200, 50};
    PL_ConvertYuvFormat6(d6, o6, 2, 1);
    EXPECT_EQ(o6[0], g_yuvToRgb.luma[50]);
    EXPECT_EQ(o6[3], g_yuvToRgb.luma[200]);
}

// Frames of every width from 1 to 9 against a plain BT.601 conversion: each pixel lands
// in its row of the 4-byte-padded pitch the YUV road reads, nothing is sheared.
TEST(YuvConverters, EveryWidthKeepsItsRowsInThePaddedPitch)
{
    auto clamp = [](double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); };
    for (int width = 1; width <= 9; ++width) {
        const int height = 3;
        const int total = width * height;
        // Two bytes per pixel, plus one pixel spare so that an odd total still fills whole groups
        // of four: 27 pixels get 56 bytes.
        std::vector<std::uint8_t> in(static_cast<std::size_t>(total + 1) * 2);
        // 37 and 180 share no factor, so values repeat only after 180 bytes. The largest input has
        // 56, all different, and a byte taken from the wrong place shows up.
        for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<std::uint8_t>(40 + (k * 37) % 180);
        // Rounds the row up to a multiple of 4: width 5 needs 15 bytes and gets 16, width 4 needs
        // 12 and keeps 12.
        const std::size_t pitch = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
        for (int format : {6, 11}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", format " << format);
            std::vector<std::uint8_t> out(pitch * height, 0xEE);
            if (format == 6)
                PL_ConvertYuvFormat6(in.data(), out.data(), width, height);
            else
                PL_ConvertYuvFormat11(in.data(), out.data(), width, height);
            for (int p = 0; p < total; ++p) {
                // The pixel's own pair, or the left neighbour's for the odd last pixel.
                const int q = (total % 2 && p == total - 1 && p > 0) ? p - 1 : p;
                // Pairs are counted through the whole frame, not per row. At width 3 the second
                // pair is the last pixel of row 0 and the first of row 1, so a converter that
                // restarts its pairs on each row would fail.
                const std::uint8_t* g = in.data() + (q / 2) * 4;
                int y, cb, cr;
                if (format == 6) {
                    cb = g[0], cr = g[1], y = q % 2 ? g[2] : g[3];
                } else {
                    cr = g[0], cb = g[2], y = q % 2 ? g[3] : g[1];
                }
                const double l = 1.164 * (y - 16);
                const int expect[3] = {clamp(l + 2.018 * (cb - 128)),
                                       clamp(l - 0.391 * (cb - 128) - 0.813 * (cr - 128)),
                                       clamp(l + 1.596 * (cr - 128))};
                const std::uint8_t* px = out.data() + (p / width) * pitch + (p % width) * 3;
                if (total == 1) continue; // a lone pixel has no pair to take its colour from
                // The tables hold values already cut to whole numbers, so their sum can differ
                // slightly from the rounded floating-point result; hence the tolerance of 2.
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], expect[ch], 2) << "pixel " << p << " channel " << ch;
            }
        }
    }
}

TEST(MosaicReencoders, ConstantInputGivesVAndTwiceV)
{
    const int w = 8, h = 8;
    std::vector<std::uint8_t> in8(w * h, 100), out8(w * h, 0);
    PL_ConvertRawMosaic8(in8.data(), out8.data(), w, h);
    std::vector<std::uint16_t> in12(w * h, 3000), out12(w * h, 0);
    PL_ConvertRawMosaic12(in12.data(), out12.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Two of the four positions in each 2 x 2 cell are doubled, those where column and row
            // differ in parity. At 12 bits 2 x 3000 = 6000 exceeds the range and is limited to
            // 4095.
            const bool diagonal = (x % 2) != (y % 2);
            EXPECT_EQ(out8[y * w + x], diagonal ? 200 : 100) << x << "," << y;
            EXPECT_EQ(out12[y * w + x], diagonal ? 4095 : 3000) << x << "," << y;
        }
}

// With the full width and origin 0,0, rows and tail already lie where the cut would put them, so
// the buffer must stay the same to the last byte.
TEST(WindowCut, FullWidthAtOriginMovesNothing)
{
    const int w = 6, h = 4;
    std::vector<std::uint8_t> buf(w * h * 3 + kTailStatsSize);
    std::iota(buf.begin(), buf.end(), 0);
    auto before = buf;
    PL_CutWindowInPlace(buf.data(), w, h, w, h, 0, 0, 3, kTailStatsSize);
    EXPECT_EQ(buf, before);
}

TEST(WindowCut, RoiRowsThenTailStatistics)
{
    const int w = 10, h = 8, bpp = 2, rw = 4, rh = 3, x = 3, y = 2;
    for (std::uint8_t tail : {std::uint8_t(kTailStatsSize), std::uint8_t(kTailStatsSizeWithAbb)}) {
        std::vector<std::uint8_t> buf(w * h * bpp + tail);
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 7 + 3);
        // The cut overwrites its own input, so the expected bytes must come from a copy.
        const auto orig = buf;
        // Rows start at bytes 46, 66 and 86 and move to 0, 8 and 16; the tail moves from 160 to
        // 24. The rows have to go first, as a tail written at 24 could run over rows not yet
        // moved.
        PL_CutWindowInPlace(buf.data(), w, h, rw, rh, x, y, bpp, tail);
        for (int r = 0; r < rh; ++r)
            for (int c = 0; c < rw * bpp; ++c) ASSERT_EQ(buf[r * rw * bpp + c], orig[(y + r) * w * bpp + x * bpp + c]);
        for (int i = 0; i < tail; ++i) ASSERT_EQ(buf[rh * rw * bpp + i], orig[w * h * bpp + i]) << int(tail);
    }
}
