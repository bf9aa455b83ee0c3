// Full screen (command cmd::FullScreen) of a live view: the view alone in a borderless frame on the
// display that holds most of the main window, and back into its child frame with its zoom
// and scroll. The canvas owns one.
#pragma once

#include "res/CommandIds.h"
#include "win/WinTypes.h"

class CScopeView;
class wxWindow;

class CViewFullScreen {
public:
    explicit CViewFullScreen(CScopeView& view) : m_view(view) {}

    void Enter();
    void Leave();
    bool Active() const { return m_frame != nullptr; }

private:
    CScopeView& m_view;
    wxWindow* m_frame = nullptr;
    int m_zoomDen = 1, m_zoomNum = 1;
    POINT m_scroll{0, 0};
};
