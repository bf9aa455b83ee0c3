/*
 * Carries out a colour frame's per-pixel work on rows of B, G, R (or single grey) samples, and
 * picks the demosaic that makes them. One template over the sample type does each job; thin 8-bit
 * and 16-bit entry points call it. The builders must run first: the colour pass reads the product
 * tables swapped in by the hue and saturation build, and vignetting reads the distances and
 * factors of its own build. Fast roads first check that tables have the shape they rely on, and
 * otherwise leave the rows to plain loops. State shared between threads sits behind the context's
 * locks or in thread_local buffers.
 */
#include "pipeline/ColourStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "pipeline/DeBayer.h"
#include "pipeline/Demosaic.h"
#include "pipeline/DemosaicDirectional.h"
#include "pipeline/PixelKernels.h"
#include "pipeline/StageRows.h"
#include "pipeline/ToneCurves.h"

namespace {

// The pitch counts samples, not bytes: callers add it to a T pointer and multiply by sizeof(T)
// only when they need a size in bytes.
template <typename T> long long StagePitch(int width, int bpp)
{
    return sizeof(T) == 1 ? PL_Pitch8(width, bpp) : PL_Pitch16(width, bpp);
}

template <typename T> struct ToneOf;
template <> struct ToneOf<std::uint8_t> {
    static const std::uint8_t* Get(const PLContext& c) { return c.toneCurve8; }
};
template <> struct ToneOf<std::uint16_t> {
    static const std::uint16_t* Get(const PLContext& c) { return c.toneCurve16.data(); }
};

// Multiplies the hue and saturation matrix by the installed colour matrix, turns the result into
// fixed point and spreads it over nine tables of sample times coefficient, so the pixel loop only
// adds and shifts.
template <typename T> void BuildHueSatImpl(PLContext& c)
{
    const PLSettings& s = c.settings;
    // Saturation 128 is neutral, as 128 * 0.0078125 = 1. With hue 0 as well, cs is 1 and n is 0,
    // and H comes to the identity. Saturation 0 makes both zero, and each row of H becomes the
    // weights 0.299, 0.587, 0.114, which is plain grey.
    const double t = s.hue * 3.141592653589793 / 180, sat = s.saturation * 0.0078125;
    const double cs = sat * std::cos(t), n = sat * std::sin(t);
    const double H[9] = {
        0.299 + 0.701 * cs + 0.16774 * n,  0.587 - 0.587 * cs + 0.329309 * n, 0.114 - 0.114 * cs - 0.497049 * n,
        0.299 - 0.299 * cs - 0.328113 * n, 0.587 + 0.413 * cs + 0.035467 * n, 0.114 - 0.114 * cs + 0.292646 * n,
        0.299 - 0.299 * cs + 1.249547 * n, 0.587 - 0.587 * cs - 1.046339 * n, 0.114 + 0.886 * cs - 0.203207 * n};
    // Fixed point with 14 fraction bits: a product of 0.5 is stored as 8192. Rows are the outputs
    // R, G, B and columns the inputs R, G, B. The cast cuts towards zero, it does not round.
    std::int32_t coeff[9];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            coeff[3 * r + col] =
                static_cast<std::int32_t>((H[3 * r] * c.colourMatrix[col] + H[3 * r + 1] * c.colourMatrix[3 + col] +
                                           H[3 * r + 2] * c.colourMatrix[6 + col]) *
                                          16384);
    // One entry for each value the sample type can hold, so a wide sample above the frame's bit
    // depth still indexes inside its table.
    const std::size_t n16 = static_cast<std::size_t>(c.wide ? 65536 : 256);
    // The tables are filled here, outside the lock, because nine tables of up to 65536 entries
    // take a while and readers would wait for all of it.
    std::vector<std::int64_t> aside[9];
    for (int i = 0; i < 9; ++i) {
        aside[i].resize(n16);
        for (std::size_t v = 0; v < n16; ++v) aside[i][v] = static_cast<std::int64_t>(v) * coeff[i];
    }
    {
        // Matrix, coefficients and tables change together under the lock, so a reader that holds
        // it never meets a mix of two settings. The swap leaves the old tables in `aside`, which
        // is freed after the lock has gone.
        PLTableWrite lock(c);
        std::memcpy(c.hueSatMatrix, H, sizeof H);
        std::memcpy(c.colourCoefficients, coeff, sizeof coeff);
        for (int i = 0; i < 9; ++i) c.colourTables[i].swap(aside[i]);
        c.colourTablesReady = 1;
        c.colourTablesDirty = 1;
    }
    // The hook runs after the lock is released, so its running time does not hold up readers. It
    // gets the coefficients scaled back from fixed point, so it sees the same truncated values as
    // the tables.
    if (c.onCameraIsp && c.ispMatrixHook) {
        double m[9];
        for (int i = 0; i < 9; ++i) m[i] = coeff[i] / 16384.0;
        c.ispMatrixHook(m, c.hookContext);
    }
}

template <typename T>
void ApplyColourImpl(bool grey, bool isp, bool matrixInstalled, const double* lr, const double* lg, const double* lb,
                     const double* H, const T* tone, const std::int64_t* const* ct, int width, int rows, T* pixels,
                     int contrast, int gamma, int hue, int saturation, int brightness, unsigned bits, int bpp)
{
    // The luminance tables are required even where the pixels turn out not to be grey, so a caller
    // has to pass them for every frame.
    if (!pixels || width <= 0 || rows <= 0 || bpp <= 0 || !lr || !lg || !lb) return;
    // Samples of 8 bits ignore `bits`. For wide samples it is held to 1..16, which makes maxv run
    // from 1 to 65535.
    const unsigned b = sizeof(T) == 1 ? 8 : (bits < 1 ? 1 : (bits > 16 ? 16 : bits));
    const long long maxv = (1LL << b) - 1;
    const auto clamp = [maxv](long long v) { return v < 0 ? 0 : (v > maxv ? maxv : v); };
    const bool toneActive = contrast != 0 || gamma != 100 || brightness != 0;
    const bool hueSat = hue != 0 || saturation != 128;
    const bool matrixActive = matrixInstalled || hueSat;
    const long long pitch = StagePitch<T>(width, bpp);
    // With neutral settings and no grey conversion the rows stay untouched, and the table checks
    // below do not matter.
    if (!PL_ColourStageActive(grey, isp, matrixInstalled, contrast, gamma, hue, saturation, brightness)) return;
    // On-camera processing gets by without the tone curve and matrix tables. Otherwise the curve
    // is required even when only the matrix is active, and a grey frame does without the product
    // tables.
    if (!isp && (!tone || (matrixActive && !grey && (!ct || !H)))) return;
    if (grey && hueSat && !isp && !H) return;
    if constexpr (sizeof(T) == 1) {
        // Colour pixels of 8 bits: the matrix in 32-bit vector sums where each table is its
        // value times a coefficient small enough that three products stay inside 32 bits
        // (then the sums and shifts are those of the 64-bit tables), the tone curve after it.
        std::int32_t k[9] = {};
        bool linear = !grey && bpp == 3;
        // The test of matrixActive comes before the read of ct, which may be null when no matrix
        // is in use. Then k stays zero and is not read either.
        for (int i = 0; i < 9 && linear && matrixActive; ++i) {
            // Entry 1 of a table is its coefficient. The limit of 2^21 (a matrix factor of 128)
            // bounds three products of 255 by 3 * 255 * 2097152 = 1604321280, below the 2147483647
            // a signed 32-bit sum can hold.
            const std::int64_t step = ct[i][1];
            linear = step > -(1 << 21) && step < (1 << 21);
            // Every entry is compared, since tables come in as pointers and need not be the ones
            // built above. A single odd entry sends the frame to the table loop below.
            for (int v = 0; v < 256 && linear; ++v) linear = ct[i][v] == v * step;
            k[i] = static_cast<std::int32_t>(step);
        }
        if (linear) {
            // The three channels share one curve, and the row goes through as 3 * width separate
            // samples.
            const std::uint8_t* const toneTables[3] = {tone, tone, tone};
            for (int y = 0; y < rows; ++y) {
                T* p = pixels + y * pitch;
                if (matrixActive) PL_ColourMatrixRow8(p, width, k);
                if (toneActive) PL_LookUp8(p, static_cast<std::size_t>(3) * width, toneTables);
            }
            return;
        }
    }
    for (int y = 0; y < rows; ++y) {
        T* p = pixels + y * pitch;
        for (int x = 0; x < width; ++x, p += bpp) {
            if (grey || bpp == 1) {
                // Samples lie in the order B, G, R, so red is p[2]. The sum of the three table
                // values is cut to an integer, and a single-sample pixel is its own luminance.
                long long yv = bpp == 1 ? p[0] : static_cast<long long>(lr[p[2]] + lg[p[1]] + lb[p[0]]);
                // Here the grey value is only clamped: the tone curve and the hue step are passed
                // over, and tone may be null.
                if (isp) {
                    const T v = static_cast<T>(clamp(yv));
                    p[0] = v;
                    // A fourth sample of the pixel, where there is one, keeps its value.
                    if (bpp > 1) p[1] = p[2] = v;
                    continue;
                }
                // In the matrix built above, row 0 sums to 1 whatever the hue and saturation,
                // because its cs and n terms cancel: 0.701 - 0.587 - 0.114 = 0. The grey level
                // therefore stays put, apart from rounding and the cut to an integer.
                if (hueSat && bpp > 1) yv = static_cast<long long>(yv * H[0] + yv * H[1] + yv * H[2]);
                // The clamp comes before the lookup because yv is an index here. The curve needs
                // maxv + 1 entries.
                const T v = tone[clamp(yv)];
                p[0] = v;
                if (bpp > 1) p[1] = p[2] = v;
                continue;
            }
            long long R = p[2], G = p[1], B = p[0];
            if (matrixActive) {
                // The shift takes the 14 fraction bits off again: a coefficient of 8192 with R =
                // 200 and no green or blue gives 1638400 >> 14 = 100. Negative sums and sums past
                // maxv are clamped before they can index the tone curve.
                const long long r2 = clamp((ct[0][R] + ct[1][G] + ct[2][B]) >> 14);
                const long long g2 = clamp((ct[3][R] + ct[4][G] + ct[5][B]) >> 14);
                const long long b2 = clamp((ct[6][R] + ct[7][G] + ct[8][B]) >> 14);
                // The three results are worked out in full before any input is replaced, as each
                // of them reads all of R, G and B.
                R = r2, G = g2, B = b2;
            }
            if (toneActive) {
                R = tone[R], G = tone[G], B = tone[B];
            }
            p[0] = static_cast<T>(B);
            p[1] = static_cast<T>(G);
            p[2] = static_cast<T>(R);
        }
    }
}

// The vignetting transform of one distance: the coefficients of R, G and B and the
// offset of each output sample, worked out once per distance instead of once per pixel
// (the same double operations, so the same results).
struct VignetteCoefficients {
    // Each array holds the weights of R, G and B, in that order, for the output it is named after.
    // k3 is common to all three outputs; the small constant that differs between them is
    // subtracted when the pixel is worked out.
    double b[3], g[3], r[3], k3;
};

// True where `dist` is row `firstRow` of the context's own table as the vignetting build
// filled it for `width` columns, with `rows` rows left in it.
bool RowsOfBuiltTable(const PLDistanceTable& table, const std::int32_t* dist, int width, int rows, int& firstRow)
{
    // Rows are recognised by address, not by content: the pointer has to lie inside the context's
    // table, and the table has to be marked as built for this very width. A copy of the same
    // distances does not pass.
    if (width <= 0 || table.BuiltWidth() != width || !table.data() || dist < table.data()) return false;
    const auto offset = static_cast<std::size_t>(dist - table.data());
    // The pointer must stand at the start of a row. With width 640, offset 1280 is row 2, while
    // offset 1300 is refused.
    if (offset >= table.size() || offset % static_cast<std::size_t>(width) != 0) return false;
    const auto row = static_cast<long long>(offset / static_cast<std::size_t>(width));
    // The built height limits the rows, not the size of the storage, which may be larger than the
    // last build filled. The sum is 64 bits wide, so it cannot overflow.
    if (row + rows > table.BuiltHeight()) return false;
    firstRow = static_cast<int>(row);
    return true;
}

// The context's gain map for this size and factor list: the one it holds when both match,
// else a new one (band workers asking at once wait for one build).
std::shared_ptr<const PLVignetteGainMap> VignetteGainMap(const PLContext& c, int width, int height,
                                                         const double* factors, std::size_t count)
{
    // The lock is held through the whole build, which is what makes the other workers wait for one
    // map in place of building their own.
    std::lock_guard<std::mutex> lock(c.vignetteMapMutex);
    const auto& held = c.vignetteMap;
    // The factors are compared by value, because a new amount or midpoint can be written to the
    // same address with the same count. A returned map stays alive through its shared pointer even
    // after the context has moved on to another.
    if (held && held->width == width && held->height == height && held->factors.size() == count &&
        std::memcmp(held->factors.data(), factors, count * sizeof(double)) == 0)
        return held;
    auto map = std::make_shared<PLVignetteGainMap>();
    map->width = width;
    map->height = height;
    map->factors.assign(factors, factors + count);
    // The largest magnitude is kept with the map, so the caller can tell whether float has room
    // for the factors without going through them for each block.
    for (std::size_t d = 0; d < count; ++d) map->largest = std::max(map->largest, std::abs(factors[d]));
    // A quarter is enough because distance depends only on |dx| and |dy|. For width 640 the centre
    // column is 320 and |dx| runs from 0 to 320, hence 321 columns; the extra row has the same
    // reason.
    const int cols = width / 2 + 1, quarterRows = height / 2 + 1;
    map->quarter.resize(static_cast<std::size_t>(cols) * quarterRows);
    const auto last = static_cast<long long>(count) - 1;
    for (long long a = 0; a < quarterRows; ++a) {
        float* q = map->quarter.data() + a * cols;
        for (long long b = 0; b < cols; ++b) {
            // The build's distance of a pixel |dx| = b, |dy| = a from the centre.
            const auto d = static_cast<std::int32_t>(std::sqrt(static_cast<double>(b * b + a * a)));
            q[b] = static_cast<float>(factors[std::clamp<long long>(d, 0, last)]);
        }
    }
    // Stored only once it is complete. Readers afterwards share the map as const and need no lock
    // for its contents.
    c.vignetteMap = map;
    return map;
}

// Rows of the context's distance table: `rows` picture rows from `pixels`, table rows from
// `first`.
template <typename T> struct VignetteRows {
    // Position 0 of `pixels` is table row `first`; the two need not agree, as a band starts its
    // pixels anywhere in the picture.
    T* pixels;
    int first;
    int rows;
};

// Every row of the blocks once (blocks that share no row): a row whose mirror, as far below the
// centre row `middle` as it is above it, is in one of them goes through with it, as
// pair(row, mirror, dy); every other row alone, as alone(row, dy).
template <typename T, typename Pair, typename Alone>
void WalkMirroredRows(const VignetteRows<T>* blocks, int count, long long pitch, int middle, const Pair& pair,
                      const Alone& alone)
{
    // Finds the pixels of a table row in whichever block holds it, or null. Null also covers
    // mirrors outside the picture: with height 4 and centre row 2, row 0 would mirror to row 4.
    const auto at = [&](long long row) -> T* {
        for (int i = 0; i < count; ++i)
            if (row >= blocks[i].first && row < blocks[i].first + blocks[i].rows)
                return blocks[i].pixels + (row - blocks[i].first) * pitch;
        return nullptr;
    };
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < blocks[i].rows; ++y) {
            // dy is positive above the centre, the same sign as in the distance build. The centre
            // row has no mirror and goes through alone.
            const int dy = middle - (blocks[i].first + y);
            T* const p = blocks[i].pixels + y * pitch;
            T* const mirror = dy != 0 ? at(static_cast<long long>(middle) + dy) : nullptr;
            // The upper row of a pair does the work for both, whichever block comes first. Without
            // this skip the lower row would have the gain applied twice, since the work is in
            // place.
            if (dy < 0 && mirror) continue; // done with its mirror
            if (dy > 0 && mirror)
                pair(p, mirror, dy);
            else
                alone(p, dy);
        }
}

