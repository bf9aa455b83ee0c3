// Device discovery and arrival: the program's one udev watcher.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/WinTypes.h"

namespace strovid {

struct DeviceEntry {
    std::wstring id;
    std::wstring name;
    int kind = 0;
};

// Kind-3 devices, filtered by the pattern (null: all).
std::vector<DeviceEntry> EnumerateV4l2(const wchar_t* pattern);

class DeviceWatch {
public:
    static DeviceWatch& Instance();
    // Watches video4linux and usb add/remove and posts the message to the window, at most one
    // pending. Idempotent.
    void Start(HWND window, UINT message);
    void Stop();
    // Other listeners of add (true) and remove (false) events; called on the watcher thread.
    int Subscribe(std::function<void(bool added, const std::string& subsystem)> listener);
    void Unsubscribe(int token);
    // A device change seen by anyone (also a session whose device is gone).
    void Changed();
    // Tests: an add or remove as the watcher would see it.
    void Inject(bool added, const std::string& subsystem);
    bool Running() const { return m_thread.joinable(); }

private:
    void Run(int stopFd);
    std::mutex m_lock;
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::thread m_thread;
    int m_stopPipe[2] = {-1, -1};
    std::vector<std::pair<int, std::function<void(bool, const std::string&)>>> m_listeners;
    int m_nextToken = 1;
    std::shared_ptr<std::atomic<bool>> m_pending = std::make_shared<std::atomic<bool>>(false);
};

} // namespace strovid
