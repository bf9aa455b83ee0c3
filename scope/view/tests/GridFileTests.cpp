/*
 * Checks the grid preset files at byte level and through their reader and writer. A file is a
 * 16-byte GUID that tells the version, a count, the presets, and an MD5 digest of all between GUID
 * and digest. Append32 and Seal build such files by hand, so a test can alter a field and still
 * give it a valid digest. Failed reads must leave the caller's list alone, and failed writes the
 * old file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "ViewTestSupport.h"
#include "measure/Md5.h"
#include "view/GridFile.h"
#include "view/LyrFile.h"

using namespace viewtest;

namespace {
void Append32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // Low byte first on any machine: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Seal(std::vector<std::uint8_t>& b)
{
    MD5Context md5;
    MD5Init(&md5);
    // The first 16 bytes stay outside the digest, so b must already hold the GUID; a shorter
    // vector would make the size wrap.
    MD5Update(&md5, b.data() + 16, static_cast<std::uint32_t>(b.size() - 16));
    std::uint8_t d[16];
    MD5Final(d, &md5);
    b.insert(b.end(), d, d + 16);
}
} // namespace

TEST(GridFile, LayoutRoundTripsAndVersionOne)
{
    TempDir dir;
    const auto file = dir.path / "p.grid";
    ASSERT_EQ(WriteGridFile(file, {}), 0);
    std::vector<std::uint8_t> empty = ReadBytes(file);
    // 16 bytes of GUID, 4 of count and 16 of digest.
    ASSERT_EQ(empty.size(), 36u);
    std::vector<std::uint8_t> expect(empty.begin(), empty.begin() + 16);
    Append32(expect, 0);
    Seal(expect);
    EXPECT_EQ(empty, expect);

    std::vector<GridPreset> presets{{u"", {}}, {u"cells", {{1, 10, 0.0}, {5, 20, 0.002}}}};
    ASSERT_EQ(WriteGridFile(file, presets), 0);
    std::vector<GridPreset> back;
    ASSERT_EQ(ReadGridFile(file, back), 0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].name.empty());
    EXPECT_TRUE(back[0].lines.empty());
    EXPECT_EQ(back[1].name, u"cells");
    ASSERT_EQ(back[1].lines.size(), 2u);
    EXPECT_EQ(back[1].lines[1].position, 20);
    EXPECT_DOUBLE_EQ(back[1].lines[1].value, 0.002);
    // L = M = 0 for the empty preset: GUID, N, then 0, 0.
    const std::vector<std::uint8_t> bytes = ReadBytes(file);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 20, bytes.begin() + 28), std::vector<std::uint8_t>(8, 0));

    // Version 1: one preset, two 8-byte lines, read back with value 0.
    const std::uint8_t v1[16] = {0xC6, 0x05, 0x5B, 0x1E, 0x76, 0x92, 0x05, 0x49,
                                 0xBE, 0x75, 0xAD, 0xC1, 0xF4, 0xE8, 0x49, 0x13};
    std::vector<std::uint8_t> old(v1, v1 + 16);
    Append32(old, 1);
    Append32(old, 1);
    // The name length 1 counts 16-bit units, so "a" takes two bytes.
    old.push_back('a'), old.push_back(0);
    Append32(old, 2);
    for (int i = 0; i < 2; ++i) Append32(old, 1), Append32(old, 7 + i);
    Seal(old);
    WriteBytes(dir.path / "old.grid", old);
    ASSERT_EQ(ReadGridFile(dir.path / "old.grid", back), 0);
    // The list still held two presets from the read before; reading replaces them and does not
    // append.
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].lines.size(), 2u);
    EXPECT_EQ(back[0].lines[1].position, 8);
    EXPECT_EQ(back[0].lines[1].value, 0.0);
}

TEST(GridFile, DamagedFilesAreRefusedWhole)
{
    TempDir dir;
    const auto file = dir.path / "p.grid";
    ASSERT_EQ(WriteGridFile(file, {{u"x", {{1, 2, 3.0}}}}), 0);
    const std::vector<std::uint8_t> good = ReadBytes(file);
    const std::vector<GridPreset> mine{{u"mine", {}}};
    // Starts behind the GUID, which the digest does not cover. The digest's own bytes are damaged
    // as well.
    for (std::size_t i = 16; i < good.size(); ++i) {
        std::vector<std::uint8_t> bad = good;
        bad[i] ^= 0x40;
        WriteBytes(dir.path / "bad.grid", bad);
        std::vector<GridPreset> kept = mine;
        EXPECT_EQ(ReadGridFileV2(dir.path / "bad.grid", kept), -3) << i;
        EXPECT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].name, u"mine");
    }
    // Counts near 2^32 are refused before anything is reserved.
    for (std::size_t offset : {std::size_t{16}, std::size_t{20}, std::size_t{26}}) {
        std::vector<std::uint8_t> huge(good.begin(), good.end() - 16);
        for (int k = 0; k < 4; ++k) huge[offset + k] = 0xFF;
        Seal(huge);
        WriteBytes(dir.path / "huge.grid", huge);
        std::vector<GridPreset> out;
        EXPECT_EQ(ReadGridFile(dir.path / "huge.grid", out), -3) << offset;
    }
    // The other version's GUID makes the other reader try it.
    std::vector<std::uint8_t> other = good;
    const std::uint8_t v1[16] = {0xC6, 0x05, 0x5B, 0x1E, 0x76, 0x92, 0x05, 0x49,
                                 0xBE, 0x75, 0xAD, 0xC1, 0xF4, 0xE8, 0x49, 0x13};
    // The digest stays valid, since it leaves out the GUID.
    std::memcpy(other.data(), v1, 16);
    WriteBytes(dir.path / "other.grid", other);
    std::vector<GridPreset> out;
    EXPECT_EQ(ReadGridFile(dir.path / "other.grid", out), -3) << "16-byte lines do not fit the 8-byte reader";
    EXPECT_EQ(ReadGridFile(dir.path / "none.grid", out), -2);
    // A failing write keeps the old file and answers -1.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The new name alone takes 36 x 2 = 72 bytes, so the write must fail at 40.
    small.rlim_cur = 40;
    setrlimit(RLIMIT_FSIZE, &small);
    const int rc = WriteGridFile(file, {{u"a long preset name that does not fit", {{1, 2, 3.0}, {1, 2, 3.0}}}});
    // Restored before the checks, so that their output is not limited too.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ReadBytes(file), good);
    // A layer block that carries only a resolution; none for 0.
    EXPECT_EQ(MakeResolutionLayerBlock(0), (std::pair<std::uint8_t*, int>{nullptr, 0}));
    auto [block, size] = MakeResolutionLayerBlock(1234.5);
    ASSERT_NE(block, nullptr);
    CLayerSet set;
    EXPECT_TRUE(set.Deserialize(block, static_cast<std::size_t>(size)));
    EXPECT_DOUBLE_EQ(set.calibration, 1234.5);
    EXPECT_EQ(set.GetLayerCount(), 0);
    // The block belongs to the caller and is released with free, after the set has read it.
    std::free(block);
}
