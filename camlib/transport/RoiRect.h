// A region of interest in sensor pixels; all zero stands for the full frame.
#pragma once

#include <cstdint>

struct RoiRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const RoiRect&) const = default;
};

// Rounds a rectangle outwards to `xStep` columns and `yStep` rows.
RoiRect RoundRoi(const RoiRect& in, std::int32_t xStep, std::int32_t yStep);

// An alignment of the models: outwards to the steps; all zero becomes the whole
// `width` x `height` frame; then the minimum size, grown towards the side with more room.
struct RoiAlignRule {
    std::int32_t xStep = 8, yStep = 2;
    std::int32_t minWidth = 64, minHeight = 64; // 0: no minimum
};
RoiRect AlignRoiRule(const RoiRect& in, std::int32_t width, std::int32_t height, const RoiAlignRule& rule);
