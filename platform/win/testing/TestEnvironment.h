// Points XDG_CONFIG_HOME, XDG_DATA_HOME and HOME (for libraries that write dot-files
// there) at a fresh temporary folder for the life of the object, and removes the folder
// afterwards. While it lives, every test starts with these folders empty and with the
// variables pointing at them again, so no test sees what an earlier test of the same
// process stored: run as one process, an executable behaves as under CTest's one process
// per test.
#pragma once

#include <string>

namespace testenv {

class IsolatedSettings {
public:
    IsolatedSettings();
    ~IsolatedSettings();
    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

    const std::string& root() const { return root_; }

    // Empties the settings, data and home folders (the home folder's cache of compiled
    // kernels and the like stays) and points the variables at them again.
    void StartAfresh() const;

private:
    std::string root_;
};

} // namespace testenv
