// Files whose headers claim a picture their data cannot hold: opening them allocates no more
// than 64 MB plus 16 times the file's size.
#include <tiffio.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <sys/resource.h>

#include "ClaimingFiles.h"
#include "GravielTestUtil.h"
#include "StripTiffs.h"
#include "win/Utf8.h"

using namespace gvtest;

#include "win/testing/AllocationPeak.h"

namespace {
std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> out = {std::uint8_t(body.size() >> 24), std::uint8_t(body.size() >> 16),
                                     std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // crc32 of a null buffer is the initial value, not the running sum: an empty body adds nothing.
    if (!body.empty()) crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
    return out;
}
} // namespace

#if ALLOCATION_PEAK_MEASURED
using allocpeak::PeakAllocation;

namespace {

// 16383 x 16383 RGB: the IHDR and, when given, one small IDAT.
std::vector<std::uint8_t> PngHeader(bool withData)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<std::uint8_t> ihdr = {0, 0, 0x3F, 0xFF, 0, 0, 0x3F, 0xFF, 8, 2, 0, 0, 0};
    for (auto part : {PngChunk("IHDR", ihdr),
                      withData ? PngChunk("IDAT", std::vector<std::uint8_t>(200, 0x78)) : std::vector<std::uint8_t>{},
                      PngChunk("IEND", {})})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A lossless WebP stating 16383 x 16383 whose chunk says it holds more than the file has,
// or states its length truly and holds a few bytes of stream.
std::vector<std::uint8_t> WebpHeader(bool truthfulLength)
{
    const std::vector<std::uint8_t> stream = {0x2F, 0xFE, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0};
    const std::uint32_t chunk = truthfulLength ? static_cast<std::uint32_t>(stream.size()) : 100000;
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
    for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(chunk >> s));
    out.insert(out.end(), stream.begin(), stream.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int s = 0; s < 4; ++s) out[4 + std::size_t(s)] = std::uint8_t(riff >> (8 * s));
    return out;
}

// A lossy WebP key frame stating 16383 x 16383 with its first partition cut short (the
// chunk's length true to the bytes present).
std::vector<std::uint8_t> WebpLossyHeader()
{
    const std::vector<std::uint8_t> frame = {0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A, 0xFF, 0x3F, 0xFF, 0x3F, 0, 0, 0, 0};
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
    for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(frame.size() >> s));
    out.insert(out.end(), frame.begin(), frame.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int s = 0; s < 4; ++s) out[4 + std::size_t(s)] = std::uint8_t(riff >> (8 * s));
    return out;
}

// A progressive JPEG of 16000 x 16000 grey: a 16 x 16 file's segments and scans.
std::vector<std::uint8_t> ProgressiveJpegHeader(const TempDir& dir)
{
    auto dib = MakeGrey8(16, 16);
    ImageInfo options{};
    options.format = GRAVIEL_JPEG;
    options.options.value = 90;
    options.options.opt[1] = 1; // progressive
    EXPECT_NE(Graviel_Save(dir.File("p.jpg").c_str(), dib.get(), &options), 0);
    auto bytes = ReadFile(dir.Narrow("p.jpg"));
    bool found = false;
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {
            bytes[i + 5] = 16000 >> 8, bytes[i + 6] = 16000 & 0xFF;
            bytes[i + 7] = 16000 >> 8, bytes[i + 8] = 16000 & 0xFF;
            found = true;
            break;
        }
    EXPECT_TRUE(found);
    return bytes;
}

// A baseline JPEG of 16000 x 16000 grey: its segments, then a few bytes of scan.
std::vector<std::uint8_t> JpegHeader(const TempDir& dir)
{
    auto dib = MakeGrey8(16, 16);
    EXPECT_NE(Graviel_Save(dir.File("s.jpg").c_str(), dib.get(), nullptr), 0);
    auto bytes = ReadFile(dir.Narrow("s.jpg"));
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = 16000 >> 8, bytes[i + 6] = 16000 & 0xFF; // height
            bytes[i + 7] = 16000 >> 8, bytes[i + 8] = 16000 & 0xFF; // width
            break;
        }
    return bytes;
}

// 65535 x 4096 RGB 16-bit planar with one strip of 256 bytes (the others empty).
std::vector<std::uint8_t> TiffWithOneStrip(const TempDir& dir)
{
    const std::string path = dir.Narrow("t.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 65535u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4096u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4096u);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    std::vector<std::uint8_t> strip(256, 7);
    TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ReadFile(path);
}
} // namespace
#endif

