// Frame buffers of a session: reference-counted, laid out as bottom-up DIB rows (24-bit BGR
// or 48-bit BGR with 16-bit samples), recycled through a fixed-size pool so that a source
// never allocates per frame and never waits when every buffer is still in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace strovid {

struct Frame {
    int width = 0;
    int height = 0;
    int bitCount = 24;                // 24 or 48
    int significantBits = 8;          // of each sample: 8, or 9..16 for 48-bit frames
    std::size_t stride = 0;           // bytes per row, padded to 4
    std::vector<std::uint8_t> pixels; // bottom-up rows

    // The raw copy (kind 1 RAW, or a mosaic source): unpadded 1- or 2-byte samples.
    std::vector<std::uint8_t> raw;
    std::uint32_t rawFourcc = 0;
    int rawBits = 0;        // 0: no raw copy
    bool rawTopDown = true; // the library's row order

    std::uint64_t sequence = 0;
    std::uint64_t timeMs = 0; // arrival, on the session clock
    bool mono = false;        // the source is grey (SER colour id 0)

    std::uint8_t* Row(int storedRow) { return pixels.data() + static_cast<std::size_t>(storedRow) * stride; }
    const std::uint8_t* Row(int storedRow) const
    {
        return pixels.data() + static_cast<std::size_t>(storedRow) * stride;
    }
    // The row `y` counted from the top of the picture.
    std::uint8_t* TopRow(int y) { return Row(height - 1 - y); }
    const std::uint8_t* TopRow(int y) const { return Row(height - 1 - y); }
    int BytesPerPixel() const { return bitCount / 8; }
    std::size_t ImageSize() const { return stride * static_cast<std::size_t>(height); }
};

std::size_t RowStride(int width, int bitCount);

using FrameRef = std::shared_ptr<Frame>;

class FramePool {
public:
    explicit FramePool(int capacity = 6);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A free buffer shaped to the size (its contents are undefined), or null when every
    // buffer is in use: the caller skips the frame and counts it.
    FrameRef Acquire(int width, int height, int bitCount);
    int Capacity() const;
    // A recording widens the pool by what its writer may hold behind the camera.
    void SetCapacity(int capacity);
    int InUse() const;
    // Drops buffers of other sizes held for reuse (geometry change).
    void Trim();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace strovid
