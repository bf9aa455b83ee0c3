/*
 * Morphology on packed DIBs, changed in place: flat erosion and dilation with their opening and
 * closing, weighted grey gradient, percentage thresholding, distance map and thinning. Flat
 * operations run through one min/max loop for 8 and 24 bits; the gradient has its own loop that
 * works on grey levels and adds kernel weights. The distance map and thinning first threshold the
 * image, then treat stored byte 0 as the marked class. Neighbourhood steps read from a snapshot,
 * so pixels already written do not feed into later ones. DibMorphological maps operation numbers
 * to these functions and to convolutions; results are 1 for success and 0 for refusal or failed
 * allocation.
 */
#include "imageops/DibMorphology.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imageops/DibFilter.h"
#include "imageops/DibPixel.h"

namespace {

// Turns an allocation failure into false, so callers can report it as 0. The vector is reused
// between passes of equal size, so only the first one has to allocate.
bool MorphCopy(std::vector<BYTE>& v, const BYTE* src, std::size_t n)
{
    try {
        v.assign(src, src + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// An empty list may have a null pointer; a negative count is refused. Offsets are dx, dy pairs, so
// the array must hold 2 * count integers.
bool MorphOffsetsOk(const std::int32_t* offsets, int count) { return count >= 0 && (count == 0 || offsets); }

// Erosion (min from 255, written below 255) or dilation (max from 0, written above 0),
// per channel, offsets outside the image skipped.
int MorphMinMax(PackedDib dib, int bits, const std::int32_t* offsets, int count, int passes, bool dilate)
{
    // The header is checked before its fields are read, and the depth must match exactly because
    // bpp below drives the addressing.
    if (!DibHeaderValid(dib) || dib->biBitCount != bits || !MorphOffsetsOk(offsets, count)) return 0;
    const int w = dib->biWidth, h = dib->biHeight, bpp = bits / 8;
    const std::size_t stride = DibRowStride(dib), bytes = stride * static_cast<std::size_t>(h);
    BYTE* pixels = DibPixels(dib);
    std::vector<BYTE> copy;
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass needs a fresh snapshot: neighbours must have their values from before the
        // pass, or a minimum or maximum would spread along the scan direction within one pass.
        // With passes at 0 or below, the image stays as it is and the result is 1.
        if (!MorphCopy(copy, pixels, bytes)) return 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < bpp; ++c) {
                    int v = dilate ? 0 : 255;
                    for (int e = 0; e < count; ++e) {
                        const int sx = x + offsets[2 * e], sy = y + offsets[2 * e + 1];
                        if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
                        // The stored bytes are compared as they are, so 8-bit images are ordered
                        // by palette index, not by the colours behind the indexes.
                        const int s =
                            copy[stride * static_cast<std::size_t>(sy) + static_cast<std::size_t>(sx) * bpp + c];
                        v = dilate ? std::max(v, s) : std::min(v, s);
                    }
                    // If no offset lands inside the image, v still has its starting value and the
                    // pixel keeps its old byte.
                    if (dilate ? v > 0 : v < 255)
                        pixels[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * bpp + c] =
                            static_cast<BYTE>(v);
                }
    }
    return 1;
}

int MorphOpenClose(PackedDib dib, int bits, const Kernel* k, int passes, bool open)
{
    if (!k || !MorphOffsetsOk(k->offsets, k->count)) return 0;
    // Opening runs all erosion passes and then all dilation passes; closing swaps the two stages.
    // Passes are not interleaved.
    if (!MorphMinMax(dib, bits, k->offsets, k->count, passes, !open)) return 0;
    return MorphMinMax(dib, bits, k->offsets, k->count, passes, open);
}

// The grey level of each pixel: the index byte with a full table, else the red
// component of its entry.
struct MorphGrey {
    bool fullTable;
    // Points into the image's own memory, so it is valid only while that block stays in place.
    const RGBQUAD* table;
    int count;
    BYTE Level(BYTE index) const { return fullTable ? index : dibpx::Entry(table, count, index).rgbRed; }
};

// Weighted grey dilation (max of value at (x - dx, y - dy) + weight) or erosion (min of
// value at (x + dx, y + dy) - weight), in wrapping 8-bit arithmetic.
void MorphWeighted(PackedDib dib, const Kernel* k, bool dilate)
{
    const int w = dib->biWidth, h = dib->biHeight;
    const std::size_t stride = DibRowStride(dib);
    BYTE* pixels = DibPixels(dib);
    const MorphGrey grey{DibColorCount(dib) == 256, DibColorTable(dib), DibColorCount(dib)};
    // Levels are taken for the whole image before the first write, since the loop below overwrites
    // the indexes they come from. This allocation may throw; the caller catches it.
    std::vector<BYTE> levels(stride * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) levels[stride * y + x] = grey.Level(pixels[stride * y + x]);
    dibpx::NearestCache nearest(DibColorTable(dib), DibColorCount(dib));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool any = false;
            int best = dilate ? 0 : 255;
            for (int e = 0; e < k->count; ++e) {
                const int dx = k->offsets[2 * e], dy = k->offsets[2 * e + 1];
                // Dilation reads through the mirrored offsets and erosion through the direct ones,
                // so the two match as a pair for asymmetric kernels too.
                const int sx = dilate ? x - dx : x + dx, sy = dilate ? y - dy : y + dy;
                if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
                const BYTE wgt = static_cast<BYTE>(k->weights ? k->weights[e] : 0);
                const BYTE s = levels[stride * sy + sx];
                // The cast wraps: level 250 with weight 10 gives 4 in dilation, and level 3 with
                // weight 5 gives 254 in erosion. A missing weight array counts as weight 0.
                const BYTE v = static_cast<BYTE>(dilate ? s + wgt : s - wgt);
                // The first neighbour inside the image replaces the starting value outright; later
                // ones compete with it.
                best = any ? (dilate ? std::max<int>(best, v) : std::min<int>(best, v)) : v;
                any = true;
            }
            if (!any) continue;
            const BYTE v = static_cast<BYTE>(best);
            // With a full table the level itself is the index; a shorter table needs the index of
            // the entry closest to that grey.
            pixels[stride * y + x] = grey.fullTable ? v : static_cast<BYTE>(nearest.Find(v, v, v));
        }
}

bool MorphIs8(ConstPackedDib dib) { return DibHeaderValid(dib) && dib->biBitCount == 8; }

} // namespace

int DibErodeGrayOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes)
{
    return MorphMinMax(dib, 8, offsets, count, passes, false);
}
int DibDilateGrayOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes)
{
    return MorphMinMax(dib, 8, offsets, count, passes, true);
}
int DibErodeColorOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes)
{
    return MorphMinMax(dib, 24, offsets, count, passes, false);
}
int DibDilateColorOffsets(PackedDib dib, const std::int32_t* offsets, int count, int passes)
{
    return MorphMinMax(dib, 24, offsets, count, passes, true);
}
// Only the kernel's offsets and count are used here; its weights have no effect on flat erosion
// and dilation.
int DibErodeGray(PackedDib dib, const Kernel* k, int passes)
{
    return k ? DibErodeGrayOffsets(dib, k->offsets, k->count, passes) : 0;
}
int DibDilateGray(PackedDib dib, const Kernel* k, int passes)
{
    return k ? DibDilateGrayOffsets(dib, k->offsets, k->count, passes) : 0;
}
int DibErodeColor(PackedDib dib, const Kernel* k, int passes)
{
    return k ? DibErodeColorOffsets(dib, k->offsets, k->count, passes) : 0;
}
int DibDilateColor(PackedDib dib, const Kernel* k, int passes)
{
    return k ? DibDilateColorOffsets(dib, k->offsets, k->count, passes) : 0;
}
int DibMorphOpenGray(PackedDib dib, const Kernel* k, int passes) { return MorphOpenClose(dib, 8, k, passes, true); }
int DibMorphCloseGray(PackedDib dib, const Kernel* k, int passes) { return MorphOpenClose(dib, 8, k, passes, false); }
int DibMorphOpenColor(PackedDib dib, const Kernel* k, int passes) { return MorphOpenClose(dib, 24, k, passes, true); }
int DibMorphCloseColor(PackedDib dib, const Kernel* k, int passes) { return MorphOpenClose(dib, 24, k, passes, false); }

