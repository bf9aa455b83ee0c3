#include "pipeline/DemosaicDirectional.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <type_traits>
#include <vector>

#include "pipeline/CappedPaths.h"
#include "pipeline/ColourTables.h"
#include "pipeline/Demosaic.h"
#include "pipeline/PipelineContext.h"

namespace {

template <typename T> int DirStride(int width, int spp)
{
    return sizeof(T) == 1 ? DemosaicStride8(width, spp) : DemosaicStride16(width, spp);
}

template <typename T> int DirMax(unsigned bits)
{
    if (sizeof(T) == 1) return 255;
    const unsigned b = bits < 1 ? 1 : (bits > 16 ? 16 : bits);
    return 65535 >> (16 - b);
}

// Output image seen by raw position.
template <typename T> struct DirOut {
    T* out;
    int width, height, stride, spp;
    bool topDown;
    T* At(int x, int y) const
    {
        const int row = topDown ? y : height - 1 - y;
        return out + static_cast<long long>(row) * stride + static_cast<long long>(x) * spp;
    }
};

long long TruncDiv(long long a, long long b) { return a / b; } // C++ division truncates toward zero

// The two-pixel border the directional kernels leave, by the bilinear road of the sample size.
template <typename T>
void BorderRows(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp, bool topDown, int y0,
                int y1)
{
    if constexpr (sizeof(T) == 1)
        PL_DemosaicBorderRows(order, mosaic, out, width, height, 2, static_cast<std::uint8_t>(bits),
                              static_cast<std::uint8_t>(spp), topDown, y0, y1);
    else
        PL_DemosaicBorderRows16(order, mosaic, out, width, height, 2, static_cast<std::uint8_t>(bits),
                                static_cast<std::uint8_t>(spp), topDown, y0, y1);
}

// The pixel-by-pixel road of the rows below, kept to hold them to its pixels.
template <typename T>
int DirectionalPlain(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp, bool topDown,
                     int phase, int y0, int y1)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    const int r0 = std::max(y0, 2), r1 = std::min(y1, height - 2);
    if (phase != 1) {
        BorderRows(order, width, height, mosaic, out, bits, spp, topDown, y0, y1);
    }
    const int maxv = DirMax<T>(bits);
    const auto clamp = [maxv](long long v) { return static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v)); };
    const DirOut<T> o{out, width, height, DirStride<T>(width, spp), spp, topDown};
    const auto P = [mosaic, width](int x, int y) -> long long { return mosaic[static_cast<long long>(y) * width + x]; };
    const auto G = [&o](int x, int y) -> long long { return o.At(x, y)[1]; };

    // Green pass.
    for (int y = r0; y < r1 && phase != 1; ++y)
        for (int x = 2; x < width - 2; ++x) {
            const int c = BayerClassAt(order, x, y);
            T* px = o.At(x, y);
            const long long C = P(x, y);
            if (c == 1) {
                px[1] = static_cast<T>(C);
                continue;
            }
            px[c] = static_cast<T>(C);
            const long long v = std::llabs(P(x, y - 1) - P(x, y + 1)), h = std::llabs(P(x - 1, y) - P(x + 1, y));
            const long long g[4] = {2 * std::llabs(P(x, y - 2) - C) + v, 2 * std::llabs(P(x + 2, y) - C) + h,
                                    2 * std::llabs(P(x - 2, y) - C) + h, 2 * std::llabs(P(x, y + 2) - C) + v};
            int best = 0;
            for (int i = 1; i < 4; ++i)
                if (g[i] < g[best]) best = i;
            static const int kNear[4][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}};
            const long long nearv = P(x + kNear[best][0], y + kNear[best][1]);
            const long long farv = P(x - kNear[best][0], y - kNear[best][1]);
            const long long two = P(x + 2 * kNear[best][0], y + 2 * kNear[best][1]);
            px[1] = clamp(TruncDiv(3 * nearv + farv + C - two, 4));
        }
    if (phase == 0) return 0;
    // Chroma at green sites.
    for (int y = r0; y < r1; ++y)
        for (int x = 2; x < width - 2; ++x) {
            if (BayerClassAt(order, x, y) != 1) continue;
            const int vc = BayerClassAt(order, x, y + 1), hc = BayerClassAt(order, x + 1, y);
            T* px = o.At(x, y);
            const long long g0 = px[1];
            px[vc] = clamp(PL_InterpolateChroma(G(x, y - 1), g0, G(x, y + 1), o.At(x, y - 1)[vc], o.At(x, y + 1)[vc]));
            px[hc] = clamp(PL_InterpolateChroma(G(x - 1, y), g0, G(x + 1, y), o.At(x - 1, y)[hc], o.At(x + 1, y)[hc]));
        }
    // The other chroma at red and blue sites, along the flatter diagonal.
    for (int y = r0; y < r1; ++y)
        for (int x = 2; x < width - 2; ++x) {
            const int c = BayerClassAt(order, x, y);
            if (c == 1) continue;
            const int oc = 2 - c;
            T* px = o.At(x, y);
            const long long c0 = P(x, y), g0 = px[1];
            const long long dM = std::llabs(c0 - o.At(x + 2, y + 2)[c]) + std::llabs(o.At(x - 2, y - 2)[c] - c0) +
                                 std::llabs(g0 - G(x + 1, y + 1)) + std::llabs(G(x - 1, y - 1) - g0) +
                                 std::llabs(static_cast<long long>(o.At(x - 1, y - 1)[oc]) - o.At(x + 1, y + 1)[oc]);
            const long long dA = std::llabs(c0 - o.At(x - 2, y + 2)[c]) + std::llabs(o.At(x + 2, y - 2)[c] - c0) +
                                 std::llabs(static_cast<long long>(o.At(x + 1, y - 1)[oc]) - o.At(x - 1, y + 1)[oc]) +
                                 std::llabs(G(x + 1, y - 1) - g0) + std::llabs(g0 - G(x - 1, y + 1));
            if (dM < dA)
                px[oc] = clamp(PL_InterpolateChroma(G(x - 1, y - 1), g0, G(x + 1, y + 1), o.At(x - 1, y - 1)[oc],
                                                    o.At(x + 1, y + 1)[oc]));
            else
                px[oc] = clamp(PL_InterpolateChroma(G(x + 1, y - 1), g0, G(x - 1, y + 1), o.At(x + 1, y - 1)[oc],
                                                    o.At(x - 1, y + 1)[oc]));
        }
    return 0;
}

// The directional method a row at a time. In a Bayer row the greens sit on one column
// parity, so every column is worked out as if it were of either kind and the parity picks:
// the loops stay branch-free for the vector units.

// Green of interior row m0 (u*/d* the rows above and below) as if no column were green:
// the ramp along the flattest of north, east, west and south, ties to the earlier.
template <typename T>
inline __attribute__((always_inline)) void
DirGreenBody(const T* __restrict u2, const T* __restrict u1, const T* __restrict m0, const T* __restrict d1,
             const T* __restrict d2, int a, int n, int maxValue, std::int32_t* __restrict g)
{
    // 8-bit samples keep every sum inside 16 bits (gradients up to 765, ramps -255..1275):
    // twice the lanes.
    using I = std::conditional_t<sizeof(T) == 1, std::int16_t, std::int32_t>;
    const auto dist = [](I p, I q) { return static_cast<I>(p > q ? p - q : q - p); };
    for (int i = 0; i < n; ++i) {
        const int x = a + i;
        const I C = m0[x], N1 = u1[x], N2 = u2[x], S1 = d1[x], S2 = d2[x];
        const I W1 = m0[x - 1], W2 = m0[x - 2], E1 = m0[x + 1], E2 = m0[x + 2];
        const I v = dist(N1, S1), h = dist(W1, E1);
        const I gN = static_cast<I>(2 * dist(N2, C) + v), gE = static_cast<I>(2 * dist(E2, C) + h);
        const I gW = static_cast<I>(2 * dist(W2, C) + h), gS = static_cast<I>(2 * dist(S2, C) + v);
        I best = gN, ramp = static_cast<I>(3 * N1 + S1 + C - N2);
        bool take = gE < best;
        ramp = take ? static_cast<I>(3 * E1 + W1 + C - E2) : ramp;
        best = take ? gE : best;
        take = gW < best;
        ramp = take ? static_cast<I>(3 * W1 + E1 + C - W2) : ramp;
        best = take ? gW : best;
        take = gS < best;
        ramp = take ? static_cast<I>(3 * S1 + N1 + C - S2) : ramp;
        // A negative ramp truncates to zero or below: black either way.
        const std::int32_t r = ramp;
        g[i] = r < 0 ? 0 : std::min(r >> 2, maxValue);
    }
}
PL_CAPPED_PATHS(DirGreen, DirGreenBody,
                (const std::uint8_t* u2, const std::uint8_t* u1, const std::uint8_t* m0, const std::uint8_t* d1,
                 const std::uint8_t* d2, int a, int n, int maxValue, std::int32_t* __restrict g),
                (u2, u1, m0, d1, d2, a, n, maxValue, g))
PL_CAPPED_PATHS(DirGreen, DirGreenBody,
                (const std::uint16_t* u2, const std::uint16_t* u1, const std::uint16_t* m0, const std::uint16_t* d1,
                 const std::uint16_t* d2, int a, int n, int maxValue, std::int32_t* __restrict g),
                (u2, u1, m0, d1, d2, a, n, maxValue, g))

// PL_InterpolateChroma in lanes. On a ramp |g0 - g1| < |g2 - g1|, so the quotient is smaller
// than |c2 - c1|: floats hold it exactly enough to truncate right at 8 bits (the nearest
// integer is at least 1/255 away, a float step below 256 is 2^-16), doubles at 16.
template <typename F>
inline __attribute__((always_inline)) std::int32_t DirChroma(std::int32_t g1, std::int32_t g0, std::int32_t g2,
                                                             std::int32_t c1, std::int32_t c2)
{
    const bool ramp = ((g1 < g0) & (g0 < g2)) | ((g1 > g0) & (g0 > g2));
    const F num = ramp ? static_cast<F>(g0 - g1) * static_cast<F>(c2 - c1) : F(0);
    const F den = ramp ? static_cast<F>(g2 - g1) : F(1);
    const std::int32_t q = static_cast<std::int32_t>(num / den);
    return ramp ? c1 + q : (2 * g0 - g1 - g2) / 4 + (c1 + c2) / 2;
}

