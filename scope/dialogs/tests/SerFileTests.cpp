#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestPaths.h"
#include "dialogs/RawFrames.h"
#include "dialogs/SerFile.h"
#include "win/Utf8.h"

namespace fs = std::filesystem;

namespace {

struct SerSpec {
    std::uint32_t colorId = 0, byteOrder = 0, width = 16, height = 8, depth = 8, frames = 3;
    const char* id = "LUCAM-RECORDER";
};

// Sample (x, y) of frame f, as the tests expect it back.
unsigned SampleOf(int f, int x, int y, int depth) { return (f * 37 + x * 5 + y * 11) & ((1u << depth) - 1); }

std::vector<std::uint8_t> SerBytes(const SerSpec& s, const std::vector<std::uint8_t>& trailer = {})
{
    std::vector<std::uint8_t> out(178, 0);
    std::memcpy(out.data(), s.id, 14);
    auto put = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(18, s.colorId);
    put(22, s.byteOrder);
    put(26, s.width);
    put(30, s.height);
    put(34, s.depth);
    put(38, s.frames);
    for (std::uint32_t f = 0; f < s.frames; ++f)
        for (std::uint32_t y = 0; y < s.height; ++y)
            for (std::uint32_t x = 0; x < s.width; ++x) {
                const unsigned v = SampleOf(int(f), int(x), int(y), int(s.depth));
                if (s.depth <= 8) {
                    out.push_back(static_cast<std::uint8_t>(v));
                } else if (s.byteOrder) {
                    out.push_back(static_cast<std::uint8_t>(v >> 8));
                    out.push_back(static_cast<std::uint8_t>(v));
                } else {
                    out.push_back(static_cast<std::uint8_t>(v));
                    out.push_back(static_cast<std::uint8_t>(v >> 8));
                }
            }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

class Ser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (void* lib = dlopen(ZARVIX_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL))
            deBayer = reinterpret_cast<DeBayerV2Function>(dlsym(lib, "Zarvix_deBayerV2"));
    }
    void SetUp() override
    {
        if (!deBayer) GTEST_SKIP() << "the camera library is not built";
        DeBayerV2Export = deBayer;
        char pattern[] = "/tmp/ser-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override
    {
        SerClose(&file);
        DeBayerV2Export = nullptr;
        if (!root.empty()) fs::remove_all(root);
    }
    std::wstring Write(const std::vector<std::uint8_t>& bytes, const char* name = "a.ser")
    {
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (root / name).wstring();
    }
    std::vector<std::uint8_t> Read(const char* name = "a.ser")
    {
        std::ifstream in(root / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static inline DeBayerV2Function deBayer = nullptr;
    fs::path root;
    SerFile file;
};

TEST_F(Ser, HeadersAreCheckedAgainstTheFile)
{
    const struct {
        const char* what;
        SerSpec spec;
        int cut;
        int expected;
    } cases[] = {
        {"width 7", {0, 0, 7, 8}, 0, -2},
        {"width 8193", {0, 0, 8193, 8, 8, 1}, 0, -2},
        {"height 7", {0, 0, 8, 7}, 0, -2},
        {"colour 102", {102, 0, 16, 8}, 0, -3},
        {"colour 100 with one sample a pixel", {100, 0, 16, 8}, 0, -2},
        {"colour 7", {7, 0, 16, 8}, 0, -3},
        {"cut in the last frame", {}, 1, -2},
        {"no frames", {0, 0, 16, 8, 8, 0}, 0, -2},
        {"depth 17", {0, 0, 16, 8, 17, 1}, 0, -2},
        {"depth 0", {0, 0, 16, 8, 0, 1}, 0, -2},
        {"wrong id", {0, 0, 16, 8, 8, 1, "LUCAM-RECORDEX"}, 0, -2},
        {"fine", {}, 0, 0},
        {"fine with trailer", {}, -24, 0},
    };
    for (const auto& c : cases) {
        auto bytes = SerBytes(c.spec);
        if (c.cut > 0) bytes.resize(bytes.size() - static_cast<std::size_t>(c.cut));
        if (c.cut < 0) bytes.resize(bytes.size() + static_cast<std::size_t>(-c.cut));
        EXPECT_EQ(SerOpen(Write(bytes).c_str(), &file), c.expected) << c.what;
        EXPECT_EQ(file.handle != nullptr, c.expected == 0) << c.what;
        SerClose(&file);
    }
    // A short header and a missing file.
    EXPECT_EQ(SerOpen(Write(std::vector<std::uint8_t>(100, 0)).c_str(), &file), -2);
    EXPECT_EQ(SerOpen((root / "none.ser").wstring().c_str(), &file), -1);
    EXPECT_EQ(file.handle, nullptr);
}

TEST_F(Ser, FramesBecomePicturesAndPositionCodesMove)
{
    SerSpec spec;
    spec.frames = 5;
    ASSERT_EQ(SerOpen(Write(SerBytes(spec)).c_str(), &file), 0);
    EXPECT_EQ(file.frameCount, 5);
    struct Step {
        int code;
        int frame;
    } steps[] = {{~2, 2}, {1, 3}, {1, 4}, {1, 4}, {SerPrevious, 3}, {7, 3}, {~0, 0}, {SerPrevious, 0}, {0, 0}, {~9, 4}};
    for (const auto& s : steps) {
        PackedDib d = SerReadFrame(&file, s.code);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(file.current, s.frame) << s.code;
        EXPECT_EQ(d->biBitCount, 24);
        // Grey: every channel is the sample, the top row first in the file.
        EXPECT_EQ(DibStoredRow(d, 7)[3 * 3 + 1], SampleOf(s.frame, 3, 0, 8)) << s.code;
        EXPECT_EQ(DibStoredRow(d, 0)[5 * 3 + 2], SampleOf(s.frame, 5, 7, 8)) << s.code;
        std::free(d);
    }
}

TEST_F(Ser, DeepFramesKeepTheirDepthAndTheFlagSwapsOnlyWideSamples)
{
    for (std::uint32_t order : {0u, 1u}) {
        // Grey of 16 bits, replicated by the reader itself.
        SerSpec grey;
        grey.depth = 16;
        grey.byteOrder = order;
        ASSERT_EQ(SerOpen(Write(SerBytes(grey)).c_str(), &file), 0);
        PackedDib d = SerReadFrame(&file, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->biBitCount, 48);
        const auto* top = reinterpret_cast<const std::uint16_t*>(DibStoredRow(d, 7));
        EXPECT_EQ(top[2 * 3], SampleOf(0, 2, 0, 16));
        EXPECT_EQ(top[2 * 3 + 2], SampleOf(0, 2, 0, 16));
        std::free(d);
        SerClose(&file);
        // 8-bit samples stay as they are whatever the flag says.
        SerSpec narrow;
        narrow.byteOrder = order;
        ASSERT_EQ(SerOpen(Write(SerBytes(narrow)).c_str(), &file), 0);
        d = SerReadFrame(&file, 0);
        EXPECT_EQ(DibStoredRow(d, 7)[9], SampleOf(0, 3, 0, 8));
        std::free(d);
        SerClose(&file);
    }
    // Bayer 12 bits: 36; 11 bits reads as 12, samples moved up once; grey 3 bits spread to 8.
    const struct {
        std::uint32_t colorId, depth;
        int bitCount;
    } cases[] = {{10, 12, 36}, {8, 11, 36}, {9, 4, 24}, {0, 3, 24}, {0, 9, 30}};
    for (const auto& c : cases) {
        SerSpec spec;
        spec.colorId = c.colorId;
        spec.depth = c.depth;
        ASSERT_EQ(SerOpen(Write(SerBytes(spec)).c_str(), &file), 0);
        PackedDib d = SerReadFrame(&file, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->biBitCount, c.bitCount) << c.colorId << "/" << c.depth;
        std::free(d);
        SerClose(&file);
    }
    // Without the demosaic nothing is read.
    DeBayerV2Export = nullptr;
    ASSERT_EQ(SerOpen(Write(SerBytes({})).c_str(), &file), 0);
    EXPECT_EQ(SerReadFrame(&file, 0), nullptr);
}

TEST_F(Ser, SamplesAboveTheStatedDepthStayInsideThePicturesBitCount)
{
    // Words of all ones in files of 10 and 12 bits, grey, mosaic and colour: the picture's
    // samples keep to the bits its header gives them, and the file record says they were held
    // to it. Words at the depth's most are no news.
    const struct {
        std::uint32_t colorId, depth;
        bool above;
    } cases[] = {{0, 10, true},   {0, 12, true},   {8, 10, true},  {11, 12, true},
                 {100, 10, true}, {101, 12, true}, {0, 10, false}, {101, 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colorId) + "/" + std::to_string(c.depth) + (c.above ? " above" : " at most"));
        SerSpec spec;
        spec.colorId = c.colorId;
        spec.depth = c.depth;
        std::vector<std::uint8_t> bytes = SerBytes(spec);
        bytes.resize(178 + std::size_t(spec.frames) * spec.width * spec.height * (c.colorId >= 100 ? 3 : 1) * 2);
        const unsigned word = c.above ? 0xFFFF : (1u << c.depth) - 1;
        for (std::size_t i = 178; i + 1 < bytes.size(); i += 2) {
            bytes[i] = std::uint8_t(word);
            bytes[i + 1] = std::uint8_t(word >> 8);
        }
        ASSERT_EQ(SerOpen(Write(bytes).c_str(), &file), 0);
        PackedDib d = SerReadFrame(&file, 0);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->biBitCount, int(3 * c.depth));
        unsigned most = 0;
        for (int y = 0; y < d->biHeight; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(DibStoredRow(d, y));
            for (int i = 0; i < 3 * d->biWidth; ++i) most = std::max<unsigned>(most, row[i]);
        }
        EXPECT_EQ(most, (1u << c.depth) - 1);
        EXPECT_EQ(file.samplesAboveDepth, c.above);
        std::free(d);
        SerClose(&file);
    }
}

TEST_F(Ser, MosaicsOfEveryPublishedIdReadRedAndBlueInPlace)
{
    // A scene red on the left and blue on the right, mosaicked as other programs store it.
    const char* published[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    for (std::uint32_t id = 8; id <= 11; ++id)
        for (std::uint32_t height : {16u, 15u})
            for (std::uint32_t order : {0u, 1u}) {
                SerSpec s;
                s.colorId = id;
                s.width = 16;
                s.height = height;
                s.depth = 12;
                s.byteOrder = order;
                s.frames = 1;
                auto bytes = SerBytes(s);
                bytes.resize(178);
                const char* p = published[id - 8];
                for (std::uint32_t y = 0; y < height; ++y)
                    for (std::uint32_t x = 0; x < 16; ++x) {
                        const char letter = p[(y % 2) * 2 + x % 2];
                        const bool left = x < 8;
                        const unsigned v = (letter == 'R' && left) || (letter == 'B' && !left) ? 3000 : 100;
                        bytes.push_back(static_cast<std::uint8_t>(order ? v >> 8 : v));
                        bytes.push_back(static_cast<std::uint8_t>(order ? v : v >> 8));
                    }
                ASSERT_EQ(SerOpen(Write(bytes).c_str(), &file), 0);
                PackedDib d = SerReadFrame(&file, 0);
                ASSERT_NE(d, nullptr);
                const auto* row = reinterpret_cast<const std::uint16_t*>(DibStoredRow(d, static_cast<int>(height / 2)));
                // Blue, green, red of a pixel well inside each half.
                EXPECT_GT(row[3 * 3 + 2], 2000) << p << " h" << height << " flag " << order << ": red on the left";
                EXPECT_LT(row[3 * 3 + 0], 1000) << p << " h" << height << " flag " << order;
                EXPECT_GT(row[12 * 3 + 0], 2000) << p << " h" << height << " flag " << order << ": blue on the right";
                EXPECT_LT(row[12 * 3 + 2], 1000) << p << " h" << height << " flag " << order;
                std::free(d);
                SerClose(&file);
            }
}

TEST_F(Ser, ColourFramesReadWithTheirChannelsAndTopRowInPlace)
{
    // Red rises along x, green along y from the top, blue is the frame number: each channel
    // tells where it came from, and green tells which way up the picture is.
    for (std::uint32_t id : {100u, 101u})
        for (std::uint32_t depth : {8u, 12u, 16u})
            for (std::uint32_t order : {0u, 1u}) {
                if (depth == 8 && order == 1) continue;
                SerSpec s;
                s.colorId = id;
                s.width = 9;
                s.height = 8;
                s.depth = depth;
                s.byteOrder = order;
                s.frames = 2;
                auto bytes = SerBytes(s);
                bytes.resize(178);
                const unsigned top = (1u << depth) - 1;
                auto value = [&](std::uint32_t f, std::uint32_t x, std::uint32_t y, int c) {
                    const unsigned v = c == 0 ? x * 7 : c == 1 ? y * 13 : 50 + f;
                    return (v * (top / 255)) & top;
                };
                for (std::uint32_t f = 0; f < s.frames; ++f)
                    for (std::uint32_t y = 0; y < s.height; ++y)
                        for (std::uint32_t x = 0; x < s.width; ++x)
                            for (int k = 0; k < 3; ++k) {
                                const unsigned v = value(f, x, y, id == 100 ? k : 2 - k);
                                if (depth <= 8) {
                                    bytes.push_back(static_cast<std::uint8_t>(v));
                                } else {
                                    bytes.push_back(static_cast<std::uint8_t>(order ? v >> 8 : v));
                                    bytes.push_back(static_cast<std::uint8_t>(order ? v : v >> 8));
                                }
                            }
                const std::string what =
                    "id " + std::to_string(id) + " depth " + std::to_string(depth) + " flag " + std::to_string(order);
                ASSERT_EQ(SerOpen(Write(bytes).c_str(), &file), 0) << what;
                for (std::uint32_t f = 0; f < s.frames; ++f) {
                    PackedDib d = SerReadFrame(&file, ~static_cast<int>(f));
                    ASSERT_NE(d, nullptr) << what;
                    EXPECT_EQ(d->biBitCount, depth > 8 ? 3 * depth : 24u) << what;
                    for (std::uint32_t y = 0; y < s.height; ++y)
                        for (std::uint32_t x = 0; x < s.width; ++x)
                            for (int c = 0; c < 3; ++c) {
                                // The picture's rows are stored bottom first, blue, green, red.
                                const BYTE* row = DibStoredRow(d, static_cast<int>(s.height - 1 - y));
                                const unsigned got = depth > 8
                                                         ? reinterpret_cast<const std::uint16_t*>(row)[x * 3 + 2 - c]
                                                         : row[x * 3 + 2 - c];
                                ASSERT_EQ(got, value(f, x, y, c))
                                    << what << " frame " << f << " at " << x << "," << y << " channel " << c;
                            }
                    std::free(d);
                }
                SerClose(&file);
            }
}

TEST_F(Ser, OneOpenAtATimeAndThePreviewReadsReadOnly)
{
    const std::wstring path = Write(SerBytes({}));
    ASSERT_EQ(SerOpen(path.c_str(), &file), 0);
    SerFile second;
    EXPECT_EQ(SerOpen(path.c_str(), &second), -1);
    EXPECT_EQ(second.handle, nullptr);
    EXPECT_EQ(SerLoadFirstFrame(path.c_str()), nullptr); // held by a window
    SerClose(&file);

    PackedDib first = SerLoadFirstFrame(path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DibStoredRow(first, 7)[0], SampleOf(0, 0, 0, 8));
    std::free(first);
    ASSERT_EQ(SerOpen(path.c_str(), &file), 0); // the preview left it closed
    SerClose(&file);

    fs::permissions(root / "a.ser", fs::perms::owner_read, fs::perm_options::replace);
    if (geteuid() != 0) {
        EXPECT_EQ(SerOpen(path.c_str(), &file), -1);
    }
    first = SerLoadFirstFrame(path.c_str());
    EXPECT_NE(first, nullptr);
    std::free(first);
}

TEST_F(Ser, DeletingAFrameMovesTheRestBack)
{
    SerSpec spec;
    spec.frames = 10;
    const std::size_t frame = 16 * 8;
    std::vector<std::uint8_t> stamps(80);
    for (std::size_t i = 0; i < stamps.size(); ++i) stamps[i] = static_cast<std::uint8_t>(i / 8 + 1);
    // Without a trailer, with one stamp per frame, and with some other trailer.
    for (int trailerKind : {0, 1, 2}) {
        const std::vector<std::uint8_t> trailer = trailerKind == 0   ? std::vector<std::uint8_t>{}
                                                  : trailerKind == 1 ? stamps
                                                                     : std::vector<std::uint8_t>{9, 8, 7};
        const auto original = SerBytes(spec, trailer);
        ASSERT_EQ(SerOpen(Write(original).c_str(), &file), 0);
        PackedDib d = SerReadFrame(&file, ~3);
        std::free(d);
        ASSERT_NE(SerDeleteCurrentFrame(&file), 0);
        EXPECT_EQ(file.frameCount, 9);
        EXPECT_EQ(file.current, 2);
        d = SerReadFrame(&file, ~3);
        EXPECT_EQ(DibStoredRow(d, 7)[0], SampleOf(4, 0, 0, 8)) << trailerKind;
        std::free(d);
        SerClose(&file);
        const auto after = Read();
        const std::size_t expectedSize = original.size() - frame - (trailerKind == 1 ? 8 : 0);
        ASSERT_EQ(after.size(), expectedSize) << trailerKind;
        EXPECT_EQ(after[38], 9);
        if (trailerKind == 1) {
            const std::vector<std::uint8_t> kept(after.end() - 72, after.end());
            std::vector<std::uint8_t> expected(stamps.begin(), stamps.begin() + 24);
            expected.insert(expected.end(), stamps.begin() + 32, stamps.end());
            EXPECT_EQ(kept, expected);
        } else {
            EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), after.end() - static_cast<long>(trailer.size())));
        }
    }
    // The last frame of a file without trailer: the index stays and the next read clamps.
    ASSERT_EQ(SerOpen(Write(SerBytes(spec)).c_str(), &file), 0);
    std::free(SerReadFrame(&file, ~9));
    ASSERT_NE(SerDeleteCurrentFrame(&file), 0);
    EXPECT_EQ(file.current, 9);
    PackedDib d = SerReadFrame(&file, 2);
    EXPECT_EQ(file.current, 8);
    std::free(d);
}

TEST_F(Ser, AFailedWriteWhileMovingChangesNeitherLengthNorHeader)
{
    SerSpec spec;
    spec.frames = 10;
    const auto original = SerBytes(spec);
    ASSERT_EQ(SerOpen(Write(original).c_str(), &file), 0);
    std::free(SerReadFrame(&file, ~3));
    int writes = 0;
    const SerWrite failThird = [&](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
        if (++writes == 3) {
            errno = EIO;
            return -1;
        }
        return ::pwrite(fd, data, size, offset);
    };
    EXPECT_EQ(SerDeleteCurrentFrame(&file, failThird), 0);
    EXPECT_EQ(file.frameCount, 10);
    SerClose(&file);
    const auto after = Read();
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 178, after.begin()));
    // Every frame but the deleted one is still in the file.
    const std::size_t frame = 16 * 8;
    for (int f = 0; f < 10; ++f) {
        if (f == 3) continue;
        bool found = false;
        for (int slot = 0; slot < 10 && !found; ++slot)
            found = std::equal(original.begin() + 178 + f * frame, original.begin() + 178 + (f + 1) * frame,
                               after.begin() + 178 + slot * frame);
        EXPECT_TRUE(found) << "frame " << f;
    }
}

} // namespace
