// Captures in a Wayland session through the desktop portal: a private session bus of its own
// (dbus-daemon) with a fake portal on it that answers the Screenshot call with a picture of a
// screen the test draws.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "imageops/DibCapture.h"

namespace {

struct PortalCaptureFree {
    void operator()(BITMAPINFOHEADER* d) const { std::free(d); }
};
using PortalCapturePtr = std::unique_ptr<BITMAPINFOHEADER, PortalCaptureFree>;

// The fake screen: pixel (x, y) is (x, y, x ^ y) in red, green, blue.
wxImage FakeScreen(int w, int h)
{
    wxImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetRGB(x, y, x & 255, y & 255, (x ^ y) & 255);
    return image;
}

constexpr const char* kScreenshotXml = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Restores an environment variable when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// dbus-daemon on a folder of the test's own, and the fake portal serving on its own thread.
class FakePortal {
public:
    explicit FakePortal(const std::filesystem::path& dir) : m_dir(dir)
    {
        const std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                                 "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                                 "own=\"*\"/></policy></busconfig>\n";
        GError* error = nullptr;
        const std::string configArg = "--config-file=" + config.string();
        m_daemon = g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error,
            "dbus-daemon", configArg.c_str(), "--print-address=1", "--nofork", nullptr);
        if (!m_daemon) {
            g_clear_error(&error);
            return;
        }
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_daemon));
        gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
        g_object_unref(out);
        g_clear_error(&error);
        if (!line) return;
        m_address = line;
        g_free(line);
        m_thread = std::thread([this] { Serve(); });
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_state != State::Starting; });
    }
    ~FakePortal()
    {
        if (m_loop) {
            GMainLoop* loop = m_loop;
            g_main_context_invoke(
                m_context,
                [](gpointer l) {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop);
        }
        if (m_thread.joinable()) m_thread.join();
        if (m_daemon) {
            g_subprocess_force_exit(m_daemon);
            g_subprocess_wait(m_daemon, nullptr, nullptr);
            g_object_unref(m_daemon);
        }
    }
    bool Serving() const { return m_state == State::Serving; }
    const std::string& Address() const { return m_address; }

    // What the portal answers and what it was asked.
    wxImage screen;
    guint32 response = 0;
    int calls = 0;
    bool interactive = true;
    std::string token;
    std::string picturePath;

private:
    enum class State { Starting, Serving, Failed };

    void Serve()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kScreenshotXml, nullptr);
        GVariant* owned = nullptr;
        if (bus) {
            static const GDBusInterfaceVTable vtable = {&FakePortal::OnCall, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        }
        g_clear_error(&error);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_loop = owned ? g_main_loop_new(m_context, FALSE) : nullptr;
            m_state = owned ? State::Serving : State::Failed;
        }
        m_changed.notify_all();
        if (owned) {
            g_variant_unref(owned);
            g_main_loop_run(m_loop);
            g_main_loop_unref(m_loop);
        }
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(m_context);
    }

    static void OnCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user)
    {
        auto* self = static_cast<FakePortal*>(user);
        ++self->calls;
        GVariant* options = nullptr;
        const gchar* parent = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
        const gchar* token = "";
        g_variant_lookup(options, "handle_token", "&s", &token);
        self->token = token;
        gboolean interactive = TRUE;
        if (!g_variant_lookup(options, "interactive", "b", &interactive)) interactive = TRUE;
        self->interactive = interactive;
        g_variant_unref(options);
        std::string name = sender + 1;
        for (char& c : name)
            if (c == '.') c = '_';
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + name + "/" + self->token;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (self->response == 0) {
            self->picturePath = (self->m_dir / ("Screenshot-" + std::to_string(self->calls) + ".png")).string();
            self->screen.SaveFile(self->picturePath, wxBITMAP_TYPE_PNG);
            const std::string uri = "file://" + self->picturePath;
            g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
        }
        g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", self->response, &results), nullptr);
    }

    std::filesystem::path m_dir;
    GSubprocess* m_daemon = nullptr;
    std::string m_address;
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::Starting;
};

class PortalCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("portal-capture-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        portal = std::make_unique<FakePortal>(dir);
        if (portal->Address().empty()) GTEST_SKIP() << "no dbus-daemon here to run a private session bus";
        ASSERT_TRUE(portal->Serving());
        bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", portal->Address());
        session = std::make_unique<ScopedEnv>("XDG_SESSION_TYPE", "wayland");
    }
    void TearDown() override
    {
        session.reset();
        bus.reset();
        portal.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<ScopedEnv> bus, session;
};

TEST_F(PortalCapture, TheScreenshotIsCroppedToTheRectangleAndClippedToTheScreen)
{
    portal->screen = FakeScreen(160, 120);
    struct Case {
        RECT rect;
        int w, h;
    } cases[] = {{{10, 20, 60, 50}, 50, 30}, {{150, 100, 400, 300}, 10, 20}, {{-5, -8, 4, 3}, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.left) + "," + std::to_string(c.rect.top));
        const int before = portal->calls;
        PortalCapturePtr d(CaptureScreenRectToDib(c.rect));
        ASSERT_TRUE(d);
        EXPECT_EQ(portal->calls, before + 1);
        EXPECT_FALSE(portal->interactive);
        EXPECT_FALSE(portal->token.empty());
        ASSERT_EQ(d->biWidth, c.w);
        ASSERT_EQ(d->biHeight, c.h);
        EXPECT_EQ(d->biBitCount, 24);
        const int left = std::max<int>(c.rect.left, 0), top = std::max<int>(c.rect.top, 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const BYTE* p = DibStoredRow(d.get(), DibPictureRow(d.get(), y)) + 3 * x;
                ASSERT_EQ(p[2], (left + x) & 255) << x << "," << y;
                ASSERT_EQ(p[1], (top + y) & 255) << x << "," << y;
                ASSERT_EQ(p[0], ((left + x) ^ (top + y)) & 255) << x << "," << y;
            }
        // The picture the portal saved for the capture is not left behind.
        EXPECT_FALSE(std::filesystem::exists(portal->picturePath));
    }
    // Nothing of the screen inside the rectangle: nothing.
    const RECT outside{200, 200, 260, 240};
    PortalCapturePtr none(CaptureScreenRectToDib(outside));
    EXPECT_EQ(none, nullptr);
}

TEST_F(PortalCapture, ACancelledScreenshotFallsBackToTheXRoad)
{
    portal->screen = FakeScreen(160, 120);
    portal->response = 1;
    const RECT rect{0, 0, 8, 6};
    PortalCapturePtr fromPortal(CaptureScreenRectToDib(rect));
    EXPECT_EQ(portal->calls, 1);
    session.reset(); // back to X
    PortalCapturePtr fromX(CaptureScreenRectToDib(rect));
    ASSERT_TRUE(fromX);
    ASSERT_TRUE(fromPortal);
    ASSERT_EQ(fromPortal->biSizeImage, fromX->biSizeImage);
    EXPECT_EQ(std::memcmp(DibStoredRow(fromPortal.get(), 0), DibStoredRow(fromX.get(), 0), fromX->biSizeImage), 0);
    EXPECT_EQ(portal->calls, 1);
}

} // namespace
