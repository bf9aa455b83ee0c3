/*
 * Exercises the image helpers by building inputs in memory and comparing results with known bytes.
 * For the reader tests, MakeBmp builds a BMP image, a test may patch its header fields or pack it
 * with Bzip2, and Load passes it to the reader through a temporary file and returns an owning
 * pointer, null when the reader refuses it. The other tests build packed DIBs directly and check
 * copying, bit-depth conversion, flipping, stretching, labels and the hand-over of image-layer
 * blocks. A few tests change process-wide state (the stream decoder, TMPDIR, AstronomyMode, the
 * save destination), so the order in which they set and restore it matters.
 */
#include <bzlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <wx/dcmemory.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "graviel/Graviel.h"
#include "ui/testing/GuiTest.h"
#include "win/SimdCap.h"

namespace {
// Packed DIBs are single malloc blocks holding header, table and rows together, so they go back
// through free and not delete. A null result needs no special case, because unique_ptr skips its
// deleter for null.
struct DibFree {
    void operator()(BITMAPINFOHEADER* p) const { std::free(p); }
};
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, DibFree>;

// A BMP file image: 14-byte file header, 40-byte info header, table, rows.
std::vector<unsigned char> MakeBmp(int width, int height, int bits, WORD reserved = 0, DWORD compression = 0,
                                   std::size_t dropBytes = 0)
{
    // Full table sizes at four bytes an entry: 2, 16 or 256 entries. The header's colour count
    // stays 0, so a reader has to derive the same sizes from the bit depth.
    const std::size_t table = bits == 1 ? 8 : bits == 4 ? 64 : bits == 8 ? 1024 : 0;
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
    // so 16 bytes instead of 15.
    const std::size_t stride = (static_cast<std::size_t>(bits) * width + 31) / 32 * 4;
    // A negative height gets no rows here, since its conversion to size_t would ask for an
    // enormous vector.
    const std::size_t body = table + stride * static_cast<std::size_t>(height < 0 ? 0 : height);
    std::vector<unsigned char> out(14 + 40 + body);
    auto put16 = [&](std::size_t at, unsigned v) { out[at] = v & 0xFF, out[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
    };
    put16(0, 0x4D42);
    put32(2, static_cast<std::uint32_t>(out.size()));
    put16(6, reserved);
    put32(10, static_cast<std::uint32_t>(14 + 40 + table));
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, static_cast<unsigned>(bits));
    put32(30, compression);
    // The filler covers the colour table as well as the rows, so a table or row read from a
    // shifted position gives different bytes.
    for (std::size_t i = 54; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7);
    // Cutting comes last, after the size field and pixel offset are written, so the header still
    // describes the complete file while the data ends early.
    out.resize(out.size() - dropBytes);
    return out;
}

// Gives a real FILE* over the bytes, since the reader works on streams. The caller must close it,
// and closing also deletes the temporary file.
std::FILE* MemoryFile(const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The rewind is needed twice over: C requires a repositioning between writing and reading the
    // same stream, and the reader has to start at the first byte.
    std::rewind(f);
    return f;
}

DibPtr Load(const std::vector<unsigned char>& bytes)
{
    std::FILE* f = MemoryFile(bytes);
    DibPtr dib(LoadPackedDibFromBmp(f));
    // The stream stays the caller's on success and on refusal alike, so it is closed here after
    // the reader returns.
    std::fclose(f);
    return dib;
}

std::vector<unsigned char> Bzip2(const std::vector<unsigned char>& in)
{
    // One percent plus 600 bytes is the output room bzip2 asks for in the worst case, when the
    // input does not compress. `n` carries this capacity in and the compressed length out.
    std::vector<unsigned char> out(in.size() + in.size() / 100 + 600);
    unsigned n = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                       const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                       static_cast<unsigned>(in.size()), 9, 0, 0),
              BZ_OK);
    out.resize(n);
    return out;
}
} // namespace

