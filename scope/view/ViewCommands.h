// The view's command lists: its zoom keys, the commands only an image window serves, and the
// commands whose dialog opens over the picture.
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

// The Image and Process menus' commands whose dialog the adjustment dialogs run over the
// picture: the view hands each to its image host, and the adjustment dialogs answer these and
// no other. One list for both, so neither can gain a command the other lacks.
inline constexpr int PictureDialogCommands[] = {
    cmd::Color,       cmd::Hms,           cmd::BrightnessContrast, cmd::Gamma,     cmd::PseudoColor, cmd::ExtractColor,
    cmd::FilterColor, cmd::Rotate90,      cmd::RotateArbitrary,    cmd::ImageSize, cmd::Curve,       cmd::Range,
    cmd::Binary,      cmd::ColorQuantize, cmd::Histogram};
// The view's other commands that open a dialog or window of a later module the same way: the
// filter sheet, the 3-D plot and the profile.
inline constexpr int OtherImageDialogCommands[] = {cmd::Filter, cmd::SurfacePlot, cmd::Profile};
bool IsPictureDialogCommand(int id);
// Either list: the commands the view runs through its image host's dialogs.
bool IsImageDialogCommand(int id);
