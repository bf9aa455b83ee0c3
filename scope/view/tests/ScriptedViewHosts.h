// A scripted stand-in for every host interface of the views: each function runs the
// test's script when it has one, else the implementation installed before it (when asked to
// forward), else what the program does without the host. Constructing one puts it in
// place of all of them; the destructor puts back what was there.
#pragma once

#include <wx/stdpaths.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "view/ViewHosts.h"
#include "view/ViewPrint.h"

namespace viewtest {

// The test's scripts, one per host function (FITS is writable when WriteFitsImage is set).
struct ViewHostScripts {
    // An empty std::function tests false, which is how a host function sees that it has no script.
    // Slots are looked up again on each call, so a test may set, swap or clear one between two
    // steps. Whatever a script captures by reference has to live as long as calls can still
    // arrive.
    std::function<int(const wchar_t*, SerFile*)> SerOpen;
    // When forwarding, the slots that handle a SerFile are best scripted as a group. With only
    // SerOpen scripted, the earlier host would be asked to read, delete from and close a SerFile
    // that it never opened itself.
    std::function<PackedDib(SerFile*, int)> SerReadFrame;
    std::function<bool(SerFile*)> SerDeleteCurrentFrame;
    std::function<void(SerFile*)> SerClose;
    std::function<PackedDib(const wchar_t*)> SerLoadFirstFrame;
    std::function<PackedDib(const wchar_t*)> ReadFitsImage;
    std::function<int(const wchar_t*, ConstPackedDib, const ImageInfo*, int, double)> WriteFitsImage;
    std::function<int(const wchar_t*, ConstPackedDib, const ImageInfo*, int, double)> WriteFitsBayer;
    std::function<bool(wxWindow*, const std::wstring&, int, std::vector<std::wstring>&)> OpenDialog;
    std::function<bool(wxWindow*, const SaveDialogRequest&, std::wstring&, ImageInfo&)> SaveDialog;
    // The int pointer is the first element of the caller's two-element options array, so a script
    // may touch index 0 and 1 only.
    std::function<bool(wxWindow*, const SaveDialogRequest&, std::wstring&, int*)> FitsSaveDialog;
    std::function<int(wxWindow*, int)> SftDialog;
    // The title is both input and output: the script sees the proposed text and may rewrite it in
    // place, while the extension is read-only.
    std::function<bool(wxWindow*, std::wstring&, const std::wstring&)> QuicksaveRenameDialog;
    std::function<bool(wxWindow*, std::wstring&, bool&, int&)> BatchSaveDialog;
    std::function<int(wxWindow*)> PromptSaveDialog;
    std::function<bool(wxWindow*, int&, int&)> ExportOptionsDialog;
    std::function<bool(wxWindow*, double&)> ResolutionDialog;
    std::function<bool(wxWindow*, int&)> DpiDialog;
    std::function<bool(wxWindow*, std::wstring&, const wchar_t*)> GetSaveFolder;
    std::function<void(std::wstring&, int)> AppendDateFolder;
    std::function<void(std::wstring&, int)> AppendCaptureSubfolder;
    std::function<bool(std::wstring&)> PrepareRecordFolder;
    // The name and both options are references into the caller's variables. A script that returns
    // true should have set whichever of them the test relies on, since nothing here fills them in
    // afterwards.
    std::function<bool(std::wstring&, unsigned&, unsigned&, int)> NextRecordFileName;
    std::function<bool(AutoCaptureSettings&)> GetCaptureNamingSettings;
    std::function<bool(const char*)> IsMetadataEnabled;
    std::function<std::wstring(const char*)> FindMetadataField;
    std::function<bool(const std::wstring&, bool, double&)> ParseMetadataNumber;
    // This slot and ImageDialog are consulted independently. A test that sets only ImageDialog
    // still gets false from ImageDialogKnows for every command when nothing is forwarded, so a
    // caller that asks first would not reach the dialog script.
    std::function<bool(int)> ImageDialogKnows;
    std::function<bool(CScopeView*, int)> ImageDialog;
    std::function<void(wxWindow*)> AutoClippingDialog;
    std::function<void(wxWindow*)> DyeListDialog;
    std::function<bool()> ColorCompositeOpen;
    std::function<void(CScopeView*)> RefreshProfileForView;
    std::function<bool()> ProfileWindowShown;
    std::function<void(CScopeView*)> RefreshThumbnail;
    std::function<void(const std::wstring&)> ShowBrowseFrame;
    std::function<void(const std::wstring&)> OpenFolder;
    // The picture vector arrives by value and its pointers come with it: after a script has run,
    // nothing here frees them, so the script has to release each picture with std::free or pass it
    // on. The tables stay with the caller.
    std::function<void(std::vector<PackedDib>, const std::vector<MeasureRowTable>&)> WordReport;
    std::function<bool(wxWindow*, double, bool, CountDialogValues&)> CountOptionsDialog;
    std::function<CountHistogramWindow*(CScopeView*, bool, PackedDib, const CountHistogramInit*)> CountHistogramDialog;
    // The image, engine and values are plain pointers passed through as they came. A script that
    // keeps one beyond the call depends on the caller keeping its target alive.
    std::function<CountColorCubeWindow*(CScopeView*, PackedDib, CountEngine*, const CountDialogValues*)>
        CountColorCubeDialog;
    std::function<CountResultWindow*(CScopeView*, int, PackedDib, double)> CountResultDialog;
    std::function<ManualCountWindow*(CScopeView*, std::vector<ManualCountClass>*)> CountManualDialog;
    std::function<bool(wxWindow*, bool, int, AutoCaptureSettings&)> AutoDialog;
    std::function<St4Window*(StrovidSession*, CScopeView*, int)> St4Dialog;
    std::function<void(wxWindow*, StrovidSession*, int)> WatermarkDialog;
    std::function<void(wxWindow*, int, int)> PreferencesSheet;
    // The last pointer leads to three vectors, one after another, because the method's array
    // parameter decays to a pointer. Valid indexes are 0 to 2.
    std::function<bool(wxWindow*, const std::wstring&, int&, int&, int&, std::vector<std::uint64_t>*)> StackingDialog;
    std::function<bool(wxWindow*, std::vector<GridPreset>&)> GridPresetDialog;
    std::function<bool(wxWindow*, int, std::wstring&)> SequenceOptionsDialog;
    // Nothing here invokes the callback. A script that wants the caller to receive a still must
    // call it itself, using the context pointer it was given.
    std::function<int(void*, void*, QuennetStillCallback, int)> NetStillCapture;
    std::function<bool(void*, NetCameraInfo&)> NetCameraRecord;
    std::function<int(void*, int, int&)> NetCameraParameter;
    std::function<int(void*, int, int)> NetCameraPutParameter;
    std::function<void(wxWindow*)> SetActiveCameraFrame;
    // A script may return a made-up pointer, as the value is only passed around here. If so,
    // script SetCalibrationLine and CalibrationLineLabel as well when forwarding, because
    // otherwise the earlier host is handed that pointer as if it were a real window.
    std::function<CalibrationWindow*(CScopeView*)> CreateCalibrationDialog;
    // The pointer covers four doubles, the line array of the method, so a script reads index 0 to
    // 3.
    std::function<void(CalibrationWindow*, const double*)> SetCalibrationLine;
    std::function<std::wstring(CalibrationWindow*)> CalibrationLineLabel;
    std::function<bool(CScopeView*, bool, bool&, int&, double&)> GridDivideDialog;
    std::function<bool(CScopeView*, std::wstring&)> GridNameDialog;
    std::function<ViewPrintSettings()> PrintSettings;
    std::function<void(CScopeView*)> CountUnitChanged;
};

// One object serves all eight interfaces, so a test keeps its scripts in one place and a script
// for one host can share captured state with another. Instances nest like a stack: an inner one
// built with forward set to true captures the outer one, so a call without an inner script runs
// the outer script if there is one. The inner one must be destroyed first, because it holds plain
// pointers to the outer.
class ScriptedViewHosts final : public ViewFileHost,
                                public ViewDialogHost,
                                public ViewNamingHost,
                                public ViewImageHost,
                                public ViewCountingHost,
                                public ViewCameraHost,
                                public ViewToolHost,
                                public ViewPrintHost {
public:
    // forward: the functions without a script go to the implementations installed now.
    explicit ScriptedViewHosts(bool forward = false)
        : m_fileHost(Installed(TheViewFileHost, forward)), m_dialogHost(Installed(TheViewDialogHost, forward)),
          m_namingHost(Installed(TheViewNamingHost, forward)), m_imageHost(Installed(TheViewImageHost, forward)),
          m_countingHost(Installed(TheViewCountingHost, forward)), m_cameraHost(Installed(TheViewCameraHost, forward)),
          m_toolHost(Installed(TheViewToolHost, forward)), m_printHost(Installed(TheViewPrintHost, forward)),
          m_inViewFileHost(TheViewFileHost, static_cast<ViewFileHost*>(this)),
          m_inViewDialogHost(TheViewDialogHost, static_cast<ViewDialogHost*>(this)),
          m_inViewNamingHost(TheViewNamingHost, static_cast<ViewNamingHost*>(this)),
          m_inViewImageHost(TheViewImageHost, static_cast<ViewImageHost*>(this)),
          m_inViewCountingHost(TheViewCountingHost, static_cast<ViewCountingHost*>(this)),
          m_inViewCameraHost(TheViewCameraHost, static_cast<ViewCameraHost*>(this)),
          m_inViewToolHost(TheViewToolHost, static_cast<ViewToolHost*>(this)),
          m_inViewPrintHost(TheViewPrintHost, static_cast<ViewPrintHost*>(this))
    {
    }
    // The host references hold the address of this very object, and its scoped members undo that
    // one installation. A copy would not be the installed object, yet would carry the same duty to
    // restore, so copying is forbidden; declaring this also suppresses the implicit move.
    ScriptedViewHosts(const ScriptedViewHosts&) = delete;
    ScriptedViewHosts& operator=(const ScriptedViewHosts&) = delete;

    // Declared ahead of the scoped members on purpose: members are built in order and destroyed in
    // reverse, so the slots exist before the object can be reached through a host reference and
    // outlast its removal. A script must not call the same function on this object, since its slot
    // is still set and the call would recurse without end.
    ViewHostScripts slots;

    // The order is fixed: script first, then the captured host, then the constant. A script's
    // result is final, so even a failure code it returns is passed to the caller and does not fall
    // through to the earlier host.
    int SerOpen(const wchar_t* path, SerFile* file) override
    {
        if (slots.SerOpen) return slots.SerOpen(path, file);
        if (m_fileHost) return m_fileHost->SerOpen(path, file);
        // With neither script nor host the file object is left untouched and the caller gets -3, a
        // different code from the -1 that the FITS writers give.
        return -3;
    }

    PackedDib SerReadFrame(SerFile* file, int position) override
    {
        if (slots.SerReadFrame) return slots.SerReadFrame(file, position);
        if (m_fileHost) return m_fileHost->SerReadFrame(file, position);
        // Null stands for no picture, whatever position was asked for.
        return nullptr;
    }

    bool SerDeleteCurrentFrame(SerFile* file) override
    {
        if (slots.SerDeleteCurrentFrame) return slots.SerDeleteCurrentFrame(file);
        if (m_fileHost) return m_fileHost->SerDeleteCurrentFrame(file);
        return false;
    }

    void SerClose(SerFile* file) override
    {
        // Returning a void expression is legal and ends the function here. Without the return, a
        // scripted close would be followed by a second close in the earlier host.
        if (slots.SerClose) return slots.SerClose(file);
        if (m_fileHost) return m_fileHost->SerClose(file);
    }

    PackedDib SerLoadFirstFrame(const wchar_t* path) override
    {
        if (slots.SerLoadFirstFrame) return slots.SerLoadFirstFrame(path);
        if (m_fileHost) return m_fileHost->SerLoadFirstFrame(path);
        return nullptr;
    }

    PackedDib ReadFitsImage(const wchar_t* path) override
    {
        if (slots.ReadFitsImage) return slots.ReadFitsImage(path);
        if (m_fileHost) return m_fileHost->ReadFitsImage(path);
        return nullptr;
    }

    int WriteFitsImage(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator,
                       double ratio) override
    {
        if (slots.WriteFitsImage) return slots.WriteFitsImage(path, image, info, creator, ratio);
        if (m_fileHost) return m_fileHost->WriteFitsImage(path, image, info, creator, ratio);
        // Nothing is created at the path in this case, so a test that expects a file must either
        // script the function or forward to a host that writes one.
        return -1;
    }

    int WriteFitsBayer(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator,
                       double ratio) override
    {
        if (slots.WriteFitsBayer) return slots.WriteFitsBayer(path, image, info, creator, ratio);
        if (m_fileHost) return m_fileHost->WriteFitsBayer(path, image, info, creator, ratio);
        return -1;
    }

    bool OpenDialog(wxWindow* parent, const std::wstring& filter, int initialFilter,
                    std::vector<std::wstring>& out) override
    {
        if (slots.OpenDialog) return slots.OpenDialog(parent, filter, initialFilter, out);
        if (m_dialogHost) return m_dialogHost->OpenDialog(parent, filter, initialFilter, out);
        // The output vector is not cleared on this path, so entries the caller had put there
        // remain. Callers see the same thing as with a dialog that yields no choice: false.
        return false;
    }

    bool SaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path, ImageInfo& meta) override
    {
        if (slots.SaveDialog) return slots.SaveDialog(parent, request, path, meta);
        if (m_dialogHost) return m_dialogHost->SaveDialog(parent, request, path, meta);
        return false;
    }

