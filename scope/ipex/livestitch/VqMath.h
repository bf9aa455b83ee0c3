// Small helpers of the live stitching steps.
#pragma once

#include <opencv2/core.hpp>

#include <algorithm>

namespace vq {

// Clamps without the precondition of std::clamp: an empty range gives its low end.
inline int ClampLow(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Whether the rectangle is non-empty and lies inside the image.
inline bool Inside(const cv::Rect& r, const cv::Mat& m)
{
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= m.cols && r.y + r.height <= m.rows;
}

} // namespace vq
