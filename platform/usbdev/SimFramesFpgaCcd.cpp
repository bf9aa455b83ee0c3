/*
 * Builds the bytes a camera would send for one frame and splits them into transfers. Each public
 * builder appends rows to a byte run in the order its layout sends them, adds any bytes that are
 * not image, and passes the run to Cut. The builders differ mainly in row order, in padding and in
 * how the stream ends. Those that take a frame index draw the rows with SimFpgaCcdRow, while the
 * overloads taking a SimRowWriter let the caller supply the pixels. No state is kept between
 * calls.
 */
#include "usbdev/SimFramesFpgaCcd.h"

#include <algorithm>
#include <cstring>

namespace usbdev {

namespace {

void NotImageRow(std::uint8_t* out, std::uint32_t bytes)
{
    // The fill comes first because the row number then overwrites its first two bytes; the bound
    // of the loop keeps a line shorter than two bytes within its length.
    std::memset(out, kSimNotImageByte, bytes);
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(bytes, 2); ++i) out[i] = 0xFF;
}

// Cuts `run` into transfers of `size` and appends them; the last one short.
void Cut(const std::vector<std::uint8_t>& run, std::uint32_t size, SimTransferStream& out)
{
    // `size` must be above zero, or `at` would never advance. An empty run appends nothing, and a
    // run of exact multiples ends with a full transfer, so callers that need an end mark add the
    // empty one themselves.
    for (std::size_t at = 0; at < run.size(); at += size) {
        const std::size_t n = std::min<std::size_t>(size, run.size() - at);
        out.emplace_back(run.begin() + static_cast<std::ptrdiff_t>(at),
                         run.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}

// The rows of one field, `first`, first + step, ... below `rows`, appended to `run`.
void AppendField(std::vector<std::uint8_t>& run, std::uint32_t first, std::uint32_t step, std::uint32_t rows,
                 std::uint32_t lineBytes, const SimRowWriter& row)
{
    // `step` must be above zero. The offset is kept rather than a pointer because resize may move
    // the buffer, so a writer may use its pointer only during the call. Bytes it leaves alone stay
    // zero.
    for (std::uint32_t r = first; r < rows; r += step) {
        const std::size_t at = run.size();
        run.resize(at + lineBytes);
        row(r, run.data() + at, lineBytes);
    }
}

void AppendField(std::vector<std::uint8_t>& run, std::uint32_t first, std::uint32_t step, std::uint32_t rows,
                 std::uint32_t lineBytes, std::uint64_t frame)
{
    AppendField(run, first, step, rows, lineBytes, [frame](std::uint32_t r, std::uint8_t* out, std::uint32_t bytes) {
        SimFpgaCcdRow(r, frame, out, bytes);
    });
}

SimRowWriter PatternRows(std::uint64_t frame)
{
    return [frame](std::uint32_t r, std::uint8_t* out, std::uint32_t bytes) { SimFpgaCcdRow(r, frame, out, bytes); };
}

} // namespace

void SimFpgaCcdRow(std::uint32_t row, std::uint64_t frame, std::uint8_t* out, std::uint32_t bytes)
{
    if (bytes > 0) out[0] = static_cast<std::uint8_t>(row);
    if (bytes > 1) out[1] = static_cast<std::uint8_t>(row >> 8);
    // Only the low byte of the sum is kept, so cutting the frame index to 32 bits loses nothing.
    // Row 2 of frame 1 has base 2 * 3 + 17 + 1 = 24, so its bytes from x = 2 on are 34, 39, 44.
    const std::uint32_t base = row * 3 + static_cast<std::uint32_t>(frame) * 17 + 1;
    for (std::uint32_t x = 2; x < bytes; ++x) out[x] = static_cast<std::uint8_t>(x * 5 + base);
}

std::vector<std::uint8_t> SimFpgaCcdFrame(std::uint32_t rows, std::uint32_t lineBytes, std::uint64_t frame)
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(rows) * lineBytes);
    AppendField(out, 0, 1, rows, lineBytes, frame);
    return out;
}

