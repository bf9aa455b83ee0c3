#pragma once

// Which vector path a kernel may take: what the processor reports (each kernel asks for the
// features it needs), capped by a variable read once per process, so a user or a benchmark can
// force a lower path on any machine and the tests can compare every path with the plain one.
// The camera library reads ZARVIX_SIMD, the application PELLIMO_SIMD; each value is one of
// "avx512", "avx2", "sse4" (SSE4.1 and SSSE3: what a processor without AVX2 has) or "scalar";
// anything else leaves the cap off.

#include <atomic>

namespace win {

enum class SimdPath { Scalar = 0, Sse4 = 1, Avx2 = 2, Avx512 = 3 };

// The path's name as the variable spells it.
const char* SimdPathName(SimdPath path);

class SimdCap {
public:
    explicit SimdCap(const char* variable);
    SimdCap(const SimdCap&) = delete;
    SimdCap& operator=(const SimdCap&) = delete;

    // True when `path` is at or below the cap; the caller still checks the processor.
    bool Allows(SimdPath path) const { return static_cast<int>(path) <= m_cap.load(std::memory_order_relaxed); }
    SimdPath Cap() const { return static_cast<SimdPath>(m_cap.load(std::memory_order_relaxed)); }

    // Tests and benchmarks lower (or restore) the cap in-process; see ScopedSimdCap.
    void Set(SimdPath path) { m_cap.store(static_cast<int>(path), std::memory_order_relaxed); }

    // A dispatcher tells the path it chose, so that a benchmark's label says what ran rather than
    // what the cap and the processor would allow; returns `path`. A path already told costs a
    // read of a line every thread shares, so band workers do not bounce it between them.
    SimdPath Took(SimdPath path) const
    {
        const unsigned bit = 1u << static_cast<int>(path);
        if (!(m_taken.load(std::memory_order_relaxed) & bit)) m_taken.fetch_or(bit, std::memory_order_relaxed);
        return path;
    }
    // Allows(path) where the processor has it (`has`), told as taken when it is.
    bool Takes(SimdPath path, bool has) const { return has && Allows(path) && (Took(path), true); }
    // The paths told since the last call, one bit each (1 << SimdPath), and the record cleared.
    unsigned TakeTaken() { return m_taken.exchange(0, std::memory_order_relaxed); }

private:
    std::atomic<int> m_cap;
    mutable std::atomic<unsigned> m_taken{0};
};

#if defined(__x86_64__)
// What the processor reports, for the builds a kernel has per path. x86-64-v4 is what the
// AVX-512 builds are compiled for (foundation, byte and word, conflict, doubleword, vector length).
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
inline bool ProcessorHasX86v4()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}

// The widest of a kernel's builds the processor runs and `cap` allows, told to `cap` as taken;
// a kernel without an AVX-512 build passes null for it.
template <typename F> F OnCappedPath(const SimdCap& cap, F plain, F sse4, F avx2, F avx512)
{
    if (avx512 && ProcessorHasX86v4() && cap.Allows(SimdPath::Avx512)) return cap.Took(SimdPath::Avx512), avx512;
    if (ProcessorHasAvx2() && cap.Allows(SimdPath::Avx2)) return cap.Took(SimdPath::Avx2), avx2;
    if (ProcessorHasSse4() && cap.Allows(SimdPath::Sse4)) return cap.Took(SimdPath::Sse4), sse4;
    return cap.Took(SimdPath::Scalar), plain;
}
#endif

// The camera library's cap (ZARVIX_SIMD) and the application's (PELLIMO_SIMD).
SimdCap& ZarvixSimd();
SimdCap& PellimoSimd();

// The cap lowered for a scope, put back as it was when the scope ends.
class ScopedSimdCap {
public:
    ScopedSimdCap(SimdCap& cap, SimdPath path) : m_cap(cap), m_was(cap.Cap()) { cap.Set(path); }
    ~ScopedSimdCap() { m_cap.Set(m_was); }
    ScopedSimdCap(const ScopedSimdCap&) = delete;
    ScopedSimdCap& operator=(const ScopedSimdCap&) = delete;

private:
    SimdCap& m_cap;
    SimdPath m_was;
};

} // namespace win
