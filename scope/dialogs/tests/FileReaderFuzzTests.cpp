// The FITS and SER readers under truncation and byte mutations (fixed seed, a few seconds):
// each damaged file gives null, a negative code or a picture whose header matches its block.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "TestPaths.h"
#include "dialogs/FitsFile.h"
#include "dialogs/SerFile.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void WriteAll(const fs::path& p, const std::vector<std::uint8_t>& b)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a reader opens the path.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A picture the readers may hand out: a valid header and a block that holds it.
void CheckPicture(PackedDib d, const char* what)
{
    // Null means the reader refused the file, which is a proper result here. Any other picture is
    // owned by this function, which frees it.
    if (!d) return;
    EXPECT_TRUE(DibHeaderValid(d)) << what;
    // The allocator is asked how large the block really is. This works because the pictures come
    // from malloc and are released with free.
    EXPECT_LE(DibImageSize(d), malloc_usable_size(d)) << what;
    // Each side is widened before multiplying, so large sizes from a damaged header do not
    // overflow an int. The limit is 268,435,456 pixels.
    EXPECT_LE(std::uint64_t(d->biWidth) * std::uint64_t(d->biHeight), std::uint64_t(1) << 28) << what;
    std::free(d);
}

class ReaderFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (void* lib = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL))
            DeBayerV2Export = reinterpret_cast<DeBayerV2Function>(dlsym(lib, "Zarvix_deBayerV2"));
        if (!DeBayerV2Export) GTEST_SKIP() << "the camera library is not built";
        char pattern[] = "/tmp/fuzz-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override
    {
        DeBayerV2Export = nullptr;
        // A skipped SetUp returns before the folder is made, yet TearDown still runs, so the root
        // may be empty here.
        if (!root.empty()) fs::remove_all(root);
    }
    // 32 truncations and 300 mutations of one file through `read`.
    template <class Read> void Fuzz(const std::vector<std::uint8_t>& good, const char* name, Read read)
    {
        // The same seed for each file makes a failure repeat with the same damage. The good file
        // must not be empty, because its size is a divisor below.
        std::mt19937 rng(1234);
        const fs::path p = root / name;
        for (int i = 0; i < 32; ++i) {
            auto cut = good;
            // The new length runs from 0 to one byte less than the file, so an empty file can
            // occur and the whole file cannot.
            cut.resize(rng() % good.size());
            WriteAll(p, cut);
            read(p);
        }
        for (int i = 0; i < 300; ++i) {
            auto bad = good;
            const int changes = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < changes; ++k) {
                // Mostly the header, where the sizes are.
                const std::size_t at =
                    rng() % 4 ? rng() % std::min<std::size_t>(bad.size(), 2880 * 2) : rng() % bad.size();
                // Three changes in four fall within the first 5760 bytes, or anywhere when the
                // file is shorter than that. The new value may happen to equal the old one.
                bad[at] = static_cast<std::uint8_t>(rng());
            }
            WriteAll(p, bad);
            read(p);
        }
    }
    fs::path root;
};

PackedDib Picture(int w, int h, int bits)
{
    // An 8-bit picture gets a grey ramp as its palette, since the FITS writer refuses a palette
    // that is not grey.
    PackedDib d = DibAllocate(w, h, bits, bits == 8 ? 256 : 0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) DibColorTable(d)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (std::size_t i = 0; i < DibRowStride(d) * h; ++i) DibPixels(d)[i] = static_cast<BYTE>(i * 7);
    return d;
}

TEST_F(ReaderFuzz, FitsFilesNeverCrashTheReader)
{
    // A raw frame is a 40-byte header followed directly by its samples, here 64 by 48 of two
    // bytes, 6184 bytes in all.
    std::vector<std::uint8_t> raw(40 + 64 * 48 * 2);
    auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(raw.data());
    hdr->biSize = 40;
    hdr->biWidth = 64;
    hdr->biHeight = 48;
    hdr->biBitCount = 16;
    hdr->biCompression = MakeFourCC("RGGB");
    for (std::size_t i = 40; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i);
    const fs::path mosaic = root / "mosaic.fits", grey = root / "grey.fits", planes = root / "planes.fits";
    ASSERT_EQ(WriteFitsBayer(mosaic.wstring().c_str(), hdr, false, {}, 0, false), 0);
    PackedDib g = Picture(40, 30, 8), c = Picture(40, 30, 24);
    ASSERT_EQ(WriteFitsImage(grey.wstring().c_str(), g, false, {}, 0), 0);
    ASSERT_EQ(WriteFitsImage(planes.wstring().c_str(), c, false, {}, 0), 0);
    std::vector<fs::path> files{grey, mosaic, planes};
    // Compressed: GZIP, Rice and HCOMPRESS tiles.
    for (int compression : {1, 2, 3}) {
        files.push_back(root / ("packed" + std::to_string(compression) + ".fits"));
        ASSERT_EQ(WriteFitsImage(files.back().wstring().c_str(), c, false, {}, compression), 0);
    }
    std::free(g);
    std::free(c);
    // The damaged copies go to a name of their own, so the files written above stay whole.
    for (const fs::path& f : files)
        Fuzz(ReadAll(f), "f.fits", [](const fs::path& p) { CheckPicture(ReadFitsImage(p.wstring().c_str()), "fits"); });
}

TEST_F(ReaderFuzz, SerFilesNeverCrashTheReader)
{
    for (std::uint32_t depth : {8u, 16u}) {
        std::vector<std::uint8_t> file(178, 0);
        std::memcpy(file.data(), "LUCAM-RECORDER", 14);
        const std::uint32_t fields[] = {0, depth == 8 ? 0u : 10u, 0, 16, 12, depth, 3};
        // Each field is laid down low byte first from offset 14, whatever the byte order of the
        // machine. The width of 16 lands at offset 26, the height of 12 at 30, the depth at 34 and
        // the frame count of 3 at 38.
        for (int i = 0; i < 7; ++i)
            for (int b = 0; b < 4; ++b) file[14 + 4 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
        // The three frames take 576 bytes at 8 bits and 1152 at 16, and the file ends right after
        // them.
        for (std::uint32_t i = 0; i < 3 * 16 * 12 * (depth / 8); ++i) file.push_back(static_cast<std::uint8_t>(i * 13));
        Fuzz(file, "f.ser", [](const fs::path& p) {
            SerFile f;
            if (SerOpen(p.wstring().c_str(), &f) == 0) {
                // The four reads share one open file, so each starts from the state the one before
                // left, also after a refused frame.
                for (int code : {0, 1, ~2, SerPrevious}) CheckPicture(SerReadFrame(&f, code), "ser");
                SerClose(&f);
            }
            // This call opens the file by itself, so it is tried even when SerOpen has refused the
            // same bytes.
            CheckPicture(SerLoadFirstFrame(p.wstring().c_str()), "ser first");
        });
    }
}

} // namespace