// `other`: a second block of rows (its pixels, count and distance rows), none of them in the
// first, whose rows go through together with their mirrors in the first where the in-place
// roads take both; the other roads take the blocks one after the other.
template <typename T>
void ApplyVignetteImpl(const PLContext& c, T* pixels, int width, int rows, const std::int32_t* dist,
                       const double* factors, unsigned bits, const VignetteRows<T>* other = nullptr,
                       const std::int32_t* otherDist = nullptr)
{
    // The count comes from the context, not from the caller, so `factors` must point to at least
    // as many entries as the context's own list has.
    const std::size_t count = c.vignetteFactors.size();
    // An incomplete second block is dropped silently, and the first is handled as if it stood
    // alone.
    const bool second = other && other->pixels && other->rows > 0 && otherDist;
    if (!pixels || !dist || !factors || count == 0 || width <= 0 || rows <= 0) {
        // A missing first block must not cost the second its vignetting, so that one still gets a
        // call of its own.
        if (second) ApplyVignetteImpl(c, other->pixels, width, other->rows, otherDist, factors, bits);
        return;
    }
    // Each block on its own (after the first, the second).
    const auto apart = [&] {
        if (second) ApplyVignetteImpl(c, other->pixels, width, other->rows, otherDist, factors, bits);
    };
    const int bpp = c.bytesPerPixel;
    const unsigned b = sizeof(T) == 1 ? 8 : (bits < 1 ? 1 : (bits > 16 ? 16 : bits));
    const double maxv = static_cast<double>((1u << b) - 1);
    // Written as !(v > 0) so that a NaN also ends at 0, where a test for v < 0 would let it
    // through to the cast. Fractions are cut off, not rounded.
    const auto out = [maxv](double v) -> T { return static_cast<T>(!(v > 0) ? 0 : (v > maxv ? maxv : v)); };
    const long long pitch = StagePitch<T>(width, bpp);
    // The factor scales luminance while the colour differences stay. With f = 1 the blue row is
    // about 0.00007, -0.00004, 0.99994, nearly the input. With f = 2 a grey of 100 gives blue
    // 199.996 + 37.261 - 18.635 = 218.62, stored as 218.
    const auto coefficientsOf = [](double f) -> VignetteCoefficients {
        const double k0 = 0.29901792 * f, k1 = 0.58697404 * f, k2 = 0.11399476 * f, k3 = 18.6304 * f;
        return {{k0 - 0.29895, k1 - 0.58701, k2 + 0.88595},
                {k0 - 0.299, k1 + 0.41304, k2 - 0.11403},
                {k0 + 0.70096, k1 - 0.58701, k2 - 0.11395},
                k3};
    };
    // The per-distance table, for the roads that read it a pixel at a time. The in-place
    // roads never do: built for each call, it cost a band worker's 32-row block about as
    // much as the block's pixels that needed it.
    thread_local std::vector<VignetteCoefficients> table;
    // Needs one entry per distance, and resizing keeps the thread's storage from call to call. It
    // has to run before any road that indexes `table`, as the contents may be from an earlier
    // call.
    const auto buildTable = [&] {
        table.resize(count);
        for (std::size_t d = 0; d < count; ++d) table[d] = coefficientsOf(factors[d]);
    };
    const auto last = static_cast<std::int64_t>(count) - 1;
    // The input samples are copied into locals before the first write, so `o` may be the same
    // pixel as `p`. A single-sample pixel stands for R, G and B at once and takes the green
    // result.
    const auto exact = [&](const T* p, const VignetteCoefficients& k, T* o) {
        const double R = bpp == 1 ? p[0] : p[2], G = bpp == 1 ? p[0] : p[1], B = p[0];
        const double g = k.g[0] * R + k.g[1] * G + k.g[2] * B + k.k3 - 18.639;
        if (bpp == 1) {
            o[0] = out(g);
            return;
        }
        const double bb = k.b[0] * R + k.b[1] * G + k.b[2] * B + k.k3 - 18.635;
        const double r = k.r[0] * R + k.r[1] * G + k.r[2] * B + k.k3 - 18.634;
        o[0] = out(bb);
        o[1] = out(g);
        o[2] = out(r);
    };
    if constexpr (sizeof(T) == 2) {
        // Rows of the context's own table: distances from the geometry, transform in vector
        // doubles (StageRows.h); any other table keeps the per-pixel road below.
        VignetteRows<T> blocks[2] = {{pixels, 0, rows}, {}};
        // Both blocks have to qualify before a single row is written. If one fails, the code falls
        // through with the pixels untouched, so no row gets the gain twice.
        const bool both = !second || RowsOfBuiltTable(c.distanceTable, otherDist, width, other->rows, blocks[1].first);
        // The row kernels take the last index as an int, hence the limit on `last`.
        if ((bpp == 1 || bpp == 3) && last < (1LL << 31) && width < (1 << 30) && both &&
            RowsOfBuiltTable(c.distanceTable, dist, width, rows, blocks[0].first)) {
            // The centre comes from the height the table was built for. `rows` would be wrong
            // here, since a band covers only part of the picture.
            const int half = width / 2, middle = c.distanceTable.BuiltHeight() / 2;
            if (second) {
                blocks[1].pixels = other->pixels;
                blocks[1].rows = other->rows;
            }
            // A row above the centre and its mirror below share their distances: where both
            // are in these rows they go through together.
            WalkMirroredRows(
                blocks, second ? 2 : 1, pitch, middle,
                [&](T* p, T* mirror, int dy) {
                    PL_VignetteRowPair16(p, mirror, width, bpp, half, dy, factors, static_cast<int>(last), maxv);
                },
                [&](T* p, int dy) {
                    PL_VignetteRow16(p, width, bpp, half, dy, factors, static_cast<int>(last), maxv);
                });
            return;
        }
    }
    if constexpr (sizeof(T) == 1) {
        // The float path (StageRows.h), for factors that float holds with room to spare.
        VignetteRows<T> blocks[2] = {{pixels, 0, rows}, {}};
        // The same rule as for wide samples: this road takes both blocks or neither.
        const bool both = !second || RowsOfBuiltTable(c.distanceTable, otherDist, width, other->rows, blocks[1].first);
        const bool inPlace = (bpp == 1 || bpp == 3) && last < (1LL << 31) && both &&
                             RowsOfBuiltTable(c.distanceTable, dist, width, rows, blocks[0].first);
        // The map is made for the full built height, so all bands of a frame ask for the same one
        // and it is built once.
        const auto map = inPlace ? VignetteGainMap(c, width, c.distanceTable.BuiltHeight(), factors, count) : nullptr;
        // Float reaches about 3.4e38, so factors up to 1e30 leave room for the products with
        // sample values. Larger ones go to the double loop at the end.
        if (map && map->largest <= 1e30) {
            const int half = width / 2, cols = half + 1, middle = c.distanceTable.BuiltHeight() / 2;
            // Each thread has its own lists, and a row can flag no more than its own pixels, so
            // `width` entries are enough.
            thread_local std::vector<PLVignetteFlagged> flagged, flagged2;
            flagged.resize(static_cast<std::size_t>(width));
            flagged2.resize(static_cast<std::size_t>(width));
            // The row kernels work in float and list the pixels whose result has to be settled in
            // double. By then the row is overwritten, so each entry carries its column and its
            // original samples.
            const auto fixUp = [&](T* p, const std::vector<PLVignetteFlagged>& list, int n, int dy) {
                const long long dy2 = static_cast<long long>(dy) * dy;
                // A return of n means the kernel has settled the whole list. Any other value sends
                // the complete list through the loop below, which starts from the saved samples
                // and so does not depend on what was already written.
                if (PL_VignetteFixUp8(p, list.data(), n, half, dy, factors, static_cast<int>(last), bpp) == n) return;
                for (int i = 0; i < n; ++i) {
                    const PLVignetteFlagged& k = list[static_cast<std::size_t>(i)];
                    // The table's entry, worked out as the build did (reading the table here
                    // costs a cache miss a pixel).
                    const long long dx = half - k.x;
                    const auto d = static_cast<std::int32_t>(std::sqrt(static_cast<double>(dx * dx + dy2)));
                    exact(k.s, coefficientsOf(factors[std::clamp<std::int64_t>(d, 0, last)]), p + k.x * bpp);
                }
            };
            if (second) {
                blocks[1].pixels = other->pixels;
                blocks[1].rows = other->rows;
            }
            // The sign of dy is dropped because the map holds one quarter of the picture. Row |dy|
            // starts at |dy| * cols.
            const auto gains = [&](int dy) {
                return map->quarter.data() + static_cast<std::size_t>(dy < 0 ? -dy : dy) * cols;
            };
            // A row above the centre and its mirror below read the same gains: where both are
            // in these rows they go through together, so the gains are read once.
            WalkMirroredRows(
                blocks, second ? 2 : 1, pitch, middle,
                [&](T* p, T* p2, int dy) {
                    // Each row of the pair gets its own list and count, because the gains are
                    // shared but the sample values are not.
                    int n2 = 0;
                    const int n = PL_VignetteRowPairInPlace8(p, p2, gains(dy), half, width, bpp, flagged.data(),
                                                             flagged2.data(), &n2);
                    fixUp(p, flagged, n, dy);
                    fixUp(p2, flagged2, n2, dy);
                },
                [&](T* p, int dy) {
                    fixUp(p, flagged, PL_VignetteRowInPlace8(p, gains(dy), half, width, bpp, flagged.data()), dy);
                });
            return;
        }
        // Reached with distances that are not rows of the context's table, or with a map whose
        // factors are too large; the largest factor is therefore looked up again from the list
        // itself.
        double fmax = 0;
        for (std::size_t d = 0; d < count; ++d) fmax = std::max(fmax, std::abs(factors[d]));
        if ((bpp == 1 || bpp == 3) && fmax <= 1e30 && last < (1LL << 31)) {
            buildTable();
            thread_local std::vector<float> factor;
            thread_local std::vector<std::uint8_t> row, flag;
            factor.resize(count);
            for (std::size_t d = 0; d < count; ++d) factor[d] = static_cast<float>(factors[d]);
            // Results go to a separate row because flagged pixels still need their original
            // samples from `p` afterwards.
            row.resize(static_cast<std::size_t>(width) * bpp);
            flag.resize(static_cast<std::size_t>(width));
            const PLVignetteFast fast{factor.data(), static_cast<int>(last)};
            for (int y = 0; y < rows; ++y) {
                T* p = pixels + y * pitch;
                const std::int32_t* drow = dist + static_cast<long long>(y) * width;
                PL_VignetteRow8(p, row.data(), flag.data(), drow, fast, width, bpp);
                for (int x = 0; x < width;) {
                    std::uint64_t eight = 0;
                    // The read of eight flags happens only when eight are left, so the end of the
                    // row is tested one flag at a time.
                    if (x + 8 <= width) std::memcpy(&eight, flag.data() + x, 8);
                    if (x + 8 <= width && eight == 0) {
                        x += 8; // few samples are flagged: skip eight clear flags at once
                        continue;
                    }
                    if (flag[x]) {
                        // The distances are clamped for the same reason as in the plain loop: a
                        // corner may lie one past the last factor.
                        const std::int64_t d = std::clamp<std::int64_t>(drow[x], 0, last);
                        exact(p + x * bpp, table[static_cast<std::size_t>(d)], row.data() + x * bpp);
                    }
                    ++x;
                }
                // Copies width * bpp samples and no more, so the padding at the end of the image
                // row keeps its bytes.
                std::memcpy(p, row.data(), row.size());
            }
            apart();
            return;
        }
    }
    // The road for what the faster ones refuse, such as four samples to a pixel. It works entirely
    // in double and directly in place.
    buildTable();
    for (int y = 0; y < rows; ++y) {
        T* p = pixels + y * pitch;
        const std::int32_t* drow = dist + static_cast<long long>(y) * width;
        for (int x = 0; x < width; ++x, p += bpp) {
            // A corner can sit exactly `count` away: it reads the last factor.
            const std::int64_t d = std::clamp<std::int64_t>(drow[x], 0, last);
            exact(p, table[static_cast<std::size_t>(d)], p);
        }
    }
    apart();
}

