// Gaussian weights and blurs, unsharp mask, mirrors, turns and the hot-pixel lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PipelineTestSupport.h"
#include "pipeline/PixelKernels.h"
#include "pipeline/ToneCurves.h"

using namespace pltest;

namespace {

// Checks the pixel kernels on small images whose results can be worked out by hand or by comparing
// two ways to the same image. The blur, mask and turn tests call the kernels directly on buffers
// the test owns; the sharpening test then repeats the mask through a context, and the hot-pixel
// tests put a dark field into a context and read back its list. The generator here fills test
// images from a seed, row pads included, so a run repeats exactly.
template <typename T> std::vector<T> Pattern(int w, int h, int spp, unsigned seed, int maxv)
{
    const long long pitch = sizeof(T) == 1 ? PL_Pitch8(w, spp) : PL_Pitch16(w, spp);
    std::vector<T> img(static_cast<std::size_t>(pitch) * h);
    unsigned x = seed;
    for (auto& v : img) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<T>((x >> 8) % static_cast<unsigned>(maxv + 1));
    }
    return img;
}

} // namespace

TEST(PixelKernels, GaussianWeights)
{
    double w[9];
    PL_GaussianWeights(w, 9);
    // The nine weights add up to 1, and each follows a Gaussian of sigma 1.7: the neighbour of the
    // centre is exp(-1 / (2 * 1.7 * 1.7)) = 0.8411 of it, 0.198829 against 0.236384.
    const double expected[9] = {0.014839, 0.049817, 0.118323, 0.198829, 0.236384,
                                0.198829, 0.118323, 0.049817, 0.014839};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(w[i], expected[i], 5e-7);
    double five[5];
    PL_GaussianWeights(five, 5);
    // The centre of 1 4 6 4 1 over 16. 6/16 has an exact binary form, so equality is asked for,
    // not nearness.
    EXPECT_EQ(five[2], 0.375);
    // An even count, a count of zero and a null array must each return without writing.
    double untouched[4] = {7, 7, 7, 7};
    PL_GaussianWeights(untouched, 4);
    PL_GaussianWeights(untouched, 0);
    PL_GaussianWeights(nullptr, 3);
    EXPECT_EQ(untouched[0], 7);
}

TEST(PixelKernels, BlurOfAConstantStaysConstantEvenWithAWideKernel)
{
    for (int k : {3, 9, 15}) {
        const int w = 5, h = 4; // k = 15 reaches past both edges
        std::vector<std::uint8_t> src(static_cast<std::size_t>(PL_Pitch8(w, 4)) * h, 77), dst(src.size(), 0),
            tmp(src.size(), 0);
        // The weights must still add up to one where the kernel hangs over the edge: at k = 15 it
        // reaches 7 pixels each way, more than the whole image, and lost weight would darken 77.
        PL_GaussianBlurRgb(src.data(), dst.data(), tmp.data(), 4, w, h, k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(dst[y * PL_Pitch8(w, 4) + 4 * x + c], c < 3 ? 77 : 0) << k; // fourth never written
        // The 16-bit pitch counts samples, not bytes, so it sizes and indexes these vectors
        // directly.
        std::vector<std::uint16_t> s16(static_cast<std::size_t>(PL_Pitch16(w, 1)) * h, 3000), d16(s16.size()),
            t16(s16.size());
        PL_GaussianBlurGrey16(s16.data(), d16.data(), t16.data(), 1, w, h, k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(d16[y * PL_Pitch16(w, 1) + x], 3000);
    }
}

TEST(PixelKernels, UnsharpMaskIsNeutralBelowTheThreshold)
{
    const int w = 9, h = 6;
    const auto orig = Pattern<std::uint8_t>(w, h, 3, 9, 255);
    std::vector<std::uint8_t> dst = orig, blur(orig.size()), tmp(orig.size());
    // No two 8-bit samples differ by more than 255, so this threshold holds back every change even
    // at amount 300. The next call drops the threshold but has amount 0; only the third has both
    // an amount and differences that count.
    PL_UnsharpMaskRgb(orig.data(), dst.data(), blur.data(), tmp.data(), 3, 8, w, h, 300, 2, 255);
    EXPECT_EQ(dst, orig);
    PL_UnsharpMaskRgb(orig.data(), dst.data(), blur.data(), tmp.data(), 3, 8, w, h, 0, 2, 0);
    EXPECT_EQ(dst, orig);
    PL_UnsharpMaskRgb(orig.data(), dst.data(), blur.data(), tmp.data(), 3, 8, w, h, 300, 2, 0);
    EXPECT_NE(dst, orig);

    // Through the context: amount 0 does nothing; an amount sharpens a step.
    ContextSpec s;
    s.width = w;
    s.height = h;
    auto c = MakeContext(s);
    auto img = orig;
    c->ApplyUnsharpMask(img.data(), w, h);
    EXPECT_EQ(img, orig);
    // The amount sits in the upper flag bits. They are still zero here, so OR is enough to set it;
    // over an earlier amount it would mix the two.
    c->settings.flags |= 100u << PLFLAG_USM_SHIFT;
    std::vector<std::uint8_t> step(static_cast<std::size_t>(PL_Pitch8(w, 3)) * h, 50);
    // Columns 0 to 4 stay at 50 and 5 to 8 become 150, so the checks below read the two pixels
    // that meet at the edge in row 0.
    for (int y = 0; y < h; ++y)
        for (int x = 5; x < w; ++x)
            for (int k = 0; k < 3; ++k) step[y * PL_Pitch8(w, 3) + 3 * x + k] = 150;
    // The mask reads the frame's copy of the settings, so the new amount counts only once that
    // copy is taken.
    c->TakeFrameSettings();
    c->ApplyUnsharpMask(step.data(), w, h);
    EXPECT_LT(step[3 * 4], 50);  // dark side of the edge darker
    EXPECT_GT(step[3 * 5], 150); // bright side brighter
}

TEST(PixelKernels, MirrorsAndTurnsAgree)
{
    for (int h : {4, 5}) {
        const int w = 7, spp = 3;
        const auto orig = Pattern<std::uint8_t>(w, h, spp, 11 + h, 255);
        auto half = orig;
        PL_RotateHalf(half.data(), w, h, spp);
        auto mirrored = orig;
        // Mode 3 mirrors both ways, which moves each pixel to the same place as a half turn.
        PL_ApplyMirror(3, w, h, mirrored.data(), spp);
        const long long pitch = PL_Pitch8(w, spp);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(half.data() + y * pitch, mirrored.data() + y * pitch, w * spp), 0) << h;

        std::vector<std::uint8_t> scratch(orig.size() * 2);
        auto turned = orig;
        // A turned image has w rows of h pixels, whose padded size can differ from the original's,
        // so the buffer takes the larger of the two.
        turned.resize(std::max(orig.size(), static_cast<std::size_t>(PL_Pitch8(h, spp)) * w));
        PL_RotateQuarterRight(turned.data(), scratch.data(), w, h, spp);
        // After the first turn the image is h wide and w high, so the sizes swap. Two quarter
        // turns must equal the half turn; the pads are left out of the comparison.
        PL_RotateQuarterRight(turned.data(), scratch.data(), h, w, spp);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(turned.data() + y * pitch, half.data() + y * pitch, w * spp), 0);

        auto back = orig;
        back.resize(turned.size());
        PL_RotateQuarterRight(back.data(), scratch.data(), w, h, spp);
        PL_RotateQuarterLeft(back.data(), scratch.data(), h, w, spp);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(back.data() + y * pitch, orig.data() + y * pitch, w * spp), 0);
    }
    // A half turn with an odd height reverses the middle row.
    std::uint8_t img[3 * 4] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0};
    PL_RotateHalf(img, 3, 1, 3);
    EXPECT_EQ(img[0], 3);
    EXPECT_EQ(img[6], 1);
    // 16-bit turns move whole pixels too.
    std::vector<std::uint16_t> w16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, s16(12);
    // In memory row 0 receives the old last column, which is a clockwise turn when row 0 is the
    // bottom of the picture.
    PL_RotateQuarterRight16(w16.data(), s16.data(), 2, 2, 3);
    EXPECT_EQ(w16[0], 4); // (row 0, col 1) went to row 0, col 0
}

