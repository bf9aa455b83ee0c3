// The model registry: which camera model answers to a USB product id, what it can do and
// which factory builds its camera object. Filled once while the library loads, read
// without a lock by every thread afterwards. The rows and their factories are the camera
// families' (camlib/cameras keeps the library's one table of them); this layer knows them
// only as the rows that table registers.
#pragma once

#include "zarvix.h"

#include <cstddef>
#include <cstdint>

struct IZarvix;

// Builds a model's camera object around the matched row's record; null when building
// failed (no exception leaves a factory). Both rows of a two-row model name one factory.
// id: the camera id without its option character; registryPath: the settings root or null.
// The two open flags are passed on unchanged.
using ModelFactory = IZarvix* (*)(const char* id, const char* registryPath, bool openFlagA, bool openFlagB,
                                  const ModelRecord* record);

inline constexpr std::size_t kModelTableCapacity = 512;

// The constant description of one registry row.
struct ModelRow {
    const char* name;
    ModelFlags flags; // as stored: without the derived bits
    std::uint32_t maxSpeed;
    std::uint32_t previewCount;
    ModelResolution resolutions[ZARVIX_MAX_RESOLUTIONS];
    std::uint32_t stillCount;
    std::uint32_t maxFanSpeed;
    std::uint32_t ioCount;
    float pixelSizeX;
    float pixelSizeY;
    std::uint16_t pid[3];
    ModelFactory factory;
    bool firstOfPair; // the first row of a model that also has a USB2.0 row
};

struct ModelTableSlot {
    std::uint16_t pid[3]; // 0 = no product id in that word; the vendor id is never held
    ModelFactory factory;
    const ModelRecord* record; // null marks a free slot
    const ModelRecordShort* shortRecord;
};

// Slot i always uses record i and short record i. Zero is the empty table, so a table in
// static storage needs no construction.
struct ModelTable {
    ModelTableSlot slots[kModelTableCapacity];
    ModelRecord records[kModelTableCapacity];
    ModelRecordShort shortRecords[kModelTableCapacity];
};

// Enters the row into the first free slot of the table, with the derived flag bits. A table
// without a free slot is left unchanged.
void RegisterModel(ModelTable& table, const ModelRow& row);

// Hands the library's rows to its table, in order: the table of models at the top of the
// library (camlib/cameras) holds the one object of this type, so its rows are registered
// while the library loads. Until then the library's table is empty.
class LibraryModelRegistration {
public:
    LibraryModelRegistration(const ModelRow* rows, std::size_t count);
    LibraryModelRegistration(const LibraryModelRegistration&) = delete;
    LibraryModelRegistration& operator=(const LibraryModelRegistration&) = delete;
};

// The library's one table, with every row registered (done while the library loads).
const ModelTable& LibraryModelTable();

// The first slot, in slot order and then word order, holding the product id; null for 0
// and for an id no row holds.
const ModelTableSlot* FindModelByPid(const ModelTable& table, std::uint16_t pid);
const ModelTableSlot* FindModelByPid(std::uint16_t pid);

// The short record of the first slot whose record is the given one; null for any other
// pointer.
const ModelRecordShort* FindShortRecord(const ModelTable& table, const ModelRecord* record);
const ModelRecordShort* FindShortRecord(const ModelRecord* record);

// Visits every nonzero product-id word with its slot's record, in slot order and, within a
// slot, in word order: fn(std::uint16_t pid, const ModelRecord* record).
template <class Fn> void ForEachModelPid(const ModelTable& table, Fn&& fn)
{
    for (const ModelTableSlot& slot : table.slots) {
        if (!slot.record) continue;
        for (std::uint16_t pid : slot.pid)
            if (pid != 0) fn(pid, slot.record);
    }
}
