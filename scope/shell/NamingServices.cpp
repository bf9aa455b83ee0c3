// The view's naming slots over the application's settings: each value stays in the
// settings record and is read as it stands when a name is made.
#include "shell/ScopeApp.h"
#include "shell/ShellViewHosts.h"
#include "view/ImageWindows.h"
#include "view/LiveSeries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <wx/combobox.h>

#include "app/AppGlobals.h"
#include "app/ImageHelpers.h"
#include "dialogs/CalibrationFiles.h"
#include "dialogs/FitsFile.h"
#include "dialogs/MetadataList.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/RenameDlg.h"
#include "dialogs/SaveDlg.h"
#include "dialogs/SaveDlgRules.h"
#include "dialogs/SerFile.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "shell/AppCommands.h"
#include "shell/AppStartup.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/NamingServices.h"
#include "ui/NameDlg.h"
#include "view/ScopeView.h"
#include "view/ViewInteraction.h"
#include "win/Utf8.h"

// The magnification calibrations (microscope mode), empty until loaded.
MagnificationRecords& AppMagnification()
{
    // The lambda runs once, on the first call. Every later call returns the same record, so a
    // reference to it stays good while the program runs.
    static const auto table = [] {
        auto t = std::make_unique<MagnificationRecords>();
        std::memset(t.get(), 0, sizeof *t);
        return t;
    }();
    return *table;
}

void SyncMagnificationScales()
{
    // The views read the scales from their own table of resolutions.
    const MagnificationRecords& table = AppMagnification();
    const int count = table.Count();
    // Slots past the count are set to 0.0, so a shorter table leaves no scales of a longer one
    // behind: with 3 records, slots 3 and up are cleared. Run this after each change to the
    // records, as the views do not see them directly.
    for (int i = 0; i < MagnificationTableSize; ++i)
        MagnificationTable[i] = i < count ? table.entries[i].resolution : 0.0;
}

namespace {
// The application's metadata catalogue, made at start-up.
std::unique_ptr<MetadataList> AppMetadata;
} // namespace

// The result is a copy. NextRecordFileName makes a new one for each name, so a changed setting
// counts from the next name on.
RecordNamingValues RecordValues(const ScopeSettings& s)
{
    RecordNamingValues v;
    v.prefix = s.RecordTitle;
    v.fileType = s.RecordExt;
    v.nameFormat = s.RecordFormat;
    v.limitTime = s.bLimitTime;
    v.timeLimit = s.LimitTime;
    v.limitFrame = s.bLimitFrame;
    v.frameLimit = s.LimitFrame;
    v.subfolderMode = s.RecordSubdir;
    v.showRenameDlg = s.RecordShowRenameDlg;
    return v;
}

bool SectionFolder(const wchar_t* section, std::wstring& folder)
{
    // Before the application exists the answer is false and the folder stays untouched.
    return TheScopeApp && GetSaveFolder(TheScopeApp->Profile(), section, TheScopeApp->ProductName(), folder);
}

// The record folder cache, filled from the "Record" section on first use.
std::wstring RecordBase()
{
    // Needs the application; the record slots below test for it before they call. The string is a
    // copy, so the lookup changes only what this call returns.
    std::wstring base = TheScopeApp->RecordNaming().folder;
    if (base.empty()) SectionFolder(L"Record", base);
    return base;
}

// An edited target list becomes the application's: saved, and the toolbar's target box
// refilled with the current target selected (N/A, the last item, when it is not listed).
void ApplyTargetList(const TargetList& list)
{
    // An unchanged list ends here, without a file write and without disturbing the box's
    // selection.
    if (!TheScopeApp || list == TheScopeApp->Targets()) return;
    TheScopeApp->SetTargets(list);
    std::filesystem::path path;
    // When no path can be had only the file is skipped; the new list is already in force.
    if (GetAppDataFilePath(path, L".tgt")) SaveTargetFile(path.string(), list);
    CMainFrame* main = TheScopeApp->MainFrame();
    wxComboBox* box = main ? main->TargetCombo() : nullptr;
    // The list is stored and saved by now, so a missing frame or box costs only the refill.
    if (!box) return;
    box->Clear();
    for (const std::wstring& name : list) box->Append(wxString(name));
    box->Append(lingrel_string("ids_na"));
    const std::wstring& current = TheScopeApp->Settings().Target;
    // "NA" is the stored mark for no target, not the text shown, so it is not searched for. The
    // search minds case. With 3 targets the box holds 4 items, and a target that is not found
    // selects index 3, the N/A item.
    const int found = current == L"NA" ? wxNOT_FOUND : box->FindString(wxString(current), true);
    box->SetSelection(found == wxNOT_FOUND ? static_cast<int>(box->GetCount()) - 1 : found);
}

