// The application's profile: settings by section and entry, kept in the registry under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>. The application
// class forwards its profile members to one of these.
//
// With SetRegistryKey(L"Brennomar\\Pellimo") and the profile name "Pellimo" (the default:
// the last name of the registry key), section "Settings" lives in
// Software\Brennomar\Pellimo\Pellimo\Settings.
//
// Reading never creates keys. A value that is missing, of another type, or (for the
// integer) not 4 bytes long reads as the default. Before SetRegistryKey the reads give the
// defaults and the writes fail.
#pragma once

#include "win/WinTypes.h"

#include <mutex>
#include <string>
#include <vector>

namespace win {

class Profile {
public:
    // "maker\product"
    void SetRegistryKey(const wchar_t* registryKey);
    void SetProfileName(const wchar_t* profileName);

    // "Software\maker\product", for building the paths of sibling keys; empty before
    // SetRegistryKey.
    std::wstring GetRegistryKeyPath() const;
    // "Software\maker\product\profile"
    std::wstring GetProfileKeyPath() const;

    // A REG_DWORD of 4 bytes, else defaultValue.
    UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) const;
    // A REG_SZ (up to its first NUL), else defaultValue (empty when null).
    std::wstring GetProfileString(const wchar_t* section, const wchar_t* entry,
                                  const wchar_t* defaultValue = nullptr) const;
    // A REG_BINARY, else false with data emptied.
    bool GetProfileBinary(const wchar_t* section, const wchar_t* entry, std::vector<BYTE>& data) const;
    // The same with a buffer from new[] that the caller delete[]s (null for an empty value).
    BOOL GetProfileBinary(const wchar_t* section, const wchar_t* entry, BYTE** data, UINT* bytes) const;

    // The section key is created when missing. WriteProfileString with a null value
    // deletes the entry, and with a null entry the whole section.
    BOOL WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value);
    BOOL WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
    BOOL WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const BYTE* data, UINT bytes);

private:
    std::wstring SectionPath(const wchar_t* section) const;
    BOOL WriteValue(const wchar_t* section, const wchar_t* entry, DWORD type, const BYTE* data, DWORD size);

    mutable std::mutex mutex_;
    std::wstring registryKey_;
    std::wstring profileName_;
};

} // namespace win
