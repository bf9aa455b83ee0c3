/*
 * Lists and opens HID guide boxes, real ones through hidapi and simulated ones held in memory.
 * GuideBoxPaths marks the middle of a path with "sim:" or "hid:", and OpenGuideBox reads that mark
 * back to choose the back end. A simulated box and its open handles share one State behind a
 * mutex, so the box can be unplugged or its answers bent while a handle is in use. Written reports
 * are recorded there, and pulses are timed against win::CurrentClock.
 */
#include "usbdev/GuideBox.h"

#include <hidapi.h>

#include <cstdio>
#include <cstring>

#include "usbdev/Device.h"
#include "usbdev/VendorIds.h"
#include "win/Clock.h"

namespace usbdev {

// Held by shared_ptr from the box and from its handles, so a handle still works on valid memory
// after the bus has dropped the box.
struct SimGuideBox::State {
    mutable std::mutex lock;
    bool plugged = true;
    int handles = 0;
    std::vector<std::vector<std::uint8_t>> reports;
    std::uint64_t pulseEnd = 0;
    int inputByte = -1;
    bool failInput = false;
    bool shortInput = false;
};

SimGuideBox::SimGuideBox(unsigned serial) : serial_(serial), state_(std::make_shared<State>()) {}

void SimGuideBox::Unplug()
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->plugged = false;
}
bool SimGuideBox::Plugged() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->plugged;
}
int SimGuideBox::OpenHandles() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->handles;
}
std::vector<std::vector<std::uint8_t>> SimGuideBox::Reports() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->reports;
}
void SimGuideBox::ClearReports()
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->reports.clear();
}
void SimGuideBox::SetInputByte(int value)
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->inputByte = value;
}
void SimGuideBox::FailInput(bool fail)
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->failInput = fail;
}
void SimGuideBox::ShortInput(bool shortReport)
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->shortInput = shortReport;
}

namespace {

class SimGuideBoxHandle final : public GuideBox {
public:
    explicit SimGuideBoxHandle(std::shared_ptr<SimGuideBox::State> s) : s_(std::move(s))
    {
        std::lock_guard<std::mutex> g(s_->lock);
        ++s_->handles;
    }
    ~SimGuideBoxHandle() override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        --s_->handles;
    }
    bool WriteReport(const std::uint8_t* report, std::size_t length) override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        if (!s_->plugged || !report || length == 0) return false;
        s_->reports.emplace_back(report, report + length);
        if (report[0] == 3 && length >= 4) {
            // The duration is little-endian in bytes 2 and 3: 0xF4 0x01 gives 0x01F4 = 500 ms. A
            // new pulse replaces the end of a running one instead of adding to it.
            unsigned ms = report[2] | (report[3] << 8);
            s_->pulseEnd = win::CurrentClock().NowMs() + ms;
        }
        return true;
    }
    int ReadInputReport(std::uint8_t* report, std::size_t length) override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        if (!s_->plugged || s_->failInput || !report || length == 0) return -1;
        // Byte 1 stays untouched here, so a caller has to check the count before it reads the
        // state.
        if (s_->shortInput || length < 2) return 1;
        // A 500 ms pulse started at 1000 reads 1 up to 1499 and 0 from 1500 on. A value of 0 or
        // more from SetInputByte wins over it.
        int running = win::CurrentClock().NowMs() < s_->pulseEnd ? 1 : 0;
        report[1] = static_cast<std::uint8_t>(s_->inputByte >= 0 ? s_->inputByte : running);
        return 2;
    }

private:
    std::shared_ptr<SimGuideBox::State> s_;
};

class HidapiGuideBox final : public GuideBox {
public:
    explicit HidapiGuideBox(hid_device* d) : d_(d) {}
    ~HidapiGuideBox() override { hid_close(d_); }
    bool WriteReport(const std::uint8_t* report, std::size_t length) override
    {
        return hid_write(d_, report, length) == static_cast<int>(length);
    }
    int ReadInputReport(std::uint8_t* report, std::size_t length) override
    {
        return hid_get_input_report(d_, report, length);
    }

private:
    hid_device* d_;
};

bool HidapiReady()
{
    // The static runs hid_init once, even with several threads calling; a failure is kept too and
    // not tried again.
    static bool ok = hid_init() == 0;
    return ok;
}

std::string BoxPathHead()
{
    char head[64];
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", kGuideBoxVendorId, kGuideBoxProductId);
    return head;
}

} // namespace

std::vector<std::string> GuideBoxPaths()
{
    std::vector<std::string> out;
    for (auto& b : SimGuideBoxBus::Instance().Present())
        out.push_back(BoxPathHead() + "sim:" + std::to_string(b->serial()) + "#" + kCameraInterfaceGuid);
    if (HidapiReady()) {
        hid_device_info* list = hid_enumerate(kGuideBoxVendorId, kGuideBoxProductId);
        for (hid_device_info* i = list; i; i = i->next)
            if (i->path) out.push_back(BoxPathHead() + "hid:" + i->path + "#" + kCameraInterfaceGuid);
        hid_free_enumeration(list);
    }
    return out;
}

std::unique_ptr<GuideBox> OpenGuideBox(const std::string& path)
{
    std::string head = BoxPathHead();
    if (path.compare(0, head.size(), head) != 0) return nullptr;
    std::string rest = path.substr(head.size());
    auto hash = rest.rfind('#');
    // A hidapi path may hold '#' itself, so the tail is cut only when it is exactly the interface
    // class. "sim:1#{...}" and the bare "sim:1" both end up as "sim:1".
    if (hash != std::string::npos && rest.compare(hash + 1, std::string::npos, kCameraInterfaceGuid) == 0)
        rest = rest.substr(0, hash);
    if (rest.rfind("sim:", 0) == 0) {
        unsigned serial = static_cast<unsigned>(std::strtoul(rest.c_str() + 4, nullptr, 10));
        for (auto& b : SimGuideBoxBus::Instance().Present())
            if (b->serial() == serial) return std::make_unique<SimGuideBoxHandle>(b->state());
        return nullptr;
    }
    if (rest.rfind("hid:", 0) == 0 && HidapiReady()) {
        hid_device* d = hid_open_path(rest.c_str() + 4);
        if (d) return std::make_unique<HidapiGuideBox>(d);
    }
    return nullptr;
}

SimGuideBoxBus& SimGuideBoxBus::Instance()
{
    // Not deleted, so the bus stays usable for code that runs during static destruction.
    static SimGuideBoxBus* bus = new SimGuideBoxBus;
    return *bus;
}

std::shared_ptr<SimGuideBox> SimGuideBoxBus::Plug()
{
    static std::atomic<unsigned> next{1};
    auto box = std::make_shared<SimGuideBox>(next++);
    std::lock_guard<std::mutex> g(lock_);
    boxes_.push_back(box);
    return box;
}

std::vector<std::shared_ptr<SimGuideBox>> SimGuideBoxBus::Present() const
{
    std::vector<std::shared_ptr<SimGuideBox>> out;
    // Plugged() takes the box's own lock while the bus lock is held. Code that holds a State lock
    // must not call into the bus, or the two orders could deadlock.
    std::lock_guard<std::mutex> g(lock_);
    for (auto& b : boxes_)
        if (b->Plugged()) out.push_back(b);
    return out;
}

void SimGuideBoxBus::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    // Handles still open fail from here on; if the boxes were only dropped from the list, those
    // handles would go on answering.
    for (auto& b : boxes_) b->Unplug();
    boxes_.clear();
}

} // namespace usbdev