TEST(BmpReader, AcceptsPlainFilesAndRefusesWhatTheRulesExclude)
{
    auto one = Load(MakeBmp(13, 3, 1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->biBitCount, 1);
    // 40 header bytes plus two 4-byte entries. The 13-pixel row needs 2 bytes and is padded to 4,
    // which has no effect on this offset.
    EXPECT_EQ(DibPixelOffset(one.get()), 48u); // an 8-byte table
    const auto bmp24 = MakeBmp(5, 4, 24);
    auto rgb = Load(bmp24);
    ASSERT_TRUE(rgb);
    // The DIB has no 14-byte file header, so its byte 40 matches byte 54 of the file. The
    // comparison covers all 64 row bytes, padding included.
    EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(rgb.get()) + 40, bmp24.data() + 54, bmp24.size() - 54), 0);
    EXPECT_FALSE(Load(MakeBmp(5, 4, 32)));
    EXPECT_FALSE(Load(MakeBmp(5, 4, 24, 0, 1)));
}

TEST(BmpReader, CraftedHeadersGiveNullWithoutReservingTheClaimedSize)
{
    // The header promises 64 row bytes and only 63 follow.
    EXPECT_FALSE(Load(MakeBmp(5, 4, 24, 0, 0, 1))); // one byte short
    auto huge = MakeBmp(5, 4, 24);
    // With 16-byte rows this height claims about 34 GB. The reader has to refuse it from what the
    // file holds, before it allocates by the claim.
    std::memcpy(huge.data() + 22, "\xFF\xFF\xFF\x7F", 4); // height 2^31-1
    EXPECT_FALSE(Load(huge));
    auto negative = MakeBmp(5, 4, 24);
    std::memcpy(negative.data() + 22, "\xF0\xFF\xFF\xFF", 4); // height -16
    EXPECT_FALSE(Load(negative));
    auto zeroWidth = MakeBmp(5, 4, 24);
    std::memset(zeroWidth.data() + 18, 0, 4);
    // Zero width makes the stride zero, so the rows would fit in any file; the refusal cannot come
    // from a size check on the rows alone.
    EXPECT_FALSE(Load(zeroWidth));
    // The rows lie at the pixel offset: one past the end of the file, one that leaves no room
    // for the rows, or one inside the headers (the bytes after the header would otherwise
    // pass for the picture), plain and inside bzip2.
    const std::size_t size = MakeBmp(4, 4, 24).size();
    // A 4 x 4 picture has 12-byte rows, 48 bytes in all, so the file is 102 bytes and 54 is the
    // one offset in this list that leaves room. For 0xFFFFFFF0 a 32-bit sum with 48 would wrap to
    // 32 and look small, so the check must not overflow.
    const struct {
        std::uint32_t offset;
        bool opens;
    } offsets[] = {{0xFFFFFFF0u, false}, {std::uint32_t(size + 1), false},
                   {54, true},           {std::uint32_t(size), false},
                   {53, false},          {0, false}};
    for (const auto& c : offsets) {
        auto bmp = MakeBmp(4, 4, 24);
        std::memcpy(bmp.data() + 10, &c.offset, 4);
        EXPECT_EQ(bool(Load(bmp)), c.opens) << c.offset;
        EXPECT_EQ(bool(Load(Bzip2(bmp))), c.opens) << c.offset << " in bzip2";
    }
    // The same lies inside a bzip2 stream.
    EXPECT_FALSE(Load(Bzip2(huge)));
    // The compressed stream itself is complete; it is the BMP inside that ends 100 bytes before
    // its 12288 row bytes do. The reader therefore meets a normal end of stream too early, not a
    // decoding error.
    auto shortStream = Bzip2(MakeBmp(64, 64, 24, 0, 0, 100));
    EXPECT_FALSE(Load(shortStream));
    // A JPEG wrapper whose length runs past the end.
    std::vector<unsigned char> wrapper = {0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70,
                                          0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A};
    // The length follows the 14 marker bytes, low byte first: 0x00, 0x10, 0, 0 is 0x1000. Only 100
    // bytes come after it.
    for (unsigned char b : {0x00, 0x10, 0x00, 0x00}) wrapper.push_back(b); // 4096 bytes claimed
    wrapper.resize(wrapper.size() + 100);
    EXPECT_FALSE(Load(wrapper));
}