SimTransferStream SimPalFieldStream(std::uint32_t rows, std::uint32_t lineBytes, std::uint32_t transferSize,
                                    std::uint32_t transfers, std::uint64_t frame)
{
    std::vector<std::uint8_t> run;
    run.reserve(static_cast<std::size_t>(rows) * lineBytes);
    // The odd field has to be appended first, since the order in the run is the order sent. Both
    // fields share one run, so a transfer may hold the end of one and the start of the other.
    AppendField(run, 1, 2, rows, lineBytes, frame);
    AppendField(run, 0, 2, rows, lineBytes, frame);
    SimTransferStream out;
    Cut(run, transferSize, out);
    while (out.size() < transfers) out.emplace_back();
    return out;
}

SimTransferStream SimFirstRevisionFieldStream(const SimFirstRevisionFields& f, std::uint64_t frame)
{
    return SimFirstRevisionFieldStream(f, PatternRows(frame));
}

SimTransferStream SimFirstRevisionFieldStream(const SimFirstRevisionFields& f, const SimRowWriter& row)
{
    // `firstRow` must be below `fields`: the start row wraps modulo `fields`, and only then do the
    // fields cover each image row once.
    SimTransferStream out;
    std::uint32_t start = f.firstRow;
    for (std::uint32_t j = 0; j < f.fields; ++j) {
        // Made in place at its whole length: grown row by row, a field of every frame moved
        // itself over and over.
        const std::uint32_t imageRows = f.imageLines > start ? (f.imageLines - start + f.fields - 1) / f.fields : 0;
        std::vector<std::uint8_t> run;
        // The row count is rounded up: 10 image lines in 3 fields give (10 - 0 + 2) / 3 = 4 rows
        // from row 0 and 3 from row 1 or 2. The `j` added at the end is room for the field-end
        // bytes.
        run.reserve((static_cast<std::size_t>(f.leadingLines) + imageRows) * f.lineBytes + j);
        run.resize(static_cast<std::size_t>(f.leadingLines) * f.lineBytes);
        for (std::uint32_t i = 0; i < f.leadingLines; ++i)
            NotImageRow(run.data() + static_cast<std::size_t>(i) * f.lineBytes, f.lineBytes);
        AppendField(run, start, f.fields, f.imageLines, f.lineBytes, row);
        run.insert(run.end(), j, kSimNotImageByte);
        // Cutting inside the loop keeps the bytes of two fields out of one transfer.
        Cut(run, f.transferSize, out);
        start = (start + 1) % f.fields;
    }
    return out;
}

SimTransferStream SimSecondRevisionFieldStream(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t fields,
                                               std::uint32_t firstField, std::uint32_t transferSize,
                                               std::uint64_t frame)
{
    std::vector<std::uint8_t> run;
    run.reserve(static_cast<std::size_t>(lines) * lineBytes);
    std::uint32_t field = firstField;
    // `j` only counts the fields while `field` wraps: with 3 fields and `firstField` 2 the order
    // is 2, 0, 1. `firstField` must be below `fields`, or rows are left out.
    for (std::uint32_t j = 0; j < fields; ++j, field = (field + 1) % fields)
        AppendField(run, field, fields, lines, lineBytes, frame);
    SimTransferStream out;
    Cut(run, transferSize, out);
    if (run.size() % transferSize == 0) out.emplace_back();
    return out;
}

SimTransferStream SimProgressiveStream(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t transferSize,
                                       std::uint32_t trailingBytes, bool zeroLengthEnd, std::uint64_t frame)
{
    return SimProgressiveStream(lines, lineBytes, transferSize, trailingBytes, zeroLengthEnd, PatternRows(frame));
}

SimTransferStream SimProgressiveStream(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t transferSize,
                                       std::uint32_t trailingBytes, bool zeroLengthEnd, const SimRowWriter& row)
{
    std::vector<std::uint8_t> run;
    run.reserve(static_cast<std::size_t>(lines) * lineBytes + trailingBytes);
    AppendField(run, 0, 1, lines, lineBytes, row);
    run.insert(run.end(), trailingBytes, kSimNotImageByte);
    SimTransferStream out;
    Cut(run, transferSize, out);
    // The trailing bytes count towards the length: one byte behind rows that fill whole transfers
    // goes out as a transfer of its own, and no empty one follows.
    if (zeroLengthEnd && run.size() % transferSize == 0) out.emplace_back();
    return out;
}

SimTransferStream SimFastModeStream(std::uint64_t frame)
{
    // 313344 is 128 * 2448, so the 875 lines make six full transfers and a seventh of 107 lines.
    // That one is short, so no empty transfer is added.
    return SimProgressiveStream(875, 2448, 313344, 0, true, frame);
}

} // namespace usbdev
