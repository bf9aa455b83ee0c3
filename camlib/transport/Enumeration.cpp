#include "transport/Enumeration.h"
#include "transport/Ezusb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "services/LibraryEntry.h"
#include "transport/StandaloneGuider.h"
#include "usbdev/DeviceList.h"

namespace {

// Instances the driver pass asks for per product id.
constexpr unsigned kEnumDriverInstances = 8;

int EnumHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One to four hexadecimal digits at `p`; advances past them.
bool EnumReadHex16(const char*& p, std::uint16_t* value)
{
    unsigned v = 0;
    int digits = 0;
    while (digits < 4 && EnumHexDigit(*p) >= 0) {
        v = v * 16 + static_cast<unsigned>(EnumHexDigit(*p++));
        ++digits;
    }
    *value = static_cast<std::uint16_t>(v);
    return digits > 0;
}

bool EnumParsePathForm(const char* path, const char* head, const char* pidTag, std::uint16_t* vid, std::uint16_t* pid)
{
    const std::size_t headLen = std::strlen(head);
    if (std::strncmp(path, head, headLen) != 0) return false;
    const char* p = path + headLen;
    if (!EnumReadHex16(p, vid)) return false;
    const std::size_t tagLen = std::strlen(pidTag);
    if (std::strncmp(p, pidTag, tagLen) != 0) return false;
    p += tagLen;
    return EnumReadHex16(p, pid);
}

// The longest prefix of `text` of at most `bytes` bytes that does not split a UTF-8
// sequence.
std::string EnumCutUtf8(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes) return text;
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

const char* EnumModelName(const ModelRecord* record) { return record && record->name ? record->name : ""; }

const OpenPrefixEntry* EnumFindPrefix(char c)
{
    for (const auto& e : OpenPrefix)
        if (e.prefix != 0 && e.prefix == c) return &e;
    return nullptr;
}

// Why the calling thread's last open answered null: one per thread, so threads that open
// cameras side by side each learn their own.
thread_local int tLastOpenFailure = ZARVIX_OPEN_OK;

IZarvix* EnumOpenFailed(int reason)
{
    tLastOpenFailure = reason;
    return nullptr;
}

} // namespace

int LastOpenFailure() { return tLastOpenFailure; }

// The library's table, with the simulated cameras that ZARVIX_SIMULATE names plugged in
// before the first look at the bus ("all": one camera of every model).
const ModelTable& LibraryModelTableWithSimulation()
{
    const ModelTable& table = LibraryModelTable();
    static std::once_flag once;
    std::call_once(once, [&] {
        std::vector<std::uint16_t> firstPids;
        std::vector<ModelFactory> seen;
        for (const ModelTableSlot& slot : table.slots) {
            if (!slot.record) continue;
            // The two rows of one model share their factory: one camera per model.
            if (slot.factory && std::find(seen.begin(), seen.end(), slot.factory) != seen.end()) continue;
            for (std::uint16_t pid : slot.pid)
                if (pid) {
                    firstPids.push_back(pid);
                    break;
                }
            seen.push_back(slot.factory);
        }
        usbdev::LoadSimulationFromEnvironment(firstPids);
    });
    return table;
}

bool ParseDriverId(const char* id, unsigned* instance, std::uint16_t* productId)
{
    if (!id) return false;
    const char* p = id;
    unsigned long long n = 0;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + static_cast<unsigned>(*p++ - '0');
        if (n > 0xFFFFFFFFull) return false;
    }
    if (*p++ != '-') return false;
    std::uint16_t pid = 0;
    if (!EnumReadHex16(p, &pid) || *p != '\0') return false;
    if (instance) *instance = static_cast<unsigned>(n);
    if (productId) *productId = pid;
    return true;
}

bool ParseDevicePathIds(const char* path, std::uint16_t* vendorId, std::uint16_t* productId)
{
    if (!path) return false;
    std::uint16_t vid = 0, pid = 0;
    if (!EnumParsePathForm(path, "\\\\?\\usb#vid_", "&pid_", &vid, &pid) &&
        !EnumParsePathForm(path, "\\\\?\\USB#VID_", "&PID_", &vid, &pid))
        return false;
    if (vendorId) *vendorId = vid;
    if (productId) *productId = pid;
    return true;
}

