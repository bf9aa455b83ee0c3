/*
 * Corrects sensor faults in place: listed defect pixels, hot pixels, dark offset and uneven gain.
 * Most entry points only pick the sample type, neighbour distance or depth cap for a shared
 * template; the packed and RGB repairs have their own loops because their samples are interleaved.
 * Defect entries come from the caller, while hot pixels are read from the context's hotPixelList.
 * Repairs read and write the same frame, so a repaired value can feed a neighbour handled later in
 * the list.
 */
#include "pipeline/CorrectionKernels.h"

#include <algorithm>

#include "pipeline/PipelineContext.h"
#include "pipeline/ToneCurves.h"

namespace {

// The replacement of one listed pixel at (x, y) of a width x height frame: the mean of the
// four neighbours at distance d; at the border the one neighbour that lies inside across
// from the edge. A frame too small to have that neighbour leaves the pixel alone.
template <typename T> void CkRepairOne(T* s, int width, int height, int x, int y, int d)
{
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const auto at = [&](int px, int py) -> unsigned { return s[static_cast<long long>(py) * width + px]; };
    T& out = s[static_cast<long long>(y) * width + x];
    // Columns are tested before rows, so a corner pixel takes its horizontal neighbour: with d =
    // 2, (1, 0) is copied from (3, 0).
    if (x < d) {
        if (x + d < width) out = static_cast<T>(at(x + d, y));
    } else if (x >= width - d) {
        if (x - d >= 0) out = static_cast<T>(at(x - d, y));
    } else if (y < d) {
        if (y + d < height) out = static_cast<T>(at(x, y + d));
    } else if (y >= height - d) {
        if (y - d >= 0) out = static_cast<T>(at(x, y - d));
    } else {
        // The samples are widened to unsigned, so the sum of four 16-bit values cannot overflow.
        // The shift truncates: 10, 11, 11, 11 gives 43 >> 2 = 10.
        out = static_cast<T>((at(x, y - d) + at(x, y + d) + at(x - d, y) + at(x + d, y)) >> 2);
    }
}

// With a roi, samples holds only the window, packed at the window's width, and the width and
// height arguments are not used. Entries stay in full-frame coordinates either way.
template <typename T>
void CkCorrectDefects(int count, const DefectPixelEntry* entries, int width, int height, T* samples, const RECT* roi,
                      int d)
{
    if (!entries || !samples || count <= 0) return;
    if (roi) {
        const int rw = roi->right - roi->left, rh = roi->bottom - roi->top;
        if (rw <= 0 || rh <= 0) return;
        for (int i = 0; i < count; ++i) {
            const DefectPixelEntry& e = entries[i];
            if (!e.usable) continue;
            if (e.x < roi->left || e.x >= roi->right || e.y < roi->top || e.y >= roi->bottom) continue;
            // Shifts the entry into the window: with left 100 and top 50, entry (103, 52) becomes
            // (3, 2). The window's edges then count as borders, even where the full frame has
            // pixels beyond them.
            CkRepairOne(samples, rw, rh, e.x - roi->left, e.y - roi->top, d);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const DefectPixelEntry& e = entries[i];
        if (!e.usable) continue;
        CkRepairOne(samples, width, height, e.x, e.y, d);
    }
}

// Gains are fixed point with 16 fraction bits, one per sample in frame order, so 65536 leaves a
// sample unchanged. At 8 bits, 200 with gain 98304 (1.5) gives 300 and is clamped to 255.
template <typename T> void CkFlatField(int width, int height, T* samples, unsigned bits, const std::uint32_t* gains)
{
    if (!samples || !gains || width <= 0 || height <= 0) return;
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    const long long n = static_cast<long long>(width) * height;
    for (long long i = 0; i < n; ++i) {
        // The product needs 64 bits: a 16-bit sample times a 32-bit gain can exceed 32.
        const std::uint64_t v = (static_cast<std::uint64_t>(samples[i]) * gains[i]) >> 16;
        samples[i] = static_cast<T>(v > max ? max : v);
    }
}

// The dark field must have the frame's own width and height, since both are walked with one index.
// A sample at or below its dark value becomes 0 instead of wrapping round: 5 minus 9 gives 0, not
// 252.
template <typename T> void CkSubtract(int width, int height, T* samples, const T* dark)
{
    if (!samples || !dark || width <= 0 || height <= 0) return;
    const long long n = static_cast<long long>(width) * height;
    for (long long i = 0; i < n; ++i) samples[i] = samples[i] > dark[i] ? static_cast<T>(samples[i] - dark[i]) : T{0};
}

// A hot pixel is replaced by its four neighbours at distance d; one whose neighbourhood
// leaves the frame (a frame smaller than the dark field's) is skipped.
template <typename T> void CkRepairHot(int width, int height, T* s, const PLContext* c)
{
    if (!c || !s || width <= 0 || height <= 0) return;
    // The list is flat, with x and y alternating; the loop condition ignores an unpaired last
    // value.
    const auto& list = c->hotPixelList;
    // On a colour mosaic the nearest samples of the same filter colour in the row and column are
    // two away; on mono the direct neighbours serve.
    const int d = c->colour ? 2 : 1;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const int x = list[i], y = list[i + 1];
        if (x - d < 0 || y - d < 0 || x + d >= width || y + d >= height) continue;
        const long long w = width;
        const unsigned sum =
            static_cast<unsigned>(s[(y - d) * w + x]) + s[(y + d) * w + x] + s[y * w + x - d] + s[y * w + x + d];
        s[y * w + x] = static_cast<T>(sum >> 2);
    }
}

} // namespace

