// The vector paths a row ran, as its label: each kernel's dispatcher tells the library's cap
// (ZARVIX_SIMD for the camera library's kernels, PELLIMO_SIMD for the application's) which of
// its builds it chose, and the row prints what was told while it ran, so a run forced to a
// lower path, or a kernel that has no build for it, says so beside its figures.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "win/SimdCap.h"

namespace benchsimd {

// "avx2", or "sse4+scalar" where kernels of a row ran on different paths, widest first;
// "none" where no dispatched kernel ran.
inline std::string PathsNamed(unsigned taken)
{
    std::string names;
    for (int p = static_cast<int>(win::SimdPath::Avx512); p >= 0; --p) {
        if (!(taken & (1u << p))) continue;
        if (!names.empty()) names += '+';
        names += win::SimdPathName(static_cast<win::SimdPath>(p));
    }
    return names.empty() ? "none" : names;
}

// Clears the cap's record when made and labels the row with what was told when it ends: made
// at the top of a row, before its first kernel.
class PathLabel {
public:
    PathLabel(benchmark::State& state, win::SimdCap& cap, std::string label = {})
        : m_state(state), m_cap(cap), m_label(std::move(label))
    {
        m_cap.TakeTaken();
    }
    ~PathLabel()
    {
        m_state.SetLabel((m_label.empty() ? "" : m_label + ", ") + "simd " + PathsNamed(m_cap.TakeTaken()));
    }
    PathLabel(const PathLabel&) = delete;
    PathLabel& operator=(const PathLabel&) = delete;

private:
    benchmark::State& m_state;
    win::SimdCap& m_cap;
    std::string m_label;
};

// For a library loaded apart (dlopen), whose dispatchers tell their own copy of the cap: the
// cap the variable sets, said as such ("simd cap avx2"), not as a path that ran.
inline void LabelCap(benchmark::State& state, const win::SimdCap& cap)
{
    state.SetLabel(std::string("simd cap ") + win::SimdPathName(cap.Cap()));
}

} // namespace benchsimd
