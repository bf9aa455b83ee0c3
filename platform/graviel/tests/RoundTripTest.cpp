/*
 * Saves generated images through the Graviel C functions into a temporary folder, opens them again
 * and compares pixels, depth, format number or resolution with what went in. Lossless settings
 * must give an exact match, while colour JPEG has to reach a PSNR of 35. SaveAndOpen carries the
 * plain save-and-read path; tests that rename the file, read its tags or decode from memory call
 * the functions themselves. An ImageInfo works both ways: its fields steer the call, and
 * afterwards it holds the format found or the error text.
 */
#include <tiffio.h>

#include <cmath>

#include "GravielTestUtil.h"

using namespace gvtest;

namespace {

// Failures are recorded with EXPECT, since gtest's ASSERT cannot be used in a function that
// returns a value. A failed save therefore still goes on to the open, and the result may be null,
// which the caller has to check before touching pixels.
DibPtr SaveAndOpen(const TempDir& dir, const std::string& name, ConstPackedDib image, ImageInfo* saveInfo = nullptr,
                   ImageInfo* openInfo = nullptr)
{
    ImageInfo si{};
    if (!saveInfo) saveInfo = &si;
    EXPECT_NE(Graviel_Save(dir.File(name).c_str(), image, saveInfo), 0) << name << ": " << Utf8(saveInfo->errorText);
    ImageInfo oi{};
    if (!openInfo) openInfo = &oi;
    DibPtr back = Own(Graviel_Open(dir.File(name).c_str(), openInfo));
    EXPECT_NE(back, nullptr) << name << ": " << Utf8(openInfo->errorText);
    if (back) ExpectTrustworthy(back.get());
    return back;
}

// Lossless options for the formats that have lossy ones.
ImageInfo Lossless(int format)
{
    ImageInfo info{};
    info.format = format;
    info.options = iopt_builtin_default(format);
    if (format == GRAVIEL_WEBP || format == GRAVIEL_JP2) info.options.opt[1] = 1;
    return info;
}

} // namespace

TEST(GravielRoundTrip, LosslessFormatsGiveThePixelsBack)
{
    TempDir dir;
    auto grey = MakeGrey8(61, 37);
    auto rgb = MakeRgb24(61, 37);
    auto deep = MakeDeep(61, 37);
    struct Case {
        const char* file;
        int format;
        ConstPackedDib image;
    } cases[] = {
        {"g.bmp", 1, grey.get()},  {"c.bmp", 1, rgb.get()},    {"g.png", 3, grey.get()}, {"c.png", 3, rgb.get()},
        {"d.png", 3, deep.get()},  {"g.tif", 4, grey.get()},   {"c.tif", 4, rgb.get()},  {"d.tif", 4, deep.get()},
        {"g.pgm", 7, grey.get()},  {"c.ppm", 7, rgb.get()},    {"d.ppm", 7, deep.get()}, {"g.fits", 16, grey.get()},
        {"c.fits", 16, rgb.get()}, {"d.fits", 16, deep.get()}, {"c.webp", 5, rgb.get()}, {"g.jp2", 6, grey.get()},
        {"c.jp2", 6, rgb.get()},   {"d.jp2", 6, deep.get()},
    };
    for (const Case& c : cases) {
        ImageInfo si = Lossless(c.format);
        ImageInfo oi{};
        auto back = SaveAndOpen(dir, c.file, c.image, &si, &oi);
        if (!back) continue;
        EXPECT_EQ(oi.format, c.format) << c.file;
        EXPECT_EQ(oi.pageCount, 1) << c.file;
        EXPECT_TRUE(SamePixels(c.image, back.get())) << c.file;
    }
}

TEST(GravielRoundTrip, TiffCompressionsAreLossless)
{
    TempDir dir;
    auto deep = MakeDeep(40, 30);
    for (int compression : {GRAVIEL_TIFF_NONE, GRAVIEL_TIFF_LZW, GRAVIEL_TIFF_DEFLATE}) {
        ImageInfo si{};
        si.format = GRAVIEL_TIFF;
        si.options.value = compression;
        auto back = SaveAndOpen(dir, "x.tif", deep.get(), &si);
        ASSERT_TRUE(back);
        EXPECT_TRUE(SamePixels(deep.get(), back.get())) << compression;
    }
}

