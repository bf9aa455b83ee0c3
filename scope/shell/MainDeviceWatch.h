// The main frame's watch over camera devices: the capture layer's watcher reports arrivals
// and removals; each starts timers (an arrival one at 500 ms, a removal three at 300, 600 and
// 1200 ms, as devices settle at their own pace) whose ticks ask the frame to list the devices
// again. A timer counts the events that started it and stops when every one has ticked.
#pragma once

#include <wx/timer.h>

#include <array>
#include <cstddef>
#include <memory>

class CMainFrame;

class CMainDeviceWatch {
public:
    explicit CMainDeviceWatch(CMainFrame& frame) : m_frame(frame) {}
    CMainDeviceWatch(const CMainDeviceWatch&) = delete;
    CMainDeviceWatch& operator=(const CMainDeviceWatch&) = delete;

    // Listens to the capture layer's watcher (once).
    void Start();
    // Stops listening and every timer.
    void Stop();
    // Device arrival (added) or removal, as the udev watcher reports it (UI thread).
    void OnDeviceEvent(bool added);
    int DeviceTimerCounter(int id) const { return m_deviceCounters[Slot(id)]; }
    bool DeviceTimerRunning(int id) const;
    // The timer's work, also called by tests in place of waiting.
    void FireDeviceTimer(int id);

private:
    // Timers 1164..1168.
    static std::size_t Slot(int id) { return static_cast<std::size_t>(id - 1164); }

    CMainFrame& m_frame;
    std::array<int, 5> m_deviceCounters{};
    std::array<std::unique_ptr<wxTimer>, 5> m_deviceTimers;
    int m_watchToken = 0;
};
