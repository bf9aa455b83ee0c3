// Contexts for the tests of the frame roads, corrections, band workers and auto exposure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/PipelineContext.h"

namespace roadstest {

// Builds pipeline contexts for the frame tests. A test changes the fields it cares about in a
// plain setup, whose defaults give a small 8-bit colour frame, and passes it on to get an owned
// context that is finished when it goes out of scope. The sample generator and the pitch helper
// then supply input frames and sizes for output buffers.
struct RoadSetup {
    int width = 64, height = 48;
    int processedWidth = 0, processedHeight = 0; // 0: the frame size
    bool colour = true;
    bool wide = false;
    std::uint8_t pixelFormat = 0;
    std::uint8_t formats[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t outputMode = 0;
    std::uint32_t order = 1;
    std::uint8_t onCameraIsp = 0, antiFlicker = 0, bandFlag = 1, modelCurve = 0, topDown = 0;
    std::uint16_t gains[3] = {100, 1000, 100};
    std::uint32_t exposures[3] = {100, 1000000, 20000};
};

struct Fini {
    void operator()(PLContext* c) const { PL_Fini(c); }
};
using Ctx = std::unique_ptr<PLContext, Fini>;

inline Ctx Make(const RoadSetup& s)
{
    PLInitParams p;
    p.pixelFormat = s.pixelFormat;
    p.frameWidth = s.width;
    p.frameHeight = s.height;
    p.processedWidth = s.processedWidth ? s.processedWidth : s.width;
    p.processedHeight = s.processedHeight ? s.processedHeight : s.height;
    // The limits must cover both sizes, whichever is larger: a 64-wide frame processed to 128
    // needs 128.
    p.maxWidth = static_cast<std::uint32_t>(p.processedWidth > s.width ? p.processedWidth : s.width);
    p.maxHeight = static_cast<std::uint32_t>(p.processedHeight > s.height ? p.processedHeight : s.height);
    p.wbMode = 1;
    p.colour = s.colour ? 1 : 0;
    p.antiFlicker = s.antiFlicker;
    p.onCameraIsp = s.onCameraIsp;
    p.modelCurve = s.modelCurve;
    p.bandFlag = s.bandFlag;
    p.topDown = s.topDown;
    p.outputMode = s.outputMode;
    p.bayerOrder = s.order;
    // These arrays belong to the caller's setup, which may be gone while the context lives on, so
    // their addresses serve only for the init call.
    p.gainRange = s.gains;
    p.exposureRange = s.exposures;
    p.pixelFormatTable = s.formats;
    p.curveParams[0] = 0.5;
    p.curveParams[1] = 1.0;
    p.curveParams[2] = 1.0;
    return Ctx(s.wide ? PL_Init16(&p) : PL_Init(&p));
}

// A mosaic with structure in every colour class (deterministic).
template <typename T> std::vector<T> Pattern(int width, int height, unsigned max, unsigned seed = 7)
{
    std::vector<T> v(static_cast<std::size_t>(width) * height);
    unsigned x = seed;
    for (std::size_t i = 0; i < v.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Multiplying before dividing keeps the integer ramp from collapsing to zero: at width 64
        // and max 255, column 63 gives 63 * 255 / 63 = 255. A width of 1 divides by 1.
        const unsigned ramp = static_cast<unsigned>((i % width) * max / (width > 1 ? width - 1 : 1));
        v[i] = static_cast<T>((ramp / 2 + ((x >> 16) % (max / 2 + 1))) % (max + 1));
    }
    return v;
}

// Rounds the row up to a multiple of four bytes: 37 pixels of 3 bytes are 111, so 112.
inline std::size_t Pitch8(int width, int bpp) { return (static_cast<std::size_t>(width) * bpp + 3) & ~std::size_t{3}; }

} // namespace roadstest
