#include "camera/PullRows.h"

#include "win/SimdCap.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Grey 16 to grey 8: the high byte of each sample.
void GreyHighBytes(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = src[2 * x + 1];
}

// A mono model's colour output to grey: its channels are equal, the first one is taken.
template <std::uint32_t Step> void GreyFirstChannel(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = src[Step * x];
}

// The integer luma tables: entry i is i times the weight, truncated.
struct LumaTables {
    std::uint8_t red[256], green[256], blue[256];
    constexpr LumaTables() : red(), green(), blue()
    {
        for (unsigned i = 0; i < 256; ++i) {
            red[i] = static_cast<std::uint8_t>(i * 299 / 1000);
            green[i] = static_cast<std::uint8_t>(i * 587 / 1000);
            blue[i] = static_cast<std::uint8_t>(i * 114 / 1000);
        }
    }
};
constexpr LumaTables kLuma;

// Colour to grey by luma weights, each product truncated to a byte before the sum, which
// wraps at a byte (white gives 254).
template <std::uint32_t Step> void GreyLuma(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = src + Step * x;
        dst[x] = static_cast<std::uint8_t>(kLuma.red[p[2]] + kLuma.green[p[1]] + kLuma.blue[p[0]]);
    }
}

#if defined(__x86_64__)
// The same for three-byte pixels, sixteen at a time: each weight as a 16-bit fraction whose
// product's high half is the truncated product for every byte (19596, 38470 and 7472 over
// 65536 for 0.299, 0.587 and 0.114); the three never add past 254, so no byte wraps.
__attribute__((target("ssse3"))) void GreyLuma3Ssse3(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    constexpr char Z = -128; // a shuffle index that gives 0
    const __m128i take[3][3] = {
        {_mm_setr_epi8(0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
         _mm_setr_epi8(Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z),
         _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13)},
        {_mm_setr_epi8(1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
         _mm_setr_epi8(Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z),
         _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14)},
        {_mm_setr_epi8(2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
         _mm_setr_epi8(Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z),
         _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15)},
    };
    const __m128i weight[3] = {_mm_set1_epi16(7472), _mm_set1_epi16(static_cast<short>(38470)),
                               _mm_set1_epi16(19596)}; // blue, green, red
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* q = src + 3 * x;
        const __m128i part[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32))};
        __m128i lo = zero, hi = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i bytes =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(part[0], take[c][0]), _mm_shuffle_epi8(part[1], take[c][1])),
                             _mm_shuffle_epi8(part[2], take[c][2]));
            lo = _mm_add_epi16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(bytes, zero), weight[c]));
            hi = _mm_add_epi16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(bytes, zero), weight[c]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
    }
    GreyLuma<3>(src + 3 * x, dst + x, width - x);
}

void GreyLuma3(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (win::ZarvixSimd().Takes(win::SimdPath::Sse4, ssse3))
        GreyLuma3Ssse3(src, dst, width);
    else
        GreyLuma<3>(src, dst, width);
}
#else
void GreyLuma3(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) { GreyLuma<3>(src, dst, width); }
#endif

void Bgr24FromBgr32(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
}

void Bgr32FromBgr24(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        std::memcpy(dst + 4 * x, src + 3 * x, 3);
        dst[4 * x + 3] = 0;
    }
}

} // namespace

PullRowConversion PullRowConversionFor(int bits, std::uint32_t mode, bool mono)
{
    switch (bits) {
    case 8:
        if (mode == 4) return GreyHighBytes;
        if (mode == 0) return mono ? GreyFirstChannel<3> : GreyLuma3;
        if (mode == 2) return mono ? GreyFirstChannel<4> : GreyLuma<4>;
        return nullptr;
    case 24:
        return mode == 2 ? Bgr24FromBgr32 : nullptr;
    case 32:
        return mode == 0 ? Bgr32FromBgr24 : nullptr;
    default:
        return nullptr;
    }
}
