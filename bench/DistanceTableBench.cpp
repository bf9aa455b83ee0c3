// A 20 MP pipeline context made and closed with vignetting off, side by side with a
// frame-sized zero-filled vector of the table's entries made and freed, which is what every
// context used to pay for its vignetting distance table alone (vs_vector0); and the table
// by itself against that vector. Every camera open, format change and region change makes
// such a context.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ColourFrame.h"
#include "SideBySide.h"
#include "pipeline/PipelineContext.h"

namespace {

using benchframe::kHeight;
using benchframe::kWidth;
constexpr std::size_t kEntries = static_cast<std::size_t>(kWidth) * kHeight;

void OldTable()
{
    std::vector<std::int32_t> table(kEntries);
    benchmark::DoNotOptimize(table.data());
}

void ContextMadeAndClosed(benchmark::State& state)
{
    static const std::uint8_t formats[12] = {1};
    PLInitParams p = benchframe::ColourFrameParams(1, formats);
    sidebyside::Compare(
        state, "vector0",
        [&] {
            PLContext* c = PL_Init(&p);
            if (!c || c->distanceTable.size() != kEntries) state.SkipWithError("no context of the frame's size");
            PL_Fini(c);
        },
        OldTable);
}

void TableAlone(benchmark::State& state)
{
    sidebyside::Compare(
        state, "vector0",
        [] {
            PLDistanceTable table(kEntries);
            benchmark::DoNotOptimize(table.data());
        },
        OldTable);
}

} // namespace

BENCHMARK(ContextMadeAndClosed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TableAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
