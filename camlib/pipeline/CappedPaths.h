// Kernels written for the compiler's vector loops, built once per vector path (any processor,
// SSE4.1, AVX2, AVX-512 as x86-64-v4) and taken by what the processor reports within the
// library's cap (win::ZarvixSimd, ZARVIX_SIMD). The compiler's own clones were picked by the
// processor alone: a forced lower path still ran them wide.
#pragma once

#include "win/SimdCap.h"

namespace pl {

#if defined(__x86_64__)
inline bool ProcessorHasSse4()
{
    static const bool has = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    return has;
}
inline bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
// What x86-64-v4 adds that the kernels built for it use.
inline bool ProcessorHasX86v4()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}

// The widest build the processor runs and the cap allows.
template <typename F> F OnCappedPath(F plain, F sse4, F avx2, F avx512)
{
    const win::SimdCap& cap = win::ZarvixSimd();
    if (ProcessorHasX86v4() && cap.Allows(win::SimdPath::Avx512)) return avx512;
    if (ProcessorHasAvx2() && cap.Allows(win::SimdPath::Avx2)) return avx2;
    if (ProcessorHasSse4() && cap.Allows(win::SimdPath::Sse4)) return sse4;
    return plain;
}
#endif

} // namespace pl

// void name params runs body args as built for the path pl::OnCappedPath picks; body must be
// inlined into each build (always_inline), or the builds would call one plain copy.
#if defined(__x86_64__)
#define PL_CAPPED_PATHS(name, body, params, args)                                                                      \
    void name##Plain params { body args; }                                                                             \
    __attribute__((target("sse4.1"))) void name##Sse4 params { body args; }                                            \
    __attribute__((target("avx2"))) void name##Avx2 params { body args; }                                              \
    __attribute__((target("arch=x86-64-v4"))) void name##Avx512 params { body args; }                                  \
    void name params                                                                                                   \
    {                                                                                                                  \
        using Build = void(*) params;                                                                                  \
        pl::OnCappedPath<Build>(name##Plain, name##Sse4, name##Avx2, name##Avx512) args;                               \
    }
#else
#define PL_CAPPED_PATHS(name, body, params, args)                                                                      \
    void name params { body args; }
#endif
