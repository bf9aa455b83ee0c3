/*
 * Loads bitmaps from plain, wrapped and bzip2-packed files into packed DIBs (header, colour table
 * and bottom-up rows in one block), and converts, draws, labels and exports such blocks.
 * LoadPackedDibFromBmp picks the route from the first 14 bytes; both bitmap routes check the
 * header with StoredBmpLayoutOf before they read table and rows, and encoded images go to the
 * replaceable TheStreamImageDecoder. Drawing and ConvertPackedDibTo24Bit share StretchDibToRgb,
 * which turns the supported layouts into top-down RGB. Loaders return null on failure, and a FILE
 * passed in stays open.
 */
#include "app/ImageHelpers.h"

#include <bzlib.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "app/AppGlobals.h"
#include "graviel/Graviel.h"
#include "win/Heap.h"
#include "win/SimdCap.h"

SaveDestination AppSaveDestination;
namespace {
class GravielStreamDecoding final : public StreamImageDecoding {
public:
    PackedDib Decode(const void* bytes, std::size_t size, ImageInfo* info) override
    {
        return Graviel_OpenMemory(bytes, size, info);
    }
};
GravielStreamDecoding GravielDecoder;
} // namespace

// The module's own implementation, in place before any constructor runs; tests replace it
// with HostRef::Scoped.
constinit win::HostRef<StreamImageDecoding> TheStreamImageDecoder("StreamImageDecoding", &GravielDecoder);

namespace {
constexpr std::uint64_t MaxDibBytes = 0x7FFFFFFFu;
// The image-file layer refuses larger images too.
constexpr std::uint64_t MaxDibPixels = std::uint64_t(1) << 28;

} // namespace

// Measures by seeking to the end and back, so the caller's read position is kept. A failed seek
// and an exhausted file both give 0, which makes the loaders refuse any non-empty length.
std::uint64_t BytesLeftInFile(std::FILE* f)
{
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end > here ? static_cast<std::uint64_t>(end - here) : 0;
}

namespace {

} // namespace

bool IsJpegWrapper(const BmpFileHeader& fh)
{
    return fh.type == 0x6A70 && fh.size == 0x6A706A70u && fh.reserved1 == 0x6A70 && fh.reserved2 == 0x6A70;
}

namespace {

PackedDib DibFromBytes(const BITMAPINFOHEADER& header, const unsigned char* body, std::size_t bodySize)
{
    auto* dib = static_cast<PackedDib>(std::malloc(40 + bodySize));
    if (!dib) return nullptr;
    std::memcpy(dib, &header, 40);
    std::memcpy(reinterpret_cast<BYTE*>(dib) + 40, body, bodySize);
    return dib;
}
} // namespace

// The rules a stored header must meet; the bytes after it (table and rows), or 0 when broken.
// The table is as long as the block's own colour count says (biClrUsed, else the bit count's
// default), because that is where every later user of the block looks for the rows.
std::uint64_t CheckedDibBodySize(const BITMAPINFOHEADER& h)
{
    if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != 0) return 0;
    // Height must be positive: the code here addresses rows bottom-up, and a negative height would
    // mean a top-down image.
    if (h.biWidth <= 0 || h.biHeight <= 0) return 0;
    if (static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(h.biHeight) > MaxDibPixels) return 0;
    std::uint64_t entries = 0;
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
        entries = h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount;
        if (entries > 256) return 0;
        break;
    case 24:
        if (h.biClrUsed != 0) return 0; // a table the rows never use, which the file does not hold
        break;
    default:
        return 0;
    }
    // Rows are padded to 4 bytes. For 8 bits, 7 x 5 pixels and no colour count, the stride is (56
    // + 31) / 32 * 4 = 8, the rows take 40 bytes and the body is 256 * 4 + 40 = 1064.
    const std::uint64_t stride =
        (static_cast<std::uint64_t>(h.biBitCount) * static_cast<std::uint64_t>(h.biWidth) + 31) / 32 * 4;
    const std::uint64_t rows = stride * static_cast<std::uint64_t>(h.biHeight);
    if (h.biSizeImage != 0 && h.biSizeImage < rows) return 0;
    const std::uint64_t body = entries * 4 + rows;
    if (body + 40 > MaxDibBytes) return 0;
    return body;
}

