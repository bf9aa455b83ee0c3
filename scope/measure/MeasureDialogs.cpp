#include "measure/MeasureDialogs.h"

#include "measure/Units.h"

win::HostRef<MeasureDialogProvider> MeasureDialogs("MeasureDialogProvider");

std::wstring LimitTextUnits(const std::wstring& text)
{
    // wchar_t holds whole code points here; a point above U+FFFF takes two stored units.
    std::size_t units = 0, i = 0;
    for (; i < text.size(); ++i) {
        std::size_t u = static_cast<char32_t>(text[i]) >= 0x10000 ? 2 : 1;
        if (units + u > static_cast<std::size_t>(MaxTextUnits)) break;
        units += u;
    }
    return text.substr(0, i);
}

bool RunTextDialog(wxWindow* parent, std::wstring& text)
{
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
