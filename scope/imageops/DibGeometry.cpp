#include "imageops/DibGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imageops/DibSample.h"
#include "win/SimdCap.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using dibpx::GetIndex;
using dibpx::SetIndex;

namespace {

// A block for src's format at a new size: header and colour table copied, pixels
// zero (or filled with fill when fill >= 0), so that padding never holds stale bytes.
// Null when too large or no memory.
PackedDib GeoNewBlockLike(ConstPackedDib src, int w, int h, int fill = -1)
{
    BITMAPINFOHEADER hdr = *src;
    hdr.biWidth = w;
    hdr.biHeight = h;
    if (!DibHeaderValid(&hdr)) return nullptr;
    const std::size_t size = DibImageSize(&hdr);
    auto* dib = static_cast<PackedDib>(fill >= 0 ? std::malloc(size) : std::calloc(1, size));
    if (!dib) return nullptr;
    std::memcpy(dib, src, DibPixelOffset(src));
    dib->biWidth = w;
    dib->biHeight = h;
    if (fill >= 0) std::memset(DibPixels(dib), fill, size - DibPixelOffset(dib));
    return dib;
}

bool GeoTakesBits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Reads the three colour components of source pixels, through the colour table for
// palette images.
struct GeoSource {
    const BYTE* pixels;
    std::size_t stride;
    int w, h, bits;
    const RGBQUAD* table;
    int count;

    explicit GeoSource(ConstPackedDib d)
        : pixels(DibPixels(d)), stride(DibRowStride(d)), w(d->biWidth), h(d->biHeight), bits(d->biBitCount),
          table(DibColorTable(d)), count(DibColorCount(d))
    {
    }
    template <bool Is24> void Fetch(int x, int y, float v[3]) const
    {
        const BYTE* row = pixels + stride * static_cast<std::size_t>(y);
        if constexpr (Is24) {
            const BYTE* p = row + 3 * x;
            v[0] = p[0];
            v[1] = p[1];
            v[2] = p[2];
        } else {
            const RGBQUAD e = dibpx::Entry(table, count, GetIndex(row, x, bits));
            v[0] = e.rgbBlue;
            v[1] = e.rgbGreen;
            v[2] = e.rgbRed;
        }
    }
};

inline int GeoToByte(float v)
{
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<int>(v);
}

// Bilinear value at (sx, sy) whose truncated position is (ix, iy). The 2x2 corner is
// moved in at the right and top edges; the fraction is then taken from the moved corner
// (at most 1), so the last columns and rows sample the edge pixels and not their left
// or lower neighbours.
template <bool Is24> inline void GeoBilinear(const GeoSource& s, float sx, float sy, int ix, int iy, float out[3])
{
    int x0 = std::min(ix, s.w - 2);
    int y0 = std::min(iy, s.h - 2);
    float fx = sx - static_cast<float>(ix);
    float fy = sy - static_cast<float>(iy);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x0 != ix) fx = std::min(sx - static_cast<float>(x0), 1.0f);
    if (y0 != iy) fy = std::min(sy - static_cast<float>(y0), 1.0f);
    const int x1 = std::min(x0 + 1, s.w - 1);
    const int y1 = std::min(y0 + 1, s.h - 1);
    float p00[3], p10[3], p01[3], p11[3];
    s.Fetch<Is24>(x0, y0, p00);
    s.Fetch<Is24>(x1, y0, p10);
    s.Fetch<Is24>(x0, y1, p01);
    s.Fetch<Is24>(x1, y1, p11);
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < 3; ++c) out[c] = p00[c] * w00 + p10[c] * w10 + p01[c] * w01 + p11[c] * w11;
}

template <bool Is24> inline void GeoBicubic(const GeoSource& s, int ix, int iy, float fx, float fy, float out[3])
{
    const float wx[4] = {CubicWeight(fx + 1), CubicWeight(fx), CubicWeight(1 - fx), CubicWeight(2 - fx)};
    const float wy[4] = {CubicWeight(fy + 1), CubicWeight(fy), CubicWeight(1 - fy), CubicWeight(2 - fy)};
    out[0] = out[1] = out[2] = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const int yy = std::clamp(iy - 1 + j, 0, s.h - 1);
        float row[3] = {0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const int xx = std::clamp(ix - 1 + i, 0, s.w - 1);
            float v[3];
            s.Fetch<Is24>(xx, yy, v);
            for (int c = 0; c < 3; ++c) row[c] += wx[i] * v[c];
        }
        for (int c = 0; c < 3; ++c) out[c] += wy[j] * row[c];
    }
}

