// Built apart from the rest of the pipeline with -fno-trapping-math: the comparisons of the
// vignetting's flag test may then run as vector selects (no floating-point exception is
// ever read), and floor becomes a vector rounding.
#include "pipeline/StageRows.h"

#include "pipeline/CappedPaths.h"
#include "pipeline/ToneCurves.h"
#include "win/SimdCap.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
// The 512-bit intrinsics start some values from an undefined register; this compiler then
// warns inside its own header about every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace {

// The transform is written as the factor times a luminance-like sum plus a sum per channel.
// Every value and partial sum of a pixel stays below reach = |f| 273.64 + 477.64, below a
// power of two P < 2 reach; the 14 roundings each err by at most 2^-24 P and the float
// constants, factor and samples add at most 2^-24 reach, so the float value lies within
// 2^-19 reach of the double one. A sample is flagged where its float value is within the
// margin 2^-18 reach of a whole number in [0, 255] (where truncation or the clamp could go
// either way); the others truncate and clamp to exactly what the double transform gives.
__attribute__((always_inline)) inline std::uint8_t VignetteSample(float value, float e, std::uint8_t& out)
{
    const float t = __builtin_floorf(value), frac = value - t;
    out = static_cast<std::uint8_t>(static_cast<int>(t < 0.0f ? 0.0f : (t > 255.0f ? 255.0f : t)));
    return static_cast<std::uint8_t>((value >= -e) & (value <= 255.0f + e) & ((frac < e) | (frac > 1.0f - e)));
}

// Chunks of a row in planes (factor, R, G, B in, B, G, R out), each step a plain loop the
// compiler vectorises: the factors as gathers, the samples as de- and re-interleaving.
template <int Bpp>
__attribute__((always_inline)) inline void
VignetteRowBody(const std::uint8_t* __restrict p, std::uint8_t* __restrict o, std::uint8_t* __restrict flag,
                const std::int32_t* __restrict distance, const PLVignetteFast& v, int width)
{
    const float* __restrict factor = v.factor;
    const std::int32_t last = v.last;
    constexpr int kChunk = 256;
    float fr[kChunk], cr[kChunk], cg[kChunk], cb[kChunk];
    std::uint8_t ob[kChunk], og[kChunk], orr[kChunk];
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = width - x0 < kChunk ? width - x0 : kChunk;
        const std::uint8_t* pp = p + Bpp * x0;
        for (int i = 0; i < n; ++i) {
            // The distance clamped to [0, last] without a branch.
            const std::int32_t d = distance[x0 + i];
            const std::int32_t pos = d & ~(d >> 31), over = pos - last;
            fr[i] = factor[pos - (over & ~(over >> 31))];
        }
        for (int i = 0; i < n; ++i) {
            cr[i] = pp[Bpp * i + Bpp - 1];
            cg[i] = pp[Bpp * i + (Bpp == 3 ? 1 : 0)];
            cb[i] = pp[Bpp * i];
        }
        for (int i = 0; i < n; ++i) {
            const float f = fr[i], R = cr[i], G = cg[i], B = cb[i];
            const float e = __builtin_fabsf(f) * (273.64f / 262144) + 477.64f / 262144;
            const float lum = f * (0.29901792f * R + 0.58697404f * G + 0.11399476f * B + 18.6304f);
            std::uint8_t bad = VignetteSample(lum + (-0.299f * R + 0.41304f * G - 0.11403f * B - 18.639f), e, og[i]);
            if constexpr (Bpp == 3) {
                bad |= VignetteSample(lum + (-0.29895f * R - 0.58701f * G + 0.88595f * B - 18.635f), e, ob[i]);
                bad |= VignetteSample(lum + (0.70096f * R - 0.58701f * G - 0.11395f * B - 18.634f), e, orr[i]);
            }
            flag[x0 + i] = bad;
        }
        std::uint8_t* oo = o + Bpp * x0;
        for (int i = 0; i < n; ++i) {
            if constexpr (Bpp == 3) {
                oo[3 * i] = ob[i];
                oo[3 * i + 1] = og[i];
                oo[3 * i + 2] = orr[i];
            } else {
                oo[i] = og[i];
            }
        }
    }
}

PL_CAPPED_PATHS(VignetteRow3, VignetteRowBody<3>,
                (const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                 const PLVignetteFast& v, int width),
                (p, o, flag, distance, v, width))
PL_CAPPED_PATHS(VignetteRow1, VignetteRowBody<1>,
                (const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                 const PLVignetteFast& v, int width),
                (p, o, flag, distance, v, width))

__attribute__((always_inline)) inline void ColourMatrixRowBody(std::uint8_t* __restrict p, int width,
                                                               const std::int32_t* coefficients)
{
    std::int32_t k[9];
    for (int i = 0; i < 9; ++i) k[i] = coefficients[i];
    const auto level = [](std::int32_t v) __attribute__((always_inline))
    {
        v >>= 14;
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    for (int x = 0; x < width; ++x) {
        const std::int32_t R = p[3 * x + 2], G = p[3 * x + 1], B = p[3 * x];
        const std::uint8_t r = level(k[0] * R + k[1] * G + k[2] * B);
        const std::uint8_t g = level(k[3] * R + k[4] * G + k[5] * B);
        const std::uint8_t b = level(k[6] * R + k[7] * G + k[8] * B);
        p[3 * x] = b;
        p[3 * x + 1] = g;
        p[3 * x + 2] = r;
    }
}

void ColourMatrixRowPlain(std::uint8_t* p, int width, const std::int32_t* coefficients)
{
    ColourMatrixRowBody(p, width, coefficients);
}

#if defined(__x86_64__)
// The byte shuffles between 48 bytes of sixteen three-byte pixels and their sixteen blue,
// green and red bytes: take[c][i] moves channel c's bytes out of the i-th 16 bytes (zeros
// elsewhere), put[j][c] moves channel c's bytes into the j-th 16 bytes.
struct BgrShuffles {
    __m128i take[3][3], put[3][3];
    BgrShuffles()
    {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 3; ++i) {
                alignas(16) std::int8_t t[16], u[16];
                for (int b = 0; b < 16; ++b) {
                    // Byte b of part i is byte 16 i + b of the pixels: pixel (16 i + b) / 3,
                    // channel (16 i + b) % 3.
                    const int at = 16 * i + b;
                    u[b] = at % 3 == c ? static_cast<std::int8_t>(at / 3) : std::int8_t{-128};
                    // Channel byte b (pixel b) lies at 3 b + c, in part (3 b + c) / 16.
                    const int from = 3 * b + c;
                    t[b] = from / 16 == i ? static_cast<std::int8_t>(from % 16) : std::int8_t{-128};
                }
                take[c][i] = _mm_load_si128(reinterpret_cast<const __m128i*>(t));
                put[i][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(u));
            }
    }
    // The blue, green and red bytes of the sixteen pixels at `q`.
    __attribute__((target("ssse3"), always_inline)) void Split(const std::uint8_t* q, __m128i (&bytes)[3]) const
    {
        const __m128i part[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32))};
        for (int c = 0; c < 3; ++c)
            bytes[c] =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(part[0], take[c][0]), _mm_shuffle_epi8(part[1], take[c][1])),
                             _mm_shuffle_epi8(part[2], take[c][2]));
    }
    // The sixteen pixels of blue, green and red bytes written at `q`.
    __attribute__((target("ssse3"), always_inline)) void Join(const __m128i (&bytes)[3], std::uint8_t* q) const
    {
        for (int j = 0; j < 3; ++j)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(q + 16 * j),
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bytes[0], put[j][0]), _mm_shuffle_epi8(bytes[1], put[j][1])),
                             _mm_shuffle_epi8(bytes[2], put[j][2])));
    }
};

// One output channel of sixteen pixels from their widened blue, green and red samples: the
// products, sums and shift of the plain row, clamped to 0..255 before the narrowing.
__attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline __m128i
MatrixChannel512(const __m512i* k, const __m512i (&v)[3])
{
    const __m512i t = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(k[0], v[2]), _mm512_mullo_epi32(k[1], v[1])),
                                       _mm512_mullo_epi32(k[2], v[0]));
    const __m512i level = _mm512_srai_epi32(t, 14);
    return _mm512_cvtepi32_epi8(
        _mm512_min_epi32(_mm512_max_epi32(level, _mm512_setzero_si512()), _mm512_set1_epi32(255)));
}

// Sixteen pixels at a time in 32-bit lanes: the blue, green and red bytes gathered by byte
// shuffles and put back the same way. The compiler's loop of three-byte pixels ran a pixel at
// a time, the most of a colour frame's processing.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void ColourMatrixRowAvx512(std::uint8_t* __restrict p, int width,
                                                                                const std::int32_t* coefficients)
{
    __m512i k[9];
    for (int i = 0; i < 9; ++i) k[i] = _mm512_set1_epi32(coefficients[i]);
    static const BgrShuffles m;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* q = p + 3 * x;
        __m128i bytes[3];
        m.Split(q, bytes);
        const __m512i v[3] = {_mm512_cvtepu8_epi32(bytes[0]), _mm512_cvtepu8_epi32(bytes[1]),
                              _mm512_cvtepu8_epi32(bytes[2])}; // blue, green, red
        const __m128i out[3] = {MatrixChannel512(k + 6, v), MatrixChannel512(k + 3, v), MatrixChannel512(k, v)};
        m.Join(out, q);
    }
    ColourMatrixRowBody(p + 3 * x, width - x, coefficients);
}

// One output channel of eight pixels, as MatrixChannel512 (clamped, not yet narrowed).
__attribute__((target("avx2"), always_inline)) inline __m256i MatrixChannel256(const __m256i* k, const __m256i (&v)[3])
{
    const __m256i t = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(k[0], v[2]), _mm256_mullo_epi32(k[1], v[1])),
                                       _mm256_mullo_epi32(k[2], v[0]));
    const __m256i level = _mm256_srai_epi32(t, 14);
    return _mm256_min_epi32(_mm256_max_epi32(level, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The same sixteen pixels a step, each channel in two halves of eight 32-bit lanes.
__attribute__((target("avx2"))) void ColourMatrixRowAvx2(std::uint8_t* __restrict p, int width,
                                                         const std::int32_t* coefficients)
{
    __m256i k[9];
    for (int i = 0; i < 9; ++i) k[i] = _mm256_set1_epi32(coefficients[i]);
    static const BgrShuffles m;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* q = p + 3 * x;
        __m128i bytes[3];
        m.Split(q, bytes);
        const __m256i low[3] = {_mm256_cvtepu8_epi32(bytes[0]), _mm256_cvtepu8_epi32(bytes[1]),
                                _mm256_cvtepu8_epi32(bytes[2])}; // blue, green, red
        const __m256i high[3] = {_mm256_cvtepu8_epi32(_mm_srli_si128(bytes[0], 8)),
                                 _mm256_cvtepu8_epi32(_mm_srli_si128(bytes[1], 8)),
                                 _mm256_cvtepu8_epi32(_mm_srli_si128(bytes[2], 8))};
        __m128i out[3];
        for (int c = 0; c < 3; ++c) {
            const __m256i* kc = k + 3 * (2 - c); // blue from 6-8, green 3-5, red 0-2
            // The pack works per 128-bit half: put pixels 0-7 ahead of 8-15 before narrowing.
            const __m256i words = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(MatrixChannel256(kc, low), MatrixChannel256(kc, high)), 0xD8);
            out[c] = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        }
        m.Join(out, q);
    }
    ColourMatrixRowBody(p + 3 * x, width - x, coefficients);
}

