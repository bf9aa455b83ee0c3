// Controls, number and text rules the dialogs share.
#pragma once

#include <cmath>
#include <cwchar>
#include <functional>
#include <string>

#include "app/AppText.h"

class wxDialog;
class wxSizer;
class wxWindow;

// OK and Cancel at the bottom right of a dialog's vertical sizer.
void AddOkCancel(wxWindow* dialog, wxSizer* sizer);
// OK runs `accept` and ends the modal dialog with OK once it answers true (the one dialog's own
// check, given by the dialog that calls this).
void EndOnAccept(wxDialog* dialog, std::function<bool()> accept);
// An edit for a number with its spin beside it; the spin writes its position into the edit.
wxSizer* NumberWithSpin(wxWindow* owner, int edit, int spinId, int low, int high, unsigned value);

// Blanks removed at both ends.
inline std::wstring TrimmedText(const std::wstring& text) { return shellsettings::TrimBlanks(text); }

// The whole text read as one finite floating-point number (the C library's forms); nothing
// may be left over.
inline bool ParseWholeNumber(const std::wstring& text, double& value)
{
    if (text.empty()) return false;
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    const double v = std::wcstod(begin, &end);
    if (end == begin || *end != 0 || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// The single-precision limits that stored resolutions keep within.
inline constexpr double FloatMax = 3.4028234663852886e38, FloatMin = 1.1754943508222875e-38;

inline constexpr const char* MagnificationFilter = "Magn Files (*.magn)|*.magn|All Files (*.*)|*.*";
