// Starts another program on a file: the program runs without a shell and receives the path
// as exactly one argument, whatever blanks, quotes or separators it holds.
#pragma once

#include <string>

namespace ui {

// False when the program cannot be started (missing, not executable) or either text is empty.
bool LaunchExternalApplication(const std::wstring& program, const std::wstring& path);

} // namespace ui