// Dilates the image itself and erodes a duplicate, then stores the difference. The duplicate
// belongs to this function and is released on both the normal and the exception path.
int DibMorphGradient(PackedDib dib, const Kernel* k)
{
    if (!MorphIs8(dib) || !KernelValid(k)) return 0;
    PackedDib copy = DibDuplicate(dib);
    if (!copy) return 0;
    try {
        MorphWeighted(dib, k, true);
        MorphWeighted(copy, k, false);
    } catch (const std::bad_alloc&) {
        std::free(copy);
        return 0;
    }
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* a = DibStoredRow(dib, y);
        const BYTE* b = DibStoredRow(copy, y);
        // Wrapped weights can leave the eroded value above the dilated one, so the difference is
        // held at 0.
        for (int x = 0; x < dib->biWidth; ++x) a[x] = static_cast<BYTE>(std::max(a[x] - b[x], 0));
    }
    std::free(copy);
    return 1;
}

int DibThresholdPercent(PackedDib dib, int percent)
{
    if (!MorphIs8(dib)) return 0;
    const int count = DibColorCount(dib);
    const RGBQUAD* table = DibColorTable(dib);
    if (count == 256) {
        // 50 percent gives 127, so 128 and above become 255. At 100 percent the limit is 255 and
        // every pixel becomes 0. Percentages from 0 to 100 keep the value within a byte.
        const BYTE t = static_cast<BYTE>(percent * 255 / 100);
        for (int y = 0; y < dib->biHeight; ++y) {
            BYTE* row = DibStoredRow(dib, y);
            for (int x = 0; x < dib->biWidth; ++x) row[x] = row[x] > t ? 255 : 0;
        }
        return 1;
    }
    // Without a table there are no levels to take a range from.
    if (count == 0) return 0;
    int lo = 255, hi = 0;
    for (int i = 0; i < count; ++i) {
        lo = std::min<int>(lo, table[i].rgbRed);
        hi = std::max<int>(hi, table[i].rgbRed);
    }
    const BYTE t = static_cast<BYTE>((hi - lo) * percent / 100);
    // Pixels hold indexes, so the two output values must be indexes of the lightest and darkest
    // greys, not the greys themselves.
    const BYTE hiIndex = static_cast<BYTE>(DibNearestPaletteIndex(table, count, BYTE(hi), BYTE(hi), BYTE(hi)));
    const BYTE loIndex = static_cast<BYTE>(DibNearestPaletteIndex(table, count, BYTE(lo), BYTE(lo), BYTE(lo)));
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < dib->biWidth; ++x)
            row[x] = dibpx::Entry(table, count, row[x]).rgbRed > t ? hiIndex : loIndex;
    }
    return 1;
}

