// The pull rate of the 20 MP models in steady state, through libzarvix.so loaded as a user
// loads it (dlopen, the simulated cameras named in the environment, unpaced): frames pulled in
// 2 s windows counted from the fourth frame of a fresh stream, against one raw frame copied
// over and over in windows of the same shape (2 s, counted from the fourth copy), once by the
// C library's memcpy and once past the caches. Here the hypervisor reports a last-level cache
// of half a gigabyte, so the C library copies a 20 MB frame through the caches, and the copy
// past the caches was the faster in every pair of windows measured (1.1 to 1.6 times). Both
// move with what the other processes of a shared machine do to the caches and the memory (a
// third and more within minutes), so the windows alternate A B C C B A, twice. The medians
// give rate_vs_memcpy (our frames a second over memcpy's copies), the target's reading of the
// row, and rate_vs_past_caches, the same over the faster copy.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "SideBySide.h"
#include "SimdLabel.h"
#include "win/PastCaches.h"
#include "zarvix.h"

namespace {

constexpr int kW = 5440, kH = 3648;
// A 24-bit image's rows padded to four bytes, as the interface delivers it.
constexpr std::size_t kImageBytes = std::size_t{4} * ((kW * 24 + 31) / 32) * kH;

bool Failed(HRESULT hr) { return hr < 0; }
constexpr double kWindowSeconds = 2.0;

// The C interface as a program that loads the library resolves it.
struct Api {
    void* so = nullptr;
    IZarvix* (*open)(const char*) = nullptr;
    void (*close)(IZarvix*) = nullptr;
    HRESULT (*putOption)(IZarvix*, unsigned, int) = nullptr;
    HRESULT (*startPull)(IZarvix*, ZarvixEventCallback, void*) = nullptr;
    HRESULT (*pull)(IZarvix*, void*, int, int*, int*) = nullptr;
    HRESULT (*stop)(IZarvix*) = nullptr;
    unsigned (*enumerate)(CameraEnumRecord*) = nullptr;

    bool Load()
    {
        if (so) return true;
        // Before the library's first enumeration: both simulated 20 MP models, unpaced.
        setenv("ZARVIX_SIMULATE", "11d2,1114", 1);
        setenv("ZARVIX_SIMULATE_UNPACED", "1", 1);
        so = dlopen(ZARVIX_SO_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!so) return false;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(so, name));
            return fn != nullptr;
        };
        return get(open, "Zarvix_Open") && get(close, "Zarvix_Close") && get(putOption, "Zarvix_put_Option") &&
               get(startPull, "Zarvix_StartPullModeWithCallback") && get(pull, "Zarvix_PullImage") &&
               get(stop, "Zarvix_Stop") && get(enumerate, "Zarvix_EnumV2");
    }

    // The id of the listed camera whose id names the product id `pid` (lower-case hex).
    std::string IdOf(const char* pid)
    {
        std::vector<CameraEnumRecord> list(enumerate(nullptr) + 8);
        const unsigned n = enumerate(list.data());
        for (unsigned i = 0; i < n; ++i) {
            std::string id = list[i].id;
            for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (id.find(pid) != std::string::npos) return list[i].id;
        }
        return {};
    }
};

Api& TheApi()
{
    static Api api;
    return api;
}

// Frame-ready events counted under the lock: a pull that found nothing waits only while no
// event came after the count it read before pulling, so an event between the failed pull and
// the wait is not slept through.
struct Ready {
    std::mutex lock;
    std::condition_variable cv;
    unsigned long events = 0;
    static void OnEvent(std::uint32_t event, void* ctx)
    {
        if (event != ZARVIX_EVENT_FRAME_READY) return;
        auto* r = static_cast<Ready*>(ctx);
        std::lock_guard<std::mutex> l(r->lock);
        ++r->events;
        r->cv.notify_all();
    }
    unsigned long Seen()
    {
        std::lock_guard<std::mutex> l(lock);
        return events;
    }
};

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Frames a second pulled over one window of a fresh stream, its first three frames left out.
double PullWindow(Api& api, IZarvix* h, int bits, std::vector<std::uint8_t>& image)
{
    Ready ready;
    if (Failed(api.startPull(h, &Ready::OnEvent, &ready))) return 0;
    auto one = [&] {
        int w = 0, hh = 0;
        for (;;) {
            const unsigned long seen = ready.Seen();
            if (!Failed(api.pull(h, image.data(), bits, &w, &hh))) break;
            std::unique_lock<std::mutex> l(ready.lock);
            ready.cv.wait_for(l, std::chrono::milliseconds(2), [&] { return ready.events != seen; });
        }
    };
    for (int i = 0; i < 3; ++i) one();
    long frames = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    while ((seconds = Since(t0)) < kWindowSeconds) {
        one();
        ++frames;
    }
    seconds = Since(t0);
    api.stop(h);
    return static_cast<double>(frames) / seconds;
}

