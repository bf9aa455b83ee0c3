// The magnification calibration table (.magn, microscope mode) and the astronomy target list
// (.tgt): their records, files and checks. No wx here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One calibration: its name, pixels per metre, and the unit chosen when it was made.
struct MagnificationEntry {
    char16_t name[32];
    double resolution;
    char16_t unit[16];
};
static_assert(sizeof(MagnificationEntry) == 104, "the .magn record is 104 bytes");

struct MagnificationRecords {
    static constexpr int Capacity = 1024;
    MagnificationEntry entries[Capacity];
    // Leading entries with a name.
    int Count() const;
    // n = Count: nothing when n is 0; else a negative index becomes -1 and one of n or more n - 1.
    void ClampCurrent(int& index) const;
};
static_assert(sizeof(MagnificationRecords) == 106496, "the table block is 1024 records");

// Takes the file's table and index (older layouts converted; index clamped), or leaves an
// empty table and index -1.
void LoadMagnificationFile(MagnificationRecords& table, int& index, const std::string& path);
// The current layout, written beside the file and renamed over it; false with the old file kept.
bool SaveMagnificationFile(const MagnificationRecords& table, int index, const std::string& path);

using TargetList = std::vector<std::wstring>;
// True only for a whole, unchanged file (tag, every count and length within the file, digest).
bool LoadTargetFile(const std::string& path, TargetList& list);
bool SaveTargetFile(const std::string& path, const TargetList& list);
// A typed target name: trimmed, and refused (empty result) when it cannot be a folder name.
std::wstring CheckedTargetName(const std::wstring& typed);