// Works in two stages: horizontal distance to the nearest 0 pixel within each row, then a search
// down each column that combines those into a straight-line distance. The result is ten times the
// whole-pixel distance, capped at 255.
int DibDistanceMap(PackedDib dib, int thresholdPercent)
{
    if (!MorphIs8(dib)) return 0;
    if (!DibThresholdPercent(dib, thresholdPercent)) return 0;
    const int w = dib->biWidth, h = dib->biHeight;
    const int s = static_cast<int>(std::sqrt(static_cast<double>(w)));
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        // Starting from the truncated square root of the width gives pixels with no 0 between them
        // and the border a finite distance.
        int run = s;
        for (int x = 0; x < w; ++x) {
            run = row[x] == 0 ? 0 : run + 1;
            row[x] = static_cast<BYTE>(run);
        }
        run = s;
        for (int x = w - 1; x >= 1; --x) {
            run = row[x] == 0 ? 0 : run + 1;
            // The smaller of both directions wins: 0 255 255 0 becomes 0 1 2 0 from the left and 0
            // 1 1 0 after the return sweep.
            row[x] = static_cast<BYTE>(std::min<int>(row[x], run));
        }
    }
    std::vector<int> d;
    try {
        d.resize(static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int x = 0; x < w; ++x) {
        // The column is copied because its pixels are overwritten while later rows still need the
        // horizontal distances.
        for (int k = 0; k < h; ++k) d[k] = DibStoredRow(dib, k)[x];
        for (int k = 0; k < h; ++k) {
            if (d[k] <= 0) continue;
            long long g = static_cast<long long>(d[k]) * d[k];
            // Rows further away than d[k] cannot help, as m * m alone would exceed the starting
            // value d[k] * d[k].
            for (int m = -d[k]; m <= d[k]; ++m) {
                if (k + m < 0 || k + m >= h) continue;
                g = std::min(g, static_cast<long long>(m) * m + static_cast<long long>(d[k + m]) * d[k + m]);
            }
            // The root is cut to an integer before scaling: g = 8 gives 2 and then 20. From
            // distance 26 on the cap of 255 applies.
            const long long v = static_cast<long long>(std::sqrt(static_cast<double>(g))) * 10;
            DibStoredRow(dib, k)[x] = static_cast<BYTE>(std::min<long long>(v, 255));
        }
    }
    return 1;
}

namespace {

// Background-to-object transitions once round the eight neighbours of (x, y) in o.
int ThinTransitions(const std::vector<BYTE>& o, int pitch, int x, int y)
{
    // N, NE, E, SE, S, SW, W, NW with N one stored row up.
    static const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static const int dy[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    int a = 0;
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) & 7;
        // A count of 1 means the object neighbours form one unbroken run, so removing the centre
        // does not split them; N and S alone give 2. There is no bounds check: (x, y) must lie at
        // least one pixel inside the border.
        if (!o[(y + dy[i]) * pitch + x + dx[i]] && o[(y + dy[j]) * pitch + x + dx[j]]) ++a;
    }
    return a;
}

} // namespace

