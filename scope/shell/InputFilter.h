// What the application looks at before any window sees an event: a double-click on the
// tab strip closes the active child; while a shape is being drawn, input to the other image
// windows, the toolbar and the status bar is refused (the toolbar's zoom box excepted,
// painting never; dialogs and the side bar take their own), and it is dropped once another
// image window is active; key presses go to the drawing view; any key or button press closes the splash; Esc in full
// screen leaves it; a letter typed in a window that takes no text runs the main menu's command with that accelerator.
#pragma once

#include <wx/eventfilter.h>

class wxEvent;

// wxEventFilter's answer: -1 to go on, 1 when the event was handled here.
int ShellFilterEvent(wxEvent& event);

// Start-up puts ShellFilterEvent before every event of the process while the filter lives.
class ShellInputFilter : public wxEventFilter {
public:
    ShellInputFilter() { wxEvtHandler::AddFilter(this); }
    ~ShellInputFilter() override { wxEvtHandler::RemoveFilter(this); }
    ShellInputFilter(const ShellInputFilter&) = delete;
    ShellInputFilter& operator=(const ShellInputFilter&) = delete;
    int FilterEvent(wxEvent& event) override { return ShellFilterEvent(event); }
};
