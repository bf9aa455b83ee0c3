/*
 * Aligns regions by integer steps.
 */
#include "transport/RoiRect.h"

RoiRect RoundRoi(const RoiRect& in, std::int32_t xs, std::int32_t ys)
{
    RoiRect o = in;
    // With a step of 8, left 13 becomes 8 and right 21 becomes 24; exact multiples stay.
    o.left -= o.left % xs;
    o.top -= o.top % ys;
    if (o.right % xs) o.right = o.right / xs * xs + xs;
    if (o.bottom % ys) o.bottom = o.bottom / ys * ys + ys;
    return o;
}

RoiRect AlignRoiRule(const RoiRect& in, std::int32_t W, std::int32_t H, const RoiAlignRule& rule)
{
    RoiRect o = RoundRoi(in, rule.xStep, rule.yStep);
    if (o.IsEmpty()) return RoiRect{0, 0, W, H};
    // For W = 640, 8..24 with minimum 64 has more room on the right and becomes 8..72.
    if (rule.minWidth && o.right - o.left < rule.minWidth) {
        if (o.left < W - o.right)
            o.right = o.left + rule.minWidth;
        else
            o.left = o.right - rule.minWidth;
    }
    if (rule.minHeight && o.bottom - o.top < rule.minHeight) {
        if (o.top < H - o.bottom)
            o.bottom = o.top + rule.minHeight;
        else
            o.top = o.bottom - rule.minHeight;
    }
    return o;
}
