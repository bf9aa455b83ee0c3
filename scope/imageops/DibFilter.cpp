#include "imageops/DibFilter.h"

#include "imageops/DibClones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

namespace {

bool FilterTakes(ConstPackedDib dib) { return DibHeaderValid(dib) && (dib->biBitCount == 8 || dib->biBitCount == 24); }

// The pixel rows of an image (sizes in full width: images wider than 21,845 24-bit
// pixels have strides beyond 16 bits).
struct FilterPlane {
    BYTE* pixels;
    std::size_t stride;
    int w, h, bpp;
    std::size_t bytes;
    explicit FilterPlane(PackedDib d)
        : pixels(DibPixels(d)), stride(DibRowStride(d)), w(d->biWidth), h(d->biHeight), bpp(d->biBitCount / 8),
          bytes(stride * static_cast<std::size_t>(d->biHeight))
    {
    }
};

bool FilterCopy(std::vector<BYTE>& v, const BYTE* src, std::size_t n)
{
    try {
        v.assign(src, src + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

inline BYTE FilterClamp(long long v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Truncating division of a weighted sum by the weight sum, exactly as integer division
// but in a form the compiler vectorises: (|a| + 0.5) / |ws| lies strictly between two
// integers, far from both compared with the rounding error of a double for the sums
// that occur (|ws| below 2^20), so truncating it gives |a| / |ws|.
struct ConvolveDivider {
    std::int32_t ws;
    double inverse;
    bool exactInDouble;
    // No negative weights and sums below 2^16 for any image: sums add up in 16-bit lanes,
    // twice as many to a vector. A weight sum that is a power of two (`shift` >= 0) then
    // divides by a shift, exact for sums that cannot be negative.
    bool narrow = false;
    int shift = -1;
    ConvolveDivider(const Kernel* k, std::int32_t weightSum)
        : ws(weightSum), inverse(weightSum ? 1.0 / std::abs(static_cast<double>(weightSum)) : 0.0),
          exactInDouble(weightSum != 0 && std::abs(weightSum) < (1 << 20))
    {
        narrow = weightSum > 0 && 255 * weightSum <= 65535 &&
                 std::all_of(k->weights, k->weights + k->count, [](std::int32_t w) { return w >= 0; });
        if (narrow && (weightSum & (weightSum - 1)) == 0)
            for (shift = 0; (1 << shift) < weightSum; ++shift) {
            }
    }
};

// A kernel of 16-bit sums whose weights are a column of weights times a row of weights (the
// Gaussians, the box filters): a window's sum is the row weights' sum of column sums, the same
// whole number, with a few entries a sample instead of one per window entry.
struct SeparableKernel {
    static constexpr int kMaxTaps = 9;
    bool ok = false;
    int rows = 0, cols = 0;
    std::uint16_t rowWeight[kMaxTaps] = {}, colWeight[kMaxTaps] = {};
    std::ptrdiff_t rowOffset[kMaxTaps] = {}; // source rows, from the anchor's (dy times the stride)
    std::ptrdiff_t colOffset[kMaxTaps] = {}; // samples, from the first column sum (dx less the least dx, times bpp)
    int leftReach = 0;                       // the least dx times bpp (at most 0)
    std::size_t reach = 0;                   // samples of column sums beyond a chunk's own

    SeparableKernel(const Kernel* k, const ConvolveDivider& div, std::size_t stride, int bpp)
    {
        if (!div.narrow || k->count == 0 || k->width > kMaxTaps || k->height > kMaxTaps) return;
        // The weights as a grid over the kernel's frame (an entry may appear more than once).
        std::int64_t grid[kMaxTaps][kMaxTaps] = {};
        const int maxDx = k->width - 1 - k->anchorX, minDx = -k->anchorX;
        const int maxDy = k->anchorY, minDy = -(k->height - 1 - k->anchorY);
        for (int e = 0; e < k->count; ++e)
            grid[k->offsets[2 * e + 1] - minDy][k->offsets[2 * e] - minDx] += k->weights[e];
        // Its rows and columns that hold any weight.
        int r0 = kMaxTaps, r1 = -1, c0 = kMaxTaps, c1 = -1;
        for (int r = 0; r <= maxDy - minDy; ++r)
            for (int c = 0; c <= maxDx - minDx; ++c)
                if (grid[r][c]) r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
        if (r1 < 0) return;
        // The row weights: the first row with weight, over the greatest common divisor of its
        // weights; every row must then be a whole multiple of them.
        const int pivot = r0;
        std::int64_t g = 0;
        for (int c = c0; c <= c1; ++c) g = std::gcd(g, grid[pivot][c]);
        int pc = c0;
        while (grid[pivot][pc] == 0) ++pc;
        for (int c = c0; c <= c1; ++c) rowWeight[c - c0] = static_cast<std::uint16_t>(grid[pivot][c] / g);
        for (int r = r0; r <= r1; ++r) {
            const std::int64_t factor = grid[r][pc] / rowWeight[pc - c0];
            for (int c = c0; c <= c1; ++c)
                if (grid[r][c] != factor * rowWeight[c - c0]) return;
            colWeight[r - r0] = static_cast<std::uint16_t>(factor);
        }
        rows = r1 - r0 + 1;
        cols = c1 - c0 + 1;
        for (int r = 0; r < rows; ++r)
            rowOffset[r] = static_cast<std::ptrdiff_t>(r + r0 + minDy) * static_cast<std::ptrdiff_t>(stride);
        for (int c = 0; c < cols; ++c) colOffset[c] = static_cast<std::ptrdiff_t>(c) * bpp;
        leftReach = (c0 + minDx) * bpp;
        reach = static_cast<std::size_t>(cols - 1) * static_cast<std::size_t>(bpp);
        ok = true;
    }
};

// Sums of N weighted samples a position: out[i] = the sum over t of w[t] times in[t][i].
template <int N>
__attribute__((always_inline)) inline void WeightedSums(std::uint16_t* __restrict out, const BYTE* const* in,
                                                        const std::uint16_t* w, std::size_t n)
{
    const BYTE* s[N];
    std::uint16_t wt[N];
    for (int t = 0; t < N; ++t) s[t] = in[t], wt[t] = w[t];
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v = 0;
#pragma GCC unroll 9
        for (int t = 0; t < N; ++t) v = static_cast<std::uint16_t>(v + wt[t] * s[t][i]);
        out[i] = v;
    }
}
template <int N>
__attribute__((always_inline)) inline void WeightedSums(std::uint16_t* __restrict out, const std::uint16_t* in,
                                                        const std::ptrdiff_t* at, const std::uint16_t* w, std::size_t n)
{
    const std::uint16_t* s[N];
    std::uint16_t wt[N];
    for (int t = 0; t < N; ++t) s[t] = in + at[t], wt[t] = w[t];
    for (std::size_t i = 0; i < n; ++i) {
        std::uint16_t v = 0;
#pragma GCC unroll 9
        for (int t = 0; t < N; ++t) v = static_cast<std::uint16_t>(v + wt[t] * s[t][i]);
        out[i] = v;
    }
}
// The same with the tap count known at run time (at most SeparableKernel::kMaxTaps).
template <class In, class... Rest>
__attribute__((always_inline)) inline void WeightedSumsOf(int taps, std::uint16_t* out, In in, Rest... rest)
{
    switch (taps) {
    case 1:
        return WeightedSums<1>(out, in, rest...);
    case 2:
        return WeightedSums<2>(out, in, rest...);
    case 3:
        return WeightedSums<3>(out, in, rest...);
    case 4:
        return WeightedSums<4>(out, in, rest...);
    case 5:
        return WeightedSums<5>(out, in, rest...);
    case 6:
        return WeightedSums<6>(out, in, rest...);
    case 7:
        return WeightedSums<7>(out, in, rest...);
    case 8:
        return WeightedSums<8>(out, in, rest...);
    default:
        return WeightedSums<9>(out, in, rest...);
    }
}

// Output rows [y0, y1] of one convolution pass into the image rows of out, reading the
// source rows from `src`, which holds stored row srcFirst onwards at the image's stride.
DIB_PATH_BODY void BodyConvolveRows(const FilterPlane& p, const Kernel* k, int strength, const ConvolveDivider& div,
                                    const SeparableKernel& sep, const BYTE* src, int srcFirst, BYTE* out, int y0,
                                    int y1, std::vector<std::int32_t>& acc,
                                    const std::vector<std::ptrdiff_t>& entryOffset)
{
    const int x0 = k->anchorX, x1 = p.w + k->anchorX - k->width; // inclusive
    if (x1 < x0 || y1 < y0) return;
    const std::size_t span = static_cast<std::size_t>(x1 - x0 + 1) * p.bpp;
    // Chunks keep the accumulators in the first-level cache while every entry adds in.
    constexpr std::size_t kChunk = 2048;
    // 32-bit sums, 16-bit sums, and a chunk's column sums of a separable kernel.
    acc.resize(kChunk + kChunk / 2 + (kChunk + sep.reach + 1) / 2);
    std::int32_t* a = acc.data();
    std::uint16_t* a16 = reinterpret_cast<std::uint16_t*>(a + kChunk);
    std::uint16_t* columns = a16 + kChunk;
    const bool negate = div.ws < 0;
    const bool direct = div.narrow && div.shift >= 0 && strength == 10 && k->count > 0;
    for (int y = y0; y <= y1; ++y) {
        const std::size_t rowStart = p.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x0) * p.bpp;
        const std::size_t srcStart =
            p.stride * static_cast<std::size_t>(y - srcFirst) + static_cast<std::size_t>(x0) * p.bpp;
        for (std::size_t c0 = 0; c0 < span; c0 += kChunk) {
            const std::size_t n = std::min(kChunk, span - c0);
            const BYTE* base = src + srcStart + c0;
            BYTE* o = out + rowStart + c0;
            if (div.narrow && sep.ok) {
                // Column sums over the chunk and its reach, then the row weights across them.
                const BYTE* rows[SeparableKernel::kMaxTaps];
                for (int t = 0; t < sep.rows; ++t) rows[t] = base + sep.leftReach + sep.rowOffset[t];
                WeightedSumsOf(sep.rows, columns, static_cast<const BYTE* const*>(rows), sep.colWeight, n + sep.reach);
                WeightedSumsOf(sep.cols, a16, static_cast<const std::uint16_t*>(columns), sep.colOffset, sep.rowWeight,
                               n);
                if (direct) {
                    const int shift = div.shift, bias = k->bias;
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::int32_t v = (a16[i] >> shift) + bias;
                        o[i] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
                    }
                    continue;
                }
                for (std::size_t i = 0; i < n; ++i) a[i] = a16[i];
            } else if (div.narrow) {
                // Up to nine entries a pass over the sums (a missing one weighs 0), so a 3x3
                // window is one pass that writes the result at once; the first pass starts
                // from zero.
                constexpr int kGroup = 9;
                if (k->count == 0) std::fill(a16, a16 + n, std::uint16_t{0});
                for (int e = 0; e < k->count; e += kGroup) {
                    std::uint16_t wg[kGroup] = {};
                    const BYTE* sp[kGroup];
                    for (int t = 0; t < kGroup; ++t) {
                        sp[t] = e + t < k->count ? base + entryOffset[e + t] : base;
                        if (e + t < k->count) wg[t] = static_cast<std::uint16_t>(k->weights[e + t]);
                    }
                    const bool first = e == 0;
                    auto sum = [&](std::size_t i) {
                        std::uint16_t v = first ? std::uint16_t{0} : a16[i];
#pragma GCC unroll 9
                        for (int t = 0; t < kGroup; ++t) v = static_cast<std::uint16_t>(v + wg[t] * sp[t][i]);
                        return v;
                    };
                    if (e + kGroup >= k->count && direct) {
                        // The last pass writes the result.
                        const int shift = div.shift, bias = k->bias;
                        for (std::size_t i = 0; i < n; ++i) {
                            const std::int32_t v = (sum(i) >> shift) + bias;
                            o[i] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
                        }
                        break;
                    }
                    for (std::size_t i = 0; i < n; ++i) a16[i] = sum(i);
                }
                if (direct) continue;
                for (std::size_t i = 0; i < n; ++i) a[i] = a16[i];
            } else {
                std::fill(a, a + n, 0);
            }
            // Entry by entry over the chunk: a plain multiply-add the compiler vectorises;
            // integer sums are exact in any order.
            for (int e = 0; e < k->count && !div.narrow; ++e) {
                const std::int32_t wgt = k->weights[e];
                if (wgt == 0) continue;
                const BYTE* s = base + entryOffset[e];
                if (wgt >= INT16_MIN && wgt <= INT16_MAX) {
                    // 16-bit by 16-bit into 32 bits: a widening multiply in vector form.
                    const std::int16_t w16 = static_cast<std::int16_t>(wgt);
                    for (std::size_t i = 0; i < n; ++i)
                        a[i] += static_cast<std::int32_t>(w16) * static_cast<std::int16_t>(s[i]);
                } else {
                    for (std::size_t i = 0; i < n; ++i) a[i] += wgt * static_cast<std::int32_t>(s[i]);
                }
            }
            if (div.exactInDouble) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int32_t v = a[i];
                    const std::int32_t mag =
                        static_cast<std::int32_t>((std::abs(static_cast<double>(v)) + 0.5) * div.inverse);
                    a[i] = ((v < 0) != negate) ? -mag : mag;
                }
            } else if (div.ws != 0) {
                for (std::size_t i = 0; i < n; ++i) a[i] /= div.ws;
            }
            if (strength != 10) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int32_t own = base[i];
                    a[i] = own + strength * (a[i] - own) / 10;
                }
            }
            const std::int32_t bias = k->bias;
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t v = a[i] + bias;
                o[i] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
}

