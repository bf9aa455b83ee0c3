// Layer blocks, metadata and pages.
#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include "GravielTestUtil.h"

using namespace gvtest;

namespace {

// The generator is seeded, so a block is the same on each run. Random bytes hardly compress, so a
// block's size cannot be hidden by compression, and its first bytes can serve to find it in a
// file.
std::vector<std::uint8_t> RandomBlock(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> b(n);
    std::mt19937 rng(seed);
    for (auto& v : b) v = std::uint8_t(rng());
    return b;
}

// The layer is a copy that needs no Graviel_Free. The error is kept beside the image, since an
// image can open while its layer block is reported as damaged.
struct OpenResult {
    DibPtr image;
    std::vector<std::uint8_t> layer;
    std::wstring error;
};

// Opens an image and moves its results out of ImageInfo, which ends with this call. With ask false
// the block is not requested, which shows whether one comes back unasked.
OpenResult OpenWithLayers(const std::wstring& path, bool ask = true)
{
    ImageInfo oi{};
    oi.wantLayers = ask ? 1 : 0;
    OpenResult r;
    r.image = Own(Graviel_Open(path.c_str(), &oi));
    // The block is copied before Graviel_Free releases it. Without a block layerData stays null
    // and layer stays empty, which is what the tests take to mean that there is none.
    if (oi.layerData) r.layer.assign(oi.layerData, oi.layerData + oi.layerSize);
    Graviel_Free(oi.layerData);
    r.error = oi.errorText;
    return r;
}

// Only a pointer to the block goes into ImageInfo, so the vector must stay alive and unchanged
// until the save returns. The result says whether the save succeeded, not whether the block was
// stored.
bool SaveWithBlock(const std::wstring& path, ConstPackedDib image, std::vector<std::uint8_t>& block)
{
    ImageInfo si{};
    si.layerData = block.data();
    si.layerSize = std::uint32_t(block.size());
    return Graviel_Save(path.c_str(), image, &si) != 0;
}

} // namespace

// Checks both sides of the limit. A JPEG segment has a 16-bit length, so it holds less than 65536
// bytes, and a block of 65000 still leaves room for a header.
TEST(GravielLayers, JpegCarriesUpTo65000Bytes)
{
    TempDir dir;
    auto rgb = MakeRgb24(32, 32, true);
    auto exact = RandomBlock(65000, 1);
    ASSERT_TRUE(SaveWithBlock(dir.File("a.jpg"), rgb.get(), exact));
    auto r = OpenWithLayers(dir.File("a.jpg"));
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.layer, exact);

    // One byte over the limit: the save must still succeed and the image open, but without a layer
    // block.
    auto over = RandomBlock(65001, 2);
    ASSERT_TRUE(SaveWithBlock(dir.File("b.jpg"), rgb.get(), over));
    auto r2 = OpenWithLayers(dir.File("b.jpg"));
    ASSERT_TRUE(r2.image);
    EXPECT_TRUE(r2.layer.empty());
}

TEST(GravielLayers, PngAndTiffCarryOneMegabyteExactly)
{
    TempDir dir;
    auto rgb = MakeRgb24(32, 32);
    // 1 << 20 is 1048576 bytes, far more than one JPEG segment could hold.
    auto big = RandomBlock(1 << 20, 3);
    for (const char* name : {"a.png", "a.tif"}) {
        ASSERT_TRUE(SaveWithBlock(dir.File(name), rgb.get(), big)) << name;
        auto r = OpenWithLayers(dir.File(name));
        ASSERT_TRUE(r.image) << name;
        // Compared inside EXPECT_TRUE so that a failure does not print the contents of both
        // blocks.
        EXPECT_TRUE(r.layer == big) << name;
        EXPECT_TRUE(SamePixels(rgb.get(), r.image.get())) << name;
        // Not returned unless asked.
        auto quiet = OpenWithLayers(dir.File(name), false);
        ASSERT_TRUE(quiet.image);
        EXPECT_TRUE(quiet.layer.empty());
    }
}

