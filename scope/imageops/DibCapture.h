// Packed DIBs from the screen and from wx bitmaps. Kept apart from the engine's headers
// because it needs wx (target scope_imageops_wx).
#pragma once

#include "win/PackedDib.h"

class wxBitmap;
class wxPalette;
class wxWindow;

// The logical palette of a palette image (2, 16 or 256 entries by bit count, at most the
// colour count); not IsOk() for true-colour and deep images.
wxPalette DibCreatePalette(ConstPackedDib dib);
// A new bottom-up image of the bitmap: 1, 4 or 8 bits for bitmaps that deep (the palette's
// first entries, black and white for 1 bit without one), else 24 bits; biSizeImage set.
// Null for an invalid bitmap or no memory.
PackedDib DibFromBitmap(const wxBitmap& bitmap, const wxPalette* palette);
// What the primary display shows in the rectangle (screen coordinates, right and bottom
// exclusive), clipped to the display; null when nothing is left or the copy fails. In a
// Wayland session the desktop portal takes the screen (the X road when it gives no picture).
PackedDib CaptureScreenRectToDib(const RECT& rect);
// The window's client area as shown on the screen; null for a null window. Wayland tells no
// window where it is on the screen: there the rectangle is where the toolkit places it, which
// is the screen's own place for a maximised or full-screen window only.
PackedDib CaptureWindowToDib(wxWindow* window);