// One output channel of four pixels, as MatrixChannel512 (clamped, not yet narrowed).
__attribute__((target("sse4.1"), always_inline)) inline __m128i MatrixChannel128(const __m128i* k,
                                                                                 const __m128i (&v)[3])
{
    const __m128i t = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(k[0], v[2]), _mm_mullo_epi32(k[1], v[1])),
                                    _mm_mullo_epi32(k[2], v[0]));
    const __m128i level = _mm_srai_epi32(t, 14);
    return _mm_min_epi32(_mm_max_epi32(level, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// The same sixteen pixels a step on processors without AVX2, each channel in four quarters of
// four 32-bit lanes.
__attribute__((target("sse4.1"))) void ColourMatrixRowSse4(std::uint8_t* __restrict p, int width,
                                                           const std::int32_t* coefficients)
{
    __m128i k[9];
    for (int i = 0; i < 9; ++i) k[i] = _mm_set1_epi32(coefficients[i]);
    static const BgrShuffles m;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        std::uint8_t* q = p + 3 * x;
        __m128i bytes[3];
        m.Split(q, bytes);
        __m128i quarter[4][3]; // blue, green, red of pixels 0-3, 4-7, 8-11, 12-15
        for (int c = 0; c < 3; ++c) {
            quarter[0][c] = _mm_cvtepu8_epi32(bytes[c]);
            quarter[1][c] = _mm_cvtepu8_epi32(_mm_srli_si128(bytes[c], 4));
            quarter[2][c] = _mm_cvtepu8_epi32(_mm_srli_si128(bytes[c], 8));
            quarter[3][c] = _mm_cvtepu8_epi32(_mm_srli_si128(bytes[c], 12));
        }
        __m128i out[3];
        for (int c = 0; c < 3; ++c) {
            const __m128i* kc = k + 3 * (2 - c); // blue from 6-8, green 3-5, red 0-2
            const __m128i low = _mm_packus_epi32(MatrixChannel128(kc, quarter[0]), MatrixChannel128(kc, quarter[1]));
            const __m128i high = _mm_packus_epi32(MatrixChannel128(kc, quarter[2]), MatrixChannel128(kc, quarter[3]));
            out[c] = _mm_packus_epi16(low, high);
        }
        m.Join(out, q);
    }
    ColourMatrixRowBody(p + 3 * x, width - x, coefficients);
}

void ColourMatrixRow(std::uint8_t* p, int width, const std::int32_t* coefficients)
{
    static const bool avx512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const win::SimdCap& cap = win::ZarvixSimd();
    if (cap.Takes(win::SimdPath::Avx512, avx512))
        ColourMatrixRowAvx512(p, width, coefficients);
    else if (cap.Takes(win::SimdPath::Avx2, avx2))
        ColourMatrixRowAvx2(p, width, coefficients);
    else if (cap.Takes(win::SimdPath::Sse4, pl::ProcessorHasSse4()))
        ColourMatrixRowSse4(p, width, coefficients);
    else {
        cap.Took(win::SimdPath::Scalar);
        ColourMatrixRowPlain(p, width, coefficients);
    }
}
#else
void ColourMatrixRow(std::uint8_t* p, int width, const std::int32_t* coefficients)
{
    ColourMatrixRowPlain(p, width, coefficients);
}
#endif

__attribute__((always_inline)) inline void LumaRowBody(const std::uint8_t* __restrict p, std::uint8_t* __restrict out,
                                                       int width, const double* k)
{
    const double kr = k[0], kg = k[1], kb = k[2];
    for (int x = 0; x < width; ++x) {
        const double v = static_cast<double>(p[3 * x + 2]) * kr + static_cast<double>(p[3 * x + 1]) * kg +
                         static_cast<double>(p[3 * x]) * kb;
        out[x] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
    }
}
PL_CAPPED_PATHS(LumaRow, LumaRowBody,
                (const std::uint8_t* __restrict p, std::uint8_t* __restrict out, int width, const double* k),
                (p, out, width, k))

// The in-place kernel. Each output is v = f lum + chan with lum and chan sums of three
// products and a constant: lum <= L = 273.64 and every partial sum of chan within S = 477.64
// in magnitude, so reach = |f| L + S bounds every value. With u = 2^-24 and all values of one
// sum of the same sign as their bound: the float constants and the factor err by at most u
// of what they multiply, each rounding by u of its result. Fused (the sixteen-lane kernel):
// lum within 4 u L of its real value, chan within 4 u S, f lum within 5 u |f| L, the last
// rounding u reach, so |v - exact| < 6 u reach; the eight-lane kernel sums per-column
// coefficients instead, within the same bound (worked out there). Unfused (the scalar kernel,
// three products and three sums each, then the product and the sum): below 10 u reach; the
// four-lane kernel's ends stay within 8.2 u reach of the exact value less and plus its margin
// of 12 u reach (there).
// The double transform errs by less than 2^-40 reach. A channel is decided where no whole
// number lies within e of v, e = 8 u reach = 2^-21 reach in the eight- and sixteen-lane
// kernels and 16 u reach in the scalar one: the eight-lane and scalar kernels truncate v - e
// and v + e (each rounded by at most u (reach + e); the four-lane one its two ends), the
// sixteen-lane one takes v minus its nearest whole number (exact); so u (reach - e) is to
// spare in the eight-lane kernel, 2 u reach in the sixteen-lane one and 4 u reach in the
// scalar one. Where the clamped truncation gives one result at both ends, it is the double
// transform's result; elsewhere the pixel is flagged. (The margin was 64 u reach, then 16 u
// reach everywhere: each halving halves the pixels of a natural image that go to the double
// transform, each a mispredicted branch as well.)
constexpr float kLumR = 0.29901792f, kLumG = 0.58697404f, kLumB = 0.11399476f, kLum0 = 18.6304f;
constexpr float kMarginF = 273.64f / 1048576, kMargin0 = 477.64f / 1048576;
constexpr float kMarginFusedF = 273.64f / 2097152, kMarginFused0 = 477.64f / 2097152;
constexpr float kMarginFourF = 273.64f * 12 / 16777216, kMarginFour0 = 477.64f * 12 / 16777216;
// Per output channel (blue, green, red): the coefficients of R, G, B and the constant.
constexpr float kChan[3][4] = {{-0.29895f, -0.58701f, 0.88595f, -18.635f},
                               {-0.299f, 0.41304f, -0.11403f, -18.639f},
                               {0.70096f, -0.58701f, -0.11395f, -18.634f}};

inline int ClampedTruncation(float v) { return v > 0.0f ? (v < 255.0f ? static_cast<int>(v) : 255) : 0; }

// One pixel in scalar float, the same bound; false where it must be flagged.
inline bool VignettePixelScalar(const std::uint8_t* in, std::uint8_t* out, float f, int bpp)
{
    const float B = in[0], G = bpp == 3 ? in[1] : in[0], R = bpp == 3 ? in[2] : in[0];
    const float e = __builtin_fabsf(f) * kMarginF + kMargin0;
    const float lum = kLumR * R + kLumG * G + kLumB * B + kLum0;
    int first = bpp == 3 ? 0 : 1, end = bpp == 3 ? 3 : 2;
    std::uint8_t o[3];
    for (int c = first; c < end; ++c) {
        const float v = f * lum + (kChan[c][0] * R + kChan[c][1] * G + kChan[c][2] * B + kChan[c][3]);
        const int lo = ClampedTruncation(v - e), hi = ClampedTruncation(v + e);
        if (lo != hi) return false;
        o[c] = static_cast<std::uint8_t>(lo);
    }
    for (int c = first; c < end; ++c) out[bpp == 3 ? c : 0] = o[c];
    return true;
}

// The factor of column x: gains[|x - centre|].
inline float GainOf(const float* gains, int centre, int x) { return gains[x < centre ? centre - x : x - centre]; }

int VignetteInPlaceScalar(std::uint8_t* p, const float* gains, int centre, int x0, int width, int bpp,
                          PLVignetteFlagged* flagged, int n)
{
    for (int x = x0; x < width; ++x) {
        std::uint8_t* q = p + x * bpp;
        const std::uint8_t keep[3] = {q[0], bpp == 3 ? q[1] : q[0], bpp == 3 ? q[2] : q[0]};
        if (!VignettePixelScalar(q, q, GainOf(gains, centre, x), bpp)) flagged[n++] = {x, {keep[0], keep[1], keep[2]}};
    }
    return n;
}

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VIGNETTE_AVX2 1
// Beyond this factor every colour saturates (bound below, at the sixteen-pixel kernel); the
// rows and gains are asked for this far ahead.
constexpr float kSaturating = 15.0f;
// Factors are capped at this magnitude: beyond it every colour saturates alike with the
// factor and with the cap (bound below, at the sixteen-pixel kernel).
constexpr float kFactorCap = 512.0f;
constexpr int kAheadBytes = 1024, kAheadGains = 256;

// Asks for the line `bytes` from `at` into the second-level cache. The address may lie outside
// every buffer (a guess at where the caller's next row is): a prefetch may name any address,
// pointer arithmetic may not, so the sum is taken on the integer.
__attribute__((always_inline)) inline void PrefetchNext(const void* at, long long bytes)
{
    _mm_prefetch(
        reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(at) + static_cast<std::uintptr_t>(bytes)),
        _MM_HINT_T1);
}

// A pair's caller goes on with the rows one pitch inside these (below p, above p2) and, on the
// 8-bit roads, their gains, the map row before (a map row holds centre + 1 gains). Each row's
// first steps waited on memory for every stream, most on the gains (a tenth of the kernel's
// time on their load); asked for a row ahead, the next pair's columns are in the second-level
// cache when it starts. A caller with other rows loses only the requests.
struct NextPair {
    const void* p;
    const void* p2;
    long long pitch, pixelBytes; // in bytes
    int centre;
    // The next rows' pixels at column x.
    __attribute__((always_inline)) void Rows(long long x) const
    {
        PrefetchNext(p, pitch + pixelBytes * x);
        PrefetchNext(p2, pixelBytes * x - pitch);
    }
    // The columns of a mirror step of distances k .. k + n - 1 on the sides asked for.
    __attribute__((always_inline)) void Mirror(int k, int n, bool right, bool left) const
    {
        if (right) Rows(centre + k);
        if (left) Rows(centre - k - n + 1);
    }
    // Gain i of the next map row.
    __attribute__((always_inline)) void Gains(const float* gains, long long i) const
    {
        PrefetchNext(gains, static_cast<long long>(sizeof(float)) * (i - centre - 1));
    }
};

// The pixels a mirror kernel (below) lists for one row: those of its steps left of the centre
// (taken from the centre outwards, so in falling columns) and right of it.
struct MirrorLists {
    std::vector<PLVignetteFlagged> left, right;
    int nLeft = 0, nRight = 0;
    void Start(int width)
    {
        if (left.size() < static_cast<std::size_t>(width)) {
            left.resize(static_cast<std::size_t>(width));
            right.resize(static_cast<std::size_t>(width));
        }
        nLeft = nRight = 0;
    }
    // The columns the steps left (distances from kLeft on to the left, the centre, from
    // kRight on to the right) through run(row, x0, x1, flagged, n), which lists from n on and
    // returns the new count, and the whole list in column order into `flagged`; returns its
    // count.
    template <class Run>
    int Finish(std::uint8_t* row, int centre, int kLeft, int kRight, int width, PLVignetteFlagged* flagged,
               const Run& run) const
    {
        int n = run(row, 0, centre - kLeft + 1, flagged, 0);
        for (int i = nLeft; i-- > 0;) flagged[n++] = left[static_cast<std::size_t>(i)];
        n = run(row, centre, centre + 1, flagged, n);
        for (int i = 0; i < nRight; ++i) flagged[n++] = right[static_cast<std::size_t>(i)];
        return run(row, centre + kRight, width, flagged, n);
    }
};

// Eight pixels per step: de-interleave into float planes, the low and high ends of each
// channel truncated (the packs saturate them: above 255 to 255, below 0 to 0, as the rule's
// clamp), and the pixels whose saturated ends differ in any channel listed before the step's
// 24 bytes are stored. The factors are capped first (kFactorCap), so every end lies within
// 512 x 273.64 + 477.64 < 2^18 and truncates without overflow. Mirror steps: columns as far
// right of the centre as left of it share their factor, so each step takes eight distances
// k .. k + 7 and works out per output channel the coefficients of R, G and B and the
// constant, K_i = f L_i + A_i (fused: f times the sample's weight in lum plus its coefficient
// in chan), once for the eight pixels right of the centre and the eight left of it (in
// reverse order, put right by the byte shuffles that take and put back the samples) in each
// row given; then v = R K_R + (G K_G + (B K_B + K_0)), fused. Error: each K_i within 2 u |f|
// L_i + u |A_i| (f, L_i and A_i as float) and its rounding u |K_i|; the samples weigh these to
// at most 3 u |f| L + 2 u S, and the three roundings of v add u reach each: within 6 u reach,
// the bound above. A chunk whose factors all saturate is stored as 255s, as in the
// sixteen-pixel kernel. Pair: a second row p2 of the same gains, its pixels listed in
// flagged2 and their count in n2.
template <int Bpp, bool Pair>
__attribute__((target("avx2,fma"))) int VignetteInPlaceAvx2(std::uint8_t* p, std::uint8_t* p2, const float* gains,
                                                            int centre, int width, PLVignetteFlagged* flagged,
                                                            PLVignetteFlagged* flagged2, int& n2)
{
    const __m256 sign = _mm256_set1_ps(-0.0f), saturating = _mm256_set1_ps(kSaturating);
    const __m256 cap = _mm256_set1_ps(kFactorCap), lowCap = _mm256_set1_ps(-kFactorCap);
    const __m256 marginF = _mm256_set1_ps(kMarginFusedF), margin0 = _mm256_set1_ps(kMarginFused0);
    const float weight[4] = {kLumR, kLumG, kLumB, kLum0};
    // The step's 24 bytes as bytes 0-15 in one half and 8-23 in the other (right of the
    // centre 0-15 low, left of it 8-23 low): an in-lane byte shuffle puts each sample into the
    // low byte of its 32-bit lane, lane j pixel j right of the centre and 7 - j left of it.
    // Back: per half after the packs blue 0-3, green 4-7, red 8-11 of four lanes, shuffled
    // into pixels in the half, the halves' 12 bytes then put together in pixel order.
    // Grey: the eight bytes in both halves, lane j byte j (7 - j), back by the same permutes.
    __m256i take[2][3], put[2], compact[2], greyTake[2], greyCompact[2];
    for (int side = 0; side < 2; ++side) {
        alignas(32) std::int8_t t[3][32], u[32], gt[32];
        alignas(32) std::int32_t w[8], gw[8];
        for (int b = 0; b < 32; ++b) {
            const int lane = b / 4, pixel = side ? 7 - lane : lane;
            // The half of this lane starts at byte 0 of the pixels or at byte 8.
            const int from = (lane < 4) == (side == 0) ? 0 : 8;
            for (int c = 0; c < 3; ++c)
                t[c][b] = b % 4 == 0 ? static_cast<std::int8_t>(3 * pixel + c - from) : std::int8_t{-1};
            gt[b] = b % 4 == 0 ? static_cast<std::int8_t>(pixel) : std::int8_t{-1};
            // Byte i of a half's twelve: pixel i / 3 of the half, channel i % 3, from its lane.
            const int i = b % 16, at = i < 12 ? (side ? 3 - i / 3 : i / 3) : 0;
            u[b] = i < 12 ? static_cast<std::int8_t>(4 * (i % 3) + at) : std::int8_t{-1};
        }
        for (int j = 0; j < 8; ++j) {
            // Pixels 0-3 are in the low half right of the centre, in the high one left of it.
            const int first = side ? 4 : 0, second = side ? 0 : 4;
            w[j] = j < 6 ? (j < 3 ? first + j : second + j - 3) : (j == 6 ? 3 : 7);
            // Grey: packed bytes 0-3 of the low half (lanes 0-3), then of the high half.
            gw[j] = j == 0 ? (side ? 4 : 0) : (side ? 0 : 4);
        }
        for (int c = 0; c < 3; ++c) take[side][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t[c]));
        put[side] = _mm256_load_si256(reinterpret_cast<const __m256i*>(u));
        compact[side] = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
        greyTake[side] = _mm256_load_si256(reinterpret_cast<const __m256i*>(gt));
        greyCompact[side] = _mm256_load_si256(reinterpret_cast<const __m256i*>(gw));
    }
    const __m128i greyReverse = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1);
    thread_local MirrorLists lists[2];
    lists[0].Start(width);
    if constexpr (Pair) lists[1].Start(width);
    // The eight pixels at x of one row (side 0 right of the centre, 1 left of it), with the
    // coefficients k[channel][R, G, B, constant] of their distances and margins e.
    const auto pixels = [&](std::uint8_t * row, const __m256(&k)[3][4], __m256 e, int x, int side, MirrorLists& to)
        __attribute__((always_inline, target("avx2,fma")))
    {
        std::uint8_t* q = row + Bpp * x;
        _mm_prefetch(reinterpret_cast<const char*>(side ? q - kAheadBytes : q + kAheadBytes), _MM_HINT_T0);
        const auto ends = [&](__m256 R, __m256 G, __m256 B, int c, __m256i& lo, __m256i& hi)
            __attribute__((always_inline, target("avx2,fma")))
        {
            const __m256 v =
                _mm256_fmadd_ps(R, k[c][0], _mm256_fmadd_ps(G, k[c][1], _mm256_fmadd_ps(B, k[c][2], k[c][3])));
            lo = _mm256_cvttps_epi32(_mm256_sub_ps(v, e));
            hi = _mm256_cvttps_epi32(_mm256_add_ps(v, e));
        };
        // Lane j flagged where bit j of `differ` is set: listed in the order of the lanes.
        const auto list = [&](unsigned differ) __attribute__((always_inline))
        {
            for (; differ; differ &= differ - 1) {
                const int lane = __builtin_ctz(differ), i = side ? 7 - lane : lane;
                PLVignetteFlagged& entry = side ? to.left[static_cast<std::size_t>(to.nLeft++)]
                                                : to.right[static_cast<std::size_t>(to.nRight++)];
                if constexpr (Bpp == 3)
                    entry = {x + i, {q[3 * i], q[3 * i + 1], q[3 * i + 2]}};
                else
                    entry = {x + i, {q[i], q[i], q[i]}};
            }
        };
        if constexpr (Bpp == 3) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + (side ? 8 : 0)));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + (side ? 0 : 8)));
            const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            const __m256 B = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(in, take[side][0]));
            const __m256 G = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(in, take[side][1]));
            const __m256 R = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(in, take[side][2]));
            __m256i bl, bh, gl, gh, rl, rh;
            ends(R, G, B, 0, bl, bh);
            ends(R, G, B, 1, gl, gh);
            ends(R, G, B, 2, rl, rh);
            const __m256i lo = _mm256_packus_epi16(_mm256_packs_epi32(bl, gl), _mm256_packs_epi32(rl, rl));
            const __m256i hi = _mm256_packus_epi16(_mm256_packs_epi32(bh, gh), _mm256_packs_epi32(rh, rh));
            unsigned differ = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, hi))) & 0x0FFF0FFFu;
            if (differ) {
                differ |= differ >> 4 | differ >> 8;
                list((differ & 0xFu) | (differ >> 12 & 0xF0u));
            }
            const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lo, put[side]), compact[side]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(out));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(out, 1));
        } else {
            const __m256i in = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
            const __m256 S = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(in, greyTake[side]));
            __m256i gl, gh;
            ends(S, S, S, 1, gl, gh);
            const __m256i lo = _mm256_packus_epi16(_mm256_packs_epi32(gl, gl), _mm256_packs_epi32(gl, gl));
            const __m256i hi = _mm256_packus_epi16(_mm256_packs_epi32(gh, gh), _mm256_packs_epi32(gh, gh));
            const unsigned differ =
                ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, hi))) & 0x000F000Fu;
            if (differ) list((differ & 0xFu) | (differ >> 12 & 0xF0u));
            __m128i out = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lo, greyCompact[side]));
            if (side) out = _mm_shuffle_epi8(out, greyReverse);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q), out);
        }
    };
    const NextPair next{p, p2, PL_Pitch8(width, Bpp), Bpp, centre};
    // The step of distances k .. k + 7 on the sides asked for (Right, Left).
    const auto step = [&](int k, auto rightSide, auto leftSide) __attribute__((always_inline, target("avx2,fma")))
    {
        constexpr bool Right = decltype(rightSide)::value, Left = decltype(leftSide)::value;
        __m256 f = _mm256_loadu_ps(gains + k);
        _mm_prefetch(reinterpret_cast<const char*>(gains + k + kAheadGains), _MM_HINT_T0);
        if constexpr (Pair) {
            next.Gains(gains, k);
            next.Mirror(k, 8, Right, Left);
        }
        // Every factor of the step at least kSaturating: every sample becomes 255.
        if (_mm256_movemask_ps(_mm256_cmp_ps(f, saturating, _CMP_GE_OQ)) == 0xFF) {
            for (std::uint8_t* row : {p, p2}) {
                if (!Pair && row == p2) continue;
                for (int side = 0; side < 2; ++side) {
                    if ((side == 0 && !Right) || (side == 1 && !Left)) continue;
                    std::uint8_t* q = row + Bpp * (side ? centre - k - 7 : centre + k);
                    if constexpr (Bpp == 3) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_set1_epi8(-1));
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm_set1_epi8(-1));
                    } else {
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_set1_epi8(-1));
                    }
                }
            }
            return;
        }
        f = _mm256_min_ps(_mm256_max_ps(f, lowCap), cap);
        const __m256 e = _mm256_fmadd_ps(_mm256_andnot_ps(sign, f), marginF, margin0);
        __m256 coefficients[3][4];
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                coefficients[c][i] = _mm256_fmadd_ps(f, _mm256_set1_ps(weight[i]), _mm256_set1_ps(kChan[c][i]));
        if constexpr (Right) pixels(p, coefficients, e, centre + k, 0, lists[0]);
        if constexpr (Left) pixels(p, coefficients, e, centre - k - 7, 1, lists[0]);
        if constexpr (Pair) {
            if constexpr (Right) pixels(p2, coefficients, e, centre + k, 0, lists[1]);
            if constexpr (Left) pixels(p2, coefficients, e, centre - k - 7, 1, lists[1]);
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const int shared = centre >= 0 && centre < width ? std::min(centre, width - 1 - centre) : 0;
    int k = 1;
    for (; k + 7 <= shared; k += 8) step(k, Yes{}, Yes{});
    // The centre at width / 2, the left side reaches a column further than the right on an
    // even width: eight more pixels alone where they fit.
    int left = k;
    if (centre >= 0 && centre < width)
        for (; left + 7 <= centre; left += 8) step(left, No{}, Yes{});
    const auto scalar = [&](std::uint8_t* row, int x0, int x1, PLVignetteFlagged* to, int m) {
        return VignetteInPlaceScalar(row, gains, centre, x0, x1, Bpp, to, m);
    };
    if constexpr (Pair) n2 = lists[1].Finish(p2, centre, left, k, width, flagged2, scalar);
    return lists[0].Finish(p, centre, left, k, width, flagged, scalar);
}

