// The main frame's context menus and Customize Toolbar's check list, answered by the test.
#pragma once

#include <functional>

#include "shell/MainFrame.h"

namespace shelltest {

struct ScriptedFrameLoops final : MainFrameModalLoops {
    void PopupMenu(CMainFrame* frame, wxMenu* menu, int menuId, const wxPoint& at) override
    {
        if (popup) popup(frame, menu, menuId, at);
    }
    bool ChooseToolbarItems(CMainFrame* frame, const wxArrayString& names, wxArrayInt& shown) override
    {
        return choose && choose(frame, names, shown);
    }
    std::function<void(CMainFrame*, wxMenu*, int, const wxPoint&)> popup;
    std::function<bool(CMainFrame*, const wxArrayString&, wxArrayInt&)> choose;
    win::HostRef<MainFrameModalLoops>::Scoped scope{TheMainFrameModalLoops, this};
};

} // namespace shelltest
