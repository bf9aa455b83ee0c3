// TIFF (grey, RGB and palette pages, 8/16 bits, several pages) and DNG (one uncompressed
// colour-filter image) through libtiff, entirely in memory.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "graviel/GravielInternal.h"
#include "win/BayerNames.h"
#include "win/Utf8.h"

namespace graviel {
namespace {

constexpr ttag_t kLayerTag = 65423; // private tag of the application's layer block

TIFFExtendProc g_parentExtender = nullptr;

void TagExtender(TIFF* tif)
{
    static const TIFFFieldInfo fields[] = {
        {kLayerTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("PellimoLayers")},
    };
    TIFFMergeFieldInfo(tif, fields, 1);
    if (g_parentExtender) g_parentExtender(tif);
}

void RegisterTiffTags()
{
    static std::once_flag once;
    std::call_once(once, [] { g_parentExtender = TIFFSetTagExtender(TagExtender); });
}

// A file in memory for libtiff's client calls.
struct MemTiff {
    Bytes data;                    // a file being written
    const Bytes* source = nullptr; // a file being read, left where it is
    int fd = -1;                   // or an open file read as libtiff asks, fileSize bytes long
    std::uint64_t fileSize = 0;
    std::size_t pos = 0;
    std::string firstError;

    const Bytes& Contents() const { return source ? *source : data; }
    std::uint64_t Length() const { return fd >= 0 ? fileSize : Contents().size(); }

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n)
    {
        auto* m = static_cast<MemTiff*>(h);
        if (m->fd >= 0) return m->ReadFile(buf, n);
        const Bytes& d = m->Contents();
        if (n < 0 || m->pos >= d.size()) return 0;
        const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), d.size() - m->pos);
        std::memcpy(buf, d.data() + m->pos, k);
        m->pos += k;
        return static_cast<tmsize_t>(k);
    }
    // Straight from the file into libtiff's buffer: the file's bytes are never all held at
    // once, and a file cut short while it is read ends the read instead of the process.
    tmsize_t ReadFile(void* buf, tmsize_t n)
    {
        if (n < 0 || pos >= fileSize) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(n), fileSize - pos));
        std::size_t done = 0;
        while (done < want) {
            const ssize_t r =
                ::pread(fd, static_cast<std::uint8_t*>(buf) + done, want - done, static_cast<off_t>(pos + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        pos += done;
        return static_cast<tmsize_t>(done);
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t n)
    {
        auto* m = static_cast<MemTiff*>(h);
        if (n < 0 || m->source || m->fd >= 0) return -1;
        const std::size_t end = m->pos + static_cast<std::size_t>(n);
        if (end > m->data.size()) m->data.resize(end);
        std::memcpy(m->data.data() + m->pos, buf, static_cast<std::size_t>(n));
        m->pos = end;
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence)
    {
        auto* m = static_cast<MemTiff*>(h);
        std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->Length() : 0;
        const std::uint64_t target = base + off;
        if (target > (std::uint64_t(1) << 40)) return static_cast<toff_t>(-1);
        m->pos = static_cast<std::size_t>(target);
        return target;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemTiff*>(h)->Length(); }
    // A file being read is handed to libtiff as mapped, so that uncompressed strips are
    // taken where they lie instead of being copied into a buffer of the strip's size first.
    static int Map(thandle_t h, void** base, toff_t* size)
    {
        auto* m = static_cast<MemTiff*>(h);
        if (!m->source) return 0;
        *base = const_cast<std::uint8_t*>(m->source->data());
        *size = m->source->size();
        return 1;
    }
    static void Unmap(thandle_t, void*, toff_t) {}
    static int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
    {
        auto* m = static_cast<MemTiff*>(user);
        if (m->firstError.empty()) {
            char text[200];
            std::vsnprintf(text, sizeof text, fmt, ap);
            m->firstError = text;
        }
        return 1;
    }
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle()
    {
        if (tif) TIFFClose(tif);
    }
};

TIFF* OpenMemTiff(MemTiff& mem, const char* mode)
{
    RegisterTiffTags();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(512) << 20);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, MemTiff::OnError, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, MemTiff::OnWarning, &mem);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &mem, MemTiff::Read, MemTiff::Write, MemTiff::Seek, MemTiff::Close,
                                  MemTiff::Size, MemTiff::Map, MemTiff::Unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

int BayerCode(const std::uint8_t pattern[4])
{
    // Top-left 2x2 block, row by row (0 red, 1 green, 2 blue), to OpenCV's naming.
    if (pattern[0] == 0 && pattern[1] == 1 && pattern[2] == 1 && pattern[3] == 2) return cv::COLOR_BayerBG2BGR; // RGGB
    if (pattern[0] == 2 && pattern[1] == 1 && pattern[2] == 1 && pattern[3] == 0) return cv::COLOR_BayerRG2BGR; // BGGR
    if (pattern[0] == 1 && pattern[1] == 0 && pattern[2] == 2 && pattern[3] == 1) return cv::COLOR_BayerGB2BGR; // GRBG
    if (pattern[0] == 1 && pattern[1] == 2 && pattern[2] == 0 && pattern[3] == 1) return cv::COLOR_BayerGR2BGR; // GBRG
    return -1;
}

// Reads the rows of a contiguous strip image, in order (compressed strips need it).
void ReadScanlines(TIFF* tif, cv::Mat& raw)
{
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0 || static_cast<std::size_t>(lineSize) > raw.step[0] * 2 + 16) Fail("ids_graviel_damaged");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize));
    for (int y = 0; y < raw.rows; ++y) {
        if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0) Fail("ids_graviel_damaged");
        std::memcpy(raw.ptr(y), line.data(), std::min<std::size_t>(raw.step[0], line.size()));
    }
}

