// Named class sets of the manual count, kept in one guarded binary value of the profile
// ("CountManual"/"save"): a GUID, the MD5 of the rest, the count and the presets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/WinTypes.h"

struct ManualCountPresetItem {
    std::wstring name;
    COLORREF color = 0;
};

struct ManualCountPreset {
    std::wstring name;
    std::vector<ManualCountPresetItem> items;
};

// The menu holds at most this many presets (commands cmd::CountManualLoadFirst..cmd::CountManualLoadLast).
constexpr int ManualCountPresetLimit = 32;

std::vector<std::uint8_t> SerializeManualCountPresets(const std::vector<ManualCountPreset>& presets);
// False (presets untouched) for a missing value or one of 32 bytes or fewer. Otherwise the
// presets are replaced: empty for a foreign or damaged value, else what the bytes hold; a
// count larger than the bytes can hold is cut to what they can, and a value that ends early
// leaves the presets not read empty.
bool ParseManualCountPresets(const std::vector<std::uint8_t>& blob, std::vector<ManualCountPreset>& presets);

// The profile value: read into the presets (as Parse), and written.
void LoadManualCountPresets(std::vector<ManualCountPreset>& presets);
bool SaveManualCountPresets(const std::vector<ManualCountPreset>& presets);
