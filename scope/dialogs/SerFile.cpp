#include "dialogs/SerFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dialogs/RawFrames.h"
#include "win/Utf8.h"

namespace {

struct SerState {
    int fd = -1;
    std::uint8_t header[SerHeaderSize] = {};
    std::uint32_t colorId = 0, byteOrder = 0, width = 0, height = 0, depth = 0, frames = 0;
    // Colour ids 100 (RGB) and 101 (BGR) store three samples a pixel.
    bool Colour() const { return colorId == 100 || colorId == 101; }
    std::uint64_t FrameBytes() const
    {
        return std::uint64_t(width) * height * (Colour() ? 3 : 1) * (depth > 8 ? 2 : 1);
    }
};

SerState* State(const SerFile* file) { return file ? static_cast<SerState*>(file->handle) : nullptr; }

// Moves all of `size` bytes at `offset` through `io` (pread or pwrite), resuming after
// interrupted or partial transfers.
template <class Io, class Byte> bool TransferAt(Io io, int fd, Byte* p, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = io(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadAt(int fd, void* data, std::size_t size, off_t offset)
{
    return TransferAt(::pread, fd, static_cast<std::uint8_t*>(data), size, offset);
}

bool WriteAt(const SerWrite& io, int fd, const void* data, std::size_t size, off_t offset)
{
    auto write = [&io](int f, const std::uint8_t* p, std::size_t n, off_t at) {
        return io ? io(f, p, n, at) : ::pwrite(f, p, n, at);
    };
    return TransferAt(write, fd, static_cast<const std::uint8_t*>(data), size, offset);
}

bool FileSize(int fd, std::uint64_t& size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Opens and checks; the lock keeps every other opener out (write) or writers out (read).
int OpenChecked(const wchar_t* path, bool writable, SerState& s)
{
    if (!path) return -1;
    const std::string name = win::ToUtf8(path);
    s.fd = ::open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (s.fd < 0) return -1;
    struct flock lock {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(s.fd, F_OFD_SETLK, &lock) != 0) return -1;
    if (!ReadAt(s.fd, s.header, SerHeaderSize, 0)) return -2;
    if (std::memcmp(s.header, "LUCAM-RECORDER", 14) != 0) return -2;
    s.colorId = ReadLe32(s.header + 18);
    s.byteOrder = ReadLe32(s.header + 22);
    s.width = ReadLe32(s.header + 26);
    s.height = ReadLe32(s.header + 30);
    s.depth = ReadLe32(s.header + 34);
    s.frames = ReadLe32(s.header + 38);
    if (s.width < 8 || s.width > 8192 || s.height < 8 || s.height > 8192 || s.frames == 0 || s.depth < 1 ||
        s.depth > 16)
        return -2;
    if (s.colorId != 0 && (s.colorId < 8 || s.colorId > 11) && !s.Colour()) return -3;
    std::uint64_t size = 0;
    if (!FileSize(s.fd, size)) return -2;
    if (size < SerHeaderSize || (size - SerHeaderSize) / s.FrameBytes() < s.frames) return -2;
    return 0;
}

void CloseState(SerState* s)
{
    if (!s) return;
    if (s->fd >= 0) ::close(s->fd);
    delete s;
}

// The demosaic's name of a colour id for the rows as the reader hands them over (bottom row
// first): the published pattern of the stored top rows, seen from the other end when the
// height is even, in the library's spelling.
std::uint32_t SerFourCC(std::uint32_t colorId, std::uint32_t height)
{
    static const std::uint32_t published[4] = {MakeFourCC("RGGB"), MakeFourCC("GRBG"), MakeFourCC("GBRG"),
                                               MakeFourCC("BGGR")};
    if (colorId == 0) return MakeFourCC("YYYY");
    std::uint32_t rowMajor = published[colorId - 8];
    if (height % 2 == 0) rowMajor = FlipBayerRows(rowMajor);
    return SwapBayerNaming(rowMajor);
}

// A frame of colour id 100 or 101: stored top row first, its three samples in the id's order;
// the picture takes them bottom row first as blue, green, red.
PackedDib ReadColourFrameAt(const SerState& s, std::uint32_t index, bool& aboveDepth)
{
    const std::size_t w = s.width, h = s.height;
    const bool wide = s.depth > 8;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(s.FrameBytes()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const off_t offset = static_cast<off_t>(SerHeaderSize + std::uint64_t(index) * s.FrameBytes());
    if (!ReadAt(s.fd, bytes.data(), bytes.size(), offset)) return nullptr;
    PackedDib dib = DibAllocate(static_cast<int>(w), static_cast<int>(h), wide ? 48 : 24);
    if (!dib) return nullptr;
    const bool rgb = s.colorId == 100;
    const std::size_t sampleBytes = wide ? 2 : 1, rowBytes = w * 3 * sampleBytes;
    const unsigned top = (1u << s.depth) - 1;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = bytes.data() + y * rowBytes;
        BYTE* dst = DibStoredRow(dib, static_cast<int>(h - 1 - y));
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint8_t* from = src + (x * 3 + (rgb ? 2 - c : c)) * sampleBytes;
                std::uint8_t* to = dst + (x * 3 + c) * sampleBytes;
                if (!wide) {
                    *to = *from;
                    continue;
                }
                // A sample above the stated depth would make a picture whose values pass its
                // bit count: it is held to the most the depth holds, and the user is told.
                unsigned v = s.byteOrder != 0 ? unsigned(from[0]) << 8 | from[1] : unsigned(from[1]) << 8 | from[0];
                if (v > top) {
                    v = top;
                    aboveDepth = true;
                }
                to[0] = static_cast<std::uint8_t>(v);
                to[1] = static_cast<std::uint8_t>(v >> 8);
            }
    }
    if (wide) dib->biBitCount = static_cast<WORD>(3 * (s.depth + (s.depth & 1)));
    if (wide && (s.depth & 1))
        for (std::size_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(DibStoredRow(dib, static_cast<int>(y)));
            for (std::size_t i = 0; i < w * 3; ++i) row[i] = static_cast<std::uint16_t>(row[i] << 1);
        }
    return dib;
}

PackedDib ReadFrameAt(const SerState& s, std::uint32_t index, bool& aboveDepth)
{
    if (s.Colour()) return ReadColourFrameAt(s, index, aboveDepth);
    if (!DeBayerV2Export) return nullptr;
    const std::size_t w = s.width, h = s.height, n = w * h;
    const bool wide = s.depth > 8;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> words;
    try {
        if (wide)
            words.resize(n);
        else
            bytes.resize(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    void* samples = wide ? static_cast<void*>(words.data()) : bytes.data();
    const off_t offset = static_cast<off_t>(SerHeaderSize + std::uint64_t(index) * s.FrameBytes());
    if (!ReadAt(s.fd, samples, static_cast<std::size_t>(s.FrameBytes()), offset)) return nullptr;
    int depth = static_cast<int>(s.depth);
    if (wide) {
        if (s.byteOrder != 0)
            for (auto& v : words) v = static_cast<std::uint16_t>(v << 8 | v >> 8);
        // A sample above the stated depth would make a picture whose values pass its bit count:
        // it is held to the most the depth holds, and the user is told.
        const auto top = static_cast<std::uint16_t>((1u << depth) - 1);
        for (auto& v : words)
            if (v > top) {
                v = top;
                aboveDepth = true;
            }
        // An odd depth reads as the next even one, so the bit count is one a picture carries.
        if (depth & 1) {
            for (auto& v : words) v = static_cast<std::uint16_t>(v << 1);
            ++depth;
        }
    } else if (depth < 8) {
        // Depths below 8 are spread over 8 bits first: the demosaic converts only 8 and up.
        for (auto& v : bytes) v = static_cast<std::uint8_t>(v << (8 - depth));
        depth = 8;
    }
    ReverseRows(samples, w, h, wide ? 2 : 1);
    PackedDib dib = DibAllocate(static_cast<int>(w), static_cast<int>(h), wide ? 48 : 24);
    if (!dib) return nullptr;
    if (wide && depth == 16 && s.colorId == 0) {
        // Grey of 16 bits: the demosaic leaves it alone, so it is replicated here.
        for (std::size_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(DibStoredRow(dib, static_cast<int>(y)));
            for (std::size_t x = 0; x < w; ++x) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = words[y * w + x];
        }
    } else {
        DeBayerV2Export(SerFourCC(s.colorId, s.height), static_cast<int>(w), static_cast<int>(h), samples,
                        DibPixels(dib), static_cast<std::uint8_t>(depth), wide ? 48 : 24);
    }
    if (wide) dib->biBitCount = static_cast<WORD>(3 * depth);
    return dib;
}
} // namespace

int SerDescriptor(const SerFile* file)
{
    const SerState* s = State(file);
    return s ? s->fd : -1;
}

int SerOpen(const wchar_t* path, SerFile* file)
{
    if (!file) return -1;
    SerClose(file);
    auto* s = new (std::nothrow) SerState;
    if (!s) return -1;
    const int rc = OpenChecked(path, true, *s);
    if (rc != 0) {
        CloseState(s);
        return rc;
    }
    file->handle = s;
    file->frameCount = static_cast<int>(std::min<std::uint32_t>(s->frames, 0x7FFFFFFF));
    file->current = 0;
    file->samplesAboveDepth = false;
    file->aboveDepthTold = false;
    return 0;
}

PackedDib SerReadFrame(SerFile* file, int position)
{
    SerState* s = State(file);
    if (!s) return nullptr;
    std::int64_t index = file->current;
    if (position == 0)
        index = 0;
    else if (position == SerPrevious)
        index -= 1;
    else if (position == 1)
        index += 1;
    else if (position < 0)
        index = ~position;
    index = std::clamp<std::int64_t>(index, 0, std::int64_t(s->frames) - 1);
    file->current = static_cast<int>(index);
    bool aboveDepth = false;
    PackedDib frame = ReadFrameAt(*s, static_cast<std::uint32_t>(index), aboveDepth);
    if (frame && aboveDepth) file->samplesAboveDepth = true;
    return frame;
}

int SerDeleteCurrentFrame(SerFile* file, const SerWrite& write)
{
    SerState* s = State(file);
    if (!s || s->frames == 0) return 0;
    const std::uint64_t frame = s->FrameBytes();
    const std::uint64_t index = static_cast<std::uint64_t>(std::max(file->current, 0));
    std::uint64_t size = 0;
    if (!FileSize(s->fd, size)) return 0;
    const std::uint64_t framesEnd = SerHeaderSize + std::uint64_t(s->frames) * frame;
    if (index >= s->frames || framesEnd > size) return 0;
    // A trailer of one 8-byte stamp per frame loses the deleted frame's stamp; any other
    // trailer moves back unchanged.
    const std::uint64_t tail = size - framesEnd;
    const bool stamps = tail == std::uint64_t(s->frames) * 8;
    const std::uint64_t start = SerHeaderSize + index * frame;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(frame, 1 << 24)));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Moves [from, to) back to dest, chunk by chunk, every read and write checked.
    auto move = [&](std::uint64_t from, std::uint64_t to, std::uint64_t dest) {
        while (from < to) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
            if (!ReadAt(s->fd, buffer.data(), n, static_cast<off_t>(from)) ||
                !WriteAt(write, s->fd, buffer.data(), n, static_cast<off_t>(dest)))
                return false;
            from += n;
            dest += n;
        }
        return true;
    };
    std::uint64_t newSize;
    if (stamps) {
        const std::uint64_t stampsAt = framesEnd;
        if (!move(start + frame, framesEnd, start)) return 0;
        // Stamps before the deleted one move back by a frame, those after by a frame and a stamp.
        if (!move(stampsAt, stampsAt + index * 8, stampsAt - frame)) return 0;
        if (!move(stampsAt + (index + 1) * 8, size, stampsAt - frame + index * 8)) return 0;
        newSize = size - frame - 8;
    } else {
        if (!move(start + frame, size, start)) return 0;
        newSize = size - frame;
    }
    std::uint8_t header[SerHeaderSize];
    std::memcpy(header, s->header, SerHeaderSize);
    WriteLe32(header + 38, s->frames - 1);
    if (!WriteAt(write, s->fd, header, SerHeaderSize, 0)) return 0;
    // The header already counts one frame less: should the cut fail, what stays past the
    // frames is only surplus.
    [[maybe_unused]] const int cut = ::ftruncate(s->fd, static_cast<off_t>(newSize));
    std::memcpy(s->header, header, SerHeaderSize);
    s->frames -= 1;
    file->frameCount = static_cast<int>(s->frames);
    if (start + frame < size) file->current = static_cast<int>(index) - 1;
    return 1;
}

void SerClose(SerFile* file)
{
    if (!file) return;
    CloseState(State(file));
    *file = SerFile{};
}

PackedDib SerLoadFirstFrame(const wchar_t* path)
{
    SerState s;
    bool aboveDepth = false; // a thumbnail says nothing: the file's own window tells
    PackedDib frame = OpenChecked(path, false, s) == 0 ? ReadFrameAt(s, 0, aboveDepth) : nullptr;
    if (s.fd >= 0) ::close(s.fd);
    return frame;
}
