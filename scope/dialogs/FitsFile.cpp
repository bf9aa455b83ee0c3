/*
 * Converts between packed bitmaps in memory and FITS files. Both writers check the bitmap, fill a
 * WriteSpec with sizes, samples and header cards, and hand it to fitsdata::WriteImage; the mosaic
 * writer passes a flipped copy of the samples, the picture writer a callback that makes rows on
 * demand. The reader takes the samples from fitsdata::ReadImage and builds a grey, demosaiced or
 * three-plane picture according to the axes and the COLORTYP card. Metadata travels in
 * FitsHeaderValues to WriteFitsKeywords, which asks the shared TheFitsHost which keys are on, so
 * the host has to be set before metadata is written.
 */
#include "dialogs/FitsFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <opencv2/core.hpp>

#include "graviel/FitsCodec.h"
#include "graviel/Graviel.h"
#include "win/Utf8.h"

// Reached only through WriteFitsKeywords here, so reading a file, or writing one without metadata,
// does not need it.
win::HostRef<FitsHost> TheFitsHost("FitsHost");

namespace {
using fitsdata::Card;
using fitsdata::CardType;

// A field filled to its last byte has no terminating zero, so the search for the end stops at the
// width: eight letters in an eight-byte field give all eight.
std::string FieldText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// A raw frame's header as the writers accept it: a known layout, before any file is touched.
bool RawHeaderValid(ConstPackedDib raw)
{
    // The null test comes first because the rest reads the header. A size of exactly 40 lets
    // WriteFitsBayer find the samples straight behind it, and sides of at most 65535 keep w * h *
    // 2 below about 8.6 billion bytes.
    return raw && raw->biSize == 40 && raw->biWidth > 0 && raw->biHeight > 0 && raw->biWidth <= 65535 &&
           raw->biHeight <= 65535 && raw->biBitCount >= 8 && raw->biBitCount <= 16 &&
           (IsBayerFourCC(raw->biCompression) || raw->biCompression == MakeFourCC("YYYY"));
}

// Holds when each of the 256 palette entries equals its own index. The stored bytes are then the
// grey values themselves, and the picture can be written without its palette.
bool IsGreyRamp(ConstPackedDib dib)
{
    if (DibColorCount(dib) != 256) return false;
    const RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < 256; ++i)
        if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
    return true;
}

Card StringCard(const char* key, const std::string& value, const char* comment)
{
    Card c;
    c.keyword = key;
    c.type = CardType::String;
    c.text = value;
    c.comment = comment;
    return c;
}
// Callers fill the value that suits the type and pass 0 for the other: `real` for Float and
// Double, `integer` for Unsigned.
Card NumberCard(const char* key, CardType type, double real, long long integer, const char* comment)
{
    Card c;
    c.keyword = key;
    c.type = type;
    c.real = real;
    c.integer = integer;
    c.comment = comment;
    return c;
}

// A decimal text as a double, independent of the locale's decimal mark.
bool ParseDecimal(const std::string& text, double& out)
{
    // A decimal comma becomes a point on a copy, so "-10,5" and "-10.5" both give -10.5.
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');
    const char* begin = t.c_str();
    while (*begin == ' ') ++begin;
    // strtod follows LC_NUMERIC; the C locale's reading is what the files hold.
    double sign = 1;
    // The sign is kept apart and applied at the end, so the fraction of a negative number is added
    // in the right direction: -(10 + 0.5), not -10 + 0.5.
    if (*begin == '-' || *begin == '+') sign = *begin++ == '-' ? -1 : 1;
    double value = 0;
    bool digits = false;
    while (*begin >= '0' && *begin <= '9') value = value * 10 + (*begin++ - '0'), digits = true;
    if (*begin == '.') {
        ++begin;
        // The scale shrinks tenfold per digit: ".25" adds 2 * 0.1 and then 5 * 0.01.
        for (double scale = 0.1; *begin >= '0' && *begin <= '9'; scale /= 10)
            value += (*begin++ - '0') * scale, digits = true;
    }
    // Text without a digit, such as "" or "-", is refused and leaves `out` untouched; the caller
    // then writes no card. Text after the number is ignored.
    if (!digits) return false;
    out = sign * value;
    return true;
}

std::string PathUtf8(const wchar_t* path) { return path ? win::ToUtf8(path) : std::string(); }

