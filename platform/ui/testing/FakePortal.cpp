/*
 * Starts a private dbus-daemon and answers desktop portal calls on it from a second thread. The
 * constructor writes the bus configuration, reads the address the daemon prints, starts Serve and
 * waits until that thread reports success or failure before pointing the environment at the bus.
 * Serve owns the connection and runs a GLib loop in which OnCall records each request and sends
 * the prepared answer. The destructor undoes this in order: environment, loop, thread, context,
 * daemon.
 */
#include "ui/testing/FakePortal.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

namespace ui::test {

namespace {

// GDBus checks incoming arguments against these signatures before calling OnCall, which therefore
// unpacks a string and a dictionary without checking. A change here needs the matching change
// there.
constexpr const char* kScreenshotXml = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="PickColor">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// `had` keeps an unset variable apart from one set to an empty text, so that Restore can unset it
// again.
void Remember(const char* name, std::string& old, bool& had)
{
    const char* value = std::getenv(name);
    had = value != nullptr;
    if (value) old = value;
}

void Restore(const char* name, const std::string& old, bool had)
{
    if (had)
        setenv(name, old.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

FakePortal::FakePortal(const std::filesystem::path& dir) : m_dir(dir)
{
    // A bus of its own: no service directories, so nothing real is ever started on it.
    const std::filesystem::path config = dir / "bus.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << dir.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                             "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                             "own=\"*\"/></policy></busconfig>\n";
    GError* error = nullptr;
    const std::string configArg = "--config-file=" + config.string();
    // The address is printed to descriptor 1, which is the pipe read below. With --nofork the
    // daemon remains the direct child, so the destructor can kill and reap it.
    m_daemon = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
        "dbus-daemon", configArg.c_str(), "--print-address=1", "--nofork", nullptr);
    g_clear_error(&error);
    // On an early return m_address stays empty: Started() is false, the environment is untouched
    // and no thread runs.
    if (!m_daemon) return;
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_daemon));
    // Blocks until the daemon has printed its address; gives null when it exits without printing
    // one.
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
    g_object_unref(out);
    g_clear_error(&error);
    if (!line) return;
    m_address = line;
    g_free(line);
    // m_address has to be set by now, because Serve connects with it.
    m_thread = std::thread([this] { Serve(); });
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Serve changes the state on failure too, so the wait also ends when the name could not be
        // taken. The predicate covers a notification that came before the wait.
        m_changed.wait(lock, [this] { return m_state != State::Starting; });
    }
    Remember("DBUS_SESSION_BUS_ADDRESS", m_oldAddress, m_hadAddress);
    Remember("XDG_SESSION_TYPE", m_oldSession, m_hadSession);
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
}

FakePortal::~FakePortal()
{
    if (!m_address.empty()) {
        Restore("DBUS_SESSION_BUS_ADDRESS", m_oldAddress, m_hadAddress);
        Restore("XDG_SESSION_TYPE", m_oldSession, m_hadSession);
    }
    // Serve's thread has owned the context since it was pushed there, so the quit is queued as a
    // source on it. It therefore works even when the loop has not started running yet.
    if (m_loop)
        g_main_context_invoke(
            m_context,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
    // Joined before the context is released, since Serve still pops it on its way out. The thread
    // is not joinable when the constructor returned early.
    if (m_thread.joinable()) m_thread.join();
    if (m_context) g_main_context_unref(m_context);
    if (m_daemon) {
        g_subprocess_force_exit(m_daemon);
        g_subprocess_wait(m_daemon, nullptr, nullptr);
        g_object_unref(m_daemon);
    }
}

void FakePortal::Serve()
{
    m_context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this has to come before the registration.
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    // The message bus flag makes GDBus send the Hello call that gives the connection its unique
    // name.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kScreenshotXml, nullptr);
    GVariant* owned = nullptr;
    if (bus && node) {
        static const GDBusInterfaceVTable vtable = {&FakePortal::OnCall, nullptr, nullptr, {}};
        // Registered before the name is requested, so whoever sees the name on the bus finds the
        // object already there.
        g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // 4: do not queue; the reply says whether the name is ours.
        owned =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_clear_error(&error);
    }
    guint32 result = 0;
    // Without a reply the result stays 0, which counts as failure.
    if (owned) g_variant_get(owned, "(u)", &result);
    const bool serving = result == 1; // the primary owner
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Made before the state changes, so the constructor's thread finds the loop in place once
        // its wait ends. On failure it stays null and the destructor has nothing to quit.
        if (serving) m_loop = g_main_loop_new(m_context, FALSE);
        m_state = serving ? State::Serving : State::Failed;
    }
    m_changed.notify_all();
    if (owned) g_variant_unref(owned);
    if (serving) {
        g_main_loop_run(m_loop);
        g_main_loop_unref(m_loop);
    }
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(m_context);
}

// Answers in the portal's two steps: the call returns a request handle at once, and the outcome
// follows as a Response signal on that handle. It runs on Serve's thread.
void FakePortal::OnCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, void* user)
{
    auto* self = static_cast<FakePortal*>(user);
    ++self->calls;
    self->method = method;
    GVariant* options = nullptr;
    const gchar* parent = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
    const gchar* token = "";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Copied now because `token` points into `options`, which is released below.
    self->token = token;
    gboolean interactive = TRUE;
    // A missing option, or one that is not a boolean, is recorded as interactive.
    if (!g_variant_lookup(options, "interactive", "b", &interactive)) interactive = TRUE;
    self->interactive = interactive;
    g_variant_unref(options);
    // Builds the request path a client can work out beforehand: sender ":1.5" loses its colon and
    // becomes "1_5", so token "t1" gives a path ending in "request/1_5/t1".
    std::string name = sender + 1;
    for (char& c : name)
        if (c == '.') c = '_';
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + name + "/" + self->token;
    // Sent before the signal, so the caller has the handle first. This call also consumes the
    // invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // With any response other than 0 the dictionary stays empty.
    if (self->response == 0 && self->method == "Screenshot") {
        // The call count keeps the names apart: the second call, if a screenshot, writes
        // Screenshot-2.png. The file is saved before the signal announces it.
        self->picturePath = (self->m_dir / ("Screenshot-" + std::to_string(self->calls) + ".png")).string();
        self->screen.SaveFile(self->picturePath, wxBITMAP_TYPE_PNG);
        const std::string uri = "file://" + self->picturePath;
        g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
    } else if (self->response == 0) {
        g_variant_builder_add(&results, "{sv}", "color",
                              g_variant_new("(ddd)", self->color[0], self->color[1], self->color[2]));
    }
    // Addressed to the caller alone. Building the message consumes `results`, so the builder needs
    // no clearing.
    g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self->response, &results), nullptr);
}

} // namespace ui::test