// The rows of a contiguous strip page of 8- or 16-bit grey or RGB samples, straight into the
// block the caller keeps: 8-bit grey rows land in place, the others pass through one row's
// buffer on their way to BGR (16-bit grey to three equal channels). No picture-sized buffer
// is made besides the block itself, nor is the picture copied again.
void ReadStripsIntoDib(TIFF* tif, int W, int H, int bps, int spp, bool rgb, bool invert, Decoded& out)
{
    const bool deep = bps == 16;
    const int bits = deep ? 48 : rgb ? 24 : 8;
    OwnedDib dib(DibAllocate(W, H, bits, bits == 8 ? 256 : 0));
    if (!dib) throw std::bad_alloc();
    const std::size_t stride = DibRowStride(dib.get());
    const std::size_t sampleBytes = deep ? 2 : 1;
    const std::size_t need = std::size_t(W) * spp * sampleBytes;
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0 || static_cast<std::size_t>(lineSize) < need || static_cast<std::size_t>(lineSize) > need + 16)
        Fail("ids_graviel_damaged");
    const bool inPlace = !deep && !rgb && spp == 1 && static_cast<std::size_t>(lineSize) <= stride;
    std::vector<std::uint8_t> line(inPlace ? 0 : static_cast<std::size_t>(lineSize));
    for (int y = 0; y < H; ++y) {
        BYTE* row = DibStoredRow(dib.get(), DibPictureRow(dib.get(), y));
        if (TIFFReadScanline(tif, inPlace ? row : line.data(), static_cast<std::uint32_t>(y), 0) < 0)
            Fail("ids_graviel_damaged");
        if (inPlace) {
            if (invert)
                for (int x = 0; x < W; ++x) row[x] = static_cast<BYTE>(~row[x]);
            continue;
        }
        if (!deep) {
            const std::uint8_t* s = line.data();
            if (rgb) {
                for (int x = 0; x < W; ++x, s += spp) {
                    row[3 * x] = s[2];
                    row[3 * x + 1] = s[1];
                    row[3 * x + 2] = s[0];
                }
            } else {
                for (int x = 0; x < W; ++x, s += spp) row[x] = static_cast<BYTE>(invert ? ~s[0] : s[0]);
            }
            continue;
        }
        const auto* s = reinterpret_cast<const std::uint16_t*>(line.data());
        auto* d = reinterpret_cast<std::uint16_t*>(row);
        for (int x = 0; x < W; ++x, s += spp) {
            if (rgb) {
                d[3 * x] = s[2];
                d[3 * x + 1] = s[1];
                d[3 * x + 2] = s[0];
            } else {
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = static_cast<std::uint16_t>(invert ? ~s[0] : s[0]);
            }
        }
    }
    dib->biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(H));
    if (bits == 8) SetGreyTable(dib.get());
    out.dib = std::move(dib);
}

// Reads every sample of the page into raw (height x width x samples per pixel, 8 or 16 bits)
// whatever the file's layout: rows in order, tiles, or one plane after another (as strips or
// tiles), so the samples keep the file's depth.
void ReadSamples(TIFF* tif, cv::Mat& raw)
{
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool tiled = TIFFIsTiled(tif) != 0, separate = planar == PLANARCONFIG_SEPARATE;
    if (!tiled && !separate) return ReadScanlines(tif, raw);
    const int channels = raw.channels();
    const std::size_t sampleBytes = raw.elemSize1();
    // One piece is a tile or a strip of one plane (separate) or of all samples (contiguous).
    const std::size_t perPixel = separate ? 1 : static_cast<std::size_t>(channels);
    std::uint32_t pieceW = static_cast<std::uint32_t>(raw.cols), pieceH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &pieceW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceH);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &pieceH);
        pieceH = std::min<std::uint32_t>(pieceH, static_cast<std::uint32_t>(raw.rows));
    }
    // A piece larger than the picture (rounded up to 16) holds nothing of it: refuse it
    // before making a buffer of the size it claims.
    const auto roundUp = [](int v) { return (static_cast<std::uint64_t>(v) + 15) / 16 * 16; };
    if (pieceW == 0 || pieceH == 0 || pieceW > roundUp(raw.cols) || pieceH > roundUp(raw.rows))
        Fail("ids_graviel_damaged");
    const std::size_t pieceBytes = std::size_t(pieceW) * pieceH * perPixel * sampleBytes;
    const tmsize_t stated = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (stated <= 0 || static_cast<std::size_t>(stated) < pieceBytes) Fail("ids_graviel_damaged");
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(stated));
    const int planes = separate ? channels : 1;
    for (int p = 0; p < planes; ++p)
        for (std::uint32_t top = 0; top < static_cast<std::uint32_t>(raw.rows); top += pieceH)
            for (std::uint32_t left = 0; left < static_cast<std::uint32_t>(raw.cols); left += pieceW) {
                const tmsize_t got =
                    tiled ? TIFFReadTile(tif, piece.data(), left, top, 0, static_cast<std::uint16_t>(p))
                          : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, static_cast<std::uint16_t>(p)),
                                                 piece.data(), stated);
                if (got < 0) Fail("ids_graviel_damaged");
                const std::uint32_t rows = std::min<std::uint32_t>(pieceH, raw.rows - top);
                const std::uint32_t cols = std::min<std::uint32_t>(pieceW, raw.cols - left);
                if (!tiled && static_cast<std::size_t>(got) < std::size_t(rows) * pieceW * perPixel * sampleBytes)
                    Fail("ids_graviel_damaged");
                for (std::uint32_t y = 0; y < rows; ++y) {
                    const std::uint8_t* src = piece.data() + std::size_t(y) * pieceW * perPixel * sampleBytes;
                    std::uint8_t* dst = raw.ptr(static_cast<int>(top + y)) + std::size_t(left) * channels * sampleBytes;
                    if (!separate) {
                        std::memcpy(dst, src, std::size_t(cols) * perPixel * sampleBytes);
                        continue;
                    }
                    for (std::uint32_t x = 0; x < cols; ++x)
                        std::memcpy(dst + (std::size_t(x) * channels + p) * sampleBytes, src + x * sampleBytes,
                                    sampleBytes);
                }
            }
}

