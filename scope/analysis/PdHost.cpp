/*
 * Keeps the image dialogs' stored choices in the registry and holds the one preview record their
 * helpers share; a choice reads back as 0 or 1 whatever was stored, and writing needs
 * PdSettingsKey to be set.
 */
#include "analysis/PdHost.h"

#include <cstdlib>
#include <cstring>

#include "view/ScopeView.h"

PdPreviewRecord PdPreviewState;

void PdDropDisplayCache(CScopeView* view)
{
    if (view) view->DropDisplayCache();
}

int ReadPdSetting(const PdSetting& setting)
{
    const DWORD raw = ReadPdSettingsDword(setting.subKey, setting.name, static_cast<DWORD>(setting.fallback));
    // Seen as signed, a stored 0xFFFFFFFF counts as -1 and is clamped to 0, while a stored 2
    // becomes 1.
    const auto value = static_cast<std::int32_t>(raw);
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

bool WritePdSettingsDword(const wchar_t* subKey, const wchar_t* name, DWORD value)
{
    if (!PdSettingsKey) return false;
    HKEY key = nullptr;
    if (RegCreateKeyEx(PdSettingsKey, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

void WritePdSetting(const PdSetting& setting, int value)
{
    WritePdSettingsDword(setting.subKey, setting.name, static_cast<DWORD>(value < 0 ? 0 : value > 1 ? 1 : value));
}
