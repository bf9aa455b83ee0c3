// Text rules the settings and the windows share.
#pragma once

#include <string>
#include <string_view>

namespace shellsettings {
// Blanks removed at both ends.
std::wstring TrimBlanks(std::wstring_view text);
// Trimmed, cut at the first blank, lower-cased; empty gives the default.
std::wstring NormalizeExtension(const std::wstring& value, const std::wstring& fallback);
} // namespace shellsettings