template <bool Is24> inline void GeoWrite(PackedDib dst, BYTE* row, int x, const float v[3], dibpx::NearestCache* cache)
{
    const int b = GeoToByte(v[0]), g = GeoToByte(v[1]), r = GeoToByte(v[2]);
    if constexpr (Is24) {
        BYTE* p = row + 3 * x;
        p[0] = static_cast<BYTE>(b);
        p[1] = static_cast<BYTE>(g);
        p[2] = static_cast<BYTE>(r);
    } else {
        SetIndex(row, x, dst->biBitCount,
                 cache->Find(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
    }
}

template <bool Is24>
inline void GeoSampleScaled(const GeoSource& s, PackedDib dst, BYTE* row, int x, float sx, float sy, bool bicubic,
                            dibpx::NearestCache* cache)
{
    const int ix = std::min(static_cast<int>(sx), s.w);
    const int iy = std::min(static_cast<int>(sy), s.h);
    float v[3];
    if (bicubic)
        GeoBicubic<Is24>(s, ix, iy, sx - static_cast<float>(ix), sy - static_cast<float>(iy), v);
    else
        GeoBilinear<Is24>(s, sx, sy, ix, iy, v);
    GeoWrite<Is24>(dst, row, x, v, cache);
}

struct GeoRotation {
    float c, s;
    int halfW2, halfH2; // W'/2, H'/2
    float halfW, halfH; // W/2, H/2 (integer halves)
};

template <bool Is24>
inline void GeoSampleRotated(const GeoSource& s, PackedDib dst, BYTE* row, int x, int y, const GeoRotation& r,
                             bool bicubic, dibpx::NearestCache* cache)
{
    const float dx = static_cast<float>(x - r.halfW2);
    const float dy = static_cast<float>(r.halfH2 - y);
    const float sx = dx * r.c + dy * r.s + r.halfW;
    const float sy = -(dy * r.c - dx * r.s) + r.halfH;
    const int ix = static_cast<int>(sx);
    const int iy = static_cast<int>(sy);
    if (ix < 0 || ix >= s.w || iy < 0 || iy >= s.h) return;
    float v[3];
    if (bicubic)
        GeoBicubic<Is24>(s, ix, iy, sx - static_cast<float>(ix), sy - static_cast<float>(iy), v);
    else
        GeoBilinear<Is24>(s, sx, sy, ix, iy, v);
    GeoWrite<Is24>(dst, row, x, v, cache);
}

GeoRotation GeoMakeRotation(ConstPackedDib src, ConstPackedDib dst, float c, float s)
{
    return GeoRotation{c,
                       s,
                       dst->biWidth / 2,
                       dst->biHeight / 2,
                       static_cast<float>(src->biWidth / 2),
                       static_cast<float>(src->biHeight / 2)};
}

#if defined(__x86_64__)
// A destination row crosses the source's rows at the angle (at 30 degrees a new row every
// second pixel), each in a large source on pages of its own, so a sample's corners are seldom
// in cache when they are read. The vector samples ask ahead for the corners of the samples
// this many pixels further along (a 20 MP image turned by 30 degrees took 0.6 of the time).
constexpr int kGeoRotateAhead = 48;

// How far the corners move in the block over kGeoRotateAhead pixels of a destination row: a
// pixel is s source rows and c source columns on. Rounded: only a hint is made with it. Zero
// where the corners' offsets fall along the row: there the rotation ran as fast without hints
// (measured at 200, 210, 301.5 and 330 degrees) and the hints slowed it by up to 39 %.
std::intptr_t GeoRotateAheadBytes(const GeoSource& gs, const GeoRotation& r)
{
    const double step = static_cast<double>(r.s) * static_cast<double>(gs.stride) + 3.0 * r.c;
    return step > 0 ? static_cast<std::intptr_t>(std::lrint(kGeoRotateAhead * step)) : 0;
}

// Hints the cache at both rows' corners of n samples, ahead bytes on from their byte offsets
// at; a hint reads nothing and never faults, so it may point outside the block.
inline void GeoPrefetchCorners(const BYTE* base, const int* at, int n, std::intptr_t ahead, int down)
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(ahead);
    for (int k = 0; k < n; ++k) {
        _mm_prefetch(reinterpret_cast<const char*>(p + static_cast<std::uintptr_t>(at[k])), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + static_cast<std::uintptr_t>(at[k] + down)), _MM_HINT_T0);
    }
}

