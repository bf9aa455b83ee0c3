/*
 * Keeps the program's menus as one table of rows and builds wxMenu objects from it. A row names
 * its place, a path of titles joined by '>', and the modes it appears in; AppendMenuPlace walks
 * the table in order and makes a submenu where a deeper place first turns up. Rows can also refer
 * to others, either to one command of the menu bar or to a whole place. The popups for grid
 * presets and length units start from a single placeholder row and are refilled from their own
 * tables. UpdateMenuItems later asks an event handler for the state of each item.
 */
#include "view/MenuTable.h"

#include <wx/menu.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppGlobals.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "res/CommandIds.h"
#include "view/GridFile.h"

namespace {
// Masks that InMode tests bit by bit. A command whose text or place differs between the modes has
// one row for each: Batch Record carries F10 in the astronomy row only, and the reticle commands
// stand under Camera in one mode and under Target in the other.
constexpr auto M = InMicroscope, A = InAstronomy, B = InBothModes;
// The kind decides how the other fields are read. Command and Check rows carry an id and their own
// text. Menu and Inline rows have id 0 and keep the place they bring in where the text would be.
// Same rows have only an id and borrow the text from the menu bar's row, and separators have
// neither.
constexpr auto Cmd = MenuRowKind::Command, Chk = MenuRowKind::Check, Sep = MenuRowKind::Separator,
               Sub = MenuRowKind::Menu, In = MenuRowKind::Inline, Same = MenuRowKind::Same;

// The table holds the mapped id, not the plain command number. Same rows for these commands must
// go through this function as well, because FindMenuBarRow compares the mapped ids.
constexpr int Fw(int command) { return ShellCommandId(command); }

// clang-format off
const MenuRow Rows[] = {
    // File (Open URL, Batch Save, External Application, Print Setup and the scanner commands are
    // inserted by their owners when the bar is built).
    {"&File", Fw(cmd::FileOpen), "&Open Image...\tCtrl+O", B, Cmd},
    {"&File", cmd::OpenVideo, "Open &Video...", B, Cmd},
    {"&File", cmd::OpenBroadcast, "Open &Broadcast...", B, Cmd},
    {"&File", Fw(cmd::FileClose), "&Close", B, Cmd},
    {"&File", Fw(cmd::FileSave), "&Save\tCtrl+S", B, Cmd},
    {"&File", Fw(cmd::FileSaveAs), "Save &As...", B, Cmd},
    {"&File", cmd::QuickSave, "&Quick Save...\tCtrl+Q", B, Cmd},
    {"&File", 0, nullptr, B, Sep},
    {"&File", Fw(cmd::FilePrint), "&Print...\tCtrl+P", B, Cmd},
    {"&File", Fw(cmd::FilePrintPreview), "Print Pr&eview...\tCtrl+Shift+P", B, Cmd},
    {"&File", 0, nullptr, B, Sep},
    {"&File", Fw(0xE110), "Recent File", B, Cmd},
    {"&File", 0, nullptr, B, Sep},
    {"&File", Fw(cmd::AppExit), "E&xit", B, Cmd},

    {"&Edit", Fw(cmd::EditCut), "Cu&t\tCtrl+X", B, Cmd},
    {"&Edit", Fw(cmd::EditCopy), "&Copy\tCtrl+C", B, Cmd},
    {"&Edit", Fw(cmd::EditPaste), "&Paste\tCtrl+V", B, Cmd},
    {"&Edit", Fw(cmd::EditDelete), "&Delete\tDelete", B, Cmd},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", cmd::PasteAsNewFile, "Paste as &New File", B, Cmd},
    {"&Edit", cmd::DeepCopy, "&Deep Copy\tCtrl+Z", B, Cmd},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", cmd::SelectAll, "Select &All\tCtrl+A", B, Cmd},
    {"&Edit", cmd::SelectNone, "Select &None\tCtrl+D", B, Cmd},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", cmd::Track, "Trac&k", B, Chk},
    {"&Edit", cmd::ImageSelect, "&Image Select", B, Chk},
    {"&Edit", cmd::Pipette, "&Pipette", B, Chk},
    {"&Edit", 0, nullptr, B, Sep},
    {"&Edit", cmd::CopyFullPath, "Copy Full &Path", B, Cmd},
    {"&Edit", cmd::BrowseFolder, "&Browse Containing Folder", B, Cmd},
    {"&Edit", cmd::OpenFolder, "&Open Containing Folder", B, Cmd},
    {"&Edit", cmd::FileProperties, "&File Properties...", B, Cmd},

    {"&View", cmd::ActualSize, "&Actual Size\tKP_Divide", B, Cmd},
    {"&View", cmd::BestFit, "B&est Fit\tKP_Multiply", B, Cmd},
    {"&View", cmd::FitWidth, "Fit to W&idth", B, Cmd},
    {"&View", cmd::FitHeight, "Fit to &Height", B, Cmd},
    {"&View", cmd::FitWindow, "Fit to &Window", B, Cmd},
    {"&View", 0, nullptr, B, Sep},
    {"&View", cmd::Zoom10, "10%", B, Cmd},
    {"&View", cmd::Zoom20, "20%", B, Cmd},
    {"&View", cmd::Zoom25, "25%", B, Cmd},
    {"&View", cmd::Zoom50, "50%", B, Cmd},
    {"&View", cmd::Zoom75, "75%", B, Cmd},
    {"&View", cmd::Zoom100, "100%", B, Cmd},
    {"&View", cmd::Zoom150, "150%", B, Cmd},
    {"&View", cmd::Zoom200, "200%", B, Cmd},
    {"&View", cmd::Zoom300, "300%", B, Cmd},
    {"&View", cmd::Zoom400, "400%", B, Cmd},
    {"&View", 0, nullptr, B, Sep},
    {"&View", cmd::FullScreen, "&Full Screen", B, Chk},
    {"&View", cmd::SerNextFrame, "&Next Frame", A, Cmd},
    {"&View", cmd::SerPreviousFrame, "Pre&vious Frame", A, Cmd},
    {"&View", 0, GridsMenuPlace, A, Sub},
    {"&View", 0, nullptr, B, Sep},
    {"&View", cmd::ViewMeasurementSheet, "&Measurement Sheet", M, Chk},
    {"&View", cmd::ViewCameraPane, "&Camera", B, Chk},
    {"&View", cmd::ViewFoldersPane, "&Folders", B, Chk},
    {"&View", cmd::ViewUndoPane, "&Undo/Redo", B, Chk},
    {"&View", cmd::ViewLayerPane, "&Layer", M, Chk},
    {"&View", cmd::ViewMeasurementPane, "&Measurement", M, Chk},
    {"&View", cmd::ViewHistogramPane, "&Histogram", A, Chk},
    {"&View", 0, nullptr, B, Sep},
    {"&View", cmd::Browse, "&Browse\tCtrl+B", B, Cmd},
    {"&View", cmd::ImageBrowser, "I&mage Browser\tCtrl+T", B, Cmd},

    {"&Image", cmd::Color, "C&olor...", B, Cmd},
    {"&Image", cmd::Hms, "&HMS...", B, Cmd},
    {"&Image", cmd::BrightnessContrast, "Brightness/Contr&ast...", B, Cmd},
    {"&Image", cmd::Gamma, "&Gamma...", B, Cmd},
    {"&Image", cmd::PseudoColor, "&Pseudo Color...", B, Cmd},
    {"&Image", cmd::AutoContrast, "Auto Contras&t", B, Cmd},
    {"&Image", cmd::AutoLevel, "Auto &Level", B, Cmd},
    {"&Image", cmd::GrayScale, "&Gray Scale", B, Cmd},
    {"&Image", cmd::Invert, "&Invert", B, Cmd},
    {"&Image", cmd::FlipHorizontal, "Flip &Horizontal", B, Cmd},
    {"&Image", cmd::FlipVertical, "Flip &Vertical", B, Cmd},
    {"&Image", cmd::ExtractColor, "&Extract Color...", B, Cmd},
    {"&Image", cmd::FilterColor, "&Filter Color...", B, Cmd},
    {"&Image", cmd::Rotate90, "&90(CW)", B, Cmd},
    {"&Image", cmd::Rotate180, "&180(CW)", B, Cmd},
    {"&Image", cmd::Rotate270, "&270(CW)", B, Cmd},
    {"&Image", cmd::RotateArbitrary, "&Arbitary...", B, Cmd},
    {"&Image", cmd::ImageSize, "&Image Size...", B, Cmd},
    {"&Image", cmd::Crop, "&Crop\tShift+C", B, Cmd},
    {"&Image", cmd::Resolution, "&Resolution...", B, Cmd},
    {"&Image", cmd::Dpi, "&DPI...", B, Cmd},
    {"&Image", 0, nullptr, B, Sep},
    {"&Image", cmd::AutoCorrection, "&Auto Correction...", B, Cmd},

    {"&Process", cmd::Curve, "C&urve...", B, Cmd},
    {"&Process", cmd::Range, "&Range...\tShift+R", B, Cmd},
    {"&Process", cmd::Binary, "&Binary...\tShift+B", B, Cmd},
    {"&Process", cmd::ColorQuantize, "Color &Quantize...", B, Cmd},
    {"&Process", cmd::Filter, "F&ilter...\tShift+I", B, Cmd},
    {"&Process", cmd::SurfacePlot, "Surface Pl&ot...", B, Cmd},
    {"&Process", cmd::Histogram, "&Histogram...\tShift+H", B, Cmd},
    {"&Process", cmd::Profile, "Profi&le...", B, Chk},
    {"&Process", 0, nullptr, B, Sep},
    {"&Process>&Count", cmd::CountWatershed, "&Watershed...", B, Cmd},
    {"&Process>&Count", cmd::CountOtsuDark, "OTSU &Dark...", B, Cmd},
    {"&Process>&Count", cmd::CountOtsuBright, "OTSU &Bright...", B, Cmd},
    {"&Process>&Count", cmd::CountRgbHistogram, "&RGB Histogram...", B, Cmd},
    {"&Process>&Count", cmd::CountHsvHistogram, "&HSV Histogram...", B, Cmd},
    {"&Process>&Count", cmd::CountColorCube, "&Color Cube...", B, Cmd},
    {"&Process>&Count", cmd::CountResult, "Count Resul&t...", B, Cmd},
    {"&Process>&Count", cmd::CountManual, "&Manual...", B, Cmd},
    {"&Process>&Count", cmd::CountSplitObjects, "&Split Objects", B, Chk},
    // The filter rows follow from the view's own list (ViewFilterMenu).

    // The drawing tools in the order of their tool numbers, each group where its first tool stands.
    {"&Measure", cmd::ToolObjectSelect, "Object &Select", M, Chk},
    {"&Measure", cmd::ToolPoint, "&Point", M, Chk},
    {"&Measure>A&ngle", cmd::ToolAngle3Points, "Angle (&3 Points)", M, Chk},
    {"&Measure>A&ngle", cmd::ToolAngle4Points, "Angle (&4 Points)", M, Chk},
    {"&Measure>&Line", cmd::ToolArbitraryLine, "&Arbitrary Line", M, Chk},
    {"&Measure>&Line", cmd::ToolVerticalLine, "&Vertical Line", M, Chk},
    {"&Measure>&Line", cmd::ToolHorizontalLine, "&Horizontal Line", M, Chk},
    {"&Measure>&Line", cmd::ToolMultipointLine, "&Multipoint Connection", M, Chk},
    {"&Measure", cmd::ToolRectangle, "Rec&tangle", M, Chk},
    {"&Measure", cmd::ToolEllipse, "Ell&ipse", M, Chk},
    {"&Measure", cmd::ToolPolygon, "Poly&gon", M, Chk},
    {"&Measure", cmd::ToolText, "Te&xt", M, Chk},
    {"&Measure", cmd::ToolParallel, "Pa&rallel", M, Chk},
    {"&Measure>&Vertical", cmd::ToolVerticalFourPoints, "&Four Points", M, Chk},
    {"&Measure>&Vertical", cmd::ToolVerticalThreePoints, "&Three Points", M, Chk},
    {"&Measure", cmd::ToolArc, "&Arc", M, Chk},
    {"&Measure>&Circle", cmd::ToolCircleCenterRadius, "&Center+Radius", M, Chk},
    {"&Measure>&Circle", cmd::ToolCircleTwoPoints, "&Two Points", M, Chk},
    {"&Measure>&Circle", cmd::ToolCircleThreePoints, "T&hree Points", M, Chk},
    {"&Measure", cmd::ToolAnnulus, "Ann&ulus", M, Chk},
    {"&Measure>T&wo Circles", cmd::ToolTwoCirclesThreePoints, "T&hree Points", M, Chk},
    {"&Measure>T&wo Circles", cmd::ToolTwoCirclesCenterRadius, "&Center+Radius", M, Chk},
    {"&Measure", cmd::ToolTwoParallels, "Tw&o Parallels", M, Chk},
    {"&Measure>Curv&e", cmd::ToolRandomCurve, "&Random Connection", M, Chk},
    {"&Measure>Curv&e", cmd::ToolMultipointCurve, "&Multipoint Connection", M, Chk},
    {"&Measure", cmd::ToolArrow, "A&rrow", M, Chk},
    {"&Measure>Line (&3 Points)", cmd::ToolArbitraryLine3Points, "&Arbitrary Line", M, Chk},
    {"&Measure>Line (&3 Points)", cmd::ToolVerticalLine3Points, "&Vertical Line", M, Chk},
    {"&Measure>Line (&3 Points)", cmd::ToolHorizontalLine3Points, "&Horizontal Line", M, Chk},
    {"&Measure", 0, nullptr, M, Sep},
    {"&Measure", cmd::ShapeTop, "&Top", M, Cmd},
    {"&Measure", cmd::ShapeBottom, "&Bottom", M, Cmd},
    {"&Measure", cmd::ShapeMoveUp, "Move &up", M, Cmd},
    {"&Measure", cmd::ShapeMoveDown, "Move &down", M, Cmd},
    {"&Measure", 0, nullptr, M, Sep},
    {"&Measure", cmd::ScaleBar, "Scale &Bar...", M, Cmd},
    {"&Measure", cmd::Calibrate, "&Calibrate...", M, Cmd},
    {"&Measure", 0, nullptr, M, Sep},
    {"&Measure", cmd::MeasurementOptions, "&Measurement...\tShift+M", M, Cmd},
    {"&Measure>Length &Unit", cmd::LengthUnitFirst, "ids_pixel", M, Chk},
    {"&Measure", cmd::AngleUnit, "ids_angleunitmenu", M, Cmd},

    {"&Layer", cmd::LayerNew, "&New...\tCtrl+N", M, Cmd},
    {"&Layer", cmd::LayerRemove, "&Remove...", M, Cmd},
    {"&Layer", cmd::LayerCurrent, "Curren&t...", M, Cmd},
    {"&Layer", cmd::LayerShowHide, "&Show/Hide...", M, Cmd},
    {"&Layer", cmd::LayerRename, "R&ename...", M, Cmd},
    {"&Layer", 0, nullptr, M, Sep},
    {"&Layer", cmd::MergeToImage, "&Merge to Image...\tF2", M, Cmd},
    {"&Layer", cmd::ExportToExcel, "Export to Microsoft E&xcel...\tF3", M, Cmd},
    {"&Layer", cmd::ExportAllToExcel, "Export &All to Microsoft Excel...\tF4", M, Cmd},
    {"&Layer", cmd::WordReport, "Microsoft &Word Report...\tF10", M, Cmd},

    {"&Grids", cmd::NoGrids, "&No Grids", B, Chk},
    {"&Grids", cmd::AutoGrids, "&Auto Grids", B, Chk},
    {"&Grids", cmd::ManualGrids, "&Manual Grids", B, Chk},
    {"&Grids", cmd::DivideGrid, "&Divide...", B, Chk},
    {"&Grids", cmd::AddGridPreset, "Add &Preset...", B, Cmd},
    {"&Grids>Pr&esets", cmd::GridPresetFirst, "ids_none", B, Cmd},
    {"&Grids", cmd::GridPresetManagement, "Preset &Management...", B, Cmd},
    {"&Grids", 0, nullptr, B, Sep},
    {"&Grids", cmd::RemoveAllGrids, "&Remove All Grids", B, Cmd},

    // Texts that follow the camera window's state are set by the commands' update rules.
    {"&Camera", cmd::CaptureImage, "&Capture Image\tF8", B, Cmd},
    {"&Camera", cmd::StartAutoCapture, "ids_videostarttimelapse", M, Chk},
    {"&Camera", cmd::StartAutoCapture, "ids_startacapture", A, Chk},
    {"&Camera", cmd::StartRecord, "ids_videostartrecord\tF9", B, Cmd},
    // F10 is Word Report's in microscope mode, which has that command; astronomy mode has not.
    {"&Camera", cmd::BatchRecord, "&Batch Record", M, Chk},
    {"&Camera", cmd::BatchRecord, "&Batch Record\tF10", A, Chk},
    {"&Camera", cmd::StartPause, "ids_pause", B, Chk},
    {"&Camera", cmd::StartBroadcast, "ids_startbroadcast", B, Cmd},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera", cmd::DeviceProperties, "Device &Properties...", B, Cmd},
    {"&Camera", cmd::DeviceFormat, "Device &Format...", B, Cmd},
    {"&Camera", cmd::CameraSettings, "&Settings...", B, Cmd},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera", cmd::VideoOverlay, "Video &Overlay...", B, Cmd},
    {"&Camera", cmd::VideoWatermark, "Video &Watermark...", B, Cmd},
    {"&Camera>Watermar&k Position", cmd::MoveWatermarkTo, "&Move Watermark To...", B, Cmd},
    {"&Camera>Watermar&k Position", cmd::RotateWatermarkTo, "&Rotate Watermark To...", B, Cmd},
    {"&Camera>Watermar&k Position", cmd::MoveWatermarkToZero, "Move Watermark to &Zero", B, Cmd},
    {"&Camera>Watermar&k Position", cmd::RotateWatermarkToZero, "Rotate Watermark to Z&ero", B, Cmd},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera>Re&ticle", cmd::ReticleCrosshair, "ids_toolbarcrosshair", M, Chk},
    {"&Camera>Re&ticle", cmd::ReticleCircle, "ids_circle", M, Chk},
    {"&Camera>Re&ticle", cmd::ReticleCircleHole, "ids_toolbarcirclehole", M, Chk},
    {"&Camera>Re&ticle", cmd::ReticleCenter, "ids_toolbarcenter", M, Cmd},
    {"&Camera", cmd::GrayCalibration, "&Gray Calibration...", B, Chk},
    {"&Camera", cmd::St4Test, "ST&4 Test...", B, Chk},
    {"&Camera", 0, nullptr, B, Sep},
    {"&Camera", cmd::OpenImageFolder, "Open &Image Folder\tCtrl+I", B, Cmd},
    {"&Camera", cmd::OpenRecordFolder, "Open Recor&d Folder\tCtrl+R", B, Cmd},

    {"T&arget", cmd::ReticleCrosshair, "ids_toolbarcrosshair", A, Chk},
    {"T&arget", cmd::ReticleCircle, "ids_circle", A, Chk},
    {"T&arget", cmd::ReticleCircleHole, "ids_toolbarcirclehole", A, Chk},
    {"T&arget", cmd::ReticleCenter, "ids_toolbarcenter", A, Cmd},

    {"&Tools", cmd::ImageStacking, "Image &Stacking...", B, Cmd},
    {"&Tools", cmd::EditDyeList, "Edit &Dye List...", B, Cmd},

    {"&Options", cmd::CustomizeToolbar, "&Customize Toolbar...", B, Cmd},

    {"&Window", 171, "&Windows...", B, Cmd},
    {"&Window", 0, nullptr, B, Sep},
    {"&Window", cmd::NewHorizontalTabGroup, "New &Horizontal Tab Group", B, Cmd},
    {"&Window", cmd::NewVerticalTabGroup, "New &Vertical Tab Group", B, Cmd},
    {"&Window", cmd::MoveToNextTabGroup, "Move to &Next Tab Group", B, Cmd},
    {"&Window", cmd::MoveToPreviousTabGroup, "Move to P&revious Tab Group", B, Cmd},
    {"&Window", 0, nullptr, B, Sep},
    {"&Window", cmd::ActivateVideoWindow, "&Activate Video Window\tF6", B, Cmd},
    {"&Window", cmd::CloseAll, "Close &All", B, Cmd},

    {"&Help", Fw(cmd::HelpContents), "&Help Contents\tF1", B, Cmd},
    {"&Help", cmd::Diagnose, "&Diagnose...", B, Cmd},
    {"&Help", Fw(cmd::AppAbout), "&About...", B, Cmd},

    // Context menus.
    {RulerMenuPlace, 0, "&Measure>Length &Unit", M, Sub},
    {RulerMenuPlace, cmd::AngleUnit, nullptr, M, Same},
    {RulerMenuPlace, 0, GridsMenuPlace, M, Sub},
    {RulerMenuPlace, 0, GridsMenuPlace, A, In},

    // The current tool's own commands come first (the view adds them), then the rest.
    {ViewMenuPlace, cmd::Track, nullptr, B, Same},
    {ViewMenuPlace, cmd::ImageSelect, nullptr, B, Same},
    {ViewMenuPlace, cmd::Pipette, nullptr, B, Same},
    {ViewMenuPlace, 0, MeasureMenuPlace, M, Sub},
    {ViewMenuPlace, 0, nullptr, B, Sep},
    {ViewMenuPlace, Fw(cmd::EditCut), nullptr, B, Same},
    {ViewMenuPlace, Fw(cmd::EditCopy), nullptr, B, Same},
    {ViewMenuPlace, Fw(cmd::EditPaste), nullptr, B, Same},
    {ViewMenuPlace, Fw(cmd::EditDelete), nullptr, B, Same},
    {ViewMenuPlace, 0, nullptr, M, Sep},
    {ViewMenuPlace, cmd::ShapeTop, nullptr, M, Same},
    {ViewMenuPlace, cmd::ShapeBottom, nullptr, M, Same},
    {ViewMenuPlace, cmd::ShapeMoveUp, nullptr, M, Same},
    {ViewMenuPlace, cmd::ShapeMoveDown, nullptr, M, Same},
    {ViewMenuPlace, 0, nullptr, B, Sep},
    {ViewMenuPlace, cmd::SelectAll, nullptr, B, Same},
    {ViewMenuPlace, cmd::SelectNone, nullptr, B, Same},
    {ViewMenuPlace, 0, nullptr, B, Sep},
    {ViewMenuPlace, 0, GridsMenuPlace, B, Sub},

    {StatusTitleMenuPlace, cmd::FileProperties, nullptr, B, Same},
    {StatusTitleMenuPlace, cmd::CopyFullPath, nullptr, B, Same},
    {StatusTitleMenuPlace, cmd::BrowseFolder, nullptr, B, Same},
    {StatusTitleMenuPlace, cmd::OpenFolder, nullptr, B, Same},

    {StatusZoomMenuPlace, cmd::Zoom10, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom20, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom25, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom50, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom75, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom100, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom150, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom200, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom300, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::Zoom400, nullptr, B, Same},
    {StatusZoomMenuPlace, 0, nullptr, B, Sep},
    {StatusZoomMenuPlace, cmd::FitWidth, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::FitHeight, nullptr, B, Same},
    {StatusZoomMenuPlace, cmd::FitWindow, nullptr, B, Same},

    // The tab groups' commands stand last, after a separator (without tab groups both go).
    {ImageTabMenuPlace, Fw(cmd::FileSave), nullptr, B, Same},
    {ImageTabMenuPlace, Fw(cmd::FileClose), nullptr, B, Same},
    {ImageTabMenuPlace, cmd::CloseAll, nullptr, B, Same},
    {ImageTabMenuPlace, 0, nullptr, B, Sep},
    {ImageTabMenuPlace, cmd::CopyFullPath, nullptr, B, Same},
    {ImageTabMenuPlace, cmd::BrowseFolder, nullptr, B, Same},
    {ImageTabMenuPlace, cmd::OpenFolder, nullptr, B, Same},
    {ImageTabMenuPlace, cmd::FileProperties, nullptr, B, Same},
    {ImageTabMenuPlace, 0, nullptr, B, Sep},
    {ImageTabMenuPlace, cmd::NewHorizontalTabGroup, nullptr, B, Same},
    {ImageTabMenuPlace, cmd::NewVerticalTabGroup, nullptr, B, Same},
    {ImageTabMenuPlace, cmd::MoveToNextTabGroup, nullptr, B, Same},
    {ImageTabMenuPlace, cmd::MoveToPreviousTabGroup, nullptr, B, Same},

    {OtherTabMenuPlace, cmd::CloseAll, nullptr, B, Same},
    {OtherTabMenuPlace, 0, nullptr, B, Sep},
    {OtherTabMenuPlace, cmd::NewHorizontalTabGroup, nullptr, B, Same},
    {OtherTabMenuPlace, cmd::NewVerticalTabGroup, nullptr, B, Same},
    {OtherTabMenuPlace, cmd::MoveToNextTabGroup, nullptr, B, Same},
    {OtherTabMenuPlace, cmd::MoveToPreviousTabGroup, nullptr, B, Same},
};
// clang-format on

const char* const MicroscopeBar[] = {"&File",  "&Edit",   "&View",  "&Image",   "&Process", "&Measure", "&Layer",
                                     "&Grids", "&Camera", "&Tools", "&Options", "&Window",  "&Help"};
// Each title is a top-level place of the table, spelt the same down to the '&', since places are
// compared as plain strings. Astronomy has no Measure, Layer or Grids title but adds Target; its
// grids are reached through a submenu row under View.
const char* const AstronomyBar[] = {"&File",   "&Edit",  "&View",    "&Image",  "&Process", "&Camera",
                                    "T&arget", "&Tools", "&Options", "&Window", "&Help"};

bool InMode(const MenuRow& row, bool astronomy) { return (row.modes & (astronomy ? InAstronomy : InMicroscope)) != 0; }

// Only texts that begin with "ids_" are looked up by key. Others are taken as UTF-8 and shown as
// they stand, with their '&' mnemonics and any key after a tab.
wxString RowText(const char* text)
{
    const std::string_view t(text);
    if (!t.starts_with("ids_")) return wxString::FromUTF8(text);
    // A key's text, and the item's key after a tab when the row gives one.
    const std::size_t tab = t.find('\t');
    if (tab == std::string_view::npos) return wxString(lingrel_string(text));
    // For "ids_videostartrecord\tF9" the tab is at 20: the first 20 characters are looked up, and
    // "\tF9" is added with its tab, which wxWidgets needs to tell the key from the label. The part
    // before the tab is copied into a string because a view into the middle of the text has no
    // closing zero.
    return wxString(lingrel_string(std::string(t.substr(0, tab)).c_str())) + wxString::FromUTF8(text + tab);
}

// The direct child of `place` that `rowPlace` lies in ("" when the row is not below it).
std::string_view ChildOf(std::string_view place, std::string_view rowPlace)
{
    // The size test asks for at least one character behind the '>' and keeps the index into
    // `rowPlace` in range. The '>' test keeps out a title that merely begins with the same
    // letters.
    if (rowPlace.size() <= place.size() + 1 || !rowPlace.starts_with(place) || rowPlace[place.size()] != '>') return {};
    std::string_view rest = rowPlace.substr(place.size() + 1);
    // Only the next level is returned: below "&A", the place "&A>&B>&C" gives "&B". Without a
    // further '>' the find gives npos and substr takes all that is left. The result points into
    // the row's own text, so it can be kept after the call.
    return rest.substr(0, rest.find('>'));
}

// Whether a place holds any row of the mode.
bool PlaceHasRows(std::string_view place, bool astronomy)
{
    // Rows in deeper places count too, so a place that holds nothing but submenus is not taken for
    // empty. AppendMenuPlace asks this before it adds a submenu for a Menu row, which would
    // otherwise open with nothing in it.
    for (const MenuRow& row : Rows)
        if (InMode(row, astronomy) && (place == row.place || !ChildOf(place, row.place).empty())) return true;
    return false;
}

// Destroy deletes an item together with its submenu, where Remove would only detach it. The
// following items move up after each step, so position 0 is the right one until the menu is empty.
void EmptyMenu(wxMenu* menu)
{
    while (menu->GetMenuItemCount()) menu->Destroy(menu->FindItemByPosition(0));
}

// A name as an item's text: its '&' shown, not taken as the mnemonic.
wxString ItemText(std::u16string_view name)
{
    wxString text;
    for (char16_t c : name) {
        // wxWidgets shows a doubled ampersand as a single one, so a preset called "R&D" becomes
        // "R&&D" and keeps its letter.
        if (c == u'&') text += '&';
        text += wxUniChar(static_cast<unsigned>(c));
    }
    return text;
}

// Rebuilds the popup from GridPresets. Preset i gets the id GridPresetFirst + i, so the index can
// be worked back from the command. The popup's former items are gone afterwards, and pointers to
// them must not be kept.
void FillPresetPopup(wxMenu* popup)
{
    EmptyMenu(popup);
    // Both ends of the id range are usable, hence the + 1: a range from 100 to 109 holds ten
    // presets. Presets beyond the range get no item, since their ids would run into those of other
    // commands.
    const int count =
        std::min<int>(static_cast<int>(GridPresets.size()), cmd::GridPresetLast - cmd::GridPresetFirst + 1);
    for (int i = 0; i < count; ++i)
        popup->Append(cmd::GridPresetFirst + i, ItemText(GridPresets[static_cast<std::size_t>(i)].name));
    // The disabled entry tells the user that there are no presets, and it also keeps
    // GridPresetFirst as the first id of the popup. FillGridPresetMenus recognises the popup by
    // that id, so an entirely empty popup would not be found at the next refill.
    if (count == 0) {
        popup->Append(cmd::GridPresetFirst, wxString(lingrel_string("ids_none")));
        popup->Enable(cmd::GridPresetFirst, false);
    }
}
} // namespace

