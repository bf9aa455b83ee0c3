// Files whose headers state pictures of every coding the image-file layer reads: ones whose data
// cannot make the picture stated (opening them may cost no more than 64 MB and 16 times
// their size), and ones whose data could but which the decoders refuse. Neither may come
// back as a picture. The seeds of the allocation tests and of the reader fuzz.
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include "GravielTestUtil.h"

namespace gvtest {

// The bytes of a small picture saved by the layer itself.
inline std::vector<std::uint8_t> Saved(const TempDir& dir, const char* name, int format, bool colour = false)
{
    auto dib = colour ? MakeRgb24(64, 64) : MakeGrey8(64, 64);
    ImageInfo options{};
    options.format = format;
    options.options.value = 90;
    EXPECT_NE(Graviel_Save(dir.File(name).c_str(), dib.get(), &options), 0) << name;
    return ReadFile(dir.Narrow(name));
}

// A JPEG's first frame header given another coding process (SOF marker) and size; `scanPad`
// zero bytes follow the first scan's header, as scan data.
inline std::vector<std::uint8_t> JpegFrame(std::vector<std::uint8_t> bytes, std::uint8_t marker, int w, int h,
                                           std::size_t scanPad = 0, int sampling = -1)
{
    for (std::size_t i = 2; i + 11 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
            bytes[i + 1] = marker;
            bytes[i + 5] = std::uint8_t(h >> 8), bytes[i + 6] = std::uint8_t(h);
            bytes[i + 7] = std::uint8_t(w >> 8), bytes[i + 8] = std::uint8_t(w);
            if (sampling >= 0) bytes[i + 11] = std::uint8_t(sampling);
            break;
        }
    for (std::size_t i = 2; i + 4 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            const std::size_t end = i + 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), scanPad, 0);
            break;
        }
    return bytes;
}

