// The application's side of the views' host interfaces: one final class each, defined in a
// file of its own name; ShellViewHosts.cpp holds the instances and hands them down.
#pragma once

#include "view/ViewHosts.h"
#include "view/ViewPrint.h"

// Gives the views SER and FITS access without tying them to the dialogs module. It holds no state:
// the open SER file is the caller's SerFile, passed to each call that works on it.
class ShellViewFileHost final : public ViewFileHost {
public:
    int SerOpen(const wchar_t* path, SerFile* file) override;
    // The position is complemented before it goes to the reader, so callers pass a plain index and
    // must not complement it themselves.
    PackedDib SerReadFrame(SerFile* file, int position) override;
    bool SerDeleteCurrentFrame(SerFile* file) override;
    void SerClose(SerFile* file) override;
    PackedDib SerLoadFirstFrame(const wchar_t* path) override;
    PackedDib ReadFitsImage(const wchar_t* path) override;
    // The last two arguments reach the writer as a metadata switch, on for any nonzero number, and
    // as the exposure for the header. A null info is allowed.
    int WriteFitsImage(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator,
                       double ratio) override;
    int WriteFitsBayer(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator,
                       double ratio) override;
};

// The dialogs here are modal. Those that return bool write to their reference arguments only once
// the user has accepted, so a caller can pass its current values and keep them on Cancel.
class ShellViewDialogHost final : public ViewDialogHost {
public:
    // True guarantees at least one path in out.
    bool OpenDialog(wxWindow* parent, const std::wstring& filter, int initialFilter,
                    std::vector<std::wstring>& out) override;
    bool SaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path, ImageInfo& meta) override;
    bool FitsSaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                        int options[2]) override;
    // Answers 0 for continue, 1 for cancel and 2 for reselect.
    int SftDialog(wxWindow* parent, int blockSize) override;
    bool QuicksaveRenameDialog(wxWindow* parent, std::wstring& title, const std::wstring& extension) override;
    bool BatchSaveDialog(wxWindow* parent, std::wstring& folder, bool& numbering, int& startNumber) override;
    // Answers 0 when the dialog closes without a choice being recorded.
    int PromptSaveDialog(wxWindow* parent) override;
    bool ExportOptionsDialog(wxWindow* parent, int& fontPoints, int& weight) override;
    // False means either cancelled or not noticeably changed, so it is not a sure sign of Cancel.
    bool ResolutionDialog(wxWindow* parent, double& resolution) override;
    bool DpiDialog(wxWindow* parent, int& dpi) override;
};

// Keeps naming and folder rules on the application's side; folder and name arguments are
// references that the methods can change in place.
class ShellViewNamingHost final : public ViewNamingHost {
public:
    bool GetSaveFolder(wxWindow* parent, std::wstring& folder, const wchar_t* section) override;
    void AppendDateFolder(std::wstring& folder, int mode) override;
    void AppendCaptureSubfolder(std::wstring& folder, int mode) override;
    bool PrepareRecordFolder(std::wstring& folder) override;
    bool NextRecordFileName(std::wstring& name, unsigned& option1, unsigned& option2, int flag) override;
    bool GetCaptureNamingSettings(AutoCaptureSettings& out) override;
    bool IsMetadataEnabled(const char* key) override;
    std::wstring FindMetadataField(const char* key) override;
    bool ParseMetadataNumber(const std::wstring& text, bool latitude, double& degrees) override;
};

class ShellViewImageHost final : public ViewImageHost {
public:
    // Asks the same three modules as ImageDialog, so a command known here is one that ImageDialog
    // will hand to a module.
    bool ImageDialogKnows(int command) override;
    // The first module that knows the command runs it: analysis windows, then adjustments, then
    // filters. False can mean an unknown command or a false answer from that module, so ask
    // ImageDialogKnows to tell them apart.
    bool ImageDialog(CScopeView* view, int command) override;
    void AutoClippingDialog(wxWindow* parent) override;
    void DyeListDialog(wxWindow* parent) override;
    bool ColorCompositeOpen() override;
    // Concerns only the profile window; thumbnails are refreshed separately.
    void RefreshProfileForView(CScopeView* view) override;
    bool ProfileWindowShown() override;
    // Does nothing while there is no thumbnail view.
    void RefreshThumbnail(CScopeView* view) override;
    // The folder is selected only if it is not empty and the main frame has its folders pane; the
    // browser is shown in either case.
    void ShowBrowseFrame(const std::wstring& folder) override;
    void OpenFolder(const std::wstring& folder) override;
    // The picture list is taken by value and moved on into the report, so a caller that no longer
    // needs its list can move it in.
    void WordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables) override;
};

// Connects the views' Count commands to the analysis module. The methods that open windows return
// a pointer to the window, while the options dialog answers with a bool.
class ShellViewCountingHost final : public ViewCountingHost {
public:
    bool CountOptionsDialog(wxWindow* parent, double resolution, bool existing, CountDialogValues& values) override;
    CountHistogramWindow* CountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                               const CountHistogramInit* existing) override;
    CountColorCubeWindow* CountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                               const CountDialogValues* values) override;
    CountResultWindow* CountResultDialog(CScopeView* view, int shape, PackedDib image, double resolution) override;
    ManualCountWindow* CountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes) override;
    void CountUnitChanged(CScopeView* view) override;
};

// Serves both camera kinds: sessions of the camera library for the guide and watermark dialogs,
// and network cameras through untyped instance pointers, which must be the library's own handles
// because they are cast back without a check.
class ShellViewCameraHost final : public ViewCameraHost {
public:
    // The device type is accepted for the interface but does not influence the dialog.
    bool AutoDialog(wxWindow* parent, bool raw, int deviceType, AutoCaptureSettings& out) override;
    St4Window* St4Dialog(StrovidSession* session, CScopeView* view, int durationMs) override;
    void WatermarkDialog(wxWindow* parent, StrovidSession* session, int transparency) override;
    void PreferencesSheet(wxWindow* parent, int captureFormat, int page) override;
    bool StackingDialog(wxWindow* parent, const std::wstring& video, int& width, int& height, int& frames,
                        std::vector<std::uint64_t> sums[3]) override;
    bool GridPresetDialog(wxWindow* parent, std::vector<GridPreset>& presets) override;
    bool SequenceOptionsDialog(wxWindow* parent, int captureFormat, std::wstring& folder) override;
    int NetStillCapture(void* instance, void* context, QuennetStillCallback callback, int code) override;
    bool NetCameraRecord(void* instance, NetCameraInfo& out) override;
    // Value is written only when the result is not negative, so test the result before using it.
    int NetCameraParameter(void* instance, int id, int& value) override;
    int NetCameraPutParameter(void* instance, int id, int value) override;
    // Has an effect only while the main frame exists.
    void SetActiveCameraFrame(wxWindow* frame) override;
};

class ShellViewToolHost final : public ViewToolHost {
public:
    CalibrationWindow* CreateCalibrationDialog(CScopeView* view) override;
    void SetCalibrationLine(CalibrationWindow* dialog, const double line[4]) override;
    std::wstring CalibrationLineLabel(CalibrationWindow* dialog) override;
    bool GridDivideDialog(CScopeView* view, bool uncalibrated, bool& byPixels, int& pixels, double& metres) override;
    bool GridNameDialog(CScopeView* view, std::wstring& name) override;
};

class ShellViewPrintHost final : public ViewPrintHost {
public:
    ViewPrintSettings PrintSettings() override;
};

// Hands the application's implementations to the views (start-up, before any window).
void InstallViewHosts();
