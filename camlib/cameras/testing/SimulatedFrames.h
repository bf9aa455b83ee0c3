// Finds which frame of the simulated camera a pulled raw image is: the first frame after
// `after` whose window, cut at the region's place, equals the image pixel for pixel.
//
// An unpaced camera starts many frames while a test looks at one, so a search meets many
// wrong frames: each is checked on its geometry first, then made row by row, and the first
// row that differs rejects it. Only the frame that matches is made whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "usbdev/SimCamera.h"

// Where an image lies in a frame of geometry `geo`: the frame's column and row its first
// sample sits at; false when such a frame cannot hold it (another depth, too small).
using SimImagePlace = std::function<bool(const usbdev::SimFrameGeometry& geo, std::int64_t* dx, std::int64_t* dy)>;

// True when the fw x fh image of `bytes`-byte samples is frame `t`'s window at the place
// `place` gives, every row equal.
inline bool SimFrameHolds(const usbdev::SimCamera& cam, std::uint64_t t, const std::uint8_t* image, int fw, int fh,
                          int bytes, const SimImagePlace& place)
{
    std::int64_t dx = 0, dy = 0;
    const auto fits = [&](const usbdev::SimFrameGeometry& geo) {
        return geo.bytesPerSample == static_cast<std::uint32_t>(bytes) && place(geo, &dx, &dy) && dx >= 0 && dy >= 0 &&
               dx + fw <= geo.width && dy + fh <= geo.height;
    };
    if (!fits(cam.ExpectedGeometry(t))) return false;
    // Made with the geometry it has now (a frame the camera no longer remembers follows the
    // registers, which may have changed since).
    usbdev::SimFrameGeometry geo;
    const std::unique_ptr<usbdev::SimFrameRows> rows = cam.ExpectedRows(t, &geo);
    if (!fits(geo)) return false;
    const auto rowBytes = static_cast<std::size_t>(fw) * static_cast<std::size_t>(bytes);
    for (int y = 0; y < fh; ++y)
        if (std::memcmp(image + static_cast<std::size_t>(y) * rowBytes,
                        rows->Row(static_cast<std::uint32_t>(dy + y)) + dx * bytes, rowBytes) != 0)
            return false;
    return true;
}

// The first frame of [first, last] (the newest first when `newestFirst`) that holds the image
// at the place `place` gives; -1: none.
inline std::int64_t FindFrameHolding(const usbdev::SimCamera& cam, const std::uint8_t* image, int fw, int fh, int bytes,
                                     std::int64_t first, std::int64_t last, const SimImagePlace& place,
                                     bool newestFirst = false)
{
    if (first < 0) first = 0;
    for (std::int64_t k = 0; k <= last - first; ++k) {
        const std::int64_t t = newestFirst ? last - k : first + k;
        if (SimFrameHolds(cam, static_cast<std::uint64_t>(t), image, fw, fh, bytes, place)) return t;
    }
    return -1;
}

// The first frame of [first, last] whose whole image is `image` byte for byte; -1: none.
inline std::int64_t FindWholeFrame(const usbdev::SimCamera& cam, const std::vector<std::uint8_t>& image,
                                   std::int64_t first, std::int64_t last)
{
    for (std::int64_t t = std::max<std::int64_t>(first, 0); t <= last; ++t) {
        const usbdev::SimFrameGeometry geo = cam.ExpectedGeometry(static_cast<std::uint64_t>(t));
        if (std::size_t{geo.width} * geo.height * geo.bytesPerSample != image.size()) continue;
        if (SimFrameHolds(cam, static_cast<std::uint64_t>(t), image.data(), static_cast<int>(geo.width),
                          static_cast<int>(geo.height), static_cast<int>(geo.bytesPerSample),
                          [](const usbdev::SimFrameGeometry&, std::int64_t* dx, std::int64_t* dy) {
                              *dx = *dy = 0;
                              return true;
                          }))
            return t;
    }
    return -1;
}

// The first frame of [first, last] whose pixels begin with `image` byte for byte (a raw image
// that is the start of a larger frame, its rows reflowed); -1: none.
inline std::int64_t FindFrameStartingWith(const usbdev::SimCamera& cam, const std::vector<std::uint8_t>& image,
                                          std::int64_t first, std::int64_t last)
{
    for (std::int64_t t = std::max<std::int64_t>(first, 0); t <= last; ++t) {
        usbdev::SimFrameGeometry geo;
        const std::unique_ptr<usbdev::SimFrameRows> rows = cam.ExpectedRows(static_cast<std::uint64_t>(t), &geo);
        const std::size_t rowBytes = std::size_t{geo.width} * geo.bytesPerSample;
        if (rowBytes == 0 || rowBytes * geo.height < image.size()) continue;
        bool same = true;
        for (std::size_t pos = 0; same && pos < image.size(); pos += rowBytes)
            same = std::memcmp(image.data() + pos, rows->Row(static_cast<std::uint32_t>(pos / rowBytes)),
                               std::min(rowBytes, image.size() - pos)) == 0;
        if (same) return t;
    }
    return -1;
}

// The image is fw x fh 8-bit samples of the region at (roiX, roiY); the camera object counts
// a region's rows from the bottom of a `sensorHeight` frame (0: from the top). -1: none.
inline std::int64_t FindSimulatedFrame(const usbdev::SimCamera& cam, const std::vector<std::uint8_t>& image, int roiX,
                                       int roiY, int fw, int fh, int sensorHeight, std::int64_t after)
{
    const auto started = static_cast<std::int64_t>(cam.FramesStarted());
    return FindFrameHolding(cam, image.data(), fw, fh, 1, after + 1, started,
                            [&](const usbdev::SimFrameGeometry& geo, std::int64_t* dx, std::int64_t* dy) {
                                *dx = roiX - static_cast<std::int64_t>(geo.originX);
                                const std::int64_t top = sensorHeight > 0
                                                             ? sensorHeight - std::int64_t{geo.originY} - geo.height
                                                             : std::int64_t{geo.originY};
                                *dy = roiY - top;
                                return true;
                            });
}
