// Files that lie about themselves: sizes past the data, samples past their stated depth, and
// layouts the readers used to refuse or flatten.
#include <tiffio.h>
#include <zlib.h>

#include "GravielTestUtil.h"
#include "lingrel/Lingrel.h"
#include "win/OpenCvFiles.h"

using namespace gvtest;

namespace {

// Looks the text up by key, so the error checks below compare with whatever wording the string
// table holds instead of a copy of it.
std::wstring Text(const char* key) { return lingrel_string(key); }

// Opens from memory; the image (or null) and the error text.
struct Opened {
    DibPtr image;
    std::wstring error;
};
// A caller passes its own info to set requests such as a format or metadata, or to read fields
// back afterwards; otherwise a local one serves for the call. The error text is copied into a
// string before that local goes out of scope, so the result stands on its own.
Opened OpenBytes(const std::vector<std::uint8_t>& bytes, ImageInfo* info = nullptr)
{
    ImageInfo local{};
    ImageInfo* oi = info ? info : &local;
    Opened o;
    o.image = Own(Graviel_OpenMemory(bytes.data(), bytes.size(), oi));
    o.error = oi->errorText;
    return o;
}

// A FITS header of 80-character cards padded to whole 2880-byte records.
std::vector<std::uint8_t> FitsHeader(int bitpix, std::vector<long> axes)
{
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  = " + std::to_string(bitpix),
                                      "NAXIS   = " + std::to_string(axes.size())};
    // The keyword must fill 8 columns before the equals sign: NAXIS plus one digit plus two
    // spaces. Ten or more axes would push the sign one column to the right.
    for (std::size_t i = 0; i < axes.size(); ++i)
        cards.push_back("NAXIS" + std::to_string(i + 1) + "  = " + std::to_string(axes[i]));
    cards.push_back("END");
    std::vector<std::uint8_t> out;
    for (std::string c : cards) {
        // Pads a short card with blanks; a card longer than 80 characters would be cut.
        c.resize(80, ' ');
        out.insert(out.end(), c.begin(), c.end());
    }
    // Rounds up to a whole record: six cards for a two-axis header are 480 bytes, (480 + 2879) /
    // 2880 is 1, so the result is 2880 bytes.
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    return out;
}

} // namespace

// Each damaged file must give no image, an error that starts with the damaged text, and a peak
// growth under 16 MB. The last check is what shows that the stated size is compared with the bytes
// at hand before a buffer is reserved for the picture.
TEST(GravielBadInput, FitsShorterThanItsDataIsDamagedAndReservesNothing)
{
    // Header only, claiming 4000 x 4000 16-bit pixels: three records, 8.6 KB.
    auto headerOnly = FitsHeader(16, {4000, 4000});
    headerOnly.resize(3 * 2880, 0);
    // A real file cut one byte short of its data, and one cut inside its header.
    TempDir dir;
    auto rgb = MakeRgb24(40, 36);
    ASSERT_NE(Graviel_Save(dir.File("a.fits").c_str(), rgb.get(), nullptr), 0);
    const auto whole = ReadFile(dir.Narrow("a.fits"));
    // 2880 + 40 * 36 * 3 is 7200, so the short copy below has 7199 bytes and lacks a single
    // sample. The padding that fills the last record is not counted, since losing only that would
    // leave every pixel in place.
    const std::size_t dataEnd = 2880 + 40 * 36 * 3; // one header record, then 8-bit planes
    ASSERT_GE(whole.size(), dataEnd);
    const std::vector<std::uint8_t> shortData(whole.begin(), whole.begin() + std::ptrdiff_t(dataEnd - 1));
    const std::vector<std::uint8_t> shortHeader(whole.begin(), whole.begin() + 2000);
    // BITPIX -64 over 16000 x 16000 would be 2 GB of data behind a 3-record file.
    auto huge = FitsHeader(-64, {16000, 16000});
    huge.resize(3 * 2880, 0);

    // The list holds pointers because an initializer list of vectors would copy each file.
    for (const std::vector<std::uint8_t>* bytes :
         std::initializer_list<const std::vector<std::uint8_t>*>{&headerOnly, &shortData, &shortHeader, &huge}) {
        Opened o;
        // The result is declared outside the measured call so that an image, if one came back
        // wrongly, could still be examined after the measurement.
        const std::int64_t growth = PeakGrowth([&] { o = OpenBytes(*bytes); });
        EXPECT_FALSE(o.image);
        // Searching backwards from position 0 can match only at position 0, so this tests for a
        // prefix and lets the reader add details after the text.
        EXPECT_EQ(o.error.rfind(Text("ids_graviel_damaged"), 0), 0u) << Utf8(o.error.c_str());
        // A negative growth carries no measurement, so the bound is skipped and the other checks
        // still count.
        if (growth >= 0) {
            EXPECT_LT(growth, 16 << 20) << "bytes reserved for a file of " << bytes->size();
        }
    }
    // The whole file still opens with every pixel.
    Opened o = OpenBytes(whole);
    ASSERT_TRUE(o.image) << Utf8(o.error.c_str());
    EXPECT_TRUE(SamePixels(o.image.get(), rgb.get()));
}