#if ALLOCATION_PEAK_MEASURED
TEST(GravielAllocation, HeadersClaimingMoreThanTheDataHoldsAllocateLittle)
{
    TempDir dir;
    // A FITS header of 16000 x 16000 16-bit samples and one record of data.
    std::vector<std::uint8_t> fits;
    for (std::string card :
         {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
          "NAXIS1  =                16000", "NAXIS2  =                16000", "END"}) {
        card.resize(80, ' ');
        fits.insert(fits.end(), card.begin(), card.end());
    }
    fits.resize(2 * 2880, ' ');
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"tiff, one strip of 256 bytes", TiffWithOneStrip(dir)},
        {"png, header alone", PngHeader(false)},
        {"png, 200 bytes of data", PngHeader(true)},
        {"webp, chunk longer than the file", WebpHeader(false)},
        {"webp, eleven bytes of stream", WebpHeader(true)},
        {"jpeg, 16000 x 16000 from a 16 x 16 scan", JpegHeader(dir)},
        {"progressive jpeg, 16000 x 16000 from a 16 x 16 scan", ProgressiveJpegHeader(dir)},
        {"webp, a lossy key frame cut short", WebpLossyHeader()},
        {"fits, one record of data", fits},
    };
    std::vector<SampleFile> all;
    for (const auto& c : cases) all.push_back({c.what, c.bytes});
    for (SampleFile& f : MakeOverclaimingFiles(dir)) all.push_back(std::move(f));
    for (const auto& c : all) {
        ImageInfo info{};
        PackedDib image = nullptr;
        const std::int64_t peak =
            PeakAllocation([&] { image = Graviel_OpenMemory(c.bytes.data(), c.bytes.size(), &info); });
        EXPECT_EQ(image, nullptr) << c.name;
        std::free(image);
        EXPECT_NE(info.errorText[0], 0) << c.name;
        EXPECT_LE(peak, allocpeak::FileBound(c.bytes.size())) << c.name << ": " << c.bytes.size() << " bytes in";
    }
}

#endif

TEST(GravielAllocation, PicturesOfOneColourStillOpen)
{
    // The most compressible sound files: one colour everywhere, as baseline and progressive
    // JPEG, PNG and TIFF (deflate).
    TempDir dir;
    PackedDib flat = DibAllocate(2000, 1500, 24);
    std::memset(DibPixels(flat), 0x40, DibImageSize(flat) - DibPixelOffset(flat));
    const struct {
        const char* name;
        int format, value, progressive;
    } cases[] = {{"b.jpg", GRAVIEL_JPEG, 75, 0}, {"p.jpg", GRAVIEL_JPEG, 75, 1},
                 {"f.png", GRAVIEL_PNG, 9, 0},   {"d.tif", GRAVIEL_TIFF, GRAVIEL_TIFF_DEFLATE, 0},
                 {"f.jp2", GRAVIEL_JP2, 1, 0},   {"l.jp2", GRAVIEL_JP2, 100, 1},
                 {"f.webp", GRAVIEL_WEBP, 1, 0}, {"l.webp", GRAVIEL_WEBP, 100, 1},
                 {"f.bmp", GRAVIEL_BMP, 0, 0},   {"f.ppm", GRAVIEL_PNM, 0, 0}};
    for (const auto& c : cases) {
        ImageInfo options{};
        options.format = c.format;
        options.options.value = c.value;
        options.options.opt[1] = std::uint8_t(c.progressive);
        ASSERT_NE(Graviel_Save(dir.File(c.name).c_str(), flat, &options), 0) << c.name;
        const auto bytes = ReadFile(dir.Narrow(c.name));
        ImageInfo info{};
        DibPtr back = Own(Graviel_OpenMemory(bytes.data(), bytes.size(), &info));
        ASSERT_TRUE(back) << c.name << " (" << bytes.size() << " bytes)";
        EXPECT_EQ(back->biWidth, 2000);
        EXPECT_EQ(back->biHeight, 1500);
    }
    std::free(flat);
}

