// Our additions inside PNG and JPEG files: resolution (pHYs, JFIF density), significant
// bits (sBIT) and the application's layer block (a private PNG chunk, a JPEG APP9 segment).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graviel/GravielInternal.h"

namespace graviel {
namespace {

constexpr char kPngLayerChunk[] = "peLy"; // ancillary, private, safe to copy
constexpr std::uint8_t kJpegLayerMarker = 0xE9;
constexpr char kJpegLayerId[] = "PellimoLayers"; // 13 characters and a terminator

// Appends the most significant byte first, the order PNG uses for its numbers: 9 goes out as 0, 0,
// 0, 9.
void PutBe32(Bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
// The caller must have checked that four bytes are there to read; the same holds for GetLe32.
std::uint32_t GetBe32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint32_t GetLe32(const std::uint8_t* p) { return std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]; }

// Writes a whole chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers the type and the data but not the length, so a chunk with no data still has four
// bytes to sum.
void AppendChunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    PutBe32(out, static_cast<std::uint32_t>(size));
    // Kept as an index because the inserts below may move the buffer.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, &out[typeAt], 4 + size);
    PutBe32(out, static_cast<std::uint32_t>(crc));
}

// `chunk` points at the length field, and the caller must already know that all 12 + dataSize
// bytes lie inside the file.
bool ChunkCrcOk(const std::uint8_t* chunk, std::size_t dataSize)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, chunk + 4, 4 + dataSize);
    return GetBe32(chunk + 8 + dataSize) == static_cast<std::uint32_t>(crc);
}

} // namespace

void PngInsertExtras(Bytes& png, const SaveRequest& req, int sigBits)
{
    // Our encoder's output: the signature, IHDR first (13 bytes of data), IEND last.
    constexpr std::size_t afterHeader = 8 + 12 + 13;
    // The first chunk's type sits at 12, after the 8-byte signature and a 4-byte length. The last
    // 8 bytes are the IEND type and its checksum. Both insert positions below rest on this layout.
    if (png.size() < afterHeader + 12 || std::memcmp(&png[12], "IHDR", 4) != 0 ||
        std::memcmp(&png[png.size() - 8], "IEND", 4) != 0)
        Fail("ids_graviel_encodefailed");
    if (req.layer) {
        Bytes chunk;
        AppendChunk(chunk, kPngLayerChunk, req.layer, req.layerSize);
        // Goes in ahead of the 12 bytes of the empty IEND chunk. Inserting near the end first
        // leaves the offset just past IHDR valid for the second insert.
        png.insert(png.end() - 12, chunk.begin(), chunk.end());
    }
    // sBIT and pHYs are gathered here and inserted right behind IHDR, because PNG wants both
    // before the image data.
    Bytes head;
    if (sigBits > 0 && sigBits < 16) {
        // IHDR's data begins at 16 and the colour type is its byte 9, so this reads offset 25.
        // Type 2 (RGB) then gets three equal depths, and type 6 (RGBA) a fourth entry of 16 for
        // alpha.
        const int colourType = png[8 + 8 + 9];
        const std::size_t n = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
        const std::uint8_t sbit[4] = {std::uint8_t(sigBits), std::uint8_t(sigBits), std::uint8_t(sigBits), 16};
        AppendChunk(head, "sBIT", sbit, n);
    }
    if (req.ppmX > 0 && req.ppmY > 0) {
        std::uint8_t phys[9];
        // The cast drops any fraction. A value of 11811 is 0x2E23 and is stored as 0, 0, 0x2E,
        // 0x23.
        const auto x = static_cast<std::uint32_t>(req.ppmX), y = static_cast<std::uint32_t>(req.ppmY);
        for (int k = 0; k < 4; ++k) {
            phys[k] = std::uint8_t(x >> (24 - 8 * k));
            phys[4 + k] = std::uint8_t(y >> (24 - 8 * k));
        }
        phys[8] = 1; // metres
        AppendChunk(head, "pHYs", phys, 9);
    }
    if (!head.empty()) png.insert(png.begin() + afterHeader, head.begin(), head.end());
}

