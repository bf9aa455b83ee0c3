// Scanner frames to a packed device-independent bitmap (header, colour table, bottom-up
// rows, rows padded to 32 bits): grey 1/8/16 bits become 1 bit with a white and a black
// entry, 8 bits with a grey ramp and 48 bits with equal channels; colour 8/16 bits, in one
// frame or in three single-colour passes, become 24 or 48 bits. Everything a device says
// about its frames is checked before a byte is allocated.
#pragma once

#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace twain {

// Bytes a transfer may hold, raw or converted: the bitmap header keeps sizes in 32 bits.
constexpr std::size_t MaxImageBytes = 0x7FFFFFFFu;

// One frame as read: the device's parameters and its rows (bytesPerLine apart).
struct SaneFrame {
    SANE_Parameters params{};
    std::vector<std::uint8_t> rows;
    // Rows actually read (the parameters' count, or what arrived when it was unknown).
    int lines = 0;
};

// Empty when the parameters describe a frame this reader takes, else why not. `first` is
// the image's first frame (null for the first itself); later passes must match it.
std::string CheckFrameParameters(const SANE_Parameters& params, const SANE_Parameters* first);
// Bytes of one frame's rows when its height is known (0 when unknown or too large).
std::size_t FrameBytes(const SANE_Parameters& params);

// The bitmap's size for the frames (one grey or colour frame, or three passes of one
// colour each), 0 when they do not form one image.
std::size_t PackedDibBytes(const std::vector<SaneFrame>& frames);
// Writes the bitmap into `block` (PackedDibBytes bytes) with the resolution in dots per
// inch as its pixels per metre.
void WritePackedDib(const std::vector<SaneFrame>& frames, double dpi, void* block);
// Pixels of at least this many bytes (more than a processor's last cache holds; a 16-bit A4
// page at 300 dpi) are written past the caches, so their lines are not read from memory
// before they are written; smaller images stay in the cache for the reader. The same bytes
// either way: the second form chooses.
constexpr std::size_t StreamedPixelBytes = std::size_t{40} << 20;
void WritePackedDib(const std::vector<SaneFrame>& frames, double dpi, void* block, bool pastCaches);

} // namespace twain