// DNG levels: every sample clamped to WhiteLevel, then BlackLevel taken off (at most 0), so
// no sample lies above the depth the white level gives the picture. Black may repeat over a
// 2 x 2 block (BlackLevelRepeatDim). Answers the white level, 0 when the file states none.
std::uint32_t ApplyDngLevels(TIFF* tif, cv::Mat& raw)
{
    std::uint16_t n = 0;
    std::uint32_t* whites = nullptr;
    std::uint32_t white = raw.depth() == CV_8U ? 255u : 65535u;
    const bool hasWhite = TIFFGetField(tif, TIFFTAG_WHITELEVEL, &n, &whites) && n >= 1 && whites && whites[0] > 0;
    if (hasWhite) white = std::min(white, whites[0]);
    float black[4] = {0, 0, 0, 0};
    std::uint16_t blackCount = 0;
    float* blacks = nullptr;
    std::uint16_t* repeat = nullptr;
    int repeatRows = 1, repeatCols = 1;
    if (TIFFGetField(tif, TIFFTAG_BLACKLEVEL, &blackCount, &blacks) && blacks && blackCount >= 1) {
        if (TIFFGetField(tif, TIFFTAG_BLACKLEVELREPEATDIM, &repeat) && repeat && repeat[0] >= 1 && repeat[0] <= 2 &&
            repeat[1] >= 1 && repeat[1] <= 2 && blackCount >= repeat[0] * repeat[1]) {
            repeatRows = repeat[0];
            repeatCols = repeat[1];
        }
        for (int k = 0; k < 4; ++k) {
            const float b = blacks[std::min(k, repeatRows * repeatCols - 1)];
            black[k] = std::isfinite(b) && b > 0 ? b : 0;
        }
    }
    for (int y = 0; y < raw.rows; ++y)
        for (int x = 0; x < raw.cols; ++x) {
            const int at = (y % repeatRows) * repeatCols + x % repeatCols;
            auto level = [&](unsigned v) {
                const double d = std::min<unsigned>(v, white) - static_cast<double>(black[at]);
                return static_cast<unsigned>(d > 0 ? std::lround(d) : 0);
            };
            if (raw.depth() == CV_8U)
                raw.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(level(raw.at<std::uint8_t>(y, x)));
            else
                raw.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>(level(raw.at<std::uint16_t>(y, x)));
        }
    return hasWhite ? white : 0;
}

// The page in its stored order (asking for the orientation the page has keeps its rows and
// columns as stored; PlaceStoredRows turns them, as it does for the other decoders).
void DecodeViaRgba(TIFF* tif, int w, int h, std::uint16_t orientation, Decoded& out)
{
    char emsg[1024] = "";
    if (!TIFFRGBAImageOK(tif, emsg)) Fail("ids_graviel_unsupported", emsg);
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (!TIFFReadRGBAImageOriented(tif, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), px.data(),
                                   orientation, 1))
        Fail("ids_graviel_damaged");
    out.mat.create(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = out.mat.ptr(y);
        const std::uint32_t* s = &px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
        for (int x = 0; x < w; ++x) {
            d[3 * x] = static_cast<std::uint8_t>(TIFFGetB(s[x]));
            d[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(s[x]));
            d[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(s[x]));
        }
    }
}

// The most bytes of samples one byte of a codec's data can give: deflate about 1032, LZW
// 4096 bytes from a 12-bit code, PackBits 128 from 2, a baseline JPEG block at least two
// bits per component; fax codes can state a whole row in one bit. Every other code (old-style
// JPEG, LZMA, zstd, WebP, JBIG, codes no one knows) gets the most any coding gives.
std::uint64_t MostExpansion(std::uint16_t compression, std::uint32_t width)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64;
    case COMPRESSION_LZW:
        return 2731; // 4096 bytes from 12 bits
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    case COMPRESSION_JPEG:
        return 1024;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return std::max<std::uint64_t>(width, 1) * 8;
    default:
        return kMostExpansion;
    }
}

// The strips or tiles the page names must be able to hold its samples before anything of
// the samples' size is made: their byte counts, as far as they lie inside the file, times
// what the codec can expand a byte into.
void CheckDataHoldsPage(TIFF* tif, std::uint32_t w, std::uint32_t h, std::uint16_t bps, std::uint16_t spp,
                        std::uint64_t fileSize)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t ratio = MostExpansion(compression, w);
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint64_t* counts = nullptr;
    const std::uint64_t* offsets = nullptr;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !counts || !offsets)
        Fail("ids_graviel_damaged");
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t present = 0;
    for (std::uint32_t i = 0; i < pieces; ++i)
        if (offsets[i] < fileSize) present += std::min<std::uint64_t>(counts[i], fileSize - offsets[i]);
    const std::uint64_t samples =
        std::uint64_t(h) *
        ((std::uint64_t(w) * std::max<std::uint16_t>(spp, 1) * std::max<std::uint16_t>(bps, 1) + 7) / 8);
    if (ratio == kMostExpansion)
        // Read as 32-bit RGBA beside the samples, then made into an image of up to 48 bits.
        CheckMostExpansion(samples + std::uint64_t(w) * h * (4 + 6), present);
    else
        CheckExpansion(samples, present, ratio);
    // A coding this build cannot decode is refused here, not read as a picture of nothing.
    if (!TIFFIsCODECConfigured(compression)) Fail("ids_graviel_unsupported");
}

