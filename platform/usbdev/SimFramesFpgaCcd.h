// The transfer streams the FPGA-clocked CCD cameras send for one frame, transfer by
// transfer, in each of their frame layouts. Every frame row carries its number in its first
// two bytes (little-endian; the first pixel of a 16-bit row), followed by a pattern of the
// row, the column and the frame index, so a reader sees where each row landed and whether a
// row of another frame slipped in. Bytes that are not image (the leading lines of a
// first-revision field, its field-end bytes, the byte behind a first-revision progressive
// frame) carry kSimNotImage: number 0xFFFF, bytes 0xEE.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace usbdev {

// One frame's bulk transfers in the order they complete; an empty one is a zero-length
// transfer.
using SimTransferStream = std::vector<std::vector<std::uint8_t>>;

inline constexpr std::uint16_t kSimNotImageRow = 0xFFFF;
inline constexpr std::uint8_t kSimNotImageByte = 0xEE;

// Row `row` of frame `frame`, `bytes` long.
void SimFpgaCcdRow(std::uint32_t row, std::uint64_t frame, std::uint8_t* out, std::uint32_t bytes);
// The same rows as a whole frame, top to bottom.
std::vector<std::uint8_t> SimFpgaCcdFrame(std::uint32_t rows, std::uint32_t lineBytes, std::uint64_t frame = 0);

// PAL fields: the odd rows (1, 3, ...), then the even ones, as one run cut into transfers of
// `transferSize`; zero-length transfers fill the stream up to `transfers` (a 16-bit frame of
// 576 rows fills nine transfers and ends with an empty tenth).
SimTransferStream SimPalFieldStream(std::uint32_t rows, std::uint32_t lineBytes, std::uint32_t transferSize,
                                    std::uint32_t transfers, std::uint64_t frame = 0);

// First FPGA revision: `fields` fields, the first on rows firstRow, firstRow + fields, ...,
// each following one on the next row; each field is `leadingLines` lines that are not image,
// then its rows, then as many field-end bytes as fields came before it; each field is cut
// into transfers on its own, so it ends with a short transfer.
struct SimFirstRevisionFields {
    std::uint32_t imageLines;
    std::uint32_t lineBytes;
    std::uint32_t fields;
    std::uint32_t firstRow;
    std::uint32_t leadingLines;
    std::uint32_t transferSize;
};
SimTransferStream SimFirstRevisionFieldStream(const SimFirstRevisionFields& f, std::uint64_t frame = 0);
// Writes frame row `row`, `bytes` long (the simulated camera's own rows).
using SimRowWriter = std::function<void(std::uint32_t row, std::uint8_t* out, std::uint32_t bytes)>;
SimTransferStream SimFirstRevisionFieldStream(const SimFirstRevisionFields& f, const SimRowWriter& row);

// Second FPGA revision: whole lines, field `firstField` first (rows firstField,
// firstField + fields, ...), then (field + 1) mod fields; one run cut into transfers, ended
// by a zero-length transfer when the frame fills whole transfers.
SimTransferStream SimSecondRevisionFieldStream(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t fields,
                                               std::uint32_t firstField, std::uint32_t transferSize,
                                               std::uint64_t frame = 0);

// Progressive rows in transfers; `trailingBytes` not-image bytes behind the last row (the
// first revision appends one); `zeroLengthEnd`: an empty transfer ends a frame that fills
// whole transfers.
SimTransferStream SimProgressiveStream(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t transferSize,
                                       std::uint32_t trailingBytes, bool zeroLengthEnd, std::uint64_t frame = 0);
SimTransferStream SimProgressiveStream(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t transferSize,
                                       std::uint32_t trailingBytes, bool zeroLengthEnd, const SimRowWriter& row);

// The 875-line fast mode of the 2448-pixel sensor, in transfers of 128 lines.
SimTransferStream SimFastModeStream(std::uint64_t frame = 0);

} // namespace usbdev
