// Grid presets: named sets of user grid lines, stored in a GUID-tagged file with an MD5
// digest (version 2; version 1 is read too).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One user grid line: flags (bit 0 vertical, bit 1 repeating, bit 2 calibrated spacing),
// position or spacing in image pixels, calibrated spacing in metres.
struct GridLine {
    std::uint32_t flags = 0;
    std::int32_t position = 0;
    double value = 0;
};
static_assert(sizeof(GridLine) == 16, "grid lines are stored as 16 bytes");

struct GridPreset {
    std::u16string name;
    std::vector<GridLine> lines;
};

// The application's presets (read at start-up).
extern std::vector<GridPreset> GridPresets;

// 0 written, -1 a write failed (the old file stays), -2 the file cannot be made.
int WriteGridFile(const std::filesystem::path& path, const std::vector<GridPreset>& presets);
// 0 read (the vector holds the file's presets), -2 cannot be opened, -3 not a valid file.
int ReadGridFile(const std::filesystem::path& path, std::vector<GridPreset>& presets);
int ReadGridFileV2(const std::filesystem::path& path, std::vector<GridPreset>& out);
int ReadGridFileV1(const std::filesystem::path& path, std::vector<GridPreset>& out);
// Start-up's step: the application's presets from its ".grid" file.
bool ReadApplicationGridFile(const std::filesystem::path& path);
