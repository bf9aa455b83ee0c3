/*
 * Measures brightness and sharpness of camera frames and works out white-balance gains and Bayer
 * codes. The four average functions first clip the caller's window, then total its samples or, in
 * three of them, take sums the camera appended behind the pixels, and divide by the clipped area.
 * They return 0 to 255, or -1 when the frame is null or nothing of the window is left. The clarity
 * measure picks its own central window, and the gain calculation builds on the daylight colour
 * conversion. The functions here keep no state between calls.
 */
#include "pipeline/Statistics.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pipeline/ColourTables.h"
#include "services/LibraryEntry.h"

namespace {

struct ClippedWindow {
    // Half-open bounds: left and top are counted, right and bottom are not.
    int left, top, right, bottom;
    std::int64_t area;
};

// Succeeds only with a window at least one pixel wide and high, so callers may divide by the area.
// On false the structure may be partly filled and must not be used.
bool ClipBrightnessWindow(int width, int height, const RECT* w, ClippedWindow& c)
{
    if (!w || width <= 0 || height <= 0) return false;
    c.left = w->left > 0 ? w->left : 0;
    // The exclusive bound stops at width - 1, so a 640-pixel row contributes columns 0 to 638 at
    // most; the bottom bound works the same way.
    c.right = w->right < width - 1 ? w->right : width - 1;
    if (c.left >= c.right) return false;
    c.top = w->top > 0 ? w->top : 0;
    c.bottom = w->bottom < height - 1 ? w->bottom : height - 1;
    if (c.top >= c.bottom) return false;
    // Widened before multiplying so that a large window does not overflow int.
    c.area = static_cast<std::int64_t>(c.right - c.left) * (c.bottom - c.top);
    return true;
}

// The camera's window sums may be anything a device sends: weigh them in double and keep
// the result in 64 bits; non-finite or out-of-range values count as 0.
std::uint64_t WeightedIspSum(const std::uint8_t* tail, unsigned shift, const char* traceFormat)
{
    std::uint64_t s[3];
    // Reads 24 bytes, which the caller's buffer must hold after the image; copying them avoids any
    // alignment demand on the tail.
    std::memcpy(s, tail, sizeof s);
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage(traceFormat, static_cast<long long>(s[0]), static_cast<long long>(s[1]),
                     static_cast<long long>(s[2]));
    // Scales the sums down to 8-bit depth before weighting; the trace above shows them unshifted.
    for (auto& v : s) v >>= shift;
    const double weighted =
        0.587 * static_cast<double>(s[1]) + 0.299 * static_cast<double>(s[0]) + 0.114 * static_cast<double>(s[2]);
    // The limit lies just under 2^64 (about 1.845e19), so the conversion below stays defined.
    if (!std::isfinite(weighted) || weighted < 0 || weighted >= 1.8e19) return 0;
    return static_cast<std::uint64_t>(weighted);
}

// The sum of n bytes: sixteen at a time through the absolute-difference sum against zero,
// which adds them into two 64-bit lanes, so the measure reads the window at memory speed.
std::uint64_t SumBytes(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero);
        const __m128i b = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), zero);
        const __m128i c = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)), zero);
        const __m128i d = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)), zero);
        acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(c, d)));
    }
    // Takes the blocks of 16 left over from the 64-byte loop. The plain loop at the end adds the
    // last 0 to 15 bytes, or the whole run where SSE2 is not built in.
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum = lanes[0] + lanes[1];
#endif
    for (; i < n; ++i) sum += p[i];
    return sum;
}

// Bits to drop to reach 8-bit scale: 8 gives 0, 10 gives 2, 12 gives 4, and 16 or more gives 8.
unsigned DepthShift(unsigned bits) { return bits >= 9 ? (bits > 16 ? 8 : bits - 8) : 0; }

} // namespace

int GetAverageIntensityByte(int width, int height, const RECT* window, std::uint8_t cameraBits, bool ispSums,
                            const std::uint8_t* frame)
{
    ClippedWindow c;
    if (!frame || !ClipBrightnessWindow(width, height, window, c)) return -1;
    std::uint64_t sum = 0;
    if (ispSums) {
        // The camera's sums start straight after the width x height image bytes.
        sum = WeightedIspSum(frame + static_cast<std::int64_t>(width) * height, DepthShift(cameraBits),
                             "GetAverageIntensityByte, %lld, %lld, %lld");
    } else {
        for (int r = c.top; r < c.bottom; ++r) {
            // Window rows count from the top while the frame is stored bottom row first: with
            // height 480, window row 0 is stored row 479.
            const std::uint8_t* row = frame + static_cast<std::int64_t>(height - 1 - r) * width;
            sum += SumBytes(row + c.left, static_cast<std::size_t>(c.right - c.left));
        }
    }
    const std::uint64_t mean = sum / static_cast<std::uint64_t>(c.area);
    if (TraceOn(PRIVFLAG_TRACE))
        PrintMessage("GetAverageIntensityByte = %u", static_cast<unsigned>(mean > 0xFFFFFFFFu ? 0xFFFFFFFFu : mean));
    // The camera's sums need not agree with the clipped area, so the mean can exceed 255 and is
    // capped.
    return static_cast<int>(mean > 255 ? 255 : mean);
}