// Eight bilinear samples of a 24-bit rotation at once, with the plain sample's arithmetic
// operation for operation in single precision (the module builds without contracted
// multiply-adds, so both round alike): the four corners are gathered as dwords from the byte
// before each pixel, which stays inside the block at the first pixel and never passes the
// last. Groups of eight with some pixels outside the source go to the plain sample, which
// leaves those pixels as the fill. Returns the first column left to the plain loop.
// One channel of eight bilinear samples from the gathered corners (the channel's byte at
// 8 * (Channel + 1): the gather starts a byte early), clamped and truncated as GeoToByte does.
template <int Channel>
__attribute__((target("avx2"))) inline __m256i GeoBlendChannel(__m256i p00, __m256i p10, __m256i p01, __m256i p11,
                                                               __m256 w00, __m256 w10, __m256 w01, __m256 w11)
{
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256 c00 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p00, 8 * (Channel + 1)), byteMask));
    const __m256 c10 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p10, 8 * (Channel + 1)), byteMask));
    const __m256 c01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p01, 8 * (Channel + 1)), byteMask));
    const __m256 c11 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p11, 8 * (Channel + 1)), byteMask));
    const __m256 v = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c00, w00), _mm256_mul_ps(c10, w10)), _mm256_mul_ps(c01, w01)),
        _mm256_mul_ps(c11, w11));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

__attribute__((target("avx2"))) int GeoRotateRowBilinearAvx2(const GeoSource& gs, BYTE* row, int y,
                                                             const GeoRotation& r, PackedDib dst)
{
    const int w = dst->biWidth;
    const __m256 c = _mm256_set1_ps(r.c), s = _mm256_set1_ps(r.s);
    const __m256 halfW = _mm256_set1_ps(r.halfW), halfH = _mm256_set1_ps(r.halfH);
    const __m256 dy = _mm256_set1_ps(static_cast<float>(r.halfH2 - y));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minus = _mm256_set1_ps(-0.0f);
    const __m256i lastX = _mm256_set1_epi32(gs.w - 1), lastY = _mm256_set1_epi32(gs.h - 1);
    const __m256i lastX0 = _mm256_set1_epi32(gs.w - 2), lastY0 = _mm256_set1_epi32(gs.h - 2);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(gs.stride));
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto* base = reinterpret_cast<const int*>(gs.pixels - 1);
    const __m256i down = _mm256_set1_epi32(static_cast<int>(gs.stride));
    const std::intptr_t ahead = GeoRotateAheadBytes(gs, r);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 dx = _mm256_cvtepi32_ps(
            _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(x), lanes), _mm256_set1_epi32(r.halfW2)));
        const __m256 sx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, c), _mm256_mul_ps(dy, s)), halfW);
        const __m256 sy =
            _mm256_add_ps(_mm256_xor_ps(_mm256_sub_ps(_mm256_mul_ps(dy, c), _mm256_mul_ps(dx, s)), minus), halfH);
        const __m256i ix = _mm256_cvttps_epi32(sx), iy = _mm256_cvttps_epi32(sy);
        // Inside: 0 <= ix < w and 0 <= iy < h, as unsigned comparisons (a value too large to
        // convert comes back negative, so outside).
        const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(ix, lastX), ix),
                                                _mm256_cmpeq_epi32(_mm256_min_epu32(iy, lastY), iy));
        const int out = _mm256_movemask_ps(_mm256_castsi256_ps(inside)) ^ 0xFF;
        if (out == 0xFF) continue;
        if (out != 0) {
            for (int k = 0; k < 8; ++k) GeoSampleRotated<true>(gs, dst, row, x + k, y, r, false, nullptr);
            continue;
        }
        const __m256i x0 = _mm256_min_epi32(ix, lastX0), y0 = _mm256_min_epi32(iy, lastY0);
        const __m256 fx0 = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(ix));
        const __m256 fy0 = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(iy));
        const __m256 movedX = _mm256_castsi256_ps(_mm256_cmpeq_epi32(x0, ix));
        const __m256 movedY = _mm256_castsi256_ps(_mm256_cmpeq_epi32(y0, iy));
        const __m256 fx = _mm256_blendv_ps(_mm256_min_ps(_mm256_sub_ps(sx, _mm256_cvtepi32_ps(x0)), one), fx0, movedX);
        const __m256 fy = _mm256_blendv_ps(_mm256_min_ps(_mm256_sub_ps(sy, _mm256_cvtepi32_ps(y0)), one), fy0, movedY);
        const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
        const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy);
        const __m256 w01 = _mm256_mul_ps(gx, fy), w11 = _mm256_mul_ps(fx, fy);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y0, stride), _mm256_mullo_epi32(x0, three));
        if (ahead != 0) {
            alignas(32) int offsets[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
            GeoPrefetchCorners(gs.pixels - 1, offsets, 8, ahead, static_cast<int>(gs.stride));
        }
        const __m256i p00 = _mm256_i32gather_epi32(base, at, 1);
        const __m256i p10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, three), 1);
        const __m256i p01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, down), 1);
        const __m256i p11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(_mm256_add_epi32(at, down), three), 1);
        const __m256i bytes = _mm256_or_si256(
            _mm256_or_si256(GeoBlendChannel<0>(p00, p10, p01, p11, w00, w10, w01, w11),
                            _mm256_slli_epi32(GeoBlendChannel<1>(p00, p10, p01, p11, w00, w10, w01, w11), 8)),
            _mm256_slli_epi32(GeoBlendChannel<2>(p00, p10, p01, p11, w00, w10, w01, w11), 16));
        // Eight 3-byte pixels from the dwords' low bytes: 12 bytes a lane, then 24 in a row.
        const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                              8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i packed = _mm256_shuffle_epi8(bytes, pack);
        BYTE* d = row + 3 * x;
        alignas(32) BYTE tmp[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), packed);
        std::memcpy(d, tmp, 12);
        std::memcpy(d + 12, tmp + 16, 12);
    }
    return x;
}