// Chroma of interior row y from the rows' greens (g*) and own samples (k*: each pixel's
// sample of its own colour; y - 2 .. y + 2). outA: at greens the vertical neighbours'
// colour, elsewhere the other colour along the flatter diagonal; outB: at greens the
// horizontal neighbours' colour, elsewhere the pixel's own sample. greensApart: the greens'
// outB in a loop of its own (below).
template <typename F, bool GreensApart>
inline __attribute__((always_inline)) void
DirChromaLoops(const std::int32_t* __restrict ku2, const std::int32_t* __restrict ku1,
               const std::int32_t* __restrict k0, const std::int32_t* __restrict kd1,
               const std::int32_t* __restrict kd2, const std::int32_t* __restrict gu, const std::int32_t* __restrict gm,
               const std::int32_t* __restrict gd, int a, int n, int greenParity, int maxValue,
               std::int32_t* __restrict outA, std::int32_t* __restrict outB)
{
    const auto fit = [maxValue](std::int32_t v) { return std::min(std::max(v, 0), maxValue); };
    for (int i = 0; i < n; ++i) {
        const int x = a + i;
        const std::int32_t g0 = gm[x], c0 = k0[x];
        const std::int32_t dM = std::abs(c0 - kd2[x + 2]) + std::abs(ku2[x - 2] - c0) + std::abs(g0 - gd[x + 1]) +
                                std::abs(gu[x - 1] - g0) + std::abs(ku1[x - 1] - kd1[x + 1]);
        const std::int32_t dA = std::abs(c0 - kd2[x - 2]) + std::abs(ku2[x + 2] - c0) +
                                std::abs(ku1[x + 1] - kd1[x - 1]) + std::abs(gu[x + 1] - g0) + std::abs(g0 - gd[x - 1]);
        const bool green = (x & 1) == greenParity, mainDiagonal = dM < dA;
        // Every candidate is read whatever the choice: a read under a condition kept the loop
        // scalar where the processor has no masked loads (SSE4.1 and the plain build).
        const std::int32_t guC = gu[x], gdC = gd[x], kuC = ku1[x], kdC = kd1[x];
        const std::int32_t g1 = green ? guC : (mainDiagonal ? gu[x - 1] : gu[x + 1]);
        const std::int32_t g2 = green ? gdC : (mainDiagonal ? gd[x + 1] : gd[x - 1]);
        const std::int32_t c1 = green ? kuC : (mainDiagonal ? ku1[x - 1] : ku1[x + 1]);
        const std::int32_t c2 = green ? kdC : (mainDiagonal ? kd1[x + 1] : kd1[x - 1]);
        outA[i] = fit(DirChroma<F>(g1, g0, g2, c1, c2));
        if constexpr (GreensApart) {
            outB[i] = c0;
        } else {
            const std::int32_t across = fit(DirChroma<F>(gm[x - 1], g0, gm[x + 1], k0[x - 1], k0[x + 1]));
            outB[i] = green ? across : c0;
        }
    }
    // On four-lane divisions (SSE4.1) the division is most of the chroma's time: worked out for
    // every column, half of the horizontal ones were dropped (a tenth of the frame's time). On
    // eight lanes it made no difference; on 16 the loop over every other column cost more than
    // it saved.
    if constexpr (GreensApart)
        for (int i = (a & 1) == greenParity ? 0 : 1; i < n; i += 2) {
            const int x = a + i;
            outB[i] = fit(DirChroma<F>(gm[x - 1], gm[x], gm[x + 1], k0[x - 1], k0[x + 1]));
        }
}
template <typename F>
inline __attribute__((always_inline)) void
DirChromaBody(const std::int32_t* __restrict ku2, const std::int32_t* __restrict ku1, const std::int32_t* __restrict k0,
              const std::int32_t* __restrict kd1, const std::int32_t* __restrict kd2, const std::int32_t* __restrict gu,
              const std::int32_t* __restrict gm, const std::int32_t* __restrict gd, int a, int n, int greenParity,
              int maxValue, bool greensApart, std::int32_t* __restrict outA, std::int32_t* __restrict outB)
{
    if (greensApart)
        DirChromaLoops<F, true>(ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, greenParity, maxValue, outA, outB);
    else
        DirChromaLoops<F, false>(ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, greenParity, maxValue, outA, outB);
}
PL_CAPPED_PATHS(DirChromaRow8, DirChromaBody<float>,
                (const std::int32_t* ku2, const std::int32_t* ku1, const std::int32_t* k0, const std::int32_t* kd1,
                 const std::int32_t* kd2, const std::int32_t* gu, const std::int32_t* gm, const std::int32_t* gd, int a,
                 int n, int greenParity, int maxValue, bool greensApart, std::int32_t* __restrict outA,
                 std::int32_t* __restrict outB),
                (ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, greenParity, maxValue, greensApart, outA, outB))
PL_CAPPED_PATHS(DirChromaRow16, DirChromaBody<double>,
                (const std::int32_t* ku2, const std::int32_t* ku1, const std::int32_t* k0, const std::int32_t* kd1,
                 const std::int32_t* kd2, const std::int32_t* gu, const std::int32_t* gm, const std::int32_t* gd, int a,
                 int n, int greenParity, int maxValue, bool greensApart, std::int32_t* __restrict outA,
                 std::int32_t* __restrict outB),
                (ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, greenParity, maxValue, greensApart, outA, outB))

// Samples 0..2 of n pixels spp apart into channel planes, and back.
template <int S, typename T> void SplitFixed(const T* px, int n, std::int32_t* c0, std::int32_t* c1, std::int32_t* c2)
{
    for (int i = 0; i < n; ++i) {
        c0[i] = px[i * S];
        c1[i] = px[i * S + 1];
        c2[i] = px[i * S + 2];
    }
}
template <typename T> void Split(const T* px, int spp, int n, std::int32_t* c0, std::int32_t* c1, std::int32_t* c2)
{
    if (spp == 3) return SplitFixed<3>(px, n, c0, c1, c2);
    if (spp == 4) return SplitFixed<4>(px, n, c0, c1, c2);
    for (int i = 0; i < n; ++i) {
        c0[i] = px[i * spp];
        c1[i] = px[i * spp + 1];
        c2[i] = px[i * spp + 2];
    }
}
// Built per vector path too: the build for any processor stored the three samples of a pixel
// one at a time (a fourteenth of the directional frame on SSE4.1).
template <int S, typename T>
inline __attribute__((always_inline)) void MergeFixed(T* __restrict px, int n, const std::int32_t* __restrict c0,
                                                      const std::int32_t* __restrict c1,
                                                      const std::int32_t* __restrict c2)
{
    for (int i = 0; i < n; ++i) {
        px[i * S] = static_cast<T>(c0[i]);
        px[i * S + 1] = static_cast<T>(c1[i]);
        px[i * S + 2] = static_cast<T>(c2[i]);
    }
}
PL_CAPPED_PATHS(MergeThree, MergeFixed<3>,
                (std::uint8_t * px, int n, const std::int32_t* c0, const std::int32_t* c1, const std::int32_t* c2),
                (px, n, c0, c1, c2))
PL_CAPPED_PATHS(MergeThree, MergeFixed<3>,
                (std::uint16_t * px, int n, const std::int32_t* c0, const std::int32_t* c1, const std::int32_t* c2),
                (px, n, c0, c1, c2))
template <typename T>
void Merge(T* px, int spp, int n, const std::int32_t* c0, const std::int32_t* c1, const std::int32_t* c2)
{
    if (spp == 3) return MergeThree(px, n, c0, c1, c2);
    if (spp == 4) return MergeFixed<4>(px, n, c0, c1, c2);
    for (int i = 0; i < n; ++i) {
        px[i * spp] = static_cast<T>(c0[i]);
        px[i * spp + 1] = static_cast<T>(c1[i]);
        px[i * spp + 2] = static_cast<T>(c2[i]);
    }
}

// The column parity of a row's greens and the colour on the other columns.
struct DirRowKinds {
    int greenParity, other;
};
DirRowKinds DirKindsOf(int order, int y)
{
    const int gp = BayerClassAt(order, 0, y) == 1 ? 0 : 1;
    return {gp, BayerClassAt(order, gp ^ 1, y)};
}

