// TIFF pages of rows in strips (grey or RGB, 8 or 16 bits, any samples per pixel, any coding)
// with samples known at every place, and the image the layer makes of them, computed here.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/PackedDib.h"

namespace gvtest {

struct StripTiff {
    const char* name;
    int bps, spp, photometric, compression;
    int rowsPerStrip; // 0: the whole page in one strip
    bool bigEndian;
};

// Sample c of pixel (x, y): every value of the depth turns up, and neighbours differ.
inline unsigned StripSample(const StripTiff& t, int x, int y, int c)
{
    const unsigned v = unsigned(x) * 2411u + unsigned(y) * 977u + unsigned(c) * 12345u + unsigned(x * y) * 31u;
    return t.bps == 8 ? (v ^ (v >> 8)) & 0xFFu : v & 0xFFFFu;
}

inline bool WriteStripTiff(const std::string& path, const StripTiff& t, int w, int h)
{
    TIFF* tif = TIFFOpen(path.c_str(), t.bigEndian ? "wb" : "wl");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip > 0 ? t.rowsPerStrip : h);
    const bool grey = t.photometric != PHOTOMETRIC_RGB;
    if ((grey && t.spp == 2) || (!grey && t.spp == 4)) {
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    std::vector<std::uint8_t> row(std::size_t(w) * t.spp * (t.bps / 8));
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < t.spp; ++c) {
                const std::size_t at = std::size_t(x) * t.spp + c;
                if (t.bps == 8)
                    row[at] = std::uint8_t(StripSample(t, x, y, c));
                else
                    reinterpret_cast<std::uint16_t*>(row.data())[at] = std::uint16_t(StripSample(t, x, y, c));
            }
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// Channel k (the block's order: blue, green, red) of picture pixel (x, y) as the layer shows
// the page: grey repeats its one value (white-is-zero turned over), colour swaps to BGR.
inline unsigned StripExpected(const StripTiff& t, int x, int y, int k)
{
    const bool grey = t.photometric != PHOTOMETRIC_RGB;
    const unsigned v = StripSample(t, x, y, grey ? 0 : 2 - k);
    if (t.photometric != PHOTOMETRIC_MINISWHITE) return v;
    return (t.bps == 8 ? 0xFFu : 0xFFFFu) - v;
}

// The first place where the image differs from the page, or "" when every sample, the
// depth and the colour table agree.
inline std::string StripMismatch(const StripTiff& t, ConstPackedDib d, int w, int h)
{
    const bool grey = t.photometric != PHOTOMETRIC_RGB;
    const int bits = t.bps == 16 ? 48 : grey ? 8 : 24;
    if (!d || d->biWidth != w || d->biHeight != h || d->biBitCount != bits) return "size or depth";
    if (bits == 8) {
        const RGBQUAD* table = DibColorTable(d);
        for (int i = 0; i < 256; ++i)
            if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return "colour table";
    }
    for (int y = 0; y < h; ++y) {
        const BYTE* row = DibStoredRow(d, DibPictureRow(d, y));
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < (bits == 8 ? 1 : 3); ++k) {
                const unsigned got =
                    bits == 48 ? reinterpret_cast<const std::uint16_t*>(row)[3 * x + k] : row[(bits / 8) * x + k];
                if (got != StripExpected(t, x, y, k))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(k) +
                           ": " + std::to_string(got) + " for " + std::to_string(StripExpected(t, x, y, k));
            }
    }
    return {};
}

inline std::vector<StripTiff> StripTiffKinds()
{
    const int none = COMPRESSION_NONE, lzw = COMPRESSION_LZW, black = PHOTOMETRIC_MINISBLACK,
              white = PHOTOMETRIC_MINISWHITE, rgb = PHOTOMETRIC_RGB;
    return {
        {"grey8", 8, 1, black, none, 0, false},
        {"grey8-lzw", 8, 1, black, lzw, 7, false},
        {"grey16", 16, 1, black, none, 5, false},
        {"grey16-lzw-mm", 16, 1, black, lzw, 0, true},
        {"grey16-mm", 16, 1, black, none, 3, true},
        {"white8", 8, 1, white, none, 4, false},
        {"white16-lzw", 16, 1, white, lzw, 4, false},
        {"grey-alpha8", 8, 2, black, none, 6, false},
        {"grey-alpha16-lzw", 16, 2, black, lzw, 0, false},
        {"rgb8", 8, 3, rgb, none, 0, false},
        {"rgb8-lzw", 8, 3, rgb, lzw, 9, false},
        {"rgb16", 16, 3, rgb, none, 2, false},
        {"rgb16-lzw-mm", 16, 3, rgb, lzw, 8, true},
        {"rgba8-lzw", 8, 4, rgb, lzw, 5, false},
        {"rgba16", 16, 4, rgb, none, 0, true},
    };
}

} // namespace gvtest
