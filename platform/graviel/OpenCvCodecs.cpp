// BMP, JPEG, PNG, WebP, JPEG 2000 and PNM through OpenCV's codecs, with our own header
// probes so that no decoder allocates for an image above the pixel limit.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp> // flags and parameters only: the calls go through the loaded module

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "graviel/GravielInternal.h"
#include "win/OpenCvFiles.h"

namespace graviel {
namespace {

const win::OpenCvFiles& Codecs()
{
    std::string why;
    if (const win::OpenCvFiles* files = win::OpenCvFilesModule(&why)) return *files;
    Fail("ids_graviel_nocodecs", why);
}

// The background load's thread; a load cannot be stopped, so the end of the program waits
// for it rather than unloading libraries under it.
struct BackgroundLoad {
    std::once_flag started;
    std::thread thread;
    ~BackgroundLoad()
    {
        if (thread.joinable()) thread.join();
    }
};
BackgroundLoad g_backgroundLoad;

std::uint32_t ReadBe32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t ReadBe16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t ReadLe32(const std::uint8_t* p) { return std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]; }

struct Probe {
    std::int64_t width = 0, height = 0;
    int components = 3;
};

// More APP1 segments than this and a JPEG is refused: the decoder keeps each one in a list
// it walks to its end for every new one, so a file of empty segments took minutes. Real
// files carry a few (EXIF, XMP and its extension in 64 KB pieces).
constexpr unsigned kMostJpegApp1 = 4096;

bool IsJpegFrame(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The marker segments of a JPEG walked once, start to end of image, with the entropy-coded
// data of every scan stepped over. A file cut short has no end-of-image marker and is
// refused here: the decoder would fill what is missing with grey and only warn.
struct JpegWalk {
    std::size_t frameAt = 0;    // the first frame header's marker
    std::uint8_t frame = 0;     // its marker (the coding process)
    std::uint64_t scanData = 0; // entropy-coded bytes of every scan
    std::size_t end = 0;        // just past the end-of-image marker: what the decoder reads
};

JpegWalk WalkJpeg(const Bytes& d)
{
    JpegWalk w;
    const std::size_t n = d.size();
    unsigned app1 = 0;
    std::size_t i = 2;
    for (;;) {
        if (i + 2 > n || d[i] != 0xFF) Fail("ids_graviel_damaged");
        const std::uint8_t m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (m == 0xD9) {
            if (w.frame == 0 || w.scanData == 0) Fail("ids_graviel_damaged");
            w.end = i + 2;
            return w;
        }
        if (m == 0x00 || m == 0xD8 || i + 4 > n) Fail("ids_graviel_damaged");
        const std::size_t len = ReadBe16(&d[i + 2]);
        if (len < 2 || len > n - i - 2) Fail("ids_graviel_damaged");
        if (IsJpegFrame(m) && w.frame == 0) {
            if (len < 8 || len < 8 + 3 * std::size_t(d[i + 9])) Fail("ids_graviel_damaged");
            w.frame = m;
            w.frameAt = i;
        }
        if (m == 0xE1 && ++app1 > kMostJpegApp1) Fail("ids_graviel_toomanysegments");
        i += 2 + len;
        if (m != 0xDA) continue;
        if (w.frame == 0) Fail("ids_graviel_damaged");
        // The scan's data run to the first marker that is neither a stuffed byte nor a restart.
        for (std::size_t j = i;;) {
            const void* ff = j < n ? std::memchr(&d[j], 0xFF, n - j) : nullptr;
            if (!ff) Fail("ids_graviel_damaged");
            const std::size_t k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - d.data());
            if (k + 1 >= n) Fail("ids_graviel_damaged");
            const std::uint8_t next = d[k + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                j = k + 2;
            } else if (next == 0xFF) {
                j = k + 1; // fill bytes before a marker
            } else {
                w.scanData += k - i;
                i = k;
                break;
            }
        }
    }
}

Probe ProbeJpeg(const Bytes& d, const JpegWalk& w)
{
    const std::size_t i = w.frameAt;
    return {ReadBe16(&d[i + 7]), ReadBe16(&d[i + 5]), d[i + 9]};
}

// The numbers of a PNM header ("P6 <width> <height> <maxval>", with comments), and where
// the samples start (one whitespace byte after the last number).
struct PnmHeader {
    std::int64_t v[3] = {0, 0, 0};
    std::size_t end = 0;
};

PnmHeader ParsePnm(const Bytes& d, int count)
{
    PnmHeader out;
    const std::size_t n = d.size();
    std::size_t i = 2;
    for (int k = 0; k < count; ++k) {
        while (i < n && (std::isspace(d[i]) || d[i] == '#')) {
            if (d[i] == '#')
                while (i < n && d[i] != '\n') ++i;
            else
                ++i;
        }
        if (i >= n || !std::isdigit(d[i])) Fail("ids_graviel_damaged");
        while (i < n && std::isdigit(d[i]))
            if (out.v[k] < (std::int64_t(1) << 40))
                out.v[k] = out.v[k] * 10 + (d[i++] - '0');
            else
                ++i;
    }
    out.end = std::min(n, i + 1);
    return out;
}

Probe ProbeHeader(const Bytes& d, int format)
{
    const std::size_t n = d.size();
    switch (format) {
    case GRAVIEL_BMP: {
        // The OS/2 core header (12 bytes) states width and height in 16 bits.
        if (n >= 26 && ReadLe32(&d[14]) == 12) return {d[18] | d[19] << 8, d[20] | d[21] << 8};
        if (n < 54) Fail("ids_graviel_damaged");
        std::int64_t h = static_cast<std::int32_t>(ReadLe32(&d[22]));
        return {static_cast<std::int32_t>(ReadLe32(&d[18])), h < 0 ? -h : h};
    }
    case GRAVIEL_PNG:
        if (n < 24 || std::memcmp(&d[12], "IHDR", 4) != 0) Fail("ids_graviel_damaged");
        return {ReadBe32(&d[16]), ReadBe32(&d[20])};
    case GRAVIEL_JPEG:
        return ProbeJpeg(d, WalkJpeg(d));
    case GRAVIEL_WEBP: {
        if (n < 30) Fail("ids_graviel_damaged");
        const std::uint8_t* c = &d[12];
        if (std::memcmp(c, "VP8 ", 4) == 0 && c[11] == 0x9D && c[12] == 0x01 && c[13] == 0x2A)
            return {(c[14] | c[15] << 8) & 0x3FFF, (c[16] | c[17] << 8) & 0x3FFF};
        if (std::memcmp(c, "VP8L", 4) == 0 && c[8] == 0x2F) {
            std::uint32_t bits = ReadLe32(c + 9);
            return {(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        }
        if (std::memcmp(c, "VP8X", 4) == 0)
            return {(c[12] | c[13] << 8 | c[14] << 16) + 1, (c[15] | c[16] << 8 | c[17] << 16) + 1};
        Fail("ids_graviel_damaged");
    }
    case GRAVIEL_JP2: {
        // The codestream's SIZ segment states the image size (also inside a JP2 box file).
        for (std::size_t i = 0; i + 16 <= n; ++i)
            if (d[i] == 0xFF && d[i + 1] == 0x51 && i >= 2 && d[i - 2] == 0xFF && d[i - 1] == 0x4F) {
                std::int64_t xs = ReadBe32(&d[i + 6]), ys = ReadBe32(&d[i + 10]);
                if (i + 22 > n) break;
                std::int64_t xo = ReadBe32(&d[i + 14]), yo = ReadBe32(&d[i + 18]);
                return {xs - xo, ys - yo};
            }
        Fail("ids_graviel_damaged");
    }
    case GRAVIEL_PNM: {
        const PnmHeader head = ParsePnm(d, 2);
        return {head.v[0], head.v[1]};
    }
    default:
        Fail("ids_graviel_unknownformat");
    }
}

// What a JPEG 2000 codestream costs its decoder and what it holds: the main header, then
// each tile-part by its stated length up to the end-of-codestream marker.
struct J2kWalk {
    std::uint64_t allocated = 0; // every sample of every component as 32 bits, the tiles' own
                                 // records, the picture and the image made of it
    std::uint64_t data = 0;      // the codestream's bytes up to its end marker
};

// What the decoder keeps for each tile (its coding parameters, progression orders and
// component records) whether or not the tile has data.
constexpr std::uint64_t kJ2kTileRecord = 16384;

J2kWalk WalkJ2k(const Bytes& d)
{
    const std::size_t n = d.size();
    std::size_t soc = 0;
    while (soc + 4 <= n && !(d[soc] == 0xFF && d[soc + 1] == 0x4F && d[soc + 2] == 0xFF && d[soc + 3] == 0x51)) ++soc;
    const std::size_t siz = soc + 2;
    if (siz + 40 > n) Fail("ids_graviel_damaged");
    const std::uint64_t xs = ReadBe32(&d[siz + 6]), ys = ReadBe32(&d[siz + 10]);
    const std::uint64_t xo = ReadBe32(&d[siz + 14]), yo = ReadBe32(&d[siz + 18]);
    const std::uint64_t xt = ReadBe32(&d[siz + 22]), yt = ReadBe32(&d[siz + 26]);
    const std::uint64_t xto = ReadBe32(&d[siz + 30]), yto = ReadBe32(&d[siz + 34]);
    const std::size_t count = ReadBe16(&d[siz + 38]);
    // The first tile holds the image's first sample, so there are no more tiles than samples.
    if (xs <= xo || ys <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo || xo - xto >= xt || yo - yto >= yt ||
        count == 0 || siz + 40 + 3 * count > n)
        Fail("ids_graviel_damaged");
    const std::uint64_t tiles = ((xs - xto + xt - 1) / xt) * ((ys - yto + yt - 1) / yt);
    const std::uint64_t pixels = (xs - xo) * (ys - yo);
    if (pixels > GRAVIEL_MAX_PIXELS || tiles > pixels) Fail("ids_graviel_damaged");
    bool deep = false;
    for (std::size_t c = 0; c < count; ++c) deep = deep || (d[siz + 40 + 3 * c] & 0x7F) >= 8;
    const std::uint64_t channels = count >= 3 ? 3 : 1, depth = deep ? 2 : 1;
    const std::uint64_t image = channels == 1 && !deep ? 1 : 3 * depth; // deep grey spreads to 48 bits
    J2kWalk w;
    w.allocated = tiles * kJ2kTileRecord + pixels * (4 * count + channels * depth + image);
    // A tile count past what any budget allows is refused before its tiles are looked for.
    CheckMostExpansion(w.allocated, n - soc);
    // Every tile has at least one tile-part; a tile without one would come out black.
    std::vector<bool> seen(static_cast<std::size_t>(tiles), false);
    std::uint64_t found = 0;
    std::size_t i = siz;
    for (;;) {
        if (i + 2 > n || d[i] != 0xFF) Fail("ids_graviel_damaged");
        const std::uint8_t m = d[i + 1];
        if (m == 0xD9) break;
        if (i + 4 > n) Fail("ids_graviel_damaged");
        const std::size_t len = ReadBe16(&d[i + 2]);
        if (len < 2 || len > n - i - 2) Fail("ids_graviel_damaged");
        if (m != 0x90) {
            i += 2 + len;
            continue;
        }
        if (len != 10 || i + 12 > n) Fail("ids_graviel_damaged");
        const std::uint64_t tile = ReadBe16(&d[i + 4]);
        const std::uint64_t part = ReadBe32(&d[i + 6]);
        if (tile >= tiles) Fail("ids_graviel_damaged");
        if (!seen[static_cast<std::size_t>(tile)]) {
            seen[static_cast<std::size_t>(tile)] = true;
            ++found;
        }
        if (part == 0) { // the last tile-part runs to the end marker at the codestream's end
            std::size_t e = n;
            while (e >= i + 14 && !(d[e - 2] == 0xFF && d[e - 1] == 0xD9)) --e;
            if (e < i + 14) Fail("ids_graviel_damaged");
            i = e - 2;
            continue;
        }
        if (part < 14 || part > n - i) Fail("ids_graviel_damaged");
        i += static_cast<std::size_t>(part);
    }
    if (found != tiles) Fail("ids_graviel_damaged");
    w.data = i + 2 - soc;
    return w;
}

// The compressed data a file holds must be able to make the picture its header states
// before a buffer of the picture's size is made (a header alone claimed 805 MB). PNG: the
// IDAT chunks inflate at most about 1032-fold. Huffman-coded JPEG: every 8 x 8 block of every
// component takes at least two bits of a baseline scan, one of a progressive file's scans,
// every sample one bit of a lossless scan. Arithmetic-coded and hierarchical JPEG, JPEG 2000
// and lossless WebP can state a flat picture in a few bytes: they get the most any coding
// gives. Lossy WebP: a 16 x 16 macroblock takes more than one bit for its two prediction
// modes. BMP: the rows as stored, or a run of at most 255 pixels from two bytes of RLE. PNM:
// the samples as stored, or at least a character each in the plain forms.
void CheckDataHoldsImage(const Bytes& d, int format, const Probe& p)
{
    const std::uint64_t w = static_cast<std::uint64_t>(p.width), h = static_cast<std::uint64_t>(p.height);
    const std::size_t n = d.size();
    if (format == GRAVIEL_PNG) {
        if (n < 33) Fail("ids_graviel_damaged");
        const int depth = d[24], colour = d[25];
        const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        const std::uint64_t raw = h * (1 + (w * std::uint64_t(channels) * std::uint64_t(depth) + 7) / 8);
        std::uint64_t idat = 0;
        for (std::size_t i = 8; i + 8 <= n;) {
            const std::uint64_t len = ReadBe32(&d[i]);
            if (std::memcmp(&d[i + 4], "IDAT", 4) == 0) idat += std::min<std::uint64_t>(len, n - i - 8);
            i += 12 + static_cast<std::size_t>(std::min<std::uint64_t>(len, n));
        }
        CheckExpansion(raw, idat, 1032);
        // What the open makes: a bit of grey becomes a byte, 16-bit grey 48-bit colour.
        const std::uint64_t image = depth == 16 ? 6 : colour == 0 ? 1 : 3;
        CheckAllocation(w * h * image, idat, 1032);
        return;
    }
    if (format == GRAVIEL_JPEG) {
        // Only the scans' own data count: bytes after the end of the image are no picture.
        const JpegWalk walk = WalkJpeg(d);
        const std::size_t i = walk.frameAt;
        std::uint64_t blocks = 0, samples = 0;
        // Each component's blocks at its own sampling (chroma often at half each way).
        const std::size_t count = d[i + 9];
        int hMax = 1, vMax = 1;
        for (std::size_t c = 0; c < count; ++c) {
            hMax = std::max(hMax, d[i + 11 + 3 * c] >> 4);
            vMax = std::max(vMax, d[i + 11 + 3 * c] & 15);
        }
        for (std::size_t c = 0; c < count; ++c) {
            const std::uint64_t hs = std::max(1, d[i + 11 + 3 * c] >> 4), vs = std::max(1, d[i + 11 + 3 * c] & 15);
            const std::uint64_t cw = w * hs / std::uint64_t(hMax), ch = h * vs / std::uint64_t(vMax);
            blocks += ((cw + 7) / 8) * ((ch + 7) / 8);
            samples += cw * ch;
        }
        const std::uint64_t scan = walk.scanData;
        const std::uint64_t picture = w * h * (p.components == 1 ? 1 : 3);
        // Baseline: two bits a block (a DC code and an end of block), a quarter byte.
        // Progressive: the DC scans give every block at least a one-bit code.
        if (walk.frame == 0xC0 || walk.frame == 0xC1)
            CheckExpansion(blocks, scan, 4);
        else if (walk.frame == 0xC2)
            CheckExpansion(blocks, scan, 8);
        else if (walk.frame == 0xC3)
            CheckExpansion(samples, scan, 8);
        else // the decoder keeps every coefficient (two bytes a sample) beside the picture
            CheckMostExpansion(2 * samples + picture, scan);
        return;
    }
    if (format == GRAVIEL_WEBP) {
        for (std::size_t i = 12; i + 8 <= n;) {
            const std::uint64_t len = ReadLe32(&d[i + 4]);
            const bool lossy = std::memcmp(&d[i], "VP8 ", 4) == 0, lossless = std::memcmp(&d[i], "VP8L", 4) == 0;
            if (lossy || lossless) {
                if (len > n - i - 8) Fail("ids_graviel_damaged");
                // An extended file's canvas is the picture its image chunk holds.
                if (i > 12) {
                    Bytes inner(d.begin(), d.begin() + 12);
                    inner.insert(inner.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.end());
                    if (inner.size() < 30) Fail("ids_graviel_damaged");
                    const Probe image = ProbeHeader(inner, GRAVIEL_WEBP);
                    if (image.width != p.width || image.height != p.height) Fail("ids_graviel_damaged");
                }
                if (lossy)
                    CheckExpansion(((w + 15) / 16) * ((h + 15) / 16), len, 8);
                else // the decoder's own ARGB picture, its BGRA copy, then three bytes twice
                    CheckMostExpansion(w * h * (4 + 4 + 3 + 3), len);
                return;
            }
            i += 8 + static_cast<std::size_t>(std::min<std::uint64_t>(len + (len & 1), n));
        }
        Fail("ids_graviel_damaged");
    }
    if (format == GRAVIEL_JP2) {
        const J2kWalk walk = WalkJ2k(d);
        CheckMostExpansion(walk.allocated, walk.data);
        return;
    }
    if (format == GRAVIEL_BMP) {
        const bool core = ReadLe32(&d[14]) == 12;
        const std::uint64_t bits = core ? (d[24] | d[25] << 8) : (d[28] | d[29] << 8);
        const std::uint32_t compression = core ? 0 : ReadLe32(&d[30]);
        const std::uint64_t offset = ReadLe32(&d[10]);
        const std::uint64_t data = offset < n ? n - offset : 0;
        if (compression == 1 || compression == 2) { // RLE8, RLE4
            CheckExpansion(w * h, data, 128);
        } else if (compression == 0 || compression == 3 || compression == 6) { // rows, bit fields
            const std::uint64_t stride = (w * std::max<std::uint64_t>(bits, 1) + 31) / 32 * 4;
            if (stride * h > data + stride) Fail("ids_graviel_damaged"); // the last row's padding may be cut
        }
        return;
    }
    if (format == GRAVIEL_PNM) {
        const int kind = d[1] - '0';
        const bool bitmap = kind == 1 || kind == 4;
        const PnmHeader head = ParsePnm(d, bitmap ? 2 : 3);
        const std::uint64_t data = n - head.end;
        const std::uint64_t channels = kind == 3 || kind == 6 ? 3 : 1;
        const std::uint64_t depth = head.v[2] > 255 ? 2 : 1;
        std::uint64_t need = 0;
        if (kind == 4)
            need = (w + 7) / 8 * h;
        else if (kind == 5 || kind == 6)
            need = w * h * channels * depth;
        else
            need = w * h * channels; // plain: a character a sample at least
        if (need > data) Fail("ids_graviel_damaged");
    }
}

// An OS/2 bitmap (12-byte core header, 3-byte palette entries) rewritten with the 40-byte
// header and 4-byte entries, which the decoder reads in every depth.
Bytes WidenOs2Bitmap(const Bytes& d)
{
    const unsigned bits = d[24] | d[25] << 8;
    const std::size_t entries = bits <= 8 ? std::size_t(1) << bits : 0;
    const std::size_t offBits = ReadLe32(&d[10]);
    if (26 + 3 * entries > d.size() || offBits < 26 + 3 * entries || offBits > d.size()) Fail("ids_graviel_damaged");
    const std::size_t newOff = 14 + 40 + 4 * entries;
    Bytes out(newOff, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + k] = std::uint8_t(v >> (8 * k));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(newOff + (d.size() - offBits)));
    put32(10, static_cast<std::uint32_t>(newOff));
    put32(14, 40);
    put32(18, d[18] | d[19] << 8);
    put32(22, d[20] | d[21] << 8);
    out[26] = 1;
    out[28] = std::uint8_t(bits);
    for (std::size_t i = 0; i < entries; ++i) std::memcpy(&out[54 + 4 * i], &d[26 + 3 * i], 3);
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(offBits), d.end());
    return out;
}

// Drops alpha and leaves 8-bit grey, BGR, or 16-bit grey or BGR.
cv::Mat NormalizeChannels(const cv::Mat& m)
{
    if (m.depth() != CV_8U && m.depth() != CV_16U) Fail("ids_graviel_unsupported");
    if (m.channels() == 1 || m.channels() == 3) return m;
    if (m.channels() == 4) {
        cv::Mat out(m.size(), CV_MAKETYPE(m.depth(), 3));
        const int pairs[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&m, 1, &out, 1, pairs, 3);
        return out;
    }
    if (m.channels() == 2) { // grey + alpha
        cv::Mat out(m.size(), CV_MAKETYPE(m.depth(), 1));
        const int pairs[] = {0, 0};
        cv::mixChannels(&m, 1, &out, 1, pairs, 1);
        return out;
    }
    Fail("ids_graviel_unsupported");
}

// A picture straight into a new PackedDib (8-bit grey, BGR, or 16-bit BGR or grey for 48 bits):
// the decoder writes the rows top-down into the block, which is then turned over in place
// (16-bit grey rows, written at the start of their 48-bit rows, are spread to three equal
// samples on the way). This saves a second image-sized buffer, its page faults and a copy.
// False (nothing kept) when the decoder chose another size or type. A decoder that refuses
// the file's header leaves the picture it was given as it was: with `marked`, the top row is
// filled with a pattern first, and a row still holding it after the decode is decoded again
// the usual way (the refusal then shows; a picture whose row is that pattern comes out the
// same).
bool DecodeIntoDib(const cv::Mat& buf, int flags, int w, int h, int type, bool marked, Decoded& out)
{
    const bool grey = type == CV_8UC1;
    const bool spread = type == CV_16UC1;
    const int bits = grey ? 8 : type == CV_8UC3 ? 24 : 48;
    OwnedDib dib(DibAllocate(w, h, bits, grey ? 256 : 0));
    if (!dib) throw std::bad_alloc();
    const std::size_t stride = DibRowStride(dib.get());
    BYTE* pixels = DibPixels(dib.get());
    const std::size_t rowBytes = static_cast<std::size_t>(w) * CV_ELEM_SIZE(type);
    const auto mark = [](std::size_t i) { return static_cast<BYTE>(i * 37 + 11); };
    if (marked)
        for (std::size_t i = 0; i < rowBytes; ++i) pixels[i] = mark(i);
    cv::Mat view(h, w, type, pixels, stride);
    Codecs().decode(buf, flags, &view);
    if (view.empty()) Fail("ids_graviel_damaged");
    bool untouched = marked;
    for (std::size_t i = 0; untouched && i < rowBytes; ++i) untouched = pixels[i] == mark(i);
    if (untouched) view = Codecs().decode(buf, flags, nullptr);
    if (view.empty()) Fail("ids_graviel_damaged");
    if (view.data != pixels) { // the decoder made its own buffer: take the picture from there
        out.mat = view;
        return false;
    }
    if (spread) {
        // Each pair of rows is read out before either is written, so the two trade places.
        std::vector<std::uint16_t> upper(static_cast<std::size_t>(w)), lower(static_cast<std::size_t>(w));
        const auto spreadRow = [w](const std::uint16_t* grey16, BYTE* row) {
            auto* o = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < w; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = grey16[x];
        };
        for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
            BYTE* a = pixels + stride * static_cast<std::size_t>(top);
            BYTE* b = pixels + stride * static_cast<std::size_t>(bottom);
            std::memcpy(upper.data(), a, rowBytes);
            std::memcpy(lower.data(), b, rowBytes);
            spreadRow(lower.data(), a);
            spreadRow(upper.data(), b);
        }
    } else {
        std::vector<BYTE> tmp(stride);
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
            BYTE* a = pixels + stride * static_cast<std::size_t>(top);
            BYTE* b = pixels + stride * static_cast<std::size_t>(bottom);
            std::memcpy(tmp.data(), a, stride);
            std::memcpy(a, b, stride);
            std::memcpy(b, tmp.data(), stride);
        }
    }
    dib->biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(h));
    if (grey) SetGreyTable(dib.get());
    out.dib = std::move(dib);
    return true;
}

