#include "pipeline/Demosaic.h"

#include "pipeline/CappedPaths.h"
#include "win/SimdCap.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__)
// Some 512-bit intrinsics start a value from an undefined register; this compiler then warns
// inside its own header about every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

const int BayerClassTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

namespace {

template <typename T> struct DemosaicFrame {
    const T* mosaic;
    T* out;
    int width;
    int height;
    int stride; // in samples
    int spp;
    bool topDown;
    int maxValue;

    const T* Row(int y) const { return mosaic + static_cast<std::int64_t>(y) * width; }
    T* OutPixel(int x, int y) const
    {
        const int row = topDown ? y : height - 1 - y;
        return out + static_cast<std::int64_t>(row) * stride + static_cast<std::int64_t>(x) * spp;
    }
};

template <typename T>
DemosaicFrame<T> MakeDemosaicFrame(const T* mosaic, T* out, int width, int height, unsigned bits, int spp, bool topDown)
{
    const int stride = sizeof(T) == 1 ? DemosaicStride8(width, spp) : DemosaicStride16(width, spp);
    const int maxValue = sizeof(T) == 1 ? (255 >> (8 - (bits > 8 ? 8 : bits)))
                                        : (65535 >> (16 - (bits > 16 ? 16 : (bits < 1 ? 1 : bits))));
    return {mosaic, out, width, height, stride, spp, topDown, maxValue};
}

// A ring pixel from the neighbours inside the frame. In a Bayer mosaic the class of a
// neighbour follows from where it sits: at a green site the row neighbours hold one colour
// (h) and the column neighbours the other (v), the diagonals green; at a colour site row and
// column neighbours are green and the diagonals the other colour. So each missing sample is
// one sum over a fixed set of neighbours divided by how many of them are inside. The sums are
// whole and not negative and the counts 1 to 4, so integer division truncates as the division
// in double does (a third is never within rounding of a whole number). (The pixel-by-pixel
// class test per neighbour cost a seventh of a bilinear frame for the ring's 0.2 % of pixels.)
template <typename T> void RingPixel(const DemosaicFrame<T>& f, int order, int x, int y)
{
    const T* row = f.Row(y);
    const T* up = y > 0 ? f.Row(y - 1) : nullptr;
    const T* down = y + 1 < f.height ? f.Row(y + 1) : nullptr;
    const bool left = x > 0, right = x + 1 < f.width;
    const unsigned sideSum = (left ? row[x - 1] : 0u) + (right ? row[x + 1] : 0u);
    const unsigned sides = (left ? 1u : 0u) + (right ? 1u : 0u);
    const unsigned upDownSum = (up ? up[x] : 0u) + (down ? down[x] : 0u);
    const unsigned upDowns = (up ? 1u : 0u) + (down ? 1u : 0u);
    unsigned cornerSum = 0, corners = 0;
    for (const T* r : {up, down}) {
        if (!r) continue;
        if (left) cornerSum += r[x - 1], ++corners;
        if (right) cornerSum += r[x + 1], ++corners;
    }
    const auto level = [&](unsigned sum, unsigned count) {
        const unsigned v = sum / count;
        return static_cast<T>(v > static_cast<unsigned>(f.maxValue) ? static_cast<unsigned>(f.maxValue) : v);
    };
    const int c = BayerClassAt(order, x, y);
    T* o = f.OutPixel(x, y);
    o[c] = row[x];
    if (c == 1) {
        // Green: the row neighbours' colour is the class of (x + 1, y), the column
        // neighbours' the other one.
        const int h = BayerClassAt(order, x + 1, y);
        o[h] = level(sideSum, sides);
        o[2 - h] = level(upDownSum, upDowns);
    } else {
        o[1] = level(sideSum + upDownSum, sides + upDowns);
        o[2 - c] = level(cornerSum, corners);
    }
}

// The ring pixels of raw row y: all of it in the top and bottom rows of the ring, else the
// first and last `ring` pixels.
template <typename T> void RingRow(const DemosaicFrame<T>& f, int order, int ring, int y)
{
    if (y < ring || y >= f.height - ring) {
        for (int x = 0; x < f.width; ++x) RingPixel(f, order, x, y);
    } else {
        for (int x = 0; x < ring; ++x) RingPixel(f, order, x, y);
        for (int x = f.width - ring; x < f.width; ++x) RingPixel(f, order, x, y);
    }
}

// The ring on raw rows [y0, y1).
template <typename T> void RingFill(const DemosaicFrame<T>& f, int order, int ring, int y0, int y1)
{
    for (int y = std::max(y0, 0); y < std::min(y1, f.height); ++y) RingRow(f, order, ring, y);
}

template <typename T>
int DemosaicBorderImpl(int order, const T* mosaic, T* out, int width, int height, int ring, unsigned bits, int spp,
                       bool topDown, int y0, int y1)
{
    if (!mosaic || !out || width < 2 * ring || height < 2 * ring) return 0;
    RingFill(MakeDemosaicFrame(mosaic, out, width, height, bits, spp, topDown), order, ring, y0, y1);
    return 0;
}

// Bilinear: the interior walks each row two pixels at a time with the site kinds and
// sample slots fixed at compile time, so there is no per-pixel class branch and the
// compiler can keep the row loop tight.
template <typename T, int HC> inline void BilinearGreen(const T* up, const T* row, const T* down, int x, T* o)
{
    o[1] = static_cast<T>((static_cast<unsigned>(up[x - 1]) + row[x]) >> 1);
    o[HC] = static_cast<T>((static_cast<unsigned>(row[x - 1]) + row[x + 1]) >> 1);
    o[2 - HC] = static_cast<T>((static_cast<unsigned>(up[x]) + down[x]) >> 1);
}

template <typename T, int OWN> inline void BilinearColour(const T* up, const T* row, const T* down, int x, T* o)
{
    o[OWN] = row[x];
    o[1] = static_cast<T>((static_cast<unsigned>(up[x]) + down[x] + row[x - 1] + row[x + 1]) >> 2);
    o[2 - OWN] = static_cast<T>((static_cast<unsigned>(up[x - 1]) + up[x + 1] + down[x - 1] + down[x + 1]) >> 2);
}

// One interior row whose even columns are green (GreenFirst) or colour. OWN is the class
// of the row's colour sites; a green site's horizontal colour is then OWN too.
template <typename T, bool GreenFirst, int OWN, int SPP>
void BilinearRow(const T* up, const T* row, const T* down, T* o, int width, int x)
{
    for (; x + 1 < width - 2; x += 2, o += 2 * SPP) {
        if constexpr (GreenFirst) {
            BilinearGreen<T, OWN>(up, row, down, x, o);
            BilinearColour<T, OWN>(up, row, down, x + 1, o + SPP);
        } else {
            BilinearColour<T, OWN>(up, row, down, x, o);
            BilinearGreen<T, OWN>(up, row, down, x + 1, o + SPP);
        }
    }
    if (x < width - 2) {
        if constexpr (GreenFirst)
            BilinearGreen<T, OWN>(up, row, down, x, o);
        else
            BilinearColour<T, OWN>(up, row, down, x, o);
    }
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Sixteen interior pixels a step on AVX2 (four-sample 8-bit rows and 16-bit rows; three-sample
// 8-bit rows take the byte-lane kernels below): the neighbour sums of every site kind are formed
// for all sixteen lanes, the even and odd columns pick theirs, and the three planes are
// interleaved into blue, green, red. Rounding is that of the scalar rows (sums shifted
// down), so both give the same bytes.
struct Interleave3Masks {
    alignas(16) std::int8_t m[3][3][16]; // output block, source plane (0 blue, 1 green, 2 red), byte
};
constexpr Interleave3Masks MakeInterleave3Masks(int sampleBytes)
{
    Interleave3Masks r{};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j, sample = byte / sampleBytes, pixel = sample / 3;
                const int from = pixel * sampleBytes + byte % sampleBytes;
                r.m[k][c][j] = sample % 3 == c ? static_cast<std::int8_t>(from) : static_cast<std::int8_t>(-128);
            }
    return r;
}
constexpr Interleave3Masks kInterleave8 = MakeInterleave3Masks(1);
constexpr Interleave3Masks kInterleave16 = MakeInterleave3Masks(2);

inline void StoreInterleaved3(const Interleave3Masks& masks, __m128i b, __m128i g, __m128i r, std::uint8_t* o)
{
    for (int k = 0; k < 3; ++k) {
        const __m128i mb = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[k][0]));
        const __m128i mg = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[k][1]));
        const __m128i mr = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[k][2]));
        const __m128i v =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb), _mm_shuffle_epi8(g, mg)), _mm_shuffle_epi8(r, mr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), v);
    }
}

