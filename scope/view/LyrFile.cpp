/*
 * Writes and reads an image together with its measurement layers. WriteLyrFile describes the image
 * as a bitmap, picks the kind from the given info and sends the bytes to an AtomicFileWriter, so
 * the target file changes only at the commit. Reading starts in ReadLyrFile, which judges the
 * first 14 bytes and either reads a plain bitmap itself or passes the path on to the JPEG or bzip2
 * reader, which opens the file again. The readers hand the image to the target before they touch
 * the layers, so damaged layers still leave the image loaded. In astronomy mode layers are neither
 * written nor read.
 */
#include "view/LyrFile.h"

#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "lingrel/Lingrel.h"
#include "measure/Layer.h"
#include "measure/LayerEvents.h"
#include "ui/MessageBox.h"
#include "view/ScopeView.h"
#include "view/ViewFile.h"
#include "win/FileReplace.h"
#include "win/Heap.h"

namespace {
using LyrFileHeader = BmpFileHeader;

std::string Narrow(const std::wstring& path) { return wxString(path).utf8_string(); }

// The bitmap as the file stores it: the head (file header, image header and a colour table
// of the full 2, 16 or 256 entries the pixel offset promises), then the image's own pixel
// bytes, which are written from the image without a copy.
struct LyrBitmap {
    std::vector<std::uint8_t> head;
    // Borrowed from the image given to BuildBitmap, which must stay alive until these bytes are
    // written.
    const std::uint8_t* pixels = nullptr;
    std::size_t pixelBytes = 0;
};

// Each offset is 14 bytes of file header, 40 of image header and 4 for each colour entry: 54 + 2 *
// 4 = 62, 54 + 16 * 4 = 118 and 54 + 256 * 4 = 1078. A 24-bit image has no table, so its pixels
// start at 54.
bool BuildBitmap(ConstPackedDib image, LyrBitmap& out)
{
    if (!image || image->biSize != 40) return false;
    DWORD offset = 0, entries = 0;
    switch (image->biBitCount) {
    case 1:
        offset = 62, entries = 2;
        break;
    case 4:
        offset = 118, entries = 16;
        break;
    case 8:
        offset = 1078, entries = 256;
        break;
    case 24:
        offset = 54;
        break;
    default:
        return false;
    }
    // Run-length compressed rows have no fixed stride, so only biSizeImage tells their length.
    const bool rle = image->biCompression == 1 || image->biCompression == 2;
    const std::uint64_t pixelBytes =
        rle ? image->biSizeImage : DibRowStride(image) * static_cast<std::uint64_t>(image->biHeight);
    // biSizeImage is merely a stated number, so it is held against the real size of the heap
    // block. For these images `image` must therefore point at the start of its own heap block.
    if (rle && DibPixelOffset(image) + pixelBytes > _msize(const_cast<BITMAPINFOHEADER*>(image))) return false;
    const std::uint64_t fileSize = offset + pixelBytes;
    // The file header stores the size in 32 bits, and a larger value would be cut off by the cast
    // below.
    if (fileSize > 0xFFFFFFFFu) return false;
    out.head.assign(offset, 0);
    // 0x4D42 lies in the file as the letters BM. ReadLyrFile knows the plain bitmap by it together
    // with the two zero reserved fields.
    LyrFileHeader h{0x4D42, static_cast<DWORD>(fileSize), 0, 0, offset};
    std::memcpy(out.head.data(), &h, 14);
    BITMAPINFOHEADER info = *image;
    // The stored header has to agree with the full table that the offset leaves room for. An 8-bit
    // image with 16 colours is written with 256 entries, of which the last 240 stay zero from the
    // assign above.
    if (entries) info.biClrUsed = entries;
    std::memcpy(out.head.data() + 14, &info, 40);
    // The smaller count keeps the copy inside the head. For 24-bit images `entries` is 0, so
    // nothing is copied even if the image reports colours.
    const std::size_t have = std::min<std::size_t>(DibColorCount(image), entries) * 4;
    if (have) std::memcpy(out.head.data() + 54, DibColorTable(image), have);
    out.pixels = DibPixels(image);
    out.pixelBytes = static_cast<std::size_t>(pixelBytes);
    return true;
}

// The set states its size first and then fills the block. A failed Serialize gives an empty
// vector, so no half-filled block can reach a file.
std::vector<std::uint8_t> SerializeLayers(CLayerSet& set)
{
    std::vector<std::uint8_t> block(static_cast<std::size_t>(set.GetBlobSize()));
    if (!set.Serialize(block.data())) block.clear();
    return block;
}

// Checks a stored 40-byte header the way every LYR reader does; the text for a failure.
const wchar_t* CheckLyrHeader(const BITMAPINFOHEADER& h, std::uint64_t& body)
{
    if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != 0) return L"Bad BITMAPINFOHEADER";
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)
        return L"BitCount not supported";
    // The body is what follows the 40-byte header, colour table and pixels together. A 24-bit
    // image of 10 by 10 has rows of 30 bytes padded to 32, so the body is 320 and the file states
    // 374.
    body = CheckedDibBodySize(h);
    if (body == 0) return L"Bad BITMAPINFOHEADER";
    return nullptr;
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the layer block at the file position as the layer set's own loader does: a head
// that cannot be read, or a total size the file cannot hold, is damaged data.
bool ReadTrailingLayers(CLayerSet& set, std::FILE* f, bool silentWhenEmpty)
{
    // Counted from the current position, so the caller must have read the image exactly to its
    // end.
    const std::uint64_t left = BytesLeftInFile(f);
    if (left == 0 && silentWhenEmpty) return true;
    std::uint8_t head[36];
    if (left < 36 || std::fread(head, 1, 36, f) != 36) {
        ui::MessageBoxKey(nullptr, "ids_errordata", MB_ICONERROR);
        return false;
    }
    std::uint32_t total;
    std::memcpy(&total, head + 32, 4);
    // The total includes the 36 bytes of the head, so a smaller one would make `total - 36` wrap
    // around below. `left` was also taken before the head was read, so the two compare directly: a
    // total of 100 with 90 bytes left is refused before anything is allocated.
    if (total < 36 || left < total) {
        ui::MessageBoxKey(nullptr, "ids_errordata", MB_ICONERROR);
        return false;
    }
    std::vector<std::uint8_t> block(total);
    // Deserialize gets the block from its first byte, so the head already read goes back in front.
    std::memcpy(block.data(), head, 36);
    if (std::fread(block.data() + 36, 1, total - 36, f) != total - 36) {
        ShowDataErrorMessage();
        return false;
    }
    return set.Deserialize(block.data(), block.size());
}
} // namespace

