// The calls the views make into modules built later in the module order (SER and FITS files,
// the file, save and option dialogs, the image and counting dialogs, the browser, the camera
// dialogs): several small interfaces the application implements and hands down once at
// start-up. Tests put their own doubles in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/HostRef.h"

#include "document/DocumentHosts.h"
#include "graviel/Graviel.h"
#include "quennet/Quennet.h"
#include "win/PackedDib.h"

class CLayerSet;
class CScopeView;
class CountEngine;
struct CountParams;
struct CountSettings;
struct CaptureInfo;
struct CountDialogValues;
struct CountHistogramInit;
struct ManualCountClass;
class CountHistogramWindow;
class CountColorCubeWindow;
class CountResultWindow;
class ManualCountWindow;
class wxWindow;
struct StrovidSession;
class CalibrationWindow;
class St4Window;

// What the save dialog hands back.
struct SaveDialogRequest {
    ConstPackedDib image = nullptr;
    int bitsPerChannel = 8;
    std::wstring proposedName;     // empty: no name offered
    std::wstring filter;           // "name|patterns|name|patterns..."
    int initialFilter = 0;         // index into the filter
    std::wstring initialExtension; // without a dot; empty: chosen by the proposed name
};

struct MeasureRowTable;
struct AutoCaptureSettings;
struct GridPreset;

// SER sequences and FITS images (the dialogs module's readers and writers).
class ViewFileHost {
public:
    virtual ~ViewFileHost() = default;
    // Opens a SER file into `file`; negative on failure (-3: not supported).
    virtual int SerOpen(const wchar_t* path, SerFile* file) = 0;
    virtual PackedDib SerReadFrame(SerFile* file, int position) = 0;
    virtual bool SerDeleteCurrentFrame(SerFile* file) = 0;
    virtual void SerClose(SerFile* file) = 0;
    // The first frame of a SER file as a new malloc'd image (the browser's thumbnails); null:
    // the file shows its name only.
    virtual PackedDib SerLoadFirstFrame(const wchar_t* path) = 0;
    // Null: the image-file layer reads the file.
    virtual PackedDib ReadFitsImage(const wchar_t* path) = 0;
    // The FITS writers get the capture record in the ImageInfo, the exposure in seconds as the
    // ratio, and the two options in optionInts[1] and [2]; 0 on success.
    virtual int WriteFitsImage(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator,
                               double ratio) = 0;
    virtual int WriteFitsBayer(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator,
                               double ratio) = 0;
};
extern win::HostRef<ViewFileHost> TheViewFileHost;

// The file, save and small value dialogs the views open.
class ViewDialogHost {
public:
    virtual ~ViewDialogHost() = default;
    // The open dialog: the chosen paths in order; false on cancel.
    virtual bool OpenDialog(wxWindow* parent, const std::wstring& filter, int initialFilter,
                            std::vector<std::wstring>& out) = 0;
    // The save dialog: path and options (format, option int and bytes, the five ints) out;
    // false on cancel.
    virtual bool SaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                            ImageInfo& meta) = 0;
    // Captured frames as FITS: the save dialog with the FITS filter and its two options out
    // (first, second); false on Cancel.
    virtual bool FitsSaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                                int options[2]) = 0;
    // The reminder that the format cannot keep the measurements: 0 Continue, 1 Cancel,
    // 2 Reselect.
    virtual int SftDialog(wxWindow* parent, int blockSize) = 0;
    // The quick-save rename dialog: the title in and out; false on cancel.
    virtual bool QuicksaveRenameDialog(wxWindow* parent, std::wstring& title, const std::wstring& extension) = 0;
    // The batch-save dialog: folder, numbering and start number out; false on cancel.
    virtual bool BatchSaveDialog(wxWindow* parent, std::wstring& folder, bool& numbering, int& startNumber) = 0;
    // "Save Files" over several modified windows: 1 Yes, 2 No, 3 Cancel, 4 Yes to All,
    // 5 No to All, 6 Batch Save.
    virtual int PromptSaveDialog(wxWindow* parent) = 0;
    // The export options dialog: label font size (points) and weight in and out; false on
    // Cancel.
    virtual bool ExportOptionsDialog(wxWindow* parent, int& fontPoints, int& weight) = 0;
    // The resolution and DPI dialogs on a value in and out; false on cancel.
    virtual bool ResolutionDialog(wxWindow* parent, double& resolution) = 0;
    virtual bool DpiDialog(wxWindow* parent, int& dpi) = 0;
};
extern win::HostRef<ViewDialogHost> TheViewDialogHost;