    bool FitsSaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path, int options[2]) override
    {
        if (slots.FitsSaveDialog) return slots.FitsSaveDialog(parent, request, path, options);
        // The array parameter is really a pointer, so the script and the earlier host write
        // straight into the caller's two ints.
        if (m_dialogHost) return m_dialogHost->FitsSaveDialog(parent, request, path, options);
        return false;
    }

    int SftDialog(wxWindow* parent, int blockSize) override
    {
        if (slots.SftDialog) return slots.SftDialog(parent, blockSize);
        if (m_dialogHost) return m_dialogHost->SftDialog(parent, blockSize);
        return 0;
    }

    bool QuicksaveRenameDialog(wxWindow* parent, std::wstring& title, const std::wstring& extension) override
    {
        if (slots.QuicksaveRenameDialog) return slots.QuicksaveRenameDialog(parent, title, extension);
        if (m_dialogHost) return m_dialogHost->QuicksaveRenameDialog(parent, title, extension);
        // Unlike most of the dialogs, this one answers true when there is nobody to ask, and the
        // title stays as proposed. A quicksave test therefore carries on under the proposed title
        // unless it scripts a refusal.
        return true;
    }

    bool BatchSaveDialog(wxWindow* parent, std::wstring& folder, bool& numbering, int& startNumber) override
    {
        if (slots.BatchSaveDialog) return slots.BatchSaveDialog(parent, folder, numbering, startNumber);
        if (m_dialogHost) return m_dialogHost->BatchSaveDialog(parent, folder, numbering, startNumber);
        return false;
    }

    int PromptSaveDialog(wxWindow* parent) override
    {
        if (slots.PromptSaveDialog) return slots.PromptSaveDialog(parent);
        if (m_dialogHost) return m_dialogHost->PromptSaveDialog(parent);
        // The fallback is the fixed answer 3. A test that needs the caller to take another branch
        // has to set PromptSaveDialog.
        return 3;
    }

    bool ExportOptionsDialog(wxWindow* parent, int& fontPoints, int& weight) override
    {
        if (slots.ExportOptionsDialog) return slots.ExportOptionsDialog(parent, fontPoints, weight);
        if (m_dialogHost) return m_dialogHost->ExportOptionsDialog(parent, fontPoints, weight);
        // The default is acceptance with both values unchanged: a caller that passes 12 and 400
        // gets true and still has 12 and 400.
        return true;
    }

    bool ResolutionDialog(wxWindow* parent, double& resolution) override
    {
        if (slots.ResolutionDialog) return slots.ResolutionDialog(parent, resolution);
        if (m_dialogHost) return m_dialogHost->ResolutionDialog(parent, resolution);
        return false;
    }

    bool DpiDialog(wxWindow* parent, int& dpi) override
    {
        if (slots.DpiDialog) return slots.DpiDialog(parent, dpi);
        if (m_dialogHost) return m_dialogHost->DpiDialog(parent, dpi);
        return false;
    }

    bool GetSaveFolder(wxWindow* parent, std::wstring& folder, const wchar_t* section) override
    {
        if (slots.GetSaveFolder) return slots.GetSaveFolder(parent, folder, section);
        if (m_namingHost) return m_namingHost->GetSaveFolder(parent, folder, section);
        // This fallback does real work: it replaces whatever folder held with the user's Pictures
        // directory and ignores the section. Tests that go on to write files should script this
        // function with a temporary folder, or they will aim at the real one.
        folder = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Pictures).ToStdWstring();
        // Success depends on the lookup giving a path, so an empty result is reported as false and
        // not as a usable folder.
        return !folder.empty();
    }

    void AppendDateFolder(std::wstring& folder, int mode) override
    {
        if (slots.AppendDateFolder) return slots.AppendDateFolder(folder, mode);
        // With no host the folder is left as it is for every mode. Together with the GetSaveFolder
        // fallback this means a path stays at the Pictures directory itself, with no date level
        // below it.
        if (m_namingHost) return m_namingHost->AppendDateFolder(folder, mode);
    }

    void AppendCaptureSubfolder(std::wstring& folder, int mode) override
    {
        if (slots.AppendCaptureSubfolder) return slots.AppendCaptureSubfolder(folder, mode);
        if (m_namingHost) return m_namingHost->AppendCaptureSubfolder(folder, mode);
    }

    bool PrepareRecordFolder(std::wstring& folder) override
    {
        if (slots.PrepareRecordFolder) return slots.PrepareRecordFolder(folder);
        if (m_namingHost) return m_namingHost->PrepareRecordFolder(folder);
        return false;
    }

    bool NextRecordFileName(std::wstring& name, unsigned& option1, unsigned& option2, int flag) override
    {
        if (slots.NextRecordFileName) return slots.NextRecordFileName(name, option1, option2, flag);
        if (m_namingHost) return m_namingHost->NextRecordFileName(name, option1, option2, flag);
        return false;
    }

    bool GetCaptureNamingSettings(AutoCaptureSettings& out) override
    {
        if (slots.GetCaptureNamingSettings) return slots.GetCaptureNamingSettings(out);
        if (m_namingHost) return m_namingHost->GetCaptureNamingSettings(out);
        // The settings object is not reset here, so the caller continues with the values it had
        // before the call.
        return false;
    }

    bool IsMetadataEnabled(const char* key) override
    {
        if (slots.IsMetadataEnabled) return slots.IsMetadataEnabled(key);
        if (m_namingHost) return m_namingHost->IsMetadataEnabled(key);
        return false;
    }

    std::wstring FindMetadataField(const char* key) override
    {
        if (slots.FindMetadataField) return slots.FindMetadataField(key);
        if (m_namingHost) return m_namingHost->FindMetadataField(key);
        // An empty string is the answer for every key, which fits IsMetadataEnabled saying false
        // for every key in the same situation.
        return std::wstring();
    }

    bool ParseMetadataNumber(const std::wstring& text, bool latitude, double& degrees) override
    {
        if (slots.ParseMetadataNumber) return slots.ParseMetadataNumber(text, latitude, degrees);
        if (m_namingHost) return m_namingHost->ParseMetadataNumber(text, latitude, degrees);
        // The degrees are not written on failure, so the caller must test the result before using
        // them.
        return false;
    }

    bool ImageDialogKnows(int command) override
    {
        if (slots.ImageDialogKnows) return slots.ImageDialogKnows(command);
        if (m_imageHost) return m_imageHost->ImageDialogKnows(command);
        return false;
    }

    bool ImageDialog(CScopeView* view, int command) override
    {
        if (slots.ImageDialog) return slots.ImageDialog(view, command);
        if (m_imageHost) return m_imageHost->ImageDialog(view, command);
        // False is returned without touching the view, in agreement with ImageDialogKnows, which
        // also denies every command when there is no script and no host.
        return false;
    }

    void AutoClippingDialog(wxWindow* parent) override
    {
        if (slots.AutoClippingDialog) return slots.AutoClippingDialog(parent);
        if (m_imageHost) return m_imageHost->AutoClippingDialog(parent);
    }

    void DyeListDialog(wxWindow* parent) override
    {
        if (slots.DyeListDialog) return slots.DyeListDialog(parent);
        if (m_imageHost) return m_imageHost->DyeListDialog(parent);
    }

    bool ColorCompositeOpen() override
    {
        if (slots.ColorCompositeOpen) return slots.ColorCompositeOpen();
        if (m_imageHost) return m_imageHost->ColorCompositeOpen();
        return false;
    }

    void RefreshProfileForView(CScopeView* view) override
    {
        if (slots.RefreshProfileForView) return slots.RefreshProfileForView(view);
        if (m_imageHost) return m_imageHost->RefreshProfileForView(view);
    }

    bool ProfileWindowShown() override
    {
        if (slots.ProfileWindowShown) return slots.ProfileWindowShown();
        if (m_imageHost) return m_imageHost->ProfileWindowShown();
        return false;
    }

    void RefreshThumbnail(CScopeView* view) override
    {
        if (slots.RefreshThumbnail) return slots.RefreshThumbnail(view);
        if (m_imageHost) return m_imageHost->RefreshThumbnail(view);
    }

    void ShowBrowseFrame(const std::wstring& folder) override
    {
        if (slots.ShowBrowseFrame) return slots.ShowBrowseFrame(folder);
        if (m_imageHost) return m_imageHost->ShowBrowseFrame(folder);
    }

    void OpenFolder(const std::wstring& folder) override
    {
        if (slots.OpenFolder) return slots.OpenFolder(folder);
        if (m_imageHost) return m_imageHost->OpenFolder(folder);
    }

    void WordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables) override
    {
        // Moving is sound although the vector is named again below: each branch returns, so it is
        // moved from at most once, and the later lines run only while it is still full. The slot
        // takes its vector by value, so the move hands over the pointers without copying the list.
        if (slots.WordReport) return slots.WordReport(std::move(pictures), tables);
        if (m_imageHost) return m_imageHost->WordReport(std::move(pictures), tables);
        // The caller has given the pictures away, so with no taker they must be released here or
        // they would leak. Null entries do no harm, as std::free ignores them.
        for (PackedDib p : pictures) std::free(p);
    }

    bool CountOptionsDialog(wxWindow* parent, double resolution, bool existing, CountDialogValues& values) override
    {
        if (slots.CountOptionsDialog) return slots.CountOptionsDialog(parent, resolution, existing, values);
        if (m_countingHost) return m_countingHost->CountOptionsDialog(parent, resolution, existing, values);
        return false;
    }

    CountHistogramWindow* CountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                               const CountHistogramInit* existing) override
    {
        if (slots.CountHistogramDialog) return slots.CountHistogramDialog(view, rgb, image, existing);
        if (m_countingHost) return m_countingHost->CountHistogramDialog(view, rgb, image, existing);
        // No window is made, so the caller has to cope with null just as it must when a script
        // returns null.
        return nullptr;
    }

    CountColorCubeWindow* CountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                               const CountDialogValues* values) override
    {
        if (slots.CountColorCubeDialog) return slots.CountColorCubeDialog(view, image, engine, values);
        if (m_countingHost) return m_countingHost->CountColorCubeDialog(view, image, engine, values);
        return nullptr;
    }

    CountResultWindow* CountResultDialog(CScopeView* view, int shape, PackedDib image, double resolution) override
    {
        if (slots.CountResultDialog) return slots.CountResultDialog(view, shape, image, resolution);
        if (m_countingHost) return m_countingHost->CountResultDialog(view, shape, image, resolution);
        return nullptr;
    }

    ManualCountWindow* CountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes) override
    {
        if (slots.CountManualDialog) return slots.CountManualDialog(view, classes);
        if (m_countingHost) return m_countingHost->CountManualDialog(view, classes);
        return nullptr;
    }

    bool AutoDialog(wxWindow* parent, bool raw, int deviceType, AutoCaptureSettings& out) override
    {
        if (slots.AutoDialog) return slots.AutoDialog(parent, raw, deviceType, out);
        if (m_cameraHost) return m_cameraHost->AutoDialog(parent, raw, deviceType, out);
        return false;
    }

    St4Window* St4Dialog(StrovidSession* session, CScopeView* view, int durationMs) override
    {
        if (slots.St4Dialog) return slots.St4Dialog(session, view, durationMs);
        if (m_cameraHost) return m_cameraHost->St4Dialog(session, view, durationMs);
        return nullptr;
    }

    void WatermarkDialog(wxWindow* parent, StrovidSession* session, int transparency) override
    {
        if (slots.WatermarkDialog) return slots.WatermarkDialog(parent, session, transparency);
        if (m_cameraHost) return m_cameraHost->WatermarkDialog(parent, session, transparency);
    }

    void PreferencesSheet(wxWindow* parent, int captureFormat, int page) override
    {
        if (slots.PreferencesSheet) return slots.PreferencesSheet(parent, captureFormat, page);
        if (m_cameraHost) return m_cameraHost->PreferencesSheet(parent, captureFormat, page);
    }

    bool StackingDialog(wxWindow* parent, const std::wstring& video, int& width, int& height, int& frames,
                        std::vector<std::uint64_t> sums[3]) override
    {
        // The three vectors are passed by pointer and not copied, so what a script stores in them
        // lands directly in the caller's array.
        if (slots.StackingDialog) return slots.StackingDialog(parent, video, width, height, frames, sums);
        if (m_cameraHost) return m_cameraHost->StackingDialog(parent, video, width, height, frames, sums);
        return false;
    }

    bool GridPresetDialog(wxWindow* parent, std::vector<GridPreset>& presets) override
    {
        if (slots.GridPresetDialog) return slots.GridPresetDialog(parent, presets);
        if (m_cameraHost) return m_cameraHost->GridPresetDialog(parent, presets);
        return false;
    }

    bool SequenceOptionsDialog(wxWindow* parent, int captureFormat, std::wstring& folder) override
    {
        if (slots.SequenceOptionsDialog) return slots.SequenceOptionsDialog(parent, captureFormat, folder);
        if (m_cameraHost) return m_cameraHost->SequenceOptionsDialog(parent, captureFormat, folder);
        return false;
    }

    int NetStillCapture(void* instance, void* context, QuennetStillCallback callback, int code) override
    {
        if (slots.NetStillCapture) return slots.NetStillCapture(instance, context, callback, code);
        if (m_cameraHost) return m_cameraHost->NetStillCapture(instance, context, callback, code);
        // The callback is not invoked on this path; the return value of -1 is the only sign the
        // caller gets. Code that waits for the callback must check the result first.
        return -1;
    }

    bool NetCameraRecord(void* instance, NetCameraInfo& out) override
    {
        if (slots.NetCameraRecord) return slots.NetCameraRecord(instance, out);
        if (m_cameraHost) return m_cameraHost->NetCameraRecord(instance, out);
        return false;
    }

    int NetCameraParameter(void* instance, int id, int& value) override
    {
        if (slots.NetCameraParameter) return slots.NetCameraParameter(instance, id, value);
        if (m_cameraHost) return m_cameraHost->NetCameraParameter(instance, id, value);
        // The value keeps what the caller had in it, so -1 has to be checked before the value is
        // read.
        return -1;
    }

    int NetCameraPutParameter(void* instance, int id, int value) override
    {
        if (slots.NetCameraPutParameter) return slots.NetCameraPutParameter(instance, id, value);
        if (m_cameraHost) return m_cameraHost->NetCameraPutParameter(instance, id, value);
        return -1;
    }

    void SetActiveCameraFrame(wxWindow* frame) override
    {
        if (slots.SetActiveCameraFrame) return slots.SetActiveCameraFrame(frame);
        // This is the last statement, so no return is needed to keep anything else from running
        // after it.
        if (m_cameraHost) m_cameraHost->SetActiveCameraFrame(frame);
    }

    CalibrationWindow* CreateCalibrationDialog(CScopeView* view) override
    {
        if (slots.CreateCalibrationDialog) return slots.CreateCalibrationDialog(view);
        if (m_toolHost) return m_toolHost->CreateCalibrationDialog(view);
        return nullptr;
    }

    void SetCalibrationLine(CalibrationWindow* dialog, const double line[4]) override
    {
        if (slots.SetCalibrationLine) return slots.SetCalibrationLine(dialog, line);
        // The dialog pointer is forwarded unchecked, so it should come from the same host that
        // created the window.
        if (m_toolHost) return m_toolHost->SetCalibrationLine(dialog, line);
    }

    std::wstring CalibrationLineLabel(CalibrationWindow* dialog) override
    {
        if (slots.CalibrationLineLabel) return slots.CalibrationLineLabel(dialog);
        if (m_toolHost) return m_toolHost->CalibrationLineLabel(dialog);
        return std::wstring();
    }

    bool GridDivideDialog(CScopeView* view, bool uncalibrated, bool& byPixels, int& pixels, double& metres) override
    {
        if (slots.GridDivideDialog) return slots.GridDivideDialog(view, uncalibrated, byPixels, pixels, metres);
        if (m_toolHost) return m_toolHost->GridDivideDialog(view, uncalibrated, byPixels, pixels, metres);
        // The unit choice, the pixel count and the metres all keep their incoming values when the
        // answer is false.
        return false;
    }

    bool GridNameDialog(CScopeView* view, std::wstring& name) override
    {
        if (slots.GridNameDialog) return slots.GridNameDialog(view, name);
        if (m_toolHost) return m_toolHost->GridNameDialog(view, name);
        return false;
    }

    ViewPrintSettings PrintSettings() override
    {
        if (slots.PrintSettings) return slots.PrintSettings();
        if (m_printHost) return m_printHost->PrintSettings();
        // The braces value-initialise the settings, so the result is the same on every call and
        // does not depend on a printer or on stored preferences.
        return ViewPrintSettings{};
    }

    void CountUnitChanged(CScopeView* view) override
    {
        if (slots.CountUnitChanged) return slots.CountUnitChanged(view);
        // This belongs to the counting host although it stands after the print function, hence the
        // forward through m_countingHost.
        if (m_countingHost) return m_countingHost->CountUnitChanged(view);
    }

