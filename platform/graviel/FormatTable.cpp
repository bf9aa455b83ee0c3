// The format tables and the question which format can store which image.
#include <cstring>
#include <cwctype>

#include "graviel/Graviel.h"
#include "graviel/GravielInternal.h"

namespace {

// Answers which format a path's extension names, what a format can do, and whether a bitmap can be
// saved in it. Both constant tables are searched from the top, kExtTable by extension and kFormats
// by format number. The exported list is built from the two of them once, on first use.
// Graviel_CanSave chains the checks: ClassifyImage sorts the header into a kind, FormatTakes holds
// that kind against the format's flags, and FormatTakesSize then looks at width and height.
constexpr GravielExtFmt kExtTable[] = {
    {"bmp", GRAVIEL_BMP},   {"dib", GRAVIEL_BMP},   {"jpg", GRAVIEL_JPEG}, {"jpeg", GRAVIEL_JPEG},
    {"jpe", GRAVIEL_JPEG},  {"jfif", GRAVIEL_JPEG}, {"png", GRAVIEL_PNG},  {"tif", GRAVIEL_TIFF},
    {"tiff", GRAVIEL_TIFF}, {"webp", GRAVIEL_WEBP}, {"jp2", GRAVIEL_JP2},  {"j2k", GRAVIEL_JP2},
    {"pnm", GRAVIEL_PNM},   {"pbm", GRAVIEL_PNM},   {"pgm", GRAVIEL_PNM},  {"ppm", GRAVIEL_PNM},
    {"fit", GRAVIEL_FITS},  {"fits", GRAVIEL_FITS}, {"fts", GRAVIEL_FITS}, {"dng", GRAVIEL_DNG},
    {nullptr, 0},
};

constexpr DWORD kRW = GRAVIEL_FMT_READ | GRAVIEL_FMT_WRITE;

constexpr GravielFmtInfo kFormats[] = {
    {GRAVIEL_BMP, "BMP", "Windows Bitmap", kRW},
    {GRAVIEL_JPEG, "JPEG", "JPEG", kRW | GRAVIEL_FMT_METADATA | GRAVIEL_FMT_LAYERS},
    {GRAVIEL_PNG, "PNG", "Portable Network Graphics",
     kRW | GRAVIEL_FMT_DEEP | GRAVIEL_FMT_METADATA | GRAVIEL_FMT_LAYERS},
    {GRAVIEL_TIFF, "TIFF", "Tagged Image File Format",
     kRW | GRAVIEL_FMT_DEEP | GRAVIEL_FMT_PAGES | GRAVIEL_FMT_METADATA | GRAVIEL_FMT_LAYERS},
    {GRAVIEL_WEBP, "WebP", "WebP", kRW | GRAVIEL_FMT_METADATA},
    {GRAVIEL_JP2, "JPEG2000", "JPEG 2000", kRW | GRAVIEL_FMT_DEEP | GRAVIEL_FMT_METADATA},
    {GRAVIEL_PNM, "PNM", "Portable Any Map", kRW | GRAVIEL_FMT_DEEP},
    {GRAVIEL_FITS, "FITS", "Flexible Image Transport System", kRW | GRAVIEL_FMT_DEEP},
    {GRAVIEL_DNG, "DNG", "Digital Negative", kRW | GRAVIEL_FMT_DEEP | GRAVIEL_FMT_METADATA},
};

GravielFmtTableEntry MakeFmtTableRow(const GravielFmtInfo& f)
{
    const char* ext = nullptr;
    // The first entry with the format's number wins, so the order of kExtTable decides the
    // extension shown: JPEG gets "jpg", TIFF "tif", FITS "fit".
    for (const GravielExtFmt* e = kExtTable; e->ext; ++e)
        if (e->format == f.format) {
            ext = e->ext;
            break;
        }
    DWORD flags2 = f.format == GRAVIEL_DNG ? 0 : GRAVIEL_FMTINFO2_RGB24;
    return {f.format, ext, f.longName, 0, (f.flags & GRAVIEL_FMT_WRITE) ? GRAVIEL_FMTINFO_WRITES : 0u, flags2};
}

// Sized from kFormats, so a new format gets its row without a change here. The extra all-zero row
// marks the end for callers, who get only a pointer and no count.
struct FmtTable {
    GravielFmtTableEntry rows[std::size(kFormats) + 1];
    FmtTable()
    {
        for (std::size_t i = 0; i < std::size(kFormats); ++i) rows[i] = MakeFmtTableRow(kFormats[i]);
        rows[std::size(kFormats)] = {0, nullptr, nullptr, 0, 0, 0};
    }
};

} // namespace

const GravielExtFmt* Graviel_ExtFmt() { return kExtTable; }