// The picture type the layer keeps for the PNG header's colour type and depth: grey up to 8
// bits, grey at 16 (spread to 48-bit colour), and colour at 8 or 16 bits from RGB, a palette,
// or either with alpha, which the layer drops; -1 for a header it does not know.
int PngDirectType(const Bytes& d)
{
    if (d.size() < 26) return -1;
    const int depth = d[24], colour = d[25];
    if (colour == 0 && depth <= 8) return CV_8UC1;
    if (colour == 0 && depth == 16) return CV_16UC1;
    if ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16))
        return depth == 8 ? CV_8UC3 : CV_16UC3;
    if (colour == 3) return CV_8UC3;
    return -1;
}

// The decoder's flags that give PngDirectType's picture: the file's depth, colour as three
// channels (grey with alpha spread, alpha and transparency dropped) and grey as one, and no
// turn by orientation (the layer takes none from PNG files).
constexpr int kPngDirectFlags = cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR | cv::IMREAD_IGNORE_ORIENTATION;

} // namespace

void DecodeWithOpenCv(const Bytes& data, int format, const OpenRequest& req, Decoded& out)
{
    const Probe probe = ProbeHeader(data, format);
    CheckPixelCount(probe.width, probe.height);
    CheckDataHoldsImage(data, format, probe);
    int flags = cv::IMREAD_UNCHANGED;
    int reduction = 1;
    if (req.reduced && (format == GRAVIEL_JPEG || format == GRAVIEL_JP2)) {
        const std::int64_t longSide = std::max(probe.width, probe.height);
        int r = 8;
        while (r > 1 && longSide / r < 256) r /= 2;
        const bool grey = format == GRAVIEL_JPEG && probe.components == 1;
        reduction = r;
        switch (r) {
        case 2:
            flags = grey ? cv::IMREAD_REDUCED_GRAYSCALE_2 : cv::IMREAD_REDUCED_COLOR_2;
            break;
        case 4:
            flags = grey ? cv::IMREAD_REDUCED_GRAYSCALE_4 : cv::IMREAD_REDUCED_COLOR_4;
            break;
        case 8:
            flags = grey ? cv::IMREAD_REDUCED_GRAYSCALE_8 : cv::IMREAD_REDUCED_COLOR_8;
            break;
        default:
            break;
        }
        if (r > 1) flags |= cv::IMREAD_IGNORE_ORIENTATION; // like the full decode
    }
    const Bytes* source = &data;
    Bytes cleaned;
    if (format == GRAVIEL_BMP && ReadLe32(&data[14]) == 12) {
        cleaned = WidenOs2Bitmap(data);
        source = &cleaned;
    }
    if (format == GRAVIEL_PNG) {
        // A damaged chunk of ours would make the decoder give up on the whole image.
        if (const std::size_t damagedAt = PngReadExtras(data, req, out)) {
            cleaned.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(damagedAt));
            const std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
            cleaned.insert(cleaned.end(), iend, iend + sizeof iend);
            source = &cleaned;
        }
    }
    const cv::Mat buf(1, static_cast<int>(std::min<std::size_t>(source->size(), INT32_MAX)), CV_8U,
                      const_cast<std::uint8_t*>(source->data()));
    if (format == GRAVIEL_JPEG) {
        // The decoder's own limit, met only when the header is read: a refusal there would
        // leave the picture made for it as it was.
        if (probe.width > 65500 || probe.height > 65500) Fail("ids_graviel_toolarge");
        // The decoder reads the whole image, to its end marker, and only once: a header it
        // refuses (a coding process it lacks, a table it misses) shows as the marked row
        // left as it was.
        const cv::Mat image(1, static_cast<int>(std::min<std::size_t>(WalkJpeg(data).end, INT32_MAX)), CV_8U,
                            const_cast<std::uint8_t*>(data.data()));
        const int w = static_cast<int>((probe.width + reduction - 1) / reduction);
        const int h = static_cast<int>((probe.height + reduction - 1) / reduction);
        if (DecodeIntoDib(image, flags, w, h, probe.components == 1 ? CV_8UC1 : CV_8UC3, true, out)) {
            JpegReadExtras(data, req, out);
            return;
        }
    }
    // Samples that sBIT says are fewer bits are brought down on the usual road.
    if (format == GRAVIEL_PNG && out.sigBits == 0 && PngDirectType(data) >= 0 &&
        DecodeIntoDib(buf, kPngDirectFlags, static_cast<int>(probe.width), static_cast<int>(probe.height),
                      PngDirectType(data), true, out))
        return;
    cv::Mat m = out.mat.empty() ? Codecs().decode(buf, flags, nullptr) : out.mat;
    if (m.empty()) Fail("ids_graviel_damaged");
    out.mat = NormalizeChannels(m);
    if (format == GRAVIEL_BMP && ReadLe32(&data[14]) >= 40) { // the core header states no resolution
        const auto ppm = static_cast<std::int32_t>(ReadLe32(&data[38]));
        out.ppm = ppm > 0 ? ppm : 0;
    } else if (format == GRAVIEL_PNG) {
        PngApplySigBits(out);
    } else if (format == GRAVIEL_JPEG) {
        JpegReadExtras(data, req, out);
    }
}

