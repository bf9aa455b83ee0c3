#include "ui/Launcher.h"

#include <wx/string.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

extern char** environ;

namespace ui {
namespace {
LaunchHandler& Handler()
{
    static LaunchHandler handler;
    return handler;
}
} // namespace

LaunchHandler SetLaunchHandler(LaunchHandler handler)
{
    LaunchHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool LaunchProgram(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    if (program.empty()) return false;
    LaunchRequest request{program, arguments};
    if (Handler()) return Handler()(request);
    // Started straight from the argument vector (no shell, no word splitting), so a program
    // that cannot be executed is reported here and not only in the child.
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(wxString(program).utf8_string());
    for (const std::wstring& a : arguments) texts.push_back(wxString(a).utf8_string());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Reaped when it ends, so no zombie stays behind.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace ui
