#include "dialogs/FitsData.h"

#include <fcntl.h>
#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graviel/FitsCodec.h"

namespace fitsdata {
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
            out.resize(static_cast<std::size_t>(st.st_size));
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
    static const char* const fixed[] = {"SIMPLE", "BITPIX",   "NAXIS",   "EXTEND",   "BZERO",
                                        "BSCALE", "BLANK",    "PCOUNT",  "GCOUNT",   "XTENSION",
                                        "END",    "CHECKSUM", "DATASUM", "COLORTYP", "BITDEPTH"};
    for (const char* f : fixed)
        if (k == f) return true;
    if (k.rfind("NAXIS", 0) == 0) {
        bool digits = k.size() > 5;
        for (std::size_t i = 5; i < k.size(); ++i) digits = digits && k[i] >= '0' && k[i] <= '9';
        if (digits) return true;
    }
    return !k.empty() && k[0] == 'Z';
}

bool ReadImageBytes(const std::vector<std::uint8_t>& file, Image& out)
{
    auto lock = graviel::fitscodec::LockFitsIfNeeded();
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
        out.naxis = naxis;
        out.width = axes[0];
        out.height = axes[1];
        out.planes = static_cast<long>(planes);
        out.bitpix = bitpix == BYTE_IMG ? 8 : 16;
        long firstPixel[3] = {1, 1, 1};
        int anyNull = 0;
        try {
            if (out.bitpix == 8) {
                out.bytes8.assign(static_cast<std::size_t>(count), 0);
                fits_read_pix(fc.f, TBYTE, firstPixel, static_cast<LONGLONG>(count), nullptr, out.bytes8.data(),
                              &anyNull, &status);
            } else {
                out.words16.assign(static_cast<std::size_t>(count), 0);
                fits_read_pix(fc.f, TUSHORT, firstPixel, static_cast<LONGLONG>(count), nullptr, out.words16.data(),
                              &anyNull, &status);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (status) return false;
        char value[FLEN_VALUE] = "";
        if (fits_read_key(fc.f, TSTRING, "COLORTYP", value, nullptr, &status) == 0) out.colortyp = value;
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

bool ReadImage(const std::string& path, Image& out)
{
    std::vector<std::uint8_t> file;
    return ReadWholeFile(path, file) && ReadImageBytes(file, out);
}

std::string MakeTempFitsPath(const std::string& target)
{
    const auto slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    if (folder.empty()) folder = "/";
    std::string pattern = folder + "/.fits-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern + "/new.fits";
}

int WriteImage(const std::string& path, const WriteSpec& spec)
{
    const std::string temp = MakeTempFitsPath(path);
    if (temp.empty()) return FILE_NOT_CREATED;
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