// Walks the chunks and collects resolution, sample depth and layer block into `out`. Returns the
// offset of our own chunk when it is cut off or fails its checksum, else 0; that cannot be
// mistaken for an offset, since chunks start at 8. Any other chunk that overruns the file raises
// the damaged error.
std::size_t PngReadExtras(const Bytes& png, const OpenRequest& req, Decoded& out)
{
    std::size_t damagedAt = 0;
    std::size_t i = 8;
    int colourType = 2, bitDepth = 8;
    bool ended = false;
    while (i + 12 <= png.size()) {
        const std::uint32_t len = GetBe32(&png[i]);
        const char* type = reinterpret_cast<const char*>(&png[i + 4]);
        const bool ours = std::memcmp(type, kPngLayerChunk, 4) == 0;
        // The loop condition keeps the subtraction from wrapping. With 100 bytes and a chunk at
        // 60, 28 bytes of data fit, so a length of 29 is refused.
        if (len > png.size() - i - 12) {
            // The decoder would reserve (and clear) whatever a length claims before it finds
            // the data missing, so a chunk that does not fit ends the file here. Only our own
            // block can be cut off without losing the picture.
            if (!ours || len > 0x7FFFFFFFu) Fail("ids_graviel_damaged");
            out.layerProblem = "ids_graviel_layerdamaged";
            damagedAt = i;
            ended = true;
            break;
        }
        const std::uint8_t* data = &png[i + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && len >= 13) {
            bitDepth = data[8];
            colourType = data[9];
        } else if (std::memcmp(type, "pHYs", 4) == 0 && len == 9 && data[8] == 1 && ChunkCrcOk(&png[i], len)) {
            // Only the horizontal value is taken. PNG numbers stop at 31 bits, so a larger one
            // counts as no resolution.
            out.ppm = GetBe32(data) <= 0x7FFFFFFFu ? GetBe32(data) : 0;
        } else if (std::memcmp(type, "sBIT", 4) == 0 && len >= 1 && bitDepth == 16 && ChunkCrcOk(&png[i], len)) {
            // Alpha's entry is left out and the deepest colour channel wins: 10, 12, 10 gives 12.
            // A result of 0 or 16 leaves sigBits as it was.
            const std::size_t n = std::min<std::size_t>(len, (colourType == 2 || colourType == 6) ? 3 : 1);
            int sig = 0;
            for (std::size_t k = 0; k < n; ++k) sig = std::max<int>(sig, data[k]);
            if (sig > 0 && sig < 16) out.sigBits = sig;
        } else if (ours) {
            if (!ChunkCrcOk(&png[i], len)) {
                out.layerProblem = "ids_graviel_layerdamaged";
                damagedAt = i;
                ended = true;
                break;
            }
            if (req.wantLayers) {
                // With several intact blocks the last one replaces those before it; an empty block
                // still sets hasLayer.
                out.layer.assign(data, data + len);
                out.hasLayer = true;
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        i += 12 + len;
    }
    // A few bytes of a chunk header left at the end: the file was cut inside a chunk.
    if (!ended && i != png.size()) Fail("ids_graviel_damaged");
    // A caller that did not ask for layers hears of no layer problem, but still gets the damaged
    // offset.
    if (!req.wantLayers) out.layerProblem = nullptr;
    return damagedAt;
}

void PngApplySigBits(Decoded& out)
{
    // The decoder hands 16-bit samples scaled to the full range; sBIT tells their true depth.
    if (out.sigBits && out.mat.depth() == CV_16U) {
        // Odd depths go up to the next even one, with 10 as the least: 8 and 9 become 10, 11
        // becomes 12, 15 becomes 16. For 12 the shift is 4, so a sample of 65520 becomes 4095.
        const int even = std::max(10, out.sigBits + (out.sigBits & 1));
        out.sigBits = even;
        cv::Mat shifted(out.mat.size(), out.mat.type());
        const int shift = 16 - even;
        for (int y = 0; y < out.mat.rows; ++y) {
            const auto* s = out.mat.ptr<std::uint16_t>(y);
            auto* d = shifted.ptr<std::uint16_t>(y);
            for (int x = 0; x < out.mat.cols * out.mat.channels(); ++x)
                d[x] = static_cast<std::uint16_t>(s[x] >> shift);
        }
        out.mat = shifted;
    } else {
        // Clears a depth that was not applied, so a nonzero sigBits afterwards means the samples
        // were scaled to it.
        out.sigBits = 0;
    }
}

void JpegInsertExtras(Bytes& jpeg, const SaveRequest& req)
{
    if (jpeg.size() < 4) Fail("ids_graviel_encodefailed");
    // Resolution: dots per centimetre when that is exact, else whole dots per inch.
    std::uint8_t units = 0;
    std::uint16_t dx = 1, dy = 1;
    auto density = [&](double ppm, std::uint16_t& d, bool perCm) {
        double v = perCm ? ppm / 100.0 : std::round(ppm * 0.0254);
        d = static_cast<std::uint16_t>(std::clamp(v, 1.0, 65535.0));
    };
    if (req.ppmX > 0 && req.ppmY > 0) {
        const auto x = static_cast<long>(req.ppmX), y = static_cast<long>(req.ppmY);
        // One units byte serves both axes, so both must be whole per centimetre. 10000 per metre
        // is written as 100 per centimetre; 11811 is not a multiple of 100 and becomes 300 per
        // inch.
        const bool perCm = x % 100 == 0 && y % 100 == 0 && x / 100 <= 65535 && y / 100 <= 65535;
        units = perCm ? 2 : 1;
        density(req.ppmX, dx, perCm);
        density(req.ppmY, dy, perCm);
    }
    // Starts with the two-byte start marker; everything else is appended in file order.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.reserve(jpeg.size() + req.layerSize + 64);
    std::size_t i = 2;
    bool jfifSeen = false;
    // The segment's length of 16 counts its own two bytes but not the marker. The closing zeros
    // say there is no thumbnail.
    auto putJfif = [&] {
        const std::uint8_t seg[] = {0xFF,
                                    0xE0,
                                    0,
                                    16,
                                    'J',
                                    'F',
                                    'I',
                                    'F',
                                    0,
                                    1,
                                    2,
                                    units,
                                    std::uint8_t(dx >> 8),
                                    std::uint8_t(dx),
                                    std::uint8_t(dy >> 8),
                                    std::uint8_t(dy),
                                    0,
                                    0};
        out.insert(out.end(), seg, seg + sizeof seg);
    };
    // Copy the APPn segments, patching or adding JFIF, then put ours before the rest.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] >= 0xE0 && jpeg[i + 1] <= 0xEF) {
        const std::size_t len = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (len < 2 || i + 2 + len > jpeg.size()) Fail("ids_graviel_encodefailed");
        const bool isJfif = jpeg[i + 1] == 0xE0 && len >= 16 && std::memcmp(&jpeg[i + 4], "JFIF", 5) == 0;
        // The first JFIF segment is replaced whole, so a thumbnail in it is not carried over.
        if (isJfif && !jfifSeen) {
            jfifSeen = true;
            putJfif();
        } else if (!(jpeg[i + 1] == kJpegLayerMarker && len >= 2 + sizeof kJpegLayerId &&
                     std::memcmp(&jpeg[i + 4], kJpegLayerId, sizeof kJpegLayerId) == 0)) {
            // JFIF belongs directly after the start marker, so it is written before the first
            // other segment that is kept. A layer segment of ours already in the input is dropped,
            // which keeps a second copy from building up.
            if (!jfifSeen) {
                jfifSeen = true;
                putJfif();
            }
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
        }
        i += 2 + len;
    }
    if (!jfifSeen) putJfif();
    // A layer block above the limit is left out without an error.
    if (req.layer && req.layerSize <= GRAVIEL_JPEG_LAYER_MAX) {
        // The identifier counts 14 bytes with its terminator, so a 100-byte block gives 2 + 14 + 4
        // + 100 = 120. The length field has 16 bits, so the limit must not exceed 65515.
        const std::size_t len = 2 + sizeof kJpegLayerId + 4 + req.layerSize;
        out.push_back(0xFF);
        out.push_back(kJpegLayerMarker);
        out.push_back(std::uint8_t(len >> 8));
        out.push_back(std::uint8_t(len));
        out.insert(out.end(), kJpegLayerId, kJpegLayerId + sizeof kJpegLayerId);
        // This size is least significant byte first, unlike the segment length; JpegReadExtras
        // reads it back with GetLe32.
        for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(req.layerSize >> (8 * k)));
        out.insert(out.end(), req.layer, req.layer + req.layerSize);
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
    jpeg.swap(out);
}

void JpegReadExtras(const Bytes& jpeg, const OpenRequest& req, Decoded& out)
{
    std::size_t i = 2;
    bool densitySeen = false;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t m = jpeg[i + 1];
        // Stops at the start of the scan or the end of the image, since entropy-coded data does
        // not follow the segment layout.
        if (m == 0xDA || m == 0xD9) break;
        const std::size_t len = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // Settled before the length is checked, so that a cut-off segment can still be recognised
        // as ours.
        const bool ours = m == kJpegLayerMarker && i + 4 + sizeof kJpegLayerId <= jpeg.size() &&
                          std::memcmp(&jpeg[i + 4], kJpegLayerId, sizeof kJpegLayerId) == 0;
        // Unlike the PNG walk, a bad length here only ends the search and raises no error.
        if (len < 2 || i + 2 + len > jpeg.size()) {
            if (ours) out.layerProblem = "ids_graviel_layerdamaged";
            break;
        }
        const std::uint8_t* p = &jpeg[i + 4];
        if (m == 0xE0 && !densitySeen && len >= 16 && std::memcmp(p, "JFIF", 5) == 0) {
            densitySeen = true;
            const int units = p[7];
            const double d = std::uint16_t(p[8] << 8 | p[9]);
            // 300 per inch becomes 11811 per metre, and 100 per centimetre becomes 10000. Other
            // units give only an aspect ratio, so ppm stays untouched.
            if (units == 1)
                out.ppm = std::round(d / 0.0254);
            else if (units == 2)
                out.ppm = d * 100;
        } else if (ours && req.wantLayers) {
            const std::size_t room = len - 2 - sizeof kJpegLayerId;
            // The stored size must match what the segment holds: for a 100-byte block `room` is
            // 104 and the stored size 100.
            if (room < 4 || GetLe32(p + sizeof kJpegLayerId) != room - 4) {
                out.layerProblem = "ids_graviel_layerdamaged";
            } else {
                const std::uint8_t* data = p + sizeof kJpegLayerId + 4;
                out.layer.assign(data, data + (room - 4));
                out.hasLayer = true;
            }
        }
        i += 2 + len;
    }
}

} // namespace graviel