TEST(BmpReader, HeadersWhoseTableOrRowsDoNotFitAreRefused)
{
    // Each header lies about its colour table or its rows; the blocks behind are as made.
    struct Case {
        const char* what;
        int bits;
        // Written over the info header's colour count; 0 means the full table for the bit depth.
        // Near 2^32, multiplying by four in 32 bits would wrap, so the count must be bounded
        // before a table size is computed from it.
        DWORD clrUsed;
        // Zero leaves the size unstated, which is accepted. Otherwise it has to cover the rows: 5
        // pixels at 24 bits take 16 bytes a row, so 64 for four rows, and 8 is refused.
        DWORD sizeImage;
        bool opens;
    } cases[] = {
        {"8-bit, full table", 8, 256, 0, true},
        {"8-bit, 16 colours stated", 8, 16, 0, true},
        {"4-bit, table past the block", 4, 200, 0, false},
        {"8-bit, more than 256 colours", 8, 1000, 0, false},
        {"8-bit, colour count near 2^32", 8, 0xFFFFFFFFu, 0, false},
        {"24-bit with a colour count", 24, 16, 0, false},
        {"24-bit, image size too small", 24, 0, 8, false},
        {"24-bit, image size as stated", 24, 0, 4 * 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bmp = MakeBmp(5, 4, c.bits);
        // Only the 16-colour case enters here. Dropping 4 * 240 = 960 bytes turns the 1110-byte
        // file into 150 bytes: the rows now start at 54 + 64 = 118 and their 32 bytes end exactly
        // at the end of the file.
        if (c.bits == 8 && c.clrUsed && c.clrUsed < 256) {
            bmp.resize(bmp.size() - 4 * (256 - c.clrUsed)); // a short table, the pixels after it
            const std::uint32_t offset = 14 + 40 + 4 * c.clrUsed;
            std::memcpy(bmp.data() + 10, &offset, 4);
        }
        // Patched after the possible shortening and before compression, so the plain and the bzip2
        // input carry the same header.
        std::memcpy(bmp.data() + 14 + 32, &c.clrUsed, 4);
        std::memcpy(bmp.data() + 14 + 20, &c.sizeImage, 4);
        for (const auto& bytes : {bmp, Bzip2(bmp)}) {
            auto dib = Load(bytes);
            EXPECT_EQ(bool(dib), c.opens);
            if (!dib) continue;
            // The block holds all the engine finds in it: duplicate and compare the rows.
            DibPtr copy(DibDuplicate(dib.get()));
            ASSERT_TRUE(copy);
            EXPECT_LE(DibColorCount(dib.get()), 256);
            // The rows are the last bytes of the file whatever the table size, so the expected
            // data is found by counting back from the end.
            const std::size_t rows = DibRowStride(dib.get()) * 4;
            EXPECT_EQ(std::memcmp(DibPixels(dib.get()), bmp.data() + bmp.size() - rows, rows), 0);
        }
    }
}

TEST(BmpReader, RowsAreReadFromThePixelOffsetAfterAGap)
{
    // Some writers leave bytes between the colour table and the rows; the offset says where
    // the rows start. The gap holds bytes unlike any row, so rows read from the wrong place show.
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        const auto sound = MakeBmp(7, 5, bits);
        std::uint32_t offset = 0;
        std::memcpy(&offset, sound.data() + 10, 4);
        // An odd gap puts the rows off every 4-byte boundary: at 54 + 37 = 91 for 24 bits, and at
        // 1078 + 37 = 1115 for 8 bits.
        const std::size_t gap = 37;
        auto gapped = sound;
        // `offset` must still hold the old row start at the insertion; only afterwards is it moved
        // and written back together with the new file size.
        gapped.insert(gapped.begin() + offset, gap, 0xEE);
        offset += gap;
        const auto fileSize = std::uint32_t(gapped.size());
        std::memcpy(gapped.data() + 10, &offset, 4);
        std::memcpy(gapped.data() + 2, &fileSize, 4);
        for (const auto& bytes : {gapped, Bzip2(gapped)}) {
            auto dib = Load(bytes);
            ASSERT_TRUE(dib);
            auto plain = Load(sound);
            ASSERT_TRUE(plain);
            // Header, table and rows: what the file without the gap gives, byte for byte.
            ASSERT_EQ(DibImageSize(dib.get()), DibImageSize(plain.get()));
            EXPECT_EQ(std::memcmp(dib.get(), plain.get(), DibImageSize(plain.get())), 0);
        }
        // The rows must still fit after the gap.
        gapped.resize(gapped.size() - 1);
        EXPECT_FALSE(Load(gapped));
        EXPECT_FALSE(Load(Bzip2(gapped)));
    }
}