template <typename T> void ExpandMonoImpl(PLContext& c, int width, int height, const T* in, T* out)
{
    if (!in || !out || width <= 0 || height <= 0) return;
    // A hook that returns true has made the whole image itself, and nothing here may write over
    // it. On false the rows are expanded below.
    if (c.demosaicHook.fn &&
        c.demosaicHook.fn(0x59595959u, width, height, in, out, c.sampleBits, c.demosaicHook.context))
        return;
    const int bpp = c.bytesPerPixel;
    const long long pitch = StagePitch<T>(width, bpp);
    for (int i = 0; i < height; ++i) {
        const T* src = in + static_cast<long long>(i) * width;
        // The mosaic runs from the top down. For a bottom-up image of 480 rows, source row 0 is
        // written to row 479.
        T* dst = out + (c.topDown ? i : height - 1 - i) * pitch;
        if constexpr (sizeof(T) == 1)
            PL_ExpandMonoRow8(src, dst, width, bpp);
        else
            PL_ExpandMonoRow16(src, dst, width, bpp);
    }
}

template <typename T>
void CollectHistogramImpl(PLContext* c, bool grey, const T* pixels, int width, int rows, bool normalise,
                          std::uint32_t* Y, std::uint32_t* R, std::uint32_t* G, std::uint32_t* B)
{
    // Only the luminance table is mandatory. If any of the three colour tables is missing,
    // luminance alone is counted.
    if (!c || !pixels || !Y || width <= 0 || rows <= 0) return;
    const bool colourTables = !grey && R && G && B;
    // Brings deeper samples down to 256 bins: with 12 bits the shift is 4, and 4095 >> 4 = 255.
    const unsigned shift = c->sampleBits > 8 ? c->sampleBits - 8 : 0;
    // The tables are cleared on entry, so they hold the rows of this call alone. Callers counting
    // parts of a frame at the same time need tables of their own and must add them up afterwards.
    std::memset(Y, 0, 256 * sizeof *Y);
    if (colourTables) {
        std::memset(R, 0, 256 * sizeof *R);
        std::memset(G, 0, 256 * sizeof *G);
        std::memset(B, 0, 256 * sizeof *B);
    }
    // The cap catches stray samples above the frame's bit depth, which would otherwise index past
    // the 256 bins.
    const auto bin = [shift](unsigned v) { return (v >> shift) > 255 ? 255 : (v >> shift); };
    const int bpp = c->bytesPerPixel;
    const long long pitch = StagePitch<T>(width, bpp);
    const double* lr = c->lumaTable[0].data();
    const double* lg = c->lumaTable[1].data();
    const double* lb = c->lumaTable[2].data();
    // Divides by the area of the whole processed frame, not by the rows counted here. Fractions
    // sum to about 1 only when the call covered the entire frame.
    const auto Normalise = [&] {
        if (!normalise) return;
        const double area = static_cast<double>(c->processedWidth) * c->processedHeight;
        if (!(area > 0)) return;
        // The four float tables are written under one lock, so a reader that takes it sees them
        // from a single frame.
        std::lock_guard lock(c->histogramMutex);
        for (int k = 0; k < 256; ++k) {
            const float yv = static_cast<float>(Y[k] / area);
            c->histogram[0][k] = yv;
            if (colourTables && bpp > 1) {
                c->histogram[1][k] = static_cast<float>(R[k] / area);
                c->histogram[2][k] = static_cast<float>(G[k] / area);
                c->histogram[3][k] = static_cast<float>(B[k] / area);
            } else {
                // Without colour counts the luminance fills the colour tables too, so they do not
                // keep values from an earlier colour frame.
                c->histogram[1][k] = c->histogram[2][k] = c->histogram[3][k] = yv;
            }
        }
    };
    if constexpr (sizeof(T) == 1) {
        // Colour pixels of 8 bits with tables that are value times a weight (checked): a row's
        // luminances as vector products and sums in the tables' order, then the counts.
        const double k[3] = {lr[1], lg[1], lb[1]};
        // The bound on the weights keeps the largest possible luminance inside the signed 32-bit
        // range. Ordinary weights, which add up to 1, reach only 255.
        bool linear = colourTables && bpp == 3 && shift == 0 && k[0] >= 0 && k[1] >= 0 && k[2] >= 0 &&
                      (k[0] + k[1] + k[2]) * 255 < 2e9;
        // Exact equality is asked for, because the products of the vector row replace the table
        // values and must give the same luminance to the last bit.
        for (int v = 0; v < 256 && linear; ++v) linear = lr[v] == v * k[0] && lg[v] == v * k[1] && lb[v] == v * k[2];
        if (linear) {
            thread_local std::vector<std::uint8_t> luma;
            luma.resize(static_cast<std::size_t>(width));
            // Even and odd pixels count into tables of their own (added at the end), so two
            // neighbours of one value do not wait on each other's count.
            std::uint32_t counts[2][4][256] = {};
            for (int y = 0; y < rows; ++y) {
                const T* p = pixels + y * pitch;
                PL_LumaRow8(p, luma.data(), width, k);
                int x = 0;
                // Two pixels, six samples, per step; the colour tables are in the order R, G, B
                // while the samples run B, G, R.
                for (; x + 2 <= width; x += 2, p += 6) {
                    ++counts[0][0][luma[x]];
                    ++counts[0][1][p[2]];
                    ++counts[0][2][p[1]];
                    ++counts[0][3][p[0]];
                    ++counts[1][0][luma[x + 1]];
                    ++counts[1][1][p[5]];
                    ++counts[1][2][p[4]];
                    ++counts[1][3][p[3]];
                }
                // An odd width leaves one pixel, which goes to the first set of counts.
                if (x < width) {
                    ++counts[0][0][luma[x]];
                    ++counts[0][1][p[2]];
                    ++counts[0][2][p[1]];
                    ++counts[0][3][p[0]];
                }
            }
            // Each bin is the sum of both sets. The targets were cleared above, so adding to them
            // is the same as storing.
            for (int v = 0; v < 256; ++v) {
                Y[v] += counts[0][0][v] + counts[1][0][v];
                R[v] += counts[0][1][v] + counts[1][1][v];
                G[v] += counts[0][2][v] + counts[1][2][v];
                B[v] += counts[0][3][v] + counts[1][3][v];
            }
            return Normalise();
        }
    }
    for (int y = 0; y < rows; ++y) {
        const T* p = pixels + y * pitch;
        for (int x = 0; x < width; ++x, p += bpp) {
            // For single-sample pixels the colour tables stay at zero even if the caller gave
            // them; the normalising step then uses luminance for all four.
            if (!colourTables || bpp == 1) {
                ++Y[bin(p[0])];
                continue;
            }
            auto yv = static_cast<unsigned>(lr[p[2]] + lg[p[1]] + lb[p[0]]);
            // Keeps the low byte, as storing the luminance in an 8-bit sample would.
            if (sizeof(T) == 1) yv &= 0xFF;
            ++Y[bin(yv)];
            ++R[bin(p[2])];
            ++G[bin(p[1])];
            ++B[bin(p[0])];
        }
    }
    Normalise();
}