// Picks per lane: even columns from `even`, odd columns from `odd`.
inline __m256i EvenOdd16(__m256i even, __m256i odd) { return _mm256_blend_epi16(odd, even, 0x55); }

// floor((a + b) / 2) and floor((a + b + c + d) / 4) on 16-bit lanes without widening.
inline __m256i HalfSum16(__m256i a, __m256i b)
{
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_sub_epi16(_mm256_avg_epu16(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
}
inline __m256i QuarterSum16(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i k = HalfSum16(a, b), m = HalfSum16(c, d);
    const __m256i carry = _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)),
                                           _mm256_and_si256(_mm256_xor_si256(k, m), one));
    return _mm256_add_epi16(HalfSum16(k, m), carry);
}

inline __m256i Load8To16(const std::uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m128i Pack16To8(__m256i v)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
inline __m256i Load16(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Returns the first column left to the scalar row.
// Four samples a pixel: blue, green and red go in, the fourth byte keeps what the buffer
// held (each 16-byte block is read, blended and written back).
struct Interleave4Masks {
    alignas(16) std::int8_t m[4][3][16]; // output block, source plane, byte
    alignas(16) std::int8_t keep[16];    // bytes of the fourth sample
};
constexpr Interleave4Masks MakeInterleave4Masks()
{
    Interleave4Masks r{};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j;
                r.m[k][c][j] = byte % 4 == c ? static_cast<std::int8_t>(byte / 4) : static_cast<std::int8_t>(-128);
            }
    for (int j = 0; j < 16; ++j) r.keep[j] = j % 4 == 3 ? static_cast<std::int8_t>(-1) : 0;
    return r;
}
constexpr Interleave4Masks kInterleave4 = MakeInterleave4Masks();

inline void StoreInterleaved4(__m128i b, __m128i g, __m128i r, std::uint8_t* o)
{
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave4.keep));
    for (int k = 0; k < 4; ++k) {
        const __m128i mb = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave4.m[k][0]));
        const __m128i mg = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave4.m[k][1]));
        const __m128i mr = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave4.m[k][2]));
        const __m128i v =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb), _mm_shuffle_epi8(g, mg)), _mm_shuffle_epi8(r, mr));
        auto* dst = reinterpret_cast<__m128i*>(o + 16 * k);
        _mm_storeu_si128(dst, _mm_blendv_epi8(v, _mm_loadu_si128(dst), keep));
    }
}

template <int SPP>
int BilinearRow8Avx2(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down, std::uint8_t* o,
                     int width, bool greenFirst, bool ownBlue)
{
    int x = 2;
    for (; x + 16 <= width - 2; x += 16, o += 16 * SPP) {
        const __m256i uL = Load8To16(up + x - 1), u = Load8To16(up + x), uR = Load8To16(up + x + 1);
        const __m256i rL = Load8To16(row + x - 1), r = Load8To16(row + x), rR = Load8To16(row + x + 1);
        const __m256i dL = Load8To16(down + x - 1), d = Load8To16(down + x), dR = Load8To16(down + x + 1);
        const __m256i ud = _mm256_add_epi16(u, d), lr = _mm256_add_epi16(rL, rR);
        const __m256i gg = _mm256_srli_epi16(_mm256_add_epi16(uL, r), 1);
        const __m256i hh = _mm256_srli_epi16(lr, 1);
        const __m256i vv = _mm256_srli_epi16(ud, 1);
        const __m256i g4 = _mm256_srli_epi16(_mm256_add_epi16(ud, lr), 2);
        const __m256i d4 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(uL, uR), _mm256_add_epi16(dL, dR)), 2);
        __m256i g, own, other;
        if (greenFirst) {
            g = EvenOdd16(gg, g4);
            own = EvenOdd16(hh, r);
            other = EvenOdd16(vv, d4);
        } else {
            g = EvenOdd16(g4, gg);
            own = EvenOdd16(r, hh);
            other = EvenOdd16(d4, vv);
        }
        const __m128i own8 = Pack16To8(own), other8 = Pack16To8(other);
        if constexpr (SPP == 4)
            StoreInterleaved4(ownBlue ? own8 : other8, Pack16To8(g), ownBlue ? other8 : own8, o);
        else
            StoreInterleaved3(kInterleave8, ownBlue ? own8 : other8, Pack16To8(g), ownBlue ? other8 : own8, o);
    }
    return x;
}

int BilinearRow16Avx2(const std::uint16_t* up, const std::uint16_t* row, const std::uint16_t* down, std::uint16_t* o,
                      int width, bool greenFirst, bool ownBlue)
{
    int x = 2;
    for (; x + 16 <= width - 2; x += 16, o += 48) {
        const __m256i uL = Load16(up + x - 1), u = Load16(up + x), uR = Load16(up + x + 1);
        const __m256i rL = Load16(row + x - 1), r = Load16(row + x), rR = Load16(row + x + 1);
        const __m256i dL = Load16(down + x - 1), d = Load16(down + x), dR = Load16(down + x + 1);
        const __m256i gg = HalfSum16(uL, r);
        const __m256i hh = HalfSum16(rL, rR);
        const __m256i vv = HalfSum16(u, d);
        const __m256i g4 = QuarterSum16(u, d, rL, rR);
        const __m256i d4 = QuarterSum16(uL, uR, dL, dR);
        __m256i g, own, other;
        if (greenFirst) {
            g = EvenOdd16(gg, g4);
            own = EvenOdd16(hh, r);
            other = EvenOdd16(vv, d4);
        } else {
            g = EvenOdd16(g4, gg);
            own = EvenOdd16(r, hh);
            other = EvenOdd16(d4, vv);
        }
        const __m256i b = ownBlue ? own : other, rr = ownBlue ? other : own;
        auto* bytes = reinterpret_cast<std::uint8_t*>(o);
        StoreInterleaved3(kInterleave16, _mm256_castsi256_si128(b), _mm256_castsi256_si128(g),
                          _mm256_castsi256_si128(rr), bytes);
        StoreInterleaved3(kInterleave16, _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1),
                          _mm256_extracti128_si256(rr, 1), bytes + 48);
    }
    return x;
}
#pragma GCC pop_options

// Thirty-two interior pixels a step on 512-bit registers, the sums of the sixteen-pixel
// kernel on twice the lanes; two byte permutes across two registers interleave the planes
// (blue and green packed into one, red read from its 16-bit lanes) into 96 bytes.
struct Interleave512 {
    alignas(64) std::uint8_t packBlueGreen[64], first[64], second[64];
};
constexpr Interleave512 MakeInterleave512()
{
    Interleave512 t{};
    for (int j = 0; j < 64; ++j) t.packBlueGreen[j] = static_cast<std::uint8_t>(j < 32 ? 2 * j : 64 + 2 * (j - 32));
    for (int k = 0; k < 64; ++k) {
        for (int half = 0; half < 2; ++half) {
            const int byte = 64 * half + k, pixel = byte / 3, channel = byte % 3;
            const auto from = static_cast<std::uint8_t>(channel == 0   ? pixel
                                                        : channel == 1 ? 32 + pixel
                                                                       : 64 + 2 * pixel);
            (half == 0 ? t.first : t.second)[k] = byte < 96 ? from : 0;
        }
    }
    return t;
}
constexpr Interleave512 kInterleave512 = MakeInterleave512();

#define DEMOSAIC_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi")))
DEMOSAIC_WIDE inline __m512i Load8To16x32(const std::uint8_t* p)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
DEMOSAIC_WIDE inline __m512i EvenOdd16x32(__m512i even, __m512i odd)
{
    return _mm512_mask_blend_epi16(0x55555555u, odd, even);
}

