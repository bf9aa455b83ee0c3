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
    // A fatal assertion returns from this helper only, so the test that called it runs on.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The extra tags go in after the basic ones and before the first row. libtiff takes the length
    // of a colour map from BitsPerSample and checks ExtraSamples against SamplesPerPixel, so both
    // must already be set, and the layout tags may not change once rows are being written.
    if (extra) extra(tif);
    for (int y = 0; y < h; ++y) {
        auto r = row(y);
        // libtiff takes a non-const buffer, hence the local copy. It reads a whole scanline from
        // it, so row(y) must return at least w * bps * spp / 8 bytes, rounded up.
        TIFFWriteScanline(tif, r.data(), y, 0);
    }
    TIFFClose(tif);
}

// Top-down picture pixel (x, y) of an image: BGR, or grey repeated; 16-bit channels for deep.
std::vector<unsigned> PixelAt(ConstPackedDib d, int x, int y)
{
    // Here y counts from the top of the picture, so expected values can be written without regard
    // to the order in which the rows are stored.
    const BYTE* row = DibStoredRow(d, DibPictureRow(d, y));
    // Grey is repeated so that each depth yields three values to compare. A depth other than 8 or
    // 24 is read as three 16-bit channels, and x is not checked against the width.
    if (d->biBitCount == 8) return {row[x], row[x], row[x]};
    if (d->biBitCount == 24) return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    auto* p = reinterpret_cast<const std::uint16_t*>(row) + 3 * x;
    return {p[0], p[1], p[2]};
}

} // namespace

// Each case is a stored layout with the depth it must open to and one expected pixel. Where the
// values vary by position, (5, 2) also shows flipped rows: grey16 holds 5002 there and 5003 in the
// mirrored row 3.
TEST(GravielDecoders, TiffKindsBecomeGreyColourOrDeep)
{
    TempDir dir;
    const int w = 12, h = 6;
    std::uint16_t map[3][256];
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535, and 52 becomes 13364,
        // whose high byte is 52 again. The three curves differ, so swapped channels would show.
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
                 // Pixel (5, 2) gets 5 * 1000 + 2 = 5002. The largest value, 11005, fits in 16
                 // bits, and neither byte of 5002 alone would pass for the full sample.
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
             // Twelve one-bit pixels take two bytes, leftmost pixel in the highest bit, so pixel 5
             // is 0x80 >> 5 = 0x04. With white as zero the set bit is black: the one black pixel
             // of the page must read 0, and a reader that ignored the photometric tag would give
             // 255.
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
             // The index at (5, 2) is 5 * 10 + 2 = 52. Through the colour map it becomes red 52,
             // green 203 and blue 156, listed below in the order blue, green, red.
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
                 // An almost transparent alpha: the expected pixel keeps 200, 2, 5 as stored, so a
                 // reader that blended or multiplied by alpha would fail.
                 r[4 * x + 3] = 7;
             }
             return r;
         },
         [&](TIFF* t) {
             // Unassociated alpha means that the colours are not premultiplied. libtiff copies the
             // array, so it may be local to this lambda.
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
        // One file name serves all the cases, since opening it with mode "w" truncates what the
        // previous case left.
        const std::string path = dir.Narrow("k.tif");
        WriteTiff(path, w, h, c.bps, c.spp, c.photometric, c.row, c.extra);
        ImageInfo oi{};
        auto img = Own(Graviel_Open(dir.File("k.tif").c_str(), &oi));
        // A file that does not open ends the test here, because the checks below read through img.
        // A wrong depth or pixel is only recorded, and the next case still runs.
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
    // Stored row order does not matter here, as each row gets the same change.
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
    // The samples run up to 15 * 10 + 7 = 157 and so fit in 8 bits. Four equal letters in the
    // pattern make the raw image monochrome.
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
    // x * 10 + y gives 73 at (7, 3). Rows opened upside down would give 74, the value of row 4.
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
        // The name of the kind becomes a file name, so a new kind needs one that the file system
        // accepts.
        const std::string name = std::string(t.name) + ".tif";
        ASSERT_TRUE(WriteStripTiff(dir.Narrow(name), t, w, h)) << t.name;
        ImageInfo info{};
        DibPtr back = Own(Graviel_Open(dir.File(name).c_str(), &info));
        ASSERT_TRUE(back) << t.name;
        EXPECT_EQ(info.format, GRAVIEL_TIFF) << t.name;
        // An empty string means that the samples match. Otherwise the failed comparison prints the
        // text that StripMismatch returned.
        EXPECT_EQ(StripMismatch(t, back.get(), w, h), "") << t.name;
    }
}

