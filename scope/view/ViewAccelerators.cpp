// The keys of the zoom table: Ctrl with the digits of the main row and of the keypad. They are
// the frame's table, which the focused window's unhandled keys reach on every toolkit. Keypad /
// and * are the Actual Size and Best Fit items' own keys, which run only while those commands'
// rules enable them.
#include <wx/accel.h>

#include "view/MenuTable.h"
#include "view/ViewCommands.h"

std::vector<wxAcceleratorEntry> ViewZoomAccelerators()
{
    using namespace viewcmd;
    const std::pair<int, int> digits[] = {{'1', ZoomCtrl1}, {'2', ZoomCtrl2}, {'3', ZoomCtrl3},
                                          {'4', ZoomCtrl4}, {'5', ZoomCtrl5}, {'0', BestFitCtrl0}};
    std::vector<wxAcceleratorEntry> entries;
    for (auto [digit, command] : digits) {
        entries.emplace_back(wxACCEL_CTRL, digit, command);
        entries.emplace_back(wxACCEL_CTRL, WXK_NUMPAD0 + (digit - '0'), command);
    }
    return entries;
}

std::span<const int> ImageWindowCommands()
{
    using namespace viewcmd;
    static const std::vector<int> commands = [] {
        std::vector<int> ids = {
            // File and Edit of an image
            ShellCommandId(FileSave), ShellCommandId(FileSaveAs), ShellCommandId(EditCut), ShellCommandId(EditCopy),
            ShellCommandId(EditPaste), ShellCommandId(EditDelete), QuickSaveCmd, ShellCommandId(57607),
            ShellCommandId(57609), 31478, 31526, 30778, 30777, 30775, 30774, 31564, CopyFullPath, BrowseFolder,
            OpenFolder, FileProperties,
            // View: zoom, full screen, the frames of a series
            ActualSize, BestFit, FitWidth, FitHeight, FitWindow, Zoom10, Zoom20, Zoom25, Zoom50, Zoom75, Zoom100,
            Zoom150, Zoom200, Zoom300, Zoom400, ZoomCtrl1, ZoomCtrl2, ZoomCtrl3, ZoomCtrl4, ZoomCtrl5, BestFitCtrl0,
            30981, 30982, 30234, SerNextFrame, SerPreviousFrame,
            // Image
            Color, Hms, BrightnessContrast, Gamma, PseudoColor, AutoContrast, AutoLevel, GrayScale, Invert,
            FlipHorizontal, FlipVertical, ExtractColor, FilterColor, Rotate90, Rotate180, Rotate270, RotateArbitrary,
            ImageSize, Crop, Resolution, Dpi,
            // Process, its counting and its filters
            Curve, Range, Binary, ColorQuantize, Filter, SurfacePlot, Histogram, Profile, 30256, 30257, 30258, 30255,
            30254, 30262, 30259, 30237, 30260, 30263, 31524, 30264, 31444, 31400, 31401, 31403, 30955, 31445, 31449,
            31021, 30781, 30782,
            // Measure: the tools, their groups on the toolbar, the order of shapes, scale bar, calibration
            30864, 30852, 30849, 30851, 30850, 31017, 31020, 31019, 30887, 30854, 30856, 30857, 30858, 30925, 30944,
            30924, 30934, 30932, 30927, 30928, 30930, 30931, 30933, 30947, 31433, 31434, 30936, 31442, 31443, 31474,
            31475, 31515, 31514, 30950, 30951, 30952, 30953, ScaleBar, 31002,
            // Layer
            LayerNew, LayerRename, LayerRemove, LayerCurrent, LayerShowHide, MergeToImage, ExportToExcel, 31516,
            // Grids
            31000, 30999, 31001, 31525, 31522, 30979,
            // The live window's own: start/pause of a series, grey calibration, ST4 test, reticles
            31246, 31399, 31402, 31441, 31447, 31450, 31458};
        // The grid presets' popup, one command per preset.
        for (int id = GridPresetFirstCommand; id <= GridPresetLastCommand; ++id) ids.push_back(id);
        return ids;
    }();
    return commands;
}
