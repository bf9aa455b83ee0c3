/*
 * Sends magnification tables and target lists through real files, and feeds the loaders damaged,
 * resized and older layouts. Saving and loading go through the functions under test, while Put and
 * Bytes reach the raw bytes between the two, so a test can change a file and load it again. Older
 * layouts are built by hand and completed by WithIndexAndDigest, so they pass the digest check and
 * the conversion itself is tested. The fixture gives each test a new directory and a zeroed table.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "dialogs/CalibrationFiles.h"
#include "measure/Md5.h"

namespace fs = std::filesystem;

namespace {

class ListFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and
        // not a literal.
        char pattern[] = "/tmp/lists-XXXXXX";
        root = mkdtemp(pattern);
        table = std::make_unique<MagnificationRecords>();
        std::memset(table.get(), 0, sizeof *table);
    }
    void TearDown() override
    {
        // Gives the owner full rights again first, so the directory can be emptied whatever a test
        // did to its permissions.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    std::string Path(const char* name) const { return (root / name).string(); }
    std::vector<std::uint8_t> Bytes(const char* name) const
    {
        std::ifstream in(root / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Put(const char* name, const std::vector<std::uint8_t>& bytes) const
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when the loader opens it.
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void SetName(MagnificationEntry& e, const char16_t* name)
    {
        // Clearing first keeps the tail of a longer name from surviving a shorter one. The length
        // counts 16-bit units, hence the factor 2; the name must fit the field together with a
        // terminator.
        std::memset(e.name, 0, sizeof e.name);
        std::memcpy(e.name, name, std::char_traits<char16_t>::length(name) * 2);
    }
    // Body bytes, then the little-endian index and the MD5 of both.
    static std::vector<std::uint8_t> WithIndexAndDigest(std::vector<std::uint8_t> body, std::int32_t index)
    {
        // Lowest byte first: 258 would be stored as 02 01 00 00. The index is added before the
        // digest is computed, so the digest covers it too.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(std::uint32_t(index) >> (8 * i)));
        MD5Context c;
        MD5Init(&c);
        MD5Update(&c, body.data(), static_cast<std::uint32_t>(body.size()));
        std::uint8_t d[16];
        MD5Final(d, &c);
        body.insert(body.end(), d, d + 16);
        return body;
    }
    fs::path root;
    std::unique_ptr<MagnificationRecords> table;
};

TEST_F(ListFiles, MagnificationTablesRoundTripAndClampTheirIndex)
{
    SetName(table->entries[0], u"4X");
    SetName(table->entries[1], u"10X");
    SetName(table->entries[2], u"40X");
    table->entries[1].resolution = 1234.5;
    // The table has three entries, so 2 is the last valid index: 7 is lowered to 2, -5 becomes -1
    // for none, and 1 passes unchanged.
    const struct {
        int stored, loaded;
    } cases[] = {{7, 2}, {-5, -1}, {1, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SaveMagnificationFile(*table, c.stored, Path("a.magn")));
        // 1024 entries of 104 bytes make 106496, and the index and the digest add 4 and 16.
        EXPECT_EQ(Bytes("a.magn").size(), 106516u);
        auto back = std::make_unique<MagnificationRecords>();
        // A value that no case expects, so a load that left the index alone would show.
        int index = 99;
        LoadMagnificationFile(*back, index, Path("a.magn"));
        EXPECT_EQ(index, c.loaded) << c.stored;
        EXPECT_EQ(std::memcmp(back.get(), table.get(), sizeof *table), 0);
        EXPECT_EQ(back->Count(), 3);
    }
    // An empty table keeps its stored index.
    auto empty = std::make_unique<MagnificationRecords>();
    std::memset(empty.get(), 0, sizeof *empty);
    ASSERT_TRUE(SaveMagnificationFile(*empty, 5, Path("e.magn")));
    int index = 0;
    // The target still holds three entries, so a count of 0 shows that loading replaces them.
    LoadMagnificationFile(*table, index, Path("e.magn"));
    EXPECT_EQ(index, 5);
    EXPECT_EQ(table->Count(), 0);
}

TEST_F(ListFiles, DamagedOrOddSizedMagnificationFilesGiveAnEmptyTable)
{
    SetName(table->entries[0], u"4X");
    ASSERT_TRUE(SaveMagnificationFile(*table, 0, Path("a.magn")));
    const auto good = Bytes("a.magn");
    // The offsets hit the first name, the middle of the entries, and the first and last bytes of
    // the digest, which begins at 106500. One flipped bit in any of these places must be enough.
    for (std::size_t at : {std::size_t(0), std::size_t(70000), std::size_t(106500), good.size() - 1}) {
        auto bad = good;
        bad[at] ^= 1;
        Put("b.magn", bad);
        int index = 3;
        LoadMagnificationFile(*table, index, Path("b.magn"));
        EXPECT_EQ(index, -1) << at;
        EXPECT_EQ(table->Count(), 0) << at;
    }
    // The original bytes are all intact here, so it is the extra one alone that makes the file
    // unacceptable.
    auto longer = good;
    longer.push_back(0);
    Put("c.magn", longer);
    int index = 3;
    LoadMagnificationFile(*table, index, Path("c.magn"));
    EXPECT_EQ(index, -1);
    LoadMagnificationFile(*table, index, Path("missing.magn"));
    EXPECT_EQ(index, -1);
}

TEST_F(ListFiles, OlderMagnificationLayoutsAreConverted)
{
    // 69,652 bytes: int resolutions; the unit of an entry keeps what the table held.
    std::vector<std::uint8_t> body(1024 * 68, 0);
    body[0] = '1', body[2] = '0', body[4] = 'X';
    // 68 bytes are a 64-byte name and a 4-byte integer. D2 04 with the low byte first is 0x04D2,
    // or 1234.
    body[64] = 0xD2, body[65] = 0x04; // 1234
    Put("old.magn", WithIndexAndDigest(body, 0));
    // This layout has no room for units, so "mm" is set beforehand to show that it survives the
    // load.
    table->entries[0].unit[0] = u'm';
    table->entries[0].unit[1] = u'm';
    int index = -1;
    LoadMagnificationFile(*table, index, Path("old.magn"));
    EXPECT_EQ(table->entries[0].resolution, 1234.0);
    EXPECT_EQ(std::u16string(table->entries[0].name), u"10X");
    EXPECT_EQ(std::u16string(table->entries[0].unit), u"mm");
    EXPECT_EQ(index, 0);

    // 740 bytes: 8-bit Windows-1252 names ("10×").
    std::vector<std::uint8_t> tiny(20 * 36, 0);
    // 20 entries of 36 bytes, 32 for the name and 4 for the resolution, plus 20 bytes of index and
    // digest give the 740. 0xD7 is the multiplication sign in Windows-1252 and has the same number
    // in Unicode.
    tiny[0] = '1', tiny[1] = '0', tiny[2] = 0xD7;
    tiny[32] = 100;
    Put("tiny.magn", WithIndexAndDigest(tiny, 0));
    LoadMagnificationFile(*table, index, Path("tiny.magn"));
    EXPECT_EQ(std::u16string(table->entries[0].name), u"10\u00D7");
    EXPECT_EQ(table->entries[0].resolution, 100.0);

    // 73,748 bytes: double resolutions, units cleared; a name without terminator ends at 31.
    std::vector<std::uint8_t> mid(1024 * 72, 0);
    // Fills all 32 units of the name and leaves no terminator, so the loader has to give up the
    // last one. The double follows at offset 64, which makes 72 bytes for each entry.
    for (int i = 0; i < 32; ++i) mid[2 * i] = 'A';
    const double r = 2.5;
    std::memcpy(&mid[64], &r, 8);
    Put("mid.magn", WithIndexAndDigest(mid, 0));
    LoadMagnificationFile(*table, index, Path("mid.magn"));
    EXPECT_EQ(std::u16string(table->entries[0].name).size(), 31u);
    EXPECT_EQ(table->entries[0].resolution, 2.5);
    EXPECT_EQ(table->entries[0].unit[0], 0);
}

TEST_F(ListFiles, TargetListsRoundTripAndRefuseWhatTheFileCannotHold)
{
    ASSERT_TRUE(SaveTargetFile(Path("e.tgt"), {}));
    // The count sits at offset 16 and takes 4 bytes, which leaves 16 bytes after it in an empty
    // list.
    EXPECT_EQ(Bytes("e.tgt").size(), 36u);
    // Starts with an entry so that an empty result shows the old content was replaced.
    TargetList list{L"x"};
    ASSERT_TRUE(LoadTargetFile(Path("e.tgt"), list));
    EXPECT_TRUE(list.empty());

    // The last two names go beyond ASCII, and the final character lies above U+FFFF, where UTF-16
    // needs two units.
    const TargetList targets{L"M42", L"Moon", L"NGC 7000 é", L"\U0001F30C"};
    ASSERT_TRUE(SaveTargetFile(Path("t.tgt"), targets));
    ASSERT_TRUE(LoadTargetFile(Path("t.tgt"), list));
    EXPECT_EQ(list, targets);

    const auto good = Bytes("t.tgt");
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } damage[] = {{"a character", 26, 'N'},
                  {"the tag", 3, 0},
                  {"count 0xFFFFFFFF", 16, 0xFFFFFFFF},
                  {"a length 0xFFFFFFFF", 20, 0xFFFFFFFF},
                  {"a length past the end", 20, 1000}};
    for (const auto& d : damage) {
        auto bad = good;
        // The count and the length are 32-bit fields and are overwritten whole, low byte first:
        // 1000 becomes E8 03 00 00. The tag and the character change by a single byte.
        if (d.value > 255 || d.at == 16 || d.at == 20)
            for (int i = 0; i < 4; ++i) bad[d.at + i] = static_cast<std::uint8_t>(d.value >> (8 * i));
        else
            bad[d.at] = static_cast<std::uint8_t>(d.value);
        Put("bad.tgt", bad);
        TargetList out{L"kept"};
        EXPECT_FALSE(LoadTargetFile(Path("bad.tgt"), out)) << d.what;
    }
    auto cut = good;
    cut.resize(cut.size() - 1);
    Put("cut.tgt", cut);
    EXPECT_FALSE(LoadTargetFile(Path("cut.tgt"), list));
}

TEST_F(ListFiles, AFailedSaveKeepsTheOldFile)
{
    ASSERT_TRUE(SaveTargetFile(Path("t.tgt"), {L"M42"}));
    SetName(table->entries[0], u"4X");
    ASSERT_TRUE(SaveMagnificationFile(*table, 0, Path("a.magn")));
    const auto oldTargets = Bytes("t.tgt");
    const auto oldTable = Bytes("a.magn");
    // A file-size limit below both new files (it holds for every user).
    signal(SIGXFSZ, SIG_IGN);
    // The signal's default action would end the process at the limit; with it ignored, the write
    // fails with an error that the save can report.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit low = saved;
    low.rlim_cur = 60;
    setrlimit(RLIMIT_FSIZE, &low);
    // The results are kept and checked later, because the limit holds for the whole process and
    // would also hit output written by a failing check.
    const bool targetsSaved = SaveTargetFile(Path("t.tgt"), {L"M31", L"M33", L"NGC 7000", L"IC 434"});
    SetName(table->entries[0], u"10X");
    const bool tableSaved = SaveMagnificationFile(*table, 0, Path("a.magn"));
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(targetsSaved);
    EXPECT_FALSE(tableSaved);
    EXPECT_EQ(Bytes("t.tgt"), oldTargets);
    EXPECT_EQ(Bytes("a.magn"), oldTable);
    // Just the two original files are left, so a failed save leaves no partial file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 2);
}

TEST(TargetNames, OnlyNamesThatCanBeAFolderLevel)
{
    // Spaces at the ends are trimmed before the name is judged, so blanks alone count as no name.
    // A refused name comes back as an empty string.
    EXPECT_EQ(CheckedTargetName(L"  M42 "), L"M42");
    for (const wchar_t* bad : {L"a/b", L"..", L".", L"   ", L"a:b", L"C:\\x"}) EXPECT_EQ(CheckedTargetName(bad), L"");
}

} // namespace