// Four pixels per step on processors without AVX2 (SSE4.1), the eight-pixel kernel's ends,
// tests and packs in 128-bit registers, in mirror steps: columns as far right of the centre
// as left of it share their factor, so each step takes four distances k .. k + 3 and works
// out per output channel the coefficients of R, G and B, K_i = f L_i + A_i (f times the
// sample's weight in lum plus its coefficient in chan, in float), and the constant of each
// end, K_lo = (f L_0 - |f| M_F) + (A_0 - M_0) and K_hi = (f L_0 + |f| M_F) + (A_0 + M_0)
// (M_F, M_0 the margin's parts, A_0 -+ M_0 rounded once as constants), once for the four
// pixels right of the centre and the four left of it (in reverse order, put right by the
// byte shuffles that take and put back the samples) in each row given. Then s = (R K_R +
// G K_G) + B K_B and the ends v_lo = s + K_lo, v_hi = s + K_hi: the margin rides in the
// step's constants, so a channel takes two sums where the sum, less and plus the margin
// took three. Error (without fused operations), against X - E and X + E for the exact
// value X and E = |f| M_F + M_0 = 12 u reach (M_F, M_0 as floats, so E within 2 u E of it):
// each of K_R, K_G, K_B within 4 u |f| L_i + 2 u |A_i| (f, L_i and A_i as float, the
// product and the sum rounded); K_lo within 5 u |f| L_0 + 3 u |A_0| + 4 u E (f L_0 from f
// and L_0 as float and rounded, |f| M_F rounded, their sum or difference, A_0 -+ M_0 and the
// last sum each rounded), which the samples weigh to at most 4.1 u |f| L + 2.1 u S (L_0 <
// L / 14, |A_0| < S / 25); the products round by at most u reach together, the two sums of
// s by u reach each and the end's sum by u (reach + E): |v_lo - (X - E)| < 8.1 u reach +
// 5 u E < 8.2 u reach, and so for v_hi. So v_lo < X - 3.7 u reach and v_hi > X + 3.7 u reach
// (E >= 12 u reach (1 - 2 u)), with the double transform within 2^-40 reach of X: where the
// ends truncate (clamped by the packs) alike, the double value lies between them and
// truncates (clamped) to the same. The ends' sizes: the factors are capped (kFactorCap), so
// every end lies within 2^18. Samples are read as one 16-byte load (the four bytes past
// the pixels on the right of the centre, before them on the left: samples no step has
// stored yet, so the read waits on no store still on its way) where it stays inside the
// row; the twelve bytes back as two overlapping eight-byte stores from one shuffle.
template <int Bpp, bool Pair>
__attribute__((target("sse4.1"))) int VignetteInPlaceSse4(std::uint8_t* p, std::uint8_t* p2, const float* gains,
                                                          int centre, int width, PLVignetteFlagged* flagged,
                                                          PLVignetteFlagged* flagged2, int& n2)
{
    // The constants as whole registers in memory, each read as an operand: built here, the
    // compiler (out of registers) made each anew a step from a float, two operations each.
    struct Constants {
        __m128 sign, saturating, cap, lowCap, marginF, weight[4], chan[3][3], low0[3], high0[3];
        Constants()
        {
            sign = _mm_set1_ps(-0.0f);
            saturating = _mm_set1_ps(kSaturating);
            cap = _mm_set1_ps(kFactorCap);
            lowCap = _mm_set1_ps(-kFactorCap);
            marginF = _mm_set1_ps(kMarginFourF);
            const float lum[4] = {kLumR, kLumG, kLumB, kLum0};
            for (int i = 0; i < 4; ++i) weight[i] = _mm_set1_ps(lum[i]);
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 3; ++i) chan[c][i] = _mm_set1_ps(kChan[c][i]);
                low0[c] = _mm_set1_ps(kChan[c][3] - kMarginFour0);
                high0[c] = _mm_set1_ps(kChan[c][3] + kMarginFour0);
            }
        }
    };
    static const Constants constants;
    const Constants& kc = constants;
    // The samples of four three-byte pixels (bytes 0-11 of the load right of the centre,
    // 4-15 left of it; four bytes of grey) into 32-bit lanes, lane j pixel j right of the
    // centre and pixel 3 - j left of it, and the packed blue 0-3, green 4-7, red 8-11 (grey
    // 0-3) back into pixels: bytes 0-7 of the pixels, then bytes 4-11.
    __m128i take[2][3], put[2], greyTake[2], greyPut[2];
    for (int side = 0; side < 2; ++side) {
        alignas(16) std::int8_t t[3][16], u[16], gt[16], gu[16];
        for (int b = 0; b < 16; ++b) {
            const int lane = b / 4, pixel = side ? 3 - lane : lane;
            for (int c = 0; c < 3; ++c)
                t[c][b] = b % 4 == 0 ? static_cast<std::int8_t>(3 * pixel + c + 4 * side) : std::int8_t{-1};
            gt[b] = b % 4 == 0 ? static_cast<std::int8_t>(pixel) : std::int8_t{-1};
            // Byte i of the pixels: pixel i / 3, channel i % 3, from lane (side ? 3 - pixel : pixel).
            const int i = b < 8 ? b : b - 4, at = side ? 3 - i / 3 : i / 3;
            u[b] = static_cast<std::int8_t>(4 * (i % 3) + at);
            gu[b] = b < 4 ? static_cast<std::int8_t>(side ? 3 - b : b) : std::int8_t{-1};
        }
        for (int c = 0; c < 3; ++c) take[side][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(t[c]));
        put[side] = _mm_load_si128(reinterpret_cast<const __m128i*>(u));
        greyTake[side] = _mm_load_si128(reinterpret_cast<const __m128i*>(gt));
        greyPut[side] = _mm_load_si128(reinterpret_cast<const __m128i*>(gu));
    }
    thread_local MirrorLists lists[2];
    lists[0].Start(width);
    if constexpr (Pair) lists[1].Start(width);
    // Per step: the coefficients k[channel][R, G, B] and the ends' constants.
    struct Coefficients {
        __m128 k[3][3], low[3], high[3];
    };
    // The four pixels at x of one row (side 0 right of the centre, 1 left of it).
    const auto pixels = [&](std::uint8_t * row, const Coefficients& k, int x, int side, MirrorLists& to)
        __attribute__((always_inline, target("sse4.1")))
    {
        std::uint8_t* q = row + Bpp * x;
        _mm_prefetch(reinterpret_cast<const char*>(side ? q - kAheadBytes : q + kAheadBytes), _MM_HINT_T0);
        const auto ends = [&](__m128 R, __m128 G, __m128 B, int c, __m128i& lo, __m128i& hi)
            __attribute__((always_inline, target("sse4.1")))
        {
            const __m128 s =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(R, k.k[c][0]), _mm_mul_ps(G, k.k[c][1])), _mm_mul_ps(B, k.k[c][2]));
            lo = _mm_cvttps_epi32(_mm_add_ps(s, k.low[c]));
            hi = _mm_cvttps_epi32(_mm_add_ps(s, k.high[c]));
        };
        // Lane j flagged where bit j of `differ` is set: listed in the order of the lanes.
        const auto list = [&](unsigned differ) __attribute__((always_inline))
        {
            for (; differ; differ &= differ - 1) {
                const int lane = __builtin_ctz(differ), i = side ? 3 - lane : lane;
                PLVignetteFlagged& entry = side ? to.left[static_cast<std::size_t>(to.nLeft++)]
                                                : to.right[static_cast<std::size_t>(to.nRight++)];
                if constexpr (Bpp == 3)
                    entry = {x + i, {q[3 * i], q[3 * i + 1], q[3 * i + 2]}};
                else
                    entry = {x + i, {q[i], q[i], q[i]}};
            }
        };
        if constexpr (Bpp == 3) {
            __m128i in;
            if (side ? x >= 2 : 3 * x + 16 <= 3 * width) {
                in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side ? q - 4 : q));
            } else {
                // At the row's ends: the twelve bytes where the load puts them.
                std::int32_t last;
                std::memcpy(&last, q + 8, 4);
                const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
                in = side ? _mm_insert_epi32(_mm_slli_si128(first, 4), last, 3) : _mm_insert_epi32(first, last, 2);
            }
            const __m128 B = _mm_cvtepi32_ps(_mm_shuffle_epi8(in, take[side][0]));
            const __m128 G = _mm_cvtepi32_ps(_mm_shuffle_epi8(in, take[side][1]));
            const __m128 R = _mm_cvtepi32_ps(_mm_shuffle_epi8(in, take[side][2]));
            __m128i bl, bh, gl, gh, rl, rh;
            ends(R, G, B, 0, bl, bh);
            ends(R, G, B, 1, gl, gh);
            ends(R, G, B, 2, rl, rh);
            const __m128i lo = _mm_packus_epi16(_mm_packs_epi32(bl, gl), _mm_packs_epi32(rl, rl));
            const __m128i hi = _mm_packus_epi16(_mm_packs_epi32(bh, gh), _mm_packs_epi32(rh, rh));
            const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, hi))) & 0x0FFFu;
            if (differ) list((differ | differ >> 4 | differ >> 8) & 0xFu);
            const __m128i out = _mm_shuffle_epi8(lo, put[side]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q), out);
            _mm_storeh_pi(reinterpret_cast<__m64*>(q + 4), _mm_castsi128_ps(out));
        } else {
            std::int32_t four;
            std::memcpy(&four, q, 4);
            const __m128 S = _mm_cvtepi32_ps(_mm_shuffle_epi8(_mm_cvtsi32_si128(four), greyTake[side]));
            __m128i gl, gh;
            ends(S, S, S, 1, gl, gh);
            const __m128i lo = _mm_packus_epi16(_mm_packs_epi32(gl, gl), _mm_packs_epi32(gl, gl));
            const __m128i hi = _mm_packus_epi16(_mm_packs_epi32(gh, gh), _mm_packs_epi32(gh, gh));
            const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, hi))) & 0xFu;
            if (differ) list(differ);
            const std::int32_t out = _mm_cvtsi128_si32(_mm_shuffle_epi8(lo, greyPut[side]));
            std::memcpy(q, &out, 4);
        }
    };
    const NextPair next{p, p2, PL_Pitch8(width, Bpp), Bpp, centre};
    // The step of distances k .. k + 3 on the sides asked for (Right, Left).
    const auto step = [&](int k, auto rightSide, auto leftSide) __attribute__((always_inline, target("sse4.1")))
    {
        constexpr bool Right = decltype(rightSide)::value, Left = decltype(leftSide)::value;
        __m128 f = _mm_loadu_ps(gains + k);
        _mm_prefetch(reinterpret_cast<const char*>(gains + k + kAheadGains), _MM_HINT_T0);
        if constexpr (Pair) {
            next.Gains(gains, k);
            next.Mirror(k, 4, Right, Left);
        }
        // Every factor of the step at least kSaturating: every sample becomes 255.
        if (_mm_movemask_ps(_mm_cmpge_ps(f, kc.saturating)) == 0xF) {
            const std::uint8_t white[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
            for (std::uint8_t* row : {p, p2}) {
                if (!Pair && row == p2) continue;
                if constexpr (Right) std::memcpy(row + Bpp * (centre + k), white, Bpp * 4);
                if constexpr (Left) std::memcpy(row + Bpp * (centre - k - 3), white, Bpp * 4);
            }
            return;
        }
        f = _mm_min_ps(_mm_max_ps(f, kc.lowCap), kc.cap);
        const __m128 f0 = _mm_mul_ps(f, kc.weight[3]), spread = _mm_mul_ps(_mm_andnot_ps(kc.sign, f), kc.marginF);
        const __m128 low = _mm_sub_ps(f0, spread), high = _mm_add_ps(f0, spread);
        Coefficients coefficients;
        for (int i = 0; i < 3; ++i) {
            const __m128 fl = _mm_mul_ps(f, kc.weight[i]);
            for (int c = 0; c < 3; ++c) coefficients.k[c][i] = _mm_add_ps(fl, kc.chan[c][i]);
        }
        for (int c = 0; c < 3; ++c) {
            coefficients.low[c] = _mm_add_ps(low, kc.low0[c]);
            coefficients.high[c] = _mm_add_ps(high, kc.high0[c]);
        }
        if constexpr (Right) pixels(p, coefficients, centre + k, 0, lists[0]);
        if constexpr (Left) pixels(p, coefficients, centre - k - 3, 1, lists[0]);
        if constexpr (Pair) {
            if constexpr (Right) pixels(p2, coefficients, centre + k, 0, lists[1]);
            if constexpr (Left) pixels(p2, coefficients, centre - k - 3, 1, lists[1]);
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const int shared = centre >= 0 && centre < width ? std::min(centre, width - 1 - centre) : 0;
    int k = 1;
    for (; k + 3 <= shared; k += 4) step(k, Yes{}, Yes{});
    // As in the eight-pixel kernel: the left side's columns beyond the right one's, alone.
    int left = k;
    if (centre >= 0 && centre < width)
        for (; left + 3 <= centre; left += 4) step(left, No{}, Yes{});
    const auto scalar = [&](std::uint8_t* row, int x0, int x1, PLVignetteFlagged* to, int m) {
        return VignetteInPlaceScalar(row, gains, centre, x0, x1, Bpp, to, m);
    };
    if constexpr (Pair) n2 = lists[1].Finish(p2, centre, left, k, width, flagged2, scalar);
    return lists[0].Finish(p, centre, left, k, width, flagged, scalar);
}

// Sixteen pixels per step. v is worked out as in the eight-pixel kernel and its clamped
// truncation stored. The double value lies strictly within e of v (bound above), so the two
// results can differ only where a whole number k in [1, 255] lies within e of v.
// - Factors are capped at magnitude 512. Beyond it every channel of the double transform
//   lies above 255 (below 0 for a negative factor), as lum >= 18.63 and |chan| < 245, and
//   so does v with the capped factor (beyond 512 x 18.63 - 245). Up to the cap e < 0.07.
// - With e < 0.5, such a k puts v in (0, 256). A channel's distance to its nearest whole
//   number is taken of v clamped to [-256.5, 256.5] (vrange, sign kept; v minus its nearest
//   whole number is exact: vreduce): v's own inside, 0.5 outside. A pixel is flagged where a
//   channel's distance is below e.
// - An unflagged channel agrees: |v| >= 256.5 puts the double value beyond 256 on the same
//   side, where both clamp alike; else no whole number lies within e of v, so v and the
//   double value lie between the same two whole numbers and truncate (clamped) alike.
//   Channels outside [0, 255] near a whole number are flagged needlessly, at the rate of the
//   others; a test of t per channel (a mask each) cost more than they do.
// - Each output is the sum of R, G and B times (f lum_i + a_i) and f 18.6304 + a_0, with
//   lum_i the sample's weight in lum and a_i its coefficient in chan. From f = 1.001 on every
//   (f lum_i + a_i) is positive (the nearest, -0.11403 against 0.11399476, from 1.00031), so
//   the double transform is at least f 18.6304 - 18.639, above 256 from f = 15 on (260.8):
//   255 for every colour. A chunk whose factors (as float, so the double ones lie within
//   2^-20 of them) are all at least 15 is stored as 255s without arithmetic.
// Masked loads and stores take only the row's last pixels (they are slow).
constexpr float kClampEdge = 256.5f;
// vrange: the operand of the smaller magnitude, with the first operand's sign (kSmallerSigned) or
// none.
constexpr int kSmallerSigned = 0x02, kSmallerMagnitude = 0x0A;
// vreduce: the value minus its nearest whole number (ties to even), no precision signal.
constexpr int kFromNearest = 0x08;

// Pair: a second row p2 of the same gains (the row as far below the centre as p is above it)
// in the same pass, its pixels listed in flagged2 and their count in n2.
template <int Bpp, bool Pair>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512dq,fma"))) int
VignetteInPlaceAvx512(std::uint8_t* p, std::uint8_t* p2, const float* gains, int centre, int width,
                      PLVignetteFlagged* flagged, PLVignetteFlagged* flagged2, int& n2)
{
    constexpr int bpp = Bpp;
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    int n = 0;
    const __m512 cap = _mm512_set1_ps(kFactorCap), edge = _mm512_set1_ps(kClampEdge),
                 saturating = _mm512_set1_ps(kSaturating);
    const __m512 marginF = _mm512_set1_ps(kMarginFusedF), margin0 = _mm512_set1_ps(kMarginFused0);
    const __m512 lr = _mm512_set1_ps(kLumR), lg = _mm512_set1_ps(kLumG), lb = _mm512_set1_ps(kLumB),
                 l0 = _mm512_set1_ps(kLum0);
    __m512 cr[3], cg[3], cb[3], c0[3];
    for (int c = 0; c < 3; ++c) {
        cr[c] = _mm512_set1_ps(kChan[c][0]);
        cg[c] = _mm512_set1_ps(kChan[c][1]);
        cb[c] = _mm512_set1_ps(kChan[c][2]);
        c0[c] = _mm512_set1_ps(kChan[c][3]);
    }
    // The truncation of a channel, and the distance of its clamped value to the nearest whole
    // number (0.5, never below e, beyond the clamp).
    const auto channel = [&](__m512 R, __m512 G, __m512 B, __m512 f, __m512 lum, int c, __m512i& t, __m512& d)
        __attribute__((always_inline, target("avx512f,avx512dq,fma")))
    {
        const __m512 chan = _mm512_fmadd_ps(cr[c], R, _mm512_fmadd_ps(cg[c], G, _mm512_fmadd_ps(cb[c], B, c0[c])));
        const __m512 v = _mm512_fmadd_ps(f, lum, chan);
        t = _mm512_cvttps_epi32(v);
        d = _mm512_reduce_ps(_mm512_range_ps(v, edge, kSmallerSigned), kFromNearest);
    };
    std::uint8_t sampleIndex[3][64], interleaveIndex[64], greyIndex[64];
    for (int i = 0; i < 64; ++i) {
        for (int c = 0; c < 3; ++c) sampleIndex[c][i] = static_cast<std::uint8_t>(3 * (i / 4) + c);
        interleaveIndex[i] = static_cast<std::uint8_t>(i < 48 ? 16 * (i / 12) + 4 * (i % 3) + (i / 3) % 4 : 0);
        greyIndex[i] = static_cast<std::uint8_t>(i < 16 ? 16 * (i / 4) + i % 4 : 0);
    }
    const __mmask64 firstByte = 0x1111111111111111ULL;
    const __m512i takeB = _mm512_loadu_si512(sampleIndex[0]), takeG = _mm512_loadu_si512(sampleIndex[1]),
                  takeR = _mm512_loadu_si512(sampleIndex[2]);
    const __m512i merge = _mm512_loadu_si512(interleaveIndex), greyMerge = _mm512_loadu_si512(greyIndex);
    const NextPair next{p, p2, PL_Pitch8(width, bpp), bpp, centre};
    // A step of 16 pixels. Kind 1: whole, left of the centre; 2: whole, right of it (no masks,
    // no tests); 0: any other (the chunk across the centre, the row's last pixels).
    const auto step = [&](int x, auto kind)
        __attribute__((always_inline, target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512dq,fma")))
    {
        constexpr int K = decltype(kind)::value;
        const int count = K != 0 || width - x >= 16 ? 16 : width - x;
        const __mmask16 lanes = static_cast<__mmask16>((1u << count) - 1);
        // Left of the centre the gains run backwards, right of it forwards; the chunk
        // across it gathers.
        __m512 gain;
        if constexpr (K == 1)
            gain = _mm512_permutexvar_ps(reverse, _mm512_loadu_ps(gains + (centre - x - 15)));
        else if constexpr (K == 2)
            gain = _mm512_loadu_ps(gains + (x - centre));
        else if (x + 15 <= centre)
            gain = _mm512_permutexvar_ps(reverse, _mm512_loadu_ps(gains + (centre - x - 15)));
        else if (x >= centre)
            gain = _mm512_maskz_loadu_ps(lanes, gains + (x - centre));
        else
            gain = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), lanes,
                                            _mm512_abs_epi32(_mm512_add_epi32(iota, _mm512_set1_epi32(x - centre))),
                                            gains, 4);
        const __m512 f = _mm512_range_ps(gain, cap, kSmallerSigned);
        const __m512 e = _mm512_fmadd_ps(_mm512_abs_ps(f), marginF, margin0);
        // The gains and the rows are streamed once: ask for them some way ahead so the
        // arithmetic does not wait on memory (past the end a prefetch is harmless).
        const bool backwards = K == 1 || (K == 0 && x + 15 <= centre);
        const int first = backwards ? centre - x - 15 : x - centre;
        _mm_prefetch(reinterpret_cast<const char*>(gains + first + (backwards ? -kAheadGains : kAheadGains)),
                     _MM_HINT_T0);
        if constexpr (Pair) {
            next.Gains(gains, first);
            next.Rows(x);
        }
        // The gains serve both rows of a pair.
        const auto pixels = [&](std::uint8_t * row, PLVignetteFlagged * list, int& m)
            __attribute__((always_inline, target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512dq,fma")))
        {
            std::uint8_t* q = row + static_cast<long long>(bpp) * x;
            _mm_prefetch(reinterpret_cast<const char*>(q + kAheadBytes), _MM_HINT_ET0);
            if constexpr (bpp == 3) {
                const bool inside = K != 0 || 3 * (x + 16) + 16 <= 3 * width;
                const __mmask64 bytes = count == 16 ? (__mmask64{1} << 48) - 1 : (__mmask64{1} << (3 * count)) - 1;
                const __m512i in = inside ? _mm512_loadu_si512(q) : _mm512_maskz_loadu_epi8(bytes, q);
                const __m512 B = _mm512_cvtepi32_ps(_mm512_maskz_permutexvar_epi8(firstByte, takeB, in));
                const __m512 G = _mm512_cvtepi32_ps(_mm512_maskz_permutexvar_epi8(firstByte, takeG, in));
                const __m512 R = _mm512_cvtepi32_ps(_mm512_maskz_permutexvar_epi8(firstByte, takeR, in));
                const __m512 lum = _mm512_fmadd_ps(lr, R, _mm512_fmadd_ps(lg, G, _mm512_fmadd_ps(lb, B, l0)));
                __m512i tb, tg, tr;
                __m512 db, dg, dr;
                channel(R, G, B, f, lum, 0, tb, db);
                channel(R, G, B, f, lum, 1, tg, dg);
                channel(R, G, B, f, lum, 2, tr, dr);
                // After the packs each 128-bit quarter holds blue, green, red (and red again) of
                // four pixels.
                const __m512i out = _mm512_packus_epi16(_mm512_packs_epi32(tb, tg), _mm512_packs_epi32(tr, tr));
                const __m512 nearest =
                    _mm512_range_ps(_mm512_range_ps(db, dg, kSmallerMagnitude), dr, kSmallerMagnitude);
                for (unsigned differ = _mm512_mask_cmp_ps_mask(lanes, nearest, e, _CMP_LT_OQ); differ;
                     differ &= differ - 1) {
                    const int i = __builtin_ctz(differ);
                    list[m++] = {x + i, {q[3 * i], q[3 * i + 1], q[3 * i + 2]}};
                }
                const __m512i merged = _mm512_permutexvar_epi8(merge, out);
                if (count == 16) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm512_castsi512_si256(merged));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), _mm512_extracti32x4_epi32(merged, 2));
                } else {
                    _mm512_mask_storeu_epi8(q, bytes, merged);
                }
            } else {
                const __m128i in =
                    count == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)) : _mm_maskz_loadu_epi8(lanes, q);
                const __m512 S = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(in));
                const __m512 lum = _mm512_fmadd_ps(lr, S, _mm512_fmadd_ps(lg, S, _mm512_fmadd_ps(lb, S, l0)));
                __m512i tg;
                __m512 dg;
                channel(S, S, S, f, lum, 1, tg, dg);
                const __m512i out = _mm512_packus_epi16(_mm512_packs_epi32(tg, tg), _mm512_packs_epi32(tg, tg));
                for (unsigned differ = _mm512_mask_cmp_ps_mask(lanes, _mm512_abs_ps(dg), e, _CMP_LT_OQ); differ;
                     differ &= differ - 1) {
                    const int i = __builtin_ctz(differ);
                    list[m++] = {x + i, {q[i], q[i], q[i]}};
                }
                const __m128i stored = _mm512_castsi512_si128(_mm512_permutexvar_epi8(greyMerge, out));
                if (count == 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), stored);
                else
                    _mm_mask_storeu_epi8(q, lanes, stored);
            }
        };
        // Every factor of the chunk at least kSaturating: every sample becomes 255, as the
        // transform has it (bound above), with no arithmetic.
        if (_mm512_mask_cmp_ps_mask(lanes, gain, saturating, _CMP_GE_OQ) == lanes) {
            const auto fill = [&](std::uint8_t * row)
                __attribute__((always_inline, target("avx512f,avx512bw,avx512vl")))
            {
                std::uint8_t* q = row + static_cast<long long>(bpp) * x;
                const __m512i white = _mm512_set1_epi32(-1);
                if (count < 16)
                    _mm512_mask_storeu_epi8(q, (__mmask64{1} << (bpp * count)) - 1, white);
                else if constexpr (bpp == 3) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm512_castsi512_si256(white));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), _mm512_castsi512_si128(white));
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm512_castsi512_si128(white));
                }
            };
            fill(p);
            if constexpr (Pair) fill(p2);
            return;
        }
        pixels(p, flagged, n);
        if constexpr (Pair) pixels(p2, flagged2, n2);
    };
    // Chunks starting below wholeEnd hold 16 pixels and their load stays inside the row.
    const int wholeEnd = bpp == 3 ? width - 21 : width - 15;
    using Any = std::integral_constant<int, 0>;
    int x = 0;
    for (; x + 15 <= centre && x < wholeEnd; x += 16) step(x, std::integral_constant<int, 1>{});
    for (; x < centre && x < width; x += 16) step(x, Any{});
    for (; x < wholeEnd; x += 16) step(x, std::integral_constant<int, 2>{});
    for (; x < width; x += 16) step(x, Any{});
    return n;
}

