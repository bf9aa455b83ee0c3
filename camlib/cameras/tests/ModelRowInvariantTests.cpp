// Invariants over every registered row. Each failure names the row (its slot and PID).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "models/ModelTable.h"
#include "zarvix_model_rules.h"

namespace {

// Written out instead of taken from the table, so adding or dropping a row fails the tests until
// the counts here are updated. It equals 276 models plus 165 second rows.
constexpr std::size_t kRowCount = 441;
constexpr const char kUsb2Suffix[] = "(USB2.0)";

// The CCD models, by the PID of their first row.
const std::set<std::uint16_t> kCcdModels = {
    0x1012, 0x1015, 0x1016, 0x101A, 0x101B, 0x101C, 0x101D, 0x1021, 0x1022, 0x1039, 0x103A, 0x1082, 0x1083, 0x1085,
    0x1089, 0x108C, 0x1090, 0x11D4, 0x2106, 0x4004, 0x400A, 0x4020, 0x7140, 0x7141, 0x8031, 0x8044, 0x8045, 0x8046,
    0x8047, 0x804A, 0x804B, 0x804C, 0x804D, 0x805A, 0x8080, 0x8140, 0x8141, 0x8142, 0x8146, 0x8148, 0x8149, 0x814D,
    0x814E, 0x814F, 0x8200, 0x8206, 0x8306, 0x8307, 0x8309, 0x830A, 0x8311, 0x8316, 0x8500, 0x8506, 0x8510, 0x8516,
    0x8520, 0x8526, 0x8527, 0x8825, 0x8826, 0x9141, 0x9142, 0x9143, 0x9146, 0x9520};

bool HasBit(ModelFlags f, int bit) { return (f >> bit) & 1u; }

std::string RowName(std::size_t slot)
{
    char text[48];
    std::snprintf(text, sizeof text, "slot %zu (PID 0x%04X)", slot, LibraryModelTable().slots[slot].pid[0]);
    return text;
}

// One model: its first row's slot and, where it has one, its USB2.0 row's slot.
struct ModelRows {
    std::size_t first;
    std::size_t second; // == first for a one-row model
};

// Models keyed by their factory, in slot order of their first rows.
std::vector<ModelRows> Models()
{
    const ModelTable& t = LibraryModelTable();
    std::vector<ModelRows> models;
    // Maps a factory to its index in models, not to a slot. A third row with the same factory
    // would overwrite second, and the adjacency check in TwoRowsOfAModel would then fail.
    std::map<ModelFactory, std::size_t> seen;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        auto [it, added] = seen.emplace(t.slots[i].factory, models.size());
        if (added)
            models.push_back({i, i});
        else
            models[it->second].second = i;
    }
    return models;
}

} // namespace

TEST(ModelRowInvariants, RowAndModelCounts)
{
    const auto models = Models();
    EXPECT_EQ(models.size(), 276u);
    std::size_t twoRow = 0;
    for (const auto& m : models) twoRow += m.second != m.first;
    EXPECT_EQ(twoRow, 165u);
    std::size_t rows = 0;
    // Walks the whole slots array instead of the first 441 entries, so a row registered further on
    // would raise the count.
    for (const auto& slot : LibraryModelTable().slots) rows += slot.record != nullptr;
    EXPECT_EQ(rows, kRowCount);
}

TEST(ModelRowInvariants, PidWordsAreDistinct)
{
    const ModelTable& t = LibraryModelTable();
    std::map<std::uint16_t, std::size_t> owner;
    std::size_t words = 0, multiRows = 0;
    std::set<ModelFactory> multiModels;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        EXPECT_NE(t.slots[i].pid[0], 0) << RowName(i);
        int extra = 0;
        for (std::uint16_t pid : t.slots[i].pid) {
            // A zero word is an unused entry, not a PID; without the skip, the second one met
            // would be reported as a repeat.
            if (!pid) continue;
            ++words;
            // On a repeat emplace leaves the first owner in place, so the message can name both
            // rows.
            auto [it, added] = owner.emplace(pid, i);
            EXPECT_TRUE(added) << RowName(i) << " repeats PID " << std::hex << pid << " of " << RowName(it->second);
        }
        extra = (t.slots[i].pid[1] != 0) + (t.slots[i].pid[2] != 0);
        if (extra) {
            ++multiRows;
            multiModels.insert(t.slots[i].factory);
        }
    }
    // These are 441 first words plus 11 extra ones, one on each of the 11 rows that have any. The
    // rows belong to 7 models, so four models carry an extra word on both rows and three on one.
    EXPECT_EQ(words, 452u);
    EXPECT_EQ(multiRows, 11u);
    EXPECT_EQ(multiModels.size(), 7u);
}