Picture PictureFromDib(ConstPackedDib dib)
{
    const int w = dib->biWidth, h = dib->biHeight, bits = dib->biBitCount;
    Picture pic;
    if (bits <= 8) {
        const RGBQUAD* table = DibColorTable(dib);
        const int count = DibColorCount(dib);
        bool grey = true;
        for (int i = 0; i < count; ++i)
            grey = grey && table[i].rgbRed == table[i].rgbGreen && table[i].rgbGreen == table[i].rgbBlue;
        pic.mat.create(h, w, grey ? CV_8UC1 : CV_8UC3);
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int y = 0; y < h; ++y) {
            const BYTE* src = DibStoredRow(dib, DibPictureRow(dib, y));
            BYTE* dst = pic.mat.ptr(y);
            for (int x = 0; x < w; ++x) {
                const int shift = bits * (perByte - 1 - x % perByte);
                const int index = (src[x / perByte] >> shift) & mask;
                const RGBQUAD q = index < count ? table[index] : RGBQUAD{0, 0, 0, 0};
                if (grey) {
                    dst[x] = q.rgbRed;
                } else {
                    dst[3 * x] = q.rgbBlue;
                    dst[3 * x + 1] = q.rgbGreen;
                    dst[3 * x + 2] = q.rgbRed;
                }
            }
        }
    } else if (bits == 24 || bits == 32) {
        pic.mat.create(h, w, CV_8UC3);
        const int step = bits / 8;
        for (int y = 0; y < h; ++y) {
            const BYTE* src = DibStoredRow(dib, DibPictureRow(dib, y));
            BYTE* dst = pic.mat.ptr(y);
            if (step == 3) {
                std::memcpy(dst, src, static_cast<std::size_t>(w) * 3);
            } else {
                for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
            }
        }
    } else {
        const int sig = bits / 3;
        const int shift = 16 - sig;
        const unsigned maxValue = (1u << sig) - 1;
        pic.sigBits = sig;
        pic.mat.create(h, w, CV_16UC3);
        for (int y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(DibStoredRow(dib, DibPictureRow(dib, y)));
            auto* dst = pic.mat.ptr<std::uint16_t>(y);
            for (int x = 0; x < 3 * w; ++x)
                dst[x] = static_cast<std::uint16_t>(std::min<unsigned>(src[x], maxValue) << shift);
        }
    }
    return pic;
}

