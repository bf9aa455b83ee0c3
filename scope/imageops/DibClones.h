// Row loops built twice, for AVX2 and for any x86-64 processor, the better one picked when
// the program is loaded.
#pragma once

// The clones' resolver runs while the program is being loaded, before the thread
// sanitizer's runtime is up; instrumented, it crashes there. That build takes the plain
// version only.
#if defined(__SANITIZE_THREAD__)
#define DIB_CLONES
#else
#define DIB_CLONES __attribute__((target_clones("avx2", "default")))
#endif
