/*
 * Turns raw frames into the layouts the pipeline reads. The YUV entry points differ only in byte
 * order and row pitch: one shared loop walks the 4:2:2 groups and hands each to a pair function
 * that looks its products up in g_yuvToRgb, so those tables must be filled first. The mosaic entry
 * points share a template that rebuilds samples from rows i and i + 2, and differ in sample type
 * and upper limit. The window cut works inside its own buffer.
 */
#include "pipeline/Converters.h"

#include <cstring>

#include "pipeline/ColourTables.h"

namespace {

inline std::uint8_t ClampToByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 in the pipeline's blue, green, red order.
inline void YuvPair(int y1, int y2, int cb, int cr, std::uint8_t* out)
{
    const YuvToRgbTables& t = g_yuvToRgb;
    // Both pixels share one chroma pair, so these terms are looked up once. With neutral chroma
    // (128) they are 0, and luma 16 gives 0 while 235 gives 254.
    const int blue = t.cbToBlue[cb];
    const int green = t.cbToGreen[cb] + t.crToGreen[cr];
    const int red = t.crToRed[cr];
    const int l1 = t.luma[y1], l2 = t.luma[y2];
    out[0] = ClampToByte(l1 + blue);
    out[1] = ClampToByte(l1 - green);
    out[2] = ClampToByte(l1 + red);
    out[3] = ClampToByte(l2 + blue);
    out[4] = ClampToByte(l2 - green);
    out[5] = ClampToByte(l2 + red);
}

// The main path needs separate buffers: P(i, j - 1) is read after row[j - 1] has been written.
// Only the small-frame copy allows in == out.
template <typename T> void ConvertRawMosaicImpl(const T* in, T* out, int width, int height, int limit)
{
    if (!in || !out || width <= 0 || height <= 0) return;
    const std::int64_t w = width;
    if (height < 4 || width < 3) {
        if (in != out) std::memmove(out, in, sizeof(T) * static_cast<std::size_t>(w * height));
        return;
    }
    auto P = [in, w](int r, int c) -> int { return in[r * w + c]; };
    auto clampv = [limit](int v) { return static_cast<T>(v < 0 ? 0 : (v > limit ? limit : v)); };
    for (int i = 0; i <= height - 3; ++i) {
        T* row = out + i * w;
        for (int j = 1; j <= width - 2; ++j) {
            // Mean of the left and right neighbours minus the centre, for row i here and for row i
            // + 2 in f.
            int e = ((P(i, j - 1) + P(i, j + 1)) >> 1) - P(i, j);
            int f = ((P(i + 2, j - 1) + P(i + 2, j + 1)) >> 1) - P(i + 2, j);
            // After the swap e belongs to the row whose index is 1 or 2 mod 4 and f to the one at
            // 0 or 3, whichever of the two is the current row.
            if (i % 4 == 0 || i % 4 == 3) {
                int t = e;
                e = f;
                f = t;
            }
            // Flipping the sign on odd columns makes both differences mean odd columns minus even
            // columns at every j.
            if (j & 1) e = -e, f = -f;
            const int g = (P(i, j) + P(i, j + 1) + P(i + 2, j) + P(i + 2, j + 1)) >> 2;
            // >> of a negative value rounds toward minus infinity (arithmetic shift).
            const int even = g + 2 * e + (f >> 1);
            // In a flat area of value 100, e and f are 0 and g is 100: even-even and odd-odd sites
            // get 100, the other two kinds get 200 before the clamp.
            const int diagonal = 2 * g + f - e;
            const int odd = g - 2 * f - (e >> 1);
            const bool iEven = (i & 1) == 0, jEven = (j & 1) == 0;
            row[j] = clampv(iEven && jEven ? even : (!iEven && !jEven ? odd : diagonal));
        }
        // The loop cannot reach the edge columns for want of a neighbour; copying from two columns
        // away keeps the column parity.
        row[0] = row[2];
        row[width - 1] = row[width - 3];
    }
    const std::size_t rowBytes = sizeof(T) * static_cast<std::size_t>(w);
    // Border rows are likewise copied from two rows away to keep the row parity. At height 8 rows
    // 0 to 5 are computed, then 0 and 1 take 2 and 3, and 6 and 7 take 4 and 5.
    std::memcpy(out, out + 2 * w, rowBytes);
    std::memcpy(out + w, out + 3 * w, rowBytes);
    std::memcpy(out + (height - 2) * w, out + (height - 4) * w, rowBytes);
    std::memcpy(out + (height - 1) * w, out + (height - 3) * w, rowBytes);
}

} // namespace