// Thins light shapes to narrow lines by deleting edge pixels in repeated sweeps until a sweep
// deletes nothing. Each further sweep needs at least one deletion, so the loop ends.
int DibThin(PackedDib dib, int thresholdPercent)
{
    if (!MorphIs8(dib)) return 0;
    const int w = dib->biWidth, h = dib->biHeight;
    auto invert = [&] {
        for (int y = 0; y < h; ++y) {
            BYTE* row = DibStoredRow(dib, y);
            for (int x = 0; x < w; ++x) row[x] = static_cast<BYTE>(255 - row[x]);
        }
    };
    std::vector<BYTE> obj;
    try {
        // Allocated before the first inversion, so a failure here leaves the image untouched.
        obj.resize(static_cast<std::size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Inversion makes light shapes the 0 pixels, and the percentage applies to inverted values.
    // With a full table, 30 percent gives 76, so original values from 179 up count as object. The
    // last inversion restores light on dark.
    invert();
    DibThresholdPercent(dib, thresholdPercent);
    for (bool deleted = true; deleted;) {
        deleted = false;
        // Object pixels (0) as 1, read from the image as it was before the sweep.
        for (int y = 0; y < h; ++y) {
            const BYTE* row = DibStoredRow(dib, y);
            for (int x = 0; x < w; ++x) obj[static_cast<std::size_t>(y) * w + x] = row[x] == 0;
        }
        // The two-pixel margin is needed because the tests below also examine the neighbourhoods
        // of (x, y + 1) and (x - 1, y), which reach two pixels out. Pixels in the margin are never
        // deleted.
        for (int y = 2; y <= h - 3; ++y)
            for (int x = 2; x <= w - 3; ++x) {
                if (!obj[static_cast<std::size_t>(y) * w + x]) continue;
                auto at = [&](int ox, int oy) -> int { return obj[static_cast<std::size_t>(y + oy) * w + x + ox]; };
                const int n = at(0, 1), s = at(0, -1), e = at(1, 0), wv = at(-1, 0);
                const int b = n + s + e + wv + at(1, 1) + at(1, -1) + at(-1, 1) + at(-1, -1);
                // Fewer than two neighbours means a line end or a lone pixel, which must survive;
                // more than six means the pixel is still mostly enclosed.
                if (b < 2 || b > 6) continue;
                if (ThinTransitions(obj, w, x, y) != 1) continue;
                // Deletions in a sweep are decided from the same snapshot, so both rows of a
                // two-pixel horizontal stroke would vanish together. This keeps the lower row
                // while the upper one goes; the next test does the same for vertical strokes,
                // keeping the right column.
                if (n * e * wv != 0 && ThinTransitions(obj, w, x, y + 1) == 1) continue;
                if (n * s * wv != 0 && ThinTransitions(obj, w, x - 1, y) == 1) continue;
                DibStoredRow(dib, y)[x] = 255;
                deleted = true;
            }
    }
    invert();
    return 1;
}

// element selects the kernel for operations 0 to 3, size for 4 to 6. strength matters only to 4
// and 5, and thresholdPercent only to 7 and 8. Operations 6 to 9 accept 8-bit images only.
int DibMorphological(PackedDib dib, int bitCount, int passes, int strength, int element, int size, int operation,
                     int thresholdPercent)
{
    if (!DibHeaderValid(dib) || (bitCount != 8 && bitCount != 24) || dib->biBitCount != bitCount) return 0;
    static const int kElements[7] = {28, 24, 4, 5, 1, 2, 3};
    const bool grey = bitCount == 8;
    const bool sized = size >= 0 && size <= 2;
    // An out-of-range element gives null, which only operations 0 to 3 reject; the others ignore
    // it.
    const Kernel* el = element >= 0 && element <= 6 ? BuiltinKernel(kElements[element]) : nullptr;
    switch (operation) {
    case 0:
        if (!el) return 0;
        return grey ? DibErodeGrayOffsets(dib, el->offsets, el->count, passes)
                    : DibErodeColorOffsets(dib, el->offsets, el->count, passes);
    case 1:
        if (!el) return 0;
        return grey ? DibDilateGrayOffsets(dib, el->offsets, el->count, passes)
                    : DibDilateColorOffsets(dib, el->offsets, el->count, passes);
    case 2:
        if (!el) return 0;
        return grey ? DibMorphOpenGray(dib, el, passes) : DibMorphOpenColor(dib, el, passes);
    case 3:
        if (!el) return 0;
        return grey ? DibMorphCloseGray(dib, el, passes) : DibMorphCloseColor(dib, el, passes);
    case 4:
        return sized ? DibConvolve(dib, BuiltinKernel(32 + size), passes, strength) : 0;
    case 5:
        return sized ? DibConvolve(dib, BuiltinKernel(42 + size), passes, strength) : 0;
    case 6:
        return sized && grey ? DibMorphGradient(dib, BuiltinKernel(29 + size)) : 0;
    case 7:
        return grey ? DibDistanceMap(dib, thresholdPercent) : 0;
    case 8:
        return grey ? DibThin(dib, thresholdPercent) : 0;
    // Reports success for 8-bit images without changing them.
    case 9:
        return grey ? 1 : 0;
    default:
        return 0;
    }
}
