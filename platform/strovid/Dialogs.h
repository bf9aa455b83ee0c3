// Strovid's dialogs: their control ids, and a hook with which tests answer them.
#pragma once

#include <functional>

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
// With a hook installed, a dialog is handed to it, built but not shown, instead of running
// modally; the hook returns wxID_OK or wxID_CANCEL. Returns the hook it replaces.
std::function<int(wxDialog&)> SetDialogHook(std::function<int(wxDialog&)> hook);
} // namespace strovid
