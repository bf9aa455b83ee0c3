/*
 * Checks the table of length units with its file, the suffixes put after measured values, and the
 * checked format strings. The file tests fill user slots, turn the table into bytes, patch those
 * bytes and recompute the digest, then read them back and look at the table. Recomputing must come
 * after the last patch, or the reader refuses the bytes for their digest and never reaches the
 * rule under test. The table, the current units and the switch for showing units are globals, so
 * tests set them back.
 */
#include "MeasureTestSupport.h"
#include "measure/Md5.h"
#include "measure/MeasureText.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// Slots 7 to 11 hold the user's units and the lower ones the built-ins, so only those five are
// cleared between tests.
class UnitFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mtest::ResetMeasureDefaults();
        // A file left by an earlier test may bring its units back, so the slots and unit choices
        // are reset after the load, not before.
        LoadUnitFile(); // built-ins, no file yet or the last test's file
        for (int i = 7; i < 12; ++i) UnitTable[i] = UnitEntry{};
        CurrentUnit = 0;
        AngleUnit = 1;
    }
    void TearDown() override
    {
        for (int i = 7; i < 12; ++i) UnitTable[i] = UnitEntry{};
        CurrentUnit = 0;
        AngleUnit = 1;
        ShowUnits = 1;
    }
    static void AddUser(int slot, const wchar_t* name, const wchar_t* symbol, double factor)
    {
        UnitEntry& e = UnitTable[slot];
        e = UnitEntry{};
        e.used = 1;
        e.factor = factor;
        WideToU16(name, e.name, 64);
        WideToU16(symbol, e.abbreviation, 16);
        WideToU16(symbol, e.abbreviationKey, 16);
    }
    static std::vector<std::uint8_t> Written()
    {
        std::vector<std::uint8_t> b(UnitFileSize);
        WriteUnitFileBytes(b.data());
        return b;
    }
    // Rewrites the digest over the records and the two integers, as a hand-made file would.
    static void Redigest(std::vector<std::uint8_t>& b)
    {
        MD5Context c;
        MD5Init(&c);
        // Records are 215 bytes apart and 176 bytes of each are digested, starting at 39: slot 7
        // begins at 215 * 7 + 39 = 1544. The 16 digest bytes at 2666 end at 2682, the file size.
        // The order of the updates matters, since it changes the digest.
        for (int i = 0; i < 12; ++i) MD5Update(&c, b.data() + 215 * i + 39, 176);
        MD5Update(&c, b.data() + 2619, 4);
        MD5Update(&c, b.data() + 2662, 4);
        MD5Final(b.data() + 2666, &c);
    }
    static void SetRecord(std::vector<std::uint8_t>& b, int slot, int used, int builtIn, double factor,
                          const char16_t* name)
    {
        // The record holds the built-in flag at 0, the used flag at 4, the factor at 8 and the
        // name from 16 in two-byte units. Only low bytes are written, so names must be plain Latin
        // characters; the cleared bytes after them end the name. The name must fit in the 160
        // bytes left.
        std::uint8_t* r = b.data() + 215 * slot + 39;
        std::memset(r, 0, 176);
        std::memcpy(r, &builtIn, 4);
        std::memcpy(r + 4, &used, 4);
        std::memcpy(r + 8, &factor, 8);
        for (int i = 0; name[i]; ++i) r[16 + 2 * i] = static_cast<std::uint8_t>(name[i]);
    }
    static int UserCount()
    {
        int n = 0;
        for (int i = 7; i < 12; ++i) n += UnitTable[i].used ? 1 : 0;
        return n;
    }
};

TEST_F(UnitFileTest, FiveUserUnitsRoundTripThroughTheFile)
{
    const wchar_t* names[5] = {L"Furlong", L"Foot", L"Yard", L"Angstrom", L"League"};
    for (int i = 0; i < 5; ++i) AddUser(7 + i, names[i], L"u", 1.5 + i);
    CurrentUnit = 9;
    AngleUnit = 2;
    SaveUnitFile();
    std::filesystem::path path;
    ASSERT_TRUE(GetAppDataFilePath(path, L".unit"));
    EXPECT_EQ(std::filesystem::file_size(path), 2682u);
    EXPECT_NE(path.string().find("Brennomar/Pellimo/"), std::string::npos);
    // Wiped so that the values checked below can only have come from the file.
    for (int i = 7; i < 12; ++i) UnitTable[i] = UnitEntry{};
    CurrentUnit = 0;
    AngleUnit = 1;
    LoadUnitFile();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(U16ToWide(UnitTable[7 + i].name, 64), names[i]);
        EXPECT_EQ(UnitTable[7 + i].factor, 1.5 + i);
    }
    EXPECT_EQ(CurrentUnit, 9);
    EXPECT_EQ(AngleUnit, 2);
}