void EnumWinUsbCameras(const ModelTable& table, const std::vector<std::string>& devicePaths,
                       std::vector<CameraEnumEntry>& out)
{
    for (const std::string& path : devicePaths) {
        std::uint16_t vid = 0, pid = 0;
        if (!ParseDevicePathIds(path.c_str(), &vid, &pid)) continue;
        const ModelTableSlot* slot = FindModelByPid(table, pid);
        if (!slot) continue;
        const std::size_t hash = path.rfind('#');
        // The interface class exactly as written: a tail in other letter case is another class.
        if (hash == std::string::npos || path.compare(hash + 1, std::string::npos, usbdev::kCameraInterfaceGuid) != 0)
            continue;
        std::string id = path.substr(0, hash);
        if (id.size() > kEnumFieldChars) {
            if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE))
                PrintMessage("EnumWinUsbCameras: path too long, %zu", id.size());
            continue;
        }
        out.push_back({EnumModelName(slot->record), std::move(id), slot->record});
    }
}

void NumberDuplicateNames(std::vector<CameraEnumEntry>& list)
{
    if (list.size() < 2) return;
    std::vector<std::string> names;
    names.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char* name = EnumModelName(list[i].record);
        unsigned same = 0, before = 0;
        for (std::size_t j = 0; j < list.size(); ++j) {
            if (std::strcmp(EnumModelName(list[j].record), name) != 0) continue;
            ++same;
            if (j < i) ++before;
        }
        if (same < 2) {
            names.push_back(list[i].displayName);
            continue;
        }
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%u", before + 1);
        names.push_back(EnumCutUtf8(list[i].displayName, kEnumFieldChars - std::strlen(suffix)) + suffix);
    }
    for (std::size_t i = 0; i < list.size(); ++i) list[i].displayName = std::move(names[i]);
}

std::vector<CameraEnumEntry> EnumerateCameras(const ModelTable& table, const std::vector<std::string>& devicePaths)
{
    std::vector<CameraEnumEntry> list;
    // Driver pass: every row's product ids in table order, instances 0..7 of each.
    ForEachModelPid(table, [&](std::uint16_t pid, const ModelRecord* record) {
        for (unsigned n = 0; n < kEnumDriverInstances; ++n) {
            // Instances of one product id are numbered without gaps: the first one missing
            // ends the search for that id.
            if (!usbdev::DriverDevicePresent(n, pid)) break;
            char id[32];
            std::snprintf(id, sizeof id, "%u-%04x", n, pid);
            list.push_back({EnumModelName(record), id, record});
        }
    });
    EnumWinUsbCameras(table, devicePaths, list);
    NumberDuplicateNames(list);
    // Zarvix_EnumV2 takes no capacity: its callers size their arrays by this count, so the
    // list never grows past it (what lies beyond is left out, as by every fixed array).
    if (list.size() > ZARVIX_MAX_CAMERAS) list.resize(ZARVIX_MAX_CAMERAS);
    return list;
}

std::vector<CameraEnumEntry> EnumerateCameras(const ModelTable& table)
{
    usbdev::NoteEnumeration();
    return EnumerateCameras(table, usbdev::UsbDevicePaths());
}

void FillEnumRecord(const CameraEnumEntry& entry, CameraEnumRecord& record)
{
    std::memset(&record, 0, sizeof record);
    const std::string name = EnumCutUtf8(entry.displayName, kEnumFieldChars);
    const std::string id = EnumCutUtf8(entry.id, kEnumFieldChars);
    std::memcpy(record.displayName, name.data(), name.size());
    std::memcpy(record.id, id.data(), id.size());
    record.model = entry.record;
}

