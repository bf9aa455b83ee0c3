/*
 * Turns the enumerator's device records into a C-heap array ended by a null id. A rebuild saves
 * the old texts, frees the old array, enumerates with a pattern made from the device-name rows,
 * and compares new texts with old. Enumerating and freeing the records go through one replaceable
 * pair of function pointers.
 */
#include "shell/DeviceList.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "strovid/Strovid.h"

bool DeviceNameFilterOn = true;

DeviceEnumCalls& DeviceEnumerator()
{
    static DeviceEnumCalls calls{&strovid_enum_device, &strovid_free_dsvi};
    return calls;
}

std::wstring BuildDevicePattern(const std::vector<DeviceNameFlags>& rows, bool filterOn)
{
    if (!filterOn || rows.empty()) return {};
    std::wstring pattern = L"usb#";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) pattern += L'|';
        pattern += L'(';
        pattern += rows[i].namePart;
        pattern += L')';
    }
    pattern += L".*\\global";
    return pattern;
}

namespace {
// Null becomes an empty string, so a device without a name still gets a text of its own for
// FreeDeviceList to free.
wchar_t* HeapCopyText(const wchar_t* text)
{
    if (!text) text = L"";
    const std::size_t n = std::wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
    if (copy) std::wmemcpy(copy, text, n);
    return copy;
}
} // namespace

void FreeDeviceList(CaptureDeviceEntry*& list)
{
    if (!list) return;
    for (CaptureDeviceEntry* e = list; e->deviceId; ++e) {
        std::free(e->deviceId);
        std::free(e->displayName);
    }
    std::free(list);
    list = nullptr;
}

bool RebuildDeviceList(CaptureDeviceEntry*& list, const std::vector<DeviceNameFlags>& rows)
{
    std::vector<std::wstring> oldTexts, newTexts;
    if (list) {
        for (CaptureDeviceEntry* e = list; e->deviceId; ++e) {
            oldTexts.emplace_back(e->deviceId);
            oldTexts.emplace_back(e->displayName ? e->displayName : L"");
        }
        FreeDeviceList(list);
    }
    const std::wstring pattern = BuildDevicePattern(rows, DeviceNameFilterOn);
    StrovidDeviceInfo* found = DeviceEnumerator().enumDevice(pattern.empty() ? nullptr : pattern.c_str());
    if (found) {
        std::size_t count = 0;
        while (found[count].id) ++count;
        // One zeroed entry beyond the devices found ends the array: two devices take three
        // entries, the third with a null id.
        list = static_cast<CaptureDeviceEntry*>(std::calloc(count + 1, sizeof(CaptureDeviceEntry)));
        for (std::size_t i = 0; list && i < count; ++i) {
            const StrovidDeviceInfo& rec = found[i];
            const wchar_t* name = rec.name;
            if (rec.kind == 3) {
                for (const DeviceNameFlags& row : rows) {
                    // The first row with a display name whose namePart occurs in the id wins,
                    // case-sensitively; without one the enumerated name stays.
                    if (!row.displayName.empty() && std::wcsstr(rec.id, row.namePart.c_str())) {
                        name = row.displayName.c_str();
                        break;
                    }
                }
            }
            list[i].deviceId = HeapCopyText(rec.id);
            list[i].displayName = HeapCopyText(name);
            list[i].kind = rec.kind;
            newTexts.emplace_back(list[i].deviceId);
            newTexts.emplace_back(list[i].displayName);
        }
    }
    DeviceEnumerator().freeList(found);
    // Order counts and kind does not: the same devices in another order answer true, a changed
    // kind alone false.
    return oldTexts != newTexts;
}