TEST(GravielRoundTrip, JpegQuality90KeepsPsnrAbove35)
{
    TempDir dir;
    auto rgb = MakeRgb24(320, 240, true);
    ImageInfo si{};
    si.format = GRAVIEL_JPEG;
    si.options.value = 90;
    ImageInfo oi{};
    auto back = SaveAndOpen(dir, "a.jpg", rgb.get(), &si, &oi);
    ASSERT_TRUE(back);
    EXPECT_EQ(oi.format, GRAVIEL_JPEG);
    ASSERT_EQ(back->biBitCount, 24);
    EXPECT_GE(Psnr24(rgb.get(), back.get()), 35.0);

    auto grey = MakeGrey8(64, 64);
    auto greyBack = SaveAndOpen(dir, "g.jpg", grey.get(), &si);
    ASSERT_TRUE(greyBack);
    EXPECT_EQ(greyBack->biBitCount, 8); // grey stays grey
}

TEST(GravielRoundTrip, DeepImagesWithFewerBitsKeepTheirDepthInPng)
{
    TempDir dir;
    // 36 bits are three samples of 12. PNG has sample depths of 8 and 16 but not 12, so the file
    // must also carry the true depth for the reader to return 36 and not 48.
    auto deep36 = MakeDeep(33, 21, 36);
    auto back = SaveAndOpen(dir, "d36.png", deep36.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->biBitCount, 36);
    EXPECT_TRUE(SamePixels(deep36.get(), back.get()));
}

TEST(GravielRoundTrip, PaletteImagesBecomeGreyOrColour)
{
    TempDir dir;
    // A 4-bit image with a colour palette saves as colour; BMP keeps the palette as it is.
    PackedDib d = DibAllocate(10, 4, 4, 16);
    for (int i = 0; i < 16; ++i) DibColorTable(d)[i] = RGBQUAD{BYTE(i * 16), BYTE(255 - i * 16), BYTE(i * 5), 0};
    // Each byte packs two pixels, the left one in the high half. Row 2, byte 1 becomes 0x45:
    // pixels 2 and 3 get palette entries 4 and 5. The highest index used is 9 + 3 = 12, so no
    // value spills out of its four bits.
    for (int r = 0; r < 4; ++r)
        for (int b = 0; b < 5; ++b) DibStoredRow(d, r)[b] = BYTE((b * 2 + r) << 4 | (b * 2 + 1 + r));
    auto pal = Own(d);
    auto back = SaveAndOpen(dir, "p.png", pal.get());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->biBitCount, 24);
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 10; ++x) {
            const int index = x + r;
            const RGBQUAD q = DibColorTable(pal.get())[index];
            const BYTE* px = DibStoredRow(back.get(), r) + 3 * x;
            EXPECT_EQ(px[0], q.rgbBlue);
            EXPECT_EQ(px[1], q.rgbGreen);
            EXPECT_EQ(px[2], q.rgbRed);
        }
}