int GetAverageIntensityUshort(int width, int height, const RECT* window, std::uint8_t sampleBits, bool ispSums,
                              const std::uint16_t* frame)
{
    ClippedWindow c;
    if (!frame || !ClipBrightnessWindow(width, height, window, c)) return -1;
    std::uint64_t sum = 0;
    if (ispSums) {
        // Shift 0 here, because the mean is brought to 8 bits further down for both sources;
        // shifting here too would scale the camera's sums twice.
        sum = WeightedIspSum(reinterpret_cast<const std::uint8_t*>(frame + static_cast<std::int64_t>(width) * height),
                             0, "GetAverageIntensityUshort, %lld, %lld, %lld");
    } else {
        for (int r = c.top; r < c.bottom; ++r) {
            const std::uint16_t* row = frame + static_cast<std::int64_t>(height - 1 - r) * width;
            std::uint64_t rowSum = 0;
            for (int x = c.left; x < c.right; ++x) rowSum += row[x];
            sum += rowSum;
        }
    }
    std::uint64_t mean = sum / static_cast<std::uint64_t>(c.area);
    // Dividing before shifting keeps the low bits of the samples in the total: a 12-bit mean of
    // 4095 becomes 4095 >> 4 = 255.
    mean >>= DepthShift(sampleBits);
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("GetAverageIntensityUshort = %lld", static_cast<long long>(mean));
    return static_cast<int>(mean > 255 ? 255 : mean);
}

// Works on two bytes a pixel and maps the chosen bytes through lumaTable, which needs an entry for
// each byte value. Its entries are signed, hence the signed sum and the clamp at 0 as well as at
// 255.
int GetAverageIntensityYuv(int width, int height, const RECT* window, const std::uint8_t* frame,
                           const std::int32_t* lumaTable, bool ispSums, std::uint8_t pixelFormat,
                           std::uint8_t cameraBits)
{
    ClippedWindow c;
    if (!frame || !lumaTable || !ClipBrightnessWindow(width, height, window, c)) return -1;
    std::int64_t sum = 0;
    const std::int64_t stride = static_cast<std::int64_t>(width) * 2;
    if (ispSums) {
        sum = static_cast<std::int64_t>(WeightedIspSum(frame + stride * height, DepthShift(cameraBits),
                                                       "GetAverageIntensityYuv, %lld, %lld, %lld"));
    } else {
        for (int r = c.top; r < c.bottom; ++r) {
            const std::uint8_t* row = frame + static_cast<std::int64_t>(height - 1 - r) * stride;
            if (pixelFormat == 6) {
                const std::uint8_t* p = row + 2 * c.left + 2;
                // One step of four bytes covers two pixels, and an odd column count rounds up: 5
                // columns give (5 - 1) / 2 + 1 = 3 pairs.
                const int pairs = (c.right - c.left - 1) / 2 + 1;
                for (int i = 0; i < pairs && p + 1 < row + stride; ++i, p += 4)
                    sum += lumaTable[p[0]] + lumaTable[p[1]];
            } else {
                // In the other formats the second byte of each two-byte pixel is looked up.
                const std::uint8_t* p = row + 2 * c.left + 1;
                for (int i = 0; i < c.right - c.left; ++i, p += 2) sum += lumaTable[*p];
            }
        }
    }
    const std::int64_t mean = sum / c.area;
    if (TraceOn(PRIVFLAG_TRACE)) PrintMessage("GetAverageIntensityYuv = %llu", static_cast<unsigned long long>(mean));
    return static_cast<int>(mean < 0 ? 0 : (mean > 255 ? 255 : mean));
}

int GetAverageIntensityScaled(int width, int height, const RECT* window, const std::uint8_t* frame)
{
    ClippedWindow c;
    if (!frame || !ClipBrightnessWindow(width, height, window, c)) return -1;
    std::uint64_t sum = 0;
    for (int r = c.top; r < c.bottom; ++r) {
        const std::uint8_t* row = frame + static_cast<std::int64_t>(height - 1 - r) * width;
        for (int x = c.left; x < c.right; ++x) sum += row[x];
    }
    // One and a half times the mean, multiplied before dividing to lose less to truncation: a mean
    // of 100 gives 150, and from 170 upwards the result is 255.
    const std::uint64_t v = (3 * sum / 2) / static_cast<std::uint64_t>(c.area);
    return static_cast<int>(v > 255 ? 255 : v);
}

