// The live histogram pane's road for one frame of a 16-bit colour camera (3 x 65536 counts):
// the camera thread's callback (copy into a block of a vector a channel, post), the pane's
// handler and the control taking the block, against one memcpy of the same 768 KiB (target:
// vs_memcpy <= 1.5). The control's drawing of that histogram into 400 x 200 is timed on its
// own (draw_ms).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "SideBySide.h"
#include "TemporaryConfigHome.h"
#include "camerapane/HistogramPane.h"
#include "win/Profile.h"

namespace {
TemporaryConfigHome ConfigHome("bench-live-histogram");

bool StartWx()
{
    static const bool started = [] {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        return wxEntryStart(argc, static_cast<wxChar**>(nullptr));
    }();
    return started;
}

void BM_LiveHistogramRoad(benchmark::State& state)
{
    if (!StartWx()) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    constexpr std::size_t n = 65536;
    std::vector<std::uint32_t> counts(3 * n);
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint32_t>((i * 2654435761u) >> 20);
    std::vector<std::uint32_t> copy(counts.size());
    win::Profile profile;
    profile.SetRegistryKey(L"Brennomar\\PellimoBench");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(500, 260));
    auto* pane = new CHistogramPane(frame, 30, profile);
    // A camera of another kind: the control takes the blocks and no camera is called.
    int notACamera = 0;
    pane->AttachCamera(&notACamera, 2);
    CHistogramCtrl* ctrl = pane->Control();
    sidebyside::Compare(
        state, "memcpy",
        [&] {
            LiveHistogramCallback(counts.data(), 16, pane->GetSafeHwnd());
            wxTheApp->ProcessPendingEvents();
        },
        [&] {
            std::memcpy(copy.data(), counts.data(), counts.size() * sizeof(std::uint32_t));
            benchmark::DoNotOptimize(copy.data());
        },
        {31, {}});
    if (ctrl->channels[2].size() != n || ctrl->channels[2][n - 1] != counts[3 * n - 1])
        state.SkipWithError("the histogram did not arrive");
    std::vector<double> draws;
    for (int i = 0; i < 11; ++i) {
        ctrl->linear = i % 2 == 0;
        draws.push_back(sidebyside::Seconds([&] { benchmark::DoNotOptimize(ctrl->Render(wxSize(400, 200))); }));
    }
    state.counters["draw_ms"] = sidebyside::Median(draws) * 1e3;
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
} // namespace

BENCHMARK(BM_LiveHistogramRoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
