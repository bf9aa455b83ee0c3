/*
 * Starts a small shell script through LaunchExternalApplication with a path full of spaces, quotes
 * and a semicolon, and compares the arguments the script recorded with that path.
 */
#include <gtest/gtest.h>
#include <wx/app.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/ExternalApp.h"

namespace fs = std::filesystem;

TEST(ExternalApp, PathIsExactlyOneArgument)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/extappXXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path folder(pattern);
    // The recording program: its argument count, then each argument on a line, written to a
    // side file and moved into place whole.
    const fs::path program = folder / "record.sh";
    const fs::path out = folder / "argv.txt";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << out.string()
               << ".part'\nmv '" << out.string() << ".part' '" << out.string() << "'\n";
    }
    ::chmod(program.c_str(), 0700);
    const std::wstring path = L"/tmp/my pictures/\"quoted\"; rm -rf x/Bild ä.png";
    ASSERT_TRUE(ui::LaunchExternalApplication(program.wstring(), path));
    // Waits at least ten seconds (5000 times 2 ms) before giving up. The script renames its
    // finished file to this name, so once it exists it is complete.
    for (int i = 0; i < 5000 && !fs::exists(out); ++i) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // The leading 1 is the argument count; \xC3\xA4 is ä in UTF-8.
    EXPECT_EQ(text.str(), "1\n/tmp/my pictures/\"quoted\"; rm -rf x/Bild \xC3\xA4.png\n");
    EXPECT_FALSE(ui::LaunchExternalApplication((folder / "missing").wstring(), path));
    EXPECT_FALSE(ui::LaunchExternalApplication(program.wstring(), L""));
    fs::remove_all(folder);
}
