// Keeping the computer awake while a camera previews or records: a logind "sleep" inhibitor
// on the system bus, and optionally a screen-saver inhibit on the session bus. Where a bus
// is missing (a headless machine) a trace line says so and nothing else happens.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "win/HostRef.h"

namespace ui {

// What holds the computer awake, told each change of the request: the program's asks the
// buses; tests see the decisions in their place.
class AwakeInhibitors {
public:
    virtual ~AwakeInhibitors() = default;
    // Takes or releases the sleep and the screen-saver inhibitor so that they match.
    virtual void Hold(bool system, bool screen) = 0;
};

// The buses' inhibitors. The buses are asked on a thread of their own: a bus that is slow to
// answer (or, with no session bus, the daemon started for one) never holds up the caller,
// which is the user-interface thread. The thread applies the newest request.
class BusInhibitors final : public AwakeInhibitors {
public:
    BusInhibitors() = default;
    ~BusInhibitors() override;
    BusInhibitors(const BusInhibitors&) = delete;
    BusInhibitors& operator=(const BusInhibitors&) = delete;
    void Hold(bool system, bool screen) override;

private:
    void Run();
    void TakeSystem();
    void ReleaseSystem();
    void TakeScreen();
    void ReleaseScreen();

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_wantSystem = false, m_wantScreen = false, m_stop = false;
    std::thread m_worker;
    // Ends the bus calls in progress when the inhibitors go.
    struct _GCancellable* m_cancel = nullptr;
    // The worker's own.
    bool m_system = false, m_screen = false;
    int m_sleepFd = -1;
    unsigned m_screenCookie = 0;
};

extern win::HostRef<AwakeInhibitors> TheAwakeInhibitors;
// Puts the buses' inhibitors in place (start-up, once).
void InstallBusInhibitors();

class KeepAwake {
public:
    static KeepAwake& Instance();
    // Has TheAwakeInhibitors take or release the two inhibitors so that they match the
    // request; repeated requests for the same state do nothing.
    void Set(bool system, bool screen);
    bool SystemHeld() const { return m_system; }
    bool ScreenHeld() const { return m_screen; }

private:
    KeepAwake() = default;
    bool m_system = false, m_screen = false;
};

} // namespace ui
