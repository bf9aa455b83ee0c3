// A scripted video4linux camera for tests: the capture layer's V4L2 source talks to it
// through the device seam as to a real node (formats, sizes, controls, buffers, frames on
// demand, unplug). Tests of every module that opens a capture device link it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "strovid/V4l2.h"

namespace strovid_test {

// One scripted camera behind every device object the source makes.
struct ScriptedCamera {
    struct Node {
        std::string busInfo;
        std::string card;
        std::uint32_t caps;
    };
    struct Control {
        long value, minimum, maximum, step, def;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::map<std::string, Node> nodes;
    std::vector<std::pair<std::uint32_t, std::vector<std::pair<int, int>>>> formats;
    std::map<std::uint32_t, Control> controls;
    bool extended = true;  // the driver answers the extended control calls
    int extendedCalls = 0; // control values read or written by each road
    int plainCalls = 0;
    int openError = 0;
    int reqbufsError = 0;
    bool gone = false;
    // Streaming state.
    std::uint32_t fourcc = 0;
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<std::uint32_t> queued;
    std::vector<std::pair<std::uint32_t, std::size_t>> filled;
    bool streaming = false;
    int opens = 0;

    // Puts a frame into a queued buffer; false when the source holds none queued.
    bool Produce(const std::vector<std::uint8_t>& data)
    {
        std::lock_guard<std::mutex> g(lock);
        if (!streaming || queued.empty()) return false;
        const std::uint32_t i = queued.front();
        queued.erase(queued.begin());
        const std::size_t n = std::min(data.size(), buffers[i].size());
        std::memcpy(buffers[i].data(), data.data(), n);
        filled.emplace_back(i, n);
        cv.notify_all();
        return true;
    }
    void Unplug()
    {
        std::lock_guard<std::mutex> g(lock);
        gone = true;
        cv.notify_all();
    }
};

class ScriptedDevice : public strovid::V4l2Device {
public:
    explicit ScriptedDevice(ScriptedCamera& c) : m_c(c) {}
    int Open(const std::string& node) override;
    int Ioctl(unsigned long request, void* arg) override;
    void* Map(std::size_t, std::uint32_t offset) override;
    void Unmap(void*, std::size_t) override {}
    int Poll(int timeoutMs) override;
    void Close() override {}

private:
    ScriptedCamera& m_c;
    std::string m_node;
};

// Puts the scripted camera behind the capture layer's device seam and node listing for the
// life of the object.
class ScopedScriptedV4l2 {
public:
    ScopedScriptedV4l2(ScriptedCamera& camera, std::vector<strovid::V4l2Node> nodes);
    ~ScopedScriptedV4l2();
    ScopedScriptedV4l2(const ScopedScriptedV4l2&) = delete;
    ScopedScriptedV4l2& operator=(const ScopedScriptedV4l2&) = delete;

private:
    strovid::V4l2DeviceFactory m_oldFactory;
    strovid::V4l2Lister m_oldLister;
};

} // namespace strovid_test