// Stream: o is 64-byte aligned and two steps (192 bytes, three whole lines) go past the caches
// as three aligned 64-byte stores (see BilinearInterior).
template <bool Stream = false>
DEMOSAIC_WIDE int BilinearRow8Avx512(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
                                     std::uint8_t* o, int width, bool greenFirst, bool ownBlue)
{
    const __m512i pack = _mm512_load_si512(kInterleave512.packBlueGreen);
    const __m512i first = _mm512_load_si512(kInterleave512.first);
    const __m512i second = _mm512_load_si512(kInterleave512.second);
    // The 96 bytes of the 32 pixels from column x: 64 in low, 32 in high.
    const auto step = [&](int x, __m512i& low, __m256i& high)
        __attribute__((always_inline, target("avx512f,avx512bw,avx512vbmi")))
    {
        __builtin_prefetch(down + x + 1024); // the row below and the output fetched ahead as in BilinearRow8Lanes
        const __m512i uL = Load8To16x32(up + x - 1), u = Load8To16x32(up + x), uR = Load8To16x32(up + x + 1);
        const __m512i rL = Load8To16x32(row + x - 1), r = Load8To16x32(row + x), rR = Load8To16x32(row + x + 1);
        const __m512i dL = Load8To16x32(down + x - 1), d = Load8To16x32(down + x), dR = Load8To16x32(down + x + 1);
        const __m512i ud = _mm512_add_epi16(u, d), lr = _mm512_add_epi16(rL, rR);
        const __m512i gg = _mm512_srli_epi16(_mm512_add_epi16(uL, r), 1);
        const __m512i hh = _mm512_srli_epi16(lr, 1);
        const __m512i vv = _mm512_srli_epi16(ud, 1);
        const __m512i g4 = _mm512_srli_epi16(_mm512_add_epi16(ud, lr), 2);
        const __m512i d4 = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(uL, uR), _mm512_add_epi16(dL, dR)), 2);
        __m512i g, own, other;
        if (greenFirst) {
            g = EvenOdd16x32(gg, g4);
            own = EvenOdd16x32(hh, r);
            other = EvenOdd16x32(vv, d4);
        } else {
            g = EvenOdd16x32(g4, gg);
            own = EvenOdd16x32(r, hh);
            other = EvenOdd16x32(d4, vv);
        }
        const __m512i blue = ownBlue ? own : other, red = ownBlue ? other : own;
        const __m512i blueGreen = _mm512_permutex2var_epi8(blue, pack, g);
        low = _mm512_permutex2var_epi8(blueGreen, first, red);
        high = _mm512_castsi512_si256(_mm512_permutex2var_epi8(blueGreen, second, red));
    };
    int x = 2;
    if constexpr (Stream) {
        for (; x + 64 <= width - 2; x += 64, o += 192) {
            __m512i low0, low1;
            __m256i high0, high1;
            step(x, low0, high0);
            step(x + 32, low1, high1);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(o), low0);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(o + 64),
                                _mm512_inserti64x4(_mm512_castsi256_si512(high0), _mm512_castsi512_si256(low1), 1));
            _mm512_stream_si512(
                reinterpret_cast<__m512i*>(o + 128),
                _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_extracti64x4_epi64(low1, 1)), high1, 1));
        }
    } else {
        for (; x + 32 <= width - 2; x += 32, o += 96) {
            __builtin_prefetch(o + 3 * 1024, 1);
            __m512i low;
            __m256i high;
            step(x, low, high);
            _mm512_storeu_si512(o, low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), high);
        }
    }
    return x;
}
#undef DEMOSAIC_WIDE

// Three-sample 8-bit rows on byte lanes, 32 pixels a step on AVX2 (the SSE4.1 kernel after
// them shares the interleave): floor((a + b) / 2) is the rounded-up average less the dropped bit, so no lane is widened
// and no sample is unpacked. The planes are interleaved by one in-lane byte shuffle each,
// which puts pixel i's sample c at byte (3 i + c) mod 16 (3 is prime to 16, so no two
// collide), and two blends per 16 output bytes, which take each byte from its channel's
// plane; the byte shuffle unit (one port on many processors) does three shuffles where the
// sixteen-pixel kernel above did nine and the widening and packing. The ops of each width
// carry its target and the shared body none: inlined into the target-built kernels below
// (flatten), every op is inlined where its instructions are allowed.
struct ByteInterleave {
    alignas(16) std::int8_t spread[3][16];  // plane: byte (3 i + c) mod 16 from pixel i
    alignas(16) std::int8_t pick[3][2][16]; // output block, green or red: the bytes taken
    alignas(16) std::int8_t even[16];       // even columns
};
constexpr ByteInterleave MakeByteInterleave()
{
    ByteInterleave t{};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) t.spread[c][(3 * i + c) % 16] = static_cast<std::int8_t>(i);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 16; ++j) {
            const int channel = (16 * k + j) % 3;
            t.pick[k][0][j] = channel == 1 ? std::int8_t{-1} : std::int8_t{0};
            t.pick[k][1][j] = channel == 2 ? std::int8_t{-1} : std::int8_t{0};
        }
    for (int j = 0; j < 16; ++j) t.even[j] = j % 2 == 0 ? std::int8_t{-1} : std::int8_t{0};
    return t;
}
constexpr ByteInterleave kByteInterleave = MakeByteInterleave();