// The order the rows are stored in, for other FITS programs: pictures keep their top row
// first, raw frames their bottom row (the FITS convention).
Card RowOrderCard(bool topFirst)
{
    namespace fc = graviel::fitscodec;
    return topFirst
               ? StringCard(fc::RowOrderKeyword, fc::RowOrderTopDown, "first row is the top row of the picture")
               : StringCard(fc::RowOrderKeyword, fc::RowOrderBottomUp, "first row is the bottom row of the picture");
}
} // namespace

void DibGuard::Release()
{
    // The picture comes from malloc, so it goes back through free. Clearing the pointer lets
    // Release be called by hand and again by the destructor without freeing twice.
    std::free(dib);
    dib = nullptr;
}

FitsHeaderValues FitsHeaderFromImageInfo(const ImageInfo& info, double exposureSeconds)
{
    FitsHeaderValues v;
    v.gain = static_cast<std::uint32_t>(info.gain);
    v.instrument = FieldText(info.model, sizeof info.model);
    v.pixelWidth = info.pixelSizeX;
    v.pixelHeight = info.pixelSizeY;
    v.binning = info.binning;
    v.dateObs = FieldText(info.datetimeorg, sizeof info.datetimeorg);
    v.date = FieldText(info.datetimedig, sizeof info.datetimedig);
    v.object = FieldText(info.object, sizeof info.object);
    v.ccdTemp = FieldText(info.ccdtemp, sizeof info.ccdtemp);
    v.setTemp = FieldText(info.settemp, sizeof info.settemp);
    v.imageType = FieldText(info.imagetype, sizeof info.imagetype);
    // The exposure comes from the caller, already in seconds, and not from the record.
    v.exposure = exposureSeconds;
    return v;
}

// Appends a card only where the value is present and its metadata key is switched on; zero or
// empty text counts as absent. The key asked for is the application's name and often differs from
// the FITS keyword, as "model" does from INSTRUME. The host's own list is appended last.
void WriteFitsKeywords(std::vector<Card>& cards, const FitsHeaderValues& v)
{
    auto on = [](const char* key) { return TheFitsHost->KeyEnabled(key); };
    if (!v.dateObs.empty() && on("datetimeorg"))
        cards.push_back(StringCard("DATE-OBS", v.dateObs, "date of the observation"));
    if (!v.date.empty() && on("datetimedig")) cards.push_back(StringCard("DATE", v.date, "date of file creation"));
    if (v.exposure > 0 && on("exptime"))
        cards.push_back(NumberCard("EXPTIME", CardType::Double, v.exposure, 0, "Exposure time in seconds"));
    if (v.exposure > 0 && on("exposure"))
        cards.push_back(NumberCard("EXPOSURE", CardType::Double, v.exposure, 0, "Exposure time in seconds"));
    if (v.gain != 0 && on("gain")) cards.push_back(NumberCard("GAIN", CardType::Unsigned, 0, v.gain, "Analog Gain"));
    if (v.pixelWidth > 0 && on("xpixsz"))
        cards.push_back(NumberCard("XPIXSZ", CardType::Float, v.pixelWidth, 0, "Pixel Width in microns"));
    if (v.pixelHeight > 0 && on("ypixsz"))
        cards.push_back(NumberCard("YPIXSZ", CardType::Float, v.pixelHeight, 0, "Pixel Height in microns"));
    if (v.binning > 0 && on("xbinning"))
        cards.push_back(NumberCard("XBINNING", CardType::Unsigned, 0, v.binning, "Binning level along the X-axis"));
    if (v.binning > 0 && on("ybinning"))
        cards.push_back(NumberCard("YBINNING", CardType::Unsigned, 0, v.binning, "Binning level along the Y-axis"));
    if (!v.instrument.empty() && on("model")) cards.push_back(StringCard("INSTRUME", v.instrument, "Camera Model"));
    if (!v.object.empty() && on("object")) cards.push_back(StringCard("OBJECT", v.object, "name of observed object"));
    double t = 0;
    // ParseDecimal runs last in the condition, so a temperature that cannot be read drops the card
    // instead of writing the 0 or the older value still in `t`.
    if (!v.ccdTemp.empty() && on("ccdtemp") && ParseDecimal(v.ccdTemp, t))
        cards.push_back(
            NumberCard("CCD-TEMP", CardType::Double, t, 0, "actual measured sensor temperature in degrees C"));
    if (!v.setTemp.empty() && on("settemp") && ParseDecimal(v.setTemp, t))
        cards.push_back(NumberCard("SET-TEMP", CardType::Double, t, 0, "sensor temperature setpoint in degrees C"));
    if (!v.imageType.empty() && on("imagetype")) cards.push_back(StringCard("IMAGETYP", v.imageType, "type of image"));
    const bool creator = on("creator"), program = on("program"), swcreate = on("swcreate");
    // One creator text serves up to three keywords, and the host is asked for it only when at
    // least one of them is on.
    if (creator || program || swcreate) {
        const std::string text = TheFitsHost->CreatorText();
        const char* task = "the name of the software task that created the file";
        if (creator) cards.push_back(StringCard("CREATOR", text, task));
        if (program) cards.push_back(StringCard("PROGRAM", text, task));
        if (swcreate)
            cards.push_back(StringCard("SWCREATE", text, "string indicating the software used to create the file"));
    }
    TheFitsHost->ListCards(cards);
}

