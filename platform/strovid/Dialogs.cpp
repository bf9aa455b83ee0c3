// Strovid's own dialogs, built in code with numeric control ids and translated texts: the
// record wizard and quick-record naming, the rename box, the naming and folder options, the
// watermark offset and angle boxes, the broadcast address, the device controls and formats,
// and the diagnose report.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <linux/videodev2.h>
#include <opencv2/core/version.hpp>

#include <filesystem>
#include <memory>

#include "lingrel/Lingrel.h"
#include "strovid/Broadcaster.h"
#include "strovid/CameraLibrary.h"
#include "strovid/Dialogs.h"
#include "strovid/Globals.h"
#include "strovid/StrovidInternal.h"
#include "strovid/VideoEncoder.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "win/OpenCvFiles.h"
#include "win/Utf8.h"

namespace strovid {

namespace {

// Shows a dialog modally and blocks until it is closed. RunDialog reaches it through
// TheDialogRunner, so another runner can answer the dialogs without showing them.
class ModalDialogRunner final : public DialogRunner {
public:
    int Run(wxDialog& dialog) override { return dialog.ShowModal(); }
};

wxString Text(const char* key) { return wxString(lingrel_string(key)); }

// Fits the window to its contents once more, then lets the current runner show it. The result is
// the id of the closing button; callers go on only with wxID_OK, or ignore it.
int RunDialog(wxDialog& dlg)
{
    dlg.Fit();
    return TheDialogRunner->Run(dlg);
}

// The cast is unchecked: a handle passed here must really be a wxWindow. Null stays null and gives
// a dialog without a parent.
wxWindow* Parent(HWND window) { return static_cast<wxWindow*>(window); }

// Fills one line of a two-column grid, label first. The control must already be a child of the
// dialog, since the sizer only lays it out.
void AddRow(wxDialog& dlg, wxFlexGridSizer* grid, const char* key, wxWindow* control)
{
    grid->Add(new wxStaticText(&dlg, wxID_ANY, Text(key)), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    grid->Add(control, 1, wxEXPAND | wxALL, 4);
}

// Comes after the last row is added: it puts the body above the OK and Cancel buttons and gives
// the whole sizer tree to the dialog, which then owns it.
void Finish(wxDialog& dlg, wxSizer* body)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND | wxALL, 6);
    top->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    dlg.SetSizerAndFit(top);
}

std::wstring& DefaultRecordFolder()
{
    static std::wstring folder;
    return folder;
}

// The stored setting comes first, then the folder the application gave, then the system's
// temporary folder, which is asked for only when the application gave none.
std::wstring RecordFolder()
{
    const std::wstring fallback = DefaultRecordFolder().empty()
                                      ? win::FromUtf8(std::filesystem::temp_directory_path().string())
                                      : DefaultRecordFolder();
    return ReadSettingText(L"RecordFolder", fallback);
}

// The folder edit with a button that chooses the folder in the system's folder chooser.
wxSizer* FolderRow(wxDialog& dlg)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The control id is how the callers find the text again after the dialog closes; the returned
    // sizer does not give them the edit.
    auto* edit = new wxTextCtrl(&dlg, STROVID_IDC_FOLDER, RecordFolder(), wxDefaultPosition, wxSize(300, -1));
    WidenEditToText(edit, edit->GetValue());
    row->Add(edit, 1, wxALIGN_CENTER_VERTICAL);
    auto* browse = new wxButton(&dlg, STROVID_IDC_BROWSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    browse->SetToolTip(Text("ids_strovid_browse"));
    row->Add(browse, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
    // The dialog and the edit may be captured as they are, because the button is a child of the
    // same dialog and does not outlive it.
    browse->Bind(wxEVT_BUTTON, [&dlg, edit](wxCommandEvent&) {
        // Opens at the path now in the edit, which may have been typed since the dialog was built.
        wxDirDialog chooser(&dlg, Text("ids_strovid_folder"), edit->GetValue(),
                            wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        // ChangeValue sets the text without sending a text event, unlike SetValue. Cancelling the
        // chooser leaves the edit as it was.
        if (chooser.ShowModal() == wxID_OK) edit->ChangeValue(chooser.GetPath());
    });
    return row;
}

// AddRow takes a window, but the folder edit and its button come as a sizer, so this row is added
// by hand with the same spacing.
void AddFolderRow(wxDialog& dlg, wxFlexGridSizer* grid)
{
    grid->Add(new wxStaticText(&dlg, wxID_ANY, Text("ids_strovid_folder")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
    grid->Add(FolderRow(dlg), 1, wxEXPAND | wxALL, 4);
}

// Quick-record naming: <folder>/<base><yyyymmdd-hhmmss>.<avi|mp4>; a second recording started
// within the same second would write over the first, so a name taken gets -2, -3, ... after the
// time.
std::wstring QuickRecordPath()
{
    const std::wstring base = ReadSettingText(L"RecordName", L"video");
    const int format = ReadSettingInt(L"RecordFormat", 0, 0, 1);
    const wxString stamp = wxDateTime::Now().Format("%Y%m%d-%H%M%S");
    // The stem stays apart from the extension so that the counter can go between them: <stem>.avi,
    // then <stem>-2.avi, <stem>-3.avi.
    const std::wstring stem = RecordFolder() + L"/" + base + stamp.ToStdWstring();
    const std::wstring extension = format == 1 ? L".mp4" : L".avi";
    std::wstring path = stem + extension;
    // With an error code, exists does not throw. A path that cannot be examined counts as not
    // existing and ends the search.
    std::error_code ec;
    for (int n = 2; n < 1000 && std::filesystem::exists(std::filesystem::path(path), ec); ++n)
        path = stem + L"-" + std::to_wstring(n) + extension;
    return path;
}

// A name the user typed may be that of an earlier recording: it is replaced only when the user
// says so.
bool MayWriteOver(wxWindow* parent, const std::wstring& path)
{
    std::error_code ec;
    // A failed check also counts as no file there and asks nothing, since exists returns false on
    // an error.
    if (!std::filesystem::exists(std::filesystem::path(path), ec)) return true;
    wxString text = Text("ids_savedlgreplace");
    // The path goes in by plain replacement, not as a format argument, so percent signs in a file
    // name stay as they are.
    text.Replace("%s", wxString(path));
    return ui::MessageBox(parent, text, wxString(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

} // namespace

win::HostRef<DialogRunner> TheDialogRunner("strovid::DialogRunner");

// The runner is static because TheDialogRunner keeps a pointer to it. Calling this again sets the
// same object.
void InstallModalDialogRunner()
{
    static ModalDialogRunner runner;
    TheDialogRunner.Set(&runner);
}

void ShowRecordingError(HWND parent)
{
    ui::MessageBoxKey(Parent(parent), "ids_strovid_recordfailed", MB_OK | MB_ICONERROR);
}

// The reason is UTF-8 and takes the place of %s in the translated text.
void ShowModuleMissing(HWND parent, const std::string& why)
{
    wxString text = Text("ids_strovid_modulemissing");
    text.Replace("%s", wxString::FromUTF8(why));
    ui::MessageBox(Parent(parent), text, wxString(), MB_OK | MB_ICONERROR);
}

} // namespace strovid

using namespace strovid;

// ---- recording ----------------------------------------------------------------------------------------

void strovid_put_default_record_folder(const wchar_t* folder) { DefaultRecordFolder() = folder ? folder : L""; }

// Builds the recording options by one of two ways, then starts the session's recording. Quick
// record makes its own path and may offer to rename it; otherwise the wizard asks for everything.
// Returns 0 when the recording started, and -1 for an unknown session, a cancelled dialog, a
// refused name, a file the user wants to keep or a failed start.
int strovid_start_capture_micro(HSTROVID h, BYTE ffmpegPreferred, BYTE quickRecord, BYTE* showRename)
{
    Session* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(G().lock);
        // The handle is looked up among the open sessions before it is used as one. The lock ends
        // with this block, so it is not held while a dialog waits for the user.
        if (h && G().sessions.count(S(h))) s = S(h);
    }
    if (!s) return -1;
    RecordingOptions o;
    o.ffmpeg = ffmpegPreferred != 0;
    o.overlays = marker_get_captureafter() != 0;
    wxWindow* parent = Parent(s->View());
    if (quickRecord) {
        std::wstring path = QuickRecordPath();
        // showRename works both ways: nonzero asks for the box, and it is set to 0 when the user
        // ticks "don't show". A null pointer means no box.
        if (showRename && *showRename) {
            wxDialog dlg(parent, wxID_ANY, Text("ids_strovid_rename"));
            auto* grid = new wxFlexGridSizer(2);
            grid->AddGrowableCol(1);
            // The generated path is kept whole here. The user edits only the stem, and the folder
            // and extension are put back from this afterwards.
            const std::filesystem::path p(path);
            AddRow(dlg, grid, "ids_strovid_filename",
                   new wxTextCtrl(&dlg, STROVID_IDC_NAME, p.stem().wstring(), wxDefaultPosition, wxSize(260, -1)));
            auto* body = new wxBoxSizer(wxVERTICAL);
            body->Add(grid, 0, wxEXPAND);
            body->Add(new wxCheckBox(&dlg, STROVID_IDC_DONTSHOW, Text("ids_strovid_dontshow")), 0, wxALL, 4);
            Finish(dlg, body);
            if (RunDialog(dlg) != wxID_OK) return -1;
            // Done before the name is checked, so the tick counts even if the name is then
            // refused.
            if (IsDlgButtonChecked(&dlg, STROVID_IDC_DONTSHOW) == BST_CHECKED) *showRename = 0;
            const std::wstring name = GetDlgItemText(&dlg, STROVID_IDC_NAME).ToStdWstring();
            // A slash would lead out of the record folder, and an empty name would leave only the
            // extension.
            if (name.empty() || name.find(L'/') != std::wstring::npos) return -1;
            // The extension is appended, not substituted, so a typed "take.1" becomes "take.1.avi"
            // and keeps its own dot.
            path = (p.parent_path() / name).wstring() + p.extension().wstring();
            if (!MayWriteOver(parent, path)) return -1;
        }
        // This way sets no codec, frame step or limits, so they keep the defaults of
        // RecordingOptions.
        o.path = path;
        // QuickRecordPath chose the extension from the format setting, and the rename kept it, so
        // the last four characters are enough to tell the container.
        o.kind = path.size() > 4 && path.substr(path.size() - 4) == L".mp4" ? RecordingKind::Mp4 : RecordingKind::Avi;
        o.quality = ReadSettingInt(L"RecordQuality", 90, 1, 100);
    } else {
        wxDialog dlg(parent, wxID_ANY, Text("ids_strovid_recordwizard"));
        auto* grid = new wxFlexGridSizer(2);
        grid->AddGrowableCol(1);
        AddFolderRow(dlg, grid);
        AddRow(dlg, grid, "ids_strovid_filename",
               new wxTextCtrl(&dlg, STROVID_IDC_NAME, ReadSettingText(L"RecordName", L"video")));
        auto* container = new wxChoice(&dlg, STROVID_IDC_CONTAINER);
        container->Append("AVI");
        container->Append("MP4");
        // The position in the list is also the stored setting, 0 for AVI and 1 for MP4, so the
        // order of the two Append calls must stay.
        container->SetSelection(ReadSettingInt(L"RecordFormat", 0, 0, 1));
        AddRow(dlg, grid, "ids_strovid_container", container);
        auto* codec = new wxChoice(&dlg, STROVID_IDC_CODEC);
        codec->Append("MJPG");
        codec->Append("mp4v");
        // Static, so the encoder is probed once per run, when the wizard first opens. H.264 is
        // offered only where it is available.
        static const bool h264 = VideoEncoder::Available(VideoCodec::H264);
        if (h264) codec->Append("H.264");
        codec->SetSelection(0);
        AddRow(dlg, grid, "ids_strovid_codec", codec);
        AddRow(dlg, grid, "ids_strovid_quality",
               new wxSpinCtrl(&dlg, STROVID_IDC_QUALITY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 1, 100, ReadSettingInt(L"RecordQuality", 90, 1, 100)));
        AddRow(dlg, grid, "ids_strovid_framestep",
               new wxSpinCtrl(&dlg, STROVID_IDC_FRAMESTEP, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 1, 1000, 1));
        AddRow(dlg, grid, "ids_strovid_timelimit",
               new wxSpinCtrl(&dlg, STROVID_IDC_TIMELIMIT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 0, 86400, 0));
        AddRow(dlg, grid, "ids_strovid_framelimit",
               new wxSpinCtrl(&dlg, STROVID_IDC_FRAMELIMIT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, 0, 1000000, 0));
        Finish(dlg, grid);
        if (RunDialog(dlg) != wxID_OK) return -1;
        // The dialog is closed but not yet destroyed, so its controls can still be read, here and
        // below.
        const std::wstring folder = GetDlgItemText(&dlg, STROVID_IDC_FOLDER).ToStdWstring();
        const std::wstring name = GetDlgItemText(&dlg, STROVID_IDC_NAME).ToStdWstring();
        // Checked before anything is stored: a refused name, or a file the user wants to keep,
        // leaves the settings untouched.
        if (name.empty() || name.find(L'/') != std::wstring::npos) return -1;
        const bool mp4 = container->GetSelection() == 1;
        o.path = folder + L"/" + name + (mp4 ? L".mp4" : L".avi");
        if (!MayWriteOver(parent, o.path)) return -1;
        o.kind = mp4 ? RecordingKind::Mp4 : RecordingKind::Avi;
        // Read back by its text and not its position, so the mapping does not depend on which
        // entries were offered. Anything but the two names tested below means MJPG.
        const wxString c = codec->GetStringSelection();
        o.codec = c == "mp4v"    ? win::VideoFourCC('m', 'p', '4', 'v')
                  : c == "H.264" ? win::VideoFourCC('a', 'v', 'c', '1')
                                 : win::VideoFourCC('M', 'J', 'P', 'G');
        o.quality = static_cast<int>(GetDlgItemInt(&dlg, STROVID_IDC_QUALITY));
        // Held to at least 1 even if the field gives less.
        o.frameStep = std::max(1, static_cast<int>(GetDlgItemInt(&dlg, STROVID_IDC_FRAMESTEP)));
        // Seconds to milliseconds. The field's largest value, 86400, gives 86,400,000, which fits
        // in 32 bits.
        o.timeLimitMs = GetDlgItemInt(&dlg, STROVID_IDC_TIMELIMIT) * 1000u;
        o.frameLimit = GetDlgItemInt(&dlg, STROVID_IDC_FRAMELIMIT);
        // Remembered for the next dialog and for quick recording, even if the start below fails.
        // Codec, frame step and limits are not kept.
        WriteSettingText(L"RecordFolder", folder);
        WriteSettingText(L"RecordName", name);
        WriteSettingInt(L"RecordFormat", mp4 ? 1 : 0);
        WriteSettingInt(L"RecordQuality", o.quality);
    }
    // The dialog's percent, scaled by the bitrate baseline, is a share of the codec's default
    // bitrate for the picture (FFmpeg) or the JPEG quality (OpenCV's own writer).
    o.bitRatePercent = std::clamp(o.quality * G().bitrateBaseline / 100, 1, 200);
    // Must follow the line above, which needs the unscaled value. With quality 90 and a baseline
    // of 150 the bitrate share is 135 percent, while the quality stops at 100. The lower bound
    // keeps a small product from rounding down to 0.
    o.quality = std::clamp(o.quality * G().bitrateBaseline / 100, 1, 100);
    // Any negative result becomes -1 and any other becomes 0.
    return s->StartRecording(o) < 0 ? -1 : 0;
}

void strovid_record_file_options(HWND parent)
{
    wxDialog dlg(Parent(parent), wxID_ANY, Text("ids_strovid_fileoptions"));
    auto* grid = new wxFlexGridSizer(2);
    grid->AddGrowableCol(1);
    AddRow(dlg, grid, "ids_strovid_filename",
           new wxTextCtrl(&dlg, STROVID_IDC_NAME, ReadSettingText(L"RecordName", L"video")));
    auto* container = new wxChoice(&dlg, STROVID_IDC_CONTAINER);
    container->Append("AVI");
    container->Append("MP4");
    container->SetSelection(ReadSettingInt(L"RecordFormat", 0, 0, 1));
    AddRow(dlg, grid, "ids_strovid_container", container);
    AddRow(dlg, grid, "ids_strovid_quality",
           new wxSpinCtrl(&dlg, STROVID_IDC_QUALITY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                          1, 100, ReadSettingInt(L"RecordQuality", 90, 1, 100)));
    Finish(dlg, grid);
    if (RunDialog(dlg) != wxID_OK) return;
    const std::wstring name = GetDlgItemText(&dlg, STROVID_IDC_NAME).ToStdWstring();
    // An unusable name is passed over and the old one stays, while the format and quality below
    // are stored all the same.
    if (!name.empty() && name.find(L'/') == std::wstring::npos) WriteSettingText(L"RecordName", name);
    WriteSettingInt(L"RecordFormat", container->GetSelection() == 1 ? 1 : 0);
    WriteSettingInt(L"RecordQuality", std::clamp(static_cast<int>(GetDlgItemInt(&dlg, STROVID_IDC_QUALITY)), 1, 100));
}

void strovid_record_dir_options(HWND parent)
{
    wxDialog dlg(Parent(parent), wxID_ANY, Text("ids_strovid_diroptions"));
    auto* grid = new wxFlexGridSizer(2);
    grid->AddGrowableCol(1);
    AddFolderRow(dlg, grid);
    Finish(dlg, grid);
    if (RunDialog(dlg) != wxID_OK) return;
    const std::wstring folder = GetDlgItemText(&dlg, STROVID_IDC_FOLDER).ToStdWstring();
    std::error_code ec;
    // Only a folder that exists is stored. Otherwise the user gets a message and the earlier
    // setting stays. The error code makes a failed check count as "not a folder" instead of
    // throwing.
    if (!folder.empty() && std::filesystem::is_directory(std::filesystem::path(folder), ec))
        WriteSettingText(L"RecordFolder", folder);
    else
        ui::MessageBoxKey(Parent(parent), "ids_strovid_badfolder", MB_OK | MB_ICONWARNING);
}

// ---- watermark boxes -------------------------------------------------------------------------------------

void strovid_water_movedlg(HSTROVID h, HWND parent)
{
    if (!strovid_water_can(h)) return;
    // A move by nothing serves to read the current position, which fills the two fields.
    const POINT now = strovid_water_move(h, 0, 0);
    wxDialog dlg(Parent(parent), wxID_ANY, Text("ids_strovid_watermove"));
    auto* grid = new wxFlexGridSizer(2);
    AddRow(dlg, grid, "ids_strovid_x",
           new wxSpinCtrl(&dlg, STROVID_IDC_X, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, -16384,
                          16384, now.x));
    AddRow(dlg, grid, "ids_strovid_y",
           new wxSpinCtrl(&dlg, STROVID_IDC_Y, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, -16384,
                          16384, now.y));
    Finish(dlg, grid);
    if (RunDialog(dlg) != wxID_OK) return;
    const int x = static_cast<int>(GetDlgItemInt(&dlg, STROVID_IDC_X));
    const int y = static_cast<int>(GetDlgItemInt(&dlg, STROVID_IDC_Y));
    // The fields hold a position but the call takes a distance, so the starting point is
    // subtracted: from x 100 to a typed 130 is a move of 30.
    strovid_water_move(h, x - now.x, y - now.y);
}

void strovid_water_rotatedlg(HSTROVID h, HWND parent)
{
    if (!strovid_water_can(h)) return;
    // A turn by 0 reads the current angle, in thousandths of a degree. The field shows whole
    // degrees.
    const int now = strovid_water_rotate(h, 0);
    wxDialog dlg(Parent(parent), wxID_ANY, Text("ids_strovid_waterrotate"));
    auto* grid = new wxFlexGridSizer(2);
    AddRow(dlg, grid, "ids_strovid_angle",
           new wxSpinCtrl(&dlg, STROVID_IDC_ANGLE, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                          359, now / 1000));
    Finish(dlg, grid);
    if (RunDialog(dlg) != wxID_OK) return;
    const int degrees = std::clamp(static_cast<int>(GetDlgItemInt(&dlg, STROVID_IDC_ANGLE)), 0, 359);
    // The call takes the difference from the present angle. At 45500 the field shows 45, and
    // typing 90 turns by 90000 - 45500 = 44500. Any fraction of a degree is gone after OK.
    strovid_water_rotate(h, degrees * 1000 - now);
}

// ---- broadcast address -----------------------------------------------------------------------------------

int strovid_openbroadcat(HWND parent, wchar_t* address, int capacity)
{
    // There must be room for at least one character and the terminator.
    if (!address || capacity <= 1) return 0;
    wxDialog dlg(Parent(parent), wxID_ANY, Text("ids_strovid_openbroadcast"));
    auto* grid = new wxFlexGridSizer(2);
    grid->AddGrowableCol(1);
    AddRow(dlg, grid, "ids_strovid_address",
           new wxTextCtrl(&dlg, STROVID_IDC_ADDRESS, ReadSettingText(L"LastBroadcast", L"http://"), wxDefaultPosition,
                          wxSize(320, -1)));
    Finish(dlg, grid);
    if (RunDialog(dlg) != wxID_OK) return 0;
    const std::wstring text = GetDlgItemText(&dlg, STROVID_IDC_ADDRESS).Strip(wxString::both).ToStdWstring();
    if (text.empty() || text == L"http://" || static_cast<int>(text.size()) >= capacity) return 0;
    std::wcsncpy(address, text.c_str(), static_cast<std::size_t>(capacity));
    address[capacity - 1] = 0;
    // Offered as the starting text next time. Only an accepted address gets this far.
    WriteSettingText(L"LastBroadcast", text);
    return 1;
}

// ---- device dialogs (kind 3) -------------------------------------------------------------------------------

int strovid_fdialog(HSTROVID h)
{
    // The order of the tests matters: Kind is asked only of a handle that is found among the open
    // sessions, and the lock keeps that set steady meanwhile.
    std::lock_guard<std::mutex> lock(G().lock);
    return h && G().sessions.count(S(h)) && S(h)->Kind() == STROVID_KIND_DEVICE ? 1 : 0;
}

// Page 1 offers the source's formats, and any other page its picture controls. Returns 1 when the
// user's choice was taken, and 0 on Cancel, for a session that is not a device, without a source
// or when the size is refused.
int strovid_dialog(HSTROVID h, int page)
{
    if (!strovid_fdialog(h)) return 0;
    Session* s = S(h);
    Source* src = s->GetSource();
    if (!src) return 0;
    wxWindow* parent = Parent(s->View());
    if (page == 1) {
        wxDialog dlg(parent, wxID_ANY, Text("ids_strovid_formats"));
        auto* list = new wxChoice(&dlg, STROVID_IDC_FORMATS);
        const auto caps = src->Capabilities(false);
        int w = 0, hh = 0;
        src->VideoSize(w, hh);
        for (const auto& c : caps) {
            // A fourcc holds its first character in the lowest byte, so the bytes are taken from
            // the bottom up. The fifth element ends the string.
            const char f[5] = {static_cast<char>(c.fourcc & 0xFF), static_cast<char>((c.fourcc >> 8) & 0xFF),
                               static_cast<char>((c.fourcc >> 16) & 0xFF), static_cast<char>(c.fourcc >> 24), 0};
            list->Append(wxString::Format("%s %d x %d", f, c.width, c.height));
            // Preselects the first entry with the current picture size. The entry just appended is
            // the last one, hence the count less one, and later entries of the same size do not
            // move the selection.
            if (c.width == w && c.height == hh && list->GetSelection() < 0) list->SetSelection(list->GetCount() - 1);
        }
        auto* grid = new wxFlexGridSizer(2);
        AddRow(dlg, grid, "ids_strovid_format", list);
        Finish(dlg, grid);
        if (RunDialog(dlg) != wxID_OK) return 0;
        const int sel = list->GetSelection();
        // No selection is possible when no entry had the current size and the user picked none.
        // The list and caps share their order, so the position serves for both.
        if (sel < 0 || sel >= static_cast<int>(caps.size())) return 0;
        const auto& c = caps[static_cast<std::size_t>(sel)];
        // Width goes in the low 16 bits and height in the high 16: 640 x 480 is passed as
        // 0x01E00280.
        return src->SetSize(static_cast<unsigned>(c.width) | static_cast<unsigned>(c.height) << 16, false) >= 0 ? 1 : 0;
    }
    // Controls: one slider per control the device offers; changes apply at once.
    struct Row {
        std::uint32_t id;
        const char* key;
    };
    // The place in this table is also the slider's offset from STROVID_IDC_CONTROL0, and Cancel
    // uses it to get from a slider back to its control.
    static const Row rows[] = {
        {V4L2_CID_BRIGHTNESS, "ids_strovid_brightness"}, {V4L2_CID_CONTRAST, "ids_strovid_contrast"},
        {V4L2_CID_SATURATION, "ids_strovid_saturation"}, {V4L2_CID_HUE, "ids_strovid_hue"},
        {V4L2_CID_GAMMA, "ids_strovid_gamma"},           {V4L2_CID_GAIN, "ids_strovid_gain"},
        {V4L2_CID_SHARPNESS, "ids_strovid_sharpness"}};
    wxDialog dlg(parent, wxID_ANY, Text("ids_strovid_controls"));
    auto* grid = new wxFlexGridSizer(2);
    grid->AddGrowableCol(1);
    // The values as they were when the dialog opened, one for each slider shown.
    std::vector<std::pair<wxSlider*, long>> old;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        long mn, mx, st, df, v;
        // A control that the device lacks, or whose value cannot be read, gets no slider, so the
        // rows shown can be fewer than the table.
        if (src->QueryControl(rows[i].id, &mn, &mx, &st, &df) < 0 || src->GetControl(rows[i].id, &v) < 0) continue;
        auto* slider = new wxSlider(&dlg, STROVID_IDC_CONTROL0 + static_cast<int>(i), static_cast<int>(v),
                                    static_cast<int>(mn), static_cast<int>(mx), wxDefaultPosition, wxSize(220, -1));
        const std::uint32_t id = rows[i].id;
        // Writes to the device on each movement, so the picture follows the slider. The source is
        // held by plain pointer and must live as long as the dialog.
        slider->Bind(wxEVT_SLIDER, [src, id, slider](wxCommandEvent&) { src->SetControl(id, slider->GetValue()); });
        old.emplace_back(slider, v);
        AddRow(dlg, grid, rows[i].key, slider);
    }
    Finish(dlg, grid);
    // OK has nothing left to apply, since the sliders have already set their values.
    if (RunDialog(dlg) == wxID_OK) return 1;
    // Cancel puts back what the dialog found.
    for (auto& [slider, v] : old) src->SetControl(rows[slider->GetId() - STROVID_IDC_CONTROL0].id, v);
    return 0;
}

// ---- diagnose ----------------------------------------------------------------------------------------------

void strovid_diagnose(HSTROVID h, HWND parent)
{
    // Stays null for a null or unknown handle. The report then holds only the versions and leaves
    // out the session's lines.
    Session* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(G().lock);
        if (h && G().sessions.count(S(h))) s = S(h);
    }
    wxString report;
    report << Text("ids_strovid_version") << " " << wxString(G().version) << "\n";
    // Empty when the library gives no version, which the report shows as a dash.
    const std::string lib = CameraLibrary::Instance().Version();
    report << Text("ids_strovid_cameralibrary") << " " << (lib.empty() ? wxString("-") : wxString(lib)) << "\n";
    report << "OpenCV " << CV_VERSION << "\n";
    if (s) {
        int w = 0, hh = 0;
        strovid_video_size(h, &w, &hh);
        report << Text("ids_strovid_source") << " " << (s->GetSource() ? wxString(s->GetSource()->Describe()) : "-")
               << "\n";
        report << Text("ids_strovid_size") << " " << w << " x " << hh << "\n";
        report << Text("ids_strovid_rate") << " "
               << wxString::Format("%.2f", s->GetSource() ? s->GetSource()->Fps() : 0.0) << "\n";
        report << Text("ids_strovid_delivered") << " " << static_cast<unsigned long long>(s->Delivered()) << "\n";
        report << Text("ids_strovid_dropped") << " " << static_cast<unsigned long long>(s->Dropped()) << "\n";
        report << Text("ids_strovid_recording") << " "
               << (strovid_fcapturing(h) ? wxString(strovid_filepath(h)) : wxString("-")) << "\n";
        if (s->broadcaster) report << Text("ids_strovid_broadcast") << " " << s->broadcaster->Url() << "\n";
    }
    wxDialog dlg(Parent(parent), wxID_ANY, Text("ids_strovid_diagnose"));
    auto* body = new wxBoxSizer(wxVERTICAL);
    // Read-only but still a text control, so the report can be selected and copied.
    body->Add(new wxTextCtrl(&dlg, STROVID_IDC_REPORT, report, wxDefaultPosition, wxSize(420, 220),
                             wxTE_MULTILINE | wxTE_READONLY),
              1, wxEXPAND);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(body, 1, wxEXPAND | wxALL, 6);
    // Laid out by hand because Finish would add a Cancel button. There is nothing to confirm, so
    // the result of RunDialog is ignored.
    top->Add(dlg.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 6);
    dlg.SetSizerAndFit(top);
    RunDialog(dlg);
}
