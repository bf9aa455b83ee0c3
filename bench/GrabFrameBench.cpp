// The camera frame's grab of a 20 MP 24-bit live frame, whole and cropped to a selection,
// like for like:
// - BM_GrabFrame/crop/0: the whole grab (CScopeFrame::GrabFrame), which hands back a new image and so
//   writes into fresh memory each run, against memcpy of the frame's bytes into a fresh block
//   made as the grab makes its own (zeroed, in 2 MiB pages: vs_fresh_memcpy);
// - BM_GrabFrame/crop/1: the capture layer's grab into a block made and touched before timing,
//   against memcpy of the frame's bytes into such a block (vs_memcpy).
// The frame comes from a source that the capture layer holds like any device's.
#include <benchmark/benchmark.h>
#include <wx/app.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SideBySide.h"
#include "StrovidBenchSource.h"
#include "strovid/StrovidInternal.h"
#include "view/FrameBlock.h"
#include "view/LiveGeometry.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
// A view made here has no program around it: its layer events go nowhere, the application
// answers with its settings' defaults, and its services do what the program does without
// them.
#include "app/tests/QuietApplication.h"
#include "measure/tests/QuietLayerEvents.h"
#include "view/tests/ScriptedViewHosts.h"

namespace {
const viewtest::ScriptedViewHosts g_viewHosts;
const win::HostRef<LayerEventHost>::Scoped g_quietLayers{TheLayerEventHost, &mtest::QuietLayerEvents};
apptest::QuietApplication g_application;
const win::HostRef<AppHost>::Scoped g_applicationHost{TheAppHost, &g_application};

constexpr int kW = 5496;
constexpr int kH = 3672;

// A camera frame that takes a capture-layer session without opening a device.
class BenchFrame : public CVideoFrame {
public:
    void Use(HSTROVID s)
    {
        m_session.session = s;
        m_session.kind = SessionKindDevice;
    }
    void Release() { m_session.session = nullptr; }
};

void BM_GrabFrame(benchmark::State& state)
{
    const bool crop = state.range(0) != 0;
    static const bool wx = [] {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        return wxEntryStart(argc, static_cast<wxChar**>(nullptr));
    }();
    if (!wx) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    auto src = std::make_unique<StrovidBenchSource>(kW, kH);
    StrovidBenchSource* source = src.get();
    HSTROVID s = StartBenchSession(std::move(src));
    std::vector<std::uint8_t> pattern(strovid::RowStride(kW, 24) * kH);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    source->Emit(pattern.data());
    auto* frame = new BenchFrame;
    frame->Use(s);
    LiveGeometry.videoWidth = kW;
    LiveGeometry.videoHeight = kH;
    // A selection of the middle half: rows and columns of the crop are copied once more.
    if (crop) frame->View()->Selection().Set(kW / 4.0f, kH / 4.0f, kW * 3 / 4.0f, kH * 3 / 4.0f);
    const std::size_t bytes = strovid::RowStride(kW, 24) * kH;
    const std::size_t block = sizeof(BITMAPINFOHEADER) + bytes;
    std::vector<std::uint8_t> from(bytes, 7), to(block, 1);
    if (state.range(1) == 0) {
        sidebyside::Compare(
            state, "fresh_memcpy",
            [&] {
                PackedDib image = frame->GrabFrame(false, STROVID_FORMAT_RGB24, nullptr, crop);
                if (!image) std::abort();
                std::free(image);
            },
            [&] {
                auto* fresh = static_cast<std::uint8_t*>(CallocFrameBlock(block));
                if (!fresh) std::abort();
                std::memcpy(fresh + sizeof(BITMAPINFOHEADER), from.data(), bytes);
                benchmark::DoNotOptimize(fresh);
                std::free(fresh);
            });
    } else {
        // The selection's margins as the grab passes them: left, top, width - right, height - bottom.
        const int l = crop ? kW / 4 : 0, t = crop ? kH / 4 : 0, r = crop ? kW - kW * 3 / 4 : 0,
                  b = crop ? kH - kH * 3 / 4 : 0;
        std::vector<std::uint8_t> into(block, 1);
        sidebyside::Compare(
            state, "memcpy",
            [&] {
                if (!strovid_grabber(s, into.data(), into.size(), STROVID_FORMAT_RGB24, 0, l, t, r, b))
                    std::abort();
                benchmark::ClobberMemory();
            },
            [&] {
                std::memcpy(to.data() + sizeof(BITMAPINFOHEADER), from.data(), bytes);
                benchmark::ClobberMemory();
            });
    }
    frame->Release();
    delete frame;
    strovid_stop(s);
}

} // namespace

BENCHMARK(BM_GrabFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
