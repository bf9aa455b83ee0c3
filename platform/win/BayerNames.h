// The names of a raw frame's 2 x 2 colour cell. The camera library spells a cell column by
// column; files (FITS, SER, DNG) spell it row by row. Both agree on "RGGB" and "BGGR"; the
// library's "GRBG" is the files' GBRG and the other way round. Every writer and reader of raw
// frames goes through these, so the two spellings can never be mixed up again.
#pragma once

#include <cstdint>

namespace win {

constexpr std::uint32_t FourCC(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr bool IsBayerFourCC(std::uint32_t f)
{
    return f == FourCC("RGGB") || f == FourCC("GRBG") || f == FourCC("GBRG") || f == FourCC("BGGR");
}

// The library's name to the files' name, and back (the same exchange both ways).
constexpr std::uint32_t SwapBayerNaming(std::uint32_t fourcc)
{
    return fourcc == FourCC("GRBG") ? FourCC("GBRG") : fourcc == FourCC("GBRG") ? FourCC("GRBG") : fourcc;
}

// A row-by-row name seen with the cell's two rows exchanged (rows stored in the other order
// and an even height).
constexpr std::uint32_t FlipBayerRows(std::uint32_t rowMajor) { return (rowMajor >> 16) | (rowMajor << 16); }

// The library's name of a raw frame's cell once its `height` rows are put in the other order
// (a grey frame's name, and a mosaic of odd height, keep theirs).
constexpr std::uint32_t LibraryFourCCRowsReversed(std::uint32_t fourcc, int height)
{
    if (!IsBayerFourCC(fourcc) || height % 2 != 0) return fourcc;
    return SwapBayerNaming(FlipBayerRows(SwapBayerNaming(fourcc)));
}

} // namespace win
