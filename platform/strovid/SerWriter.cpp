/*
 * Writes frames into a SER file: a fixed header, equally sized frames, then a trailer with one
 * time stamp per frame. Open puts down a provisional header, and the first Write settles size,
 * depth and colour and writes it again. Each later frame must match that shape, and its place
 * follows from the frame count, so writes go to explicit offsets and never depend on a file
 * position. The count in the header is updated after each frame, while the trailer and the final
 * header come with Close. There is no lock here, so callers must not overlap calls.
 */
#include "strovid/SerWriter.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "win/BayerNames.h"

namespace strovid {

namespace {

// Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Loops because pwrite may store only part of the data; each turn goes on where the last one
// ended.
bool WriteAllAt(int fd, const void* data, std::size_t size, off_t at)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, at);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

} // namespace

std::int64_t SerTimeStamp(std::int64_t unixMs)
{
    // 0001-01-01 to 1970-01-01: 719162 days.
    constexpr std::int64_t epoch = 719162LL * 86400LL * 10000000LL;
    // The unit is 100 nanoseconds, so a millisecond is 10000 of them. A unixMs of 0 gives
    // 621355968000000000.
    return epoch + unixMs * 10000LL;
}

int SerBayerId(std::uint32_t fourcc, bool rowsFlipped, int height)
{
    if (!win::IsBayerFourCC(fourcc)) return SER_MONO;
    // SER names the cell of the first stored rows, row by row: when the rows go out in the
    // other order and the height is even, that first row is an odd row of the mosaic.
    std::uint32_t rowMajor = win::SwapBayerNaming(fourcc);
    // With 4 rows flipped, the first stored row is row 3, an odd one, so the pattern changes. With
    // 5 rows it is row 4, an even one, and the pattern stays.
    if (rowsFlipped && height % 2 == 0) rowMajor = win::FlipBayerRows(rowMajor);
    if (rowMajor == win::FourCC("RGGB")) return SER_BAYER_RGGB;
    if (rowMajor == win::FourCC("GRBG")) return SER_BAYER_GRBG;
    if (rowMajor == win::FourCC("GBRG")) return SER_BAYER_GBRG;
    return SER_BAYER_BGGR;
}

SerWriter::~SerWriter() { Close(); }

bool SerWriter::Open(const std::string& path, const std::string& instrument)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    m_instrument = instrument;
    m_count = 0;
    // The header counts towards the size from the start.
    m_bytes = SER_HEADER_SIZE;
    m_frameBytes = 0;
    m_stamps.clear();
    return WriteHeader();
}

// Runs at Open, at the first frame and at Close, each time rewriting the whole header from the
// current members.
bool SerWriter::WriteHeader()
{
    std::uint8_t h[SER_HEADER_SIZE] = {};
    std::memcpy(h, "LUCAM-RECORDER", 14);
    PutLe32(h + 14, 0); // LuID
    PutLe32(h + 18, static_cast<std::uint32_t>(m_colorId));
    PutLe32(h + 22, 0); // samples little-endian
    PutLe32(h + 26, static_cast<std::uint32_t>(m_width));
    PutLe32(h + 30, static_cast<std::uint32_t>(m_height));
    PutLe32(h + 34, static_cast<std::uint32_t>(m_depth));
    PutLe32(h + 38, m_count);
    // Longer names are cut at 40 bytes; shorter ones are padded by the zeroed array.
    std::memcpy(h + 82, m_instrument.data(), std::min<std::size_t>(m_instrument.size(), 40));
    const auto now = std::chrono::system_clock::now();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Once a frame is stored, its stamp becomes the start time, so the header from Close agrees
    // with the trailer.
    const std::int64_t stamp = m_stamps.empty() ? SerTimeStamp(ms) : m_stamps.front();
    PutLe64(h + 162, static_cast<std::uint64_t>(stamp)); // local time: kept equal to UTC
    PutLe64(h + 170, static_cast<std::uint64_t>(stamp));
    return WriteAllAt(m_fd, h, sizeof h, 0);
}

