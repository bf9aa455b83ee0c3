// Command numbers of the view's menus (framework numbers through ShellCommandId).
#pragma once

#include <span>
#include <vector>

#include "app/AppGlobals.h"

class wxAcceleratorEntry;

namespace viewcmd {
// File
constexpr int FileOpen = 57601, FileClose = 57602, FileSave = 57603, FileSaveAs = 57604, QuickSaveCmd = 30248;
constexpr int PasteAsNewFile = 30773;
// Edit
constexpr int EditCut = 57635, EditCopy = 57634, EditPaste = 57637, EditDelete = 57632;
// SER frames
constexpr int SerNextFrame = 31446, SerPreviousFrame = 31448;
// Zoom
constexpr int ActualSize = 30780, Zoom100 = 31179, ZoomCtrl1 = 230, Zoom150 = 31180, Zoom200 = 31181, Zoom300 = 31182,
              Zoom400 = 31183, Zoom75 = 31178, Zoom50 = 31177, ZoomCtrl2 = 31412, ZoomCtrl3 = 31411, Zoom25 = 31176,
              ZoomCtrl4 = 31413, Zoom20 = 31385, ZoomCtrl5 = 31414, Zoom10 = 31384, FitWidth = 31185, FitHeight = 31186,
              FitWindow = 31187, BestFit = 30779, BestFitCtrl0 = 31425, ScaleBar = 31439;
// Image
constexpr int Color = 30890, Hms = 30891, BrightnessContrast = 30889, Gamma = 30892, PseudoColor = 30910,
              AutoContrast = 30886, AutoLevel = 30885, GrayScale = 30883, Invert = 30895, FlipHorizontal = 30900,
              FlipVertical = 30901, ExtractColor = 30894, FilterColor = 30893, Rotate180 = 30897, Rotate270 = 30898,
              Rotate90 = 30896, RotateArbitrary = 30899, ImageSize = 30903, Curve = 30884, Range = 30906,
              Binary = 30908, ColorQuantize = 30882, Filter = 30905, Crop = 30902, Resolution = 30866, Dpi = 31517,
              SurfacePlot = 30915, Histogram = 30954, Profile = 30916;
// Layer
constexpr int LayerNew = 30505, LayerRemove = 31105, LayerCurrent = 31106, LayerShowHide = 31104, LayerRename = 30503,
              MergeToImage = 31108, ExportToExcel = 31109;
// File commands of the tab menu
constexpr int CopyFullPath = 31098, BrowseFolder = 31099, OpenFolder = 31100, FileProperties = 31190;
constexpr int Edf = 31078;
} // namespace viewcmd

// The zoom keys (Ctrl+digit of both rows, keypad / and *) for the main frame's table.
std::vector<wxAcceleratorEntry> ViewZoomAccelerators();

// The commands that only an image or camera window serves (its view's and its frame's): the
// window that takes one rules it; where none takes it, nothing can run it and it is greyed.
std::span<const int> ImageWindowCommands();
