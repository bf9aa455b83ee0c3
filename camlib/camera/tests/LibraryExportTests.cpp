// The shared library is what other programs load by name: it must load on its own,
// answer through its C interface, and export nothing but that interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "zarvix.h"

namespace {

std::vector<std::string> DynamicSymbols(const std::string& library)
{
    std::vector<std::string> names;
    std::string cmd = std::string(NM_PROGRAM) + " -D --defined-only --format=posix '" + library + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        auto space = s.find(' ');
        if (space != std::string::npos) names.push_back(s.substr(0, space));
    }
    EXPECT_EQ(pclose(pipe), 0) << cmd;
    return names;
}

} // namespace

TEST(ZarvixLibrary, ExportsOnlyTheCInterface)
{
    std::vector<std::string> names = DynamicSymbols(ZARVIX_SO_PATH);
    ASSERT_FALSE(names.empty()) << "no dynamic symbols read from " << ZARVIX_SO_PATH;
    const std::regex allowed("^(Zarvix_|Dll|Handle)[A-Za-z0-9_]*(@.*)?$");
    std::vector<std::string> stray;
    for (const auto& n : names)
        if (!std::regex_match(n, allowed)) stray.push_back(n);
    EXPECT_TRUE(stray.empty()) << "unexpected export, first: " << (stray.empty() ? "" : stray.front())
                               << " (" << stray.size() << " in all)";
    EXPECT_NE(std::find(names.begin(), names.end(), "Zarvix_Version"), names.end());
}

TEST(ZarvixLibrary, LoadsByFileNameAndAnswersVersion)
{
    void* lib = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using VersionFn = const char* (*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(lib, "Zarvix_Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "33.13814.2019.0120");
    EXPECT_EQ(version(), version()) << "the version text must be one constant";
    dlclose(lib);
}