// Phase 0 (green) and phase 1 (chroma) of interior rows, SPP samples a pixel (0: spp).
// Phase 1 reads only what phase 0 wrote on the rows around it: each pixel's green and its
// sample of its own colour, which phase 1 never writes.
template <typename T, int SPP> struct DirRows {
    static constexpr int kRun = 256;
    int order, W, spp, maxv;
    const T* mosaic;
    DirOut<T> o;
    std::vector<std::int32_t>& scratch;
    // Own samples of rows y - 2 .. y + 2 and greens of rows y - 1 .. y + 1, each row read
    // out of the output once.
    int ownRow[5] = {-1, -1, -1, -1, -1}, greenRow[5] = {-1, -1, -1, -1, -1};
    std::int32_t runA[kRun], runB[kRun];
    // See DirChromaBody: apart but on the AVX-512 build.
#if defined(__x86_64__)
    const bool greensApart = !(win::ZarvixSimd().Takes(win::SimdPath::Avx512, pl::ProcessorHasX86v4()));
#else
    const bool greensApart = true;
#endif

    DirRows(int order_, int width, int spp_, int maxValue, const T* mosaic_, const DirOut<T>& out,
            std::vector<std::int32_t>& scratch_)
        : order(order_), W(width), spp(SPP ? SPP : spp_), maxv(maxValue), mosaic(mosaic_), o(out), scratch(scratch_)
    {
        scratch.resize(static_cast<std::size_t>(10) * W);
    }

    void Green(int y)
    {
        const T* m0 = mosaic + static_cast<long long>(y) * W;
        T* row = o.At(0, y);
        const DirRowKinds k = DirKindsOf(order, y);
        for (int a = 2; a < W - 2; a += kRun) {
            const int n = std::min(kRun, W - 2 - a);
            DirGreen(m0 - 2 * W, m0 - W, m0, m0 + W, m0 + 2 * W, a, n, maxv, runA);
            const int first = ((a & 1) == k.greenParity) ? 0 : 1; // first green of the run
            for (int i = first; i < n; i += 2) row[static_cast<long long>(a + i) * spp + 1] = m0[a + i];
            for (int i = first ^ 1; i < n; i += 2) {
                T* px = row + static_cast<long long>(a + i) * spp;
                px[k.other] = m0[a + i];
                px[1] = static_cast<T>(runA[i]);
            }
        }
    }

    const std::int32_t* Own(int r)
    {
        std::int32_t* s = scratch.data() + static_cast<std::size_t>(r % 5) * W;
        if (ownRow[r % 5] != r) {
            const T* row = o.At(0, r);
            const DirRowKinds k = DirKindsOf(order, r);
            for (int x = k.greenParity; x < W; x += 2) s[x] = row[static_cast<long long>(x) * spp + 1];
            for (int x = k.greenParity ^ 1; x < W; x += 2) s[x] = row[static_cast<long long>(x) * spp + k.other];
            ownRow[r % 5] = r;
        }
        return s;
    }
    const std::int32_t* Greens(int r)
    {
        std::int32_t* s = scratch.data() + static_cast<std::size_t>(5 + r % 5) * W;
        if (greenRow[r % 5] != r) {
            const T* row = o.At(0, r) + 1;
            for (int x = 0; x < W; ++x) s[x] = row[static_cast<long long>(x) * spp];
            greenRow[r % 5] = r;
        }
        return s;
    }

    // Green and own samples of interior row y straight into the rows the chroma reads (the
    // output gets them with the chroma), the ring columns from the output.
    void GreenKept(int y)
    {
        const T* m0 = mosaic + static_cast<long long>(y) * W;
        std::int32_t* own = scratch.data() + static_cast<std::size_t>(y % 5) * W;
        std::int32_t* green = scratch.data() + static_cast<std::size_t>(5 + y % 5) * W;
        const DirRowKinds k = DirKindsOf(order, y);
        for (int a = 2; a < W - 2; a += kRun) {
            const int n = std::min(kRun, W - 2 - a);
            DirGreen(m0 - 2 * W, m0 - W, m0, m0 + W, m0 + 2 * W, a, n, maxv, runA);
            for (int i = 0; i < n; ++i) {
                const int x = a + i;
                own[x] = m0[x];
                green[x] = ((x & 1) == k.greenParity) ? m0[x] : runA[i];
            }
        }
        const T* row = o.At(0, y);
        for (int x : {0, 1, W - 2, W - 1}) {
            const T* px = row + static_cast<long long>(x) * spp;
            own[x] = px[(x & 1) == k.greenParity ? 1 : k.other];
            green[x] = px[1];
        }
        ownRow[y % 5] = y;
        greenRow[y % 5] = y;
    }

    // Chroma of interior row y with the green and own samples it was given: whole pixels out.
    void ChromaWhole(int y)
    {
        const std::int32_t *ku2 = Own(y - 2), *ku1 = Own(y - 1), *k0 = Own(y), *kd1 = Own(y + 1), *kd2 = Own(y + 2);
        const std::int32_t *gu = Greens(y - 1), *gm = Greens(y), *gd = Greens(y + 1);
        T* row = o.At(0, y);
        const DirRowKinds k = DirKindsOf(order, y);
        for (int a = 2; a < W - 2; a += kRun) {
            const int n = std::min(kRun, W - 2 - a);
            if constexpr (sizeof(T) == 1)
                DirChromaRow8(ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, k.greenParity, maxv, greensApart, runA, runB);
            else
                DirChromaRow16(ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, k.greenParity, maxv, greensApart, runA, runB);
            // runA is the colour the row lacks, runB the row's other colour.
            T* px = row + static_cast<long long>(a) * spp;
            if (k.other == 0)
                Merge(px, spp, n, runB, gm + a, runA);
            else
                Merge(px, spp, n, runA, gm + a, runB);
        }
    }

    void Chroma(int y)
    {
        const std::int32_t *ku2 = Own(y - 2), *ku1 = Own(y - 1), *k0 = Own(y), *kd1 = Own(y + 1), *kd2 = Own(y + 2);
        const std::int32_t *gu = Greens(y - 1), *gm = Greens(y), *gd = Greens(y + 1);
        T* row = o.At(0, y);
        const DirRowKinds k = DirKindsOf(order, y);
        // At a green the vertical neighbours carry the colour the row does not; elsewhere
        // that colour is the one missing.
        const int vc = 2 - k.other, hc = k.other;
        for (int a = 2; a < W - 2; a += kRun) {
            const int n = std::min(kRun, W - 2 - a);
            if constexpr (sizeof(T) == 1)
                DirChromaRow8(ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, k.greenParity, maxv, greensApart, runA, runB);
            else
                DirChromaRow16(ku2, ku1, k0, kd1, kd2, gu, gm, gd, a, n, k.greenParity, maxv, greensApart, runA, runB);
            const int first = ((a & 1) == k.greenParity) ? 0 : 1;
            for (int i = first; i < n; i += 2) {
                T* px = row + static_cast<long long>(a + i) * spp;
                px[vc] = static_cast<T>(runA[i]);
                px[hc] = static_cast<T>(runB[i]);
            }
            for (int i = first ^ 1; i < n; i += 2)
                row[static_cast<long long>(a + i) * spp + vc] = static_cast<T>(runA[i]);
        }
    }
};

// Phase 0 (ring and green) then phase 1 (chroma) on raw rows [y0, y1); phase -1 runs both,
// the chroma two rows behind the green so the rows it reads are still in the caches; over
// the whole frame the green goes to the chroma without a trip through the output.
template <typename T, int SPP>
void DirectionalRows(int order, int width, int height, const T* mosaic, int maxv, const DirOut<T>& o, int phase, int r0,
                     int r1)
{
    // Kept per thread so a frame allocates nothing.
    thread_local std::vector<std::int32_t> scratch;
    DirRows<T, SPP> rows(order, width, o.spp, maxv, mosaic, o, scratch);
    if (phase == 0)
        for (int y = r0; y < r1; ++y) rows.Green(y);
    else if (phase == 1)
        for (int y = r0; y < r1; ++y) rows.Chroma(y);
    else if (r0 == 2 && r1 == height - 2)
        for (int y = r0; y < r1 + 2; ++y) {
            if (y < r1) rows.GreenKept(y);
            if (y - 2 >= r0) rows.ChromaWhole(y - 2);
        }
    else
        for (int y = r0; y < r1 + 2; ++y) {
            if (y < r1) rows.Green(y);
            if (y - 2 >= r0) rows.Chroma(y - 2);
        }
}

template <typename T>
int DirectionalImpl(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp, bool topDown,
                    int phase, int y0, int y1)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    if (!PL_DemosaicSimdAllowed())
        return DirectionalPlain(order, width, height, mosaic, out, bits, spp, topDown, phase, y0, y1);
    const int r0 = std::max(y0, 2), r1 = std::min(y1, height - 2);
    if (phase != 1) {
        BorderRows(order, width, height, mosaic, out, bits, spp, topDown, y0, y1);
    }
    if (r0 >= r1) return 0;
    const int maxv = DirMax<T>(bits);
    const DirOut<T> o{out, width, height, DirStride<T>(width, spp), spp, topDown};
    if (spp == 3)
        DirectionalRows<T, 3>(order, width, height, mosaic, maxv, o, phase, r0, r1);
    else if (spp == 4)
        DirectionalRows<T, 4>(order, width, height, mosaic, maxv, o, phase, r0, r1);
    else
        DirectionalRows<T, 0>(order, width, height, mosaic, maxv, o, phase, r0, r1);
    return 0;
}

template <typename T> T* PlaneAt(T* plane, const HomogeneityPlanes<T>& p, int x, int y)
{
    return plane + static_cast<long long>(y) * p.stride + static_cast<long long>(x) * p.spp;
}

// YCbCr of n pixels from channel planes, the same double sums in the same order as the
// per-pixel conversion, so the compiler's vector code rounds exactly as it does (no fused
// multiply-adds: this file is built without contraction).
inline __attribute__((always_inline)) void YCbCrKernelBody(const std::int32_t* r, const std::int32_t* g,
                                                           const std::int32_t* b, int n, double maxValue, double s,
                                                           std::int32_t* y, std::int32_t* cb, std::int32_t* cr)
{
    const auto fit = [maxValue](double v) -> std::int32_t {
        return static_cast<std::int32_t>(v > maxValue ? maxValue : (v < 0 ? 0.0 : v));
    };
    // One loop an output: the compiler vectorises these, not one loop writing all three.
    for (int i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        y[i] = fit(16 * s + (65.481 * R + 128.553 * G + 24.966 * B) / 255);
    }
    for (int i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        cb[i] = fit(128 * s + (-37.797 * R - 74.203 * G + 112 * B) / 255);
    }
    for (int i = 0; i < n; ++i) {
        const double R = r[i], G = g[i], B = b[i];
        cr[i] = fit(128 * s + (112 * R - 93.786 * G - 18.214 * B) / 255);
    }
}
PL_CAPPED_PATHS(YCbCrKernel, YCbCrKernelBody,
                (const std::int32_t* r, const std::int32_t* g, const std::int32_t* b, int n, double maxValue, double s,
                 std::int32_t* y, std::int32_t* cb, std::int32_t* cr),
                (r, g, b, n, maxValue, s, y, cb, cr))

// Thresholds of n interior pixels from channel planes of the horizontal candidate's row
// (h*, read at i - 1 .. i + 1) and the vertical one's rows above, at and below (u*, v*, d*).
// A squared distance stays below 2^34, so doubles hold it and its square root exactly: the
// floor of the rounded root is the integer root, and the steps after it, kept branch-free,
// only restate that.
inline __attribute__((always_inline)) void
ThresholdKernelBody(const std::int32_t* hY, const std::int32_t* hB, const std::int32_t* hR, const std::int32_t* uY,
                    const std::int32_t* uB, const std::int32_t* uR, const std::int32_t* vY, const std::int32_t* vB,
                    const std::int32_t* vR, const std::int32_t* dY, const std::int32_t* dB, const std::int32_t* dR,
                    int n, std::int32_t cap, std::int32_t* luma, std::int32_t* chroma)
{
    const auto dist2 = [](std::int32_t b0, std::int32_t r0, std::int32_t b1, std::int32_t r1) {
        const double db = b0 - b1, dr = r0 - r1;
        return db * db + dr * dr;
    };
    for (int i = 1; i <= n; ++i) {
        const std::int32_t eL = std::min(std::max(std::abs(hY[i - 1] - hY[i]), std::abs(hY[i + 1] - hY[i])),
                                         std::max(std::abs(uY[i] - vY[i]), std::abs(dY[i] - vY[i])));
        luma[i - 1] = eL > cap ? cap : eL;
    }
    for (int i = 1; i <= n; ++i) {
        const double c2 =
            std::min(std::max(dist2(hB[i - 1], hR[i - 1], hB[i], hR[i]), dist2(hB[i + 1], hR[i + 1], hB[i], hR[i])),
                     std::max(dist2(uB[i], uR[i], vB[i], vR[i]), dist2(dB[i], dR[i], vB[i], vR[i])));
        std::int32_t eC = static_cast<std::int32_t>(std::sqrt(c2));
        eC -= static_cast<std::int32_t>(static_cast<double>(eC) * eC > c2);
        eC += static_cast<std::int32_t>((static_cast<double>(eC) + 1) * (static_cast<double>(eC) + 1) <= c2);
        chroma[i - 1] = eC > cap ? cap : eC;
    }
}
PL_CAPPED_PATHS(ThresholdKernel, ThresholdKernelBody,
                (const std::int32_t* hY, const std::int32_t* hB, const std::int32_t* hR, const std::int32_t* uY,
                 const std::int32_t* uB, const std::int32_t* uR, const std::int32_t* vY, const std::int32_t* vB,
                 const std::int32_t* vR, const std::int32_t* dY, const std::int32_t* dB, const std::int32_t* dR, int n,
                 std::int32_t cap, std::int32_t* luma, std::int32_t* chroma),
                (hY, hB, hR, uY, uB, uR, vY, vB, vR, dY, dB, dR, n, cap, luma, chroma))