// Sample i of p becomes tables[i % 3][sample]: each 256-entry table is four 64-byte
// registers; two two-register byte permutes look the low seven bits up in both halves and
// the top bit picks one. Sixty-four samples a step; the channel of each lane moves on by one
// from step to step (64 = 1 mod 3).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpAvx512(std::uint8_t* p, std::size_t n,
                                                                         const std::uint8_t* const tables[3])
{
    __m512i t[3][4];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) t[c][k] = _mm512_loadu_si512(tables[c] + 64 * k);
    const bool one = tables[0] == tables[1] && tables[1] == tables[2];
    __mmask64 first[3], second[3]; // lanes of tables[1] and tables[2] by phase
    for (int phase = 0; phase < 3; ++phase) {
        unsigned long long m1 = 0, m2 = 0;
        for (int j = 0; j < 64; ++j) {
            const int c = (phase + j) % 3;
            if (c == 1) m1 |= 1ULL << j;
            if (c == 2) m2 |= 1ULL << j;
        }
        first[phase] = m1;
        second[phase] = m2;
    }
    const auto look = [&](const __m512i* table, __m512i v)
        __attribute__((always_inline, target("avx512f,avx512bw,avx512vbmi")))
    {
        const __m512i low = _mm512_permutex2var_epi8(table[0], v, table[1]);
        const __m512i high = _mm512_permutex2var_epi8(table[2], v, table[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    };
    int phase = 0;
    for (std::size_t i = 0; i < n; i += 64) {
        const std::size_t left = n - i;
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i v = left >= 64 ? _mm512_loadu_si512(p + i) : _mm512_maskz_loadu_epi8(lanes, p + i);
        __m512i out = look(t[0], v);
        if (!one) {
            out = _mm512_mask_blend_epi8(first[phase], out, look(t[1], v));
            out = _mm512_mask_blend_epi8(second[phase], out, look(t[2], v));
        }
        if (left >= 64)
            _mm512_storeu_si512(p + i, out);
        else
            _mm512_mask_storeu_epi8(p + i, lanes, out);
        phase = phase == 2 ? 0 : phase + 1;
    }
}

// One table for every sample (a tone curve): sixteen byte shuffles of its sixteen-entry
// parts, each for the samples of one high nibble. A sample's low nibble indexes every part;
// a part's shuffle zeroes the samples of other high nibbles: v - 16 h saturated up by 0x70
// keeps bit 7 clear only for v in [16 h, 16 h + 15]. Thirty-two samples a step.
__attribute__((target("avx2"))) void LookUpOneAvx2(std::uint8_t* p, std::size_t n, const std::uint8_t* table)
{
    __m256i part[16];
    for (int h = 0; h < 16; ++h)
        part[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
    const __m256i sixteen = _mm256_set1_epi8(16), keep = _mm256_set1_epi8(0x70);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), out = _mm256_setzero_si256();
        for (int h = 0; h < 16; ++h) {
            out = _mm256_or_si256(out, _mm256_shuffle_epi8(part[h], _mm256_adds_epu8(v, keep)));
            v = _mm256_sub_epi8(v, sixteen);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), out);
    }
    for (; i < n; ++i) p[i] = table[p[i]];
}