// Save folders, the naming rules of captures and recordings, and the metadata fields.
class ViewNamingHost {
public:
    virtual ~ViewNamingHost() = default;
    // The save folder of a profile section ("QuickSave"); false when there is none.
    virtual bool GetSaveFolder(wxWindow* parent, std::wstring& folder, const wchar_t* section) = 0;
    // Date and capture sub-folders of the naming rules.
    virtual void AppendDateFolder(std::wstring& folder, int mode) = 0;
    virtual void AppendCaptureSubfolder(std::wstring& folder, int mode) = 0;
    // The record folder with its sub-folder, created; false when there is none.
    virtual bool PrepareRecordFolder(std::wstring& folder) = 0;
    // The next free name of a recording and its two options (seconds and frames limit);
    // false when no name can be made.
    virtual bool NextRecordFileName(std::wstring& name, unsigned& option1, unsigned& option2, int flag) = 0;
    // The astronomy capture naming settings; false when there are none (the series does not
    // start).
    virtual bool GetCaptureNamingSettings(AutoCaptureSettings& out) = 0;
    // The metadata fields of captures: whether a key ("exptime", "model", ...) is switched
    // on, a key's value text, and a latitude (N/S) or longitude (E/W) text as degrees.
    virtual bool IsMetadataEnabled(const char* key) = 0;
    virtual std::wstring FindMetadataField(const char* key) = 0;
    virtual bool ParseMetadataNumber(const std::wstring& text, bool latitude, double& degrees) = 0;
};
extern win::HostRef<ViewNamingHost> TheViewNamingHost;

// The image dialogs, the windows that follow a view (profile, browser) and the reports.
class ViewImageHost {
public:
    virtual ~ViewImageHost() = default;
    // Whether a command id (colour, curves, rotation, filters ...) has an image dialog or
    // routine; a command it does not know is disabled.
    virtual bool ImageDialogKnows(int command) = 0;
    // Runs it on the view; true when the image changed (the routine pushed its own undo step
    // where it does so).
    virtual bool ImageDialog(CScopeView* view, int command) = 0;
    virtual void AutoClippingDialog(wxWindow* parent) = 0;
    // The dye-list editor, and whether the colour-composite dialog, which uses the list, is
    // open (Edit Dye List is disabled while it is).
    virtual void DyeListDialog(wxWindow* parent) = 0;
    virtual bool ColorCompositeOpen() = 0;
    // The line-profile window: refresh it when it follows this view.
    virtual void RefreshProfileForView(CScopeView* view) = 0;
    // Whether the line-profile window is on the screen (Process > Profile is checked while it is).
    virtual bool ProfileWindowShown() = 0;
    // The browser: refresh a view's thumbnail entry (null: the list); show the browse frame on
    // a folder.
    virtual void RefreshThumbnail(CScopeView* view) = 0;
    virtual void ShowBrowseFrame(const std::wstring& folder) = 0;
    // The folder shown in the desktop's file manager (Open Containing Folder).
    virtual void OpenFolder(const std::wstring& folder) = 0;
    // The Word report over the pictures (taken and freed) and the measurement tables.
    virtual void WordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables) = 0;
};
extern win::HostRef<ViewImageHost> TheViewImageHost;

// The count dialogs of the analysis module (modeless ones made, centred and shown; null when
// they cannot).
class ViewCountingHost {
public:
    virtual ~ViewCountingHost() = default;
    // Options: the values in and out (for a new count the dialog starts from its own
    // profile); false on Cancel.
    virtual bool CountOptionsDialog(wxWindow* parent, double resolution, bool existing, CountDialogValues& values) = 0;
    // Histogram: a new count (existing null; the dialog makes its engine, kind 3 or 4) or
    // one on an existing engine.
    virtual CountHistogramWindow* CountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                                       const CountHistogramInit* existing) = 0;
    // Colour cube: a new count (engine null; the dialog makes one of kind 5) or one on the
    // view's engine with its values.
    virtual CountColorCubeWindow* CountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                                       const CountDialogValues* values) = 0;
    virtual CountResultWindow* CountResultDialog(CScopeView* view, int shape, PackedDib image, double resolution) = 0;
    virtual ManualCountWindow* CountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes) = 0;
    // The current length unit changed: the view's open result list refills.
    virtual void CountUnitChanged(CScopeView* view) = 0;
};
extern win::HostRef<ViewCountingHost> TheViewCountingHost;

