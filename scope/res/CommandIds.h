// Every command id of the program (menus, toolbars, accelerators, context menus and the menus
// of its dialogs and panes) and the status bar's pane ids, each under one name. Code names an
// id only through this table; a bare number of the program's command range anywhere else in
// scope fails the build (CommandIdCheck.cmake), so one id cannot come to be spelled two ways.
//
// The framework's own commands (File, Edit, print preview, recent files, Help) keep their
// framework numbers here and go through ShellCommandId where a window binds them.
// The table sits with the resources, the lowest layer, because the measurement panes below
// scope/app carry commands of their own.
#pragma once

namespace cmd {
// clang-format off

// The range of the program's own command numbers (framework numbers lie above it).
constexpr int ProgramFirst = 30000, ProgramEnd = 32000;

// ---- Framework commands (raw framework numbers) ----
constexpr int FileOpen = 57601, FileClose = 57602, FileSave = 57603, FileSaveAs = 57604,
              FilePrintSetup = 57606, FilePrint = 57607, FilePrintPreview = 57609, RecentFileFirst = 0xE110,
              AppAbout = 57664, AppExit = 57665, HelpContents = 57667;
constexpr int EditDelete = 57632, EditCopy = 57634, EditCut = 57635, EditPaste = 57637, EditPasteShortcut = 57638;
// The print preview bar.
constexpr int PreviewClose = 0xE300, PreviewNumPage = 0xE301, PreviewNext = 0xE302, PreviewPrev = 0xE303,
              PreviewPrint = 0xE304, PreviewZoomIn = 0xE305, PreviewZoomOut = 0xE306;

// ---- File ----
constexpr int OpenVideo = 31393;
constexpr int OpenBroadcast = 30202;
constexpr int OpenUrl = 30252;
constexpr int QuickSave = 30248;
constexpr int BatchSave = 31405;
constexpr int TwainSelect = 30869, TwainAcquire = 30870;
constexpr int ExternalApplication = 31478;

// ---- Edit ----
constexpr int PasteAsNewFile = 30773;
constexpr int DeepCopy = 31526;
constexpr int SelectAll = 30778, SelectNone = 30777;
constexpr int Track = 30775, ImageSelect = 30774, Pipette = 31564;
constexpr int CopyFullPath = 31098, BrowseFolder = 31099, OpenFolder = 31100, FileProperties = 31190;

// ---- View ----
constexpr int ActualSize = 30780, BestFit = 30779, FitWidth = 31185, FitHeight = 31186, FitWindow = 31187;
constexpr int Zoom10 = 31384, Zoom20 = 31385, Zoom25 = 31176, Zoom50 = 31177, Zoom75 = 31178, Zoom100 = 31179,
              Zoom150 = 31180, Zoom200 = 31181, Zoom300 = 31182, Zoom400 = 31183;
// The zoom keys' own commands (Ctrl with a digit).
constexpr int ZoomCtrl1 = 230, ZoomCtrl2 = 31412, ZoomCtrl3 = 31411, ZoomCtrl4 = 31413, ZoomCtrl5 = 31414,
              BestFitCtrl0 = 31425;
constexpr int ZoomIn = 30981, ZoomOut = 30982;
constexpr int FullScreen = 30234;
constexpr int SerNextFrame = 31446, SerPreviousFrame = 31448;
// The panes' switches.
constexpr int ViewMeasurementSheet = 30860, ViewCameraPane = 30235, ViewFoldersPane = 30987, ViewUndoPane = 30988,
              ViewLayerPane = 30859, ViewMeasurementPane = 30989, ViewHistogramPane = 31453,
              ToolbarHistogramPane = 31451;
constexpr int Browse = 30771, ImageBrowser = 31476;

// ---- Image ----
constexpr int Color = 30890, Hms = 30891, BrightnessContrast = 30889, Gamma = 30892, PseudoColor = 30910,
              AutoContrast = 30886, AutoLevel = 30885, GrayScale = 30883, Invert = 30895, FlipHorizontal = 30900,
              FlipVertical = 30901, ExtractColor = 30894, FilterColor = 30893, Rotate90 = 30896, Rotate180 = 30897,
              Rotate270 = 30898, RotateArbitrary = 30899, ImageSize = 30903, Crop = 30902, Resolution = 30866,
              Dpi = 31517, AutoCorrection = 30904;

// ---- Process ----
constexpr int Curve = 30884, Range = 30906, Binary = 30908, ColorQuantize = 30882, Filter = 30905,
              SurfacePlot = 30915, Histogram = 30954, Profile = 30916;
// Process > Count.
constexpr int CountWatershed = 30256, CountOtsuDark = 30257, CountOtsuBright = 30258, CountRgbHistogram = 30255,
              CountHsvHistogram = 30254, CountColorCube = 30262, CountResult = 30259, CountSplitObjects = 30260,
              CountManual = 30237;
// Process > Filters.
constexpr int NonLocalMeans = 30263, Bm3d = 31524, Bilateral = 30264, AdaptiveWiener = 31444,
              HistogramEqualization = 31400, LaplacianSharpen = 31401, UnsharpMask = 31403,
              LocalColorCorrection = 30955, Amsr = 31445, Deinterlace = 31449, Decolorization = 31021,
              EdgePreservingSmooth = 30781, DetailEnhance = 30782;

// ---- Measure: the drawing tools ----
constexpr int ToolObjectSelect = 30864, ToolPoint = 30852, ToolAngle3Points = 30851, ToolAngle4Points = 30850,
              ToolArbitraryLine = 31017, ToolVerticalLine = 31020, ToolHorizontalLine = 31019,
              ToolMultipointLine = 30887, ToolRectangle = 30854, ToolEllipse = 30856, ToolPolygon = 30857,
              ToolText = 30858, ToolParallel = 30925, ToolVerticalFourPoints = 30924,
              ToolVerticalThreePoints = 30934, ToolArc = 30932, ToolCircleCenterRadius = 30928,
              ToolCircleTwoPoints = 30930, ToolCircleThreePoints = 30931, ToolAnnulus = 30933,
              ToolTwoCirclesThreePoints = 31433, ToolTwoCirclesCenterRadius = 31434, ToolTwoParallels = 30936,
              ToolRandomCurve = 31442, ToolMultipointCurve = 31443, ToolArrow = 31474,
              ToolArbitraryLine3Points = 31475, ToolVerticalLine3Points = 31515, ToolHorizontalLine3Points = 31514;
// The toolbar's drop-down buttons of the tool groups.
constexpr int ToolGroupAngle = 30849, ToolGroupPerpendicular = 30944, ToolGroupCircle = 30927,
              ToolGroupTwoCircles = 30947;
constexpr int ShapeTop = 30950, ShapeBottom = 30951, ShapeMoveUp = 30952, ShapeMoveDown = 30953;
constexpr int ScaleBar = 31439, Calibrate = 31002;
constexpr int MeasurementOptions = 30862;
constexpr int AngleUnit = 30233;
// Measure > Length Unit: one command per unit, from the first unit on.
constexpr int LengthUnitFirst = 31162, LengthUnitLast = 31173, LengthUnitCustomize = 31175;

// ---- Layer ----
constexpr int LayerNew = 30505, LayerRemove = 31105, LayerCurrent = 31106, LayerShowHide = 31104, LayerRename = 30503,
              MergeToImage = 31108, ExportToExcel = 31109, ExportAllToExcel = 31469, WordReport = 31516;

// ---- Grids ----
constexpr int NoGrids = 31000, AutoGrids = 30999, ManualGrids = 31001, DivideGrid = 31525, AddGridPreset = 31522,
              GridPresetManagement = 31523, RemoveAllGrids = 30979;
// Grids > Presets: one command per preset.
constexpr int GridPresetFirst = 30210, GridPresetLast = 30229;

// ---- Camera ----
constexpr int CaptureImage = 30835, StartAutoCapture = 30844, StartRecord = 30823, BatchRecord = 31452,
              StartPause = 31246, StartBroadcast = 30201;
constexpr int DeviceProperties = 30801, DeviceFormat = 30802, CameraSettings = 30978;
constexpr int VideoOverlay = 30236, VideoWatermark = 30985;
constexpr int RotateWatermarkTo = 31049, RotateWatermarkToZero = 31050, MoveWatermarkTo = 31051,
              MoveWatermarkToZero = 31052;
constexpr int ReticleCrosshair = 31441, ReticleCircle = 31447, ReticleCircleHole = 31450, ReticleCenter = 31458;
constexpr int GrayCalibration = 31399, St4Test = 31402;
constexpr int OpenImageFolder = 30501, OpenRecordFolder = 30502;
// The device list: one command per device, from the first device on.
constexpr int DeviceFirst = 31201, DeviceLast = 31230;

// ---- Tools, Options, Window, Help ----
constexpr int ImageStacking = 30253, EditDyeList = 31408;
constexpr int Stitch = 30244, Hdr = 30261, Edf = 31078, ColorComposite = 31409;
constexpr int Magnification = 30881, Mosaic = 30920, Preferences = 31107;
constexpr int CustomizeToolbar = 31174, ResetToolbar = 30203;
constexpr int NewHorizontalTabGroup = 31435, NewVerticalTabGroup = 31436, MoveToNextTabGroup = 31437,
              MoveToPreviousTabGroup = 31438, ActivateVideoWindow = 31477, CloseAll = 30208,
              ResetWindowLayout = 30251;
constexpr int Diagnose = 31055;

// ---- The toolbars' boxes and buttons ----
constexpr int ZoomBox = 30980, UnitBox = 30232, MagnificationBox = 31075, TargetBox = 31456, ImageTypeBox = 31022;
constexpr int GoTo = 31457;

// ---- The image browser ----
constexpr int BrowserOpen = 31440, BrowserSortName = 31248, BrowserSortType = 31249, BrowserSortSize = 31250,
              BrowserSortWidth = 31251, BrowserSortHeight = 31252, BrowserAscending = 31253,
              BrowserDescending = 31254, BrowserLargeIcons = 31255, BrowserSmallIcons = 31256,
              BrowserRefresh = 31257, BrowserClearCache = 31258, BrowserCloseAllButThis = 31097,
              BrowserClose = 31101, BrowserProperties = 31243;
// The thumbnail strip of the image windows.
constexpr int ThumbnailClose = 31512, ThumbnailCloseOthers = 31513;
// The folders pane.
constexpr int FoldersBack = 30204, FoldersForward = 30205, FoldersCaptureFolder = 30206, FoldersBrowse = 30207;

// ---- Panes ----
// The measurement pane's toolbar.
constexpr int MeasurementHighlight = 30323, MeasurementHtmlReport = 30327, MeasurementOptionsPage = 30338,
              MeasurementExportExcel = 31565, MeasurementExportCsv = 31566, MeasurementAppendCsv = 31567,
              MeasurementClearAppendFile = 31568;
// The layer pane's toolbar (its context menu uses the Layer menu's commands, but Show/Hide).
constexpr int LayerPaneNew = 30333, LayerPaneRemove = 30334, LayerPaneRename = 30335, LayerPaneShowHide = 30336,
              LayerPaneCurrent = 30337, LayerPaneMenuShowHide = 30200;
// The Undo/Redo pane's toolbar.
constexpr int UndoBack = 30913, UndoForward = 30912, UndoCopyStep = 30247, UndoRemoveSteps = 30246;
// The camera pane's tree.
constexpr int CameraPaneExpandAll = 30240, CameraPaneCollapseAll = 30241, CameraPaneSettings = 30242;
// The histogram pane's buttons.
constexpr int HistogramPaneLinear = 31471, HistogramPaneLog = 31472, HistogramPanePause = 31473;

// ---- Dialogs' menus ----
// Calibration: the end-point style of the line.
constexpr int EndPointNormal = 31194, EndPointHStyle = 31195;
// Profile.
constexpr int ProfileXZoomIn = 31459, ProfileXZoomOut = 31460, ProfileYZoomIn = 31461, ProfileYZoomOut = 31462,
              ProfileCopy = 31463, ProfileSaveAs = 31464, ProfileBackground = 31465, ProfileExport = 31466,
              ProfileCapture = 31467, ProfileBestFit = 31468, ProfileExportExcel = 31518;
// Manual count: its presets' menu, one load command per preset from the first on.
constexpr int CountManualSave = 31528, CountManualLoadFirst = 31529, CountManualLoadLast = 31560,
              CountManualManagement = 31561, CountManualExcel = 31562, CountManualClipboard = 31563;
// Colour composite: its presets' menu, one load command per preset from the first on.
constexpr int CompositePresetSave = 31479, CompositePresetManagement = 31470, CompositePresetLoadFirst = 31480;

// ---- Status bar panes ----
constexpr int UnitPane = 31259, TemperaturePane = 31260, ReadoutPane = 31261, CalibrationPane = 31262,
              ExposurePane = 31263;

// clang-format on
} // namespace cmd