// Returns the variance of the grey values in the central fifth of the width and height, so a flat
// image gives 0 and stronger detail gives more. Two passes are made, the first for the mean.
// Unsupported depths and a null image also give 0, as do sides under 5, whose fifth would be zero
// and end up as a divisor.
double PL_CalcClarityFactor(const void* image, int bitsPerPixel, unsigned width, unsigned height)
{
    if (!image || width < 5 || height < 5) return 0.0;
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return 0.0;
    const std::uint64_t w = width / 5, h = height / 5;
    const std::uint64_t left = (width - w) / 2, top = (height - h) / 2;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored in 16.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(bitsPerPixel) * width + 31) / 32) * 4;
    const int bpp = bitsPerPixel / 8;
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    auto value = [&](std::uint64_t x, std::uint64_t y) -> int {
        const std::uint8_t* p = bytes + (top + y) * stride + (left + x) * bpp;
        if (bpp == 1) return p[0];
        // Pixels are stored blue, green, red; the table sum is cut to its low byte.
        return static_cast<int>(g_luma.green[p[1]] + g_luma.red[p[2]] + g_luma.blue[p[0]]) & 0xFF;
    };
    double sum = 0;
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x) sum += value(x, y);
    const double mean = sum / static_cast<double>(w) / static_cast<double>(h);
    double sq = 0;
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x) {
            const double d = value(x, y) - mean;
            sq += d * d;
        }
    return sq / static_cast<double>(w) / static_cast<double>(h);
}

// Finds chromaticity x from a cubic in 1/t, one for each temperature range, and y from x, then
// converts to XYZ at Y = 1 and on to linear RGB. Dividing by the largest channel makes that one
// exactly 1.
void PL_DaylightToRgb(double t, double rgb[3])
{
    double x;
    if (t <= 4000)
        x = 2.7475e8 / (t * t * t) - 985980 / (t * t) + 1174.44 / t + 0.145986;
    else if (t <= 7000)
        x = -4.607e9 / (t * t * t) + 2967800 / (t * t) + 99.11 / t + 0.244063;
    else
        x = -2.0064e9 / (t * t * t) + 1901800 / (t * t) + 247.48 / t + 0.23704;
    const double y = 2.87 * x - 3 * x * x - 0.275;
    const double X = x / y, Y = 1, Z = (1 - x - y) / y;
    const double R = 3.24071 * X - 1.53726 * Y - 0.498571 * Z;
    const double G = -0.969258 * X + 1.87599 * Y + 0.0415557 * Z;
    const double B = 0.0556352 * X - 0.203996 * Y + 1.05707 * Z;
    double m = R > 0 ? R : 0;
    m = G > m ? G : m;
    m = B > m ? B : m;
    rgb[0] = R / m;
    rgb[1] = G / m;
    rgb[2] = B / m;
}

// Gains are fixed point with 256 as 1.0, each the inverse of the light's channel, so the strongest
// channel gets 256 before tint and weaker ones get more.
void PL_TempTintToGains(int temperature, int tint, int gains[3])
{
    if (temperature == 6503 && tint == 1000) {
        gains[0] = gains[1] = gains[2] = 256;
        return;
    }
    // At the lower limit of 2000 blue is still slightly above zero, which keeps its division below
    // finite; a much lower temperature would lose that.
    temperature = temperature < 2000 ? 2000 : (temperature > 15000 ? 15000 : temperature);
    tint = tint < 200 ? 200 : (tint > 2500 ? 2500 : tint);
    double rgb[3];
    PL_DaylightToRgb(temperature, rgb);
    gains[0] = static_cast<int>(256 / rgb[0]);
    // Tint is in thousandths and multiplies the green gain alone: 2000 doubles it.
    gains[1] = static_cast<int>(256 / (rgb[1] / (tint / 1000.0)));
    gains[2] = static_cast<int>(256 / rgb[2]);
}

// Only the parity of the offsets matters, and the two swaps are independent. For example, order 1
// at offset (3, 1) becomes 0 by the column swap and then 2 by the row swap.
int PL_BayerOrderAtOffset(int order, int x, int y)
{
    // In BayerClassTable's reading an odd column offset swaps the columns of the 2 x 2
    // block (codes 0 <-> 1, 2 <-> 3) and an odd row offset its rows (0 <-> 2, 1 <-> 3).
    int code = order & 3;
    if (x & 1) code ^= 1;
    if (y & 1) code ^= 2;
    return code;
}