// The AVX2 samples four at a time with SSE4.1 (and SSSE3's byte shuffle), the same operations
// in the same order. Without a gather, each sample's two corners in a row come from one 8-byte
// load from the byte before its left pixel; that load reads one byte past the right pixel,
// which lies outside the block only in the source's last row when its rows have no padding:
// there the corners' dwords are loaded one by one.
template <int Channel>
__attribute__((target("sse4.1"))) inline __m128i GeoBlendChannel4(__m128i p00, __m128i p10, __m128i p01, __m128i p11,
                                                                  __m128 w00, __m128 w10, __m128 w01, __m128 w11)
{
    // The channel's byte of each dword (after the byte before the pixel), widened.
    const __m128i take = _mm_setr_epi8(Channel + 1, -1, -1, -1, Channel + 5, -1, -1, -1, Channel + 9, -1, -1, -1,
                                       Channel + 13, -1, -1, -1);
    const __m128 c00 = _mm_cvtepi32_ps(_mm_shuffle_epi8(p00, take));
    const __m128 c10 = _mm_cvtepi32_ps(_mm_shuffle_epi8(p10, take));
    const __m128 c01 = _mm_cvtepi32_ps(_mm_shuffle_epi8(p01, take));
    const __m128 c11 = _mm_cvtepi32_ps(_mm_shuffle_epi8(p11, take));
    const __m128 v = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(c00, w00), _mm_mul_ps(c10, w10)), _mm_mul_ps(c01, w01)), _mm_mul_ps(c11, w11));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

// Four dwords of the block, each from its byte offset.
__attribute__((target("sse4.1"))) inline __m128i GeoLoadFour(const BYTE* base, const int* at, int add)
{
    std::int32_t v[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&v[k], base + at[k] + add, 4);
    return _mm_setr_epi32(v[0], v[1], v[2], v[3]);
}

// The left and right corners of four samples in one row: dwords from the byte before each.
__attribute__((target("sse4.1"))) inline void GeoLoadPairs(const BYTE* base, const int* at, int add, __m128i& left,
                                                           __m128i& right)
{
    const auto eight = [&](int k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[k] + add)); };
    const __m128i a = _mm_unpacklo_epi64(eight(0), eight(1)), b = _mm_unpacklo_epi64(eight(2), eight(3));
    const auto low = [](__m128i x, __m128i y) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    left = low(a, b);
    right = low(_mm_srli_epi64(a, 24), _mm_srli_epi64(b, 24));
}

