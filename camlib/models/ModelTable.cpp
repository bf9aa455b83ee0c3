/*
 * Fills the model table one row at a time and answers lookups by a linear search over all slots. A
 * row takes the slot, record and short record of one index, and the short record is copied from
 * the finished record, so their shared fields agree. Registration writes without a lock, so it has
 * to be finished before other threads start looking models up.
 */
#include "models/ModelTable.h"
#include "zarvix_model_rules.h"

#include <cstring>

void RegisterModel(ModelTable& table, const ModelRow& row)
{
    std::size_t i = 0;
    while (i < kModelTableCapacity && table.slots[i].record) ++i;
    if (i == kModelTableCapacity) return; // full: the row is dropped and nothing is written

    ModelTableSlot& slot = table.slots[i];
    ModelRecord& record = table.records[i];
    ModelRecordShort& shortRecord = table.shortRecords[i];

    // A non-null record is what marks the slot as taken, so the next registration moves on to the
    // following index.
    slot.record = &record;
    record.name = row.name;
    record.flags = modelflags::DeriveRowFlags(row.flags, row.firstOfPair);
    // Only the copy loop is bounded by this count. The record keeps the row's own previewCount, so
    // readers of resolutions must also stop at ZARVIX_MAX_RESOLUTIONS.
    const std::uint32_t count = row.previewCount < ZARVIX_MAX_RESOLUTIONS ? row.previewCount : ZARVIX_MAX_RESOLUTIONS;
    record.previewCount = row.previewCount;
    for (std::uint32_t r = 0; r < ZARVIX_MAX_RESOLUTIONS; ++r)
        record.resolutions[r] = r < count ? row.resolutions[r] : ModelResolution{0, 0};
    for (int w = 0; w < 3; ++w) slot.pid[w] = row.pid[w];
    record.maxFanSpeed = row.maxFanSpeed;
    record.maxSpeed = row.maxSpeed;
    record.ioCount = row.ioCount;
    record.stillCount = row.stillCount;
    record.pixelSizeX = row.pixelSizeX;
    record.pixelSizeY = row.pixelSizeY;
    slot.factory = row.factory;

    slot.shortRecord = &shortRecord;
    shortRecord.name = record.name;
    shortRecord.flags = static_cast<std::uint32_t>(record.flags);
    shortRecord.maxSpeed = record.maxSpeed;
    shortRecord.previewCount = record.previewCount;
    shortRecord.stillCount = record.stillCount;
    std::memcpy(shortRecord.resolutions, record.resolutions, sizeof shortRecord.resolutions);
}

const ModelTableSlot* FindModelByPid(const ModelTable& table, std::uint16_t pid)
{
    // Unused product-id words and free slots hold 0, so a search for 0 would match one of them.
    if (pid == 0) return nullptr;
    for (const ModelTableSlot& slot : table.slots)
        for (std::uint16_t word : slot.pid)
            if (word == pid) return &slot;
    return nullptr;
}

const ModelRecordShort* FindShortRecord(const ModelTable& table, const ModelRecord* record)
{
    if (!record) return nullptr;
    for (const ModelTableSlot& slot : table.slots)
        if (slot.record == record) return slot.shortRecord;
    return nullptr;
}

namespace {
// Zero until registration; static storage, so nothing constructs or destroys it.
ModelTable gLibraryModelTable;
} // namespace

LibraryModelRegistration::LibraryModelRegistration(const ModelRow* rows, std::size_t count)
{
    // Row order becomes slot order, which decides the match when two rows share a product id.
    for (std::size_t i = 0; i < count; ++i) RegisterModel(gLibraryModelTable, rows[i]);
}

const ModelTable& LibraryModelTable() { return gLibraryModelTable; }

const ModelTableSlot* FindModelByPid(std::uint16_t pid) { return FindModelByPid(LibraryModelTable(), pid); }

const ModelRecordShort* FindShortRecord(const ModelRecord* record)
{
    return FindShortRecord(LibraryModelTable(), record);
}
