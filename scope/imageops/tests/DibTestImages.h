// Small synthetic images for the engine's tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "win/PackedDib.h"

// Images are released with std::free, so the default deleter of unique_ptr would not match.
struct DibFree {
    void operator()(BITMAPINFOHEADER* d) const { std::free(d); }
};
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, DibFree>;

// An image with random pixels (padding zero) and, for palette images, a grey table.
inline DibPtr MakeRandomDib(int w, int h, int bits, unsigned seed = 1)
{
    DibPtr d(DibAllocate(w, h, bits));
    // The sequence of mt19937 is fixed by the standard, so equal arguments give equal pixels on
    // every platform.
    std::mt19937 rng(seed);
    RGBQUAD* t = DibColorTable(d.get());
    const int n = DibColorCount(d.get());
    for (int i = 0; i < n; ++i) {
        // Spreads the greys evenly from 0 to 255: 16 entries step by 17, two give 0 and 255. The
        // test on n avoids dividing by zero.
        const BYTE v = static_cast<BYTE>(n > 1 ? i * 255 / (n - 1) : 0);
        t[i] = RGBQUAD{v, v, v, 0};
    }
    const std::size_t stride = DibRowStride(d.get());
    const std::size_t used = (static_cast<std::size_t>(w) * DibStorageBits(bits) + 7) / 8;
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(d.get(), y);
        for (std::size_t i = 0; i < used; ++i) row[i] = static_cast<BYTE>(rng());
        // Deep samples are 16 bits, low byte first; masking the high byte keeps them within the
        // channel maximum. A maximum of 1023 would give mask 3.
        if (DibIsDeep(bits))
            for (std::size_t i = 0; i + 1 < used; i += 2) row[i + 1] &= static_cast<BYTE>(DibChannelMax(bits) >> 8);
        // Clears the unused low bits of a shared last byte: five 4-bit pixels use 20 bits, so the
        // mask is 0xF0.
        if (bits < 8 && (w * bits) % 8) row[used - 1] &= static_cast<BYTE>(0xFF << (8 - (w * bits) % 8));
        std::memset(row + used, 0, stride - used);
    }
    return d;
}

inline DibPtr MakeFilledDib24(int w, int h, BYTE b, BYTE g, BYTE r)
{
    DibPtr d(DibAllocate(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = DibStoredRow(d.get(), y) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return d;
}

// An 8-bit image with a grey table and the given index everywhere.
inline DibPtr MakeGrey8(int w, int h, BYTE v)
{
    DibPtr d(DibAllocate(w, h, 8));
    RGBQUAD* t = DibColorTable(d.get());
    for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    for (int y = 0; y < h; ++y) std::memset(DibStoredRow(d.get(), y), v, static_cast<std::size_t>(w));
    return d;
}

// Compares size, depth and pixels; palettes and row padding may differ.
inline bool DibPixelsEqual(ConstPackedDib a, ConstPackedDib b)
{
    if (a->biWidth != b->biWidth || a->biHeight != b->biHeight || a->biBitCount != b->biBitCount) return false;
    const std::size_t used = (static_cast<std::size_t>(a->biWidth) * DibStorageBits(a->biBitCount) + 7) / 8;
    const int tail = (a->biWidth * DibStorageBits(a->biBitCount)) % 8;
    for (int y = 0; y < a->biHeight; ++y) {
        const BYTE* ra = DibStoredRow(a, y);
        const BYTE* rb = DibStoredRow(b, y);
        // A partly used last byte is left out here and compared under a mask below, so its padding
        // bits cannot cause a mismatch.
        if (std::memcmp(ra, rb, used - (tail ? 1 : 0)) != 0) return false;
        if (tail) {
            const BYTE mask = static_cast<BYTE>(0xFF << (8 - tail));
            if ((ra[used - 1] & mask) != (rb[used - 1] & mask)) return false;
        }
    }
    return true;
}

// Points at the blue byte of a 24-bit pixel; storedY counts rows in memory order, not from the top
// of the picture.
inline const BYTE* Px24(ConstPackedDib d, int x, int storedY) { return DibStoredRow(d, storedY) + 3 * x; }