TEST(GravielLayers, FormatsWithoutLayersWriteTheImageAlone)
{
    TempDir dir;
    auto rgb = MakeRgb24(40, 40);
    auto block = RandomBlock(1000, 4);
    // For these formats the block is dropped without failing the save, and asking for layers on
    // opening gives none.
    for (const char* name : {"a.bmp", "a.webp", "a.jp2", "a.ppm", "a.fits"}) {
        ASSERT_TRUE(SaveWithBlock(dir.File(name), rgb.get(), block)) << name;
        auto r = OpenWithLayers(dir.File(name));
        ASSERT_TRUE(r.image) << name;
        EXPECT_TRUE(r.layer.empty()) << name;
    }
}

// Each part damages a saved file at a place found from the block itself, then expects the image to
// open without a layer.
TEST(GravielLayers, DamagedBlocksCostOnlyTheBlock)
{
    TempDir dir;
    auto rgb = MakeRgb24(32, 32, true);
    auto block = RandomBlock(5000, 5);

    // PNG: one flipped byte inside the chunk breaks its CRC.
    ASSERT_TRUE(SaveWithBlock(dir.File("a.png"), rgb.get(), block));
    auto png = ReadFile(dir.Narrow("a.png"));
    // Sixteen random bytes are enough to find the block, provided that the file holds it
    // uncompressed. at then points to its first byte, and the offsets below count from there.
    auto at = std::search(png.begin(), png.end(), block.begin(), block.begin() + 16);
    ASSERT_NE(at, png.end());
    // XOR with a non-zero value is sure to change the byte, and a CRC-32 catches any change
    // confined to one byte. Offset 100 lies well inside the 5000 bytes.
    at[100] ^= 0x55;
    WriteFile(dir.Narrow("bad.png"), png);
    auto r = OpenWithLayers(dir.File("bad.png"));
    ASSERT_TRUE(r.image);
    EXPECT_TRUE(r.layer.empty());
    // The loss must be reported although the open succeeded.
    EXPECT_FALSE(r.error.empty());

    // JPEG: the block's size field claims more than the segment holds.
    ASSERT_TRUE(SaveWithBlock(dir.File("a.jpg"), rgb.get(), block));
    auto jpg = ReadFile(dir.Narrow("a.jpg"));
    at = std::search(jpg.begin(), jpg.end(), block.begin(), block.begin() + 16);
    ASSERT_NE(at, jpg.end());
    // The four size bytes stand right before the block. 5000 is 0x1388, stored as 88 13 00 00;
    // with the third byte changed it reads 0x7F1388, or 8328072.
    at[-2] = 0x7F; // size field, little-endian: 0x7F.. in its third byte
    WriteFile(dir.Narrow("bad.jpg"), jpg);
    auto rj = OpenWithLayers(dir.File("bad.jpg"));
    ASSERT_TRUE(rj.image);
    EXPECT_TRUE(rj.layer.empty());
    EXPECT_FALSE(rj.error.empty());

    // PNG: a chunk length that runs past the end of the file.
    png = ReadFile(dir.Narrow("a.png"));
    // The file was read afresh because the earlier copy carries the flipped byte, so the block has
    // to be found again in the new buffer.
    at = std::search(png.begin(), png.end(), block.begin(), block.begin() + 16);
    // A PNG chunk has four length bytes, highest first, then four type bytes, then its data. The
    // byte eight before the block is thus the top of the length, and 5000 becomes 0x7F001388, over
    // two thousand million.
    at[-8] = 0x7F;
    WriteFile(dir.Narrow("long.png"), png);
    auto rl = OpenWithLayers(dir.File("long.png"));
    ASSERT_TRUE(rl.image);
    EXPECT_TRUE(rl.layer.empty());
}

