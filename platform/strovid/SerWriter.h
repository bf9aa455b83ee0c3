// SER video files in the published layout: the 178-byte header ("LUCAM-RECORDER"), frames
// top row first, samples little-endian (flag 0), and the UTC time-stamp trailer.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "strovid/FramePool.h"

namespace strovid {

constexpr int SER_HEADER_SIZE = 178;
constexpr int SER_MONO = 0;
constexpr int SER_BAYER_RGGB = 8;
constexpr int SER_BAYER_GRBG = 9;
constexpr int SER_BAYER_GBRG = 10;
constexpr int SER_BAYER_BGGR = 11;
constexpr int SER_BGR = 101;

// The SER colour id of a raw frame: the FourCC's mosaic, moved one row when rows are written
// in the other order and the height is even (the written first row is then an odd row).
int SerBayerId(std::uint32_t fourcc, bool rowsFlipped, int height);

class SerWriter {
public:
    SerWriter() = default;
    ~SerWriter();
    SerWriter(const SerWriter&) = delete;
    SerWriter& operator=(const SerWriter&) = delete;

    // Creates the file; false (with errno kept) when it cannot be made.
    bool Open(const std::string& path, const std::string& instrument);
    // Writes one frame, then the header's count of frames; the first one fixes the layout.
    // False on a write failure: the file is then cut back to the whole frames written before.
    bool Write(const Frame& frame, bool useRaw);
    // Writes the trailer and the final count and closes.
    void Close();

    std::uint32_t Count() const { return m_count; }
    std::uint64_t Bytes() const { return m_bytes; }
    std::size_t FrameBytes() const { return m_frameBytes; }

private:
    bool WriteHeader();
    bool WriteCount();
    int m_fd = -1;
    std::string m_instrument;
    std::uint32_t m_count = 0;
    std::uint64_t m_bytes = 0;
    std::size_t m_frameBytes = 0;
    int m_width = 0;
    int m_height = 0;
    int m_colorId = SER_BGR;
    int m_depth = 8;
    bool m_raw = false;
    std::vector<std::int64_t> m_stamps;
    std::vector<std::uint8_t> m_scratch;
    std::vector<struct iovec> m_iov; // reused for every frame
};

// 100-ns ticks since 0001-01-01 UTC for a Unix time in milliseconds.
std::int64_t SerTimeStamp(std::int64_t unixMs);

} // namespace strovid
