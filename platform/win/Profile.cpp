/*
 * Keeps settings as typed values in the current user's registry, below Software, the registry key,
 * the profile name and a section. Readers build the section path, fetch the raw bytes through
 * ReadProfileValue and accept them only with the expected type, answering the default or false
 * otherwise. Writers of values pass through WriteValue, which creates the section when needed,
 * while deletions call the registry directly. The two names are shared state behind mutex_; with
 * either one empty there is no path, so reads miss and writes fail.
 */
#include "win/Profile.h"

#include "win/Registry.h"

#include <cstring>

namespace win {
namespace {

// Reads one value of a section into bytes; false when the section or value is missing.
bool ReadProfileValue(const std::wstring& sectionPath, const wchar_t* entry, DWORD& type, std::vector<BYTE>& bytes)
{
    if (sectionPath.empty() || !entry) return false;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, sectionPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool ok = false;
    // Asks for the size, then reads into a buffer of that size. Four tries bound the repetition
    // when the value keeps growing; another failure leaves the loop with ok still false.
    for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        bytes.resize(size);
        LONG rc = RegQueryValueEx(key, entry, nullptr, &type, bytes.data(), &size);
        // Another writer may have made the value longer between the two calls.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        // The value may also have become shorter since the size was asked, so the buffer is cut to
        // what was read.
        bytes.resize(size);
        ok = true;
    }
    RegCloseKey(key);
    return ok;
}

} // namespace

void Profile::SetRegistryKey(const wchar_t* registryKey)
{
    std::lock_guard lock(mutex_);
    registryKey_ = registryKey ? registryKey : L"";
    // A name that is already set stays. Otherwise the last part of the key becomes the name:
    // Suite\Viewer gives Viewer, and the profile path is then Software\Suite\Viewer\Viewer. A key
    // without a backslash is used whole.
    if (profileName_.empty()) {
        std::size_t slash = registryKey_.rfind(L'\\');
        profileName_ = slash == std::wstring::npos ? registryKey_ : registryKey_.substr(slash + 1);
    }
}

void Profile::SetProfileName(const wchar_t* profileName)
{
    std::lock_guard lock(mutex_);
    profileName_ = profileName ? profileName : L"";
}

std::wstring Profile::GetRegistryKeyPath() const
{
    std::lock_guard lock(mutex_);
    return registryKey_.empty() ? std::wstring() : L"Software\\" + registryKey_;
}

std::wstring Profile::GetProfileKeyPath() const
{
    std::lock_guard lock(mutex_);
    if (registryKey_.empty() || profileName_.empty()) return {};
    return L"Software\\" + registryKey_ + L"\\" + profileName_;
}

std::wstring Profile::SectionPath(const wchar_t* section) const
{
    // GetProfileKeyPath takes the lock itself and returns a copy, so mutex_ is not held during the
    // registry calls that follow.
    std::wstring path = GetProfileKeyPath();
    if (path.empty() || !section || !*section) return {};
    return path + L"\\" + section;
}

UINT Profile::GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) const
{
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // A stored value of another type or length counts as missing. A negative default comes back as
    // its unsigned pattern, -1 as 4294967295.
    if (!ReadProfileValue(SectionPath(section), entry, type, bytes) || type != REG_DWORD || bytes.size() != 4)
        return static_cast<UINT>(defaultValue);
    DWORD value;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

std::wstring Profile::GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue) const
{
    DWORD type = 0;
    std::vector<BYTE> bytes;
    if (!ReadProfileValue(SectionPath(section), entry, type, bytes) || type != REG_SZ)
        return defaultValue ? defaultValue : L"";
    // The division drops an incomplete last character. The text is then cut at its first null, so
    // stored data with or without a terminator reads the same.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
}

bool Profile::GetProfileBinary(const wchar_t* section, const wchar_t* entry, std::vector<BYTE>& data) const
{
    DWORD type = 0;
    if (!ReadProfileValue(SectionPath(section), entry, type, data) || type != REG_BINARY) {
        data.clear();
        return false;
    }
    return true;
}

BOOL Profile::GetProfileBinary(const wchar_t* section, const wchar_t* entry, BYTE** data, UINT* bytes) const
{
    if (!data || !bytes) return FALSE;
    *data = nullptr;
    *bytes = 0;
    std::vector<BYTE> value;
    if (!GetProfileBinary(section, entry, value)) return FALSE;
    // An empty value succeeds with a null pointer and a count of 0. Otherwise the caller owns the
    // array and releases it with delete[].
    if (!value.empty()) {
        *data = new BYTE[value.size()];
        std::memcpy(*data, value.data(), value.size());
    }
    *bytes = static_cast<UINT>(value.size());
    return TRUE;
}

BOOL Profile::WriteValue(const wchar_t* section, const wchar_t* entry, DWORD type, const BYTE* data, DWORD size)
{
    std::wstring path = SectionPath(section);
    if (path.empty() || !entry) return FALSE;
    // One file write for creating the section and setting the value; inside a caller's
    // transaction, that transaction's end writes it with the rest of the series.
    RegistryTransaction transaction;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = RegSetValueEx(key, entry, 0, type, data, size);
    RegCloseKey(key);
    // Only the outermost transaction commits here. Inside a caller's transaction, TRUE means that
    // the value was set, not yet that the file was written.
    return rc == ERROR_SUCCESS && (!transaction.Outermost() || transaction.Commit() == ERROR_SUCCESS);
}

BOOL Profile::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value)
{
    auto dword = static_cast<DWORD>(value);
    BYTE bytes[4];
    std::memcpy(bytes, &dword, 4);
    return WriteValue(section, entry, REG_DWORD, bytes, 4);
}

BOOL Profile::WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value)
{
    // A null entry deletes the whole section with everything below it, a null value only the one
    // entry; what is already gone counts as deleted.
    if (!entry) {
        std::wstring path = SectionPath(section);
        if (path.empty()) return FALSE;
        LONG rc = RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    if (!value) {
        std::wstring path = SectionPath(section);
        if (path.empty()) return FALSE;
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return TRUE;
        LONG rc = RegDeleteValue(key, entry);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    // The terminator is stored too: with a 4-byte wchar_t, two characters take (2 + 1) * 4 = 12
    // bytes.
    std::size_t bytes = (std::wcslen(value) + 1) * sizeof(wchar_t);
    return WriteValue(section, entry, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(bytes));
}

BOOL Profile::WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const BYTE* data, UINT bytes)
{
    // Null data is accepted with a count of 0, for an empty value.
    if (!data && bytes) return FALSE;
    return WriteValue(section, entry, REG_BINARY, data, bytes);
}

} // namespace win