// Counts at the full depth of the samples. Colour frames use one vector with the red bins first,
// then green, then blue: at 12 bits, a green sample of 10 counts at 4096 + 10 = 4106.
template <typename T>
PLRawHistogram RawHistogramImpl(const PLContext& c, const T* pixels, int width, int height, bool grey)
{
    if (!pixels || width <= 0 || height <= 0) return {};
    const unsigned bits = c.sampleBits;
    const std::size_t n = std::size_t{1} << bits;
    const int bpp = c.bytesPerPixel;
    // A grey frame of three equal samples is counted once, from its first sample, and needs a
    // third of the table.
    const bool one = grey || bpp == 1;
    std::vector<std::uint32_t> table(one ? n : 3 * n, 0);
    const long long pitch = StagePitch<T>(width, bpp);
    // A sample above the declared depth goes into the last bin. Without this a red one would be
    // counted among the green bins, and a blue one would write past the end.
    const auto idx = [n](unsigned v) { return v >= n ? n - 1 : v; };
    for (int y = 0; y < height; ++y) {
        const T* p = pixels + y * pitch;
        for (int x = 0; x < width; ++x, p += bpp) {
            if (one) {
                ++table[idx(p[0])];
            } else {
                ++table[idx(p[2])];
                ++table[n + idx(p[1])];
                ++table[2 * n + idx(p[0])];
            }
        }
    }
    // Bit 15 of the depth word tells the reader that there is one table in place of three: 12 bits
    // grey comes back as 0x800C.
    return {std::move(table), one ? (bits | 0x8000u) : bits};
}

