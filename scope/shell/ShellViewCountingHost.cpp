// The analysis module's counting dialogs behind the views' Count commands.
#include "shell/ShellViewHosts.h"

#include "analysis/CountWindows.h"

// The values go through by reference, so what the dialog writes reaches the caller directly, and
// the bool answer is passed back unchanged.
bool ShellViewCountingHost::CountOptionsDialog(wxWindow* parent, double resolution, bool existing,
                                               CountDialogValues& values)
{
    return RunCountOptionsDialog(parent, resolution, existing, values);
}

// No argument is checked on the way: a null existing reaches OpenCountHistogramDialog as null.
CountHistogramWindow* ShellViewCountingHost::CountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                                                  const CountHistogramInit* existing)
{
    return OpenCountHistogramDialog(view, rgb, image, existing);
}

// The engine and values are passed as pointers, and this host keeps neither of them.
CountColorCubeWindow* ShellViewCountingHost::CountColorCubeDialog(CScopeView* view, PackedDib image,
                                                                  CountEngine* engine, const CountDialogValues* values)
{
    return OpenCountColorCubeDialog(view, image, engine, values);
}

CountResultWindow* ShellViewCountingHost::CountResultDialog(CScopeView* view, int shape, PackedDib image,
                                                            double resolution)
{
    return OpenCountResultDialog(view, shape, image, resolution);
}

// The class list is the caller's own vector, not a copy made here.
ManualCountWindow* ShellViewCountingHost::CountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes)
{
    return OpenCountManualDialog(view, classes);
}

// Returns nothing, so the view cannot learn from it whether a list was open.
void ShellViewCountingHost::CountUnitChanged(CScopeView* view) { CountUnitChangedForLists(view); }
