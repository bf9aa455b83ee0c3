// Graviel: image files in and out of PackedDib blocks, the format tables the open and save
// dialogs list, and the per-format save options.
//
// Every call may be made from any thread at once (UI thread, thumbnail loader, batch
// workers, EDF job thread). Images and layer blocks handed out are malloc blocks freed with
// Graviel_Free. Texts in the metadata fields are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/PackedDib.h"
#include "win/WinTypes.h"

// Format numbers. 0 is none; numbers without a format (8..15, 18) have no table entry.
enum GravielFormat : int {
    GRAVIEL_NONE = 0,
    GRAVIEL_BMP = 1,
    GRAVIEL_JPEG = 2,
    GRAVIEL_PNG = 3,
    GRAVIEL_TIFF = 4,
    GRAVIEL_WEBP = 5,
    GRAVIEL_JP2 = 6,
    GRAVIEL_PNM = 7,
    GRAVIEL_FITS = 16,
    GRAVIEL_DNG = 17,
};
constexpr int GRAVIEL_FORMAT_MAX = 18;

// Flag bits of a format's information record. 0x200 is the application's: the format
// carries the measurement layer block.
constexpr DWORD GRAVIEL_FMT_READ = 0x001;
constexpr DWORD GRAVIEL_FMT_WRITE = 0x002;
constexpr DWORD GRAVIEL_FMT_DEEP = 0x004;     // keeps 16 bits per channel
constexpr DWORD GRAVIEL_FMT_PAGES = 0x008;    // several pages in one file
constexpr DWORD GRAVIEL_FMT_METADATA = 0x010; // EXIF/XMP metadata
constexpr DWORD GRAVIEL_FMT_LAYERS = 0x200;
// Flag words of Graviel_FmtInfo's table: 0x80 of the first = written; 0x10 of the second =
// 24-bit colour written.
constexpr DWORD GRAVIEL_FMTINFO_WRITES = 0x80;
constexpr DWORD GRAVIEL_FMTINFO2_RGB24 = 0x10;

// The largest layer block a JPEG file carries.
constexpr std::uint32_t GRAVIEL_JPEG_LAYER_MAX = 65000;
// Images above this many pixels are refused from their header, before decoding.
constexpr std::uint64_t GRAVIEL_MAX_PIXELS = std::uint64_t(1) << 28;

// A format's save options. Meaning of the fields by format:
//   JPEG: value = quality 0..100, opt[1] progressive;
//   PNG:  value = compression 0..9;
//   TIFF: value = compression (0 none, 1 LZW, 2 Deflate), opt[0] append a page;
//   WebP: value = quality 1..100, opt[1] lossless;
//   JPEG 2000: value = quality 1..100, opt[1] lossless.
// opt[0] (byte offset 4) non-zero for any format means the write adds to the file instead of
// replacing it, so the save dialog asks no overwrite question.
struct GravielOptions {
    std::int32_t value;
    std::uint8_t opt[6];
    std::uint8_t reserved[2];
};
static_assert(sizeof(GravielOptions) == 12, "the option record is stored as 12 bytes");

constexpr int GRAVIEL_TIFF_NONE = 0;
constexpr int GRAVIEL_TIFF_LZW = 1;
constexpr int GRAVIEL_TIFF_DEFLATE = 2;

// The record that travels with every open and save. Zero it with ImageInfo{}.
struct ImageInfo {
    // Open: a format hint that breaks ties between decoders (Graviel_OpenMemory with 2 for
    // JPEG bytes); returned: the detected format. Save: the format the options belong to.
    std::int32_t format;
    GravielOptions options;

    // Open requests.
    std::uint8_t reduced;      // decode a preview (JPEG and JPEG 2000 at a power-of-two reduction)
    std::uint8_t wantLayers;   // return the embedded layer block
    std::uint8_t wantMetadata; // fill the metadata fields below from the file
    std::int32_t page;         // page of a multi-page file, 0 the first

    // Open results (resolution and layer block also feed a save).
    double resolution;       // pixels per metre, 0 when the file states none
    std::int32_t pageCount;  // pages in the file (1 for single-image formats)
    std::uint8_t* layerData; // open: returned block (free with Graviel_Free); save: block to embed
    std::uint32_t layerSize; // its size in bytes
    wchar_t errorText[256];  // why an open or save failed, or which extra was left out

