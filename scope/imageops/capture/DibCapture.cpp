#include "imageops/DibCapture.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/palette.h>
#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

wxPalette DibCreatePalette(ConstPackedDib dib)
{
    if (!DibHeaderValid(dib)) return wxPalette();
    const int full = dib->biBitCount == 1 ? 2 : dib->biBitCount == 4 ? 16 : dib->biBitCount == 8 ? 256 : 0;
    const int n = std::min<int>(full, DibColorCount(dib));
    if (n <= 0) return wxPalette();
    std::vector<unsigned char> r(n), g(n), b(n);
    const RGBQUAD* t = DibColorTable(dib);
    for (int i = 0; i < n; ++i) {
        r[i] = t[i].rgbRed;
        g[i] = t[i].rgbGreen;
        b[i] = t[i].rgbBlue;
    }
    return wxPalette(n, r.data(), g.data(), b.data());
}

namespace {

// A 24-bit bottom-up image of the picture's rectangle (inside the picture), biSizeImage set.
PackedDib Dib24FromImage(const wxImage& image, int left, int top, int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 24, 0);
    if (!dib) return nullptr;
    dib->biClrUsed = 0;
    dib->biSizeImage = static_cast<DWORD>(DibRowStride(dib) * static_cast<std::size_t>(h));
    const unsigned char* rgb = image.GetData();
    const std::size_t stride = static_cast<std::size_t>(image.GetWidth()) * 3;
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, h - 1 - y);
        const unsigned char* src =
            rgb + static_cast<std::size_t>(top + y) * stride + static_cast<std::size_t>(left) * 3;
        for (int x = 0; x < w; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
    }
    return dib;
}

} // namespace

PackedDib DibFromBitmap(const wxBitmap& bitmap, const wxPalette* palette)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1) return nullptr;
    const int depth = bitmap.GetDepth();
    const int bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
    const wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) return nullptr;
    const int w = image.GetWidth(), h = image.GetHeight();
    if (bits == 24) return Dib24FromImage(image, 0, 0, w, h);
    const unsigned colours = 1u << bits;
    PackedDib dib = DibAllocate(w, h, bits, colours);
    if (!dib) return nullptr;
    dib->biClrUsed = 0; // the default table length of the bit count
    dib->biSizeImage = static_cast<DWORD>(DibRowStride(dib) * static_cast<std::size_t>(h));
    const unsigned char* rgb = image.GetData();
    RGBQUAD* table = DibColorTable(dib);
    const int n = static_cast<int>(colours);
    const bool havePalette = palette && palette->IsOk() && palette->GetColoursCount() > 0;
    for (int i = 0; i < n; ++i) {
        unsigned char r = 0, g = 0, b = 0;
        if (havePalette && i < palette->GetColoursCount())
            palette->GetRGB(i, &r, &g, &b);
        else if (!havePalette && bits == 1 && i == 1)
            r = g = b = 255;
        table[i] = RGBQUAD{b, g, r, 0};
    }
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, h - 1 - y);
        const unsigned char* src = rgb + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const int index = DibNearestPaletteIndex(table, n, src[3 * x], src[3 * x + 1], src[3 * x + 2]);
            if (bits == 8)
                row[x] = static_cast<BYTE>(index);
            else if (bits == 4)
                row[x >> 1] |= static_cast<BYTE>((x & 1) ? index : index << 4);
            else if (index)
                row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        }
    }
    return dib;
}

namespace {

int MaskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

// What the X server shows in the rectangle, read from the root window on a connection of
// our own. wx's screen DC reads through a cairo surface of the root window that kept
// returning its first picture: a second capture in one process missed every window shown
// since. Null without an X display (the wx path then tries) or for a visual that is not
// 8 bits per primary.
PackedDib CaptureRootWindow(int left, int top, int w, int h)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    PackedDib dib = nullptr;
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
        dib = DibAllocate(w, h, 24);
        if (dib) {
            const int rs = MaskShift(image->red_mask), gs = MaskShift(image->green_mask),
                      bs = MaskShift(image->blue_mask);
            for (int y = 0; y < h; ++y) {
                BYTE* row = DibStoredRow(dib, DibPictureRow(dib, y));
                for (int x = 0; x < w; ++x) {
                    const unsigned long px = XGetPixel(image, x, y);
                    row[3 * x] = static_cast<BYTE>(px >> bs);
                    row[3 * x + 1] = static_cast<BYTE>(px >> gs);
                    row[3 * x + 2] = static_cast<BYTE>(px >> rs);
                }
            }
        }
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return dib;
}

// ---- Wayland: the desktop portal's screenshot ----------------------------------------------------

// A Wayland session gives no client the screen's pixels; the desktop portal takes the picture.
bool WaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::strcmp(type, "wayland") == 0) return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The portal may ask the user (a first use, a permission): that much time is theirs.
constexpr guint kPortalAnswerSeconds = 60;

struct PortalAnswer {
    GMainLoop* loop = nullptr;
    bool answered = false;
    guint32 response = 2; // 0 done, 1 cancelled by the user, 2 anything else
    std::string uri;
};

void OnPortalResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer user)
{
    auto* answer = static_cast<PortalAnswer*>(user);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
    const gchar* uri = nullptr;
    if (results && g_variant_lookup(results, "uri", "&s", &uri) && uri) answer->uri = uri;
    if (results) g_variant_unref(results);
    answer->answered = true;
    g_main_loop_quit(answer->loop);
}

gboolean OnPortalSilent(gpointer user)
{
    g_main_loop_quit(static_cast<PortalAnswer*>(user)->loop);
    return G_SOURCE_REMOVE;
}

// The screen as the portal's Screenshot call returns it (not interactive); not IsOk() when
// there is no portal, it refuses or the user cancels. Its connection, requests and waiting run
// on a context of their own, so nothing else of the program runs meanwhile.
wxImage PortalScreenshot()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return wxImage();
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    wxImage picture;
    if (bus) {
        // The request object's path is known before the call (sender and token), so the answer
        // is listened for before it can come.
        static std::atomic<unsigned> requests{0};
        const std::string token = "pellimo" + std::to_string(getpid()) + "_" + std::to_string(++requests);
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
        std::replace(sender.begin(), sender.end(), '.', '_');
        std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
        PortalAnswer answer;
        answer.loop = g_main_loop_new(context, FALSE);
        guint subscription = g_dbus_connection_signal_subscribe(
            bus, kPortalName, "org.freedesktop.portal.Request", "Response", handle.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, OnPortalResponse, &answer, nullptr);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
        GVariant* reply =
            g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot",
                                        "Screenshot", g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"),
                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (reply) {
            const gchar* returned = nullptr;
            g_variant_get(reply, "(&o)", &returned);
            // A portal older than request tokens answers on a path of its own.
            if (returned && handle != returned) {
                g_dbus_connection_signal_unsubscribe(bus, subscription);
                handle = returned;
                subscription = g_dbus_connection_signal_subscribe(
                    bus, kPortalName, "org.freedesktop.portal.Request", "Response", handle.c_str(), nullptr,
                    G_DBUS_SIGNAL_FLAGS_NONE, OnPortalResponse, &answer, nullptr);
            }
            g_variant_unref(reply);
            GSource* timeout = g_timeout_source_new_seconds(kPortalAnswerSeconds);
            g_source_set_callback(timeout, OnPortalSilent, &answer, nullptr);
            g_source_attach(timeout, context);
            if (!answer.answered) g_main_loop_run(answer.loop);
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
        g_clear_error(&error);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (answer.answered && answer.response == 0 && !answer.uri.empty()) {
            gchar* file = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
            if (file) {
                if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
                wxLogNull quiet; // a file the portal wrote badly is a failed capture, not a message box
                picture.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_ANY);
                // The portal saved the picture for this capture only; it is not left behind.
                std::remove(file);
                g_free(file);
            }
        }
        g_main_loop_unref(answer.loop);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_clear_error(&error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return picture;
}

// The rectangle (screen coordinates) out of the portal's picture of the screen, clipped to it;
// null when nothing of the screen is inside.
PackedDib CropScreen(const wxImage& screen, const RECT& rect)
{
    const int left = std::max<int>(rect.left, 0);
    const int top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, screen.GetWidth());
    const int bottom = std::min<int>(rect.bottom, screen.GetHeight());
    if (right <= left || bottom <= top) return nullptr;
    return Dib24FromImage(screen, left, top, right - left, bottom - top);
}

} // namespace

PackedDib CaptureScreenRectToDib(const RECT& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
    // On Wayland the portal's picture; where there is none (no portal, refused, cancelled),
    // the X road below, which under XWayland sees the program's own windows.
    if (WaylandSession())
        if (const wxImage screen = PortalScreenshot(); screen.IsOk()) return CropScreen(screen, rect);
    // The primary display only; captures of other displays are clipped away.
    const wxRect primary = wxDisplay(0u).GetGeometry();
    const int left = std::max<int>(rect.left, 0);
    const int top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, primary.GetWidth());
    const int bottom = std::min<int>(rect.bottom, primary.GetHeight());
    if (right <= left || bottom <= top) return nullptr;
    const int w = right - left, h = bottom - top;
    if (PackedDib fromX = CaptureRootWindow(left, top, w, h)) return fromX;
    wxBitmap bitmap(w, h, 24);
    if (!bitmap.IsOk()) return nullptr;
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        if (!screen.IsOk() || !memory.IsOk()) return nullptr;
        if (!memory.Blit(0, 0, w, h, &screen, left, top)) return nullptr;
        memory.SelectObject(wxNullBitmap);
    }
    return DibFromBitmap(bitmap, nullptr);
}

PackedDib CaptureWindowToDib(wxWindow* window)
{
    if (!window) return nullptr;
    const wxSize size = window->GetClientSize();
    const wxPoint topLeft = window->ClientToScreen(wxPoint(0, 0));
    const RECT rect{topLeft.x, topLeft.y, topLeft.x + size.GetWidth(), topLeft.y + size.GetHeight()};
    return CaptureScreenRectToDib(rect);
}
