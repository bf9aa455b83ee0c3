/*
 * Gives the image dialogs a view's profile samples and their stored DWORD settings, turning a
 * failed read into 0 or the caller's fallback.
 */
#include "view/PdViewAccess.h"

#include "view/ScopeView.h"

HKEY PdSettingsKey = nullptr;

std::uint16_t ForwardProfileSource(CScopeView* view, std::vector<COLORREF16>* samples)
{
    if (!view || !samples) return 0;
    // Gathered apart first, so the caller's samples stay untouched when 0 is returned.
    std::vector<COLORREF16> found;
    const int top = view->Document().GetProfileSamples(found);
    if (top <= 0 || found.empty()) return 0;
    samples->insert(samples->end(), found.begin(), found.end());
    return static_cast<std::uint16_t>(top);
}

DWORD ReadPdSettingsDword(const wchar_t* subKey, const wchar_t* name, DWORD fallback)
{
    if (!PdSettingsKey) return fallback;
    HKEY key = nullptr;
    if (RegOpenKeyEx(PdSettingsKey, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    // size goes in as the room and comes back as the stored length.
    DWORD type = REG_NONE, value = 0, size = sizeof value;
    const LONG result = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : fallback;
}