// Distance 2 keeps the replacement within one colour of the mosaic. This also holds in a window
// with an odd origin, because only the step matters.
void PL_CorrectDefectsBayer(int count, const DefectPixelEntry* entries, int width, int height, std::uint8_t* samples,
                            const RECT* roi)
{
    CkCorrectDefects(count, entries, width, height, samples, roi, 2);
}
void PL_CorrectDefectsBayer16(int count, const DefectPixelEntry* entries, int width, int height, std::uint16_t* samples,
                              const RECT* roi)
{
    CkCorrectDefects(count, entries, width, height, samples, roi, 2);
}
// Without a mosaic every neighbour is comparable, so the closest ones are used.
void PL_CorrectDefectsMono(int count, const DefectPixelEntry* entries, int width, int height, std::uint8_t* samples,
                           const RECT* roi)
{
    CkCorrectDefects(count, entries, width, height, samples, roi, 1);
}
void PL_CorrectDefectsMono16(int count, const DefectPixelEntry* entries, int width, int height, std::uint16_t* samples,
                             const RECT* roi)
{
    CkCorrectDefects(count, entries, width, height, samples, roi, 1);
}

// Repairs only the first byte of each two-byte pixel and leaves the second as it is. Rows are
// exactly 2 x width bytes apart, with no padding.
void PL_CorrectDefectPixelsPacked(int count, const DefectPixelEntry* entries, int width, int height,
                                  std::uint8_t* samples)
{
    if (!entries || !samples || count <= 0 || width <= 0 || height <= 0) return;
    const auto p = [&](int x, int y) -> std::uint8_t& { return samples[2 * (static_cast<long long>(y) * width + x)]; };
    for (int i = 0; i < count; ++i) {
        const DefectPixelEntry& e = entries[i];
        if (!e.usable || e.x < 0 || e.y < 0 || e.x >= width || e.y >= height) continue;
        const int x = e.x, y = e.y;
        // Odd pixels share their chroma with the left one: only the rows above and below
        // carry the same component. Near the border the neighbours inside are averaged.
        unsigned sum = 0, n = 0;
        if (y > 0) sum += p(x, y - 1), ++n;
        if (y + 1 < height) sum += p(x, y + 1), ++n;
        // Even columns may also use the pixels to the left and right, so they have up to four
        // neighbours where odd ones have at most two.
        if (!(x & 1)) {
            if (x > 0) sum += p(x - 1, y), ++n;
            if (x + 1 < width) sum += p(x + 1, y), ++n;
        }
        // Happens for an odd column in a one-row frame, or for a single-pixel frame; the pixel
        // then stays as it is.
        if (n == 0) continue;
        // Three neighbours occur at the border, such as an even column in the top row: 10, 11 and
        // 12 give 33 / 3 = 11.
        p(x, y) = static_cast<std::uint8_t>(n == 4 ? sum >> 2 : (n == 2 ? sum >> 1 : sum / n));
    }
}

void PL_ApplyFlatField(int width, int height, std::uint8_t* samples, unsigned bits, const std::uint32_t* gains)
{
    // The cap keeps the clamp limit within the sample type, so a larger depth cannot let the cast
    // drop high bits.
    CkFlatField(width, height, samples, bits > 8 ? 8 : bits, gains);
}
void PL_ApplyFlatField16(int width, int height, std::uint16_t* samples, unsigned bits, const std::uint32_t* gains)
{
    CkFlatField(width, height, samples, bits > 16 ? 16 : bits, gains);
}

void PL_SubtractDarkField(int width, int height, std::uint8_t* samples, const std::uint8_t* dark)
{
    CkSubtract(width, height, samples, dark);
}
void PL_SubtractDarkField16(int width, int height, std::uint16_t* samples, const std::uint16_t* dark)
{
    CkSubtract(width, height, samples, dark);
}

void PL_RepairHotPixels(int width, int height, std::uint8_t* samples, const PLContext* context)
{
    CkRepairHot(width, height, samples, context);
}
void PL_RepairHotPixels16(int width, int height, std::uint16_t* samples, const PLContext* context)
{
    CkRepairHot(width, height, samples, context);
}

// Same list as the mosaic repair, but after demosaic each pixel holds all its channels, so
// distance 1 serves for colour too. Each channel is averaged separately, and listed pixels on the
// outermost rows and columns are skipped.
void PL_RepairHotPixelsRgb(int width, int height, std::uint8_t* pixels, const PLContext* c)
{
    if (!c || !pixels || width <= 0 || height <= 0) return;
    // The pitch is kept signed because it is negated below to reach the row above.
    const long long pitch = PL_Pitch8(width, 3);
    const auto& list = c->hotPixelList;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const int x = list[i], y = list[i + 1];
        if (x < 1 || y < 1 || x + 1 >= width || y + 1 >= height) continue;
        std::uint8_t* px = pixels + y * pitch + 3LL * x;
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned sum = static_cast<unsigned>(px[ch - pitch]) + px[ch + pitch] + px[ch - 3] + px[ch + 3];
            px[ch] = static_cast<std::uint8_t>(sum >> 2);
        }
    }
}
