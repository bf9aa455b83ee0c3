// Finds which frame of the simulated camera a pulled raw image is: the first frame after
// `after` whose window, cut at the region's place, equals the image pixel for pixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "usbdev/SimCamera.h"

// The image is fw x fh 8-bit samples of the region at (roiX, roiY); the camera object counts
// a region's rows from the bottom of a `sensorHeight` frame (0: from the top). -1: none.
inline std::int64_t FindSimulatedFrame(const usbdev::SimCamera& cam, const std::vector<std::uint8_t>& image, int roiX,
                                       int roiY, int fw, int fh, int sensorHeight, std::int64_t after)
{
    const auto started = static_cast<std::int64_t>(cam.FramesStarted());
    for (std::int64_t t = after + 1; t <= started; ++t) {
        usbdev::SimFrameGeometry geo;
        const std::vector<std::uint8_t> frame = cam.ExpectedFrame(static_cast<std::uint64_t>(t), &geo);
        if (geo.bytesPerSample != 1) continue;
        const std::int64_t dx = roiX - static_cast<std::int64_t>(geo.originX);
        const std::int64_t top =
            sensorHeight > 0 ? sensorHeight - std::int64_t{geo.originY} - geo.height : std::int64_t{geo.originY};
        const std::int64_t dy = roiY - top;
        if (dx < 0 || dy < 0 || dx + fw > geo.width || dy + fh > geo.height) continue;
        bool same = true;
        for (int y = 0; y < fh && same; ++y)
            same = std::equal(image.begin() + static_cast<std::ptrdiff_t>(y) * fw,
                              image.begin() + static_cast<std::ptrdiff_t>(y + 1) * fw,
                              frame.begin() + (y + dy) * geo.width + dx);
        if (same) return t;
    }
    return -1;
}
