/*
 * Applies grey, negative and the horizontal flip in place, row by row; the vertical flip is left
 * to DibConverter, which chooses the row order while writing.
 */
#include "quennet/FrameConvert.h"

#include <algorithm>
#include <cstring>

namespace quennet {

void ApplyEffects(std::uint8_t* pixels, int width, int height, std::size_t stride, const Effects& effects)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + stride * y;
        if (effects.grey) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = row + x * 3;
                // The weights add up to 256, so white stays 255; 128 rounds to nearest.
                const auto v = static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77 + 128) >> 8);
                p[0] = p[1] = p[2] = v;
            }
        }
        // Stops at width * 3, leaving the padding bytes untouched.
        if (effects.negative)
            for (int i = 0; i < width * 3; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
        if (effects.hflip) {
            // With an odd width the middle pixel stays put.
            for (int l = 0, r = width - 1; l < r; ++l, --r) {
                std::uint8_t* a = row + l * 3;
                std::uint8_t* b = row + r * 3;
                std::swap(a[0], b[0]);
                std::swap(a[1], b[1]);
                std::swap(a[2], b[2]);
            }
        }
    }
}

} // namespace quennet
