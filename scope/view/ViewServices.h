// The calls the views make into modules that are built elsewhere (SER and FITS files, the
// file, save and option dialogs, the image dialogs, the browser): one table of slots that
// those modules fill when they start. An empty slot has a defined meaning, told per slot;
// tests install scripted doubles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graviel/Graviel.h"
#include "imageops/PackedDib.h"
#include "quennet/Quennet.h"

class CLayerSet;
class CScopeView;
class CountEngine;
struct CountParams;
struct CountSettings;
struct CaptureInfo;
struct CountDialogValues;
struct CountHistogramInit;
struct ManualCountClass;
class CountToolDialog;
class wxWindow;
struct StrovidSession;
class ViewOwnedDialog;

// An open SER sequence (the reader's handle, its frame count and the frame shown).
struct SerFile {
    void* handle = nullptr;
    int frameCount = 0;
    int current = 0;
};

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

struct ViewServiceTable {
    // SER files. Empty SerOpen: -3 (unsupported).
    std::function<int(const wchar_t* path, SerFile* file)> SerOpen;
    std::function<PackedDib(SerFile* file, int position)> SerReadFrame;
    std::function<bool(SerFile* file)> SerDeleteCurrentFrame;
    std::function<void(SerFile* file)> SerClose;
    // FITS. Empty ReadFitsImage: null (the image-file layer then reads the file); empty
    // writers: the FITS filter is not offered and a FITS name fails.
    std::function<PackedDib(const wchar_t* path)> ReadFitsImage;
    // The first frame of a SER file as a new malloc'd image (the browser's thumbnails);
    // empty or null: the file shows its name only.
    std::function<PackedDib(const wchar_t* path)> SerLoadFirstFrame;
    std::function<int(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator, double ratio)>
        WriteFitsImage;
    std::function<int(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int creator, double ratio)>
        WriteFitsBayer;
    // The open dialog: the chosen paths in order; false on cancel. Empty: a plain file dialog.
    std::function<bool(wxWindow* parent, const std::wstring& filter, int initialFilter, std::vector<std::wstring>& out)>
        OpenDialog;
    // The save dialog: path and options (format, option int and bytes, the five ints) out;
    // false on cancel. Empty: a plain file dialog with the default options of the format.
    std::function<bool(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path, ImageInfo& meta)>
        SaveDialog;
    // The reminder that the format cannot keep the measurements: 0 Continue, 1 Cancel,
    // 2 Reselect. Empty: Continue.
    std::function<int(wxWindow* parent, int blockSize)> SftDialog;
    // The quick-save rename dialog: the title in and out; false on cancel. Empty: not asked.
    std::function<bool(wxWindow* parent, std::wstring& title, const std::wstring& extension)> QuicksaveRenameDialog;
    // The save folder of a profile section ("QuickSave"); false when there is none.
    // Empty: the user's pictures folder.
    std::function<bool(wxWindow* parent, std::wstring& folder, const wchar_t* section)> GetSaveFolder;
    // Date and capture sub-folders of the naming rules. Empty: no sub-folder.
    std::function<void(std::wstring& folder, int mode)> AppendDateFolder;
    std::function<void(std::wstring& folder, int mode)> AppendCaptureSubfolder;
    // The batch-save dialog: folder, numbering and start number out; false on cancel.
    // Empty: as its Cancel.
    std::function<bool(wxWindow* parent, std::wstring& folder, bool& numbering, int& startNumber)> BatchSaveDialog;
    // The resolution and DPI dialogs on a value in and out; false on cancel. Empty: the
    // command is disabled.
    std::function<bool(wxWindow* parent, double& resolution)> ResolutionDialog;
    std::function<bool(wxWindow* parent, int& dpi)> DpiDialog;
    // The image dialogs and routines by command id (colour, curves, rotation, filters ...):
    // runs it on the view, true when the image changed (the routine pushed its own undo step
    // where it does so). Empty, or a command it does not know: disabled.
    std::function<bool(CScopeView* view, int command)> ImageDialog;
    std::function<bool(int command)> ImageDialogKnows;
    // The browser: refresh a view's thumbnail entry; show the browse frame on a folder.
    std::function<void(CScopeView* view)> RefreshThumbnail;
    std::function<void(const std::wstring& folder)> ShowBrowseFrame;
    // The line-profile window: refresh it when it follows this view.
    std::function<void(CScopeView* view)> RefreshProfileForView;
    // The export options dialog: label font size (points) and weight in and out; false on
    // Cancel. Empty: the stored options are used without asking.
    std::function<bool(wxWindow* parent, int& fontPoints, int& weight)> ExportOptionsDialog;
    // The Word report over the pictures (taken and freed) and the measurement tables. Empty:
    // disabled.
    std::function<void(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables)> WordReport;
    // The counting result window's set-up on a new view, which takes over the result image
    // and the engine (zoom denominator and numerator, selection kind, parameters, settings,
    // capture fields, resolution). Empty: the result opens as a plain image and the engine
    // is released.
    std::function<void(CScopeView* view, PackedDib image, CountEngine* engine, int zoomDenominator, int zoomNumerator,
                       int kind, const CountParams& params, const CountSettings* settings,
                       const CaptureInfo* captureInfo, double resolution)>
        InitCountResultImage;
    // The count dialogs of the analysis module (modeless ones made, centred and shown; null
    // when they cannot). Empty: the commands that open them are disabled.
    // Options: the values in and out (for a new count the dialog starts from its own
    // profile); false on Cancel.
    std::function<bool(wxWindow* parent, double resolution, bool existing, CountDialogValues& values)>
        CountOptionsDialog;
    // Histogram: a new count (existing null; the dialog makes its engine, kind 3 or 4) or
    // one on an existing engine.
    std::function<CountToolDialog*(CScopeView* view, bool rgb, PackedDib image, const CountHistogramInit* existing)>
        CountHistogramDialog;
    // Colour cube: a new count (engine null; the dialog makes one of kind 5) or one on the
    // view's engine with its values.
    std::function<CountToolDialog*(CScopeView* view, PackedDib image, CountEngine* engine,
                                   const CountDialogValues* values)>
        CountColorCubeDialog;
    std::function<CountToolDialog*(CScopeView* view, int shape, PackedDib image, double resolution)> CountResultDialog;
    std::function<CountToolDialog*(CScopeView* view, std::vector<ManualCountClass>* classes)> CountManualDialog;
    // The metadata fields of captures: whether a key ("exptime", "model", ...) is switched
    // on, a key's value text, and a latitude (N/S) or longitude (E/W) text as degrees.
    // Empty IsMetadataEnabled: every field off.
    std::function<bool(const char* key)> IsMetadataEnabled;
    std::function<std::wstring(const char* key)> FindMetadataField;
    std::function<bool(const std::wstring& text, bool latitude, double& degrees)> ParseMetadataNumber;
    // Captured frames as FITS: the save dialog with the FITS filter and its two options out
    // (first, second); false on Cancel. Empty: a plain file dialog, options 0 and
    // "Settings"/"FitsStretch". The writers above get the capture record in the ImageInfo,
    // the exposure in seconds as the ratio, and the two options in optionInts[1] and [2].
    std::function<bool(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path, int options[2])>
        FitsSaveDialog;
    // Series: the time-lapse dialog (raw flag, side-bar device type); false on Cancel. The
    // astronomy capture naming settings. Empty: the series does not start.
    std::function<bool(wxWindow* parent, bool raw, int deviceType, struct AutoCaptureSettings& out)> AutoDialog;
    std::function<bool(struct AutoCaptureSettings& out)> GetCaptureNamingSettings;
    // The next free name of a recording and its two options (seconds and frames limit);
    // false when no name can be made (empty: no astronomy recording).
    std::function<bool(std::wstring& name, unsigned& option1, unsigned& option2, int flag)> NextRecordFileName;
    // The record folder with its sub-folder, created; false when there is none.
    std::function<bool(std::wstring& folder)> PrepareRecordFolder;
    // The dye-list editor and whether the colour-composite dialog, which uses the list, is
    // open. Empty DyeListDialog: Edit Dye List is disabled.
    std::function<void(wxWindow* parent)> DyeListDialog;
    std::function<bool()> ColorCompositeOpen;
    // The network-camera still request (instance, context, callback, code); negative on
    // failure. Empty: network cameras take no stills.
    std::function<int(void* instance, void* context, QuennetStillCallback callback, int code)> NetStillCapture;
    // The main frame's dialogs of other modules (empty: the command is disabled, or for the
    // save prompt each view asks by itself).
    // "Save Files" over several modified windows: 1 Yes, 2 No, 3 Cancel, 4 Yes to All,
    // 5 No to All, 6 Batch Save.
    std::function<int(wxWindow* parent)> PromptSaveDialog;
    std::function<void(wxWindow* parent)> AutoClippingDialog;
    // The ST4 test window (modeless, shown) with the session, the view and the pulse duration
    // in ms; the window it made, or null. It calls the view's ForgetToolWindow when it goes.
    std::function<ViewOwnedDialog*(StrovidSession* session, CScopeView* view, int durationMs)> St4Dialog;
    // The watermark dialog for a session, its transparency starting at `transparency`.
    std::function<void(wxWindow* parent, StrovidSession* session, int transparency)> WatermarkDialog;
    // The preferences sheet with the current capture format and its page count.
    std::function<void(wxWindow* parent, int captureFormat, int pages)> PreferencesSheet;
    // The stacking dialog over a video: width, height, stacked frame count and the three
    // channel sum planes (width x height each, rows top-down); false on cancel.
    std::function<bool(wxWindow* parent, const std::wstring& video, int& width, int& height, int& frames,
                       std::vector<std::uint64_t> sums[3])>
        StackingDialog;
    // A network camera's record and its parameters (Quennet_get_Inst, Quennet_get_Para);
    // false or negative when the library has no such entry. Empty: nothing is read.
    std::function<bool(void* instance, NetCameraInfo& out)> NetCameraRecord;
    std::function<int(void* instance, int id, int& value)> NetCameraParameter;
    // The grid preset manager over a copy of the presets; true on OK with the edited list.
    // Empty: Preset Management is disabled.
    std::function<bool(wxWindow* parent, std::vector<struct GridPreset>& presets)> GridPresetDialog;
    // The trigger group's sequence options for the still-capture format (0 RGB24, 1 RAW,
    // 2 RGB48); on OK the chosen base folder of the sequence's frames. Empty: Options is
    // disabled.
    std::function<bool(wxWindow* parent, int captureFormat, std::wstring& folder)> SequenceOptionsDialog;
};
extern ViewServiceTable ViewServices;
