#include "shell/ShellViewHosts.h"

#include "analysis/AdjustDlgs.h"
#include "analysis/CountWindows.h"
#include "analysis/FilterDialogs.h"
#include "analysis/PdCommands.h"
#include "shell/AnalysisWindowSlots.h"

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

bool ShellViewCountingHost::CountOptionsDialog(wxWindow* parent, double resolution, bool existing,
                                               CountDialogValues& values)
{
    return RunCountOptionsDialog(parent, resolution, existing, values);
}

CountToolDialog* ShellViewCountingHost::CountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                                             const CountHistogramInit* existing)
{
    return OpenCountHistogramDialog(view, rgb, image, existing);
}

CountToolDialog* ShellViewCountingHost::CountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                                             const CountDialogValues* values)
{
    return OpenCountColorCubeDialog(view, image, engine, values);
}

CountToolDialog* ShellViewCountingHost::CountResultDialog(CScopeView* view, int shape, PackedDib image,
                                                          double resolution)
{
    return OpenCountResultDialog(view, shape, image, resolution);
}

CountToolDialog* ShellViewCountingHost::CountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes)
{
    return OpenCountManualDialog(view, classes);
}

void ShellViewCountingHost::CountUnitChanged(CScopeView* view) { CountUnitChangedForLists(view); }

void InstallViewHosts()
{
    static ShellViewFileHost files;
    static ShellViewDialogHost dialogs;
    static ShellViewNamingHost naming;
    static ShellViewImageHost images;
    static ShellViewCountingHost counting;
    static ShellViewCameraHost camera;
    static ShellViewToolHost tools;
    static ShellViewPrintHost print;
    TheViewFileHost.Set(&files);
    TheViewDialogHost.Set(&dialogs);
    TheViewNamingHost.Set(&naming);
    TheViewImageHost.Set(&images);
    TheViewCountingHost.Set(&counting);
    TheViewCameraHost.Set(&camera);
    TheViewToolHost.Set(&tools);
    TheViewPrintHost.Set(&print);
    // The filter dialogs' operations are the processing layer's.
    TheFilterOperations.Set(&ProcessingFilterOperations());
}
