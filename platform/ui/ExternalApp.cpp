#include "ui/ExternalApp.h"

#include <wx/string.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

extern char** environ;

namespace ui {

bool LaunchExternalApplication(const std::wstring& program, const std::wstring& path)
{
    if (program.empty() || path.empty()) return false;
    std::string file = wxString(program).utf8_string();
    std::string argument = wxString(path).utf8_string();
    char* argv[] = {file.data(), argument.data(), nullptr};
    // Run directly from the argument vector (no shell, no word splitting); a program that
    // cannot be executed is reported here, not only in the child.
    pid_t child = 0;
    const int error = posix_spawnp(&child, file.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Reap it when it ends, so no zombie stays behind.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace ui
