#include "dialogs/FitsData.h"

#include <fcntl.h>
#include <fitsio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graviel/FitsCodec.h"
#include "graviel/FitsKeys.h"
#include "win/FileReplace.h"

namespace fitsdata {

void AdviseHugePages(void* data, std::size_t size)
{
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

struct FitsCloser {
    fitsfile* f = nullptr;
    ~FitsCloser()
    {
        int status = 0;
        if (f) fits_close_file(f, &status);
    }
};

// The memory file reads the caller's bytes where they are; it may not grow past them.
thread_local std::size_t t_inputSize = 0;
void* RefuseGrowth(void* p, std::size_t n) { return n <= t_inputSize ? p : nullptr; }

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              static_cast<std::uint64_t>(st.st_size) < (std::uint64_t(1) << 40);
    if (ok) {
        try {
            const auto size = static_cast<std::size_t>(st.st_size);
            out.reserve(size);
            AdviseHugePages(out.data(), size);
            out.resize(size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::size_t done = 0;
    while (ok && done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

int CompressionType(int code)
{
    switch (code) {
    case 2:
        return RICE_1;
    case 3:
        return HCOMPRESS_1;
    default:
        return GZIP_1;
    }
}

void WriteCard(fitsfile* f, const Card& c, int* status)
{
    char* key = const_cast<char*>(c.keyword.c_str());
    char* comment = c.comment.empty() ? nullptr : const_cast<char*>(c.comment.c_str());
    switch (c.type) {
    case CardType::String:
        fits_update_key(f, TSTRING, key, const_cast<char*>(c.text.c_str()), comment, status);
        break;
    case CardType::Unsigned: {
        unsigned long v = static_cast<unsigned long>(c.integer);
        fits_update_key(f, TULONG, key, &v, comment, status);
        break;
    }
    case CardType::Float: {
        float v = static_cast<float>(c.real);
        fits_update_key(f, TFLOAT, key, &v, comment, status);
        break;
    }
    case CardType::Double: {
        double v = c.real;
        fits_update_key(f, TDOUBLE, key, &v, comment, status);
        break;
    }
    case CardType::Int: {
        long long v = c.integer;
        fits_update_key(f, TLONGLONG, key, &v, comment, status);
        break;
    }
    case CardType::Comment:
        fits_write_comment(f, c.text.c_str(), status);
        break;
    }
}
} // namespace

bool IsReservedKeyword(const std::string& k)
{
    static const char* const fixed[] = {"SIMPLE",  "BITPIX",   "NAXIS",    "EXTEND",   "BZERO", "BSCALE",
                                        "BLANK",   "PCOUNT",   "GCOUNT",   "XTENSION", "END",   "CHECKSUM",
                                        "DATASUM", "COLORTYP", "BITDEPTH", "ROWORDER"};
    for (const char* f : fixed)
        if (k == f) return true;
    if (k.rfind("NAXIS", 0) == 0) {
        bool digits = k.size() > 5;
        for (std::size_t i = 5; i < k.size(); ++i) digits = digits && k[i] >= '0' && k[i] <= '9';
        if (digits) return true;
    }
    return !k.empty() && k[0] == 'Z';
}

// The compression library inflates a GZIP tile into a buffer it grows for as long as the
// stream is not at its end, so a stream cut short (a damaged byte count in the tile table
// is enough) grows it without end. A tile is taken only when its bytes hold one whole
// stream that inflates to no more than `limit` bytes.
bool GzipTileEnds(const std::uint8_t* data, std::size_t size, std::size_t limit)
{
    z_stream z{};
    // Automatic header detection: the library writes gzip, other writers may use zlib.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::uint8_t scratch[16384];
    std::size_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK && produced <= limit) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        result = inflate(&z, Z_NO_FLUSH);
        produced += sizeof scratch - z.avail_out;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END && produced <= limit;
}

// An HCOMPRESS tile names its own width and height, and the library's decoder fills that
// many samples into a buffer made for the tile. The stream's sizes must be the tile's.
bool HcompressTileFits(const std::uint8_t* data, std::size_t size, std::uint64_t pixels)
{
    if (size < 10 || data[0] != 0xDD || data[1] != 0x99) return false;
    const auto be32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                                         std::uint32_t(data[at + 2]) << 8 | std::uint32_t(data[at + 3]));
    };
    const std::int32_t a = be32(2), b = be32(6);
    return a >= 1 && b >= 1 && std::uint64_t(a) * std::uint64_t(b) == pixels;
}

// A tile-compressed image is handed to the compression library tile by tile, and its
// decoders trust what they are given: a tile cut short or keywords that disagree with the
// tile table make them read past their buffers. So the table is checked against the
// keywords and the heap before anything is decompressed: one row per tile of the stated
// tile sizes, every tile's bytes inside the heap, and the heap inside the data. GZIP tiles
// must also be whole streams (GzipTileEnds), and HCOMPRESS tiles of their tile's size.
bool CompressedTilesFit(fitsfile* f, const std::vector<std::uint8_t>& file, int naxis, const long* axes,
                        LONGLONG dataStart, LONGLONG dataEnd)
{
    int status = 0;
    LONGLONG rowBytes = 0, rows = 0, heapSize = 0;
    if (fits_read_key(f, TLONGLONG, "NAXIS1", &rowBytes, nullptr, &status) ||
        fits_read_key(f, TLONGLONG, "NAXIS2", &rows, nullptr, &status) ||
        fits_read_key(f, TLONGLONG, "PCOUNT", &heapSize, nullptr, &status))
        return false;
    if (rowBytes <= 0 || rows <= 0 || heapSize < 0 || rowBytes > (LONGLONG(1) << 40) / rows) return false;
    LONGLONG heapStart = rowBytes * rows;
    if (fits_read_key(f, TLONGLONG, "THEAP", &heapStart, nullptr, &status)) {
        status = 0;
        heapStart = rowBytes * rows;
    }
    if (heapStart < rowBytes * rows || heapSize > dataEnd - dataStart || heapStart > dataEnd - dataStart - heapSize)
        return false;
    std::uint64_t tiles = 1, tilePixels = 1;
    LONGLONG tileSize[3] = {1, 1, 1};
    for (int i = 0; i < naxis; ++i) {
        char key[FLEN_KEYWORD];
        std::snprintf(key, sizeof key, "ZTILE%d", i + 1);
        LONGLONG tile = i == 0 ? axes[0] : 1;
        if (fits_read_key(f, TLONGLONG, key, &tile, nullptr, &status)) status = 0;
        if (tile < 1 || tile > axes[i]) return false;
        tiles *= static_cast<std::uint64_t>((axes[i] + tile - 1) / tile);
        tilePixels *= static_cast<std::uint64_t>(tile);
        tileSize[i] = tile;
    }
    if (tiles != static_cast<std::uint64_t>(rows)) return false;
    char method[FLEN_VALUE] = "";
    if (fits_read_key(f, TSTRING, "ZCMPTYPE", method, nullptr, &status)) return false;
    const bool gzip = std::strncmp(method, "GZIP", 4) == 0;
    const bool hcompress = std::strncmp(method, "HCOMPRESS", 9) == 0;
    // The widest sample a tile may be inflated into (8 bytes), and the heap's first byte.
    const std::uint64_t tileLimit = tilePixels * 8;
    const std::uint8_t* heap = file.data() + dataStart + heapStart;
    int column = 0;
    if (fits_get_colnum(f, CASEINSEN, const_cast<char*>("COMPRESSED_DATA"), &column, &status)) return false;
    int code = 0;
    LONGLONG repeat = 0, width = 0;
    if (fits_get_coltypell(f, column, &code, &repeat, &width, &status) || code >= 0 || width <= 0) return false;
    for (LONGLONG row = 1; row <= rows; ++row) {
        LONGLONG count = 0, offset = 0;
        if (fits_read_descriptll(f, column, row, &count, &offset, &status)) return false;
        if (count < 0 || offset < 0 || offset > heapSize || count > (heapSize - offset) / width) return false;
        const std::uint8_t* bytes = heap + offset;
        const auto byteCount = static_cast<std::size_t>(count * width);
        if (gzip && !GzipTileEnds(bytes, byteCount, static_cast<std::size_t>(tileLimit))) return false;
        if (hcompress) {
            // The pixels of this tile: edge tiles are cut at the image's border.
            std::uint64_t pixels = 1, index = static_cast<std::uint64_t>(row - 1);
            for (int i = 0; i < naxis; ++i) {
                const auto across = static_cast<std::uint64_t>((axes[i] + tileSize[i] - 1) / tileSize[i]);
                const auto first = static_cast<LONGLONG>(index % across) * tileSize[i];
                index /= across;
                pixels *= static_cast<std::uint64_t>(std::min<LONGLONG>(tileSize[i], axes[i] - first));
            }
            if (!HcompressTileFits(bytes, byteCount, pixels)) return false;
        }
    }
    return true;
}

// The compression library works out the tile grid and the Rice buffer sizes of a compressed
// image while it opens the HDU, dividing by the tile sizes and the block size: a
// compressed-image header with a ZTILEn or a Rice BLOCKSIZE below 1, or a BYTEPIX the
// decoders have no road for, is refused in the bytes, before the library sees the file. The walk follows each header's
// data size; where it cannot, the library's own checks decide.
bool TileSizesAreUsable(const std::vector<std::uint8_t>& file)
{
    constexpr std::size_t Block = 2880, Card = 80;
    std::size_t at = 0;
    while (at + Block <= file.size()) {
        bool compressedImage = false, ended = false, badTile = false;
        long long bitpix = 8, pcount = 0, gcount = 1, naxis = 0, axes[1000] = {};
        std::string names[10];
        long long values[10] = {};
        bool valueRead[10] = {};
        for (; !ended && at + Card <= file.size(); at += Card) {
            const char* card = reinterpret_cast<const char*>(file.data() + at);
            const std::string key(card, card + 8);
            if (key == "END     ") {
                ended = true;
                continue;
            }
            if (card[8] != '=' || card[9] != ' ') continue;
            const std::string text(card + 10, card + Card);
            char* end = nullptr;
            const long long number = std::strtoll(text.c_str(), &end, 10);
            if (key == "ZIMAGE  ")
                compressedImage = text.find('T') != std::string::npos;
            else if (key == "BITPIX  ")
                bitpix = number;
            else if (key == "PCOUNT  ")
                pcount = number;
            else if (key == "GCOUNT  ")
                gcount = number;
            else if (key == "NAXIS   ")
                naxis = number;
            else if (key.rfind("NAXIS", 0) == 0 || key.rfind("ZTILE", 0) == 0) {
                const int n = std::atoi(key.c_str() + 5);
                if (key[0] == 'N' && n >= 1 && n < 1000) axes[n] = number;
                if (key[0] == 'Z' && (end == text.c_str() || number < 1)) badTile = true;
            } else if ((key.rfind("ZNAME", 0) == 0 || key.rfind("ZVAL", 0) == 0)) {
                const int n = std::atoi(key.c_str() + (key[1] == 'N' ? 5 : 4));
                if (n < 1 || n > 9) continue;
                if (key[1] == 'N') {
                    const std::size_t open = text.find('\''), close = text.find('\'', open + 1);
                    if (open != std::string::npos && close != std::string::npos) {
                        names[n] = text.substr(open + 1, close - open - 1);
                        while (!names[n].empty() && names[n].back() == ' ') names[n].pop_back();
                    }
                } else {
                    values[n] = number;
                    valueRead[n] = end != text.c_str();
                }
            }
        }
        if (!ended) return true;
        if (compressedImage && badTile) return false;
        for (int i = 1; compressedImage && i <= 9; ++i) {
            if (names[i] == "BLOCKSIZE" && (!valueRead[i] || values[i] < 1 || values[i] > 64)) return false;
            if (names[i] == "BYTEPIX" &&
                (!valueRead[i] || (values[i] != 1 && values[i] != 2 && values[i] != 4 && values[i] != 8)))
                return false;
        }
        at = (at + Block - 1) / Block * Block;
        if (naxis < 0 || naxis >= 1000 || bitpix == 0 || pcount < 0 || gcount < 0) return true;
        std::uint64_t size = naxis > 0 ? 1 : 0;
        for (long long i = 1; i <= naxis; ++i) {
            if (axes[i] < 0 || (axes[i] > 0 && size > (std::uint64_t(1) << 48) / std::uint64_t(axes[i]))) return true;
            size *= static_cast<std::uint64_t>(axes[i]);
        }
        size = (size + static_cast<std::uint64_t>(pcount)) * static_cast<std::uint64_t>(gcount) *
               static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
        if (size > file.size() - at) return true;
        at += static_cast<std::size_t>((size + Block - 1) / Block * Block);
    }
    return true;
}

namespace {
// The first image HDU into `out` (all but the samples) and its samples into `room(bytes)`.
template <class Room> bool ReadFirstImage(const std::vector<std::uint8_t>& file, Image& out, Room&& room)
{
    std::size_t size = file.size();
    void* mem = const_cast<std::uint8_t*>(file.data());
    t_inputSize = size;
    int status = 0;
    FitsCloser fc;
    if (fits_open_memfile(&fc.f, "image.fits", READONLY, &mem, &size, 0, RefuseGrowth, &status)) {
        fc.f = nullptr;
        return false;
    }
    int hdus = 0;
    if (fits_get_num_hdus(fc.f, &hdus, &status)) return false;
    // The first image HDU holding data (a compressed file has an empty primary before it).
    for (int hdu = 1; hdu <= hdus; ++hdu) {
        int type = 0;
        if (fits_movabs_hdu(fc.f, hdu, &type, &status)) return false;
        int naxis = 0;
        if (type != IMAGE_HDU && !fits_is_compressed_image(fc.f, &status)) continue;
        if (fits_get_img_dim(fc.f, &naxis, &status)) return false;
        if (naxis == 0) continue;
        long axes[3] = {0, 0, 0};
        int bitpix = 0;
        if (naxis < 2 || naxis > 3) return false;
        if (fits_get_img_size(fc.f, 3, axes, &status) || fits_get_img_type(fc.f, &bitpix, &status)) return false;
        if (naxis == 3 && axes[2] != 3) return false;
        if (bitpix != BYTE_IMG && bitpix != SHORT_IMG && bitpix != USHORT_IMG) return false;
        if (!graviel::fitscodec::ScaleIsUsable(fc.f)) return false;
        if (axes[0] <= 0 || axes[1] <= 0 || axes[0] > 65535 || axes[1] > 65535) return false;
        const std::uint64_t plane = std::uint64_t(axes[0]) * std::uint64_t(axes[1]);
        if (plane > MaxPixels) return false;
        const std::uint64_t planes = naxis == 3 ? 3 : 1;
        const std::uint64_t count = plane * planes;
        // The data the header promises must be in the file before anything of its size is made.
        LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
        if (fits_get_hduaddrll(fc.f, &headStart, &dataStart, &dataEnd, &status)) return false;
        if (dataStart < 0 || dataEnd < dataStart || static_cast<std::uint64_t>(dataEnd) > file.size()) return false;
        const bool compressed = fits_is_compressed_image(fc.f, &status) != 0;
        const std::uint64_t sampleBytes = bitpix == BYTE_IMG ? 1 : 2;
        if (!compressed && static_cast<std::uint64_t>(dataEnd - dataStart) < count * sampleBytes) return false;
        if (compressed && !CompressedTilesFit(fc.f, file, naxis, axes, dataStart, dataEnd)) return false;
        out.naxis = naxis;
        out.width = axes[0];
        out.height = axes[1];
        out.planes = static_cast<long>(planes);
        out.bitpix = bitpix == BYTE_IMG ? 8 : 16;
        long firstPixel[3] = {1, 1, 1};
        int anyNull = 0;
        void* samples = room(static_cast<std::size_t>(count * sampleBytes));
        if (!samples) return false;
        fits_read_pix(fc.f, out.bitpix == 8 ? TBYTE : TUSHORT, firstPixel, static_cast<LONGLONG>(count), nullptr,
                      samples, &anyNull, &status);
        if (status) return false;
        char value[FLEN_VALUE] = "";
        if (fits_read_key(fc.f, TSTRING, "COLORTYP", value, nullptr, &status) == 0) out.colortyp = value;
        status = 0;
        char order[FLEN_VALUE] = "";
        if (fits_read_key(fc.f, TSTRING, graviel::fitscodec::RowOrderKeyword, order, nullptr, &status) == 0)
            out.roworder = order;
        status = 0;
        if (out.bitpix == 16) {
            long depth = 0;
            if (fits_read_key(fc.f, TLONG, "BITDEPTH", &depth, nullptr, &status) == 0) out.bitdepth = depth;
            status = 0;
        }
        return true;
    }
    return false;
}

// What the child writes before the samples.
struct ChildHead {
    std::int32_t done, naxis, bitpix;
    std::int64_t width, height, planes, bitdepth;
    char colortyp[72];
    char roworder[72];
};

bool ChecksPass(const std::vector<std::uint8_t>& file)
{
    return graviel::fitscodec::HeadersArePrintable(file) && TileSizesAreUsable(file);
}
} // namespace

bool ReadImageBytesInProcess(const std::vector<std::uint8_t>& file, Image& out)
{
    if (!ChecksPass(file)) return false;
    auto lock = graviel::fitscodec::LockFitsIfNeeded();
    try {
        return ReadFirstImage(file, out, [&](std::size_t bytes) -> void* {
            out.block.reset(new std::uint8_t[bytes](), std::default_delete<std::uint8_t[]>());
            out.samples = out.block.get();
            return out.samples;
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ReadImageBytes(const std::vector<std::uint8_t>& file, Image& out)
{
    if (!ChecksPass(file)) return false;
    graviel::child::Reply reply;
    const std::uint64_t largest = sizeof(ChildHead) + MaxPixels * 3 * 2;
    const bool ran = graviel::child::Run(
        graviel::fitscodec::FitsChildLimits(file.size(), largest),
        [&](graviel::child::Answer& answer) {
            Image found;
            const bool ok = ReadFirstImage(file, found, [&](std::size_t bytes) -> void* {
                auto* room = static_cast<std::uint8_t*>(answer.Make(sizeof(ChildHead) + bytes));
                return room ? room + sizeof(ChildHead) : nullptr;
            });
            if (!ok || !answer.Room()) return;
            auto* head = static_cast<ChildHead*>(answer.Room());
            head->naxis = found.naxis;
            head->bitpix = found.bitpix;
            head->width = found.width;
            head->height = found.height;
            head->planes = found.planes;
            head->bitdepth = found.bitdepth;
            std::snprintf(head->colortyp, sizeof head->colortyp, "%s", found.colortyp.c_str());
            std::snprintf(head->roworder, sizeof head->roworder, "%s", found.roworder.c_str());
            head->done = 1;
        },
        reply, &graviel::fitscodec::FitsForkGuard());
    if (!ran || reply.size() < sizeof(ChildHead)) return false;
    ChildHead head;
    std::memcpy(&head, reply.data(), sizeof head);
    head.colortyp[sizeof head.colortyp - 1] = 0;
    head.roworder[sizeof head.roworder - 1] = 0;
    if (!head.done || (head.bitpix != 8 && head.bitpix != 16) || head.width <= 0 || head.height <= 0 ||
        head.width > 65535 || head.height > 65535 || (head.planes != 1 && head.planes != 3))
        return false;
    const std::uint64_t count = std::uint64_t(head.width) * std::uint64_t(head.height) * std::uint64_t(head.planes);
    const std::uint64_t bytes = count * (head.bitpix == 8 ? 1 : 2);
    if (bytes != reply.size() - sizeof head) return false;
    // The samples stay in the answer: a copy of a large picture costs about as much as its decoding.
    const std::size_t answerSize = reply.size();
    auto* answer = static_cast<std::uint8_t*>(reply.Release());
    try {
        out.block.reset(answer, [answerSize](std::uint8_t* p) { graviel::child::Unmap(p, answerSize); });
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.samples = answer + sizeof head;
    out.naxis = head.naxis;
    out.bitpix = head.bitpix;
    out.width = static_cast<long>(head.width);
    out.height = static_cast<long>(head.height);
    out.planes = static_cast<long>(head.planes);
    out.bitdepth = static_cast<long>(head.bitdepth);
    out.colortyp = head.colortyp;
    out.roworder = head.roworder;
    return true;
}

bool ReadImage(const std::string& path, Image& out)
{
    std::vector<std::uint8_t> file;
    return ReadWholeFile(path, file) && ReadImageBytes(file, out);
}

std::string MakeTempFitsPath(const std::string& target, int* lockFd)
{
    // Named after the target, so that what a killed save left is found by the next save.
    const auto slash = target.rfind('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = target.substr(0, at) + "." + target.substr(at) + win::kFitsSaveTemp + "XXXXXX";
    const int fd = win::CreateLockedTempFolder(pattern);
    if (fd < 0) return {};
    if (lockFd)
        *lockFd = fd;
    else
        ::close(fd);
    return pattern + "/new.fits";
}

int WriteImage(const std::string& path, const WriteSpec& spec)
{
    int lockFd = -1;
    const std::string temp = MakeTempFitsPath(path, &lockFd);
    if (temp.empty()) return FILE_NOT_CREATED;
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lockFd};
    int status = 0;
    {
        auto lock = graviel::fitscodec::LockFitsIfNeeded();
        fitsfile* f = nullptr;
        // The name is taken literally: '(', '[', '!' and "+n" mean nothing to the disk-file call.
        if (fits_create_diskfile(&f, temp.c_str(), &status) == 0) {
            if (spec.compression != 0) fits_set_compression_type(f, CompressionType(spec.compression), &status);
            const int bitpix = spec.bitpix == 8 ? BYTE_IMG : USHORT_IMG;
            long axes[3] = {spec.axes[0], spec.axes[1], spec.axes[2]};
            fits_create_img(f, bitpix, spec.naxis, axes, &status);
            const LONGLONG count = static_cast<LONGLONG>(axes[0]) * axes[1] * (spec.naxis == 3 ? axes[2] : 1);
            // Words that already hold the stored form are written unscaled; the header keeps BZERO.
            const bool stored = spec.bitpix == 16 && spec.wordsOffset && spec.compression == 0;
            if (stored) fits_set_bscale(f, 1.0, 0.0, &status);
            const int type = spec.bitpix == 8 ? TBYTE : stored ? TSHORT : TUSHORT;
            if (spec.fillRows) {
                // Blocks of about half a megabyte, reused for the whole picture.
                const long width = axes[0], total = static_cast<long>(count / width);
                const long block = std::max(1L, (1L << 19) / (width * (spec.bitpix == 8 ? 1 : 2)));
                std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block * width) * (spec.bitpix == 8 ? 1 : 2));
                for (long r = 0; r < total && !status; r += block) {
                    const long n = std::min(block, total - r);
                    spec.fillRows(r, n, buffer.data());
                    fits_write_img(f, type, 1 + static_cast<LONGLONG>(r) * width, static_cast<LONGLONG>(n) * width,
                                   buffer.data(), &status);
                }
            } else {
                fits_write_img(f, type, 1, count, const_cast<void*>(spec.data), &status);
            }
            for (const Card& c : spec.listCards)
                if (c.type == CardType::Comment || !IsReservedKeyword(c.keyword)) WriteCard(f, c, &status);
            for (const Card& c : spec.ownCards) WriteCard(f, c, &status);
            int closeStatus = 0;
            fits_close_file(f, &closeStatus);
            if (!status) status = closeStatus;
        }
    }
    // Only a complete, synced file replaces the target.
    if (!status) {
        const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) status = WRITE_ERROR;
        if (fd >= 0) ::close(fd);
    }
    if (!status && ::rename(temp.c_str(), path.c_str()) != 0) status = FILE_NOT_CREATED;
    ::unlink(temp.c_str());
    ::rmdir(temp.substr(0, temp.rfind('/')).c_str());
    return status;
}

} // namespace fitsdata