// The page's samples in their stored order into `out`, as a PackedDib straight from the rows
// only when the page is stored top row first, left to right.
void DecodeStoredPage(TIFF* tif, bool dng, std::uint16_t orientation, Decoded& out, std::uint64_t fileSize)
{
    std::uint32_t w = 0, h = 0;
    std::uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    CheckPixelCount(w, h);
    CheckDataHoldsPage(tif, w, h, bps, spp, fileSize);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const bool strips = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG;
    // Tiles and separate planes are read at 8 and 16 bits; packed smaller samples only by rows.
    // More samples per pixel than any picture uses would only make the buffer huge.
    const bool readable = (strips || bps == 8 || bps == 16) && spp <= 8;

    constexpr std::uint16_t kLinearRaw = 34892;
    if ((dng && photometric != kLinearRaw) || photometric == PHOTOMETRIC_CFA) {
        if (photometric != PHOTOMETRIC_CFA || spp != 1 || (bps != 8 && bps != 16)) Fail("ids_graviel_unsupported");
        std::uint16_t count = 0;
        std::uint8_t* pattern = nullptr;
        std::uint16_t* dim = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, &dim) || !dim || dim[0] != 2 || dim[1] != 2 ||
            !TIFFGetField(tif, TIFFTAG_CFAPATTERN, &count, &pattern) || count != 4 || !pattern)
            Fail("ids_graviel_unsupported");
        const int code = BayerCode(pattern);
        if (code < 0 || W < 2 || H < 2) Fail("ids_graviel_unsupported");
        cv::Mat raw(H, W, bps == 8 ? CV_8UC1 : CV_16UC1);
        ReadSamples(tif, raw);
        const std::uint32_t white = ApplyDngLevels(tif, raw);
        cv::cvtColor(raw, out.mat, code);
        if (bps == 16 && white > 0)
            out.sigBits = std::max(1, static_cast<int>(std::ceil(std::log2(double(white) + 1))));
        return;
    }
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                      (dng && photometric == kLinearRaw);
    if (orientation == ORIENTATION_TOPLEFT && strips && !dng && (bps == 8 || bps == 16) && spp <= 8 &&
        ((grey && spp >= 1) || (photometric == PHOTOMETRIC_RGB && spp >= 3))) {
        ReadStripsIntoDib(tif, W, H, bps, spp, !grey, photometric == PHOTOMETRIC_MINISWHITE, out);
        return;
    }
    if (grey && readable && (bps == 1 || bps == 8 || bps == 16)) {
        if (bps == 1) {
            cv::Mat bitsRow(H, (W + 7) / 8, CV_8UC1);
            ReadScanlines(tif, bitsRow);
            out.mat.create(H, W, CV_8UC1);
            const std::uint8_t on = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    out.mat.at<std::uint8_t>(y, x) =
                        (bitsRow.at<std::uint8_t>(y, x / 8) >> (7 - x % 8)) & 1 ? on : 255 - on;
            return;
        }
        cv::Mat raw(H, W, CV_MAKETYPE(bps == 8 ? CV_8U : CV_16U, spp));
        ReadSamples(tif, raw);
        if (spp > 1) {
            cv::Mat first(H, W, CV_MAKETYPE(raw.depth(), 1));
            const int pairs[] = {0, 0};
            cv::mixChannels(&raw, 1, &first, 1, pairs, 1);
            raw = first;
        }
        if (photometric == PHOTOMETRIC_MINISWHITE) cv::bitwise_not(raw, raw);
        if (dng) ApplyDngLevels(tif, raw);
        out.mat = raw;
        return;
    }
    if (readable && photometric == PHOTOMETRIC_RGB && spp >= 3 && (bps == 8 || bps == 16)) {
        cv::Mat raw(H, W, CV_MAKETYPE(bps == 8 ? CV_8U : CV_16U, spp));
        ReadSamples(tif, raw);
        out.mat.create(H, W, CV_MAKETYPE(raw.depth(), 3));
        const int pairs[] = {0, 2, 1, 1, 2, 0};
        cv::mixChannels(&raw, 1, &out.mat, 1, pairs, 3);
        return;
    }
    if (readable && photometric == PHOTOMETRIC_PALETTE && spp == 1 && (bps == 1 || bps == 2 || bps == 4 || bps == 8)) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) Fail("ids_graviel_damaged");
        const int entries = 1 << bps;
        bool isGrey = true;
        for (int i = 0; i < entries; ++i) isGrey = isGrey && r[i] >> 8 == g[i] >> 8 && g[i] >> 8 == b[i] >> 8;
        cv::Mat idx(H, static_cast<int>((static_cast<std::int64_t>(W) * bps + 7) / 8), CV_8UC1);
        ReadSamples(tif, idx);
        out.mat.create(H, W, isGrey ? CV_8UC1 : CV_8UC3);
        const int perByte = 8 / bps, mask = entries - 1;
        for (int y = 0; y < H; ++y) {
            const std::uint8_t* s = idx.ptr(y);
            std::uint8_t* d = out.mat.ptr(y);
            for (int x = 0; x < W; ++x) {
                const int i = (s[x / perByte] >> (bps * (perByte - 1 - x % perByte))) & mask;
                if (isGrey) {
                    d[x] = static_cast<std::uint8_t>(r[i] >> 8);
                } else {
                    d[3 * x] = static_cast<std::uint8_t>(b[i] >> 8);
                    d[3 * x + 1] = static_cast<std::uint8_t>(g[i] >> 8);
                    d[3 * x + 2] = static_cast<std::uint8_t>(r[i] >> 8);
                }
            }
        }
        return;
    }
    DecodeViaRgba(tif, W, H, orientation, out);
}