TEST(GravielBadInput, PngChunkLengthsPastTheEndAreDamaged)
{
    TempDir dir;
    auto rgb = MakeRgb24(40, 36);
    ASSERT_NE(Graviel_Save(dir.File("a.png").c_str(), rgb.get(), nullptr), 0);
    const auto png = ReadFile(dir.Narrow("a.png"));
    // 33 bytes are the 8-byte signature and the IHDR chunk: 4 of length, 4 of type, 13 of body and
    // 4 of checksum. The new chunk goes in right behind them, at a chunk boundary.
    ASSERT_GT(png.size(), 33u);
    // A chunk after IHDR whose length runs far past the end, and one over 2^31.
    auto withChunk = [&](std::uint32_t length, const char* type) {
        std::vector<std::uint8_t> out(png.begin(), png.begin() + 33);
        // PNG lengths are big-endian, so the highest byte goes out first.
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(length >> s));
        out.insert(out.end(), type, type + 4);
        // The original chunks follow the type directly: the new chunk gets neither a body nor a
        // checksum of its own, and a reader that believes its length takes the real image data for
        // its body.
        out.insert(out.end(), png.begin() + 33, png.end());
        return out;
    };
    for (const auto& bytes : {withChunk(0x7FFFFF00u, "zTXt"), withChunk(0x7FFFFF00u, "IDAT"),
                              withChunk(0x90000000u, "tEXt"), withChunk(3000, "iCCP")}) {
        Opened o;
        const std::int64_t growth = PeakGrowth([&] { o = OpenBytes(bytes); });
        EXPECT_FALSE(o.image);
        EXPECT_EQ(o.error.rfind(Text("ids_graviel_damaged"), 0), 0u) << Utf8(o.error.c_str());
        if (growth >= 0) {
            EXPECT_LT(growth, 16 << 20);
        }
    }
}

