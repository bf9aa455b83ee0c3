/*
 * Keeps the state the rest of the layer relies on, namely the replaceable allocator and the OpenCL
 * switch, and turns exceptions into status codes. IpexStartup has to run before the first OpenCL
 * use, because it sets the device choice; until it turns the switch on, IpexOpenClAvailable
 * answers false. The device list offers selectors in the form that IpexStartup takes.
 */
#include <cstdlib>
#include <cstring>

#include <opencv2/core/ocl.hpp>

#include "ipex/IpexMat.h"

namespace {
class HeapAllocator final : public IpexAllocator {
public:
    void* Allocate(std::size_t bytes) override { return std::malloc(bytes); }
} heapAllocator;
} // namespace

// constinit has this initialised before any dynamic initialiser runs, so static objects elsewhere
// can already allocate.
constinit win::HostRef<IpexAllocator> TheIpexAllocator("IpexAllocator", &heapAllocator);
bool IpexOpenClEnabled = false;

void IpexStartup(const char* openclDevice, bool openclEnabled)
{
    // The library reads its device choice when it first sets up OpenCL, so the
    // variable has to be in place before the switch below can touch a context.
    if (openclDevice && *openclDevice) setenv("OPENCV_OPENCL_DEVICE", openclDevice, 1);
    IpexOpenClEnabled = openclEnabled;
    IpexGuardVoid([&] { cv::ocl::setUseOpenCL(openclEnabled); });
}

// Rethrows the exception being handled in order to sort it by type, so it must be called from
// within a catch block; with none active, the bare throw ends the program.
IpexResult IpexStatusOfCurrentException() noexcept
{
    try {
        throw;
    } catch (const cv::Exception& e) {
        return e.code == cv::Error::StsNoMem ? IpexNoMemory : IpexFailed;
    } catch (const std::bad_alloc&) {
        return IpexNoMemory;
    } catch (...) {
        return IpexFailed;
    }
}

void* IpexAlloc(std::size_t bytes) noexcept { return TheIpexAllocator->Allocate(bytes); }

bool IpexOpenClAvailable()
{
    if (!IpexOpenClEnabled) return false;
    bool usable = false;
    // The library has its own say even when the switch is on, and an exception while asking leaves
    // the answer false.
    IpexGuardVoid([&] { usable = cv::ocl::useOpenCL(); });
    return usable;
}

static char* IpexDupCString(const std::string& s)
{
    // Uses malloc because the strings are released with std::free; the extra byte takes the
    // terminator.
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

IpexOpenClDevice* IpexBuildOpenClDeviceList(const std::vector<IpexOpenClCandidate>& devices)
{
    std::vector<const IpexOpenClCandidate*> kept;
    for (const auto& d : devices)
        if (d.type == cv::ocl::Device::TYPE_GPU || d.type == cv::ocl::Device::TYPE_DGPU ||
            d.type == cv::ocl::Device::TYPE_IGPU)
            kept.push_back(&d);
    if (kept.empty()) return nullptr;
    // The additional zeroed entry ends the list: two devices give three entries, the last with
    // null pointers.
    auto* list = static_cast<IpexOpenClDevice*>(std::calloc(kept.size() + 1, sizeof(IpexOpenClDevice)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        list[i].name = IpexDupCString(kept[i]->name);
        // The selector follows OpenCV's platform:type:device pattern with the platform left open,
        // so any platform may match.
        list[i].selector = IpexDupCString(":GPU:" + kept[i]->name);
        if (!list[i].name || !list[i].selector) {
            // A list with a hole would end early for the caller: give up on all of it.
            for (std::size_t j = 0; j <= i; ++j) {
                std::free(list[j].name);
                std::free(list[j].selector);
            }
            std::free(list);
            return nullptr;
        }
    }
    return list;
}

IpexOpenClDevice* IpexOpenClDevices()
{
    // An exception during the query gives null, the same answer as having no GPU.
    return IpexGuardPtr([]() -> IpexOpenClDevice* {
        std::vector<cv::ocl::PlatformInfo> platforms;
        cv::ocl::getPlatfomsInfo(platforms);
        std::vector<IpexOpenClCandidate> devices;
        for (const auto& platform : platforms)
            for (int i = 0; i < platform.deviceNumber(); ++i) {
                cv::ocl::Device device;
                platform.getDevice(device, i);
                devices.push_back({device.name(), device.type()});
            }
        return IpexBuildOpenClDeviceList(devices);
    });
}
