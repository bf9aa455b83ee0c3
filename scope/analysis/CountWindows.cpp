/*
 * Opens the counting windows over a view and runs the counting options modally. The openers of
 * modeless windows return null without a view; otherwise they hand back the tool interface of a
 * dialog that is already shown, not the dialog itself. Both options runners go through
 * RunCountOptionsModal, which watches the dialog by weak reference, since windows can be destroyed
 * before ShowModal returns. A unit change finds the result list again through its tool pointer.
 */
#include "analysis/CountWindows.h"

#include <wx/weakref.h>

#include "analysis/CountColorCubeDlg.h"
#include "analysis/CountHistogramDlg.h"
#include "analysis/CountManualDlg.h"
#include "analysis/CountOptionsDlg.h"
#include "analysis/CountResultDlg.h"
#include "view/ScopeView.h"
#include "view/ViewInteraction.h"

namespace {
template <class Dialog> auto* ShowCountWindow(Dialog* dialog)
{
    dialog->CentreOnParent();
    dialog->Show();
    return dialog->Tool();
}
} // namespace

// With existing set the dialog starts from values; otherwise it is given the resolution alone.
bool RunCountOptionsDialog(wxWindow* parent, double resolution, bool existing, CountDialogValues& values)
{
    CCountOptionsDlg* dialog = existing ? new CCountOptionsDlg(parent, resolution, values.labelColor, values.outline,
                                                               values.holes, values.shape, values.settings)
                                        : new CCountOptionsDlg(parent, resolution);
    return RunCountOptionsModal(dialog, values);
}

bool RunCountOptionsModal(CCountOptionsDlg* dialog, CountDialogValues& values)
{
    // On the heap: a parent that goes while the dialog runs (the program ending) takes the
    // dialog with it, and a dialog on the stack would then be freed twice.
    wxWeakRef<CCountOptionsDlg> alive(dialog);
    const int answer = dialog->ShowModal();
    if (!alive) return false;
    const bool ok = answer == wxID_OK;
    // The values are read first, because Destroy gives the dialog up.
    if (ok) values = dialog->Values(values.secondColor);
    dialog->Destroy();
    return ok;
}

bool RunCountToolOptions(wxDialog* owner, CScopeView* view, CountDialogValues& values, bool& optionsOpen)
{
    optionsOpen = true;
    const double resolution = view ? view->Document().Info().resolution : 0.0;
    wxWeakRef<wxDialog> self(owner);
    auto* options = new CCountOptionsDlg(owner, resolution, values.labelColor, values.outline, values.holes,
                                         values.shape, values.settings);
    // The options write to a local copy, because values and optionsOpen are references that may
    // lie inside owner. When owner is gone both are left alone, even after OK.
    CountDialogValues chosen = values;
    const bool ok = RunCountOptionsModal(options, chosen);
    if (!self) return false; // went with its view while the options ran
    if (ok) values = chosen;
    optionsOpen = false;
    return ok;
}

CountHistogramWindow* OpenCountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                               const CountHistogramInit* existing)
{
    if (!view || !image) return nullptr;
    return ShowCountWindow(new CCountHistogramDlg(view, rgb, image, existing));
}

CountColorCubeWindow* OpenCountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                               const CountDialogValues* values)
{
    if (!view || !image) return nullptr;
    // Both pointers are needed to hand the window existing values; with either one null it starts
    // from the view and image alone.
    if (engine && values) return ShowCountWindow(new CCountColorCubeDlg(view, engine, image, *values));
    return ShowCountWindow(new CCountColorCubeDlg(view, image));
}

CountResultWindow* OpenCountResultDialog(CScopeView* view, int shape, PackedDib image, double resolution)
{
    if (!view) return nullptr;
    return ShowCountWindow(new CCountResultDlg(view, shape, image, resolution));
}

ManualCountWindow* OpenCountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes)
{
    if (!view) return nullptr;
    return ShowCountWindow(new CCountManualDlg(view, classes));
}

// Matching on the tool pointer leaves the result windows of other views alone.
void CountUnitChangedForLists(CScopeView* view)
{
    if (!view || !view->Counting().CountState().result) return;
    // The list refills from its rows; the view's own dialog pointer is our result window.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<CCountResultDlg*>(w);
            dialog && dialog->Tool() == view->Counting().CountState().result)
            dialog->ListCtrl()->FillRows();
}
