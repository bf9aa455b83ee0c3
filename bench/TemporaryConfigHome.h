// A temporary XDG_CONFIG_HOME for a benchmark's registry store, made before main() by a
// global of this type and removed at exit: a benchmark never touches the user's settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct TemporaryConfigHome {
    std::string root;
    explicit TemporaryConfigHome(const char* prefix)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    ~TemporaryConfigHome()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};