TEST(GravielAllocation, FilesTheDecoderRefusesNeverComeBackAsPictures)
{
    // Each file's data could hold the picture it states, and the decoder refuses it: the
    // open is an error, not the picture made ready for the decoder (black or one colour).
    TempDir dir;
    for (const auto& c : MakeRefusedFiles(dir)) {
        ImageInfo info{};
        DibPtr image = Own(Graviel_OpenMemory(c.bytes.data(), c.bytes.size(), &info));
        EXPECT_FALSE(image) << c.name << ": opened as " << (image ? image->biWidth : 0) << " x "
                            << (image ? image->biHeight : 0);
        EXPECT_NE(info.errorText[0], 0) << c.name;
    }
}

#if ALLOCATION_PEAK_MEASURED
TEST(GravielAllocation, StripTiffsDecodeIntoTheBlockTheCallerKeeps)
{
    // Opening a TIFF file costs the image's block; the rest (libtiff's directory, a row, a
    // strip, the coder's tables) is small beside a picture. The file is read strip by strip,
    // never held whole, except a page of one coded strip, which the coder takes whole (libtiff
    // grows its buffer as it reads: a quarter more). Every further picture-sized buffer or
    // copy would show here as another frame's worth of bytes.
    TempDir dir;
    const int w = 1200, h = 900;
    for (const StripTiff& t : StripTiffKinds()) {
        const std::string name = std::string(t.name) + ".tif";
        ASSERT_TRUE(WriteStripTiff(dir.Narrow(name), t, w, h)) << t.name;
        const std::size_t fileBytes = std::filesystem::file_size(dir.Narrow(name));
        const bool grey = t.photometric != PHOTOMETRIC_RGB;
        const std::int64_t frame = std::int64_t(w) * h * (t.bps == 16 ? 6 : grey ? 1 : 3);
        PackedDib opened = nullptr;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto used = allocpeak::MeasureAllocation([&] { opened = Graviel_Open(dir.File(name).c_str(), nullptr); });
        getrusage(RUSAGE_SELF, &after);
        DibPtr back = Own(opened);
        ASSERT_TRUE(back) << t.name;
        EXPECT_EQ(StripMismatch(t, back.get(), w, h), "") << t.name;
        const std::int64_t wholeStrip =
            t.compression != COMPRESSION_NONE && t.rowsPerStrip == 0 ? std::int64_t(fileBytes) * 5 / 4 : 0;
        EXPECT_LE(used.total, frame + frame / 16 + (std::int64_t(256) << 10) + wholeStrip)
            << t.name << ": " << used.total << " bytes allocated for a file of " << fileBytes << " and a picture of "
            << frame;
        ::testing::Test::RecordProperty(std::string(t.name) + "_minor_faults", int(after.ru_minflt - before.ru_minflt));
        ::testing::Test::RecordProperty(std::string(t.name) + "_allocated", int(used.total));
    }
}
#endif

#if ALLOCATION_PEAK_MEASURED
TEST(GravielAllocation, PngsDecodeIntoTheBlockTheCallerKeeps)
{
    // Grey, colour and 48-bit PNGs come back sample for sample, costing the file and the
    // image's block and little more (the decoder's rows and zlib's window); one whose header
    // the decoder refuses (a wrong check sum on IHDR) is still refused, not a blank picture.
    TempDir dir;
    const int w = 1200, h = 900;
    const struct {
        const char* name;
        DibPtr image;
    } cases[] = {{"g.png", MakeGrey8(w, h)}, {"c.png", MakeRgb24(w, h)}, {"d.png", MakeDeep(w, h)}};
    for (const auto& c : cases) {
        ImageInfo options{};
        options.format = GRAVIEL_PNG;
        options.options.value = 1;
        ASSERT_NE(Graviel_Save(dir.File(c.name).c_str(), c.image.get(), &options), 0) << c.name;
        const auto bytes = ReadFile(dir.Narrow(c.name));
        const std::int64_t frame = std::int64_t(DibImageSize(c.image.get()));
        PackedDib opened = nullptr;
        const auto used =
            allocpeak::MeasureAllocation([&] { opened = Graviel_Open(dir.File(c.name).c_str(), nullptr); });
        DibPtr back = Own(opened);
        ASSERT_TRUE(back) << c.name;
        ASSERT_EQ(DibImageSize(back.get()), DibImageSize(c.image.get())) << c.name;
        EXPECT_EQ(std::memcmp(back.get(), c.image.get(), DibImageSize(back.get())), 0) << c.name;
        EXPECT_LE(used.total, std::int64_t(bytes.size()) + frame + frame / 16 + (std::int64_t(512) << 10))
            << c.name << ": " << used.total << " bytes allocated for a file of " << bytes.size() << " and a picture of "
            << frame;

        auto damaged = bytes;
        damaged[29] ^= 0x5A; // IHDR's check sum
        ImageInfo info{};
        DibPtr refused = Own(Graviel_OpenMemory(damaged.data(), damaged.size(), &info));
        EXPECT_FALSE(refused) << c.name;
        EXPECT_NE(info.errorText[0], 0) << c.name;
    }
}
#endif

