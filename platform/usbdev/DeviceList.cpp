#include "usbdev/DeviceList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "usbdev/GuideBox.h"
#include "usbdev/LibusbDevice.h"
#include "usbdev/SimCamera.h"

namespace usbdev {

namespace {
std::vector<std::shared_ptr<SimCamera>> SimsOfProduct(std::uint16_t pid)
{
    std::vector<std::shared_ptr<SimCamera>> out;
    for (auto& c : SimBus::Instance().Present())
        if (c->productId() == pid) out.push_back(c);
    return out;
}
} // namespace

bool DriverDevicePresent(unsigned instance, std::uint16_t pid) { return instance < SimsOfProduct(pid).size(); }

void NoteEnumeration() { SimBus::Instance().NoteLook(); }

std::vector<std::string> UsbDevicePaths()
{
    std::vector<std::string> out;
    for (const auto& d : ListLibusbDevices()) {
        char head[64];
        std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", d.vendorId, d.productId);
        out.push_back(head + d.busPorts + "#" + kCameraInterfaceGuid);
    }
    return out;
}

std::unique_ptr<Device> OpenByDriverId(unsigned instance, std::uint16_t pid, std::uint32_t* error)
{
    auto sims = SimsOfProduct(pid);
    if (instance < sims.size()) return sims[instance]->Open(error);
    unsigned n = static_cast<unsigned>(sims.size());
    for (const auto& d : ListLibusbDevices()) {
        if (d.productId != pid) continue;
        if (n++ == instance) return OpenLibusbDevice(d.busPorts, error);
    }
    if (error) *error = kErrNotFound;
    return nullptr;
}

std::unique_ptr<Device> OpenByPath(const std::string& path, std::uint32_t* error)
{
    if (error) *error = kErrNotFound;
    // The tail after the last '#' names the bus position; bus 0 is the simulated one.
    auto hash = path.rfind('#');
    if (hash == std::string::npos) return nullptr;
    std::string busPorts = path.substr(hash + 1);
    if (busPorts.rfind("0-", 0) == 0) {
        char* end = nullptr;
        unsigned long serial = std::strtoul(busPorts.c_str() + 2, &end, 10);
        if (!end || *end) return nullptr;
        for (auto& c : SimBus::Instance().Present())
            if (c->serial() == serial) return c->Open(error);
        return nullptr;
    }
    return OpenLibusbDevice(busPorts, error);
}

std::vector<std::uint16_t> ParseSimulateList(const std::string& value, const std::vector<std::uint16_t>& allPids,
                                             bool* guideBox, std::vector<std::string>* rejected)
{
    std::vector<std::uint16_t> pids;
    if (guideBox) *guideBox = false;
    std::string v = value;
    for (auto& ch : v)
        if (ch == ',' || ch == ';' || ch == ':') ch = ' ';
    std::istringstream in(v);
    std::string item;
    while (in >> item) {
        if (item == "all") {
            pids.insert(pids.end(), allPids.begin(), allPids.end());
            continue;
        }
        if (item == "guidebox") {
            if (guideBox) *guideBox = true;
            continue;
        }
        std::string hex = item;
        if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0) hex = hex.substr(2);
        char* end = nullptr;
        unsigned long pid = hex.empty() || hex.size() > 4 ? 0 : std::strtoul(hex.c_str(), &end, 16);
        if (!pid || !end || *end) {
            if (rejected) rejected->push_back(item);
            continue;
        }
        pids.push_back(static_cast<std::uint16_t>(pid));
    }
    return pids;
}

void LoadSimulationFromEnvironment(const std::vector<std::uint16_t>& allPids)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        const char* env = std::getenv("ZARVIX_SIMULATE");
        if (!env || !*env) return;
        bool box = false;
        std::vector<std::string> rejected;
        // Test support for programs that reach the simulator only through the library: the
        // simulated cameras unplug themselves after that many bulk reads (a device loss in
        // the middle of a stream).
        const char* unplug = std::getenv("ZARVIX_SIMULATE_UNPLUG_AFTER_READS");
        const long unplugReads = unplug ? std::strtol(unplug, nullptr, 10) : 0;
        // ... and plug themselves in again at that many enumerations after they left.
        const char* replug = std::getenv("ZARVIX_SIMULATE_REPLUG_AFTER_ENUMS");
        const long replugLooks = replug ? std::strtol(replug, nullptr, 10) : 0;
        // ... or never answer on their raw bulk pipes (a transfer's time-out).
        const char* silent = std::getenv("ZARVIX_SIMULATE_SILENT_PIPES");
        const bool silentPipes = silent && std::strcmp(silent, "1") == 0;
        // The picture of the cameras so plugged, for runs by hand: pan, focus, stars or planet.
        const char* sceneText = std::getenv("ZARVIX_SIMULATE_SCENE");
        const std::optional<SimScene> scene = sceneText ? ParseSimScene(sceneText) : std::nullopt;
        if (sceneText && *sceneText && !scene)
            std::fprintf(stderr, "zarvix: ZARVIX_SIMULATE_SCENE: ignored \"%s\"\n", sceneText);
        // Frames as fast as the reads ask for them instead of at the sensor's timing: a
        // benchmark's steady pull rate through the library as a user loads it.
        const char* unpaced = std::getenv("ZARVIX_SIMULATE_UNPACED");
        const bool paced = !(unpaced && std::strcmp(unpaced, "1") == 0);
        for (auto pid : ParseSimulateList(env, allPids, &box, &rejected)) {
            auto camera = SimBus::Instance().PlugProduct(pid);
            // Nothing outside the library reads these cameras' log.
            camera->SetLogging(false);
            if (!paced) camera->SetPacing(false);
            if (scene) camera->SetScene(*scene);
            if (unplugReads > 0 && unplugReads <= 1000000) camera->UnplugAfterReads(static_cast<int>(unplugReads));
            if (replugLooks > 0 && replugLooks <= 1000) camera->ReplugAfterLooks(static_cast<int>(replugLooks));
            if (silentPipes) camera->SilencePipes(true);
        }
        if (box) SimGuideBoxBus::Instance().Plug();
        for (auto& r : rejected) std::fprintf(stderr, "zarvix: ZARVIX_SIMULATE: ignored \"%s\"\n", r.c_str());
    });
}

} // namespace usbdev