// A view of the static table, not a copy, so it stays valid for as long as the program runs. The
// rows come in the order in which the menus show them, for both modes together.
std::span<const MenuRow> ProgramMenuRows() { return Rows; }

// Returns the first row in table order that can give the command its text in this mode, or null.
// Places beginning with '#' are passed over, and the kind test leaves out Same rows, which have no
// text to lend. For Batch Record the result has the key F10 in astronomy mode and no key in
// microscope mode. The id is the one stored in the row, so commands that go through Fw need their
// mapped id.
const MenuRow* FindMenuBarRow(int id, bool astronomy)
{
    for (const MenuRow& row : Rows)
        if (row.id == id && row.place[0] != '#' && InMode(row, astronomy) &&
            (row.kind == MenuRowKind::Command || row.kind == MenuRowKind::Check))
            return &row;
    return nullptr;
}

// Two returns rather than a conditional expression, so that each array turns into a span with its
// own length: 13 titles for the microscope bar and 11 for astronomy.
std::span<const char* const> MenuBarTitles(bool astronomy)
{
    if (astronomy) return AstronomyBar;
    return MicroscopeBar;
}

// Adds a command as the menu bar shows it, with the same text, key and kind. It returns false and
// leaves the menu alone when the bar has no such command in this mode, which lets a context menu
// name a command without testing the mode itself.
bool AppendMenuBarRow(wxMenu* menu, int id, bool astronomy)
{
    const MenuRow* row = FindMenuBarRow(id, astronomy);
    if (!row) return false;
    // An item is made checkable when it is created. UpdateMenuItems skips the check mark of any
    // other item, so the kind has to be right here.
    if (row->kind == MenuRowKind::Check)
        menu->AppendCheckItem(id, RowText(row->text));
    else
        menu->Append(id, RowText(row->text));
    return true;
}