__attribute__((target("sse4.1"))) int GeoRotateRowBilinearSse4(const GeoSource& gs, BYTE* row, int y,
                                                               const GeoRotation& r, PackedDib dst)
{
    const int w = dst->biWidth;
    const __m128 c = _mm_set1_ps(r.c), s = _mm_set1_ps(r.s);
    const __m128 halfW = _mm_set1_ps(r.halfW), halfH = _mm_set1_ps(r.halfH);
    const __m128 dy = _mm_set1_ps(static_cast<float>(r.halfH2 - y));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus = _mm_set1_ps(-0.0f);
    const __m128i lastX = _mm_set1_epi32(gs.w - 1), lastY = _mm_set1_epi32(gs.h - 1);
    const __m128i lastX0 = _mm_set1_epi32(gs.w - 2), lastY0 = _mm_set1_epi32(gs.h - 2);
    const __m128i stride = _mm_set1_epi32(static_cast<int>(gs.stride));
    const __m128i three = _mm_set1_epi32(3);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const BYTE* base = gs.pixels - 1;
    const int down = static_cast<int>(gs.stride);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const bool tight = gs.stride == 3 * static_cast<std::size_t>(gs.w);
    const std::intptr_t ahead = GeoRotateAheadBytes(gs, r);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128 dx =
            _mm_cvtepi32_ps(_mm_sub_epi32(_mm_add_epi32(_mm_set1_epi32(x), lanes), _mm_set1_epi32(r.halfW2)));
        const __m128 sx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, c), _mm_mul_ps(dy, s)), halfW);
        const __m128 sy = _mm_add_ps(_mm_xor_ps(_mm_sub_ps(_mm_mul_ps(dy, c), _mm_mul_ps(dx, s)), minus), halfH);
        const __m128i ix = _mm_cvttps_epi32(sx), iy = _mm_cvttps_epi32(sy);
        const __m128i inside =
            _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(ix, lastX), ix), _mm_cmpeq_epi32(_mm_min_epu32(iy, lastY), iy));
        const int out = _mm_movemask_ps(_mm_castsi128_ps(inside)) ^ 0xF;
        if (out == 0xF) continue;
        if (out != 0) {
            for (int k = 0; k < 4; ++k) GeoSampleRotated<true>(gs, dst, row, x + k, y, r, false, nullptr);
            continue;
        }
        const __m128i x0 = _mm_min_epi32(ix, lastX0), y0 = _mm_min_epi32(iy, lastY0);
        const __m128 fx0 = _mm_sub_ps(sx, _mm_cvtepi32_ps(ix));
        const __m128 fy0 = _mm_sub_ps(sy, _mm_cvtepi32_ps(iy));
        const __m128 movedX = _mm_castsi128_ps(_mm_cmpeq_epi32(x0, ix));
        const __m128 movedY = _mm_castsi128_ps(_mm_cmpeq_epi32(y0, iy));
        const __m128 fx = _mm_blendv_ps(_mm_min_ps(_mm_sub_ps(sx, _mm_cvtepi32_ps(x0)), one), fx0, movedX);
        const __m128 fy = _mm_blendv_ps(_mm_min_ps(_mm_sub_ps(sy, _mm_cvtepi32_ps(y0)), one), fy0, movedY);
        const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
        const __m128 w00 = _mm_mul_ps(gx, gy), w10 = _mm_mul_ps(fx, gy);
        const __m128 w01 = _mm_mul_ps(gx, fy), w11 = _mm_mul_ps(fx, fy);
        alignas(16) int at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at),
                        _mm_add_epi32(_mm_mullo_epi32(y0, stride), _mm_mullo_epi32(x0, three)));
        if (ahead != 0) GeoPrefetchCorners(base, at, 4, ahead, down);
        __m128i p00, p10, p01, p11;
        GeoLoadPairs(base, at, 0, p00, p10);
        if (tight && _mm_movemask_epi8(_mm_cmpeq_epi32(y0, lastY0)) != 0) {
            p01 = GeoLoadFour(base, at, down);
            p11 = GeoLoadFour(base, at, down + 3);
        } else {
            GeoLoadPairs(base, at, down, p01, p11);
        }
        const __m128i bytes =
            _mm_or_si128(_mm_or_si128(GeoBlendChannel4<0>(p00, p10, p01, p11, w00, w10, w01, w11),
                                      _mm_slli_epi32(GeoBlendChannel4<1>(p00, p10, p01, p11, w00, w10, w01, w11), 8)),
                         _mm_slli_epi32(GeoBlendChannel4<2>(p00, p10, p01, p11, w00, w10, w01, w11), 16));
        alignas(16) BYTE tmp[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp), _mm_shuffle_epi8(bytes, pack));
        std::memcpy(row + 3 * x, tmp, 12);
    }
    return x;
}
#endif

// Which vector samples a 24-bit bilinear rotation's rows take, by what the processor has and
// the cap allows: the source's byte offsets must fit 32-bit indices and the source be at least
// two pixels each way (the plain sample moves its corner in otherwise).
enum class GeoRotateVector { None, Sse4, Avx2 };

GeoRotateVector GeoRotateVectorPath(const GeoSource& gs)
{
#if defined(__x86_64__)
    if (gs.w < 2 || gs.h < 2 || gs.stride * static_cast<std::size_t>(gs.h) >= (std::size_t(1) << 31) - 64)
        return GeoRotateVector::None;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (win::PellimoSimd().Takes(win::SimdPath::Avx2, avx2)) return GeoRotateVector::Avx2;
    static const bool sse4 = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    if (win::PellimoSimd().Takes(win::SimdPath::Sse4, sse4)) return GeoRotateVector::Sse4;
#else
    (void)gs;
#endif
    return GeoRotateVector::None;
}