namespace {

// Fills the fields that ExpectSameMetadata compares with values that are not zero or empty, so a
// field lost on the way cannot pass as equal to the zeroed ImageInfo it is read into.
ImageInfo FullMetadata()
{
    ImageInfo m{};
    // The exposure is a fraction: 12345 / 1000000 = 0.012345.
    m.exposureNumerator = 12345;
    m.exposureDenominator = 1000000;
    m.gain = 250;
    m.binning = 2;
    m.pixelSizeX = 3.75f;
    m.pixelSizeY = 2.9000001f;
    // Positions are in millionths of a degree, so this is -33.868820. The negative sign means
    // south here and would mean west in the longitude, which EXIF keeps as a separate letter.
    m.latitude = -33868820;
    m.longitude = 151209296;
    std::strcpy(m.datetimeorg, "2026-12-13T08:50:16");
    // One second later than the original time, so that swapped fields would be noticed.
    std::strcpy(m.datetimedig, "2026-12-13T08:50:17");
    // Texts at their full lengths, with UTF-8 sequences.
    auto fill = [](char* field, std::size_t size, const char* unit) {
        // Whole units are added while they fit, so a UTF-8 sequence is never cut, and single x
        // bytes fill the rest. An 8-byte field with the unit "SN0" would hold "SN0SN0x" and the
        // closing zero.
        std::string s;
        while (s.size() + std::strlen(unit) <= size - 1) s += unit;
        while (s.size() < size - 1) s += 'x';
        // s is now size - 1 bytes long, which leaves the last byte of the field for the
        // terminator.
        std::memcpy(field, s.data(), s.size());
        field[s.size()] = 0;
    };
    fill(m.model, sizeof m.model, "Cam\xC3\xA9");
    fill(m.sn, sizeof m.sn, "SN0");
    fill(m.copyright, sizeof m.copyright, "\xC2\xA9 Ob ");
    fill(m.observer, sizeof m.observer, "Zo\xC3\xAB ");
    // The space after \x9F is needed: the c of "comment" is a hex digit and would otherwise be
    // read as part of the escape.
    fill(m.comment, sizeof m.comment, "\xE6\x98\x9F comment ");
    // The angle brackets, ampersand and quotes have to be escaped in XML and must come back as
    // plain characters.
    fill(m.description, sizeof m.description, "Desc <&> \"q\" ");
    // Temperatures are texts and are compared as texts, so "-10.0" below must keep its trailing
    // zero.
    std::strcpy(m.ccdtemp, "-10.5");
    std::strcpy(m.settemp, "-10.0");
    fill(m.object, sizeof m.object, "M42 ");
    fill(m.imagetype, sizeof m.imagetype, "Light ");
    return m;
}

// a holds the expected values and b what was read. The checks are not fatal, so one run lists each
// field that differs, with what naming the file.
void ExpectSameMetadata(const ImageInfo& a, const ImageInfo& b, const char* what)
{
    EXPECT_EQ(a.exposureNumerator, b.exposureNumerator) << what;
    EXPECT_EQ(a.exposureDenominator, b.exposureDenominator) << what;
    EXPECT_EQ(a.gain, b.gain) << what;
    EXPECT_EQ(a.binning, b.binning) << what;
    // The pixel sizes are compared exactly, so a format that stores them as text has to write
    // enough digits to restore the same float.
    EXPECT_EQ(a.pixelSizeX, b.pixelSizeX) << what;
    EXPECT_EQ(a.pixelSizeY, b.pixelSizeY) << what;
    EXPECT_EQ(a.latitude, b.latitude) << what;
    EXPECT_EQ(a.longitude, b.longitude) << what;
    EXPECT_STREQ(a.datetimeorg, b.datetimeorg) << what;
    EXPECT_STREQ(a.datetimedig, b.datetimedig) << what;
    EXPECT_STREQ(a.model, b.model) << what;
    EXPECT_STREQ(a.sn, b.sn) << what;
    EXPECT_STREQ(a.copyright, b.copyright) << what;
    EXPECT_STREQ(a.observer, b.observer) << what;
    EXPECT_STREQ(a.comment, b.comment) << what;
    EXPECT_STREQ(a.description, b.description) << what;
    EXPECT_STREQ(a.ccdtemp, b.ccdtemp) << what;
    EXPECT_STREQ(a.settemp, b.settemp) << what;
    EXPECT_STREQ(a.object, b.object) << what;
    EXPECT_STREQ(a.imagetype, b.imagetype) << what;
}

} // namespace