namespace {
// The save dialog of still images and captured frames, shown; false on Cancel.
bool RunSaveDlg(wxWindow* parent, const SaveDialogRequest& request, std::unique_ptr<CSaveDlg>& dialog)
{
    if (!TheScopeApp) return false;
    // The dialog is handed to the caller, who reads the path and options from it after it has
    // closed.
    dialog = std::make_unique<CSaveDlg>(parent, TheScopeApp->Profile(), request.bitsPerChannel, request.proposedName,
                                        request.filter, wxGetCwd().ToStdWstring());
    // The filter has to be chosen before the dialog is shown.
    dialog->SelectInitialFilter(request.initialExtension);
    return dialog->ShowModal() == wxID_OK;
}
} // namespace

bool ShellViewDialogHost::SaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                                     ImageInfo& meta)
{
    std::unique_ptr<CSaveDlg> dialog;
    // On Cancel path and meta keep what the caller put in them.
    if (!RunSaveDlg(parent, request, dialog)) return false;
    path = dialog->Path();
    // The view keeps the image-file layer's format; LYR and FITS are told by the extension.
    const int code = dialog->FormatCode();
    meta.format = code == savedlg::FormatLyr || code == savedlg::FormatFits ? Graviel_GetExtFmt(path.c_str()) : code;
    meta.options = dialog->Options();
    meta.lyrKind = dialog->LyrCompress();
    meta.lyrJpegQuality = dialog->LyrRatio();
    // Slots 1 and 2 carry the FITS choices to the writers: WriteFitsImage reads the compression
    // from slot 1, and WriteFitsBayer also reads the stretch from slot 2.
    meta.optionInts[1] = dialog->FitsCompress();
    meta.optionInts[2] = dialog->FitsStretch();
    return true;
}

bool ShellViewDialogHost::FitsSaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                                         int options[2])
{
    std::unique_ptr<CSaveDlg> dialog;
    if (!RunSaveDlg(parent, request, dialog)) return false;
    path = dialog->Path();
    // The same two choices as in SaveDialog, but counted from 0 here: compression first, then
    // stretch.
    options[0] = dialog->FitsCompress();
    options[1] = dialog->FitsStretch();
    return true;
}

// The naming a capture dialog starts from in the current mode: astronomy takes the capture
// folder and its subfolder mode, microscope the "Auto" folder and the date folder mode.
NamingValues ModeNamingValues()
{
    // The application must exist; the dialog slots below return before this call when it does not.
    ScopeSettings& s = TheScopeApp->Settings();
    NamingValues v;
    v.prefix = s.TitleExtTitle;
    v.typeText = s.TitleExtExt;
    v.nameFormat = s.FilenameFormat;
    if (AstronomyMode) {
        // A reference, so a folder looked up on the next line stays in the capture settings and
        // later calls find it there. The microscope branch looks its folder up on each call.
        AstroCaptureSettings& astro = TheScopeApp->AstroCapture();
        if (astro.folder.empty()) SectionFolder(L"Autoastro", astro.folder);
        v.folder = astro.folder;
        v.subfolderMode = s.AutoastroSubdir;
    } else {
        SectionFolder(L"Auto", v.folder);
        v.subfolderMode = s.AutoSubdir;
    }
    return v;
}