TEST(ModelRowInvariants, ResolutionCounts)
{
    const ModelTable& t = LibraryModelTable();
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const ModelRecord& r = *t.slots[i].record;
        EXPECT_LE(r.stillCount, r.previewCount) << RowName(i);
        EXPECT_LE(r.previewCount, 16u) << RowName(i);
        EXPECT_GE(r.previewCount, 1u) << RowName(i);
        for (std::uint32_t k = 0; k < 16; ++k) {
            const bool used = k < r.previewCount;
            // Entries fill the list from the front without gaps: below previewCount both sides are
            // nonzero, and from there to entry 15 both are zero.
            EXPECT_EQ(r.resolutions[k].width != 0, used) << RowName(i) << " entry " << k;
            EXPECT_EQ(r.resolutions[k].height != 0, used) << RowName(i) << " entry " << k;
        }
    }
    // This row shows two things a reader of the lists has to allow for: stillCount may be 0, and
    // two entries may share a width, so a width alone does not identify an entry.
    const ModelRecord& fc15 = *FindModelByPid(0xFC15)->record;
    EXPECT_EQ(fc15.previewCount, 8u);
    EXPECT_EQ(fc15.stillCount, 0u);
    EXPECT_EQ(fc15.resolutions[2].width, 1100u);
    EXPECT_EQ(fc15.resolutions[3].width, 1100u);
}

TEST(ModelRowInvariants, TwoRowsOfAModel)
{
    const ModelTable& t = LibraryModelTable();
    for (const auto& m : Models()) {
        const ModelRecord& a = *t.slots[m.first].record;
        if (m.second == m.first) {
            // Bits 6 and 8 tell the two rows of a pair apart, so a model with a single row carries
            // neither.
            EXPECT_FALSE(HasBit(a.flags, 6) || HasBit(a.flags, 8)) << RowName(m.first) << " is a one-row model";
            continue;
        }
        const ModelRecord& b = *t.slots[m.second].record;
        EXPECT_EQ(m.second, m.first + 1) << RowName(m.first) << ": rows not adjacent";
        EXPECT_EQ(t.slots[m.first].factory, t.slots[m.second].factory);
        EXPECT_TRUE(HasBit(a.flags, 6) && !HasBit(a.flags, 8)) << RowName(m.first);
        EXPECT_TRUE(HasBit(b.flags, 8) && !HasBit(b.flags, 6)) << RowName(m.second);
        // Bits 6 and 8 are the only flags in which the two rows may differ, so they are masked out
        // and the rest has to match exactly.
        const ModelFlags mask = ~((ModelFlags{1} << 6) | (ModelFlags{1} << 8));
        EXPECT_EQ(a.flags & mask, b.flags & mask) << RowName(m.second);
        // Every field past name and flags is identical.
        EXPECT_EQ(std::memcmp(&a.maxSpeed, &b.maxSpeed, sizeof(ModelRecord) - offsetof(ModelRecord, maxSpeed)), 0)
            << RowName(m.second);
        // A base name has at most 16 characters and the suffix 8, which gives the upper bound of
        // 24 that DisplayNames checks.
        EXPECT_EQ(std::string(b.name), std::string(a.name) + kUsb2Suffix) << RowName(m.second);
    }
}

