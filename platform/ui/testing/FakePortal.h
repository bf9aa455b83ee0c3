// A private session bus (dbus-daemon on a folder of the test's own) with a fake desktop portal
// on it, serving the Screenshot interface's Screenshot and PickColor calls on a thread of its
// own; the session bus address and a Wayland session type point the process at it while the
// object lives. Tests of every module that reaches the portal use it.
#pragma once

#include <wx/image.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

// GLib's own types, declared as GLib declares them.
typedef struct _GSubprocess GSubprocess;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace ui::test {

class FakePortal {
public:
    // Starts the bus and the portal in `dir` (which must exist); Started() tells whether
    // dbus-daemon could be run at all, Serving() whether the portal owns its name.
    explicit FakePortal(const std::filesystem::path& dir);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    bool Started() const { return !m_address.empty(); }
    bool Serving() const { return m_state == State::Serving; }

    // What the portal answers (set before the call) and what it was asked.
    wxImage screen;              // Screenshot: saved as a PNG whose URI is answered
    double color[3] = {0, 0, 0}; // PickColor
    unsigned response = 0;       // 0 done, 1 cancelled
    int calls = 0;
    std::string method;
    bool interactive = true;
    std::string token;
    std::string picturePath;

private:
    enum class State { Starting, Serving, Failed };
    void Serve();
    static void OnCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, void* user);

    std::filesystem::path m_dir;
    GSubprocess* m_daemon = nullptr;
    std::string m_address;
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::Starting;
    std::string m_oldAddress, m_oldSession;
    bool m_hadAddress = false, m_hadSession = false;
};

} // namespace ui::test