// The candidates' rows, a kind of pixel at a time: in a Bayer row the greens sit on one
// column parity and one other colour (cr) on the other, so the pixel's class is a column
// parity rather than a table look-up, and each run of columns is worked out for every
// column at once with the parity picking the result.
template <typename T>
inline __attribute__((always_inline)) void GreenRunBody(const T* m0, const T* u1, const T* u2, const T* d1, const T* d2,
                                                        int a, int n, int maxValue, std::int32_t* __restrict h,
                                                        std::int32_t* __restrict v)
{
    for (int i = 0; i < n; ++i) {
        const int x = a + i;
        const std::int32_t C = m0[x];
        const std::int32_t hs = (m0[x - 1] >> 1) + (m0[x + 1] >> 1) + (C >> 1) - (m0[x - 2] >> 2) - (m0[x + 2] >> 2);
        const std::int32_t vs = (u1[x] >> 1) + (d1[x] >> 1) + (C >> 1) - (u2[x] >> 2) - (d2[x] >> 2);
        h[i] = hs < 0 ? 0 : (hs > maxValue ? maxValue : hs);
        v[i] = vs < 0 ? 0 : (vs > maxValue ? maxValue : vs);
    }
}
PL_CAPPED_PATHS(GreenRun, GreenRunBody,
                (const std::uint8_t* m0, const std::uint8_t* u1, const std::uint8_t* u2, const std::uint8_t* d1,
                 const std::uint8_t* d2, int a, int n, int maxValue, std::int32_t* __restrict h,
                 std::int32_t* __restrict v),
                (m0, u1, u2, d1, d2, a, n, maxValue, h, v))
PL_CAPPED_PATHS(GreenRun, GreenRunBody,
                (const std::uint16_t* m0, const std::uint16_t* u1, const std::uint16_t* u2, const std::uint16_t* d1,
                 const std::uint16_t* d2, int a, int n, int maxValue, std::int32_t* __restrict h,
                 std::int32_t* __restrict v),
                (m0, u1, u2, d1, d2, a, n, maxValue, h, v))

// Greens of both candidates on interior row y (phase 0).
template <typename T> void GreenRows(int order, const T* mosaic, HomogeneityPlanes<T>& p, int y)
{
    const int W = p.width, spp = p.spp, maxv = DirMax<T>(p.bits);
    const int gp = BayerClassAt(order, 0, y) == 1 ? 0 : 1;
    const T* m0 = mosaic + static_cast<long long>(y) * W;
    T* hrow = PlaneAt(p.hc, p, 0, y);
    T* vrow = PlaneAt(p.vc, p, 0, y);
    constexpr int kRun = 256;
    std::int32_t h[kRun], v[kRun];
    for (int a = 2; a < W - 2; a += kRun) {
        const int n = std::min(kRun, W - 2 - a);
        GreenRun(m0, m0 - W, m0 - 2 * W, m0 + W, m0 + 2 * W, a, n, maxv, h, v);
        for (int i = 0; i < n; ++i) {
            const int x = a + i;
            const bool green = (x & 1) == gp;
            hrow[x * spp + 1] = static_cast<T>(green ? m0[x] : h[i]);
            vrow[x * spp + 1] = static_cast<T>(green ? m0[x] : v[i]);
        }
    }
}

// Chroma of one candidate on a run of interior columns: g* are its greens of the rows
// above, at and below from column a - 1, P* the mosaic rows. out0 gets sample cr, out1
// sample 2 - cr; g the green of the run, for the YCbCr after it.
template <typename T>
inline __attribute__((always_inline)) void
ChromaRunBody(const T* __restrict pu, const T* __restrict p0, const T* __restrict pd, const std::int32_t* __restrict gu,
              const std::int32_t* __restrict g0, const std::int32_t* __restrict gd, int a, int n, int greenParity,
              int maxValue, std::int32_t* __restrict out0, std::int32_t* __restrict out1)
{
    const auto fit = [maxValue](std::int32_t v) { return std::min(std::max(v, 0), maxValue); };
    for (int i = 0; i < n; ++i) {
        const int x = a + i, j = i + 1; // g* index j is column x
        const std::int32_t g = g0[j];
        const std::int32_t diag = g + (pu[x - 1] - gu[j - 1]) / 4 + (pu[x + 1] - gu[j + 1]) / 4 +
                                  (pd[x - 1] - gd[j - 1]) / 4 + (pd[x + 1] - gd[j + 1]) / 4;
        const std::int32_t vert = g + (pu[x] - gu[j]) / 2 + (pd[x] - gd[j]) / 2;
        const std::int32_t horz = g + (p0[x - 1] - g0[j - 1]) / 2 + (p0[x + 1] - g0[j + 1]) / 2;
        const std::int32_t own = p0[x];
        // All ones on a green: the results are picked by mask, the loop stays branch-free.
        const std::int32_t green = -static_cast<std::int32_t>((x & 1) == greenParity);
        out0[i] = (fit(horz) & green) | (own & ~green);
        out1[i] = fit((vert & green) | (diag & ~green));
    }
}
PL_CAPPED_PATHS(ChromaRun, ChromaRunBody,
                (const std::uint8_t* pu, const std::uint8_t* p0, const std::uint8_t* pd, const std::int32_t* gu,
                 const std::int32_t* g0, const std::int32_t* gd, int a, int n, int greenParity, int maxValue,
                 std::int32_t* __restrict out0, std::int32_t* __restrict out1),
                (pu, p0, pd, gu, g0, gd, a, n, greenParity, maxValue, out0, out1))
PL_CAPPED_PATHS(ChromaRun, ChromaRunBody,
                (const std::uint16_t* pu, const std::uint16_t* p0, const std::uint16_t* pd, const std::int32_t* gu,
                 const std::int32_t* g0, const std::int32_t* gd, int a, int n, int greenParity, int maxValue,
                 std::int32_t* __restrict out0, std::int32_t* __restrict out1),
                (pu, p0, pd, gu, g0, gd, a, n, greenParity, maxValue, out0, out1))

template <typename T> void GreensOf(const T* row, int spp, int n, std::int32_t* g)
{
    if (spp == 3)
        for (int i = 0; i < n; ++i) g[i] = row[i * 3 + 1];
    else if (spp == 4)
        for (int i = 0; i < n; ++i) g[i] = row[i * 4 + 1];
    else
        for (int i = 0; i < n; ++i) g[i] = row[i * spp + 1];
}

// YCbCr of columns [x0, x1) of row y of candidate k (0 horizontal, 1 vertical) from its plane.
template <typename T> void YCbCrSpan(HomogeneityPlanes<T>& p, int k, int y, int x0, int x1, double maxValue, double s)
{
    constexpr int kRun = 256;
    std::int32_t in[3][kRun], res[3][kRun];
    const T* src = PlaneAt(k ? p.vc : p.hc, p, 0, y);
    T* dst = PlaneAt(k ? p.vy : p.hy, p, 0, y);
    for (int a = x0; a < x1; a += kRun) {
        const int n = std::min(kRun, x1 - a);
        Split(src + static_cast<long long>(a) * p.spp, p.spp, n, in[0], in[1], in[2]);
        YCbCrKernel(in[2], in[1], in[0], n, maxValue, s, res[0], res[1], res[2]);
        Merge(dst + static_cast<long long>(a) * p.spp, p.spp, n, res[0], res[1], res[2]);
    }
}

template <typename T> void YCbCrScale(const HomogeneityPlanes<T>& p, double& maxValue, double& s)
{
    unsigned bits = sizeof(T) == 1 ? 8 : p.bits;
    bits = bits < 8 ? 8 : (bits > 16 ? 16 : bits);
    maxValue = static_cast<double>((1u << bits) - 1);
    s = static_cast<double>(((1u << bits) - 1) / 255u);
}

// Chroma and YCbCr of both candidates on raw rows [y0, y1) (phase 1): interior pixels from
// the runs above, the ring's YCbCr from the ring fill.
template <typename T> void ChromaRows(int order, const T* mosaic, HomogeneityPlanes<T>& p, int y0, int y1)
{
    const int W = p.width, H = p.height, spp = p.spp, maxv = DirMax<T>(p.bits);
    double maxValue, s;
    YCbCrScale(p, maxValue, s);
    constexpr int kRun = 256;
    std::int32_t g[3][kRun + 2], c[3][kRun], res[3][kRun];
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y) {
        const bool interior = y >= 2 && y < H - 2 && W > 4;
        for (int k = 0; k < 2; ++k) {
            if (!interior) {
                YCbCrSpan(p, k, y, 0, W, maxValue, s);
                continue;
            }
            YCbCrSpan(p, k, y, 0, 2, maxValue, s);
            YCbCrSpan(p, k, y, W - 2, W, maxValue, s);
            T* plane = k ? p.vc : p.hc;
            T* row = PlaneAt(plane, p, 0, y);
            T* yrow = PlaneAt(k ? p.vy : p.hy, p, 0, y);
            const int gp = BayerClassAt(order, 0, y) == 1 ? 0 : 1;
            const int cr = BayerClassAt(order, 1 - gp, y);
            const T* m0 = mosaic + static_cast<long long>(y) * W;
            for (int a = 2; a < W - 2; a += kRun) {
                const int n = std::min(kRun, W - 2 - a);
                for (int r = 0; r < 3; ++r) GreensOf(PlaneAt(plane, p, a - 1, y - 1 + r), spp, n + 2, g[r]);
                ChromaRun(m0 - W, m0, m0 + W, g[0], g[1], g[2], a, n, gp, maxv, c[cr], c[2 - cr]);
                T* px = row + static_cast<long long>(a) * spp;
                for (int i = 0; i < n; ++i) {
                    px[i * spp + cr] = static_cast<T>(c[cr][i]);
                    px[i * spp + 2 - cr] = static_cast<T>(c[2 - cr][i]);
                }
                // c[1] is the green: the YCbCr of the run straight from the channels.
                std::memcpy(c[1], g[1] + 1, sizeof(std::int32_t) * n);
                YCbCrKernel(c[2], c[1], c[0], n, maxValue, s, res[0], res[1], res[2]);
                Merge(yrow + static_cast<long long>(a) * spp, spp, n, res[0], res[1], res[2]);
            }
        }
    }
}

