// The keys of the zoom table: Ctrl with the digits of the main row and of the keypad, and
// keypad / and * (also shown on the Actual Size and Best Fit items). They are the frame's
// table, which the focused window's unhandled keys reach on every toolkit.
#include <wx/accel.h>

#include "view/ViewCommands.h"

std::vector<wxAcceleratorEntry> ViewZoomAccelerators()
{
    using namespace viewcmd;
    const std::pair<int, int> digits[] = {{'1', ZoomCtrl1}, {'2', ZoomCtrl2}, {'3', ZoomCtrl3},
                                          {'4', ZoomCtrl4}, {'5', ZoomCtrl5}, {'0', BestFitCtrl0}};
    std::vector<wxAcceleratorEntry> entries;
    for (auto [digit, command] : digits) {
        entries.emplace_back(wxACCEL_CTRL, digit, command);
        entries.emplace_back(wxACCEL_CTRL, WXK_NUMPAD0 + (digit - '0'), command);
    }
    entries.emplace_back(wxACCEL_NORMAL, WXK_NUMPAD_DIVIDE, ActualSize);
    entries.emplace_back(wxACCEL_NORMAL, WXK_NUMPAD_MULTIPLY, BestFit);
    return entries;
}