#endif

} // namespace

void PL_LumaRow8(const std::uint8_t* p, std::uint8_t* out, int width, const double* k) { LumaRow(p, out, width, k); }

void PL_ColourMatrixRow8(std::uint8_t* p, int width, const std::int32_t* coefficients)
{
    ColourMatrixRow(p, width, coefficients);
}

void PL_VignetteRow8(const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                     const PLVignetteFast& v, int width, int bpp)
{
    (bpp == 3 ? VignetteRow3 : VignetteRow1)(p, o, flag, distance, v, width);
}

void PL_VignetteKernelForTesting(int widest)
{
    win::ZarvixSimd().Set(widest == 0   ? win::SimdPath::Scalar
                          : widest == 1 ? win::SimdPath::Avx2
                          : widest == 2 ? win::SimdPath::Sse4
                                        : win::SimdPath::Avx512);
}

int PL_VignetteRowInPlace8(std::uint8_t* p, const float* gains, int centre, int width, int bpp,
                           PLVignetteFlagged* flagged)
{
#if defined(VIGNETTE_AVX2)
    const win::SimdCap& cap = win::ZarvixSimd();
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    int none = 0;
    if (cap.Takes(win::SimdPath::Avx512, avx512))
        return bpp == 3 ? VignetteInPlaceAvx512<3, false>(p, nullptr, gains, centre, width, flagged, nullptr, none)
                        : VignetteInPlaceAvx512<1, false>(p, nullptr, gains, centre, width, flagged, nullptr, none);
    if (cap.Takes(win::SimdPath::Avx2, avx2))
        return bpp == 3 ? VignetteInPlaceAvx2<3, false>(p, nullptr, gains, centre, width, flagged, nullptr, none)
                        : VignetteInPlaceAvx2<1, false>(p, nullptr, gains, centre, width, flagged, nullptr, none);
    if (cap.Takes(win::SimdPath::Sse4, pl::ProcessorHasSse4()))
        return bpp == 3 ? VignetteInPlaceSse4<3, false>(p, nullptr, gains, centre, width, flagged, nullptr, none)
                        : VignetteInPlaceSse4<1, false>(p, nullptr, gains, centre, width, flagged, nullptr, none);
    cap.Took(win::SimdPath::Scalar);
#endif
    return VignetteInPlaceScalar(p, gains, centre, 0, width, bpp, flagged, 0);
}

int PL_VignetteRowPairInPlace8(std::uint8_t* p, std::uint8_t* p2, const float* gains, int centre, int width, int bpp,
                               PLVignetteFlagged* flagged, PLVignetteFlagged* flagged2, int* n2)
{
#if defined(VIGNETTE_AVX2)
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const win::SimdCap& cap = win::ZarvixSimd();
    if (cap.Takes(win::SimdPath::Avx512, avx512)) {
        *n2 = 0;
        return bpp == 3 ? VignetteInPlaceAvx512<3, true>(p, p2, gains, centre, width, flagged, flagged2, *n2)
                        : VignetteInPlaceAvx512<1, true>(p, p2, gains, centre, width, flagged, flagged2, *n2);
    }
    if (cap.Takes(win::SimdPath::Avx2, avx2)) {
        *n2 = 0;
        return bpp == 3 ? VignetteInPlaceAvx2<3, true>(p, p2, gains, centre, width, flagged, flagged2, *n2)
                        : VignetteInPlaceAvx2<1, true>(p, p2, gains, centre, width, flagged, flagged2, *n2);
    }
    if (cap.Takes(win::SimdPath::Sse4, pl::ProcessorHasSse4())) {
        *n2 = 0;
        return bpp == 3 ? VignetteInPlaceSse4<3, true>(p, p2, gains, centre, width, flagged, flagged2, *n2)
                        : VignetteInPlaceSse4<1, true>(p, p2, gains, centre, width, flagged, flagged2, *n2);
    }
#endif
    *n2 = PL_VignetteRowInPlace8(p2, gains, centre, width, bpp, flagged2);
    return PL_VignetteRowInPlace8(p, gains, centre, width, bpp, flagged);
}

void PL_LookUp8(std::uint8_t* p, std::size_t n, const std::uint8_t* const tables[3])
{
#if defined(VIGNETTE_AVX2)
    static const bool vbmi =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const win::SimdCap& cap = win::ZarvixSimd();
    if (cap.Takes(win::SimdPath::Avx512, vbmi)) return LookUpAvx512(p, n, tables);
    // Three tables would take three times the shuffles and blends: there the plain loop is
    // faster (built, such a kernel took 2.6 times its time), as it is than sixteen-sample
    // shuffles of one table on processors without AVX2 (1.8 times).
    if (tables[0] == tables[1] && tables[1] == tables[2] && cap.Takes(win::SimdPath::Avx2, avx2))
        return LookUpOneAvx2(p, n, tables[0]);
    cap.Took(win::SimdPath::Scalar);
#endif
    const std::uint8_t *b = tables[0], *g = tables[1], *r = tables[2];
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        p[i] = b[p[i]];
        p[i + 1] = g[p[i + 1]];
        p[i + 2] = r[p[i + 2]];
    }
    if (i < n) p[i] = b[p[i]];
    if (i + 1 < n) p[i + 1] = g[p[i + 1]];
}

namespace {

// The vignetting of a row of 16-bit pixels in place, B samples a pixel. Each pixel's
// distance is worked out as the table's build works it out: dx * dx + dy * dy is a whole
// number below 2^53, so the double sum is exact and equals the build's. The transform is
// the per-pixel one, the same double operations in the same order (no contraction here).
template <int B>
__attribute__((always_inline)) inline void VignetteSamples16(std::uint16_t* __restrict q, const double (&k)[4],
                                                             double maxv)
{
    const auto out = [maxv](double v) -> std::uint16_t {
        return static_cast<std::uint16_t>(static_cast<int>(!(v > 0) ? 0 : (v > maxv ? maxv : v)));
    };
    const double k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    const double R = B == 1 ? q[0] : q[2], G = B == 1 ? q[0] : q[1], Bl = q[0];
    const double g = (k0 - 0.299) * R + (k1 + 0.41304) * G + (k2 - 0.11403) * Bl + k3 - 18.639;
    if constexpr (B == 1) {
        q[0] = out(g);
    } else {
        const double bb = (k0 - 0.29895) * R + (k1 - 0.58701) * G + (k2 + 0.88595) * Bl + k3 - 18.635;
        const double r = (k0 + 0.70096) * R + (k1 - 0.58701) * G + (k2 - 0.11395) * Bl + k3 - 18.634;
        q[0] = out(bb);
        q[1] = out(g);
        q[2] = out(r);
    }
}

// Columns x0 .. x1 - 1 of the row.
template <int B>
__attribute__((always_inline)) inline void VignetteSpan16(std::uint16_t* __restrict p, int x0, int x1, int half,
                                                          double dy2, const double* __restrict factors, int last,
                                                          double maxv)
{
    for (int x = x0; x < x1; ++x) {
        const double dx = static_cast<double>(half - x);
        int d = static_cast<int>(__builtin_sqrt(dx * dx + dy2));
        d = d > last ? last : d;
        const double f = factors[d];
        const double k[4] = {0.29901792 * f, 0.58697404 * f, 0.11399476 * f, 18.6304 * f};
        VignetteSamples16<B>(p + x * B, k, maxv);
    }
}

void VignetteRow16Plain(std::uint16_t* p, int width, int bpp, int half, double dy2, const double* factors, int last,
                        double maxv)
{
    if (bpp == 3)
        VignetteSpan16<3>(p, 0, width, half, dy2, factors, last, maxv);
    else
        VignetteSpan16<1>(p, 0, width, half, dy2, factors, last, maxv);
}

// Two rows of the same distances in one pass on the plain path, the per-distance work done
// once for both: the whole root of the square sum from a float root set right by a step (the
// double one's for sums below 2^30, which the caller checks).
template <int B>
void VignetteRowPair16Plain(std::uint16_t* __restrict p, std::uint16_t* __restrict p2, int width, int half, int dy,
                            const double* __restrict factors, int last, double maxv)
{
    const std::int32_t dy2 = dy * dy;
    for (int x = 0; x < width; ++x) {
        const std::int32_t ix = half - x, n = ix * ix + dy2;
        auto d = static_cast<std::int32_t>(__builtin_sqrtf(static_cast<float>(n)));
        d -= static_cast<std::int32_t>(d * d > n);
        d += static_cast<std::int32_t>((d + 1) * (d + 1) <= n);
        d = d > last ? last : d;
        const double f = factors[d];
        const double k[4] = {0.29901792 * f, 0.58697404 * f, 0.11399476 * f, 18.6304 * f};
        VignetteSamples16<B>(p + x * B, k, maxv);
        VignetteSamples16<B>(p2 + x * B, k, maxv);
    }
}

#if defined(VIGNETTE_AVX2)
constexpr int kAhead16 = 512; // samples a 16-bit row's pixels are asked for ahead

// Columns as far right of the centre as left of it share their distance, and so the factor
// and the per-distance coefficients: eight distances a step serve eight pixels on each side
// of each row given (the left ones in reverse order, taken care of by the permutes that
// separate the samples). The arithmetic is VignetteSamples16's in vector doubles, the same
// operations in the same order; the distance is the build's (a correctly rounded root of an
// exact square sum, truncated). The pixels no step covers (the centre column, a left column
// with no mirror, the last few) go through the span above.
template <int B, bool Pair>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void
VignetteRow16Avx512(std::uint16_t* p, std::uint16_t* p2, int width, int half, int dy, const double* factors, int last,
                    double maxv)
{
    const double dy2 = static_cast<double>(dy) * dy;
    // k = |x - half|: the left side reaches k = half, the right k = width - 1 - half.
    const int shared = std::min(half, width - 1 - half);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lastV = _mm256_set1_epi32(last);
    const __m512d zero = _mm512_setzero_pd(), top = _mm512_set1_pd(maxv), dy2v = _mm512_set1_pd(dy2);
    // Sample separation (pixel i of the block in lane i, or in lane 7 - i on the left), into
    // the even words of 32-bit lanes (blue 0-7 and green 8-15; red 0-7), and back.
    alignas(64) std::uint16_t take[2][2][32], put[2][32];
    for (int side = 0; side < 2; ++side) {
        for (int j = 0; j < 16; ++j) {
            const int lane = j & 7, pixel = side ? 7 - lane : lane;
            take[side][0][2 * j] = static_cast<std::uint16_t>(3 * pixel + (j < 8 ? 0 : 1));
            take[side][0][2 * j + 1] = 0;
            take[side][1][2 * j] = static_cast<std::uint16_t>(3 * pixel + 2);
            take[side][1][2 * j + 1] = 0;
        }
        // From the words of the pack below: blue j at j (+ 4 from j = 4), red 4 further on,
        // green at 16 + j (+ 4 from j = 4).
        for (int w = 0; w < 32; ++w) {
            const int pixel = w / 3 < 8 ? w / 3 : 0, c = w % 3, lane = side ? 7 - pixel : pixel;
            const int blue = lane < 4 ? lane : lane + 4;
            put[side][w] = static_cast<std::uint16_t>(c == 0 ? blue : (c == 1 ? blue + 16 : blue + 4));
        }
    }
    const __m512i takeBG[2] = {_mm512_load_si512(take[0][0]), _mm512_load_si512(take[1][0])};
    const __m512i takeR[2] = {_mm512_load_si512(take[0][1]), _mm512_load_si512(take[1][1])};
    const __m512i putBGR[2] = {_mm512_load_si512(put[0]), _mm512_load_si512(put[1])};
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    constexpr __mmask32 kSamples = (1u << (8 * B)) - 1;
    const auto level = [&](__m512d v) __attribute__((always_inline, target("avx512f,avx512bw,avx512vl,avx512dq")))
    {
        // max returns its second operand for a NaN, as the rule's !(v > 0) gives 0.
        return _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(v, zero), top));
    };
    // The factors of step i (distances 8 i + 1 .. 8 i + 8), worked out a step ahead of its
    // pixels: the root and the gather of one step would otherwise hold up its pixels.
    const auto factorsOf = [&](int i) __attribute__((always_inline, target("avx512f,avx512bw,avx512vl,avx512dq")))
    {
        const __m512d kd = _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_set1_epi32(1 + 8 * i), iota));
        const __m256i d =
            _mm256_min_epi32(_mm512_cvttpd_epi32(_mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(kd, kd), dy2v))), lastV);
        // The root of k^2 + dy^2 grows by at most one when k grows by one, so the distances of
        // eight neighbouring columns lie within eight entries from the first (the smallest):
        // one load and a permute in place of a gather, which was most of a lone row's root work.
        const int base = _mm256_cvtsi256_si32(d);
        return last - base >= 7
                   ? _mm512_permutexvar_pd(_mm512_cvtepi32_epi64(_mm256_sub_epi32(d, _mm256_set1_epi32(base))),
                                           _mm512_loadu_pd(factors + base))
                   : _mm512_i32gather_pd(d, factors, 8);
    };
    const NextPair next{p, p2, static_cast<long long>(sizeof(std::uint16_t)) * PL_Pitch16(width, B),
                        static_cast<long long>(sizeof(std::uint16_t)) * B, half};
    int k = 1;
    __m512d ahead = shared >= 8 ? factorsOf(0) : _mm512_setzero_pd();
    for (; k + 7 <= shared; k += 8) {
        const __m512d f = ahead;
        if (k + 15 <= shared) ahead = factorsOf((k + 7) / 8);
        if constexpr (Pair) next.Mirror(k, 8, true, true);
        const __m512d k0 = _mm512_mul_pd(_mm512_set1_pd(0.29901792), f);
        const __m512d k1 = _mm512_mul_pd(_mm512_set1_pd(0.58697404), f);
        const __m512d k2 = _mm512_mul_pd(_mm512_set1_pd(0.11399476), f);
        const __m512d k3 = _mm512_mul_pd(_mm512_set1_pd(18.6304), f);
        const __m512d gR = _mm512_sub_pd(k0, _mm512_set1_pd(0.299)), gG = _mm512_add_pd(k1, _mm512_set1_pd(0.41304)),
                      gB = _mm512_sub_pd(k2, _mm512_set1_pd(0.11403));
        const auto sum = [&](__m512d a, __m512d R, __m512d b, __m512d G, __m512d c, __m512d Bl, double off)
            __attribute__((always_inline, target("avx512f")))
        {
            const __m512d v =
                _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, R), _mm512_mul_pd(b, G)), _mm512_mul_pd(c, Bl));
            return _mm512_sub_pd(_mm512_add_pd(v, k3), _mm512_set1_pd(off));
        };
        const auto pixels = [&](std::uint16_t * row, int x, int side)
            __attribute__((always_inline, target("avx512f,avx512bw,avx512vl,avx512dq")))
        {
            std::uint16_t* q = row + static_cast<long long>(B) * x;
            // Each side of the row is one stream, the left one running down through memory:
            // its lines are asked for some way ahead (past the row a prefetch is harmless).
            _mm_prefetch(reinterpret_cast<const char*>(side ? q - kAhead16 : q + kAhead16), _MM_HINT_ET0);
            if constexpr (B == 3) {
                // A whole register's load where it stays inside the row (masked ones are slow).
                const __m512i in =
                    side || x + 11 <= width ? _mm512_loadu_si512(q) : _mm512_maskz_loadu_epi16(kSamples, q);
                const __m512i bg = _mm512_maskz_permutexvar_epi16(0x55555555u, takeBG[side], in);
                const __m512i r = _mm512_maskz_permutexvar_epi16(0x55555555u, takeR[side], in);
                const __m512d Bl = _mm512_cvtepi32_pd(_mm512_castsi512_si256(bg));
                const __m512d G = _mm512_cvtepi32_pd(_mm512_extracti32x8_epi32(bg, 1));
                const __m512d R = _mm512_cvtepi32_pd(_mm512_castsi512_si256(r));
                // Above the top (or NaN: min returns its second operand) the top; below 0 (or
                // NaN, which converts to the lowest integer) 0 by the unsigned pack: the rule's
                // !(v > 0) ? 0 : min(v, max).
                const auto clip = [&](__m512d v) __attribute__((always_inline, target("avx512f")))
                {
                    return _mm512_cvttpd_epi32(_mm512_min_pd(top, v));
                };
                const __m256i ob =
                    clip(sum(_mm512_sub_pd(k0, _mm512_set1_pd(0.29895)), R, _mm512_sub_pd(k1, _mm512_set1_pd(0.58701)),
                             G, _mm512_add_pd(k2, _mm512_set1_pd(0.88595)), Bl, 18.635));
                const __m256i og = clip(sum(gR, R, gG, G, gB, Bl, 18.639));
                const __m256i orr =
                    clip(sum(_mm512_add_pd(k0, _mm512_set1_pd(0.70096)), R, _mm512_sub_pd(k1, _mm512_set1_pd(0.58701)),
                             G, _mm512_sub_pd(k2, _mm512_set1_pd(0.11395)), Bl, 18.634));
                const __m512i packed = _mm512_packus_epi32(_mm512_inserti32x8(_mm512_castsi256_si512(ob), og, 1),
                                                           _mm512_zextsi256_si512(orr));
                const __m512i out = _mm512_permutexvar_epi16(putBGR[side], packed);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm512_castsi512_si256(out));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm512_extracti32x4_epi32(out, 2));
            } else {
                __m256i s = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
                if (side) s = _mm256_permutevar8x32_epi32(s, reverse);
                const __m512d S = _mm512_cvtepi32_pd(s);
                __m256i o = level(sum(gR, S, gG, S, gB, S, 18.639));
                if (side) o = _mm256_permutevar8x32_epi32(o, reverse);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_cvtepi32_epi16(o));
            }
        };
        pixels(p, half + k, 0);
        pixels(p, half - k - 7, 1);
        if constexpr (Pair) {
            pixels(p2, half + k, 0);
            pixels(p2, half - k - 7, 1);
        }
    }
    // What the steps left: the left columns from k on (x <= half - k), the centre, the right
    // columns from k on.
    for (std::uint16_t* row : {p, p2}) {
        if (!row) continue;
        VignetteSpan16<B>(row, 0, half - k + 1, half, dy2, factors, last, maxv);
        VignetteSpan16<B>(row, half, half + 1, half, dy2, factors, last, maxv);
        VignetteSpan16<B>(row, half + k, width, half, dy2, factors, last, maxv);
    }
}

