// The views' open, save and option dialogs, run over the application's profile.
#include "shell/ShellViewHosts.h"

#include <wx/filefn.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/ExportOptionsDlg.h"
#include "app/AppGlobals.h"
#include "dialogs/NamingDlgs.h"
#include "dialogs/OpenDlg.h"
#include "dialogs/RenameDlg.h"
#include "dialogs/SaveDlg.h"
#include "dialogs/SaveDlgRules.h"
#include "dialogs/SmallDlgs.h"
#include "graviel/Graviel.h"
#include "measure/Units.h"
#include "shell/AppCommands.h"
#include "shell/NamingRules.h"
#include "shell/ScopeApp.h"
#include "view/ScopeView.h"

namespace {
// The save dialog of still images and captured frames, shown; false on Cancel.
bool RunSaveDlg(wxWindow* parent, const SaveDialogRequest& request, std::unique_ptr<CSaveDlg>& dialog)
{
    // The dialog is handed out through the pointer because the callers read the path and options
    // from it after it has closed. The pointer is set on Cancel too, so the return value must be
    // tested before reading.
    dialog = std::make_unique<CSaveDlg>(parent, TheScopeApp->Profile(), request.bitsPerChannel, request.proposedName,
                                        request.filter, wxGetCwd().ToStdWstring());
    // The filter is chosen before the dialog is shown, since ShowModal returns only when the user
    // has finished.
    dialog->SelectInitialFilter(request.initialExtension);
    return dialog->ShowModal() == wxID_OK;
}
} // namespace

// Cancel leaves both path and meta untouched. After OK, only the format and option fields assigned
// below change; the rest of meta keeps the caller's values.
bool ShellViewDialogHost::SaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                                     ImageInfo& meta)
{
    std::unique_ptr<CSaveDlg> dialog;
    if (!RunSaveDlg(parent, request, dialog)) return false;
    // The path has to be stored first, because the format below may be worked out from its
    // extension.
    path = dialog->Path();
    // The view keeps the image-file layer's format; LYR and FITS are told by the extension.
    const int code = dialog->FormatCode();
    meta.format = code == savedlg::FormatLyr || code == savedlg::FormatFits ? Graviel_GetExtFmt(path.c_str()) : code;
    meta.options = dialog->Options();
    meta.lyrKind = dialog->LyrCompress();
    meta.lyrJpegQuality = dialog->LyrRatio();
    // These two slots carry the FITS choices to the file code: ShellViewFileHost takes the
    // compression from slot 1 when it writes, and the stretch from slot 2 for raw frames.
    meta.optionInts[1] = dialog->FitsCompress();
    meta.optionInts[2] = dialog->FitsStretch();
    return true;
}

// Shows the same dialog as SaveDialog but returns only the path and the two FITS choices,
// compression at index 0 and stretch at index 1. The chosen format code is not reported.
bool ShellViewDialogHost::FitsSaveDialog(wxWindow* parent, const SaveDialogRequest& request, std::wstring& path,
                                         int options[2])
{
    std::unique_ptr<CSaveDlg> dialog;
    if (!RunSaveDlg(parent, request, dialog)) return false;
    path = dialog->Path();
    options[0] = dialog->FitsCompress();
    options[1] = dialog->FitsStretch();
    return true;
}

bool ShellViewDialogHost::QuicksaveRenameDialog(wxWindow* parent, std::wstring& title, const std::wstring& extension)
{
    CQuicksaveRenameDlg dialog(parent, title, extension);
    if (dialog.ShowModal() != wxID_OK) return false;
    title = dialog.Name();
    // Looked at only after OK, so ticking the box and then cancelling changes nothing. The setting
    // is switched off in memory for this run and written to the profile as well.
    if (dialog.DontShowAgain()) {
        TheScopeApp->Settings().QuickSaveShowRenameDlg = false;
        TheScopeApp->Profile().WriteProfileInt(L"QuickSave", L"ShowRenameDlg", 0);
    }
    return true;
}

int ShellViewDialogHost::SftDialog(wxWindow* parent, int blockSize)
{
    // A negative size is raised to 0 before the cast; otherwise -1 would become 4294967295 as a
    // 32-bit unsigned number.
    CSftDlg dialog(parent, TheScopeApp->Profile(), static_cast<unsigned>(std::max(blockSize, 0)));
    // The return value of ShowModal is not used: the choice is read from Result(), and anything
    // other than Reselect or Continue counts as Cancel.
    dialog.ShowModal();
    // The view counts 0 Continue, 1 Cancel, 2 Reselect.
    return dialog.Result() == CSftDlg::ResultReselect ? 2 : dialog.Result() == CSftDlg::ResultContinue ? 0 : 1;
}

