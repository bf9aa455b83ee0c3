// The program's pictures as the toolkit's bitmap bundles, in the current skin's variant.
#pragma once

#include <wx/bmpbndl.h>

#include "res/IconData.h"

// By picture name, resource number or command; an invalid bundle when there is no picture.
wxBitmapBundle NamedIcon(const char* name, int pixels = 16);
wxBitmapBundle ResourceIcon(int resource, int pixels = 16);
wxBitmapBundle CommandIcon(int command, int pixels = 16);