// A save never rewrites the file in place: the old file's bytes stay whole until the new
// file replaces it, so a crash while saving cannot leave a cut-off file.
TEST_F(UnitFileTest, SaveReplacesTheFileInsteadOfRewritingIt)
{
    AddUser(7, L"Furlong", L"fur", 201.168);
    SaveUnitFile();
    std::filesystem::path path;
    ASSERT_TRUE(GetAppDataFilePath(path, L".unit"));
    // A second name for the first file's contents, as a reader that opened it holds them.
    const std::filesystem::path held = path.string() + ".held";
    std::filesystem::remove(held);
    // A hard link keeps the first file's data reachable. Writing in place would change both names;
    // replacing the file leaves this one with the old bytes.
    std::filesystem::create_hard_link(path, held);
    const auto before = Written();

    AddUser(8, L"League", L"lea", 4828.032);
    SaveUnitFile();
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(held), before);
    EXPECT_EQ(read(path), Written());
    EXPECT_NE(read(path), before);
    std::filesystem::remove(held);
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(UnitFileTest, FactorLimitsAndEmptyNames)
{
    auto b = Written();
    SetRecord(b, 7, 1, 0, 1e-36, u"Tiny");
    SetRecord(b, 8, 1, 0, 0.0, u"Zero");
    SetRecord(b, 9, 1, 0, -2.0, u"Negative");
    SetRecord(b, 10, 1, 0, std::numeric_limits<double>::quiet_NaN(), u"NaN");
    SetRecord(b, 11, 1, 0, 1e37, u"Huge");
    Redigest(b);
    ASSERT_TRUE(ReadUnitFileBytes(b.data(), b.size()));
    // Only 1e-36 passes; zero, negative, NaN and 1e37 are dropped one by one without failing the
    // whole read.
    EXPECT_EQ(UserCount(), 1);
    EXPECT_EQ(U16ToWide(UnitTable[7].name, 64), L"Tiny");

    for (int i = 7; i < 12; ++i) UnitTable[i] = UnitEntry{};
    b = Written();
    SetRecord(b, 7, 1, 0, 1e36, u"Big");
    SetRecord(b, 8, 1, 0, 3.0, u"");
    SetRecord(b, 9, 1, 0, 4.0, u"After");
    Redigest(b);
    ASSERT_TRUE(ReadUnitFileBytes(b.data(), b.size()));
    EXPECT_EQ(UserCount(), 2);
    // The nameless record is skipped and the next one moves up: "After" was stored in slot 9 and
    // lands in slot 8, behind "Big" in 7.
    EXPECT_EQ(U16ToWide(UnitTable[8].name, 64), L"After");
}

TEST_F(UnitFileTest, StoredUnitChoicesAreClamped)
{
    AddUser(7, L"Foot", L"ft", 3.28);
    auto b = Written();
    std::int32_t v = 11;
    std::memcpy(b.data() + 2662, &v, 4);
    v = 5;
    std::memcpy(b.data() + 2619, &v, 4);
    Redigest(b);
    UnitTable[7] = UnitEntry{};
    ASSERT_TRUE(ReadUnitFileBytes(b.data(), b.size()));
    EXPECT_EQ(UserCount(), 1);
    // With one user unit, slot 7 is the last usable one, so the stored 11 becomes 7. The angle
    // unit 5 becomes 2, and below, -3 becomes 0.
    EXPECT_EQ(CurrentUnit, 7);
    EXPECT_EQ(AngleUnit, 2);
    v = -3;
    std::memcpy(b.data() + 2662, &v, 4);
    Redigest(b);
    UnitTable[7] = UnitEntry{};
    ASSERT_TRUE(ReadUnitFileBytes(b.data(), b.size()));
    EXPECT_EQ(CurrentUnit, 0);
}

