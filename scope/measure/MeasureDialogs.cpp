/*
 * Runs each dialog on a copy of the caller's value and narrows what comes back: text passes
 * through LimitTextUnits, and a length outside its range becomes the same result as a cancel.
 */
#include "measure/MeasureDialogs.h"

#include "measure/Text.h"
#include "measure/Units.h"

win::HostRef<MeasureDialogProvider> MeasureDialogs("MeasureDialogProvider");

bool RunTextDialog(wxWindow* parent, std::wstring& text)
{
    // Cancelling leaves the caller's text untouched.
    std::wstring edited = text;
    if (!MeasureDialogs->EditText(parent, edited)) return false;
    text = LimitTextUnits(edited);
    return true;
}

int RunPixelLengthDialog(wxWindow* parent, int preset)
{
    int v = preset;
    if (!MeasureDialogs->AskPixelLength(parent, v)) return -1;
    return v >= 10 && v <= 10000 ? v : -1;
}

double RunMetricLengthDialog(wxWindow* parent, double preset)
{
    double v = preset;
    if (!MeasureDialogs->AskMetricLength(parent, v)) return 0;
    return v > MeasureEpsilon ? v : 0;
}