// Sharpens in place by adding a percentage of the difference between the image and its blurred
// copy. An amount of 0 in the flags leaves the image alone.
template <typename T> void UnsharpMaskImpl(PLContext& c, T* pixels, int width, int height)
{
    const int A = static_cast<int>((c.frameSettings.flags & PLFLAG_USM_MASK) >> PLFLAG_USM_SHIFT);
    if (A == 0 || !pixels || width <= 0 || height <= 0) return;
    const int bpp = c.bytesPerPixel;
    const long long pitch = StagePitch<T>(width, bpp);
    const std::size_t frameSamples = static_cast<std::size_t>(pitch * height);
    // Sized for the largest frame of the context, so a later change of size seldom has to
    // allocate. The frame itself counts as well, in case it is larger than that.
    const std::size_t planeSamples = std::max(
        frameSamples, static_cast<std::size_t>(StagePitch<T>(c.maxWidth, bpp) * (c.maxHeight > 0 ? c.maxHeight : 0)));
    // Planes grow and are not shrunk here. They are byte vectors, hence the factor sizeof(T), and
    // the pointers below are taken only after this step because assigning may move the storage.
    for (auto& p : c.usmPlanes)
        if (p.size() < planeSamples * sizeof(T)) p.assign(planeSamples * sizeof(T), 0);
    T* S = reinterpret_cast<T*>(c.usmPlanes[0].data());
    T* Bl = reinterpret_cast<T*>(c.usmPlanes[1].data());
    T* W = reinterpret_cast<T*>(c.usmPlanes[2].data());
    // The source is copied because the result is written over `pixels`, while the blur and the
    // difference both need the unsharpened samples.
    std::memcpy(S, pixels, frameSamples * sizeof(T));
    const unsigned bits = c.sampleBits;
    // Held to 1..10. The grey blur takes a window of 2 * radius + 1, so a radius of 2 gives 5 and
    // the window is always odd.
    const int radius = static_cast<int>(c.frameUsmRadius < 1 ? 1 : (c.frameUsmRadius > 10 ? 10 : c.frameUsmRadius));
    if (bpp == 1) {
        if (sizeof(T) == 1)
            PL_GaussianBlurGrey(reinterpret_cast<const std::uint8_t*>(S), reinterpret_cast<std::uint8_t*>(Bl),
                                reinterpret_cast<std::uint8_t*>(W), 1, width, height, 2 * radius + 1);
        else
            PL_GaussianBlurGrey16(reinterpret_cast<const std::uint16_t*>(S), reinterpret_cast<std::uint16_t*>(Bl),
                                  reinterpret_cast<std::uint16_t*>(W), 1, width, height, 2 * radius + 1);
        const int maxv = c.SampleMax();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const long long i = y * pitch + x;
                const int s = S[i], d = s - Bl[i];
                // The difference must exceed the threshold, not just equal it. With s = 120, a
                // blur of 100 and A = 50 the result is 120 + 50 * 20 / 100 = 130. Integer division
                // cuts towards zero, so small differences may change nothing.
                const int v = (d < 0 ? -d : d) > static_cast<int>(c.frameUsmThreshold) ? s + A * d / 100 : s;
                pixels[i] = static_cast<T>(v < 0 ? 0 : (v > maxv ? maxv : v));
            }
        return;
    }
    if constexpr (sizeof(T) == 1)
        PL_UnsharpMaskRgb(S, pixels, Bl, W, bpp, bits, width, height, A, radius, c.frameUsmThreshold);
    else
        PL_UnsharpMaskRgb16(S, pixels, Bl, W, bpp, bits, width, height, A, radius, c.frameUsmThreshold);
}

