/*
 * Turns device events into delayed WMU_DEVICES_CHANGED messages to the main frame. The
 * subscription's callback only posts to the frame, touching no timer itself. OnDeviceEvent raises
 * a counter per timer, and FireDeviceTimer lowers it tick by tick.
 */
#include "shell/MainDeviceWatch.h"

#include <string>

#include "app/AppMessages.h"
#include "shell/MainFrame.h"
#include "strovid/DeviceWatch.h"
#include "ui/TypedMessages.h"

void CMainDeviceWatch::Start()
{
    // A second subscription would overwrite the token that Stop needs to end the first.
    if (m_watchToken) return;
    // The capture layer's watcher is the program's one; we listen to its add and remove events.
    wxWindow* frame = &m_frame;
    m_watchToken = strovid::DeviceWatch::Instance().Subscribe(
        [frame](bool added, const std::string&) { ui::Post(frame, DeviceWatchEvent{added}); });
}

void CMainDeviceWatch::Stop()
{
    if (m_watchToken) strovid::DeviceWatch::Instance().Unsubscribe(m_watchToken);
    m_watchToken = 0;
    for (auto& timer : m_deviceTimers)
        if (timer) timer->Stop();
}

void CMainDeviceWatch::OnDeviceEvent(bool added)
{
    auto start = [this](int id, int ms) {
        auto& counter = m_deviceCounters[Slot(id)];
        // Only the first pending event starts the repeating timer: arrivals at 0 and 200 ms give
        // ticks at 500 and 1000 ms.
        if (counter++ == 0) {
            auto& timer = m_deviceTimers[Slot(id)];
            if (!timer) {
                timer = std::make_unique<wxTimer>(&m_frame, id);
                m_frame.Bind(
                    wxEVT_TIMER, [this, id](wxTimerEvent&) { FireDeviceTimer(id); }, id);
            }
            timer->Start(ms);
        }
    };
    if (added) {
        start(1168, 500);
    } else {
        const int base = 300;
        start(1164, base);
        start(1165, 2 * base);
        start(1166, 4 * base);
    }
}

bool CMainDeviceWatch::DeviceTimerRunning(int id) const
{
    const auto& timer = m_deviceTimers[Slot(id)];
    return timer && timer->IsRunning();
}

void CMainDeviceWatch::FireDeviceTimer(int id)
{
    auto& counter = m_deviceCounters[Slot(id)];
    m_frame.PostMessage(WMU_DEVICES_CHANGED, 0, 0);
    // A direct call with nothing pending must not take the counter below zero, or the next event
    // would not start the timer.
    if (counter > 0 && --counter == 0) {
        if (auto& timer = m_deviceTimers[Slot(id)]) timer->Stop();
    }
}
