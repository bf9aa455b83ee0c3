#include "twain/SaneImage.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "win/PastCaches.h"
#include "win/SimdCap.h"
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

// ---- row conversions: plain loops, and SSSE3 byte shuffles where the processor has them ----

bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return win::PellimoSimd().Takes(win::SimdPath::Avx2, have);
}

void SwapRgb8(BYTE* __restrict out, const BYTE* __restrict in, std::size_t w, std::size_t x)
{
    for (; x < w; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

void SwapRgb16(BYTE* __restrict out, const BYTE* __restrict in, std::size_t w, std::size_t x)
{
    for (; x < w; ++x) {
        std::memcpy(out + 6 * x, in + 6 * x + 4, 2);
        std::memcpy(out + 6 * x + 2, in + 6 * x + 2, 2);
        std::memcpy(out + 6 * x + 4, in + 6 * x, 2);
    }
}

void Interleave8(BYTE* __restrict out, const BYTE* r, const BYTE* g, const BYTE* b, std::size_t w, std::size_t x)
{
    for (; x < w; ++x) {
        out[3 * x] = b[x];
        out[3 * x + 1] = g[x];
        out[3 * x + 2] = r[x];
    }
}

void GreyToTriple16(BYTE* __restrict out, const BYTE* __restrict in, std::size_t w)
{
    auto* o = reinterpret_cast<std::uint16_t*>(out);
    for (std::size_t x = 0; x < w; ++x) {
        std::uint16_t v;
        std::memcpy(&v, in + 2 * x, 2);
        o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
    }
}

// Red and blue change places: five 3-byte or two 6-byte pixels per 16-byte shuffle.
constexpr std::int8_t SwapRgb8Mask[16] = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15};
constexpr std::int8_t SwapRgb16Mask[16] = {4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7, 12, 13, 14, 15};

// One 16-byte load, shuffle and store per `perStep` pixels. The bytes behind the step's
// pixels are copied as they are and written again by the next step, so a step needs 16 bytes
// of room. Returns the first pixel left for the plain loop.
__attribute__((target("ssse3"))) std::size_t ShuffleRow(BYTE* out, const BYTE* in, std::size_t w,
                                                        std::size_t pixelBytes, std::size_t perStep,
                                                        const std::int8_t (&mask)[16])
{
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    std::size_t x = 0;
    for (; x * pixelBytes + 16 <= w * pixelBytes; x += perStep)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pixelBytes * x),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pixelBytes * x)), m));
    return x;
}

// Eight samples per step into three 16-byte blocks.
__attribute__((target("ssse3"))) void GreyToTriple16Ssse3(BYTE* out, const BYTE* in, std::size_t w)
{
    alignas(16) static const auto masks = [] {
        std::array<std::array<std::int8_t, 16>, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * k + j;
                m[k][j] = static_cast<std::int8_t>(2 * (at / 6) + at % 2);
            }
        return m;
    }();
    std::size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out + 6 * x + 16 * k),
                _mm_shuffle_epi8(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[k].data()))));
    }
    GreyToTriple16(out + 6 * x, in + 2 * x, w - x);
}

// ---- the same in 64-byte registers with byte permutes across the whole register ----

bool HaveVbmi()
{
    static const bool have =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return win::PellimoSimd().Takes(win::SimdPath::Avx512, have);
}

// Index of a swap of red and blue in a register of `perStep` whole pixels; the bytes behind
// them stay where they are.
template <int PixelBytes> constexpr std::array<std::int8_t, 64> SwapIndex()
{
    std::array<std::int8_t, 64> m{};
    constexpr int sample = PixelBytes / 3, whole = 64 / PixelBytes * PixelBytes;
    for (int j = 0; j < 64; ++j) {
        const int pixel = j / PixelBytes, channel = j % PixelBytes / sample, byte = j % sample;
        m[j] = static_cast<std::int8_t>(j < whole ? pixel * PixelBytes + (2 - channel) * sample + byte : j);
    }
    return m;
}
alignas(64) constexpr std::array<std::int8_t, 64> SwapRgb8Index = SwapIndex<3>();
alignas(64) constexpr std::array<std::int8_t, 64> SwapRgb16Index = SwapIndex<6>();

