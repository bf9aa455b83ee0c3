#include "ui/Launcher.h"

#include <wx/utils.h>

#include <memory>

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
    // wxExecute's vector form: argv[0] is the program, the list ends with a null.
    std::vector<wxString> texts;
    texts.reserve(arguments.size() + 1);
    texts.emplace_back(program);
    for (const std::wstring& a : arguments) texts.emplace_back(a);
    std::vector<const wchar_t*> argv;
    argv.reserve(texts.size() + 1);
    for (const wxString& t : texts) argv.push_back(t.wc_str());
    argv.push_back(nullptr);
    return wxExecute(argv.data(), wxEXEC_ASYNC) > 0;
}

} // namespace ui
