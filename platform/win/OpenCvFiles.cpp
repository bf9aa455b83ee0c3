#include "win/OpenCvFiles.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

namespace win {

namespace {

std::mutex g_lock;
const OpenCvFiles* g_loaded = nullptr;
std::optional<std::vector<std::filesystem::path>> g_testSearch;

void AddOnce(std::vector<std::filesystem::path>& list, const std::filesystem::path& file)
{
    if (!file.empty() && std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
}

void Note(std::string& reasons, const std::string& reason)
{
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
}

} // namespace

std::vector<std::filesystem::path> OpenCvFilesSearch()
{
    std::vector<std::filesystem::path> list;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) AddOnce(list, program.parent_path() / kOpenCvFilesModule);
    // A library that carries this code (the camera library, a network-camera library) has
    // its own folder; the program's own entry here is its start name and adds nothing.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&OpenCvFilesSearch), &self) && self.dli_fname && self.dli_fname[0] == '/')
        AddOnce(list, std::filesystem::path(self.dli_fname).parent_path() / kOpenCvFilesModule);
#ifdef PELLIMO_CVFILES_BUILT
    // Test programs and tools run from their own folders of the build tree.
    AddOnce(list, PELLIMO_CVFILES_BUILT);
#endif
    return list;
}

const OpenCvFiles* LoadOpenCvFiles(const std::vector<std::filesystem::path>& candidates, std::string* why)
{
    std::string reasons;
    for (const std::filesystem::path& file : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            Note(reasons, file.string() + ": not found");
            continue;
        }
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) {
            const char* error = dlerror();
            Note(reasons, error ? std::string(error) : file.string() + ": cannot be loaded");
            continue;
        }
        using Entry = const OpenCvFiles* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, "PellimoCvFiles_Table"));
        const OpenCvFiles* table = entry ? entry() : nullptr;
        if (!table) {
            Note(reasons, file.string() + ": not a module of this program");
        } else if (table->version != kOpenCvFilesVersion) {
            Note(reasons, file.string() + ": version " + std::to_string(table->version) + ", this program needs " +
                              std::to_string(kOpenCvFilesVersion));
        } else {
            return table;
        }
        dlclose(module);
    }
    if (why) {
        *why =
            std::string(kOpenCvFilesModule) + " cannot be loaded: " + (reasons.empty() ? "no place to look" : reasons);
    }
    return nullptr;
}

const OpenCvFiles* OpenCvFilesModule(std::string* why)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_testSearch) return LoadOpenCvFiles(*g_testSearch, why);
    // A failure is not kept: a module put in place later is found at the next use.
    if (!g_loaded) g_loaded = LoadOpenCvFiles(OpenCvFilesSearch(), why);
    return g_loaded;
}

ScopedOpenCvFilesSearch::ScopedOpenCvFilesSearch(std::vector<std::filesystem::path> candidates)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_testSearch = std::move(candidates);
}

ScopedOpenCvFilesSearch::~ScopedOpenCvFilesSearch()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_testSearch.reset();
}

} // namespace win