// Inverts the samples inside the exposure window, so that it stands out on any background without
// a colour of its own.
template <typename T> void MarkAeImpl(PLContext& c, T* pixels)
{
    if (!pixels) return;
    ++c.aeMarkerCounter;
    // One call in four leaves the picture as it is, which makes the marker blink as frames go by.
    if (c.aeMarkerCounter % 4 == 1) return;
    const int H = c.processedHeight, W = c.processedWidth, RH = c.frameHeight;
    const int bpp = c.bytesPerPixel;
    const long long pitch = StagePitch<T>(W, bpp);
    const unsigned maxv = static_cast<unsigned>(c.SampleMax());
    const RECT ae = c.Window(c.aeRect);
    int y0, y1;
    if (c.topDown) {
        y0 = ae.top;
        y1 = ae.bottom;
    } else {
        y0 = RH - ae.bottom;
        y1 = RH - ae.top;
    }
    // The columns are clipped to the picture, because the window may reach past its edges.
    const int x0 = ae.left < 0 ? 0 : ae.left, x1 = ae.right > W ? W : ae.right;
    const int channels = bpp == 1 ? 1 : 3;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < H; ++y) {
        T* row = pixels + static_cast<long long>(H - 1 - y) * pitch;
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < channels; ++k) {
                T& s = row[static_cast<long long>(x) * bpp + k];
                // Inversion is its own opposite: a second pass over the same pixels would bring
                // the picture back. At 8 bits, 200 becomes 55.
                s = static_cast<T>(maxv - s);
            }
    }
}

// Mirror comes first, then negative, then rotation. The order of the first and last matters, since
// a mirror followed by a quarter turn differs from the same two steps the other way round.
template <typename T> void GeometryOn(PLContext& c, T* image, int width, int height)
{
    if (!image || width <= 0 || height <= 0) return;
    const int bpp = c.bytesPerPixel;
    const std::uint32_t flags = c.frameSettings.flags;
    if (c.frameSettings.mirror & 3) {
        if constexpr (sizeof(T) == 1)
            PL_ApplyMirror(c.frameSettings.mirror & 3, width, height, image, bpp);
        else
            PL_ApplyMirror16(c.frameSettings.mirror & 3, width, height, image, bpp);
    }
    if (flags & PLFLAG_NEGATIVE) {
        if constexpr (sizeof(T) == 1)
            PL_Negative(image, width, height, bpp);
        else
            PL_Negative16(image, width, height, bpp, c.sampleBits);
    }
    // A quarter turn wins over a half turn if both flags are set, and a right turn wins over a
    // left one.
    if (flags & (PLFLAG_ROTATE90 | PLFLAG_ROTATE270)) {
        c.AllocRotateScratch();
        const std::size_t need = static_cast<std::size_t>(StagePitch<T>(width, bpp) * height) * sizeof(T);
        // Tops up the scratch when this image needs more than it holds. The pointer is taken
        // afterwards, since resizing may move the storage.
        if (c.rotateScratch.size() < need) c.rotateScratch.resize(need);
        T* scratch = reinterpret_cast<T*>(c.rotateScratch.data());
        const bool right = (flags & PLFLAG_ROTATE90) != 0;
        if constexpr (sizeof(T) == 1) {
            if (right)
                PL_RotateQuarterRight(image, scratch, width, height, bpp);
            else
                PL_RotateQuarterLeft(image, scratch, width, height, bpp);
        } else {
            if (right)
                PL_RotateQuarterRight16(image, scratch, width, height, bpp);
            else
                PL_RotateQuarterLeft16(image, scratch, width, height, bpp);
        }
    } else if (flags & PLFLAG_ROTATE180) {
        if constexpr (sizeof(T) == 1)
            PL_RotateHalf(image, width, height, bpp);
        else
            PL_RotateHalf16(image, width, height, bpp);
    }
}

// Makes the whole image in one call. The hook gets the first chance, and one of the built-in
// methods runs only if it declines.
template <typename T>
void DemosaicDispatch(PLContext* c, unsigned method, int order, int width, int height, const T* mosaic, T* out)
{
    if (!c || !mosaic || !out) return;
    if (c->demosaicHook.fn &&
        c->demosaicHook.fn(BayerOrderFourCC(order), width, height, mosaic, out, c->sampleBits, c->demosaicHook.context))
        return;
    const auto spp = c->bytesPerPixel;
    const auto bits = c->sampleBits;
    const bool td = c->topDown != 0;
    if constexpr (sizeof(T) == 1) {
        switch (method) {
        case 1:
            PL_DemosaicVng(order, width, height, mosaic, out, bits, spp, td);
            break;
        case 2:
            PL_DemosaicDirectional(order, width, height, mosaic, out, bits, spp, td);
            break;
        case 3:
            c->DemosaicHomogeneity(order, width, height, mosaic, out, spp, td);
            break;
        // Any method number not listed above falls back to bilinear, so an unknown setting still
        // gives a picture.
        default:
            PL_DemosaicBilinear(order, width, height, mosaic, out, bits, spp, td);
            break;
        }
    } else {
        switch (method) {
        case 1:
            PL_DemosaicVng16(order, width, height, mosaic, out, bits, spp, td);
            break;
        case 2:
            PL_DemosaicDirectional16(order, width, height, mosaic, out, bits, spp, td);
            break;
        case 3:
            c->DemosaicHomogeneity16(order, width, height, mosaic, out, spp, td);
            break;
        default:
            PL_DemosaicBilinear16(order, width, height, mosaic, out, bits, spp, td);
            break;
        }
    }
}

} // namespace

void PLContext::BuildHueSaturationMatrix() { BuildHueSatImpl<std::uint8_t>(*this); }
void PLContext::BuildHueSaturationMatrix16() { BuildHueSatImpl<std::uint16_t>(*this); }