TEST(HotPixels, TwelveBitDarkFrameListsItsOneHotSample)
{
    ContextSpec s;
    s.width = 64;
    s.height = 64;
    s.colour = false;
    s.wide = true;
    s.formats[2] = 1;
    auto c = MakeContext(s);
    ASSERT_EQ(c->sampleBits, 12);
    std::vector<std::uint16_t> dark(64 * 64, 320);
    // In 8-bit units the field is 320 / 16 = 20 and this sample 960 / 16 = 60. The list holds x
    // then y, so one pixel gives two entries: 17, 30.
    dark[30 * 64 + 17] = 960;
    c->darkField1.resize(dark.size() * 2);
    std::memcpy(c->darkField1.data(), dark.data(), c->darkField1.size());
    c->BuildHotPixelList(64, 64);
    ASSERT_EQ(c->hotPixelList.size(), 2u);
    EXPECT_EQ(c->hotPixelList[0], 17);
    EXPECT_EQ(c->hotPixelList[1], 30);

    // Each build replaces the list: repeating it does not pile up entries, and a frame
    // whose pixel healed empties it.
    c->BuildHotPixelList(64, 64);
    EXPECT_EQ(c->hotPixelList.size(), 2u);
    dark[30 * 64 + 17] = 320;
    std::memcpy(c->darkField1.data(), dark.data(), c->darkField1.size());
    c->BuildHotPixelList(64, 64);
    EXPECT_TRUE(c->hotPixelList.empty());

    // A bright "dark" frame (mean above 64 in 8-bit units) lists nothing.
    std::vector<std::uint16_t> bright(64 * 64, 1200);
    bright[30 * 64 + 17] = 4000;
    std::memcpy(c->darkField1.data(), bright.data(), c->darkField1.size());
    c->BuildHotPixelList(64, 64);
    EXPECT_TRUE(c->hotPixelList.empty());
}

TEST(HotPixels, RgbRoadListsBrightInteriorPixels)
{
    ContextSpec s;
    s.width = 8;
    s.height = 8;
    auto c = MakeContext(s);
    // Three planes of 64 samples, one after another. The pixel at (4, 3) is bright in two of them
    // but must be listed once.
    c->darkField3.assign(3 * 64, 10);
    c->darkField3[3 * 8 + 4] = 200;          // red plane, (4, 3)
    c->darkField3[64 + 3 * 8 + 4] = 200;     // green plane
    c->darkField3[2 * 64 + 0 * 8 + 0] = 255; // border pixel: never listed
    c->BuildHotPixelListRgb(8, 8);
    ASSERT_EQ(c->hotPixelList.size(), 2u);
    EXPECT_EQ(c->hotPixelList[0], 4);
    EXPECT_EQ(c->hotPixelList[1], 3);
    c->BuildHotPixelListRgb(8, 8);
    EXPECT_EQ(c->hotPixelList.size(), 2u);
}
