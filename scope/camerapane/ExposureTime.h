// The exposure slider's cubic scale and the exposure-time texts (times in microseconds).
#pragma once

#include <cstdint>
#include <string>

std::uint32_t ExposureSliderMin(std::uint32_t min, std::uint32_t max);
// The top position: the maximum in whole milliseconds, at least 1.
std::uint32_t ExposureSliderMax(std::uint32_t max);
std::uint32_t ExposureToSliderPos(std::uint32_t value, std::uint32_t min, std::uint32_t max);
std::uint32_t SliderPosToExposure(std::uint32_t pos, std::uint32_t min, std::uint32_t max);

struct ExposureParts {
    std::uint32_t h, m, s, ms, us;
};
ExposureParts SplitExposureTime(std::uint64_t t);
std::wstring FormatExposureTime(std::uint64_t t);
std::wstring FormatExposureTimeWide(std::uint64_t t);

// Which exposure-time dialog serves a maximum: 0 milliseconds, 1 minutes, 2 hours.
int ExposureDialogKind(std::uint64_t maximum);

// The camera-state bits that switch automatic exposure off while their job runs (live
// stitching with "Stitch"/"DisableAutoExpo", live EDF with "Edf"/"DisableAutoExpo").
bool AutoExposureForbidden(std::uint32_t bits);

// The exposure callback handed to the camera: posts a refresh to the group window.
void ExposureChangedCallback(void* groupWindow);
