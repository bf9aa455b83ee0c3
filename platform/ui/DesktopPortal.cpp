#include "ui/DesktopPortal.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The portal may ask the user (a first use, a permission, the point to pick): that much time
// is theirs.
constexpr guint kAnswerSeconds = 60;

struct Answer {
    GMainLoop* loop = nullptr;
    bool answered = false;
    guint32 response = 2; // 0 done, 1 cancelled by the user, 2 anything else
    GVariant* results = nullptr;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer user)
{
    auto* answer = static_cast<Answer*>(user);
    if (answer->answered || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &answer->results);
    answer->answered = true;
    g_main_loop_quit(answer->loop);
}

gboolean OnSilent(gpointer user)
{
    g_main_loop_quit(static_cast<Answer*>(user)->loop);
    return G_SOURCE_REMOVE;
}

guint Listen(GDBusConnection* bus, const std::string& handle, Answer& answer)
{
    return g_dbus_connection_signal_subscribe(bus, kPortalName, kRequestInterface, "Response", handle.c_str(), nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &answer, nullptr);
}

// One request of the portal's interface: the method is called with an empty parent window and
// the options (a floating a{sv} vardict without the handle token, which is added), and the
// results of a done answer come back (unref them); null otherwise. The connection and the
// waiting run on a context of their own, so nothing else of the program runs meanwhile.
GVariant* Request(const char* interface, const char* method, GVariantBuilder& options)
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!address) {
        g_variant_builder_clear(&options);
        return nullptr;
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    GVariant* results = nullptr;
    if (!bus) {
        g_variant_builder_clear(&options);
    } else {
        // The request object's path is known before the call (sender and token), so the answer
        // is listened for before it can come.
        static std::atomic<unsigned> requests{0};
        const std::string token = "pellimo" + std::to_string(getpid()) + "_" + std::to_string(++requests);
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
        std::replace(sender.begin(), sender.end(), '.', '_');
        std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
        Answer answer;
        answer.loop = g_main_loop_new(context, FALSE);
        guint subscription = Listen(bus, handle, answer);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, interface, method,
                                                      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        g_clear_error(&error);
        if (reply) {
            const gchar* returned = nullptr;
            g_variant_get(reply, "(&o)", &returned);
            // A portal older than request tokens answers on a path of its own.
            if (returned && handle != returned && !answer.answered) {
                g_dbus_connection_signal_unsubscribe(bus, subscription);
                handle = returned;
                subscription = Listen(bus, handle, answer);
            }
            g_variant_unref(reply);
            GSource* timeout = g_timeout_source_new_seconds(kAnswerSeconds);
            g_source_set_callback(timeout, OnSilent, &answer, nullptr);
            g_source_attach(timeout, context);
            if (!answer.answered) g_main_loop_run(answer.loop);
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (answer.answered && answer.response == 0)
            results = answer.results;
        else if (answer.results)
            g_variant_unref(answer.results);
        g_main_loop_unref(answer.loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return results;
}

} // namespace

bool WaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0) return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

bool PortalScreenshot(std::string& uri)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    GVariant* results = Request("org.freedesktop.portal.Screenshot", "Screenshot", options);
    if (!results) return false;
    const gchar* text = nullptr;
    const bool ok = g_variant_lookup(results, "uri", "&s", &text) && text && *text;
    if (ok) uri = text;
    g_variant_unref(results);
    return ok;
}

bool PortalPickColor(double rgb[3])
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariant* results = Request("org.freedesktop.portal.Screenshot", "PickColor", options);
    if (!results) return false;
    double r = 0, g = 0, b = 0;
    const bool ok = g_variant_lookup(results, "color", "(ddd)", &r, &g, &b);
    if (ok) {
        rgb[0] = std::clamp(r, 0.0, 1.0);
        rgb[1] = std::clamp(g, 0.0, 1.0);
        rgb[2] = std::clamp(b, 0.0, 1.0);
    }
    g_variant_unref(results);
    return ok;
}

} // namespace ui
