// The registry as the library loads it: slot layout, derived flag bits, lookups and the
// behaviour of RegisterModel on a table a test supplies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"

namespace {

constexpr std::size_t kRows = 441;

// Throwing turns a missing PID into a failed test with a message, where the callers would
// otherwise dereference a null pointer.
const ModelTableSlot& SlotOf(std::uint16_t pid)
{
    const ModelTableSlot* slot = FindModelByPid(pid);
    if (!slot) throw std::runtime_error("no row for a PID the table must hold");
    return *slot;
}

// A pointer difference, valid only for a slot of the library table and not for one of a table that
// a test has built.
std::size_t IndexOf(const ModelTableSlot& slot) { return static_cast<std::size_t>(&slot - LibraryModelTable().slots); }

// Fields not set here stay as row{} leaves them. With firstOfPair left false, a row that has
// FLAG_USB3 is registered as a second row and loses that flag.
ModelRow SyntheticRow(std::uint16_t pid, ModelFlags flags, bool firstOfPair = false)
{
    ModelRow row{};
    row.name = "Synthetic";
    row.flags = flags;
    row.maxSpeed = 1;
    row.previewCount = 2;
    row.resolutions[0] = {640, 480};
    row.resolutions[1] = {320, 240};
    row.stillCount = 1;
    row.pixelSizeX = row.pixelSizeY = 2.0f;
    row.pid[0] = pid;
    row.firstOfPair = firstOfPair;
    return row;
}

} // namespace

TEST(ModelTable, SlotsHoldTheRowsInOrderAndTheRestStaysZero)
{
    const ModelTable& table = LibraryModelTable();
    // An ASSERT, because the loop below indexes kModelRows up to this count.
    ASSERT_EQ(kModelRowCount, kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        const ModelTableSlot& slot = table.slots[i];
        SCOPED_TRACE(testing::Message() << "slot " << i);
        // The three arrays run in step: slot i points at records[i] and shortRecords[i] of the
        // same table.
        EXPECT_EQ(slot.record, &table.records[i]);
        EXPECT_EQ(slot.shortRecord, &table.shortRecords[i]);
        EXPECT_EQ(slot.pid[0], kModelRows[i].pid[0]);
        EXPECT_EQ(slot.factory, kModelRows[i].factory);
        EXPECT_STREQ(slot.record->name, kModelRows[i].name);
    }
    // The order begins and ends as registration lists it.
    EXPECT_EQ(table.slots[0].pid[0], 0x1146);
    EXPECT_EQ(table.slots[1].pid[0], 0x1147);
    EXPECT_EQ(table.slots[2].pid[0], 0x103A);
    EXPECT_EQ(table.slots[439].pid[0], 0x0A12);
    EXPECT_EQ(table.slots[440].pid[0], 0x0A51);

    static const ModelTableSlot kZeroSlot{};
    static const ModelRecord kZeroRecord{};
    static const ModelRecordShort kZeroShort{};
    // The comparison covers the pointers too, so a free slot has a null record. RowAndModelCounts
    // relies on that when it counts the rows by their record pointer.
    for (std::size_t i = kRows; i < kModelTableCapacity; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        EXPECT_EQ(std::memcmp(&table.slots[i], &kZeroSlot, sizeof kZeroSlot), 0);
        EXPECT_EQ(std::memcmp(&table.records[i], &kZeroRecord, sizeof kZeroRecord), 0);
        EXPECT_EQ(std::memcmp(&table.shortRecords[i], &kZeroShort, sizeof kZeroShort), 0);
    }
}

TEST(ModelTable, DerivedFlagsOfTellingRows)
{
    struct Case {
        std::uint16_t pid;
        ModelFlags record;
        std::uint32_t shortFlags;
    };
    // The rows of a pair differ by one swap, bit 6 (0x40) for bit 8 (0x100): the ending 44E1
    // becomes 45A1. The short record keeps only the low 32 bits, so 0x1300080004 loses bits 32, 33
    // and 36 and becomes 0x00080004.
    const Case cases[] = {
        {0x1146, 0x938C2049, 0x938C2049},   {0x1147, 0x938C2109, 0x938C2109}, {0x103A, 0x10815B44D2, 0x815B44D2},
        {0x104E, 0x10815B4592, 0x815B4592}, {0x11E0, 0x836B44E1, 0x836B44E1}, {0x11E1, 0x836B45A1, 0x836B45A1},
        {0x805A, 0x1300080004, 0x00080004},
    };
    for (const Case& c : cases) {
        const ModelTableSlot& slot = SlotOf(c.pid);
        SCOPED_TRACE(testing::Message() << std::hex << "PID 0x" << c.pid);
        EXPECT_EQ(slot.record->flags, c.record);
        EXPECT_EQ(slot.shortRecord->flags, c.shortFlags);
    }
    EXPECT_EQ(IndexOf(SlotOf(0x1146)), 0u);
    EXPECT_EQ(IndexOf(SlotOf(0x1147)), 1u);
}