// The shared body passes vectors between the ops before it is inlined into a target build (the
// warning comes at the end of the file, so it stays off to there).
#pragma GCC diagnostic ignored "-Wpsabi"
#define DEMOSAIC_AVX2 __attribute__((target("avx2")))
struct Avx2Lanes {
    using V = __m256i;
    DEMOSAIC_AVX2 static V Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    DEMOSAIC_AVX2 static V Table(const std::int8_t* p)
    {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
    DEMOSAIC_AVX2 static V Ones() { return _mm256_set1_epi8(1); }
    DEMOSAIC_AVX2 static V AllBits() { return _mm256_set1_epi8(-1); }
    DEMOSAIC_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
    DEMOSAIC_AVX2 static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    DEMOSAIC_AVX2 static V Add(V a, V b) { return _mm256_add_epi8(a, b); }
    DEMOSAIC_AVX2 static V Sub(V a, V b) { return _mm256_sub_epi8(a, b); }
    DEMOSAIC_AVX2 static V Average(V a, V b) { return _mm256_avg_epu8(a, b); }
    DEMOSAIC_AVX2 static V Blend(V a, V b, V takeB) { return _mm256_blendv_epi8(a, b, takeB); }
    DEMOSAIC_AVX2 static V Shuffle(V v, V m) { return _mm256_shuffle_epi8(v, m); }
    // Each 128-bit lane holds a block of its 16 pixels: blocks 0, 1, 2 of the first 16
    // pixels in the low lanes, of the next 16 in the high lanes, into memory order.
    DEMOSAIC_AVX2 static void Order(V (&b)[3])
    {
        const V first = _mm256_permute2x128_si256(b[0], b[1], 0x20);
        const V second = _mm256_permute2x128_si256(b[2], b[0], 0x30);
        const V third = _mm256_permute2x128_si256(b[1], b[2], 0x31);
        b[0] = first, b[1] = second, b[2] = third;
    }
    template <bool Stream> DEMOSAIC_AVX2 static void Store(std::uint8_t* o, V v)
    {
        if constexpr (Stream)
            _mm256_stream_si256(reinterpret_cast<V*>(o), v);
        else
            _mm256_storeu_si256(reinterpret_cast<V*>(o), v);
    }
};
#undef DEMOSAIC_AVX2

// Stream: o is 64-byte aligned and each step of 64 pixels writes three whole lines past the
// caches (see BilinearInterior).
template <typename L, bool Stream>
inline __attribute__((always_inline)) int BilinearRow8Lanes(const std::uint8_t* up, const std::uint8_t* row,
                                                            const std::uint8_t* down, std::uint8_t* o, int width,
                                                            bool greenFirst, bool ownBlue)
{
    using V = typename L::V;
    constexpr int kLanes = sizeof(V), kStep = Stream ? 64 : kLanes;
    constexpr int kPrefetch = 1024; // bytes ahead: 256 and 512 gained less, 2048 no more
    const ByteInterleave& t = kByteInterleave;
    const V one = L::Ones(), all = L::AllBits(), even = L::Table(t.even);
    const V spread[3] = {L::Table(t.spread[0]), L::Table(t.spread[1]), L::Table(t.spread[2])};
    // The means are taken on the samples' complements (255 - v), loaded once: the average
    // instruction rounds up, so on complements it gives the complement of the mean rounded
    // down, one operation where the samples themselves take four.
    const auto not_ = [&](V a) { return L::Xor(a, all); };
    const auto half = [&](V na, V nb) { return not_(L::Average(na, nb)); };
    // floor((a + b + c + d) / 4) from the two halves k and m: one more when both dropped bits
    // were set and k + m is odd (a ^ b has the parity of na ^ nb, k ^ m that of nk ^ nm).
    const auto quarter = [&](V na, V nb, V nc, V nd) {
        const V nk = L::Average(na, nb), nm = L::Average(nc, nd);
        const V carry = L::And(L::And(L::Xor(na, nb), L::Xor(nc, nd)), L::And(L::Xor(nk, nm), one));
        return L::Add(half(nk, nm), carry);
    };
    const auto evenOdd = [&](V e, V odd) { return L::Blend(odd, e, even); };
    int x = 2;
    for (; x + kStep <= width - 2; x += kStep, o += 3 * kStep) {
        for (int s = 0; s < kStep; s += kLanes) {
            const std::uint8_t *u = up + x + s, *r = row + x + s, *d = down + x + s;
            // The row below is the one no earlier row brought in; the processor's own fetching
            // fell behind it (a third of the kernel's time waited on its loads). Through the
            // caches each output line is read before it is written: it is fetched ahead too.
            __builtin_prefetch(d + kPrefetch);
            if constexpr (!Stream) __builtin_prefetch(o + 3 * s + 3 * kPrefetch, 1);
            const V nuL = not_(L::Load(u - 1)), nuC = not_(L::Load(u)), nuR = not_(L::Load(u + 1));
            const V nrL = not_(L::Load(r - 1)), rC = L::Load(r), nrR = not_(L::Load(r + 1));
            const V ndL = not_(L::Load(d - 1)), ndC = not_(L::Load(d)), ndR = not_(L::Load(d + 1));
            const V gg = half(nuL, not_(rC)), hh = half(nrL, nrR), vv = half(nuC, ndC);
            const V g4 = quarter(nuC, ndC, nrL, nrR), d4 = quarter(nuL, nuR, ndL, ndR);
            const V g = greenFirst ? evenOdd(gg, g4) : evenOdd(g4, gg);
            const V own = greenFirst ? evenOdd(hh, rC) : evenOdd(rC, hh);
            const V other = greenFirst ? evenOdd(vv, d4) : evenOdd(d4, vv);
            const V b = L::Shuffle(ownBlue ? own : other, spread[0]);
            const V gs = L::Shuffle(g, spread[1]);
            const V rs = L::Shuffle(ownBlue ? other : own, spread[2]);
            V blocks[3];
            for (int k = 0; k < 3; ++k)
                blocks[k] = L::Blend(L::Blend(b, gs, L::Table(t.pick[k][0])), rs, L::Table(t.pick[k][1]));
            L::Order(blocks);
            for (int k = 0; k < 3; ++k) L::template Store<Stream>(o + 3 * s + k * kLanes, blocks[k]);
        }
    }
    return x;
}

#define DEMOSAIC_LANES_KERNEL(name, isa, lanes, stream)                                                                \
    __attribute__((target(isa), flatten)) int name(const std::uint8_t* up, const std::uint8_t* row,                    \
                                                   const std::uint8_t* down, std::uint8_t* o, int width,               \
                                                   bool greenFirst, bool ownBlue)                                      \
    {                                                                                                                  \
        return BilinearRow8Lanes<lanes, stream>(up, row, down, o, width, greenFirst, ownBlue);                         \
    }
DEMOSAIC_LANES_KERNEL(BilinearRow8Bytes, "avx2", Avx2Lanes, false)
DEMOSAIC_LANES_KERNEL(BilinearRow8BytesStreamed, "avx2", Avx2Lanes, true)
#undef DEMOSAIC_LANES_KERNEL

// Three-sample 8-bit rows on SSE4.1 and SSSE3, sixteen pixels a step in 16-bit lanes: a lane
// holds a green site in its low byte and the colour site after it in its high byte, so each
// site kind's sums are whole-lane adds of bytes masked or shifted out of loads two bytes apart,
// every sum is formed only for the sites that use it, and the two kinds meet in their lanes
// with one shift and or, where the byte-lane kernel above formed every mean for all sixteen
// lanes and blended. The sums are exact and shifted down as in the scalar rows, so both give
// the same bytes. Without the three-operand forms of AVX every byte-lane operation also cost a
// register copy: that kernel ran at the processor's instruction rate, not at memory's.
// A row whose column 2 is a colour site does that pixel alone and the rest from column 3.
template <int OWN>
__attribute__((target("ssse3,sse4.1"))) int BilinearRow8Words(const std::uint8_t* up, const std::uint8_t* row,
                                                              const std::uint8_t* down, std::uint8_t* o, int width,
                                                              bool greenFirst)
{
    constexpr int kPrefetch = 1024; // as in BilinearRow8Lanes
    int x = 2;
    if (!greenFirst) {
        BilinearColour<std::uint8_t, OWN>(up, row, down, x, o);
        ++x;
        o += 3;
    }
    const ByteInterleave& t = kByteInterleave;
    const auto table = [](const std::int8_t* m) __attribute__((always_inline, target("ssse3,sse4.1")))
    {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
    };
    const auto load = [](const std::uint8_t* at) __attribute__((always_inline, target("ssse3,sse4.1")))
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; x + 16 <= width - 2; x += 16, o += 48) {
        const std::uint8_t *u = up + x, *r = row + x, *d = down + x;
        __builtin_prefetch(d + kPrefetch);
        __builtin_prefetch(o + 3 * kPrefetch, 1);
        const __m128i uBefore = load(u - 2), u0 = load(u), u2 = load(u + 2);
        const __m128i rBefore = load(r - 2), r0 = load(r), r2 = load(r + 2);
        const __m128i d0 = load(d), d2 = load(d + 2);
        const __m128i vertical = _mm_add_epi16(_mm_and_si128(u0, low), _mm_and_si128(d0, low));
        const __m128i rRight = _mm_srli_epi16(r0, 8), rLow = _mm_and_si128(r0, low);
        // Green sites: green from the pixel above-left and itself, the row's colour across, the
        // other colour from above and below.
        const __m128i greenAtGreen = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(uBefore, 8), rLow), 1);
        const __m128i ownAtGreen = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(rBefore, 8), rRight), 1);
        const __m128i otherAtGreen = _mm_srli_epi16(vertical, 1);
        // Colour sites: green from the four beside, the other colour from the four diagonals.
        const __m128i greenAtColour =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(u0, 8), _mm_srli_epi16(d0, 8)),
                                         _mm_add_epi16(rLow, _mm_and_si128(r2, low))),
                           2);
        const __m128i otherAtColour =
            _mm_srli_epi16(_mm_add_epi16(vertical, _mm_add_epi16(_mm_and_si128(u2, low), _mm_and_si128(d2, low))), 2);
        const __m128i g = _mm_or_si128(greenAtGreen, _mm_slli_epi16(greenAtColour, 8));
        const __m128i own = _mm_or_si128(ownAtGreen, _mm_andnot_si128(low, r0));
        const __m128i other = _mm_or_si128(otherAtGreen, _mm_slli_epi16(otherAtColour, 8));
        const __m128i b = _mm_shuffle_epi8(OWN == 0 ? own : other, table(t.spread[0]));
        const __m128i gs = _mm_shuffle_epi8(g, table(t.spread[1]));
        const __m128i rs = _mm_shuffle_epi8(OWN == 0 ? other : own, table(t.spread[2]));
        for (int k = 0; k < 3; ++k) {
            const __m128i block = _mm_blendv_epi8(_mm_blendv_epi8(b, gs, table(t.pick[k][0])), rs, table(t.pick[k][1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), block);
        }
    }
    return x;
}