// Homogeneity of n interior pixels of one candidate from channel rows (y*, b*, r*: above,
// at, below, index i is column i + 2 at index i + 2) and the row's thresholds: one plus the
// count of the four neighbours within both. A squared chroma distance of 16-bit samples
// needs more than 32 bits: D is int64 there, int32 for 8-bit samples.
template <typename D>
inline __attribute__((always_inline)) void
MapsRunBody(const std::int32_t* __restrict yu, const std::int32_t* __restrict y0, const std::int32_t* __restrict yd,
            const std::int32_t* __restrict bu, const std::int32_t* __restrict b0, const std::int32_t* __restrict bd,
            const std::int32_t* __restrict ru, const std::int32_t* __restrict r0, const std::int32_t* __restrict rd,
            const std::int32_t* __restrict eL, const std::int32_t* __restrict eC, int n, std::int32_t* __restrict hom)
{
    const auto near = [](std::int32_t ny, D nb, D nr, std::int32_t cy, D cb, D cr, std::int32_t l, D c2) {
        const std::int32_t dy = ny - cy;
        const D db = nb - cb, dr = nr - cr;
        return static_cast<std::int32_t>((dy < 0 ? -dy : dy) <= l) & static_cast<std::int32_t>(db * db + dr * dr <= c2);
    };
    for (int i = 0; i < n; ++i) {
        const int x = i + 2;
        const std::int32_t cy = y0[x], l = eL[i];
        const D cb = b0[x], cr = r0[x], c = eC[i], c2 = c * c;
        hom[i] = 1 + near(yd[x], bd[x], rd[x], cy, cb, cr, l, c2) +
                 near(y0[x + 1], b0[x + 1], r0[x + 1], cy, cb, cr, l, c2) +
                 near(y0[x - 1], b0[x - 1], r0[x - 1], cy, cb, cr, l, c2) +
                 near(yu[x], bu[x], ru[x], cy, cb, cr, l, c2);
    }
}
// The three rows of each channel given as arrays of row pointers.
template <typename D>
inline __attribute__((always_inline)) void MapsRunOfRows(const std::int32_t* const* yr, const std::int32_t* const* br,
                                                         const std::int32_t* const* rr, const std::int32_t* eL,
                                                         const std::int32_t* eC, int n, std::int32_t* hom)
{
    MapsRunBody<D>(yr[0], yr[1], yr[2], br[0], br[1], br[2], rr[0], rr[1], rr[2], eL, eC, n, hom);
}
PL_CAPPED_PATHS(MapsRun8, MapsRunOfRows<std::int32_t>,
                (const std::int32_t* const* yr, const std::int32_t* const* br, const std::int32_t* const* rr,
                 const std::int32_t* eL, const std::int32_t* eC, int n, std::int32_t* hom),
                (yr, br, rr, eL, eC, n, hom))
PL_CAPPED_PATHS(MapsRun16, MapsRunOfRows<std::int64_t>,
                (const std::int32_t* const* yr, const std::int32_t* const* br, const std::int32_t* const* rr,
                 const std::int32_t* eL, const std::int32_t* eC, int n, std::int32_t* hom),
                (yr, br, rr, eL, eC, n, hom))

// Thresholds and maps of the interior of rows [y0, y1) (already cut to the interior rows):
// each YCbCr row is split into channel rows once, kept while the three rows around a row
// need it.
template <typename T> void ThresholdMapRows(HomogeneityPlanes<T>& p, int y0, int y1)
{
    const int W = p.width, n = W - 4;
    if (n <= 0 || y0 >= y1) return;
    const std::int32_t cap = sizeof(T) == 1 ? 255 : 65535;
    const std::size_t w = static_cast<std::size_t>(W);
    // Per candidate three rows of three channels, then thresholds and the count.
    // Kept by the thread: band workers call this for many small blocks of rows a frame.
    thread_local std::vector<std::int32_t> buf;
    buf.resize(w * 18 + static_cast<std::size_t>(n) * 3);
    std::int32_t* ch[2][3][3]; // [candidate][row slot][channel]
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) ch[k][r][c] = buf.data() + w * (9 * k + 3 * r + c);
    std::int32_t* luma = buf.data() + w * 18;
    std::int32_t* chroma = luma + n;
    std::int32_t* hom = chroma + n;
    int slotRow[3] = {INT_MIN, INT_MIN, INT_MIN};
    const auto slotOf = [&](int row) -> int {
        const int s = ((row % 3) + 3) % 3;
        if (slotRow[s] != row) {
            for (int k = 0; k < 2; ++k)
                Split(PlaneAt(k ? p.vy : p.hy, p, 0, row), p.spp, W, ch[k][s][0], ch[k][s][1], ch[k][s][2]);
            slotRow[s] = row;
        }
        return s;
    };
    for (int y = y0; y < y1; ++y) {
        const int su = slotOf(y - 1), s0 = slotOf(y), sd = slotOf(y + 1);
        const int sl[3] = {su, s0, sd};
        // Columns from 1: the kernel reads i - 1 .. i + 1 and writes column i + 1 at i - 1.
        ThresholdKernel(ch[0][s0][0] + 1, ch[0][s0][1] + 1, ch[0][s0][2] + 1, ch[1][su][0] + 1, ch[1][su][1] + 1,
                        ch[1][su][2] + 1, ch[1][s0][0] + 1, ch[1][s0][1] + 1, ch[1][s0][2] + 1, ch[1][sd][0] + 1,
                        ch[1][sd][1] + 1, ch[1][sd][2] + 1, n, cap, luma, chroma);
        T* lt = p.lumaThreshold + static_cast<long long>(y) * W + 2;
        T* ct = p.chromaThreshold + static_cast<long long>(y) * W + 2;
        for (int i = 0; i < n; ++i) {
            lt[i] = static_cast<T>(luma[i]);
            ct[i] = static_cast<T>(chroma[i]);
        }
        for (int k = 0; k < 2; ++k) {
            const std::int32_t* yr[3] = {ch[k][sl[0]][0], ch[k][sl[1]][0], ch[k][sl[2]][0]};
            const std::int32_t* br[3] = {ch[k][sl[0]][1], ch[k][sl[1]][1], ch[k][sl[2]][1]};
            const std::int32_t* rr[3] = {ch[k][sl[0]][2], ch[k][sl[1]][2], ch[k][sl[2]][2]};
            if constexpr (sizeof(T) == 1)
                MapsRun8(yr, br, rr, luma, chroma, n, hom);
            else
                MapsRun16(yr, br, rr, luma, chroma, n, hom);
            T* m = (k ? p.homV : p.homH) + static_cast<long long>(y) * W + 2;
            for (int i = 0; i < n; ++i) m[i] = static_cast<T>(hom[i]);
        }
    }
}

// Candidates on rows [y0, y1): greens (phase 0), then chroma and YCbCr (phase 1, which
// reads the greens of the rows next to it); phase -1 runs both.
template <typename T>
void CandidatesImpl(int order, const T* mosaic, HomogeneityPlanes<T>& p, int phase = -1, int y0 = 0, int y1 = INT_MAX)
{
    const int W = p.width, H = p.height, maxv = DirMax<T>(p.bits);
    const int r0 = std::max(y0, 2), r1 = std::min(y1, H - 2);
    const auto clamp = [maxv](long long v) { return static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v)); };
    const auto P = [mosaic, W](int x, int y) -> long long { return mosaic[static_cast<long long>(y) * W + x]; };
    if (PL_DemosaicSimdAllowed()) {
        for (int y = r0; y < r1 && phase != 1 && W > 4; ++y) GreenRows(order, mosaic, p, y);
        if (phase != 0) ChromaRows(order, mosaic, p, y0, y1);
        return;
    }
    for (int y = r0; y < r1 && phase != 1; ++y)
        for (int x = 2; x < W - 2; ++x) {
            T* h = PlaneAt(p.hc, p, x, y);
            T* v = PlaneAt(p.vc, p, x, y);
            const long long C = P(x, y);
            if (BayerClassAt(order, x, y) == 1) {
                h[1] = v[1] = static_cast<T>(C);
                continue;
            }
            h[1] = clamp((P(x - 1, y) >> 1) + (P(x + 1, y) >> 1) + (C >> 1) - (P(x - 2, y) >> 2) - (P(x + 2, y) >> 2));
            v[1] = clamp((P(x, y - 1) >> 1) + (P(x, y + 1) >> 1) + (C >> 1) - (P(x, y - 2) >> 2) - (P(x, y + 2) >> 2));
        }
    if (phase == 0) return;
    for (T* plane : {p.hc, p.vc}) {
        const auto GX = [&](int x, int y) -> long long { return PlaneAt(plane, p, x, y)[1]; };
        for (int y = r0; y < r1; ++y)
            for (int x = 2; x < W - 2; ++x) {
                T* px = PlaneAt(plane, p, x, y);
                const int c = BayerClassAt(order, x, y);
                const long long g0 = px[1];
                if (c != 1) {
                    px[c] = static_cast<T>(P(x, y));
                    long long s = g0;
                    for (int dy : {-1, 1})
                        for (int dx : {-1, 1}) s += TruncDiv(P(x + dx, y + dy) - GX(x + dx, y + dy), 4);
                    px[2 - c] = clamp(s);
                } else {
                    const int vc = BayerClassAt(order, x, y + 1), hc = BayerClassAt(order, x + 1, y);
                    px[vc] =
                        clamp(g0 + TruncDiv(P(x, y - 1) - GX(x, y - 1), 2) + TruncDiv(P(x, y + 1) - GX(x, y + 1), 2));
                    px[hc] =
                        clamp(g0 + TruncDiv(P(x - 1, y) - GX(x - 1, y), 2) + TruncDiv(P(x + 1, y) - GX(x + 1, y), 2));
                }
            }
    }
    // YCbCr of both candidates, ring included (the ring holds the ring fill).
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 2; ++k) {
                const T* s = PlaneAt(k ? p.vc : p.hc, p, x, y);
                T* d = PlaneAt(k ? p.vy : p.hy, p, x, y);
                if constexpr (sizeof(T) == 1)
                    PL_RgbToYCbCr(s[2], s[1], s[0], &d[0], &d[1], &d[2], 8);
                else
                    PL_RgbToYCbCr16(s[2], s[1], s[0], &d[0], &d[1], &d[2], p.bits);
            }
}

