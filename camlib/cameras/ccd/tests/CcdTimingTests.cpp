// The FPGA-CCD timing tables and their loads: the tables' lengths and the pairs their layouts
// fix, and every load walked over a transport on the simulated camera, read back from its
// register log (timing registers as CcdRegister writes, control registers as Fpga writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cameras/ccd/CcdTiming.h"
#include "cameras/ccd/tables/CcdTimingTables.h"
#include "transport/Ezusb.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "win/Trace.h"
#include "zarvix.h"

using usbdev::SimBus;
using usbdev::SimCamera;
using usbdev::SimLogEntry;
using usbdev::SimSpace;

namespace {

// Linear search of the catalog by name. An unknown name records a failure without ending the test:
// the first catalog entry comes back so that the reference stays valid, and the checks that follow
// may then fail as well.
const CcdTimingTableInfo& Table(const std::string& name)
{
    for (std::size_t i = 0; i < kCcdTimingCatalogCount; ++i)
        if (name == kCcdTimingCatalog[i]->name) return *kCcdTimingCatalog[i];
    ADD_FAILURE() << "no table " << name;
    return *kCcdTimingCatalog[0];
}

// Pair numbers count from 1, so pair 225 is pairs[224]. The range is not checked: the number must
// lie between 1 and the table's count, and 0 would wrap around.
const CcdRegisterPair& PairAt(const std::string& name, std::size_t number) // from 1
{
    return Table(name).table.pairs[number - 1];
}

// Collects a table's pauses in walk order. Register code 0xFFFF marks a pause and the value is its
// length in milliseconds, so FpgaCcd01 gives 48, 30, 48. Open pairs are passed over before their
// code is compared.
std::vector<std::uint32_t> Pauses(const CcdTimingTableInfo& t)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < t.table.count; ++i)
        if (!CcdPairUnknown(t.table.pairs[i]) && t.table.pairs[i].reg == 0xFFFF) out.push_back(t.table.pairs[i].value);
    return out;
}

// The counts are compared first, so memcmp stays inside both tables. It compares raw bytes, so two
// tables are equal here only if their open pairs are stored alike too.
bool SamePairs(const CcdTimingTableInfo& a, const CcdTimingTableInfo& b)
{
    return a.table.count == b.table.count &&
           std::memcmp(a.table.pairs, b.table.pairs, a.table.count * sizeof(CcdRegisterPair)) == 0;
}