AtomicFileWriter::AtomicFileWriter(const std::wstring& path) : m_target(Narrow(path))
{
    // Hidden beside the target, under a name no user file has, so that what a killed save
    // left can be told from the user's own files and removed by the next save.
    const std::size_t slash = m_target.find_last_of('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    // For "/a/b.lyr" the name starts with "/a/.b.lyr". It must lie in the target's own folder
    // because rename cannot move a file across file systems.
    m_temp = m_target.substr(0, at) + "." + m_target.substr(at) + win::kLayerSaveTemp + "XXXXXX";
    // A constructor cannot return a failure, so it shows as a null File(), and Write and Commit
    // then return false.
    const int fd = win::CreateLockedTemp(m_temp, 0);
    if (fd < 0) return;
    ::fchmod(fd, 0644);
    m_file = ::fdopen(fd, "wb");
    // On success the stream owns the descriptor and closes it; only after a failed fdopen is it
    // still ours to close.
    if (!m_file) {
        ::close(fd);
        std::remove(m_temp.c_str());
        return;
    }
    m_ok = true;
}

// An open stream here means that Commit was not called. The early returns in WriteLyrFile rely on
// this to drop the temporary file and leave the target untouched.
AtomicFileWriter::~AtomicFileWriter()
{
    if (m_file) {
        std::fclose(m_file);
        std::remove(m_temp.c_str());
    }
}

// A failure sticks: later writes do nothing and Commit discards the file, so callers may ignore
// the single results.
bool AtomicFileWriter::Write(const void* data, std::size_t size)
{
    if (!m_ok || !m_file) return false;
    if (size && std::fwrite(data, 1, size, m_file) != size) m_ok = false;
    return m_ok;
}

bool AtomicFileWriter::Commit()
{
    if (!m_file) return false;
    // The flush must come before the sync, which knows only what has left the stream's own buffer.
    bool ok = m_ok && std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
    // The close stands first in the expression so that it also runs after an earlier failure.
    // Clearing m_file next keeps the destructor from closing the stream again.
    ok = (std::fclose(m_file) == 0) && ok;
    m_file = nullptr;
    if (ok) ok = std::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (!ok) std::remove(m_temp.c_str());
    return ok;
}

bool WriteLyrFile(CImageDocument* document, ConstPackedDib image, const std::wstring& path, const ImageInfo* meta,
                  bool embed)
{
    LyrBitmap bitmap;
    // This runs for the JPEG kind too, where the head is not written, so an unsupported bit depth
    // is refused before a temporary file exists.
    if (!image || image->biSize != 40 || !BuildBitmap(image, bitmap)) return false;
    const int kind = meta ? meta->lyrKind : 0;
    AtomicFileWriter out(path);
    if (!out.File()) return false;
    if (kind == 1) {
        int error = BZ_OK;
        // bzlib writes straight to the stream and passes by AtomicFileWriter::Write, so its errors
        // have to be carried over with Fail before the commit.
        BZFILE* bz = BZ2_bzWriteOpen(&error, out.File(), 9, 0, 0);
        if (!bz || error != BZ_OK) return false;
        auto put = [&](const void* data, std::size_t size) {
            const auto* p = static_cast<const char*>(data);
            while (size > 0 && error == BZ_OK) {
                // BZ2_bzWrite takes an int length, so a block of 2.5 GiB goes out as two steps of
                // 1 GiB and one of 0.5. After an error the loop stops, and later calls of `put`
                // write nothing.
                const int step = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
                BZ2_bzWrite(&error, bz, const_cast<char*>(p), step);
                p += step;
                size -= static_cast<std::size_t>(step);
            }
        };
        put(bitmap.head.data(), bitmap.head.size());
        put(bitmap.pixels, bitmap.pixelBytes);
        if (!AstronomyMode && document && document->LayerBlockSize() != 0) {
            std::vector<std::uint8_t> block = SerializeLayers(document->Layers());
            if (!block.empty()) {
                // This kind puts a 4-byte length before the block, which ReadLyrBzip2 reads first.
                // Without layers the stream simply ends after the pixels.
                const std::uint32_t length = static_cast<std::uint32_t>(block.size());
                put(&length, 4);
                put(block.data(), block.size());
            }
        }
        const bool written = error == BZ_OK;
        int closeError = BZ_OK;
        // Closing writes out what is still buffered, so it can fail after every write succeeded.
        // After a failed write the stream is abandoned instead.
        BZ2_bzWriteClose(&closeError, bz, written ? 0 : 1, nullptr, nullptr);
        if (closeError != BZ_OK) {
            // bzlib returns before it frees its stream while the file carries an error flag:
            // clear the flag and abandon the stream, which then frees it.
            std::clearerr(out.File());
            int abandonError = BZ_OK;
            BZ2_bzWriteClose(&abandonError, bz, 1, nullptr, nullptr);
        }
        if (!written || closeError != BZ_OK) out.Fail();
        return out.Commit();
    }
    if (kind == 2) {
        // The JPEG is made in a folder only we can enter, and removed afterwards.
        char dirTemplate[] = "/tmp/pellimo-lyr-XXXXXX";
        std::filesystem::path dir;
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
            std::string t = std::string(tmp) + "/pellimo-lyr-XXXXXX";
            // mkdtemp writes the final name into its argument, so it needs a writable copy with a
            // closing zero.
            std::vector<char> buf(t.begin(), t.end());
            buf.push_back(0);
            if (::mkdtemp(buf.data())) dir = buf.data();
        }
        if (dir.empty() && ::mkdtemp(dirTemplate)) dir = dirTemplate;
        if (dir.empty()) return false;
        const std::filesystem::path jpeg = dir / "image.jpg";
        ImageInfo options{};
        options.format = GRAVIEL_JPEG;
        iopt_get_default(&options.options, GRAVIEL_JPEG);
        options.options.value = std::clamp(meta ? meta->lyrJpegQuality : 100, 0, 100);
        std::vector<std::uint8_t> bytes;
        bool ok = SaveImageFile(jpeg.wstring(), const_cast<PackedDib>(image), &options) != 0;
        if (ok) {
            FilePtr in(std::fopen(jpeg.c_str(), "rb"));
            ok = static_cast<bool>(in);
            if (ok) {
                const std::uint64_t size = BytesLeftInFile(in.get());
                // An empty JPEG counts as a failure, and the length must fit the 32-bit field of
                // the head below.
                ok = size > 0 && size < 0xFFFFFFFFu;
                if (ok) {
                    bytes.resize(static_cast<std::size_t>(size));
                    ok = std::fread(bytes.data(), 1, bytes.size(), in.get()) == bytes.size();
                }
            }
        }
        std::error_code ec;
        // Removed before `ok` is tested, so the folder also goes after a failure. The error code
        // form reports a failed removal without throwing.
        std::filesystem::remove_all(dir, ec);
        if (!ok) return false;
        // The last field holds the JPEG's byte count here, not a pixel offset. ReadLyrJpeg gives
        // it to the loader, and the layer block starts right behind those bytes.
        LyrFileHeader head{0x6A70, 0x6A706A70u, 0x6A70, 0x6A70, static_cast<DWORD>(bytes.size())};
        out.Write(&head, 14);
        out.Write(bytes.data(), bytes.size());
        if (!AstronomyMode) {
            // Only this kind looks at `embed`. Without embedding, the block written is made from
            // the resolution alone.
            if (embed && document) {
                std::vector<std::uint8_t> block = SerializeLayers(document->Layers());
                out.Write(block.data(), block.size());
            } else {
                auto [block, size] = MakeResolutionLayerBlock(meta ? meta->resolution : 0);
                if (block) out.Write(block, static_cast<std::size_t>(size));
                std::free(block);
            }
        }
        return out.Commit();
    }
    out.Write(bitmap.head.data(), bitmap.head.size());
    out.Write(bitmap.pixels, bitmap.pixelBytes);
    if (!AstronomyMode && document) {
        std::vector<std::uint8_t> block = SerializeLayers(document->Layers());
        // With a document the layers are part of the save, so failing to serialize them gives up
        // the whole file.
        if (block.empty()) out.Fail();
        out.Write(block.data(), block.size());
    }
    return out.Commit();
}

