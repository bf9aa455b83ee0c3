// Frames per second of the camera object streaming the reference model from an unpaced
// simulated camera on the real clock, the caller pulling every frame: processed 24-bit
// output and raw output (option 4), side by side with one memcpy each of the raw frame and
// the delivered image (vs_memcpy). Prints the rate and the peak resident size.
// Then the 20 MP mono model's frame read and its raw and 24-bit pulls against memcpy.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "SideBySide.h"
#include "SimdLabel.h"
#include "cameras/ModelFactories.h"
#include "models/ModelTable.h"
#include "sonycmos/ImplModel1146.h"
#include "transport/Ezusb.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesSonyCmos.h"
#include "zarvix.h"

namespace {

constexpr int kW = 3080, kH = 2048;

struct BenchPull {
    std::mutex lock;
    std::condition_variable cv;
    int ready = 0;
    static void OnEvent(std::uint32_t event, void* ctx)
    {
        auto* p = static_cast<BenchPull*>(ctx);
        if (event != ZARVIX_EVENT_FRAME_READY) return;
        std::lock_guard<std::mutex> l(p->lock);
        ++p->ready;
        p->cv.notify_all();
    }
};

double PeakResidentMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void StreamPulling(benchmark::State& state, bool raw)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    usbdev::SimBus::Instance().Clear();
    auto sim = usbdev::SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    sim->SetPacing(false);
    IZarvix* h = ModelFactory1146("0-1146", nullptr, true, true, FindModelByPid(LibraryModelTable(), 0x1146)->record);
    if (!h) {
        state.SkipWithError("no camera object");
        return;
    }
    if (raw) h->put_Option(ZARVIX_OPTION_RAW_OUTPUT, 1);
    BenchPull pull;
    h->Start(nullptr, nullptr, nullptr, nullptr, nullptr, &BenchPull::OnEvent, &pull, nullptr, 0, nullptr, 0);
    // Outputs made and touched before the timed runs, on both sides.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(ZarvixStride(kW, 24)) * kH, 1);
    std::vector<std::uint8_t> rawFrame(static_cast<std::size_t>(kW) * kH, 1), rawCopy(rawFrame.size(), 2);
    std::vector<std::uint8_t> imageFrom(image.size(), 1), imageCopy(image.size(), 2);
    constexpr int kFrames = 4;
    // A frame announced between a pull that found none and the wait ends the wait at once,
    // instead of the wait sleeping its whole time on the missed announcement.
    auto one = [&] {
        for (;;) {
            int seen;
            {
                std::lock_guard<std::mutex> l(pull.lock);
                seen = pull.ready;
            }
            if (SUCCEEDED(h->PullImageV2(image.data(), 24, 0, nullptr))) return;
            std::unique_lock<std::mutex> l(pull.lock);
            pull.cv.wait_for(l, std::chrono::milliseconds(5), [&] { return pull.ready != seen; });
        }
    };
    sidebyside::Options o;
    o.runs = 9;
    // Frames the grabber queued while the anchor ran are taken first, untimed: a run pulls
    // frames made after it started, as a steady stream delivers them.
    o.before = [&] {
        while (SUCCEEDED(h->PullImageV2(image.data(), 24, 0, nullptr))) {
        }
    };
    // The least any road moves: the raw frame once and the delivered image once.
    long runs = 0, faults = 0;
    sidebyside::Compare(
        state, "memcpy",
        [&] {
            const long before = MinorFaults();
            for (int i = 0; i < kFrames; ++i) one();
            if (runs++ > 0) faults += MinorFaults() - before;
        },
        [&] {
            for (int i = 0; i < kFrames; ++i) {
                std::memcpy(rawCopy.data(), rawFrame.data(), rawFrame.size());
                std::memcpy(imageCopy.data(), imageFrom.data(), imageFrom.size());
                benchmark::DoNotOptimize(rawCopy.data());
                benchmark::DoNotOptimize(imageCopy.data());
            }
        },
        o);
    h->Stop();
    h->Close();
    usbdev::SimBus::Instance().Clear();
    state.counters["fps"] = state.counters["ours_ms"] > 0 ? kFrames * 1e3 / state.counters["ours_ms"] : 0;
    state.counters["peak_rss_MB"] = PeakResidentMb();
    state.counters["faults_per_frame"] = runs > 1 ? static_cast<double>(faults) / ((runs - 1) * kFrames) : 0;
}

void BM_CameraProcessed24(benchmark::State& state) { StreamPulling(state, false); }
void BM_CameraRaw(benchmark::State& state) { StreamPulling(state, true); }