// TIFF's Orientation names the sides of the picture that the first stored row and the first
// stored column run along (1 top and left, the usual; 4 bottom and left, rows stored bottom-up;
// 5..8 rows stored as columns). The stored samples are turned to match, so the picture opens
// the way it was taken.
void PlaceStoredRows(cv::Mat& m, std::uint16_t orientation)
{
    if (m.empty()) return;
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        cv::flip(m, m, 1);
        break;
    case ORIENTATION_BOTRIGHT:
        cv::flip(m, m, -1);
        break;
    case ORIENTATION_BOTLEFT:
        cv::flip(m, m, 0);
        break;
    case ORIENTATION_LEFTTOP:
        cv::transpose(m, m);
        break;
    case ORIENTATION_RIGHTTOP:
        cv::rotate(m, m, cv::ROTATE_90_CLOCKWISE);
        break;
    case ORIENTATION_RIGHTBOT:
        cv::transpose(m, m);
        cv::flip(m, m, -1);
        break;
    case ORIENTATION_LEFTBOT:
        cv::rotate(m, m, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    }
}

void DecodePage(TIFF* tif, bool dng, Decoded& out, std::uint64_t fileSize)
{
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // A value the tag does not define is taken as the usual order.
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
    DecodeStoredPage(tif, dng, orientation, out, fileSize);
    PlaceStoredRows(out.mat, orientation);
}

double ReadResolution(TIFF* tif)
{
    float xres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) || !(xres > 0) || !std::isfinite(xres)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double ppm = unit == RESUNIT_INCH ? xres / 0.0254 : unit == RESUNIT_CENTIMETER ? xres * 100.0 : 0;
    return ppm < 2147483647.0 ? std::round(ppm) : 0;
}

// ---- EXIF and GPS directories ----------------------------------------------------------------

std::string Field(const char* text, std::size_t cap) { return std::string(text, strnlen(text, cap)); }

