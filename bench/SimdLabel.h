// The vector path a row ran, as its label: the widest path the processor offers, capped by
// the library's variable (ZARVIX_SIMD for the camera library's kernels, PELLIMO_SIMD for the
// application's), so a run forced to a lower path says so beside its figures.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "win/SimdCap.h"

namespace benchsimd {

// "avx512-partial": a processor with AVX-512 but not every extension the kernels use (byte
// and word, vector length, doubleword, byte permutes); each kernel takes its AVX-512 path only
// where its own extensions are present, its AVX2 path elsewhere.
inline std::string PathRan(const win::SimdCap& cap)
{
#if defined(__x86_64__)
    const bool full = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vbmi");
    const bool some = __builtin_cpu_supports("avx512f");
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (cap.Allows(win::SimdPath::Avx512) && full) return "avx512";
    if (cap.Allows(win::SimdPath::Avx512) && some) return "avx512-partial";
    if (cap.Allows(win::SimdPath::Avx2) && avx2) return "avx2";
    if (cap.Allows(win::SimdPath::Sse4) && __builtin_cpu_supports("sse4.1")) return "sse4";
#endif
    return win::SimdPathName(win::SimdPath::Scalar);
}

inline std::string Label(const win::SimdCap& cap, const std::string& label = {})
{
    return (label.empty() ? std::string() : label + ", ") + "simd " + PathRan(cap);
}

// Labels the row with the path; a row with a label of its own passes it to Label instead.
inline void LabelPath(benchmark::State& state, const win::SimdCap& cap) { state.SetLabel(Label(cap)); }

} // namespace benchsimd
