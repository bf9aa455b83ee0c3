// What a start-up with ZARVIX_SIMULATE=all pays before its window shows: one simulated camera
// of every model plugged in (the cameras of the library's table, as the first enumeration
// plugs them), and for comparison the opening of one of them, which makes its memories. Times
// in ms; the start-up's own anchor (a minimal maximised window) is measured with the program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "transport/Enumeration.h"
#include "usbdev/SimCamera.h"

namespace {
std::vector<std::uint16_t> SimulatedModelPids()
{
    static const std::vector<std::uint16_t> pids = [] {
        setenv("ZARVIX_SIMULATE", "all", 1);
        LibraryModelTableWithSimulation();
        std::vector<std::uint16_t> out;
        for (const auto& c : usbdev::SimBus::Instance().Present()) out.push_back(c->productId());
        return out;
    }();
    return pids;
}

void BM_PlugEveryModel(benchmark::State& state)
{
    const std::vector<std::uint16_t> pids = SimulatedModelPids();
    for (auto _ : state) {
        usbdev::SimBus::Instance().Clear();
        for (std::uint16_t pid : pids) benchmark::DoNotOptimize(usbdev::SimBus::Instance().PlugProduct(pid));
    }
    state.counters["cameras"] = static_cast<double>(pids.size());
}
BENCHMARK(BM_PlugEveryModel)->Unit(benchmark::kMillisecond);

void BM_OpenOneOfThem(benchmark::State& state)
{
    const std::vector<std::uint16_t> pids = SimulatedModelPids();
    for (auto _ : state) {
        state.PauseTiming();
        usbdev::SimBus::Instance().Clear();
        auto camera = usbdev::SimBus::Instance().PlugProduct(pids.front());
        state.ResumeTiming();
        std::uint32_t error = 0;
        benchmark::DoNotOptimize(camera->Open(&error));
    }
}
BENCHMARK(BM_OpenOneOfThem)->Unit(benchmark::kMillisecond);
} // namespace