template <typename T> long long ChromaDist2(const T* a, const T* b)
{
    const long long db = static_cast<long long>(a[1]) - b[1], dr = static_cast<long long>(a[2]) - b[2];
    return db * db + dr * dr;
}

template <typename T> void ThresholdsImpl(HomogeneityPlanes<T>& p, int y0 = 0, int y1 = INT_MAX)
{
    const int W = p.width, H = p.height;
    const long long cap = sizeof(T) == 1 ? 255 : 65535;
    for (int y = std::max(y0, 2); y < std::min(y1, H - 2); ++y)
        for (int x = 2; x < W - 2; ++x) {
            const T* h = PlaneAt(p.hy, p, x, y);
            const T* v = PlaneAt(p.vy, p, x, y);
            const T* hl = PlaneAt(p.hy, p, x - 1, y);
            const T* hr = PlaneAt(p.hy, p, x + 1, y);
            const T* vu = PlaneAt(p.vy, p, x, y - 1);
            const T* vd = PlaneAt(p.vy, p, x, y + 1);
            const long long eL = std::min(std::max(std::llabs(static_cast<long long>(hl[0]) - h[0]),
                                                   std::llabs(static_cast<long long>(hr[0]) - h[0])),
                                          std::max(std::llabs(static_cast<long long>(vu[0]) - v[0]),
                                                   std::llabs(static_cast<long long>(vd[0]) - v[0])));
            const long long c2 = std::min(std::max(ChromaDist2(hl, h), ChromaDist2(hr, h)),
                                          std::max(ChromaDist2(vu, v), ChromaDist2(vd, v)));
            long long eC = static_cast<long long>(std::sqrt(static_cast<double>(c2)));
            while (eC * eC > c2) --eC;
            while ((eC + 1) * (eC + 1) <= c2) ++eC;
            const long long idx = static_cast<long long>(y) * W + x;
            p.lumaThreshold[idx] = static_cast<T>(eL > cap ? cap : eL);
            // A root above the map's range keeps the largest threshold it can hold.
            p.chromaThreshold[idx] = static_cast<T>(eC > cap ? cap : eC);
        }
}

template <typename T> void MapsRing(HomogeneityPlanes<T>& p, int y0, int y1)
{
    const int W = p.width, H = p.height;
    // Only the ring stays zero: the interior is written below.
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y) {
        if (y >= 2 && y < H - 2) {
            for (T* m : {p.homH, p.homV}) {
                T* row = m + static_cast<std::size_t>(y) * W;
                row[0] = row[1] = row[W - 2] = row[W - 1] = 0;
            }
            continue;
        }
        std::memset(p.homH + static_cast<std::size_t>(y) * W, 0, W * sizeof(T));
        std::memset(p.homV + static_cast<std::size_t>(y) * W, 0, W * sizeof(T));
    }
}

template <typename T> void MapsImpl(HomogeneityPlanes<T>& p, int y0 = 0, int y1 = INT_MAX)
{
    const int W = p.width, H = p.height, spp = p.spp;
    MapsRing(p, y0, y1);
    const long long up = -static_cast<long long>(p.stride);
    const long long offsets[4] = {p.stride, spp, -spp, up}; // (0,1), (1,0), (-1,0), (0,-1)
    for (int y = std::max(y0, 2); y < std::min(y1, H - 2); ++y) {
        const T* hrow = PlaneAt(p.hy, p, 0, y);
        const T* vrow = PlaneAt(p.vy, p, 0, y);
        for (int x = 2; x < W - 2; ++x) {
            const long long idx = static_cast<long long>(y) * W + x;
            const long long eL = p.lumaThreshold[idx], eC = p.chromaThreshold[idx];
            const long long eC2 = eC * eC;
            for (int k = 0; k < 2; ++k) {
                const T* c = (k ? vrow : hrow) + x * spp;
                int h = 1;
                // Counted without branches: on noisy pictures either outcome is as likely.
                for (long long off : offsets) {
                    const T* nb = c + off;
                    h += static_cast<int>(std::llabs(static_cast<long long>(nb[0]) - c[0]) <= eL) &
                         static_cast<int>(ChromaDist2(nb, c) <= eC2);
                }
                (k ? p.homV : p.homH)[idx] = static_cast<T>(h);
            }
        }
    }
}

// Thresholds, then maps of rows [y0, y1): in one pass over the rows on the vector road,
// pixel by pixel as written when the demosaic's vector roads are switched off (tests).
template <typename T> void ThresholdsAndMapsImpl(HomogeneityPlanes<T>& p, int y0 = 0, int y1 = INT_MAX)
{
    if (!PL_DemosaicSimdAllowed()) {
        ThresholdsImpl(p, y0, y1);
        MapsImpl(p, y0, y1);
        return;
    }
    MapsRing(p, y0, y1);
    ThresholdMapRows(p, std::max(y0, 2), std::min(y1, p.height - 2));
}

// The choice of interior row y into the row at dst (pixel x at dst + x * spp), columns
// [2, W - 2): on the vector road the 3x3 sums are column sums added across, and the
// candidate is picked by mask (on noisy pictures either is as likely); pixel by pixel as
// written when the demosaic's vector roads are switched off (tests).
template <typename T> void ChooseRow(const HomogeneityPlanes<T>& p, int y, T* dst)
{
    const int W = p.width, spp = p.spp;
    if (!PL_DemosaicSimdAllowed()) {
        for (int x = 2; x < W - 2; ++x) {
            long long sh = 0, sv = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const long long idx = static_cast<long long>(y + dy) * W + x + dx;
                    sh += p.homH[idx];
                    sv += p.homV[idx];
                }
            const T* src = PlaneAt(sh > sv ? p.hc : p.vc, p, x, y);
            T* d = dst + static_cast<long long>(x) * spp;
            d[0] = src[0];
            d[1] = src[1];
            d[2] = src[2];
        }
        return;
    }
    constexpr int kRun = 256;
    std::int32_t ch[kRun + 2], cv[kRun + 2];
    const long long row = static_cast<long long>(y) * W;
    for (int a = 2; a < W - 2; a += kRun) {
        const int n = std::min(kRun, W - 2 - a);
        const T* hu = p.homH + row - W + a - 1;
        const T* hm = p.homH + row + a - 1;
        const T* hd = p.homH + row + W + a - 1;
        const T* vu = p.homV + row - W + a - 1;
        const T* vm = p.homV + row + a - 1;
        const T* vd = p.homV + row + W + a - 1;
        for (int i = 0; i < n + 2; ++i) {
            ch[i] = static_cast<std::int32_t>(hu[i]) + hm[i] + hd[i];
            cv[i] = static_cast<std::int32_t>(vu[i]) + vm[i] + vd[i];
        }
        const T* h = PlaneAt(p.hc, p, a, y);
        const T* v = PlaneAt(p.vc, p, a, y);
        T* d = dst + static_cast<long long>(a) * spp;
        for (int i = 0; i < n; ++i) {
            const T m =
                static_cast<T>(-static_cast<int>(ch[i] + ch[i + 1] + ch[i + 2] > cv[i] + cv[i + 1] + cv[i + 2]));
            const long long o = static_cast<long long>(i) * spp;
            d[o] = static_cast<T>((h[o] & m) | (v[o] & ~m));
            d[o + 1] = static_cast<T>((h[o + 1] & m) | (v[o + 1] & ~m));
            d[o + 2] = static_cast<T>((h[o + 2] & m) | (v[o + 2] & ~m));
        }
    }
}

template <typename T> void ChooseImpl(HomogeneityPlanes<T>& p, T* out, bool topDown, int y0 = 0, int y1 = INT_MAX)
{
    const int W = p.width, H = p.height;
    const DirOut<T> o{out, W, H, p.stride, p.spp, topDown};
    for (int y = std::max(y0, 2); y < std::min(y1, H - 2); ++y) ChooseRow(p, y, o.At(0, y));
}

// Branch-free sorting networks for the medians of the refinement.
inline void SortPair(long long& a, long long& b)
{
    const long long lo = a < b ? a : b, hi = a < b ? b : a;
    a = lo;
    b = hi;
}
inline void SortEight(long long* d)
{
    static const int kPairs[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                                      {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
    for (const auto& p : kPairs) SortPair(d[p[0]], d[p[1]]);
}
inline void SortFour(long long* d)
{
    SortPair(d[0], d[1]);
    SortPair(d[2], d[3]);
    SortPair(d[0], d[2]);
    SortPair(d[1], d[3]);
    SortPair(d[1], d[2]);
}

// Refines columns [x0, x1) of interior row y. A pixel reads the refined row above (x - 1
// .. x + 1), its refined left neighbour and the row below as the choice left it.
template <typename T> void RefineRow(const HomogeneityPlanes<T>& p, T* out, bool topDown, int y, int x0, int x1)
{
    const int W = p.width, H = p.height, maxv = DirMax<T>(p.bits), spp = p.spp;
    const auto clamp = [maxv](long long v) { return static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v)); };
    const DirOut<T> o{out, W, H, p.stride, spp, topDown};
    {
        // Rows above, at and below, each at column 0; pixel x is + x * spp.
        T* rows[3] = {o.At(0, y - 1), o.At(0, y), o.At(0, y + 1)};
        for (int x = std::max(x0, 2); x < std::min(x1, W - 2); ++x) {
            T* px = rows[1] + x * spp;
            const long long green = px[1];
            long long d[8];
            for (int s : {2, 0}) {
                int n = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (!dx && dy == 1) continue;
                        const T* q = rows[dy] + (x + dx) * spp;
                        d[n++] = static_cast<long long>(q[s]) - q[1];
                    }
                SortEight(d);
                px[s] = clamp(TruncDiv(d[3] + d[4], 2) + green);
            }
            const T* nb[4] = {rows[0] + x * spp, px - spp, px + spp, rows[2] + x * spp};
            long long gr[4], gb[4];
            for (int i = 0; i < 4; ++i) {
                gr[i] = static_cast<long long>(nb[i][1]) - nb[i][2];
                gb[i] = static_cast<long long>(nb[i][1]) - nb[i][0];
            }
            SortFour(gr);
            SortFour(gb);
            const long long r = TruncDiv(gr[1] + gr[2], 2), b = TruncDiv(gb[1] + gb[2], 2);
            px[1] = clamp(TruncDiv(r + px[2] + b + px[0], 2));
        }
    }
}

