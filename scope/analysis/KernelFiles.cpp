/*
 * Keeps lists of owned kernels and reads and writes them as binary files. ReadKernelFile loads the
 * whole file, lets a bounds-checked Reader take it apart record by record and appends each kernel
 * that passes the checks. KernelFileBytes produces the same layout in the same field order, so a
 * change to one side needs the matching change in the other. WriteKernelFile puts those bytes on
 * disk through a temporary file.
 */
#include "analysis/KernelFiles.h"

#include <wx/string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

#include "measure/MeasureText.h"
#include "measure/Units.h"

namespace {
const int BuiltinElements[] = {1, 2, 4, 5, 21, 22, 23, 24, 28};
const int BuiltinConvolution[] = {9,  10, 11, 6,  7,  8,  12, 13, 14, 15, 16, 17, 27,
                                  32, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43, 44};

// A null name compares as an empty one. Sort, InsertSorted and Find share this comparison, so they
// agree on which names are equal.
int CompareNames(const wchar_t* a, const wchar_t* b)
{
    const int n = wxString(a ? a : L"").CmpNoCase(wxString(b ? b : L""));
    return n;
}

// Reads little-endian values from a byte range, never past its end.
struct Reader {
    const unsigned char* p;
    std::size_t left;
    // On failure neither the value nor the position changes.
    bool Int(std::int32_t& v)
    {
        if (left < 4) return false;
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        p += 4;
        left -= 4;
        return true;
    }
    bool Ints(std::vector<std::int32_t>& out, std::int64_t n)
    {
        if (n < 0 || static_cast<std::uint64_t>(n) * 4 > left) return false; // checked before allocating
        out.resize(static_cast<std::size_t>(n));
        for (auto& v : out) Int(v);
        return true;
    }
};

std::wstring FromUtf16(const std::vector<char16_t>& units)
{
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired half is
        // kept as a character of its own, and ToUtf16 writes it back as the same single unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::u16string ToUtf16(const wchar_t* text)
{
    std::u16string out;
    for (; text && *text; ++text) {
        const auto c = static_cast<char32_t>(*text);
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// One record; null (nothing allocated) when it runs past the bytes or makes no sense.
Kernel* ReadRecord(Reader& r, bool utf16)
{
    std::int32_t head[6];
    for (auto& v : head)
        if (!r.Int(v)) return nullptr;
    Kernel k{head[0], head[1], head[2], head[3], head[4], head[5], nullptr, nullptr, nullptr};
    // The count must not be negative before it sizes the arrays below.
    if (k.width < 1 || k.width > 9 || k.height < 1 || k.height > 9 || k.count < 0) return nullptr;
    std::vector<std::int32_t> offsets, weights;
    // Doubled in 64 bits, because a count from a damaged file can be near the 32-bit limit.
    if (!r.Ints(offsets, 2 * static_cast<std::int64_t>(k.count))) return nullptr;
    std::int32_t length = 0;
    if (!r.Int(length) || length < 0) return nullptr;
    std::wstring name;
    if (utf16) {
        if (static_cast<std::uint64_t>(length) * 2 > r.left) return nullptr;
        std::vector<char16_t> units(static_cast<std::size_t>(length));
        for (auto& u : units) {
            u = static_cast<char16_t>(r.p[0] | r.p[1] << 8);
            r.p += 2;
            r.left -= 2;
        }
        name = FromUtf16(units);
    } else {
        if (length > 255 || static_cast<std::uint64_t>(length) > r.left) return nullptr;
        const std::string bytes(reinterpret_cast<const char*>(r.p), static_cast<std::size_t>(length));
        r.p += length;
        r.left -= static_cast<std::size_t>(length);
        // Old files: UTF-8 when it is valid, else the Western single-byte code page.
        const wxString utf8 = wxString::FromUTF8(bytes.data(), bytes.size());
        // FromUTF8 returns an empty string for invalid input, so an empty result from a non-empty
        // name means it was not UTF-8.
        name = !utf8.empty() || bytes.empty() ? utf8.ToStdWstring() : DecodeWindows1252(bytes.data(), bytes.size());
    }
    if (!r.Ints(weights, k.count)) return nullptr;
    // The record only borrows these local buffers; validation and cloning have to happen before
    // the function returns.
    k.offsets = offsets.data();
    k.weights = weights.data();
    k.name = name.c_str();
    if (!KernelValid(&k)) return nullptr;
    return KernelClone(&k);
}

void Put(std::string& out, std::int32_t v)
{
    // Unsigned, so the shifts are well defined for negative values; -1 becomes four FF bytes.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
} // namespace

void KernelList::Clear()
{
    for (Kernel* k : m_items) KernelFree(k);
    m_items.clear();
}

void KernelList::Remove(std::size_t i)
{
    if (i >= m_items.size()) return;
    // Frees the kernel, so pointers to it from At or Items dangle afterwards, and later kernels
    // move down by one index.
    KernelFree(m_items[i]);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
}

void KernelList::Sort()
{
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const Kernel* a, const Kernel* b) { return CompareNames(a->name, b->name) < 0; });
}

std::size_t KernelList::InsertSorted(Kernel* kernel)
{
    // The list must already be in name order. Equal names go behind the existing ones: "edge" put
    // into "Blur", "Sharpen" lands at index 1.
    auto at = std::upper_bound(m_items.begin(), m_items.end(), kernel,
                               [](const Kernel* a, const Kernel* b) { return CompareNames(a->name, b->name) < 0; });
    const auto index = static_cast<std::size_t>(at - m_items.begin());
    m_items.insert(at, kernel);
    return index;
}

int KernelList::Find(const std::wstring& name) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (CompareNames(m_items[i]->name, name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

void AppendBuiltinElements(KernelList& list)
{
    for (int index : BuiltinElements)
        if (Kernel* k = KernelClone(BuiltinKernel(index))) list.Append(k);
}

void AppendBuiltinConvolution(KernelList& list)
{
    for (int index : BuiltinConvolution)
        if (Kernel* k = KernelClone(BuiltinKernel(index))) list.Append(k);
}

KernelFileRead ReadKernelFile(const std::filesystem::path& path, KernelList& list)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return KernelFileRead::Missing;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader r{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    std::int32_t first = 0, n = 0;
    if (!r.Int(first)) return KernelFileRead::Damaged;
    // A count is never negative, so -1 cannot be mistaken for the first number of an old file.
    const bool utf16 = first == -1;
    if (utf16) {
        if (!r.Int(n)) return KernelFileRead::Damaged;
    } else {
        n = first;
    }
    if (n < 0) return KernelFileRead::Damaged;
    // Nothing is reserved from n, so an absurd count just fails at the first record the bytes do
    // not cover. Bytes after the last record are ignored.
    for (std::int32_t i = 0; i < n; ++i) {
        Kernel* k = ReadRecord(r, utf16);
        if (!k) return KernelFileRead::Damaged;
        list.Append(k);
    }
    return KernelFileRead::Ok;
}

std::string KernelFileBytes(const KernelList& list)
{
    std::string out;
    Put(out, -1);
    Put(out, static_cast<std::int32_t>(list.Size()));
    for (const Kernel* k : list.Items()) {
        for (std::int32_t v : {k->width, k->height, k->anchorX, k->anchorY, k->count, k->bias}) Put(out, v);
        for (int i = 0; i < 2 * k->count; ++i) Put(out, k->offsets[i]);
        const std::u16string name = ToUtf16(k->name);
        // The length counts UTF-16 units, not characters: a character above FFFF counts as two, as
        // ReadRecord expects.
        Put(out, static_cast<std::int32_t>(name.size()));
        for (char16_t u : name) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        }
        for (int i = 0; i < k->count; ++i) Put(out, k->weights[i]);
    }
    return out;
}

bool WriteKernelFile(const std::filesystem::path& path, const KernelList& list)
{
    const std::string bytes = KernelFileBytes(list);
    // In the same folder as the target, since rename cannot replace a file across file systems.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked; the loop goes on from `done` and repeats a call
        // that a signal interrupted.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (ok && ::fsync(fd) != 0) ok = false;
    // close and unlink can overwrite errno, so the first failure's code is kept and restored at
    // the end.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

std::filesystem::path KernelFilePath(const wchar_t* name)
{
    std::filesystem::path folder;
    if (!GetAppDataFilePath(folder, nullptr)) folder = std::filesystem::current_path();
    std::error_code ec;
    // A failure here is not reported; it shows up when the file is opened or written.
    std::filesystem::create_directories(folder, ec);
    return folder / name;
}