// Splits the body into table and rows and finds the unused bytes before the pixels. With 256
// colours the table ends at 14 + 40 + 1024 = 1078, so an offBits of 1080 gives a gap of 2, and one
// below 1078 is refused. Use out only when this returns true.
bool StoredBmpLayoutOf(const BmpFileHeader& file, const BITMAPINFOHEADER& h, StoredBmpLayout& out)
{
    const std::uint64_t body = CheckedDibBodySize(h);
    if (body == 0) return false;
    out.rows = DibRowStride(h.biWidth, h.biBitCount) * static_cast<std::uint64_t>(h.biHeight);
    out.table = body - out.rows;
    const std::uint64_t tableEnd = sizeof(BmpFileHeader) + 40 + out.table;
    if (file.offBits < tableEnd) return false;
    out.gap = file.offBits - tableEnd;
    return true;
}

// Held behind a pointer, which keeps the large input buffer off the stack. Once the stream is
// open, m_ok turns false on a decoding error and stays so; m_ended records that no further output
// is due.
struct Bzip2Source::State {
    std::FILE* m_file = nullptr;
    bz_stream m_stream{};
    char m_in[65536];
    bool m_started = false; // a stream that failed half-way still holds its block buffers
    bool m_ok = false;
    bool m_ended = false;
};

Bzip2Source::Bzip2Source(std::FILE* f) : m_state(std::make_unique<State>())
{
    m_state->m_file = f;
    m_state->m_started = BZ2_bzDecompressInit(&m_state->m_stream, 0, 0) == BZ_OK;
    m_state->m_ok = m_state->m_started;
}

Bzip2Source::~Bzip2Source()
{
    if (m_state->m_started) BZ2_bzDecompressEnd(&m_state->m_stream);
}

bool Bzip2Source::Ok() const { return m_state->m_ok; }

// Appends up to n decoded bytes to out and returns true when all n arrived. Decoder state and
// leftover input persist between calls, so successive reads continue the same stream. After a
// failure out may hold a partial result.
bool Bzip2Source::Read(std::size_t n, std::vector<unsigned char>& out)
{
    State& st = *m_state;
    auto& m_stream = st.m_stream;
    auto& m_ok = st.m_ok;
    auto& m_ended = st.m_ended;
    auto& m_in = st.m_in;
    std::FILE* m_file = st.m_file;
    {
        const std::size_t start = out.size();
        std::size_t done = 0;
        while (m_ok && done < n) {
            // Growing by at most 1 MiB per round lets the buffer follow the data that really
            // arrives, so a short stream with a large declared size fails before the full size is
            // allocated.
            const std::size_t step = std::min<std::size_t>(n - done, 1 << 20);
            out.resize(start + done + step);
            m_stream.next_out = reinterpret_cast<char*>(out.data() + start + done);
            m_stream.avail_out = static_cast<unsigned>(step);
            while (m_stream.avail_out > 0) {
                if (m_stream.avail_in == 0) {
                    const std::size_t got = std::fread(m_in, 1, sizeof m_in, m_file);
                    m_stream.next_in = m_in;
                    m_stream.avail_in = static_cast<unsigned>(got);
                    if (got == 0 && m_ended) break;
                }
                const int rc = BZ2_bzDecompress(&m_stream);
                if (rc == BZ_STREAM_END) {
                    m_ended = true;
                    break;
                }
                if (rc != BZ_OK) {
                    m_ok = false;
                    break;
                }
                // Without input BZ2_bzDecompress keeps returning BZ_OK with no progress, so a
                // truncated file would loop forever. Free output space at this point also shows
                // that the decoder has nothing buffered to hand out.
                if (m_stream.avail_in == 0 && std::feof(m_file) && m_stream.avail_out > 0) {
                    // Nothing more will come.
                    m_ended = true;
                    break;
                }
            }
            const std::size_t produced = step - m_stream.avail_out;
            done += produced;
            out.resize(start + done);
            if (produced < step) break;
        }
        return m_ok && done == n;
    }
}