// RefineRow with the pixel-to-pixel chain cut short. Of the eight differences a median
// reads, only the one of the refined left neighbour depends on the pixel before; the other
// seven (the refined row above, the unrefined right neighbour and row below) are ranked
// first for the whole run of columns, and the left one is then merged in: with s0 <= ... <= s6
// the seven, the fourth and fifth of all eight are max(s2, min(v, s3)) and max(s3, min(v, s4)).
// The green's medians of four work the same way on three ranked values.
inline void Order(std::int32_t& a, std::int32_t& b)
{
    const std::int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    a = lo;
    b = hi;
}

// Red (or blue) less green of n + 2 pixels spp apart.
template <typename T> void DifferencesOf(const T* px, int spp, int n, std::int32_t* dr, std::int32_t* db)
{
    const auto run = [&](auto step) {
        for (int i = 0; i < n; ++i) {
            const T* q = px + i * step;
            dr[i] = static_cast<std::int32_t>(q[2]) - q[1];
            db[i] = static_cast<std::int32_t>(q[0]) - q[1];
        }
    };
    if (spp == 3)
        run(std::integral_constant<int, 3>{});
    else if (spp == 4)
        run(std::integral_constant<int, 4>{});
    else
        run(spp);
}

// The known part of a pixel's medians for n pixels of a run, from one colour's differences
// to green on the rows above, at and below (index i + 1 is the run's pixel i): ranks 2..4 of
// the seven known differences (above left to right, right, below left to right) and the
// three ranked green differences (above, right, below).
inline __attribute__((always_inline)) void
RefineRanksBody(const std::int32_t* __restrict du, const std::int32_t* __restrict dc, const std::int32_t* __restrict dd,
                int n, std::int32_t* __restrict k2, std::int32_t* __restrict k3, std::int32_t* __restrict k4,
                std::int32_t* __restrict g0, std::int32_t* __restrict g1, std::int32_t* __restrict g2)
{
    for (int i = 0; i < n; ++i) {
        const int j = i + 1;
        std::int32_t d[7] = {du[j - 1], du[j], du[j + 1], dc[j + 1], dd[j - 1], dd[j], dd[j + 1]};
        Order(d[0], d[6]), Order(d[2], d[3]), Order(d[4], d[5]);
        Order(d[0], d[2]), Order(d[1], d[4]), Order(d[3], d[6]);
        Order(d[0], d[1]), Order(d[2], d[5]), Order(d[3], d[4]);
        Order(d[1], d[2]), Order(d[4], d[6]);
        Order(d[2], d[3]), Order(d[4], d[5]);
        Order(d[1], d[2]), Order(d[3], d[4]), Order(d[5], d[6]);
        k2[i] = d[2];
        k3[i] = d[3];
        k4[i] = d[4];
        std::int32_t g[3] = {-du[j], -dc[j + 1], -dd[j]};
        Order(g[0], g[1]), Order(g[1], g[2]), Order(g[0], g[1]);
        g0[i] = g[0];
        g1[i] = g[1];
        g2[i] = g[2];
    }
}
PL_CAPPED_PATHS(RefineRanks, RefineRanksBody,
                (const std::int32_t* __restrict du, const std::int32_t* __restrict dc,
                 const std::int32_t* __restrict dd, int n, std::int32_t* __restrict k2, std::int32_t* __restrict k3,
                 std::int32_t* __restrict k4, std::int32_t* __restrict g0, std::int32_t* __restrict g1,
                 std::int32_t* __restrict g2),
                (du, dc, dd, n, k2, k3, k4, g0, g1, g2))

template <typename T> void RefineRowMerged(const HomogeneityPlanes<T>& p, T* out, bool topDown, int y, int x0, int x1)
{
    const int W = p.width, H = p.height, maxv = DirMax<T>(p.bits), spp = p.spp;
    const int first = std::max(x0, 2), end = std::min(x1, W - 2);
    if (first >= end) return;
    const auto fit = [maxv](std::int32_t v) { return v < 0 ? 0 : (v > maxv ? maxv : v); };
    const DirOut<T> o{out, W, H, p.stride, spp, topDown};
    T* rows[3] = {o.At(0, y - 1), o.At(0, y), o.At(0, y + 1)};
    constexpr int kRun = 256;
    // Per column of the run: ranks 2..4 of the seven known differences of red (s = 2) and
    // blue (s = 0), and the three ranked known green differences against red and blue.
    std::int32_t rank[2][3][kRun], gr[3][kRun], gb[3][kRun];
    // Colour less green of the three rows over the run and a column each side.
    std::int32_t dr[3][kRun + 2], db[3][kRun + 2];
    for (int a = first; a < end; a += kRun) {
        const int n = std::min(kRun, end - a);
        for (int r = 0; r < 3; ++r)
            DifferencesOf(rows[r] + static_cast<long long>(a - 1) * spp, spp, n + 2, dr[r], db[r]);
        RefineRanks(dr[0], dr[1], dr[2], n, rank[0][0], rank[0][1], rank[0][2], gr[0], gr[1], gr[2]);
        RefineRanks(db[0], db[1], db[2], n, rank[1][0], rank[1][1], rank[1][2], gb[0], gb[1], gb[2]);
        // The refined left neighbour is carried in registers: read back from the row, each
        // pixel would wait for its neighbour's stores to come back through memory.
        const T* left = rows[1] + static_cast<long long>(a - 1) * spp;
        std::int32_t lb = left[0], lg = left[1], lr = left[2];
        for (int i = 0; i < n; ++i) {
            T* px = rows[1] + static_cast<long long>(a + i) * spp;
            const std::int32_t green = px[1];
            const std::int32_t vr = lr - lg, vb = lb - lg;
            const std::int32_t red = fit((std::max(rank[0][0][i], std::min(vr, rank[0][1][i])) +
                                          std::max(rank[0][1][i], std::min(vr, rank[0][2][i]))) /
                                             2 +
                                         green);
            const std::int32_t blue = fit((std::max(rank[1][0][i], std::min(vb, rank[1][1][i])) +
                                           std::max(rank[1][1][i], std::min(vb, rank[1][2][i]))) /
                                              2 +
                                          green);
            const std::int32_t r1 = std::max(gr[0][i], std::min(-vr, gr[1][i]));
            const std::int32_t r2 = std::max(gr[1][i], std::min(-vr, gr[2][i]));
            const std::int32_t b1 = std::max(gb[0][i], std::min(-vb, gb[1][i]));
            const std::int32_t b2 = std::max(gb[1][i], std::min(-vb, gb[2][i]));
            const std::int32_t r = (r1 + r2) / 2, b = (b1 + b2) / 2;
            const std::int32_t g = fit((r + red + b + blue) / 2);
            px[0] = static_cast<T>(blue);
            px[1] = static_cast<T>(g);
            px[2] = static_cast<T>(red);
            lb = blue;
            lg = g;
            lr = red;
        }
    }
}

// The refinement of columns [x0, x1) of row y: merged, or pixel by pixel as written when
// the demosaic's vector roads are switched off (tests).
template <typename T> void RefineRun(const HomogeneityPlanes<T>& p, T* out, bool topDown, int y, int x0, int x1)
{
    if (PL_DemosaicSimdAllowed())
        RefineRowMerged(p, out, topDown, y, x0, x1);
    else
        RefineRow(p, out, topDown, y, x0, x1);
}

template <typename T> void RefineImpl(HomogeneityPlanes<T>& p, T* out, bool topDown)
{
    for (int y = 2; y < p.height - 2; ++y) RefineRun(p, out, topDown, y, 2, p.width - 2);
}

// The planes of method 3 for a frame of width x height, kept by the context across frames;
// false when they cannot be had.
template <typename T> bool HomogeneityPrepare(PLContext& c, int width, int height, int spp, HomogeneityPlanes<T>& p)
{
    // Planes for the larger of the processed size and this frame.
    const int pw = std::max(width, c.processedWidth), ph = std::max(height, c.processedHeight);
    const int stride = DirStride<T>(pw, spp);
    const std::size_t image = static_cast<std::size_t>(stride) * ph * sizeof(T);
    const std::size_t map = static_cast<std::size_t>(pw) * ph * sizeof(T);
    try {
        for (int i = 0; i < 8; ++i) {
            const std::size_t need = i < 4 ? image : map;
            if (c.demosaicPlanes[i].size() < need) c.demosaicPlanes[i].assign(need, 0);
        }
    } catch (const std::exception&) {
        return false;
    }
    p.width = width;
    p.height = height;
    p.spp = spp;
    p.stride = DirStride<T>(width, spp);
    p.bits = sizeof(T) == 1 ? 8 : c.sampleBits;
    T* planes[8];
    for (int i = 0; i < 8; ++i) planes[i] = reinterpret_cast<T*>(c.demosaicPlanes[i].data());
    p.hc = planes[0];
    p.vc = planes[1];
    p.hy = planes[2];
    p.vy = planes[3];
    p.lumaThreshold = planes[4];
    p.chromaThreshold = planes[5];
    p.homH = planes[6];
    p.homV = planes[7];
    return true;
}