TEST(ModelTable, OnlyTheUsb2AndCcdRulesChangeStoredFlags)
{
    int changedByA = 0, changedByD = 0, changedByB = 0, changedByC = 0, changedAtAll = 0;
    for (std::size_t i = 0; i < kModelRowCount; ++i) {
        const ModelRow& row = kModelRows[i];
        const ModelFlags f = row.flags;
        // Each condition counts the rows that its rule would alter and leaves out those whose data
        // already satisfies it.
        if (!row.firstOfPair && (f & FLAG_USB3)) ++changedByA;
        if ((f & FLAG_HW_MODE) && !(f & FLAG_NO_CPU_LATENCY)) ++changedByB;
        if ((f & FLAG_CG3) && !(f & FLAG_CG)) ++changedByC;
        if ((f & (FLAG_CCD_KIND1 | FLAG_CCD_KIND2)) && !(f & FLAG_SENSOR_CLASS)) ++changedByD;
        if (LibraryModelTable().records[i].flags != f) ++changedAtAll;
    }
    EXPECT_EQ(changedByA, 165);
    EXPECT_EQ(changedByD, 90);
    EXPECT_EQ(changedByB, 0);
    EXPECT_EQ(changedByC, 0);
    // This is 165 + 90 - 24, because the second rows of the CCD models are altered by both rules:
    // 90 CCD rows less 66 CCD models leave those 24.
    EXPECT_EQ(changedAtAll, 231);
}

TEST(ModelTable, RegistrationDerivesBitsOnSyntheticRows)
{
    // make_unique value-initialises the table, so it starts with free slots, and keeps its large
    // arrays off the stack. Rows land in the slots in the order of the calls, which the indices
    // below depend on.
    auto table = std::make_unique<ModelTable>();
    RegisterModel(*table, SyntheticRow(0x0101, FLAG_HW_MODE));                     // 25 without 24
    RegisterModel(*table, SyntheticRow(0x0102, FLAG_CG3));                         // 35 without 26
    RegisterModel(*table, SyntheticRow(0x0103, FLAG_USB3 | FLAG_CCD_KIND2));       // second row of a pair
    RegisterModel(*table, SyntheticRow(0x0104, FLAG_USB3 | FLAG_CCD_KIND1, true)); // first row of a pair
    EXPECT_EQ(table->records[0].flags, FLAG_HW_MODE | FLAG_NO_CPU_LATENCY);
    EXPECT_EQ(table->records[1].flags, FLAG_CG3 | FLAG_CG);
    EXPECT_EQ(table->records[2].flags, FLAG_USB2_ROW | FLAG_CCD_KIND2 | FLAG_SENSOR_CLASS);
    EXPECT_EQ(table->records[3].flags, FLAG_USB3 | FLAG_CCD_KIND1 | FLAG_SENSOR_CLASS);
    // The short record takes the low 32 bits after derivation: bit 36 is gone, 24 and 26 stay.
    EXPECT_EQ(table->shortRecords[0].flags, static_cast<std::uint32_t>(FLAG_HW_MODE | FLAG_NO_CPU_LATENCY));
    // Bit 35 lies above the 32-bit cut, so the short record shows FLAG_CG alone while the full
    // record has both bits.
    EXPECT_EQ(table->shortRecords[1].flags, static_cast<std::uint32_t>(FLAG_CG));
    EXPECT_EQ(table->shortRecords[2].flags, static_cast<std::uint32_t>(FLAG_USB2_ROW | FLAG_CCD_KIND2));
    // Entries past the preview count stay zero; the short record copies all 16.
    EXPECT_EQ(table->records[0].resolutions[1].width, 320u);
    EXPECT_EQ(table->records[0].resolutions[2].width, 0u);
    EXPECT_EQ(std::memcmp(table->shortRecords[0].resolutions, table->records[0].resolutions,
                          sizeof table->records[0].resolutions),
              0);
    // Compares pointers, not text: both records refer to the same string, which therefore has to
    // outlive the table.
    EXPECT_EQ(table->shortRecords[0].name, table->records[0].name);
}

TEST(ModelTable, A513thRowChangesNothing)
{
    auto table = std::make_unique<ModelTable>();
    for (std::size_t i = 0; i < kModelTableCapacity; ++i)
        RegisterModel(*table, SyntheticRow(static_cast<std::uint16_t>(0x2000 + i), FLAG_RAW8));
    ASSERT_NE(table->slots[511].record, nullptr);
    EXPECT_EQ(table->slots[511].pid[0], 0x2000 + 511);
    // The slots of the copy still point into the original table's records. The memcmp needs
    // exactly that: equal pointer values on both sides unless the call has written something.
    auto before = std::make_unique<ModelTable>(*table);
    RegisterModel(*table, SyntheticRow(0x7777, FLAG_ANTIFLICKER));
    EXPECT_EQ(std::memcmp(table.get(), before.get(), sizeof(ModelTable)), 0);
    EXPECT_EQ(FindModelByPid(*table, 0x7777), nullptr);
}