__attribute__((target("ssse3,sse4.1"))) int BilinearRow8Sse4(const std::uint8_t* up, const std::uint8_t* row,
                                                             const std::uint8_t* down, std::uint8_t* o, int width,
                                                             bool greenFirst, bool ownBlue)
{
    return ownBlue ? BilinearRow8Words<0>(up, row, down, o, width, greenFirst)
                   : BilinearRow8Words<2>(up, row, down, o, width, greenFirst);
}

bool DemosaicAvx2Present()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}
bool DemosaicAvx512Present()
{
    static const bool present =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return present;
}
#endif

// The last-level caches of the processors this runs on hold up to 32 MiB for a group of cores.
constexpr long long kStreamFromBytes = 32LL << 20;
std::atomic<long long> g_demosaicStreamFromBytes{kStreamFromBytes};

// The plain row in the kernels' form: columns 2 to width - 3, o at column 2.
template <typename T, int SPP>
int BilinearRowPlain(const T* up, const T* row, const T* down, T* o, int width, bool greenFirst, bool ownBlue)
{
    if (greenFirst) {
        if (ownBlue)
            BilinearRow<T, true, 0, SPP>(up, row, down, o, width, 2);
        else
            BilinearRow<T, true, 2, SPP>(up, row, down, o, width, 2);
    } else {
        if (ownBlue)
            BilinearRow<T, false, 0, SPP>(up, row, down, o, width, 2);
        else
            BilinearRow<T, false, 2, SPP>(up, row, down, o, width, 2);
    }
    return width - 2;
}

template <typename T>
using BilinearKernel = int (*)(const T* up, const T* row, const T* down, T* o, int width, bool greenFirst,
                               bool ownBlue);

// Columns [x, end) of interior row y, as far as the kernel's steps go; returns the column
// reached. A kernel starts at column 2 of the rows it is given, stops two short of their width
// and takes the kind of its first column from greenFirst; o is the output at column 2.
template <typename T, int SPP>
int BilinearSpan(BilinearKernel<T> kernel, const T* up, const T* row, const T* down, T* o, int x, int end, int order,
                 int y, bool ownBlue)
{
    if (!kernel || x >= end) return x;
    const int from = x - 2;
    return from + kernel(up + from, row + from, down + from, o + SPP * from, end - from + 2,
                         BayerClassAt(order, x, y) == 1, ownBlue);
}

// Interior rows in [y0, y1), each followed by its ring pixels while the row's first and last
// lines are in the cache (filled apart, every row's ends were misses of their own).
// stream: 8-bit rows of three samples go past the caches (non-temporal stores) from the first
// column whose output starts a line, where the widest streamed kernel the processor has runs;
// the columns before it and after its last whole step are written as usual.
template <typename T, int SPP> void BilinearInterior(const DemosaicFrame<T>& f, int order, int y0, int y1, bool stream)
{
    // Widest first; each takes what the one before left of the row, the plain row the rest.
    BilinearKernel<T> wide = nullptr, vector = nullptr, narrow = nullptr, streamed = nullptr;
#if defined(__x86_64__)
    const win::SimdCap& cap = win::ZarvixSimd();
    if constexpr (sizeof(T) == 1 && SPP == 3) {
        if (cap.Allows(win::SimdPath::Avx512) && DemosaicAvx512Present()) {
            wide = BilinearRow8Avx512<false>;
            // Only whole lines: on the sixteen-pixel kernel (16-byte stores) the streamed
            // frame was slower than the cached one, on one thread and on four. (The byte-lane
            // kernels write three lines a step and fetch the row below ahead: streamed, they
            // are as fast as through the caches or faster.)
            if (stream) streamed = BilinearRow8Avx512<true>;
        }
        if (cap.Allows(win::SimdPath::Avx2) && DemosaicAvx2Present()) {
            vector = BilinearRow8Bytes;
            if (stream && !streamed) streamed = BilinearRow8BytesStreamed;
        }
        // The sixteen-byte kernel writes through the caches even where a frame is asked to go
        // past them: streamed it took 1.12-1.14 times as long (20 MP, one thread, alternated).
        if (cap.Allows(win::SimdPath::Sse4) && win::ProcessorHasSse4()) narrow = BilinearRow8Sse4;
    } else if (cap.Allows(win::SimdPath::Avx2) && DemosaicAvx2Present()) {
        if constexpr (sizeof(T) == 1)
            vector = BilinearRow8Avx2<SPP>;
        else if constexpr (SPP == 3)
            vector = BilinearRow16Avx2;
    }
    // The widest kernel of the row is the path it ran.
    cap.Took(wide     ? win::SimdPath::Avx512
             : vector ? win::SimdPath::Avx2
             : narrow ? win::SimdPath::Sse4
                      : win::SimdPath::Scalar);
#endif
    for (int y = std::max(y0, 2); y < std::min(y1, f.height - 2); ++y) {
        const T* up = f.Row(y - 1);
        const T* row = f.Row(y);
        const T* down = f.Row(y + 1);
        T* o = f.OutPixel(2, y);
        const bool greenFirst = BayerClassAt(order, 2, y) == 1;
        const bool ownBlue = (greenFirst ? BayerClassAt(order, 3, y) : BayerClassAt(order, 2, y)) == 0;
        const int end = f.width - 2;
        int x = 2;
        const auto cached = [&](int to) {
            for (BilinearKernel<T> kernel : {wide, vector, narrow, &BilinearRowPlain<T, SPP>})
                x = BilinearSpan<T, SPP>(kernel, up, row, down, o, x, to, order, y, ownBlue);
        };
        if (streamed) {
            // A pixel is three bytes and 3 * 43 = 1 modulo 64: `head` pixels bring the output
            // to a line.
            const auto misalign = static_cast<int>(reinterpret_cast<std::uintptr_t>(o) % 64);
            const int head = (64 - misalign) % 64 * 43 % 64;
            cached(std::min(2 + head, end));
            x = BilinearSpan<T, SPP>(streamed, up, row, down, o, x, end, order, y, ownBlue);
        }
        // What is left goes through the caches from the column reached.
        cached(end);
        RingRow(f, order, 2, y);
    }
#if defined(__x86_64__)
    // Streamed stores are weakly ordered: they are made visible before the rows are reported done.
    if (streamed) _mm_sfence();
#endif
}

template <typename T>
int DemosaicBilinearImpl(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp,
                         bool topDown, int y0, int y1, bool stream = false)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    const auto f = MakeDemosaicFrame(mosaic, out, width, height, bits, spp, topDown);
    // The top and bottom rows of the ring here, the sides with their interior rows.
    RingFill(f, order, 2, y0, std::min(y1, 2));
    RingFill(f, order, 2, std::max(y0, height - 2), y1);
    if (spp == 4)
        BilinearInterior<T, 4>(f, order, y0, y1, false);
    else
        BilinearInterior<T, 3>(f, order, y0, y1, stream);
    return 0;
}