template <bool Is24>
void GeoRotateAll(ConstPackedDib src, PackedDib dst, float c, float s, bool bicubic, dibpx::NearestCache* cache)
{
    const GeoSource gs(src);
    const GeoRotation rot = GeoMakeRotation(src, dst, c, s);
    const GeoRotateVector vector = Is24 && !bicubic ? GeoRotateVectorPath(gs) : GeoRotateVector::None;
    for (int y = 0; y < dst->biHeight; ++y) {
        BYTE* row = DibStoredRow(dst, y);
        int x = 0;
#if defined(__x86_64__)
        if (vector == GeoRotateVector::Avx2)
            x = GeoRotateRowBilinearAvx2(gs, row, y, rot, dst);
        else if (vector == GeoRotateVector::Sse4)
            x = GeoRotateRowBilinearSse4(gs, row, y, rot, dst);
#endif
        for (; x < dst->biWidth; ++x) GeoSampleRotated<Is24>(gs, dst, row, x, y, rot, bicubic, cache);
    }
}

// Moves the pixels of a quarter or half turn; map gives the source of destination (x, y).
template <typename Map> void GeoTurn(ConstPackedDib src, PackedDib dst, Map map)
{
    const int bits = src->biBitCount;
    const int w = dst->biWidth, h = dst->biHeight;
    if (bits == 24 || bits == 8) {
        const int bpp = bits / 8;
        // Tiles keep the column-wise reads of the source in cache.
        constexpr int tile = 64;
        for (int ty = 0; ty < h; ty += tile)
            for (int tx = 0; tx < w; tx += tile)
                for (int y = ty; y < std::min(ty + tile, h); ++y) {
                    BYTE* drow = DibStoredRow(dst, y);
                    for (int x = tx; x < std::min(tx + tile, w); ++x) {
                        const auto [sx, sy] = map(x, y);
                        const BYTE* sp = DibStoredRow(src, sy) + bpp * sx;
                        BYTE* dp = drow + bpp * x;
                        if (bpp == 3) {
                            dp[0] = sp[0];
                            dp[1] = sp[1];
                            dp[2] = sp[2];
                        } else {
                            dp[0] = sp[0];
                        }
                    }
                }
        return;
    }
    for (int y = 0; y < h; ++y) {
        BYTE* drow = DibStoredRow(dst, y);
        std::memset(drow, 0, DibRowStride(dst));
        for (int x = 0; x < w; ++x) {
            const auto [sx, sy] = map(x, y);
            SetIndex(drow, x, bits, GetIndex(DibStoredRow(src, sy), sx, bits));
        }
    }
}

struct GeoPoint {
    int x, y;
};

int GeoQuarterTurn(PackedDibSlot slot, int quarter)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    ConstPackedDib src = *slot;
    if (!GeoTakesBits(src->biBitCount)) return 0;
    const int w = src->biWidth, h = src->biHeight;
    PackedDib dst = quarter == 2 ? GeoNewBlockLike(src, w, h) : GeoNewBlockLike(src, h, w);
    if (!dst) return 0;
    if (quarter == 1)
        GeoTurn(src, dst, [w](int x, int y) { return GeoPoint{w - 1 - y, x}; });
    else if (quarter == 2)
        GeoTurn(src, dst, [w, h](int x, int y) { return GeoPoint{w - 1 - x, h - 1 - y}; });
    else
        GeoTurn(src, dst, [h](int x, int y) { return GeoPoint{y, h - 1 - x}; });
    DibReplace(slot, dst);
    return 1;
}

// Copies picture rectangle (x, y, w, h) of src into a new block.
PackedDib GeoCopyRect(ConstPackedDib src, int x, int y, int w, int h)
{
    if (!DibHeaderValid(src) || !GeoTakesBits(src->biBitCount)) return nullptr;
    if (w < 1 || h < 1 || x < 0 || y < 0 || x > src->biWidth - w || y > src->biHeight - h) return nullptr;
    PackedDib dst = GeoNewBlockLike(src, w, h);
    if (!dst) return nullptr;
    const int bits = src->biBitCount;
    const int firstRow = src->biHeight - y - h;
    for (int k = 0; k < h; ++k) {
        const BYTE* srow = DibStoredRow(src, firstRow + k);
        BYTE* drow = DibStoredRow(dst, k);
        if (bits >= 8) {
            std::memcpy(drow, srow + static_cast<std::size_t>(x) * (bits / 8),
                        static_cast<std::size_t>(w) * (bits / 8));
        } else {
            std::memset(drow, 0, DibRowStride(dst));
            for (int i = 0; i < w; ++i) SetIndex(drow, i, bits, GetIndex(srow, x + i, bits));
        }
    }
    return dst;
}

} // namespace

