// The vignetting stage's row kernel for 8-bit samples in float, with the samples it cannot
// decide exactly flagged for the double transform.
#pragma once

#include <cstdint>

struct PLVignetteFast {
    const float* factor; // per distance
    int last;            // the last distance (larger ones read it)
};

// Writes the transformed samples of `width` pixels (bpp 1 or 3) from `p` into `o` and
// sets flag[x] where pixel x must be worked out in double precision instead.
void PL_VignetteRow8(const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                     const PLVignetteFast& v, int width, int bpp);