// Positions (from 1) where two tables of one length differ.
std::vector<std::size_t> Differences(const CcdTimingTableInfo& a, const CcdTimingTableInfo& b)
{
    std::vector<std::size_t> out;
    // The walk ends with the shorter table, so a surplus tail is not reported; compare the lengths
    // separately where they can differ. The register is compared without a mask, so anything a
    // pair carries above its low 16 bits counts as a difference too.
    for (std::size_t i = 0; i < a.table.count && i < b.table.count; ++i)
        if (a.table.pairs[i].reg != b.table.pairs[i].reg || a.table.pairs[i].value != b.table.pairs[i].value)
            out.push_back(i + 1);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The data

TEST(CcdTimingData, EveryTableHasItsLoadersLength)
{
    // The lengths are pinned because the tests below address pairs by position: one pair added or
    // lost shifts all that follow it. A table that changes its length needs its row here changed,
    // and its quoted positions as well.
    const std::map<std::string, std::size_t> lengths = {
        {"FpgaCcd01", 368}, {"FpgaCcd02", 368}, {"FpgaCcd03", 368}, {"FpgaCcd04", 368}, {"FpgaCcd05", 400},
        {"FpgaCcd06", 400}, {"FpgaCcd07", 400}, {"FpgaCcd08", 400}, {"FpgaCcd09", 400}, {"FpgaCcd10", 184},
        {"FpgaCcd11", 169}, {"S1", 400},        {"FpgaCcd15", 400}, {"W2", 112},        {"S2", 189},
        {"S3", 184},        {"T20", 112},       {"T21W", 108},      {"T21X", 189},      {"T23", 108},
        {"U1", 112},        {"W3", 108},        {"W3b", 108},       {"S4", 189},        {"S5", 184},
        {"S6", 249},        {"S7", 244},        {"W4", 129},        {"A0x", 440},       {"A0w", 196},
        {"A1x", 169},       {"A1w", 134},       {"B0x", 441},       {"B0w", 223},       {"B1x", 309},
        {"B1w", 148},       {"C0x", 453},       {"C0w", 207},       {"C1x", 189},       {"C1w", 119},
        {"D0x", 247},       {"D0w", 108},       {"D1x", 367},       {"D1w", 171},       {"E0", 435},
        {"E1", 164},        {"F0", 436},        {"F1", 304},        {"G0", 449},        {"G1", 185},
        {"H0", 244},        {"H1", 364},        {"I0", 244},        {"I1", 364},        {"CoreD0x", 247},
    };
    for (const auto& [name, length] : lengths) EXPECT_EQ(Table(name).table.count, length) << name;
    // The core's four tables have the lengths of D0x, D0w, D1x and D1w, in that order.
    EXPECT_EQ(kCcdCoreTables.main5.count, 247u);
    EXPECT_EQ(kCcdCoreTables.main2.count, 108u);
    EXPECT_EQ(kCcdCoreTables.second5.count, 367u);
    EXPECT_EQ(kCcdCoreTables.second2.count, 171u);
    // The two-resolution loaders walk 7,110 pairs in all, I0 and I1 counted apart.
    std::size_t series = 0;
    for (const char* n : {"A0x", "A0w", "A1x", "A1w", "B0x", "B0w", "B1x", "B1w", "C0x", "C0w", "C1x", "C1w", "D0x",
                          "D0w", "D1x", "D1w", "E0",  "E1",  "F0",  "F1",  "G0",  "G1",  "H0",  "H1",  "I0",  "I1"})
        series += Table(n).table.count;
    // By series: A 939, B 1121, C 968, D 893, E 599, F 740, G 634, H 608 and I 608, which add up
    // to 7,110.
    EXPECT_EQ(series, 7110u);
}

// Spot checks at the heads, block starts, pixel-clock entries and ends of the tables. A pair that
// slipped by one position shows up here even when the table's length is still right.
TEST(CcdTimingData, QuotedPairsSitAtTheirPositions)
{
    struct Case {
        const char* table;
        std::size_t number;
        std::uint32_t reg, value;
    };
    // Several values pack two numbers, the upper one shifted left by 13. Register 1224's 0x69A003
    // is (845 << 13) + 3, and FpgaCcd03's register 34 holds 0x320CD, which is (25 << 13) + 205.
    // The loads that compute these entries from line fields have to arrive at the same numbers for
    // the start values.
    const Case cases[] = {
        // 640 x 480: the head, the blocks, the pixel clock, the end
        {"FpgaCcd01", 2, 0xFFFF, 48},
        {"FpgaCcd01", 205, 1224, 0x69A003},
        {"FpgaCcd01", 317, 2176, 0},
        {"FpgaCcd01", 354, 48, 0},
        {"FpgaCcd01", 361, 55, 42},
        {"FpgaCcd02", 361, 55, 32},
        {"FpgaCcd03", 353, 34, 0x320CD},
        {"FpgaCcd01", 368, 17, 1},
        // 748 pixels: register 84 where 1284 would stand, and again among 80 to 89
        {"FpgaCcd05", 265, 84, 0x780003},
        {"FpgaCcd05", 340, 84, 0x3FFFFFF},
        {"FpgaCcd05", 329, 2304, 32},
        {"FpgaCcd07", 305, 1324, 2080},
        {"FpgaCcd05", 386, 48, 0},
        {"FpgaCcd05", 393, 55, 32},
        // 1360 x 1024
        {"FpgaCcd10", 2, 0xFFFF, 16},
        {"FpgaCcd10", 162, 2176, 0},
        {"FpgaCcd10", 170, 48, 0},
        // FpgaCcd11: the page-1 register 48 and the pixel-clock code of page 0
        {"FpgaCcd11", 56, 48, 0x30C005},
        {"FpgaCcd11", 133, 0x3030, 0},
        {"FpgaCcd11", 132, 34, 0x1408C},
        {"W2", 7, 0, 7331849},
        {"W2", 10, 3, 224},
        {"W2", 58, 127, 0},
        {"W2", 106, 34, 0x2C1AE},
        {"W3", 6, 0, 7413765},
        {"W3", 57, 127, 0},
        {"W3", 79, 54, 32},
        {"W3", 91, 101, 884888},
        {"T23", 91, 101, 1294588},
        {"W3b", 75, 49, 0xD01},
        {"W3b", 85, 81, 0x370320},
        {"S5", 5, 1024, 0x130038},
        {"S5", 177, 55, 0x2A},
        {"S4", 169, 34, 0x3C1B4},
        {"T21X", 5, 1024, 0x130038},
        {"S3", 169, 34, 0x3C1DA},
        {"S2", 169, 34, 0x3C1B4},
        {"S3", 176, 54, 0x711177},
        {"U1", 8, 0, 0x4FA009},
        {"U1", 76, 48, 0},
        {"U1", 81, 54, 0x24},
        {"W4", 89, 34, 0x1C140},
        {"W4", 108, 98, 0x1002},
        {"S6", 229, 34, 0x38140},
        {"S7", 229, 34, 0x38166},
        {"S7", 238, 56, 0x41E},
        // the loaders of the two-resolution models
        {"A0x", 3, 144, 6},
        {"A0x", 7, 1026, 0x128063},
        {"A0x", 430, 234, 0x60},
        {"A0x", 433, 21, 1},
        {"A0w", 5, 0, 0x9F000C},
        {"A0w", 6, 1, 0x1140A2},
        {"A0w", 140, 127, 0},
        {"A0w", 142, 0xFFFF, 1},
        {"A0w", 157, 0xFF30, 0},
        {"C0x", 441, 55, 40},
        {"D1x", 357, 55, 36},
        {"D0x", 216, 100, 0x64000},
        {"D0x", 217, 0xFF63, 0},
        {"D0x", 226, 0xFF05, 0xF},
        {"D0w", 55, 0xFF01, 0x9F},
        {"D0w", 88, 0xFF62, 2},
        {"G0", 448, 32, 0},
    };
    for (const auto& c : cases) {
        const auto& p = PairAt(c.table, c.number);
        // An open pair is not sent as stored, so matching numbers alone would not be enough: the
        // pair must also count as known.
        EXPECT_FALSE(CcdPairUnknown(p)) << c.table << " pair " << c.number;
        EXPECT_EQ(p.reg, c.reg) << c.table << " pair " << c.number;
        EXPECT_EQ(p.value, c.value) << c.table << " pair " << c.number;
    }
    // D0's register-4 pair lands on pair 225; the core's table holds (4, 0) there.
    EXPECT_EQ(PairAt("D0x", 225).reg, 4u);
    EXPECT_EQ(PairAt("D0x", 225).value, 1u);
    // The core's array is indexed from 0, so [224] is its pair 225.
    EXPECT_EQ(kCcdCoreTables.main5.pairs[224].reg, 4u);
    EXPECT_EQ(kCcdCoreTables.main5.pairs[224].value, 0u);
    EXPECT_EQ(Differences(Table("D0x"), Table("CoreD0x")), std::vector<std::size_t>{225});
    // Entries the layout fixes only by register keep the register and leave the value open.
    EXPECT_TRUE(CcdPairUnknown(PairAt("W2", 77)));
    // An open pair still has its register code in the low 16 bits, hence the mask. Comparing the
    // whole field is left to known pairs.
    EXPECT_EQ(PairAt("W2", 77).reg & 0xFFFF, 54u);
    EXPECT_EQ(PairAt("S2", 170).reg & 0xFFFF, 48u);
    EXPECT_EQ(PairAt("A0x", 5).reg & 0xFFFF, 1024u);
    // With register 1024 at pair 5, a run of 396 registers ends at 1024 + 395 = 1419 on pair 5 +
    // 395 = 400. In the same way A1's 112 registers end at 1135 on pair 116.
    EXPECT_EQ(PairAt("C0x", 400).reg & 0xFFFF, 1419u) << "the pattern run of C0 is 396 registers long";
    EXPECT_EQ(PairAt("A1x", 116).reg & 0xFFFF, 1135u) << "the pattern run of A1 is 112 registers long";
}

// Pins the pauses of the loaders' tables, in order, and the place of the pixel-clock entry. The
// load tests rely on both: they subtract the pauses from the number of writes, and they expect the
// clock entry to follow the speed.
TEST(CcdTimingData, PausesAndPixelClockEntriesOfEveryLoader)
{
    struct Case {
        const char* table;
        std::vector<std::uint32_t> pauses;
        std::size_t clock; // pair number of the pixel-clock entry, 0 = not checked
    };
    const Case cases[] = {
        {"FpgaCcd01", {48, 30, 48}, 354}, {"FpgaCcd05", {48, 30, 48}, 386},
        {"FpgaCcd10", {16, 30, 48}, 170}, {"FpgaCcd11", {1, 1, 48}, 133},
        {"S1", {48, 30, 48}, 386},        {"W2", {48, 1, 48}, 72},
        {"S3", {16, 30, 48}, 170},        {"S2", {16, 30, 48, 48}, 170},
        {"T21W", {48, 1, 48}, 74},        {"T21X", {16, 30, 48, 48}, 170},
        {"T23", {48, 1, 48}, 74},         {"U1", {1, 1, 48}, 76},
        {"S5", {16, 30, 48}, 170},        {"W4", {1, 48}, 90},
        {"S6", {16, 30, 48, 48}, 230},    {"S7", {16, 30, 48}, 230},
        {"A0x", {16, 30, 48, 48}, 0},     {"A0w", {1, 48}, 157},
        {"A1x", {16, 30, 48, 16}, 0},     {"A1w", {48, 1, 1, 48}, 0},
        {"B0x", {48, 30, 48, 48}, 0},     {"B0w", {1, 48}, 0},
        {"B1x", {16, 30, 48, 48}, 0},     {"B1w", {48, 1, 1, 48}, 0},
        {"C0x", {16, 30, 48, 48}, 0},     {"C0w", {1, 48}, 0},
        {"C1x", {16, 30, 48, 48}, 0},     {"C1w", {48, 1, 1, 48}, 0},
        {"D0x", {16, 30, 48}, 0},         {"D0w", {48, 1, 48}, 0},
        {"D1x", {16, 30, 48}, 0},         {"D1w", {48, 1, 48}, 0},
        {"E0", {16, 30, 48}, 0},          {"E1", {16, 30, 48}, 0},
        {"F0", {48, 30, 48}, 0},          {"F1", {16, 30, 48}, 0},
        {"G0", {16, 30, 48}, 0},          {"G1", {16, 30, 48}, 0},
        {"H0", {16, 30, 48}, 0},          {"H1", {16, 30, 48}, 0},
    };
    for (const auto& c : cases) {
        // The whole list is compared, so a missing pause, an extra one or two swapped ones all
        // fail. An open pair cannot stand in for a pause, because Pauses leaves it out.
        EXPECT_EQ(Pauses(Table(c.table)), c.pauses) << c.table;
        if (c.clock) {
            const auto& p = PairAt(c.table, c.clock);
            // The mask is needed because the clock entry itself can be open, as in W2: the code is
            // known while the value is left to the walk's speed rule.
            const std::uint32_t code = p.reg & 0xFFFF;
            // Either the register itself, 48, or a code whose low byte is 0x30, which is 48 too. A
            // table that also writes a plain register 48 on page 1, as FpgaCcd11 does, needs the
            // separate code so that the walk can tell the two entries apart.
            EXPECT_TRUE(code == 48 || code == 0x3030 || code == 0xFF30) << c.table << " " << code;
        }
    }
    // Every pause sits where the member Parts number it.
    EXPECT_EQ(PairAt("FpgaCcd11", 118).reg, 0xFFFFu);
    EXPECT_EQ(PairAt("FpgaCcd11", 167).reg, 0xFFFFu);
    EXPECT_EQ(PairAt("S6", 247).reg, 0xFFFFu);
    EXPECT_EQ(PairAt("W4", 127).reg, 0xFFFFu);
    EXPECT_EQ(PairAt("U1", 61).reg, 0xFFFFu);
}

// Ties together the tables that repeat one another, so that an edit to one copy alone is noticed.
// Equal tables are compared byte by byte; near copies are compared by the exact list of pair
// numbers at which they differ.
TEST(CcdTimingData, TablesThatShareTheirPairs)
{
    // S1 is FpgaCcd05's table, loaded by FpgaCcd12 to 14; FpgaCcd06 and 08 equal 05 and 07.
    for (const char* n : {"S1", "FpgaCcd06", "FpgaCcd12", "FpgaCcd13", "FpgaCcd14"})
        EXPECT_TRUE(SamePairs(Table(n), Table("FpgaCcd05"))) << n;
    EXPECT_TRUE(SamePairs(Table("FpgaCcd08"), Table("FpgaCcd07")));
    EXPECT_TRUE(SamePairs(Table("I0"), Table("H0")));
    EXPECT_TRUE(SamePairs(Table("I1"), Table("H1")));
    EXPECT_TRUE(SamePairs(Table("T20"), Table("W2")));
    EXPECT_TRUE(SamePairs(Table("T21W"), Table("W3")));
    EXPECT_TRUE(SamePairs(Table("T21X"), Table("S4")));
    // FpgaCcd15: S1 with six values changed (the five line-block pulses and register 34).
    EXPECT_EQ(Differences(Table("S1"), Table("FpgaCcd15")), (std::vector<std::size_t>{215, 235, 255, 275, 295, 385}));
    EXPECT_EQ(PairAt("FpgaCcd15", 275).value, 1097771u);
    EXPECT_EQ(PairAt("FpgaCcd15", 385).value, 213204u);
    // FpgaCcd02 differs from 01 in register 55 only.
    EXPECT_EQ(Differences(Table("FpgaCcd01"), Table("FpgaCcd02")), std::vector<std::size_t>{361});
    EXPECT_EQ(Differences(Table("W3"), Table("T23")), std::vector<std::size_t>{91});
    // Pair 91 is where W3 also differs from T23; the other three positions are W3b's own.
    EXPECT_EQ(Differences(Table("W3"), Table("W3b")), (std::vector<std::size_t>{75, 85, 86, 91}));
    // Each second-revision table is its twin's 5-byte table up to the start sequence.
    const std::pair<const char*, const char*> twins[] = {{"E0", "A0x"}, {"E1", "A1x"}, {"F0", "B0x"}, {"F1", "B1x"},
                                                         {"G0", "C0x"}, {"G1", "C1x"}, {"H0", "D0x"}, {"H1", "D1x"}};
    for (const auto& [second, first] : twins) {
        const auto& s = Table(second);
        const auto& f = Table(first);
        // The last six pairs of the second table are left out, since the endings differ. E0 has
        // 435 pairs, so pairs 1 to 429 are compared. The twin is the longer table in each row,
        // which keeps its index in range, and writing i + 6 avoids the unsigned wraparound of
        // count - 6.
        for (std::size_t i = 0; i + 6 < s.table.count; ++i) {
            // Only register codes are compared, masked to their low 16 bits, because most of these
            // pairs are open and have no value to compare.
            const std::uint32_t a = s.table.pairs[i].reg & 0xFFFF, b = f.table.pairs[i].reg & 0xFFFF;
            // D0's substitution codes stand for registers 5 and 99.
            const std::uint32_t plain = b == 0xFF05 ? 5 : b == 0xFF63 ? 99 : b;
            // A position where either table pauses is passed over, so this loop does not prove
            // that the pauses line up. Their values are pinned by the pause test above.
            if (a != 0xFFFF && plain != 0xFFFF) {
                EXPECT_EQ(a, plain) << second << " pair " << i + 1;
            }
        }
    }
}

// A lookup table may be installed only when all its 256 entries are given. T1 is complete; the
// other six keep what is known and must report themselves as not installable.
TEST(CcdTimingData, LookupTablesKeepTheirKnownEntriesAndOnlyCompleteOnesInstall)
{
    EXPECT_TRUE(kCcdLutT1.Installable());
    for (int v = 0; v <= 11; ++v) EXPECT_EQ(kCcdLutT1.values[v], 0) << v;
    EXPECT_EQ(kCcdLutT1.values[128], 114);
    EXPECT_EQ(kCcdLutT1.values[255], 255);
    // Starts at 1 because each entry is compared with the one before it. A falling step would map
    // a higher input to a lower output.
    for (int v = 1; v < 256; ++v) EXPECT_GE(kCcdLutT1.values[v], kCcdLutT1.values[v - 1]) << v;
    struct Case {
        const CcdLookupTable* lut;
        int index;
        std::uint8_t value;
    };
    const Case known[] = {{&kCcdLutT2, 16, 11},      {&kCcdLutT2, 224, 223},    {&kCcdLutT3, 12, 1},
                          {&kCcdLutT3, 31, 19},      {&kCcdLutT3, 32, 20},      {&kCcdLutT3, 240, 240},
                          {&kCcdLutT4, 7, 0},        {&kCcdLutT4, 128, 120},    {&kCcdLutLinear34, 21, 4},
                          {&kCcdLutLinear34, 17, 1}, {&kCcdLutLinear38, 10, 0}, {&kCcdLutLinear36, 255, 255}};
    for (const auto& c : known) {
        // The known flag is checked along with the value: a matching number in an entry not marked
        // as known would still leave the table incomplete.
        EXPECT_TRUE(c.lut->known[c.index]) << c.lut->name << "[" << c.index << "]";
        EXPECT_EQ(c.lut->values[c.index], c.value) << c.lut->name << "[" << c.index << "]";
    }
    for (const CcdLookupTable* l :
         {&kCcdLutT2, &kCcdLutT3, &kCcdLutT4, &kCcdLutLinear34, &kCcdLutLinear36, &kCcdLutLinear38}) {
        EXPECT_FALSE(l->Installable()) << l->name;
        unsigned open = 0;
        for (int i = 0; i < 256; ++i) open += l->known[i] ? 0 : 1;
        // The stored count has to agree with the flags. Giving a value to an open entry therefore
        // means changing the value, its flag and the count together.
        EXPECT_EQ(open, l->missing) << l->name;
    }
    EXPECT_FALSE(kCcdLutT2.known[2]) << "the first nonzero entry of T2 has no given value";
}

TEST(CcdTimingData, MissingCountsPerTable)
{
    // The open positions of every table the data leaves incomplete (the counts the closing
    // note and the README list); the tables of FpgaCcd01 to 10 and S1 are complete.
    const std::map<std::string, std::uint32_t> open = {
        {"FpgaCcd01", 0}, {"FpgaCcd03", 0}, {"FpgaCcd05", 0},   {"FpgaCcd07", 0}, {"FpgaCcd09", 0}, {"FpgaCcd10", 0},
        {"S1", 0},        {"FpgaCcd15", 0}, {"FpgaCcd11", 136}, {"W2", 80},       {"S2", 161},      {"S3", 161},
        {"W3", 79},       {"T23", 79},      {"W3b", 76},        {"S4", 158},      {"S5", 159},      {"U1", 75},
        {"W4", 93},       {"S6", 220},      {"S7", 220},        {"A0x", 413},     {"A0w", 170},     {"A1x", 152},
        {"A1w", 108},     {"B0x", 424},     {"B0w", 199},       {"B1x", 292},     {"B1w", 122},     {"C0x", 435},
        {"C0w", 183},     {"C1x", 172},     {"C1w", 93},        {"D0x", 228},     {"D0w", 83},      {"D1x", 351},
        {"D1w", 146},     {"E0", 423},      {"E1", 152},        {"F0", 424},      {"F1", 292},      {"G0", 436},
        {"G1", 172},      {"H0", 232},      {"H1", 352},
    };
    // Each count is checked twice, against the number written here and against a recount of the
    // table. FpgaCcd11, for example, has 136 open pairs of 169, which leaves 33 known. Filling in
    // a pair changes the table, its missing field and this row.
    for (const auto& [name, count] : open) {
        const auto& t = Table(name);
        EXPECT_EQ(t.missing, count) << name;
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < t.table.count; ++i) n += CcdPairUnknown(t.table.pairs[i]) ? 1 : 0;
        EXPECT_EQ(n, t.missing) << name;
    }
}

