#include "win/testing/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testenv {

IsolatedSettings::IsolatedSettings()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "pellimo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary settings folder");
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/config");
    std::filesystem::create_directories(root_ + "/home");
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
}

IsolatedSettings::~IsolatedSettings()
{
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

} // namespace testenv
