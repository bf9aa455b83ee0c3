// Entry points: reading a file or buffer, choosing the decoder by content, turning the
// decoded picture into a PackedDib, and writing files atomically.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <exiv2/error.hpp>

#include "graviel/FitsCodec.h"
#include "graviel/Graviel.h"
#include "graviel/GravielInternal.h"
#include "lingrel/Lingrel.h"
#include "win/FileReplace.h"
#include "win/Utf8.h"

namespace graviel {

// The key is copied into the Failure's own string, so a caller may pass a pointer that dies with
// the call. Guarded catches the exception at the entry points and turns key and detail into the
// error text.
void Fail(const char* key, std::string detail) { throw Failure{key, std::move(detail)}; }

void CheckPixelCount(std::int64_t width, std::int64_t height)
{
    // The parameters are 64-bit and signed, so a header's unsigned 32-bit size arrives
    // undistorted, and a zero or negative side is refused before the unsigned casts below.
    if (width <= 0 || height <= 0) Fail("ids_graviel_damaged");
    // Each side is capped before the product is formed, so the multiplication cannot overflow.
    // 16384 x 16384 is exactly 2^28 and passes; 16385 x 16384 is refused.
    if (width > 65535 || height > 65535 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > GRAVIEL_MAX_PIXELS)
        Fail("ids_graviel_toolarge");
}

void CheckExpansion(std::uint64_t picture, std::uint64_t data, std::uint64_t ratio)
{
    // Dividing the picture instead of multiplying the data keeps huge header values from
    // overflowing, and the max avoids a division by zero. The + 1 is slack for rounding: with 100
    // bytes at ratio 32768 the quotient may reach 101, so a picture of 102 x 32768 = 3342336 bytes
    // is the first one refused.
    if (picture / std::max<std::uint64_t>(ratio, 1) > data + 1) Fail("ids_graviel_damaged");
}

void CheckAllocation(std::uint64_t allocated, std::uint64_t data, std::uint64_t ratio)
{
    // The data may be sound: the picture is only far dearer than any file of that size needs.
    if (allocated > kFreeAllocation && allocated / std::max<std::uint64_t>(ratio, 1) > data + 1)
        Fail("ids_graviel_toocostly");
}

void CheckMostExpansion(std::uint64_t allocated, std::uint64_t data)
{
    // Just above the free 64 MiB the quotient is 67108864 / 32768 = 2048, so at least 2047 bytes
    // of data are needed from there on. Unlike CheckAllocation, this reports the file as damaged,
    // not as too costly.
    if (allocated > kFreeAllocation) CheckExpansion(allocated, data, kMostExpansion);
}

void DecodeFits(const Bytes& data, const OpenRequest&, Decoded& out)
{
    // The codec reports failure through a non-null key in its result; Fail turns that into the
    // exception the other decoders use. The request is unnamed because none of its options affect
    // this format.
    const fitscodec::Result r = fitscodec::Decode(data, GRAVIEL_MAX_PIXELS, out.mat);
    if (r.key) Fail(r.key, r.detail);
    out.ppm = 0;
}

Bytes EncodeFits(const Picture& pic)
{
    Bytes out;
    const fitscodec::Result r = fitscodec::Encode(pic.mat, out);
    if (r.key) Fail(r.key, r.detail);
    return out;
}

namespace {

void CopyText(wchar_t* dst, std::size_t cap, const std::wstring& text)
{
    // cap must be at least 1, or cap - 1 would wrap around. Longer text is cut so that the
    // terminator always fits: the 256-element errorText holds at most 255 characters.
    std::size_t n = std::min(cap - 1, text.size());
    std::copy_n(text.data(), n, dst);
    dst[n] = 0;
}

std::wstring ComposeText(std::string_view key, std::string_view detail)
{
    // An empty lookup result falls back to the key itself, so a failure still shows some text. The
    // detail is read as UTF-8 and put in brackets after it.
    std::wstring text = lingrel_string(key);
    if (text.empty()) text = win::FromUtf8(key);
    if (!detail.empty()) text += L" (" + win::FromUtf8(detail) + L")";
    return text;
}

} // namespace

void SetErrorText(ImageInfo* info, std::string_view key, std::string_view detail)
{
    if (info) CopyText(info->errorText, std::size(info->errorText), ComposeText(key, detail));
}

void AddNote(ImageInfo* info, std::string_view key)
{
    if (!info) return;
    // The old text is copied out first and stays at the front, so when the joined text is too long
    // it is the new note that gets cut.
    std::wstring text = info->errorText;
    if (!text.empty()) text += L" ";
    text += ComposeText(key, {});
    CopyText(info->errorText, std::size(info->errorText), text);
}

int DetectFormat(const std::uint8_t* d, std::size_t n, int hint)
{
    // The length is compared before any byte is read, so a short or empty buffer, even one with a
    // null pointer, simply matches nothing.
    auto starts = [&](std::initializer_list<int> magic) {
        if (n < magic.size()) return false;
        std::size_t i = 0;
        for (int b : magic)
            if (d[i++] != b) return false;
        return true;
    };
    if (starts({0xFF, 0xD8, 0xFF})) return GRAVIEL_JPEG;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return GRAVIEL_PNG;
    if (starts({'B', 'M'})) return GRAVIEL_BMP;
    // The two signatures are little-endian and big-endian TIFF, and DNG shares them. This is the
    // one place where the hint changes the answer; a hint that contradicts the other signatures is
    // ignored.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        return hint == GRAVIEL_DNG ? GRAVIEL_DNG : GRAVIEL_TIFF; // the decoder decides by the DNG tag
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return GRAVIEL_WEBP;
    if (starts({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}) || starts({0xFF, 0x4F, 0xFF, 0x51}))
        return GRAVIEL_JP2;
    if (n >= 9 && std::memcmp(d, "SIMPLE  =", 9) == 0) return GRAVIEL_FITS;
    // The digit must be followed by white space, which keeps ordinary text that starts with P and
    // a digit from being taken for a picture.
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && std::isspace(d[2])) return GRAVIEL_PNM;
    return 0;
}

