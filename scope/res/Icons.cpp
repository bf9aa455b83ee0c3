/*
 * Chains the lookups into bitmap bundles: numbers become names, and NamedIcon turns names into
 * square bundles.
 */
#include "res/Icons.h"

#include "ui/SvgIcons.h"

wxBitmapBundle NamedIcon(const char* name, int pixels) { return ui::SvgBundle(IconSvg(name), wxSize(pixels, pixels)); }
wxBitmapBundle ResourceIcon(int resource, int pixels) { return NamedIcon(IconOfResource(resource), pixels); }
wxBitmapBundle CommandIcon(int command, int pixels) { return NamedIcon(IconOfCommand(command), pixels); }