// A compressed stream cannot seek, so the bytes are decoded and thrown away, at most 1 MiB at a
// time to bound the memory.
bool Bzip2Source::Skip(std::uint64_t n)
{
    std::vector<unsigned char> scratch;
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 20));
        scratch.clear();
        if (!Read(step, scratch)) return false;
        n -= step;
    }
    return true;
}

// Tries a plain bitmap, then the JPEG wrapper, and takes anything else for a bzip2 stream. f
// should stand at the start of the file, because the last route rewinds to byte 0 and not to where
// reading began.
PackedDib LoadPackedDibFromBmp(std::FILE* f)
{
    if (!f) return nullptr;
    BmpFileHeader fh{};
    if (std::fread(&fh, sizeof fh, 1, f) != 1) return nullptr;
    if (fh.type == 0x4D42 && fh.reserved1 == 0 && fh.reserved2 == 0) {
        BITMAPINFOHEADER h{};
        if (std::fread(&h, 40, 1, f) != 1) return nullptr;
        StoredBmpLayout at;
        // The sizes come from the file, so they are compared with what is really left before any
        // memory is allocated.
        if (!StoredBmpLayoutOf(fh, h, at) || at.table + at.gap + at.rows > BytesLeftInFile(f)) return nullptr;
        auto* dib = static_cast<PackedDib>(std::malloc(static_cast<std::size_t>(40 + at.table + at.rows)));
        if (!dib) return nullptr;
        std::memcpy(dib, &h, 40);
        BYTE* table = reinterpret_cast<BYTE*>(dib) + 40;
        if (std::fread(table, 1, static_cast<std::size_t>(at.table), f) != at.table ||
            std::fseek(f, static_cast<long>(at.gap), SEEK_CUR) != 0 ||
            std::fread(table + at.table, 1, static_cast<std::size_t>(at.rows), f) != at.rows) {
            std::free(dib);
            return nullptr;
        }
        return dib;
    }
    if (IsJpegWrapper(fh)) {
        std::uint32_t length = 0;
        if (std::fread(&length, 4, 1, f) != 1) return nullptr;
        if (length == 0 || length > BytesLeftInFile(f)) return nullptr;
        return LoadPackedDibFromStream(f, length, 1, nullptr);
    }
    std::rewind(f);
    return LoadPackedDibFromBzip2(f);
}

PackedDib LoadPackedDibFromBzip2(std::FILE* f)
{
    if (!f) return nullptr;
    Bzip2Source source(f);
    std::vector<unsigned char> bytes;
    if (!source.Read(14 + 40, bytes)) return nullptr;
    BmpFileHeader fh;
    BITMAPINFOHEADER h;
    std::memcpy(&fh, bytes.data(), 14);
    std::memcpy(&h, bytes.data() + 14, 40);
    if (fh.type != 0x4D42 || fh.reserved1 != 0 || fh.reserved2 != 0) return nullptr;
    StoredBmpLayout at;
    if (!StoredBmpLayoutOf(fh, h, at)) return nullptr;
    // Empties the headers out first, since Read appends: afterwards the vector holds the table and
    // then the rows, as DibFromBytes needs.
    bytes.clear();
    if (!source.Read(static_cast<std::size_t>(at.table), bytes) || !source.Skip(at.gap) ||
        !source.Read(static_cast<std::size_t>(at.rows), bytes))
        return nullptr;
    return DibFromBytes(h, bytes.data(), bytes.size());
}

PackedDib LoadPackedDibFromBmp(const wchar_t* path)
{
    return path ? LoadPackedDibFromBmpFile(std::filesystem::path(path)) : nullptr;
}