// ---------------------------------------------------------------------------------------
// The loads over the simulated camera

class CcdTimingLoad : public ::testing::Test {
protected:
    // Builds a lone simulated camera with a transport opened on it. The failure hook has to be in
    // the profile before Plug, and the camera has to be plugged before Open. The log is cleared
    // last, so that the traffic of opening does not count as part of a load.
    void SetUp() override
    {
        SimBus::Instance().Clear();
        auto profile = usbdev::ReferenceSimProfile(0x1146);
        // The FPGA-CCD bridge takes its control-register writes unscrambled.
        profile.request13Masked = false;
        profile.firstRequest = [this](SimCamera&, bool in, std::uint8_t request, std::uint16_t, std::uint16_t,
                                      std::uint8_t*, std::uint16_t, std::uint32_t*) -> std::optional<std::uint32_t> {
            // Only outgoing request 8, the timing write, is counted, and only while a failure is
            // armed. The condition stops at the first false part, so writes made before arming
            // leave the counter alone. Just the write whose number matches fails; for any other
            // request the hook gives no answer of its own.
            if (!in && request == 8 && failTimingWrite_ != 0 && ++timingWrites_ == failTimingWrite_)
                return usbdev::kErrIoDevice;
            return std::nullopt;
        };
        cam = SimBus::Instance().Plug(profile);
        cam->SetPacing(false);
        t = std::make_unique<CEzusb>(1024, 2, nullptr, "0-1146", 4, 0);
        ASSERT_TRUE(t->Open(true));
        // The tests start at speed 1, where the pixel-clock register gets 0. Those that compare
        // speeds set the index themselves before each load.
        t->CcdWalker().speedIndex = 1;
        cam->ClearLog();
    }
    void TearDown() override
    {
        // The transport goes first, while the camera it has open is still on the bus.
        t.reset();
        SimBus::Instance().Clear();
    }
    // The n-th timing write (from 1) fails from now on.
    void FailTimingWrite(int n)
    {
        // The counter and its target change together under the camera's lock. Counting restarts at
        // each call, so the number refers to writes made after it; 0 would arm nothing.
        cam->WithLock([&] {
            timingWrites_ = 0;
            failTimingWrite_ = n;
        });
    }
    // Every register write in order: "Tr=v" for a timing register, "Cr=v" for a control register.
    std::vector<std::string> Writes()
    {
        // A write the camera refuses does not appear here, although cam->Requests() still holds
        // it. Tests of failing writes use that difference: this list shows what took effect, the
        // requests show what was sent.
        std::vector<std::string> out;
        for (const auto& e : cam->Log()) {
            if (e.kind != SimLogEntry::Write) continue;
            if (e.space == SimSpace::CcdRegister)
                out.push_back("T" + std::to_string(e.reg) + "=" + std::to_string(e.regValue));
            else if (e.space == SimSpace::Fpga)
                out.push_back("C" + std::to_string(e.reg) + "=" + std::to_string(e.regValue));
        }
        return out;
    }
    std::vector<std::uint32_t> TimingValues(std::uint32_t reg)
    {
        // Values are kept in sending order with repeats, so comparing against a list of one
        // element also proves that the register was written exactly once.
        std::vector<std::uint32_t> out;
        for (const auto& e : cam->Writes(SimSpace::CcdRegister))
            if (e.reg == reg) out.push_back(e.regValue);
        return out;
    }
    // Request-8 writes by form: {5-byte, 2-word}.
    std::pair<int, int> Forms()
    {
        int five = 0, two = 0;
        // A request with five data bytes counts as the 5-byte form and any other size as 2-word.
        // The increment applies to whichever counter the condition picks. Failed requests are
        // counted as well.
        for (const auto& r : cam->Requests())
            if (r.request == 8) (r.data.size() == 5 ? five : two)++;
        return {five, two};
    }
    // What one load sends, from a cleared log.
    std::vector<std::string> WritesOf(const std::function<bool()>& load)
    {
        // The log is cleared before the load and left in place after it. Forms, TimingValues and
        // Writes can therefore be called next and describe this load alone, which is why many
        // tests ignore the returned list.
        cam->ClearLog();
        EXPECT_TRUE(load());
        return Writes();
    }

