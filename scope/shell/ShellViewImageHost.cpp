// The views' image dialogs by command, the analysis windows and thumbnails they refresh, the
// browser and the Word report.
#include "shell/ShellViewHosts.h"

#include <cstdlib>
#include <utility>

#include "analysis/AdjustDlgs.h"
#include "analysis/DialogColorComposite.h"
#include "analysis/DyeListDlg.h"
#include "analysis/FilterDialogs.h"
#include "analysis/PdCommands.h"
#include "analysis/ProfileDlg.h"
#include "dialogs/WordReport.h"
#include "shell/AnalysisWindows.h"
#include "shell/BrowseView.h"
#include "shell/FoldersPane.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "shell/StartupHosts.h"
#include "shell/ThumbnailView.h"

void ShellViewImageHost::RefreshProfileForView(CScopeView* view) { CProfileDlg::RefreshIfShowing(view); }

bool ShellViewImageHost::ProfileWindowShown()
{
    const CProfileDlg* profile = CProfileDlg::Instance();
    return profile && profile->IsShown();
}

bool ShellViewImageHost::ColorCompositeOpen() { return CDialogColorComposite::Instance() != nullptr; }

void ShellViewImageHost::DyeListDialog(wxWindow* parent) { RunDyeListDialog(parent); }

void ShellViewImageHost::ShowBrowseFrame(const std::wstring& folder)
{
    CMainFrame* main = TheScopeApp->MainFrame();
    if (auto* pane = main ? dynamic_cast<CFoldersPane*>(main->FindPane(22)) : nullptr)
        if (!folder.empty()) pane->SelectFolder(folder);
    ::ShowBrowseFrame();
}

void ShellViewImageHost::OpenFolder(const std::wstring& folder) { TheOpeningHost->OpenFolder(folder); }

void ShellViewImageHost::WordReport(std::vector<PackedDib> pictures, const std::vector<MeasureRowTable>& tables)
{
    GenerateWordReport(std::move(pictures), tables, TheScopeApp->Profile(), TheScopeApp->MainFrame());
}

// The image dialogs of three modules answer by command: the analysis windows (profile, 3-D
// plot), the adjustment dialogs and routines, then the filter dialogs and the filter sheet.
bool ShellViewImageHost::ImageDialogKnows(int command)
{
    return AnalysisWindowKnown(command) || ImageDialogKnown(command) || FilterDialogKnows(command);
}

bool ShellViewImageHost::ImageDialog(CScopeView* view, int command)
{
    if (AnalysisWindowKnown(command)) return RunAnalysisWindow(view, command);
    if (ImageDialogKnown(command)) return RunImageDialog(view, command);
    if (FilterDialogKnows(command)) return RunFilterDialog(view, command);
    return false;
}

void ShellViewImageHost::AutoClippingDialog(wxWindow* parent)
{
    CAutoClippingDlg dialog(parent);
    dialog.ShowModal();
}

void ShellViewImageHost::RefreshThumbnail(CScopeView* view)
{
    if (TheThumbnailView) TheThumbnailView->RefreshViewItem(view);
}
