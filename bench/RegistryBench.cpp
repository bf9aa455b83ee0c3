// Registry store: set and query of one REG_DWORD, outside and inside a transaction, in a
// store of realistic size (about 400 values). Baselines: a std::map lookup for queries
// (what an in-memory settings table costs) and an atomic replace of a file of the same
// size (write, fsync, rename, fsync of the folder) for writes. The "x_baseline" counter
// is the time per call divided by the baseline's.
//
// The store lives in a temporary XDG_CONFIG_HOME made before main(), never in the user's.
#include <benchmark/benchmark.h>

#include "TemporaryConfigHome.h"

#include "win/Registry.h"
#include "win/RegistryStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Times registry queries, sets and a large store load, and states each result as a multiple of a
// baseline measured in the same process. A benchmark first gets its baseline, and where it needs
// one the shared key, and starts its clock only then, so setup stays out of the figure. Report
// closes the timing and sets the counter. The key, the two baseline times and the large file's
// path are function-local statics, made at first use and kept for later calls.
TemporaryConfigHome gConfigHome("registry-bench");

using Clock = std::chrono::steady_clock;

// Fills the store once and returns an open key holding the benchmark's value.
HKEY BenchKey()
{
    static HKEY key = [] {
        {
            // Groups the 400 sets into one transaction, which ends with the inner block; the
            // benchmark's own key is made after it, outside any transaction opened here.
            win::RegistryTransaction transaction;
            for (int k = 0; k < 20; ++k) {
                HKEY section = nullptr;
                std::wstring path = L"Software\\Brennomar\\Pellimo\\Pellimo\\Section" + std::to_wstring(k);
                RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &section,
                               nullptr);
                for (int v = 0; v < 20; ++v) {
                    // Differs for each value in the store: section 3, value 7 gets 307, and the
                    // last one is 1919.
                    DWORD value = static_cast<DWORD>(k * 100 + v);
                    std::wstring name = L"Value" + std::to_wstring(v);
                    RegSetValueEx(section, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
                }
                RegCloseKey(section);
            }
        }
        HKEY k = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Brennomar\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                       nullptr);
        DWORD zero = 0;
        // Counter has to exist before QueryDword runs, because a failed query there is reported as
        // an error.
        RegSetValueEx(k, L"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
        return k;
    }();
    return key;
}

std::string StoreFilePath() { return gConfigHome.root + "/brennomar/hkcu.reg"; }

// Averages 50 replacements, measured once per process; the result is seconds per replacement.
double AtomicReplaceSeconds()
{
    static double seconds = [] {
        // Fills the store first, since file_size throws when the file does not exist.
        BenchKey();
        std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(StoreFilePath())), 'x');
        std::string folder = gConfigHome.root + "/baseline";
        std::filesystem::create_directories(folder);
        constexpr int kRounds = 50;
        auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            // The temporary file sits in the target's folder, so the rename stays within one file
            // system and replaces the target in one step.
            std::string temp = folder + "/file.tmp";
            int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Catches a failed open too: write on descriptor -1 returns -1.
            if (::write(fd, bytes.data(), bytes.size()) < 0) std::abort();
            ::fsync(fd);
            ::close(fd);
            // Comes after the file's fsync, so the name does not move to data still waiting to be
            // written; the folder's fsync then covers the rename itself.
            std::rename(temp.c_str(), (folder + "/file").c_str());
            int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            ::fsync(dir);
            ::close(dir);
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
    }();
    return seconds;
}

double MapLookupSeconds()
{
    static double seconds = [] {
        std::map<std::string, DWORD> table;
        for (int v = 0; v < 400; ++v) table["SECTION\\VALUE" + std::to_string(v)] = static_cast<DWORD>(v);
        constexpr int kRounds = 200000;
        DWORD sum = 0;
        auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            // The map's default comparison needs a std::string, so building one from the literal
            // is part of each lookup's time. The key is among the 400 entries, so the iterator can
            // be dereferenced.
            auto it = table.find("SECTION\\VALUE123");
            sum += it->second;
            benchmark::DoNotOptimize(sum);
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
    }();
    return seconds;
}

void Report(benchmark::State& state, Clock::time_point start, double baselineSeconds)
{
    double perCall = std::chrono::duration<double>(Clock::now() - start).count() /
                     static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_baseline"] = perCall / baselineSeconds;
}