PackedDib LoadPackedDibFromBmpFile(const std::filesystem::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    PackedDib dib = LoadPackedDibFromBmp(f);
    std::fclose(f);
    return dib;
}

// Needs count bytes left from the current position. resolution is written once decoding was tried,
// even if that gave no image, and stays untouched on the earlier returns. flag is handed to the
// decoder as info->reduced.
PackedDib LoadPackedDibFromStream(std::FILE* f, std::uint32_t count, std::uint8_t flag, double* resolution)
{
    if (!f || count == 0 || count > BytesLeftInFile(f)) return nullptr;
    // Decoded from memory: no temporary file for anyone to guess or replace.
    std::vector<unsigned char> bytes(count);
    if (std::fread(bytes.data(), 1, count, f) != count) return nullptr;
    auto info = std::make_unique<ImageInfo>();
    info->reduced = flag;
    PackedDib image = TheStreamImageDecoder->Decode(bytes.data(), bytes.size(), info.get());
    if (resolution) *resolution = info->resolution;
    return PackedDibFromGraviel(image);
}

bool CopyFileBytes(std::FILE* source, std::FILE* destination, std::uint32_t count)
{
    char chunk[4096];
    while (count > 0) {
        const std::size_t n = count < sizeof chunk ? count : sizeof chunk;
        if (std::fread(chunk, 1, n, source) != n) return false;
        if (std::fwrite(chunk, 1, n, destination) != n) return false;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

PackedDib PackedDibTo24Bit(ConstPackedDib dib)
{
    if (!IsHighBitDepthDib(dib) || dib->biWidth <= 0 || dib->biHeight <= 0) return nullptr;
    const int w = dib->biWidth, h = dib->biHeight;
    // The bit count covers three channels: 36 means 12 bits each, so the shift is 4 and 4095
    // becomes 255; 48 gives a shift of 8.
    const int shift = dib->biBitCount / 3 - 8;
    // Each channel occupies 16 bits whatever its depth, hence 48 bits a pixel for the input
    // stride.
    const std::size_t inStride = DibRowStride(w, 48);
    const std::size_t outStride = DibRowStride(w, 24);
    auto* out = static_cast<PackedDib>(std::malloc(40 + outStride * static_cast<std::size_t>(h)));
    if (!out) return nullptr;
    *out = *dib;
    out->biSize = 40;
    out->biBitCount = 24;
    out->biSizeImage = static_cast<DWORD>(outStride * static_cast<std::size_t>(h));
    const BYTE* src = reinterpret_cast<const BYTE*>(dib) + dib->biSize;
    BYTE* dst = reinterpret_cast<BYTE*>(out) + 40;
    const std::size_t n = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        // Restrict-qualified so the byte stores cannot alias the input and the loop vectorises.
        const std::uint16_t* __restrict in =
            reinterpret_cast<const std::uint16_t*>(src + inStride * static_cast<std::size_t>(y));
        BYTE* __restrict o = dst + outStride * static_cast<std::size_t>(y);
        for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<BYTE>(in[i] >> shift);
    }
    return out;
}

// Swaps rows from both ends towards the middle; with 5 rows it swaps 0 with 4 and 1 with 3. Rows
// are taken to start right after the header, so the block must have no colour table.
void FlipPackedDibRows(PackedDib dib)
{
    if (!dib || dib->biHeight <= 1) return;
    const std::size_t stride = DibRowStride(dib->biWidth, dib->biBitCount);
    BYTE* rows = reinterpret_cast<BYTE*>(dib) + dib->biSize;
    std::vector<BYTE> tmp(stride);
    for (int a = 0, b = dib->biHeight - 1; a < b; ++a, --b) {
        BYTE* ra = rows + stride * static_cast<std::size_t>(a);
        BYTE* rb = rows + stride * static_cast<std::size_t>(b);
        std::memcpy(tmp.data(), ra, stride);
        std::memcpy(ra, rb, stride);
        std::memcpy(rb, tmp.data(), stride);
    }
}

namespace {
// One pixel of any supported layout as R, G, B.
void DibPixelRgb(ConstPackedDib dib, const BYTE* row, int x, unsigned char* rgb)
{
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(dib) + dib->biSize);
    switch (dib->biBitCount) {
    case 1: {
        // The leftmost pixel is the top bit: x = 3 shifts by 4.
        const RGBQUAD& q = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        rgb[0] = q.rgbRed, rgb[1] = q.rgbGreen, rgb[2] = q.rgbBlue;
        break;
    }
    case 4: {
        const RGBQUAD& q = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        rgb[0] = q.rgbRed, rgb[1] = q.rgbGreen, rgb[2] = q.rgbBlue;
        break;
    }
    case 8: {
        const RGBQUAD& q = table[row[x]];
        rgb[0] = q.rgbRed, rgb[1] = q.rgbGreen, rgb[2] = q.rgbBlue;
        break;
    }
    case 24:
    case 32: {
        const BYTE* p = row + x * (dib->biBitCount / 8);
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        break;
    }
    default: { // deep: three 16-bit channels
        const auto* p = reinterpret_cast<const std::uint16_t*>(row) + x * 3;
        const int shift = dib->biBitCount / 3 - 8;
        rgb[0] = static_cast<unsigned char>(p[2] >> shift);
        rgb[1] = static_cast<unsigned char>(p[1] >> shift);
        rgb[2] = static_cast<unsigned char>(p[0] >> shift);
    }
    }
}
} // namespace