// Each case draws a mosaic in which only the red cells are lit and saves it as DNG. libtiff then
// reads the tags directly, so an error shared by the layer's writer and reader cannot cancel out,
// and the layer opens the file last. In the expected patterns 0 is red, 1 green and 2 blue, row by
// row, so GBRG, whose letters run by columns, becomes 1, 0, 2, 1.
TEST(GravielRoundTrip, DngCarriesCfaTagsAndAFlatRedSceneReadsBackRed)
{
    TempDir dir;
    struct Case {
        const char* fourcc;
        int bits;
        std::uint8_t pattern[4];
    } cases[] = {{"RGGB", 8, {0, 1, 1, 2}},  {"GBRG", 8, {1, 0, 2, 1}}, {"RGGB", 16, {0, 1, 1, 2}},
                 {"GBRG", 12, {1, 0, 2, 1}}, {"GRBG", 8, {1, 2, 0, 1}}, {"GRBG", 12, {1, 2, 0, 1}},
                 {"BGGR", 10, {2, 1, 1, 0}}};
    for (const Case& c : cases) {
        const unsigned top = (1u << c.bits) - 1;
        char fcc[5];
        std::memcpy(fcc, c.fourcc, 5);
        // The camera library's naming: the cell's letters run column by column.
        auto raw = MakeRaw(64, 48, "RGGB", c.bits, [&](int x, int y) {
            // For GBRG, the cell at x = 1, y = 0 takes letter 2, which is R, and the one at x = 0,
            // y = 1 takes letter 1, which is B.
            const char ch = fcc[(x & 1) * 2 + (y & 1)];
            return ch == 'R' ? top : 0u;
        });
        raw->biCompression = Fcc("RGGB");
        std::memcpy(&raw->biCompression, c.fourcc, 4);
        ImageInfo si{};
        std::strcpy(si.model, "Test cam");
        ASSERT_NE(Graviel_Save(dir.File("r.dng").c_str(), raw.get(), &si), 0) << Utf8(si.errorText);

        TIFF* tif = TIFFOpen(dir.Narrow("r.dng").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint32_t w = 0, h = 0;
        std::uint16_t bps = 0, photometric = 0, count = 0, *dim = nullptr;
        std::uint8_t *pattern = nullptr, *version = nullptr;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, &dim));
        // The pointers returned for array and string tags belong to libtiff and are valid only
        // while the file is open, so they are checked before TIFFClose. A missing tag would leave
        // them null, hence the ASSERTs.
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_CFAPATTERN, &count, &pattern));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_DNGVERSION, &version));
        char* model = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_UNIQUECAMERAMODEL, &model));
        EXPECT_STREQ(model, "Test cam");
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 48u);
        EXPECT_EQ(bps, c.bits > 8 ? 16 : 8);
        EXPECT_EQ(photometric, PHOTOMETRIC_CFA);
        EXPECT_EQ(dim[0], 2);
        EXPECT_EQ(dim[1], 2);
        ASSERT_EQ(count, 4);
        EXPECT_EQ(std::vector<std::uint8_t>(pattern, pattern + 4), std::vector<std::uint8_t>(c.pattern, c.pattern + 4));
        EXPECT_EQ(version[0], 1);
        TIFFClose(tif);

        ImageInfo oi{};
        auto back = Own(Graviel_Open(dir.File("r.dng").c_str(), &oi));
        ASSERT_TRUE(back) << Utf8(oi.errorText);
        ExpectTrustworthy(back.get());
        EXPECT_EQ(oi.format, GRAVIEL_DNG);
        const bool deep = c.bits > 8;
        // Deep results have three samples of the raw depth rounded up to an even number: 10 bits
        // give 30, 12 give 36 and 16 give 48.
        EXPECT_EQ(back->biBitCount, deep ? 3 * ((c.bits + 1) / 2 * 2 < 10 ? 10 : (c.bits + 1) / 2 * 2) : 24);
        // The centre pixel is pure red.
        const BYTE* px = DibStoredRow(back.get(), 24) + (deep ? 6 : 3) * 32;
        // Samples are in blue, green, red order, so red is index 2. It must equal the top value of
        // the raw depth, such as 4095 for 12 bits, without being stretched to 16 bits.
        if (deep) {
            auto* p16 = reinterpret_cast<const std::uint16_t*>(px);
            EXPECT_EQ(p16[2], top) << c.fourcc << c.bits;
            EXPECT_EQ(p16[1], 0) << c.fourcc << c.bits;
            EXPECT_EQ(p16[0], 0) << c.fourcc << c.bits;
        } else {
            EXPECT_EQ(px[2], top) << c.fourcc;
            EXPECT_EQ(px[1], 0) << c.fourcc;
            EXPECT_EQ(px[0], 0) << c.fourcc;
        }
    }
}

TEST(GravielRoundTrip, ResolutionComesBackInPixelsPerMetre)
{
    TempDir dir;
    // The values suit each format's own unit. BMP and PNG store whole pixels per metre, so 12345
    // survives. For JPEG and TIFF, 11811 is 300 per inch (11811.02), 3780 is 96 per inch (3779.53)
    // and 10000 is 100 per centimetre, so the result has to be rounded to a whole number. The last
    // four formats are expected to come back without a resolution.
    struct Case {
        const char* file;
        LONG ppm;
        double expected;
    } cases[] = {
        {"a.bmp", 12345, 12345}, {"a.png", 12345, 12345}, {"a.jpg", 11811, 11811}, {"b.jpg", 3780, 3780},
        {"c.jpg", 10000, 10000}, {"a.tif", 11811, 11811}, {"b.tif", 3780, 3780},   {"a.webp", 11811, 0},
        {"a.jp2", 11811, 0},     {"a.ppm", 11811, 0},     {"a.fits", 11811, 0},
    };
    for (const Case& c : cases) {
        auto rgb = MakeRgb24(40, 40); // JPEG 2000's encoder wants 32 pixels or more
        rgb->biXPelsPerMeter = rgb->biYPelsPerMeter = c.ppm;
        ImageInfo oi{};
        auto back = SaveAndOpen(dir, c.file, rgb.get(), nullptr, &oi);
        ASSERT_TRUE(back);
        EXPECT_EQ(oi.resolution, c.expected) << c.file;
        EXPECT_EQ(back->biXPelsPerMeter, LONG(c.expected)) << c.file;
        EXPECT_EQ(back->biYPelsPerMeter, LONG(c.expected)) << c.file;
    }
}

TEST(GravielRoundTrip, NonAsciiPathOpensAndSaves)
{
    TempDir dir;
    auto rgb = MakeRgb24(9, 9);
    // These are UTF-8 bytes of two-byte and three-byte characters; written as escapes, they do not
    // depend on the encoding of this source file.
    auto back = SaveAndOpen(dir, "\xC3\xA9t\xC3\xA9 \xE6\x98\x9F.png", rgb.get());
    ASSERT_TRUE(back);
    EXPECT_TRUE(SamePixels(rgb.get(), back.get()));
}