TEST(BmpReader, DamagedBzip2StreamsGiveNullAndKeepNoMemory)
{
    auto damaged = Bzip2(MakeBmp(64, 64, 24));
    ASSERT_GT(damaged.size(), 100u);
    // The first forty bytes stay intact, so the input is still taken for bzip2 and the failure
    // comes during decompression, when the buffers are already held.
    for (std::size_t i = 40; i < 60; ++i) damaged[i] ^= 0x5A;
    // A decompressor holds its block buffers (a few megabytes) until it is ended.
    const std::size_t before = mallinfo2().uordblks;
    // Repeating the load multiplies whatever one failure keeps, so a leak stands out against
    // ordinary heap movement, for which the limit below allows 1 MiB.
    for (int k = 0; k < 20; ++k) EXPECT_FALSE(Load(damaged));
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + (1u << 20)) << "bytes kept by 20 damaged streams";
}

TEST(BmpReader, JpegWrapperAsksTheImageFileLayerForTheReducedPicture)
{
    // A 2048 x 1536 JPEG through the real image-file layer: the flag asks for a preview.
    const auto dir = std::filesystem::temp_directory_path() / ("shell-jpeg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    PackedDib picture = DibAllocate(2048, 1536, 24);
    ASSERT_NE(picture, nullptr);
    // A slow gradient over columns and rows; the pixel values are not compared later, only the
    // sizes of the decoded pictures.
    for (int r = 0; r < 1536; ++r)
        for (int x = 0; x < 2048 * 3; ++x) DibStoredRow(picture, r)[x] = static_cast<BYTE>(x / 7 + r / 5);
    const auto jpegPath = dir / "a.jpg";
    ASSERT_NE(Graviel_Save(jpegPath.wstring().c_str(), picture, nullptr), 0);
    std::free(picture);
    std::vector<unsigned char> jpeg(std::filesystem::file_size(jpegPath));
    {
        std::FILE* f = std::fopen(jpegPath.c_str(), "rb");
        ASSERT_EQ(std::fread(jpeg.data(), 1, jpeg.size(), f), jpeg.size());
        std::fclose(f);
    }
    std::vector<unsigned char> wrapper = {0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70,
                                          0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A};
    const auto length = static_cast<std::uint32_t>(jpeg.size());
    // The length goes in low byte first, the order in which the reader takes it from the wrapper.
    for (int i = 0; i < 4; ++i) wrapper.push_back(static_cast<unsigned char>(length >> (8 * i)));
    wrapper.insert(wrapper.end(), jpeg.begin(), jpeg.end());
    const auto wrapperPath = dir / "a.lyrimage";
    {
        std::FILE* f = std::fopen(wrapperPath.c_str(), "wb");
        std::fwrite(wrapper.data(), 1, wrapper.size(), f);
        std::fclose(f);
    }
    DibPtr preview(LoadPackedDibFromBmp(wrapperPath.wstring().c_str()));
    // The preview is already in memory, so the folder can go before the assertions on it, and a
    // failure there leaves nothing behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(preview);
    // One eighth of each side: 2048 / 8 = 256 and 1536 / 8 = 192.
    EXPECT_EQ(preview->biWidth, 256);
    EXPECT_EQ(preview->biHeight, 192);
    // Without the flag the stream reader gives the whole picture.
    std::FILE* f = MemoryFile(jpeg);
    // The bare JPEG has no wrapper in front, so its length is passed in by hand. A null resolution
    // pointer is allowed when the caller does not want the value.
    DibPtr full(LoadPackedDibFromStream(f, length, 0, nullptr));
    std::fclose(f);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->biWidth, 2048);
}