TEST(ModelRowInvariants, FlagRelations)
{
    const ModelTable& t = LibraryModelTable();
    int ioRows = 0, deepRows = 0, flatRows = 0;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const ModelRecord& r = *t.slots[i].record;
        const ModelFlags f = r.flags;
        EXPECT_EQ(r.maxFanSpeed != 0, HasBit(f, 16)) << RowName(i);
        // Each relation is an implication, written as "not the first bit, or the second".
        // Registration itself adds bit 24 to a row with 25 and bit 26 to a row with 35; the other
        // relations depend on the row data.
        EXPECT_TRUE(!HasBit(f, 17) || HasBit(f, 7)) << RowName(i) << ": 17 without 7";
        EXPECT_TRUE(!HasBit(f, 20) || HasBit(f, 19)) << RowName(i) << ": 20 without 19";
        EXPECT_TRUE(!HasBit(f, 21) || HasBit(f, 19)) << RowName(i) << ": 21 without 19";
        EXPECT_TRUE(!HasBit(f, 25) || HasBit(f, 24)) << RowName(i) << ": 25 without 24";
        EXPECT_TRUE(!HasBit(f, 35) || HasBit(f, 26)) << RowName(i) << ": 35 without 26";
        if (r.ioCount) {
            ++ioRows;
            EXPECT_TRUE(HasBit(f, 19) && HasBit(f, 20)) << RowName(i) << ": I/O controls without bits 19 and 20";
        }
        // With at most one deep bit in a registered row, the precedence between two deep bits,
        // which ModelFlagRuleTests.cpp pins down, does not come into play for the library's own
        // rows.
        const int deep = __builtin_popcountll(f & HighBitDepthFlags);
        EXPECT_LE(deep, 1) << RowName(i);
        deep ? ++deepRows : ++flatRows;
    }
    EXPECT_EQ(ioRows, 4);
    EXPECT_EQ(deepRows, 313);
    EXPECT_EQ(flatRows, 128);
}

TEST(ModelRowInvariants, CcdModelsAndTheRest)
{
    const ModelTable& t = LibraryModelTable();
    std::set<std::uint16_t> ccdSeen;
    for (const auto& m : Models()) {
        const std::uint16_t model = t.slots[m.first].pid[0];
        // For a one-row model both indices are the same and the row is checked twice, which
        // changes no result.
        for (std::size_t i : {m.first, m.second}) {
            const ModelFlags f = t.slots[i].record->flags;
            if (kCcdModels.count(model)) {
                ccdSeen.insert(model);
                EXPECT_EQ(HasBit(f, 1) + HasBit(f, 2), 1) << RowName(i);
                EXPECT_FALSE(HasBit(f, 0) || HasBit(f, 3)) << RowName(i);
                // Bit 36 is required here but is no mark of these models: 142 rows carry it, and
                // only 90 of them belong to this list.
                EXPECT_TRUE(HasBit(f, 36)) << RowName(i);
            } else {
                EXPECT_TRUE(HasBit(f, 0)) << RowName(i);
                EXPECT_FALSE(HasBit(f, 1) || HasBit(f, 2)) << RowName(i);
            }
        }
    }
    // Catches a listed PID that is not the first PID of a model; the walk would not meet it, so
    // the checks above would silently skip it.
    EXPECT_EQ(ccdSeen.size(), kCcdModels.size());
}

TEST(ModelRowInvariants, PixelPitch)
{
    const ModelTable& t = LibraryModelTable();
    int oblong = 0;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const ModelRecord& r = *t.slots[i].record;
        EXPECT_GT(r.pixelSizeX, 0.0f) << RowName(i);
        // The float comparisons are exact: 8.6f matches only a field that holds that very float,
        // not one computed to about the same value.
        if (r.pixelSizeX == r.pixelSizeY) continue;
        ++oblong;
        EXPECT_EQ(r.pixelSizeX, 8.6f) << RowName(i);
        EXPECT_EQ(r.pixelSizeY, 8.3f) << RowName(i);
    }
    EXPECT_EQ(oblong, 9);
}

