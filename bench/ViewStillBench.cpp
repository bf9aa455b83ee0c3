// The still view's heavy roads against their baselines, with the time ratio as a counter:
// the display copy of a 6000 x 4000 48-bit image at 1500 x 1000 against OpenCV's
// convertTo(CV_8U, 1/256) + resize(INTER_AREA) of the same pixels (target: ratio <= 1.3);
// a LYR kind 1 write of a 24 MB image against BZ2_bzBuffToBuffCompress (block 9) of the same
// bytes plus writing and syncing its output (target: ratio <= 1.1); an undo push of a 24 MB
// image against memcpy of its bytes (target: ratio <= 1.2), in the steady state of editing.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <fcntl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>
#include <wx/app.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppGlobals.h"
#include "view/LyrFile.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"
// A view made here has no program around it: its layer events go nowhere, the application
// answers with its settings' defaults, and its services do what the program does without
// them.
#include "app/tests/QuietApplication.h"
#include "measure/tests/QuietLayerEvents.h"
#include "document/DocumentHistory.h"
#include "view/tests/ScriptedViewHosts.h"
#include "win/Heap.h"

namespace {
const viewtest::ScriptedViewHosts g_viewHosts;
const win::HostRef<LayerEventHost>::Scoped g_quietLayers{TheLayerEventHost, &mtest::QuietLayerEvents};
apptest::QuietApplication g_application;
const win::HostRef<AppHost>::Scoped g_applicationHost{TheAppHost, &g_application};
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

PackedDib Pattern(int w, int h, int bits)
{
    PackedDib dib = DibAllocate(w, h, bits);
    auto* p = DibPixels(dib);
    const std::size_t n = DibRowStride(dib) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>((i * 2654435761u) >> 13 ^ (i / 97));
    return dib;
}

void BM_DisplayCopyRatioToOpenCv(benchmark::State& state)
{
    ImageMemoryBudget = std::uint64_t(1) << 32;
    const int w = 6000, h = 4000;
    PackedDib deep = Pattern(w, h, 48);
    CScopeView view(nullptr, ViewModeImage);
    // The window is never created: it does not follow its document here, it only paints.
    view.Document().Changes().Remove(view);
    view.Document().ReplaceImage(deep);
    cv::Mat in(h, w, CV_16UC3, DibPixels(deep), DibRowStride(deep));
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        view.FreeDisplayCache();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(view.GetDisplayDib(1500, 1000));
        const auto t1 = Clock::now();
        cv::Mat flat, small;
        in.convertTo(flat, CV_8U, 1.0 / 256);
        cv::resize(flat, small, cv::Size(1500, 1000), 0, 0, cv::INTER_AREA);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(small.data);
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
    }
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_DisplayCopyRatioToOpenCv)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LyrBzip2WriteRatioToBzip2(benchmark::State& state)
{
    const int w = 4096, h = 2048; // 24 MB at 24 bits
    PackedDib image = Pattern(w, h, 24);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path ours = dir / "bench_view_still.lyr", theirs = dir / "bench_view_still.bz2";
    const std::size_t bytes = DibImageSize(image);
    std::vector<char> out(bytes + bytes / 100 + 600);
    double a = 0, b = 0;
    for (auto _ : state) {
        ImageInfo meta{};
        meta.lyrKind = 1;
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(WriteLyrFile(nullptr, image, ours.wstring(), &meta, false));
        const auto t1 = Clock::now();
        unsigned length = static_cast<unsigned>(out.size());
        BZ2_bzBuffToBuffCompress(out.data(), &length, reinterpret_cast<char*>(image), static_cast<unsigned>(bytes), 9,
                                 0, 0);
        const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, out.data(), length));
        ::fsync(fd);
        ::close(fd);
        const auto t2 = Clock::now();
        a += Seconds(t0, t1);
        b += Seconds(t1, t2);
    }
    state.counters["ratio"] = b > 0 ? a / b : 0;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    std::free(image);
}
BENCHMARK(BM_LyrBzip2WriteRatioToBzip2)->Unit(benchmark::kMillisecond)->Iterations(2);

// A document that takes nothing back: the first step of the history below has no picture, so
// undoing to it asks nothing of the document.
struct NoDocument final : PictureTarget {
    bool RestorePicture(ConstPackedDib, std::size_t, POINT) override { return false; }
    PackedDib CapturePicture() const override { return nullptr; }
};

void BM_UndoPushRatioToMemcpy(benchmark::State& state)
{
    PackedDib image = Pattern(4096, 2048, 24);
    const std::size_t bytes = DibImageSize(image);
    DocumentHistory history;
    NoDocument document;
    history.Start(std::make_unique<PictureStep>(L"open", nullptr, POINT{0, 0}));
    std::vector<std::uint8_t> copy(bytes);
    std::memcpy(copy.data(), image, bytes);
    // The steady state of editing: a step is made and undone, and the next edit replaces it.
    // The first push takes new memory from the system; that cost is the counter
    // first_push_ratio (against the same memcpy), and new_block_ratio compares each push with
    // a malloc + memcpy of a new block.
    auto t = Clock::now();
    history.PushPicture(L"step", image, POINT{0, 0});
    const double first = Seconds(t, Clock::now());
    history.Undo(document);
    double ours = 0, theirs = 0, fresh = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        history.PushPicture(L"step", image, POINT{0, 0});
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), image, bytes);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(copy.data());
        void* block = std::malloc(bytes);
        std::memcpy(block, image, bytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
        fresh += Seconds(t2, Clock::now());
        history.Undo(document);
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["first_push_ratio"] = theirs > 0 ? first / (theirs / iterations) : 0;
    state.counters["new_block_ratio"] = fresh > 0 ? ours / fresh : 0;
    history.Clear();
    std::free(image);
}
BENCHMARK(BM_UndoPushRatioToMemcpy)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace
