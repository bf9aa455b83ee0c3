/*
 * Lists the V4L2 capture nodes as device entries and tells one window and other listeners when a
 * video or USB device comes or goes. Listing starts from udev, or from a lister set in its place,
 * then opens each node to ask what it can do and builds an id that patterns are matched against.
 * Arrival runs on a thread of its own: Run waits on the udev monitor and hands adds and removes to
 * Inject, which calls the listeners and then Changed. Changed passes the news through the UI
 * thread. Stop wakes the thread through a pipe and joins it.
 */
#include "strovid/DeviceWatch.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

#include "strovid/Globals.h"
#include "strovid/V4l2.h"
#include "win/Utf8.h"

namespace strovid {

// ---- discovery ---------------------------------------------------------------------------------

namespace {

std::vector<V4l2Node> UdevNodes()
{
    std::vector<V4l2Node> nodes;
    udev* u = udev_new();
    if (!u) return nodes;
    udev_enumerate* e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "video4linux");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
    {
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!d) continue;
        // The string belongs to the udev device, so it is copied into the node before the unref
        // below.
        const char* node = udev_device_get_devnode(d);
        if (node) {
            V4l2Node n;
            n.node = node;
            // The parent is owned by the child device and gets no unref of its own. A node without
            // a USB parent keeps the defaults of V4l2Node.
            if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device")) {
                n.usb = true;
                // The attributes are hexadecimal text without a prefix, hence base 16: "001f"
                // becomes 31. A missing attribute gives 0.
                const char* v = udev_device_get_sysattr_value(usb, "idVendor");
                const char* p = udev_device_get_sysattr_value(usb, "idProduct");
                n.vendor = v ? static_cast<unsigned>(std::strtoul(v, nullptr, 16)) : 0;
                n.product = p ? static_cast<unsigned>(std::strtoul(p, nullptr, 16)) : 0;
            }
            nodes.push_back(n);
        }
        udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    udev_unref(u);
    // The order is by text, so it is stable between scans but not numeric: /dev/video10 comes
    // before /dev/video2.
    std::sort(nodes.begin(), nodes.end(), [](const V4l2Node& a, const V4l2Node& b) { return a.node < b.node; });
    return nodes;
}

std::mutex& ListerLock()
{
    static std::mutex lock;
    return lock;
}
V4l2Lister& Lister()
{
    static V4l2Lister lister;
    return lister;
}

} // namespace

// Hands back the lister it replaces, so a caller can put it back later. An empty lister brings
// back the udev scan.
V4l2Lister SetV4l2Lister(V4l2Lister lister)
{
    std::lock_guard<std::mutex> lock(ListerLock());
    V4l2Lister old = std::move(Lister());
    Lister() = std::move(lister);
    return old;
}

std::vector<V4l2Node> ListV4l2Nodes()
{
    V4l2Lister lister;
    {
        std::lock_guard<std::mutex> lock(ListerLock());
        // Copied under the lock and called after it, so a slow lister blocks nobody and may itself
        // call SetV4l2Lister.
        lister = Lister();
    }
    return lister ? lister() : UdevNodes();
}

// Gives, for example, usb#vid_001f&pid_0002#<bus info>#/dev/video0. The masks hold each number to
// four hex digits, so the longest prefix is 22 characters and fits the buffer.
std::string V4l2DeviceId(const V4l2Node& node, const std::string& busInfo)
{
    char prefix[64];
    if (node.usb)
        std::snprintf(prefix, sizeof prefix, "usb#vid_%04x&pid_%04x#", node.vendor & 0xFFFF, node.product & 0xFFFF);
    else
        std::snprintf(prefix, sizeof prefix, "platform#");
    return prefix + busInfo + "#" + node.node;
}

// Each text in parentheses is an alternative, sought anywhere in the id without regard to case:
// "(vid_001F)(platform)" takes either. A pattern with no closed group matches every id, while "()"
// counts as a group but matches nothing.
bool V4l2PatternMatches(const std::wstring& pattern, const std::wstring& id)
{
    auto lower = [](std::wstring s) {
        std::transform(s.begin(), s.end(), s.begin(), ::towlower);
        return s;
    };
    const std::wstring lid = lower(id);
    bool anyGroup = false;
    for (std::size_t open = pattern.find(L'('); open != std::wstring::npos; open = pattern.find(L'(', open + 1)) {
        const std::size_t close = pattern.find(L')', open + 1);
        if (close == std::wstring::npos) break;
        anyGroup = true;
        const std::wstring text = lower(pattern.substr(open + 1, close - open - 1));
        if (!text.empty() && lid.find(text) != std::wstring::npos) return true;
    }
    return !anyGroup;
}