namespace {

// A PNG of the given colour type and depth whose sample c of pixel (x, y) (file order: grey,
// or red, green, blue, then alpha) is sample(x, y, c); a palette file gets `palette` (RGB
// triples) and `transparency` as its PLTE and tRNS.
std::vector<std::uint8_t> MakePng(int w, int h, int depth, int colour,
                                  const std::function<unsigned(int, int, int)>& sample,
                                  const std::vector<std::uint8_t>& palette = {},
                                  const std::vector<std::uint8_t>& transparency = {})
{
    const int channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
    const std::size_t rowBytes = std::size_t(w) * channels * depth / 8;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * h);
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                if (depth == 16) raw.push_back(std::uint8_t(v >> 8));
                raw.push_back(std::uint8_t(v));
            }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 1), Z_OK);
    packed.resize(packedSize);
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<std::uint8_t> ihdr = {std::uint8_t(w >> 24),
                                            std::uint8_t(w >> 16),
                                            std::uint8_t(w >> 8),
                                            std::uint8_t(w),
                                            std::uint8_t(h >> 24),
                                            std::uint8_t(h >> 16),
                                            std::uint8_t(h >> 8),
                                            std::uint8_t(h),
                                            std::uint8_t(depth),
                                            std::uint8_t(colour),
                                            0,
                                            0,
                                            0};
    std::vector<std::vector<std::uint8_t>> chunks = {PngChunk("IHDR", ihdr)};
    if (!palette.empty()) chunks.push_back(PngChunk("PLTE", palette));
    if (!transparency.empty()) chunks.push_back(PngChunk("tRNS", transparency));
    chunks.push_back(PngChunk("IDAT", packed));
    chunks.push_back(PngChunk("IEND", {}));
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

} // namespace