TEST(GravielMetadata, EverySharedFieldRoundTrips)
{
    TempDir dir;
    auto rgb = MakeRgb24(48, 40, true);
    const ImageInfo meta = FullMetadata();
    for (const char* name : {"m.jpg", "m.png", "m.tif", "m.webp", "m.jp2"}) {
        // Each save gets a copy, because Graviel_Save takes a pointer it can write through, as
        // with errorText, and meta must stay as the reference.
        ImageInfo si = meta;
        ASSERT_NE(Graviel_Save(dir.File(name).c_str(), rgb.get(), &si), 0) << name << Utf8(si.errorText);
        ImageInfo oi{};
        oi.wantMetadata = 1;
        auto back = Own(Graviel_Open(dir.File(name).c_str(), &oi));
        ASSERT_TRUE(back) << name;
        // A clean round trip must also leave no message, since damaged metadata is reported here
        // while the image still opens.
        EXPECT_EQ(oi.errorText[0], 0) << name << ": " << Utf8(oi.errorText);
        ExpectSameMetadata(meta, oi, name);
    }
}

TEST(GravielMetadata, JpegCarriesStandardExifTags)
{
    TempDir dir;
    auto rgb = MakeRgb24(16, 16, true);
    ImageInfo si = FullMetadata();
    ASSERT_NE(Graviel_Save(dir.File("e.jpg").c_str(), rgb.get(), &si), 0);
    const auto bytes = ReadFile(dir.Narrow("e.jpg"));
    // Built from iterators, the string keeps the zero bytes of the file, and find searches past
    // them.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Exif"), std::string::npos);
    // The field was given as 2026-12-13T08:50:16, so a copy of that text elsewhere in the file
    // cannot satisfy this search.
    EXPECT_NE(text.find("2026:12:13 08:50:16"), std::string::npos); // DateTimeOriginal in EXIF form
}

TEST(GravielMetadata, FormatsWithoutMetadataIgnoreIt)
{
    TempDir dir;
    auto rgb = MakeRgb24(40, 40);
    for (const char* name : {"m.bmp", "m.ppm", "m.fits"}) {
        ImageInfo si = FullMetadata();
        ASSERT_NE(Graviel_Save(dir.File(name).c_str(), rgb.get(), &si), 0) << name;
        ImageInfo oi{};
        oi.wantMetadata = 1;
        auto back = Own(Graviel_Open(dir.File(name).c_str(), &oi));
        ASSERT_TRUE(back);
        EXPECT_TRUE(SamePixels(rgb.get(), back.get())) << name;
        // oi started zeroed, so an empty model shows that nothing was filled in, although metadata
        // was asked for.
        EXPECT_EQ(oi.model[0], 0) << name;
    }
}