    // Time is virtual, so a table's pauses cost no real waiting but still move GetTickCount
    // forward, and a test can measure them.
    win::ScopedVirtualClock clock;
    std::shared_ptr<SimCamera> cam;
    std::unique_ptr<CEzusb> t;
    // 0 means that no failure is armed.
    int failTimingWrite_ = 0;
    int timingWrites_ = 0;
};

// The model flag chooses the write form for series A to D. The test runs the same eight loaders
// with the flag clear and then set, and checks that the two forms do not mix within a load.
TEST_F(CcdTimingLoad, SeriesAToDWithTheFlagClearSendOnlyTwoWordWrites)
{
    using Loader = bool (*)(CEzusb&);
    // D0 takes exposure and gain arguments as well, so a captureless lambda brings it to the
    // common signature. Its true asks for the table's own values, which keeps the three zeros out
    // of the registers.
    const std::pair<const char*, Loader> loaders[] = {
        {"A0", ccd::LoadCcdTimingA0}, {"A1", ccd::LoadCcdTimingA1},
        {"B0", ccd::LoadCcdTimingB0}, {"B1", ccd::LoadCcdTimingB1},
        {"C0", ccd::LoadCcdTimingC0}, {"C1", ccd::LoadCcdTimingC1},
        {"D1", ccd::LoadCcdTimingD1}, {"D0", [](CEzusb& x) { return ccd::LoadCcdTimingD0(x, true, 0, 0, 0); }}};
    t->Commands().modelFlagByte_ = 0;
    for (const auto& [name, load] : loaders) {
        const auto w = WritesOf([&] { return load(*t); });
        EXPECT_EQ(Forms().first, 0) << name;
        EXPECT_GT(Forms().second, 0) << name;
        // The next check reads the first four writes, so a shorter list has to end the test here.
        ASSERT_GE(w.size(), 4u) << name;
        EXPECT_EQ(std::vector<std::string>(w.begin(), w.begin() + 4),
                  (std::vector<std::string>{"T127=0", "T16=1", "T0=4", "T127=1"}))
            << name;
        EXPECT_EQ(w.back(), "T21=1") << name;
    }
    // With the flag set the same loaders take the 5-byte tables.
    t->Commands().modelFlagByte_ = 1;
    for (const auto& [name, load] : loaders) {
        WritesOf([&] { return load(*t); });
        EXPECT_EQ(Forms().second, 0) << name;
    }
}