// A confirmed capture naming back into the settings: the save destination (the type only
// where the destination rule takes it), and the folder and subfolder mode of the mode.
void ApplyModeNaming(const NamingValues& out)
{
    // The counterpart of ModeNamingValues, to be called only after a dialog was confirmed. Format
    // 17 leaves the stored type as it was, while format 0 replaces it in astronomy mode only.
    ScopeSettings& s = TheScopeApp->Settings();
    SetSaveDestination(out.formatId, out.nameFormat, out.typeText.c_str(), out.prefix.c_str());
    s.TitleExtTitle = out.prefix;
    // The default type follows the destination's rule: not DNG (17), nor an unknown type in
    // microscope mode.
    if ((out.formatId != 0 && out.formatId != 17) || (out.formatId == 0 && AstronomyMode)) s.TitleExtExt = out.typeText;
    s.FilenameFormat = out.nameFormat;
    if (AstronomyMode) {
        // An empty folder does not wipe the stored one.
        if (!out.folder.empty()) TheScopeApp->AstroCapture().folder = out.folder;
        s.AutoastroSubdir = out.subfolderMode;
    } else {
        // Microscope mode keeps only the subfolder mode here; the dialog slots pass the chosen
        // folder to their caller themselves.
        s.AutoSubdir = out.subfolderMode;
    }
}

// The preferences sheet's metadata page edits the live list.
MetadataList* ApplicationMetadataList() { return AppMetadata.get(); }

void CreateApplicationMetadataList()
{
    // Without the application the list stays null, and the metadata slots then answer false or an
    // empty text. A second call destroys the old list, so a pointer from ApplicationMetadataList
    // must not be kept across it.
    if (TheScopeApp) AppMetadata = std::make_unique<MetadataList>(TheScopeApp->Profile(), AstronomyMode);
}

bool LoadApplicationTargets(const std::filesystem::path& path, std::vector<std::wstring>& targets)
{
    return LoadTargetFile(path.string(), targets);
}

bool LoadApplicationMagnifications(const std::filesystem::path& path)
{
    // The index stays -1 unless the loader sets it.
    int index = -1;
    LoadMagnificationFile(AppMagnification(), index, path.string());
    if (TheScopeApp) TheScopeApp->SetMagnificationIndex(index);
    // Follows the load, since it copies the scales out of the records just read.
    SyncMagnificationScales();
    // The result tells whether the table holds a record now, not what the loader returned.
    return AppMagnification().Count() > 0;
}

bool SaveApplicationMagnifications(const std::filesystem::path& path)
{
    // Without an application the index written is -1, the value a load starts from.
    return SaveMagnificationFile(AppMagnification(), TheScopeApp ? TheScopeApp->MagnificationIndex() : -1,
                                 path.string());
}

std::vector<std::wstring> ApplicationMagnificationNames()
{
    std::vector<std::wstring> names;
    const MagnificationRecords& table = AppMagnification();
    for (int i = 0, n = table.Count(); i < n; ++i) {
        std::wstring name;
        for (const char16_t* c = table.entries[i].name; *c && c < table.entries[i].name + 32; ++c)
            name.push_back(static_cast<wchar_t>(*c));
        // An empty name is added too, so a position in the list equals the record's index.
        names.push_back(name);
    }
    return names;
}

// The leading :: picks the free function; without it the method would call itself without end. The
// other forwarding slots of the same name rely on it too.
PackedDib ShellViewFileHost::ReadFitsImage(const wchar_t* path) { return ::ReadFitsImage(path); }

int ShellViewFileHost::WriteFitsImage(const wchar_t* path, ConstPackedDib image, const ImageInfo* info, int metadata,
                                      double exposure)
{
    // A null info is replaced by a default ImageInfo, so the header and the options can be read
    // the same way in both cases.
    const ImageInfo none{};
    const ImageInfo& i = info ? *info : none;
    return ::WriteFitsImage(path, image, metadata != 0, FitsHeaderFromImageInfo(i, exposure), i.optionInts[1]);
}

int ShellViewFileHost::WriteFitsBayer(const wchar_t* path, ConstPackedDib raw, const ImageInfo* info, int metadata,
                                      double exposure)
{
    const ImageInfo none{};
    const ImageInfo& i = info ? *info : none;
    // Unlike the plain image writer, this one also takes the stretch choice, as a flag that is on
    // for anything but 0.
    return ::WriteFitsBayer(path, raw, metadata != 0, FitsHeaderFromImageInfo(i, exposure), i.optionInts[1],
                            i.optionInts[2] != 0);
}

int ShellViewFileHost::SerOpen(const wchar_t* path, SerFile* file) { return ::SerOpen(path, file); }

// The index is passed on as its bitwise complement, which is negative for every index from 0 up: 0
// becomes -1 and 5 becomes -6. The free function therefore gets a different number from the one
// the view gave.
PackedDib ShellViewFileHost::SerReadFrame(SerFile* file, int index) { return ::SerReadFrame(file, ~index); }

