/*
 * Launches real programs through ui::LaunchProgram to see what reaches them, then puts a handler
 * in their place to see the request itself.
 */
#include <gtest/gtest.h>
#include <wx/app.h>

#include <filesystem>
#include <unistd.h>

#include "ui/Launcher.h"
#include "ui/testing/GuiTest.h"

namespace {

namespace fs = std::filesystem;

// The path reaches the program as one argument, untouched by any shell: spaces, quotes and
// a semicolon stay part of the name and run nothing.
TEST(Launcher, ThePathIsOneArgumentAndNoShellSeesIt)
{
    const fs::path folder = fs::temp_directory_path() / ("launcher-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // In a shell this name would split at the blanks, run a second command and expand $(id).
    const fs::path target = folder / "a b; touch 'x' $(id).txt";
    ASSERT_TRUE(ui::LaunchProgram(L"/usr/bin/touch", {target.wstring()}));
    EXPECT_TRUE(ui::test::PumpUntil([&] { return fs::exists(target); }, 10000));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    // A name split into several arguments would have left several files, not one.
    EXPECT_EQ(entries, 1u);
    // The file that the embedded touch command would have made in the working directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
    fs::remove_all(folder);
}

TEST(Launcher, AnEmptyProgramStartsNothingAndAHandlerSeesTheRequest)
{
    EXPECT_FALSE(ui::LaunchProgram(L"", {L"/tmp/a"}));
    EXPECT_FALSE(ui::LaunchProgram(L"/nonexistent/viewer", {L"/tmp/a"}));
    std::vector<ui::LaunchRequest> seen;
    auto previous = ui::SetLaunchHandler([&](const ui::LaunchRequest& r) {
        seen.push_back(r);
        return true;
    });
    EXPECT_TRUE(ui::LaunchProgram(L"/opt/viewer", {L"/tmp/shot 1.png"}));
    // Put back before the assertions: a failing ASSERT leaves the test at once, and the handler
    // refers to the local seen.
    ui::SetLaunchHandler(previous);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].program, L"/opt/viewer");
    ASSERT_EQ(seen[0].arguments.size(), 1u);
    EXPECT_EQ(seen[0].arguments[0], L"/tmp/shot 1.png");
}

} // namespace
