// Configured network cameras written into the settings store by tests (which point
// XDG_CONFIG_HOME at a folder of their own).
#pragma once

#include <cstring>
#include <string>

#include "win/Registry.h"

namespace quennet_test {

// Writes the key's values; a null value is left out.
inline bool WriteCamera(const std::string& key, const char* name, const char* url, const char* snapshot = nullptr)
{
    HKEY k = nullptr;
    const std::string path = "Software\\Brennomar\\quennet\\Cameras\\" + key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return false;
    for (auto [value, text] : {std::pair{"Name", name}, {"Url", url}, {"SnapshotUrl", snapshot}})
        if (text)
            RegSetValueEx(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(k);
    return true;
}

inline void ClearCameras() { RegDeleteTree(HKEY_CURRENT_USER, "Software\\Brennomar\\quennet"); }

} // namespace quennet_test