// The walk replaces the stored value of the pixel-clock entry by one derived from the speed. The
// test runs each kind of entry at both speeds: a plain 48, the code 0xFF30 and the code 0x3030. It
// also covers the models with a rule of their own.
TEST_F(CcdTimingLoad, PixelClockFollowsTheSpeedWhateverTheTableHolds)
{
    for (std::uint32_t speed : {1u, 0u}) {
        t->CcdWalker().speedIndex = speed;
        // The register runs opposite to the index: speed 1 writes 0 and speed 0 writes 1.
        const std::uint32_t expected = speed == 1 ? 0 : 1;
        t->Commands().modelFlagByte_ = 1;
        WritesOf([&] { return ccd::LoadCcdTimingA0(*t); });
        EXPECT_EQ(TimingValues(48), std::vector<std::uint32_t>{expected}) << "5-byte, speed " << speed;
        t->Commands().modelFlagByte_ = 0;
        WritesOf([&] { return ccd::LoadCcdTimingB0(*t); });
        EXPECT_EQ(TimingValues(48), std::vector<std::uint32_t>{expected}) << "0xFF30, speed " << speed;
        // FpgaCcd11: the page-1 pair (48, 0x30C005) goes out as stored, its 0x3030 entry by the speed.
        WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(11)); });
        EXPECT_EQ(TimingValues(48), (std::vector<std::uint32_t>{0x30C005, expected})) << "speed " << speed;
        // The family's two-level models select the clock by speed; 03 keeps its stored 0 and
        // FpgaCcd10 selects the fast clock at level 3 only.
        WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(1)); });
        EXPECT_EQ(TimingValues(48), std::vector<std::uint32_t>{expected});
        // These are FpgaCcd03's start values. They match its stored pairs: (25 << 13) + 205 is the
        // 0x320CD of register 34.
        ccd::LineFields f03{205, 845, 25, 505, 116};
        WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(3), &f03, false); });
        EXPECT_EQ(TimingValues(48), std::vector<std::uint32_t>{0});
    }
    ccd::LineFields f10{474, 1834, 30, 1054, 392};
    for (std::uint32_t level : {3u, 2u}) {
        t->CcdWalker().speedIndex = level;
        WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(10), &f10, false); });
        // For this model level 2 already selects the slow clock, so a plain test for a nonzero
        // speed would be wrong here.
        EXPECT_EQ(TimingValues(48), std::vector<std::uint32_t>{level == 3 ? 0u : 1u}) << level;
    }
}

TEST_F(CcdTimingLoad, FamilyLoadWritesEveryPairThenTheControlRegisters)
{
    // FpgaCcd01: every pair as stored (368 less the pauses), in the 5-byte form with the flag
    // clear, between control 8 := 0 and the run mode.
    t->Commands().modelFlagByte_ = 0;
    const auto w = WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(1)); });
    EXPECT_EQ(Forms(), std::make_pair(368 - 3, 0));
    EXPECT_EQ(t->CcdWalker().Skipped(), 0u);
    // In order: control 8 := 0, the 365 pairs, control registers 0 to 7, control 9 set and
    // cleared, and the run mode, 377 writes in all.
    ASSERT_EQ(w.size(), 1u + 365u + 8u + 2u + 1u);
    EXPECT_EQ(w.front(), "C8=0");
    // The last eleven writes are the eight window values, the two writes of control 9 and the run
    // mode. The window fits a 640 x 480 picture: 845 - 205 = 640 and 505 - 25 = 480.
    EXPECT_EQ(std::vector<std::string>(w.end() - 11, w.end()),
              (std::vector<std::string>{"C0=505", "C1=0", "C2=205", "C3=845", "C4=25", "C5=505", "C6=205", "C7=845",
                                        "C9=1", "C9=0", "C8=1"}));
    // Register 84 twice and 1284 never on the 748-pixel models.
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(5)); });
    EXPECT_EQ(TimingValues(84), (std::vector<std::uint32_t>{0x780003, 0x3FFFFFF}));
    EXPECT_TRUE(TimingValues(1284).empty());
}

// These models take line fields with the load and compute the affected entries during the walk
// instead of sending the stored values. The checks cover the computed timing registers, the
// control registers built from the same fields, and a later load that must not see the earlier
// numbers.
TEST_F(CcdTimingLoad, FourLevelLoadsComputeTheirEntriesFromTheLineFields)
{
    // FpgaCcd03 at level 3 with 12-bit transfers: lineLength 1445.
    ccd::LineFields f{805, 1445, 25, 505, 716};
    const auto w = WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(3), &f, true); });
    // The five line blocks start 20 registers apart and share one value: (1445 << 13) + 3 =
    // 11837443.
    for (std::uint32_t reg : {1224u, 1244u, 1264u, 1284u, 1304u})
        EXPECT_EQ(TimingValues(reg), std::vector<std::uint32_t>{(1445u << 13) + 3}) << reg;
    EXPECT_EQ(TimingValues(1234), std::vector<std::uint32_t>{(716u << 13) + 44});
    EXPECT_EQ(TimingValues(1331), std::vector<std::uint32_t>{(505u << 13) + 4095});
    // 0x3FFE000 is 8191 << 13, so the upper part stays full and only the lower part follows the
    // line length.
    EXPECT_EQ(TimingValues(1332), std::vector<std::uint32_t>{0x3FFE000u + 1445});
    EXPECT_EQ(TimingValues(34), std::vector<std::uint32_t>{(25u << 13) + 805});
    // The tail is twelve writes here rather than eleven: with the last argument true, control 12
    // := 1 goes out just before the run mode.
    EXPECT_EQ(std::vector<std::string>(w.end() - 12, w.end()),
              (std::vector<std::string>{"C0=505", "C1=0", "C2=805", "C3=1445", "C4=25", "C5=505", "C6=805", "C7=1445",
                                        "C9=1", "C9=0", "C12=1", "C8=1"}));
    // The table itself is untouched: a load with the start values sends the stored pairs.
    ccd::LineFields start{205, 845, 25, 505, 116};
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(4), &start, false); });
    // The formula gives the stored number for the start values: (845 << 13) + 3 = 0x69A003.
    EXPECT_EQ(TimingValues(1224), std::vector<std::uint32_t>{0x69A003});
    // FpgaCcd09's fourth block base is register 84; at 12-bit level 3 lineLength is 1660.
    ccd::LineFields f09{912, 1660, 26, 314, 834};
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(9), &f09, true); });
    // Register 84 appears twice in this table. The first is the block base and is computed; the
    // second, among registers 80 to 89, goes out as stored.
    EXPECT_EQ(TimingValues(84), (std::vector<std::uint32_t>{(1660u << 13) + 3, 0x3FFFFFF}));
    EXPECT_EQ(TimingValues(1343), std::vector<std::uint32_t>{314u << 13});
}