TEST(GravielPages, ThreePageTiffReadsEveryPage)
{
    TempDir dir;
    // Made with libtiff itself.
    TIFF* tif = TIFFOpen(dir.Narrow("p.tif").c_str(), "w");
    ASSERT_TRUE(tif);
    for (int page = 0; page < 3; ++page) {
        // The tags are set anew for each page, because TIFFWriteDirectory ends with a fresh, empty
        // directory. Widths of 10, 11 and 12 and greys of 40, 80 and 120 tell the pages apart.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 10 + page);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 5);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        std::vector<std::uint8_t> row(10 + page, std::uint8_t(40 * (page + 1)));
        for (int y = 0; y < 5; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        // Closes this page. After the last one the new directory stays empty, so TIFFClose adds no
        // fourth page.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    for (int page = 0; page < 3; ++page) {
        ImageInfo oi{};
        // Pages count from zero, so the valid ones here are 0 to 2.
        oi.page = page;
        auto img = Own(Graviel_Open(dir.File("p.tif").c_str(), &oi));
        ASSERT_TRUE(img) << page << Utf8(oi.errorText);
        EXPECT_EQ(oi.pageCount, 3);
        EXPECT_EQ(img->biWidth, 10 + page);
        // Each row of a page has the same grey, so it does not matter whether stored row 0 is the
        // top or the bottom one.
        EXPECT_EQ(DibStoredRow(img.get(), 0)[0], 40 * (page + 1));
    }
    ImageInfo oi{};
    // One past the last page must fail with a message rather than fall back to another page.
    oi.page = 3;
    EXPECT_EQ(Graviel_Open(dir.File("p.tif").c_str(), &oi), nullptr);
    EXPECT_NE(oi.errorText[0], 0);
}

TEST(GravielPages, AppendPageAddsAPage)
{
    TempDir dir;
    // The pages differ in size and depth, so one cannot be taken for the other below.
    auto a = MakeRgb24(20, 10, false, 7);
    auto b = MakeGrey8(30, 12, 8);
    ASSERT_NE(Graviel_Save(dir.File("s.tif").c_str(), a.get(), nullptr), 0);
    ImageInfo si{};
    si.format = GRAVIEL_TIFF;
    // The options start from the defaults for TIFF, so the append switch is the only one changed.
    si.options = iopt_builtin_default(GRAVIEL_TIFF);
    si.options.opt[0] = 1; // append: the file is not replaced
    ASSERT_NE(Graviel_Save(dir.File("s.tif").c_str(), b.get(), &si), 0) << Utf8(si.errorText);
    // o0 stays zeroed and therefore asks for the first page.
    ImageInfo o0{}, o1{};
    o1.page = 1;
    auto p0 = Own(Graviel_Open(dir.File("s.tif").c_str(), &o0));
    auto p1 = Own(Graviel_Open(dir.File("s.tif").c_str(), &o1));
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(o0.pageCount, 2);
    EXPECT_TRUE(SamePixels(a.get(), p0.get()));
    EXPECT_TRUE(SamePixels(b.get(), p1.get()));
    // Appending to a file that is not a TIFF fails and leaves it alone.
    WriteFile(dir.Narrow("n.tif"), {1, 2, 3, 4, 5});
    // si still asks for appending, here and in the save after it.
    EXPECT_EQ(Graviel_Save(dir.File("n.tif").c_str(), b.get(), &si), 0);
    EXPECT_EQ(ReadFile(dir.Narrow("n.tif")).size(), 5u);
    // A missing file is simply created.
    EXPECT_NE(Graviel_Save(dir.File("new.tif").c_str(), b.get(), &si), 0);
}

TEST(GravielMetadata, DamagedXmpCostsOnlyTheMetadata)
{
    TempDir dir;
    auto rgb = MakeRgb24(48, 40, true);
    for (const char* name : {"x.jpg", "x.png", "x.tif"}) {
        ImageInfo si = FullMetadata();
        ASSERT_NE(Graviel_Save(dir.File(name).c_str(), rgb.get(), &si), 0);
        auto bytes = ReadFile(dir.Narrow(name));
        // The start of the RDF element is looked for as plain text, so the test needs the XMP
        // packet to be stored uncompressed in all three formats.
        const std::string tag = "<rdf:RDF";
        auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        ASSERT_NE(at, bytes.end()) << name;
        // One byte replaces another, so lengths and offsets in the file still hold. In the PNG the
        // CRC of the chunk no longer matches either.
        at[1] = '!'; // the packet no longer parses as XML
        const std::string bad = std::string("bad-") + name;
        WriteFile(dir.Narrow(bad), bytes);
        ImageInfo oi{};
        oi.wantMetadata = 1;
        auto back = Own(Graviel_Open(dir.File(bad).c_str(), &oi));
        ASSERT_TRUE(back) << name;
        EXPECT_NE(oi.errorText[0], 0) << name;
        EXPECT_EQ(oi.gain, 0) << name; // only our XMP carries the gain
    }
}

namespace {

// Removes our XMP packet from the first page of a saved TIFF, as a program that keeps only the
// standard tags would, so that what is read back comes from the EXIF and GPS directories.
void DropXmp(const std::string& path)
{
    // "r+" edits the file in place and starts at its first directory.
    TIFF* tif = TIFFOpen(path.c_str(), "r+");
    ASSERT_NE(tif, nullptr);
    std::uint32_t n = 0;
    void* packet = nullptr;
    // The values fetched are not used. The call proves that a packet was there, without which
    // removing it would show nothing.
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XMLPACKET, &n, &packet));
    ASSERT_TRUE(TIFFUnsetField(tif, TIFFTAG_XMLPACKET));
    // Unsetting the tag changes only the directory in memory; this writes the changed directory
    // back to the file.
    ASSERT_TRUE(TIFFRewriteDirectory(tif));
    TIFFClose(tif);
}