TEST(BmpReader, Bzip2StreamsRoundTripAndReservedWordsMeanBzip2)
{
    const auto plain = MakeBmp(31, 9, 8);
    auto dib = Load(Bzip2(plain));
    ASSERT_TRUE(dib);
    // Compares the 1024-byte table and nine 32-byte rows, 1312 bytes, each row being 31 pixels and
    // one byte of padding.
    EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(dib.get()) + 40, plain.data() + 54, plain.size() - 54), 0);
    // "BM" with a non-zero reserved word is tried as bzip2 and fails.
    EXPECT_FALSE(Load(MakeBmp(5, 4, 24, 7)));
}

TEST(BmpReader, JpegWrapperDecodesFromMemoryWithTheFlagAndResolution)
{
    std::vector<unsigned char> wrapper = {0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70,
                                          0x6A, 0x70, 0x6A, 0x70, 0x6A, 0x70, 0x6A};
    // These bytes are not a decodable picture. That is enough because the decoder below replaces
    // the real one and only checks that they arrive unchanged.
    const std::vector<unsigned char> jpeg = {0xFF, 0xD8, 1, 2, 3, 4, 0xFF, 0xD9};
    for (unsigned char b : {8, 0, 0, 0}) wrapper.push_back(b);
    wrapper.insert(wrapper.end(), jpeg.begin(), jpeg.end());
    std::size_t seenSize = 0;
    std::uint8_t seenFlag = 0;
    // A decoder of the test's own in the image-file layer's place.
    struct Decoder final : StreamImageDecoding {
        std::function<PackedDib(const void*, std::size_t, ImageInfo*)> decode;
        PackedDib Decode(const void* bytes, std::size_t size, ImageInfo* info) override
        {
            return decode(bytes, size, info);
        }
    } decoder;
    // Installs the decoder for the rest of this test and puts the previous one back on leaving. It
    // is declared after `decoder`, so it is undone before the object it refers to is destroyed.
    const win::HostRef<StreamImageDecoding>::Scoped scoped(TheStreamImageDecoder, &decoder);
    decoder.decode = [&](const void* bytes, std::size_t size, ImageInfo* info) -> PackedDib {
        seenSize = size;
        seenFlag = info->reduced;
        EXPECT_EQ(std::memcmp(bytes, jpeg.data(), jpeg.size()), 0);
        info->resolution = 3937.0;
        // Must come from malloc, since the caller frees the result through DibPtr. Two 24-bit
        // pixels are 6 bytes, padded to a row of 8, hence 40 + 8.
        PackedDib image = static_cast<PackedDib>(std::malloc(40 + 8));
        *image = BITMAPINFOHEADER{40, 2, 1, 1, 24, 0, 8, 0, 0, 0, 0};
        return image;
    };
    // A folder of this test's own: other tests running beside it make and remove files in the
    // shared temporary folder, which made a count there flaky.
    const auto tmp = std::filesystem::temp_directory_path() / ("shell-notemp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::size_t before = std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator());
    auto dib = Load(wrapper);
    std::size_t after = std::distance(std::filesystem::directory_iterator(tmp), std::filesystem::directory_iterator());
    // The environment is restored before the first assertion that could leave the test, so later
    // tests in this process do not inherit a folder that is about to be removed.
    if (oldTmp.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", oldTmp.c_str(), 1);
    std::filesystem::remove_all(tmp);
    ASSERT_TRUE(dib);
    EXPECT_EQ(seenSize, jpeg.size());
    EXPECT_EQ(seenFlag, 1);
    EXPECT_EQ(before, after) << "no temporary file is made";
    // The resolution comes back to the caller of the stream reader.
    std::FILE* f = MemoryFile(jpeg);
    double resolution = 0;
    // Replaces the first decoder, whose checks were for the wrapper. This one fails on purpose
    // after setting a resolution: the value has to reach the caller even when no picture does.
    decoder.decode = [](const void*, std::size_t, ImageInfo* info) -> PackedDib {
        info->resolution = 1234.5;
        return nullptr;
    };
    EXPECT_EQ(LoadPackedDibFromStream(f, 8, 10, &resolution), nullptr);
    std::fclose(f);
    EXPECT_EQ(resolution, 1234.5);
}

TEST(CopyFileBytes, CopiesInChunks)
{
    std::vector<unsigned char> data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13);
    std::FILE* in = MemoryFile(data);
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(CopyFileBytes(in, out, 10000));
    // The output position is left behind the last byte written, so the test must rewind before
    // reading the copy back.
    EXPECT_EQ(std::ftell(out), 10000);
    std::rewind(out);
    std::vector<unsigned char> back(10000);
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), out), back.size());
    EXPECT_EQ(back, data);
    std::rewind(in);
    // Copying nothing counts as success. The next call starts at the beginning of a 10000-byte
    // input and asks for 20000, so it must report failure.
    EXPECT_TRUE(CopyFileBytes(in, out, 0));
    EXPECT_FALSE(CopyFileBytes(in, out, 20000)); // short read
    std::fclose(in);
    std::fclose(out);
}