// The ring of raw rows [y0, y1) into out and into both candidates (top-down rows there).
template <typename T>
void HomogeneityRing(HomogeneityPlanes<T>& p, int order, const T* mosaic, T* out, bool topDown, int y0, int y1)
{
    const int width = p.width, height = p.height, spp = p.spp;
    BorderRows(order, width, height, mosaic, out, sizeof(T) == 1 ? 8u : p.bits, spp, topDown, y0, y1);
    const DirOut<T> o{out, width, height, p.stride, spp, topDown};
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = 0; x < width; ++x) {
            if (y >= 2 && y < height - 2 && x >= 2 && x < width - 2) continue;
            const T* s = o.At(x, y);
            for (T* plane : {p.hc, p.vc}) {
                T* d = PlaneAt(plane, p, x, y);
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
}

// Phase k of method 3 on raw rows [y0, y1); each phase reads only what the phases before
// it wrote, on its rows and the ones next to them. The refinement follows the last phase.
template <typename T>
void HomogeneityPhase(HomogeneityPlanes<T>& p, int order, const T* mosaic, T* out, bool topDown, int phase, int y0,
                      int y1)
{
    switch (phase) {
    case 0:
        HomogeneityRing(p, order, mosaic, out, topDown, y0, y1);
        CandidatesImpl(order, mosaic, p, 0, y0, y1);
        break;
    case 1:
        CandidatesImpl(order, mosaic, p, 1, y0, y1);
        break;
    case 2:
        ThresholdsAndMapsImpl(p, y0, y1);
        break;
    default:
        ChooseImpl(p, out, topDown, y0, y1);
        break;
    }
}

template <typename T>
int HomogeneityImpl(PLContext& c, int order, int width, int height, const T* mosaic, T* out, int spp, bool topDown)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    HomogeneityPlanes<T> p;
    if (!HomogeneityPrepare(c, width, height, spp, p)) {
        // The ring fill stands; the interior keeps what the buffer held.
        if constexpr (sizeof(T) == 1)
            PL_DemosaicBorder(order, mosaic, out, width, height, 2, 8, static_cast<std::uint8_t>(spp), topDown);
        else
            PL_DemosaicBorder16(order, mosaic, out, width, height, 2, static_cast<std::uint8_t>(c.sampleBits),
                                static_cast<std::uint8_t>(spp), topDown);
        return 0;
    }
    HomogeneityRing(p, order, mosaic, out, topDown, 0, height);
    if constexpr (sizeof(T) == 1) {
        PL_HomogeneityCandidates(order, mosaic, p);
        PL_HomogeneityThresholdsAndMaps(p);
    } else {
        PL_HomogeneityCandidates16(order, mosaic, p);
        PL_HomogeneityThresholdsAndMaps16(p);
    }
    ChooseImpl(p, out, topDown);
    if constexpr (sizeof(T) == 1)
        PL_MedianRefine(p, out, topDown);
    else
        PL_MedianRefine16(p, out, topDown);
    return 0;
}

// Method 3 over bands. The threads take blocks of rows from a counter, a phase at a time,
// rather than each its own band: a thread the system sets aside then holds back a block,
// not a quarter of the frame, while the others finish the phase. The refinement of a pixel
// reads the refined row above up to one column to its right, so its blocks go out top to
// bottom and a block's first row waits on the progress of the row above it.
template <typename T> class HomogeneityBandJob final : public PLBandDemosaic {
public:
    HomogeneityBandJob(const HomogeneityPlanes<T>& p, int order, const T* mosaic, T* out, bool topDown)
        : p_(p), order_(order), mosaic_(mosaic), out_(out), topDown_(topDown),
          progress_(new std::atomic<int>[static_cast<std::size_t>(p.height)])
    {
        for (int y = 0; y < p.height; ++y) progress_[y].store(y < 2 || y >= p.height - 2 ? kDone : 0);
        for (auto& n : next_) n.store(0);
    }
    int Phases() const override { return 5; }
    void Run(int phase, int band, int bands, int y0, int y1) override
    {
        (void)band;
        if (bands <= 1) {
            // One band: its own rows (the whole frame), whole rows top to bottom.
            if (phase < 4)
                HomogeneityPhase(p_, order_, mosaic_, out_, topDown_, phase, y0, y1);
            else
                Refine(std::max(y0, 2), std::min(y1, p_.height - 2), false);
            return;
        }
        // Every band's rows together are the frame: the blocks cover it.
        const int H = p_.height;
        if (phase < 4) {
            for (;;) {
                const int k = next_[phase].fetch_add(1, std::memory_order_relaxed);
                const long long first = static_cast<long long>(k) * kBlockRows;
                if (first >= H) return;
                HomogeneityPhase(p_, order_, mosaic_, out_, topDown_, phase, static_cast<int>(first),
                                 static_cast<int>(std::min<long long>(first + kBlockRows, H)));
            }
        }
        for (;;) {
            const int k = next_[4].fetch_add(1, std::memory_order_relaxed);
            const long long first = 2 + static_cast<long long>(k) * kRefineRows;
            if (first >= H - 2) return;
            Refine(static_cast<int>(first), static_cast<int>(std::min<long long>(first + kRefineRows, H - 2)), true);
        }
    }

private:
    // Interior rows [first, last) refined in column chunks skewed one column left a row, so
    // each row finds the row above refined far enough; only the first row waits, on the row
    // above (another block), once a chunk. Skewed: publish the last row's progress.
    void Refine(int first, int last, bool skewed)
    {
        const int W = p_.width;
        if (first >= last || W <= 4) return;
        const int chunk = skewed ? kChunk : W - 4;
        const int skew = skewed ? 1 : 0;
        const int chunks = (W - 4 + skew * (last - 1 - first) + chunk - 1) / chunk;
        for (int j = 0; j < chunks; ++j) {
            for (int y = first; y < last; ++y) {
                const long long start = 2LL + static_cast<long long>(j) * chunk - skew * (y - first);
                const int a = static_cast<int>(std::clamp<long long>(start, 2, W - 2));
                const int b = static_cast<int>(std::clamp<long long>(start + chunk, 2, W - 2));
                if (a >= b) continue;
                if (y == first && skewed) {
                    const int need = std::min(b + 1, W - 2);
                    // A short spin, then sleep until the row above moves on.
                    for (int spins = 0;; ++spins) {
                        const int seen = progress_[y - 1].load(std::memory_order_acquire);
                        if (seen >= need) break;
                        if (spins > 2000) progress_[y - 1].wait(seen, std::memory_order_acquire);
                    }
                }
                RefineRun(p_, out_, topDown_, y, a, b);
                if (y == last - 1 && skewed) {
                    progress_[y].store(b, std::memory_order_release);
                    progress_[y].notify_all();
                }
            }
        }
    }

    static constexpr int kChunk = 256;
    static constexpr int kBlockRows = 32;
    static constexpr int kRefineRows = 32;
    static constexpr int kDone = INT_MAX;
    HomogeneityPlanes<T> p_;
    int order_;
    const T* mosaic_;
    T* out_;
    bool topDown_;
    std::unique_ptr<std::atomic<int>[]> progress_;
    std::atomic<int> next_[5];
};

template <typename T>
std::unique_ptr<PLBandDemosaic> HomogeneityBandsImpl(PLContext& c, int order, int width, int height, const T* mosaic,
                                                     T* out, int spp, bool topDown)
{
    if (!mosaic || !out || width < 4 || height < 4) return nullptr;
    HomogeneityPlanes<T> p;
    if (!HomogeneityPrepare(c, width, height, spp, p)) return nullptr;
    return std::make_unique<HomogeneityBandJob<T>>(p, order, mosaic, out, topDown);
}

} // namespace

long long PL_InterpolateChroma(long long g1, long long g0, long long g2, long long c1, long long c2)
{
    if ((g1 < g0 && g0 < g2) || (g1 > g0 && g0 > g2)) return c1 + (g0 - g1) * (c2 - c1) / (g2 - g1);
    return (2 * g0 - g1 - g2) / 4 + (c1 + c2) / 2;
}

int PL_DemosaicDirectional(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                           std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DirectionalImpl(order, width, height, mosaic, out, bits, spp, topDown, -1, 0, INT_MAX);
}
int PL_DemosaicDirectional16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                             std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DirectionalImpl(order, width, height, mosaic, out, bits, spp, topDown, -1, 0, INT_MAX);
}
int PL_DemosaicDirectionalRows(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                               std::uint8_t bits, std::uint8_t spp, bool topDown, int phase, int y0, int y1)
{
    return DirectionalImpl(order, width, height, mosaic, out, bits, spp, topDown, phase, y0, y1);
}
int PL_DemosaicDirectionalRows16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                                 std::uint8_t bits, std::uint8_t spp, bool topDown, int phase, int y0, int y1)
{
    return DirectionalImpl(order, width, height, mosaic, out, bits, spp, topDown, phase, y0, y1);
}

void PL_HomogeneityCandidates(int order, const std::uint8_t* mosaic, HomogeneityPlanes<std::uint8_t>& p)
{
    CandidatesImpl(order, mosaic, p);
}
void PL_HomogeneityCandidates16(int order, const std::uint16_t* mosaic, HomogeneityPlanes<std::uint16_t>& p)
{
    CandidatesImpl(order, mosaic, p);
}
void PL_HomogeneityThresholdsAndMaps(HomogeneityPlanes<std::uint8_t>& p) { ThresholdsAndMapsImpl(p); }
void PL_HomogeneityThresholdsAndMaps16(HomogeneityPlanes<std::uint16_t>& p) { ThresholdsAndMapsImpl(p); }
void PL_HomogeneityChoose(HomogeneityPlanes<std::uint8_t>& p, std::uint8_t* out, bool topDown)
{
    ChooseImpl(p, out, topDown);
}
void PL_HomogeneityChoose16(HomogeneityPlanes<std::uint16_t>& p, std::uint16_t* out, bool topDown)
{
    ChooseImpl(p, out, topDown);
}
void PL_MedianRefine(HomogeneityPlanes<std::uint8_t>& p, std::uint8_t* out, bool topDown)
{
    RefineImpl(p, out, topDown);
}
void PL_MedianRefine16(HomogeneityPlanes<std::uint16_t>& p, std::uint16_t* out, bool topDown)
{
    RefineImpl(p, out, topDown);
}

int PLContext::DemosaicHomogeneity(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                                   std::uint8_t spp, bool topDown)
{
    return HomogeneityImpl(*this, order, width, height, mosaic, out, spp, topDown);
}
int PLContext::DemosaicHomogeneity16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                                     std::uint8_t spp, bool topDown)
{
    return HomogeneityImpl(*this, order, width, height, mosaic, out, spp, topDown);
}

std::unique_ptr<PLBandDemosaic> PL_HomogeneityBands(PLContext& context, int order, int width, int height,
                                                    const std::uint8_t* mosaic, std::uint8_t* out, std::uint8_t spp,
                                                    bool topDown)
{
    return HomogeneityBandsImpl(context, order, width, height, mosaic, out, spp, topDown);
}
std::unique_ptr<PLBandDemosaic> PL_HomogeneityBands16(PLContext& context, int order, int width, int height,
                                                      const std::uint16_t* mosaic, std::uint16_t* out, std::uint8_t spp,
                                                      bool topDown)
{
    return HomogeneityBandsImpl(context, order, width, height, mosaic, out, spp, topDown);
}