// The same on eight-lane processors: four distances a step serve four pixels on each side of
// each row given, in vector doubles without fused operations (the same operations in the
// same order as VignetteSamples16).
template <int B, bool Pair>
__attribute__((target("avx2"))) void VignetteRow16Avx2(std::uint16_t* p, std::uint16_t* p2, int width, int half, int dy,
                                                       const double* factors, int last, double maxv)
{
    const double dy2 = static_cast<double>(dy) * dy;
    const int shared = std::min(half, width - 1 - half);
    const __m128i iota = _mm_setr_epi32(0, 1, 2, 3), lastV = _mm_set1_epi32(last);
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256d top = _mm256_set1_pd(maxv), dy2v = _mm256_set1_pd(dy2);
    // Sample separation: the first eight words in one half of a register and the last eight
    // (words 4-11) in the other (right of the centre the first ones low, left of it high),
    // one in-lane byte shuffle per channel puts its samples into the low words of 64-bit
    // lanes, lane j pixel j (3 - j on the left), zeros above: with the exponent of 2^52 set
    // they read as 2^52 + s, so minus 2^52 each is its sample as a double, exactly as a
    // conversion gives it. Back: byte shuffles of the packed blue and red words (blue lane i
    // at word i, red at 4 + i) and of the green words (lane i at word i) into the first eight
    // words and the last four.
    alignas(32) std::int8_t take[2][3][32];
    alignas(16) std::int8_t put[2][2][2][16];
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 32; ++b) {
                const int j = b / 8, pixel = side ? 3 - j : j, word = 3 * pixel + c;
                // The half of lane j holds words 0-7 or 4-11.
                const int from = (j < 2) == (side == 0) ? 0 : 4;
                take[side][c][b] = b % 8 < 2 ? static_cast<std::int8_t>(2 * (word - from) + b % 8) : std::int8_t{-1};
            }
        for (int part = 0; part < 2; ++part)
            for (int b = 0; b < 16; ++b) {
                const int word = 8 * part + b / 2, pixel = word / 3, c = word % 3;
                const int lane = side ? 3 - pixel : pixel;
                const bool inside = word < 12;
                const int blueRed = c == 0 ? lane : 4 + lane;
                put[side][part][0][b] =
                    inside && c != 1 ? static_cast<std::int8_t>(2 * blueRed + (b & 1)) : std::int8_t{-1};
                put[side][part][1][b] =
                    inside && c == 1 ? static_cast<std::int8_t>(2 * lane + (b & 1)) : std::int8_t{-1};
            }
    }
    __m256i takeSample[2][3];
    __m128i putBR[2][2], putG[2][2];
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 3; ++c)
            takeSample[side][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(take[side][c]));
        for (int part = 0; part < 2; ++part) {
            putBR[side][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(put[side][part][0]));
            putG[side][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(put[side][part][1]));
        }
    }
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000LL);
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    // The factors of step i (distances 4 i + 1 .. 4 i + 4), worked out a step ahead of its
    // pixels so the root's latency hides under the pixels of the step before.
    const auto factorsOf = [&](int i) __attribute__((always_inline, target("avx2")))
    {
        const __m256d kd = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(1 + 4 * i), iota));
        const __m128i d =
            _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(kd, kd), dy2v))), lastV);
        // The four distances lie within four entries of the first (VignetteRow16Avx512): one
        // load and a permute of its doubles (as pairs of 32-bit lanes) in place of a gather.
        const int base = _mm_cvtsi128_si32(d);
        if (last - base >= 3) {
            const __m256i twice = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm_sub_epi32(d, _mm_set1_epi32(base))), 1);
            const __m256i lanes = _mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, one), 32));
            return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(factors + base)), lanes));
        }
        return _mm256_i32gather_pd(factors, d, 8);
    };
    const int steps = shared > 0 ? shared / 4 : 0;
    // Above the top (or NaN: min returns its second operand) the top; below 0 (or NaN, which
    // converts to the lowest integer) 0 by the unsigned pack: the rule's !(v > 0) ? 0 :
    // min(v, max).
    const auto clip = [&](__m256d v) __attribute__((always_inline, target("avx2")))
    {
        return _mm256_cvttpd_epi32(_mm256_min_pd(top, v));
    };
    const NextPair next{p, p2, static_cast<long long>(sizeof(std::uint16_t)) * PL_Pitch16(width, B),
                        static_cast<long long>(sizeof(std::uint16_t)) * B, half};
    int k = 1;
    __m256d ahead = steps > 0 ? factorsOf(0) : _mm256_setzero_pd();
    for (; k + 3 <= shared; k += 4) {
        const __m256d f = ahead;
        if (k + 7 <= shared) ahead = factorsOf((k + 3) / 4);
        if constexpr (Pair) next.Mirror(k, 4, true, true);
        const __m256d k0 = _mm256_mul_pd(_mm256_set1_pd(0.29901792), f);
        const __m256d k1 = _mm256_mul_pd(_mm256_set1_pd(0.58697404), f);
        const __m256d k2 = _mm256_mul_pd(_mm256_set1_pd(0.11399476), f);
        const __m256d k3 = _mm256_mul_pd(_mm256_set1_pd(18.6304), f);
        const __m256d gR = _mm256_sub_pd(k0, _mm256_set1_pd(0.299)), gG = _mm256_add_pd(k1, _mm256_set1_pd(0.41304)),
                      gB = _mm256_sub_pd(k2, _mm256_set1_pd(0.11403));
        const auto sum = [&](__m256d a, __m256d R, __m256d b, __m256d G, __m256d c, __m256d Bl, double off)
            __attribute__((always_inline, target("avx2")))
        {
            const __m256d v =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, R), _mm256_mul_pd(b, G)), _mm256_mul_pd(c, Bl));
            return _mm256_sub_pd(_mm256_add_pd(v, k3), _mm256_set1_pd(off));
        };
        const auto pixels = [&](std::uint16_t * row, int x, int side) __attribute__((always_inline, target("avx2")))
        {
            std::uint16_t* q = row + static_cast<long long>(B) * x;
            _mm_prefetch(reinterpret_cast<const char*>(side ? q - kAhead16 : q + kAhead16), _MM_HINT_T0);
            if constexpr (B == 3) {
                const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + (side ? 4 : 0)));
                const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + (side ? 0 : 4)));
                const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
                const auto sample = [&](int c) __attribute__((always_inline, target("avx2")))
                {
                    return _mm256_sub_pd(
                        _mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(in, takeSample[side][c]), exponent)),
                        twoTo52);
                };
                const __m256d Bl = sample(0), G = sample(1), R = sample(2);
                const __m128i ob =
                    clip(sum(_mm256_sub_pd(k0, _mm256_set1_pd(0.29895)), R, _mm256_sub_pd(k1, _mm256_set1_pd(0.58701)),
                             G, _mm256_add_pd(k2, _mm256_set1_pd(0.88595)), Bl, 18.635));
                const __m128i og = clip(sum(gR, R, gG, G, gB, Bl, 18.639));
                const __m128i orr =
                    clip(sum(_mm256_add_pd(k0, _mm256_set1_pd(0.70096)), R, _mm256_sub_pd(k1, _mm256_set1_pd(0.58701)),
                             G, _mm256_sub_pd(k2, _mm256_set1_pd(0.11395)), Bl, 18.634));
                const __m128i br = _mm_packus_epi32(ob, orr), gg = _mm_packus_epi32(og, og);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_or_si128(_mm_shuffle_epi8(br, putBR[side][0]),
                                                                             _mm_shuffle_epi8(gg, putG[side][0])));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 8), _mm_or_si128(_mm_shuffle_epi8(br, putBR[side][1]),
                                                                                 _mm_shuffle_epi8(gg, putG[side][1])));
            } else {
                __m128i s = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
                if (side) s = _mm_shuffle_epi32(s, 0x1B);
                const __m256d S = _mm256_cvtepi32_pd(s);
                __m128i o = clip(sum(gR, S, gG, S, gB, S, 18.639));
                if (side) o = _mm_shuffle_epi32(o, 0x1B);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_packus_epi32(o, o));
            }
        };
        pixels(p, half + k, 0);
        pixels(p, half - k - 3, 1);
        if constexpr (Pair) {
            pixels(p2, half + k, 0);
            pixels(p2, half - k - 3, 1);
        }
    }
    // What the steps left: the left columns from k on (x <= half - k), the centre, the right
    // columns from k on.
    for (std::uint16_t* row : {p, p2}) {
        if (!row) continue;
        VignetteSpan16<B>(row, 0, half - k + 1, half, dy2, factors, last, maxv);
        VignetteSpan16<B>(row, half, half + 1, half, dy2, factors, last, maxv);
        VignetteSpan16<B>(row, half + k, width, half, dy2, factors, last, maxv);
    }
}

