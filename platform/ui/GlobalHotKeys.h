// System-wide hot keys (Ctrl+Alt+Shift + a key) for a window. On X11 the keys are grabbed on
// the root window over a connection of our own, so they reach us while another program has
// the focus; Num Lock and Caps Lock do not matter and auto-repeat does not fire again. A key
// another client holds already is not ours: Register answers 0 and no error shows.
// Elsewhere (Wayland) they are accelerators of the window, active while it has the focus.
#pragma once

#include <functional>
#include <memory>

class wxWindow;

namespace ui {

// The keyboard's auto-repeat interval in milliseconds (the X server's, over a connection of
// our own), or 250 when it cannot be read (no X11, no keyboard extension).
int KeyRepeatInterval();

class GlobalHotKeys {
public:
    // `handler` runs on the user-interface thread with the id of the key pressed.
    GlobalHotKeys(wxWindow* owner, std::function<void(int id)> handler);
    ~GlobalHotKeys(); // ungrabs the keys that were grabbed
    GlobalHotKeys(const GlobalHotKeys&) = delete;
    GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

    // `wxKeyCode` is a WXK_F1..WXK_F24 code or an upper-case letter. Returns `id`, or 0.
    int Register(int id, int wxKeyCode);
    // Whether keys go through X11 grabs (else window accelerators).
    bool UsesX11() const;
    // The number of grabs held now (4 per key on X11).
    int GrabCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace ui
