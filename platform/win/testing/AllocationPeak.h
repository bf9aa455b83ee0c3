// The most a test's code held on the heap at once, measured by a hook on every allocation of
// the process (the allocator's own functions, so the libraries' allocations count too).
// The hook replaces malloc and its kin (declared as the C library declares them, so that its
// headers may come before or after): include this header in ONE source file of a test
// executable. Under the sanitizers, which bring their own allocator, ALLOCATION_PEAK_MEASURED
// is 0 and the measuring tests are left out.
#pragma once

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ALLOCATION_PEAK_MEASURED 1

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>

namespace allocpeak {
inline std::atomic<bool> g_counting{false};
inline std::atomic<std::int64_t> g_live{0}, g_peak{0}, g_total{0};
inline void Count(std::int64_t delta)
{
    if (delta > 0) g_total.fetch_add(delta);
    const std::int64_t now = g_live.fetch_add(delta) + delta;
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
inline void* Counted(void* p)
{
    if (p && g_counting.load(std::memory_order_relaxed)) Count(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}

struct Measured {
    std::int64_t peak = 0;  // the most held at once, above what was held before
    std::int64_t total = 0; // every allocation added up: the work of copying grows with it
};

inline Measured MeasureAllocation(const std::function<void()>& run)
{
    g_live = 0;
    g_peak = 0;
    g_total = 0;
    g_counting = true;
    run();
    g_counting = false;
    return {g_peak.load(), g_total.load()};
}

// The most the process held at once while `run` ran, above what it held before.
inline std::int64_t PeakAllocation(const std::function<void()>& run) { return MeasureAllocation(run).peak; }

// What any file may cost to open: 64 MB and 16 times its size.
inline std::int64_t FileBound(std::size_t fileBytes) { return (std::int64_t(64) << 20) + 16 * std::int64_t(fileBytes); }
} // namespace allocpeak

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) noexcept { return allocpeak::Counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t k) noexcept { return allocpeak::Counted(__libc_calloc(n, k)); }
void free(void* p) noexcept
{
    if (p && allocpeak::g_counting.load(std::memory_order_relaxed))
        allocpeak::Count(-static_cast<std::int64_t>(malloc_usable_size(p)));
    __libc_free(p);
}
void* realloc(void* p, size_t n) noexcept
{
    if (p && allocpeak::g_counting.load(std::memory_order_relaxed))
        allocpeak::Count(-static_cast<std::int64_t>(malloc_usable_size(p)));
    return allocpeak::Counted(__libc_realloc(p, n));
}
void* memalign(size_t a, size_t n) noexcept { return allocpeak::Counted(__libc_memalign(a, n)); }
void* aligned_alloc(size_t a, size_t n) noexcept { return allocpeak::Counted(__libc_memalign(a, n)); }
int posix_memalign(void** out, size_t a, size_t n) noexcept
{
    void* p = allocpeak::Counted(__libc_memalign(a, n));
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}
}
#else
#define ALLOCATION_PEAK_MEASURED 0
#endif