// The arguments after the flag are whole periods, lines and the gain code. With the flag false
// they replace table entries in the middle of the walk; with it true the table's own values go
// out. The two write forms put them into different registers.
TEST_F(CcdTimingLoad, D0PutsTheExposureAndGainIntoTheWalk)
{
    t->Commands().modelFlagByte_ = 1;
    cam->ClearLog();
    ASSERT_TRUE(ccd::LoadCcdTimingD0(*t, false, 3, 1500, 410));
    // Register 100 is written twice: first the table's 0x64000, which is 100 << 12, then the 1500
    // lines as 1500 << 12 = 6144000.
    EXPECT_EQ(TimingValues(100), (std::vector<std::uint32_t>{0x64000, 1500u << 12}));
    // In the 5-byte form the period count goes out with 4096, or 1 << 12, added, so 3 becomes
    // 4099.
    EXPECT_EQ(TimingValues(99), std::vector<std::uint32_t>{3 + 4096});
    EXPECT_EQ(TimingValues(5), std::vector<std::uint32_t>{410});
    const auto w = Writes();
    // Gives the position of a write in the list. A text that is missing gives the list's length,
    // so the value checks above are what prove that these writes exist. The numbers are decimal:
    // 0x64000 reads 409600.
    const auto at = [&](const std::string& s) { return std::find(w.begin(), w.end(), s) - w.begin(); };
    EXPECT_LT(at("T100=409600"), at("T99=4099"));
    EXPECT_LT(at("T99=4099"), at("T100=" + std::to_string(1500u << 12)));
    // With the table's values: 99 := 0 and 5 := 0xF.
    WritesOf([&] { return ccd::LoadCcdTimingD0(*t, true, 3, 1500, 410); });
    EXPECT_EQ(TimingValues(99), std::vector<std::uint32_t>{0});
    EXPECT_EQ(TimingValues(5), std::vector<std::uint32_t>{0xF});
    EXPECT_EQ(TimingValues(100), std::vector<std::uint32_t>{0x64000});
    // 2-word: 1 := gain code, 98 := whole periods, 99 := lines << 12.
    t->Commands().modelFlagByte_ = 0;
    WritesOf([&] { return ccd::LoadCcdTimingD0(*t, false, 7, 20, 300); });
    EXPECT_EQ(TimingValues(1), std::vector<std::uint32_t>{300});
    EXPECT_EQ(TimingValues(98), std::vector<std::uint32_t>{7});
    // Here register 99 carries the lines, 20 << 12 = 81920, while in the 5-byte form it carries
    // the periods.
    EXPECT_EQ(TimingValues(99), std::vector<std::uint32_t>{20u << 12});
}

TEST_F(CcdTimingLoad, AFailedRegister99WriteEndsD0AndRegister100KeepsTheTableValue)
{
    t->Commands().modelFlagByte_ = 1;
    // Writes of D0's 5-byte walk: (16, 1), (100, 0x64000), then the 99 of the 0xFF63 entry.
    FailTimingWrite(3);
    cam->ClearLog();
    EXPECT_FALSE(ccd::LoadCcdTimingD0(*t, false, 3, 1500, 410));
    // The walk stopped between the two writes of register 100, so the camera still holds the
    // table's 0x64000 and not the requested exposure.
    EXPECT_EQ(cam->CcdRegister(100), 0x64000u);
    // The refused write is one of the three, because Forms counts requests and not their success.
    EXPECT_EQ(Forms().first, 3) << "nothing is sent after the failed write";
}

// A failed timing write must end the load at once. Otherwise the start sequence and the run mode
// would set the camera going on a table that is only partly written.
TEST_F(CcdTimingLoad, AFailedThirdWriteStopsTheLoadBeforeTheStartSequence)
{
    FailTimingWrite(3);
    const auto before = Writes();
    EXPECT_FALSE(ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(2)));
    EXPECT_EQ(Forms().first, 3);
    EXPECT_TRUE(TimingValues(22).empty()) << "no start sequence";
    const auto w = Writes();
    // Control 8 := 0 comes before the table, so after a failure it is the one control write made
    // and the run mode is not written again.
    EXPECT_EQ(w.front(), "C8=0");
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& s) { return s[0] == 'C'; }), 1)
        << "no control registers after a failed table";
    // Form C and series E-I the same.
    cam->ClearLog();
    // Arming restarts the count, so this is the first timing write of the E0 load and not the
    // fourth of the test.
    FailTimingWrite(1);
    EXPECT_FALSE(ccd::LoadCcdTimingE0(*t));
    EXPECT_EQ(Writes(), std::vector<std::string>{"C8=0"});
}