// Stores values outside the black to white range and expects them clamped: red 1200 is held to
// 1000 and gives 900 after black, green 50 would give -50 and becomes 0, and blue 600 lies in
// range and gives 500.
TEST(GravielBadInput, DngSamplesAreClampedToWhiteAfterBlack)
{
    // 16-bit samples of an 8 x 8 RGGB frame, white 1000 and black 100: red above white, green
    // below black.
    TempDir dir;
    const std::string path = dir.Narrow("a.dng");
    {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        // The pattern codes are 0 red, 1 green and 2 blue, read row by row over the 2 x 2 cell.
        const std::uint8_t version[4] = {1, 4, 0, 0}, pattern[4] = {0, 1, 1, 2};
        const std::uint16_t dim[2] = {2, 2};
        const std::uint32_t white = 1000;
        const float black = 100;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        // Both level tags take a count and a pointer, and the pointed-to type must be the one
        // libtiff expects: 32-bit integers for white, floats for black.
        TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
        TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8u);
        for (std::uint32_t y = 0; y < 8; ++y) {
            std::uint16_t row[8];
            for (int x = 0; x < 8; ++x) {
                // The low bits of y and x pick the site in the cell: an even row and column give
                // red, both odd give blue, and the two mixed cases give green.
                const int c = pattern[(y & 1) * 2 + (x & 1)];
                row[x] = c == 0 ? 1200 : c == 1 ? 50 : 600;
            }
            ASSERT_GE(TIFFWriteScanline(tif, row, y, 0), 0);
        }
        // Closing writes the directory, so the file can be read back only after this.
        TIFFClose(tif);
    }
    ImageInfo oi{};
    // A DNG begins like any other TIFF, so the format is stated in the request.
    oi.format = GRAVIEL_DNG;
    Opened o = OpenBytes(ReadFile(path), &oi);
    ASSERT_TRUE(o.image) << Utf8(o.error.c_str());
    ExpectTrustworthy(o.image.get());
    const unsigned top = DibChannelMax(o.image->biBitCount);
    EXPECT_GE(top, 900u);
    for (int r = 0; r < 8; ++r) {
        const auto* px = reinterpret_cast<const std::uint16_t*>(DibStoredRow(o.image.get(), r));
        // Eight pixels of three samples make 24 to a row. The edges are included because
        // neighbours are missing there when colours are filled in.
        for (int i = 0; i < 24; ++i) ASSERT_LE(px[i], top) << "row " << r << " sample " << i;
    }
    // Inside the frame the flat scene comes back exactly: blue, green, red.
    const auto* mid = reinterpret_cast<const std::uint16_t*>(DibStoredRow(o.image.get(), 4)) + 3 * 4;
    EXPECT_EQ(mid[0], 500);
    EXPECT_EQ(mid[1], 0);
    EXPECT_EQ(mid[2], 900);
}

// Writes the same computed picture in several layouts through libtiff and recomputes each sample
// after opening, so a lost low byte, a swapped plane or a misplaced tile shows as wrong samples.
TEST(GravielBadInput, TiledAndPlanarTiffKeepTheirDepth)
{
    constexpr int W = 40, H = 36;
    // Steps differ for x, y and channel so that mix-ups change the value. At x 1, y 0, channel 0
    // it gives 1000 in 16 bits and 1000 >> 3 = 125 in 8. The largest 16-bit value inside the
    // picture is 39000 + 1295 + 10000 = 50295, so none wraps.
    auto sample = [](int x, int y, int c, int bits) {
        const unsigned v = unsigned(x * 1000 + y * 37 + c * 5000);
        return bits == 16 ? v & 0xFFFF : (v >> 3) & 0xFF;
    };
    struct Case {
        const char* name;
        int bits, channels;
        bool tiled, planar;
        int compression;
    } cases[] = {
        {"tiled 8-bit grey", 8, 1, true, false, COMPRESSION_NONE},
        {"tiled 16-bit RGB", 16, 3, true, false, COMPRESSION_NONE},
        {"tiled 16-bit planar RGB, deflate", 16, 3, true, true, COMPRESSION_ADOBE_DEFLATE},
        {"striped 16-bit planar RGB", 16, 3, false, true, COMPRESSION_NONE},
        {"striped 8-bit planar RGB, LZW", 8, 3, false, true, COMPRESSION_LZW},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.Narrow("t.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(W));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(H));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.channels);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
        const int bytes = k.bits / 8;
        auto put = [&](std::uint8_t* p, unsigned v) {
            if (bytes == 2)
                std::memcpy(p, &v, 2); // little-endian host, native order
            else
                *p = std::uint8_t(v);
        };
        if (k.tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
            // Separate planes hold one sample per pixel and need a pass for each channel;
            // interleaved data is one pass with all channels together. A 16-bit RGB tile thus
            // takes 1536 bytes interleaved and 512 per plane.
            const int planes = k.planar ? k.channels : 1, perPixel = k.planar ? 1 : k.channels;
            std::vector<std::uint8_t> tile(std::size_t(16 * 16 * perPixel * bytes));
            for (int p = 0; p < planes; ++p)
                for (int ty = 0; ty < H; ty += 16)
                    for (int tx = 0; tx < W; tx += 16) {
                        std::fill(tile.begin(), tile.end(), 0);
                        // Tiles are written whole even where they overhang: 40 columns need tiles
                        // at 0, 16 and 32, the last reaching to column 47. The samples past the
                        // picture are never compared.
                        for (int y = 0; y < 16; ++y)
                            for (int x = 0; x < 16; ++x)
                                for (int c = 0; c < perPixel; ++c)
                                    put(&tile[std::size_t(((y * 16 + x) * perPixel + c) * bytes)],
                                        sample(tx + x, ty + y, k.planar ? p : c, k.bits));
                        ASSERT_GE(
                            TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, std::uint16_t(p)),
                            0);
                    }
        } else {
            // 36 rows in strips of 7 leave a last strip of a single row, so the short final strip
            // is covered too.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7u);
            // Room for one sample per pixel, which fits because the striped cases are all planar.
            // An interleaved striped case with several channels would need a wider row and another
            // loop.
            std::vector<std::uint8_t> row(std::size_t(W * bytes));
            // Each plane is finished before the next begins, and its rows go in order, as
            // compressed strips must be written in sequence.
            for (int p = 0; p < k.channels; ++p)
                for (int y = 0; y < H; ++y) {
                    for (int x = 0; x < W; ++x) put(&row[std::size_t(x * bytes)], sample(x, y, p, k.bits));
                    ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(p)), 0);
                }
        }
        TIFFClose(tif);

        Opened o = OpenBytes(ReadFile(path));
        ASSERT_TRUE(o.image) << Utf8(o.error.c_str());
        ExpectTrustworthy(o.image.get());
        EXPECT_EQ(o.image->biBitCount, k.bits == 16 ? 48 : k.channels == 3 ? 24 : 8);
        // Mismatches are counted and checked once, since a bad layout could otherwise print up to
        // 40 * 36 * 3 = 4320 failures.
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            // Samples were written from the top down, so the picture row is turned into a stored
            // row first.
            const BYTE* row = DibStoredRow(o.image.get(), DibPictureRow(o.image.get(), y));
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < k.channels; ++c) {
                    // The picture is stored blue, green, red.
                    const int at = k.channels == 3 ? 3 * x + (2 - c) : (k.bits == 16 ? 3 * x : x);
                    const unsigned got =
                        k.bits == 16 ? reinterpret_cast<const std::uint16_t*>(row)[at] : unsigned(row[at]);
                    wrong += got != sample(x, y, c, k.bits);
                }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Builds the old bitmap header by hand. Its width and height have 16 bits, so reading them as the