// EXIF's "YYYY:MM:DD HH:MM:SS" -> "YYYY-MM-DDTHH:MM:SS"; empty when the text has another form.
std::string FromExifTime(const char* t)
{
    int y, mo, d, h, mi, s;
    if (!t || std::strlen(t) < 19 || std::sscanf(t, "%4d:%2d:%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return {};
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

void CopyField(char* field, std::size_t cap, const std::string& text)
{
    // Whole UTF-8 sequences only: a cut never leaves half a character.
    std::size_t n = std::min(text.size(), cap - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, cap - n);
}

// EXIF's user comment: an 8-byte character-code prefix, then ASCII, or UTF-16 in the file's
// byte order (little-endian here).
std::vector<std::uint8_t> UserComment(const std::string& utf8)
{
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    std::vector<std::uint8_t> out;
    const char* prefix = ascii ? "ASCII\0\0\0" : "UNICODE\0";
    out.assign(prefix, prefix + 8);
    if (ascii) {
        out.insert(out.end(), utf8.begin(), utf8.end());
        return out;
    }
    const auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (wchar_t w : win::FromUtf8(utf8)) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::string UserCommentText(const std::uint8_t* p, std::size_t n)
{
    if (!p || n < 8) return {};
    if (std::memcmp(p, "ASCII\0\0\0", 8) == 0)
        return std::string(reinterpret_cast<const char*>(p + 8), strnlen(reinterpret_cast<const char*>(p + 8), n - 8));
    if (std::memcmp(p, "UNICODE\0", 8) == 0) {
        std::wstring wide;
        for (std::size_t i = 8; i + 1 < n; i += 2) {
            std::uint32_t c = p[i] | p[i + 1] << 8;
            if (!c) break;
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
                const std::uint32_t low = p[i + 2] | p[i + 3] << 8;
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            wide.push_back(static_cast<wchar_t>(c));
        }
        return win::ToUtf8(wide);
    }
    return {};
}

// Degrees (millionths) as whole degrees, whole minutes and seconds.
void ToDms(std::int32_t micro, double dms[3])
{
    const double a = std::abs(static_cast<double>(micro)) / 1e6;
    dms[0] = std::floor(a);
    dms[1] = std::floor((a - dms[0]) * 60.0);
    dms[2] = (a - dms[0] - dms[1] / 60.0) * 3600.0;
}

// Rational triples are held as float or double by the libtiff at hand: ask it which.
bool SetTriple(TIFF* tif, ttag_t tag, const double v[3])
{
    const TIFFField* f = TIFFFieldWithTag(tif, tag);
    if (!f) return false;
    if (TIFFFieldSetGetSize(f) == 8) return TIFFSetField(tif, tag, v) != 0;
    const float single[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    return TIFFSetField(tif, tag, single) != 0;
}

bool GetTriple(TIFF* tif, ttag_t tag, double v[3])
{
    const TIFFField* f = TIFFFieldWithTag(tif, tag);
    void* p = nullptr;
    if (!f || !TIFFGetField(tif, tag, &p) || !p) return false;
    for (int i = 0; i < 3; ++i)
        v[i] = TIFFFieldSetGetSize(f) == 8 ? static_cast<const double*>(p)[i] : static_cast<const float*>(p)[i];
    return true;
}

bool HasExifFields(const ImageInfo& m)
{
    return (m.exposureNumerator > 0 && m.exposureDenominator > 0) ||
           !ExifDateTime(Field(m.datetimeorg, sizeof m.datetimeorg)).empty() ||
           !ExifDateTime(Field(m.datetimedig, sizeof m.datetimedig)).empty() || m.sn[0] || m.comment[0];
}

// Set before the page is written: entries that will point at the EXIF and GPS directories,
// which can only be written after the page. Their offsets are filled in by PatchIfdEntry.
void ReserveExifEntries(TIFF* tif, const ImageInfo& m)
{
    if (HasExifFields(m)) TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t{0});
    if (m.latitude || m.longitude) TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t{0});
}

struct ExifOffsets {
    std::uint64_t exif = 0;
    std::uint64_t gps = 0;
};

// The EXIF and GPS directories of the page just written, after it in the file and out of the
// chain of pages.
ExifOffsets WriteExifDirectories(TIFF* tif, const ImageInfo& m, MemTiff& mem)
{
    ExifOffsets at;
    if (!HasExifFields(m) && !m.latitude && !m.longitude) return at;
    const tdir_t page = static_cast<tdir_t>(TIFFNumberOfDirectories(tif) - 1);
    if (HasExifFields(m)) {
        TIFFFreeDirectory(tif);
        if (TIFFCreateEXIFDirectory(tif) != 0) Fail("ids_graviel_encodefailed", mem.firstError);
        if (m.exposureNumerator > 0 && m.exposureDenominator > 0)
            TIFFSetField(tif, EXIFTAG_EXPOSURETIME, static_cast<double>(m.exposureNumerator) / m.exposureDenominator);
        const std::string org = ExifDateTime(Field(m.datetimeorg, sizeof m.datetimeorg));
        if (!org.empty()) TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, org.c_str());
        const std::string dig = ExifDateTime(Field(m.datetimedig, sizeof m.datetimedig));
        if (!dig.empty()) TIFFSetField(tif, EXIFTAG_DATETIMEDIGITIZED, dig.c_str());
        const std::string sn = Field(m.sn, sizeof m.sn);
        if (!sn.empty()) TIFFSetField(tif, EXIFTAG_BODYSERIALNUMBER, sn.c_str());
        const std::string comment = Field(m.comment, sizeof m.comment);
        if (!comment.empty()) {
            const std::vector<std::uint8_t> bytes = UserComment(comment);
            TIFFSetField(tif, EXIFTAG_USERCOMMENT, static_cast<int>(bytes.size()), bytes.data());
        }
        if (!TIFFWriteCustomDirectory(tif, &at.exif)) Fail("ids_graviel_encodefailed", mem.firstError);
    }
    if (m.latitude || m.longitude) {
        // Creating a directory does not free the values of the one before it.
        TIFFFreeDirectory(tif);
        if (TIFFCreateGPSDirectory(tif) != 0) Fail("ids_graviel_encodefailed", mem.firstError);
        const std::uint8_t version[4] = {2, 2, 0, 0};
        TIFFSetField(tif, GPSTAG_VERSIONID, version);
        double dms[3];
        TIFFSetField(tif, GPSTAG_LATITUDEREF, m.latitude < 0 ? "S" : "N");
        ToDms(m.latitude, dms);
        SetTriple(tif, GPSTAG_LATITUDE, dms);
        TIFFSetField(tif, GPSTAG_LONGITUDEREF, m.longitude < 0 ? "W" : "E");
        ToDms(m.longitude, dms);
        SetTriple(tif, GPSTAG_LONGITUDE, dms);
        if (!TIFFWriteCustomDirectory(tif, &at.gps)) Fail("ids_graviel_encodefailed", mem.firstError);
    }
    // Back on the page, so that closing finds no directory of its own left to write.
    if (!TIFFSetDirectory(tif, page)) Fail("ids_graviel_encodefailed", mem.firstError);
    return at;
}

// Points the reserved entry `tag` of the last page of a classic TIFF in memory at `value`.
void PatchIfdEntry(Bytes& d, std::uint16_t tag, std::uint64_t value)
{
    if (d.size() < 8 || value > 0xFFFFFFFFu) Fail("ids_graviel_encodefailed");
    const bool big = d[0] == 'M';
    const auto get = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t{d[at + (big ? n - 1 - i : i)]} << (8 * i);
        return v;
    };
    std::uint64_t ifd = get(4, 4), page = 0;
    for (int guard = 0; ifd && guard < 65536; ++guard) {
        if (ifd + 2 > d.size()) Fail("ids_graviel_encodefailed");
        const std::uint64_t next = ifd + 2 + 12 * get(ifd, 2);
        if (next + 4 > d.size()) Fail("ids_graviel_encodefailed");
        page = ifd;
        ifd = get(next, 4);
    }
    const std::uint64_t entries = page ? get(page, 2) : 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t at = page + 2 + 12 * i;
        if (get(at, 2) != tag) continue;
        for (int k = 0; k < 4; ++k) d[at + 8 + (big ? 3 - k : k)] = static_cast<std::uint8_t>(value >> (8 * k));
        return;
    }
    Fail("ids_graviel_encodefailed");
}

