// The histogram dialog, the reference strip, HLS colours and the gradient strip.
#include <cmath>
#include <cstdlib>

#include "AnalysisTestSupport.h"
#include "analysis/HisDlg.h"
#include "analysis/HlsColor.h"
#include "imageops/DibColorDepth.h"

using namespace analysistest;

TEST(Histogram, WeightsDepthsAndTheDraggedRange)
{
    viewtest::TestHost host;
    PackedDib image = DibAllocate(4, 1, 24);
    const BYTE pixels[4][3] = {{10, 20, 200}, {0, 255, 0}, {255, 255, 255}, {10, 20, 200}}; // blue, green, red
    for (int x = 0; x < 4; ++x) std::memcpy(DibStoredRow(image, 0) + 3 * x, pixels[x], 3);
    CHisDlg dialog(host.main, image);
    dialog.Show(); // the mouse is captured only by a shown window
    ui::test::PumpUntil([&] { return dialog.IsShownOnScreen(); }, 2000);
    CHisGraph* graph = dialog.GraphWindow();
    EXPECT_EQ(graph->histogram[0][200], 2); // red
    // The weighted level of (red 200, green 20, blue 10) is 72 + 10.6 + 1.1 = 83.7, cut to 83. Two
    // of the four pixels have this colour.
    EXPECT_EQ(graph->histogram[3][static_cast<int>(0.36 * 200 + 0.53 * 20 + 0.11 * 10)], 2);
    EXPECT_EQ(graph->histogram[3][static_cast<int>(0.53 * 255)], 1);
    EXPECT_EQ(GetDlgItemText(&dialog, CHisDlg::Pixels), "4");

    // Palette images through their table; 32- and 48-bit images stay empty.
    for (int bits : {1, 4, 8}) {
        PackedDib p = DibAllocate(3, 2, bits);
        // No pixel is written, so the check relies on the six indices of the new 3 x 2 image being
        // 0. Entry 0 has red 40, and the other entries have different reds, so a misread index
        // would land in another level.
        for (int i = 0; i < DibColorCount(p); ++i) DibColorTable(p)[i] = RGBQUAD{0, 0, BYTE(40 + i), 0};
        graph->SetImage(p);
        EXPECT_EQ(graph->histogram[0][40], 6) << bits;
        std::free(p);
    }
    for (int bits : {32, 48}) {
        PackedDib p = DibAllocate(3, 2, bits);
        graph->SetImage(p);
        // The palette images before left six pixels in one red level, so the zeros also show that
        // SetImage resets the maxima.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(graph->maximum[c], 0) << bits;
        std::free(p);
    }

    // A dragged range counts every level from low to high.
    PackedDib ramp = DibAllocate(256, 1, 8);
    for (int i = 0; i < 256; ++i) {
        DibColorTable(ramp)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        DibStoredRow(ramp, 0)[i] = static_cast<BYTE>(i);
    }
    graph->SetImage(ramp);
    graph->SetClientSize(257, 100);
    // At a client width of 257 one pixel stands for one level, so level 40 lies at x = 40.
    auto xOf = [&](int level) { return static_cast<int>(std::ceil(level * 255.0 / 255.0)); };
    graph->LeftDown(wxPoint(xOf(100), 10));
    // The drag runs leftwards, from 100 to 40, and the label still names the lower level first.
    graph->MouseMove(wxPoint(xOf(40), 10), true);
    EXPECT_EQ(GetDlgItemText(&dialog, CHisDlg::Level), "40...100");
    // Both ends count: 100 - 40 + 1 = 61 levels with one pixel each.
    EXPECT_EQ(GetDlgItemText(&dialog, CHisDlg::Count), "61");
    EXPECT_GE(graph->bandFrom, 0) << "the dragged band is inverted";
    graph->LeftUp();
    EXPECT_EQ(GetDlgItemText(&dialog, CHisDlg::Level), "");
    EXPECT_EQ(graph->bandFrom, -1);
    std::free(ramp);
    std::free(image);
}

TEST(Histogram, LargeCountsDoNotOverflow)
{
    // 2,000,000,000 * 200 does not fit in 32 bits. The exact quotient is 190.47, cut to 190.
    EXPECT_EQ(HistogramBarHeight(2'000'000'000, 200, 2'100'000'000), 190);
    EXPECT_NEAR(HistogramPercent(2'100'000'000, 2'147'000'000), 97.81, 0.01);
    // A maximum of 0, as in an empty histogram, gives height 0 instead of a division by zero.
    EXPECT_EQ(HistogramBarHeight(5, 100, 0), 0);
}

TEST(HlsColor, RoundTripsHue360AndTheGradient)
{
    for (COLORREF c : {RGB(255, 0, 0), RGB(0, 128, 255), RGB(12, 200, 99), RGB(128, 128, 128), RGB(255, 255, 255)}) {
        HlsColor h;
        h.SetRgb(c);
        h.ToHls();
        HlsColor back;
        back.SetHls(h.hue, h.lightness, h.saturation);
        back.ToRgb();
        // Converting to HLS and back may round a channel by one.
        EXPECT_NEAR(back.red, GetRValue(c), 1);
        EXPECT_NEAR(back.green, GetGValue(c), 1);
        EXPECT_NEAR(back.blue, GetBValue(c), 1);
    }
    HlsColor red;
    red.SetHls(360.0f, 0.5f, 1.0f);
    red.ToRgb();
    EXPECT_EQ(red.red, 255) << "hue 360 is red";
    EXPECT_EQ(red.green, 0);

    viewtest::TestHost host;
    CPddllGradient strip(host.main, wxID_ANY, wxDefaultPosition, wxSize(10, 4));
    strip.leftColor = RGB(0, 0, 255);
    strip.rightColor = RGB(255, 0, 0);
    const wxImage one = strip.Render(wxSize(1, 4));
    EXPECT_EQ(one.GetBlue(0, 0), 255) << "a one-column strip paints the left colour";
    EXPECT_EQ(one.GetRed(0, 0), 0);
    strip.leftColor = strip.rightColor = RGB(30, 60, 90);
    // Equal end colours must give 256 equal entries. The caller owns the table and releases it
    // with std::free.
    RGBQUAD* table = strip.BuildColorTable(0);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(table[i].rgbRed == table[0].rgbRed && table[i].rgbGreen == table[0].rgbGreen &&
                    table[i].rgbBlue == table[0].rgbBlue)
            << i;
    std::free(table);

    CRefGraph reference(host.main, wxID_ANY, wxDefaultPosition, wxSize(130, 10));
    const wxImage scale = reference.Render(wxSize(130, 10));
    // Column x of the scale starts one pixel in from the edge and has grey level 2 * x: x = 17 is
    // read at pixel 18 and gives 34.
    for (int x = 0; x < 128; x += 17) EXPECT_EQ(scale.GetRed(1 + x, 3), 2 * x) << x;
}
