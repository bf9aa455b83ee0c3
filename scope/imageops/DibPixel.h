// Pixel access shared by the engine's sources (not part of the public interface).
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>

#include "win/PackedDib.h"

namespace dibpx {

// Palette index of pixel x in a stored row of a 1-, 4- or 8-bit image.
inline int GetIndex(const BYTE* row, int x, int bits)
{
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
        return row[x];
    }
}

inline void SetIndex(BYTE* row, int x, int bits, int v)
{
    switch (bits) {
    case 1: {
        const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
        if (v & 1)
            row[x >> 3] |= mask;
        else
            row[x >> 3] &= static_cast<BYTE>(~mask);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<BYTE>((row[x >> 1] & 0xF0) | (v & 0x0F));
        else
            row[x >> 1] = static_cast<BYTE>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    default:
        row[x] = static_cast<BYTE>(v);
        break;
    }
}

inline bool IsPalette(int bits) { return bits == 1 || bits == 4 || bits == 8; }

// Colour-table entry for an index; indices past the table read as black so that a
// header with a short table can never lead outside the block.
inline RGBQUAD Entry(const RGBQUAD* table, int count, int index)
{
    return index < count ? table[index] : RGBQUAD{0, 0, 0, 0};
}

// Copies pixel sx of one row to pixel dx of another, for 1, 4, 8 and 24 bits.
inline void CopyPixel(const BYTE* src, int sx, BYTE* dst, int dx, int bits)
{
    if (bits == 24)
        std::memcpy(dst + 3 * dx, src + 3 * sx, 3);
    else if (bits == 8)
        dst[dx] = src[sx];
    else
        SetIndex(dst, dx, bits, GetIndex(src, sx, bits));
}

// Nearest colour-table entry, remembered per colour: resampled palette images ask the
// same few colours many times.
class NearestCache {
public:
    NearestCache(const RGBQUAD* table, int count) : table_(table), count_(count)
    {
        std::fill(std::begin(keys_), std::end(keys_), 0xFFFFFFFFu);
    }
    int Find(BYTE r, BYTE g, BYTE b)
    {
        const unsigned key = (unsigned(r) << 16) | (unsigned(g) << 8) | b;
        const unsigned slot = (key * 2654435761u) >> 20;
        if (keys_[slot] != key) {
            keys_[slot] = key;
            values_[slot] = static_cast<short>(DibNearestPaletteIndex(table_, count_, r, g, b));
        }
        return values_[slot];
    }

private:
    const RGBQUAD* table_;
    int count_;
    unsigned keys_[4096];
    short values_[4096];
};

// Entries of the logical palette made for resampling: the bit count's default, at most
// the table's own count.
inline int LogicalPaletteCount(ConstPackedDib dib)
{
    const int full = dib->biBitCount == 1 ? 2 : dib->biBitCount == 4 ? 16 : 256;
    return std::min<int>(full, DibColorCount(dib));
}

} // namespace dibpx
