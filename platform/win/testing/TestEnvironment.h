// Points XDG_CONFIG_HOME (and HOME, for libraries that write dot-files there) at a fresh
// temporary folder for the life of the object, and removes the folder afterwards.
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

private:
    std::string root_;
};

} // namespace testenv