// The last title of a path: "&Measure>Length &Unit" gives "Length &Unit", and a path without '>'
// comes back whole. The result is a view into `place` and lives no longer than that text does.
std::string_view MenuPlaceTitle(std::string_view place)
{
    const std::size_t cut = place.rfind('>');
    return cut == std::string_view::npos ? place : place.substr(cut + 1);
}

// Adds the rows of one place to a menu that may already hold items, and returns how many it added
// at this level. A submenu counts as one item however much it holds, the rows of an Inline place
// count one by one, and separators do not count. Submenus are built by the same function through
// BuildMenuPlace, so the Menu and Inline rows must not form a circle, or the recursion would not
// end.
int AppendMenuPlace(wxMenu* menu, std::string_view place, bool astronomy)
{
    int appended = 0;
    // Titles of the submenus already made from deeper places. The first row of such a place fixes
    // where the submenu stands and builds it complete, since the nested call goes through the
    // whole table again. Of the four "&Measure>&Line" rows the first one makes the submenu with
    // all four items, and the other three are skipped here.
    std::vector<std::string_view> children;
    for (const MenuRow& row : Rows) {
        if (!InMode(row, astronomy)) continue;
        if (place == row.place) {
            switch (row.kind) {
            // The test looks at the menu itself and not at the rows, so items that the caller
            // added beforehand count as well. It also holds when the rows before a separator were
            // left out because they belong to the other mode.
            case MenuRowKind::Separator:
                // None at the top, none twice.
                if (menu->GetMenuItemCount() && !menu->FindItemByPosition(menu->GetMenuItemCount() - 1)->IsSeparator())
                    menu->AppendSeparator();
                break;
            case MenuRowKind::Menu:
                if (PlaceHasRows(row.text, astronomy)) {
                    // The full path selects the rows, while only its last title becomes the label.
                    // The parent takes ownership of the new menu.
                    menu->AppendSubMenu(BuildMenuPlace(row.text, astronomy),
                                        wxString::FromUTF8(std::string(MenuPlaceTitle(row.text))));
                    ++appended;
                }
                break;
            case MenuRowKind::Inline:
                // The rows go into this same menu instead of a submenu. The nested call also cuts
                // a trailing separator and refills the popups before it returns, and the rows that
                // follow are then added behind its items.
                appended += AppendMenuPlace(menu, row.text, astronomy);
                break;
            case MenuRowKind::Same:
                // Counted only when the bar has the command in this mode; otherwise the row leaves
                // no trace.
                if (AppendMenuBarRow(menu, row.id, astronomy)) ++appended;
                break;
            case MenuRowKind::Check:
                menu->AppendCheckItem(row.id, RowText(row.text));
                ++appended;
                break;
            case MenuRowKind::Command:
                menu->Append(row.id, RowText(row.text));
                ++appended;
                break;
            }
            // A row of this very place is finished here. Only rows of other places go on to the
            // search for a child below.
            continue;
        }
        // Empty for rows that lie outside this place, which are most of the table for any one
        // call.
        const std::string_view child = ChildOf(place, row.place);
        if (child.empty() || std::find(children.begin(), children.end(), child) != children.end()) continue;
        children.push_back(child);
        // The nested call needs the path from the top, because places are compared in full:
        // "&Line" alone would match no row, "&Measure>&Line" does.
        const std::string sub = std::string(place) + ">" + std::string(child);
        menu->AppendSubMenu(BuildMenuPlace(sub, astronomy), wxString::FromUTF8(std::string(child)));
        ++appended;
    }
    // A trailing separator goes.
    if (const std::size_t n = menu->GetMenuItemCount(); n && menu->FindItemByPosition(n - 1)->IsSeparator())
        menu->Destroy(menu->FindItemByPosition(n - 1));
    // This runs at every level, so popups deeper down are filled again by each menu above them.
    // That does no harm, because a refill replaces the items and puts GridPresetFirst back in
    // front.
    FillGridPresetMenus(menu);
    // The length units are the unit table's, wherever a menu holds their popup.
    wxMenu* units = nullptr;
    // FindItem also searches submenus and gives back the menu that directly holds the item. That
    // whole menu is emptied and refilled, so the row with LengthUnitFirst must stay alone in its
    // own popup; beside other commands it would take them away. Each fill puts the id back, so an
    // outer level finds the popup again.
    if (menu->FindItem(cmd::LengthUnitFirst, &units) && units) FillUnitMenu(units);
    return appended;
}

