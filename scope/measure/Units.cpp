/*
 * Keeps the process-wide table of length units, appends unit suffixes to measured text and stores
 * the user's own units in a per-user file. LoadUnitFile fills in the built-in names, empties the
 * other slots and hands the file's bytes to ReadUnitFileBytes; SaveUnitFile goes the opposite way
 * through WriteUnitFileBytes. Layout and digest order must stay the same in both. Used slots form
 * an unbroken run from slot 0, which UsedUnitCount and the index checks rely on.
 */
#include "measure/Units.h"

#include "measure/LayerEvents.h"
#include "measure/Md5.h"
#include "measure/MeasureText.h"
#include "win/FileReplace.h"
#include "win/Utf8.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The copy stops after 15 characters, so the zero-filled sixteenth stays as terminator. Name and
// abbreviation stay empty until LoadUnitFile looks up the texts.
constexpr UnitEntry makeBuiltInUnit(double factor, const char16_t* key)
{
    UnitEntry e{1, 1, factor, {}, {}, {}};
    for (int i = 0; key[i] != 0 && i < 15; ++i) e.abbreviationKey[i] = key[i];
    return e;
}

struct BuiltInUnit {
    const char* nameKey;
    const char* key;
};
// The order must match the first rows of UnitTable, because LoadUnitFile uses the same index for
// both.
const BuiltInUnit unitBuiltIns[7] = {{"ids_pixel", "px"}, {"ids_m", "m"},   {"ids_cm", "cm"},  {"ids_mm", "mm"},
                                     {"ids_um", "um"},    {"ids_in", "in"}, {"ids_mil", "mil"}};

// 38 characters plus the terminating zero, which is written and compared too.
const char unitMarker[39] = "{064E3698-563A-4457-AB34-2A4B85014F4B}";
// Record layout: builtIn at 0, used at 4, factor at 8, 64 name characters at 16, 16 symbol
// characters at 144, ending at 176.
constexpr std::size_t unitRecordSize = 176;
constexpr std::size_t unitBlock = 39 + unitRecordSize;