std::vector<DeviceEntry> EnumerateV4l2(const wchar_t* pattern)
{
    std::vector<DeviceEntry> out;
    for (const V4l2Node& n : ListV4l2Nodes()) {
        std::unique_ptr<V4l2Device> dev = NewV4l2Device();
        if (!dev || dev->Open(n.node) != 0) continue;
        v4l2_capability cap{};
        const int rc = dev->Ioctl(VIDIOC_QUERYCAP, &cap);
        // Closed before the result is looked at, so the skips below leave no node open.
        dev->Close();
        if (rc != 0) continue;
        // When the driver sets V4L2_CAP_DEVICE_CAPS, capabilities describes the whole device and
        // device_caps this one node, which is what the test below needs.
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        // Metadata and output nodes of the same camera are not capture devices.
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
        DeviceEntry e;
        e.id = win::FromUtf8(V4l2DeviceId(n, reinterpret_cast<const char*>(cap.bus_info)));
        e.name = win::FromUtf8(reinterpret_cast<const char*>(cap.card));
        e.kind = 3;
        if (pattern && !V4l2PatternMatches(pattern, e.id)) continue;
        out.push_back(std::move(e));
    }
    return out;
}

// ---- arrival ---------------------------------------------------------------------------------------

DeviceWatch& DeviceWatch::Instance()
{
    static DeviceWatch watch;
    return watch;
}

void DeviceWatch::Start(HWND window, UINT message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_window = window;
    m_message = message;
    // A second call while the thread runs only changes the window and message set above.
    if (m_thread.joinable()) return;
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) return;
    // The thread gets its end of the pipe by value and so never reads m_stopPipe.
    m_thread = std::thread([this, fd = m_stopPipe[0]] { Run(fd); });
}

void DeviceWatch::Stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_window = nullptr;
        if (!m_thread.joinable()) return;
        const char quit = 'q';
        if (write(m_stopPipe[1], &quit, 1) != 1) {
        }
        // Moved out so that the join happens without the lock. The watcher thread takes the same
        // lock in Inject and Changed, and joining while holding it could deadlock.
        t = std::move(m_thread);
    }
    t.join();
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
    m_stopPipe[0] = m_stopPipe[1] = -1;
}

int DeviceWatch::Subscribe(std::function<void(bool, const std::string&)> listener)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_listeners.emplace_back(m_nextToken, std::move(listener));
    return m_nextToken++;
}

void DeviceWatch::Unsubscribe(int token)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_listeners, [token](const auto& p) { return p.first == token; });
}

void DeviceWatch::Changed()
{
    HWND window;
    UINT message;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        window = m_window;
        message = m_message;
    }
    // The window is tested first: without one the flag must stay down, or later changes would be
    // dropped once a window is set.
    if (!window || m_pending->exchange(true)) return;
    // The flag drops when the UI thread takes the message, so at most one is pending.
    auto pending = m_pending;
    if (!RunOnUi([pending, window, message] {
            pending->store(false);
            Post(window, message, 0, 0);
        }))
        m_pending->store(false);
}

void DeviceWatch::Inject(bool added, const std::string& subsystem)
{
    std::vector<std::function<void(bool, const std::string&)>> listeners;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& p : m_listeners) listeners.push_back(p.second);
    }
    // Called without the lock, so a listener may subscribe or unsubscribe. The copy means that
    // such a change takes effect from the next event.
    for (auto& l : listeners) l(added, subsystem);
    Changed();
}

void DeviceWatch::Run(int stopFd)
{
    udev* u = udev_new();
    // The "udev" source delivers events after the udev daemon has handled them, not straight from
    // the kernel.
    udev_monitor* mon = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
    int monFd = -1;
    if (mon) {
        udev_monitor_filter_add_match_subsystem_devtype(mon, "video4linux", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", "usb_device");
        if (udev_monitor_enable_receiving(mon) == 0) monFd = udev_monitor_get_fd(mon);
    }
    for (;;) {
        // Without a working monitor only the stop pipe is polled, so the thread still sleeps until
        // Stop wakes it.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {monFd, POLLIN, 0}};
        const int n = poll(fds, monFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[0].revents & POLLIN)) break;
        if (monFd >= 0 && (fds[1].revents & POLLIN)) {
            udev_device* d = udev_monitor_receive_device(mon);
            if (!d) continue;
            const char* action = udev_device_get_action(d);
            const char* subsystem = udev_device_get_subsystem(d);
            const bool added = action && std::strcmp(action, "add") == 0;
            const bool removed = action && std::strcmp(action, "remove") == 0;
            // Other actions, such as "change", are read and dropped.
            if (added || removed) Inject(added, subsystem ? subsystem : "");
            udev_device_unref(d);
        }
    }
    if (mon) udev_monitor_unref(mon);
    if (u) udev_unref(u);
}

} // namespace strovid
