// Little-endian cursors over the byte blocks of layer data and clipboard data. A reader
// never goes past the end of its block: a read beyond it fails and latches the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Since a failure latches and failed reads yield zeros, a caller can read a whole record and check
// ok() once at the end, before using any of it.
class StreamReader {
public:
    // The block is not copied and must outlive the reader.
    StreamReader(const std::uint8_t* begin, std::size_t size) : begin_(begin), pos_(begin), end_(begin + size) {}

    bool ok() const { return ok_; }
    const std::uint8_t* pos() const { return pos_; }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    // Lets a caller reject data whose bytes are present but whose values make no sense; later
    // reads then fail as well.
    void fail() { ok_ = false; }

    bool bytes(void* out, std::size_t n)
    {
        // Comparing n with what remains avoids forming a pointer past the block. On failure
        // neither the output nor the position changes.
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return false;
        }
        std::memcpy(out, pos_, n);
        pos_ += n;
        return true;
    }
    bool skip(std::size_t n)
    {
        if (!ok_ || n > remaining()) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    // Moves to an absolute place of the block, which must lie within it.
    bool seek(const std::uint8_t* p)
    {
        // The end itself is a valid place, with nothing remaining. A seek does not clear an
        // earlier failure.
        if (!ok_ || p < begin_ || p > end_) {
            ok_ = false;
            return false;
        }
        pos_ = p;
        return true;
    }
    std::uint32_t u32()
    {
        // Zeroed first, so a failed read returns 0 and not stray memory.
        std::uint8_t b[4] = {};
        bytes(b, 4);
        // Built from single bytes, so the host's byte order does not matter: 01 02 00 00 gives
        // 513.
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int16_t i16()
    {
        std::uint8_t b[2] = {};
        bytes(b, 2);
        return static_cast<std::int16_t>(b[0] | (b[1] << 8));
    }
    std::uint8_t u8()
    {
        std::uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    double f64()
    {
        std::uint8_t b[8] = {};
        bytes(b, 8);
        std::uint64_t u = 0;
        // Starts at the highest byte, which is stored last.
        for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    void u16text(char16_t* out, int count)
    {
        // Reads exactly count units and adds no terminator; the caller sees to that, as
        // ShapeLabel::Read does.
        for (int i = 0; i < count; ++i) {
            std::uint8_t b[2] = {};
            bytes(b, 2);
            out[i] = static_cast<char16_t>(b[0] | (b[1] << 8));
        }
    }

private:
    const std::uint8_t* begin_;
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// Unlike the reader it knows no end and reports no failure, so the caller must size the buffer
// beforehand, for instance from ShapeLabel::StreamSize.
class StreamWriter {
public:
    explicit StreamWriter(std::uint8_t* begin) : pos_(begin) {}
    std::uint8_t* pos() const { return pos_; }
    void bytes(const void* p, std::size_t n)
    {
        // Copied as they lie in memory; numbers need the typed methods to come out low byte first.
        std::memcpy(pos_, p, n);
        pos_ += n;
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) *pos_++ = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i16(std::int16_t v)
    {
        auto u = static_cast<std::uint16_t>(v);
        *pos_++ = static_cast<std::uint8_t>(u);
        *pos_++ = static_cast<std::uint8_t>(u >> 8);
    }
    void u8(std::uint8_t v) { *pos_++ = v; }
    void f64(double d)
    {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) *pos_++ = static_cast<std::uint8_t>(u >> (8 * i));
    }
    void u16text(const char16_t* text, int count)
    {
        // Writes the full field, including what follows a terminator, so text must hold count
        // units.
        for (int i = 0; i < count; ++i) {
            *pos_++ = static_cast<std::uint8_t>(text[i]);
            *pos_++ = static_cast<std::uint8_t>(text[i] >> 8);
        }
    }

private:
    std::uint8_t* pos_;
};