int WriteFitsBayer(const wchar_t* path, ConstPackedDib raw, bool metadata, const FitsHeaderValues& values,
                   int compression, bool stretch)
{
    if (!path || !*path || !RawHeaderValid(raw)) return E_NOTIMPL;
    const int bits = raw->biBitCount;
    const std::size_t w = static_cast<std::size_t>(raw->biWidth), h = static_cast<std::size_t>(raw->biHeight);
    fitsdata::WriteSpec spec;
    // An 8-bit frame has one byte per sample; 9 to 16 bits take a two-byte word each.
    spec.bitpix = bits < 9 ? 8 : 16;
    spec.naxis = 2;
    spec.axes[0] = raw->biWidth;
    spec.axes[1] = raw->biHeight;
    spec.compression = compression;
    const auto* samples = reinterpret_cast<const std::uint8_t*>(raw) + raw->biSize;
    // These copies are flipped and stretched in place of the caller's frame, which stays
    // unchanged. They are declared outside the block because spec.data points into one of them
    // until WriteImage returns.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> words;
    try {
        if (spec.bitpix == 8) {
            bytes.assign(samples, samples + w * h);
            ReverseRows(bytes.data(), w, h, 1);
            spec.data = bytes.data();
        } else {
            words.resize(w * h);
            std::memcpy(words.data(), samples, w * h * 2);
            const bool stretched = stretch && bits <= 15;
            // Stretching moves the samples to the top of the word: with 12 bits the shift is 4,
            // and 4095 becomes 65520. A 16-bit frame already fills the word.
            if (stretched)
                for (auto& s : words) s = static_cast<std::uint16_t>(s << (16 - bits));
            ReverseRows(words.data(), w, h, 2);
            spec.data = words.data();
        }
    } catch (const std::bad_alloc&) {
        // Memory running out for the copy has its own result, apart from the writer's status
        // codes.
        return -1;
    }
    if (metadata) WriteFitsKeywords(spec.listCards, values);
    if (IsBayerFourCC(raw->biCompression)) {
        // The frame's code and the COLORTYP card name the mosaic in different ways; ReadFitsImage
        // applies the same swap on the way back. The letters are then taken from the lowest byte
        // up.
        const std::uint32_t rowMajor = SwapBayerNaming(raw->biCompression);
        const char name[5] = {char(rowMajor), char(rowMajor >> 8), char(rowMajor >> 16), char(rowMajor >> 24), 0};
        spec.ownCards.push_back(StringCard("COLORTYP", name, "Bayer mosaic"));
    }
    // The card tells a reader that the samples fill only the low bits. Stretched and full 16-bit
    // frames go without it, and ReadFitsImage takes a missing depth as 16.
    if (bits >= 9 && bits <= 15 && !stretch)
        spec.ownCards.push_back(NumberCard("BITDEPTH", CardType::Unsigned, 0, bits, "Bit Depth"));
    // Matches the ReverseRows calls above: the frame's last row is now the first in the file.
    spec.ownCards.push_back(RowOrderCard(false));
    return fitsdata::WriteImage(PathUtf8(path), spec);
}

