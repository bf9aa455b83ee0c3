/*
 * Reads and writes two binary formats, the magnification table and the target list, each carrying
 * an MD5 digest behind its data. A load takes the whole file into memory and checks it before the
 * caller gets its contents. A save builds the complete file image in a string, appends the digest
 * and hands it to win::ReplaceFileContents. The two loads fail differently: a bad magnification
 * file leaves an emptied table with index -1, a bad target file leaves the caller's list as it
 * was.
 */
#include "dialogs/CalibrationFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/AppText.h"
#include "dialogs/CaptureNaming.h"
#include "dialogs/RawFrames.h"
#include "measure/Md5.h"
#include "measure/MeasureText.h"
#include "win/FileReplace.h"

namespace {
constexpr std::uint8_t TargetTag[16] = {0xE2, 0x14, 0x96, 0xC8, 0xDA, 0x6C, 0xC2, 0x4E,
                                        0xA0, 0xFE, 0xDC, 0x3E, 0x9A, 0x86, 0xC4, 0xEA};
constexpr std::size_t TableBytes = sizeof(MagnificationRecords);

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // No list file of ours comes near this; a larger one is not read at all.
    if (size < 0 || size > (1 << 26)) return false;
    in.seekg(0);
    out.resize(static_cast<std::size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// The cast to 32 bits loses nothing, since ReadFile refuses anything above 64 MiB.
bool DigestMatches(const std::uint8_t* data, std::size_t size, const std::uint8_t* stored)
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data, static_cast<std::uint32_t>(size));
    std::uint8_t digest[16];
    MD5Final(digest, &context);
    return std::memcmp(digest, stored, 16) == 0;
}

// Digests the bytes from `from` to the present end, so it must be the last append. The target file
// passes 16 to leave its tag out.
void AppendDigest(std::string& data, std::size_t from)
{
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data.data() + from, static_cast<std::uint32_t>(data.size() - from));
    std::uint8_t digest[16];
    MD5Final(digest, &context);
    data.append(reinterpret_cast<const char*>(digest), 16);
}

std::int32_t Signed32(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadLe32(p)); }
void AppendLe32(std::string& s, std::uint32_t v)
{
    char bytes[4];
    WriteLe32(reinterpret_cast<std::uint8_t*>(bytes), v);
    s.append(bytes, 4);
}

// A name of an older record into an entry, never past its width and always terminated.
void CopyName16(char16_t (&to)[32], const std::uint8_t* from)
{
    for (int i = 0; i < 32; ++i) to[i] = static_cast<char16_t>(from[2 * i] | from[2 * i + 1] << 8);
    to[31] = 0;
}
} // namespace

// The first empty name ends the table: a named entry behind a gap is not counted, so entries have
// to stay packed at the front.
int MagnificationRecords::Count() const
{
    int n = 0;
    while (n < Capacity && entries[n].name[0] != 0) ++n;
    return n;
}

// With three entries, 7 becomes 2 and -5 becomes -1.
void MagnificationRecords::ClampCurrent(int& index) const
{
    const int n = Count();
    if (n == 0) return;
    if (index < 0)
        index = -1;
    else if (index >= n)
        index = n - 1;
}

void LoadMagnificationFile(MagnificationRecords& table, int& index, const std::string& path)
{
    std::vector<std::uint8_t> file;
    bool ok = ReadFile(path, file);
    const std::size_t size = ok ? file.size() : 0;
    struct Layout {
        std::size_t fileSize, record;
    };
    // The file size alone tells the layout. Each is records * record size + 20 (a 4-byte index and
    // a 16-byte digest): 1024 * 104 + 20 = 106516, and the smallest is 20 * 36 + 20 = 740.
    const Layout layouts[] = {{106516, 104}, {73748, 72}, {69652, 68}, {740, 36}};
    const Layout* chosen = nullptr;
    for (const Layout& l : layouts)
        if (size == l.fileSize) chosen = &l;
    // The test of chosen comes first: without a known layout, size may be below 16 and size - 16
    // would wrap around.
    ok = chosen && DigestMatches(file.data(), size - 16, file.data() + size - 16);
    if (!ok) {
        std::memset(&table, 0, sizeof table);
        index = -1;
        return;
    }
    const std::size_t block = size - 20;
    index = Signed32(file.data() + block);
    const std::uint8_t* records = file.data();
    if (chosen->record == 104) {
        std::memcpy(&table, records, TableBytes);
        // A crafted name or unit without its terminator ends at its width.
        for (MagnificationEntry& e : table.entries) {
            e.name[31] = 0;
            e.unit[15] = 0;
        }
    } else if (chosen->record == 72) {
        // This layout has no unit field, so the zeroed table is what leaves every unit empty.
        std::memset(&table, 0, sizeof table);
        for (int i = 0; i < MagnificationRecords::Capacity; ++i) {
            const std::uint8_t* r = records + i * 72;
            CopyName16(table.entries[i].name, r);
            // The double follows the 64 bytes of the name; memcpy reads it without asking for an
            // aligned address.
            std::memcpy(&table.entries[i].resolution, r + 64, 8);
        }
    } else {
        // Both of these layouts keep the resolution as a 32-bit integer behind the name. The name
        // is 32 UTF-16 units in the 68-byte record and 32 Windows-1252 bytes in the 36-byte one,
        // hence the offsets 64 and 32.
        const int count = chosen->record == 68 ? 1024 : 20;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* r = records + i * chosen->record;
            MagnificationEntry& e = table.entries[i];
            if (chosen->record == 68) {
                if (r[0] == 0 && r[1] == 0) break;
                CopyName16(e.name, r);
                e.resolution = Signed32(r + 64);
            } else {
                if (r[0] == 0) break;
                WideToU16(DecodeWindows1252(reinterpret_cast<const char*>(r), 32), e.name, 32);
                e.resolution = Signed32(r + 32);
            }
        }
    }
    table.ClampCurrent(index);
}