// The same on processors without AVX2 (SSE4.1): two distances a step serve two pixels on each
// side of each row given, in pairs of doubles, the same operations in the same order as
// VignetteSamples16.
template <int B, bool Pair>
__attribute__((target("sse4.1"))) void VignetteRow16Sse4(std::uint16_t* p, std::uint16_t* p2, int width, int half,
                                                         int dy, const double* factors, int last, double maxv)
{
    const double dy2 = static_cast<double>(dy) * dy;
    const int shared = std::min(half, width - 1 - half);
    const __m128i lastV = _mm_set1_epi32(last);
    const __m128d top = _mm_set1_pd(maxv), dy2v = _mm_set1_pd(dy2);
    // Sample separation of two three-sample pixels, read as eight words (right of the centre
    // their six and the two words after, left of it the two words before and their six: words
    // the steps before have not written, as a read over a store still on its way would wait
    // for it): one byte shuffle per channel puts its samples into the low words of 64-bit
    // lanes, lane j pixel j (1 - j on the left), zeros above; with the exponent of 2^52 set
    // they read as 2^52 + s, so minus 2^52 each is its sample as a double, exactly as a
    // conversion gives it. Back: the packed words (blue 0-1, green 2-3, red 4-5) into the
    // pixels' six words, words 0-3 and 2-5 for two overlapping eight-byte stores.
    const __m128i take[2][3] = {{_mm_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(2, 3, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(4, 5, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1)},
                                {_mm_setr_epi8(10, 11, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(12, 13, -1, -1, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1),
                                 _mm_setr_epi8(14, 15, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1)}};
    const __m128i exponent = _mm_set1_epi64x(0x4330000000000000LL);
    const __m128d twoTo52 = _mm_set1_pd(4503599627370496.0);
    const __m128i put[2] = {_mm_setr_epi8(0, 1, 4, 5, 8, 9, 2, 3, 8, 9, 2, 3, 6, 7, 10, 11),
                            _mm_setr_epi8(2, 3, 6, 7, 10, 11, 0, 1, 10, 11, 0, 1, 4, 5, 8, 9)};
    // The factors of the steps first.
    thread_local std::vector<double> gathered;
    const int steps = shared > 0 ? shared / 2 : 0;
    gathered.resize(static_cast<std::size_t>(steps) * 2);
    double* const stepFactors = gathered.data();
    for (int i = 0; i < steps; ++i) {
        const __m128d kd = _mm_setr_pd(1 + 2 * i, 2 + 2 * i);
        const __m128i d = _mm_min_epi32(_mm_cvttpd_epi32(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(kd, kd), dy2v))), lastV);
        stepFactors[2 * i] = factors[_mm_cvtsi128_si32(d)];
        stepFactors[2 * i + 1] = factors[_mm_extract_epi32(d, 1)];
    }
    // Above the top (or NaN: min returns its second operand) the top; below 0 (or NaN, which
    // converts to the lowest integer) 0 by the unsigned pack: the rule's !(v > 0) ? 0 :
    // min(v, max).
    const auto clip = [&](__m128d v) __attribute__((always_inline, target("sse4.1")))
    {
        return _mm_cvttpd_epi32(_mm_min_pd(top, v));
    };
    int k = 1;
    // Three-sample steps stop a pixel short of either end, so their eight-word reads stay
    // inside the row.
    for (; k + 1 + (B == 3) <= shared; k += 2) {
        const __m128d f = _mm_loadu_pd(stepFactors + (k - 1));
        const __m128d k0 = _mm_mul_pd(_mm_set1_pd(0.29901792), f);
        const __m128d k1 = _mm_mul_pd(_mm_set1_pd(0.58697404), f);
        const __m128d k2 = _mm_mul_pd(_mm_set1_pd(0.11399476), f);
        const __m128d k3 = _mm_mul_pd(_mm_set1_pd(18.6304), f);
        const __m128d gR = _mm_sub_pd(k0, _mm_set1_pd(0.299)), gG = _mm_add_pd(k1, _mm_set1_pd(0.41304)),
                      gB = _mm_sub_pd(k2, _mm_set1_pd(0.11403));
        const auto sum = [&](__m128d a, __m128d R, __m128d b, __m128d G, __m128d c, __m128d Bl, double off)
            __attribute__((always_inline, target("sse4.1")))
        {
            const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, R), _mm_mul_pd(b, G)), _mm_mul_pd(c, Bl));
            return _mm_sub_pd(_mm_add_pd(v, k3), _mm_set1_pd(off));
        };
        const auto pixels = [&](std::uint16_t * row, int x, int side) __attribute__((always_inline, target("sse4.1")))
        {
            std::uint16_t* q = row + static_cast<long long>(B) * x;
            _mm_prefetch(reinterpret_cast<const char*>(side ? q - kAhead16 : q + kAhead16), _MM_HINT_T0);
            if constexpr (B == 3) {
                const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side ? q - 2 : q));
                const auto sample = [&](int c) __attribute__((always_inline, target("sse4.1")))
                {
                    return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(_mm_shuffle_epi8(in, take[side][c]), exponent)),
                                      twoTo52);
                };
                const __m128d Bl = sample(0), G = sample(1), R = sample(2);
                const __m128i ob =
                    clip(sum(_mm_sub_pd(k0, _mm_set1_pd(0.29895)), R, _mm_sub_pd(k1, _mm_set1_pd(0.58701)), G,
                             _mm_add_pd(k2, _mm_set1_pd(0.88595)), Bl, 18.635));
                const __m128i og = clip(sum(gR, R, gG, G, gB, Bl, 18.639));
                const __m128i orr =
                    clip(sum(_mm_add_pd(k0, _mm_set1_pd(0.70096)), R, _mm_sub_pd(k1, _mm_set1_pd(0.58701)), G,
                             _mm_sub_pd(k2, _mm_set1_pd(0.11395)), Bl, 18.634));
                const __m128i words = _mm_shuffle_epi8(_mm_packus_epi32(_mm_unpacklo_epi64(ob, og), orr), put[side]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q), words);
                _mm_storeh_pi(reinterpret_cast<__m64*>(q + 2), _mm_castsi128_ps(words));
            } else {
                std::int32_t two;
                std::memcpy(&two, q, 4);
                __m128i s = _mm_cvtepu16_epi32(_mm_cvtsi32_si128(two));
                if (side) s = _mm_shuffle_epi32(s, 0xE1);
                __m128i o = clip(sum(gR, _mm_cvtepi32_pd(s), gG, _mm_cvtepi32_pd(s), gB, _mm_cvtepi32_pd(s), 18.639));
                if (side) o = _mm_shuffle_epi32(o, 0xE1);
                const std::int32_t out = _mm_cvtsi128_si32(_mm_packus_epi32(o, o));
                std::memcpy(q, &out, 4);
            }
        };
        pixels(p, half + k, 0);
        pixels(p, half - k - 1, 1);
        if constexpr (Pair) {
            pixels(p2, half + k, 0);
            pixels(p2, half - k - 1, 1);
        }
    }
    // What the steps left: the left columns from k on (x <= half - k), the centre, the right
    // columns from k on.
    for (std::uint16_t* row : {p, p2}) {
        if (!row) continue;
        VignetteSpan16<B>(row, 0, half - k + 1, half, dy2, factors, last, maxv);
        VignetteSpan16<B>(row, half, half + 1, half, dy2, factors, last, maxv);
        VignetteSpan16<B>(row, half + k, width, half, dy2, factors, last, maxv);
    }
}

bool Vignette16Sse4() { return win::ZarvixSimd().Takes(win::SimdPath::Sse4, pl::ProcessorHasSse4()); }

bool Vignette16Avx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return win::ZarvixSimd().Takes(win::SimdPath::Avx2, avx2);
}

// Four listed pixels a step, as VignetteFixUp8Avx512 does eight.
template <int B>
__attribute__((target("avx2"))) void VignetteFixUp8Avx2(std::uint8_t* p, const PLVignetteFlagged* list, int n, int half,
                                                        double dy2, const double* factors, int last)
{
    static_assert(sizeof(PLVignetteFlagged) == 8 && offsetof(PLVignetteFlagged, s) == 4);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0), dy2v = _mm256_set1_pd(dy2);
    const __m128i lastV = _mm_set1_epi32(last), halfV = _mm_set1_epi32(half), byte = _mm_set1_epi32(0xFF);
    const __m256i columnsThenSamples = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const auto level = [&](__m256d v) __attribute__((always_inline, target("avx2")))
    {
        // max returns its second operand for a NaN, as the rule's !(v > 0) gives 0.
        return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, zero), top));
    };
    const auto sum = [&](__m256d a, __m256d R, __m256d b, __m256d G, __m256d c, __m256d Bl, __m256d k3, double off)
        __attribute__((always_inline, target("avx2")))
    {
        const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, R), _mm256_mul_pd(b, G)), _mm256_mul_pd(c, Bl));
        return _mm256_sub_pd(_mm256_add_pd(v, k3), _mm256_set1_pd(off));
    };
    for (int i = 0; i < n; i += 4) {
        const int m = n - i < 4 ? n - i : 4;
        const __m256i lanes = _mm256_cmpgt_epi64(_mm256_set1_epi64x(m), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256i e = _mm256_permutevar8x32_epi32(
            _mm256_maskload_epi64(reinterpret_cast<const long long*>(list + i), lanes), columnsThenSamples);
        const __m128i x = _mm256_castsi256_si128(e), s = _mm256_extracti128_si256(e, 1);
        const __m256d dx = _mm256_cvtepi32_pd(_mm_sub_epi32(halfV, x));
        const __m128i d =
            _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2v))), lastV);
        const __m256d f = _mm256_mask_i32gather_pd(zero, factors, d, _mm256_castsi256_pd(lanes), 8);
        const __m256d k0 = _mm256_mul_pd(_mm256_set1_pd(0.29901792), f);
        const __m256d k1 = _mm256_mul_pd(_mm256_set1_pd(0.58697404), f);
        const __m256d k2 = _mm256_mul_pd(_mm256_set1_pd(0.11399476), f);
        const __m256d k3 = _mm256_mul_pd(_mm256_set1_pd(18.6304), f);
        const __m256d Bl = _mm256_cvtepi32_pd(_mm_and_si128(s, byte));
        const __m256d G = B == 3 ? _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(s, 8), byte)) : Bl;
        const __m256d R = B == 3 ? _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(s, 16), byte)) : Bl;
        alignas(16) std::int32_t o[3][4];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(o[1]),
            level(sum(_mm256_sub_pd(k0, _mm256_set1_pd(0.299)), R, _mm256_add_pd(k1, _mm256_set1_pd(0.41304)), G,
                      _mm256_sub_pd(k2, _mm256_set1_pd(0.11403)), Bl, k3, 18.639)));
        if constexpr (B == 3) {
            _mm_store_si128(
                reinterpret_cast<__m128i*>(o[0]),
                level(sum(_mm256_sub_pd(k0, _mm256_set1_pd(0.29895)), R, _mm256_sub_pd(k1, _mm256_set1_pd(0.58701)), G,
                          _mm256_add_pd(k2, _mm256_set1_pd(0.88595)), Bl, k3, 18.635)));
            _mm_store_si128(
                reinterpret_cast<__m128i*>(o[2]),
                level(sum(_mm256_add_pd(k0, _mm256_set1_pd(0.70096)), R, _mm256_sub_pd(k1, _mm256_set1_pd(0.58701)), G,
                          _mm256_sub_pd(k2, _mm256_set1_pd(0.11395)), Bl, k3, 18.634)));
        }
        for (int j = 0; j < m; ++j) {
            std::uint8_t* q = p + static_cast<long long>(B) * list[i + j].x;
            if constexpr (B == 3) {
                q[0] = static_cast<std::uint8_t>(o[0][j]);
                q[2] = static_cast<std::uint8_t>(o[2][j]);
            }
            q[B == 3 ? 1 : 0] = static_cast<std::uint8_t>(o[1][j]);
        }
    }
}

// Two listed pixels a step in pairs of doubles on processors without AVX2 (SSE4.1), the
// operations of VignetteFixUp8Avx2 in the same order.
template <int B>
__attribute__((target("sse4.1"))) void VignetteFixUp8Sse4(std::uint8_t* p, const PLVignetteFlagged* list, int n,
                                                          int half, double dy2, const double* factors, int last)
{
    static_assert(sizeof(PLVignetteFlagged) == 8 && offsetof(PLVignetteFlagged, s) == 4);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0), dy2v = _mm_set1_pd(dy2);
    const __m128i lastV = _mm_set1_epi32(last), halfV = _mm_set1_epi32(half), byte = _mm_set1_epi32(0xFF);
    const auto level = [&](__m128d v) __attribute__((always_inline, target("sse4.1")))
    {
        // max returns its second operand for a NaN, as the rule's !(v > 0) gives 0.
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, zero), top));
    };
    const auto sum = [&](__m128d a, __m128d R, __m128d b, __m128d G, __m128d c, __m128d Bl, __m128d k3, double off)
        __attribute__((always_inline, target("sse4.1")))
    {
        const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, R), _mm_mul_pd(b, G)), _mm_mul_pd(c, Bl));
        return _mm_sub_pd(_mm_add_pd(v, k3), _mm_set1_pd(off));
    };
    for (int i = 0; i < n; i += 2) {
        const bool both = n - i >= 2;
        // Columns in lanes 0-1, samples in lanes 2-3.
        const __m128i e = _mm_shuffle_epi32(both ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i))
                                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(list + i)),
                                            _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i s = _mm_unpackhi_epi64(e, e);
        const __m128d dx = _mm_cvtepi32_pd(_mm_sub_epi32(halfV, e));
        const __m128i d = _mm_min_epi32(_mm_cvttpd_epi32(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), dy2v))), lastV);
        const __m128d f = _mm_setr_pd(factors[_mm_cvtsi128_si32(d)], both ? factors[_mm_extract_epi32(d, 1)] : 0.0);
        const __m128d k0 = _mm_mul_pd(_mm_set1_pd(0.29901792), f);
        const __m128d k1 = _mm_mul_pd(_mm_set1_pd(0.58697404), f);
        const __m128d k2 = _mm_mul_pd(_mm_set1_pd(0.11399476), f);
        const __m128d k3 = _mm_mul_pd(_mm_set1_pd(18.6304), f);
        const __m128d Bl = _mm_cvtepi32_pd(_mm_and_si128(s, byte));
        const __m128d G = B == 3 ? _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(s, 8), byte)) : Bl;
        const __m128d R = B == 3 ? _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(s, 16), byte)) : Bl;
        const __m128i og = level(sum(_mm_sub_pd(k0, _mm_set1_pd(0.299)), R, _mm_add_pd(k1, _mm_set1_pd(0.41304)), G,
                                     _mm_sub_pd(k2, _mm_set1_pd(0.11403)), Bl, k3, 18.639));
        std::uint8_t* q0 = p + static_cast<long long>(B) * list[i].x;
        std::uint8_t* q1 = both ? p + static_cast<long long>(B) * list[i + 1].x : nullptr;
        if constexpr (B == 3) {
            const __m128i ob = level(sum(_mm_sub_pd(k0, _mm_set1_pd(0.29895)), R, _mm_sub_pd(k1, _mm_set1_pd(0.58701)),
                                         G, _mm_add_pd(k2, _mm_set1_pd(0.88595)), Bl, k3, 18.635));
            const __m128i orr = level(sum(_mm_add_pd(k0, _mm_set1_pd(0.70096)), R, _mm_sub_pd(k1, _mm_set1_pd(0.58701)),
                                          G, _mm_sub_pd(k2, _mm_set1_pd(0.11395)), Bl, k3, 18.634));
            q0[0] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(ob));
            q0[1] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(og));
            q0[2] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(orr));
            if (both) {
                q1[0] = static_cast<std::uint8_t>(_mm_extract_epi32(ob, 1));
                q1[1] = static_cast<std::uint8_t>(_mm_extract_epi32(og, 1));
                q1[2] = static_cast<std::uint8_t>(_mm_extract_epi32(orr, 1));
            }
        } else {
            q0[0] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(og));
            if (both) q1[0] = static_cast<std::uint8_t>(_mm_extract_epi32(og, 1));
        }
    }
}

bool Vignette16Avx512()
{
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    return win::ZarvixSimd().Takes(win::SimdPath::Avx512, avx512);
}

// Eight listed pixels a step (an entry is 8 bytes: the column, then the samples): the
// distance, factor and transform of the per-pixel rule in vector doubles, the same
// operations in the same order as VignetteSamples16, then the samples stored one by one.
template <int B>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void
VignetteFixUp8Avx512(std::uint8_t* p, const PLVignetteFlagged* list, int n, int half, double dy2, const double* factors,
                     int last)
{
    static_assert(sizeof(PLVignetteFlagged) == 8 && offsetof(PLVignetteFlagged, s) == 4);
    const __m512d zero = _mm512_setzero_pd(), top = _mm512_set1_pd(255.0), dy2v = _mm512_set1_pd(dy2);
    const __m256i lastV = _mm256_set1_epi32(last), halfV = _mm256_set1_epi32(half);
    const __m512i byte = _mm512_set1_epi64(0xFF);
    const auto level = [&](__m512d v) __attribute__((always_inline, target("avx512f")))
    {
        // max returns its second operand for a NaN, as the rule's !(v > 0) gives 0.
        return _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_max_pd(v, zero), top));
    };
    const auto sum = [&](__m512d a, __m512d R, __m512d b, __m512d G, __m512d c, __m512d Bl, __m512d k3, double off)
        __attribute__((always_inline, target("avx512f")))
    {
        const __m512d v = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, R), _mm512_mul_pd(b, G)), _mm512_mul_pd(c, Bl));
        return _mm512_sub_pd(_mm512_add_pd(v, k3), _mm512_set1_pd(off));
    };
    for (int i = 0; i < n; i += 8) {
        const __mmask8 lanes = n - i >= 8 ? 0xFF : static_cast<__mmask8>((1u << (n - i)) - 1);
        const __m512i e = _mm512_maskz_loadu_epi64(lanes, list + i);
        const __m256i x = _mm512_cvtepi64_epi32(e);
        const __m512d dx = _mm512_cvtepi32_pd(_mm256_sub_epi32(halfV, x));
        const __m256i d =
            _mm256_min_epi32(_mm512_cvttpd_epi32(_mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), dy2v))), lastV);
        const __m512d f = _mm512_mask_i32gather_pd(zero, lanes, d, factors, 8);
        const __m512d k0 = _mm512_mul_pd(_mm512_set1_pd(0.29901792), f);
        const __m512d k1 = _mm512_mul_pd(_mm512_set1_pd(0.58697404), f);
        const __m512d k2 = _mm512_mul_pd(_mm512_set1_pd(0.11399476), f);
        const __m512d k3 = _mm512_mul_pd(_mm512_set1_pd(18.6304), f);
        const __m512d Bl = _mm512_cvtepi64_pd(_mm512_and_si512(_mm512_srli_epi64(e, 32), byte));
        const __m512d G = B == 3 ? _mm512_cvtepi64_pd(_mm512_and_si512(_mm512_srli_epi64(e, 40), byte)) : Bl;
        const __m512d R = B == 3 ? _mm512_cvtepi64_pd(_mm512_and_si512(_mm512_srli_epi64(e, 48), byte)) : Bl;
        alignas(32) std::int32_t o[3][8];
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(o[1]),
            level(sum(_mm512_sub_pd(k0, _mm512_set1_pd(0.299)), R, _mm512_add_pd(k1, _mm512_set1_pd(0.41304)), G,
                      _mm512_sub_pd(k2, _mm512_set1_pd(0.11403)), Bl, k3, 18.639)));
        if constexpr (B == 3) {
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(o[0]),
                level(sum(_mm512_sub_pd(k0, _mm512_set1_pd(0.29895)), R, _mm512_sub_pd(k1, _mm512_set1_pd(0.58701)), G,
                          _mm512_add_pd(k2, _mm512_set1_pd(0.88595)), Bl, k3, 18.635)));
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(o[2]),
                level(sum(_mm512_add_pd(k0, _mm512_set1_pd(0.70096)), R, _mm512_sub_pd(k1, _mm512_set1_pd(0.58701)), G,
                          _mm512_sub_pd(k2, _mm512_set1_pd(0.11395)), Bl, k3, 18.634)));
        }
        const int m = n - i < 8 ? n - i : 8;
        for (int j = 0; j < m; ++j) {
            std::uint8_t* q = p + static_cast<long long>(B) * list[i + j].x;
            if constexpr (B == 3) {
                q[0] = static_cast<std::uint8_t>(o[0][j]);
                q[2] = static_cast<std::uint8_t>(o[2][j]);
            }
            q[B == 3 ? 1 : 0] = static_cast<std::uint8_t>(o[1][j]);
        }
    }
}
#endif

} // namespace

