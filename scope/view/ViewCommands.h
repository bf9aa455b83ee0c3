// Command numbers of the view's menus (framework numbers through ShellCommandId).
#pragma once

#include <span>
#include <vector>

#include "app/AppGlobals.h"
#include "res/CommandIds.h"

class wxAcceleratorEntry;

// The zoom keys (Ctrl+digit of both rows, keypad / and *) for the main frame's table.
std::vector<wxAcceleratorEntry> ViewZoomAccelerators();

// The commands that only an image or camera window serves (its view's and its frame's): the
// window that takes one rules it; where none takes it, nothing can run it and it is greyed.
std::span<const int> ImageWindowCommands();
