// The 20 MP colour frame (5472 x 3648) the pipeline benches run, with the gain and exposure
// ranges a model gives; each bench sets what its rows add (banding, white balance, row order).
#pragma once

#include <cstdint>

#include "pipeline/PipelineContext.h"

namespace benchframe {

constexpr int kWidth = 5472, kHeight = 3648;

inline PLInitParams ColourFrameParams(int bayerOrder, const std::uint8_t* formats)
{
    static const std::uint16_t gains[3] = {100, 1000, 100};
    static const std::uint32_t exposures[3] = {100, 1000000, 20000};
    PLInitParams p;
    p.frameWidth = p.processedWidth = kWidth;
    p.frameHeight = p.processedHeight = kHeight;
    p.maxWidth = kWidth;
    p.maxHeight = kHeight;
    p.colour = 1;
    p.bayerOrder = bayerOrder;
    p.gainRange = gains;
    p.exposureRange = exposures;
    p.pixelFormatTable = formats;
    return p;
}

} // namespace benchframe