// ---- equalisation family ----------------------------------------------------------

enum class EqCurve { Equalize, Log, Exp, Stretch };

double EqLuminance(const BYTE* p) { return 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]; }

inline BYTE EqClampD(double v)
{
    if (!(v > 0.0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<BYTE>(v);
}

// Curve table of a histogram (n samples). For Stretch, returns false when the image is
// to be left alone (crossed cut points) and reports the cuts.
bool EqBuildCurve(EqCurve curve, const unsigned long long hist[256], unsigned long long n, bool inclusiveCuts,
                  BYTE lut[256], int* lowOut = nullptr, int* highOut = nullptr)
{
    double cdf[256];
    unsigned long long c = 0;
    for (int l = 0; l < 256; ++l) {
        c += hist[l];
        cdf[l] = n ? static_cast<double>(c) / static_cast<double>(n) : 0.0;
    }
    const double e = std::exp(1.0);
    switch (curve) {
    case EqCurve::Equalize:
        for (int l = 0; l < 256; ++l) lut[l] = EqClampD(255.0 * cdf[l]);
        return true;
    case EqCurve::Log:
        for (int l = 0; l < 256; ++l) lut[l] = EqClampD(50.0 * std::log(163.3133 * cdf[l] + 1.0));
        return true;
    case EqCurve::Exp:
        for (int l = 0; l < 256; ++l) lut[l] = EqClampD(std::exp(cdf[l] * std::log(e + 255.0)) - e);
        return true;
    case EqCurve::Stretch:
        break;
    }
    int low = -1, high = -1;
    for (int l = 0; l < 256 && low < 0; ++l)
        if (inclusiveCuts ? cdf[l] >= 0.03 : cdf[l] > 0.03) low = l;
    for (int l = 255; l >= 0 && high < 0; --l)
        if (inclusiveCuts ? cdf[l] <= 0.97 : cdf[l] < 0.97) high = l;
    if (low < 0) low = 0;
    if (high < 0) high = 255;
    if (lowOut) *lowOut = low;
    if (highOut) *highOut = high;
    // Crossed cuts: nothing to stretch (a uniform image would otherwise turn white).
    if (high < low) return false;
    if (high == low) high = low + 1;
    for (int l = 0; l < 256; ++l) {
        if (l < low)
            lut[l] = 0;
        else if (l > high)
            lut[l] = 255;
        else
            lut[l] = FilterClamp((l - low) * 255 / (high - low));
    }
    return true;
}

int EqGlobal(PackedDib dib, EqCurve curve)
{
    if (!FilterTakes(dib)) return 0;
    FilterPlane p(dib);
    unsigned long long hist[256] = {};
    for (int y = 0; y < p.h; ++y) {
        const BYTE* row = p.pixels + p.stride * y;
        for (int x = 0; x < p.w; ++x) hist[p.bpp == 1 ? row[x] : static_cast<int>(EqLuminance(row + 3 * x))]++;
    }
    BYTE lut[256];
    const unsigned long long n = static_cast<unsigned long long>(p.w) * p.h;
    if (!EqBuildCurve(curve, hist, n, p.bpp == 3, lut)) return 1;
    for (int y = 0; y < p.h; ++y) {
        BYTE* row = p.pixels + p.stride * y;
        for (int i = 0; i < p.w * p.bpp; ++i) row[i] = lut[row[i]];
    }
    return 1;
}

int EqLocal(PackedDib dib, int window, EqCurve curve)
{
    if (!DibHeaderValid(dib)) return 0;
    if (!FilterTakes(dib) || window < 1) return 1;
    FilterPlane p(dib);
    const int cols = p.w / window, rows = p.h / window;
    if (cols == 0 || rows == 0) return 1;
    for (int tr = 0; tr < rows; ++tr)
        for (int tc = 0; tc < cols; ++tc) {
            // Tile rows count from the top of the picture; the last ones reach the edge.
            const int px0 = tc * window, px1 = tc == cols - 1 ? p.w : px0 + window;
            const int py0 = tr * window, py1 = tr == rows - 1 ? p.h : py0 + window;
            unsigned long long hist[256] = {};
            for (int py = py0; py < py1; ++py) {
                const BYTE* row = p.pixels + p.stride * static_cast<std::size_t>(p.h - 1 - py);
                for (int x = px0; x < px1; ++x)
                    hist[p.bpp == 1 ? row[x] : static_cast<int>(EqLuminance(row + 3 * x))]++;
            }
            const unsigned long long n = static_cast<unsigned long long>(px1 - px0) * (py1 - py0);
            BYTE lut[256];
            int low = 0, high = 255;
            const bool apply = EqBuildCurve(curve, hist, n, false, lut, &low, &high);
            if (curve == EqCurve::Stretch && (!apply || high - low <= 4)) continue;
            for (int py = py0; py < py1; ++py) {
                BYTE* row = p.pixels + p.stride * static_cast<std::size_t>(p.h - 1 - py);
                for (int x = px0; x < px1; ++x) {
                    if (p.bpp == 1) {
                        row[x] = lut[row[x]];
                        continue;
                    }
                    BYTE* px = row + 3 * x;
                    const double yv = EqLuminance(px);
                    if (yv <= 0.0) continue; // black stays black
                    double factor;
                    if (curve == EqCurve::Stretch) {
                        const int l = static_cast<int>(yv);
                        if (l < low)
                            factor = 0.0;
                        else if (l > high)
                            factor = 255.0 / yv;
                        else
                            factor = (static_cast<double>(l - low) * 255.0 / static_cast<double>(high - low)) / yv;
                    } else {
                        factor = lut[static_cast<int>(yv)] / yv;
                    }
                    for (int c = 0; c < 3; ++c) px[c] = EqClampD(px[c] * factor);
                }
            }
        }
    return 1;
}

constexpr int kRankLanes = 64;

// One comparator of a rank network: the smaller value goes to wire `lo`, the larger to
// `hi`; `keep` says which of the two a later step (or the result) still reads (1 the
// smaller, 2 the larger, 3 both), so a comparator whose other half is never read costs one
// operation.
struct RankComparator {
    std::uint8_t lo = 0, hi = 0, keep = 0;
};

// A sorting network that puts the value of rank `pos` of n samples (n up to 49) in place:
// Batcher's odd-even merge sort for the next power of two, without the comparators that
// only touch the (largest) padding and without those that cannot reach position `pos`.
struct RankNetwork {
    std::array<RankComparator, 544> steps{};
    int count = 0;
};

constexpr RankNetwork MakeRankNetwork(int n, int pos)
{
    int size = 1;
    while (size < n) size *= 2;
    RankNetwork all;
    for (int p = 1; p < size; p *= 2)
        for (int k = p; k >= 1; k /= 2)
            for (int j = k % p; j + k < size; j += 2 * k)
                for (int i = 0; i < std::min(k, size - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
                        all.steps[all.count++] = {static_cast<std::uint8_t>(i + j),
                                                  static_cast<std::uint8_t>(i + j + k)};
    std::array<bool, 64> needed{};
    needed[pos] = true;
    RankNetwork net;
    for (int s = all.count - 1; s >= 0; --s) {
        RankComparator c = all.steps[s];
        c.keep = static_cast<std::uint8_t>((needed[c.lo] ? 1 : 0) | (needed[c.hi] ? 2 : 0));
        if (!c.keep) continue;
        needed[c.lo] = needed[c.hi] = true;
        net.steps[net.count++] = c;
    }
    for (int a = 0, b = net.count - 1; a < b; ++a, --b) std::swap(net.steps[a], net.steps[b]);
    return net;
}

const RankNetwork& RankNetworkFor(int n, int pos)
{
    // Three window sizes and their ranks, made once each.
    static std::mutex lock;
    static std::map<std::pair<int, int>, RankNetwork> made;
    std::lock_guard<std::mutex> g(lock);
    auto it = made.find({n, pos});
    if (it == made.end()) it = made.emplace(std::make_pair(n, pos), MakeRankNetwork(n, pos)).first;
    return it->second;
}

// Every comparator on all lanes at once: the lane loop is what the compiler vectorises.
inline void RankSort(const RankNetwork& net, BYTE (*lanes)[kRankLanes])
{
    for (int s = 0; s < net.count; ++s) {
        BYTE* x = lanes[net.steps[s].lo];
        BYTE* y = lanes[net.steps[s].hi];
        for (int l = 0; l < kRankLanes; ++l) {
            const BYTE lo = std::min(x[l], y[l]), hi = std::max(x[l], y[l]);
            x[l] = lo;
            y[l] = hi;
        }
    }
}

// One output row: `rows` are the window's source rows top to bottom, samples [first, end)
// of `out` are written.
DIB_PATH_BODY void BodyRankRow(const RankNetwork& net, const BYTE* const* rows, int side, int bpp, int pos, int first,
                               int end, BYTE* out)
{
    alignas(64) BYTE lanes[49][kRankLanes];
    const int r = (side - 1) / 2;
    for (int l0 = first; l0 < end; l0 += kRankLanes) {
        const int count = std::min(kRankLanes, end - l0);
        int k = 0;
        for (int j = 0; j < side; ++j)
            for (int i = -r; i <= r; ++i, ++k) {
                const BYTE* from = rows[j] + l0 + i * bpp;
                if (count == kRankLanes)
                    std::memcpy(lanes[k], from, kRankLanes);
                else
                    std::memcpy(lanes[k], from, static_cast<std::size_t>(count));
            }
        RankSort(net, lanes);
        std::memcpy(out + l0, lanes[pos], static_cast<std::size_t>(count));
    }
}

// A fixed comparator network: every wire a constant, so the values of a lane stay in
// registers and a loop over a row's samples becomes vector code.
template <std::size_t N> struct FixedNetwork {
    std::array<RankComparator, N> steps;
};

template <std::size_t N, const FixedNetwork<N>& Net, std::size_t... S>
__attribute__((always_inline)) inline void RunFixed(BYTE* v, std::index_sequence<S...>)
{
    auto step = [v](RankComparator c) __attribute__((always_inline))
    {
        const BYTE a = v[c.lo], b = v[c.hi];
        if (c.keep & 1) v[c.lo] = std::min(a, b);
        if (c.keep & 2) v[c.hi] = std::max(a, b);
    };
    (step(Net.steps[S]), ...);
}
template <std::size_t N, const FixedNetwork<N>& Net> __attribute__((always_inline)) inline void RunFixed(BYTE* v)
{
    RunFixed<N, Net>(v, std::make_index_sequence<N>{});
}

// The 5 x 5 median from sorted columns. Each column of five samples is sorted once (it serves
// five windows) and merged once with the next column (the pair serves several windows); two
// pairs two columns apart are merged into the four columns a window shares with the window
// beside it, of which only ranks 7 to 12 are made: with the fifth column c, the window's
// median is rank 5 of those six and c. (When the four columns hold q ones in the 0-1 picture,
// rank 7 and up being ones means q >= 13, rank 12 a zero means q <= 12; either way the count
// of ones among the six and c decides it as among all 25.) The networks were made from
// Batcher's odd-even merge sort with the sorted runs placed on its wires, keeping only the
// comparators that exchange anything on some input of 0s and 1s whose runs are sorted and
// that lead to the wires read; by the 0-1 principle they are right on every input. 9 + 15 +
// 25 + 10 comparators a sample, where the median of 25 unsorted samples took 113.
constexpr FixedNetwork<9> kSortFive{
    {{{0, 1, 3}, {2, 3, 3}, {0, 2, 3}, {1, 3, 3}, {1, 2, 3}, {0, 4, 3}, {2, 4, 3}, {1, 2, 3}, {3, 4, 3}}}};
// Wires 0-4 and 5-9 sorted in, 0-9 sorted out.
constexpr FixedNetwork<15> kMergeFives{{{{0, 8, 3},
                                         {1, 9, 3},
                                         {1, 5, 3},
                                         {2, 6, 3},
                                         {3, 7, 3},
                                         {4, 8, 3},
                                         {0, 2, 3},
                                         {3, 5, 3},
                                         {4, 6, 3},
                                         {7, 9, 3},
                                         {0, 1, 3},
                                         {2, 3, 3},
                                         {4, 5, 3},
                                         {6, 7, 3},
                                         {8, 9, 3}}}};
// Wires 0-9 and 10-19 sorted in; ranks 7 to 12 of the twenty out on wires 7 to 12.
constexpr FixedNetwork<25> kMiddleOfTwenty{{{
    {0, 16, 2}, {1, 17, 3}, {2, 18, 3}, {3, 19, 1},  {2, 10, 2}, {3, 11, 2}, {4, 12, 2},  {5, 13, 3}, {6, 14, 3},
    {7, 15, 1}, {8, 16, 1}, {9, 17, 1}, {1, 5, 2},   {6, 10, 2}, {7, 11, 3}, {8, 12, 3},  {9, 13, 1}, {14, 18, 1},
    {5, 7, 2},  {8, 10, 3}, {9, 11, 3}, {12, 14, 1}, {7, 8, 3},  {9, 10, 3}, {11, 12, 3},
}}};
// Wires 0-4 a sorted column, 5-10 the six sorted ranks; rank 5 of the eleven out on wire 5.
constexpr FixedNetwork<10> kMedianOfEleven{
    {{{0, 8, 2}, {1, 9, 1}, {2, 10, 1}, {1, 5, 2}, {2, 6, 2}, {3, 7, 1}, {4, 8, 1}, {3, 5, 2}, {4, 6, 1}, {4, 5, 2}}}};

// Bytes past the end of a row that BodyMedian5Row may read (and not use): its loops run whole
// vector steps, so no lane is left to one-sample code, whose comparisons branch and are
// mispredicted on every other sample of a noisy picture.
constexpr int kMedian5Overread = 128;

// Samples [first, end) of `out` from the window rows, a block at a time so that the sorted
// columns, pairs and middle ranks of a block stay in the first-level cache. Each row must be
// followed by kMedian5Overread readable bytes.
DIB_PATH_BODY void BodyMedian5Row(const BYTE* const* rows, int bpp, int first, int end, BYTE* __restrict out)
{
    constexpr int kBlock = 512, kStep = 32, kSpan = kBlock + 3 * kStep;
    const auto whole = [](int n) { return (n + kStep - 1) / kStep * kStep; };
    alignas(64) BYTE cols[5][kSpan];
    alignas(64) BYTE pairs[10][kSpan];
    alignas(64) BYTE middle[6][kSpan];
    alignas(64) BYTE result[kSpan];
    const BYTE* __restrict r0 = rows[0];
    const BYTE* __restrict r1 = rows[1];
    const BYTE* __restrict r2 = rows[2];
    const BYTE* __restrict r3 = rows[3];
    const BYTE* __restrict r4 = rows[4];
    for (int x0 = first; x0 < end; x0 += kBlock) {
        const int n = std::min(kBlock, end - x0);
        // Column i of the block is sample x0 - 2 bpp + i; pair i merges columns i and i + bpp,
        // middle i pairs i and i + 2 bpp (columns i to i + 3 bpp), and sample x0 + i takes
        // middle i and column i + 4 bpp. Each loop makes whole steps of what the next reads.
        const int base = x0 - 2 * bpp, m = whole(n), p = whole(m + 2 * bpp), c = whole(std::max(p + bpp, m + 4 * bpp));
        for (int i = 0; i < c; ++i) {
            const int x = base + i;
            BYTE v[5] = {r0[x], r1[x], r2[x], r3[x], r4[x]};
            RunFixed<9, kSortFive>(v);
#pragma GCC unroll 5
            for (int k = 0; k < 5; ++k) cols[k][i] = v[k];
        }
        for (int i = 0; i < p; ++i) {
            BYTE v[10];
#pragma GCC unroll 5
            for (int k = 0; k < 5; ++k) {
                v[k] = cols[k][i];
                v[5 + k] = cols[k][i + bpp];
            }
            RunFixed<15, kMergeFives>(v);
#pragma GCC unroll 10
            for (int k = 0; k < 10; ++k) pairs[k][i] = v[k];
        }
        for (int i = 0; i < m; ++i) {
            BYTE v[20];
#pragma GCC unroll 10
            for (int k = 0; k < 10; ++k) {
                v[k] = pairs[k][i];
                v[10 + k] = pairs[k][i + 2 * bpp];
            }
            RunFixed<25, kMiddleOfTwenty>(v);
#pragma GCC unroll 6
            for (int k = 0; k < 6; ++k) middle[k][i] = v[7 + k];
        }
        for (int i = 0; i < m; ++i) {
            BYTE v[11];
#pragma GCC unroll 5
            for (int k = 0; k < 5; ++k) v[k] = cols[k][i + 4 * bpp];
#pragma GCC unroll 6
            for (int k = 0; k < 6; ++k) v[5 + k] = middle[k][i];
            RunFixed<10, kMedianOfEleven>(v);
            result[i] = v[5];
        }
        std::memcpy(out + x0, result, static_cast<std::size_t>(n));
    }
}

inline BYTE Median3Of(BYTE a, BYTE b, BYTE c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The 3 x 3 median by columns: each column of three samples is sorted once (into lo, mid, hi)
// and serves the three windows that hold it; a window's median is the median of the largest
// of its column minima, the median of its column medians and the smallest of its column maxima.
// `cols` holds three rows of scratch samples.
DIB_PATH_BODY void BodyMedian3Row(const BYTE* const* rows, int bpp, int first, int end, BYTE* __restrict out,
                                  BYTE* __restrict cols, std::size_t stride)
{
    const BYTE* __restrict a = rows[0];
    const BYTE* __restrict b = rows[1];
    const BYTE* __restrict c = rows[2];
    BYTE* __restrict lo = cols;
    BYTE* __restrict mid = cols + stride;
    BYTE* __restrict hi = cols + 2 * stride;
    // The scratch rows never overlap the image: without the promise the builds check at run
    // time whether they might, and the check sent every row to the loop one sample a step.
#pragma GCC ivdep
    for (int x = first - bpp; x < end + bpp; ++x) {
        const BYTE p = a[x], q = b[x], s = c[x];
        const BYTE l = std::min(p, q), h = std::max(p, q);
        lo[x] = std::min(l, s);
        mid[x] = std::max(l, std::min(h, s));
        hi[x] = std::max(h, s);
    }
#pragma GCC ivdep
    for (int x = first; x < end; ++x) {
        const BYTE l = std::max(std::max(lo[x - bpp], lo[x]), lo[x + bpp]);
        const BYTE h = std::min(std::min(hi[x - bpp], hi[x]), hi[x + bpp]);
        out[x] = Median3Of(l, Median3Of(mid[x - bpp], mid[x], mid[x + bpp]), h);
    }
}

DIB_PATHS(ConvolveRows, BodyConvolveRows,
          (const FilterPlane& p, const Kernel* k, int strength, const ConvolveDivider& div, const SeparableKernel& sep,
           const BYTE* src, int srcFirst, BYTE* out, int y0, int y1, std::vector<std::int32_t>& acc,
           const std::vector<std::ptrdiff_t>& entryOffset),
          (p, k, strength, div, sep, src, srcFirst, out, y0, y1, acc, entryOffset))
DIB_PATHS(RankRow, BodyRankRow,
          (const RankNetwork& net, const BYTE* const* rows, int side, int bpp, int pos, int first, int end, BYTE* out),
          (net, rows, side, bpp, pos, first, end, out))
DIB_PATHS(Median3Row, BodyMedian3Row,
          (const BYTE* const* rows, int bpp, int first, int end, BYTE* out, BYTE* cols, std::size_t stride),
          (rows, bpp, first, end, out, cols, stride))
DIB_PATHS(Median5Row, BodyMedian5Row, (const BYTE* const* rows, int bpp, int first, int end, BYTE* out),
          (rows, bpp, first, end, out))

} // namespace

int DibConvolve(PackedDib dib, const Kernel* kernel, int passes, int strength)
{
    if (!FilterTakes(dib) || !KernelValid(kernel)) return 0;
    if (passes <= 0) return 1;
    FilterPlane p(dib);
    std::vector<std::int32_t> acc;
    std::vector<std::ptrdiff_t> entryOffset(static_cast<std::size_t>(kernel->count));
    std::int64_t weightSum = 0;
    int dlo = 0, dhi = 0; // rows a result row reads, relative to it
    for (int e = 0; e < kernel->count; ++e) {
        weightSum += kernel->weights[e];
        const int dy = kernel->offsets[2 * e + 1];
        dlo = std::min(dlo, dy);
        dhi = std::max(dhi, dy);
        entryOffset[e] = static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(p.stride) +
                         static_cast<std::ptrdiff_t>(kernel->offsets[2 * e]) * p.bpp;
    }
    const ConvolveDivider div(kernel, static_cast<std::int32_t>(weightSum));
    const SeparableKernel sep(kernel, div, p.stride, p.bpp);
    const int yTop = p.h - 1 - kernel->anchorY, yBottom = kernel->height - 1 - kernel->anchorY;
    if (yTop < yBottom) return 1;
    // Each pass writes into the image block by block; the source rows a block reads are
    // copied aside first, and those it shares with the next block (already overwritten in
    // the image by then) move to the front of the copy. The border never changes.
    constexpr int kBlock = 32;
    const int rowsAside = kBlock + dhi - dlo;
    std::vector<BYTE> aside;
    try {
        aside.resize(p.stride * static_cast<std::size_t>(rowsAside));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto imageRow = [&](int y) { return p.pixels + p.stride * static_cast<std::size_t>(y); };
    for (int pass = 0; pass < passes; ++pass) {
        int first = 0, end = 0; // source rows [first, end) held aside
        for (int y0 = yBottom; y0 <= yTop; y0 += kBlock) {
            const int y1 = std::min(y0 + kBlock - 1, yTop);
            const int need = std::max(0, y0 + dlo), needEnd = std::min(p.h, y1 + dhi + 1);
            if (end > need) {
                std::memmove(aside.data(), aside.data() + p.stride * static_cast<std::size_t>(need - first),
                             p.stride * static_cast<std::size_t>(end - need));
            } else {
                end = need;
            }
            first = need;
            std::memcpy(aside.data() + p.stride * static_cast<std::size_t>(end - first), imageRow(end),
                        p.stride * static_cast<std::size_t>(needEnd - end));
            end = needEnd;
            ConvolveRows(p, kernel, strength, div, sep, aside.data(), first, p.pixels, y0, y1, acc, entryOffset);
        }
    }
    return 1;
}

int DibEqualize(PackedDib dib) { return EqGlobal(dib, EqCurve::Equalize); }
int DibLogEqualize(PackedDib dib) { return EqGlobal(dib, EqCurve::Log); }
int DibExpEqualize(PackedDib dib) { return EqGlobal(dib, EqCurve::Exp); }
int DibAutoStretch(PackedDib dib) { return EqGlobal(dib, EqCurve::Stretch); }
int DibLocalEqualize(PackedDib dib, int window) { return EqLocal(dib, window, EqCurve::Equalize); }
int DibLocalLogEqualize(PackedDib dib, int window) { return EqLocal(dib, window, EqCurve::Log); }
int DibLocalExpEqualize(PackedDib dib, int window) { return EqLocal(dib, window, EqCurve::Exp); }
int DibLocalStretch(PackedDib dib, int window) { return EqLocal(dib, window, EqCurve::Stretch); }

int DibRankFilter(PackedDib dib, int side, int passes, int rankPercent)
{
    if (!FilterTakes(dib) || (side != 3 && side != 5 && side != 7)) return 0;
    FilterPlane p(dib);
    const int r = (side - 1) / 2;
    const int n = side * side;
    const int pos = std::clamp(rankPercent, 0, 100) * (n - 1) / 100;
    if (p.w < side || p.h < side) return 1; // every sample is border
    const RankNetwork& net = RankNetworkFor(n, pos);
    const bool median = pos == (n - 1) / 2;
    // The result goes straight into the image, row by row; the source rows a window still
    // needs after they were overwritten are kept in a ring of `side` rows.
    std::vector<BYTE> ring, cols;
    try {
        ring.resize(p.stride * static_cast<std::size_t>(side) + kMedian5Overread);
        if (median && side == 3) cols.resize(3 * p.stride);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto source = [&](int y) { return ring.data() + p.stride * static_cast<std::size_t>(y % side); };
    auto image = [&](int y) { return p.pixels + p.stride * static_cast<std::size_t>(y); };
    // A row's samples side by side (pixel x, sample c at x * bpp + c) are independent lanes;
    // window entry (i, j) of a lane is the same lane of row y + j shifted by i pixels.
    const BYTE* rows[7];
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < side - 1; ++y) std::memcpy(source(y), image(y), p.stride);
        for (int y = r; y < p.h - r; ++y) {
            std::memcpy(source(y + r), image(y + r), p.stride);
            for (int j = 0; j < side; ++j) rows[j] = source(y - r + j);
            const int first = r * p.bpp, end = (p.w - r) * p.bpp;
            if (median && side == 3)
                Median3Row(rows, p.bpp, first, end, image(y), cols.data(), p.stride);
            else if (median && side == 5)
                Median5Row(rows, p.bpp, first, end, image(y));
            else
                RankRow(net, rows, side, p.bpp, pos, first, end, image(y));
        }
    }
    return 1;
}

int DibSobelEdge(PackedDib dib)
{
    if (!FilterTakes(dib)) return 0;
    FilterPlane p(dib);
    std::vector<BYTE> src;
    if (!FilterCopy(src, p.pixels, p.bytes)) return 0;
    const int b = p.bpp;
    auto at = [&](int x, int y, int c) -> int {
        return src[p.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * b + c];
    };
    for (int y = 1; y < p.h - 1; ++y) {
        BYTE* row = p.pixels + p.stride * static_cast<std::size_t>(y);
        if (p.w < 3) break;
        for (int x = 1; x < p.w - 1; ++x)
            for (int c = 0; c < b; ++c) {
                const int gy = (at(x - 1, y - 1, c) + 2 * at(x, y - 1, c) + at(x + 1, y - 1, c)) -
                               (at(x - 1, y + 1, c) + 2 * at(x, y + 1, c) + at(x + 1, y + 1, c));
                const int gx = (at(x + 1, y - 1, c) + 2 * at(x + 1, y, c) + at(x + 1, y + 1, c)) -
                               (at(x - 1, y - 1, c) + 2 * at(x - 1, y, c) + at(x - 1, y + 1, c));
                row[x * b + c] = EqClampD(std::sqrt(static_cast<double>(gx * gx + gy * gy)));
            }
        std::memcpy(row, row + b, b);
        std::memcpy(row + static_cast<std::size_t>(p.w - 1) * b, row + static_cast<std::size_t>(p.w - 2) * b, b);
    }
    if (p.h >= 2 && p.w >= 3) {
        const std::size_t used = static_cast<std::size_t>(p.w) * b;
        std::memcpy(p.pixels + p.stride * (p.h - 1), p.pixels + p.stride * (p.h - 2), used);
        std::memcpy(p.pixels, p.pixels + p.stride, used);
    }
    return 1;
}

int DibRobertsEdge(PackedDib dib)
{
    if (!FilterTakes(dib)) return 0;
    FilterPlane p(dib);
    std::vector<BYTE> src;
    if (!FilterCopy(src, p.pixels, p.bytes)) return 0;
    const int b = p.bpp;
    auto at = [&](int x, int y, int c) -> int {
        return src[p.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * b + c];
    };
    if (p.w < 2 || p.h < 2) return 1;
    for (int y = p.h - 1; y >= 1; --y) {
        BYTE* row = p.pixels + p.stride * static_cast<std::size_t>(y);
        for (int x = 0; x <= p.w - 2; ++x)
            for (int c = 0; c < b; ++c) {
                const int d1 = at(x, y - 1, c) - at(x + 1, y, c);
                const int d2 = at(x, y, c) - at(x + 1, y - 1, c);
                row[x * b + c] = EqClampD(std::sqrt(static_cast<double>(d1 * d1 + d2 * d2)));
            }
        std::memcpy(row + static_cast<std::size_t>(p.w - 1) * b, row + static_cast<std::size_t>(p.w - 2) * b, b);
    }
    std::memcpy(p.pixels, p.pixels + p.stride, static_cast<std::size_t>(p.w) * b);
    return 1;
}

int DibEnhanceFilter(PackedDib dib, int size, int passes, int strength, int window, int rankPercent, int kind,
                     int local, int selection)
{
    const bool sized = size >= 0 && size <= 2;
    switch (kind) {
    case 0:
        return sized ? DibConvolve(dib, BuiltinKernel(18 + size), passes, strength) : 0;
    case 1:
        return sized ? DibConvolve(dib, BuiltinKernel(6 + size), passes, strength) : 0;
    case 2:
        return sized ? DibConvolve(dib, GaussKernel(size), passes, strength) : 0;
    case 3:
        return sized ? DibConvolve(dib, BuiltinKernel(9 + size), passes, strength) : 0;
    case 4:
        if (local == 0) {
            switch (selection) {
            case 0:
                return DibEqualize(dib);
            case 1:
                return DibLogEqualize(dib);
            case 2:
                return DibExpEqualize(dib);
            case 3:
                return DibAutoStretch(dib);
            default:
                return 0;
            }
        }
        if (local == 1) {
            switch (selection) {
            case 0:
                return DibLocalEqualize(dib, window);
            case 1:
                return DibLocalLogEqualize(dib, window);
            case 2:
                return DibLocalExpEqualize(dib, window);
            case 3:
                return DibLocalStretch(dib, window);
            default:
                return 0;
            }
        }
        return 0;
    case 5:
        return sized ? DibConvolve(dib, BuiltinKernel(35 + size), passes, strength) : 0;
    case 7:
        return sized ? DibRankFilter(dib, 3 + 2 * size, passes, 50) : 0;
    case 8:
        return sized ? DibRankFilter(dib, 3 + 2 * size, passes, rankPercent) : 0;
    default:
        return 0;
    }
}

int DibEdgeEnhance(PackedDib dib, int size, int passes, int strength, int kind)
{
    const bool sized = size >= 0 && size <= 2;
    switch (kind) {
    case 0:
        return DibSobelEdge(dib);
    case 1:
        return DibRobertsEdge(dib);
    case 2:
        return DibConvolve(dib, BuiltinKernel(27), passes, strength);
    case 3:
        return sized ? DibConvolve(dib, BuiltinKernel(15 + size), passes, strength) : 0;
    case 5:
        return sized ? DibConvolve(dib, BuiltinKernel(12 + size), passes, strength) : 0;
    case 6:
        return sized ? DibConvolve(dib, BuiltinKernel(39 + size), passes, strength) : 0;
    default:
        return 0;
    }
}