TEST(DeepImages, ShiftToTwentyFourBitsAndFlip)
{
    // Each 36-bit pixel is stored as three 16-bit samples, so the rows are laid out as for 48
    // bits: 2 pixels take 12 bytes, and two rows 24.
    PackedDib deep = static_cast<PackedDib>(std::calloc(1, 40 + DibRowStride(2, 48) * 2));
    *deep = BITMAPINFOHEADER{40, 2, 2, 1, 36, 0, 0, 0, 0, 0, 0};
    auto* px = reinterpret_cast<std::uint16_t*>(reinterpret_cast<BYTE*>(deep) + 40);
    // Samples use 12 bits and lose the low four: 4095 >> 4 = 255, 0x0ABC >> 4 = 0xAB and 16 >> 4 =
    // 1. The three differ, so a swapped channel order would show.
    px[0] = 4095, px[1] = 0x0ABC, px[2] = 16;
    EXPECT_TRUE(IsHighBitDepthDib(deep));
    DibPtr out(PackedDibTo24Bit(deep));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->biBitCount, 24);
    const BYTE* o = reinterpret_cast<BYTE*>(out.get()) + 40;
    EXPECT_EQ(o[0], 255);
    EXPECT_EQ(o[1], 0xAB);
    EXPECT_EQ(o[2], 1);
    // The conversion returns a new block and leaves its input to the caller, so both have to be
    // released.
    std::free(deep);

    DibPtr rows(DibAllocate(1, 3, 24));
    // Rows 1, 2, 3 become 3, 2, 1. The odd count leaves a middle row that must stay in place.
    for (int r = 0; r < 3; ++r) DibStoredRow(rows.get(), r)[0] = static_cast<BYTE>(r + 1);
    FlipPackedDibRows(rows.get());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(DibStoredRow(rows.get(), r)[0], 3 - r);
}

