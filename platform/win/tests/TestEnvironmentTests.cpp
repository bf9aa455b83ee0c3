// The test mains' isolation: whatever one test stores in the registry, the settings folder,
// the data folder or the home folder is gone when the next test of the same process starts.
// The two tests do the same, so whichever runs second (in any order) sees the first's
// leftovers when the isolation fails.
#include <gtest/gtest.h>

#include "win/Registry.h"
#include "win/RegistryStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? fs::path(v) : fs::path();
}

void ExpectNothingLeftThenLeaveSomething()
{
    // The variables point where the registry store looks, even after a test moved one.
    EXPECT_EQ(Env("XDG_CONFIG_HOME") / "brennomar", fs::path(win::reg::Store::CurrentUser().Folder()));
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\IsolationCheck", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "an earlier test's registry key is still there";
    if (key) RegCloseKey(key);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"}) {
        const fs::path folder = Env(var);
        ASSERT_FALSE(folder.empty()) << var;
        EXPECT_FALSE(fs::exists(folder / "isolation-check")) << "an earlier test's file is still in " << var;
    }

    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\IsolationCheck", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueEx(key, L"Left", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"})
        std::ofstream(Env(var) / "isolation-check") << 1;
    // A test that points a variable elsewhere does not move the next test's folders.
    setenv("XDG_CONFIG_HOME", "/nonexistent-isolation-check", 1);
}

TEST(TestIsolation, FirstOfTwoSeesNothingOfTheOther) { ExpectNothingLeftThenLeaveSomething(); }
TEST(TestIsolation, SecondOfTwoSeesNothingOfTheOther) { ExpectNothingLeftThenLeaveSomething(); }

} // namespace