// The camera windows' dialogs and the network cameras' library entries.
class ViewCameraHost {
public:
    virtual ~ViewCameraHost() = default;
    // The time-lapse dialog (raw flag, side-bar device type); false on Cancel.
    virtual bool AutoDialog(wxWindow* parent, bool raw, int deviceType, AutoCaptureSettings& out) = 0;
    // The ST4 test window (modeless, shown) with the session, the view and the pulse duration
    // in ms; the window it made, or null. It calls the view's ToolWindows().Forget when it goes.
    virtual St4Window* St4Dialog(StrovidSession* session, CScopeView* view, int durationMs) = 0;
    // The watermark dialog for a session, its transparency starting at `transparency`.
    virtual void WatermarkDialog(wxWindow* parent, StrovidSession* session, int transparency) = 0;
    // The preferences sheet with the current capture format and its start page.
    virtual void PreferencesSheet(wxWindow* parent, int captureFormat, int page) = 0;
    // The stacking dialog over a video: width, height, stacked frame count and the three
    // channel sum planes (width x height each, rows top-down); false on cancel.
    virtual bool StackingDialog(wxWindow* parent, const std::wstring& video, int& width, int& height, int& frames,
                                std::vector<std::uint64_t> sums[3]) = 0;
    // The grid preset manager over a copy of the presets; true on OK with the edited list.
    virtual bool GridPresetDialog(wxWindow* parent, std::vector<GridPreset>& presets) = 0;
    // The trigger group's sequence options for the still-capture format (0 RGB24, 1 RAW,
    // 2 RGB48); on OK the chosen base folder of the sequence's frames.
    virtual bool SequenceOptionsDialog(wxWindow* parent, int captureFormat, std::wstring& folder) = 0;
    // The network-camera still request (instance, context, callback, code); negative on
    // failure (the library has no such entry).
    virtual int NetStillCapture(void* instance, void* context, QuennetStillCallback callback, int code) = 0;
    // A network camera's record and its parameters; false or negative when the library has
    // no such entry.
    virtual bool NetCameraRecord(void* instance, NetCameraInfo& out) = 0;
    virtual int NetCameraParameter(void* instance, int id, int& value) = 0;
    virtual int NetCameraPutParameter(void* instance, int id, int value) = 0;
    // The live window the main frame's camera commands go to: a camera window when it opens,
    // null when it closes.
    virtual void SetActiveCameraFrame(wxWindow* frame) = 0;
};
extern win::HostRef<ViewCameraHost> TheViewCameraHost;

// The calibration dialog's share of the view and the grid dialogs (the dialogs are another
// module's).
class ViewToolHost {
public:
    virtual ~ViewToolHost() = default;
    // Creates the modeless calibration dialog for the view; null when it cannot.
    virtual CalibrationWindow* CreateCalibrationDialog(CScopeView* view) = 0;
    // The calibration line changed (picture pixels).
    virtual void SetCalibrationLine(CalibrationWindow* dialog, const double line[4]) = 0;
    // The label the dialog gives the line.
    virtual std::wstring CalibrationLineLabel(CalibrationWindow* dialog) = 0;
    // The divide dialog: uncalibrated in; by-pixels, pixel spacing and metres out; false on
    // Cancel.
    virtual bool GridDivideDialog(CScopeView* view, bool uncalibrated, bool& byPixels, int& pixels, double& metres) = 0;
    // The name dialog of a new grid preset (no initial name); false on Cancel.
    virtual bool GridNameDialog(CScopeView* view, std::wstring& name) = 0;
};
extern win::HostRef<ViewToolHost> TheViewToolHost;
