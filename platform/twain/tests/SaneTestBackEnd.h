// The scanner tests run on SANE's `test` back end. SANE unloads a back end at sane_exit, and
// strings the back end kept are then reported by the leak check with no library to name; the
// tests keep it mapped for the life of the process so that the check can name (and skip) them.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

inline void KeepSaneTestBackEndMapped()
{
    static const bool done = [] {
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "/usr/lib/sane/libsane-test.so.1"})
            if (dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) return true;
        return false;
    }();
    (void)done;
}

// SANE reads where its configuration lies once a process (the scanner layer keeps it mapped),
// so every scanner test of a process points it at one folder of its own: a copy of `data`, the
// test back end's configuration. The files themselves are read at each sane_init, so a test can
// change them there (ScopedNoSaneBackEnds) whatever test of the process first started SANE.
class SaneTestConfig {
public:
    static SaneTestConfig& Instance()
    {
        static SaneTestConfig config;
        return config;
    }
    const std::filesystem::path& Folder() const { return folder_; }
    // The test back end's own files, put back over whatever a test changed.
    void CopyFrom(const std::filesystem::path& data)
    {
        for (const auto& entry : std::filesystem::directory_iterator(data))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), folder_ / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
    }

private:
    SaneTestConfig()
        : folder_(std::filesystem::temp_directory_path() / ("sane-test-config-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
    }
    ~SaneTestConfig()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
};

// Points SANE at the process's configuration folder holding the test back end's files of `data`.
inline void UseSaneTestBackEnd(const std::filesystem::path& data)
{
    SaneTestConfig& config = SaneTestConfig::Instance();
    static const bool copied = (config.CopyFrom(data), true);
    (void)copied;
    setenv("SANE_CONFIG_DIR", config.Folder().c_str(), 1);
    KeepSaneTestBackEndMapped();
}

// While it lives, SANE's next start finds no back end at all, hence no device.
class ScopedNoSaneBackEnds {
public:
    explicit ScopedNoSaneBackEnds(const std::filesystem::path& data) : data_(data)
    {
        UseSaneTestBackEnd(data_);
        std::ofstream(SaneTestConfig::Instance().Folder() / "dll.conf", std::ios::trunc) << "# no back ends\n";
    }
    ~ScopedNoSaneBackEnds() { SaneTestConfig::Instance().CopyFrom(data_); }
    ScopedNoSaneBackEnds(const ScopedNoSaneBackEnds&) = delete;
    ScopedNoSaneBackEnds& operator=(const ScopedNoSaneBackEnds&) = delete;

private:
    std::filesystem::path data_;
};
