// Keeping the computer awake while a camera previews or records: a logind "sleep" inhibitor
// on the system bus, and optionally a screen-saver inhibit on the session bus. Where a bus
// is missing (a headless machine) a trace line says so and nothing else happens.
#pragma once

#include <functional>

namespace ui {

class KeepAwake {
public:
    static KeepAwake& Instance();
    // Takes or releases the two inhibitors so that they match the request; repeated
    // requests for the same state do nothing.
    void Set(bool system, bool screen);
    bool SystemHeld() const { return m_system; }
    bool ScreenHeld() const { return m_screen; }

    // Tests see every decision here in place of the buses (empty: the buses).
    using Seam = std::function<void(bool system, bool screen)>;
    static Seam SetSeam(Seam seam);

private:
    KeepAwake() = default;
    ~KeepAwake();
    bool m_system = false, m_screen = false;
    int m_sleepFd = -1;
    unsigned m_screenCookie = 0;
    void TakeSystem();
    void ReleaseSystem();
    void TakeScreen();
    void ReleaseScreen();
};

} // namespace ui