namespace {
class ViewLyrTarget final : public LyrTarget {
public:
    explicit ViewLyrTarget(CScopeView& view) : m_view(view) {}
    void SetLyrKind(int kind) override { m_view.Document().SetLyrKind(kind); }
    void AdoptLyrImage(PackedDib image, const BITMAPINFOHEADER* header) override
    {
        m_view.AdoptLyrImage(image, header);
    }
    CLayerSet& Layers() override { return m_view.Document().Layers(); }

private:
    CScopeView& m_view;
};
} // namespace

bool ReadLyrFile(CScopeView* view, const std::wstring& path, std::wstring& error)
{
    // The view is dereferenced at once, so it must not be null.
    ViewLyrTarget target(*view);
    return ReadLyrFile(target, path, error);
}

bool ReadLyrFile(LyrTarget& target, const std::wstring& path, std::wstring& error)
{
    error.clear();
    FilePtr f(std::fopen(Narrow(path).c_str(), "rb"));
    if (!f) {
        error = L"Error code: " + std::to_wstring(errno);
        return false;
    }
    LyrFileHeader h{};
    if (std::fread(&h, 1, 14, f.get()) != 14) {
        error = L"Failed to read file";
        return false;
    }
    // A bzip2 stream begins with the letters BZ, which read as 0x5A42 and fail the first test.
    // Whatever is neither a bitmap nor a JPEG head is tried as bzip2.
    if (h.type != 0x4D42 || h.reserved1 != 0 || h.reserved2 != 0) {
        f.reset();
        if (IsJpegWrapper(h)) {
            target.SetLyrKind(2);
            return ReadLyrJpeg(target, path);
        }
        target.SetLyrKind(1);
        return ReadLyrBzip2(target, path, error);
    }
    target.SetLyrKind(0);
    BITMAPINFOHEADER info{};
    if (std::fread(&info, 1, 40, f.get()) != 40) {
        error = L"Failed to read file";
        return false;
    }
    std::uint64_t body = 0;
    if (const wchar_t* bad = CheckLyrHeader(info, body)) {
        error = bad;
        return false;
    }
    // The stated size must match the header and fit in the file.
    if (body + 54 != h.size || BytesLeftInFile(f.get()) < body) {
        error = L"Invalid file size";
        return false;
    }
    // One packed block of header, colour table and pixels, without the file header. It belongs to
    // this function until AdoptLyrImage takes it, so a failure before that must free it.
    auto* image = static_cast<PackedDib>(std::malloc(static_cast<std::size_t>(40 + body)));
    if (!image) {
        error = L"Low memory";
        return false;
    }
    std::memcpy(image, &info, 40);
    if (std::fread(reinterpret_cast<std::uint8_t*>(image) + 40, 1, static_cast<std::size_t>(body), f.get()) != body) {
        std::free(image);
        error = L"Failed to read file";
        return false;
    }
    target.AdoptLyrImage(image, nullptr);
    // The result is ignored on purpose of the order above: the image is already in place, and the
    // read counts as done.
    if (!AstronomyMode) ReadTrailingLayers(target.Layers(), f.get(), false);
    return true;
}

