// V4L2 capture devices (kind 3). Every device call goes through V4l2Device, so tests can
// script a device; discovery goes through a node lister (libudev in the program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "strovid/DeviceWatch.h"

namespace strovid {

class V4l2Device {
public:
    virtual ~V4l2Device() = default;
    // 0 or -errno.
    virtual int Open(const std::string& node) = 0;
    virtual int Ioctl(unsigned long request, void* argument) = 0;
    // The mapped buffer, or null.
    virtual void* Map(std::size_t length, std::uint32_t offset) = 0;
    virtual void Unmap(void* address, std::size_t length) = 0;
    // > 0 when a buffer is ready, 0 on time-out, -errno on failure.
    virtual int Poll(int timeoutMs) = 0;
    virtual void Close() = 0;
};

using V4l2DeviceFactory = std::function<std::unique_ptr<V4l2Device>()>;

// A video4linux node as discovery sees it.
struct V4l2Node {
    std::string node; // /dev/videoN
    bool usb = false;
    unsigned vendor = 0; // USB ids when usb
    unsigned product = 0;
};
using V4l2Lister = std::function<std::vector<V4l2Node>()>;

// Installs what tests script (null: the real device and libudev). Each returns the old one.
V4l2DeviceFactory SetV4l2DeviceFactory(V4l2DeviceFactory factory);
V4l2Lister SetV4l2Lister(V4l2Lister lister);
std::unique_ptr<V4l2Device> NewV4l2Device();
std::vector<V4l2Node> ListV4l2Nodes();

// The id of a device: usb#vid_xxxx&pid_yyyy#<bus_info>#<node>, or platform#<bus_info>#<node>.
std::string V4l2DeviceId(const V4l2Node& node, const std::string& busInfo);
// True when the id passes the pattern: it contains, case-insensitively, the text of any
// parenthesised group (a pattern without groups lets every id pass).
bool V4l2PatternMatches(const std::wstring& pattern, const std::wstring& id);

// The fbs and nxp property numbers: the V4L2 control a number maps to, or 0 when the number
// is kept in the session's store.
std::uint32_t FbsControl(unsigned number);
std::uint32_t NxpControl(unsigned number);

} // namespace strovid
