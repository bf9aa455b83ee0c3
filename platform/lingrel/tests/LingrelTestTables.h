// A folder of string tables made for one test and removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// Makes a uniquely named directory under the system's temporary path, fills it on request and
// deletes the whole tree when the object goes. Copying is disabled because two owners would remove
// the same folder.
class TempTableFolder {
public:
    TempTableFolder()
    {
        // mkdtemp overwrites the X characters in place, so the template must be a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "lingrel-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
        root_ = tmpl;
    }
    ~TempTableFolder()
    {
        std::error_code ec;
        // With an error code, a failed removal cannot throw from the destructor.
        std::filesystem::remove_all(root_, ec);
    }
    TempTableFolder(const TempTableFolder&) = delete;
    TempTableFolder& operator=(const TempTableFolder&) = delete;

    // Writes <root>/<relative> with the given UTF-8 content.
    void Write(const std::string& relative, const std::string& content) const
    {
        const auto file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    const std::filesystem::path& Root() const { return root_; }
    std::wstring WRoot() const { return root_.wstring(); }

private:
    std::filesystem::path root_;
};