bool ReadLyrBzip2(LyrTarget& target, const std::wstring& path, std::wstring& error)
{
    FilePtr f(std::fopen(Narrow(path).c_str(), "rb"));
    if (!f) {
        error = wxString(std::strerror(errno)).ToStdWstring();
        return false;
    }
    Bzip2Source source(f.get());
    if (!source.Ok()) return false;
    std::vector<unsigned char> bytes;
    if (!source.Read(14, bytes)) {
        error = L"Failed to read file";
        return false;
    }
    LyrFileHeader h;
    std::memcpy(&h, bytes.data(), 14);
    if (h.type != 0x4D42 || h.reserved1 != 0 || h.reserved2 != 0) {
        error = L"Bad syntax";
        return false;
    }
    // Read adds to the end of the vector. The file header is dropped here, while the 40 bytes read
    // next stay, so that the body lands behind them and forms the packed image.
    bytes.clear();
    if (!source.Read(40, bytes)) {
        error = L"Failed to read file";
        return false;
    }
    BITMAPINFOHEADER info;
    std::memcpy(&info, bytes.data(), 40);
    std::uint64_t body = 0;
    if (const wchar_t* bad = CheckLyrHeader(info, body)) {
        error = bad;
        return false;
    }
    // Unlike the plain kind there is no test of the bytes left, since the unpacked length is known
    // only once the stream has been read.
    if (body + 54 != h.size) {
        error = L"Invalid file size";
        return false;
    }
    // The block grows as the stream delivers, so a stated size is never reserved up front.
    if (!source.Read(static_cast<std::size_t>(body), bytes)) {
        error = L"Failed to read file";
        return false;
    }
    auto* image = static_cast<PackedDib>(std::malloc(bytes.size()));
    if (!image) {
        error = L"Low memory";
        return false;
    }
    std::memcpy(image, bytes.data(), bytes.size());
    target.AdoptLyrImage(image, &info);
    if (!AstronomyMode) {
        // A stream that ends with the image has no layers; one that ends inside the length or
        // the block it announces lost its measurements, which the user hears as the other
        // kinds tell it.
        std::vector<unsigned char> length;
        if (source.Read(4, length)) {
            std::uint32_t n;
            std::memcpy(&n, length.data(), 4);
            std::vector<unsigned char> block;
            if (n != 0 && source.Read(n, block))
                target.Layers().Deserialize(block.data(), block.size());
            else if (n != 0)
                ShowDataErrorMessage();
        } else if (!length.empty()) {
            ShowDataErrorMessage();
        }
    }
    return true;
}

bool ReadLyrJpeg(LyrTarget& target, const std::wstring& path)
{
    FilePtr f(std::fopen(Narrow(path).c_str(), "rb"));
    if (!f) return false;
    LyrFileHeader h{};
    PackedDib image = nullptr;
    double resolution = 0;
    // offBits limits the loader to the JPEG itself and keeps it out of the layer block.
    if (std::fread(&h, 1, 14, f.get()) == 14) image = LoadPackedDibFromStream(f.get(), h.offBits, 0, &resolution);
    if (!image) return false;
    target.AdoptLyrImage(image, nullptr);
    if (AstronomyMode) return true;
    // The JPEG was consumed exactly; what follows is the layer block, or nothing.
    ReadTrailingLayers(target.Layers(), f.get(), true);
    return true;
}