namespace {
// FITS rows [first, first + rows) of the picture: its planes red, green, blue (grey has one),
// each top row first. With `offset` the 16-bit samples hold v - 2^15, as the file stores
// them under BZERO 2^15.
void FillPlaneRows(ConstPackedDib image, long first, long rows, void* out, bool offset)
{
    const int w = image->biWidth, h = image->biHeight, bpp = image->biBitCount;
    const bool deep = DibIsDeep(bpp);
    const int one = deep ? CV_16U : CV_8U;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * (deep ? 2 : 1);
    auto* to = static_cast<std::uint8_t*>(out);
    for (long r = first; r < first + rows; ++r, to += rowBytes) {
        // Rows count on through the planes, so r % h is the picture row and r / h the plane. With
        // h = 1000, row 2500 is row 500 of plane 2, blue. DibPictureRow turns the picture row into
        // the stored one.
        const BYTE* from = DibStoredRow(image, DibPictureRow(image, static_cast<int>(r % h)));
        if (bpp == 8) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        // The picture holds blue, green, red.
        const cv::Mat source(1, w, CV_MAKETYPE(one, 3), const_cast<BYTE*>(from));
        cv::Mat target(1, w, one, to);
        // Plane 0 is red, which is channel 2 of the stored pixel; plane 2 is blue, channel 0.
        cv::extractChannel(source, target, 2 - static_cast<int>(r / h));
    }
    if (offset) {
        cv::Mat all(static_cast<int>(rows), w, CV_16U, out);
        // Flipping the top bit equals subtracting 2^15 in 16 bits: 40000 (0x9C40) becomes 7232
        // (0x1C40), and 0 becomes 0x8000, which is -32768 as a signed word.
        cv::bitwise_xor(all, cv::Scalar::all(0x8000), all);
    }
}
} // namespace

int WriteFitsImage(const wchar_t* path, ConstPackedDib image, bool metadata, const FitsHeaderValues& values,
                   int compression)
{
    if (!path || !*path || !DibHeaderValid(image) || image->biCompression != 0) return E_NOTIMPL;
    const int bpp = image->biBitCount;
    const bool deep = DibIsDeep(bpp);
    // An 8-bit picture with another palette is refused, since its bytes would be indexes and not
    // brightness.
    if (!(deep || bpp == 24 || (bpp == 8 && IsGreyRamp(image)))) return E_NOTIMPL;
    fitsdata::WriteSpec spec;
    spec.bitpix = deep ? 16 : 8;
    spec.naxis = bpp == 8 ? 2 : 3;
    spec.axes[0] = image->biWidth;
    spec.axes[1] = image->biHeight;
    spec.axes[2] = 3;
    spec.compression = compression;
    // Uncompressed 16-bit samples go out as the file stores them, so the write only swaps bytes.
    spec.wordsOffset = deep && compression == 0;
    // The rows are made block by block as they are written: no copy of the whole picture.
    spec.fillRows = [image, offset = spec.wordsOffset](long first, long rows, void* out) {
        // The lambda holds only the pointer, and the rows are read while WriteImage runs, so
        // `image` must stay allocated and unchanged until that returns.
        FillPlaneRows(image, first, rows, out, offset);
    };
    if (bpp >= 24) spec.ownCards.push_back(StringCard("COLORTYP", "RGB", "Color type"));
    // The depth here is the whole pixel's, such as 48, while the mosaic writer stores bits per
    // sample. ReadFitsImage accepts both forms.
    if (deep) spec.ownCards.push_back(NumberCard("BITDEPTH", CardType::Unsigned, 0, bpp, "Bit Depth"));
    spec.ownCards.push_back(RowOrderCard(true));
    if (metadata) WriteFitsKeywords(spec.listCards, values);
    return fitsdata::WriteImage(PathUtf8(path), spec);
}