// A page whose Orientation says its rows are stored otherwise than top row first, left to
// right opens as the picture it holds, whichever decoder reads it (the grey and colour strip
// readers, and the RGBA reader that separated pages take): every pixel in its place.
TEST(GravielDecoders, EveryTiffOrientationOpensThePictureUpright)
{
    TempDir dir;
    const int w = 7, h = 5;
    // Distinct at every pixel.
    const auto value = [](int x, int y) { return unsigned(x * 30 + y * 7 + 10); };
    // value runs from 10 to 6 * 30 + 4 * 7 + 10 = 218, so it fits in a byte and 255 - v stays
    // positive in the kinds below.
    struct Kind {
        const char* name;
        int bps, spp, photometric;
        std::function<void(std::uint8_t*, unsigned)> put;    // the stored samples of one pixel
        std::function<std::vector<unsigned>(unsigned)> seen; // its blue, green, red when opened
    };
    const Kind kinds[] = {
        {"grey", 8, 1, PHOTOMETRIC_MINISBLACK, [](std::uint8_t* p, unsigned v) { p[0] = std::uint8_t(v); },
         [](unsigned v) {
             return std::vector<unsigned>{v, v, v};
         }},
        {"colour", 8, 3, PHOTOMETRIC_RGB,
         [](std::uint8_t* p, unsigned v) {
             p[0] = std::uint8_t(v);
             p[1] = std::uint8_t(255 - v);
             p[2] = std::uint8_t(v / 2);
         },
         [](unsigned v) {
             // The file stores red first and the opened image has blue first. For v = 40 the
             // stored bytes are 40, 215, 20 and the pixel reads 20, 215, 40.
             return std::vector<unsigned>{v / 2, 255 - v, v};
         }},
        {"deep colour", 16, 3, PHOTOMETRIC_RGB,
         [](std::uint8_t* p, unsigned v) {
             const std::uint16_t s[3] = {std::uint16_t(v * 257), std::uint16_t((255 - v) * 257),
                                         std::uint16_t(v / 2 * 257)};
             // Copied as bytes because p points into a byte vector, which promises no alignment
             // for 16-bit access.
             std::memcpy(p, s, sizeof s);
         },
         [](unsigned v) {
             return std::vector<unsigned>{v / 2 * 257, (255 - v) * 257, v * 257};
         }},
        {"separated (CMYK) through RGBA", 8, 4, PHOTOMETRIC_SEPARATED,
         [](std::uint8_t* p, unsigned v) {
             // Only the first ink varies. With no black, red is 255 - v while green and blue stay
             // at 255.
             p[0] = std::uint8_t(v);
             p[1] = p[2] = p[3] = 0;
         },
         [](unsigned v) {
             return std::vector<unsigned>{255, 255, 255 - v};
         }},
    };
    for (const Kind& k : kinds)
        for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
            const std::string what = std::string(k.name) + ", orientation " + std::to_string(orientation);
            // Where the stored samples of picture pixel (x, y) lie: the tag names the side of
            // the picture the first stored row and the first stored column run along.
            const bool turned = orientation >= 5;
            // Orientations 5 to 8 exchange the axes, so the 7 x 5 picture is stored 5 wide and 7
            // high.
            const int sw = turned ? h : w, sh = turned ? w : h;
            const std::size_t pixelBytes = std::size_t(k.spp) * (k.bps / 8);
            std::vector<std::vector<std::uint8_t>> stored(sh, std::vector<std::uint8_t>(sw * pixelBytes));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Orientation 1 has no case below and keeps these values.
                    int sx = x, sy = y;
                    switch (orientation) {
                    case 2:
                        sx = w - 1 - x;
                        break;
                    case 3:
                        sx = w - 1 - x, sy = h - 1 - y;
                        break;
                    case 4:
                        sy = h - 1 - y;
                        break;
                    case 5:
                        sx = y, sy = x;
                        break;
                    case 6:
                        // For example, picture pixel (1, 0) goes to column 0 of stored row 7 - 1 -
                        // 1 = 5. Stored row 0 is the right side of the picture, and stored column
                        // 0 is its top.
                        sx = y, sy = w - 1 - x;
                        break;
                    case 7:
                        sx = h - 1 - y, sy = w - 1 - x;
                        break;
                    case 8:
                        sx = h - 1 - y, sy = x;
                        break;
                    }
                    // Each picture pixel lands in a stored place of its own, so the loops fill the
                    // whole buffer.
                    k.put(stored[sy].data() + sx * pixelBytes, value(x, y));
                }
            const std::string path = dir.Narrow("o.tif");
            // The file gets the stored size, sw x sh, and its rows in stored order. Only the tag
            // tells the reader how to turn them.
            WriteTiff(
                path, sw, sh, k.bps, k.spp, k.photometric, [&](int y) { return stored[y]; },
                [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation); });
            ImageInfo oi{};
            auto img = Own(Graviel_Open(dir.File("o.tif").c_str(), &oi));
            ASSERT_TRUE(img) << what << ": " << Utf8(oi.errorText);
            // The size checks are fatal because PixelAt does not check its coordinates: an image
            // left unturned would be read past its edge.
            ASSERT_EQ(img->biWidth, w) << what;
            ASSERT_EQ(img->biHeight, h) << what;
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) wrong += PixelAt(img.get(), x, y) != k.seen(value(x, y));
            // value(1, 0) is 40, so the red printed here should be 40 for grey and colour, 40 *
            // 257 = 10280 for deep colour and 255 - 40 = 215 for separated.
            EXPECT_EQ(wrong, 0) << what << ": pixel (1, 0) holds " << PixelAt(img.get(), 1, 0)[2] << " of red";
        }
}