int Graviel_GetExtFmt(const wchar_t* path)
{
    if (!path) return 0;
    const wchar_t* name = path;
    // Both kinds of slash end a folder name, so a dot in a folder is not taken for an extension:
    // "a.png/b" leaves "b", which has none.
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'/' || *p == L'\\') name = p + 1;
    const wchar_t* dot = std::wcsrchr(name, L'.');
    if (!dot || !dot[1]) return 0;
    const wchar_t* ext = dot + 1;
    for (const GravielExtFmt* e = kExtTable; e->ext; ++e) {
        std::size_t i = 0;
        // Only the path's letter is lowered, so the entries in kExtTable must be lower case.
        for (; e->ext[i] && ext[i]; ++i)
            if (std::towlower(static_cast<wint_t>(ext[i])) != static_cast<wint_t>(e->ext[i])) break;
        // A match needs both strings to end together: "jpeg" against the entry "jpe" stops with
        // the "g" left over and goes on to the next entry.
        if (!e->ext[i] && !ext[i]) return e->format;
    }
    return 0;
}

const GravielFmtInfo* Graviel_GetFmtInfo(int format)
{
    for (const GravielFmtInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

const GravielFmtTableEntry* Graviel_FmtInfo()
{
    // Built once, on the first call, and kept until the program ends, so the returned pointer
    // stays valid.
    static const FmtTable table;
    return table.rows;
}

int Graviel_SupportExif(int format)
{
    const GravielFmtInfo* f = Graviel_GetFmtInfo(format);
    return f && (f->flags & GRAVIEL_FMT_METADATA) ? 1 : 0;
}

int Graviel_NeedsCodecModule(int format)
{
    switch (format) {
    case GRAVIEL_BMP:
    case GRAVIEL_JPEG:
    case GRAVIEL_PNG:
    case GRAVIEL_WEBP:
    case GRAVIEL_JP2:
    case GRAVIEL_PNM:
        return 1;
    case GRAVIEL_TIFF:
    case GRAVIEL_DNG:
    case GRAVIEL_FITS:
        return 0; // libtiff and CFITSIO
    }
    return 0; // a number without a format
}

namespace graviel {

bool IsRawFourCC(DWORD compression)
{
    return compression == FourCC("RGGB") || compression == FourCC("GRBG") || compression == FourCC("GBRG") ||
           compression == FourCC("BGGR") || compression == FourCC("YYYY");
}

// The reason is written only on failure and points to a string literal, so it outlives the call.
ImageKind ClassifyImage(ConstPackedDib image, std::string_view* whyNot)
{
    auto fail = [&](const char* key) {
        if (whyNot) *whyNot = key;
        return ImageKind::Invalid;
    };
    if (!image) return fail("ids_graviel_badimage");
    const BITMAPINFOHEADER& h = *image;
    // Heights below 1 fail too, so a top-down bitmap, which has a negative height, is refused.
    if (h.biSize != 40 || h.biPlanes != 1 || h.biWidth < 1 || h.biWidth > 65535 || h.biHeight < 1 ||
        h.biHeight > 65535 || h.biClrUsed > 256)
        return fail("ids_graviel_badimage");
    // Must come before the test for a nonzero compression below, which would refuse every raw
    // image.
    if (IsRawFourCC(h.biCompression)) {
        if (h.biBitCount < 8 || h.biBitCount > 16) return fail("ids_graviel_badimage");
        return ImageKind::Raw;
    }
    if (h.biCompression == 1 || h.biCompression == 2) return fail("ids_graviel_rle");
    if (h.biCompression != 0) return fail("ids_graviel_badimage");
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
        return ImageKind::Normal;
    case 30:
    case 36:
    case 42:
    case 48:
        return ImageKind::Deep;
    default:
        return fail("ids_graviel_badimage");
    }
}

bool FormatTakes(int format, ImageKind kind)
{
    const GravielFmtInfo* f = Graviel_GetFmtInfo(format);
    if (!f || !(f->flags & GRAVIEL_FMT_WRITE)) return false;
    switch (kind) {
    case ImageKind::Raw:
        return format == GRAVIEL_DNG;
    case ImageKind::Deep:
        // DNG carries the deep flag in kFormats but takes raw images only, so it is excluded by
        // number.
        return format != GRAVIEL_DNG && (f->flags & GRAVIEL_FMT_DEEP);
    case ImageKind::Normal:
        return format != GRAVIEL_DNG;
    default:
        return false;
    }
}

// Reads the header without a null check, so the image must have passed ClassifyImage first.
bool FormatTakesSize(int format, ConstPackedDib image)
{
    const LONG w = image->biWidth, h = image->biHeight;
    switch (format) {
    case GRAVIEL_JPEG:
        return w <= 65500 && h <= 65500; // the largest JPEG dimension
    case GRAVIEL_WEBP:
        return w <= 16383 && h <= 16383;
    case GRAVIEL_JP2:
        return w >= 32 && h >= 32; // the encoder's six resolution levels need 32 pixels
    default:
        return true;
    }
}

} // namespace graviel

int Graviel_CanSave(ConstPackedDib image, const ImageInfo* info)
{
    if (!info) return 0;
    // The order matters: a null image is classified as Invalid, FormatTakes then returns false,
    // and FormatTakesSize is not reached.
    return graviel::FormatTakes(info->format, graviel::ClassifyImage(image, nullptr)) &&
                   graviel::FormatTakesSize(info->format, image)
               ? 1
               : 0;
}