PackedDib ReadFitsImage(const wchar_t* path)
{
    fitsdata::Image img;
    if (!path || !fitsdata::ReadImage(PathUtf8(path), img)) return nullptr;
    // Both sides fit an int because the reader checks headers against MaxPixels, 2^28.
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const bool eight = img.bitpix == 8;
    // One order for every kind of file and every reader (the image-file layer's too).
    const bool topFirst = graviel::fitscodec::FirstRowIsTop(img.roworder, img.naxis == 3);
    if (img.naxis == 2) {
        std::uint32_t fourcc = 0;
        // Only a four-letter Bayer name makes a two-axis file a mosaic; a missing or different
        // COLORTYP leaves `fourcc` at 0 and the file is read as grey.
        if (img.colortyp.size() == 4) {
            const std::uint32_t named =
                MakeFourCC({img.colortyp[0], img.colortyp[1], img.colortyp[2], img.colortyp[3], 0});
            if (IsBayerFourCC(named)) fourcc = SwapBayerNaming(named);
        }
        if (!fourcc) {
            PackedDib dib = DibAllocate(w, h, 24);
            if (!dib) return nullptr;
            for (int y = 0; y < h; ++y) {
                // In a file with its bottom row first and h = 1000, file row 0 becomes picture row
                // 999.
                BYTE* row = DibStoredRow(dib, DibPictureRow(dib, topFirst ? y : h - 1 - y));
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    // Grey comes back with 8 bits per channel, so a 16-bit sample keeps its high
                    // byte: 0x1234 gives 0x12 in all three channels.
                    const BYTE v = eight ? img.Bytes8()[i] : static_cast<BYTE>(img.Words16()[i] >> 8);
                    row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
                }
            }
            return dib;
        }
        // The demosaic is a hook filled by the application; without it a mosaic cannot be turned
        // into a picture.
        if (!DeBayerV2Export) return nullptr;
        // A mosaic: the depth from BITDEPTH (above 16 counts as 16); an odd depth reads as the
        // next even one with its samples moved up to match, so the bit count is one the
        // picture may carry.
        int depth = 8;
        if (!eight) {
            // A depth of 12 stays 12, 20 counts as 16, and an absent one gives 16. At 13 the
            // samples are doubled in place, 8191 to 16382, and the depth becomes 14.
            depth = img.bitdepth > 8 ? static_cast<int>(std::min<long>(img.bitdepth, 16)) : 16;
            if (depth & 1) {
                std::uint16_t* words = img.Words16();
                for (std::size_t i = 0; i < plane; ++i) words[i] = static_cast<std::uint16_t>(words[i] << 1);
                ++depth;
            }
        }
        // COLORTYP names the cells of the picture's top rows, which the demosaic takes first.
        void* samples = img.samples;
        if (!topFirst) ReverseRows(samples, static_cast<std::size_t>(w), static_cast<std::size_t>(h), eight ? 1 : 2);
        PackedDib dib = DibAllocate(w, h, eight ? 24 : 48);
        if (!dib) return nullptr;
        // Has to come before the demosaic, which is the first to write the pixels.
        fitsdata::AdviseHugePages(DibPixels(dib), DibRowStride(dib) * static_cast<std::size_t>(h));
        DeBayerV2Export(fourcc, w, h, samples, DibPixels(dib), static_cast<std::uint8_t>(depth), eight ? 24 : 48);
        // The demosaic writes the top row first; the picture keeps its bottom row first.
        ReverseRows(DibPixels(dib), DibRowStride(dib), static_cast<std::size_t>(h), 1);
        // Room and demosaic both work with 16-bit channels, so the real depth is entered only
        // afterwards: 12 bits per sample give a count of 36.
        if (!eight && depth < 16) dib->biBitCount = static_cast<WORD>(3 * depth);
        return dib;
    }
    // Three planes: red, green, blue.
    int bitCount = eight ? 24 : 48;
    int shift = 0;
    // BITDEPTH may give the whole pixel (30, 36, 42, 48) or one channel (9 to 16). For 13, `even`
    // is 14, the shift 1 and the count 42; for 12 there is no shift and the count is 36. Other
    // values keep 48.
    if (!eight && img.bitdepth > 8) {
        const long d = img.bitdepth;
        if (d == 30 || d == 36 || d == 42 || d == 48)
            bitCount = static_cast<int>(d);
        else if (d >= 9 && d <= 16) {
            const int even = static_cast<int>(d + (d & 1));
            shift = static_cast<int>(d & 1);
            bitCount = 3 * even;
        }
    }
    PackedDib dib = DibAllocate(w, h, bitCount);
    if (!dib) return nullptr;
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, DibPictureRow(dib, topFirst ? y : h - 1 - y));
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            for (int c = 0; c < 3; ++c) {
                // The file has red, green, blue planes and the picture blue, green, red pixels, so
                // channel 0 reads plane 2.
                const std::size_t src = static_cast<std::size_t>(2 - c) * plane + i;
                if (eight)
                    row[x * 3 + c] = img.Bytes8()[src];
                else
                    reinterpret_cast<std::uint16_t*>(row)[x * 3 + c] =
                        static_cast<std::uint16_t>(img.Words16()[src] << shift);
            }
        }
    }
    return dib;
}