bool ShellViewDialogHost::BatchSaveDialog(wxWindow* parent, std::wstring& folder, bool& numbering, int& start)
{
    CBatchSaveDlg dialog(parent, TheScopeApp->Profile(), AstronomyMode, ModeNamingValues(),
                         TheScopeApp->Settings().Target);
    if (dialog.ShowModal() != wxID_OK) return false;
    const NamingValues& out = dialog.Values();
    // The naming is stored for the current mode as well as returned, so a later dialog that starts
    // from ModeNamingValues sees it.
    ApplyModeNaming(out);
    folder = out.folder;
    numbering = out.counterOn;
    start = static_cast<int>(out.counterStart);
    return true;
}

int ShellViewDialogHost::PromptSaveDialog(wxWindow* parent)
{
    // The answer comes back through a global. Clearing it first means that a dialog closed without
    // setting it returns 0, not an earlier answer.
    ProcessSaveAnswer = 0;
    CPromptSaveDlg dialog(parent);
    dialog.ShowModal();
    const int answer = ProcessSaveAnswer;
    // Cleared again so that the answer does not linger for other code that looks at the global.
    ProcessSaveAnswer = 0;
    return answer;
}

bool ShellViewDialogHost::ResolutionDialog(wxWindow* parent, double& resolution)
{
    CResDlg dialog(parent, TheScopeApp->Profile(), resolution, &AppMagnification());
    // OK with a practically unchanged resolution also returns false: going from 2.0 to 2.0 gives a
    // difference of 0, so the caller has nothing to recalculate.
    if (dialog.ShowModal() != wxID_OK || std::fabs(dialog.Resolution() - resolution) < MeasureEpsilon) return false;
    resolution = dialog.Resolution();
    return true;
}

bool ShellViewDialogHost::DpiDialog(wxWindow* parent, int& dpi)
{
    CDpiDlg dialog(parent, dpi);
    if (dialog.ShowModal() != wxID_OK) return false;
    dpi = dialog.Dpi();
    return true;
}

bool ShellViewDialogHost::OpenDialog(wxWindow* parent, const std::wstring& filter, int initialFilter,
                                     std::vector<std::wstring>& out)
{
    // The filter list ends with a separator that the file dialog would read as one more
    // (empty) entry.
    std::wstring patterns = filter;
    if (!patterns.empty() && patterns.back() == L'|') patterns.pop_back();
    COpenDlg dialog(parent, TheScopeApp->Profile(), patterns, AstronomyMode);
    dialog.SetFilterIndex(initialFilter);
    if (dialog.ShowModal() != wxID_OK) return false;
    wxArrayString paths;
    dialog.GetPaths(paths);
    // Earlier contents are dropped only after OK; on Cancel the caller's list survives.
    out.clear();
    for (const wxString& p : paths) out.push_back(p.ToStdWstring());
    return !out.empty();
}

namespace {
// The image height the export's label default grows with: the view asking, else the
// active image window's.
int ExportImageHeight(wxWindow* parent)
{
    // Climbs from the asking window through its parents. A view without an image does not end the
    // search; the climb simply goes on.
    for (wxWindow* w = parent; w; w = w->GetParent())
        if (auto* view = dynamic_cast<CScopeView*>(w); view && view->Document().Image())
            return view->Document().Image()->biHeight;
    // Takes the first view in the list's order that has an image.
    for (CScopeView* view : OpenStillViews())
        if (view->Document().Image()) return view->Document().Image()->biHeight;
    // With no image open anywhere, the dialog is given a height of 0.
    return 0;
}
} // namespace

// The height is found before the dialog is built because its constructor takes it. Both outputs
// keep their values on Cancel.
bool ShellViewDialogHost::ExportOptionsDialog(wxWindow* parent, int& fontPoints, int& weight)
{
    CExportOptionsDlg dialog(ExportImageHeight(parent), parent);
    if (dialog.ShowModal() != wxID_OK) return false;
    fontPoints = dialog.m_nFontSize;
    weight = dialog.m_nWeight;
    return true;
}