// 32-bit fields of the later header would give a wrong size.
TEST(GravielBadInput, Os2BitmapsOpen)
{
    // 14-byte file header, 12-byte core header (16-bit width and height), 24-bit rows.
    constexpr int W = 5, H = 3;
    // Rows are padded to four bytes: 15 bytes of pixels become 16, and the file is 14 + 12 + 48 =
    // 74 bytes long.
    const std::size_t stride = (W * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> bmp(14 + 12 + stride * H);
    auto put16 = [&](std::size_t at, unsigned v) { bmp[at] = std::uint8_t(v), bmp[at + 1] = std::uint8_t(v >> 8); };
    bmp[0] = 'B', bmp[1] = 'M';
    put16(2, unsigned(bmp.size()));
    // The pixel data starts at 14 + 12 = 26. This field, the file size and the header size are 32
    // bits wide; their upper halves stay zero from the vector's initial fill.
    put16(10, 26);
    put16(14, 12);
    put16(18, W);
    put16(20, H);
    put16(22, 1);
    put16(24, 24);
    // The largest value is 2 * 40 + 14 = 94, so nothing wraps and the rows differ from one
    // another.
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W * 3; ++x) bmp[26 + stride * r + x] = std::uint8_t(r * 40 + x);
    Opened o = OpenBytes(bmp);
    ASSERT_TRUE(o.image) << Utf8(o.error.c_str());
    EXPECT_EQ(o.image->biWidth, W);
    EXPECT_EQ(o.image->biHeight, H);
    ASSERT_EQ(o.image->biBitCount, 24) << o.image->biWidth << "x" << o.image->biHeight;
    // Only the 15 pixel bytes are compared; the padding byte is left out.
    for (int r = 0; r < H; ++r) // both bottom-up
        EXPECT_EQ(std::memcmp(DibStoredRow(o.image.get(), r), &bmp[26 + stride * r], W * 3), 0) << r;
}