// Variable number of gradients on integers, one pixel at a time.
template <typename T, bool Green> inline void VngPixel(const DemosaicFrame<T>& f, int order, int x, int y)
{
    const T* base = f.Row(y) + x;
    const int w = f.width;
    auto P = [base, w](int dx, int dy) -> int { return base[dy * w + dx]; };
    auto A = [&](int ax, int ay, int bx, int by) { return std::abs(P(ax, ay) - P(bx, by)); };
    auto H = [&](int ax, int ay, int bx, int by) { return std::abs(P(ax, ay) - P(bx, by)) >> 1; };
    const int C = P(0, 0);

    int g[8];
    g[0] = A(0, -1, 0, 1) + A(0, -2, 0, 0) + H(-1, -1, -1, 1) + H(1, -1, 1, 1) + H(-1, -2, -1, 0) + H(1, -2, 1, 0);
    g[1] = A(-1, 0, 1, 0) + A(0, 0, 2, 0) + H(-1, -1, 1, -1) + H(-1, 1, 1, 1) + H(0, -1, 2, -1) + H(0, 1, 2, 1);
    g[2] = A(-1, 0, 1, 0) + A(-2, 0, 0, 0) + H(-1, -1, 1, -1) + H(-1, 1, 1, 1) + H(-2, -1, 0, -1) + H(-2, 1, 0, 1);
    g[3] = A(0, -1, 0, 1) + A(0, 0, 0, 2) + H(-1, -1, -1, 1) + H(1, -1, 1, 1) + H(-1, 0, -1, 2) + H(1, 0, 1, 2);
    if constexpr (Green) {
        g[4] = A(1, -1, -1, 1) + A(2, -2, 0, 0) + A(1, -2, -1, 0) + A(2, -1, 0, 1);
        g[5] = A(-1, -1, 1, 1) + A(0, 0, 2, 2) + A(-1, 0, 1, 2) + A(0, -1, 2, 1);
        g[6] = A(-1, -1, 1, 1) + A(-2, -2, 0, 0) + A(-1, -2, 1, 0) + A(-2, -1, 0, 1);
        g[7] = A(1, -1, -1, 1) + A(0, 0, -2, 2) + A(1, 0, -1, 2) + A(0, -1, -2, 1);
    } else {
        g[4] = A(1, -1, -1, 1) + A(2, -2, 0, 0) + H(0, -1, -1, 0) + H(1, 0, 0, 1) + H(1, -2, 0, -1) + H(2, -1, 1, 0);
        g[5] = A(-1, -1, 1, 1) + A(0, 0, 2, 2) + H(0, -1, 1, 0) + H(-1, 0, 0, 1) + H(1, 0, 2, 1) + H(0, 1, 1, 2);
        g[6] =
            A(-1, -1, 1, 1) + A(-2, -2, 0, 0) + H(-1, 0, 0, 1) + H(0, -1, 1, 0) + H(-1, -2, 0, -1) + H(-2, -1, -1, 0);
        g[7] = A(1, -1, -1, 1) + A(0, 0, -2, 2) + H(0, -1, -1, 0) + H(1, 0, 0, 1) + H(-1, 0, -2, 1) + H(0, 1, -1, 2);
    }
    int gmin = g[0], gmax = g[0];
    for (int i = 1; i < 8; ++i) gmin = g[i] < gmin ? g[i] : gmin, gmax = g[i] > gmax ? g[i] : gmax;
    const int threshold = gmin + (gmax >> 1);

    // Three sums: the pixel's own colour first, then the two it lacks.
    int s0 = 0, s1 = 0, s2 = 0, n = 0;
    auto take = [&](int i, int a, int b, int c) {
        if (g[i] <= threshold) s0 += a, s1 += b, s2 += c, ++n;
    };
    if constexpr (Green) {
        // own green, horizontal colour, vertical colour
        take(0, (P(0, -2) + C) >> 1, (P(-1, -2) + P(1, -2) + P(-1, 0) + P(1, 0)) >> 2, P(0, -1));
        take(1, (P(2, 0) + C) >> 1, P(1, 0), (P(0, -1) + P(2, -1) + P(0, 1) + P(2, 1)) >> 2);
        take(2, (P(-2, 0) + C) >> 1, P(-1, 0), (P(-2, -1) + P(0, -1) + P(-2, 1) + P(0, 1)) >> 2);
        take(3, (P(0, 2) + C) >> 1, (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)) >> 2, P(0, 1));
        take(4, P(1, -1), (P(1, -2) + P(1, 0)) >> 1, (P(0, -1) + P(2, -1)) >> 1);
        take(5, P(1, 1), (P(1, 0) + P(1, 2)) >> 1, (P(0, 1) + P(2, 1)) >> 1);
        take(6, P(-1, -1), (P(-1, -2) + P(-1, 0)) >> 1, (P(-2, -1) + P(0, -1)) >> 1);
        take(7, P(-1, 1), (P(-1, 0) + P(-1, 2)) >> 1, (P(-2, 1) + P(0, 1)) >> 1);
    } else {
        // own colour, green, other colour
        take(0, (P(0, -2) + C) >> 1, P(0, -1), (P(-1, -1) + P(1, -1)) >> 1);
        take(1, (P(2, 0) + C) >> 1, P(1, 0), (P(1, -1) + P(1, 1)) >> 1);
        take(2, (P(-2, 0) + C) >> 1, P(-1, 0), (P(-1, -1) + P(-1, 1)) >> 1);
        take(3, (P(0, 2) + C) >> 1, P(0, 1), (P(-1, 1) + P(1, 1)) >> 1);
        take(4, (P(2, -2) + C) >> 1, (P(1, -2) + P(0, -1) + P(2, -1) + P(1, 0)) >> 2, P(1, -1));
        take(5, (P(2, 2) + C) >> 1, (P(1, 0) + P(2, 1) + P(0, 1) + P(1, 2)) >> 2, P(1, 1));
        take(6, (P(-2, -2) + C) >> 1, (P(-1, -2) + P(-2, -1) + P(0, -1) + P(-1, 0)) >> 2, P(-1, -1));
        take(7, (P(-2, 2) + C) >> 1, (P(-1, 0) + P(-2, 1) + P(0, 1) + P(-1, 2)) >> 2, P(-1, 1));
    }
    auto clampv = [&](int v) { return static_cast<T>(v < 0 ? 0 : (v > f.maxValue ? f.maxValue : v)); };
    T* o = f.OutPixel(x, y);
    if constexpr (Green) {
        o[1] = static_cast<T>(C);
        o[BayerClassAt(order, x + 1, y)] = clampv(C + (s1 - s0) / n);
        o[BayerClassAt(order, x, y + 1)] = clampv(C + (s2 - s0) / n);
    } else {
        const int own = BayerClassAt(order, x, y);
        o[own] = static_cast<T>(C);
        o[1] = clampv(C + (s1 - s0) / n);
        o[2 - own] = clampv(C + (s2 - s0) / n);
    }
}

// VNG on whole rows: the five rows a row reads are split into even and odd columns (as
// 32-bit integers), so each of the pixels of one kind (green or not) on the row reads its
// neighbours at fixed offsets in those planes and a run of them is vector code. The same
// integer operations as VngPixel; the quotient of the sums, whose magnitude stays below
// 2^19, is found in float, where it truncates to the integer quotient (a non-whole quotient
// lies at least 1/8 from a whole number, float's error here is at most 2^-6).
struct VngPlanes {
    const std::int32_t* even[5]; // rows y - 2 .. y + 2, columns 0, 2, 4, ...
    const std::int32_t* odd[5];  // columns 1, 3, 5, ...
};