std::vector<int> OpenCvParams(const SaveRequest& req, const char*& ext)
{
    std::vector<int> params;
    ext = ".png";
    const GravielOptions& o = req.options;
    switch (req.format) {
    case GRAVIEL_JPEG:
        ext = ".jpg";
        params = {cv::IMWRITE_JPEG_QUALITY, std::clamp(o.value, 0, 100), cv::IMWRITE_JPEG_PROGRESSIVE,
                  o.opt[1] ? 1 : 0};
        break;
    case GRAVIEL_PNG:
        params = {cv::IMWRITE_PNG_COMPRESSION, std::clamp(o.value, 0, 9)};
        break;
    case GRAVIEL_WEBP:
        ext = ".webp";
        params = {cv::IMWRITE_WEBP_QUALITY, o.opt[1] ? 101 : std::clamp(o.value, 1, 100)};
        break;
    case GRAVIEL_JP2:
        ext = ".jp2";
        params = {cv::IMWRITE_JPEG2000_COMPRESSION_X1000, o.opt[1] ? 1000 : std::clamp(o.value, 1, 100) * 10};
        break;
    case GRAVIEL_PNM:
        ext = ".pnm";
        params = {cv::IMWRITE_PXM_BINARY, 1};
        break;
    default:
        Fail("ids_graviel_cannotsave");
    }
    return params;
}