// Neutral means contrast 0, gamma 100, hue 0, saturation 128 and brightness 0. The colour pass
// asks this same function before it works, so a caller that skips the stage on false gets the same
// picture.
bool PL_ColourStageActive(bool grey, bool isp, bool matrixInstalled, int contrast, int gamma, int hue, int saturation,
                          int brightness)
{
    // On-camera processing leaves only the grey conversion to this stage.
    if (isp) return grey;
    if (grey) return true;
    const bool toneActive = contrast != 0 || gamma != 100 || brightness != 0;
    return matrixInstalled || hue != 0 || saturation != 128 || toneActive;
}

void PL_ApplyColour(bool grey, bool isp, bool matrixInstalled, const double* lumaRed, const double* lumaGreen,
                    const double* lumaBlue, const double hueSat[9], const std::uint8_t* tone,
                    const std::int64_t* const colourTables[9], int width, int rows, std::uint8_t* pixels, int contrast,
                    int gamma, int hue, int saturation, int brightness, unsigned bits, int bpp)
{
    ApplyColourImpl(grey, isp, matrixInstalled, lumaRed, lumaGreen, lumaBlue, hueSat, tone, colourTables, width, rows,
                    pixels, contrast, gamma, hue, saturation, brightness, bits, bpp);
}
void PL_ApplyColour16(bool grey, bool isp, bool matrixInstalled, const double* lumaRed, const double* lumaGreen,
                      const double* lumaBlue, const double hueSat[9], const std::uint16_t* tone,
                      const std::int64_t* const colourTables[9], int width, int rows, std::uint16_t* pixels,
                      int contrast, int gamma, int hue, int saturation, int brightness, unsigned bits, int bpp)
{
    ApplyColourImpl(grey, isp, matrixInstalled, lumaRed, lumaGreen, lumaBlue, hueSat, tone, colourTables, width, rows,
                    pixels, contrast, gamma, hue, saturation, brightness, bits, bpp);
}

// Fills two tables: the whole-number distance of each pixel from the centre, and the gain for each
// such distance. `distance` needs width * height entries.
void PLContext::BuildVignetteTable(int width, int height, std::int32_t* distance, double* factors)
{
    if (!distance || !factors || width <= 0 || height <= 0) return;
    const long long total = static_cast<long long>(width) * height;
    // The distances follow from the size alone: the context's table, filled for this size
    // already, keeps them, and a change of amount or midpoint (a setter, with every frame
    // waiting for its tables) rewrites only the factors.
    const bool own = distance == distanceTable.data() && static_cast<std::size_t>(total) <= distanceTable.size();
    // A buffer that is not the context's own is always filled, because nothing records what it
    // holds.
    if (!own || distanceTable.BuiltWidth() != width || distanceTable.BuiltHeight() != height) {
        for (long long i = 0; i < total; ++i) {
            // Measured from pixel (width / 2, height / 2): with width 4, dx runs 2, 1, 0, -1. The
            // root is cut to an integer, so dx = dy = 3 gives 4. The vignetting roads that skip
            // this table repeat the same formula and must be changed along with it.
            const long long dx = width / 2 - i % width, dy = height / 2 - i / width;
            distance[i] = static_cast<std::int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        }
        // Marked only after the last entry is written, as the mark is what lets the vignetting
        // roads work from geometry in place of the stored values.
        if (own) distanceTable.MarkBuilt(width, height);
    }
    // Half the diagonal, rounded. For 640 x 480 this is 400, so the factors end at index 399,
    // while the corner pixel has distance 400; the readers clamp for that reason.
    const auto count =
        static_cast<long long>(std::sqrt((height * 0.5) * (height * 0.5) + (width * 0.5) * (width * 0.5)) + 0.5);
    const double amount = settings.vignetteAmount, mid = settings.vignetteMid;
    for (long long k = 0; k < count; ++k) {
        // `mid` is the fraction of the half diagonal that stays untouched. Up to there the angle
        // is 0 and the factor 1.
        const double lead = k - count * mid;
        const double angle = (lead > 0 ? lead : 0) / static_cast<double>(count) * amount;
        const double c4 = std::pow(std::cos(angle), 4);
        // The gain follows the fourth power of the cosine. With count 400, mid 0.5 and amount 1,
        // distance 300 gives an angle of 0.25, c4 of about 0.881 and a factor of about 1.135. A
        // negative amount uses c4 itself and darkens the edges.
        factors[k] = amount >= 0 ? 1 / c4 : c4;
    }
}

void PLContext::ApplyVignette(std::uint8_t* pixels, int width, int rows, const std::int32_t* distance,
                              const double* factors, unsigned bits)
{
    ApplyVignetteImpl(*this, pixels, width, rows, distance, factors, bits);
}
void PLContext::ApplyVignette16(std::uint16_t* pixels, int width, int rows, const std::int32_t* distance,
                                const double* factors, unsigned bits)
{
    ApplyVignetteImpl(*this, pixels, width, rows, distance, factors, bits);
}
void PLContext::ApplyVignetteMirrored(std::uint8_t* pixels, int rows, const std::int32_t* distance,
                                      std::uint8_t* otherPixels, int otherRows, const std::int32_t* otherDistance,
                                      int width, const double* factors, unsigned bits)
{
    // The 0 is not the block's real table row; where a road needs that row, it is worked out from
    // `otherDistance`.
    const VignetteRows<std::uint8_t> other{otherPixels, 0, otherRows};
    ApplyVignetteImpl(*this, pixels, width, rows, distance, factors, bits, &other, otherDistance);
}
void PLContext::ApplyVignetteMirrored16(std::uint16_t* pixels, int rows, const std::int32_t* distance,
                                        std::uint16_t* otherPixels, int otherRows, const std::int32_t* otherDistance,
                                        int width, const double* factors, unsigned bits)
{
    const VignetteRows<std::uint16_t> other{otherPixels, 0, otherRows};
    ApplyVignetteImpl(*this, pixels, width, rows, distance, factors, bits, &other, otherDistance);
}

void PLContext::ExpandMono(int width, int height, const std::uint8_t* in, std::uint8_t* out)
{
    ExpandMonoImpl(*this, width, height, in, out);
}
void PLContext::ExpandMono16(int width, int height, const std::uint16_t* in, std::uint16_t* out)
{
    ExpandMonoImpl(*this, width, height, in, out);
}

void PL_CollectHistogram(PLContext* context, bool grey, const std::uint8_t* pixels, int width, int rows, bool normalise,
                         std::uint32_t* luma, std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue)
{
    CollectHistogramImpl(context, grey, pixels, width, rows, normalise, luma, red, green, blue);
}
void PL_CollectHistogram16(PLContext* context, bool grey, const std::uint16_t* pixels, int width, int rows,
                           bool normalise, std::uint32_t* luma, std::uint32_t* red, std::uint32_t* green,
                           std::uint32_t* blue)
{
    CollectHistogramImpl(context, grey, pixels, width, rows, normalise, luma, red, green, blue);
}

PLRawHistogram PLContext::CountRawHistogram(const std::uint8_t* pixels, int width, int height, bool grey) const
{
    return RawHistogramImpl(*this, pixels, width, height, grey);
}
PLRawHistogram PLContext::CountRawHistogram16(const std::uint16_t* pixels, int width, int height, bool grey) const
{
    return RawHistogramImpl(*this, pixels, width, height, grey);
}

void PLContext::ApplyUnsharpMask(std::uint8_t* pixels, int width, int height)
{
    UnsharpMaskImpl(*this, pixels, width, height);
}
void PLContext::ApplyUnsharpMask16(std::uint16_t* pixels, int width, int height)
{
    UnsharpMaskImpl(*this, pixels, width, height);
}

// Tests the same mirror bits and flags that the geometry step acts on, so true means that step
// would change nothing. A new flag there has to be added here as well.
bool PLContext::OutputGeometryPlain() const
{
    return (frameSettings.mirror & 3) == 0 &&
           (frameSettings.flags & (PLFLAG_NEGATIVE | PLFLAG_ROTATE90 | PLFLAG_ROTATE180 | PLFLAG_ROTATE270)) == 0;
}