// Own sample and the two it lacks for `count` pixels x = X0 + 2k of one kind.
template <int X0, bool Green>
__attribute__((always_inline)) inline void VngKind(const VngPlanes& pl, int count, int maxValue,
                                                   std::int32_t* __restrict first, std::int32_t* __restrict second)
{
    const std::int32_t* e[5];
    const std::int32_t* o[5];
    for (int j = 0; j < 5; ++j) e[j] = pl.even[j], o[j] = pl.odd[j];
#define VNG_P(dx, dy) (((X0 + (dx)) & 1) == 0 ? e[(dy) + 2][(X0 + (dx)) / 2 + k] : o[(dy) + 2][(X0 + (dx)-1) / 2 + k])
#define VNG_A(ax, ay, bx, by) std::abs(VNG_P(ax, ay) - VNG_P(bx, by))
#define VNG_H(ax, ay, bx, by) (std::abs(VNG_P(ax, ay) - VNG_P(bx, by)) >> 1)
    for (int k = 0; k < count; ++k) {
        const std::int32_t C = VNG_P(0, 0);
        std::int32_t g[8];
        g[0] = VNG_A(0, -1, 0, 1) + VNG_A(0, -2, 0, 0) + VNG_H(-1, -1, -1, 1) + VNG_H(1, -1, 1, 1) +
               VNG_H(-1, -2, -1, 0) + VNG_H(1, -2, 1, 0);
        g[1] = VNG_A(-1, 0, 1, 0) + VNG_A(0, 0, 2, 0) + VNG_H(-1, -1, 1, -1) + VNG_H(-1, 1, 1, 1) +
               VNG_H(0, -1, 2, -1) + VNG_H(0, 1, 2, 1);
        g[2] = VNG_A(-1, 0, 1, 0) + VNG_A(-2, 0, 0, 0) + VNG_H(-1, -1, 1, -1) + VNG_H(-1, 1, 1, 1) +
               VNG_H(-2, -1, 0, -1) + VNG_H(-2, 1, 0, 1);
        g[3] = VNG_A(0, -1, 0, 1) + VNG_A(0, 0, 0, 2) + VNG_H(-1, -1, -1, 1) + VNG_H(1, -1, 1, 1) +
               VNG_H(-1, 0, -1, 2) + VNG_H(1, 0, 1, 2);
        if constexpr (Green) {
            g[4] = VNG_A(1, -1, -1, 1) + VNG_A(2, -2, 0, 0) + VNG_A(1, -2, -1, 0) + VNG_A(2, -1, 0, 1);
            g[5] = VNG_A(-1, -1, 1, 1) + VNG_A(0, 0, 2, 2) + VNG_A(-1, 0, 1, 2) + VNG_A(0, -1, 2, 1);
            g[6] = VNG_A(-1, -1, 1, 1) + VNG_A(-2, -2, 0, 0) + VNG_A(-1, -2, 1, 0) + VNG_A(-2, -1, 0, 1);
            g[7] = VNG_A(1, -1, -1, 1) + VNG_A(0, 0, -2, 2) + VNG_A(1, 0, -1, 2) + VNG_A(0, -1, -2, 1);
        } else {
            g[4] = VNG_A(1, -1, -1, 1) + VNG_A(2, -2, 0, 0) + VNG_H(0, -1, -1, 0) + VNG_H(1, 0, 0, 1) +
                   VNG_H(1, -2, 0, -1) + VNG_H(2, -1, 1, 0);
            g[5] = VNG_A(-1, -1, 1, 1) + VNG_A(0, 0, 2, 2) + VNG_H(0, -1, 1, 0) + VNG_H(-1, 0, 0, 1) +
                   VNG_H(1, 0, 2, 1) + VNG_H(0, 1, 1, 2);
            g[6] = VNG_A(-1, -1, 1, 1) + VNG_A(-2, -2, 0, 0) + VNG_H(-1, 0, 0, 1) + VNG_H(0, -1, 1, 0) +
                   VNG_H(-1, -2, 0, -1) + VNG_H(-2, -1, -1, 0);
            g[7] = VNG_A(1, -1, -1, 1) + VNG_A(0, 0, -2, 2) + VNG_H(0, -1, -1, 0) + VNG_H(1, 0, 0, 1) +
                   VNG_H(-1, 0, -2, 1) + VNG_H(0, 1, -1, 2);
        }
        std::int32_t gmin = g[0], gmax = g[0];
        for (int i = 1; i < 8; ++i) {
            gmin = g[i] < gmin ? g[i] : gmin;
            gmax = g[i] > gmax ? g[i] : gmax;
        }
        const std::int32_t threshold = gmin + (gmax >> 1);
        std::int32_t s0 = 0, s1 = 0, s2 = 0, n = 0;
        const auto take = [&](int i, std::int32_t a, std::int32_t b, std::int32_t c) __attribute__((always_inline))
        {
            const std::int32_t m = -static_cast<std::int32_t>(g[i] <= threshold);
            s0 += a & m, s1 += b & m, s2 += c & m, n -= m;
        };
        if constexpr (Green) {
            take(0, (VNG_P(0, -2) + C) >> 1, (VNG_P(-1, -2) + VNG_P(1, -2) + VNG_P(-1, 0) + VNG_P(1, 0)) >> 2,
                 VNG_P(0, -1));
            take(1, (VNG_P(2, 0) + C) >> 1, VNG_P(1, 0),
                 (VNG_P(0, -1) + VNG_P(2, -1) + VNG_P(0, 1) + VNG_P(2, 1)) >> 2);
            take(2, (VNG_P(-2, 0) + C) >> 1, VNG_P(-1, 0),
                 (VNG_P(-2, -1) + VNG_P(0, -1) + VNG_P(-2, 1) + VNG_P(0, 1)) >> 2);
            take(3, (VNG_P(0, 2) + C) >> 1, (VNG_P(-1, 0) + VNG_P(1, 0) + VNG_P(-1, 2) + VNG_P(1, 2)) >> 2,
                 VNG_P(0, 1));
            take(4, VNG_P(1, -1), (VNG_P(1, -2) + VNG_P(1, 0)) >> 1, (VNG_P(0, -1) + VNG_P(2, -1)) >> 1);
            take(5, VNG_P(1, 1), (VNG_P(1, 0) + VNG_P(1, 2)) >> 1, (VNG_P(0, 1) + VNG_P(2, 1)) >> 1);
            take(6, VNG_P(-1, -1), (VNG_P(-1, -2) + VNG_P(-1, 0)) >> 1, (VNG_P(-2, -1) + VNG_P(0, -1)) >> 1);
            take(7, VNG_P(-1, 1), (VNG_P(-1, 0) + VNG_P(-1, 2)) >> 1, (VNG_P(-2, 1) + VNG_P(0, 1)) >> 1);
        } else {
            take(0, (VNG_P(0, -2) + C) >> 1, VNG_P(0, -1), (VNG_P(-1, -1) + VNG_P(1, -1)) >> 1);
            take(1, (VNG_P(2, 0) + C) >> 1, VNG_P(1, 0), (VNG_P(1, -1) + VNG_P(1, 1)) >> 1);
            take(2, (VNG_P(-2, 0) + C) >> 1, VNG_P(-1, 0), (VNG_P(-1, -1) + VNG_P(-1, 1)) >> 1);
            take(3, (VNG_P(0, 2) + C) >> 1, VNG_P(0, 1), (VNG_P(-1, 1) + VNG_P(1, 1)) >> 1);
            take(4, (VNG_P(2, -2) + C) >> 1, (VNG_P(1, -2) + VNG_P(0, -1) + VNG_P(2, -1) + VNG_P(1, 0)) >> 2,
                 VNG_P(1, -1));
            take(5, (VNG_P(2, 2) + C) >> 1, (VNG_P(1, 0) + VNG_P(2, 1) + VNG_P(0, 1) + VNG_P(1, 2)) >> 2, VNG_P(1, 1));
            take(6, (VNG_P(-2, -2) + C) >> 1, (VNG_P(-1, -2) + VNG_P(-2, -1) + VNG_P(0, -1) + VNG_P(-1, 0)) >> 2,
                 VNG_P(-1, -1));
            take(7, (VNG_P(-2, 2) + C) >> 1, (VNG_P(-1, 0) + VNG_P(-2, 1) + VNG_P(0, 1) + VNG_P(-1, 2)) >> 2,
                 VNG_P(-1, 1));
        }
        const float fn = static_cast<float>(n);
        const std::int32_t a = C + static_cast<std::int32_t>(static_cast<float>(s1 - s0) / fn);
        const std::int32_t b = C + static_cast<std::int32_t>(static_cast<float>(s2 - s0) / fn);
        first[k] = a < 0 ? 0 : (a > maxValue ? maxValue : a);
        second[k] = b < 0 ? 0 : (b > maxValue ? maxValue : b);
    }
#undef VNG_P
#undef VNG_A
#undef VNG_H
}

// Pixels x = x0 + 2k (x0 2 or 3) of one kind, `count` of them.
__attribute__((always_inline)) inline void VngKindRowBody(const VngPlanes& pl, int x0, bool green, int count,
                                                          int maxValue, std::int32_t* first, std::int32_t* second)
{
    if (x0 == 2)
        green ? VngKind<2, true>(pl, count, maxValue, first, second)
              : VngKind<2, false>(pl, count, maxValue, first, second);
    else
        green ? VngKind<3, true>(pl, count, maxValue, first, second)
              : VngKind<3, false>(pl, count, maxValue, first, second);
}
PL_CAPPED_PATHS(VngKindRow, VngKindRowBody,
                (const VngPlanes& pl, int x0, bool green, int count, int maxValue, std::int32_t* first,
                 std::int32_t* second),
                (pl, x0, green, count, maxValue, first, second))

