/*
 * Carries the views' requests for image dialogs and counting windows to the analysis functions
 * that do the work, and registers the service objects through which the views reach the shell.
 * Image commands are routed by number: the query and the run test the same three predicates, so a
 * command reported as known also finds a runner. The counting methods are plain forwards that add
 * no state of their own. InstallViewServices has to run before a view uses one of the service
 * references it sets.
 */
#include "shell/ShellViewServices.h"

#include "analysis/AdjustDlgs.h"
#include "analysis/CountWindows.h"
#include "analysis/FilterDialogs.h"
#include "analysis/PdCommands.h"
#include "shell/AnalysisWindowSlots.h"

// The image dialogs of three modules answer by command: the analysis windows (profile, 3-D
// plot), the adjustment dialogs and routines, then the filter dialogs and the filter sheet.
bool ShellViewImageServices::ImageDialogKnows(int command)
{
    // Keep these tests in step with ImageDialog: a module added to one function alone would give
    // commands that are announced but do nothing, or that run without being announced.
    return AnalysisWindowKnown(command) || ImageDialogKnown(command) || FilterDialogKnows(command);
}

// The first module that knows the command gets it, so the order decides should two modules claim
// the same number. The result is the runner's own; false may therefore mean an unknown command or
// a runner that returned false.
bool ShellViewImageServices::ImageDialog(CScopeView* view, int command)
{
    if (AnalysisWindowKnown(command)) return RunAnalysisWindow(view, command);
    if (ImageDialogKnown(command)) return RunImageDialog(view, command);
    if (FilterDialogKnows(command)) return RunFilterDialog(view, command);
    return false;
}

void ShellViewImageServices::AutoClippingDialog(wxWindow* parent)
{
    CAutoClippingDlg dialog(parent);
    // The modal result is dropped, so the caller cannot learn from this call how the dialog was
    // closed.
    dialog.ShowModal();
}

bool ShellViewCountingServices::CountOptionsDialog(wxWindow* parent, double resolution, bool existing,
                                                   CountDialogValues& values)
{
    return RunCountOptionsDialog(parent, resolution, existing, values);
}

CountToolDialog* ShellViewCountingServices::CountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                                                 const CountHistogramInit* existing)
{
    return OpenCountHistogramDialog(view, rgb, image, existing);
}

CountToolDialog* ShellViewCountingServices::CountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                                                 const CountDialogValues* values)
{
    return OpenCountColorCubeDialog(view, image, engine, values);
}

CountToolDialog* ShellViewCountingServices::CountResultDialog(CScopeView* view, int shape, PackedDib image,
                                                              double resolution)
{
    return OpenCountResultDialog(view, shape, image, resolution);
}

CountToolDialog* ShellViewCountingServices::CountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes)
{
    return OpenCountManualDialog(view, classes);
}

void ShellViewCountingServices::CountUnitChanged(CScopeView* view) { CountUnitChangedForLists(view); }

void InstallViewServices()
{
    // Function-local statics keep the addresses given to Set valid until the program's static
    // objects are destroyed at exit. A second call would pass the same objects again.
    static ShellViewFileServices files;
    static ShellViewDialogServices dialogs;
    static ShellViewNamingServices naming;
    static ShellViewImageServices images;
    static ShellViewCountingServices counting;
    static ShellViewCameraServices camera;
    static ShellViewToolServices tools;
    static ShellViewPrintServices print;
    TheViewFileServices.Set(&files);
    TheViewDialogServices.Set(&dialogs);
    TheViewNamingServices.Set(&naming);
    TheViewImageServices.Set(&images);
    TheViewCountingServices.Set(&counting);
    TheViewCameraServices.Set(&camera);
    TheViewToolServices.Set(&tools);
    TheViewPrintServices.Set(&print);
    // The filter dialogs' operations are the processing layer's.
    TheFilterOperations.Set(&ProcessingFilterOperations());
}