namespace {
void SwapBgrRowPlain(const BYTE* __restrict in, unsigned char* __restrict out, int from, int bytes)
{
    for (int i = from; i < bytes; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per shuffle; the sixteenth byte written is rewritten by the next step.
__attribute__((target("ssse3"))) void SwapBgrRowSsse3(const BYTE* in, unsigned char* out, int pixels)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const int bytes = pixels * 3;
    int i = 0;
    // Runs only while a full 16-byte load and store still fits the row. For 7 pixels, 21 bytes,
    // one step runs and the plain loop finishes bytes 15 to 20.
    for (; i + 16 <= bytes; i += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), order));
    SwapBgrRowPlain(in, out, i, bytes);
}
const bool CpuHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

void SwapBgrRow(const BYTE* in, unsigned char* out, int pixels)
{
#if defined(__x86_64__) || defined(__i386__)
    if (win::PellimoSimd().Takes(win::SimdPath::Sse4, CpuHasSsse3)) return SwapBgrRowSsse3(in, out, pixels);
#endif
    SwapBgrRowPlain(in, out, 0, pixels * 3);
}
} // namespace

// Nearest-neighbour scaling into unpadded top-down RGB: a source 8 wide drawn 4 wide takes columns
// 0, 2, 4 and 6. Nothing is checked here, so source must lie inside the image and rgb must hold
// width * height * 3 bytes.
void StretchDibToRgb(ConstPackedDib dib, const RECT& source, int width, int height, unsigned char* rgb)
{
    const int sw = source.right - source.left, sh = source.bottom - source.top;
    const std::size_t stride = DibRowStride(dib->biWidth, dib->biBitCount);
    const BYTE* pixels = DibPixels(dib);
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] =
            source.left + static_cast<int>(static_cast<std::int64_t>(x) * sw / width);
    for (int y = 0; y < height; ++y) {
        const int sy = source.top + static_cast<int>(static_cast<std::int64_t>(y) * sh / height); // top-down
        // Stored rows run bottom-up, so image row 0 is the last stored one.
        const BYTE* row = pixels + stride * static_cast<std::size_t>(dib->biHeight - 1 - sy);
        unsigned char* out = rgb + static_cast<std::size_t>(y) * width * 3;
        if (dib->biBitCount == 24) {
            // The common case without the per-pixel format switch.
            const BYTE* __restrict in = row;
            unsigned char* __restrict o = out;
            const int* __restrict col = columns.data();
            if (width == sw) {
                // 1:1: a straight run of pixels, only the channel order turns round.
                SwapBgrRow(in + source.left * 3, o, width);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const BYTE* p = in + col[x] * 3;
                o[x * 3] = p[2];
                o[x * 3 + 1] = p[1];
                o[x * 3 + 2] = p[0];
            }
            continue;
        }
        for (int x = 0; x < width; ++x) DibPixelRgb(dib, row, columns[static_cast<std::size_t>(x)], out + x * 3);
    }
}

