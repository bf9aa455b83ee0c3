// Frame assembly of the FPGA-clocked CCD cameras whose frames do not arrive as one run of
// rows: the PAL-format sensors (two fields of 748-pixel lines), the 2048- to 2592-pixel
// sensors of both FPGA revisions (two or three fields, and their progressive reduced mode),
// and the in-place cut of the 2448-pixel fast mode.
//
// Every grab takes the next transfer's bytes and the frame-read state the transport hands
// its Grab slot (node buffer, capacity, transfers done and expected), so a model's Grab
// override is one call:
//     return ccd::GrabTransfer(*static_cast<ccd::FieldRead*>(context), state, SlotBuffer(slot),
//                              state.bytesReturned[slot]);
// A transfer of the wrong length, or one whose rows would pass the buffer's capacity, is
// rejected (false) and the assembly state is reset, so the transport's restart of the frame
// starts again with the first field. An accepted transfer advances state.blocksDone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/Ezusb.h"

namespace ccd {

// ---- PAL-format fields (748-pixel lines, 95,744-byte transfers) ----

struct PalFields {
    std::uint32_t rows;          // frame rows (two fields of rows / 2 lines)
    std::uint32_t linePixels;    // 748
    std::uint32_t transferSize;  // 95,744: 128 lines at one byte a pixel, 64 at two
    std::uint32_t transferCount; // transfers of an 8-bit frame
};
// Where the next line goes: `field` 1 first (odd rows), then 0.
struct InterlaceState {
    std::uint32_t field = 1;
    std::uint32_t line = 0;
    std::uint8_t twoBytesPerPixel = 0;
};
inline constexpr PalFields kPalFields578{578, 748, 95744, 5}; // GrabInterlacedA
inline constexpr PalFields kPalFields576{576, 748, 95744, 5}; // GrabInterlacedB and C

std::uint32_t PalFrameBytes(const PalFields& f, bool twoBytesPerPixel);
// Transfers one frame read expects: fixed for 8-bit frames; for 16-bit frames frame bytes /
// transfer size + 1, which is ten for 576 rows, the tenth empty.
std::uint32_t PalTransferCount(const PalFields& f, bool twoBytesPerPixel);
// GrabInterlacedA, B and C: each line of the transfer to row 2 x line + field; the last
// transfer holds frame bytes mod transfer size (empty for a 16-bit frame of 576 rows).
bool GrabInterlaced(const PalFields& f, InterlaceState& st, GrabState& s, const std::uint8_t* bytes,
                    std::uint32_t length);

// ---- first FPGA revision (0x8311, 0x8500, 0x8510): fields with leading lines ----

// The assembly record of one frame read. The first nine fields are the camera's frame
// layout; `fields` and `firstRow` are the model's.
struct FieldLayout {
    std::uint32_t row;               // frame row the next byte goes to
    std::uint32_t position;          // bytes of that row already written
    std::uint32_t dropBytes;         // leading bytes each field starts with (not image)
    std::uint32_t dropped;           // leading bytes of the current field dropped so far
    std::uint32_t imageLines;        // rows of the frame
    std::uint32_t progressive;       // 1: one run of rows, no fields
    std::uint32_t transfersPerField; // interlaced
    std::uint32_t lineBytes;
    std::uint32_t rawLines; // lines the camera sends, all fields together
    std::uint32_t fields;   // 2 or 3
    std::uint32_t firstRow; // row of the first field's first line
};
// Expected length of transfer k (from 0): interlaced, each field ends with a short transfer
// carrying field-end bytes (0, 1, 2 for fields 1, 2, 3) behind its image; progressive, the
// frame ends with one byte more than its rows.
std::uint32_t FirstRevisionLength(const FieldLayout& l, std::uint32_t transferSize, std::uint32_t k,
                                  std::uint32_t transferCount);
// Places `length` field bytes: leading bytes dropped, then byte runs into rows row, row +
// fields, ... until the field's rows are full, then the next field from row (row mod fields
// + 1) mod fields. False when a run would pass `capacity` (nothing of it is written).
bool InterleaveFields(FieldLayout& l, std::uint8_t* destination, std::size_t capacity, const std::uint8_t* bytes,
                      std::uint32_t length);
bool GrabFirstRevision(FieldLayout& l, GrabState& s, const std::uint8_t* bytes, std::uint32_t length);

// ---- second FPGA revision (0x8316, 0x8506, 0x8516): whole-line fields ----

struct FieldState {
    std::uint8_t progressive;
    std::uint32_t field; // field of the next line
    std::uint32_t line;  // line of that field
    std::uint32_t lineBytes;
    std::uint32_t lines;  // frame rows
    std::uint32_t fields; // 2 or 3 (the model's)
    std::uint32_t firstField;
};
// The transfer size except for the last transfer, (lines x line bytes) mod transfer size,
// which is empty when the frame fills whole transfers.
std::uint32_t SecondRevisionLength(const FieldState& f, std::uint32_t transferSize, std::uint32_t k,
                                   std::uint32_t transferCount);
bool GrabSecondRevision(FieldState& f, GrabState& s, const std::uint8_t* bytes, std::uint32_t length);

// ---- one frame read of a model ----

enum class FieldGrabKind : std::uint8_t { Pal, FirstRevision, SecondRevision };

// What a model's frame read hands the transport: ReadFrameData(buffer, stop, transferSize,
// frameLength, timeout, transferCount, &read, capacity), and GrabTransfer from its Grab slot.
struct FieldRead {
    FieldGrabKind kind = FieldGrabKind::Pal;
    std::uint32_t transferSize = 0;
    std::uint32_t frameLength = 0; // the grabs know their own lengths
    std::uint32_t transferCount = 0;
    std::uint32_t imageBytes = 0; // bytes of the assembled frame
    PalFields pal{};
    InterlaceState palState{};
    FieldLayout layout{};
    FieldState state{};
};
// The read of product `pid` for a frame of width x height (the full resolution when the
// width is the sensor's full width); `twoBytesPerPixel` for the 16-bit PAL model. False for
// a product without field assembly (its frames land in order through the default Grab).
bool FieldReadFor(std::uint16_t pid, std::uint32_t width, std::uint32_t height, bool twoBytesPerPixel, FieldRead* read);
bool GrabTransfer(FieldRead& read, GrabState& s, const std::uint8_t* bytes, std::uint32_t length);
// The record as at the start of a frame (and after a rejected transfer).
void ResetFieldRead(FieldRead& read);

// Field count of the camera at resolution `index`, which is also the number of times the
// transport restarts a frame after a rejected transfer.
int GetFieldFor(std::uint16_t pid, unsigned index);

// ---- the 2448-pixel progressive read (0x9520, 0x8527, 0x8520, 0x8526) ----

inline constexpr std::uint32_t kFastModeTransfer = 313344; // 128 lines of 2448
inline constexpr std::uint32_t kFastModeFullBytes = 2448u * 2040u;
inline constexpr std::uint32_t kFastModeReducedBytes = 2448u * 875u;
inline constexpr std::uint32_t kFastModeWindowWidth = 816, kFastModeWindowHeight = 680;
inline constexpr std::uint32_t kFastModeWindowOffset = 90u * 2448u + 816u; // row 90, column 816

// Bytes read for a frame `width` wide: the whole sensor at 2448, else the 875-line mode.
std::uint32_t FastModeFrameBytes(std::uint32_t width);
// After the read: when it returned 1 and `width` is 816, the 816 x 680 window of the
// 875-line frame moves to the start of the buffer, row by row. True when moved; a read that
// failed, another width or a buffer too small for the window moves nothing.
bool MoveFastModeWindow(std::uint8_t* buffer, std::size_t capacity, int readResult, std::uint32_t width);

} // namespace ccd