// Copies of one raw frame a second over one window, its first three copies left out as the
// pull leaves out its first three frames.
double CopyWindow(const std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b, bool pastCaches)
{
    auto one = [&] {
        if (pastCaches) {
            win::CopyPastCaches(b.data(), a.data(), a.size());
            win::StoresPastCachesDone();
        } else {
            std::memcpy(b.data(), a.data(), a.size());
        }
        benchmark::DoNotOptimize(b.data());
    };
    for (int i = 0; i < 3; ++i) one();
    long copies = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (Since(t0) < kWindowSeconds) {
        one();
        ++copies;
    }
    return static_cast<double>(copies) / Since(t0);
}

void PullRate(benchmark::State& state, const char* pid, bool raw, int bandWorkers)
{
    benchsimd::LabelCap(state, win::ZarvixSimd());
    Api& api = TheApi();
    if (!api.Load()) {
        state.SkipWithError("libzarvix.so did not load");
        return;
    }
    const std::string found = api.IdOf(pid);
    IZarvix* h = found.empty() ? nullptr : api.open(found.c_str());
    if (!h) {
        state.SkipWithError("no simulated camera");
        return;
    }
    if (raw) api.putOption(h, ZARVIX_OPTION_RAW_OUTPUT, 1);
    if (bandWorkers >= 0) api.putOption(h, ZARVIX_OPTION_BAND_WORKERS, bandWorkers);
    const int bits = raw ? 8 : 24;
    // Outputs made and touched before any window.
    std::vector<std::uint8_t> image(kImageBytes, 1);
    std::vector<std::uint8_t> a(static_cast<std::size_t>(kW) * kH, 1), b(a.size(), 2);
    std::vector<double> ours, copies, streamed;
    for (auto _ : state) {
        for (int round = 0; round < 4; ++round) {
            // A B C, then C B A.
            if (round & 1) {
                streamed.push_back(CopyWindow(a, b, true));
                copies.push_back(CopyWindow(a, b, false));
            }
            ours.push_back(PullWindow(api, h, bits, image));
            if (!(round & 1)) {
                copies.push_back(CopyWindow(a, b, false));
                streamed.push_back(CopyWindow(a, b, true));
            }
        }
        state.SetIterationTime(1.0 / sidebyside::Median(ours));
    }
    api.close(h);
    const double fps = sidebyside::Median(ours), memcpyFps = sidebyside::Median(copies),
                 streamedFps = sidebyside::Median(streamed);
    state.counters["fps"] = fps;
    state.counters["memcpy_fps"] = memcpyFps;
    state.counters["past_caches_fps"] = streamedFps;
    state.counters["rate_vs_memcpy"] = memcpyFps > 0 ? fps / memcpyFps : 0;
    state.counters["vs_memcpy"] = fps > 0 ? memcpyFps / fps : 0;
    state.counters["rate_vs_past_caches"] = streamedFps > 0 ? fps / streamedFps : 0;
}

void BM_PullRateRawMono20(benchmark::State& state) { PullRate(state, "11d2", true, -1); }
void BM_PullRate24Mono20(benchmark::State& state) { PullRate(state, "11d2", false, -1); }
void BM_PullRate24Colour20(benchmark::State& state)
{
    PullRate(state, "1114", false, static_cast<int>(state.range(0)));
}

} // namespace

BENCHMARK(BM_PullRateRawMono20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullRate24Mono20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullRate24Colour20)->Arg(0)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