Bytes EncodeWithOpenCv(const Picture& pic, const SaveRequest& req)
{
    const char* ext = nullptr;
    const std::vector<int> params = OpenCvParams(req, ext);
    Bytes out;
    // One buffer of the raw size: the encoders grow theirs step by step otherwise.
    out.reserve(pic.mat.total() * pic.mat.elemSize() + 65536);
    if (!Codecs().encode(ext, pic.mat, out, params) || out.empty()) Fail("ids_graviel_encodefailed");
    return out;
}

bool WriteWithOpenCv(const std::string& path, const Picture& pic, const SaveRequest& req)
{
    const char* ext = nullptr;
    const std::vector<int> params = OpenCvParams(req, ext);
    return Codecs().write(path, pic.mat, params);
}

const char* OpenCvExtension(int format)
{
    SaveRequest req;
    req.format = format;
    const char* ext = nullptr;
    OpenCvParams(req, ext);
    return ext;
}

Bytes EncodeBmp(ConstPackedDib image)
{
    const std::size_t rows = DibRowStride(image) * static_cast<std::size_t>(image->biHeight);
    const std::size_t offset = DibPixelOffset(image);
    const std::size_t total = 14 + offset + rows;
    if (total > 0xFFFFFFFFu) Fail("ids_graviel_toolarge");
    Bytes out(total);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        out[at] = std::uint8_t(v);
        out[at + 1] = std::uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(total));
    put32(10, static_cast<std::uint32_t>(14 + offset));
    std::memcpy(&out[14], image, offset + rows);
    BITMAPINFOHEADER h;
    std::memcpy(&h, &out[14], sizeof h);
    h.biSizeImage = static_cast<DWORD>(rows);
    std::memcpy(&out[14], &h, sizeof h);
    return out;
}

} // namespace graviel

void Graviel_LoadCodecsInBackground()
{
    std::call_once(graviel::g_backgroundLoad.started,
                   [] { graviel::g_backgroundLoad.thread = std::thread([] { win::OpenCvFilesModule(); }); });
}
