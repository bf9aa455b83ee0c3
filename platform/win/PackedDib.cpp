/*
 * Computes where the parts of a packed bitmap lie, and allocates, copies, swaps and inspects such
 * blocks. The sizes build on each other: the colour count gives the table size, that gives the
 * pixel offset, and the offset plus stride times height gives the whole block. The size functions
 * take the header as it is, so DibHeaderValid has to pass first; the allocating and duplicating
 * functions call it before they compute a block size. Blocks come from malloc or calloc and are
 * released with free.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "win/PackedDib.h"

WORD DibColorCount(ConstPackedDib dib)
{
    if (!dib) return 0;
    // An explicit count wins over the bit count: an 8-bit image with biClrUsed 16 has 16 entries
    // and a 64-byte table.
    if (dib->biClrUsed != 0) return static_cast<WORD>(dib->biClrUsed);
    switch (dib->biBitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

WORD DibColorTableSize(ConstPackedDib dib) { return static_cast<WORD>(DibColorCount(dib) * 4u); }

std::size_t DibPixelOffset(ConstPackedDib dib)
{
    return static_cast<std::size_t>(dib->biSize) + DibColorTableSize(dib);
}

int DibStorageBits(int bitCount) { return DibIsDeep(bitCount) ? 48 : bitCount; }

std::size_t DibRowStride(int width, int bitCount)
{
    // Adding 31 before the division rounds up to whole words: 5 pixels of 24 bits are 120 bits,
    // (120 + 31) / 32 = 4 words, so 16 bytes.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(DibStorageBits(bitCount)) + 31) / 32 * 4;
}

std::size_t DibRowStride(ConstPackedDib dib) { return DibRowStride(dib->biWidth, dib->biBitCount); }

std::size_t DibImageSize(ConstPackedDib dib)
{
    return DibPixelOffset(dib) + DibRowStride(dib) * static_cast<std::size_t>(dib->biHeight);
}

bool DibBitCountValid(int bitCount)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
    case 30:
    case 36:
    case 42:
    case 48:
        return true;
    default:
        return false;
    }
}

bool DibIsDeep(int bitCount) { return bitCount == 30 || bitCount == 36 || bitCount == 42 || bitCount == 48; }

// Each channel has a third of the bit count: 36 gives 12 bits and a maximum of 4095.
unsigned DibChannelMax(int bitCount) { return DibIsDeep(bitCount) ? (1u << (bitCount / 3)) - 1u : 255u; }

bool DibHeaderValid(ConstPackedDib dib)
{
    if (!dib) return false;
    if (dib->biSize < sizeof(BITMAPINFOHEADER)) return false;
    if (dib->biWidth < 1 || dib->biHeight < 1) return false;
    if (!DibBitCountValid(dib->biBitCount)) return false;
    // Stride of a 2^31-pixel deep row is below 2^39, so only the product with the
    // height and the final sum can overflow.
    const unsigned long long stride = DibRowStride(dib);
    const unsigned long long rows = static_cast<unsigned long long>(dib->biHeight);
    const unsigned long long limit = std::numeric_limits<std::size_t>::max() / 2;
    // Dividing the limit tests the product without computing it; rows is at least 1 after the
    // check above, so the division is defined.
    if (stride > limit / rows) return false;
    const unsigned long long pixels = stride * rows;
    const unsigned long long offset = static_cast<unsigned long long>(dib->biSize) + DibColorTableSize(dib);
    if (pixels > limit - offset) return false;
    return true;
}

PackedDib DibAllocate(int width, int height, int bitCount, unsigned colorCount)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biCompression = BI_RGB;
    h.biClrUsed = colorCount;
    if (!DibHeaderValid(&h)) return nullptr;
    const std::size_t size = DibImageSize(&h);
    auto* dib = static_cast<PackedDib>(std::calloc(1, size));
    if (!dib) return nullptr;
    *dib = h;
    return dib;
}

PackedDib DibAllocateLike(ConstPackedDib src, int width, int height, int bitCount, unsigned colorCount)
{
    BITMAPINFOHEADER h = *src;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biClrUsed = colorCount;
    if (!DibHeaderValid(&h)) return nullptr;
    auto* dib = static_cast<PackedDib>(std::calloc(1, DibImageSize(&h)));
    if (!dib) return nullptr;
    // Copying biSize bytes keeps the extra fields of a header longer than 40 bytes; the assignment
    // below then puts the new size and counts over the first 40.
    std::memcpy(dib, src, src->biSize);
    *dib = h;
    return dib;
}

PackedDib DibDuplicate(ConstPackedDib dib)
{
    if (!DibHeaderValid(dib)) return nullptr;
    const std::size_t size = DibImageSize(dib);
    auto* copy = static_cast<PackedDib>(std::malloc(size));
    if (!copy) return nullptr;
    std::memcpy(copy, dib, size);
    return copy;
}

void DibReplace(PackedDibSlot slot, PackedDib replacement)
{
    // Storing the block the slot already holds must not free it, or the slot would point at
    // released memory.
    if (*slot != replacement) std::free(*slot);
    *slot = replacement;
}

int DibHasColor(ConstPackedDib dib)
{
    if (!dib) return 0;
    const int count = DibColorCount(dib);
    // Without a table the pixels hold their colours themselves, which counts as coloured without
    // looking at them.
    if (count == 0) return 1;
    const RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < count; ++i)
        if (table[i].rgbBlue != table[i].rgbGreen || table[i].rgbGreen != table[i].rgbRed) return 1;
    return 0;
}

int DibNearestPaletteIndex(const RGBQUAD* table, int count, BYTE r, BYTE g, BYTE b)
{
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < count; ++i) {
        const long dr = static_cast<long>(table[i].rgbRed) - r;
        const long dg = static_cast<long>(table[i].rgbGreen) - g;
        const long db = static_cast<long>(table[i].rgbBlue) - b;
        const long d = dr * dr + dg * dg + db * db;
        // The strict comparison is what keeps the lowest index on a tie. An exact match cannot be
        // beaten, so the loop ends there.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}