// Returns the number of rows drawn, or 0 when nothing was. StretchDibToRgb relies on the bounds
// tests made here, so they must stay ahead of it.
int DrawPackedDib(ConstPackedDib dib, wxDC& dc, const RECT& destination, const RECT& source)
{
    if (!dib) return 0;
    const int w = destination.right - destination.left, h = destination.bottom - destination.top;
    if (w <= 0 || h <= 0 || source.right <= source.left || source.bottom <= source.top) return 0;
    if (source.left < 0 || source.top < 0 || source.right > dib->biWidth || source.bottom > dib->biHeight) return 0;
    wxImage image(w, h, false);
    StretchDibToRgb(dib, source, w, h, image.GetData());
    dc.DrawBitmap(wxBitmap(image), destination.left, destination.top);
    return h;
}

// Takes any layout DibPixelRgb reads, unlike PackedDibTo24Bit, at the price of an intermediate RGB
// copy. The second pass turns that copy back to bottom-up rows and blue-first pixels.
PackedDib ConvertPackedDibTo24Bit(ConstPackedDib dib)
{
    if (!dib || dib->biWidth <= 0 || dib->biHeight <= 0) return nullptr;
    const int w = dib->biWidth, h = dib->biHeight;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    StretchDibToRgb(dib, RECT{0, 0, w, h}, w, h, rgb.data());
    PackedDib out = DibAllocate(w, h, 24);
    if (!out) return nullptr;
    const std::size_t stride = DibRowStride(w, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* o = DibPixels(out) + stride * static_cast<std::size_t>(h - 1 - y);
        const unsigned char* in = rgb.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) o[x * 3] = in[x * 3 + 2], o[x * 3 + 1] = in[x * 3 + 1], o[x * 3 + 2] = in[x * 3];
    }
    return out;
}

// Borrows the image: releasing the renderer does not free dib, which must stay valid as long as
// text is drawn.
struct LabelRenderer {
    PackedDib dib;
    wxFont font;
};

LabelRenderer* CreateLabelRenderer(PackedDib dib)
{
    auto* r = new LabelRenderer{dib, wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)};
    return r;
}

void ReleaseLabelRenderer(LabelRenderer* renderer) { delete renderer; }

