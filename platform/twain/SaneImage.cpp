#include "twain/SaneImage.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "win/WinTypes.h"

namespace twain {
namespace {

int Channels(SANE_Frame format) { return format == SANE_FRAME_RGB ? 3 : 1; }

bool SinglePass(SANE_Frame format) { return format == SANE_FRAME_GRAY || format == SANE_FRAME_RGB; }

std::size_t Stride(std::int64_t width, int bitCount)
{
    return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

// The bitmap's bit count for the image's first frame.
int BitCount(const SANE_Parameters& p)
{
    if (p.format == SANE_FRAME_GRAY) return p.depth == 1 ? 1 : p.depth == 8 ? 8 : 48;
    return p.depth == 8 ? 24 : 48;
}

} // namespace

std::string CheckFrameParameters(const SANE_Parameters& p, const SANE_Parameters* first)
{
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && p.format != SANE_FRAME_RED &&
        p.format != SANE_FRAME_GREEN && p.format != SANE_FRAME_BLUE)
        return "unknown frame format";
    if (p.depth != 8 && p.depth != 16 && !(p.depth == 1 && p.format == SANE_FRAME_GRAY)) return "unsupported depth";
    if (p.pixels_per_line < 1) return "no pixels per line";
    if (p.lines < -1 || p.lines == 0) return "bad line count";
    const std::int64_t needed = (static_cast<std::int64_t>(p.pixels_per_line) * Channels(p.format) * p.depth + 7) / 8;
    if (p.bytes_per_line < needed) return "line shorter than its pixels";
    // The bitmap's rows must fit too (48 bits a pixel is the widest).
    if (Stride(p.pixels_per_line, 48) > MaxImageBytes || static_cast<std::size_t>(p.bytes_per_line) > MaxImageBytes)
        return "line too long";
    if (p.lines > 0 && FrameBytes(p) == 0) return "frame too large";
    if (first) {
        if (SinglePass(first->format) || SinglePass(p.format)) return "a second frame of a single-pass image";
        if (p.format == first->format) return "a colour pass repeated";
        if (p.depth != first->depth || p.pixels_per_line != first->pixels_per_line ||
            p.bytes_per_line != first->bytes_per_line || p.lines != first->lines)
            return "passes of different sizes";
    }
    return {};
}

std::size_t FrameBytes(const SANE_Parameters& p)
{
    if (p.lines < 1 || p.bytes_per_line < 1) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(p.bytes_per_line) * static_cast<std::uint64_t>(p.lines);
    return bytes > MaxImageBytes ? 0 : static_cast<std::size_t>(bytes);
}

std::size_t PackedDibBytes(const std::vector<SaneFrame>& frames)
{
    if (frames.empty()) return 0;
    const SANE_Parameters& p = frames[0].params;
    if (!CheckFrameParameters(p, nullptr).empty()) return 0;
    const int lines = frames[0].lines;
    if (lines < 1 || (p.lines > 0 && lines != p.lines)) return 0;
    if (SinglePass(p.format)) {
        if (frames.size() != 1) return 0;
    } else {
        if (frames.size() != 3) return 0;
        bool seen[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& f = frames[i];
            if (i && !CheckFrameParameters(f.params, &p).empty()) return 0;
            if (f.lines != lines) return 0;
            const int c = f.params.format - SANE_FRAME_RED;
            if (c < 0 || c > 2 || seen[c]) return 0;
            seen[c] = true;
        }
    }
    for (const auto& f : frames)
        if (f.rows.size() < static_cast<std::size_t>(f.params.bytes_per_line) * static_cast<std::size_t>(lines))
            return 0;
    const int bits = BitCount(p);
    const std::size_t table = bits == 1 ? 2 * 4 : bits == 8 ? 256 * 4 : 0;
    const std::uint64_t pixels = static_cast<std::uint64_t>(Stride(p.pixels_per_line, bits)) * lines;
    if (pixels > MaxImageBytes) return 0;
    return sizeof(BITMAPINFOHEADER) + table + static_cast<std::size_t>(pixels);
}

void WritePackedDib(const std::vector<SaneFrame>& frames, double dpi, void* block)
{
    const SANE_Parameters& p = frames[0].params;
    const int width = p.pixels_per_line, height = frames[0].lines, bits = BitCount(p);
    auto* header = static_cast<BITMAPINFOHEADER*>(block);
    std::memset(header, 0, sizeof(*header));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    const std::size_t stride = Stride(width, bits);
    header->biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(height));
    const double perMetre = dpi > 0 && std::isfinite(dpi) ? std::lround(dpi / 0.0254) : 0;
    header->biXPelsPerMeter = header->biYPelsPerMeter =
        static_cast<LONG>(std::min<double>(perMetre, std::numeric_limits<LONG>::max()));
    auto* table = reinterpret_cast<RGBQUAD*>(header + 1);
    int entries = 0;
    if (bits == 1) {
        // A set bit is black.
        entries = 2;
        table[0] = RGBQUAD{255, 255, 255, 0};
        table[1] = RGBQUAD{0, 0, 0, 0};
    } else if (bits == 8) {
        entries = 256;
        for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    header->biClrUsed = static_cast<DWORD>(entries);
    BYTE* pixels = reinterpret_cast<BYTE*>(table + entries);
    const std::size_t inStride = static_cast<std::size_t>(p.bytes_per_line);
    const std::size_t w = static_cast<std::size_t>(width);

    for (int y = 0; y < height; ++y) {
        BYTE* __restrict out = pixels + stride * static_cast<std::size_t>(height - 1 - y);
        const std::size_t at = inStride * static_cast<std::size_t>(y);
        std::memset(out, 0, stride);
        if (p.format == SANE_FRAME_GRAY) {
            const BYTE* __restrict in = frames[0].rows.data() + at;
            if (p.depth == 1) {
                std::memcpy(out, in, (w + 7) / 8);
            } else if (p.depth == 8) {
                std::memcpy(out, in, w);
            } else {
                auto* o = reinterpret_cast<std::uint16_t*>(out);
                for (std::size_t x = 0; x < w; ++x) {
                    std::uint16_t v;
                    std::memcpy(&v, in + 2 * x, 2);
                    o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
                }
            }
        } else if (p.format == SANE_FRAME_RGB) {
            const BYTE* __restrict in = frames[0].rows.data() + at;
            if (p.depth == 8) {
                for (std::size_t x = 0; x < w; ++x) {
                    out[3 * x] = in[3 * x + 2];
                    out[3 * x + 1] = in[3 * x + 1];
                    out[3 * x + 2] = in[3 * x];
                }
            } else {
                for (std::size_t x = 0; x < w; ++x) {
                    std::memcpy(out + 6 * x, in + 6 * x + 4, 2);
                    std::memcpy(out + 6 * x + 2, in + 6 * x + 2, 2);
                    std::memcpy(out + 6 * x + 4, in + 6 * x, 2);
                }
            }
        } else {
            // Three passes: each plane goes to its place in the pixel (blue first).
            const int bytes = p.depth / 8;
            for (const auto& f : frames) {
                const int slot = 2 - (f.params.format - SANE_FRAME_RED);
                const BYTE* __restrict in = f.rows.data() + at;
                BYTE* __restrict o = out + slot * bytes;
                if (bytes == 1)
                    for (std::size_t x = 0; x < w; ++x) o[3 * x] = in[x];
                else
                    for (std::size_t x = 0; x < w; ++x) std::memcpy(o + 6 * x, in + 2 * x, 2);
            }
        }
    }
}

} // namespace twain