bool SerWriter::Write(const Frame& frame, bool useRaw)
{
    if (m_fd < 0) return false;
    // Without a raw copy the frame counts as a processed picture, even when raw was asked for.
    const bool raw = useRaw && frame.rawBits > 0 && !frame.raw.empty();
    // Holds until one frame is whole in the file, so a failed first write lets the next frame set
    // the shape.
    if (m_count == 0) {
        m_width = frame.width;
        m_height = frame.height;
        m_raw = raw;
        if (raw) {
            m_depth = frame.rawBits;
            // Raw rows are written in the library's order unless it is bottom-up.
            m_colorId = SerBayerId(frame.rawFourcc, !frame.rawTopDown, frame.height);
            // Samples above 8 bits take two bytes: 1920 x 1080 at 12 bits makes 4147200 bytes.
            m_frameBytes = static_cast<std::size_t>(frame.width) * frame.height * (frame.rawBits > 8 ? 2 : 1);
        } else {
            m_depth = frame.bitCount == 48 ? frame.significantBits : 8;
            m_colorId = frame.mono ? SER_MONO : SER_BGR;
            const int channels = frame.mono ? 1 : 3;
            // bitCount / 24 is the bytes per sample: 1 for 24 bits, 2 for 48.
            m_frameBytes = static_cast<std::size_t>(frame.width) * frame.height * channels * (frame.bitCount / 24);
        }
        if (!WriteHeader()) return false;
    }
    // A frame of another shape would break the file: it is left out.
    if (frame.width != m_width || frame.height != m_height || raw != m_raw) return true;

    // The entries point into the frame or m_scratch and are good for this call only; the member
    // just keeps its capacity.
    std::vector<iovec>& iov = m_iov;
    iov.clear();
    iov.reserve(static_cast<std::size_t>(m_height));
    if (raw) {
        const std::size_t rowBytes = static_cast<std::size_t>(m_width) * (frame.rawBits > 8 ? 2 : 1);
        // A raw copy that is too short is skipped uncounted; true means the recording can go on.
        if (frame.raw.size() < rowBytes * m_height) return true;
        for (int y = 0; y < m_height; ++y) {
            const int r = frame.rawTopDown ? y : m_height - 1 - y;
            iov.push_back({const_cast<std::uint8_t*>(frame.raw.data()) + rowBytes * r, rowBytes});
        }
    } else if (frame.mono) {
        const int bps = frame.bitCount / 24; // bytes per sample
        const std::size_t rowBytes = static_cast<std::size_t>(m_width) * bps;
        m_scratch.resize(rowBytes * m_height);
        for (int y = 0; y < m_height; ++y) {
            const std::uint8_t* s = frame.TopRow(y);
            std::uint8_t* d = m_scratch.data() + rowBytes * y;
            // Takes the second of the three samples of each pixel. With two-byte samples, pixel 5
            // is read at 5 * 6 + 2 = 32 and stored at 10.
            for (int x = 0; x < m_width; ++x) std::memcpy(d + x * bps, s + x * 3 * bps + bps, bps);
        }
        iov.push_back({m_scratch.data(), m_scratch.size()});
    } else {
        // Straight from the pool buffer: one vector entry per row, top row first.
        const std::size_t rowBytes = static_cast<std::size_t>(m_width) * frame.BytesPerPixel();
        // The length covers pixels only, so any padding at the end of a row stays out of the file.
        for (int y = 0; y < m_height; ++y) iov.push_back({const_cast<std::uint8_t*>(frame.TopRow(y)), rowBytes});
    }

    const off_t start = static_cast<off_t>(SER_HEADER_SIZE + m_frameBytes * m_count);
    std::size_t done = 0;
    std::size_t i = 0;
    while (i < iov.size()) {
        // One call takes at most IOV_MAX entries; with a limit of 1024, 2160 rows need at least
        // three calls.
        const int n = static_cast<int>(std::min<std::size_t>(iov.size() - i, IOV_MAX));
        const ssize_t w = pwritev(m_fd, iov.data() + i, n, start + static_cast<off_t>(done));
        if (w <= 0) {
            // Cut the partial frame away so the file holds whole frames only.
            if (ftruncate(m_fd, start) != 0) {
            }
            return false;
        }
        done += static_cast<std::size_t>(w);
        // Skips the rows written whole and trims the one cut short. With rows of 300 bytes and 700
        // written, two are passed and the third goes on at byte 100 with 200 left.
        auto left = static_cast<std::size_t>(w);
        while (i < iov.size() && left >= iov[i].iov_len) left -= iov[i++].iov_len;
        if (left > 0) {
            iov[i].iov_base = static_cast<std::uint8_t*>(iov[i].iov_base) + left;
            iov[i].iov_len -= left;
        }
    }
    ++m_count;
    m_bytes += m_frameBytes;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // One stamp per counted frame, so the trailer lines up with the frames.
    m_stamps.push_back(SerTimeStamp(ms));
    // The frame is whole in the file before the header counts it: a recording cut short
    // (the program killed) keeps a header that names every frame it holds.
    return WriteCount();
}

bool SerWriter::WriteCount()
{
    std::uint8_t c[4];
    PutLe32(c, m_count);
    // Offset 38 is where WriteHeader puts the count; the two must stay the same.
    return WriteAllAt(m_fd, c, 4, 38);
}

void SerWriter::Close()
{
    // Makes a repeated Close harmless, as the destructor calls it too.
    if (m_fd < 0) return;
    // The file is cut after the last counted frame, which is where the trailer has to begin.
    const off_t end = static_cast<off_t>(SER_HEADER_SIZE + m_frameBytes * m_count);
    if (ftruncate(m_fd, end) != 0) {
    }
    std::vector<std::uint8_t> trailer(m_stamps.size() * 8);
    for (std::size_t i = 0; i < m_stamps.size(); ++i)
        PutLe64(trailer.data() + i * 8, static_cast<std::uint64_t>(m_stamps[i]));
    // The size grows only when the whole trailer is stored. Recorder::Finish reads Count and Bytes
    // after this, so both outlive the descriptor.
    if (!trailer.empty() && WriteAllAt(m_fd, trailer.data(), trailer.size(), end)) m_bytes = end + trailer.size();
    WriteHeader();
    ::close(m_fd);
    m_fd = -1;
}

} // namespace strovid