// Pulls of the 20 MP mono model (5440 x 3648) through the C interface, four frames a run,
// against memcpy of one raw frame.
void PullMono20(benchmark::State& state, bool raw)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    usbdev::RegisterSonyCmosSimProfiles();
    usbdev::SimBus::Instance().Clear();
    auto sim = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(0x11D2));
    sim->SetPacing(false);
    IZarvix* h = Zarvix_Open("0-11d2");
    if (!h) {
        state.SkipWithError("no camera object");
        return;
    }
    if (raw) Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1);
    BenchPull pull;
    Zarvix_StartPullModeWithCallback(h, &BenchPull::OnEvent, &pull);
    constexpr int W = 5440, H = 3648, kFrames = 4;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(ZarvixStride(W, 24)) * H);
    std::vector<std::uint8_t> a(static_cast<std::size_t>(W) * H, 1), b(a.size());
    auto one = [&] {
        int w = 0, hh = 0;
        while (FAILED(Zarvix_PullImage(h, image.data(), raw ? 8 : 24, &w, &hh))) {
            std::unique_lock<std::mutex> l(pull.lock);
            pull.cv.wait_for(l, std::chrono::milliseconds(2));
        }
    };
    sidebyside::Options o;
    o.runs = 9;
    o.before = [&] {
        int w = 0, hh = 0;
        while (SUCCEEDED(Zarvix_PullImage(h, image.data(), raw ? 8 : 24, &w, &hh))) {
        }
    };
    // Page faults of the process while ours runs, past its first (untimed) run: frames that
    // land in reused memory fault nowhere.
    long runs = 0, faults = 0;
    sidebyside::Compare(
        state, "memcpy",
        [&] {
            const long before = MinorFaults();
            for (int i = 0; i < kFrames; ++i) one();
            if (runs++ > 0) faults += MinorFaults() - before;
        },
        [&] {
            for (int i = 0; i < kFrames; ++i) {
                std::memcpy(b.data(), a.data(), a.size());
                benchmark::DoNotOptimize(b.data());
            }
        },
        o);
    state.counters["faults_per_frame"] = runs > 1 ? static_cast<double>(faults) / ((runs - 1) * kFrames) : 0;
    state.counters["rate_vs_memcpy"] = state.counters["vs_memcpy"] > 0 ? 1.0 / state.counters["vs_memcpy"] : 0;
    Zarvix_Stop(h);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}
// The grabber's share of the raw road: one 20 MP mono frame (5440 x 3648, 8-bit) read from
// the unpaced simulator through the transport in 512 KiB blocks, against memcpy of the frame.
// The frame is made where the reads want it, so this is the simulator's making plus what
// the transport moves.
void BM_ReadFrameMono20(benchmark::State& state)
{
    constexpr std::uint32_t W = 5440, H = 3648, kBlock = 0x80000;
    usbdev::SimProfile p = usbdev::ReferenceSimProfile(0x1146);
    p.frame = [](const usbdev::SimCamera&) {
        usbdev::SimFrameGeometry g;
        g.width = W;
        g.height = H;
        g.bayer = -1;
        return g;
    };
    p.running = [](const usbdev::SimCamera&) { return true; };
    p.writeTrailer = nullptr;
    usbdev::SimBus::Instance().Clear();
    auto sim = usbdev::SimBus::Instance().Plug(p);
    sim->SetPacing(false);
    CEzusb transport(kBlock, 1, nullptr, "0-1146", 4, 0);
    if (!transport.Open(true)) {
        state.SkipWithError("transport did not open");
        return;
    }
    std::vector<std::uint8_t> frame(std::size_t{W} * H), a(frame.size(), 1), b(frame.size());
    int failed = 0;
    sidebyside::Compare(
        state, "memcpy",
        [&] {
            if (transport.ReadFrameData(frame.data(), nullptr, kBlock, W * H, 5000, 0, nullptr, frame.size()) != 1)
                ++failed;
        },
        [&] {
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
        });
    if (failed) state.SkipWithError("a frame read failed");
    state.counters["rate_vs_memcpy"] = state.counters["vs_memcpy"] > 0 ? 1.0 / state.counters["vs_memcpy"] : 0;
    transport.Close();
    usbdev::SimBus::Instance().Clear();
}

void BM_PullRawMono20(benchmark::State& state) { PullMono20(state, true); }
void BM_Pull24Mono20(benchmark::State& state) { PullMono20(state, false); }

} // namespace

BENCHMARK(BM_CameraProcessed24)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraRaw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFrameMono20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullRawMono20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pull24Mono20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