void SetGreyTable(PackedDib dib)
{
    // Writes 256 entries unconditionally, so the block must have been allocated with a full
    // 256-colour table.
    RGBQUAD* table = DibColorTable(dib);
    for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

namespace {

// Gives the total bits per pixel for three deep channels, rounding each channel up to an even
// number of at least 10. 12 significant bits give 36, 11 also give 36, 8 give 30, and 0 (unknown)
// or 16 and more give 48.
int DeepBitCount(int sigBits)
{
    if (sigBits <= 0 || sigBits >= 16) return 48;
    int even = std::max(10, sigBits + (sigBits & 1));
    return 3 * even;
}

PackedDib DibFromDecoded(Decoded& d)
{
    // A negative, zero, oversized or NaN resolution fails the comparisons and becomes 0, which
    // stands for none stated, so lround's result fits a LONG.
    const LONG ppm = d.ppm > 0 && d.ppm < 2147483647.0 ? static_cast<LONG>(std::lround(d.ppm)) : 0;
    if (d.dib) {
        d.dib->biXPelsPerMeter = d.dib->biYPelsPerMeter = ppm;
        // The decoder already built the image, so there is nothing to convert; release hands
        // ownership to the caller, who must free the block.
        return d.dib.release();
    }
    const cv::Mat& m = d.mat;
    const int w = m.cols, h = m.rows;
    CheckPixelCount(w, h);
    int bits = 0;
    unsigned colors = 0;
    if (m.type() == CV_8UC1) {
        bits = 8;
        colors = 256;
    } else if (m.type() == CV_8UC3) {
        bits = 24;
    } else if (m.type() == CV_16UC1 || m.type() == CV_16UC3) {
        // The bit count only states how many bits matter. The row loop below still writes three
        // 16-bit samples, 6 bytes, for each pixel.
        bits = DeepBitCount(d.sigBits);
    } else {
        Fail("ids_graviel_unsupported");
    }
    PackedDib dib = DibAllocate(w, h, bits, colors);
    if (!dib) throw std::bad_alloc();
    dib->biSizeImage = static_cast<DWORD>(DibRowStride(dib) * static_cast<std::size_t>(h));
    dib->biXPelsPerMeter = dib->biYPelsPerMeter = ppm;
    if (colors) SetGreyTable(dib);
    for (int y = 0; y < h; ++y) {
        // The matrix is top-down, while the block may store its rows in another order, so each
        // picture row is mapped to its stored row first.
        BYTE* dst = DibStoredRow(dib, DibPictureRow(dib, y));
        if (m.type() == CV_16UC1) {
            const auto* src = m.ptr<std::uint16_t>(y);
            auto* out = reinterpret_cast<std::uint16_t*>(dst);
            // There is no single-channel deep layout here: a 16-bit grey sample is repeated into
            // all three channels.
            for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = src[x];
        } else {
            std::memcpy(dst, m.ptr(y), static_cast<std::size_t>(w) * m.elemSize());
        }
    }
    return dib;
}

// Paths: wchar_t code points must be valid Unicode scalar values to become UTF-8.
bool PathToUtf8(const wchar_t* path, std::string& out)
{
    if (!path || !*path) return false;
    for (const wchar_t* p = path; *p; ++p) {
        // The cast to unsigned makes a negative wchar_t a huge value, so the upper limit refuses
        // it as well.
        auto c = static_cast<std::uint32_t>(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    out = win::ToUtf8(path);
    return true;
}

// A file opened for reading, closed when the open is done.
struct OpenedFile {
    int fd = -1;
    std::uint64_t size = 0;
    OpenedFile() = default;
    // Copying is forbidden because two objects holding the same descriptor would both close it.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool OpenRegularFile(const std::string& path, OpenedFile& file, int& err)
{
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    // The check looks at the open descriptor, not the path, so the file tested is the file read
    // even if the path is replaced meanwhile. On failure the descriptor stays in file, whose
    // destructor closes it.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        return false;
    }
    file.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Up to `size` bytes from the start of the file; all of them or a failure.
bool ReadFrom(const OpenedFile& file, std::uint8_t* out, std::size_t size, int& err)
{
    std::size_t done = 0;
    while (done < size) {
        // pread takes an explicit offset and leaves the descriptor's position alone, so
        // Graviel_Open can probe the first bytes and then read the whole file again from the
        // start. Partial reads continue at done.
        ssize_t r = ::pread(file.fd, out + done, size - done, static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // A read of 0 bytes means the file ended before the stated size, for instance because
            // it was shortened after fstat; errno says nothing then, so EIO is reported.
            err = r < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, Bytes& out, int& err)
{
    OpenedFile file;
    if (!OpenRegularFile(path, file, err)) return false;
    out.resize(static_cast<std::size_t>(file.size));
    return ReadFrom(file, out.data(), out.size(), err);
}

mode_t ProcessUmask()
{
    // umask() can only report the mask by setting it, which would briefly change the permissions
    // of files other threads create, so the value is read from /proc instead. It is read once,
    // thread-safely, and a later change of the mask is not seen; 022 serves when the line cannot
    // be read.
    static mode_t mask = [] {
        mode_t m = 022;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Umask:", 6) == 0) {
                    m = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                    break;
                }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

// Makes a temporary file beside the target (its name ending in suffix), lets fill write
// it, and renames it over the target. fill answers 0 or an errno value; on any failure the
// temporary file is removed and the target is untouched. The data reach the disk before the
// rename and the folder's new entry after it, so a power cut right after a save leaves
// either the old file or the new one, never an empty one.
void WriteAtomically(const std::string& path, const char* suffix,
                     const std::function<int(int, const std::string&)>& fill)
{
    // "pics/a.png" splits into "pics" and "a.png", "/a.png" into "/" and "a.png", and a bare
    // "a.png" gets the folder ".". The temporary file must be in the target's folder because
    // rename does not work across file systems.
    std::string dir = ".", name = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    std::string tmp = (dir == "/" ? "" : dir) + "/." + name + win::kImageSaveTemp + "XXXXXX" + suffix;
    int fd = win::CreateLockedTemp(tmp, static_cast<int>(std::strlen(suffix)));
    if (fd < 0) Fail("ids_graviel_writefailed", std::strerror(errno));
    struct stat st {};
    // Replacing a file keeps its permission bits; a new file gets what an ordinary create would
    // give, for example 0644 under a mask of 022. The mode has to be set explicitly because the
    // temporary file becomes the target.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~ProcessUmask());
    ::fchmod(fd, mode);
    int err = 0;
    try {
        err = fill(fd, tmp);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    // Each step runs only if nothing failed before, and err keeps the first failure. The close is
    // the exception: it always runs, so the descriptor is not leaked, and its own error counts
    // because some file systems report a failed write only there.
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        Fail("ids_graviel_writefailed", std::strerror(err));
    }
    // The file is in place; a folder that cannot be flushed (some file systems refuse) does
    // not make the save a failure.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void WriteAtomically(const std::string& path, const Bytes& data)
{
    WriteAtomically(path, "", [&](int fd, const std::string&) {
        std::size_t done = 0;
        while (done < data.size()) {
            // write may take only part of the buffer, so the loop goes on from done. An
            // interrupted call is repeated, and a call that writes nothing counts as EIO instead
            // of looping forever.
            ssize_t w = ::write(fd, data.data() + done, data.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += static_cast<std::size_t>(w);
        }
        return 0;
    });
}

void ResetOpenResults(ImageInfo* info)
{
    // layerData is cleared, not freed: a block left from an earlier open belongs to the caller,
    // who must free it before reusing the record. The request fields are not touched.
    if (!info) return;
    info->resolution = 0;
    info->pageCount = 0;
    info->layerData = nullptr;
    info->layerSize = 0;
    info->errorText[0] = 0;
}

// Runs an open or a save; library exceptions become the error text (openKey for an open,
// the encoder's key for a save).
template <class F> auto Guarded(ImageInfo* info, const char* libraryKey, F&& body) -> decltype(body())
{
    // The order of the handlers matters: the specific library exceptions derive from
    // std::exception and would be swallowed by its handler if that came first. Failure carries its
    // own key, while the library exceptions share libraryKey and differ only in the detail.
    try {
        return body();
    } catch (const Failure& f) {
        SetErrorText(info, f.key, f.detail);
    } catch (const std::bad_alloc&) {
        SetErrorText(info, "ids_graviel_nomemory");
    } catch (const cv::Exception& e) {
        SetErrorText(info, libraryKey, e.err);
    } catch (const Exiv2::AnyError& e) {
        SetErrorText(info, libraryKey, e.what());
    } catch (const std::exception& e) {
        SetErrorText(info, libraryKey, e.what());
    }
    // The empty value is the failure answer of either caller: a null image for an open, 0 for a
    // save.
    return {};
}

// data is the whole file, or with `file` only its first bytes, which name a TIFF: the TIFF
// decoder then reads the file piece by piece as it goes.
PackedDib OpenBytes(const Bytes& data, ImageInfo* info, const OpenedFile* file = nullptr)
{
    // Without an info record the defaults apply: first page, full size, no layers and no metadata.
    // The record's format is read here as a hint, before the result overwrites it.
    OpenRequest req;
    if (info) {
        req.reduced = info->reduced != 0;
        req.wantLayers = info->wantLayers != 0;
        req.wantMetadata = info->wantMetadata != 0;
        req.page = info->page;
        req.hint = info->format;
        req.info = info;
    }
    ResetOpenResults(info);
    return Guarded(info, "ids_graviel_damaged", [&]() -> PackedDib {
        const int format = DetectFormat(data.data(), data.size(), req.hint);
        if (!format) Fail(data.empty() ? "ids_graviel_empty" : "ids_graviel_unknownformat");
        Decoded d;
        d.format = format;
        if (req.page < 0) Fail("ids_graviel_nopage");
        if (format == GRAVIEL_TIFF || format == GRAVIEL_DNG) {
            // In this case data holds just the signature bytes, so decoding from it would fail;
            // the descriptor and size are passed on and must stay open until the decoder returns.
            if (file)
                DecodeTiffFile(file->fd, file->size, req, d);
            else
                DecodeTiff(data, req, d);
        } else {
            // Formats other than TIFF and DNG have a single page, so a higher page number is
            // refused before any decoding work.
            if (req.page > 0) Fail("ids_graviel_nopage");
            if (format == GRAVIEL_FITS)
                DecodeFits(data, req, d);
            else
                DecodeWithOpenCv(data, format, req, d);
            // A bare JPEG 2000 codestream has no container to carry metadata: it has none,
            // rather than damaged metadata.
            const bool bareCodestream = format == GRAVIEL_JP2 && data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F;
            if (req.wantMetadata && info && Graviel_SupportExif(format) && !bareCodestream) {
                bool ok = false;
                // Metadata is an extra: whatever goes wrong here is caught on the spot and becomes
                // a note, so the outer handler does not throw away a picture that decoded well.
                try {
                    ok = ReadContainerMetadata(data, *info);
                } catch (...) {
                    ok = false;
                }
                if (!ok) AddNote(info, "ids_graviel_metadamaged");
            }
        }
        PackedDib dib = DibFromDecoded(d);
        if (info) {
            info->format = d.format;
            info->resolution = dib->biXPelsPerMeter;
            info->pageCount = d.pageCount;
            // Notes go into errorText although the open succeeds, so callers must judge success by
            // the returned pointer and not by an empty text.
            if (d.layerProblem) AddNote(info, d.layerProblem);
            if (req.wantLayers && d.hasLayer && !d.layer.empty()) {
                // The block is allocated with malloc because Graviel_Free releases it with free.
                // If there is no memory for it, the picture is still returned, with a note and a
                // null layerData.
                auto* block = static_cast<std::uint8_t*>(std::malloc(d.layer.size()));
                if (block) {
                    std::memcpy(block, d.layer.data(), d.layer.size());
                    info->layerData = block;
                    info->layerSize = static_cast<std::uint32_t>(d.layer.size());
                } else {
                    AddNote(info, "ids_graviel_nomemory");
                }
            }
        }
        return dib;
    });
}

} // namespace
} // namespace graviel

using namespace graviel;

PackedDib Graviel_Open(const wchar_t* path, ImageInfo* info)
{
    std::string utf8;
    if (!PathToUtf8(path, utf8)) {
        ResetOpenResults(info);
        SetErrorText(info, "ids_graviel_badpath");
        return nullptr;
    }
    OpenedFile file;
    Bytes data;
    int err = 0;
    bool read = OpenRegularFile(utf8, file, err);
    // Files under 8 bytes skip the probe and are read whole below, so an empty file still reaches
    // OpenBytes and gets its own error text.
    if (read && file.size >= 8) {
        // A TIFF (the pictures that are largest on disk, often uncompressed) is not held
        // whole in memory: its strips go from the file through the decoder into the image.
        data.resize(8);
        read = ReadFrom(file, data.data(), data.size(), err);
        // With hint 0 both TIFF and DNG signatures answer GRAVIEL_TIFF, so this one test covers
        // the two; OpenBytes repeats the detection with the caller's real hint.
        if (read && DetectFormat(data.data(), data.size(), 0) == GRAVIEL_TIFF) return OpenBytes(data, info, &file);
    }
    if (read) {
        data.resize(static_cast<std::size_t>(file.size));
        read = ReadFrom(file, data.data(), data.size(), err);
    }
    if (!read) {
        ResetOpenResults(info);
        SetErrorText(info, "ids_graviel_cantopen", std::strerror(err));
        return nullptr;
    }
    return OpenBytes(data, info);
}

PackedDib Graviel_OpenMemory(const void* bytes, std::size_t size, ImageInfo* info)
{
    // A null pointer with size 0 passes on as an empty buffer, which OpenBytes reports with the
    // same key.
    if (!bytes && size) {
        ResetOpenResults(info);
        SetErrorText(info, "ids_graviel_empty");
        return nullptr;
    }
    Bytes data;
    // The copy is made before OpenBytes sets up its exception handling, so running out of memory
    // has to be caught here.
    try {
        data.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    } catch (const std::bad_alloc&) {
        ResetOpenResults(info);
        SetErrorText(info, "ids_graviel_nomemory");
        return nullptr;
    }
    return OpenBytes(data, info);
}

void Graviel_Free(void* block) { std::free(block); }

int Graviel_Save(const wchar_t* path, ConstPackedDib image, ImageInfo* info)
{
    if (info) info->errorText[0] = 0;
    std::string utf8;
    if (!PathToUtf8(path, utf8)) {
        SetErrorText(info, "ids_graviel_badpath");
        return 0;
    }
    return Guarded(info, "ids_graviel_encodefailed", [&]() -> int {
        std::string_view why;
        // Classification comes first because the later size check and the resolution fields rely
        // on a header that has been found valid.
        const ImageKind kind = ClassifyImage(image, &why);
        // A string_view need not end in a null character, hence the temporary string; it lives
        // until Fail has copied the key.
        if (kind == ImageKind::Invalid) Fail(std::string(why).c_str());
        const int format = Graviel_GetExtFmt(path);
        if (!format) Fail("ids_graviel_unknownext");
        if (!FormatTakes(format, kind)) Fail("ids_graviel_cannotsave");
        if (!FormatTakesSize(format, image)) Fail("ids_graviel_sizeformat");
        SaveRequest req;
        req.format = format;
        // The option fields mean different things for each format, so the caller's options are
        // used only when they were made for this one. A JPEG quality of 90, say, must not be taken
        // as a PNG compression level.
        if (info && info->format == format)
            req.options = info->options;
        else
            iopt_get_default(&req.options, format);
        req.ppmX = image->biXPelsPerMeter > 0 ? image->biXPelsPerMeter : 0;
        req.ppmY = image->biYPelsPerMeter > 0 ? image->biYPelsPerMeter : 0;
        const GravielFmtInfo* fi = Graviel_GetFmtInfo(format);
        // The request only borrows the layer pointer, so the caller's block must stay alive until
        // the save returns. A JPEG takes at most 65000 bytes of it.
        if (info && info->layerData && info->layerSize && (fi->flags & GRAVIEL_FMT_LAYERS) &&
            (format != GRAVIEL_JPEG || info->layerSize <= GRAVIEL_JPEG_LAYER_MAX) &&
            info->layerSize <= 0x7FFFFFFFu) { // a PNG chunk holds at most 2^31 - 1 bytes
            req.layer = info->layerData;
            req.layerSize = info->layerSize;
        }
        if (info && Graviel_SupportExif(format) && HasMetadata(info)) req.meta = info;

        Bytes file;
        switch (format) {
        case GRAVIEL_BMP:
            file = EncodeBmp(image);
            break;
        case GRAVIEL_DNG:
            file = EncodeDng(image, req);
            break;
        case GRAVIEL_TIFF: {
            Bytes existing;
            if (req.options.opt[0]) {
                int err = 0;
                // When appending, a missing file just means this is the first page, and existing
                // stays empty. Any other read error stops the save, because going on without the
                // old pages would replace them with the new one alone.
                if (!ReadWholeFile(utf8, existing, err) && err != ENOENT)
                    Fail("ids_graviel_cantopen", std::strerror(err));
            }
            file = EncodeTiff(PictureFromDib(image), req, existing);
            break;
        }
        case GRAVIEL_FITS:
            file = EncodeFits(PictureFromDib(image));
            break;
        default: {
            Picture pic = PictureFromDib(image);
            // These are the things the bare encoder call would not store: metadata, the layer
            // block, a deep PNG's significant bits, and the resolution of a PNG or JPEG, which
            // counts only when both axes are given.
            const bool extras = req.meta || req.layer || (format == GRAVIEL_PNG && pic.sigBits) ||
                                ((format == GRAVIEL_PNG || format == GRAVIEL_JPEG) && req.ppmX > 0 && req.ppmY > 0);
            if (!extras) {
                // Nothing to add: the encoder writes the file itself, without a buffer.
                WriteAtomically(utf8, OpenCvExtension(format), [&](int, const std::string& tmp) {
                    // The encoder reports only success or failure, so errno is cleared first;
                    // otherwise a stale value from an earlier call could be shown as the reason.
                    // EIO stands in when none was set.
                    errno = 0;
                    return WriteWithOpenCv(tmp, pic, req) ? 0 : (errno ? errno : EIO);
                });
                return 1;
            }
            file = EncodeWithOpenCv(pic, req);
            // The extras are added to the finished file in memory, so the target is replaced only
            // once the complete bytes exist.
            if (req.meta) WriteContainerMetadata(file, *req.meta);
            if (format == GRAVIEL_PNG)
                PngInsertExtras(file, req, pic.sigBits);
            else if (format == GRAVIEL_JPEG)
                JpegInsertExtras(file, req);
            break;
        }
        }
        WriteAtomically(utf8, file);
        return 1;
    });
}