bool ShellViewFileHost::SerDeleteCurrentFrame(SerFile* file) { return ::SerDeleteCurrentFrame(file) != 0; }

void ShellViewFileHost::SerClose(SerFile* file) { ::SerClose(file); }

PackedDib ShellViewFileHost::SerLoadFirstFrame(const wchar_t* path) { return ::SerLoadFirstFrame(path); }

bool ShellViewNamingHost::IsMetadataEnabled(const char* key)
{
    return AppMetadata && AppMetadata->IsEnabled(win::FromUtf8(key));
}

std::wstring ShellViewNamingHost::FindMetadataField(const char* key)
{
    if (!AppMetadata) return std::wstring();
    const MetadataField& f = AppMetadata->Find(win::FromUtf8(key));
    // A field the program fills gives an empty text here, so its stored value is not mistaken for
    // one the user typed.
    return f.ProgramFilled() ? std::wstring() : f.value;
}

bool ShellViewNamingHost::ParseMetadataNumber(const std::wstring& text, bool latitude, double& degrees)
{
    // The free function takes the result before the kind, and the kind as a number: 1 for
    // latitude, 0 otherwise.
    return ::ParseMetadataNumber(text, degrees, latitude ? 1 : 0);
}

bool ShellViewDialogHost::QuicksaveRenameDialog(wxWindow* parent, std::wstring& title, const std::wstring& extension)
{
    CQuicksaveRenameDlg dialog(parent, title, extension);
    // On Cancel the title is unchanged and a ticked "don't show again" has no effect.
    if (dialog.ShowModal() != wxID_OK) return false;
    title = dialog.Name();
    if (dialog.DontShowAgain() && TheScopeApp) {
        // Set in the live settings and in the profile, so that both agree.
        TheScopeApp->Settings().QuickSaveShowRenameDlg = false;
        TheScopeApp->Profile().WriteProfileInt(L"QuickSave", L"ShowRenameDlg", 0);
    }
    return true;
}

int ShellViewDialogHost::SftDialog(wxWindow* parent, int blockSize)
{
    // The view reads this 0 as Continue.
    if (!TheScopeApp) return 0;
    // A negative size becomes 0 before the cast; otherwise -1 would turn into the largest unsigned
    // value.
    CSftDlg dialog(parent, TheScopeApp->Profile(), static_cast<unsigned>(std::max(blockSize, 0)));
    // The choice is read from Result, not from the value ShowModal returns. Anything but Reselect
    // or Continue counts as Cancel and gives 1.
    dialog.ShowModal();
    // The view counts 0 Continue, 1 Cancel, 2 Reselect.
    return dialog.Result() == CSftDlg::ResultReselect ? 2 : dialog.Result() == CSftDlg::ResultContinue ? 0 : 1;
}

bool ShellViewDialogHost::BatchSaveDialog(wxWindow* parent, std::wstring& folder, bool& numbering, int& start)
{
    if (!TheScopeApp) return false;
    CBatchSaveDlg dialog(parent, TheScopeApp->Profile(), AstronomyMode, ModeNamingValues(),
                         TheScopeApp->Settings().Target);
    if (dialog.ShowModal() != wxID_OK) return false;
    const NamingValues& out = dialog.Values();
    // Stored before the outputs are filled, so the next capture dialog starts from the naming
    // confirmed here. On Cancel neither the settings nor the outputs change.
    ApplyModeNaming(out);
    folder = out.folder;
    numbering = out.counterOn;
    start = static_cast<int>(out.counterStart);
    return true;
}

bool ShellViewCameraHost::AutoDialog(wxWindow* parent, bool raw, int, AutoCaptureSettings& settings)
{
    if (!TheScopeApp) return false;
    // The unnamed number in the parameter list is not used; the dialog gets only the raw flag and
    // the mode's naming.
    CAutoDlg dialog(parent, TheScopeApp->Profile(), raw, ModeNamingValues());
    if (dialog.ShowModal() != wxID_OK) return false;
    const NamingValues& out = dialog.Values();
    const CaptureSeriesValues& series = dialog.Series();
    ApplyModeNaming(out);
    // The folder and numbering come from the naming values, the interval and limits from the
    // series values. The limit is filled in even when limited is false, so read the flag first.
    settings.folder = out.folder;
    settings.everyFrame = series.everyFrame;
    settings.interval = static_cast<int>(series.interval);
    settings.limited = series.limited;
    settings.limit = static_cast<int>(series.total);
    settings.numbering = out.counterOn;
    settings.firstNumber = static_cast<int>(out.counterStart);
    return true;
}

