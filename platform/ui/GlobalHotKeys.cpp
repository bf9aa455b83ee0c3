/*
 * Catches Ctrl+Alt+Shift key combinations for the whole X11 screen and hands each press to a
 * handler on the main thread. The constructor opens a display connection of its own, Register
 * grabs keys on the root window, and the first successful grab starts a reader thread that waits
 * for key events. The destructor stops that thread before it releases the grabs and closes the
 * connection. Without a connection, Register falls back to accelerators of the owner window and no
 * thread runs.
 */
#include "ui/GlobalHotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <wx/accel.h>
#include <wx/app.h>
#include <wx/defs.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "win/Trace.h"

namespace ui {

namespace {
constexpr unsigned HotKeyModifiers = ControlMask | Mod1Mask | ShiftMask;
// Num Lock is Mod2 on every common layout; Caps Lock is Lock.
constexpr unsigned HotKeyIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Xlib passes an error handler no user data, so the error code comes back through this variable;
// Register clears it before grabbing.
int HotKeyGrabError = 0;
int HotKeyErrorHandler(Display*, XErrorEvent* e)
{
    HotKeyGrabError = e->error_code;
    return 0;
}

// Both ranges are consecutive in wx and in X, so an offset is enough: 'C' gives XK_a + 2, which is
// XK_c. Other keys give NoSymbol, which Register refuses.
KeySym KeySymOf(int wxKeyCode)
{
    if (wxKeyCode >= WXK_F1 && wxKeyCode <= WXK_F24) return XK_F1 + (wxKeyCode - WXK_F1);
    if (wxKeyCode >= 'A' && wxKeyCode <= 'Z') return XK_a + (wxKeyCode - 'A');
    return NoSymbol;
}

bool RunningOnX11()
{
    const wxDisplayInfo info = wxGetDisplayInfo();
    // DISPLAY alone proves little, as Wayland sessions often set it for XWayland; the toolkit
    // itself must be running on X11.
    return info.type == wxDisplayX11 && std::getenv("DISPLAY");
}
} // namespace

// Milliseconds between the repeats of a held key, or 250 when the X server cannot be asked or
// reports zero.
int KeyRepeatInterval()
{
    if (!RunningOnX11()) return 250;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 250;
    unsigned delay = 0, interval = 0;
    const bool read = XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval) && interval > 0;
    XCloseDisplay(display);
    return read ? static_cast<int>(interval) : 250;
}

struct GlobalHotKeys::Impl {
    wxWeakRef<wxWindow> owner;
    std::function<void(int)> handler;
    Display* display = nullptr;
    struct Key {
        int id;
        KeyCode code;
        bool down;
    };
    // Held by Register while it grabs and adds a key, and by Read while it takes events and walks
    // `keys`.
    std::mutex lock;
    std::vector<Key> keys;
    int grabs = 0;
    std::thread reader;
    int stopPipe[2] = {-1, -1};
    std::vector<wxAcceleratorEntry> accelerators;

    void Deliver(int id)
    {
        wxWeakRef<wxWindow> target = owner;
        auto h = handler;
        if (!wxTheApp) return;
        // Runs later on the main thread, and the owner is tested only then, so a press still
        // queued when the window goes is dropped.
        wxTheApp->CallAfter([target, h, id] {
            if (target && h) h(id);
        });
    }

    void Read()
    {
        const int fd = ConnectionNumber(display);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            // Tested before the events, so a stop request wins over key presses still waiting.
            if (fds[1].revents) return;
            std::lock_guard<std::mutex> hold(lock);
            while (XPending(display)) {
                XEvent ev;
                XNextEvent(display, &ev);
                if (ev.type != KeyPress && ev.type != KeyRelease) continue;
                for (Key& k : keys) {
                    if (k.code != ev.xkey.keycode) continue;
                    // Matched by key code alone: the user may let go of Ctrl, Alt or Shift first,
                    // and `down` must still be cleared or the next press would be ignored.
                    if (ev.type == KeyRelease) {
                        k.down = false;
                    } else if ((ev.xkey.state & HotKeyModifiers) == HotKeyModifiers && !k.down) {
                        k.down = true; // held keys repeat presses; only the first counts
                        Deliver(k.id);
                    }
                }
            }
        }
    }
};