// A JPEG 2000 codestream (the JP2 file's contiguous codestream box) stating w x h in one tile.
inline std::vector<std::uint8_t> Jp2Codestream(const TempDir& dir, std::uint32_t w, std::uint32_t h)
{
    const auto file = Saved(dir, "c.jp2", GRAVIEL_JP2, true);
    for (std::size_t i = 0; i + 30 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0x4F && file[i + 2] == 0xFF && file[i + 3] == 0x51) {
            std::vector<std::uint8_t> out(file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
            for (std::size_t at : {8u, 24u}) // image size, then tile size
                for (int k = 0; k < 4; ++k) {
                    out[at + std::size_t(k)] = std::uint8_t(w >> (24 - 8 * k));
                    out[at + 4 + std::size_t(k)] = std::uint8_t(h >> (24 - 8 * k));
                }
            return out;
        }
    ADD_FAILURE() << "no codestream";
    return {};
}

// A bitmap of 8 or 4 bits stating w x h whose data is the two bytes of RLE's end-of-bitmap
// code (compression 1 or 2) or two bytes of rows (0).
inline std::vector<std::uint8_t> BmpRle(int bits, std::int32_t w, std::int32_t h, int compression = -1)
{
    const std::uint32_t colours = 1u << bits, offset = 14 + 40 + 4 * colours;
    std::vector<std::uint8_t> out(offset + 2, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(out.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    out[26] = 1;
    out[28] = std::uint8_t(bits);
    out[30] = std::uint8_t(compression >= 0 ? compression : bits == 8 ? 1 : 2);
    put32(46, colours);
    out[offset + 1] = 1; // 0 1: end of bitmap
    return out;
}

inline std::vector<std::uint8_t> Riff(std::vector<std::uint8_t> chunks)
{
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    out.insert(out.end(), chunks.begin(), chunks.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    for (int s = 0; s < 4; ++s) out[4 + std::size_t(s)] = std::uint8_t(riff >> (8 * s));
    return out;
}

inline void AddChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body)
{
    out.insert(out.end(), type, type + 4);
    for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(body.size() >> s));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}

// A lossless stream header of 16383 x 16383 with alpha, and `more` bytes of stream.
inline std::vector<std::uint8_t> LosslessStream(std::size_t more)
{
    std::vector<std::uint8_t> s = {0x2F, 0xFE, 0xFF, 0xFF, 0x1F};
    s.resize(5 + more, 0x55);
    return s;
}

// An extended WebP (82 bytes) whose canvas and lossless image state 16383 x 16383 with alpha.
inline std::vector<std::uint8_t> WebpExtended()
{
    std::vector<std::uint8_t> chunks;
    AddChunk(chunks, "VP8X", {0x10, 0, 0, 0, 0xFE, 0x3F, 0, 0xFE, 0x3F, 0});
    AddChunk(chunks, "VP8L", LosslessStream(39));
    return Riff(chunks);
}

// A lossy key frame of 16383 x 16383 whose first partition (8 bytes) lies in the file, with
// 40 bytes of data in all: past the decoder's first look at the file.
inline std::vector<std::uint8_t> WebpLossyPartition()
{
    std::vector<std::uint8_t> frame = {0x10, 0x01, 0x00, 0x9D, 0x01, 0x2A, 0xFF, 0x3F, 0xFF, 0x3F};
    frame.resize(40, 0);
    std::vector<std::uint8_t> chunks;
    AddChunk(chunks, "VP8 ", frame);
    return Riff(chunks);
}

// 16383 x 16383 RGB of 8 bits in one uncompressed strip of 256 bytes, then given another
// compression code (and photometric interpretation) in its directory.
inline std::vector<std::uint8_t> TiffCoded(const TempDir& dir, std::uint16_t code, std::uint32_t side = 16383,
                                           std::size_t stripBytes = 256, std::uint16_t photometric = PHOTOMETRIC_RGB)
{
    const std::string path = dir.Narrow("z.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    std::vector<std::uint8_t> strip(stripBytes, 7);
    TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    auto bytes = ReadFile(path);
    EXPECT_EQ(bytes[0], 'I'); // the directory's numbers are little-endian
    const std::size_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::size_t(bytes[7]) << 24;
    const std::size_t entries = bytes[ifd] | bytes[ifd + 1] << 8;
    bool found = false;
    for (std::size_t e = 0; e < entries; ++e) {
        std::uint8_t* entry = &bytes[ifd + 2 + 12 * e];
        if ((entry[0] | entry[1] << 8) == TIFFTAG_COMPRESSION) {
            entry[8] = std::uint8_t(code), entry[9] = std::uint8_t(code >> 8);
            found = true;
        }
        if ((entry[0] | entry[1] << 8) == TIFFTAG_PHOTOMETRIC) entry[8] = std::uint8_t(photometric);
    }
    EXPECT_TRUE(found);
    return bytes;
}

inline std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Headers of 16383 x 16383 and more in every coding, over a few hundred bytes of data.
inline std::vector<SampleFile> MakeOverclaimingFiles(const TempDir& dir)
{
    return {
        {"jpeg 2000 codestream, 65535 x 4096", Jp2Codestream(dir, 65535, 4096)},
        {"lossless jpeg, 65535 x 4096", JpegFrame(Saved(dir, "l.jpg", GRAVIEL_JPEG), 0xC3, 65535, 4096)},
        {"arithmetic jpeg, 16000 x 16000", JpegFrame(Saved(dir, "a.jpg", GRAVIEL_JPEG), 0xC9, 16000, 16000)},
        {"tiff, old-style jpeg", TiffCoded(dir, 6)},
        {"tiff, lzma", TiffCoded(dir, 34925)},
        {"tiff, zstd", TiffCoded(dir, 50000)},
        {"tiff, webp", TiffCoded(dir, 50001)},
        {"tiff, a code no one knows", TiffCoded(dir, 40000)},
        {"bmp, rle8 with only the end of bitmap", BmpRle(8, 65535, 4096)},
        {"bmp, rle4 with only the end of bitmap", BmpRle(4, 65535, 4096)},
        {"bmp, rows not in the file", BmpRle(8, 16383, 16383, 0)},
        {"pnm, binary header alone", Text("P6\n# 78 bytes\n16383 16383\n255\n" + std::string(45, 'x'))},
        {"pnm, plain header alone", Text("P3\n16383 16383\n65535\n1 2 3 4 5 6\n")},
        {"webp, extended, 82 bytes", WebpExtended()},
        {"webp, lossless past the first check", Riff([] {
             std::vector<std::uint8_t> c;
             AddChunk(c, "VP8L", LosslessStream(20));
             return c;
         }())},
        {"webp, lossy first partition in the file", WebpLossyPartition()},
    };
}

// Files whose data could hold the picture stated, of codings or values the decoders refuse.
inline std::vector<SampleFile> MakeRefusedFiles(const TempDir& dir)
{
    const auto jpeg = Saved(dir, "g.jpg", GRAVIEL_JPEG);
    return {
        {"lossless jpeg", JpegFrame(jpeg, 0xC3, 16, 16, 64)},
        {"hierarchical jpeg", JpegFrame(jpeg, 0xC5, 16, 16, 64)},
        {"jpeg with a sampling factor of 0", JpegFrame(jpeg, 0xC0, 16, 16, 0, 0x00)},
        {"jpeg wider than its decoder takes", JpegFrame(jpeg, 0xC0, 65535, 16, 4200)},
        {"tiff of a code no one knows", TiffCoded(dir, 40000, 64, 64 * 64 * 3)},
        {"tiff of a code no one knows, read as colour", TiffCoded(dir, 40000, 64, 64 * 64 * 3, PHOTOMETRIC_YCBCR)},
    };
}

// A JPEG 2000 codestream stating w x h cut in tiles of tw x th, with the one tile-part of a
// saved file.
inline std::vector<std::uint8_t> J2kTiled(const TempDir& dir, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                          std::uint32_t th)
{
    auto out = Jp2Codestream(dir, w, h);
    for (int k = 0; k < 4 && out.size() > 32; ++k) {
        out[24 + std::size_t(k)] = std::uint8_t(tw >> (24 - 8 * k));
        out[28 + std::size_t(k)] = std::uint8_t(th >> (24 - 8 * k));
    }
    return out;
}

// A saved JPEG with `count` empty APP1 segments after its start marker.
inline std::vector<std::uint8_t> JpegOfEmptyApp1(const TempDir& dir, std::size_t count)
{
    auto bytes = Saved(dir, "e.jpg", GRAVIEL_JPEG, true);
    std::vector<std::uint8_t> segments;
    segments.reserve(4 * count);
    for (std::size_t k = 0; k < count; ++k) segments.insert(segments.end(), {0xFF, 0xE1, 0x00, 0x02});
    bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
    return bytes;
}

// A picture of one grey level saved by the layer.
inline std::vector<std::uint8_t> SavedFlat(const TempDir& dir, const char* name, int format, int w, int h,
                                           int value = 90, bool lossless = false)
{
    PackedDib flat = DibAllocate(w, h, 8, 256);
    RGBQUAD* table = DibColorTable(flat);
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::memset(DibPixels(flat), 0x40, DibRowStride(flat) * std::size_t(h));
    ImageInfo options{};
    options.format = format;
    options.options.value = value;
    options.options.opt[1] = lossless ? 1 : 0;
    EXPECT_NE(Graviel_Save(dir.File(name).c_str(), flat, &options), 0) << name;
    std::free(flat);
    return ReadFile(dir.Narrow(name));
}

// A PNG of w x h at `depth` bits of grey, every sample 0, its rows deflated as tightly as
// zlib can: a few dozen KB for a picture that fills gigabytes once opened.
inline std::vector<std::uint8_t> FlatGreyPng(std::uint32_t w, std::uint32_t h, int depth)
{
    const auto chunk = [](std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(body.size() >> s));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (!body.empty()) crc = crc32(crc, body.data(), static_cast<uInt>(body.size()));
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
    };
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr(13, 0);
    for (int k = 0; k < 4; ++k) {
        ihdr[std::size_t(k)] = std::uint8_t(w >> (24 - 8 * k));
        ihdr[4 + std::size_t(k)] = std::uint8_t(h >> (24 - 8 * k));
    }
    ihdr[8] = std::uint8_t(depth);
    chunk(out, "IHDR", ihdr);
    const std::vector<std::uint8_t> row(1 + (std::size_t(w) * std::size_t(depth) + 7) / 8, 0);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::vector<std::uint8_t> idat, buffer(1 << 16);
    for (std::uint32_t y = 0; y <= h; ++y) {
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            idat.insert(idat.end(), buffer.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

// Files of the last round of hunting: cut short, missing tiles, with thousands of empty
// metadata segments, or of pictures whose image costs thousands of times the bytes coded.
// None may come back as a picture, each refused within 64 MB and 16 times its size.
inline std::vector<SampleFile> MakeDamagedFiles(const TempDir& dir)
{
    auto photo = Saved(dir, "cut.jpg", GRAVIEL_JPEG, true);
    photo.resize(photo.size() / 2);
    auto cutJ2k = Saved(dir, "cut.jp2", GRAVIEL_JP2, true);
    cutJ2k.resize(cutJ2k.size() * 3 / 4);
    return {
        {"jpeg cut at half", photo},
        {"jpeg 2000 cut at three quarters", cutJ2k},
        {"jpeg 2000 codestream, 65535 x 1 in tiles of 1 x 1", J2kTiled(dir, 65535, 1, 1, 1)},
        {"jpeg 2000 codestream, 128 x 64 in two tiles, one present", J2kTiled(dir, 128, 64, 64, 64)},
        {"jpeg of 150000 empty APP1 segments", JpegOfEmptyApp1(dir, 150000)},
        {"png, 16384 x 16384 at 1 bit, every sample 0", FlatGreyPng(16384, 16384, 1)},
        {"png, 4096 x 4096 at 16 bits, every sample 0", FlatGreyPng(4096, 4096, 16)},
    };
}

// Sound files of one grey level whose open costs less than 64 MB, and the same with 25 KB of
// zeros behind their end: each opens as the picture it states.
inline std::vector<SampleFile> MakeFlatFiles(const TempDir& dir)
{
    std::vector<SampleFile> out = {
        {"jpeg 2000, 3200 x 3200, lossless", SavedFlat(dir, "f.jp2", GRAVIEL_JP2, 3200, 3200, 100, true)},
        {"jpeg, 3200 x 3200", SavedFlat(dir, "f.jpg", GRAVIEL_JPEG, 3200, 3200)},
    };
    for (std::size_t k = 0, n = out.size(); k < n; ++k) {
        auto padded = out[k].bytes;
        padded.resize(padded.size() + 25000, 0);
        out.push_back({k == 0 ? "jpeg 2000, 3200 x 3200, lossless, 25 KB of zeros behind"
                              : "jpeg, 3200 x 3200, 25 KB of zeros behind",
                       padded});
    }
    return out;
}

} // namespace gvtest
