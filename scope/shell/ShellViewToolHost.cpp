// The calibration, grid divide and grid name dialogs behind the views' tools.
#include "shell/ShellViewHosts.h"

#include "analysis/DivideDlg.h"
#include "dialogs/CalibrationDlgs.h"
#include "ui/NameDlg.h"
#include "view/ScopeView.h"

// The name is written only after the dialog was accepted, so a cancel leaves the caller's string
// as it was.
bool ShellViewToolHost::GridNameDialog(CScopeView* view, std::wstring& name)
{
    wxString text;
    if (!RunNameDialog(view, text)) return false;
    name = text.ToStdWstring();
    return true;
}

// The dialog is made on the heap and outlives this call; the caller holds just its handle, and
// gets null when there is no view.
CalibrationWindow* ShellViewToolHost::CreateCalibrationDialog(CScopeView* view)
{
    return view ? (new CCalibrateDlg(view))->ViewHandle() : nullptr;
}

void ShellViewToolHost::SetCalibrationLine(CalibrationWindow* handle, const double line[4])
{
    // A handle that yields no dialog is ignored.
    if (CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(handle)) dialog->SetLine(line);
}

std::wstring ShellViewToolHost::CalibrationLineLabel(CalibrationWindow* handle)
{
    CCalibrateDlg* dialog = CCalibrateDlg::FromHandle(handle);
    return dialog ? dialog->FormatLineLabel() : std::wstring();
}

// On any result but OK the three outputs keep their old values. On OK both pixels and metres are
// copied, whatever byPixels says.
bool ShellViewToolHost::GridDivideDialog(CScopeView* view, bool uncalibrated, bool& byPixels, int& pixels,
                                         double& metres)
{
    CDivideDlg dialog(view, uncalibrated);
    if (dialog.ShowModal() != wxID_OK) return false;
    byPixels = dialog.m_bCount;
    pixels = dialog.m_nCount;
    metres = dialog.m_dSpacing;
    return true;
}
