// Strovid's dialogs: their control ids, and the runner through which each is shown.
#pragma once

#include "win/HostRef.h"

class wxDialog;

constexpr int STROVID_IDC_FOLDER = 1001;
constexpr int STROVID_IDC_NAME = 1002;
constexpr int STROVID_IDC_CONTAINER = 1003;
constexpr int STROVID_IDC_CODEC = 1004;
constexpr int STROVID_IDC_QUALITY = 1005;
constexpr int STROVID_IDC_FRAMESTEP = 1006;
constexpr int STROVID_IDC_TIMELIMIT = 1007;
constexpr int STROVID_IDC_FRAMELIMIT = 1008;
constexpr int STROVID_IDC_DONTSHOW = 1009;
constexpr int STROVID_IDC_X = 1010;
constexpr int STROVID_IDC_Y = 1011;
constexpr int STROVID_IDC_ANGLE = 1012;
constexpr int STROVID_IDC_ADDRESS = 1013;
constexpr int STROVID_IDC_FORMATS = 1014;
constexpr int STROVID_IDC_BROWSE = 1016;
constexpr int STROVID_IDC_REPORT = 1015;
constexpr int STROVID_IDC_CONTROL0 = 1100; // + row of the controls dialog

namespace strovid {
// Runs each of strovid's dialogs, built and laid out but not yet shown: the program's shows it
// modally; tests answer it in place of a user. Returns wxID_OK or wxID_CANCEL.
class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    virtual int Run(wxDialog& dialog) = 0;
};

extern win::HostRef<DialogRunner> TheDialogRunner;
// Puts the toolkit's modal loop in place (start-up, once).
void InstallModalDialogRunner();
} // namespace strovid
