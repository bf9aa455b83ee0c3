// Registry lookups are linear scans of the 512 slots. Baseline: std::find over a flat array
// of the same 1536 product-id words, which is the least a scan can cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"

namespace {

std::vector<std::uint16_t> AllPids()
{
    std::vector<std::uint16_t> pids;
    ForEachModelPid(LibraryModelTable(), [&](std::uint16_t pid, const ModelRecord*) { pids.push_back(pid); });
    return pids;
}

void BM_FindModelByPid(benchmark::State& state)
{
    const auto pids = AllPids();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindModelByPid(pids[i]));
        i = (i + 1) % pids.size();
    }
}
BENCHMARK(BM_FindModelByPid);

void BM_FlatWordScanBaseline(benchmark::State& state)
{
    const auto pids = AllPids();
    std::vector<std::uint16_t> words;
    for (const ModelTableSlot& slot : LibraryModelTable().slots) words.insert(words.end(), slot.pid, slot.pid + 3);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::find(words.begin(), words.end(), pids[i]));
        i = (i + 1) % pids.size();
    }
}
BENCHMARK(BM_FlatWordScanBaseline);

void BM_FindShortRecord(benchmark::State& state)
{
    const ModelTable& table = LibraryModelTable();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindShortRecord(&table.records[i]));
        i = (i + 1) % kModelRowCount;
    }
}
BENCHMARK(BM_FindShortRecord);

} // namespace
