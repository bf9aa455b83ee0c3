// The colour composite's composing of eight tinted grey channels and a background at
// 5472 x 3648 against OpenCV doing one cv::LUT and one saturating cv::add per channel and
// colour plane on the same sizes (one thread). The result is checked byte for byte against
// the composite's own double-precision definition first. Target: ratio <= 1.5.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "SideBySide.h"
#include "analysis/CompositeEngine.h"

namespace {
PackedDib RandomGrey(int w, int h, unsigned seed)
{
    PackedDib dib = DibAllocate(w, h, 8, 256);
    for (int i = 0; i < 256; ++i) DibColorTable(dib)[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) DibStoredRow(dib, y)[x] = static_cast<BYTE>(random() % 64);
    return dib;
}

// The definition, pixel by pixel in double precision (no shift, no adjustment).
bool MatchesDefinition(ConstPackedDib composite, const std::vector<CompositeChannel>& channels)
{
    const int w = composite->biWidth, h = composite->biHeight;
    for (int y = 0; y < h; y += 97)
        for (int x = 0; x < w; x += 89) {
            double p[3] = {0, 0, 0}; // b, g, r
            auto add = [&](const CompositeChannel& c, double weight) {
                const double s = DibStoredRow(c.image.get(), y)[x];
                const double t[3] = {double(GetBValue(c.color)), double(GetGValue(c.color)),
                                     double(GetRValue(c.color))};
                for (int k = 0; k < 3; ++k)
                    p[k] = std::trunc(std::clamp(t[k] * s * weight / 255 + p[k] + 0.5, 0.0, 255.0));
            };
            for (const CompositeChannel& c : channels)
                if (!c.isBackground) add(c, 1);
            const int k = static_cast<int>(std::clamp(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0] + 0.5, 0.0, 255.0));
            add(channels.back(), BackgroundWeight(k));
            const BYTE* q = DibStoredRow(composite, y) + 3 * x;
            if (q[0] != p[0] || q[1] != p[1] || q[2] != p[2]) return false;
        }
    return true;
}

void BM_ComposeEightChannelsAndBackgroundRatioToOpenCv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int w = 5472, h = 3648;
    const COLORREF tints[9] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                               0xFF00FF, 0x4080FF, 0x80FF40, 0xFFFFFF};
    std::vector<CompositeChannel> channels(9);
    for (int i = 0; i < 9; ++i) {
        channels[i].image.reset(RandomGrey(w, h, static_cast<unsigned>(i + 1)));
        channels[i].inComposite = 1;
        channels[i].color = tints[i];
    }
    channels[8].isBackground = 1;
    OwnedDib composite(AllocateComposite(channels[0].image.get()));
    ComposeChannels(composite.get(), channels, CompositeGlobals{}, false);
    if (!MatchesDefinition(composite.get(), channels)) {
        state.SkipWithError("the composite differs from its definition");
        return;
    }
    // The anchor: per channel, a table per colour plane and a saturating add into that plane.
    cv::Mat planes[3] = {cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U), cv::Mat(h, w, CV_8U)};
    std::vector<cv::Mat> luts;
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 3; ++c) {
            cv::Mat lut(1, 256, CV_8U);
            const double t = c == 0 ? GetBValue(tints[i]) : c == 1 ? GetGValue(tints[i]) : GetRValue(tints[i]);
            for (int s = 0; s < 256; ++s) lut.at<BYTE>(s) = static_cast<BYTE>(std::min(255.0, t * s / 255 + 0.5));
            luts.push_back(lut);
        }
    cv::Mat mapped(h, w, CV_8U);
    sidebyside::Compare(
        state, "opencv_lut_add", [&] { ComposeChannels(composite.get(), channels, CompositeGlobals{}, false); },
        [&] {
            for (cv::Mat& p : planes) p.setTo(0);
            for (int i = 0; i < 9; ++i) {
                const cv::Mat grey(h, w, CV_8U, DibPixels(channels[i].image.get()),
                                   DibRowStride(channels[i].image.get()));
                for (int c = 0; c < 3; ++c) {
                    cv::LUT(grey, luts[static_cast<std::size_t>(i * 3 + c)], mapped);
                    cv::add(planes[c], mapped, planes[c]);
                }
            }
        },
        sidebyside::Options{5, {}});
}
BENCHMARK(BM_ComposeEightChannelsAndBackgroundRatioToOpenCv)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