std::int32_t unitLoad32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}
void unitStore32(std::uint8_t* p, std::int32_t v)
{
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
double unitLoadDouble(const std::uint8_t* p)
{
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
void unitStoreDouble(std::uint8_t* p, double d)
{
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
void unitLoadU16(const std::uint8_t* p, char16_t* out, int count)
{
    for (int i = 0; i < count; ++i) out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}
void unitStoreU16(std::uint8_t* p, const char16_t* in, int count)
{
    bool ended = false;
    for (int i = 0; i < count; ++i) {
        // Once a zero is seen the rest is written as zeros, so leftovers behind the terminator
        // reach neither the file nor its digest.
        char16_t c = ended ? 0 : in[i];
        if (c == 0) ended = true;
        p[2 * i] = static_cast<std::uint8_t>(c);
        p[2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    }
}

void clearUserUnits()
{
    for (auto& e : UnitTable)
        if (!e.builtIn) e = UnitEntry{};
}

const std::wstring& unitSquareText()
{
    static std::once_flag once;
    static std::wstring text;
    std::call_once(once, [] { text = MeasureString("ids_square"); });
    return text;
}

} // namespace

// With factor 100, 0.5 m reads as 50 cm. The five rows not listed are zero, hence unused, and take
// the user's units.
UnitEntry UnitTable[UnitSlotCount] = {
    makeBuiltInUnit(-1, u"px"),
    makeBuiltInUnit(1, u"m"),
    makeBuiltInUnit(100, u"cm"),
    makeBuiltInUnit(1000, u"mm"),
    makeBuiltInUnit(1000000, u"um"),
    makeBuiltInUnit(39.37007874015748, u"in"),
    makeBuiltInUnit(39370.07874015748, u"mil"),
};
std::int32_t CurrentUnit = 0;
std::int32_t AngleUnit = 1;
std::int32_t Decimals = 2;
std::int32_t ShowUnits = 1;

const wchar_t* const ValueFormats[7 * 4] = {
    L"%.0f", L"(%.0f, %.0f)", L"%.0f, %.0f", L"%.0f, ", L"%.1f", L"(%.1f, %.1f)", L"%.1f, %.1f", L"%.1f, ",
    L"%.2f", L"(%.2f, %.2f)", L"%.2f, %.2f", L"%.2f, ", L"%.3f", L"(%.3f, %.3f)", L"%.3f, %.3f", L"%.3f, ",
    L"%.4f", L"(%.4f, %.4f)", L"%.4f, %.4f", L"%.4f, ", L"%.5f", L"(%.5f, %.5f)", L"%.5f, %.5f", L"%.5f, ",
    L"%.6f", L"(%.6f, %.6f)", L"%.6f, %.6f", L"%.6f, ",
};

std::wstring CompanyName = L"Brennomar";
std::wstring ApplicationName = L"Pellimo";

const wchar_t* ValueFormat(int k)
{
    // Clamped to the rows of the table: Decimals 9 counts as 6, and k = 3 then gives 4 * 6 + 3 =
    // 27, the last format.
    int d = Decimals < 0 ? 0 : (Decimals > 6 ? 6 : Decimals);
    return ValueFormats[4 * d + k];
}

int UsedUnitCount()
{
    int n = 0;
    while (n < UnitSlotCount && UnitTable[n].used) ++n;
    return n;
}

// The factors convert from radians: a quarter turn, 1.5708, gives 90 for unit 1 and 0.5, in
// multiples of pi, for unit 2.
double AngleUnitFactor(int angleUnit)
{
    if (angleUnit == 1) return 57.29577951308232;
    if (angleUnit == 2) return 0.3183098861837907;
    return 1.0;
}

void AppendLengthUnitSuffix(std::wstring& text, bool calibrated)
{
    if (!ShowUnits) return;
    // Without a calibration the length is in pixels, which is slot 0 whatever unit is chosen.
    int slot = calibrated ? CurrentUnit : 0;
    if (slot < 0 || slot >= UnitSlotCount) slot = 0;
    const UnitEntry& e = UnitTable[slot];
    if (e.abbreviation[0])
        text += U16ToWide(e.abbreviation, 16);
    else if (e.abbreviationKey[0])
        text += U16ToWide(e.abbreviationKey, 16);
    else
        text += U16ToWide(e.name, 64);
}

void AppendAreaUnitSuffix(std::wstring& text, bool calibrated)
{
    // Tested here as well as in the call below; otherwise the square sign would appear alone when
    // units are hidden.
    if (!ShowUnits) return;
    AppendLengthUnitSuffix(text, calibrated);
    text += unitSquareText();
}

void AppendAngleUnitSymbol(std::wstring& text)
{
    if (!ShowUnits) return;
    static std::once_flag once;
    static std::wstring symbols[3];
    std::call_once(once, [] {
        symbols[0] = MeasureString("ids_anglesym0");
        symbols[1] = MeasureString("ids_anglesym1");
        symbols[2] = MeasureString("ids_anglesym2");
    });
    int u = AngleUnit >= 0 && AngleUnit <= 2 ? AngleUnit : 1;
    text += symbols[u];
}

void SetCurrentUnit(int index)
{
    if (index >= UsedUnitCount() || index == CurrentUnit || index < 0) return;
    CurrentUnit = index;
    // While a layer blob is being loaded the unit still changes, but without the event.
    if (LayerBlobLoading) return;
    SendUnitEvent(LayerEventCurrentUnitChanged);
}

bool GetAppDataFilePath(std::filesystem::path& out, const wchar_t* extension)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path file;
    if (extension) {
        if (ec || exe.empty()) return false;
        file = exe.filename();
        // Replaces what follows the last dot: a program scope.bin with .unit gives scope.unit.
        file.replace_extension(win::ToUtf8(extension));
    }
    fs::path base;
    // A relative path here is ignored and HOME is tried next.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && h[0])
        base = fs::path(h) / ".local" / "share";
    fs::path folder;
    if (!base.empty()) {
        folder = base / win::ToUtf8(CompanyName) / win::ToUtf8(ApplicationName);
        fs::create_directories(folder, ec); // a folder that cannot be made shows up when the file is opened
    } else {
        if (exe.empty()) exe = fs::read_symlink("/proc/self/exe", ec);
        if (exe.empty()) return false;
        folder = exe.parent_path();
    }
    out = extension ? folder / file : folder;
    return true;
}

// The buffer must hold UnitFileSize bytes. Twelve blocks of 39 + 176 take 2580, the two settings
// 43 each and the digest 16, which makes 2682.
void WriteUnitFileBytes(std::uint8_t* data)
{
    MD5Context md5;
    MD5Init(&md5);
    std::uint8_t* p = data;
    for (int i = 0; i < UnitSlotCount; ++i) {
        std::memcpy(p, unitMarker, 39);
        p += 39;
        std::memset(p, 0, unitRecordSize);
        const UnitEntry& e = UnitTable[i];
        unitStore32(p, e.builtIn);
        unitStore32(p + 4, e.used);
        unitStoreDouble(p + 8, e.factor);
        unitStoreU16(p + 16, e.name, 64);
        unitStoreU16(p + 144, e.abbreviationKey, 16);
        // The digest covers the records and the two settings but not the markers.
        MD5Update(&md5, p, unitRecordSize);
        p += unitRecordSize;
    }
    std::memcpy(p, unitMarker, 39);
    p += 39;
    unitStore32(p, AngleUnit);
    MD5Update(&md5, p, 4);
    p += 4;
    std::memcpy(p, unitMarker, 39);
    p += 39;
    unitStore32(p, CurrentUnit);
    MD5Update(&md5, p, 4);
    p += 4;
    MD5Final(p, &md5);
}

// Adds units to free slots while still reading, and takes them out again if a marker, the length
// or the digest is wrong. The user slots must be empty beforehand, or units already there stay
// alongside those read.
bool ReadUnitFileBytes(const std::uint8_t* data, std::size_t size)
{
    MD5Context md5;
    MD5Init(&md5);
    std::size_t pos = 0;
    bool ok = true;
    for (int i = 0; i < UnitSlotCount && ok; ++i) {
        if (pos + unitBlock > size || std::memcmp(data + pos, unitMarker, 39) != 0) {
            ok = false;
            break;
        }
        const std::uint8_t* r = data + pos + 39;
        pos += unitBlock;
        // Hashed before the filter below, since skipped records count in the digest too.
        MD5Update(&md5, r, unitRecordSize);
        std::int32_t builtIn = unitLoad32(r), used = unitLoad32(r + 4);
        double factor = unitLoadDouble(r + 8);
        char16_t name[64], symbol[16];
        unitLoadU16(r + 16, name, 64);
        unitLoadU16(r + 144, symbol, 16);
        // NaN fails both comparisons and is skipped like any out-of-range factor.
        if (!used || builtIn || !(factor >= 1e-36 && factor <= 1e36) || name[0] == 0) continue;
        name[63] = 0;
        symbol[15] = 0;
        // Taking the first free slot closes gaps left by skipped records; with no slot left the
        // unit is dropped.
        for (auto& e : UnitTable) {
            if (e.used) continue;
            e = UnitEntry{};
            e.used = 1;
            e.factor = factor;
            std::memcpy(e.name, name, sizeof(name));
            std::memcpy(e.abbreviation, symbol, sizeof(symbol));
            // The file holds a single symbol, which serves both as the shown text and as the key
            // written back on saving.
            std::memcpy(e.abbreviationKey, symbol, sizeof(symbol));
            break;
        }
    }
    std::int32_t angle = 0, current = 0;
    // Offsets from pos: marker 0, angle 39, marker 43, current unit 82, digest 86, end 102.
    if (ok && pos + 39 + 4 + 39 + 4 + 16 <= size && std::memcmp(data + pos, unitMarker, 39) == 0 &&
        std::memcmp(data + pos + 43, unitMarker, 39) == 0) {
        angle = unitLoad32(data + pos + 39);
        MD5Update(&md5, data + pos + 39, 4);
        current = unitLoad32(data + pos + 82);
        MD5Update(&md5, data + pos + 82, 4);
        std::uint8_t digest[16];
        MD5Final(digest, &md5);
        ok = std::memcmp(digest, data + pos + 86, 16) == 0;
    } else {
        ok = false;
    }
    if (!ok) {
        clearUserUnits();
        AngleUnit = 1;
        CurrentUnit = 0;
        return false;
    }
    AngleUnit = angle < 0 ? 0 : (angle > 2 ? 2 : angle);
    int n = UsedUnitCount();
    // Clamped to the used run: a stored 9 with eight units in the table becomes 7.
    CurrentUnit = current < 0 ? 0 : (current < n - 1 ? current : n - 1);
    return true;
}

void LoadUnitFile()
{
    for (int i = 0; i < UnitSlotCount; ++i) {
        UnitEntry& e = UnitTable[i];
        if (!e.builtIn) {
            // Emptied before the file is read, because the reader fills unused slots.
            e = UnitEntry{};
            e.factor = -1;
            continue;
        }
        const BuiltInUnit& b = unitBuiltIns[i < 7 ? i : 0];
        WideToU16(MeasureString(b.nameKey), e.name, 64);
        WideToU16(win::FromUtf8(b.key), e.abbreviationKey, 16);
        std::string abbrKey = std::string("ids") + "_abbr_" + b.key; // ids_abbr_um and the like
        std::wstring abbr = MeasureString(abbrKey.c_str());
        // If the lookup gives an empty text, the key itself is shown.
        WideToU16(abbr.empty() ? win::FromUtf8(b.key) : abbr, e.abbreviation, 16);
    }
    std::filesystem::path path;
    if (!GetAppDataFilePath(path, L".unit")) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::vector<std::uint8_t> bytes(UnitFileSize);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file is cut to what was read, so the size tests in ReadUnitFileBytes reject it.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    ReadUnitFileBytes(bytes.data(), bytes.size());
}

void SaveUnitFile()
{
    std::filesystem::path path;
    if (!GetAppDataFilePath(path, L".unit")) return;
    std::vector<std::uint8_t> bytes(UnitFileSize);
    WriteUnitFileBytes(bytes.data());
    // Written beside itself and renamed over it: a crash while saving keeps the old units.
    win::ReplaceFileContents(path.string(),
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
