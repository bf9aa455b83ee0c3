// The in-memory image of the application: a device-independent bitmap packed into one
// malloc block (header, colour table, bottom-up rows). Every image operation finds the
// colour table and the pixels through the functions below, so that all of them agree on
// colour counts, strides and the rows' order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/WinTypes.h"

// A packed DIB: the header starts the block; colour table and pixels follow it.
using PackedDib = BITMAPINFOHEADER*;
using ConstPackedDib = const BITMAPINFOHEADER*;
// The owner's pointer, passed by address to operations that may replace the block.
using PackedDibSlot = PackedDib*;

// Colour-table entries: biClrUsed (as 16 bits) when non-zero, otherwise the default of
// the bit count (2, 16, 256; 0 for true-colour and deep images).
WORD DibColorCount(ConstPackedDib dib);
// Bytes of the colour table (4 per entry).
WORD DibColorTableSize(ConstPackedDib dib);
// Offset of the first pixel row from the start of the block.
std::size_t DibPixelOffset(ConstPackedDib dib);
// Bits one pixel occupies in a row: the deep counts 30, 36, 42 and 48 all take 48.
int DibStorageBits(int bitCount);
// Bytes per row, rounded up to whole 32-bit words.
std::size_t DibRowStride(int width, int bitCount);
std::size_t DibRowStride(ConstPackedDib dib);
// Pixel offset plus every row: the bytes an image occupies (the block may be larger).
std::size_t DibImageSize(ConstPackedDib dib);
// Stored row of picture row y (y = 0 is the top row as the user sees it).
inline int DibPictureRow(ConstPackedDib dib, int y) { return dib->biHeight - 1 - y; }

// True for the bit counts an image may carry: 1, 4, 8, 24, 32 and 30, 36, 42, 48.
bool DibBitCountValid(int bitCount);
bool DibIsDeep(int bitCount);
// Largest channel value of a deep image (1023, 4095, 16383, 65535); 255 otherwise.
unsigned DibChannelMax(int bitCount);

// The header check every operation makes before touching a block: biSize at least 40,
// width and height at least 1 (bottom-up only), a known bit count and an image size that
// fits in 64 bits (and in the address space). Null fails.
bool DibHeaderValid(ConstPackedDib dib);

inline RGBQUAD* DibColorTable(PackedDib dib)
{
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(dib) + dib->biSize);
}
inline const RGBQUAD* DibColorTable(ConstPackedDib dib)
{
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(dib) + dib->biSize);
}
inline BYTE* DibPixels(PackedDib dib) { return reinterpret_cast<BYTE*>(dib) + DibPixelOffset(dib); }
inline const BYTE* DibPixels(ConstPackedDib dib) { return reinterpret_cast<const BYTE*>(dib) + DibPixelOffset(dib); }
// Start of stored row r (r = 0 is the bottom row).
inline BYTE* DibStoredRow(PackedDib dib, int r)
{
    return DibPixels(dib) + DibRowStride(dib) * static_cast<std::size_t>(r);
}
inline const BYTE* DibStoredRow(ConstPackedDib dib, int r)
{
    return DibPixels(dib) + DibRowStride(dib) * static_cast<std::size_t>(r);
}

// A new zero-filled block from malloc with biSize 40, the given size and bit count, and
// colorCount table entries (biClrUsed = colorCount; 0 keeps the default of the bit
// count). Null when the header would be invalid or memory runs out.
PackedDib DibAllocate(int width, int height, int bitCount, unsigned colorCount = 0);
// A zero-filled block from malloc in src's format but with a new size, bit count and
// colour-table length: src's header (biSize bytes) is copied and biWidth, biHeight,
// biBitCount and biClrUsed are set; the colour table is left zero. Null when the header
// would be invalid or memory runs out.
PackedDib DibAllocateLike(ConstPackedDib src, int width, int height, int bitCount, unsigned colorCount);
// A malloc copy of the image (header, table and pixels; no bytes behind the image).
PackedDib DibDuplicate(ConstPackedDib dib);
// Frees the slot's block and stores the replacement in it.
void DibReplace(PackedDibSlot slot, PackedDib replacement);

// 1 when the image shows colour: true-colour and deep images always, palette images when
// an entry of the colour table is not grey. 0 for grey palettes and null.
int DibHasColor(ConstPackedDib dib);

// Index of the colour-table entry nearest to (r, g, b) by squared RGB distance, the
// first on ties; 0 for an empty table.
int DibNearestPaletteIndex(const RGBQUAD* table, int count, BYTE r, BYTE g, BYTE b);