TEST(ModelRowInvariants, DisplayNames)
{
    const ModelTable& t = LibraryModelTable();
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const std::string name = t.slots[i].record->name;
        EXPECT_TRUE(name.size() >= 7 && name.size() <= 24) << RowName(i) << " '" << name << "'";
        for (char c : name)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" -.()", c))
                << RowName(i) << " '" << name << "'";
    }
    // Names of first rows: 7 to 16 characters; a name is shared only within a group.
    std::map<std::string, std::vector<std::uint16_t>> byName;
    for (const auto& m : Models()) {
        const std::string name = t.slots[m.first].record->name;
        EXPECT_TRUE(name.size() >= 7 && name.size() <= 16) << RowName(m.first) << " '" << name << "'";
        EXPECT_EQ(name.find("(USB2.0)"), std::string::npos) << RowName(m.first);
        // Only the first row's PID is added, so a model with two rows counts once in its group.
        byName[name].push_back(t.slots[m.first].pid[0]);
    }
    std::size_t groups = 0, members = 0;
    for (const auto& [name, pids] : byName)
        if (pids.size() > 1) {
            ++groups;
            members += pids.size();
        }
    // The 42 shared names cover 93 models and the other 276 - 93 = 183 have a name of their own,
    // so a display name cannot serve as a key for a model.
    EXPECT_EQ(groups, 42u);
    EXPECT_EQ(members, 93u);
    // A few groups as the rows list them, and models that must stay apart.
    auto nameOf = [](std::uint16_t pid) { return std::string(FindModelByPid(pid)->record->name); };
    EXPECT_EQ(nameOf(0x11FD), nameOf(0x121A));
    EXPECT_EQ(nameOf(0x111C), nameOf(0x114C));
    EXPECT_EQ(nameOf(0x8031), nameOf(0x8309));
    EXPECT_EQ(nameOf(0xB122), nameOf(0xB133));
    EXPECT_EQ(nameOf(0x11FE), nameOf(0x121B)) << "their USB2.0 rows share the group's name too";
    EXPECT_NE(nameOf(0x1146), nameOf(0x103A));
    EXPECT_NE(nameOf(0x8520), nameOf(0x8527));
}

TEST(ModelRowInvariants, PerBitRowAndModelCounts)
{
    struct Count {
        int bit, rows, models;
    };
    // The figures tie in with the other tests: bits 0, 1 and 2 add up to 351 + 75 + 15 = 441 rows
    // and 210 + 51 + 15 = 276 models, and bits 12 to 15 and 33 to the 313 deep rows (14 + 210 + 88
    // + 0 + 1). A change to a row's flags has to be carried over here.
    const Count counts[] = {
        {0, 351, 210}, {1, 75, 51},   {2, 15, 15},   {3, 235, 139},  {4, 129, 78}, {5, 61, 42},    {6, 165, 165},
        {7, 91, 48},   {8, 165, 165}, {9, 86, 51},   {10, 162, 81},  {11, 0, 0},   {12, 14, 7},    {13, 210, 113},
        {14, 88, 44},  {15, 0, 0},    {16, 136, 68}, {17, 86, 43},   {18, 44, 22}, {19, 214, 117}, {20, 31, 16},
        {21, 68, 38},  {22, 144, 79}, {23, 2, 1},    {24, 349, 184}, {25, 62, 31}, {26, 45, 24},   {27, 0, 0},
        {28, 2, 1},    {29, 0, 0},    {30, 0, 0},    {31, 436, 271}, {32, 4, 4},   {33, 1, 1},     {34, 1, 1},
        {35, 4, 2},    {36, 142, 92},
    };
    const ModelTable& t = LibraryModelTable();
    // Runs through all 64 bits of the word, not just the 37 listed, so a bit without an entry has
    // to be clear in every row.
    for (int bit = 0; bit < 64; ++bit) {
        int rows = 0;
        std::set<ModelFactory> models;
        for (std::size_t i = 0; i < kRowCount; ++i)
            if (HasBit(t.slots[i].record->flags, bit)) {
                ++rows;
                // The rows of a model share their factory, so the size of this set is the number
                // of models.
                models.insert(t.slots[i].factory);
            }
        auto it = std::find_if(std::begin(counts), std::end(counts), [&](const Count& c) { return c.bit == bit; });
        const int wantRows = it == std::end(counts) ? 0 : it->rows;
        const int wantModels = it == std::end(counts) ? 0 : it->models;
        EXPECT_EQ(rows, wantRows) << "bit " << bit;
        EXPECT_EQ(static_cast<int>(models.size()), wantModels) << "bit " << bit;
    }
}