float CubicWeight(float t)
{
    const float u = std::fabs(t);
    if (u < 1.0f) return 1.0f - 2.0f * u * u + u * u * u;
    if (u < 2.0f) return 4.0f - 8.0f * u + 5.0f * u * u - u * u * u;
    return 0.0f;
}

void DibSampleScaled(ConstPackedDib src, PackedDib dst, int x, int y, float sx, float sy, int method,
                     dibpx::NearestCache* cache)
{
    const GeoSource gs(src);
    BYTE* row = DibStoredRow(dst, y);
    if (src->biBitCount == 24)
        GeoSampleScaled<true>(gs, dst, row, x, sx, sy, method == 2, cache);
    else
        GeoSampleScaled<false>(gs, dst, row, x, sx, sy, method == 2, cache);
}

void DibSampleRotated(ConstPackedDib src, PackedDib dst, int x, int y, float c, float s, int quality,
                      dibpx::NearestCache* cache)
{
    const GeoSource gs(src);
    const GeoRotation rot = GeoMakeRotation(src, dst, c, s);
    BYTE* row = DibStoredRow(dst, y);
    if (src->biBitCount == 24)
        GeoSampleRotated<true>(gs, dst, row, x, y, rot, quality != 0, cache);
    else
        GeoSampleRotated<false>(gs, dst, row, x, y, rot, quality != 0, cache);
}

void DibResampleInto(ConstPackedDib src, PackedDib dst, int method)
{
    const GeoSource gs(src);
    const float kx = static_cast<float>(src->biWidth) / static_cast<float>(dst->biWidth);
    const float ky = static_cast<float>(src->biHeight) / static_cast<float>(dst->biHeight);
    const bool bicubic = method == 2;
    if (src->biBitCount == 24) {
        for (int y = 0; y < dst->biHeight; ++y) {
            BYTE* row = DibStoredRow(dst, y);
            for (int x = 0; x < dst->biWidth; ++x)
                GeoSampleScaled<true>(gs, dst, row, x, static_cast<float>(x) * kx, static_cast<float>(y) * ky, bicubic,
                                      nullptr);
        }
        return;
    }
    auto cache = std::make_unique<dibpx::NearestCache>(DibColorTable(src), dibpx::LogicalPaletteCount(src));
    for (int y = 0; y < dst->biHeight; ++y) {
        BYTE* row = DibStoredRow(dst, y);
        for (int x = 0; x < dst->biWidth; ++x)
            GeoSampleScaled<false>(gs, dst, row, x, static_cast<float>(x) * kx, static_cast<float>(y) * ky, bicubic,
                                   cache.get());
    }
}

namespace {

#if defined(__x86_64__)
// Pixels of P bytes reversed 16 bytes at a time: pixels [x - N, x) of `in`, loaded from
// `Skip` bytes before the first so no load reads past the row's last pixel, land reversed on
// pixels [w - x, w - x + N) of `out` (a store's bytes past them are written again by the next
// store or the plain loop). Returns how many pixels at the row's start are left to that loop.
template <int P, int N, int Skip> __attribute__((target("ssse3"))) int ReverseRowSsse3(const BYTE* in, BYTE* out, int w)
{
    alignas(16) signed char order[16];
    for (int j = 0; j < 16; ++j)
        order[j] = static_cast<signed char>(j < N * P ? Skip + (N - 1 - j / P) * P + j % P : 0);
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
    // A spare byte in a store needs a plain pixel after the last store; a load from before
    // the first pixel needs one before it.
    const int least = (N * P < 16 || Skip) ? 1 : 0;
    int x = w;
    for (; x - N >= least; x -= N) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<std::ptrdiff_t>(x - N) * P - Skip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(w - x) * P),
                         _mm_shuffle_epi8(v, shuffle));
    }
    return x;
}
#endif

// The row reversed into `out`, the vector loop first where this processor has it.
int ReverseRowStart(const BYTE* in, BYTE* out, int w, int bpp)
{
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (win::PellimoSimd().Takes(win::SimdPath::Sse4, ssse3)) {
        if (bpp == 3) return ReverseRowSsse3<3, 5, 1>(in, out, w);
        if (bpp == 4) return ReverseRowSsse3<4, 4, 0>(in, out, w);
        if (bpp == 1) return ReverseRowSsse3<1, 16, 0>(in, out, w);
    }
#else
    (void)in, (void)out, (void)bpp;
#endif
    return w;
}

} // namespace