// One interior row (2 <= y < height - 2) of the VNG demosaic.
template <typename T> void VngRow(const DemosaicFrame<T>& f, int order, int y)
{
    const int w = f.width, half = (w + 1) / 2;
    // Planes per row: even and odd columns, with room for the reads past the last pixel.
    thread_local std::vector<std::int32_t> planes, results;
    const std::size_t plane = static_cast<std::size_t>(half) + 4;
    planes.resize(plane * 10);
    VngPlanes pl;
    for (int j = 0; j < 5; ++j) {
        std::int32_t* ev = planes.data() + plane * (2 * j);
        std::int32_t* od = planes.data() + plane * (2 * j + 1);
        const T* row = f.Row(y - 2 + j);
        for (int i = 0; i < w / 2; ++i) {
            ev[i] = row[2 * i];
            od[i] = row[2 * i + 1];
        }
        if (w & 1) ev[w / 2] = row[w - 1];
        pl.even[j] = ev;
        pl.odd[j] = od;
    }
    // Kinds start at x = 2 and x = 3 and run to width - 3.
    const int count2 = w - 3 >= 2 ? (w - 3 - 2) / 2 + 1 : 0, count3 = w - 3 >= 3 ? (w - 3 - 3) / 2 + 1 : 0;
    results.resize(static_cast<std::size_t>(count2 + count3) * 2);
    std::int32_t* r2a = results.data();
    std::int32_t* r2b = r2a + count2;
    std::int32_t* r3a = r2b + count2;
    std::int32_t* r3b = r3a + count3;
    const bool evenIsGreen = BayerClassAt(order, 2, y) == 1;
    VngKindRow(pl, 2, evenIsGreen, count2, f.maxValue, r2a, r2b);
    VngKindRow(pl, 3, !evenIsGreen, count3, f.maxValue, r3a, r3b);
    const auto write = [&](int x0, bool green, int count, const std::int32_t* a, const std::int32_t* b) {
        // Green: red or blue of the row's other kind, then of the column's; otherwise the
        // own colour stays, green and the other colour are made.
        const int own = BayerClassAt(order, x0, y);
        const int ka = green ? BayerClassAt(order, x0 + 1, y) : 1;
        const int kb = green ? BayerClassAt(order, x0, y + 1) : 2 - own;
        const T* row = f.Row(y);
        T* o = f.OutPixel(x0, y);
        const std::ptrdiff_t step = 2 * static_cast<std::ptrdiff_t>(f.spp);
        for (int k = 0; k < count; ++k, o += step) {
            o[own] = row[x0 + 2 * k];
            o[ka] = static_cast<T>(a[k]);
            o[kb] = static_cast<T>(b[k]);
        }
    };
    write(2, evenIsGreen, count2, r2a, r2b);
    write(3, !evenIsGreen, count3, r3a, r3b);
}

template <typename T>
int DemosaicVngImpl(int order, int width, int height, const T* mosaic, T* out, unsigned bits, int spp, bool topDown,
                    int y0, int y1)
{
    if (!mosaic || !out || width < 4 || height < 4) return 0;
    const auto f = MakeDemosaicFrame(mosaic, out, width, height, bits, spp, topDown);
    RingFill(f, order, 2, y0, y1);
    const bool rows = PL_DemosaicSimdAllowed();
    for (int y = std::max(y0, 2); y < std::min(y1, height - 2); ++y) {
        if (rows) {
            VngRow(f, order, y);
            continue;
        }
        const bool evenIsGreen = BayerClassAt(order, 2, y) == 1;
        int x = 2;
        for (; x + 1 < width - 2; x += 2) {
            if (evenIsGreen) {
                VngPixel<T, true>(f, order, x, y);
                VngPixel<T, false>(f, order, x + 1, y);
            } else {
                VngPixel<T, false>(f, order, x, y);
                VngPixel<T, true>(f, order, x + 1, y);
            }
        }
        if (x < width - 2) {
            if (evenIsGreen)
                VngPixel<T, true>(f, order, x, y);
            else
                VngPixel<T, false>(f, order, x, y);
        }
    }
    return 0;
}

} // namespace

int PL_DemosaicBorder(int order, const std::uint8_t* mosaic, std::uint8_t* out, int width, int height, int ringWidth,
                      std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBorderImpl(order, mosaic, out, width, height, ringWidth, bits, spp, topDown, 0, INT_MAX);
}
int PL_DemosaicBorderRows(int order, const std::uint8_t* mosaic, std::uint8_t* out, int width, int height,
                          int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicBorderImpl(order, mosaic, out, width, height, ringWidth, bits, spp, topDown, y0, y1);
}
int PL_DemosaicBorder16(int order, const std::uint16_t* mosaic, std::uint16_t* out, int width, int height,
                        int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBorderImpl(order, mosaic, out, width, height, ringWidth, bits, spp, topDown, 0, INT_MAX);
}
int PL_DemosaicBorderRows16(int order, const std::uint16_t* mosaic, std::uint16_t* out, int width, int height,
                            int ringWidth, std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicBorderImpl(order, mosaic, out, width, height, ringWidth, bits, spp, topDown, y0, y1);
}
int PL_DemosaicBilinear(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                        std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    // A whole frame far larger than the caches has left them before any later pass comes back
    // to its rows: written past them, each line is not read in first only to be overwritten.
    const bool stream = width > 0 && height > 0 &&
                        PL_DemosaicOutputPassesTheCaches(static_cast<long long>(DemosaicStride8(width, spp)) * height);
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown, 0, INT_MAX, stream);
}
int PL_DemosaicBilinearRows(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                            std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown, y0, y1);
}
int PL_DemosaicBilinearRowsStreamed(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                                    std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown, y0, y1, true);
}
int PL_DemosaicBilinear16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                          std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown, 0, INT_MAX);
}
int PL_DemosaicBilinearRows16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                              std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicBilinearImpl(order, width, height, mosaic, out, bits, spp, topDown, y0, y1);
}
int PL_DemosaicVng(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out, std::uint8_t bits,
                   std::uint8_t spp, bool topDown)
{
    return DemosaicVngImpl(order, width, height, mosaic, out, bits, spp, topDown, 0, INT_MAX);
}
int PL_DemosaicVngRows(int order, int width, int height, const std::uint8_t* mosaic, std::uint8_t* out,
                       std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicVngImpl(order, width, height, mosaic, out, bits, spp, topDown, y0, y1);
}
int PL_DemosaicVng16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                     std::uint8_t bits, std::uint8_t spp, bool topDown)
{
    return DemosaicVngImpl(order, width, height, mosaic, out, bits, spp, topDown, 0, INT_MAX);
}
int PL_DemosaicVngRows16(int order, int width, int height, const std::uint16_t* mosaic, std::uint16_t* out,
                         std::uint8_t bits, std::uint8_t spp, bool topDown, int y0, int y1)
{
    return DemosaicVngImpl(order, width, height, mosaic, out, bits, spp, topDown, y0, y1);
}

bool PL_DemosaicOutputPassesTheCaches(long long bytes)
{
    return bytes >= g_demosaicStreamFromBytes.load(std::memory_order_relaxed);
}
void PL_DemosaicStreamFromBytesForTesting(long long bytes)
{
    g_demosaicStreamFromBytes.store(bytes < 0 ? kStreamFromBytes : bytes);
}

void PL_DemosaicAllowSimdForTesting(bool allowed)
{
    win::ZarvixSimd().Set(allowed ? win::SimdPath::Avx512 : win::SimdPath::Scalar);
}
// The row kernels of these roads have a build for every vector path: only the plain cap keeps
// the roads off.
bool PL_DemosaicSimdAllowed() { return win::ZarvixSimd().Allows(win::SimdPath::Sse4); }
