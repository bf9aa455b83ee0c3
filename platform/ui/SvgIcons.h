// Pictures from SVG text, sharp at every screen scale, with the variant the black skin needs.
#pragma once

#include <wx/bmpbndl.h>

namespace ui {

// The ink every picture is drawn in, and what it becomes on a dark background: the one
// colour the black skin must change for a picture to stay readable.
inline constexpr const char* PictureInk = "#2b3a4a";
inline constexpr const char* PictureInkOnDark = "#dfe6ee";

// A bundle of the picture at `size` (and every scale the screen asks for). `dark`: the
// variant for a dark background. An empty or null source gives an invalid bundle.
wxBitmapBundle SvgBundle(const char* svg, const wxSize& size, bool dark);
// The same in the current skin (dark in the black skin).
wxBitmapBundle SvgBundle(const char* svg, const wxSize& size = wxSize(16, 16));
// One bitmap of `pixels` square.
wxBitmap SvgBitmap(const char* svg, int pixels, bool dark);

// Menu items show their pictures whatever the desktop's settings say.
void ShowPicturesInMenus();

} // namespace ui
