// What a person does that a test cannot do through the toolkit: hold a modifier key, and end
// the context menu or a drag-out (neither toolkit loop returns before someone acts). Each
// double is in place for its own life and answers with the test's functions; without one it
// answers "up" and does nothing.
#pragma once

#include <functional>

#include "measure/Tool.h"
#include "view/ViewInteraction.h"

namespace viewtest {

struct ScriptedKeyboard final : KeyStateSource {
    explicit ScriptedKeyboard(std::function<bool(UINT)> down) : isDown(std::move(down)) {}
    bool IsDown(UINT virtualKey) override { return isDown && isDown(virtualKey); }
    std::function<bool(UINT)> isDown;
    win::HostRef<KeyStateSource>::Scoped scope{TheKeyState, this};
};

struct ScriptedModalLoops final : ViewModalLoops {
    void PopupMenu(wxWindow* window, wxMenu* menu, const wxPoint& at) override
    {
        if (popup) popup(window, menu, at);
    }
    void DragOut(CScopeView* view, bool live, bool still) override
    {
        if (dragOut) dragOut(view, live, still);
    }
    std::function<void(wxWindow*, wxMenu*, const wxPoint&)> popup;
    std::function<void(CScopeView*, bool, bool)> dragOut;
    win::HostRef<ViewModalLoops>::Scoped scope{TheViewModalLoops, this};
};

} // namespace viewtest