TEST(GravielAllocation, GreyDeepAlphaAndTransparentPngsDecodeIntoTheBlockTheCallerKeeps)
{
    // 16-bit grey, grey or colour with alpha at 8 and 16 bits, and a palette with
    // transparency: every channel of every pixel comes back where the file has it (the top
    // row of the file is the top of the picture, grey in all three channels, alpha dropped),
    // and the open costs the file and the image's block and little more.
    TempDir dir;
    const int w = 1200, h = 900;
    {
        // The decoders' module loads on the first open of a process (run alone, this test has
        // it): what loading costs is not the open's.
        ImageInfo options{};
        options.format = GRAVIEL_PNG;
        ASSERT_NE(Graviel_Save(dir.File("first.png").c_str(), MakeGrey8(8, 8).get(), &options), 0);
        Own(Graviel_Open(dir.File("first.png").c_str(), nullptr));
    }
    // Each channel its own pattern, none symmetric top to bottom or left to right.
    const auto level = [](int x, int y, int c) { return unsigned(x * 7 + y * 3 + c * 61 + (x * y) % 11); };
    std::vector<std::uint8_t> palette;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette.push_back(std::uint8_t(i * (c + 1) + c * 40));
    const std::vector<std::uint8_t> transparency(40, 0x10);
    const struct {
        const char* name;
        int depth, colour;
        int bitCount;
    } cases[] = {{"grey16.png", 16, 0, 48}, {"greyalpha8.png", 8, 4, 24}, {"greyalpha16.png", 16, 4, 48},
                 {"rgba8.png", 8, 6, 24},   {"rgba16.png", 16, 6, 48},    {"palettetrns.png", 8, 3, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned top = c.depth == 16 ? 0xFFFF : 0xFF;
        const auto sample = [&](int x, int y, int ch) {
            if (c.colour == 3) return level(x, y, 0) & 0xFF;
            return c.depth == 16 ? (level(x, y, ch) * 181) & top : level(x, y, ch) & top;
        };
        const auto bytes =
            MakePng(w, h, c.depth, c.colour, sample, c.colour == 3 ? palette : std::vector<std::uint8_t>{},
                    c.colour == 3 ? transparency : std::vector<std::uint8_t>{});
        {
            std::ofstream f(dir.Narrow(c.name), std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        PackedDib opened = nullptr;
#if ALLOCATION_PEAK_MEASURED
        const auto used =
            allocpeak::MeasureAllocation([&] { opened = Graviel_Open(dir.File(c.name).c_str(), nullptr); });
#else
        opened = Graviel_Open(dir.File(c.name).c_str(), nullptr);
#endif
        DibPtr back = Own(opened);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->biBitCount, c.bitCount);
        ASSERT_EQ(back->biWidth, w);
        ASSERT_EQ(back->biHeight, h);
        std::string wrong;
        for (int y = 0; y < h && wrong.empty(); ++y) {
            const BYTE* row = DibStoredRow(back.get(), h - 1 - y); // stored bottom-up
            for (int x = 0; x < w && wrong.empty(); ++x) {
                // File order red, green, blue; the picture's blue, green, red.
                unsigned want[3];
                for (int k = 0; k < 3; ++k) {
                    if (c.colour == 3) {
                        want[k] = palette[3 * sample(x, y, 0) + 2 - k];
                    } else {
                        want[k] = sample(x, y, c.colour == 0 || c.colour == 4 ? 0 : 2 - k);
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    const unsigned got =
                        c.depth == 16 ? reinterpret_cast<const std::uint16_t*>(row)[3 * x + k] : row[3 * x + k];
                    if (got != want[k])
                        wrong = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                std::to_string(k) + ": " + std::to_string(got) + " for " + std::to_string(want[k]);
                }
            }
        }
        EXPECT_EQ(wrong, "");
#if ALLOCATION_PEAK_MEASURED
        const std::int64_t frame = std::int64_t(DibImageSize(back.get()));
        EXPECT_LE(used.total, std::int64_t(bytes.size()) + frame + frame / 16 + (std::int64_t(512) << 10))
            << used.total << " bytes allocated for a file of " << bytes.size() << " and a picture of " << frame;
#endif
    }
}

TEST(GravielAllocation, FlatPicturesOpenWhateverFollowsTheirEnd)
{
    TempDir dir;
    for (const SampleFile& f : MakeFlatFiles(dir)) {
        ImageInfo info{};
        PackedDib image = nullptr;
#if ALLOCATION_PEAK_MEASURED
        const std::int64_t peak =
            allocpeak::PeakAllocation([&] { image = Graviel_OpenMemory(f.bytes.data(), f.bytes.size(), &info); });
#else
        image = Graviel_OpenMemory(f.bytes.data(), f.bytes.size(), &info);
#endif
        DibPtr owned = Own(image);
        ASSERT_TRUE(owned) << f.name << " (" << f.bytes.size() << " bytes): " << win::ToUtf8(info.errorText);
        EXPECT_EQ(owned->biWidth, 3200) << f.name;
        EXPECT_EQ(owned->biHeight, 3200) << f.name;
        EXPECT_NEAR(DibStoredRow(owned.get(), 1234)[567], 0x40, 1) << f.name;
#if ALLOCATION_PEAK_MEASURED
        EXPECT_LE(peak, allocpeak::FileBound(f.bytes.size()) + std::int64_t(DibImageSize(owned.get()))) << f.name;
#endif
    }
}

#if ALLOCATION_PEAK_MEASURED
TEST(GravielAllocation, CutTilelessAndCostlyFilesAreRefusedBeforeTheyAllocate)
{
    TempDir dir;
    for (const SampleFile& f : MakeDamagedFiles(dir)) {
        ImageInfo info{};
        PackedDib image = nullptr;
        const std::int64_t peak =
            allocpeak::PeakAllocation([&] { image = Graviel_OpenMemory(f.bytes.data(), f.bytes.size(), &info); });
        EXPECT_EQ(image, nullptr) << f.name << ": opened as " << (image ? image->biWidth : 0) << " x "
                                  << (image ? image->biHeight : 0);
        std::free(image);
        EXPECT_NE(info.errorText[0], 0) << f.name;
        EXPECT_LE(peak, allocpeak::FileBound(f.bytes.size())) << f.name << ": " << f.bytes.size() << " bytes in";
    }
}
#endif
