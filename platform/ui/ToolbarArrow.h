// The overflow arrow of the toolkit's toolbars.
#pragma once

namespace ui {

// Gives the arrow that a toolbar too narrow for its tools shows at its end no margin, border
// or padding of its own (a square of 24 px inside instead): GTK sizes the arrow from its
// measure while it is still hidden, nothing, the first time the tools stop fitting, and a
// button with a theme's frame around it is then laid out at less than nothing. For every
// toolbar of the program; once is enough, later calls do nothing.
void StyleToolbarOverflowArrows();

} // namespace ui
