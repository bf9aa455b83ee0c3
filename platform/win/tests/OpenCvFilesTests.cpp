/*
 * Checks how the module with the OpenCV file functions is found, loaded and refused. The first
 * test takes the normal path and expects one shared instance; the second feeds the loader bad
 * candidates and reads the reasons it gives.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "win/OpenCvFiles.h"

namespace fs = std::filesystem;

namespace {

TEST(OpenCvFiles, TheBuiltModuleLoadsAndIsLookedForBesideTheProgramFirst)
{
    std::string why;
    const win::OpenCvFiles* files = win::OpenCvFilesModule(&why);
    ASSERT_NE(files, nullptr) << why;
    EXPECT_EQ(files->version, win::kOpenCvFilesVersion);
    for (const void* call : {reinterpret_cast<const void*>(files->decode), reinterpret_cast<const void*>(files->encode),
                             reinterpret_cast<const void*>(files->write)})
        EXPECT_NE(call, nullptr);
    EXPECT_EQ(win::OpenCvFilesModule(), files); // loaded once

    const std::vector<fs::path> search = win::OpenCvFilesSearch();
    ASSERT_FALSE(search.empty()); // this test program lies where the module is built: one place
    // /proc/self/exe links to the running program, so the expected place does not depend on the
    // current directory.
    EXPECT_EQ(search.front(), fs::read_symlink("/proc/self/exe").parent_path() / win::kOpenCvFilesModule);
    for (const fs::path& file : search) EXPECT_EQ(file.filename(), win::kOpenCvFilesModule);
}

TEST(OpenCvFiles, EveryCandidateThatDoesNotLoadIsNamedWithItsReason)
{
    const fs::path dir = fs::temp_directory_path() / ("cvfiles-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path missing = dir / win::kOpenCvFilesModule;
    const fs::path text = dir / "notes.so";
    std::ofstream(text) << "not a library\n";
    // A real shared library that is not the module.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD only returns a library that is already in the process, as the C library is here.
    ASSERT_NE(libc, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(libc, RTLD_DI_LINKMAP, &map), 0);
    // The loader's own path for the library, copied before dlclose gives the handle back.
    const std::string other = map->l_name;
    dlclose(libc);

    std::string why;
    EXPECT_EQ(win::LoadOpenCvFiles({missing, text, other}, &why), nullptr);
    // rfind with position 0 tests for a prefix: the message must begin with this text, and the
    // reasons follow.
    EXPECT_EQ(why.rfind(std::string(win::kOpenCvFilesModule) + " cannot be loaded: ", 0), 0u) << why;
    EXPECT_NE(why.find(missing.string() + ": not found"), std::string::npos) << why;
    EXPECT_NE(why.find(text.string()), std::string::npos) << why;
    EXPECT_NE(why.find(other + ": not a module of this program"), std::string::npos) << why;
    EXPECT_EQ(win::LoadOpenCvFiles({}, &why), nullptr);
    EXPECT_NE(why.find("no place to look"), std::string::npos) << why;

    // While a search is set for a test, the module already loaded is not used either; after
    // it, the module is there again.
    {
        // The scope ends before the last check, which needs the normal search again, and before
        // the folder is removed.
        win::ScopedOpenCvFilesSearch only({missing});
        EXPECT_EQ(win::OpenCvFilesModule(&why), nullptr);
        EXPECT_NE(why.find(missing.string() + ": not found"), std::string::npos) << why;
    }
    EXPECT_NE(win::OpenCvFilesModule(), nullptr);
    fs::remove_all(dir);
}

} // namespace
