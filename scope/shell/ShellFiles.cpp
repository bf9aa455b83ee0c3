/*
 * Passes lists of files to and from other programs, and copies, moves or links them in folders.
 * Clipboard and drag share MakeFileDataObject for what goes out; what comes in is filtered by
 * ExistingLocalFiles before use. TransferFiles works through its list in order and asks through
 * TheReplaceQuestion, so the dialog can be swapped without touching the loop. The file operations
 * take a std::error_code rather than throw, and the transfer and link functions show a failure to
 * the user before returning.
 */
#include "shell/ShellFiles.h"

#include <glib.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>

#include <filesystem>
#include <system_error>

#include "lingrel/Lingrel.h"
#include "ui/MessageBox.h"

namespace fs = std::filesystem;

namespace shellfiles {

namespace {

// The marker desktop file managers put beside the URI list: "copy" or "cut", then the URIs.
const wxDataFormat& CopiedFilesFormat()
{
    // Built on first use and then shared, so writing and reading the marker name the same format.
    static const wxDataFormat format("x-special/gnome-copied-files");
    return format;
}

std::string FileUri(const std::wstring& path)
{
    // GLib needs an absolute path in the native narrow form. For a path it cannot convert it
    // returns null, which becomes an empty string here; g_free accepts null.
    const std::string native = fs::path(path).native();
    gchar* uri = g_filename_to_uri(native.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

wxString NameOf(const fs::path& path) { return wxString(path.filename().native()); }

// Work above these sizes shows a progress dialog.
constexpr std::size_t kProgressFiles = 8;
// 32 MiB, that is 33,554,432 bytes. Both limits are compared with ">", so eight small files show
// no dialog and nine do.
constexpr std::uintmax_t kProgressBytes = 32u << 20;

int RealAskReplace(wxWindow* owner, const wxString& name)
{
    wxDialog dialog(owner, wxID_ANY, wxTheApp ? wxTheApp->GetAppDisplayName() : wxString());
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(
        new wxStaticText(&dialog, wxID_ANY, wxString::Format(wxString(lingrel_string("ids_browsereplace")), name)), 0,
        wxALL, 12);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Each button's id is also the dialog's result, so Ask can hand it straight back. Yes to all
    // takes its label from the program's own texts, the other three from the toolkit.
    for (const int id : {wxID_YES, wxID_YESTOALL, wxID_NO, wxID_CANCEL}) {
        const wxString label =
            id == wxID_YESTOALL ? wxString(lingrel_string("ids_yestoall")) : wxGetStockLabel(id, wxSTOCK_WITH_MNEMONIC);
        auto* button = new wxButton(&dialog, id, label);
        // The id is captured by value because the loop variable is gone by the time the button is
        // pressed; the dialog outlives its modal loop.
        button->Bind(wxEVT_BUTTON, [&dialog, id](wxCommandEvent&) { dialog.EndModal(id); });
        buttons->Add(button, 0, wxALL, 4);
    }
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    dialog.SetSizerAndFit(column);
    // Escape counts as Cancel, which stops the whole transfer and not just this file.
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();
    return dialog.ShowModal();
}

class UserReplaceQuestion final : public ReplaceQuestion {
public:
    int Ask(wxWindow* owner, const wxString& name) override { return RealAskReplace(owner, name); }
};
UserReplaceQuestion UserQuestion;

} // namespace

// The module's own implementation, in place before any constructor runs; tests replace it
// with HostRef::Scoped.
constinit win::HostRef<ReplaceQuestion> TheReplaceQuestion("ReplaceQuestion", &UserQuestion);

wxDataObject* MakeFileDataObject(const std::vector<std::wstring>& paths, std::uint32_t effect)
{
    // The composite owns the objects added to it, and the caller owns the composite: DragFiles
    // deletes it itself, while the clipboard takes it over.
    auto* all = new wxDataObjectComposite;
    auto* files = new wxFileDataObject;
    // Only the move bit decides. Cut (2) has it and gives "cut"; Copy (5 = 1 + 4) does not and
    // gives "copy". Each URI then follows on its own line, with no newline after the last.
    std::string marker = (effect & EffectMove) ? "cut" : "copy";
    for (const std::wstring& path : paths) {
        files->AddFile(wxString(path));
        marker += "\n" + FileUri(path);
    }
    all->Add(files, true);
    // Drags pass 0 and so carry the plain file list without a marker.
    if (effect) {
        auto* copied = new wxCustomDataObject(CopiedFilesFormat());
        copied->SetData(marker.size(), marker.data());
        all->Add(copied);
    }
    return all;
}

void DragFiles(wxWindow* source, const std::vector<std::wstring>& paths, bool& fromHere)
{
    if (paths.empty()) return;
    // The drop source only refers to the data, so it is held here until the drag is over.
    std::unique_ptr<wxDataObject> data(MakeFileDataObject(paths, 0));
    wxDropSource drag(*data, source);
    // DoDragDrop returns only when the drag has ended, so the flag is true for exactly that time
    // and a drop target in this program can recognise its own files.
    fromHere = true;
    drag.DoDragDrop(wxDrag_AllowMove);
    fromHere = false;
}

bool PutFilesOnClipboard(const std::vector<std::wstring>& paths, std::uint32_t effect)
{
    if (paths.empty() || !wxTheClipboard->Open()) return false;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    const bool ok = wxTheClipboard->SetData(MakeFileDataObject(paths, effect));
    wxTheClipboard->Close();
    return ok;
}

std::vector<std::wstring> ExistingLocalFiles(const wxArrayString& names)
{
    std::vector<std::wstring> files;
    for (const wxString& name : names) {
        const fs::path path(name.ToStdWstring());
        // Asks about the entry itself and does not follow links, so a symbolic link whose target
        // is gone is still kept.
        std::error_code error;
        // A URI of another scheme arrives as no absolute path, or as one that is not there.
        if (path.is_absolute() && fs::exists(fs::symlink_status(path, error)) && !error)
            files.push_back(path.wstring());
    }
    return files;
}

bool ReadClipboardFiles(std::vector<std::wstring>& paths, std::uint32_t& effect)
{
    // Both results are reset first, so a clipboard that cannot be opened leaves an empty list and
    // effect 0.
    paths.clear();
    effect = 0;
    if (!wxTheClipboard->Open()) return false;
    bool listed = false;
    if (wxTheClipboard->IsSupported(wxDF_FILENAME)) {
        wxFileDataObject files;
        if (wxTheClipboard->GetData(files)) {
            paths = ExistingLocalFiles(files.GetFilenames());
            // Set once the list has been read, even if no name survived the filter: the result can
            // be true with empty paths.
            listed = true;
        }
    }
    if (listed && wxTheClipboard->IsSupported(CopiedFilesFormat())) {
        wxCustomDataObject copied(CopiedFilesFormat());
        if (wxTheClipboard->GetData(copied)) {
            const std::string text(static_cast<const char*>(copied.GetData()), copied.GetSize());
            const std::string first = text.substr(0, text.find('\n'));
            effect = first == "cut" ? ClipboardCut : first == "copy" ? ClipboardCopy : 0;
        }
    }
    wxTheClipboard->Close();
    return listed;
}

bool ClipboardHasFiles()
{
    if (!wxTheClipboard->Open()) return false;
    const bool has = wxTheClipboard->IsSupported(wxDF_FILENAME);
    wxTheClipboard->Close();
    return has;
}

void EmptyClipboard()
{
    if (!wxTheClipboard->Open()) return;
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
}

bool TransferFiles(wxWindow* owner, const std::vector<std::wstring>& files, const std::wstring& folder, bool move)
{
    // The sizes serve only to decide on the progress dialog; a file whose size cannot be read adds
    // nothing and is reported, if at all, by the transfer itself.
    std::uintmax_t bytes = 0;
    for (const std::wstring& file : files) {
        std::error_code error;
        const auto size = fs::file_size(fs::path(file), error);
        if (!error) bytes += size;
    }
    std::unique_ptr<wxProgressDialog> progress;
    if (files.size() > kProgressFiles || bytes > kProgressBytes)
        progress = std::make_unique<wxProgressDialog>(wxString(), wxString(), static_cast<int>(files.size()), owner,
                                                      wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
    bool replaceAll = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path source(files[i]);
        const fs::path target = fs::path(folder) / source.filename();
        // Update returns false once the user has pressed Cancel. Files already transferred stay
        // where they are, here and at the other early returns.
        if (progress && !progress->Update(static_cast<int>(i), NameOf(source))) return false;
        std::error_code error;
        // Does not follow links, so a dangling link under the target name also counts as existing
        // and is asked about.
        const bool exists = fs::exists(fs::symlink_status(target, error));
        if (exists) {
            if (fs::equivalent(source, target, error)) continue; // never onto itself
            if (!replaceAll) {
                const int answer = TheReplaceQuestion->Ask(owner, NameOf(target));
                if (answer == wxID_CANCEL) return false;
                if (answer == wxID_NO) continue;
                // Yes to all holds for the rest of this call only; a plain Yes leaves the question
                // on for the next file.
                replaceAll = answer == wxID_YESTOALL;
            }
        }
        // The checks above may have left an error behind that has nothing to do with the transfer.
        error.clear();
        if (move) {
            // Within one file system this replaces an existing target in a single step.
            fs::rename(source, target, error);
            if (error == std::errc::cross_device_link) {
                error.clear();
                // The source is removed only after the copy has succeeded, so a failed copy never
                // costs the original.
                if (fs::copy_file(source, target, fs::copy_options::overwrite_existing, error))
                    fs::remove(source, error);
            }
        } else {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        }
        if (error) {
            ShowLastErrorMessage(error.value(), owner);
            return false;
        }
    }
    return true;
}

int CreateShortcutInFolder(wxWindow* owner, const std::wstring& source, const std::wstring& folder)
{
    const fs::path from(source);
    // A symbolic link with a relative target would be resolved from the link's own folder, so only
    // absolute paths are taken. A path without a last name, such as "/", gives nothing to name the
    // link after.
    if (!from.is_absolute() || !from.has_filename()) return -1;
    fs::path name = from.filename();
    std::wstring text = name.wstring();
    // Case is ignored: "photo.tif" becomes "photo.tif.lnk", while "photo.LNK" stays as it is. The
    // length test keeps the subtraction from wrapping on short names.
    const bool endsLnk = text.size() >= 4 && wxString(text.substr(text.size() - 4)).Lower() == ".lnk";
    if (!endsLnk) text += L".lnk";
    const fs::path link = fs::path(folder) / fs::path(text);
    std::error_code error;
    if (fs::exists(fs::symlink_status(link, error))) {
        const wxString question = wxString::Format(wxString(lingrel_string("ids_browseshutcut")), wxString(text));
        const int answer = ui::MessageBox(owner, question, wxString(), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return 0;
        if (answer != IDYES) return -1;
    }
    // Made beside it under a passing name and renamed over it, so the old link stays until
    // the new one is there.
    const fs::path passing = link.parent_path() / fs::path("." + link.filename().native() + ".new");
    // Clears a leftover of the same passing name, which would make create_symlink fail; having
    // none is no error, so the result is dropped.
    fs::remove(passing, error);
    error.clear();
    fs::create_symlink(from, passing, error);
    if (!error) fs::rename(passing, link, error);
    if (error) {
        // Kept before the cleanup, which overwrites the error with its own result.
        const int code = error.value();
        fs::remove(passing, error);
        ShowLastErrorMessage(code, owner);
        return -1;
    }
    return 1;
}

std::uint32_t BrowseDropEffect(bool folderShown, bool hasFiles, bool fromHere, bool ctrl, bool shift, bool alt)
{
    if (!folderShown || !hasFiles) return 0;
    // Files dragged from this browser can only be linked; without Alt or Ctrl+Shift the drop is
    // refused.
    if (fromHere) return alt || (ctrl && shift) ? EffectLink : 0;
    // Must come before the test for Ctrl alone, or Ctrl+Shift would copy. Shift alone falls
    // through to a move, as does no key.
    if (ctrl && shift) return EffectLink;
    if (ctrl) return EffectCopy;
    if (alt) return EffectLink;
    return EffectMove;
}

} // namespace shellfiles
