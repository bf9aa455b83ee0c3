// The stand-alone exports as a program loading the library by name calls them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "TestPaths.h"
#include "pipeline/DeBayer.h"
#include "pipeline/Demosaic.h"

namespace {

using DeBayerV2Fn = void (*)(unsigned, int, int, const void*, void*, std::uint8_t, std::uint8_t);
using ClarityFn = double (*)(const void*, int, int, int);

// A fixed seed makes a run repeatable. The distribution may draw other numbers under another
// standard library, so the tests compare results with each other or with the input, not with
// stored values.
template <typename T> std::vector<T> Noise(int n, int maxValue, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(d(rng));
    return v;
}

} // namespace

// Opens the library anew for each test and finds both exports by name. The pointers are valid
// until TearDown closes the handle, so a test must not keep them.
class DeBayerExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib_ = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        // dlsym knows no signatures: DeBayerV2Fn has to match the export's parameters exactly, as
        // neither compiler nor loader would report a difference.
        deBayer_ = reinterpret_cast<DeBayerV2Fn>(dlsym(lib_, "Zarvix_deBayerV2"));
        clarity_ = reinterpret_cast<ClarityFn>(dlsym(lib_, "Zarvix_calc_ClarityFactor"));
        ASSERT_TRUE(deBayer_ && clarity_);
    }
    void TearDown() override
    {
        // gtest runs TearDown after a failed SetUp too, when lib_ may still be null.
        if (lib_) dlclose(lib_);
    }
    void* lib_ = nullptr;
    DeBayerV2Fn deBayer_ = nullptr;
    ClarityFn clarity_ = nullptr;
};

TEST_F(DeBayerExport, GbrgEqualsUnknownFourCCAndTheBilinearDemosaic)
{
    const int w = 13, h = 9;
    auto raw = Noise<std::uint8_t>(w * h, 255, 5);
    const int stride = DemosaicStride8(w, 3);
    std::vector<std::uint8_t> a(stride * h, 0), b(stride * h, 0), c(stride * h, 0);
    deBayer_(MakeFourCC('G', 'B', 'R', 'G'), w, h, raw.data(), a.data(), 8, 24);
    // An unknown name falls back to order code 0, the one GBRG maps to; RGGB is code 1. Whole
    // buffers are compared, row padding included, which works because they all start as zeros.
    deBayer_(MakeFourCC('A', 'B', 'C', 'D'), w, h, raw.data(), b.data(), 8, 24);
    PL_DemosaicBilinear(0, w, h, raw.data(), c.data(), 8, 3, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    std::vector<std::uint8_t> rggb(stride * h, 0), viaCode1(stride * h, 0);
    deBayer_(MakeFourCC('R', 'G', 'G', 'B'), w, h, raw.data(), rggb.data(), 8, 24);
    PL_DemosaicBilinear(1, w, h, raw.data(), viaCode1.data(), 8, 3, true);
    EXPECT_EQ(rggb, viaCode1);
}

TEST_F(DeBayerExport, TwelveBitTo24EqualsShifted48)
{
    const int w = 10, h = 7;
    auto raw = Noise<std::uint16_t>(w * h, 4095, 6);
    const int s24 = DemosaicStride8(w, 3), s48 = DemosaicStride16(w, 3);
    std::vector<std::uint8_t> out24(s24 * h, 0xEE);
    std::vector<std::uint16_t> out48(s48 * h, 0);
    deBayer_(MakeFourCC('B', 'G', 'G', 'R'), w, h, raw.data(), out24.data(), 12, 24);
    deBayer_(MakeFourCC('B', 'G', 'G', 'R'), w, h, raw.data(), out48.data(), 12, 48);
    for (int y = 0; y < h; ++y) {
        // The byte form is the 12-bit result cut by 12 - 8 = 4 bits: 2748 (0xABC) becomes 171
        // (0xAB).
        for (int x = 0; x < 3 * w; ++x) ASSERT_EQ(out24[y * s24 + x], out48[y * s48 + x] >> 4);
        for (int x = 3 * w; x < s24; ++x) ASSERT_EQ(out24[y * s24 + x], 0xEE) << "row padding is not written";
    }
}

TEST_F(DeBayerExport, FourthSampleKeptOnBayerWrittenZeroOnGrey)
{
    const int w = 6, h = 6;
    auto raw8 = Noise<std::uint8_t>(w * h, 255, 7);
    // 0x5A marks the fourth sample beforehand, so keeping it (Bayer) and writing 0 (grey) can be
    // told apart.
    std::vector<std::uint8_t> out32(4 * w * h, 0x5A);
    deBayer_(MakeFourCC('R', 'G', 'G', 'B'), w, h, raw8.data(), out32.data(), 8, 32);
    for (int i = 3; i < 4 * w * h; i += 4) ASSERT_EQ(out32[i], 0x5A);
    auto raw16 = Noise<std::uint16_t>(w * h, 1023, 8);
    std::vector<std::uint16_t> out64(4 * w * h, 0x5A5A);
    deBayer_(MakeFourCC('R', 'G', 'G', 'B'), w, h, raw16.data(), out64.data(), 10, 64);
    for (int i = 3; i < 4 * w * h; i += 4) ASSERT_EQ(out64[i], 0x5A5A);

    std::vector<std::uint8_t> grey(4 * w * h, 0x5A);
    deBayer_(MakeFourCC('Y', 'Y', 'Y', 'Y'), w, h, raw8.data(), grey.data(), 8, 32);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(grey[4 * i], raw8[i]);
        ASSERT_EQ(grey[4 * i + 2], raw8[i]);
        ASSERT_EQ(grey[4 * i + 3], 0);
    }
}

