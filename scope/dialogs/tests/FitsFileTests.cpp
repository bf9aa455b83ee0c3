/*
 * Writes raw mosaic frames and finished pictures as FITS files, reads them back and compares
 * keywords, row order, depth and pixels. The expected picture of a mosaic is made with the same
 * camera library function that the reader calls through DeBayerV2Export, so the fixture loads the
 * library once and installs the pointer for each test. The fitsprobe functions inspect, make and
 * damage files without going through the reader under test. Optional header keys and cards come
 * from a host object bound to TheFitsHost. Further tests cover refused files, literal names,
 * failed replaces and damaged bytes.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "FitsProbe.h"
#include "HostDoubles.h"
#include "TestPaths.h"
#include "dialogs/FitsFile.h"
#include "win/Utf8.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A raw frame block: header, then samples top row first.
struct RawFrame {
    std::vector<std::uint8_t> block;
    // Both accessors point into block, so resizing it would invalidate what they returned earlier.
    // The samples follow the 40-byte header directly, with no palette between.
    PackedDib dib() { return reinterpret_cast<PackedDib>(block.data()); }
    std::uint8_t* samples() { return block.data() + 40; }
};
RawFrame MakeRaw(int w, int h, int bits, const char (&fourcc)[5], unsigned seed)
{
    RawFrame r;
    // A depth above 8 takes two bytes a sample with the value in the low bits, so 12-bit samples
    // run from 0 to 4095.
    const int bytes = bits > 8 ? 2 : 1;
    r.block.resize(40 + static_cast<std::size_t>(w) * h * bytes);
    auto* hdr = r.dib();
    hdr->biSize = 40;
    hdr->biWidth = w;
    hdr->biHeight = h;
    hdr->biPlanes = 1;
    hdr->biBitCount = static_cast<WORD>(bits);
    // For a raw frame this field names the mosaic pattern, not a compression.
    hdr->biCompression = MakeFourCC(fourcc);
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
        // The mask keeps a sample within its depth: for 12 bits it is 4096 - 1. The same seed
        // gives the same frame on each run.
        const unsigned v = rng() & ((1u << bits) - 1);
        if (bytes == 1)
            r.samples()[i] = static_cast<std::uint8_t>(v);
        else
            reinterpret_cast<std::uint16_t*>(r.samples())[i] = static_cast<std::uint16_t>(v);
    }
    return r;
}

PackedDib MakePicture(int w, int h, int bits, unsigned seed)
{
    PackedDib d = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) DibColorTable(d)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::mt19937 rng(seed);
    const unsigned max = DibChannelMax(bits);
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(d, y);
        // Counts the samples of a row and not its stride, so padding bytes at the end of a row are
        // not filled.
        const int n = bits == 8 ? w : w * 3;
        for (int i = 0; i < n; ++i) {
            // Deep samples are held to the largest value of their channel, because a 36-bit
            // picture is stored in 16-bit words that could hold more.
            if (DibIsDeep(bits))
                reinterpret_cast<std::uint16_t*>(row)[i] = static_cast<std::uint16_t>(rng() % (max + 1));
            else
                row[i] = static_cast<BYTE>(rng());
        }
    }
    return d;
}

// The picture the library's demosaic makes of a raw frame, bottom row first.
PackedDib Demosaic(DeBayerV2Function f, RawFrame& raw, int bits, int obpp, int multiply = 1)
{
    const int w = raw.dib()->biWidth, h = raw.dib()->biHeight;
    // The demosaic works on a copy, so the scaling below leaves the caller's frame as it was for
    // later comparisons.
    std::vector<std::uint8_t> samples(raw.block.begin() + 40, raw.block.end());
    // The scaling treats the samples as 16-bit words, so a factor other than 1 may only be passed
    // for frames deeper than 8 bits.
    if (multiply != 1)
        for (std::size_t i = 0; i < samples.size() / 2; ++i)
            reinterpret_cast<std::uint16_t*>(samples.data())[i] *= static_cast<std::uint16_t>(multiply);
    PackedDib d = DibAllocate(w, h, obpp);
    f(raw.dib()->biCompression, w, h, samples.data(), DibPixels(d), static_cast<std::uint8_t>(bits),
      static_cast<std::uint8_t>(obpp));
    // The demosaic writes the top row first, while a DIB of positive height stores the bottom row
    // first.
    ReverseRows(DibPixels(d), DibRowStride(d), static_cast<std::size_t>(h), 1);
    return d;
}

// Same size, bit count and every pixel byte.
::testing::AssertionResult SamePicture(ConstPackedDib a, ConstPackedDib b)
{
    if (!a || !b) return ::testing::AssertionFailure() << "null picture";
    if (a->biWidth != b->biWidth || a->biHeight != b->biHeight || a->biBitCount != b->biBitCount)
        return ::testing::AssertionFailure() << a->biWidth << "x" << a->biHeight << "x" << a->biBitCount << " vs "
                                             << b->biWidth << "x" << b->biHeight << "x" << b->biBitCount;
    const std::size_t stride = DibRowStride(a);
    // Only the bytes that hold pixels are compared, since the padding of two equal pictures may
    // differ. At 33 pixels of 24 bits that is 99 bytes of a 100-byte row.
    const std::size_t used = static_cast<std::size_t>(DibStorageBits(a->biBitCount)) * a->biWidth / 8;
    for (int y = 0; y < a->biHeight; ++y)
        if (std::memcmp(DibStoredRow(a, y), DibStoredRow(b, y), std::min(stride, used)) != 0)
            return ::testing::AssertionFailure() << "stored row " << y << " differs";
    return ::testing::AssertionSuccess();
}

class Fits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loaded once for the whole suite and never closed, so the function pointer taken from it
        // stays valid for every test.
        library = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        if (library) deBayer = reinterpret_cast<DeBayerV2Function>(dlsym(library, "Zarvix_deBayerV2"));
    }
    void SetUp() override
    {
        if (!deBayer) GTEST_SKIP() << "the camera library is not built";
        char pattern[] = "/tmp/fits-XXXXXX";
        root = mkdtemp(pattern);
        DeBayerV2Export = deBayer;
    }
    void TearDown() override
    {
        DeBayerV2Export = nullptr;
        if (!root.empty()) {
            // One test takes write permission away from the folder. It is given back here in case
            // that test ended early, because the entries could not be removed without it.
            fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(root);
        }
    }
    std::wstring Path(const char* name) const { return (root / name).wstring(); }
    // Counts every entry, hidden ones and folders too, so a temporary left behind by a save shows
    // up.
    std::size_t FileCount() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), {})); }
    static inline void* library = nullptr;
    static inline DeBayerV2Function deBayer = nullptr;
    fs::path root;
    // An application whose metadata keys are all off until a test switches them on, with a
    // list of cards of the test's own.
    struct Application final : dialogtest::FitsHostBase {
        bool KeyEnabled(const char*) override { return allOn; }
        std::string CreatorText() override { return creator; }
        // Appends to the list it is given, so cards already in it stay.
        void ListCards(std::vector<fitsdata::Card>& out) override { out.insert(out.end(), cards.begin(), cards.end()); }
        bool allOn = false;
        std::string creator;
        std::vector<fitsdata::Card> cards;
    } application;
    // Has to stay below application, so that the binding ends before the object it refers to is
    // destroyed.
    win::HostRef<FitsHost>::Scoped applicationRef{TheFitsHost, &application};
};

TEST_F(Fits, RawFramesKeepTheirMosaicDepthAndPicture)
{
    const FitsHeaderValues none;
    RawFrame raw = MakeRaw(64, 48, 12, "RGGB", 1);
    ASSERT_EQ(WriteFitsBayer(Path("a.fits").c_str(), raw.dib(), false, none, 0, false), 0);
    auto h = fitsprobe::Read(win::ToUtf8(Path("a.fits")));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.keys["COLORTYP"], "RGGB");
    EXPECT_EQ(h.keys["BITDEPTH"], "12");
    EXPECT_EQ(h.keys["BITPIX"], "16");
    // The first FITS row is the frame's last row.
    EXPECT_EQ(h.pixels[0], reinterpret_cast<std::uint16_t*>(raw.samples())[47 * 64]);
    DibGuard back(ReadFitsImage(Path("a.fits").c_str()));
    DibGuard expected(Demosaic(deBayer, raw, 12, 48));
    // The demosaic was asked for 48 bits and wrote 16-bit words. The reader labels such a picture
    // 36, three channels of 12, and SamePicture compares that label as well.
    expected.dib->biBitCount = 36;
    EXPECT_TRUE(SamePicture(back.dib, expected.dib));

    // The last argument stretches the samples to 16 bits: each 12-bit value is multiplied by 16,
    // so 4095 becomes 65520, and the file then states no BITDEPTH.
    ASSERT_EQ(WriteFitsBayer(Path("b.fits").c_str(), raw.dib(), false, none, 0, true), 0);
    h = fitsprobe::Read(win::ToUtf8(Path("b.fits")));
    EXPECT_EQ(h.keys.count("BITDEPTH"), 0u);
    EXPECT_EQ(h.pixels[0], 16.0 * reinterpret_cast<std::uint16_t*>(raw.samples())[47 * 64]);
    DibGuard stretched(ReadFitsImage(Path("b.fits").c_str()));
    // The expected picture follows the same path: samples times 16, then a demosaic at depth 16,
    // so the label stays 48.
    DibGuard expected16(Demosaic(deBayer, raw, 16, 48, 16));
    EXPECT_TRUE(SamePicture(stretched.dib, expected16.dib));

    // The library's "GBRG" is the row-major GRBG, and comes back as it went.
    RawFrame gbrg = MakeRaw(40, 30, 8, "GBRG", 2);
    ASSERT_EQ(WriteFitsBayer(Path("c.fits").c_str(), gbrg.dib(), false, none, 0, false), 0);
    EXPECT_EQ(fitsprobe::Read(win::ToUtf8(Path("c.fits"))).keys["COLORTYP"], "GRBG");
    DibGuard c(ReadFitsImage(Path("c.fits").c_str()));
    DibGuard cExpected(Demosaic(deBayer, gbrg, 8, 24));
    EXPECT_TRUE(SamePicture(c.dib, cExpected.dib));

    // Monochrome frames carry no colour type, and a stretched one no depth.
    for (int bits : {8, 12}) {
        // The 8-bit frame is written with stretching on as well, and must come out without a depth
        // just like the 12-bit one.
        RawFrame mono = MakeRaw(16, 8, bits, "YYYY", 3);
        ASSERT_EQ(WriteFitsBayer(Path("m.fits").c_str(), mono.dib(), false, none, 0, true), 0);
        h = fitsprobe::Read(win::ToUtf8(Path("m.fits")));
        EXPECT_EQ(h.keys.count("COLORTYP"), 0u) << bits;
        EXPECT_EQ(h.keys.count("BITDEPTH"), 0u) << bits;
    }
    // Without the demosaic a mosaic does not open.
    DeBayerV2Export = nullptr;
    // The file is the sound one read at the start, so only the cleared pointer can cause the
    // refusal. SetUp installs the pointer again for the next test.
    EXPECT_EQ(ReadFitsImage(Path("a.fits").c_str()), nullptr);
}

TEST_F(Fits, AMosaicLargerThanAFewHugePagesReadsAsItsDemosaic)
{
    // The samples (3 MB at 16 bits, 1.5 MB at 8) and the picture span several 2 MB pages.
    for (const int bits : {12, 8, 13}) {
        RawFrame raw = MakeRaw(1536, 1030, bits, "GRBG", static_cast<unsigned>(40 + bits));
        ASSERT_EQ(WriteFitsBayer(Path("l.fits").c_str(), raw.dib(), false, {}, 0, false), 0) << bits;
        DibGuard back(ReadFitsImage(Path("l.fits").c_str()));
        // Rounds an odd depth up to the next even one: 13 becomes 14, while 12 and 8 stay.
        const int even = bits + (bits & 1);
        // For 13 bits the samples are doubled and run through the demosaic at 14 bits, and the
        // result is labelled 42. At 8 bits the output is plain 24-bit and needs no new label.
        DibGuard expected(Demosaic(deBayer, raw, bits > 8 ? even : 8, bits > 8 ? 48 : 24, bits & 1 ? 2 : 1));
        if (bits > 8) expected.dib->biBitCount = static_cast<WORD>(3 * even);
        EXPECT_TRUE(SamePicture(back.dib, expected.dib)) << bits;
    }
}

TEST_F(Fits, MosaicsOfAnOddOrTooLargeDepthReadAtTheNextEvenOne)
{
    // 11 bits read as 12 with the samples moved up once; 13 as 14.
    for (int bits : {11, 13}) {
        // Doubling fits the next depth: the largest 11-bit value, 2047, becomes 4094, below the
        // 4095 of 12 bits.
        RawFrame raw = MakeRaw(32, 24, bits, "RGGB", static_cast<unsigned>(bits));
        ASSERT_EQ(WriteFitsBayer(Path("o.fits").c_str(), raw.dib(), false, {}, 0, false), 0);
        // The file keeps the odd depth as it was; the rounding takes place only when it is read.
        EXPECT_EQ(fitsprobe::Read(win::ToUtf8(Path("o.fits"))).keys["BITDEPTH"], std::to_string(bits));
        DibGuard back(ReadFitsImage(Path("o.fits").c_str()));
        DibGuard expected(Demosaic(deBayer, raw, bits + 1, 48, 2));
        expected.dib->biBitCount = static_cast<WORD>(3 * (bits + 1));
        EXPECT_TRUE(SamePicture(back.dib, expected.dib)) << bits;
    }
    // A stated depth above 16 counts as 16.
    std::vector<double> samples(8 * 8);
    // The ramp runs from 0 to 63000, which stays within an unsigned 16-bit sample.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>(i * 1000);
    ASSERT_TRUE(
        fitsprobe::Write(win::ToUtf8(Path("w.fits")), 20, {8, 8}, samples, {{"COLORTYP", "RGGB"}, {"BITDEPTH", "20"}}));
    DibGuard wide(ReadFitsImage(Path("w.fits").c_str()));
    ASSERT_NE(wide.dib, nullptr);
    EXPECT_EQ(wide.dib->biBitCount, 48);
}

TEST_F(Fits, PicturesComeBackUprightWithTheirBitCountAlsoCompressed)
{
    const FitsHeaderValues none;
    // The depths cover plain colour, colour in 16-bit words and grey. At each compression value, 9
    // included, the pixels must come back unchanged.
    for (int bits : {24, 36, 8}) {
        for (int compression : {0, 1, 2, 3, 9}) {
            DibGuard picture(MakePicture(33, 17, bits, static_cast<unsigned>(bits + compression)));
            ASSERT_EQ(WriteFitsImage(Path("p.fits").c_str(), picture.dib, false, none, compression), 0)
                << bits << " " << compression;
            DibGuard back(ReadFitsImage(Path("p.fits").c_str()));
            ASSERT_NE(back.dib, nullptr) << bits << " " << compression;
            if (bits == 8) {
                // Grey comes back as 24-bit grey of the same values.
                ASSERT_EQ(back.dib->biBitCount, 24);
                // Compares the green byte of each pixel with the stored index. The index is the
                // grey value itself, because MakePicture fills the palette with a ramp.
                for (int y = 0; y < 17; ++y)
                    for (int x = 0; x < 33; ++x)
                        ASSERT_EQ(DibStoredRow(back.dib, y)[x * 3 + 1], DibStoredRow(picture.dib, y)[x]);
            } else {
                EXPECT_TRUE(SamePicture(back.dib, picture.dib)) << bits << " " << compression;
            }
        }
    }
    // The top row is the first FITS row.
    DibGuard picture(MakePicture(5, 4, 24, 7));
    ASSERT_EQ(WriteFitsImage(Path("t.fits").c_str(), picture.dib, false, none, 0), 0);
    auto h = fitsprobe::Read(win::ToUtf8(Path("t.fits")));
    EXPECT_EQ(h.keys["COLORTYP"], "RGB");
    // Rows are stored bottom-up and pixels blue first, so the top row of four is stored row 3 and
    // its first red is byte 2.
    EXPECT_EQ(h.pixels[0], DibStoredRow(picture.dib, 3)[2]); // red of the top-left pixel
}

TEST_F(Fits, ATileTableThatDisagreesWithItsKeywordsOrHeapIsRefusedBeforeDecompression)
{
    const FitsHeaderValues none;
    // The kind of damage decides which columns of the table count: Key uses key and value, CutTile
    // only value, TileByte both value and at, and MovedTile none of them.
    enum Damage { Key, MovedTile, CutTile, TileByte };
    const struct {
        int bits, compression;
        Damage damage;
        const char* key;
        long value; // the key's number, the tile's byte count, or the byte written at `at`
        long at = 0;
    } cases[] = {
        {8, 1, Key, "ZTILE1", 1},
        {8, 2, Key, "ZTILE1", 1},
        {8, 3, Key, "ZTILE1", 1},
        {24, 2, Key, "ZTILE1", 1},
        {8, 2, Key, "ZTILE2", 0},
        {8, 1, Key, "ZTILE1", 34},
        {8, 2, Key, "ZVAL2", 3},
        {8, 2, Key, "ZVAL1", 0},
        {8, 1, Key, "PCOUNT", 4},
        {8, 1, MovedTile, nullptr, 0},
        {8, 2, MovedTile, nullptr, 0},
        {24, 3, MovedTile, nullptr, 0},
        // A GZIP stream cut short: the library's inflate loop would grow its buffer forever.
        {8, 1, CutTile, nullptr, 4},
        {24, 1, CutTile, nullptr, 12},
        // An HCOMPRESS stream naming another width or height than its tile's: the library's
        // decoder would fill past the tile.
        {8, 3, TileByte, nullptr, 0x7F, 5},
        {24, 3, TileByte, nullptr, 0x7F, 9},
        {8, 3, TileByte, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.bits) + "/" + std::to_string(c.compression) + " " +
                                  (c.key ? c.key : "tile") + " " + std::to_string(c.damage) + "=" +
                                  std::to_string(c.value);
        DibGuard picture(MakePicture(33, 17, c.bits, 5));
        // Each case starts from a newly written file, so the damage of one case does not carry
        // over to the next.
        ASSERT_EQ(WriteFitsImage(Path("z.fits").c_str(), picture.dib, false, none, c.compression), 0) << label;
        const std::string path = win::ToUtf8(Path("z.fits"));
        {
            // The sound file is opened first, so that the refusal below can be put down to the
            // damage alone. The inner block frees this picture before the file is changed.
            DibGuard back(ReadFitsImage(Path("z.fits").c_str()));
            ASSERT_NE(back.dib, nullptr) << label; // untouched, it opens
        }
        switch (c.damage) {
        case Key:
            ASSERT_TRUE(fitsprobe::SetNumberKey(path, c.key, c.value)) << label;
            break;
        case MovedTile:
            // 1 << 20 lies far past the end of a file this small: the pixels of a 33 by 17 colour
            // picture are 1683 bytes before compression.
            ASSERT_TRUE(fitsprobe::MoveTile(path, 1, 1 << 20)) << label;
            break;
        case CutTile:
            ASSERT_TRUE(fitsprobe::CutTile(path, 1, c.value)) << label;
            break;
        case TileByte:
            ASSERT_TRUE(fitsprobe::SetTileByte(path, 1, c.at, static_cast<unsigned char>(c.value))) << label;
            break;
        }
        EXPECT_EQ(ReadFitsImage(Path("z.fits").c_str()), nullptr) << label;
    }
}

TEST_F(Fits, PicturesItCannotStoreMakeNoFile)
{
    const FitsHeaderValues none;
    DibGuard palette(MakePicture(8, 8, 8, 1));
    // A single entry off the grey ramp is enough to make the palette one that cannot be stored.
    DibColorTable(palette.dib)[5].rgbRed = 9;
    EXPECT_EQ(WriteFitsImage(Path("x.fits").c_str(), palette.dib, false, none, 0), E_NOTIMPL);
    for (int bits : {1, 4, 32}) {
        DibGuard d(DibAllocate(8, 8, bits));
        EXPECT_EQ(WriteFitsImage(Path("x.fits").c_str(), d.dib, false, none, 0), E_NOTIMPL) << bits;
    }
    RawFrame raw = MakeRaw(8, 8, 12, "RGGB", 1);
    // The two bad header fields are tried one at a time: the depth goes back to 12 before the
    // unknown pattern is set.
    raw.dib()->biBitCount = 17;
    EXPECT_NE(WriteFitsBayer(Path("x.fits").c_str(), raw.dib(), false, none, 0, false), 0);
    raw.dib()->biBitCount = 12;
    raw.dib()->biCompression = MakeFourCC("XXXX");
    EXPECT_NE(WriteFitsBayer(Path("x.fits").c_str(), raw.dib(), false, none, 0, false), 0);
    // No attempt may leave anything behind, neither the named file nor a temporary.
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(Fits, FilesOfOtherShapesAreRefusedAndGreyIsRead)
{
    const std::string p = win::ToUtf8(Path("f.fits"));
    // These are a third axis of 1 or 4, a single axis, four axes, and samples of 32 or 64 bits. A
    // third axis of 3 is what makes a colour picture, as the FitsDepth test reads.
    const struct {
        int bitpix;
        std::vector<long> axes;
    } refused[] = {{8, {4, 4, 1}}, {8, {4, 4, 4}}, {8, {16}},    {8, {2, 2, 2, 2}},
                   {-32, {4, 4}},  {32, {4, 4}},   {-64, {4, 4}}};
    for (const auto& r : refused) {
        std::size_t n = 1;
        for (long a : r.axes) n *= static_cast<std::size_t>(a);
        ASSERT_TRUE(fitsprobe::Write(p, r.bitpix, r.axes, std::vector<double>(n, 1.0)));
        EXPECT_EQ(ReadFitsImage(Path("f.fits").c_str()), nullptr) << r.bitpix << " axes " << r.axes.size();
    }
    // 16-bit without a colour type, and "rggb" in lower case: grey from the high bytes. The
    // first FITS row is the picture's bottom row (the FITS convention) unless ROWORDER says
    // the rows run from the top.
    const struct {
        const char* roworder;
        bool topFirst;
    } orders[] = {{"", false}, {"BOTTOM-UP", false}, {"TOP-DOWN", true}, {"top-down", true}, {"SIDEWAYS", false}};
    // The two keywords are matched differently: "top-down" works in lower case, while "rggb" does
    // not count as a mosaic. An unknown row order such as SIDEWAYS falls back to bottom-up.
    for (const char* colortyp : {"", "rggb"})
        for (const auto& order : orders) {
            SCOPED_TRACE(std::string("COLORTYP '") + colortyp + "' ROWORDER '" + order.roworder + "'");
            std::map<std::string, std::string> keys;
            if (*colortyp) keys["COLORTYP"] = colortyp;
            if (*order.roworder) keys["ROWORDER"] = order.roworder;
            // The six samples fill a 3 by 2 picture, the first FITS row being 0x1234, 0x5678 and
            // 0xFF00. Only the high byte survives, so 0x1234 reads as 0x12.
            ASSERT_TRUE(fitsprobe::Write(p, 20, {3, 2}, {0x1234, 0x5678, 0xFF00, 0, 0x0100, 0x8000}, keys));
            DibGuard grey(ReadFitsImage(Path("f.fits").c_str()));
            ASSERT_NE(grey.dib, nullptr);
            EXPECT_EQ(grey.dib->biBitCount, 24);
            // Stored rows run bottom-up: stored row 1 is the top of two.
            const BYTE* first = DibStoredRow(grey.dib, order.topFirst ? 1 : 0);
            // A pixel takes three equal bytes, so offset 3 begins the second pixel and offset 7 is
            // inside the third.
            EXPECT_EQ(first[0], 0x12);
            EXPECT_EQ(first[3], 0x56);
            EXPECT_EQ(first[7], 0xFF);
            // Offset 8 is the last byte of the third pixel in the other row, whose sample was
            // 0x8000.
            EXPECT_EQ(DibStoredRow(grey.dib, order.topFirst ? 0 : 1)[8], 0x80);
        }
}

TEST_F(Fits, OnlyEnabledKeysAreWrittenAndListsCannotBreakTheStructure)
{
    FitsHeaderValues v;
    v.gain = 300;
    v.instrument = "SC-1146";
    v.dateObs = "2019-01-20T15:45:01";
    v.setTemp = "-10.0";
    // An empty text stands for no reading. Even with all keys switched on below, no CCD-TEMP card
    // may appear for it.
    v.ccdTemp = "";
    v.object = "M 42";
    v.exposure = 0.25;
    v.binning = 2;
    RawFrame raw = MakeRaw(16, 8, 12, "BGGR", 4);
    // All keys are still off in the host, so the values in v must leave no trace, while COLORTYP
    // is written regardless because the picture depends on it.
    ASSERT_EQ(WriteFitsBayer(Path("k.fits").c_str(), raw.dib(), true, v, 0, false), 0);
    auto h = fitsprobe::Read(win::ToUtf8(Path("k.fits")));
    for (const char* k : {"GAIN", "INSTRUME", "DATE-OBS", "SET-TEMP", "OBJECT", "EXPTIME", "XBINNING"})
        EXPECT_EQ(h.keys.count(k), 0u) << k;
    EXPECT_EQ(h.keys["COLORTYP"], "BGGR");

    application.allOn = true;
    application.creator = "Kelvaro V3.7.13814.20190120";
    // A list holding the structure's own names changes nothing of the structure.
    std::vector<fitsdata::Card>& cards = application.cards;
    // Each card tries to set a structural name to 7. The checks below expect the values of the
    // real 16-pixel-wide, 12-bit frame instead.
    for (const char* k : {"BITPIX", "BZERO", "BITDEPTH", "NAXIS1", "ZCMPTYPE"}) {
        fitsdata::Card c;
        c.keyword = k;
        c.type = fitsdata::CardType::String;
        c.text = "7";
        cards.push_back(c);
    }
    fitsdata::Card observer;
    observer.keyword = "OBSERVER";
    observer.text = "Ann";
    cards.push_back(observer);
    fitsdata::Card note;
    note.type = fitsdata::CardType::Comment;
    note.text = "clear sky";
    cards.push_back(note);
    ASSERT_EQ(WriteFitsBayer(Path("k.fits").c_str(), raw.dib(), true, v, 0, false), 0);
    h = fitsprobe::Read(win::ToUtf8(Path("k.fits")));
    // The set temperature is passed as text but has to be readable as a number in the file.
    EXPECT_EQ(h.Number("SET-TEMP"), -10.0);
    EXPECT_EQ(h.keys.count("CCD-TEMP"), 0u);
    EXPECT_EQ(h.Number("GAIN"), 300);
    EXPECT_EQ(h.Number("EXPTIME"), 0.25);
    // The values carry a single binning of 2, and the YBINNING key is filled from it.
    EXPECT_EQ(h.Number("YBINNING"), 2);
    EXPECT_EQ(h.keys["OBJECT"], "M 42");
    EXPECT_EQ(h.keys["SWCREATE"], "Kelvaro V3.7.13814.20190120");
    EXPECT_EQ(h.keys["OBSERVER"], "Ann");
    EXPECT_EQ(h.keys["BITPIX"], "16");
    EXPECT_EQ(h.keys["BZERO"], "32768");
    EXPECT_EQ(h.keys["BITDEPTH"], "12");
    EXPECT_EQ(h.keys["NAXIS1"], "16");
    EXPECT_NE(std::find(h.comments.begin(), h.comments.end(), "clear sky"), h.comments.end());
    // Reading the file back shows that the extra cards have not changed how the picture is
    // decoded.
    DibGuard back(ReadFitsImage(Path("k.fits").c_str()));
    DibGuard expected(Demosaic(deBayer, raw, 12, 48));
    expected.dib->biBitCount = 36;
    EXPECT_TRUE(SamePicture(back.dib, expected.dib));
}

TEST_F(Fits, NamesAreTakenLiterally)
{
    DibGuard picture(MakePicture(6, 5, 24, 9));
    // Brackets, parentheses and a leading sign are characters a FITS library may take as
    // instructions in a file name. Here they must end up in the name on disk, as must letters
    // outside ASCII.
    for (const wchar_t* name : {L"M31 (2).fits", L"a[1].fits", L"!x.fits", L"+1.fits", L"Orion é 星.fits"}) {
        // The UTF-8 form serves the check on disk, the wide form the functions under test, so a
        // wrong conversion or a changed name shows as a missing file.
        const std::string narrow = (root / win::ToUtf8(name)).string();
        const std::wstring path = win::FromUtf8(narrow);
        ASSERT_EQ(WriteFitsImage(path.c_str(), picture.dib, false, {}, 0), 0) << win::ToUtf8(name);
        EXPECT_TRUE(fs::exists(narrow));
        DibGuard back(ReadFitsImage(path.c_str()));
        EXPECT_TRUE(SamePicture(back.dib, picture.dib)) << win::ToUtf8(name);
    }
    // Five names have to give five files: none overwrote another and no temporary stayed.
    EXPECT_EQ(FileCount(), 5u);
}

TEST_F(Fits, AFailedReplaceLeavesTheOldFileAndNoTemporary)
{
    DibGuard small(MakePicture(6, 5, 24, 1));
    ASSERT_EQ(WriteFitsImage(Path("old.fits").c_str(), small.dib, false, {}, 0), 0);
    const auto before = Bytes(root / "old.fits");
    DibGuard big(MakePicture(300, 200, 48, 2));

    // A file-size limit below the new file.
    signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past the limit fails with an error instead of ending the
    // process. The old limits are kept here to be put back after the save.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit low = saved;
    // The pixels of the 300 by 200 picture alone need 360,000 bytes. Only the soft limit is
    // lowered, because an ordinary user can raise that one again but not the hard limit.
    low.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &low);
    const int limited = WriteFitsImage(Path("old.fits").c_str(), big.dib, false, {}, 0);
    // Put back before the first check, so that the limit affects nothing but the one save.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(limited, 0);
    EXPECT_EQ(Bytes(root / "old.fits"), before);
    EXPECT_EQ(FileCount(), 1u);

    // A folder that takes no new names (not for a user who may write anywhere).
    if (geteuid() != 0) {
        // The old file itself stays writable. The save must fail because it cannot create a new
        // name in the folder, and must not fall back to overwriting the old file in place.
        fs::permissions(root, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_NE(WriteFitsImage(Path("old.fits").c_str(), big.dib, false, {}, 0), 0);
        fs::permissions(root, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(Bytes(root / "old.fits"), before);
        EXPECT_EQ(FileCount(), 1u);
    }
    // And a replace that works.
    ASSERT_EQ(WriteFitsImage(Path("old.fits").c_str(), big.dib, false, {}, 0), 0);
    DibGuard back(ReadFitsImage(Path("old.fits").c_str()));
    EXPECT_TRUE(SamePicture(back.dib, big.dib));
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(Fits, WhatAKilledSaveLeftIsRemovedByTheNextSave)
{
    // The hidden folder a save killed midway leaves, with its part-written file.
    const fs::path left = root / ".old.fits.fitstmp-Ab3xYz";
    // The folder name contains old.fits, the target of the save below.
    fs::create_directory(left);
    std::ofstream(left / "new.fits") << "SIMPLE  =";
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(left / "new.fits", hourAgo);
    // The folder's time is set last, because creating the file inside it had renewed it.
    fs::last_write_time(left, hourAgo);
    DibGuard small(MakePicture(6, 5, 24, 1));
    ASSERT_EQ(WriteFitsImage(Path("old.fits").c_str(), small.dib, false, {}, 0), 0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(FileCount(), 1u);
}

TEST(FitsDepth, OddDepthsReadAsTheNextEvenOne)
{
    // Has its own folder instead of the fixture: files with three planes need no demosaic, so this
    // test also runs without the camera library.
    char pattern[] = "/tmp/fitsd-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const std::string p = (root / "d.fits").string();
    const std::wstring wp = (root / "d.fits").wstring();
    // Three planes: BITDEPTH as a bit count, as bits per channel, or unknown.
    const struct {
        const char* bitdepth;
        int bitCount;
        int shift;
    } cases[] = {{"36", 36, 0}, {"30", 30, 0}, {"12", 36, 0}, {"11", 36, 1}, {"9", 30, 1}, {"33", 48, 0}, {"7", 48, 0}};
    // A stated 36 or 30 is taken as the bit count, and 12 as bits per channel, three times 12
    // making 36. The odd 11 and 9 go up to 12 and 10 with the samples doubled. 33 and 7 fit
    // neither reading and give 48 with the samples as they are.
    for (const auto& c : cases) {
        // The picture is two pixels wide and one high, stored plane by plane: red 100 and 200,
        // green 300 and 400, blue 500 and 600. For a depth of 11 the first blue is expected as
        // 1000.
        ASSERT_TRUE(fitsprobe::Write(p, 20, {2, 1, 3}, {100, 200, 300, 400, 500, 600}, {{"BITDEPTH", c.bitdepth}}));
        DibGuard d(ReadFitsImage(wp.c_str()));
        ASSERT_NE(d.dib, nullptr) << c.bitdepth;
        EXPECT_EQ(d.dib->biBitCount, c.bitCount) << c.bitdepth;
        const auto* px = reinterpret_cast<const std::uint16_t*>(DibStoredRow(d.dib, 0));
        EXPECT_EQ(px[0], 500 << c.shift) << c.bitdepth; // blue of the first pixel
        EXPECT_EQ(px[2], 100 << c.shift) << c.bitdepth; // red
    }
    fs::remove_all(root);
}

// Where the data of the header that starts at `at` begins (after its END card's record).
std::size_t DataStart(const std::vector<char>& file, std::size_t at)
{
    // Header cards are 80 bytes and a header fills whole records of 2880, so the end is rounded
    // up: an END card at 2800 gives 2880, one at 2880 gives 5760. A file without an END card gives
    // its own size.
    for (; at + 80 <= file.size(); at += 80)
        if (std::string(&file[at], 8) == "END     ") return (at + 80 + 2879) / 2880 * 2880;
    return file.size();
}

TEST_F(Fits, HeaderBytesOutsidePrintableAsciiAreRefusedBeforeTheLibrarySeesThem)
{
    const FitsHeaderValues none;
    for (int compression : {0, 2}) {
        DibGuard picture(MakePicture(20, 12, 24, 3));
        ASSERT_EQ(WriteFitsImage(Path("h.fits").c_str(), picture.dib, false, none, compression), 0);
        const std::vector<char> sound = Bytes(root / "h.fits");
        // Every card's comment column, in every header the file has (a compressed image is
        // the second).
        const std::size_t first = DataStart(sound, 0);
        // In a compressed file the first header has no data, so the second header starts where
        // that data would begin.
        const std::size_t end = compression ? DataStart(sound, first) : first;
        for (std::size_t card = 0; card + 80 <= end; card += 80) {
            // Cards that begin with a blank are left out, and so is the END card.
            if (std::string(&sound[card], 8) == "END     " || sound[card] == ' ') continue;
            // One byte lies above ASCII and the other is a control character, so both ends of the
            // printable range are tried.
            for (unsigned char byte : {0xC3, 0x07}) {
                std::vector<char> bad = sound;
                bad[card + 77] = static_cast<char>(byte);
                std::ofstream(root / "h.fits", std::ios::binary | std::ios::trunc).write(bad.data(), bad.size());
                EXPECT_EQ(ReadFitsImage(Path("h.fits").c_str()), nullptr)
                    << compression << " " << std::string(&sound[card], 8) << " " << int(byte);
            }
        }
        // The sound bytes are written back the same way as the bad ones and must open, so the
        // refusals above are due to the changed byte and not to the rewriting.
        std::ofstream(root / "h.fits", std::ios::binary | std::ios::trunc).write(sound.data(), sound.size());
        DibGuard back(ReadFitsImage(Path("h.fits").c_str()));
        EXPECT_TRUE(SamePicture(back.dib, picture.dib)) << compression;
    }
}

TEST_F(Fits, DamagedTileBytesNeverEndTheProgram)
{
    // Tile bytes changed one at a time in Rice, GZIP and HCOMPRESS files: each read gives
    // null or a picture of the file's size, and the program goes on.
    const FitsHeaderValues none;
    // The fixed seed keeps the damage, and so the two counts below, the same from run to run.
    std::mt19937 rng(65);
    int refused = 0, read = 0;
    for (int compression : {2, 1, 3})
        for (int bits : {8, 24}) {
            DibGuard picture(MakePicture(48, 20, bits, 7));
            ASSERT_EQ(WriteFitsImage(Path("t.fits").c_str(), picture.dib, false, none, compression), 0);
            const std::vector<char> sound = Bytes(root / "t.fits");
            // The inner call finds the end of the first header and the outer one the end of the
            // second, where the tile table begins.
            const std::size_t data = DataStart(sound, DataStart(sound, 0));
            // Also keeps the divisor in the loop below from being zero.
            ASSERT_LT(data, sound.size());
            for (int k = 0; k < 40; ++k) {
                std::vector<char> bad = sound;
                // The place may be anywhere from the tile table to the end of the file, so some
                // changes hit bytes that no tile uses and the picture still opens.
                bad[data + rng() % (sound.size() - data)] = static_cast<char>(rng());
                std::ofstream(root / "t.fits", std::ios::binary | std::ios::trunc).write(bad.data(), bad.size());
                DibGuard back(ReadFitsImage(Path("t.fits").c_str()));
                if (!back.dib) {
                    ++refused;
                    continue;
                }
                ++read;
                EXPECT_EQ(back.dib->biWidth, 48);
                EXPECT_EQ(back.dib->biHeight, 20);
            }
        }
    // Of the 240 reads some must be refused and some succeed; otherwise the loop would have tried
    // only one of the two outcomes.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

} // namespace
