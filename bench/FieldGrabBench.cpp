// FPGA-CCD frame assembly from transfers already in memory: the PAL fields (0x804D), the
// first-revision fields with leading lines and field-end bytes (0x8311, 0x8510), the
// second-revision whole-line fields (0x8516), and the 816 x 680 window move of the 875-line
// fast mode, each against memcpy of the same bytes (vs_memcpy). Targets: the second
// revision, the PAL grab and the window move at most 1.5 x memcpy; the first revision (byte
// runs across transfer ends) at most 2 x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "SimdLabel.h"
#include "ccd/FieldGrab.h"
#include "usbdev/SimFramesFpgaCcd.h"

namespace {

struct GrabCase {
    std::uint16_t pid;
    std::uint32_t width, height;
};

usbdev::SimTransferStream StreamOf(std::uint16_t pid)
{
    switch (pid) {
    case 0x804D:
        return usbdev::SimPalFieldStream(578, 748, 95744, 5);
    case 0x8311:
        return usbdev::SimFirstRevisionFieldStream({1536, 2048, 2, 0, 41, 524288});
    case 0x8510:
        return usbdev::SimFirstRevisionFieldStream({1944, 2592, 3, 1, 22, 331776});
    default:
        return usbdev::SimSecondRevisionFieldStream(1944, 2592, 3, 2, 331776);
    }
}

void BM_FieldGrab(benchmark::State& state)
{
    static const GrabCase cases[] = {
        {0x804D, 748, 578}, {0x8311, 2048, 1536}, {0x8510, 2592, 1944}, {0x8516, 2592, 1944}};
    const GrabCase& c = cases[state.range(0)];
    // 1: each frame into the next of three frame buffers, as the grabber fills its nodes
    // (both sides); 0: one buffer, which stays in the cache.
    const std::size_t nodes = state.range(1) ? 3 : 1;
    const usbdev::SimTransferStream stream = StreamOf(c.pid);
    ccd::FieldRead read;
    if (!ccd::FieldReadFor(c.pid, c.width, c.height, false, &read)) {
        state.SkipWithError("no field read");
        return;
    }
    std::size_t total = 0;
    for (const auto& t : stream) total += t.size();
    std::vector<std::vector<std::uint8_t>> dest(nodes, std::vector<std::uint8_t>(read.imageBytes)),
        copy(nodes, std::vector<std::uint8_t>(total));
    std::uint32_t returned[1] = {};
    // Frames a timed run assembles: about 20 MB, so a run lasts a millisecond or more.
    const int frames = static_cast<int>(20000000 / total) + 1;
    sidebyside::Compare(
        state, "memcpy",
        [&] {
            for (int i = 0; i < frames; ++i) {
                ccd::FieldRead r = read;
                std::vector<std::uint8_t>& d = dest[i % nodes];
                GrabState s{d.data(), 0, 0, r.transferCount, 0, 0, r.transferSize, 0, returned, d.size()};
                for (const auto& t : stream)
                    if (!ccd::GrabTransfer(r, s, t.data(), static_cast<std::uint32_t>(t.size()))) std::abort();
                benchmark::ClobberMemory();
            }
        },
        [&] {
            for (int i = 0; i < frames; ++i) {
                std::size_t at = 0;
                for (const auto& t : stream) {
                    if (!t.empty()) std::memcpy(copy[i % nodes].data() + at, t.data(), t.size());
                    at += t.size();
                }
                benchmark::ClobberMemory();
            }
        },
        {31, {}});
    char label[8];
    std::snprintf(label, sizeof label, "0x%04X", c.pid);
    state.SetLabel(label);
    state.counters["frame_bytes"] = static_cast<double>(read.imageBytes);
}

void BM_FastModeWindow(benchmark::State& state)
{
    const benchsimd::PathLabel pathLabel(state, win::ZarvixSimd());
    constexpr int kMoves = 40;                        // a fast-mode frame's window each, about 20 MB a run
    const std::size_t nodes = state.range(0) ? 3 : 1; // as in BM_FieldGrab
    std::vector<std::uint8_t> read;
    for (const auto& t : usbdev::SimFastModeStream()) read.insert(read.end(), t.begin(), t.end());
    const std::size_t window = std::size_t{ccd::kFastModeWindowWidth} * ccd::kFastModeWindowHeight;
    std::vector<std::vector<std::uint8_t>> frame(nodes, read), to(nodes, std::vector<std::uint8_t>(window));
    sidebyside::Compare(
        state, "memcpy",
        [&] {
            // Moved again each time over what the last move left: the same 680 row copies.
            for (int i = 0; i < kMoves; ++i) {
                std::vector<std::uint8_t>& f = frame[i % nodes];
                if (!ccd::MoveFastModeWindow(f.data(), f.size(), 1, 816)) std::abort();
                benchmark::ClobberMemory();
            }
        },
        [&] {
            for (int i = 0; i < kMoves; ++i) {
                std::memcpy(to[i % nodes].data(), frame[i % nodes].data() + ccd::kFastModeWindowOffset, window);
                benchmark::ClobberMemory();
            }
        },
        {31, {}});
}

} // namespace

BENCHMARK(BM_FieldGrab)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastModeWindow)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
