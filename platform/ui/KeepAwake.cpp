/*
 * Passes changes of the keep-awake request to the installed inhibitors, which for the buses means
 * blocking D-Bus calls on a worker thread. Hold only notes the wanted state under the lock and
 * wakes the worker; Run compares it with the state last applied and takes or releases what
 * differs. The sleep inhibitor is held as an open file descriptor, the screen-saver one as a
 * number that is handed back to release it. A failed call leaves a trace line and is not reported
 * to the caller.
 */
#include "ui/KeepAwake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "win/Trace.h"

namespace ui {
namespace {
constexpr int CallTimeoutMs = 2000;
constexpr const char* Who = "Pellimo";
constexpr const char* Why = "A camera is previewing or recording";

// Takes over the error and frees it, so callers must not use it afterwards; null is allowed.
void TraceFailure(const char* what, GError* error)
{
    const std::string text = std::string("keep-awake: ") + what + ": " + (error ? error->message : "no answer") + "\n";
    OutputDebugStringA(text.c_str());
    if (error) g_error_free(error);
}

// Whether a session bus runs: named in the environment or at its usual place. Without one,
// the bus library would start a bus of its own (a launcher and a daemon beside a camera's
// stream, stalling it for about a second) on which no screen saver listens.
bool SessionBusRuns()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    // The usual place is the file "bus" in the runtime folder, such as /run/user/1000/bus, and it
    // counts only if it is a socket.
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Returns a reference that the caller must release, or null after writing a trace line. Only the
// session bus is checked beforehand.
GDBusConnection* Bus(GBusType type, const char* name, GCancellable* cancel)
{
    if (type == G_BUS_TYPE_SESSION && !SessionBusRuns()) {
        OutputDebugStringA((std::string("keep-awake: ") + name + ": none runs; none is started\n").c_str());
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(type, cancel, &error);
    if (!bus) TraceFailure(name, error);
    return bus;
}
} // namespace

win::HostRef<AwakeInhibitors> TheAwakeInhibitors("AwakeInhibitors");

void InstallBusInhibitors()
{
    // Built on the first call and kept until the program exits, when its destructor ends the
    // worker.
    static BusInhibitors buses;
    TheAwakeInhibitors.Set(&buses);
}

KeepAwake& KeepAwake::Instance()
{
    static KeepAwake instance;
    return instance;
}

void KeepAwake::Set(bool system, bool screen)
{
    // These members record the last request, not the outcome on the bus. They have no lock, so
    // calls belong on one thread.
    if (system == m_system && screen == m_screen) return;
    TheAwakeInhibitors->Hold(system, screen);
    m_system = system;
    m_screen = screen;
}

BusInhibitors::~BusInhibitors()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    // Ends a bus call in progress; without it the join could wait for the call's timeout. The
    // object is released only after the join because the worker uses it.
    if (m_cancel) g_cancellable_cancel(m_cancel);
    if (m_worker.joinable()) m_worker.join();
    if (m_cancel) g_object_unref(m_cancel);
    if (m_sleepFd >= 0) ::close(m_sleepFd);
}

void BusInhibitors::Hold(bool system, bool screen)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wantSystem = system;
        m_wantScreen = screen;
        // The worker starts with the first request. m_cancel is made before it, since the thread
        // reads it without the lock.
        if (!m_worker.joinable()) {
            m_cancel = g_cancellable_new();
            m_worker = std::thread([this] { Run(); });
        }
    }
    m_wake.notify_all();
}

void BusInhibitors::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Only the newest request counts: changes made during a bus call are not queued, and an on
        // and off in that time cancel out.
        m_wake.wait(lock, [this] { return m_stop || m_wantSystem != m_system || m_wantScreen != m_screen; });
        if (m_stop) return;
        const bool system = m_wantSystem, screen = m_wantScreen;
        // The bus calls run without the lock, so Hold does not wait for them. The copies above
        // keep this round consistent if the request changes meanwhile.
        lock.unlock();
        if (system && !m_system) TakeSystem();
        if (!system && m_system) ReleaseSystem();
        if (screen && !m_screen) TakeScreen();
        if (!screen && m_screen) ReleaseScreen();
        lock.lock();
        // Noted as applied even if the call failed. Otherwise the wait would return at once and
        // the worker would repeat the failing call without pause; a new attempt comes with the
        // next change.
        m_system = system;
        m_screen = screen;
    }
}

void BusInhibitors::TakeSystem()
{
    GDBusConnection* bus = Bus(G_BUS_TYPE_SYSTEM, "system bus", m_cancel);
    if (!bus) return;
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", Who, Why, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        CallTimeoutMs, nullptr, &fds, m_cancel, &error);
    if (!reply) {
        TraceFailure("login1 inhibit", error);
    } else {
        // The reply carries a position in the descriptor list, not the descriptor itself.
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        // The inhibitor holds while its descriptor stays open.
        if (fds && index >= 0) m_sleepFd = g_unix_fd_list_get(fds, index, nullptr);
        g_variant_unref(reply);
    }
    // Releasing the list closes its own descriptors, but m_sleepFd is a duplicate and stays open.
    if (fds) g_object_unref(fds);
    g_object_unref(bus);
}

void BusInhibitors::ReleaseSystem()
{
    // Closing the descriptor is the whole release; no bus call is needed.
    if (m_sleepFd >= 0) ::close(m_sleepFd);
    m_sleepFd = -1;
}

void BusInhibitors::TakeScreen()
{
    GDBusConnection* bus = Bus(G_BUS_TYPE_SESSION, "session bus", m_cancel);
    if (!bus) return;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "Inhibit", g_variant_new("(ss)", Who, Why),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, m_cancel, &error);
    if (!reply) {
        TraceFailure("screen saver inhibit", error);
    } else {
        g_variant_get(reply, "(u)", &m_screenCookie);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
}

void BusInhibitors::ReleaseScreen()
{
    // Zero means nothing is held, as after a failed TakeScreen, so no call is made.
    if (!m_screenCookie) return;
    const unsigned cookie = m_screenCookie;
    // Cleared before the call, so a number is handed back at most once, even if the release fails.
    m_screenCookie = 0;
    GDBusConnection* bus = Bus(G_BUS_TYPE_SESSION, "session bus", m_cancel);
    if (!bus) return;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit",
        g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, m_cancel, &error);
    if (!reply)
        TraceFailure("screen saver release", error);
    else
        g_variant_unref(reply);
    g_object_unref(bus);
}

} // namespace ui
