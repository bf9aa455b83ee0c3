// What the device information block holds: the defect-pixel table of each resolution row
// and the 32-character device id. The helper reads the block once, when the device opens.
#pragma once

#include <atomic>
#include <cstdint>

#include "pipeline/CorrectionKernels.h"

// The defect list of one resolution row.
struct DefectTableRow {
    std::uint8_t prepared = 0;
    std::int32_t count = -1; // -1: no table loaded
    DefectPixelEntry* entries = nullptr;
};

bool DefectPixelEntryLess(const DefectPixelEntry& a, const DefectPixelEntry& b);

class DefectTables {
public:
    explicit DefectTables(std::uint32_t rowCount);
    ~DefectTables();
    DefectTables(const DefectTables&) = delete;
    DefectTables& operator=(const DefectTables&) = delete;

    // Drops every table and the selection (the id stays).
    void Reset();
    // The tables (sorted by row, then column) and the id of a block `length` bytes long: a
    // block whose tables do not decode whole loads none; an invalid id is replaced by a made one.
    void Parse(const std::uint8_t* block, std::uint32_t length);
    // Clamps the row's entries to a width x height frame and marks those too near its edge
    // unusable; once a row.
    void PrepareRow(std::uint32_t row, std::int32_t width, std::int32_t height);
    // The table the frames repair with: `row`'s, prepared for width x height; none past the rows.
    void Select(std::uint32_t row, std::int32_t width, std::int32_t height);

    const std::uint32_t rowCount;
    DefectTableRow* rows = nullptr;
    std::int32_t selectedCount = 0;
    DefectPixelEntry* selected = nullptr;
    std::uint8_t infoBlockRead = 0;
    std::uint8_t deviceIdValid = 0;
    char deviceId[32] = {};

    // Time source of made device ids (tests replace it); 0 = the current time.
    static std::atomic<long long> madeIdTimeForTesting;

private:
    bool Decode(const std::uint8_t* block, std::uint32_t L, std::uint32_t length);
    void MakeDeviceId();
};