// Files without our XMP packet (written elsewhere, or by a program that dropped it): the
// baseline texts and the EXIF and GPS directories. Leaves the page's directory behind.
void ReadExifDirectories(TIFF* tif, ImageInfo& info)
{
    const auto text = [tif](ttag_t tag, char* field, std::size_t cap) {
        const char* t = nullptr;
        if (TIFFGetField(tif, tag, &t) && t) CopyField(field, cap, t);
    };
    text(TIFFTAG_MODEL, info.model, sizeof info.model);
    text(TIFFTAG_ARTIST, info.observer, sizeof info.observer);
    text(TIFFTAG_COPYRIGHT, info.copyright, sizeof info.copyright);
    text(TIFFTAG_IMAGEDESCRIPTION, info.description, sizeof info.description);
    std::uint64_t exifOffset = 0, gpsOffset = 0;
    TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset);
    TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset);
    if (exifOffset && TIFFReadEXIFDirectory(tif, exifOffset)) {
        double exposure = 0;
        const TIFFField* f = TIFFFieldWithTag(tif, EXIFTAG_EXPOSURETIME);
        if (f && TIFFFieldSetGetSize(f) == 4) {
            float single = 0;
            if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &single)) exposure = single;
        } else {
            TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure);
        }
        if (exposure > 0 && exposure < 2000) {
            info.exposureNumerator = static_cast<std::int32_t>(std::lround(exposure * 1e6));
            info.exposureDenominator = 1000000;
        }
        const char* t = nullptr;
        if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &t))
            CopyField(info.datetimeorg, sizeof info.datetimeorg, FromExifTime(t));
        t = nullptr;
        if (TIFFGetField(tif, EXIFTAG_DATETIMEDIGITIZED, &t))
            CopyField(info.datetimedig, sizeof info.datetimedig, FromExifTime(t));
        text(EXIFTAG_BODYSERIALNUMBER, info.sn, sizeof info.sn);
        std::uint16_t n = 0;
        void* comment = nullptr;
        if (TIFFGetField(tif, EXIFTAG_USERCOMMENT, &n, &comment) && comment)
            CopyField(info.comment, sizeof info.comment, UserCommentText(static_cast<const std::uint8_t*>(comment), n));
    }
    if (gpsOffset && TIFFReadGPSDirectory(tif, gpsOffset)) {
        const auto degrees = [tif](ttag_t refTag, ttag_t tag, char negative, std::int32_t& out) {
            double dms[3];
            const char* ref = nullptr;
            if (!GetTriple(tif, tag, dms)) return;
            TIFFGetField(tif, refTag, &ref);
            const double d = dms[0] + dms[1] / 60.0 + dms[2] / 3600.0;
            if (!(d >= 0 && d <= 180)) return;
            const long micro = std::lround(d * 1e6);
            out = static_cast<std::int32_t>(ref && ref[0] == negative ? -micro : micro);
        };
        degrees(GPSTAG_LATITUDEREF, GPSTAG_LATITUDE, 'S', info.latitude);
        degrees(GPSTAG_LONGITUDEREF, GPSTAG_LONGITUDE, 'W', info.longitude);
    }
}

void SetTextTag(TIFF* tif, ttag_t tag, const char* text, std::size_t cap)
{
    const std::string s(text, strnlen(text, cap));
    if (!s.empty()) TIFFSetField(tif, tag, s.c_str());
}

void WriteCommonTags(TIFF* tif, const SaveRequest& req)
{
    if (req.ppmX > 0 && req.ppmY > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(req.ppmX * 0.0254));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(req.ppmY * 0.0254));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (req.layer && req.layerSize) TIFFSetField(tif, kLayerTag, static_cast<std::uint32_t>(req.layerSize), req.layer);
    if (req.meta) {
        const ImageInfo& m = *req.meta;
        SetTextTag(tif, TIFFTAG_MODEL, m.model, sizeof m.model);
        SetTextTag(tif, TIFFTAG_ARTIST, m.observer, sizeof m.observer);
        SetTextTag(tif, TIFFTAG_COPYRIGHT, m.copyright, sizeof m.copyright);
        SetTextTag(tif, TIFFTAG_IMAGEDESCRIPTION, m.description, sizeof m.description);
        const std::string xmp = MakeXmpPacket(m);
        if (!xmp.empty()) TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
        ReserveExifEntries(tif, m);
    }
}

Bytes FinishTiff(TiffHandle& h, MemTiff& mem, const ImageInfo* meta)
{
    if (!TIFFWriteDirectory(h.tif)) Fail("ids_graviel_encodefailed", mem.firstError);
    const ExifOffsets exif = meta ? WriteExifDirectories(h.tif, *meta, mem) : ExifOffsets{};
    TIFFClose(h.tif);
    h.tif = nullptr;
    if (!mem.firstError.empty()) Fail("ids_graviel_encodefailed", mem.firstError);
    if (exif.exif) PatchIfdEntry(mem.data, TIFFTAG_EXIFIFD, exif.exif);
    if (exif.gps) PatchIfdEntry(mem.data, TIFFTAG_GPSIFD, exif.gps);
    return std::move(mem.data);
}

} // namespace

