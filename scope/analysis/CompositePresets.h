// Named settings of the colour composite and the profile value that keeps them: a format
// GUID, an MD5 digest of what follows, the count and the presets. A value that is missing,
// foreign, damaged or crafted gives an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/WinTypes.h"

namespace win {
class Profile;
}

struct CompositePresetChannel {
    std::uint32_t color = 0;
    std::int32_t brightness = 50, contrast = 50, gamma = 50, offsetX = 0, offsetY = 0, isBackground = 0;
};
static_assert(sizeof(CompositePresetChannel) == 28);

struct CompositePreset {
    std::u16string name;
    std::int32_t globalBrightness = 0, globalContrast = 0, globalGamma = 0, globalOffsetX = 0, globalOffsetY = 0;
    std::vector<CompositePresetChannel> channels;
};

constexpr std::size_t MaxCompositePresets = 32;

std::vector<std::uint8_t> SerializeCompositePresets(const std::vector<CompositePreset>& presets);
std::vector<CompositePreset> ParseCompositePresets(const std::uint8_t* bytes, std::size_t size);
// Reads "ColorComposite"/"save"; a value of 32 bytes or less (or none) leaves `presets` as
// it is.
void LoadCompositePresets(const win::Profile& profile, std::vector<CompositePreset>& presets);
bool SaveCompositePresets(win::Profile& profile, const std::vector<CompositePreset>& presets);

// The checked blob frame both preset kinds share: 16 GUID bytes, the digest at 16 over the
// bytes from 32 on.
void SealPresetBlob(std::vector<std::uint8_t>& blob, const std::uint8_t guid[16]);
bool PresetBlobValid(const std::uint8_t* bytes, std::size_t size, const std::uint8_t guid[16]);