TEST_F(CcdTimingLoad, SecondRevisionLoadersFrameTheirTableWithTheControlRegisters)
{
    using Loader = bool (*)(CEzusb&);
    struct Case {
        const char* name;
        Loader load;
        std::vector<std::string> tail;
    };
    // The tail holds control registers 0 to 7. In each row register 5 repeats register 0, and 6
    // and 7 repeat 2 and 3, except in G1, where register 7 is 3320 while register 3 is 3672. That
    // value cannot be derived from the others.
    const Case cases[] = {
        {"E0", ccd::LoadCcdTimingE0, {"C0=818", "C1=0", "C2=260", "C3=2308", "C4=50", "C5=818", "C6=260", "C7=2308"}},
        {"E1", ccd::LoadCcdTimingE1, {"C0=252", "C1=0", "C2=252", "C3=2300", "C4=12", "C5=252", "C6=252", "C7=2300"}},
        {"F0", ccd::LoadCcdTimingF0, {"C0=1040", "C1=0", "C2=366", "C3=2926", "C4=80", "C5=1040", "C6=366", "C7=2926"}},
        {"F1", ccd::LoadCcdTimingF1, {"C0=1023", "C1=0", "C2=366", "C3=2926", "C4=63", "C5=1023", "C6=366", "C7=2926"}},
        {"G0", ccd::LoadCcdTimingG0, {"C0=729", "C1=0", "C2=480", "C3=3072", "C4=81", "C5=729", "C6=480", "C7=3072"}},
        {"G1", ccd::LoadCcdTimingG1, {"C0=219", "C1=0", "C2=1080", "C3=3672", "C4=9", "C5=219", "C6=1080", "C7=3320"}},
        {"H0", ccd::LoadCcdTimingH0, {"C0=2060", "C1=0", "C2=812", "C3=3260", "C4=20", "C5=2060", "C6=812", "C7=3260"}},
        {"H1",
         ccd::LoadCcdTimingH1,
         {"C0=1066", "C1=0", "C2=812", "C3=3260", "C4=191", "C5=1066", "C6=812", "C7=3260"}},
    };
    // The closing write of control 8 differs by loader: 2 for E0 and F0, 3 for G0 and 1 for the
    // others.
    const std::map<std::string, std::string> runMode = {{"E0", "C8=2"}, {"E1", "C8=1"}, {"F0", "C8=2"}, {"F1", "C8=1"},
                                                        {"G0", "C8=3"}, {"G1", "C8=1"}, {"H0", "C8=1"}, {"H1", "C8=1"}};
    t->Commands().modelFlagByte_ = 0; // the second revision writes 5-byte whatever the flag says
    for (const auto& c : cases) {
        const auto w = WritesOf([&] { return c.load(*t); });
        EXPECT_EQ(Forms().second, 0) << c.name;
        // The checks below reach back twelve writes from the end, so a shorter list has to stop
        // the test.
        ASSERT_GE(w.size(), 12u) << c.name;
        EXPECT_EQ(w.front(), "C8=0") << c.name;
        EXPECT_EQ(std::vector<std::string>(w.end() - 11, w.end() - 3), c.tail) << c.name;
        EXPECT_EQ(std::vector<std::string>(w.end() - 3, w.end()),
                  (std::vector<std::string>{"C9=1", "C9=0", runMode.at(c.name)}))
            << c.name;
        // The twelfth write from the end is the table's last one, register 17 := 1. The control
        // registers follow it directly.
        EXPECT_EQ(w[w.size() - 12], "T17=1") << c.name;
    }
    // H0 and I0 send the same pairs.
    EXPECT_EQ(WritesOf([&] { return ccd::LoadCcdTimingH0(*t); }), WritesOf([&] { return ccd::LoadCcdTimingI0(*t); }));
    // I0 and I1 have loaders and tables of their own, so comparing the writes shows that the
    // control registers agree as well as the pairs.
    EXPECT_EQ(WritesOf([&] { return ccd::LoadCcdTimingH1(*t); }), WritesOf([&] { return ccd::LoadCcdTimingI1(*t); }));
}

// Control writes and timing writes fail differently: a bad status on request 13 does not end the
// load, whereas a failed request 8 does. The load must still return true and send the rest.
TEST_F(CcdTimingLoad, ControlWritesWithABadStatusAreTracedAndTheLoadGoesOn)
{
    cam->BadStatus(13, true);
    const DWORD t0 = GetTickCount();
    const auto w = WritesOf([&] { return ccd::LoadCcdTimingG1(*t); });
    // G1 pauses 16, 30 and 48 ms, and the latch on control 9 adds 10, which makes 104 ms. The
    // exact figure holds because the clock is virtual.
    EXPECT_EQ(GetTickCount() - t0, 16u + 30u + 48u + 10u) << "the table's pauses and the latch";
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const std::string& s) { return s[0] == 'C'; }), 0)
        << "the camera took no control write";
    int controls = 0;
    for (const auto& r : cam->Requests()) controls += r.request == 13;
    // Twelve requests: the opening 8 := 0, registers 0 to 7, the set and clear of register 9, and
    // the run mode.
    EXPECT_EQ(controls, 1 + 8 + 2 + 1) << "every control request is still sent";
    // With G1's 172 open pairs this is 185 - 3 - 172 + 1 = 11. The one added back is the
    // pixel-clock entry, which is open in the table but is given its value by the speed rule.
    EXPECT_EQ(Forms().first, static_cast<int>(185 - 3 - kCcdTimingG1.missing + 1))
        << "the known pairs and the pixel-clock entry after the failed 8 := 0";
}

TEST_F(CcdTimingLoad, InterlacedMembersLoadS1AndFpgaCcd15ItsSixValuesAndControl4)
{
    const auto w12 = WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(12)); });
    EXPECT_EQ(WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(13)); }), w12);
    EXPECT_EQ(WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(14)); }), w12);
    EXPECT_EQ(WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(5)); }), w12)
        << "S1 is FpgaCcd05's table with the same control values";
    const auto w15 = WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(15)); });
    // The lists are compared index by index below, so they must have the same length.
    ASSERT_EQ(w15.size(), w12.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < w12.size(); ++i)
        if (w12[i] != w15[i]) changed.push_back(w15[i]);
    // 213204 is (26 << 13) + 212, and its upper part, 26, is the value that control register 4
    // receives. A change to one of the two needs the other as well.
    EXPECT_EQ(changed, (std::vector<std::string>{"T1234=1097771", "T1254=1097771", "T1274=1097771", "T1294=1097771",
                                                 "T1314=1097771", "T34=213204", "C4=26"}));
}

// These models come in two revisions and choose their table by the model flag on each load. The
// same transport is switched from one form to the other, so nothing may be kept from the load
// before.
TEST_F(CcdTimingLoad, RevisionFormsPickTheirTable)
{
    for (int model : {18, 21, 27, 30, 32}) {
        const auto* m = ccd::FindCcdMemberTiming(model);
        // The lookup can give null for a number it does not have, and the loads below dereference
        // the result.
        ASSERT_NE(m, nullptr);
        t->Commands().modelFlagByte_ = 1;
        WritesOf([&] { return ccd::LoadMemberTiming(*t, *m); });
        EXPECT_EQ(Forms().second, 0) << model;
        EXPECT_GT(Forms().first, 0) << model;
        t->Commands().modelFlagByte_ = 0;
        WritesOf([&] { return ccd::LoadMemberTiming(*t, *m); });
        EXPECT_EQ(Forms().first, 0) << model;
        EXPECT_EQ(Writes().front(), "T127=0") << model;
    }
}

TEST_F(CcdTimingLoad, Register54And55Rules)
{
    struct Case {
        int model;
        std::uint8_t flag;
        std::uint32_t reg, atFast, atSlow;
    };
    // Each row gives the model, the flag, the register and its value at speed 1 and speed 0. The
    // flag decides which register is ruled: 54 in the 2-word form, 55 in the 5-byte form. Models
    // 26 and 29 send 32 at both speeds.
    const Case cases[] = {{26, 0, 54, 32, 32}, {29, 0, 54, 32, 32}, {27, 0, 54, 40, 32}, {30, 0, 54, 40, 32},
                          {27, 1, 55, 42, 34}, {28, 1, 55, 42, 34}, {31, 1, 55, 42, 34}, {20, 0, 54, 35, 32},
                          {22, 0, 54, 35, 32}, {21, 0, 54, 40, 32}, {21, 1, 55, 42, 34}, {23, 0, 54, 40, 32}};
    for (const auto& c : cases) {
        t->Commands().modelFlagByte_ = c.flag;
        for (std::uint32_t speed : {1u, 0u}) {
            t->CcdWalker().speedIndex = speed;
            WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(c.model)); });
            // The one-element list also proves that the rule replaces the table's entry rather
            // than adding a second write.
            EXPECT_EQ(TimingValues(c.reg), std::vector<std::uint32_t>{speed == 1 ? c.atFast : c.atSlow})
                << "FpgaCcd" << c.model << " speed " << speed;
        }
    }
    // FpgaCcd16 writes W2's register 54 from the table, whose value is not known: not sent.
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(16)); });
    EXPECT_TRUE(TimingValues(54).empty());
    // The family writes register 55 as stored.
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(1)); });
    EXPECT_EQ(TimingValues(55), std::vector<std::uint32_t>{42});
    // C0 and D's 5-byte walks: 40 or 36 at speed 1, else 32.
    t->Commands().modelFlagByte_ = 1;
    t->CcdWalker().speedIndex = 0;
    WritesOf([&] { return ccd::LoadCcdTimingC0(*t); });
    // C0x stores 40 for this register, so the 32 sent here comes from the speed rule and not from
    // the table.
    EXPECT_EQ(TimingValues(55), std::vector<std::uint32_t>{32});
    t->CcdWalker().speedIndex = 1;
    WritesOf([&] { return ccd::LoadCcdTimingD1(*t); });
    EXPECT_EQ(TimingValues(55), std::vector<std::uint32_t>{36});
}

