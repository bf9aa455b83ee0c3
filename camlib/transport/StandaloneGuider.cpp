#include "transport/StandaloneGuider.h"

#include <cstring>
#include <mutex>

#include "services/LibraryEntry.h"
#include "transport/Enumeration.h"
#include "transport/Ezusb.h"
#include "usbdev/VendorIds.h"

namespace {

// The two process-wide pointers. The interface asks callers for one thread at a time; the
// lock keeps a stray concurrent call from freeing what another one uses.
std::mutex gGuiderLock;
CEzusb* GuiderTransport = nullptr;
HidGuider* gHidGuider = nullptr;

constexpr std::uint8_t kGuidePulseReport = 3;
constexpr std::uint8_t kGuideStateReport = 5;
constexpr unsigned kGuideStop = 4;

void GuiderDisconnectLocked()
{
    if (GuiderTransport) {
        GuiderTransport->CloseInternalHandle();
        delete GuiderTransport;
        GuiderTransport = nullptr;
    } else if (gHidGuider) {
        gHidGuider->device.reset();
        HidGuider::Free(gHidGuider);
        gHidGuider = nullptr;
    }
}

int ConnectHidGuiderLocked()
{
    for (const std::string& path : usbdev::GuideBoxPaths()) {
        std::uint16_t vid = 0, pid = 0;
        if (!ParseDevicePathIds(path.c_str(), &vid, &pid)) continue;
        if (vid != usbdev::kGuideBoxVendorId || pid != usbdev::kGuideBoxProductId) continue;
        // The first box found is the one: the search ends here whether it opens or not.
        gHidGuider = new HidGuider{path, nullptr};
        gHidGuider->device = usbdev::OpenGuideBox(path);
        if (!gHidGuider->device) {
            if (TraceOn(PRIVFLAG_ERROR_TRACE | PRIVFLAG_TRACE)) PrintMessage("ConnectHidGuider: open failed");
            HidGuider::Free(gHidGuider);
            gHidGuider = nullptr;
        }
        break;
    }
    return gHidGuider ? 1 : 0;
}

int ST4ConnectLocked(const ModelTable& table)
{
    if (GuiderTransport || gHidGuider) return 1;
    for (const CameraEnumEntry& camera : EnumerateCameras(table)) {
        if (!camera.record || !(camera.record->flags & FLAG_ST4)) continue;
        // No transfer buffers, no bring-up: the guide requests need the open device only.
        auto* transport = new CEzusb(0, 1, nullptr, camera.id.c_str(), 4, 0);
        if (transport->OpenHandle()) {
            GuiderTransport = transport;
            return 1;
        }
        delete transport;
    }
    return ConnectHidGuiderLocked();
}

} // namespace

void HidGuider::Free(HidGuider* guider) { delete guider; }

int ConnectHidGuider()
{
    std::lock_guard<std::mutex> g(gGuiderLock);
    if (gHidGuider) return 1;
    return ConnectHidGuiderLocked();
}

int ST4Connect(const ModelTable& table, int connect)
{
    std::lock_guard<std::mutex> g(gGuiderLock);
    if (connect) return ST4ConnectLocked(table);
    GuiderDisconnectLocked();
    return 1;
}

int ST4PlusGuide(unsigned direction, unsigned durationMs)
{
    std::lock_guard<std::mutex> g(gGuiderLock);
    // Both roads answer 1 or 0 alike. Directions above the stop would reach the device as
    // other requests, and a duration is never wrapped into its 16-bit fields.
    if (GuiderTransport) return GuiderTransport->ST4PlusGuide(direction, durationMs) == S_OK ? 1 : 0;
    if (gHidGuider && gHidGuider->device) {
        if (direction > kGuideStop || durationMs > 0xFFFF) return 0;
        const std::uint8_t report[4] = {kGuidePulseReport, static_cast<std::uint8_t>(direction + 130),
                                        static_cast<std::uint8_t>(durationMs & 0xFF),
                                        static_cast<std::uint8_t>(durationMs >> 8)};
        return gHidGuider->device->WriteReport(report, sizeof report) ? 1 : 0;
    }
    return 0;
}

int ST4PlusGuideState()
{
    std::lock_guard<std::mutex> g(gGuiderLock);
    if (GuiderTransport) return GuiderTransport->Commands().ST4GuideState() ? 1 : 0;
    if (gHidGuider && gHidGuider->device) {
        std::uint8_t report[2] = {kGuideStateReport, 0};
        // A failed or short report reads as no pulse.
        return gHidGuider->device->ReadInputReport(report, sizeof report) >= 2 && report[1] != 0 ? 1 : 0;
    }
    return 0;
}

bool StandaloneGuiderHolds(const char* id)
{
    std::lock_guard<std::mutex> g(gGuiderLock);
    return id && GuiderTransport && std::strcmp(GuiderTransport->DeviceId(), id) == 0;
}

StandaloneGuiderKind CurrentStandaloneGuider()
{
    std::lock_guard<std::mutex> g(gGuiderLock);
    if (GuiderTransport) return StandaloneGuiderKind::Transport;
    if (gHidGuider) return StandaloneGuiderKind::Hid;
    return StandaloneGuiderKind::None;
}

// ---- exports ----

extern "C" ZARVIX_API int DllST4Connect(int connect)
{
    try {
        return ST4Connect(LibraryModelTableWithSimulation(), connect);
    } catch (...) {
        return 0;
    }
}

extern "C" ZARVIX_API int DllST4PlusGuide(unsigned direction, unsigned durationMs)
{
    try {
        return ST4PlusGuide(direction, durationMs);
    } catch (...) {
        return 0;
    }
}

extern "C" ZARVIX_API int DllST4PlusGuideState()
{
    try {
        return ST4PlusGuideState();
    } catch (...) {
        return 0;
    }
}