TEST(ModelTable, FindModelByPid)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t slotPid0; // pid[0] of the slot expected; 0 = none
    };
    // Where the two numbers differ and the second is not 0, the PID asked for is an extra word of
    // that row. PID 0 would match the unused words of the slots, so the lookup has to refuse it.
    const Case cases[] = {
        {0x1220, 0x117C}, {0x3511, 0x3510}, {0x4511, 0x4510}, {0x1088, 0x2106}, {0x109C, 0x2107},
        {0x3B14, 0x3014}, {0x6512, 0x6510}, {0xB136, 0xB134}, {0xCB14, 0xC014}, {0xDB14, 0xD014},
        {0x11E1, 0x11E1}, {0x0A51, 0x0A51}, {0, 0},           {0xFFFF, 0},      {0x1221, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "PID 0x" << c.pid);
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        if (c.slotPid0 == 0) {
            EXPECT_EQ(slot, nullptr);
        } else {
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->pid[0], c.slotPid0);
        }
    }
    // The two rows of a model: different slots and records, one factory.
    const ModelTableSlot& a = SlotOf(0x1146);
    const ModelTableSlot& b = SlotOf(0x1147);
    EXPECT_NE(&a, &b);
    EXPECT_NE(a.record, b.record);
    EXPECT_EQ(a.factory, b.factory);
    // 0x3511 and 0x4511 are extra words on the two rows of one model, so an extra PID leads to its
    // own row and not just to the model.
    EXPECT_EQ(SlotOf(0x3511).factory, SlotOf(0x4511).factory);
    EXPECT_EQ(IndexOf(SlotOf(0x4511)), IndexOf(SlotOf(0x3511)) + 1);
}

TEST(ModelTable, FirstSlotWinsForAPidHeldTwice)
{
    auto table = std::make_unique<ModelTable>();
    ModelRow first = SyntheticRow(0x0500, FLAG_RAW8);
    // The middle word stays 0, so the search has to go on past an empty word. Slot 0 wins with its
    // third word although slot 1 has 0x0600 as its own PID: all words of a slot are tried before
    // the next slot.
    first.pid[2] = 0x0600;
    RegisterModel(*table, first);
    RegisterModel(*table, SyntheticRow(0x0600, FLAG_RAW8));
    EXPECT_EQ(FindModelByPid(*table, 0x0600), &table->slots[0]);
    EXPECT_EQ(FindModelByPid(*table, 0), nullptr) << "empty words and free slots never match";
}

TEST(ModelTable, FindShortRecord)
{
    const ModelTable& table = LibraryModelTable();
    for (std::size_t i = 0; i < kRows; ++i) EXPECT_EQ(FindShortRecord(&table.records[i]), &table.shortRecords[i]) << i;
    // The same content at another address: the lookup goes by the record's address, so a copied
    // record has no short record.
    ModelRecord foreign = table.records[0];
    EXPECT_EQ(FindShortRecord(&foreign), nullptr);
    // The record pointer of a free slot is null as well, so a null argument must not be matched
    // against the slots.
    EXPECT_EQ(FindShortRecord(nullptr), nullptr);
    EXPECT_EQ(FindShortRecord(&table.records[kRows]), nullptr) << "a free slot's record is no slot's record";
}

TEST(ModelTable, WalkInSlotThenWordOrder)
{
    const ModelTable& table = LibraryModelTable();
    std::vector<std::pair<std::uint16_t, const ModelRecord*>> pairs;
    ForEachModelPid(table, [&](std::uint16_t pid, const ModelRecord* record) { pairs.emplace_back(pid, record); });
    // The 441 own PIDs plus the 11 extra words; unused words are not visited. A wrong size stops
    // the test before front() and back() are used.
    ASSERT_EQ(pairs.size(), 452u);
    EXPECT_EQ(pairs.front().first, 0x1146);
    EXPECT_EQ(pairs.front().second, &table.records[0]);
    EXPECT_EQ(pairs.back().first, 0x0A51);
    // Records never go backwards, and a row's extra words follow its own PID directly.
    for (std::size_t i = 1; i < pairs.size(); ++i) EXPECT_LE(pairs[i - 1].second, pairs[i].second) << i;
    const ModelRecord* r3510 = SlotOf(0x3510).record;
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i)
        if (pairs[i].first == 0x3510) {
            EXPECT_EQ(pairs[i + 1].first, 0x3511);
            EXPECT_EQ(pairs[i + 1].second, r3510);
        }
}
