// Strovid's settings: Software\<maker>\<product>\strovid in the registry store, beside the
// application's own key. Values read back are clamped; a damaged or missing value reads as
// the default.
#include <algorithm>
#include <cstring>
#include <vector>

#include "strovid/Globals.h"
#include "win/Registry.h"

namespace strovid {

// Stores integers and texts under one per-user registry key, whose path is rebuilt on each call
// from the maker and product in the shared Globals object. Those two must be set before a setting
// is read or written, or another key is used. Each read or write opens and closes the key itself,
// and a failed write goes unreported.
Globals& G()
{
    static Globals globals;
    return globals;
}

std::wstring SettingsKey()
{
    Globals& g = G();
    return L"Software\\" + g.maker + L"\\" + g.product + L"\\strovid";
}

// The fallback is returned as given, not clamped; minimum must not exceed maximum.
int ReadSettingInt(const wchar_t* name, int fallback, int minimum, int maximum)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return fallback;
    // The cast restores negatives: -5 is stored as 0xFFFFFFFB and reads back as -5 before
    // clamping.
    return std::clamp(static_cast<int>(value), minimum, maximum);
}

void WriteSettingInt(const wchar_t* name, int value)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD v = static_cast<DWORD>(value);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
}

std::wstring ReadSettingText(const wchar_t* name, const std::wstring& fallback)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, this call only asks for the type and the size in bytes.
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
    std::wstring text;
    if (rc == ERROR_SUCCESS && type == REG_SZ && size >= sizeof(wchar_t) && size < 65536) {
        // The extra zero element ends the text even when the stored value has no terminator.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, 0);
        rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (rc == ERROR_SUCCESS) text = buffer.data();
    } else {
        // A wrong type or size leaves rc successful, so it is set to an error to select the
        // fallback.
        rc = ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? text : fallback;
}

void WriteSettingText(const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, SettingsKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size is in bytes and counts the terminating zero.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

} // namespace strovid