std::string ExifText(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string("<missing>") : it->toString();
}

// Degrees from EXIF's three rationals and its reference letter.
double ExifDegrees(const Exiv2::ExifData& exif, const char* key, const char* refKey)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    // 1000 lies outside any range of degrees, so a missing or malformed position fails the
    // comparison instead of passing as zero.
    if (it == exif.end() || it->count() != 3) return 1000;
    // Degrees, minutes and seconds: 33, 52 and 7.752 give 33 + 0.866667 + 0.002153 = 33.86882,
    // which the letter S turns into -33.86882.
    const double d = it->toFloat(0) + it->toFloat(1) / 60.0 + it->toFloat(2) / 3600.0;
    const std::string ref = ExifText(exif, refKey);
    return ref == "S" || ref == "W" ? -d : d;
}

} // namespace

// TIFF and DNG pages carry an EXIF directory (and a GPS one) with the fields the image
// metadata list maps to EXIF: another reader of EXIF finds them in the saved file, and a file
// that has lost our XMP packet still reads them back.
TEST(GravielMetadata, TiffAndDngCarryExifDirectoriesThatOtherReadersFind)
{
    TempDir dir;
    auto rgb = MakeRgb24(24, 16, true);
    // The largest sample is 15 * 100 + 7 = 1507, which fits in 12 bits.
    auto raw = MakeRaw(16, 8, "RGGB", 12, [](int x, int y) { return unsigned(x * 100 + y); });
    const ImageInfo meta = FullMetadata();
    struct Case {
        const char* name;
        ConstPackedDib image;
    } cases[] = {{"e.tif", rgb.get()}, {"e.dng", raw.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo si = meta;
        ASSERT_NE(Graviel_Save(dir.File(c.name).c_str(), c.image, &si), 0) << Utf8(si.errorText);
        const std::string path = dir.Narrow(c.name);
        {
            // The braces end the life of this reader before DropXmp opens the same file for
            // writing.
            auto image = Exiv2::ImageFactory::open(path);
            ASSERT_TRUE(image.get());
            // Exiv2 fills exifData only when the metadata is read, so this must come first.
            image->readMetadata();
            const Exiv2::ExifData& exif = image->exifData();
            const auto exposure = exif.findKey(Exiv2::ExifKey("Exif.Photo.ExposureTime"));
            ASSERT_NE(exposure, exif.end());
            // toFloat returns a float, whose rounding error near 0.012345 is below 5e-10, so the
            // tolerance of 1e-9 is enough.
            EXPECT_NEAR(exposure->toFloat(), 0.012345, 1e-9);
            EXPECT_EQ(ExifText(exif, "Exif.Photo.DateTimeOriginal"), "2026:12:13 08:50:16");
            EXPECT_EQ(ExifText(exif, "Exif.Photo.DateTimeDigitized"), "2026:12:13 08:50:17");
            EXPECT_EQ(ExifText(exif, "Exif.Image.Model"), meta.model);
            EXPECT_EQ(ExifText(exif, "Exif.Photo.BodySerialNumber"), meta.sn);
            EXPECT_EQ(ExifText(exif, "Exif.Image.Artist"), meta.observer);
            const auto comment = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
            ASSERT_NE(comment, exif.end());
            // UserComment begins with a character code, which comment() leaves out of the text.
            // The cast to a reference throws if the value has another type.
            EXPECT_EQ(dynamic_cast<const Exiv2::CommentValue&>(comment->value()).comment(), meta.comment);
            EXPECT_NEAR(ExifDegrees(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef"), -33.868820, 1e-6);
            EXPECT_NEAR(ExifDegrees(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef"), 151.209296,
                        1e-6);
        }
        // An assertion that fails in DropXmp leaves only that function. This stops the test as
        // well, as the checks below mean nothing while the packet is still there.
        ASSERT_NO_FATAL_FAILURE(DropXmp(path));
        ImageInfo oi{};
        oi.wantMetadata = 1;
        auto back = Own(Graviel_Open(dir.File(c.name).c_str(), &oi));
        ASSERT_TRUE(back) << Utf8(oi.errorText);
        ASSERT_GT(oi.exposureDenominator, 0);
        // Compared as a quotient, so a reduced fraction such as 2469 / 200000 is as good as 12345
        // / 1000000. The check before it keeps the divisor above zero.
        EXPECT_EQ(static_cast<double>(oi.exposureNumerator) / oi.exposureDenominator, 0.012345);
        EXPECT_STREQ(oi.datetimeorg, meta.datetimeorg);
        EXPECT_STREQ(oi.datetimedig, meta.datetimedig);
        EXPECT_STREQ(oi.model, meta.model);
        EXPECT_STREQ(oi.sn, meta.sn);
        EXPECT_STREQ(oi.copyright, meta.copyright);
        EXPECT_STREQ(oi.observer, meta.observer);
        EXPECT_STREQ(oi.comment, meta.comment);
        EXPECT_STREQ(oi.description, meta.description);
        // The position must return to the exact millionth from degrees, minutes and seconds. One
        // millionth of a degree is 0.0036 seconds, so the stored seconds need decimals.
        EXPECT_EQ(oi.latitude, meta.latitude);
        EXPECT_EQ(oi.longitude, meta.longitude);
        // What the list does not map to EXIF lives only in the XMP packet.
        EXPECT_EQ(oi.object[0], 0);
    }
    // A page appended with its own metadata gets directories of its own; the first page keeps
    // the ones it had.
    ImageInfo second = meta;
    second.format = GRAVIEL_TIFF;
    second.options = iopt_builtin_default(GRAVIEL_TIFF);
    second.options.opt[0] = 1;
    // A northern latitude unlike that of the first page shows which page a position was read from.
    second.latitude = 48123456;
    ASSERT_NE(Graviel_Save(dir.File("e.tif").c_str(), rgb.get(), &second), 0) << Utf8(second.errorText);
    ImageInfo first{}, next{};
    first.wantMetadata = next.wantMetadata = 1;
    next.page = 1;
    // Only the ImageInfo matters here; the opened image is released at once.
    ASSERT_TRUE(Own(Graviel_Open(dir.File("e.tif").c_str(), &first)));
    ASSERT_TRUE(Own(Graviel_Open(dir.File("e.tif").c_str(), &next)));
    EXPECT_EQ(first.pageCount, 2);
    // The first page lost its XMP packet in the loop above, so this latitude can come only from
    // its GPS directory and shows that appending kept it.
    EXPECT_EQ(first.latitude, meta.latitude);
    EXPECT_EQ(next.latitude, 48123456);
}
