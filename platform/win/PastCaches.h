// Rows copied into memory that is written now and read much later (a device's transfer, a
// scanned page larger than the caches): the stores neither read the destination's lines first
// nor push out what the caches hold for the work at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace win {

// 16-byte non-temporal stores from the destination's first 16-byte boundary on, the ends
// stored as usual. Call StoresPastCachesDone() before another thread reads what was written.
inline void CopyPastCaches(std::uint8_t* out, const std::uint8_t* in, std::size_t n)
{
#if defined(__SSE2__)
    std::size_t i = (16 - (reinterpret_cast<std::uintptr_t>(out) & 15)) & 15;
    if (i > n) i = n;
    std::memcpy(out, in, i);
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 48), d);
    }
    std::memcpy(out + i, in + i, n - i);
#else
    std::memcpy(out, in, n);
#endif
}

// Orders the non-temporal stores before what follows (a hand-over to another thread).
inline void StoresPastCachesDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace win
