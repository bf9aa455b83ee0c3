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