TEST(GravielBadInput, BareJpeg2000CodestreamHasNoMetadataRatherThanDamagedMetadata)
{
    TempDir dir;
    auto rgb = MakeRgb24(40, 36, true);
    ASSERT_NE(Graviel_Save(dir.File("a.jp2").c_str(), rgb.get(), nullptr), 0);
    const auto jp2 = ReadFile(dir.Narrow("a.jp2"));
    std::size_t at = 0;
    // Finds the start-of-codestream marker directly followed by the size marker. Zero can stand
    // for not found, because a JP2 file begins with its boxes and never with the codestream
    // itself.
    for (std::size_t i = 0; i + 4 <= jp2.size() && !at; ++i)
        if (jp2[i] == 0xFF && jp2[i + 1] == 0x4F && jp2[i + 2] == 0xFF && jp2[i + 3] == 0x51) at = i;
    ASSERT_NE(at, 0u);
    const std::vector<std::uint8_t> codestream(jp2.begin() + std::ptrdiff_t(at), jp2.end());
    ImageInfo oi{};
    // Without this request the metadata path would not be put to the test.
    oi.wantMetadata = 1;
    Opened o = OpenBytes(codestream, &oi);
    ASSERT_TRUE(o.image);
    // An image alone is not enough: a complaint about metadata could arrive beside a good picture,
    // so the error text must be empty too.
    EXPECT_EQ(o.error, L"");
    EXPECT_EQ(oi.model[0], 0);
}

// OpenCV's codecs sit in a module loaded on first use: without it, opens and saves through
// them fail with a text naming it, TIFF (another library) still works, and the module put
// back is used again.
TEST(GravielBadInput, WithoutTheCodecModuleFormatsThroughItFailWithItsName)
{
    TempDir dir;
    auto rgb = MakeRgb24(24, 10);
    // The PNG has to be written while the module can still be loaded, as saving this format goes
    // through it as well.
    ASSERT_NE(Graviel_Save(dir.File("a.png").c_str(), rgb.get(), nullptr), 0);
    const std::vector<std::uint8_t> png = ReadFile(dir.Narrow("a.png"));
    {
        // Points the search at a path in the temporary directory where no such file exists. It
        // lasts for this block only, and the open after the block relies on its end.
        win::ScopedOpenCvFilesSearch missing({dir.Narrow(win::kOpenCvFilesModule)});
        const Opened o = OpenBytes(png);
        EXPECT_EQ(o.image, nullptr);
        EXPECT_EQ(o.error.rfind(Text("ids_graviel_nocodecs"), 0), 0u) << Utf8(o.error.c_str());
        EXPECT_NE(o.error.find(L"libpellimo_cvfiles.so"), std::wstring::npos) << Utf8(o.error.c_str());
        // Saving must report the same cause as opening, through the info passed in, for each of
        // these formats.
        for (const char* name : {"b.jpg", "b.png", "b.webp"}) {
            ImageInfo si{};
            EXPECT_EQ(Graviel_Save(dir.File(name).c_str(), rgb.get(), &si), 0) << name;
            EXPECT_EQ(std::wstring(si.errorText).rfind(Text("ids_graviel_nocodecs"), 0), 0u) << Utf8(si.errorText);
        }
        ASSERT_NE(Graviel_Save(dir.File("c.tif").c_str(), rgb.get(), nullptr), 0);
        auto tiff = Own(Graviel_Open(dir.File("c.tif").c_str(), nullptr));
        ASSERT_NE(tiff, nullptr);
        EXPECT_TRUE(SamePixels(tiff.get(), rgb.get()));
    }
    // The earlier failure must not be remembered: the very bytes refused above now open with every
    // pixel.
    const Opened back = OpenBytes(png);
    ASSERT_NE(back.image, nullptr) << Utf8(back.error.c_str());
    EXPECT_TRUE(SamePixels(back.image.get(), rgb.get()));
}