TEST(DrawPackedDib, TwiceTheSizeRepeatsPixels)
{
    DibPtr dib(DibAllocate(2, 2, 24));
    // Top row (stored last): red, green; bottom row: blue, white.
    BYTE* top = DibStoredRow(dib.get(), 1);
    BYTE* bottom = DibStoredRow(dib.get(), 0);
    // Stored pixels are blue, green, red: byte 2 is the first pixel's red, and byte 4 is the
    // second pixel's green.
    top[2] = 255, top[4] = 255;
    bottom[0] = 255, bottom[3] = bottom[4] = bottom[5] = 255;
    std::vector<unsigned char> rgb(4 * 4 * 3);
    StretchDibToRgb(dib.get(), RECT{0, 0, 2, 2}, 4, 4, rgb.data());
    // The output runs from the top row down in red, green, blue order with no row padding, so
    // pixel (x, y) starts at (y * 4 + x) * 3.
    auto at = [&](int x, int y) {
        return std::vector<int>{rgb[(y * 4 + x) * 3], rgb[(y * 4 + x) * 3 + 1], rgb[(y * 4 + x) * 3 + 2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(1, 1), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(2, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(3, 1), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(0, 3), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(3, 3), (std::vector<int>{255, 255, 255}));
    wxBitmap target(4, 4);
    wxMemoryDC dc(target);
    EXPECT_EQ(DrawPackedDib(dib.get(), dc, RECT{0, 0, 4, 4}, RECT{0, 0, 2, 2}), 4);
    // A missing image draws nothing and returns 0 instead of failing.
    EXPECT_EQ(DrawPackedDib(nullptr, dc, RECT{0, 0, 4, 4}, RECT{0, 0, 2, 2}), 0);
}

TEST(Labels, ClippedAtTheImageEdgesAndInvertXors)
{
    // Counts the pixels whose first byte, blue, differs from the background. This works because
    // the labels are drawn in pure blue.
    auto marked = [](ConstPackedDib d, BYTE background) {
        int n = 0;
        for (int y = 0; y < d->biHeight; ++y)
            for (int x = 0; x < d->biWidth; ++x)
                if (DibStoredRow(d, y)[x * 3] != background) ++n;
        return n;
    };
    auto render = [](int x, int y, bool invert) {
        PackedDib d = DibAllocate(200, 100, 24);
        LabelRenderer* r = CreateLabelRenderer(d);
        RenderTextToDib(L"MMMM", x, y, RGB(0, 0, 255), invert, r);
        // The renderer is released on its own; the image it drew on survives and passes to the
        // returned DibPtr.
        ReleaseLabelRenderer(r);
        return DibPtr(d);
    };
    // The label lies well inside the image here, so this count is the measure for the clipped
    // ones. The temporary image lives until the end of the statement, long enough for the count.
    const int whole = marked(render(100, 50, false).get(), 0);
    ASSERT_GT(whole, 20);
    const int leftCut = marked(render(0, 50, false).get(), 0);
    // The text is centred on x, so at x = 0 about half of it is cut off. The wide limits, a
    // quarter to three quarters, allow for differences between fonts.
    EXPECT_GT(leftCut, whole / 4);
    EXPECT_LT(leftCut, whole * 3 / 4);
    const int rowCut = marked(render(100, 0, false).get(), 0);
    EXPECT_GT(rowCut, 0);
    EXPECT_LT(rowCut, whole);
    auto inverted = render(100, 50, true);
    // XOR with a black background gives the text colour itself, so inverting must mark as many
    // pixels as plain drawing does.
    EXPECT_EQ(marked(inverted.get(), 0), whole);
    EXPECT_EQ(DibStoredRow(inverted.get(), 0)[0], 0); // unmarked pixels untouched
}

TEST(SaveDestination, StoresTheTypeTextOnlyWhereAllowed)
{
    // The destination is global, so it is reset first to keep values left by other tests out of
    // the checks.
    AppSaveDestination = SaveDestination{};
    SetSaveDestination(3, 2, L"png", L"cap");
    EXPECT_EQ(AppSaveDestination.fileType, L"png");
    EXPECT_EQ(AppSaveDestination.prefix, L"cap");
    EXPECT_EQ(AppSaveDestination.nameFormat, 2);
    // These indexes leave the stored type text alone, and a null prefix keeps the earlier one, so
    // both values from the first call must still be there.
    for (int index : {0, 17}) {
        SetSaveDestination(index, 1, L"bmp", nullptr);
        EXPECT_EQ(AppSaveDestination.fileType, L"png") << index;
        EXPECT_EQ(AppSaveDestination.prefix, L"cap");
    }
    // Astronomy mode makes index 0 store its type text. The flag is global and is cleared before
    // the check, so it does not leak into other tests.
    AstronomyMode = true;
    SetSaveDestination(0, 1, L"fits", nullptr);
    AstronomyMode = false;
    EXPECT_EQ(AppSaveDestination.fileType, L"fits");
}

TEST(DrawPackedDib, OneToOneRowsMatchPixelByPixel)
{
    // These widths give stored rows with and without padding: 1 pixel is 3 bytes in a row of 4,
    // while 64 pixels fill 192 bytes exactly.
    for (int w : {1, 5, 6, 37, 64}) {
        DibPtr dib(DibAllocate(w, 3, 24));
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < w * 3; ++i) DibStoredRow(dib.get(), r)[i] = static_cast<BYTE>(r * 50 + i * 3 + 1);
        std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * 3 * 3);
        StretchDibToRgb(dib.get(), RECT{0, 0, w, 3}, w, 3, rgb.data());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) {
                // Stored row 0 is the bottom one, so output row y comes from stored row 2 - y. Red
                // and blue then change places, which the three comparisons check channel by
                // channel.
                const BYTE* p = DibStoredRow(dib.get(), 2 - y) + x * 3;
                const unsigned char* o = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                ASSERT_EQ(o[0], p[2]) << w << " " << x << "," << y;
                ASSERT_EQ(o[1], p[1]);
                ASSERT_EQ(o[2], p[0]);
            }
    }
}