// Draws the text white on black into a bitmap of its own, then uses that as a mask over the 24-bit
// image. (x, y) is the centre of the text; parts outside the image are clipped.
void RenderTextToDib(const wchar_t* text, int x, int y, COLORREF color, bool invert, LabelRenderer* r)
{
    if (!r || !r->dib || !text || !*text || r->dib->biBitCount != 24) return;
    wxMemoryDC measure;
    measure.SetFont(r->font);
    const wxSize size = measure.GetTextExtent(wxString(text));
    if (size.x <= 0 || size.y <= 0) return;
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The inner scope destroys the DC, which detaches the bitmap before ConvertToImage reads
        // it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetFont(r->font);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(wxString(text), 0, 0);
    }
    const wxImage mask = bitmap.ConvertToImage();
    PackedDib dib = r->dib;
    const int w = dib->biWidth, h = dib->biHeight;
    const std::size_t stride = DibRowStride(w, 24);
    // (x, y) is in the stored rows, which run bottom-up: the text's top row goes to the
    // highest stored row of its box, so that it reads upright on the screen.
    const int left = x - size.x / 2, bottom = y - size.y / 2;
    for (int ty = 0; ty < size.y; ++ty) {
        // With a text 10 high at y = 50, bottom is 45, so ty 0 lands in row 54 and ty 9 in row 45.
        const int row = bottom + size.y - 1 - ty;
        if (row < 0 || row >= h) continue;
        BYTE* line = DibPixels(dib) + stride * static_cast<std::size_t>(row);
        for (int tx = 0; tx < size.x; ++tx) {
            const int col = left + tx;
            if (col < 0 || col >= w) continue;
            const unsigned char* m = mask.GetData() + (static_cast<std::size_t>(ty) * size.x + tx) * 3;
            // The toolkit smooths the glyphs' edges; a pixel at least half covered is the
            // text's, as a font drawn without smoothing would mark it.
            if (std::max({m[0], m[1], m[2]}) < 128) continue;
            BYTE* p = line + col * 3;
            if (invert) {
                // Inverting ignores color and undoes itself: the same text drawn again at the same
                // place restores the pixels.
                p[0] ^= 0xFF, p[1] ^= 0xFF, p[2] ^= 0xFF;
            } else {
                p[0] = static_cast<BYTE>((color >> 16) & 0xFF);
                p[1] = static_cast<BYTE>((color >> 8) & 0xFF);
                p[2] = static_cast<BYTE>(color & 0xFF);
            }
        }
    }
}

bool CopyTextToClipboard(const std::wstring& text, wxWindow*)
{
    if (!wxTheClipboard->Open()) return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    const bool ok = wxTheClipboard->SetData(new wxTextDataObject(wxString(text)));
    wxTheClipboard->Close();
    return ok;
}

// A null prefix or type keeps the present one, while nameFormat is always replaced. Index 17
// leaves the type alone, index 0 sets it only in astronomy mode, and any other index sets it.
void SetSaveDestination(int fileTypeIndex, int nameFormat, const wchar_t* fileType, const wchar_t* prefix)
{
    if (prefix) AppSaveDestination.prefix = prefix;
    AppSaveDestination.nameFormat = nameFormat;
    if (fileType && ((fileTypeIndex != 0 && fileTypeIndex != 17) || (fileTypeIndex == 0 && AstronomyMode)))
        AppSaveDestination.fileType = fileType;
}

// Puts a 14-byte file header before the unchanged block. offBits counts that header as well, so a
// 40-byte info header and 256 table entries put the pixels at 14 + 40 + 1024 = 1078.
std::vector<std::uint8_t> BmpFileBytes(ConstPackedDib dib)
{
    const std::size_t bytes = DibImageSize(dib);
    std::vector<std::uint8_t> file(14 + bytes);
    const BmpFileHeader h{0x4D42, static_cast<DWORD>(file.size()), 0, 0, static_cast<DWORD>(14 + DibPixelOffset(dib))};
    std::memcpy(file.data(), &h, 14);
    std::memcpy(file.data() + 14, dib, bytes);
    return file;
}

// The length is the heap's own size for the block, so block must be the start of a heap
// allocation. The caller frees the copy; size is 0 whenever null is returned.
void* CopyToGlobalMemory(const void* block, std::size_t* size)
{
    if (size) *size = 0;
    const std::size_t bytes = _msize(const_cast<void*>(block));
    if (bytes == 0) return nullptr;
    void* copy = std::malloc(bytes);
    if (!copy) return nullptr;
    std::memcpy(copy, block, bytes);
    if (size) *size = bytes;
    return copy;
}

// Keeps one byte for the terminator and zeroes the rest of the field. Cutting the 3 bytes 61 C3 A9
// for a field of 3 starts at n = 2, finds A9 there and steps back to 1, so the field holds the
// first letter alone.
void CopyUtf8Field(char* field, std::size_t fieldSize, const std::string& text)
{
    if (!field || !fieldSize) return;
    std::size_t n = std::min(text.size(), fieldSize - 1);
    // Step back over continuation bytes so that no character is split.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}
