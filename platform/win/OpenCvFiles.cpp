/*
 * Binds the general module loader to the image-codec table. The functions here share one
 * LoadedModule, so a test search set by the scoped class also governs OpenCvFilesModule.
 */
#include "win/OpenCvFiles.h"

#include "win/LoadedModule.h"

namespace win {

namespace {

LoadedModule& Module()
{
    // Built on first use, which C++ makes thread-safe; the entry name must match the function the
    // module exports.
    static LoadedModule module(kOpenCvFilesModule, "PellimoCvFiles_Table", kOpenCvFilesVersion, PELLIMO_CVFILES_BUILT);
    return module;
}

} // namespace

std::vector<std::filesystem::path> OpenCvFilesSearch() { return Module().Search(); }

const OpenCvFiles* LoadOpenCvFiles(const std::vector<std::filesystem::path>& candidates, std::string* why)
{
    return static_cast<const OpenCvFiles*>(Module().LoadFrom(candidates, why));
}

const OpenCvFiles* OpenCvFilesModule(std::string* why) { return TableOf<OpenCvFiles>(Module(), why); }

ScopedOpenCvFilesSearch::ScopedOpenCvFilesSearch(std::vector<std::filesystem::path> candidates)
{
    Module().SetTestSearch(std::move(candidates));
}

ScopedOpenCvFilesSearch::~ScopedOpenCvFilesSearch() { Module().SetTestSearch(std::nullopt); }

} // namespace win
