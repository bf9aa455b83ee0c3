// MD5 of 64 MiB through MD5Update against GLib's g_checksum (MD5) on the same bytes.
#include "measure/Md5.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {
// Filled once, on the first call, and then shared by all three benchmarks. Each takes the
// reference before its loop, so the fill is not timed, and the fixed seed repeats the same bytes
// on every run.
const std::vector<std::uint8_t>& md5BenchData()
{
    static std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(64u << 20);
        std::mt19937 rng(5);
        for (auto& b : d) b = static_cast<std::uint8_t>(rng());
        return d;
    }();
    return data;
}

void BM_Md5Update(benchmark::State& state)
{
    const auto& data = md5BenchData();
    for (auto _ : state) {
        MD5Context ctx;
        MD5Init(&ctx);
        // The length parameter is 32 bits wide: 64 << 20 is 67,108,864 and fits, but a buffer of 4
        // GiB or more would be cut short by the cast.
        MD5Update(&ctx, data.data(), static_cast<std::uint32_t>(data.size()));
        std::uint8_t digest[16];
        MD5Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_GlibChecksumMd5(benchmark::State& state)
{
    const auto& data = md5BenchData();
    for (auto _ : state) {
        // The checksum object is made and freed inside the loop, so its allocation counts towards
        // GLib's time.
        GChecksum* c = g_checksum_new(G_CHECKSUM_MD5);
        g_checksum_update(c, data.data(), static_cast<gssize>(data.size()));
        guint8 digest[16];
        // Passed in as the room in digest and set by GLib to the bytes written, so it must be
        // reset on each pass.
        gsize len = sizeof(digest);
        g_checksum_get_digest(c, digest, &len);
        g_checksum_free(c);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// Ours over GLib's time for the same bytes, as a counter (target: at most 1.3).
void BM_Md5RatioToGlib(benchmark::State& state)
{
    const auto& data = md5BenchData();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        MD5Context ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, data.data(), static_cast<std::uint32_t>(data.size()));
        std::uint8_t d1[16];
        MD5Final(d1, &ctx);
        // One reading ends our span and starts GLib's, so the two run back to back on each pass.
        auto t1 = std::chrono::steady_clock::now();
        GChecksum* c = g_checksum_new(G_CHECKSUM_MD5);
        g_checksum_update(c, data.data(), static_cast<gssize>(data.size()));
        guint8 d2[16];
        gsize len = sizeof(d2);
        g_checksum_get_digest(c, d2, &len);
        g_checksum_free(c);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(d1);
        benchmark::DoNotOptimize(d2);
    }
    // A ratio of summed times, not a mean of ratios: 0.6 s over 0.5 s gives 1.2.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
} // namespace

BENCHMARK(BM_Md5Update)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibChecksumMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5RatioToGlib)->Unit(benchmark::kMillisecond)->Iterations(5);