TEST_F(UnitFileTest, AnyFlippedByteDropsAllUserUnits)
{
    AddUser(7, L"Foot", L"ft", 3.28);
    AngleUnit = 2;
    CurrentUnit = 7;
    auto good = Written();
    // The positions are a name byte of slot 7, the two integers, two bytes outside what Redigest
    // covers (5 and 2600) and one in the digest itself.
    for (std::size_t at : {std::size_t(215 * 7 + 39 + 20), std::size_t(2619), std::size_t(2662), std::size_t(5),
                           std::size_t(2600), std::size_t(2670)}) {
        auto b = good;
        b[at] ^= 0x01;
        // A refused read empties the user slots, so each round puts a unit back for it to drop.
        AddUser(7, L"Foot", L"ft", 3.28);
        EXPECT_FALSE(ReadUnitFileBytes(b.data(), b.size())) << at;
        EXPECT_EQ(UserCount(), 0) << at;
        EXPECT_EQ(AngleUnit, 1);
        EXPECT_EQ(CurrentUnit, 0);
    }
    EXPECT_FALSE(ReadUnitFileBytes(good.data(), good.size() - 1));
}

TEST_F(UnitFileTest, SuffixHelpers)
{
    std::wstring t = L"1.00";
    AppendLengthUnitSuffix(t, true);
    EXPECT_EQ(t, L"1.00px");
    CurrentUnit = 3;
    t = L"2";
    AppendLengthUnitSuffix(t, true);
    AppendAreaUnitSuffix(t, false);
    // With false the suffix is in pixels even though unit 3 is current.
    EXPECT_EQ(t, L"2mmpx²");
    ShowUnits = 0;
    t = L"3";
    AppendLengthUnitSuffix(t, true);
    AppendAreaUnitSuffix(t, true);
    AppendAngleUnitSymbol(t);
    EXPECT_EQ(t, L"3");
    ShowUnits = 1;
    AddUser(7, L"Foot", L"", 3.28);
    CurrentUnit = 7;
    t.clear();
    AppendLengthUnitSuffix(t, true);
    // A unit without an abbreviation is shown by its name.
    EXPECT_EQ(t, L"Foot");
}

TEST(Units, SetCurrentUnitSendsEvent18)
{
    mtest::ResetMeasureDefaults();
    mtest::EventRecorder rec;
    SetCurrentUnit(3);
    SetCurrentUnit(3);
    SetCurrentUnit(11);
    EXPECT_EQ(CurrentUnit, 3);
    // Three calls send one event: the repeated 3 changes nothing, and 11 is an unused slot and is
    // refused.
    EXPECT_EQ(rec.Codes(), std::vector<int>{18});
    EXPECT_EQ(rec.measureListCodes, std::vector<int>{18});
    EXPECT_EQ(rec.propertyCodes, std::vector<int>{18});
    CurrentUnit = 0;
}

TEST(MeasureText, DamagedFormatTranslationsAreNotUsed)
{
    EXPECT_EQ(ConversionKinds(L"Point %d"), L"d");
    EXPECT_EQ(ConversionKinds(L"%s %d %%"), L"sd");
    // A conversion outside the accepted forms gives "?", which can never match the expected
    // letters, so such a text is not used for formatting.
    EXPECT_EQ(ConversionKinds(L"%ld"), L"?");
    EXPECT_EQ(ConversionKinds(L"%*d"), L"?");
    EXPECT_EQ(CheckedFormatString("ids_pointname", L"d", L"X %d"), L"Point %d");
    EXPECT_EQ(CheckedFormatString("ids_sheet9", L"d", L"Fallback %d"), L"Fallback %d");
}

TEST(MeasureText, WideFormatTakesWideStringsForPercentS)
{
    // Translations write "%s" for a text argument; every caller passes wide strings.
    EXPECT_EQ(FormatWide(L"%s (%s)", L"Micron", L"\u00b5m"), L"Micron (\u00b5m)");
    EXPECT_EQ(FormatWide(L"[%6s|%-3s]", L"ab", L"c"), L"[    ab|c  ]");
    // The escaped percent sign must stay plain text: "%%s" gives "%s" and takes no argument.
    EXPECT_EQ(FormatWide(L"%ls=%d %%s", L"x", 5), L"x=5 %s");
    EXPECT_EQ(FormatWide(L"%.2f%s", 1.5, L"mm"), L"1.50mm");
}

} // namespace