// The caller owns the result until it attaches it to a parent or deletes it. A place without rows
// in this mode gives an empty menu, not null.
wxMenu* BuildMenuPlace(std::string_view place, bool astronomy)
{
    auto* menu = new wxMenu;
    AppendMenuPlace(menu, place, astronomy);
    return menu;
}

// Walks down through the submenus and refills each preset popup it meets. Only submenus are
// examined, never `menu` itself, so a preset popup has to be reached through a menu that contains
// it.
void FillGridPresetMenus(wxMenu* menu)
{
    if (!menu) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        wxMenu* sub = item->GetSubMenu();
        if (!sub) continue;
        // The popup is known by the id of its first item, not by its title, so the preset items
        // must stay at the front. The count is tested first because an empty menu has no item at
        // position 0. A refill changes only the list of `sub`, so the loop over the parent's items
        // is not disturbed.
        const bool presets = sub->GetMenuItemCount() > 0 && sub->FindItemByPosition(0)->GetId() == cmd::GridPresetFirst;
        if (presets)
            FillPresetPopup(sub);
        else
            FillGridPresetMenus(sub);
    }
}

// Rebuilds the popup from UnitTable each time, so that changed units and the current choice show
// up. Everything in the menu is replaced, including the entries that do not come from the table.
void FillUnitMenu(wxMenu* menu)
{
    if (!menu) return;
    EmptyMenu(menu);
    // Slot 0 stands apart above a separator and is shown by its name alone. It carries
    // LengthUnitFirst, the id by which AppendMenuPlace finds this popup again.
    menu->AppendCheckItem(cmd::LengthUnitFirst, ItemText(UnitTable[0].name));
    menu->Check(cmd::LengthUnitFirst, CurrentUnit == 0);
    menu->AppendSeparator();
    // The list ends at the first unused slot, so the used ones must lie together from the start:
    // with slots 1, 2 and 4 used, only 1 and 2 would appear. The size test comes first and keeps
    // the index inside the table.
    for (int i = 1; i < UnitSlotCount && UnitTable[i].used; ++i) {
        const UnitEntry& unit = UnitTable[i];
        // The id is LengthUnitFirst plus the slot number, so the slot can be worked back from the
        // command. Name and abbreviation each go through ItemText, since either may contain an '&'
        // that is meant to be seen.
        menu->AppendCheckItem(cmd::LengthUnitFirst + i, ItemText(unit.name) + " (" + ItemText(unit.abbreviation) + ")");
        menu->Check(cmd::LengthUnitFirst + i, CurrentUnit == i);
    }
    menu->AppendSeparator();
    // These commands are not units, but the emptying above removed them too, so each fill has to
    // add them again.
    menu->Append(cmd::LengthUnitCustomize, wxString(lingrel_string("ids_toolbarcustomize")));
    menu->AppendSeparator();
    menu->Append(cmd::AngleUnit, wxString(lingrel_string("ids_angleunitmenu")));
}