// The one-to-one rows' channel swap, on each path the application's cap can force, writes
// the plain path's bytes, on widths and start columns around the vector step and its tail.
TEST(DrawPackedDib, OneToOneRowsOnEveryForcedPathWriteThePlainPathsBytes)
{
    for (int w : {1, 4, 5, 6, 16, 17, 21, 37, 64, 101})
        for (int left : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " from column " << left);
            DibPtr dib(DibAllocate(w + left, 3, 24));
            for (int r = 0; r < 3; ++r)
                for (int i = 0; i < (w + left) * 3; ++i)
                    DibStoredRow(dib.get(), r)[i] = static_cast<BYTE>(r * 71 + i * 13 + w);
            const auto draw = [&](win::SimdPath path) {
                win::ScopedSimdCap cap(win::PellimoSimd(), path);
                // Sixteen spare bytes filled with 0xA5 follow the picture. They are part of the
                // vector comparison, so a vector step that writes past the last pixel fails the
                // test.
                std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * 3 * 3 + 16, 0xA5);
                StretchDibToRgb(dib.get(), RECT{left, 0, left + w, 3}, w, 3, rgb.data());
                return rgb;
            };
            const auto plain = draw(win::SimdPath::Scalar);
            for (win::SimdPath path : {win::SimdPath::Sse4, win::SimdPath::Avx2, win::SimdPath::Avx512})
                EXPECT_EQ(draw(path), plain) << win::SimdPathName(path);
        }
}

TEST(GravielImages, CopiedWithTheirColourTableAndTheOriginalFreed)
{
    // An 8-bit image that states no colour count: the copy carries 256 entries.
    const std::size_t size = 40 + 1024 + DibRowStride(3, 8) * 2;
    auto* image = static_cast<PackedDib>(std::calloc(1, size));
    *image = BITMAPINFOHEADER{40, 3, 2, 1, 8, 0, 0, 0, 0, 0, 0};
    BYTE* bytes = reinterpret_cast<BYTE*>(image);
    bytes[40 + 255 * 4] = 0x77;               // last table entry
    bytes[size - 1] = 0x55;                   // last pixel byte
    DibPtr copy(PackedDibFromGraviel(image)); // frees `image`
    // `image` and `bytes` point to freed memory from here on, which is why the checks compare the
    // copy with literal values and not with the original.
    ASSERT_TRUE(copy);
    const BYTE* c = reinterpret_cast<const BYTE*>(copy.get());
    EXPECT_EQ(c[40 + 255 * 4], 0x77);
    EXPECT_EQ(c[size - 1], 0x55);
    EXPECT_EQ(PackedDibFromGraviel(nullptr), nullptr);
}

TEST(GravielImages, BlocksOfTheProgramsLayoutAreKeptWithoutACopy)
{
    // Grey with its table, colour and deep: the block the layer made is the one the program
    // keeps, pixels and table untouched.
    for (const int bits : {8, 24, 48}) {
        // The 8-bit image states its 256 colours explicitly, unlike the one in the test above;
        // that is the layout the program can keep as it is.
        PackedDib image = DibAllocate(5, 3, bits, bits == 8 ? 256 : 0);
        ASSERT_TRUE(image);
        BYTE* bytes = reinterpret_cast<BYTE*>(image);
        const std::size_t size = DibImageSize(image);
        bytes[size - 1] = 0x5A;
        if (bits == 8) DibColorTable(image)[200] = RGBQUAD{1, 2, 3, 0};
        DibPtr kept(PackedDibFromGraviel(image));
        // The same address proves that no copy was made. Ownership has moved to `kept`, so `image`
        // must not be freed separately.
        ASSERT_EQ(kept.get(), image) << bits;
        EXPECT_EQ(reinterpret_cast<const BYTE*>(kept.get())[size - 1], 0x5A) << bits;
        if (bits == 8) {
            EXPECT_EQ(DibColorTable(kept.get())[200].rgbGreen, 2);
        }
    }
}
