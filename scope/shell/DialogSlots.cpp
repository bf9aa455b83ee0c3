// The small dialogs and the ST4 window of the dialogs module behind the views and the
// application commands, and the Open URL command.
#include "shell/DialogSlots.h"

#include <wx/menu.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "app/AppGlobals.h"
#include "app/AppMessages.h"
#include "dialogs/CalibrationDlgs.h"
#include "dialogs/OpenDlg.h"
#include "dialogs/SmallDlgs.h"
#include "dialogs/St4Dlg.h"
#include "measure/Units.h"
#include "shell/AppCommands.h"
#include "shell/DialogHosts.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/ShellViewHosts.h"
#include "ui/Messages.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/ViewInteraction.h"

void RunOpenUrl(CMainFrame* frame)
{
    COpenurlDlg dialog(frame);
    if (dialog.ShowModal() != wxID_OK || dialog.Address().empty()) return;
    // The message carries a bare pointer, so the address is copied to the heap to outlive the
    // dialog. After a successful post the copy is left to the receiver; after a failed one nobody
    // will get it, so it is freed here, with free because wcsdup allocates with malloc.
    wchar_t* copy = wcsdup(dialog.Address().c_str());
    if (copy && !::PostMessage(frame, WMU_OPEN_VIDEO, reinterpret_cast<WPARAM>(copy), 1)) std::free(copy);
}

void AppendDialogCommandMenus(wxMenuBar* bar)
{
    wxMenu* file = bar->GetMenu(0);
    std::size_t position = 0;
    // The index found here is that of the item to follow: an item at 2 puts Open URL at 3.
    if (file && file->FindChildItem(ShellCommandId(57601), &position))
        file->Insert(position + 1, OpenUrlCommand, "Open &URL...");
}

void InstallDialogCommands(CMainFrame* frame)
{
    frame->Bind(
        wxEVT_MENU, [frame](wxCommandEvent&) { RunOpenUrl(frame); }, OpenUrlCommand);
    frame->Bind(
        wxEVT_UPDATE_UI, [frame](wxUpdateUIEvent& e) { e.Enable(!frame->ActiveCameraFrame()); }, OpenUrlCommand);
}

int ShellViewDialogHost::PromptSaveDialog(wxWindow* parent)
{
    // The answer comes through the global ProcessSaveAnswer, not through ShowModal's result. It is
    // zeroed before the dialog so that an earlier answer cannot be taken for this one, and again
    // after reading; a dialog that sets nothing therefore yields 0.
    ProcessSaveAnswer = 0;
    CPromptSaveDlg dialog(parent);
    dialog.ShowModal();
    const int answer = ProcessSaveAnswer;
    ProcessSaveAnswer = 0;
    return answer;
}

bool ShellViewDialogHost::ResolutionDialog(wxWindow* parent, double& resolution)
{
    if (!TheScopeApp) return false;
    CResDlg dialog(parent, TheScopeApp->Profile(), resolution, &AppMagnification());
    // A change smaller than MeasureEpsilon counts as no change: the caller gets false, as after a
    // cancel, and its resolution stays untouched.
    if (dialog.ShowModal() != wxID_OK || std::fabs(dialog.Resolution() - resolution) < MeasureEpsilon) return false;
    resolution = dialog.Resolution();
    return true;
}

bool ShellViewDialogHost::DpiDialog(wxWindow* parent, int& dpi)
{
    CDpiDlg dialog(parent, dpi);
    // Unlike the resolution dialog, OK returns true here even when the value is the same as
    // before.
    if (dialog.ShowModal() != wxID_OK) return false;
    dpi = dialog.Dpi();
    return true;
}

void ShellViewCameraHost::WatermarkDialog(wxWindow* parent, StrovidSession* session, int transparency)
{
    if (!TheScopeApp) return;
    CWatermarkDlg dialog(parent, TheScopeApp->Profile(), session, transparency);
    dialog.ShowModal();
}

ViewOwnedDialog* ShellViewCameraHost::St4Dialog(StrovidSession* session, CScopeView* view, int durationMs)
{
    if (!view || !TheScopeApp) return nullptr;
    // Only the camera library's cameras have the guide port.
    CScopeFrame* frame = view->Frame();
    // For other kinds of session the window still opens, but with a null camera.
    StrovidSession* camera = frame && frame->SessionKind() == SessionKindCamera ? session : nullptr;
    // The window must outlive this call, so it is made on the heap and the caller gets only its
    // view handle.
    return (new CSt4Dlg(view, TheScopeApp->Profile(), camera, durationMs))->ViewHandle();
}

bool ShellViewDialogHost::OpenDialog(wxWindow* parent, const std::wstring& filter, int initialFilter,
                                     std::vector<std::wstring>& out)
{
    if (!TheScopeApp) return false;
    // The filter list ends with a separator that the file dialog would read as one more
    // (empty) entry.
    std::wstring patterns = filter;
    // Just one separator is removed: "PNG|*.png|" becomes "PNG|*.png".
    if (!patterns.empty() && patterns.back() == L'|') patterns.pop_back();
    COpenDlg dialog(parent, TheScopeApp->Profile(), patterns, AstronomyMode);
    dialog.SetFilterIndex(initialFilter);
    if (dialog.ShowModal() != wxID_OK) return false;
    wxArrayString paths;
    dialog.GetPaths(paths);
    // The caller's list is cleared only once the user has confirmed, so a cancel leaves it as it
    // was.
    out.clear();
    for (const wxString& p : paths) out.push_back(p.ToStdWstring());
    return !out.empty();
}

ViewOwnedDialog* ShellViewToolHost::CreateCalibrationDialog(CScopeView* view)
{
    return view ? (new CCalibrateDlg(view))->ViewHandle() : nullptr;
}

void ShellViewToolHost::SetCalibrationLine(ViewOwnedDialog* handle, const double line[4])
{
    // A handle that yields no dialog is ignored here and gives an empty label in
    // CalibrationLineLabel.
    if (CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(handle)) dialog->SetLine(line);
}

std::wstring ShellViewToolHost::CalibrationLineLabel(ViewOwnedDialog* handle)
{
    CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(handle);
    return dialog ? dialog->FormatLineLabel() : std::wstring();
}
