// Built apart from the rest of the pipeline with -fno-trapping-math: the comparisons of the
// vignetting's flag test may then run as vector selects (no floating-point exception is
// ever read), and floor becomes a vector rounding.
#include "pipeline/StageRows.h"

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

// The clones' resolver runs while the program is being loaded, before the thread
// sanitizer's runtime is up; instrumented, it crashes there. That build takes the plain
// version only.
#if defined(__SANITIZE_THREAD__)
#define STAGE_CLONES
#else
#define STAGE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

STAGE_CLONES void VignetteRow3(const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                               const PLVignetteFast& v, int width)
{
    VignetteRowBody<3>(p, o, flag, distance, v, width);
}

STAGE_CLONES void VignetteRow1(const std::uint8_t* p, std::uint8_t* o, std::uint8_t* flag, const std::int32_t* distance,
                               const PLVignetteFast& v, int width)
{
    VignetteRowBody<1>(p, o, flag, distance, v, width);
}

STAGE_CLONES void ColourMatrixRow(std::uint8_t* __restrict p, int width, const std::int32_t* coefficients)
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

STAGE_CLONES void LumaRow(const std::uint8_t* __restrict p, std::uint8_t* __restrict out, int width, const double* k)
{
    const double kr = k[0], kg = k[1], kb = k[2];
    for (int x = 0; x < width; ++x) {
        const double v = static_cast<double>(p[3 * x + 2]) * kr + static_cast<double>(p[3 * x + 1]) * kg +
                         static_cast<double>(p[3 * x]) * kb;
        out[x] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
    }
}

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
