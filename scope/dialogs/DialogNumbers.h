// Number and text rules the small dialogs share.
#pragma once

#include <cmath>
#include <cwchar>
#include <string>

#include "app/AppText.h"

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

inline constexpr const char* MagnificationFilter = "Magn Files (*.magn)|*.magn|All Files (*.*)|*.*";