TEST(GravielRoundTrip, ContentDecidesTheDecoder)
{
    TempDir dir;
    auto rgb = MakeRgb24(20, 10);
    ASSERT_NE(Graviel_Save(dir.File("a.png").c_str(), rgb.get(), nullptr), 0);
    std::filesystem::rename(dir.Narrow("a.png"), dir.Narrow("a.jpg"));
    ImageInfo oi{};
    auto back = Own(Graviel_Open(dir.File("a.jpg").c_str(), &oi));
    ASSERT_TRUE(back);
    EXPECT_EQ(oi.format, GRAVIEL_PNG);
    EXPECT_TRUE(SamePixels(rgb.get(), back.get()));
}

TEST(GravielRoundTrip, MemoryOpensJpegByHintAndDetectsWithout)
{
    TempDir dir;
    auto rgb = MakeRgb24(600, 400, true);
    ASSERT_NE(Graviel_Save(dir.File("a.jpg").c_str(), rgb.get(), nullptr), 0);
    const auto bytes = ReadFile(dir.Narrow("a.jpg"));
    // The layout of a LYR kind-2 file: a 14-byte head, then the JPEG; the reader hands the
    // JPEG bytes straight to memory decoding.
    std::vector<std::uint8_t> lyr = {0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A};
    const auto n = std::uint32_t(bytes.size());
    // The length goes in lowest byte first: 0x00012345 would be added as 45 23 01 00. With the ten
    // bytes above, this makes the 14 that are skipped below.
    for (int k = 0; k < 4; ++k) lyr.push_back(std::uint8_t(n >> (8 * k)));
    lyr.insert(lyr.end(), bytes.begin(), bytes.end());
    ImageInfo hint{};
    hint.format = GRAVIEL_JPEG;
    hint.reduced = 1;
    auto preview = Own(Graviel_OpenMemory(lyr.data() + 14, n, &hint));
    ASSERT_TRUE(preview) << Utf8(hint.errorText);
    EXPECT_EQ(hint.format, GRAVIEL_JPEG);
    EXPECT_EQ(preview->biWidth, 300); // 600 / 2 keeps the long side at least 256
    EXPECT_EQ(preview->biHeight, 200);

    ImageInfo none{};
    auto full = Own(Graviel_OpenMemory(bytes.data(), bytes.size(), &none));
    ASSERT_TRUE(full);
    EXPECT_EQ(none.format, GRAVIEL_JPEG);
    EXPECT_EQ(full->biWidth, 600);
    EXPECT_GE(Psnr24(rgb.get(), full.get()), 35.0);
}

TEST(GravielRoundTrip, ReducedPreviewUsesTheLargestPowerOfTwoAbove256)
{
    TempDir dir;
    // The divisor keeps the long side at 256 or more before rounding: 2000 / 4 = 500 passes, 2000
    // / 8 = 250 does not. The border lies between 511, which stays whole, and 512, which is halved
    // to exactly 256. For 300 x 3000 the height decides.
    struct Case {
        int w, h, reduced;
    } cases[] = {{4000, 3000, 8}, {2000, 1000, 4}, {511, 200, 1}, {512, 100, 2}, {300, 3000, 8}};
    for (const Case& c : cases) {
        auto rgb = MakeRgb24(c.w, c.h, true);
        ASSERT_NE(Graviel_Save(dir.File("r.jpg").c_str(), rgb.get(), nullptr), 0);
        ImageInfo oi{};
        oi.reduced = 1;
        auto back = Own(Graviel_Open(dir.File("r.jpg").c_str(), &oi));
        ASSERT_TRUE(back);
        // Reduced sizes are rounded up: a width of 300 at 1/8 is (300 + 7) / 8 = 38, not 37.
        EXPECT_EQ(back->biWidth, (c.w + c.reduced - 1) / c.reduced) << c.w << "x" << c.h;
        EXPECT_EQ(back->biHeight, (c.h + c.reduced - 1) / c.reduced) << c.w << "x" << c.h;
        EXPECT_GE(std::max(back->biWidth, back->biHeight), 256);
    }
    // Other formats decode whole.
    auto png = MakeRgb24(1024, 600);
    // A JPEG of this width could go down to 1024 / 4 = 256, so the unchanged width shows that the
    // request had no effect.
    ASSERT_NE(Graviel_Save(dir.File("r.png").c_str(), png.get(), nullptr), 0);
    ImageInfo oi{};
    oi.reduced = 1;
    auto back = Own(Graviel_Open(dir.File("r.png").c_str(), &oi));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->biWidth, 1024);
}