TEST_F(DeBayerExport, UnsupportedCombinationsWriteNothing)
{
    const int w = 8, h = 8;
    std::vector<std::uint16_t> raw(w * h, 500);
    const struct {
        const char* what;
        std::uint32_t fourcc;
        int w, h;
        std::uint8_t bits, obpp;
    } cases[] = {
        {"grey, 16 bits", MakeFourCC('Y', 'Y', 'Y', 'Y'), w, h, 16, 48},
        {"Bayer 8 bits to 48", MakeFourCC('R', 'G', 'G', 'B'), w, h, 8, 48},
        {"Bayer 7 bits", MakeFourCC('R', 'G', 'G', 'B'), w, h, 7, 24},
        {"Bayer 17 bits", MakeFourCC('R', 'G', 'G', 'B'), w, h, 17, 48},
        {"odd output depth", MakeFourCC('R', 'G', 'G', 'B'), w, h, 12, 40},
        {"narrow Bayer", MakeFourCC('R', 'G', 'G', 'B'), 3, h, 12, 24},
        {"zero width", MakeFourCC('Y', 'Y', 'Y', 'Y'), 0, h, 8, 24},
        {"negative height", MakeFourCC('Y', 'Y', 'Y', 'Y'), w, -2, 8, 24},
    };
    for (const auto& c : cases) {
        // Eight bytes a pixel is the room a 64-bit output takes, so a wrong write of up to that
        // size lands where the loop sees it.
        std::vector<std::uint8_t> out(8 * w * h, 0x33);
        deBayer_(c.fourcc, c.w, c.h, raw.data(), out.data(), c.bits, c.obpp);
        for (auto b : out) ASSERT_EQ(b, 0x33) << c.what;
    }
    deBayer_(MakeFourCC('R', 'G', 'G', 'B'), w, h, nullptr, raw.data(), 8, 24);
}

TEST_F(DeBayerExport, GreyTwelveBitsTo48CopiesUnshifted)
{
    const int w = 5, h = 3; // 3 x 5 samples = 15, padded to 16 a row
    auto raw = Noise<std::uint16_t>(w * h, 4095, 9);
    std::vector<std::uint16_t> out(16 * h, 0);
    deBayer_(MakeFourCC('Y', 'Y', 'Y', 'Y'), w, h, raw.data(), out.data(), 12, 48);
    // The samples stay in the low 12 bits: 4095 comes out as 4095, three times a pixel, not scaled
    // up to 16 bits.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(out[y * 16 + 3 * x + k], raw[y * w + x]);
}

TEST_F(DeBayerExport, YuvNamesUseTheCrY1CbY2Layout)
{
    // With luma 128 and Cr 240, red saturates at 255, green falls to 39 and blue stays at the
    // luma's 130; the output order is blue, green, red. Read in the order the name spells, the
    // bytes would be luma 240 with neutral chroma, and all three would come out equal.
    const std::uint8_t yuyv[4] = {240, 128, 128, 128}; // Cr, Y1, Cb, Y2
    std::uint8_t out[6] = {};
    // Both depth arguments are 0, which the call has to accept for this name.
    deBayer_(MakeFourCC('Y', 'U', 'Y', 'V'), 2, 1, yuyv, out, 0, 0);
    EXPECT_EQ(out[0], 130);
    EXPECT_EQ(out[1], 39);
    EXPECT_EQ(out[2], 255);
}

TEST_F(DeBayerExport, ClarityThroughTheExport)
{
    std::vector<std::uint8_t> flat(20 * 20, 77);
    EXPECT_EQ(clarity_(flat.data(), 8, 20, 20), 0.0);
    auto noisy = Noise<std::uint8_t>(20 * 20, 255, 10);
    EXPECT_GT(clarity_(noisy.data(), 8, 20, 20), 0.0);
    // A negative width gives 0.0, the same as an image without contrast, so a caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(clarity_(noisy.data(), 8, -20, 20), 0.0);
}
