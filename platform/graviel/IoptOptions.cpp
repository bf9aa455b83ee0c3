// The formats' default save options: built in, stored per format in the registry store,
// and held in memory between iopt_init and iopt_fini.
#include <mutex>
#include <string>

#include "graviel/Graviel.h"
#include "win/Registry.h"
#include "win/Utf8.h"

namespace {

// Keeps one default option record per format in memory, loads them from the registry and writes
// back those that changed. iopt_init fills the table with built-in values and then lays valid
// stored records over them; iopt_get_default and iopt_set_default work on the table, and iopt_fini
// saves the changed entries. These functions share one OptionDefaults object and hold its mutex
// while they use it. This list decides which formats have a dialog and are loaded and saved; a
// format added here also needs a case in OptionsValid, or its records are refused.
constexpr int kOptionFormats[] = {GRAVIEL_JPEG, GRAVIEL_PNG, GRAVIEL_TIFF, GRAVIEL_WEBP, GRAVIEL_JP2};

// The arrays are indexed by format number, hence the extra element. The root key is the caller's
// and is not closed here; while it is null, changes live in memory only.
struct OptionDefaults {
    std::mutex mutex;
    GravielOptions current[GRAVIEL_FORMAT_MAX + 1]{};
    bool changed[GRAVIEL_FORMAT_MAX + 1]{};
    bool loaded = false;
    HKEY root = nullptr;
    std::wstring keyPath;
};

OptionDefaults& Defaults()
{
    // Made on first use, which C++ guarantees to happen once even when several threads arrive
    // together.
    static OptionDefaults d;
    return d;
}

bool HasOptionDialog(int format)
{
    for (int f : kOptionFormats)
        if (f == format) return true;
    return false;
}

// A stored record is taken only when every field is one the format's dialog can produce.
bool OptionsValid(int format, const GravielOptions& o)
{
    if (o.reserved[0] || o.reserved[1]) return false;
    // The option bytes are flags, so only 0 and 1 pass; the switch then demands 0 for each flag
    // the format does not use.
    for (std::uint8_t b : o.opt)
        if (b > 1) return false;
    switch (format) {
    case GRAVIEL_JPEG:
        return o.value >= 0 && o.value <= 100 && !o.opt[0] && !o.opt[2] && !o.opt[3] && !o.opt[4] && !o.opt[5];
    case GRAVIEL_PNG:
        return o.value >= 0 && o.value <= 9 && !o.opt[0] && !o.opt[1] && !o.opt[2] && !o.opt[3] && !o.opt[4] &&
               !o.opt[5];
    case GRAVIEL_TIFF:
        return o.value >= GRAVIEL_TIFF_NONE && o.value <= GRAVIEL_TIFF_DEFLATE && !o.opt[1] && !o.opt[2] && !o.opt[3] &&
               !o.opt[4] && !o.opt[5];
    case GRAVIEL_WEBP:
    case GRAVIEL_JP2:
        return o.value >= 1 && o.value <= 100 && !o.opt[0] && !o.opt[2] && !o.opt[3] && !o.opt[4] && !o.opt[5];
    default:
        return false;
    }
}

std::wstring ValueName(int format)
{
    const GravielFmtInfo* info = Graviel_GetFmtInfo(format);
    return info ? win::FromUtf8(info->shortName) : std::wstring();
}

} // namespace

GravielOptions iopt_builtin_default(int format)
{
    GravielOptions o{};
    switch (format) {
    case GRAVIEL_JPEG:
        o.value = 90;
        break;
    case GRAVIEL_PNG:
        o.value = 6;
        break;
    case GRAVIEL_TIFF:
        o.value = GRAVIEL_TIFF_LZW;
        break;
    case GRAVIEL_WEBP:
        o.value = 90;
        break;
    case GRAVIEL_JP2:
        // The quality shown if the user unticks Lossless.
        o.value = 100;
        o.opt[1] = 1; // lossless
        break;
    default:
        break;
    }
    return o;
}

void iopt_init(HKEY__* root, const wchar_t* maker, const wchar_t* product)
{
    OptionDefaults& d = Defaults();
    std::lock_guard lock(d.mutex);
    for (int f = 0; f <= GRAVIEL_FORMAT_MAX; ++f) {
        d.current[f] = iopt_builtin_default(f);
        d.changed[f] = false;
    }
    d.root = root;
    d.keyPath = std::wstring(L"Software\\") + (maker ? maker : L"") + L"\\" + (product ? product : L"") + L"\\iopt";
    // Set before the registry is tried, so a null root or a missing key still leaves a usable
    // table of built-in values.
    d.loaded = true;
    HKEY key = nullptr;
    if (!root || RegOpenKeyEx(root, d.keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (int f : kOptionFormats) {
        GravielOptions o{};
        DWORD type = 0, size = sizeof o;
        const std::wstring name = ValueName(f);
        // size goes in as the room available and comes back as the bytes stored, so a shorter
        // record is caught by the size test. Whatever fails a test leaves the built-in value in
        // place.
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&o), &size) == ERROR_SUCCESS &&
            type == REG_BINARY && size == sizeof o && OptionsValid(f, o))
            d.current[f] = o;
    }
    RegCloseKey(key);
}

void iopt_fini()
{
    OptionDefaults& d = Defaults();
    std::lock_guard lock(d.mutex);
    if (!d.loaded || !d.root) return;
    bool any = false;
    for (int f : kOptionFormats) any = any || d.changed[f];
    // With nothing changed the key is not even created.
    if (!any) return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(d.root, d.keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    for (int f : kOptionFormats)
        if (d.changed[f]) {
            const std::wstring name = ValueName(f);
            // The flag is cleared only after a successful write, so an entry that failed is tried
            // again by a later call.
            if (RegSetValueEx(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&d.current[f]),
                              sizeof(GravielOptions)) == ERROR_SUCCESS)
                d.changed[f] = false;
        }
    RegCloseKey(key);
}

void iopt_get_default(GravielOptions* out, int format)
{
    if (!out) return;
    OptionDefaults& d = Defaults();
    std::lock_guard lock(d.mutex);
    // The range is tested before the array is touched; a number outside it gives an all-zero
    // record.
    if (format < 0 || format > GRAVIEL_FORMAT_MAX)
        *out = GravielOptions{};
    else
        *out = d.loaded ? d.current[format] : iopt_builtin_default(format);
}

void iopt_set_default(int format, const GravielOptions& options)
{
    // A record the format's dialog could not produce is dropped silently, and the old default
    // stays.
    if (!HasOptionDialog(format) || !OptionsValid(format, options)) return;
    OptionDefaults& d = Defaults();
    std::lock_guard lock(d.mutex);
    // Before iopt_init the table holds zeros. Since loaded makes iopt_get_default read the table,
    // the other formats need their built-in values first. A later iopt_init resets the table, this
    // entry included.
    if (!d.loaded)
        for (int f = 0; f <= GRAVIEL_FORMAT_MAX; ++f) d.current[f] = iopt_builtin_default(f);
    d.loaded = true;
    d.current[format] = options;
    d.changed[format] = true;
}

int iopt_bDlg(int format) { return HasOptionDialog(format) ? 1 : 0; }
