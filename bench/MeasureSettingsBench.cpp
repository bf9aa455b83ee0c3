// Saving the measurement settings (what the application does at every exit) against one
// registry write of a single value: a rewrite of the same settings file, the least any
// save can cost. The "x_baseline" counter is the save's time divided by that write's.
//
// The store lives in a temporary XDG_CONFIG_HOME made before main(), never in the user's.
#include <benchmark/benchmark.h>

#include "TemporaryConfigHome.h"

#include "measure/MeasureSettings.h"
#include "measure/Units.h"
#include "win/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TemporaryConfigHome gConfigHome("measure-settings-bench");

using Clock = std::chrono::steady_clock;

// Opens the settings key (there is no wx application, so the cursors are not made and
// the load answers false; the values are read all the same) and stores every value once.
void EnsureSettings()
{
    static bool done = [] {
        LoadMeasureSettings();
        SaveMeasureSettings();
        return true;
    }();
    (void)done;
}

double OneWriteSeconds()
{
    static double seconds = [] {
        EnsureSettings();
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Brennomar\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr);
        constexpr int kRounds = 50;
        auto start = Clock::now();
        for (DWORD i = 0; i < kRounds; ++i)
            RegSetValueEx(key, L"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
        RegCloseKey(key);
        return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
    }();
    return seconds;
}

// Removes every stored measurement value (one rewrite), so that the next save stores each
// of them anew, as the first exit after an update does: rewriting an unchanged value
// costs nothing.
void ForgetStoredValues()
{
    std::wstring path = L"SOFTWARE\\" + CompanyName + L"\\" + ApplicationName + L"\\rezevore";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) std::abort();
    win::RegistryTransaction transaction;
    wchar_t name[256];
    for (;;) {
        DWORD length = 256;
        if (RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        RegDeleteValue(key, name);
    }
    RegCloseKey(key);
}

void BM_SaveMeasureSettings(benchmark::State& state)
{
    double baseline = OneWriteSeconds();
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ForgetStoredValues();
        state.ResumeTiming();
        auto start = Clock::now();
        SaveMeasureSettings();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["x_baseline"] =
        seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) / baseline;
}

} // namespace

BENCHMARK(BM_SaveMeasureSettings)->Unit(benchmark::kMillisecond);