GlobalHotKeys::GlobalHotKeys(wxWindow* owner, std::function<void(int)> handler) : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = owner;
    m_impl->handler = std::move(handler);
    if (RunningOnX11()) {
        m_impl->display = XOpenDisplay(nullptr);
        if (m_impl->display) {
            Bool supported = False;
            // By default X reports a release before each repeat of a held key, which would clear
            // `down` and make every repeat count as a new press.
            XkbSetDetectableAutoRepeat(m_impl->display, True, &supported);
        }
    }
    if (!m_impl->display)
        OutputDebugStringA("pellimo: global hot keys need X11; Ctrl+Alt+Shift+F8/F6 work while the main window "
                           "has the focus\n");
}

GlobalHotKeys::~GlobalHotKeys()
{
    if (m_impl->reader.joinable()) {
        const char stop = 1;
        (void)!write(m_impl->stopPipe[1], &stop, 1);
        // The thread uses the connection and `keys`, so it must have ended before either is torn
        // down.
        m_impl->reader.join();
        close(m_impl->stopPipe[0]);
        close(m_impl->stopPipe[1]);
    }
    if (m_impl->display) {
        const Window root = DefaultRootWindow(m_impl->display);
        for (const auto& k : m_impl->keys)
            for (unsigned extra : HotKeyIgnored) XUngrabKey(m_impl->display, k.code, HotKeyModifiers | extra, root);
        XCloseDisplay(m_impl->display);
    }
}

bool GlobalHotKeys::UsesX11() const { return m_impl->display != nullptr; }

int GlobalHotKeys::GrabCount() const { return m_impl->grabs; }

int GlobalHotKeys::Register(int id, int wxKeyCode)
{
    const KeySym sym = KeySymOf(wxKeyCode);
    // 0 is the failure result, so it cannot serve as an id.
    if (sym == NoSymbol || id == 0) return 0;
    if (!m_impl->display) {
        wxWindow* owner = m_impl->owner;
        if (!owner) return 0;
        const int command = wxWindow::NewControlId();
        m_impl->accelerators.emplace_back(wxACCEL_CTRL | wxACCEL_ALT | wxACCEL_SHIFT, wxKeyCode, command);
        // Setting a table replaces the earlier one, so the full list is passed each time.
        owner->SetAcceleratorTable(
            wxAcceleratorTable(static_cast<int>(m_impl->accelerators.size()), m_impl->accelerators.data()));
        auto h = m_impl->handler;
        owner->Bind(
            wxEVT_MENU, [h, id](wxCommandEvent&) { h(id); }, command);
        return id;
    }
    Display* d = m_impl->display;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return 0;
    std::lock_guard<std::mutex> hold(m_impl->lock);
    const Window root = DefaultRootWindow(d);
    // Errors of earlier requests arrive now, under the old handler, and are not taken for a failed
    // grab.
    XSync(d, False);
    HotKeyGrabError = 0;
    auto* previous = XSetErrorHandler(HotKeyErrorHandler);
    // X matches modifiers exactly, so each lock state needs a grab of its own: none, Caps Lock,
    // Num Lock and both.
    for (unsigned extra : HotKeyIgnored)
        XGrabKey(d, code, HotKeyModifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey has no reply; a refusal shows up only after this round trip, which must come before
    // the old handler returns.
    XSync(d, False);
    XSetErrorHandler(previous);
    if (HotKeyGrabError) {
        // Another client holds the key (BadAccess): drop whatever part we got.
        for (unsigned extra : HotKeyIgnored) XUngrabKey(d, code, HotKeyModifiers | extra, root);
        XSync(d, False);
        return 0;
    }
    m_impl->keys.push_back({id, code, false});
    m_impl->grabs += 4;
    // Later calls find the thread running and only add to `keys`. The lock is still held here, so
    // the new thread handles no event until Register returns.
    if (!m_impl->reader.joinable() && pipe(m_impl->stopPipe) == 0)
        m_impl->reader = std::thread([impl = m_impl.get()] { impl->Read(); });
    return id;
}

} // namespace ui
