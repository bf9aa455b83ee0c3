// The keys of the zoom table: Ctrl with the digits of the main row and of the keypad. They are
// the frame's table, which the focused window's unhandled keys reach on every toolkit. Keypad /
// and * are the Actual Size and Best Fit items' own keys, which run only while those commands'
// rules enable them.
#include <wx/accel.h>

#include "res/CommandIds.h"
#include "view/MenuTable.h"
#include "view/ViewCommands.h"

std::vector<wxAcceleratorEntry> ViewZoomAccelerators()
{
    const std::pair<int, int> digits[] = {{'1', cmd::ZoomCtrl1}, {'2', cmd::ZoomCtrl2}, {'3', cmd::ZoomCtrl3},
                                          {'4', cmd::ZoomCtrl4}, {'5', cmd::ZoomCtrl5}, {'0', cmd::BestFitCtrl0}};
    std::vector<wxAcceleratorEntry> entries;
    for (auto [digit, command] : digits) {
        entries.emplace_back(wxACCEL_CTRL, digit, command);
        entries.emplace_back(wxACCEL_CTRL, WXK_NUMPAD0 + (digit - '0'), command);
    }
    return entries;
}

std::span<const int> ImageWindowCommands()
{
    static const std::vector<int> commands = [] {
        std::vector<int> ids = {
            // File and Edit of an image
            ShellCommandId(cmd::FileSave), ShellCommandId(cmd::FileSaveAs), ShellCommandId(cmd::EditCut),
            ShellCommandId(cmd::EditCopy), ShellCommandId(cmd::EditPaste), ShellCommandId(cmd::EditDelete),
            cmd::QuickSave, ShellCommandId(cmd::FilePrint), ShellCommandId(cmd::FilePrintPreview),
            cmd::ExternalApplication, cmd::DeepCopy, cmd::SelectAll, cmd::SelectNone, cmd::Track, cmd::ImageSelect,
            cmd::Pipette, cmd::CopyFullPath, cmd::BrowseFolder, cmd::OpenFolder, cmd::FileProperties,
            // View: zoom, full screen, the frames of a series
            cmd::ActualSize, cmd::BestFit, cmd::FitWidth, cmd::FitHeight, cmd::FitWindow, cmd::Zoom10, cmd::Zoom20,
            cmd::Zoom25, cmd::Zoom50, cmd::Zoom75, cmd::Zoom100, cmd::Zoom150, cmd::Zoom200, cmd::Zoom300, cmd::Zoom400,
            cmd::ZoomCtrl1, cmd::ZoomCtrl2, cmd::ZoomCtrl3, cmd::ZoomCtrl4, cmd::ZoomCtrl5, cmd::BestFitCtrl0,
            cmd::ZoomIn, cmd::ZoomOut, cmd::FullScreen, cmd::SerNextFrame, cmd::SerPreviousFrame,
            // Image
            cmd::Color, cmd::Hms, cmd::BrightnessContrast, cmd::Gamma, cmd::PseudoColor, cmd::AutoContrast,
            cmd::AutoLevel, cmd::GrayScale, cmd::Invert, cmd::FlipHorizontal, cmd::FlipVertical, cmd::ExtractColor,
            cmd::FilterColor, cmd::Rotate90, cmd::Rotate180, cmd::Rotate270, cmd::RotateArbitrary, cmd::ImageSize,
            cmd::Crop, cmd::Resolution, cmd::Dpi,
            // Process, its counting and its filters
            cmd::Curve, cmd::Range, cmd::Binary, cmd::ColorQuantize, cmd::Filter, cmd::SurfacePlot, cmd::Histogram,
            cmd::Profile, cmd::CountWatershed, cmd::CountOtsuDark, cmd::CountOtsuBright, cmd::CountRgbHistogram,
            cmd::CountHsvHistogram, cmd::CountColorCube, cmd::CountResult, cmd::CountManual, cmd::CountSplitObjects,
            cmd::NonLocalMeans, cmd::Bm3d, cmd::Bilateral, cmd::AdaptiveWiener, cmd::HistogramEqualization,
            cmd::LaplacianSharpen, cmd::UnsharpMask, cmd::LocalColorCorrection, cmd::Amsr, cmd::Deinterlace,
            cmd::Decolorization, cmd::EdgePreservingSmooth, cmd::DetailEnhance,
            // Measure: the tools, their groups on the toolbar, the order of shapes, scale bar, calibration
            cmd::ToolObjectSelect, cmd::ToolPoint, cmd::ToolGroupAngle, cmd::ToolAngle3Points, cmd::ToolAngle4Points,
            cmd::ToolArbitraryLine, cmd::ToolVerticalLine, cmd::ToolHorizontalLine, cmd::ToolMultipointLine,
            cmd::ToolRectangle, cmd::ToolEllipse, cmd::ToolPolygon, cmd::ToolText, cmd::ToolParallel,
            cmd::ToolGroupPerpendicular, cmd::ToolVerticalFourPoints, cmd::ToolVerticalThreePoints, cmd::ToolArc,
            cmd::ToolGroupCircle, cmd::ToolCircleCenterRadius, cmd::ToolCircleTwoPoints, cmd::ToolCircleThreePoints,
            cmd::ToolAnnulus, cmd::ToolGroupTwoCircles, cmd::ToolTwoCirclesThreePoints, cmd::ToolTwoCirclesCenterRadius,
            cmd::ToolTwoParallels, cmd::ToolRandomCurve, cmd::ToolMultipointCurve, cmd::ToolArrow,
            cmd::ToolArbitraryLine3Points, cmd::ToolVerticalLine3Points, cmd::ToolHorizontalLine3Points, cmd::ShapeTop,
            cmd::ShapeBottom, cmd::ShapeMoveUp, cmd::ShapeMoveDown, cmd::ScaleBar, cmd::Calibrate,
            // Layer
            cmd::LayerNew, cmd::LayerRename, cmd::LayerRemove, cmd::LayerCurrent, cmd::LayerShowHide, cmd::MergeToImage,
            cmd::ExportToExcel, cmd::WordReport,
            // Grids
            cmd::NoGrids, cmd::AutoGrids, cmd::ManualGrids, cmd::DivideGrid, cmd::AddGridPreset, cmd::RemoveAllGrids,
            // The live window's own: start/pause of a series, grey calibration, ST4 test, reticles
            cmd::StartPause, cmd::GrayCalibration, cmd::St4Test, cmd::ReticleCrosshair, cmd::ReticleCircle,
            cmd::ReticleCircleHole, cmd::ReticleCenter};
        // The grid presets' popup, one command per preset.
        for (int id = cmd::GridPresetFirst; id <= cmd::GridPresetLast; ++id) ids.push_back(id);
        return ids;
    }();
    return commands;
}
