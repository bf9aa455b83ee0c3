// The counting windows as the view's service slots open them: the options dialog run
// modally, the modeless ones made, centred and shown.
#pragma once

#include <vector>

#include "view/ViewCounting.h"

class CScopeView;
class wxWindow;
class wxDialog;

class CCountOptionsDlg;

bool RunCountOptionsDialog(wxWindow* parent, double resolution, bool existing, CountDialogValues& values);
// Runs a heap-made options dialog modally and lets it go; the values on OK. False on Cancel
// or when the dialog went with its parent.
bool RunCountOptionsModal(CCountOptionsDlg* dialog, CountDialogValues& values);
// The Options button of a modeless counting window: the options over the window's values,
// `optionsOpen` set while they run (the window stays open meanwhile). True when OK changed
// the values and the window is still there; the window's members are not touched when it
// went with its view while the options ran.
bool RunCountToolOptions(wxDialog* owner, CScopeView* view, CountDialogValues& values, bool& optionsOpen);
CountHistogramWindow* OpenCountHistogramDialog(CScopeView* view, bool rgb, PackedDib image,
                                               const CountHistogramInit* existing);
CountColorCubeWindow* OpenCountColorCubeDialog(CScopeView* view, PackedDib image, CountEngine* engine,
                                               const CountDialogValues* values);
CountResultWindow* OpenCountResultDialog(CScopeView* view, int shape, PackedDib image, double resolution);
ManualCountWindow* OpenCountManualDialog(CScopeView* view, std::vector<ManualCountClass>* classes);

// The analysis side of a length-unit change: the open result list of the view is refilled.
void CountUnitChangedForLists(CScopeView* view);