private:
    // Asks whether a host is set before fetching it, so an empty reference gives null instead of a
    // call to Get. The check is made for each interface: with only a file host installed and
    // forward true, m_fileHost is set and the other seven pointers are null. The pointer does not
    // own its target, which must outlive this object.
    template <class I> static I* Installed(win::HostRef<I>& ref, bool forward)
    {
        return forward && ref.IsSet() ? &ref.Get() : nullptr;
    }
    // These pointers must stay declared before the scoped members, since declaration order decides
    // initialisation order. They have to record the earlier hosts while those are still in place;
    // if the scoped members came first, each pointer would lead back to this object and a
    // forwarded call would call itself forever.
    ViewFileHost* m_fileHost;
    ViewDialogHost* m_dialogHost;
    ViewNamingHost* m_namingHost;
    ViewImageHost* m_imageHost;
    ViewCountingHost* m_countingHost;
    ViewCameraHost* m_cameraHost;
    ViewToolHost* m_toolHost;
    ViewPrintHost* m_printHost;
    // Each scoped member is given this object converted to the matching base, because with several
    // bases the interface subobjects lie at different addresses. Being declared last they are
    // destroyed first, so the earlier hosts are back in place before the pointers and the scripts
    // go away.
    win::HostRef<ViewFileHost>::Scoped m_inViewFileHost;
    win::HostRef<ViewDialogHost>::Scoped m_inViewDialogHost;
    win::HostRef<ViewNamingHost>::Scoped m_inViewNamingHost;
    win::HostRef<ViewImageHost>::Scoped m_inViewImageHost;
    win::HostRef<ViewCountingHost>::Scoped m_inViewCountingHost;
    win::HostRef<ViewCameraHost>::Scoped m_inViewCameraHost;
    win::HostRef<ViewToolHost>::Scoped m_inViewToolHost;
    win::HostRef<ViewPrintHost>::Scoped m_inViewPrintHost;
};

} // namespace viewtest