    // The application's save fields.
    std::int32_t lyrKind;
    std::int32_t lyrJpegQuality;
    std::int32_t optionInts[3];

    // Metadata shared with the capture record.
    std::int32_t exposureNumerator;
    std::int32_t exposureDenominator;
    std::int32_t gain;
    std::int32_t binning;
    float pixelSizeX; // micrometres
    float pixelSizeY;
    std::int32_t reserved;
    std::int32_t latitude; // degrees x 1000000
    std::int32_t longitude;
    char datetimeorg[24];
    char datetimedig[24];
    char model[32];
    char sn[32];
    char copyright[256];
    char observer[256];
    char comment[256];
    char description[256];
    char ccdtemp[32];
    char settemp[32];
    char object[256];
    char imagetype[128];
};

// One extension of the table: its text without the dot and its format number. The table
// ends with a null extension.
struct GravielExtFmt {
    const char* ext;
    int format;
};

// One format.
struct GravielFmtInfo {
    int format;
    const char* shortName; // also the option record's value name in the settings
    const char* longName;  // the display name
    DWORD flags;           // GRAVIEL_FMT_...
};

// One row of Graviel_FmtInfo's table (ended by format 0).
struct GravielFmtTableEntry {
    int format;
    const char* ext; // the format's first extension
    const char* name;
    DWORD unused;
    DWORD flags1; // GRAVIEL_FMTINFO_WRITES
    DWORD flags2; // GRAVIEL_FMTINFO2_RGB24
};

// Opening: a new image (malloc block) or null with info->errorText set (when info is
// given). The decoder is chosen by the file's content; info->format only breaks ties.
PackedDib Graviel_Open(const wchar_t* path, ImageInfo* info);
PackedDib Graviel_OpenMemory(const void* bytes, std::size_t size, ImageInfo* info);
// Frees an image or a layer block this library returned (null is fine).
void Graviel_Free(void* block);

// Writes the image in the format of the path's extension; non-zero on success. A raw frame
// (biCompression 'RGGB', 'GRBG', 'GBRG', 'BGGR' or 'YYYY', biBitCount 8..16) holds its
// samples right after the 40-byte header, top row first, rows unpadded, one byte per sample
// at 8 bits and two (little-endian) above; the FourCC names the top-left 2x2 block row by row. The file is
// written beside the target and renamed over it, so a failed save leaves the old file.
int Graviel_Save(const wchar_t* path, ConstPackedDib image, ImageInfo* info);
// Non-zero when info->format can store the image: its kind (deep images only to formats
// that keep 16 bits, raw frames only to DNG) and the encoder's size limits. The layer
// block size does not count.
int Graviel_CanSave(ConstPackedDib image, const ImageInfo* info);

const GravielExtFmt* Graviel_ExtFmt();
// Format of the path's last extension (without case), 0 for none.
int Graviel_GetExtFmt(const wchar_t* path);
const GravielFmtInfo* Graviel_GetFmtInfo(int format);
const GravielFmtTableEntry* Graviel_FmtInfo();
// Non-zero for the formats that carry EXIF/XMP metadata.
int Graviel_SupportExif(int format);
// Non-zero for the formats read and written through the codec module (BMP, JPEG, PNG, WebP,
// JPEG 2000, PNM), whose first use in a process loads it.
int Graviel_NeedsCodecModule(int format);
// Starts loading the codec module on a thread of its own and returns at once, so that the
// first such file opened later finds it loaded; a use meanwhile waits for that load. A
// failure is not kept: the next use tries again and reports it. The thread is joined at exit.
void Graviel_LoadCodecsInBackground();

// Save options. iopt_init loads the stored defaults from
// Software\<maker>\<product>\iopt (REG_BINARY, one value per format's short name);
// iopt_fini writes those that changed.
struct HKEY__;
void iopt_init(HKEY__* root, const wchar_t* maker, const wchar_t* product);
void iopt_fini();
// The stored default of the format, or the built-in one.
void iopt_get_default(GravielOptions* out, int format);
// Replaces the stored default (the option dialogs in defaults mode).
void iopt_set_default(int format, const GravielOptions& options);
// Non-zero for the formats that have an option dialog.
int iopt_bDlg(int format);
// Built-in default of a format (all zero for formats without options).
GravielOptions iopt_builtin_default(int format);
