#include "win/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testenv {
namespace {

namespace fs = std::filesystem;

// Clears the folders before each test. The folders keep their paths, so whatever holds
// a path to them (the registry store, which takes its folder once per process, also in
// the camera library's own copy) sees an empty store next time it looks.
class FreshFoldersPerTest : public testing::EmptyTestEventListener {
public:
    explicit FreshFoldersPerTest(const IsolatedSettings& settings) : settings_(settings) {}
    void OnTestStart(const testing::TestInfo&) override { settings_.StartAfresh(); }

private:
    const IsolatedSettings& settings_;
};

FreshFoldersPerTest* installedListener = nullptr;

void EmptyFolder(const fs::path& folder, const char* keep = nullptr)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (keep && entry.path().filename() == keep) continue;
        fs::remove_all(entry.path(), ec);
        if (ec) std::fprintf(stderr, "test environment: cannot remove %s\n", entry.path().c_str());
    }
}

} // namespace

IsolatedSettings::IsolatedSettings()
{
    std::string tmpl = (fs::temp_directory_path() / "pellimo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary settings folder");
    root_ = tmpl;
    StartAfresh();
    installedListener = new FreshFoldersPerTest(*this);
    testing::UnitTest::GetInstance()->listeners().Append(installedListener); // gtest owns it
}

IsolatedSettings::~IsolatedSettings()
{
    delete testing::UnitTest::GetInstance()->listeners().Release(installedListener);
    installedListener = nullptr;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void IsolatedSettings::StartAfresh() const
{
    EmptyFolder(root_ + "/config");
    EmptyFolder(root_ + "/data");
    EmptyFolder(root_ + "/home", ".cache");
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
}

} // namespace testenv