IZarvix* OpenById(const ModelTable& table, const char* id)
{
    if (!id || !*id) return EnumOpenFailed(ZARVIX_OPEN_UNKNOWN_ID);
    const OpenPrefixEntry* options = EnumFindPrefix(id[0]);
    const char* rest = id;
    if (options)
        ++rest;
    else
        options = &OpenPrefix[0];
    if (std::strlen(rest) > kEnumFieldChars) return EnumOpenFailed(ZARVIX_OPEN_UNKNOWN_ID);

    std::uint16_t pid = 0;
    if (rest[0] == '\\') {
        // The vendor id in a path is not compared: the product id alone picks the row.
        if (!ParseDevicePathIds(rest, nullptr, &pid)) return EnumOpenFailed(ZARVIX_OPEN_UNKNOWN_ID);
    } else if (!ParseDriverId(rest, nullptr, &pid)) {
        return EnumOpenFailed(ZARVIX_OPEN_UNKNOWN_ID);
    }
    const ModelTableSlot* slot = FindModelByPid(table, pid);
    if (!slot || !slot->factory) return EnumOpenFailed(ZARVIX_OPEN_UNKNOWN_ID);
    // A camera that another handle holds (streaming in this process or in another
    // program) refuses the claim: no second object is made for it.
    std::uint32_t error = usbdev::kOk;
    if (!CEzusb::OpenDeviceById(rest, &error, nullptr, nullptr) && error == usbdev::kErrBusy) {
        if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE)) PrintMessage("open error, %u", error);
        return EnumOpenFailed(StandaloneGuiderHolds(rest) ? ZARVIX_OPEN_HELD_BY_GUIDER : ZARVIX_OPEN_IN_USE);
    }
    IZarvix* camera = slot->factory(rest, options->persistent ? kZarvixRegistryRoot : nullptr, options->tempTint,
                                    options->autoExposure, slot->record);
    if (!camera) return EnumOpenFailed(ZARVIX_OPEN_NOT_MADE);
    tLastOpenFailure = ZARVIX_OPEN_OK;
    return camera;
}

IZarvix* OpenFirstWithPrefix(const ModelTable& table, char prefix)
{
    const auto list = EnumerateCameras(table);
    if (list.empty()) return EnumOpenFailed(ZARVIX_OPEN_NO_CAMERA);
    if (!prefix) return OpenById(table, list[0].id.c_str());
    const std::string withPrefix = std::string(1, prefix) + list[0].id;
    return OpenById(table, withPrefix.c_str());
}

IZarvix* OpenByIndex(const ModelTable& table, unsigned index)
{
    const auto list = EnumerateCameras(table);
    if (index >= list.size()) return EnumOpenFailed(ZARVIX_OPEN_NO_CAMERA);
    return OpenById(table, list[index].id.c_str());
}

IZarvix* OpenCamera(const ModelTable& table, const char* id)
{
    if (!id) return OpenFirstWithPrefix(table, 0);
    if (id[0] && !id[1] && EnumFindPrefix(id[0])) return OpenFirstWithPrefix(table, id[0]);
    return OpenById(table, id);
}

// ---- exports ----

extern "C" ZARVIX_API unsigned Zarvix_EnumV2(CameraEnumRecord* records)
{
    try {
        const auto list = EnumerateCameras(LibraryModelTableWithSimulation());
        if (records)
            for (std::size_t i = 0; i < list.size(); ++i) FillEnumRecord(list[i], records[i]);
        return static_cast<unsigned>(list.size());
    } catch (...) {
        return 0;
    }
}

extern "C" ZARVIX_API unsigned DllEnumV2(CameraEnumRecord* records) { return Zarvix_EnumV2(records); }

extern "C" ZARVIX_API unsigned Zarvix_Enum(CameraEnumRecord* records)
{
    try {
        const ModelTable& table = LibraryModelTableWithSimulation();
        const auto list = EnumerateCameras(table);
        // The callers of this form keep 16 records.
        const std::size_t count = std::min<std::size_t>(list.size(), 16);
        if (records) {
            for (std::size_t i = 0; i < count; ++i) {
                CameraEnumRecord full;
                FillEnumRecord(list[i], full);
                // Names and ids up to their terminators; nothing else of the caller's record.
                std::memcpy(records[i].displayName, full.displayName, std::strlen(full.displayName) + 1);
                std::memcpy(records[i].id, full.id, std::strlen(full.id) + 1);
                records[i].modelShort = FindShortRecord(table, list[i].record);
            }
        }
        return static_cast<unsigned>(count);
    } catch (...) {
        return 0;
    }
}

extern "C" ZARVIX_API IZarvix* Zarvix_Open(const char* id)
{
    try {
        return OpenCamera(LibraryModelTableWithSimulation(), id);
    } catch (...) {
        return EnumOpenFailed(ZARVIX_OPEN_NOT_MADE);
    }
}

extern "C" ZARVIX_API IZarvix* DllOpen(const char* id) { return Zarvix_Open(id); }

extern "C" ZARVIX_API IZarvix* Zarvix_OpenByIndex(unsigned index)
{
    try {
        return OpenByIndex(LibraryModelTableWithSimulation(), index);
    } catch (...) {
        return EnumOpenFailed(ZARVIX_OPEN_NOT_MADE);
    }
}

extern "C" ZARVIX_API int Zarvix_OpenFailure(void) { return LastOpenFailure(); }
