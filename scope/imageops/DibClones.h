// Row loops written for the compiler's vector loops, built once for each level of the
// application's vector-path cap: for any x86-64 processor, for SSE4.1 and for AVX2. Each call
// takes the widest build the processor reports within the cap (PELLIMO_SIMD), so a forced
// lower path runs the lower build. (The compiler's own clones were picked by the processor
// alone, when the program was loaded: a forced path still ran them wide.) The builds give the
// same values: integer arithmetic, or floating point without contracted multiply-adds.
#pragma once

#include "win/SimdCap.h"

namespace dibpaths {

#if defined(__x86_64__)
// These loops stop at AVX2: an AVX-512 processor runs the AVX2 build.
template <typename F> F OnCappedPath(F plain, F sse4, F avx2)
{
    return win::OnCappedPath<F>(win::PellimoSimd(), plain, sse4, avx2, nullptr);
}
#endif

} // namespace dibpaths

// name(params) runs body(args) as built for the path OnCappedPath picks; body should be
// inlined into each build (always_inline), or it runs as built once, for any processor.
#if defined(__x86_64__)
#define DIB_PATHS(name, body, params, args)                                                                            \
    void name##Plain params { body args; }                                                                             \
    __attribute__((target("sse4.1"))) void name##Sse4 params { body args; }                                            \
    __attribute__((target("avx2"))) void name##Avx2 params { body args; }                                              \
    void name params { dibpaths::OnCappedPath(name##Plain, name##Sse4, name##Avx2) args; }
#else
#define DIB_PATHS(name, body, params, args)                                                                            \
    void name params { body args; }
#endif

// A row loop's body, inlined into each build.
#define DIB_PATH_BODY inline __attribute__((always_inline))
