// Modules of ours loaded on first use. A library that only some work needs (and that brings a
// long chain of libraries of its own) lives in a small shared module beside the program, so
// that a start which never does that work never loads it. Each module exports one function
// answering a table of calls; the table's first member is an `int` version, raised whenever
// the table changes, so that an older module beside a newer program is refused with a clear
// message instead of being called wrongly.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace win {

class LoadedModule {
public:
    // `file`: the module's file name; `entry`: the exported function answering the table;
    // `version`: the table version this program needs; `built`: where the build tree made the
    // module (test programs and tools run from their own folders of the tree), or null.
    LoadedModule(const char* file, const char* entry, int version, const char* built);
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const char* File() const { return m_file; }
    int Version() const { return m_version; }

    // The table, loaded on the first call from the first place of Search() that loads. Null
    // when none does; `why` then names the module and every place's reason. A failure is not
    // kept: a module put in place later is found at the next use.
    const void* Table(std::string* why = nullptr);

    // The table from the first of `candidates` that loads.
    const void* LoadFrom(const std::vector<std::filesystem::path>& candidates, std::string* why) const;

    // Beside the program, beside the library holding this code (a camera or network-camera
    // library has its own folder), then where the build made it.
    std::vector<std::filesystem::path> Search() const;

    // Tests: while set, Table() searches only these places and keeps nothing.
    void SetTestSearch(std::optional<std::vector<std::filesystem::path>> candidates);

private:
    const char* m_file;
    const char* m_entry;
    int m_version;
    const char* m_built;
    std::mutex m_lock;
    const void* m_loaded = nullptr;
    std::optional<std::vector<std::filesystem::path>> m_testSearch;
};

// The table of a module as its own type.
template <class Table> const Table* TableOf(LoadedModule& module, std::string* why = nullptr)
{
    return static_cast<const Table*>(module.Table(why));
}

// Tests: while one lives, `module` is looked for only in `candidates`.
class ScopedModuleSearch {
public:
    ScopedModuleSearch(LoadedModule& module, std::vector<std::filesystem::path> candidates);
    ~ScopedModuleSearch();
    ScopedModuleSearch(const ScopedModuleSearch&) = delete;
    ScopedModuleSearch& operator=(const ScopedModuleSearch&) = delete;

private:
    LoadedModule& m_module;
};

} // namespace win
