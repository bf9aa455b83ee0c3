// What the application looks at before any window sees an event: a double-click on the
// tab strip closes the active child; while a shape is being drawn, input elsewhere is
// refused (the toolbar's zoom box excepted, painting never); key presses go to the drawing
// view; any key or button press closes the splash; Esc in full screen leaves it.
#pragma once

class wxEvent;

// wxApp::FilterEvent's answer: -1 to go on, 1 when the event was handled here.
int ShellFilterEvent(wxEvent& event);

// The zoom box of the main toolbar keeps working while a shape is drawn.
constexpr int ZoomComboId = 30980;
// The camera frame's Full Screen command.
constexpr int FullScreenCommandId = 30234;