// As ShuffleRow with 64 bytes a step (21 pixels of 3 bytes, 10 of 6), so a step needs 64
// bytes of room.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t
PermuteRow(BYTE* out, const BYTE* in, std::size_t w, std::size_t pixelBytes, const std::array<std::int8_t, 64>& index)
{
    // The masked form of the permute: GCC's plain one warns of an undefined operand.
    const __m512i m = _mm512_load_si512(index.data());
    const std::size_t perStep = 64 / pixelBytes;
    std::size_t x = 0;
    for (; x * pixelBytes + 64 <= w * pixelBytes; x += perStep)
        _mm512_storeu_si512(out + pixelBytes * x,
                            _mm512_maskz_permutexvar_epi8(~__mmask64{0}, m, _mm512_loadu_si512(in + pixelBytes * x)));
    return x;
}

// The widest steps first, then the 16-byte ones, then the plain loop.
std::size_t SwapRgbSteps(BYTE* out, const BYTE* in, std::size_t w, std::size_t pixelBytes)
{
    const bool eight = pixelBytes == 3;
    std::size_t x = HaveVbmi() ? PermuteRow(out, in, w, pixelBytes, eight ? SwapRgb8Index : SwapRgb16Index) : 0;
    if (HaveSsse3())
        x += ShuffleRow(out + pixelBytes * x, in + pixelBytes * x, w - x, pixelBytes, eight ? 5 : 2,
                        eight ? SwapRgb8Mask : SwapRgb16Mask);
    return x;
}

// Sixteen pixels per step: each of the three output blocks gathers its bytes from the
// three planes.
__attribute__((target("ssse3"))) void Interleave8Ssse3(BYTE* out, const BYTE* r, const BYTE* g, const BYTE* b,
                                                       std::size_t w)
{
    alignas(16) static const auto masks = [] {
        std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int slot = 0; slot < 3; ++slot)
                for (int j = 0; j < 16; ++j) {
                    const int at = 16 * k + j;
                    m[k][slot][j] = at % 3 == slot ? static_cast<std::int8_t>(at / 3) : std::int8_t(-128);
                }
        return m;
    }();
    std::size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i planes[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x))};
        for (int k = 0; k < 3; ++k) {
            __m128i block = _mm_setzero_si128();
            for (int slot = 0; slot < 3; ++slot)
                block = _mm_or_si128(
                    block, _mm_shuffle_epi8(planes[slot],
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[k][slot].data()))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * k), block);
        }
    }
    Interleave8(out, r, g, b, w, x);
}

// A row of at least 64 bytes in 64-byte registers inline, the stores on whole cache lines of
// the destination but the first and the last (which may write again what the one before
// wrote): a library call a row of a grey page cost about half as much again as its bytes.
__attribute__((target("avx512f"))) void CopyRow512(BYTE* to, const BYTE* from, std::size_t n)
{
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
    std::size_t k = 64 - (reinterpret_cast<std::uintptr_t>(to) & 63);
    for (; k + 64 < n; k += 64) _mm512_store_si512(to + k, _mm512_loadu_si512(from + k));
    _mm512_storeu_si512(to + n - 64, _mm512_loadu_si512(from + n - 64));
}

// Sixty-four pixels per step: each output block takes its blue and green bytes in one
// permute of two registers and its red bytes in a masked permute of the third.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t
Interleave8Vbmi(BYTE* out, const BYTE* r, const BYTE* g, const BYTE* b, std::size_t w)
{
    alignas(64) static const auto index = [] {
        std::array<std::array<std::int8_t, 64>, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 64; ++j) {
                const int at = 64 * k + j;
                m[k][j] = static_cast<std::int8_t>(at / 3 + (at % 3 == 1 ? 64 : 0));
            }
        return m;
    }();
    static constexpr auto red = [] {
        std::array<__mmask64, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 64; ++j)
                if ((64 * k + j) % 3 == 2) m[k] |= __mmask64{1} << j;
        return m;
    }();
    std::size_t x = 0;
    for (; x + 64 <= w; x += 64) {
        const __m512i bb = _mm512_loadu_si512(b + x), gg = _mm512_loadu_si512(g + x), rr = _mm512_loadu_si512(r + x);
        for (int k = 0; k < 3; ++k) {
            const __m512i m = _mm512_load_si512(index[k].data());
            _mm512_storeu_si512(out + 3 * x + 64 * k,
                                _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(bb, m, gg), red[k], m, rr));
        }
    }
    return x;
}

} // namespace