bool SaveMagnificationFile(const MagnificationRecords& table, int index, const std::string& path)
{
    // The records go out exactly as they lie in memory, so a change to MagnificationEntry changes
    // the file format. An index of -1 is stored as its unsigned bit pattern, and Signed32 brings
    // it back.
    std::string data(reinterpret_cast<const char*>(&table), TableBytes);
    AppendLe32(data, static_cast<std::uint32_t>(index));
    AppendDigest(data, 0);
    return win::ReplaceFileContents(path, data);
}

// Layout: tag, name count, then a unit count and UTF-16 units for each name, then the digest. One
// name "M31" takes 16 + 4 + 4 + 6 + 16 = 46 bytes; end is then 30, and at reaches 30 after the
// name.
bool LoadTargetFile(const std::string& path, TargetList& list)
{
    std::vector<std::uint8_t> file;
    if (!ReadFile(path, file) || file.size() < 16 + 4 + 16) return false;
    if (std::memcmp(file.data(), TargetTag, 16) != 0) return false;
    const std::size_t end = file.size() - 16; // where the digest may start
    std::size_t at = 16;
    const std::uint32_t n = ReadLe32(file.data() + at);
    at += 4;
    // Every name needs at least its length word: a count the file cannot hold fails here.
    if (n > (end - at) / 4) return false;
    TargetList names;
    names.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (end - at < 4) return false;
        const std::uint32_t units = ReadLe32(file.data() + at);
        at += 4;
        // Dividing the bytes left, instead of doubling units, keeps a huge length from overflowing
        // the check.
        if (units > (end - at) / 2) return false;
        std::u16string text(units, u'\0');
        for (std::uint32_t k = 0; k < units; ++k)
            text[k] = static_cast<char16_t>(file[at + 2 * k] | file[at + 2 * k + 1] << 8);
        at += 2 * std::size_t(units);
        names.push_back(U16ToWide(text.c_str(), text.size() + 1));
    }
    // The digest follows the names; bytes after it are not read.
    if (file.size() - at < 16 || !DigestMatches(file.data() + 16, at - 16, file.data() + at)) return false;
    // The names are collected apart and moved over only now, so no failed check touches the
    // caller's list.
    list = std::move(names);
    return true;
}

bool SaveTargetFile(const std::string& path, const TargetList& list)
{
    std::string data(reinterpret_cast<const char*>(TargetTag), 16);
    AppendLe32(data, static_cast<std::uint32_t>(list.size()));
    for (const std::wstring& name : list) {
        const std::u16string units = WideToU16String(name);
        AppendLe32(data, static_cast<std::uint32_t>(units.size()));
        for (char16_t u : units) {
            data.push_back(static_cast<char>(u & 0xFF));
            data.push_back(static_cast<char>(u >> 8));
        }
    }
    // The digest starts behind the tag, the same range LoadTargetFile checks; the tag is compared
    // on its own there.
    AppendDigest(data, 16);
    return win::ReplaceFileContents(path, data);
}

std::wstring CheckedTargetName(const std::wstring& typed)
{
    std::wstring name = shellsettings::TrimBlanks(typed);
    // IsValidFileName looks at characters only, so the empty name and the two dot names, which
    // mean the folder itself and its parent, are refused here.
    if (name.empty() || !IsValidFileName(name) || name == L"." || name == L"..") return {};
    return name;
}