// Brings the items up to date by sending one wxUpdateUIEvent for each command to `source`, whose
// update handlers fill in the answer. The menu's own structure stays as it is; only label, check
// mark and enabled state can change.
void UpdateMenuItems(wxMenu* menu, wxEvtHandler* source)
{
    if (!menu || !source) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        // A submenu is entered, but its own item gets no event, so a handler cannot disable or
        // rename the submenu as a whole.
        if (wxMenu* sub = item->GetSubMenu()) {
            UpdateMenuItems(sub, source);
            continue;
        }
        wxUpdateUIEvent event(item->GetId());
        // Handlers that ask where the event comes from get the menu that directly holds the item,
        // which at deeper levels is the submenu.
        event.SetEventObject(menu);
        // False means that no handler answered for this id, and the item then keeps the state it
        // has.
        if (!source->ProcessEvent(event)) continue;
        // Each flag is set only when the handler called the matching setter, so what it did not
        // mention stays unchanged. The text replaces the whole label, so a key after a tab has to
        // be part of it.
        if (event.GetSetText()) item->SetItemLabel(event.GetText());
        // A handler may set a check for a command that has a plain item in this menu. wxWidgets
        // allows Check only on checkable items, so the answer is dropped for the others.
        if (event.GetSetChecked() && item->IsCheckable()) item->Check(event.GetChecked());
        if (event.GetSetEnabled()) item->Enable(event.GetEnabled());
    }
}
