/*
 * Finds a shared module in a list of places, opens it, calls its one exported function and accepts
 * the table it answers only when the leading version number matches. Table is the usual way in:
 * under m_lock it hands the list from Search to LoadFrom and keeps the first good table for later
 * calls, unless a test list is set. Each refused candidate leaves a reason, and the reasons are
 * joined into one message when nothing fits.
 */
#include "win/LoadedModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

namespace win {

namespace {

void AddOnce(std::vector<std::filesystem::path>& list, const std::filesystem::path& file)
{
    // Paths are compared as spelled, without looking at the disk; the earlier place keeps its
    // rank.
    if (!file.empty() && std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
}

void Note(std::string& reasons, const std::string& reason)
{
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
}

} // namespace

LoadedModule::LoadedModule(const char* file, const char* entry, int version, const char* built)
    : m_file(file), m_entry(entry), m_version(version), m_built(built)
{
}

std::vector<std::filesystem::path> LoadedModule::Search() const
{
    std::vector<std::filesystem::path> list;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) AddOnce(list, program.parent_path() / m_file);
    // A library that carries this code (the camera library, a network-camera library) has
    // its own folder; the program's own entry here is its start name and adds nothing.
    Dl_info self{};
    // dladdr names the object file that holds AddOnce, and so this code. Only an absolute name is
    // used, since a relative one would depend on the working directory.
    if (dladdr(reinterpret_cast<void*>(&AddOnce), &self) && self.dli_fname && self.dli_fname[0] == '/')
        AddOnce(list, std::filesystem::path(self.dli_fname).parent_path() / m_file);
    if (m_built && *m_built) AddOnce(list, m_built);
    return list;
}

const void* LoadedModule::LoadFrom(const std::vector<std::filesystem::path>& candidates, std::string* why) const
{
    std::string reasons;
    for (const std::filesystem::path& file : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            Note(reasons, file.string() + ": not found");
            continue;
        }
        // RTLD_NOW makes an unresolved symbol fail here, where the next candidate can still be
        // tried, and not at a later call. RTLD_NODELETE keeps the code mapped even after the
        // dlclose below.
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) {
            const char* error = dlerror();
            Note(reasons, error ? std::string(error) : file.string() + ": cannot be loaded");
            continue;
        }
        using Entry = const void* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, m_entry));
        const void* table = entry ? entry() : nullptr;
        // Every table starts with its version.
        const int version = table ? *static_cast<const int*>(table) : 0;
        if (!table) {
            Note(reasons, file.string() + ": not a module of this program");
        } else if (version != m_version) {
            Note(reasons, file.string() + ": version " + std::to_string(version) + ", this program needs " +
                              std::to_string(m_version));
        } else {
            return table;
        }
        dlclose(module);
    }
    if (why) *why = std::string(m_file) + " cannot be loaded: " + (reasons.empty() ? "no place to look" : reasons);
    return nullptr;
}

const void* LoadedModule::Table(std::string* why)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_testSearch) return LoadFrom(*m_testSearch, why);
    // Only a non-null result ends the searching; after a failure m_loaded stays null and the next
    // call looks again. The lock is held while loading, so threads that arrive together load once.
    if (!m_loaded) m_loaded = LoadFrom(Search(), why);
    return m_loaded;
}

void LoadedModule::SetTestSearch(std::optional<std::vector<std::filesystem::path>> candidates)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_testSearch = std::move(candidates);
}

ScopedModuleSearch::ScopedModuleSearch(LoadedModule& module, std::vector<std::filesystem::path> candidates)
    : m_module(module)
{
    m_module.SetTestSearch(std::move(candidates));
}

ScopedModuleSearch::~ScopedModuleSearch() { m_module.SetTestSearch(std::nullopt); }

} // namespace win