std::string CheckFrameParameters(const SANE_Parameters& p, const SANE_Parameters* first)
{
    // The device fills the format: read it as the number it sent, since a value outside the
    // enumeration must not be loaded as one.
    int format = 0;
    static_assert(sizeof format == sizeof p.format);
    std::memcpy(&format, &p.format, sizeof format);
    if (format != SANE_FRAME_GRAY && format != SANE_FRAME_RGB && format != SANE_FRAME_RED &&
        format != SANE_FRAME_GREEN && format != SANE_FRAME_BLUE)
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
    const std::size_t pixels = Stride(p.pixels_per_line, BitCount(p)) * static_cast<std::size_t>(frames[0].lines);
    WritePackedDib(frames, dpi, block, pixels >= StreamedPixelBytes);
}

void WritePackedDib(const std::vector<SaneFrame>& frames, double dpi, void* block, bool stream)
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

    // Three passes: the planes by colour.
    const BYTE* plane[3] = {};
    for (const auto& f : frames)
        if (f.params.format >= SANE_FRAME_RED && f.params.format <= SANE_FRAME_BLUE)
            plane[f.params.format - SANE_FRAME_RED] = f.rows.data();
    const bool fast = HaveSsse3(), wide = HaveVbmi();
    // Bytes of a row the pixels fill; the padding behind them is zeroed.
    const std::size_t filled = bits == 1 ? (w + 7) / 8 : w * static_cast<std::size_t>(bits) / 8;

    // Rows that go past the caches are made in a row of scratch the caches hold.
    std::vector<BYTE> scratch(stream ? filled : 0);

    for (int y = 0; y < height; ++y) {
        BYTE* const row = pixels + stride * static_cast<std::size_t>(height - 1 - y);
        BYTE* __restrict out = stream ? scratch.data() : row;
        const std::size_t at = inStride * static_cast<std::size_t>(y);
        // At most three bytes of padding: one 4-byte store ending on the row's end, before
        // the pixels are written over its front (a library call a row cost a 1-bit page a
        // third of its time).
        if (filled != stride) std::memset(row + stride - 4, 0, 4);
        const BYTE* __restrict in = frames[0].rows.data() + at;
        if (p.format == SANE_FRAME_GRAY) {
            if (p.depth == 1 || p.depth == 8) {
                if (stream)
                    win::CopyPastCaches(row, in, filled);
                else if (wide && filled >= 64)
                    CopyRow512(row, in, filled);
                else
                    std::memcpy(row, in, filled);
                continue;
            }
            fast ? GreyToTriple16Ssse3(out, in, w) : GreyToTriple16(out, in, w);
        } else if (p.format == SANE_FRAME_RGB) {
            if (p.depth == 8)
                SwapRgb8(out, in, w, SwapRgbSteps(out, in, w, 3));
            else
                SwapRgb16(out, in, w, SwapRgbSteps(out, in, w, 6));
        } else if (p.depth == 8) {
            const BYTE *r = plane[0] + at, *g = plane[1] + at, *b = plane[2] + at;
            const std::size_t x = wide ? Interleave8Vbmi(out, r, g, b, w) : 0;
            fast ? Interleave8Ssse3(out + 3 * x, r + x, g + x, b + x, w - x) : Interleave8(out, r, g, b, w, x);
        } else {
            for (int c = 0; c < 3; ++c) {
                const BYTE* __restrict src = plane[c] + at;
                BYTE* __restrict o = out + 2 * (2 - c);
                for (std::size_t x = 0; x < w; ++x) std::memcpy(o + 6 * x, src + 2 * x, 2);
            }
        }
        if (stream) win::CopyPastCaches(row, out, filled);
    }
    // The stores past the caches are ordered before whatever hands the block on.
    if (stream) win::StoresPastCachesDone();
}

} // namespace twain