namespace {

// Packed 4:2:2 pairs to BGR24 rows `pitch` bytes apart. The pairs run on across row ends
// (pixel p of the frame is half of pair p / 2); the last pixel of an odd count has no pair
// and repeats its left neighbour.
template <class PairToBgr>
void ConvertYuvPairs(const std::uint8_t* input, std::uint8_t* output, int width, int height, std::size_t pitch,
                     PairToBgr pair)
{
    if (!input || !output || width <= 0 || height <= 0) return;
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    auto at = [&](std::int64_t p) { return output + (p / width) * pitch + (p % width) * 3; };
    for (std::int64_t p = 0; p + 1 < total; p += 2, input += 4) {
        // The pair goes through a small buffer because its halves need not be adjacent: at width
        // 3, the pair at p = 2 ends row 0 and starts row 1, with any padding between them.
        std::uint8_t bgr[6];
        pair(input, bgr);
        std::memcpy(at(p), bgr, 3);
        std::memcpy(at(p + 1), bgr + 3, 3);
    }
    if (total % 2) {
        std::uint8_t* last = at(total - 1);
        if (total > 1)
            std::memcpy(last, at(total - 2), 3);
        else
            std::memset(last, 0, 3);
    }
}

// The frame roads read BGR24 rows padded to 4 bytes.
std::size_t PaddedBgrPitch(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

void YuvFormat11Pair(const std::uint8_t* in, std::uint8_t* out) { YuvPair(in[1], in[3], in[2], in[0], out); }

} // namespace

void PL_ConvertYuvFormat6(const std::uint8_t* input, std::uint8_t* output, int width, int height)
{
    // The later luma byte of the group belongs to the left pixel. Padding bytes at the row ends
    // are not written.
    ConvertYuvPairs(input, output, width, height, PaddedBgrPitch(width),
                    [](const std::uint8_t* in, std::uint8_t* out) { YuvPair(in[3], in[2], in[0], in[1], out); });
}

void PL_ConvertYuvFormat11(const std::uint8_t* input, std::uint8_t* output, int width, int height)
{
    ConvertYuvPairs(input, output, width, height, PaddedBgrPitch(width), YuvFormat11Pair);
}

void PL_ConvertYuvFormat11Packed(const std::uint8_t* input, std::uint8_t* output, int width, int height)
{
    // At width 3 the rows are 9 bytes apart here, against 12 in the padded form.
    ConvertYuvPairs(input, output, width, height, static_cast<std::size_t>(width) * 3, YuvFormat11Pair);
}

void PL_ConvertRawMosaic8(const std::uint8_t* input, std::uint8_t* output, int width, int height)
{
    ConvertRawMosaicImpl(input, output, width, height, 255);
}

void PL_ConvertRawMosaic12(const std::uint16_t* input, std::uint16_t* output, int width, int height)
{
    // The samples are 16 bits wide but results are clamped to the 12-bit range.
    ConvertRawMosaicImpl(input, output, width, height, 4095);
}

void PL_CutWindowInPlace(std::uint8_t* buffer, int width, int height, int roiWidth, int roiHeight, int x, int y,
                         std::uint8_t bytesPerPixel, std::uint8_t trailerBytes)
{
    if (!buffer || width <= 0 || height <= 0 || roiWidth < 0 || roiHeight < 0 || x < 0 || y < 0) return;
    if (x + roiWidth > width || y + roiHeight > height) return;
    const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(roiWidth) * bytesPerPixel;
    std::uint8_t* dst = buffer;
    // Going from the top row down, a destination never passes its source, so no row is overwritten
    // before it is moved. In an 8 x 4 byte frame, a 4 x 2 window at (2, 1) moves offsets 10 and 18
    // to 0 and 4.
    for (int r = 0; r < roiHeight; ++r, dst += rowBytes)
        std::memmove(dst,
                     buffer + (static_cast<std::size_t>(y) + r) * stride + static_cast<std::size_t>(x) * bytesPerPixel,
                     rowBytes);
    // This must come last: in the same example the trailer goes from 32 to 8, and a longer one
    // would cover window rows that had not been moved yet.
    if (trailerBytes) std::memmove(dst, buffer + stride * static_cast<std::size_t>(height), trailerBytes);
}