bool ShellViewCameraHost::SequenceOptionsDialog(wxWindow* parent, int captureFormat, std::wstring& folder)
{
    if (!TheScopeApp) return false;
    ScopeSettings& s = TheScopeApp->Settings();
    NamingValues v = ModeNamingValues();
    // A sequence has its own counter in the settings. ModeNamingValues does not set one, so it is
    // put in before the dialog opens.
    v.counterOn = s.SeqStartOn;
    v.counterStart = static_cast<unsigned>(s.SeqStart);
    CSequenceOptionsDlg dialog(parent, TheScopeApp->Profile(), AstronomyMode, captureFormat, v, s.SeqMode, s.Target);
    if (dialog.ShowModal() != wxID_OK) return false;
    const NamingValues& out = dialog.Values();
    s.SeqMode = dialog.SaveToDiskMode();
    s.SeqStartOn = out.counterOn;
    s.SeqStart = static_cast<int>(out.counterStart);
    // The save mode and the counter are kept on every OK, but the naming goes into the settings
    // only when the dialog says it was applied. The caller gets the chosen folder either way.
    if (dialog.NamingApplied()) ApplyModeNaming(out);
    folder = out.folder;
    return true;
}

bool ShellViewNamingHost::GetSaveFolder(wxWindow*, std::wstring& folder, const wchar_t* section)
{
    // The parent window is not used, as no dialog is shown.
    return SectionFolder(section, folder);
}

// The one string is both the folder to extend and the place for the result.
void ShellViewNamingHost::AppendDateFolder(std::wstring& folder, int mode) { ::AppendDateFolder(folder, mode, folder); }

void ShellViewNamingHost::AppendCaptureSubfolder(std::wstring& folder, int mode)
{
    ::AppendCaptureSubfolder(folder, mode, TheScopeApp ? TheScopeApp->Settings().Target : std::wstring(), folder);
}

bool ShellViewNamingHost::PrepareRecordFolder(std::wstring& folder)
{
    if (!TheScopeApp) return false;
    const ScopeSettings& s = TheScopeApp->Settings();
    ::PrepareRecordFolder(TheScopeApp->RecordNaming(), RecordBase(), s.RecordSubdir, s.Target, folder);
    // Success is judged by the folder alone: an empty one means that none could be prepared.
    return !folder.empty();
}

bool ShellViewNamingHost::NextRecordFileName(std::wstring& name, unsigned& seconds, unsigned& frames, int renameAllowed)
{
    if (!TheScopeApp) return false;
    const ScopeSettings& s = TheScopeApp->Settings();
    // Settings, base folder and target are gathered anew for each name, so a change made between
    // two recordings is followed.
    return ::NextRecordFileName(TheScopeApp->RecordNaming(), RecordValues(s), RecordBase(), s.Target,
                                renameAllowed != 0, name, seconds, frames);
}

bool ShellViewNamingHost::GetCaptureNamingSettings(AutoCaptureSettings& out)
{
    if (!TheScopeApp) return false;
    AstroCaptureSettings& astro = TheScopeApp->AstroCapture();
    // Fills the same stored folder as ModeNamingValues does. When the lookup fails, the call ends
    // before out is touched.
    if (astro.folder.empty() && !SectionFolder(L"Autoastro", astro.folder)) return false;
    const ScopeSettings& s = TheScopeApp->Settings();
    out.folder = astro.folder;
    out.everyFrame = s.AutoastroAll;
    out.limited = s.bAutoastroTimes;
    out.limit = s.AutoastroTimes;
    out.interval = s.AutoastroInteval;
    // The numbering and firstNumber fields of out are not set here and keep the caller's values.
    return true;
}

bool ShellViewToolHost::GridNameDialog(CScopeView* view, std::wstring& name)
{
    wxString text;
    // The name is replaced only when the dialog reports success.
    if (!RunNameDialog(view, text)) return false;
    name = text.ToStdWstring();
    return true;
}
