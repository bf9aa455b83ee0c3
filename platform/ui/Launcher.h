// The program's one way of starting another program: the path and each argument are handed
// over as an argument vector, never through a shell, so a file name can never become a
// command. Tests route launches to a function instead of starting anything.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

// The program and its arguments as they would be started.
struct LaunchRequest {
    std::wstring program;
    std::vector<std::wstring> arguments;
};

using LaunchHandler = std::function<bool(const LaunchRequest&)>;

// Installs `handler` (empty: start processes again) and returns the one it replaces.
LaunchHandler SetLaunchHandler(LaunchHandler handler);

// Starts `program` with `arguments` without waiting for it; false when the program is empty
// or could not be started (errno tells why).
bool LaunchProgram(const std::wstring& program, const std::vector<std::wstring>& arguments);

} // namespace ui
