// The one record that describes the live picture of the current camera frame, the sizes the
// view derives from it, and the pure rectangle rules between sensor and displayed
// orientation that the view's geometry commands use.
#pragma once

#include <cstdint>

#include "win/WinTypes.h"

struct LiveGeometryRecord {
    std::int32_t sensorWidth = 0, sensorHeight = 0;
    std::int32_t videoWidth = 0, videoHeight = 0;
    std::int32_t roiWidth = 0, roiHeight = 0;
    std::int32_t roiX = 0, roiY = 0;
    std::int32_t stillCapWidth = 0, stillCapHeight = 0;
    std::int32_t stillWidth = 0, stillHeight = 0;
    std::int32_t zoomDenominator = 1, zoomNumerator = 1;
    double resolution = 0;
    std::uint8_t roiActive = 0;
    std::uint8_t roiSupported = 0;
    std::int32_t binning = 1;
    std::int32_t rotation = 0;
};

// Process-wide: the camera frame that is current fills it.
extern LiveGeometryRecord LiveGeometry;
// Whether the camera of the current session supports a region of interest (set on open,
// never cleared there).
extern bool CameraRoiSupported;

void ResetLiveGeometry();
// Displayed live pixels: the (ROI or video) size in display orientation over the binning
// divisor, made even.
int LiveFrameWidth();
int LiveFrameHeight();
// The same at the live zoom.
int LiveScaledWidth();
int LiveScaledHeight();
// A divisor or rotation from the camera that makes no sense counts as 1 and 0.
int SaneBinningDivisor(int option23);
int SaneRotation(int degrees);

struct FloatRect {
    float left, top, right, bottom;
};

// The selection (full-resolution displayed pixels) as an even sensor ROI; false when 32
// pixels or less in a direction. `hflip`/`vflip` are the camera's mirror flags.
bool RoiFromSelection(const LiveGeometryRecord& g, const float selection[4], bool hflip, bool vflip, RECT& out);
// Displayed <-> sensor orientation of a camera rectangle (toSensor: displayed to sensor).
FloatRect MapSensorRectWith(const LiveGeometryRecord& g, FloatRect in, bool toSensor, bool hflip, bool vflip,
                            int rotation);
