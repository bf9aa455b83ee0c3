/*
 * Tests for and runs the two analysis commands of a view, the profile on the view itself and the
 * surface plot modally on a duplicate of its image.
 */
#include "shell/AnalysisWindows.h"

#include <wx/app.h>

#include <cstdlib>
#include <utility>

#include "analysis/ProfileDlg.h"
#include "analysis/SurfacePlot.h"
#include "app/AppGlobals.h"
#include "res/CommandIds.h"
#include "shell/AppStartup.h"
#include "view/ScopeView.h"
#include "view/ViewCommands.h"
#include "view/ViewInteraction.h"

bool AnalysisWindowKnown(int command) { return command == cmd::Profile || command == cmd::SurfacePlot; }

// Each path returns false, also after a window was shown, so the result is no sign of success.
// Without a view or an image nothing opens.
bool RunAnalysisWindow(CScopeView* view, int command)
{
    if (!view || !view->Document().Image()) return false;
    if (command == cmd::Profile) {
        CProfileDlg::ShowFor(view);
        return false;
    }
    // The plot gets its own copy, which it frees once the relief is built.
    PackedDib copy = DibDuplicate(view->Document().Image());
    if (!copy) return false;
    CSurfaceDlg dialog(view, copy);
    dialog.ShowModal();
    return false;
}