namespace {

void DecodeTiffFrom(MemTiff& mem, const OpenRequest& req, Decoded& out)
{
    TiffHandle h;
    h.tif = OpenMemTiff(mem, "r");
    if (!h.tif) Fail("ids_graviel_damaged", mem.firstError);
    const tdir_t pages = TIFFNumberOfDirectories(h.tif);
    out.pageCount = pages > 0 ? pages : 1;
    std::uint8_t* version = nullptr;
    const bool dng = TIFFGetField(h.tif, TIFFTAG_DNGVERSION, &version) && version;
    out.format = dng ? GRAVIEL_DNG : GRAVIEL_TIFF;
    if (req.page >= out.pageCount || (req.page > 0 && !TIFFSetDirectory(h.tif, static_cast<tdir_t>(req.page))))
        Fail("ids_graviel_nopage");
    DecodePage(h.tif, dng, out, mem.Length());
    out.ppm = ReadResolution(h.tif);
    if (req.wantLayers) {
        std::uint32_t n = 0;
        void* block = nullptr;
        if (TIFFGetField(h.tif, kLayerTag, &n, &block) && block && n) {
            const auto* p = static_cast<const std::uint8_t*>(block);
            out.layer.assign(p, p + n);
            out.hasLayer = true;
        }
    }
    if (req.wantMetadata && req.info) {
        std::uint32_t n = 0;
        void* packet = nullptr;
        if (TIFFGetField(h.tif, TIFFTAG_XMLPACKET, &n, &packet) && packet && n) {
            bool ok = false;
            try {
                ok = ReadXmpPacket(std::string(static_cast<const char*>(packet), n), *req.info);
            } catch (...) {
                ok = false;
            }
            if (!ok) AddNote(req.info, "ids_graviel_metadamaged");
        } else {
            ReadExifDirectories(h.tif, *req.info);
        }
    }
}

} // namespace

void DecodeTiff(const Bytes& data, const OpenRequest& req, Decoded& out)
{
    MemTiff mem;
    mem.source = &data;
    DecodeTiffFrom(mem, req, out);
}

void DecodeTiffFile(int fd, std::uint64_t size, const OpenRequest& req, Decoded& out)
{
    MemTiff mem;
    mem.fd = fd;
    mem.fileSize = size;
    DecodeTiffFrom(mem, req, out);
}

Bytes EncodeTiff(const Picture& pic, const SaveRequest& req, const Bytes& existing)
{
    MemTiff mem;
    TiffHandle h;
    if (!existing.empty()) {
        const bool tiffMagic =
            existing.size() >= 8 && ((existing[0] == 'I' && existing[1] == 'I' && existing[2] == 42) ||
                                     (existing[0] == 'M' && existing[1] == 'M' && existing[3] == 42));
        if (!tiffMagic) Fail("ids_graviel_appendfailed");
        mem.data = existing;
        h.tif = OpenMemTiff(mem, "a");
        if (!h.tif) Fail("ids_graviel_appendfailed", mem.firstError);
    } else {
        h.tif = OpenMemTiff(mem, "w");
        if (!h.tif) Fail("ids_graviel_encodefailed", mem.firstError);
    }
    const cv::Mat& m = pic.mat;
    const int channels = m.channels();
    const int bps = m.depth() == CV_16U ? 16 : 8;
    TIFF* tif = h.tif;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(m.cols));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(m.rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const int compression = req.options.value == GRAVIEL_TIFF_LZW       ? COMPRESSION_LZW
                            : req.options.value == GRAVIEL_TIFF_DEFLATE ? COMPRESSION_ADOBE_DEFLATE
                                                                        : COMPRESSION_NONE;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (!existing.empty()) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    WriteCommonTags(tif, req);
    cv::Mat row(1, m.cols, m.type());
    for (int y = 0; y < m.rows; ++y) {
        if (channels == 3) {
            const int pairs[] = {0, 2, 1, 1, 2, 0};
            const cv::Mat src = m.row(y);
            cv::mixChannels(&src, 1, &row, 1, pairs, 3);
        } else {
            m.row(y).copyTo(row);
        }
        if (TIFFWriteScanline(tif, row.ptr(), static_cast<std::uint32_t>(y), 0) < 0)
            Fail("ids_graviel_encodefailed", mem.firstError);
    }
    return FinishTiff(h, mem, req.meta);
}

Bytes EncodeDng(ConstPackedDib raw, const SaveRequest& req)
{
    const int w = raw->biWidth, h = raw->biHeight, bits = raw->biBitCount;
    const int bytes = bits > 8 ? 2 : 1;
    const DWORD fourcc = raw->biCompression;
    const bool mono = fourcc == FourCC("YYYY");
    // The camera library names a raw frame's cell column by column; the DNG pattern runs row
    // by row.
    std::uint8_t pattern[4];
    const std::uint32_t rowMajor = win::SwapBayerNaming(fourcc);
    for (int k = 0; k < 4; ++k) {
        const char c = static_cast<char>((rowMajor >> (8 * k)) & 0xFF);
        pattern[k] = c == 'R' ? 0 : c == 'G' ? 1 : 2;
    }
    MemTiff mem;
    TiffHandle handle;
    handle.tif = OpenMemTiff(mem, "w");
    if (!handle.tif) Fail("ids_graviel_encodefailed", mem.firstError);
    TIFF* tif = handle.tif;
    const std::uint8_t version[4] = {1, 4, 0, 0}, backward[4] = {1, 1, 0, 0};
    const std::uint16_t dim[2] = {2, 2};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::uint32_t white = (1u << bits) - 1;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bytes * 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (mono) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892); // linear raw
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    }
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
    const std::string model = req.meta && req.meta->model[0]
                                  ? std::string(req.meta->model, strnlen(req.meta->model, sizeof req.meta->model))
                                  : std::string("Pellimo camera");
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, model.c_str());
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    SaveRequest common = req;
    common.layer = nullptr; // DNG carries no layer block
    WriteCommonTags(tif, common);
    const auto* samples = reinterpret_cast<const std::uint8_t*>(raw) + raw->biSize;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bytes;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < h; ++y) {
        std::memcpy(row.data(), samples + rowBytes * static_cast<std::size_t>(y), rowBytes);
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            Fail("ids_graviel_encodefailed", mem.firstError);
    }
    return FinishTiff(handle, mem, req.meta);
}

} // namespace graviel
