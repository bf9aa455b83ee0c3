// Burning a repeating 10-pixel grid into a 5472 x 3648 24-bit capture (the view's
// CViewGrids::BurnIntoImage) against drawing the same lines with cv::line (thickness 1, 4-connected)
// on a cv::Mat of the same size, side by side (target: vs_cv_line <= 1.5).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "SideBySide.h"
#include "view/ScopeView.h"
#include "win/PackedDib.h"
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
constexpr int Width = 5472, Height = 3648, Spacing = 10;

void BM_GridBurnAgainstCvLine(benchmark::State& state)
{
    PackedDib image = DibAllocate(Width, Height, 24);
    std::memset(DibPixels(image), 0, DibRowStride(image) * Height);
    CScopeView view(nullptr, ViewModeImage);
    view.Grids().SetMode(3);
    view.Grids().Lines() = {GridLine{2, Spacing, 0}};
    cv::Mat mat(Height, Width, CV_8UC3, cv::Scalar::all(0));
    const cv::Scalar colour(0, 0, 255);
    sidebyside::Compare(
        state, "cv_line", [&] { view.Grids().BurnIntoImage(image, 0); },
        [&] {
            for (int x = Spacing; x < Width; x += Spacing)
                cv::line(mat, cv::Point(x, 0), cv::Point(x, Height - 1), colour, 1, cv::LINE_4);
            for (int y = Spacing; y < Height; y += Spacing)
                cv::line(mat, cv::Point(0, y), cv::Point(Width - 1, y), colour, 1, cv::LINE_4);
            benchmark::DoNotOptimize(mat.data);
        });
    std::free(image);
}
BENCHMARK(BM_GridBurnAgainstCvLine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
} // namespace
