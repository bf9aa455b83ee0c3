// Where the toolkit would lay a control out at a size it cannot take, the few nudges that
// keep it from doing so.
#pragma once

class wxTopLevelWindow;

namespace ui {

// Adds a style sheet for every window of the screen at `priority` (600: the application's,
// 800: the user's, above it); false when the toolkit does not take it.
bool AddScreenCss(const char* css, unsigned priority);

// Gives the arrow that a toolbar too narrow for its tools shows at its end no margin, border
// or padding of its own (a square of 24 px inside instead): when the tools first stop fitting
// (the main window's toolbar as the program starts), GTK can lay the arrow out at a single
// pixel for a moment, and a button with a theme's frame around it is then less than nothing
// wide. For every toolbar of the program; once is enough, later calls do nothing.
void StyleToolbarOverflowArrows();

// Call before a top-level window's first Show. Under a window manager that reports its frame
// extents, wx first realizes the window with an allocation of 2x1 pixels and shows it when the
// extents come, and GTK then lays the menu bar, toolbar and panes out in those 2x1 pixels (a
// critical per box and a wx size event of that size) before the window gets its own size.
// Given its size as allocation beforehand, that first layout is at the window's size.
void AllocateBeforeFirstShow(wxTopLevelWindow* window);

} // namespace ui
