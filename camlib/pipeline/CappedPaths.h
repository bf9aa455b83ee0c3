// Kernels written for the compiler's vector loops, built once per vector path (any processor,
// SSE4.1, AVX2, AVX-512 as x86-64-v4) and taken by what the processor reports within the
// library's cap (win::ZarvixSimd, ZARVIX_SIMD). The compiler's own clones were picked by the
// processor alone: a forced lower path still ran them wide.
#pragma once

#include "win/SimdCap.h"

namespace pl {

#if defined(__x86_64__)
using win::ProcessorHasAvx2;
using win::ProcessorHasSse4;
using win::ProcessorHasX86v4;

// The widest build the processor runs and the library's cap allows.
template <typename F> F OnCappedPath(F plain, F sse4, F avx2, F avx512)
{
    return win::OnCappedPath(win::ZarvixSimd(), plain, sse4, avx2, avx512);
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