int DibFlipHorizontal(PackedDib dib)
{
    if (!DibHeaderValid(dib)) return 0;
    const int bits = dib->biBitCount;
    const int w = dib->biWidth;
    const std::size_t stride = DibRowStride(dib);
    std::vector<BYTE> buffer;
    try {
        buffer.resize(stride);
    } catch (...) {
        return 0;
    }
    BYTE* tmp = buffer.data();
    const int bpp = DibIsDeep(bits) ? 6 : bits / 8;
    for (int y = 0; y < dib->biHeight; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        if (bits >= 8) {
            const int plain = ReverseRowStart(row, tmp, w, bpp);
            for (int x = 0; x < plain; ++x)
                std::memcpy(tmp + static_cast<std::size_t>(w - 1 - x) * bpp, row + static_cast<std::size_t>(x) * bpp,
                            bpp);
            std::memcpy(row, tmp, static_cast<std::size_t>(w) * bpp);
        } else {
            std::memcpy(tmp, row, stride);
            for (int x = 0; x < w; ++x) SetIndex(row, w - 1 - x, bits, GetIndex(tmp, x, bits));
        }
    }
    return 1;
}

int DibFlipVertical(PackedDib dib)
{
    if (!DibHeaderValid(dib)) return 0;
    const std::size_t stride = DibRowStride(dib);
    std::vector<BYTE> buffer;
    try {
        buffer.resize(stride);
    } catch (...) {
        return 0;
    }
    for (int y = 0, z = dib->biHeight - 1; y < z; ++y, --z) {
        BYTE* a = DibStoredRow(dib, y);
        BYTE* b = DibStoredRow(dib, z);
        std::memcpy(buffer.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, buffer.data(), stride);
    }
    return 1;
}

int DibRotate90(PackedDibSlot slot) { return GeoQuarterTurn(slot, 1); }
int DibRotate180(PackedDibSlot slot) { return GeoQuarterTurn(slot, 2); }
int DibRotate270(PackedDibSlot slot) { return GeoQuarterTurn(slot, 3); }

int DibRotate(PackedDibSlot slot, int quality, float angle)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    if (!std::isfinite(angle)) return 0;
    const float turns = std::trunc(angle / 360.0f);
    const float a = angle - 360.0f * turns;
    if (std::fabs(a) < 0.01f) return 0;
    if (std::fabs(a - 90.0f) < 0.01f) return DibRotate90(slot);
    if (std::fabs(a - 180.0f) < 0.01f) return DibRotate180(slot);
    if (std::fabs(a - 270.0f) < 0.01f) return DibRotate270(slot);
    ConstPackedDib src = *slot;
    if (!GeoTakesBits(src->biBitCount)) return 0;
    const double theta = static_cast<double>(a / 180.0f) * 3.141592653589793;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));
    const float W = static_cast<float>(src->biWidth), H = static_cast<float>(src->biHeight);
    const float nw = std::max(std::fabs(W * c - H * s), std::fabs(W * c + H * s)) + 0.5f;
    const float nh = std::max(std::fabs(H * c - W * s), std::fabs(W * s + H * c)) + 0.5f;
    if (!(nw >= 1.0f && nh >= 1.0f && nw < 2147483647.0f && nh < 2147483647.0f)) return 0;
    PackedDib dst = GeoNewBlockLike(src, static_cast<int>(nw), static_cast<int>(nh), 0xFF);
    if (!dst) return 0;
    if (src->biBitCount == 24) {
        GeoRotateAll<true>(src, dst, c, s, quality != 0, nullptr);
    } else {
        auto cache = std::make_unique<dibpx::NearestCache>(DibColorTable(src), dibpx::LogicalPaletteCount(src));
        GeoRotateAll<false>(src, dst, c, s, quality != 0, cache.get());
    }
    DibReplace(slot, dst);
    return 1;
}

int DibCrop(PackedDibSlot slot, RECT rect)
{
    if (!slot || !DibHeaderValid(*slot)) return 0;
    const long long w = static_cast<long long>(rect.right) - rect.left + 1;
    const long long h = static_cast<long long>(rect.bottom) - rect.top + 1;
    if (w < 1 || h < 1 || w > (*slot)->biWidth || h > (*slot)->biHeight) return 0;
    PackedDib dst = GeoCopyRect(*slot, rect.left, rect.top, static_cast<int>(w), static_cast<int>(h));
    if (!dst) return 0;
    DibReplace(slot, dst);
    return 1;
}

PackedDib DibCopyRect(ConstPackedDib dib, int x, int y, int w, int h)
{
    PackedDib dst = GeoCopyRect(dib, x, y, w, h);
    if (dst) dst->biSizeImage = 0;
    return dst;
}