// Writes output rows y0 up to but not including y1. `out` is the start of the whole image, so
// several callers can fill separate rows of one buffer.
void PL_ExpandGreyRows(const std::uint8_t* samples, const PLGreyFrame& grey, int bpp, std::uint8_t* out,
                       std::size_t pitch, std::size_t padTo, int y0, int y1, std::size_t imageBytes)
{
    const auto w = static_cast<std::size_t>(grey.width);
    const std::size_t row = w * static_cast<std::size_t>(bpp);
    // A large image goes past the caches, as a demosaic's output does.
    if (imageBytes == 0) imageBytes = pitch * static_cast<std::size_t>(y1 - y0);
    // The choice depends on the size of the whole image. A caller that splits the image should
    // pass imageBytes, or each part is judged by its own smaller size.
    const bool stream = bpp == 3 && PL_DemosaicOutputPassesTheCaches(static_cast<long long>(imageBytes));
    for (int y = y0; y < y1; ++y) {
        // For a bottom-up picture the source rows are taken from the end: output row 0 reads
        // sample row height - 1.
        const std::uint8_t* src = samples + static_cast<std::size_t>(grey.topDown ? y : grey.height - 1 - y) * w;
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * pitch;
        if (bpp == 4) {
            for (std::size_t x = 0; x < w; ++x) {
                // The multiplication repeats the sample in the three low bytes: 0x80 becomes
                // 0x00808080. The top byte is 0, so on a little-endian processor the fourth byte
                // of the pixel is cleared.
                const std::uint32_t v = src[x] * 0x010101u;
                std::memcpy(dst + 4 * x, &v, 4);
            }
        } else if (stream) {
            PL_ExpandMonoRow8Streamed(src, dst, grey.width);
        } else {
            PL_ExpandMonoRow8(src, dst, grey.width, bpp);
        }
        // Zeroes the rest of the row, so no old memory contents remain in the padding. `padTo`
        // counts bytes from the start of the row and must not exceed what the buffer holds there.
        if (padTo > row) std::memset(dst + row, 0, padTo - row);
    }
    // Called once after the last row, on the thread that wrote them, and only if the streamed row
    // function was used.
    if (stream) PL_StreamedRowsDone();
}

void PLContext::MarkAeWindow(std::uint8_t* pixels) { MarkAeImpl(*this, pixels); }
void PLContext::MarkAeWindow16(std::uint16_t* pixels) { MarkAeImpl(*this, pixels); }

// Either pointer may be null and is then passed over; if both are given, each image gets the same
// mirror, negative and rotation.
void PLContext::ApplyOutputGeometry(std::uint8_t* pixels8, std::uint16_t* pixels16, int width, int height)
{
    GeometryOn(*this, pixels8, width, height);
    GeometryOn(*this, pixels16, width, height);
}
// Nothing differs from the 8-bit entry, since the type of each buffer already picks the right row
// functions.
void PLContext::ApplyOutputGeometry16(std::uint8_t* pixels8, std::uint16_t* pixels16, int width, int height)
{
    ApplyOutputGeometry(pixels8, pixels16, width, height);
}

namespace {

// Methods whose phases are plain row functions.
template <typename Fn> class RowsBandDemosaic final : public PLBandDemosaic {
public:
    RowsBandDemosaic(int phases, Fn fn) : phases_(phases), fn_(std::move(fn)) {}
    int Phases() const override { return phases_; }
    // The row functions need only the phase and the rows; the two unnamed arguments have no use
    // here.
    void Run(int phase, int, int, int y0, int y1) override { fn_(phase, y0, y1); }

private:
    int phases_;
    Fn fn_;
};

// Lets the compiler deduce the type of the lambda, which has no name that could be written as a
// template argument.
template <typename Fn> std::unique_ptr<PLBandDemosaic> MakeRowsBandDemosaic(int phases, Fn fn)
{
    return std::make_unique<RowsBandDemosaic<Fn>>(phases, std::move(fn));
}

template <typename T>
std::unique_ptr<PLBandDemosaic> BandDemosaicImpl(PLContext* c, unsigned method, int order, int width, int height,
                                                 const T* mosaic, T* out, bool stream)
{
    // A hook makes the whole image in one call and cannot be split into rows. Null tells the
    // caller that there is no banded form for this frame.
    if (!c || !mosaic || !out || c->demosaicHook.fn) return nullptr;
    // Depth, samples per pixel and row order are copied now, and the lambdas below keep them by
    // value. The mosaic and output are kept as bare pointers and must stay valid until the last
    // row has run.
    const std::uint8_t spp = c->bytesPerPixel;
    const auto bits = static_cast<std::uint8_t>(c->sampleBits);
    const bool td = c->topDown != 0;
    constexpr bool wide = sizeof(T) == 2;
    switch (method) {
    case 1:
        return MakeRowsBandDemosaic(1, [=](int, int y0, int y1) {
            if constexpr (wide)
                PL_DemosaicVngRows16(order, width, height, mosaic, out, bits, spp, td, y0, y1);
            else
                PL_DemosaicVngRows(order, width, height, mosaic, out, bits, spp, td, y0, y1);
        });
    case 2:
        // Two phases over the rows, each told to the row function by number; the other
        // row-function methods here need one.
        return MakeRowsBandDemosaic(2, [=](int phase, int y0, int y1) {
            if constexpr (wide)
                PL_DemosaicDirectionalRows16(order, width, height, mosaic, out, bits, spp, td, phase, y0, y1);
            else
                PL_DemosaicDirectionalRows(order, width, height, mosaic, out, bits, spp, td, phase, y0, y1);
        });
    // This method supplies its own banded object and is given the context itself, unlike the
    // others, which take plain values.
    case 3:
        if constexpr (wide)
            return PL_HomogeneityBands16(*c, order, width, height, mosaic, out, spp, td);
        else
            return PL_HomogeneityBands(*c, order, width, height, mosaic, out, spp, td);
    // Unknown method numbers end here too, as in the unsplit dispatch, so both roads choose the
    // same method. `stream` has an effect only on this 8-bit bilinear case.
    default:
        return MakeRowsBandDemosaic(1, [=](int, int y0, int y1) {
            if constexpr (wide)
                PL_DemosaicBilinearRows16(order, width, height, mosaic, out, bits, spp, td, y0, y1);
            else
                (stream ? PL_DemosaicBilinearRowsStreamed : PL_DemosaicBilinearRows)(order, width, height, mosaic, out,
                                                                                     bits, spp, td, y0, y1);
        });
    }
}

} // namespace

std::unique_ptr<PLBandDemosaic> PL_BandDemosaic(PLContext* context, unsigned method, int order, int width, int height,
                                                const std::uint8_t* mosaic, std::uint8_t* out, bool stream)
{
    return BandDemosaicImpl(context, method, order, width, height, mosaic, out, stream);
}
std::unique_ptr<PLBandDemosaic> PL_BandDemosaic16(PLContext* context, unsigned method, int order, int width, int height,
                                                  const std::uint16_t* mosaic, std::uint16_t* out)
{
    // Wide samples have no streamed row function here, so the flag is fixed to false.
    return BandDemosaicImpl(context, method, order, width, height, mosaic, out, false);
}

void PL_Demosaic(PLContext* context, unsigned method, int order, int width, int height, const std::uint8_t* mosaic,
                 std::uint8_t* out)
{
    DemosaicDispatch(context, method, order, width, height, mosaic, out);
}
void PL_Demosaic16(PLContext* context, unsigned method, int order, int width, int height, const std::uint16_t* mosaic,
                   std::uint16_t* out)
{
    DemosaicDispatch(context, method, order, width, height, mosaic, out);
}
