/*
 * Stores named sets of grid lines as a binary file and reads them back. The layout is a 16-byte
 * GUID naming the version, a preset count, the presets, then an MD5 digest of everything between
 * GUID and digest. One parser serves both versions, which differ only in GUID and bytes per line,
 * and it hands its result over only after the digest matches. Reading tries version 2 first and
 * turns to version 1 only when the content is not valid version 2. Writing produces version 2.
 */
#include "view/GridFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "measure/Md5.h"
#include "view/LyrFile.h"

std::vector<GridPreset> GridPresets;

namespace {
// {291994E9-6310-4565-9990-2361484C99CA} and {1E5B05C6-9276-4905-BE75-ADC1F4E84913} in
// their binary form (Data1..Data3 little-endian, Data4 as bytes).
constexpr std::uint8_t GuidV2[16] = {0xE9, 0x94, 0x19, 0x29, 0x10, 0x63, 0x65, 0x45,
                                     0x99, 0x90, 0x23, 0x61, 0x48, 0x4C, 0x99, 0xCA};
constexpr std::uint8_t GuidV1[16] = {0xC6, 0x05, 0x5B, 0x1E, 0x76, 0x92, 0x05, 0x49,
                                     0xBE, 0x75, 0xAD, 0xC1, 0xF4, 0xE8, 0x49, 0x13};

// Lets the unique_ptr in LoadFile close the file on each way out, a failed insert included.
struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};

// Reads the file whole: every count is then checked against the bytes really there.
int LoadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return -2;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // A zero from fread means end of file or an error; only ferror tells them apart, so a
    // half-read file is not taken for a short one.
    return std::ferror(f.get()) ? -2 : 0;
}

// lineBytes is the stored size of one line, 16 or 8. On any failure out keeps what it held, since
// the presets are built in a local vector.
int ReadVersion(const std::filesystem::path& path, const std::uint8_t (&guid)[16], std::size_t lineBytes,
                std::vector<GridPreset>& out)
{
    std::vector<std::uint8_t> bytes;
    if (const int rc = LoadFile(path, bytes)) return rc;
    // 36 bytes is the smallest file: GUID, a zero count and the digest. The subtraction that sets
    // end relies on this test.
    if (bytes.size() < 16 + 4 + 16 || std::memcmp(bytes.data(), guid, 16) != 0) return -3;
    const std::size_t end = bytes.size() - 16; // the digest
    std::size_t at = 16;
    MD5Context md5;
    MD5Init(&md5);
    auto u32 = [&](std::uint32_t& v) {
        // at never passes end, so end - at cannot wrap, whereas at + 4 > end could overflow for
        // large sizes in the same test written for take.
        if (end - at < 4) return false;
        std::memcpy(&v, &bytes[at], 4);
        MD5Update(&md5, &bytes[at], 4);
        at += 4;
        return true;
    };
    auto take = [&](void* to, std::uint64_t n) {
        if (end - at < n) return false;
        // An empty name takes no bytes, and its data is neither copied nor hashed.
        if (n) {
            std::memcpy(to, &bytes[at], static_cast<std::size_t>(n));
            MD5Update(&md5, &bytes[at], static_cast<std::uint32_t>(n));
        }
        at += static_cast<std::size_t>(n);
        return true;
    };
    std::uint32_t count = 0;
    if (!u32(count)) return -3;
    // Each preset needs at least its two counts: a count the file cannot hold is refused
    // before anything is reserved.
    if (static_cast<std::uint64_t>(count) * 8 > end - at) return -3;
    std::vector<GridPreset> fresh(count);
    for (GridPreset& p : fresh) {
        std::uint32_t length = 0, lines = 0;
        // length counts UTF-16 units of two bytes. Testing it before the resize keeps a damaged
        // count from asking for gigabytes.
        if (!u32(length) || static_cast<std::uint64_t>(length) * 2 > end - at) return -3;
        p.name.resize(length);
        if (!take(p.name.data(), static_cast<std::uint64_t>(length) * 2)) return -3;
        if (!u32(lines) || static_cast<std::uint64_t>(lines) * lineBytes > end - at) return -3;
        p.lines.resize(lines);
        for (GridLine& line : p.lines) {
            if (!take(&line.flags, 4) || !take(&line.position, 4)) return -3;
            // An 8-byte line ends after position, so value keeps the 0 that GridLine gives it.
            if (lineBytes == 16 && !take(&line.value, 8)) return -3;
        }
    }
    std::uint8_t digest[16];
    MD5Final(digest, &md5);
    // Bytes left over between the last preset and the digest make the file invalid, as does a
    // digest that differs.
    if (at != end || std::memcmp(digest, &bytes[end], 16) != 0) return -3;
    out.swap(fresh);
    return 0;
}
} // namespace

int WriteGridFile(const std::filesystem::path& path, const std::vector<GridPreset>& presets)
{
    AtomicFileWriter out(path.wstring());
    if (!out.File()) return -2;
    MD5Context md5;
    MD5Init(&md5);
    // Sends the same bytes to digest and file, so the two cannot drift apart.
    auto put = [&](const void* data, std::size_t n) {
        if (n) MD5Update(&md5, data, static_cast<std::uint32_t>(n));
        out.Write(data, n);
    };
    // The GUID bypasses put because the reader's digest starts at the count, behind the GUID.
    out.Write(GuidV2, 16);
    const std::uint32_t count = static_cast<std::uint32_t>(presets.size());
    put(&count, 4);
    for (const GridPreset& p : presets) {
        const std::uint32_t length = static_cast<std::uint32_t>(p.name.size());
        put(&length, 4);
        put(p.name.data(), p.name.size() * 2);
        const std::uint32_t lines = static_cast<std::uint32_t>(p.lines.size());
        put(&lines, 4);
        // Lines go out as their memory image: flags at 0, position at 4, value at 8. Reordering
        // the fields of GridLine would change the file format.
        put(p.lines.data(), p.lines.size() * sizeof(GridLine));
    }
    std::uint8_t digest[16];
    MD5Final(digest, &md5);
    out.Write(digest, 16);
    return out.Commit() ? 0 : -1;
}

int ReadGridFileV2(const std::filesystem::path& path, std::vector<GridPreset>& out)
{
    return ReadVersion(path, GuidV2, 16, out);
}

int ReadGridFileV1(const std::filesystem::path& path, std::vector<GridPreset>& out)
{
    return ReadVersion(path, GuidV1, 8, out);
}

int ReadGridFile(const std::filesystem::path& path, std::vector<GridPreset>& presets)
{
    int rc = ReadGridFileV2(path, presets);
    if (rc == 0) return 0;
    presets.clear();
    // -3 covers a foreign GUID, so the file may still be version 1. A damaged version 2 file also
    // comes here and is refused by its GUID. On failure presets stays empty.
    if (rc != -3) return rc;
    // Version 1 lines arrive with their calibrated value 0.
    return ReadGridFileV1(path, presets);
}

bool ReadApplicationGridFile(const std::filesystem::path& path) { return ReadGridFile(path, GridPresets) == 0; }
