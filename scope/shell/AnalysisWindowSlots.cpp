/*
 * Connects view commands and host interfaces to the analysis windows. The two view commands are
 * tested by one function and run by another, while the host methods each wrap one dialog or one
 * query. The dialog methods that return values write them to the caller's variables only after OK,
 * so a cancelled dialog leaves those variables as they were.
 */
#include "shell/AnalysisWindowSlots.h"

#include <wx/app.h>

#include <cstdlib>
#include <utility>

#include "analysis/DialogColorComposite.h"
#include "analysis/DivideDlg.h"
#include "analysis/DyeListDlg.h"
#include "analysis/ExportOptionsDlg.h"
#include "analysis/ProfileDlg.h"
#include "analysis/SurfacePlot.h"
#include "app/AppGlobals.h"
#include "shell/AppStartup.h"
#include "shell/ShellViewHosts.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewInteraction.h"

bool AnalysisWindowKnown(int command) { return command == viewcmd::Profile || command == viewcmd::SurfacePlot; }

// Each path returns false, so the result does not tell whether a window was opened. A missing
// view, a view without an image and a failed copy end quietly.
bool RunAnalysisWindow(CScopeView* view, int command)
{
    if (!view || !view->Image()) return false;
    if (command == viewcmd::Profile) {
        CProfileDlg::ShowFor(view);
        return false;
    }
    // The plot gets its own copy, which it frees once the relief is built.
    PackedDib copy = DibDuplicate(view->Image());
    if (!copy) return false;
    CSurfaceDlg dialog(view, copy);
    dialog.ShowModal();
    return false;
}

namespace {
// The image height the export's label default grows with: the view asking, else the
// active image window's.
int ExportImageHeight(wxWindow* parent)
{
    // The search starts at the parent itself and climbs, so a dialog opened from inside a view
    // finds that view. If no ancestor has an image, the first open still view with one decides, in
    // list order; 0 means there is none.
    for (wxWindow* w = parent; w; w = w->GetParent())
        if (auto* view = dynamic_cast<CScopeView*>(w); view && view->Image()) return view->Image()->biHeight;
    for (CScopeView* view : CScopeView::OpenStillViews())
        if (view->Image()) return view->Image()->biHeight;
    return 0;
}
} // namespace

void ShellViewImageHost::RefreshProfileForView(CScopeView* view) { CProfileDlg::RefreshIfShowing(view); }

bool ShellViewDialogHost::ExportOptionsDialog(wxWindow* parent, int& fontPoints, int& weight)
{
    CExportOptionsDlg dialog(ExportImageHeight(parent), parent);
    if (dialog.ShowModal() != wxID_OK) return false;
    fontPoints = dialog.m_nFontSize;
    weight = dialog.m_nWeight;
    return true;
}

bool ShellViewImageHost::ColorCompositeOpen() { return CDialogColorComposite::Instance() != nullptr; }

void ShellViewImageHost::DyeListDialog(wxWindow* parent) { RunDyeListDialog(parent); }

// Both the pixel count and the spacing are handed back whichever was chosen; byPixels tells the
// caller which one counts.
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
