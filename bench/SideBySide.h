// Our operation and its anchor timed side by side in one process: runs alternate A B B A
// (ours then the anchor in one round, the anchor then ours in the next), so neither side is
// always the one that finds the caches warm or the clock raised; each side's median is reported, and the counter
// vs_<anchor> is ours / anchor, so a reader sees the ratio measured under the same load rather than two absolute times
// taken apart. Both sides must write into memory of the same kind (both preallocated and reused, or both allocating).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace sidebyside {

inline double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The calling thread's processor time in seconds.
inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A run's wall time, and in `cpu` the processor time the calling thread had in it: on a shared
// machine the two part where the thread waited for its processor (wall well above cpu), which
// a ratio of wall times alone does not show.
inline double Seconds(const std::function<void()>& f, double& cpu)
{
    const double c0 = ThreadSeconds();
    const double wall = Seconds(f);
    cpu = ThreadSeconds() - c0;
    return wall;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
inline double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

struct Options {
    int runs = 15;
    // Untimed, before each run of ours (a fresh copy for an in-place operation).
    std::function<void()> before;
};

// Register with ->Iterations(1)->UseManualTime(): the manual time is our median.
// `beforeAnchor` runs untimed before each run of the anchor: its own fresh input where its
// run lets go of one, as ours does when our operation replaces its input.
inline void Compare(benchmark::State& state, const std::string& anchor, const std::function<void()>& ours,
                    const std::function<void()>& theirs, const Options& options = {},
                    const std::function<void()>& beforeAnchor = {})
{
    std::vector<double> a, b, aCpu, bCpu;
    const auto runAnchor = [&] {
        if (beforeAnchor) beforeAnchor();
        double cpu = 0;
        const double wall = Seconds(theirs, cpu);
        bCpu.push_back(cpu);
        return wall;
    };
    // One untimed run each: first-touch page faults and library set-up are not the subject.
    if (options.before) options.before();
    ours();
    runAnchor();
    for (auto _ : state) {
        a.clear();
        b.clear();
        aCpu.clear();
        bCpu.clear();
        for (int i = 0; i < options.runs; ++i) {
            if (i & 1) b.push_back(runAnchor());
            if (options.before) options.before();
            double cpu = 0;
            a.push_back(Seconds(ours, cpu));
            aCpu.push_back(cpu);
            if (!(i & 1)) b.push_back(runAnchor());
        }
        state.SetIterationTime(Median(a));
    }
    const double ma = Median(a), mb = Median(b);
    state.counters["ours_ms"] = ma * 1e3;
    state.counters[anchor + "_ms"] = mb * 1e3;
    // The calling thread's processor time (of ours: this thread's share only where ours runs
    // threads of its own).
    state.counters["ours_cpu_ms"] = Median(aCpu) * 1e3;
    state.counters[anchor + "_cpu_ms"] = Median(bCpu) * 1e3;
    // A target for every frame needs the slowest run as well as the median.
    state.counters["ours_worst_ms"] = Worst(a) * 1e3;
    state.counters[anchor + "_worst_ms"] = Worst(b) * 1e3;
    state.counters["vs_" + anchor] = mb > 0 ? ma / mb : 0;
}

// Ours against several anchors, the rotation turning back every other round (ours, first,
// second, then second, first, ours): one vs_<name> counter and <name>_ms each.
struct Anchor {
    std::string name;
    std::function<void()> run;
};

inline void CompareMany(benchmark::State& state, const std::function<void()>& ours, const std::vector<Anchor>& anchors,
                        const Options& options = {})
{
    if (options.before) options.before();
    ours();
    for (const Anchor& a : anchors) a.run();
    std::vector<double> mine, mineCpu;
    std::vector<std::vector<double>> theirs(anchors.size()), theirsCpu(anchors.size());
    const auto runAnchor = [&](std::size_t k) {
        double cpu = 0;
        theirs[k].push_back(Seconds(anchors[k].run, cpu));
        theirsCpu[k].push_back(cpu);
    };
    for (auto _ : state) {
        mine.clear();
        mineCpu.clear();
        for (auto& t : theirs) t.clear();
        for (auto& t : theirsCpu) t.clear();
        for (int i = 0; i < options.runs; ++i) {
            const bool back = i & 1;
            if (back)
                for (std::size_t k = anchors.size(); k-- > 0;) runAnchor(k);
            if (options.before) options.before();
            double cpu = 0;
            mine.push_back(Seconds(ours, cpu));
            mineCpu.push_back(cpu);
            if (!back)
                for (std::size_t k = 0; k < anchors.size(); ++k) runAnchor(k);
        }
        state.SetIterationTime(Median(mine));
    }
    const double ma = Median(mine);
    state.counters["ours_ms"] = ma * 1e3;
    state.counters["ours_worst_ms"] = Worst(mine) * 1e3;
    state.counters["ours_cpu_ms"] = Median(mineCpu) * 1e3;
    for (std::size_t k = 0; k < anchors.size(); ++k) {
        const double mb = Median(theirs[k]);
        state.counters[anchors[k].name + "_ms"] = mb * 1e3;
        state.counters[anchors[k].name + "_cpu_ms"] = Median(theirsCpu[k]) * 1e3;
        state.counters["vs_" + anchors[k].name] = mb > 0 ? ma / mb : 0;
    }
}

} // namespace sidebyside
