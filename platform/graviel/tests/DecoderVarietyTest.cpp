// Files of kinds this layer does not write itself, made with the libraries directly.
#include <tiffio.h>

#include <functional>

#include "GravielTestUtil.h"
#include "StripTiffs.h"

using namespace gvtest;

namespace {

// Writes a one-strip TIFF of w x h; row(y) gives the bytes of a row.
void WriteTiff(const std::string& path, int w, int h, int bps, int spp, int photometric,
               const std::function<std::vector<std::uint8_t>(int)>& row, const std::function<void(TIFF*)>& extra = {})
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (extra) extra(tif);
    for (int y = 0; y < h; ++y) {
        auto r = row(y);
        TIFFWriteScanline(tif, r.data(), y, 0);
    }
    TIFFClose(tif);
}

// Top-down picture pixel (x, y) of an image: BGR, or grey repeated; 16-bit channels for deep.
std::vector<unsigned> PixelAt(ConstPackedDib d, int x, int y)
{
    const BYTE* row = DibStoredRow(d, DibPictureRow(d, y));
    if (d->biBitCount == 8) return {row[x], row[x], row[x]};
    if (d->biBitCount == 24) return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    auto* p = reinterpret_cast<const std::uint16_t*>(row) + 3 * x;
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(GravielDecoders, TiffKindsBecomeGreyColourOrDeep)
{
    TempDir dir;
    const int w = 12, h = 6;
    std::uint16_t map[3][256];
    for (int i = 0; i < 256; ++i) {
        map[0][i] = std::uint16_t(i * 257);
        map[1][i] = std::uint16_t((255 - i) * 257);
        map[2][i] = std::uint16_t(((i * 3) & 255) * 257);
    }
    struct Case {
        const char* name;
        int bps, spp, photometric;
        std::function<std::vector<std::uint8_t>(int)> row;
        std::function<void(TIFF*)> extra;
        int bitCount;
        std::vector<unsigned> pixel52; // picture pixel (5, 2)
    } cases[] = {
        {"grey16",
         16,
         1,
         PHOTOMETRIC_MINISBLACK,
         [&](int y) {
             std::vector<std::uint8_t> r(w * 2);
             for (int x = 0; x < w; ++x) {
                 const std::uint16_t v = std::uint16_t(1000 * x + y);
                 std::memcpy(&r[2 * x], &v, 2);
             }
             return r;
         },
         {},
         48,
         {5002, 5002, 5002}},
        {"bilevel white-is-zero",
         1,
         1,
         PHOTOMETRIC_MINISWHITE,
         [&](int y) {
             return std::vector<std::uint8_t>{std::uint8_t(y == 2 ? 0x04 : 0), 0};
         },
         {},
         8,
         {0, 0, 0}},
        {"palette",
         8,
         1,
         PHOTOMETRIC_PALETTE,
         [&](int y) {
             std::vector<std::uint8_t> r(w);
             for (int x = 0; x < w; ++x) r[x] = std::uint8_t(x * 10 + y);
             return r;
         },
         [&](TIFF* t) { TIFFSetField(t, TIFFTAG_COLORMAP, map[0], map[1], map[2]); },
         24,
         {(52 * 3) & 255, 255 - 52, 52}},
        {"rgba",
         8,
         4,
         PHOTOMETRIC_RGB,
         [&](int y) {
             std::vector<std::uint8_t> r(w * 4);
             for (int x = 0; x < w; ++x) {
                 r[4 * x] = std::uint8_t(x);
                 r[4 * x + 1] = std::uint8_t(y);
                 r[4 * x + 2] = 200;
                 r[4 * x + 3] = 7;
             }
             return r;
         },
         [&](TIFF* t) {
             const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
             TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
         },
         24,
         {200, 2, 5}},
        {"separated (CMYK) through RGBA",
         8,
         4,
         PHOTOMETRIC_SEPARATED,
         [&](int) { return std::vector<std::uint8_t>(w * 4, 0); },
         {},
         24,
         {255, 255, 255}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Narrow("k.tif");
        WriteTiff(path, w, h, c.bps, c.spp, c.photometric, c.row, c.extra);
        ImageInfo oi{};
        auto img = Own(Graviel_Open(dir.File("k.tif").c_str(), &oi));
        ASSERT_TRUE(img) << c.name << ": " << Utf8(oi.errorText);
        ExpectTrustworthy(img.get());
        EXPECT_EQ(img->biBitCount, c.bitCount) << c.name;
        EXPECT_EQ(PixelAt(img.get(), 5, 2), c.pixel52) << c.name;
    }
}

TEST(GravielDecoders, SixteenBitGreyPngAndPgmBecomeDeep)
{
    TempDir dir;
    // Written through Graviel as deep images with equal channels, then checked as files of
    // one grey channel would be: the samples come back in all three channels.
    auto deep = MakeDeep(9, 7);
    for (int r = 0; r < 7; ++r) {
        auto* p = reinterpret_cast<std::uint16_t*>(DibStoredRow(deep.get(), r));
        for (int x = 0; x < 9; ++x) p[3 * x + 1] = p[3 * x + 2] = p[3 * x];
    }
    for (const char* name : {"g.png", "g.pgm"}) {
        ASSERT_NE(Graviel_Save(dir.File(name).c_str(), deep.get(), nullptr), 0);
        auto img = Own(Graviel_Open(dir.File(name).c_str(), nullptr));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->biBitCount, 48);
        EXPECT_TRUE(SamePixels(deep.get(), img.get())) << name;
    }
}

TEST(GravielDecoders, MonochromeRawSavesAsLinearDngWithMetadata)
{
    TempDir dir;
    auto raw = MakeRaw(16, 8, "YYYY", 8, [](int x, int y) { return unsigned(x * 10 + y); });
    ImageInfo si{};
    si.gain = 321;
    std::strcpy(si.object, "M31");
    ASSERT_NE(Graviel_Save(dir.File("m.dng").c_str(), raw.get(), &si), 0) << Utf8(si.errorText);
    ImageInfo oi{};
    oi.wantMetadata = 1;
    auto img = Own(Graviel_Open(dir.File("m.dng").c_str(), &oi));
    ASSERT_TRUE(img) << Utf8(oi.errorText);
    EXPECT_EQ(oi.format, GRAVIEL_DNG);
    EXPECT_EQ(img->biBitCount, 8);
    EXPECT_EQ(PixelAt(img.get(), 7, 3), (std::vector<unsigned>{73, 73, 73}));
    EXPECT_EQ(oi.gain, 321); // DNG carries the metadata too
    EXPECT_STREQ(oi.object, "M31");
}

TEST(GravielDecoders, StripTiffsOfEveryKindOpenSampleForSample)
{
    // Odd sizes: rows of a grey page are not a multiple of four bytes long, and the last strip
    // is short.
    TempDir dir;
    const int w = 37, h = 23;
    for (const StripTiff& t : StripTiffKinds()) {
        const std::string name = std::string(t.name) + ".tif";
        ASSERT_TRUE(WriteStripTiff(dir.Narrow(name), t, w, h)) << t.name;
        ImageInfo info{};
        DibPtr back = Own(Graviel_Open(dir.File(name).c_str(), &info));
        ASSERT_TRUE(back) << t.name;
        EXPECT_EQ(info.format, GRAVIEL_TIFF) << t.name;
        EXPECT_EQ(StripMismatch(t, back.get(), w, h), "") << t.name;
    }
}