int PL_VignetteFixUp8(std::uint8_t* p, const PLVignetteFlagged* list, int n, int half, int dy, const double* factors,
                      int last, int bpp)
{
#if defined(VIGNETTE_AVX2)
    // Squares below 2^52 and their sums stay whole in double, as the build's are.
    constexpr int kExact = 1 << 25;
    // Distances and factors a vector of doubles at a time, eight, four or two.
    using FixUp = void (*)(std::uint8_t*, const PLVignetteFlagged*, int, int, double, const double*, int);
    FixUp kernel = nullptr;
    if (Vignette16Avx512())
        kernel = bpp == 3 ? VignetteFixUp8Avx512<3> : VignetteFixUp8Avx512<1>;
    else if (Vignette16Avx2())
        kernel = bpp == 3 ? VignetteFixUp8Avx2<3> : VignetteFixUp8Avx2<1>;
    else if (Vignette16Sse4())
        kernel = bpp == 3 ? VignetteFixUp8Sse4<3> : VignetteFixUp8Sse4<1>;
    if (kernel && (bpp == 1 || bpp == 3) && half < kExact && dy < kExact && dy > -kExact && n > 0) {
        for (int i = 0; i < n; ++i)
            if (list[i].x < 0 || list[i].x - half >= kExact) return 0;
        kernel(p, list, n, half, static_cast<double>(dy) * dy, factors, last);
        return n;
    }
#endif
    (void)p, (void)list, (void)n, (void)half, (void)dy, (void)factors, (void)last, (void)bpp;
    return 0;
}

void PL_VignetteRow16(std::uint16_t* p, int width, int bpp, int half, int dy, const double* factors, int last,
                      double maxv)
{
#if defined(VIGNETTE_AVX2)
    if (Vignette16Avx512())
        return (bpp == 3 ? VignetteRow16Avx512<3, false> : VignetteRow16Avx512<1, false>)(p, nullptr, width, half, dy,
                                                                                          factors, last, maxv);
    if (Vignette16Avx2())
        return (bpp == 3 ? VignetteRow16Avx2<3, false> : VignetteRow16Avx2<1, false>)(p, nullptr, width, half, dy,
                                                                                      factors, last, maxv);
    if (Vignette16Sse4())
        return (bpp == 3 ? VignetteRow16Sse4<3, false> : VignetteRow16Sse4<1, false>)(p, nullptr, width, half, dy,
                                                                                      factors, last, maxv);
#endif
    VignetteRow16Plain(p, width, bpp, half, static_cast<double>(dy) * dy, factors, last, maxv);
}

void PL_VignetteRowPair16(std::uint16_t* p, std::uint16_t* p2, int width, int bpp, int half, int dy,
                          const double* factors, int last, double maxv)
{
#if defined(VIGNETTE_AVX2)
    if (Vignette16Avx512())
        return (bpp == 3 ? VignetteRow16Avx512<3, true> : VignetteRow16Avx512<1, true>)(p, p2, width, half, dy, factors,
                                                                                        last, maxv);
    if (Vignette16Avx2())
        return (bpp == 3 ? VignetteRow16Avx2<3, true> : VignetteRow16Avx2<1, true>)(p, p2, width, half, dy, factors,
                                                                                    last, maxv);
    if (Vignette16Sse4())
        return (bpp == 3 ? VignetteRow16Sse4<3, true> : VignetteRow16Sse4<1, true>)(p, p2, width, half, dy, factors,
                                                                                    last, maxv);
#endif
    // Squares of distances below 2^30 for the float root.
    constexpr int kNear = 23170;
    if ((bpp == 1 || bpp == 3) && half < kNear && width - half < kNear && dy < kNear && dy > -kNear)
        return (bpp == 3 ? VignetteRowPair16Plain<3> : VignetteRowPair16Plain<1>)(p, p2, width, half, dy, factors, last,
                                                                                  maxv);
    PL_VignetteRow16(p, width, bpp, half, dy, factors, last, maxv);
    PL_VignetteRow16(p2, width, bpp, half, dy, factors, last, maxv);
}

namespace {

// Constant samples a pixel, so the stores of a pixel form one group the compiler can
// vectorise (with a run-time count it stored a sample at a time).
template <typename T, int B>
__attribute__((always_inline)) inline void ExpandMonoRowBody(const T* __restrict in, T* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const T v = in[x];
        T* q = out + static_cast<std::size_t>(x) * B;
        q[0] = v;
        q[1] = v;
        q[2] = v;
    }
}

void ExpandMono8x3Plain(const std::uint8_t* in, std::uint8_t* out, int width)
{
    ExpandMonoRowBody<std::uint8_t, 3>(in, out, width);
}

#if defined(__x86_64__)
// Sixteen samples make 48 bytes by three byte shuffles; the compiler's loop stores a pixel
// at a time, at a third of the speed a pull of a large frame needs.
__attribute__((target("avx2"))) void ExpandMono8x3Avx2(const std::uint8_t* in, std::uint8_t* out, int width)
{
    const __m256i first = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, //
                                           5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i last = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        std::uint8_t* q = out + static_cast<std::size_t>(x) * 3;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(v), first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), _mm_shuffle_epi8(v, last));
    }
    ExpandMonoRowBody<std::uint8_t, 3>(in + x, out + static_cast<std::size_t>(x) * 3, width - x);
}

// The 48 bytes of sixteen samples as three 16-byte shuffles (SSSE3), stored through the caches
// or, Stream, past them: a frame larger than they hold is written without reading its lines
// in first. Streamed, the row's first pixels go singly until a pixel starts a 16-byte line.
template <bool Stream>
__attribute__((target("ssse3"), always_inline)) inline void ExpandMono8x3Bytes16(const std::uint8_t* in,
                                                                                 std::uint8_t* out, int width)
{
    int x = 0;
    if constexpr (Stream)
        while (x < width && (reinterpret_cast<std::uintptr_t>(out + static_cast<std::size_t>(x) * 3) & 15) != 0) {
            ExpandMonoRowBody<std::uint8_t, 3>(in + x, out + static_cast<std::size_t>(x) * 3, 1);
            ++x;
        }
    const __m128i a = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i b = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i c = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        auto* q = reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(x) * 3);
        if constexpr (Stream) {
            _mm_stream_si128(q, _mm_shuffle_epi8(v, a));
            _mm_stream_si128(q + 1, _mm_shuffle_epi8(v, b));
            _mm_stream_si128(q + 2, _mm_shuffle_epi8(v, c));
        } else {
            _mm_storeu_si128(q, _mm_shuffle_epi8(v, a));
            _mm_storeu_si128(q + 1, _mm_shuffle_epi8(v, b));
            _mm_storeu_si128(q + 2, _mm_shuffle_epi8(v, c));
        }
    }
    ExpandMonoRowBody<std::uint8_t, 3>(in + x, out + static_cast<std::size_t>(x) * 3, width - x);
}
__attribute__((target("ssse3"))) void ExpandMono8x3Ssse3(const std::uint8_t* in, std::uint8_t* out, int width)
{
    ExpandMono8x3Bytes16<false>(in, out, width);
}
__attribute__((target("ssse3"))) void ExpandMono8x3StreamedSsse3(const std::uint8_t* in, std::uint8_t* out, int width)
{
    ExpandMono8x3Bytes16<true>(in, out, width);
}

// Sixty-four samples make 192 bytes, three whole lines, by three byte permutes where the
// processor has them: the pull of a large grey frame into 24-bit pixels writes three times the
// frame, and whole-line stores keep its write close to the memory's pace. The row's first
// pixels go singly until a pixel starts a 64-byte line.
struct Expand3Lanes {
    alignas(64) std::uint8_t index[3][64];
    constexpr Expand3Lanes() : index()
    {
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 64; ++i) index[k][i] = static_cast<std::uint8_t>((64 * k + i) / 3);
    }
};
constexpr Expand3Lanes kExpand3Lanes;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ExpandMono8x3Streamed512(const std::uint8_t* in,
                                                                                     std::uint8_t* out, int width)
{
    int x = 0;
    while (x < width && (reinterpret_cast<std::uintptr_t>(out + static_cast<std::size_t>(x) * 3) & 63) != 0) {
        ExpandMonoRowBody<std::uint8_t, 3>(in + x, out + static_cast<std::size_t>(x) * 3, 1);
        ++x;
    }
    const __m512i a = _mm512_load_si512(kExpand3Lanes.index[0]);
    const __m512i b = _mm512_load_si512(kExpand3Lanes.index[1]);
    const __m512i c = _mm512_load_si512(kExpand3Lanes.index[2]);
    for (; x + 64 <= width; x += 64) {
        const __m512i v = _mm512_loadu_si512(in + x);
        auto* q = reinterpret_cast<__m512i*>(out + static_cast<std::size_t>(x) * 3);
        _mm512_stream_si512(q, _mm512_permutexvar_epi8(a, v));
        _mm512_stream_si512(q + 1, _mm512_permutexvar_epi8(b, v));
        _mm512_stream_si512(q + 2, _mm512_permutexvar_epi8(c, v));
    }
    ExpandMonoRowBody<std::uint8_t, 3>(in + x, out + static_cast<std::size_t>(x) * 3, width - x);
}

void ExpandMono8x3(const std::uint8_t* in, std::uint8_t* out, int width)
{
    const win::SimdCap& cap = win::ZarvixSimd();
    if (cap.Takes(win::SimdPath::Avx2, pl::ProcessorHasAvx2()))
        ExpandMono8x3Avx2(in, out, width);
    else if (cap.Takes(win::SimdPath::Sse4, pl::ProcessorHasSse4()))
        ExpandMono8x3Ssse3(in, out, width);
    else {
        cap.Took(win::SimdPath::Scalar);
        ExpandMono8x3Plain(in, out, width);
    }
}
#else
void ExpandMono8x3(const std::uint8_t* in, std::uint8_t* out, int width) { ExpandMono8x3Plain(in, out, width); }
#endif
PL_CAPPED_PATHS(ExpandMono8x4, (ExpandMonoRowBody<std::uint8_t, 4>),
                (const std::uint8_t* in, std::uint8_t* out, int width), (in, out, width))
PL_CAPPED_PATHS(ExpandMono16x3, (ExpandMonoRowBody<std::uint16_t, 3>),
                (const std::uint16_t* in, std::uint16_t* out, int width), (in, out, width))
PL_CAPPED_PATHS(ExpandMono16x4, (ExpandMonoRowBody<std::uint16_t, 4>),
                (const std::uint16_t* in, std::uint16_t* out, int width), (in, out, width))

template <typename T> void ExpandMonoRowAny(const T* in, T* out, int width, int bpp)
{
    for (int x = 0; x < width; ++x, out += bpp) {
        out[0] = in[x];
        if (bpp > 1) out[1] = out[2] = in[x];
    }
}

// The row kernel of the sample count: a copy, the vectorised three- and four-sample
// kernels, or the run-time loop for any other count.
template <typename T>
void ExpandMonoRow(const T* in, T* out, int width, int bpp, void (*x3)(const T*, T*, int),
                   void (*x4)(const T*, T*, int))
{
    if (width <= 0) return;
    if (bpp == 1)
        std::memcpy(out, in, static_cast<std::size_t>(width) * sizeof *in);
    else if (bpp == 3)
        x3(in, out, width);
    else if (bpp == 4)
        x4(in, out, width);
    else
        ExpandMonoRowAny(in, out, width, bpp);
}

} // namespace

void PL_ExpandMonoRow8(const std::uint8_t* in, std::uint8_t* out, int width, int bpp)
{
    ExpandMonoRow(in, out, width, bpp, ExpandMono8x3, ExpandMono8x4);
}

void PL_ExpandMonoRow8Streamed(const std::uint8_t* in, std::uint8_t* out, int width)
{
#if defined(__x86_64__)
    static const bool vbmi = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    const win::SimdCap& cap = win::ZarvixSimd();
    if (width > 0 && cap.Takes(win::SimdPath::Avx512, vbmi)) {
        ExpandMono8x3Streamed512(in, out, width);
        return;
    }
    // The sixteen-byte build serves AVX2 processors as well: where the memory's pace is the
    // bound, wider stores past the caches gain nothing.
    if (width > 0 && cap.Takes(win::SimdPath::Sse4, pl::ProcessorHasSse4())) {
        ExpandMono8x3StreamedSsse3(in, out, width);
        return;
    }
#endif
    PL_ExpandMonoRow8(in, out, width, 3);
}

#if defined(__x86_64__)
namespace {
__attribute__((target("avx2"))) void CopyStreamedAvx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    std::size_t head = (32 - (reinterpret_cast<std::uintptr_t>(dst) & 31)) & 31;
    if (head > n) head = n;
    std::memcpy(dst, src, head);
    std::size_t i = head;
    for (; i + 128 <= n; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 64), c);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 96), d);
    }
    _mm_sfence();
    std::memcpy(dst + i, src + i, n - i);
}
} // namespace
#endif

void PL_CopyStreamed(void* dst, const void* src, std::size_t n)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (win::ZarvixSimd().Takes(win::SimdPath::Avx2, avx2)) {
        CopyStreamedAvx2(static_cast<std::uint8_t*>(dst), static_cast<const std::uint8_t*>(src), n);
        return;
    }
#endif
    std::memcpy(dst, src, n);
}

void PL_StreamedRowsDone()
{
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

void PL_ExpandMonoRow16(const std::uint16_t* in, std::uint16_t* out, int width, int bpp)
{
    ExpandMonoRow(in, out, width, bpp, ExpandMono16x3, ExpandMono16x4);
}
