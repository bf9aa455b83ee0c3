// The desktop portal (xdg-desktop-portal on the session bus): what a Wayland session offers a
// program in place of reading the screen itself.
#pragma once

#include <string>

namespace ui {

// True in a Wayland session, where no program may read the screen's pixels.
bool WaylandSession();

// The portal's Screenshot call, not interactive: true with the URI of the picture file the
// portal wrote. False without a portal, when it refuses or the user cancels.
bool PortalScreenshot(std::string& uri);

// The portal's PickColor call: the user picks a point of the screen; true with its red, green
// and blue in 0..1.
bool PortalPickColor(double rgb[3]);

} // namespace ui