// Loads with the flag clear, so the 2-word tables are used. Models 26 and 29 must send identical
// writes, while 27 and 30 show the different values of W3 and W3b in registers 49 and 101.
TEST_F(CcdTimingLoad, SharedTablesSendTheSamePairsAndW3bItsOwnValues)
{
    t->Commands().modelFlagByte_ = 0;
    EXPECT_EQ(WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(26)); }),
              WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(29)); }));
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(30)); });
    EXPECT_EQ(TimingValues(49), std::vector<std::uint32_t>{0xD01});
    EXPECT_EQ(TimingValues(101), std::vector<std::uint32_t>{1294588});
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(27)); });
    EXPECT_EQ(TimingValues(101), std::vector<std::uint32_t>{884888});
}

TEST_F(CcdTimingLoad, UnknownPairsAreNeverSentAndCounted)
{
    // W2 on FpgaCcd16: 80 open pairs, none of them written by a rule there (register 54 has
    // no rule on this model, and the pixel-clock entry's rule writes it).
    t->Commands().modelFlagByte_ = 0;
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(16)); });
    // A rule that supplies a value takes its pair out of the skipped count. Of W2's 80 open pairs
    // the pixel-clock entry is written by such a rule, which leaves 79.
    EXPECT_EQ(t->CcdWalker().Skipped(), 80u - 1u);
    // 112 pairs less 3 pauses and 79 skipped ones leave 30 writes.
    EXPECT_EQ(Forms().second, 112 - 3 - 79) << "known pairs less the pauses, plus the pixel-clock entry";
    // On FpgaCcd20 the register-54 rule writes the open pair too.
    WritesOf([&] { return ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(20)); });
    EXPECT_EQ(t->CcdWalker().Skipped(), 80u - 2u);
    // An unknown pair is never sent: every timing write names a register its table gives.
    t->Commands().modelFlagByte_ = 1;
    WritesOf([&] { return ccd::LoadCcdTimingA0(*t); });
    // Skipped equals the table's whole open count here, so no rule fills an open pair of A0x. The
    // writes come to 440 - 4 - 413 = 23.
    EXPECT_EQ(t->CcdWalker().Skipped(), kCcdTimingA0x.missing);
    EXPECT_EQ(Forms().first, static_cast<int>(440 - 4 - kCcdTimingA0x.missing));
}

// The walker's own load functions use whatever table set its pointer names, while LoadCcdTimingD0
// brings its own. Both run on one transport here, so D0's pair 225 shows which table was walked.
TEST_F(CcdTimingLoad, CoreLoadersWalkTheCoreTables)
{
    t->CcdWalker().tables = &kCcdCoreTables;
    t->Commands().modelFlagByte_ = 1;
    WritesOf([&] { return t->CcdWalker().LoadRegisterTable(true, 0, 0, 0); });
    EXPECT_EQ(TimingValues(4), std::vector<std::uint32_t>{0}) << "pair 225 of the core's table";
    EXPECT_EQ(TimingValues(55), std::vector<std::uint32_t>{36});
    WritesOf([&] { return ccd::LoadCcdTimingD0(*t, true, 0, 0, 0); });
    // The walker still points at the core's tables, yet D0 sends 1: its loader does not depend on
    // that pointer.
    EXPECT_EQ(TimingValues(4), std::vector<std::uint32_t>{1});
    const auto core = WritesOf([&] { return t->CcdWalker().LoadRegisterTable(false, 2, 30, 400); });
    const auto d0 = WritesOf([&] { return ccd::LoadCcdTimingD0(*t, false, 2, 30, 400); });
    // Equal length is needed for the comparison by index that follows.
    ASSERT_EQ(core.size(), d0.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < core.size(); ++i)
        if (core[i] != d0[i]) changed.push_back(core[i]);
    EXPECT_EQ(changed, std::vector<std::string>{"T4=0"}) << "D0's and the core's tables differ only in pair 225";
    t->Commands().modelFlagByte_ = 0;
    WritesOf([&] { return t->CcdWalker().LoadRegisterTableB(); });
    EXPECT_EQ(Writes().front(), "T127=0");
}

// Walks a small hand-made table so that the rule can be seen by itself. Register 127 switches the
// page: the plain 48 on page 1 has to keep its value, and only the coded entry on page 0 is
// replaced.
TEST_F(CcdTimingLoad, OnlyTheCodedPixelClockEntryFollowsTheSpeed)
{
    // A 2-word table of the first revision: page 1 has a register 48 of its own.
    const CcdRegisterPair pairs[] = {{127, 1}, {48, 0x123456}, {127, 0}, {0xFF30, 7}};
    CcdWalkRules rules;
    rules.form = CcdWriteForm::TwoWord;
    // Names the one code that the speed rule acts on. With 0xFF30 set, a plain register 48 is sent
    // like any other pair.
    rules.clockCode = 0xFF30;
    for (std::uint32_t speed : {1u, 0u}) {
        t->CcdWalker().speedIndex = speed;
        WritesOf([&] { return t->CcdWalker().Walk({pairs, 4}, rules); });
        // The stored 7 of the coded entry is not sent at either speed; 0 or 1 goes out in its
        // place.
        EXPECT_EQ(TimingValues(48), (std::vector<std::uint32_t>{0x123456, speed == 1 ? 0u : 1u})) << speed;
    }
}

TEST_F(CcdTimingLoad, SkippedPairsAreTracedUnderTheDetailBit)
{
    // Runs one load with the trace switched on and returns what went to standard error. The output
    // is switched off again afterwards, so that later tests do not print.
    auto load = [&] {
        win::SetTraceOutput(true);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ccd::LoadMemberTiming(*t, *ccd::FindCcdMemberTiming(16)));
        std::string out = testing::internal::GetCapturedStderr();
        win::SetTraceOutput(false);
        return out;
    };
    t->Commands().modelFlagByte_ = 0;
    // The first argument holds the bits to set and the second the bits to clear.
    DllputPrivateFlag(0x200, 0);
    const std::string on = load();
    // Cleared before the first check, so the second load runs without the bit and the flag does
    // not stay set for other tests.
    DllputPrivateFlag(0, 0x200);
    EXPECT_NE(on.find("79 unknown pairs not sent"), std::string::npos) << on;
    // The load skips the same pairs without the bit; only the message about them is missing.
    EXPECT_EQ(load().find("unknown pairs"), std::string::npos);
}