void QueryDword(benchmark::State& state, bool inTransaction)
{
    HKEY key = BenchKey();
    double baseline = MapLookupSeconds();
    std::optional<win::RegistryTransaction> transaction;
    // Opened before the clock starts and ended after Report, so only the queries are timed.
    if (inTransaction) transaction.emplace();
    auto start = Clock::now();
    for (auto _ : state) {
        // The size goes in as the buffer's capacity and comes back as the data's length, so it is
        // set again on each pass.
        DWORD value = 0, type = 0, size = sizeof value;
        LONG rc = RegQueryValueEx(key, L"Counter", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        if (rc != ERROR_SUCCESS) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(value);
    }
    Report(state, start, baseline);
}

void SetDword(benchmark::State& state, bool inTransaction)
{
    HKEY key = BenchKey();
    double baseline = AtomicReplaceSeconds();
    std::optional<win::RegistryTransaction> transaction;
    if (inTransaction) transaction.emplace();
    DWORD value = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        // Changes the value so that successive sets do not store the same number.
        ++value;
        LONG rc = RegSetValueEx(key, L"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        if (rc != ERROR_SUCCESS) state.SkipWithError("set failed");
    }
    // The transaction's one write belongs to the measurement.
    transaction.reset();
    Report(state, start, baseline);
}

void BM_QueryDword(benchmark::State& state) { QueryDword(state, false); }
void BM_QueryDword_InTransaction(benchmark::State& state) { QueryDword(state, true); }
void BM_SetDword(benchmark::State& state) { SetDword(state, false); }
void BM_SetDword_InTransaction(benchmark::State& state) { SetDword(state, true); }

// What one cross-process safe increment costs: a transaction around query and set.
void BM_IncrementDword_TransactionEach(benchmark::State& state)
{
    HKEY key = BenchKey();
    double baseline = AtomicReplaceSeconds();
    auto start = Clock::now();
    for (auto _ : state) {
        // Scoped to the loop body, so opening and ending the transaction are paid in each
        // iteration, unlike in SetDword.
        win::RegistryTransaction transaction;
        DWORD value = 0, size = sizeof value;
        RegQueryValueEx(key, L"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        ++value;
        if (RegSetValueEx(key, L"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
            state.SkipWithError("set failed");
    }
    Report(state, start, baseline);
}

// Loading a store whose one string value is 50 MB (text with quotes, backslashes and bytes
// written as escapes), against reading the same file into memory twice.
void BM_LoadFiftyMegabyteValue(benchmark::State& state)
{
    const std::string folder = gConfigHome.root + "/large";
    static const std::string path = [&] {
        std::filesystem::create_directories(folder);
        win::reg::Key root;
        std::string text;
        text.reserve(50u << 20);
        // Stops at the first length of 52428800 bytes or more. A pass adds 23 to 27 bytes: pass 0
        // adds the quote and control pairs both, pass 7 only the first, pass 11 only the second.
        for (std::size_t i = 0; text.size() < (50u << 20); ++i) {
            text += "line of settings text ";
            text += static_cast<char>('A' + i % 26);
            if (i % 7 == 0) text += "\\\"";
            if (i % 11 == 0) text += "\t\x01";
        }
        root.ChildOrCreate("Software").SetValue("Large", REG_SZ, std::move(text));
        const std::string bytes = win::reg::SerializeStore(root, 1);
        const std::string file = folder + "/hkcu.reg";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        // A short write aborts, so a truncated file is not timed.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
        return file;
    }();
    auto readTwice = [&] {
        for (int i = 0; i < 2; ++i) {
            std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
            std::fclose(f);
            benchmark::DoNotOptimize(bytes.data());
        }
    };
    // An untimed pass first, so that the timed one reads a file already in the system's cache.
    readTwice();
    auto start = Clock::now();
    readTwice();
    const double baseline = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (auto _ : state) {
        // A new store per iteration makes each one load the file again. The lock is declared after
        // it and so is released before the store and its mutex are destroyed.
        win::reg::Store store(folder, "hkcu.reg");
        std::lock_guard<std::recursive_mutex> hold(store.Mutex());
        const win::reg::Key& root = store.Read();
        if (root.children.empty()) state.SkipWithError("the store did not load");
    }
    Report(state, start, baseline);
}

} // namespace

// Three loads are enough for so slow a call; the rows below leave the iteration count to the
// library, which may call a function several times to find it.
BENCHMARK(BM_LoadFiftyMegabyteValue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QueryDword);
BENCHMARK(BM_QueryDword_InTransaction);
BENCHMARK(BM_SetDword);
BENCHMARK(BM_SetDword_InTransaction);
BENCHMARK(BM_IncrementDword_TransactionEach);
