#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "RoadsTestSupport.h"
#include "pipeline/BandWorkers.h"
#include "pipeline/DeBayer.h"
#include "pipeline/Demosaic.h"
#include "pipeline/FlatDarkField.h"
#include "pipeline/Statistics.h"
#include "services/LibraryEntry.h"

using namespace roadstest;

namespace {

struct DemosaicSeen {
    int calls = 0, width = 0, height = 0;
    std::uint32_t fourcc = 0;
};

int RecordDemosaic(std::uint32_t fourcc, int width, int height, const void*, void*, unsigned, void* context)
{
    auto* seen = static_cast<DemosaicSeen*>(context);
    ++seen->calls;
    seen->width = width;
    seen->height = height;
    seen->fourcc = fourcc;
    return 1; // the output is left as it is
}

void CountHook(const float*, const float*, const float*, const float*, void* context) { ++*static_cast<int*>(context); }

} // namespace

TEST(FrameRoads, RoiAndReductionGiveTheWorkingSizeAndOrder)
{
    RoadSetup s;
    s.width = 640;
    s.height = 480;
    s.order = 1;
    auto c = Make(s);
    ASSERT_TRUE(c);
    DemosaicSeen seen;
    c->demosaicHook.fn = RecordDemosaic;
    c->demosaicHook.context = &seen;
    std::vector<std::uint8_t> in(640 * 480, 50), out(Pitch8(640, 3) * 480);
    const RECT roi{100, 50, 400, 250};
    PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, &roi, 2);
    EXPECT_EQ(seen.width, 150);
    EXPECT_EQ(seen.height, 100);
    PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, &roi, 3);
    EXPECT_EQ(seen.width, 100);
    EXPECT_EQ(seen.height, 66);
    EXPECT_EQ(seen.fourcc, BayerOrderFourCC(1));
    const RECT odd{101, 50, 401, 250};
    PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, &odd, 1);
    EXPECT_EQ(seen.fourcc, BayerOrderFourCC(PL_BayerOrderAtOffset(1, 101, 50)));
    EXPECT_NE(seen.fourcc, BayerOrderFourCC(1));
    EXPECT_EQ(c->frameRoi, &odd);
}

TEST(FrameRoads, HistogramWordOneIsASingleRequestAndTwoAsksEveryFrame)
{
    RoadSetup s;
    auto c = Make(s);
    ASSERT_TRUE(c);
    int calls = 0;
    c->histogramHook.fn = CountHook;
    c->histogramHook.context = &calls;
    auto in = Pattern<std::uint8_t>(64, 48, 255);
    std::vector<std::uint8_t> out(Pitch8(64, 3) * 48);
    c->histogramRequest = 1;
    for (int i = 0; i < 3; ++i) {
        auto frame = in;
        PL_ProcessFrame(c.get(), frame.data(), out.data(), nullptr, nullptr, 1);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c->histogramRequest, 0);
    c->histogramRequest = 2;
    for (int i = 0; i < 3; ++i) {
        auto frame = in;
        PL_ProcessFrame(c.get(), frame.data(), out.data(), nullptr, nullptr, 1);
    }
    EXPECT_EQ(calls, 4);
    float sum = 0;
    for (float v : c->histogram[0]) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-4);
}

TEST(FrameRoads, YuvRoadSkipsTheWhiteBalanceTableOnTheMeasuringFrame)
{
    RoadSetup s;
    s.width = 32;
    s.height = 16;
    s.pixelFormat = 6;
    auto c = Make(s);
    ASSERT_TRUE(c);
    // A frame with a strong colour cast, so the balance moves away from neutral.
    std::vector<std::uint8_t> rgb(Pitch8(32, 3) * 16);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = i % 3 == 0 ? 60 : (i % 3 == 1 ? 120 : 180);
    std::vector<std::uint8_t> packed(32 * 16 * 2 + 128, 128);
    auto measuring = rgb;
    c->awbPending = 1;
    PL_ProcessYuvFrame(c.get(), measuring.data(), nullptr, 1, packed.data());
    ASSERT_EQ(c->awbPending, 0);
    ASSERT_EQ(c->wbLutActive, 1) << "the test frame must move the balance";
    auto next = rgb;
    PL_ProcessYuvFrame(c.get(), next.data(), nullptr, 1, packed.data());
    EXPECT_NE(measuring, next);

    // The raw road applies the new table on the measuring frame already.
    RoadSetup r;
    r.width = 32;
    r.height = 16;
    auto raw = Make(r);
    std::vector<std::uint8_t> mosaic(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) mosaic[y * 32 + x] = static_cast<std::uint8_t>(((x & 1) + (y & 1)) * 60 + 40);
    std::vector<std::uint8_t> o1(Pitch8(32, 3) * 16), o2(o1.size());
    auto m1 = mosaic, m2 = mosaic;
    raw->awbPending = 1;
    PL_ProcessFrame(raw.get(), m1.data(), o1.data(), nullptr, nullptr, 1);
    ASSERT_EQ(raw->wbLutActive, 1);
    PL_ProcessFrame(raw.get(), m2.data(), o2.data(), nullptr, nullptr, 1);
    EXPECT_EQ(o1, o2);
}

TEST(FrameRoads, AdaptOutputSizeAveragesColumnsAndInterpolatesRows)
{
    const int PW = 2240, W = 560, PH = 210, H = 420;
    std::vector<std::uint8_t> image(Pitch8(PW, 3) * H), output(Pitch8(W, 3) * H, 0);
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x)
            for (int ch = 0; ch < 3; ++ch)
                image[y * Pitch8(PW, 3) + 3 * x + ch] = static_cast<std::uint8_t>((x % 8) * 20 + (y % 5) * 7 + ch);
    const auto src = image;
    PL_AdaptOutputSize(W, H, PW, PH, output.data(), image.data(), 3);
    const auto in = [&](int x, int y, int ch) { return src[y * Pitch8(PW, 3) + 3 * x + ch]; };
    const auto out = [&](int x, int y, int ch) { return output[y * Pitch8(W, 3) + 3 * x + ch]; };
    for (int x : {0, 1, 3, 559})
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned avg0 =
                (in(4 * x, 0, ch) + in(4 * x + 1, 0, ch) + in(4 * x + 2, 0, ch) + in(4 * x + 3, 0, ch)) / 4;
            const unsigned avg1 =
                (in(4 * x, 1, ch) + in(4 * x + 1, 1, ch) + in(4 * x + 2, 1, ch) + in(4 * x + 3, 1, ch)) / 4;
            EXPECT_EQ(out(x, 0, ch), avg0);
            EXPECT_EQ(out(x, 2, ch), avg1);
            EXPECT_EQ(out(x, 1, ch), (avg0 + avg1) >> 1);
            // Rows past the last source row repeat it.
            EXPECT_EQ(out(x, 419, ch), out(x, 418, ch));
        }
}

TEST(FrameRoads, StillConversionWithOtherOutputBitsAppliesNoGeometry)
{
    RoadSetup s;
    s.width = 16;
    s.height = 8;
    auto c = Make(s);
    ASSERT_TRUE(c);
    const auto in = Pattern<std::uint8_t>(16, 8, 255);
    std::vector<std::uint8_t> plain(Pitch8(16, 3) * 8), geo24(plain.size()), geo32(plain.size());
    auto f = in;
    ASSERT_EQ(PL_ConvertFrame(c.get(), f.data(), plain.data(), 24, 16, 8, 16, 8, 4), 1);
    c->settings.mirror = 1;
    c->settings.flags |= PLFLAG_NEGATIVE | PLFLAG_ROTATE180;
    f = in;
    PL_ConvertFrame(c.get(), f.data(), geo24.data(), 24, 16, 8, 16, 8, 4);
    f = in;
    PL_ConvertFrame(c.get(), f.data(), geo32.data(), 32, 16, 8, 16, 8, 4);
    EXPECT_EQ(geo32, plain);
    EXPECT_NE(geo24, plain);
    EXPECT_EQ(PL_ConvertFrame(nullptr, f.data(), geo24.data(), 24, 16, 8, 16, 8, 4), 0);
}

TEST(FrameRoads, TwelveBitRoadMatchesTheEightBitRoadOnScaledInput)
{
    RoadSetup s8;
    s8.width = 40;
    s8.height = 30;
    RoadSetup s16 = s8;
    s16.wide = true;
    s16.formats[2] = 1;
    s16.pixelFormat = 2;
    auto c8 = Make(s8);
    auto c16 = Make(s16);
    ASSERT_TRUE(c8 && c16);
    ASSERT_EQ(c16->sampleBits, 12);
    auto in8 = Pattern<std::uint8_t>(40, 30, 255);
    std::vector<std::uint16_t> in16(in8.begin(), in8.end());
    for (auto& v : in16) v = static_cast<std::uint16_t>(v * 16);
    std::vector<std::uint8_t> out8(Pitch8(40, 3) * 30), out16(out8.size());
    PL_ProcessFrame(c8.get(), in8.data(), out8.data(), nullptr, nullptr, 1);
    PL_ProcessFrame16(c16.get(), in16.data(), out16.data(), nullptr, nullptr, 1);
    EXPECT_EQ(out8, out16);
}

// Banded and unbanded roads over frames with every banded stage active.
struct BandFixture : ::testing::TestWithParam<std::tuple<int, int>> {
    void TearDown() override { PL_SetBandWorkerCountForTesting(-1); }
    static Ctx MakeBusy(int rows, int workers)
    {
        RoadSetup s;
        s.width = 24;
        s.height = rows;
        s.modelCurve = 1;
        auto c = Make(s);
        c->settings.vignetteOn = 1;
        c->settings.vignetteAmount = 40;
        c->settings.hue = 20;
        c->settings.saturation = 160;
        c->settings.contrast = 20;
        for (int i = 0; i < 4; ++i) {
            c->settings.levelLow[i] = 16;
            c->settings.levelHigh[i] = 235;
        }
        c->ApplySettings(false);
        c->histogramRequest = 2;
        PL_SetBandWorkerCountForTesting(workers);
        PL_Start(c.get(), nullptr);
        return c;
    }
};

TEST_P(BandFixture, BandedFramesEqualUnbandedFrames)
{
    const auto [workers, rows] = GetParam();
    auto banded = MakeBusy(rows, workers);
    auto plain = MakeBusy(rows, 0);
    ASSERT_EQ(banded->bandWorkerCount, static_cast<std::uint32_t>(workers));
    ASSERT_EQ(plain->bandWorkerCount, 0u);
    EXPECT_EQ(banded->settings.stageBits & 0xC0, 0xC0);
    const auto in = Pattern<std::uint8_t>(24, rows, 255, 3);
    std::vector<std::uint8_t> o1(Pitch8(24, 3) * rows), o2(o1.size());
    for (int frame = 0; frame < 2; ++frame) {
        auto a = in, b = in;
        PL_ProcessFrame(banded.get(), a.data(), o1.data(), nullptr, nullptr, 1);
        PL_ProcessFrame(plain.get(), b.data(), o2.data(), nullptr, nullptr, 1);
        ASSERT_EQ(o1, o2);
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 256; ++k)
                ASSERT_FLOAT_EQ(banded->histogram[t][k], plain->histogram[t][k]) << t << " " << k;
    }
    const int share = rows / (workers + 1);
    for (int i = 0; i < workers; ++i) {
        EXPECT_EQ(PL_BandFirstRowOfWorker(banded.get(), i), i * share);
        EXPECT_EQ(PL_BandRowsOfWorker(banded.get(), i), share);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, BandFixture,
                         ::testing::Values(std::make_tuple(1, 1000), std::make_tuple(2, 1000), std::make_tuple(3, 1000),
                                           std::make_tuple(3, 1002), std::make_tuple(3, 3), std::make_tuple(2, 2)));

// The band workers demosaic their own bands too (every method, both sample widths, both
// row orders, images too small for some methods or with fewer rows than bands, rows of
// several column chunks): the frames equal those of a context without workers, full-depth
// buffer included.
TEST(BandWorkers, BandedDemosaicEqualsTheWholeFrameDemosaic)
{
    struct Size {
        int width, height;
    } sizes[] = {{37, 61}, {24, 9}, {7, 5}, {5, 3}, {1, 1}, {4, 4}, {9, 2}, {601, 43}};
    for (unsigned method = 0; method < 4; ++method)
        for (bool wide : {false, true})
            for (std::uint8_t topDown : {0, 1})
                for (const Size& z : sizes)
                    for (int workers : {1, 3}) {
                        if (workers == 1 && &z != sizes) continue; // one worker: the large frame only
                        SCOPED_TRACE(testing::Message()
                                     << "method " << method << " wide " << wide << " topDown " << int(topDown)
                                     << " workers " << workers << " " << z.width << "x" << z.height);
                        auto make = [&](int n) {
                            RoadSetup s;
                            s.width = z.width;
                            s.height = z.height;
                            s.topDown = topDown;
                            s.wide = wide;
                            if (wide) {
                                s.formats[2] = 1;
                                s.pixelFormat = 2;
                            }
                            auto c = Make(s);
                            c->videoDemosaicMethod = method;
                            c->settings.saturation = 150;
                            c->ApplySettings(false);
                            PL_SetBandWorkerCountForTesting(n);
                            PL_Start(c.get(), nullptr);
                            PL_SetBandWorkerCountForTesting(-1);
                            return c;
                        };
                        auto banded = make(workers);
                        auto plain = make(0);
                        ASSERT_EQ(banded->bandWorkerCount, static_cast<std::uint32_t>(workers));
                        const std::size_t pitch = Pitch8(z.width, 3) * z.height;
                        std::vector<std::uint8_t> o1(pitch, 1), o2(pitch, 1);
                        std::vector<std::uint16_t> f1(static_cast<std::size_t>((3 * z.width + 1) & ~1) * z.height, 2),
                            f2(f1);
                        for (int frame = 0; frame < 2; ++frame) {
                            if (wide) {
                                auto a = Pattern<std::uint16_t>(z.width, z.height, 4095, 3 + frame), b = a;
                                PL_ProcessFrame16(banded.get(), a.data(), o1.data(), f1.data(), nullptr, 1);
                                PL_ProcessFrame16(plain.get(), b.data(), o2.data(), f2.data(), nullptr, 1);
                                ASSERT_EQ(f1, f2);
                            } else {
                                auto a = Pattern<std::uint8_t>(z.width, z.height, 255, 3 + frame), b = a;
                                PL_ProcessFrame(banded.get(), a.data(), o1.data(), nullptr, nullptr, 1);
                                PL_ProcessFrame(plain.get(), b.data(), o2.data(), nullptr, nullptr, 1);
                            }
                            ASSERT_EQ(o1, o2);
                        }
                    }
}

// Frames many row blocks tall (the last block short) with every banded stage and the
// histogram: each method (one-phase demosaics run block by block, the others on their bands
// first), both sample widths, two and three workers, equal the frames and counts of a context
// without workers.
TEST(BandWorkers, RowBlocksOfATallFrameEqualTheWholeFrame)
{
    // An odd and an even height: with vignetting the blocks above the centre row come with
    // their mirror blocks, and an even frame's first row has no mirror.
    const int w = 19;
    for (int h : {301, 300})
        for (unsigned method = 0; method < 4; ++method)
            for (bool wide : {false, true})
                for (int workers : {2, 3}) {
                    SCOPED_TRACE(testing::Message() << "height " << h << " method " << method << " wide " << wide
                                                    << " workers " << workers);
                    auto make = [&](int n) {
                        RoadSetup s;
                        s.width = w;
                        s.height = h;
                        s.modelCurve = 1;
                        s.wide = wide;
                        if (wide) {
                            s.formats[2] = 1;
                            s.pixelFormat = 2;
                        }
                        auto c = Make(s);
                        c->videoDemosaicMethod = method;
                        c->settings.vignetteOn = 1;
                        c->settings.vignetteAmount = 40;
                        c->settings.saturation = 160;
                        c->settings.levelLow[0] = 16;
                        c->ApplySettings(false);
                        c->histogramRequest = 2;
                        PL_SetBandWorkerCountForTesting(n);
                        PL_Start(c.get(), nullptr);
                        PL_SetBandWorkerCountForTesting(-1);
                        return c;
                    };
                    auto banded = make(workers);
                    auto plain = make(0);
                    ASSERT_EQ(banded->bandWorkerCount, static_cast<std::uint32_t>(workers));
                    std::vector<std::uint8_t> o1(Pitch8(w, 3) * h, 1), o2(o1.size(), 1);
                    std::vector<std::uint16_t> f1(static_cast<std::size_t>((3 * w + 1) & ~1) * h, 2), f2(f1);
                    for (int frame = 0; frame < 2; ++frame) {
                        if (wide) {
                            auto a = Pattern<std::uint16_t>(w, h, 4095, 5 + frame), b = a;
                            PL_ProcessFrame16(banded.get(), a.data(), o1.data(), f1.data(), nullptr, 1);
                            PL_ProcessFrame16(plain.get(), b.data(), o2.data(), f2.data(), nullptr, 1);
                            ASSERT_EQ(f1, f2);
                        } else {
                            auto a = Pattern<std::uint8_t>(w, h, 255, 5 + frame), b = a;
                            PL_ProcessFrame(banded.get(), a.data(), o1.data(), nullptr, nullptr, 1);
                            PL_ProcessFrame(plain.get(), b.data(), o2.data(), nullptr, nullptr, 1);
                        }
                        ASSERT_EQ(o1, o2);
                        for (int t = 0; t < 4; ++t)
                            for (int k = 0; k < 256; ++k)
                                ASSERT_FLOAT_EQ(banded->histogram[t][k], plain->histogram[t][k]) << t << " " << k;
                    }
                }
}

// Frames so small that the frame thread is often done before a worker wakes: a worker then
// joins a later frame, or part of one, and the counts it holds from an earlier frame must not
// enter this one's histogram. Every frame has other content; each equals the unbanded road,
// with a demosaic of one phase (row blocks) and of two (every band on its own rows).
TEST(BandWorkers, WorkersThatWakeLateLeaveTheFramesAsUnbanded)
{
    for (unsigned method : {0u, 2u}) {
        auto banded = BandFixture::MakeBusy(40, 3);
        auto plain = BandFixture::MakeBusy(40, 0);
        banded->videoDemosaicMethod = plain->videoDemosaicMethod = method;
        std::vector<std::uint8_t> o1(Pitch8(24, 3) * 40), o2(o1.size());
        for (int frame = 0; frame < 300; ++frame) {
            auto a = Pattern<std::uint8_t>(24, 40, 255, 11 + frame), b = a;
            PL_ProcessFrame(banded.get(), a.data(), o1.data(), nullptr, nullptr, 1);
            PL_ProcessFrame(plain.get(), b.data(), o2.data(), nullptr, nullptr, 1);
            ASSERT_EQ(o1, o2) << "method " << method << " frame " << frame;
            for (int t = 0; t < 4; ++t)
                for (int k = 0; k < 256; ++k)
                    ASSERT_FLOAT_EQ(banded->histogram[t][k], plain->histogram[t][k])
                        << "method " << method << " frame " << frame << " table " << t << " bin " << k;
        }
    }
    PL_SetBandWorkerCountForTesting(-1);
}

// Neutral frames, whose rows no stage reads after the demosaic, go past the caches when they
// are large (the line is moved down to these sizes here): a width of several streamed steps,
// many row blocks, both row orders, frames of other content one after another, equal the
// frames of a context without workers.
TEST(BandWorkers, NeutralFramesPastTheCachesEqualTheWholeFrame)
{
    struct Reset {
        ~Reset()
        {
            PL_DemosaicStreamFromBytesForTesting(-1);
            PL_SetBandWorkerCountForTesting(-1);
        }
    } reset;
    const int w = 301, h = 203;
    for (std::uint8_t topDown : {0, 1})
        for (int workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "topDown " << int(topDown) << " workers " << workers);
            auto make = [&](int n) {
                RoadSetup s;
                s.width = w;
                s.height = h;
                s.topDown = topDown;
                auto c = Make(s);
                PL_SetBandWorkerCountForTesting(n);
                PL_Start(c.get(), nullptr);
                return c;
            };
            auto banded = make(workers);
            auto plain = make(0);
            ASSERT_EQ(banded->bandWorkerCount, static_cast<std::uint32_t>(workers));
            PLBandFrame neutral;
            banded->TakeFrameSettings(); // as a frame does before asking
            ASSERT_FALSE(PL_BandStagesReadRows(banded.get(), neutral));
            std::vector<std::uint8_t> o1(Pitch8(w, 3) * h, 1), o2(o1.size(), 1);
            for (int frame = 0; frame < 3; ++frame) {
                auto a = Pattern<std::uint8_t>(w, h, 255, 11 + frame), b = a;
                PL_DemosaicStreamFromBytesForTesting(0);
                PL_ProcessFrame(banded.get(), a.data(), o1.data(), nullptr, nullptr, 1);
                PL_DemosaicStreamFromBytesForTesting(-1);
                PL_ProcessFrame(plain.get(), b.data(), o2.data(), nullptr, nullptr, 1);
                ASSERT_EQ(o1, o2);
            }
        }
}

// Every stage that reads the rows after the demosaic keeps them in the cache for it.
TEST(BandWorkers, EachStageThatReadsTheRowsIsSeen)
{
    struct Case {
        const char* name;
        void (*set)(PLContext&, PLBandFrame&);
    } cases[] = {
        {"vignette", [](PLContext&, PLBandFrame& f) { f.vignette = true; }},
        {"histogram", [](PLContext&, PLBandFrame& f) { f.histogram = true; }},
        {"grey", [](PLContext&, PLBandFrame& f) { f.grey = true; }},
        {"hue", [](PLContext& c, PLBandFrame&) { c.settings.hue = 5; }},
        {"saturation", [](PLContext& c, PLBandFrame&) { c.settings.saturation = 127; }},
        {"contrast", [](PLContext& c, PLBandFrame&) { c.settings.contrast = -3; }},
        {"gamma", [](PLContext& c, PLBandFrame&) { c.settings.gamma = 101; }},
        {"brightness", [](PLContext& c, PLBandFrame&) { c.settings.brightness = 1; }},
        {"colour matrix", [](PLContext& c, PLBandFrame&) { c.colourMatrixInstalled = 1; }},
        {"level low", [](PLContext& c, PLBandFrame&) { c.settings.levelLow[2] = 1; }},
        {"level high", [](PLContext& c, PLBandFrame&) { c.settings.levelHigh[0] = 254; }},
        {"model curve", [](PLContext& c, PLBandFrame&) { c.modelCurve = 1; }},
    };
    RoadSetup s;
    const auto neutral = Make(s);
    PLBandFrame none;
    // The frame road asks with its frame's copy of the settings taken.
    neutral->TakeFrameSettings();
    ASSERT_FALSE(PL_BandStagesReadRows(neutral.get(), none));
    for (const Case& k : cases) {
        auto c = Make(s);
        PLBandFrame f;
        k.set(*c, f);
        c->TakeFrameSettings();
        EXPECT_TRUE(PL_BandStagesReadRows(c.get(), f)) << k.name;
    }
}

TEST(BandWorkers, FrameThreadTakesTheRemainder)
{
    PL_SetBandWorkerCountForTesting(3);
    auto c = BandFixture::MakeBusy(1002, 3);
    auto in = Pattern<std::uint8_t>(24, 1002, 255);
    std::vector<std::uint8_t> out(Pitch8(24, 3) * 1002);
    PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
    EXPECT_EQ(PL_BandFirstRowOfWorker(c.get(), 2), 500);
    EXPECT_EQ(PL_BandRowsOfWorker(c.get(), 2), 250); // rows 750..1001 (252) stay with the frame thread
    PL_SetBandWorkerCountForTesting(-1);
}

TEST(BandWorkers, StartingTwiceKeepsTheRunningWorkersAndStopWakesThemAll)
{
    PL_SetBandWorkerCountForTesting(2);
    auto c = BandFixture::MakeBusy(40, 2);
    auto* first = c->bandWorkers.get();
    PL_Start(c.get(), nullptr); // a second start (stop, then start at the same resolution)
    EXPECT_EQ(c->bandWorkers.get(), first);
    EXPECT_EQ(c->bandWorkerCount, 2u);
    // Idle workers: each wakes, skips its band and ends; the stop returns.
    c->bandWorkers.reset();
    EXPECT_EQ(c->bandWorkerCount, 0u);
    EXPECT_FALSE(c->bandRunning.load());
    PL_SetBandWorkerCountForTesting(-1);
    // PL_Fini with idle workers returns as well.
    PL_SetBandWorkerCountForTesting(3);
    auto d = BandFixture::MakeBusy(40, 3);
    EXPECT_EQ(d->bandWorkerCount, 3u);
    d.reset();
    PL_SetBandWorkerCountForTesting(-1);
}

TEST(BandWorkers, NoWorkersForMonoIspOrSmallMachines)
{
    PL_SetBandWorkerCountForTesting(-1);
    const std::uint32_t processors = GetProcessorCount();
    SetProcessorCountForTesting(2);
    {
        RoadSetup s;
        auto c = Make(s);
        PL_Start(c.get(), nullptr);
        EXPECT_EQ(c->bandWorkerCount, 0u);
        EXPECT_EQ(c->settings.stageBits & 0xC0, 0);
    }
    SetProcessorCountForTesting(8);
    {
        RoadSetup s;
        s.colour = false;
        auto mono = Make(s);
        PL_Start(mono.get(), nullptr);
        EXPECT_EQ(mono->bandWorkerCount, 0u);
        RoadSetup i;
        i.onCameraIsp = 1;
        auto isp = Make(i);
        PL_Start(isp.get(), nullptr);
        EXPECT_EQ(isp->bandWorkerCount, 0u);
        RoadSetup ok;
        auto colour = Make(ok);
        PL_Start(colour.get(), nullptr);
        EXPECT_EQ(colour->bandWorkerCount, 3u);
    }
    SetProcessorCountForTesting(processors);
}

TEST(FrameRoads, MonoRoadKeepsGreyAndMeasuresItsHistogram)
{
    RoadSetup s;
    s.width = 16;
    s.height = 8;
    s.colour = false;
    s.outputMode = 3; // 8-bit grey
    auto c = Make(s);
    ASSERT_TRUE(c);
    int calls = 0;
    c->histogramHook.fn = CountHook;
    c->histogramHook.context = &calls;
    c->histogramRequest = 1;
    std::vector<std::uint8_t> in(16 * 8, 100), out(Pitch8(16, 1) * 8, 0);
    in[3 * 16 + 5] = 60;
    c->settings.blackLevel[0] = 10;
    PL_ProcessMonoFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c->histogramRequest, 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 90), 16 * 8 - 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 50), 1);
    EXPECT_FLOAT_EQ(c->histogram[0][90], 127.0f / 128);
}

// A frame is processed with the settings of before a change or after it, never with a mix: a
// histogram hook that moves the level range (as the setter does, the settings and the table
// under the settings lock) leaves the frame it runs in at the old range, and the next frame
// takes the new one. Grey 100 stretched from 10..255 is 90 * 255 / 245 = 93; from 50..255,
// 50 * 255 / 205 = 62.
TEST(FrameRoads, AChangeFromAHookTakesPartFromTheNextFrameWhole)
{
    RoadSetup s;
    s.width = 16;
    s.height = 8;
    s.colour = false;
    s.outputMode = 3; // 8-bit grey
    auto c = Make(s);
    ASSERT_TRUE(c);
    {
        std::lock_guard lock(c->aeMutex);
        c->settings.levelLow[3] = 10; // the grey range
        c->BuildLevelRangeLut();
    }
    c->histogramHook.fn = [](const float*, const float*, const float*, const float*, void* context) {
        auto* ctx = static_cast<PLContext*>(context);
        std::lock_guard lock(ctx->aeMutex);
        ctx->settings.levelLow[3] = 50;
        ctx->BuildLevelRangeLut();
    };
    c->histogramHook.context = c.get();
    c->histogramRequest = 1;
    std::vector<std::uint8_t> in(16 * 8, 100), out(Pitch8(16, 1) * 8, 0);
    PL_ProcessMonoFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 93), 16 * 8);
    EXPECT_EQ(c->SettingsNow().levelLow[3], 50);
    std::fill(in.begin(), in.end(), 100);
    PL_ProcessMonoFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 62), 16 * 8);
}

// The caller's demosaic runs inside the frame, which holds its tables: a setter it calls (a
// table rebuilt under the settings lock) does not wait for the frame it is called from, and
// the rebuilt table is there when the frame returns.
TEST(FrameRoads, ASetterFromTheCallersDemosaicDoesNotWaitForItsOwnFrame)
{
    RoadSetup s;
    s.width = 16;
    s.height = 8;
    auto c = Make(s);
    ASSERT_TRUE(c);
    struct Seen {
        PLContext* c;
        int calls = 0;
    } seen{c.get()};
    c->demosaicHook.fn = [](std::uint32_t, int, int, const void*, void*, unsigned, void* context) -> int {
        auto* seen = static_cast<Seen*>(context);
        ++seen->calls;
        std::lock_guard lock(seen->c->aeMutex);
        seen->c->settings.levelLow[3] = 50;
        seen->c->BuildLevelRangeLut();
        return 0; // the library's demosaic fills the image
    };
    c->demosaicHook.context = &seen;
    std::vector<std::uint8_t> in(16 * 8, 100), out(Pitch8(16, 3) * 8, 0);
    PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
    EXPECT_EQ(seen.calls, 1);
    std::shared_lock tables(c->tableMutex);
    EXPECT_EQ(c->levelLut8[0][100], 62); // 50 * 255 / 205
}

// The mono road that stops at the grey samples: with nothing after the expansion it leaves the
// output alone and its samples spread by PL_ExpandGreyRows (at each depth a pull asks for, a
// wide frame whose rows take the streamed kernel too) give the image the whole road makes, in
// both row orders; any later stage (or a hook that reads the image) runs the whole road instead.
TEST(FrameRoads, MonoRoadUpToGreyGivesTheWholeRoadsImage)
{
    struct Case {
        const char* name;
        bool plain;
        void (*set)(PLContext&);
    };
    const Case cases[] = {
        {"plain", true, [](PLContext&) {}},
        {"black level (before the expansion)", true, [](PLContext& c) { c.settings.blackLevel[0] = 9; }},
        {"contrast", false,
         [](PLContext& c) {
             c.settings.contrast = 20;
             c.BuildToneCurve();
         }},
        {"level range", false,
         [](PLContext& c) {
             c.settings.levelLow[0] = 30;
             c.BuildLevelRangeLut();
         }},
        {"negative", false, [](PLContext& c) { c.settings.flags |= PLFLAG_NEGATIVE; }},
        {"mirror", false, [](PLContext& c) { c.settings.mirror = 1; }},
        {"rotation", false, [](PLContext& c) { c.settings.flags |= PLFLAG_ROTATE180; }},
        {"unsharp mask", false, [](PLContext& c) { c.settings.flags |= 40u << PLFLAG_USM_SHIFT; }},
        {"histogram", false, [](PLContext& c) { c.histogramRequest = 1; }},
        {"AE window marker", false, [](PLContext& c) { c.aeMarkerOn = 1; }},
    };
    PL_DemosaicStreamFromBytesForTesting(0); // every image takes the streamed rows
    for (const std::uint8_t topDown : {0, 1})
        for (const int width : {37, 80, 301})
            for (const Case& k : cases) {
                SCOPED_TRACE(::testing::Message() << k.name << ", width " << width << ", top-down " << int(topDown));
                RoadSetup s;
                s.width = width;
                s.height = 6;
                s.colour = false;
                s.topDown = topDown;
                auto whole = Make(s), upToGrey = Make(s);
                ASSERT_TRUE(whole && upToGrey);
                k.set(*whole);
                k.set(*upToGrey);
                const auto frame = Pattern<std::uint8_t>(width, 6, 255, 5);
                std::vector<std::uint8_t> in1 = frame, in2 = frame;
                // The whole road into zeroed memory, as a pull buffer is made (its pads stay 0).
                std::vector<std::uint8_t> want(Pitch8(width, 3) * 6, 0), got(want.size(), 0);
                PL_ProcessMonoFrame(whole.get(), in1.data(), want.data(), nullptr, nullptr, 1);
                PLGreyFrame grey;
                const bool plain =
                    PL_ProcessMonoFrameUpToGrey(upToGrey.get(), in2.data(), got.data(), nullptr, 1, &grey);
                ASSERT_EQ(plain, k.plain);
                if (!plain) {
                    EXPECT_EQ(got, want);
                    continue;
                }
                EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0; }));
                EXPECT_EQ(grey.width, width);
                EXPECT_EQ(grey.height, 6);
                // Three samples a pixel with zeroed pads, four with a zero fourth, and one.
                PL_ExpandGreyRows(in2.data(), grey, 3, got.data(), Pitch8(width, 3), Pitch8(width, 3), 0, 6);
                EXPECT_EQ(got, want);
                std::vector<std::uint8_t> four(std::size_t(width) * 4 * 6), one(std::size_t(width) * 6);
                PL_ExpandGreyRows(in2.data(), grey, 4, four.data(), std::size_t(width) * 4, 0, 0, 6);
                PL_ExpandGreyRows(in2.data(), grey, 1, one.data(), std::size_t(width), 0, 0, 6);
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < width; ++x) {
                        const std::uint8_t v = want[y * Pitch8(width, 3) + 3 * x];
                        ASSERT_EQ(one[y * width + x], v) << x << ", " << y;
                        for (int c = 0; c < 4; ++c) ASSERT_EQ(four[(y * width + x) * 4 + c], c < 3 ? v : 0);
                    }
            }
    PL_DemosaicStreamFromBytesForTesting(-1);
}

// The linear table maps every sample of the frame, whatever their number (a count that is no
// multiple of the look-up kernel's three).
TEST(FrameRoads, LinearTableMapsEverySample)
{
    for (const int width : {16, 37}) {
        RoadSetup s;
        s.width = width;
        s.height = 5;
        s.colour = false;
        s.outputMode = 3; // 8-bit grey: the image is the samples
        s.topDown = 1;
        auto c = Make(s);
        ASSERT_TRUE(c);
        std::vector<std::uint8_t> table(256);
        for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i / 2);
        c->linearTable = table.data();
        c->settings.stageBits |= 0x04;
        const auto in = Pattern<std::uint8_t>(width, 5, 255, 3);
        auto work = in;
        std::vector<std::uint8_t> out(Pitch8(width, 1) * 5, 0);
        PL_ProcessMonoFrame(c.get(), work.data(), out.data(), nullptr, nullptr, 1);
        c->linearTable = nullptr;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(out[y * Pitch8(width, 1) + x], table[in[y * width + x]]) << width << ": " << x << ", " << y;
    }
}

TEST(FrameRoads, SixteenBitRoadFillsTheFullDepthBuffer)
{
    RoadSetup s;
    s.width = 20;
    s.height = 10;
    s.wide = true;
    s.formats[2] = 1;
    s.pixelFormat = 2;
    auto c = Make(s);
    ASSERT_TRUE(c);
    std::vector<std::uint16_t> in(20 * 10), full(3 * 20 * 10, 0);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>((i * 37) % 4096);
    std::vector<std::uint8_t> out(Pitch8(20, 3) * 10, 0);
    PL_ProcessFrame16(c.get(), in.data(), out.data(), full.data(), nullptr, 1);
    bool anyNonZero = false;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const std::size_t y = i / 60, x = i % 60;
        ASSERT_EQ(out[y * Pitch8(20, 3) + x], full[i] >> 4) << i;
        anyNonZero |= full[i] != 0;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(FrameRoads, HooksMayRebuildTablesOnEveryRoad)
{
    // A hook that changes a setting rebuilds a table under the table lock; the roads call
    // their hooks with no lock held, so this returns.
    const auto rebuild = [](const float*, const float*, const float*, const float*, void* context) {
        auto* c = static_cast<PLContext*>(context);
        c->settings.contrast = 10;
        c->BuildToneCurve();
    };
    const auto rawRebuild = [](const std::uint32_t*, std::uint32_t, void* context) {
        static_cast<PLContext*>(context)->BuildLevelRangeLut();
    };
    for (int road = 0; road < 3; ++road) {
        RoadSetup s;
        s.width = 16;
        s.height = 8;
        s.colour = road != 1;
        s.pixelFormat = road == 2 ? 6 : 0;
        auto c = Make(s);
        c->histogramHook.fn = rebuild;
        c->histogramHook.context = c.get();
        c->rawHistogramHook.fn = rawRebuild;
        c->rawHistogramHook.context = c.get();
        c->histogramRequest = 1;
        std::vector<std::uint8_t> in(16 * 8, 70), out(Pitch8(16, 3) * 8), packed(16 * 8 * 2 + 128, 128);
        if (road == 0) PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
        if (road == 1) PL_ProcessMonoFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
        if (road == 2) PL_ProcessYuvFrame(c.get(), out.data(), nullptr, 1, packed.data());
        EXPECT_EQ(c->settings.contrast, 10) << road;
    }
}

TEST(FrameRoads, TwelveBitStillMatchesTheEightBitStill)
{
    RoadSetup s8;
    s8.width = 24;
    s8.height = 12;
    RoadSetup s16 = s8;
    s16.wide = true;
    s16.formats[2] = 1;
    s16.pixelFormat = 2;
    auto c8 = Make(s8);
    auto c16 = Make(s16);
    ASSERT_TRUE(c8 && c16);
    auto in8 = Pattern<std::uint8_t>(24, 12, 255, 11);
    std::vector<std::uint16_t> in16(in8.begin(), in8.end());
    for (auto& v : in16) v = static_cast<std::uint16_t>(v * 16);
    std::vector<std::uint8_t> out8(Pitch8(24, 3) * 12), out16(out8.size()), half(Pitch8(12, 3) * 12);
    ASSERT_EQ(PL_ConvertFrame(c8.get(), in8.data(), out8.data(), 24, 24, 12, 24, 12, 4), 1);
    ASSERT_EQ(PL_ConvertFrame16(c16.get(), in16.data(), out16.data(), 24, 24, 12, 24, 12, 4), 1);
    EXPECT_EQ(out8, out16);
    // A smaller output averages pairs of columns.
    auto again = Pattern<std::uint8_t>(24, 12, 255, 11);
    ASSERT_EQ(PL_ConvertFrame(c8.get(), again.data(), half.data(), 24, 12, 12, 24, 12, 4), 1);
    EXPECT_EQ(half[3], (out8[6] + out8[9]) / 2);
}

// A dark field imported while the frame thread runs: each frame subtracts one whole field and
// repairs by that field's hot pixels; before, a frame could walk a hot-pixel list the import was
// rebuilding and read past its end.
TEST(CorrectionsBesideFrames, ADarkFieldImportedWhileFramesRunIsUsedWhole)
{
    RoadSetup s;
    auto c = Make(s);
    ASSERT_TRUE(c);
    const int W = s.width, H = s.height;
    const auto dir = std::filesystem::temp_directory_path() / ("darkswap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Two dark fields: a flat one (no hot pixels) and one with a hot pixel in every fourth
    // interior site, each made by a one-frame one-push and exported as a user keeps it.
    const std::string flat = (dir / "flat.dfc").string(), hot = (dir / "hot.dfc").string();
    for (const std::string* path : {&flat, &hot}) {
        std::vector<std::uint8_t> dark(static_cast<std::size_t>(W) * H, 8);
        if (path == &hot)
            for (int y = 4; y < H - 4; y += 2)
                for (int x = 4; x < W - 4; x += 2) dark[static_cast<std::size_t>(y) * W + x] = 200;
        {
            std::lock_guard lock(c->darkFieldMutex);
            c->darkFieldTarget = 1;
            c->darkFieldCount = 0;
            c->darkFieldOnePush = 1;
        }
        PL_AccumulateDarkField(c.get(), dark.data(), W, H);
        ASSERT_EQ(PL_DfcExport(c.get(), path->c_str(), W, H), S_OK);
    }
    ASSERT_EQ(PL_DfcImport(c.get(), hot.c_str(), W, H), S_FALSE) << "a dark field was present";
    EXPECT_GT(c->hotPixelList.size(), 100u);
    c->darkFieldEnabled = 1;

    std::atomic<bool> stop{false};
    std::atomic<int> imports{0};
    std::thread importer([&] {
        for (int i = 0; !stop; ++i) {
            EXPECT_EQ(PL_DfcImport(c.get(), (i & 1 ? hot : flat).c_str(), W, H), S_FALSE);
            ++imports;
        }
    });
    std::vector<std::uint8_t> in(static_cast<std::size_t>(W) * H, 60), out(Pitch8(W, 3) * H, 0);
    int frames = 0;
    while (frames < 200 || imports < 200) {
        std::fill(in.begin(), in.end(), 60);
        PL_ProcessFrame(c.get(), in.data(), out.data(), nullptr, nullptr, 1);
        ++frames;
    }
    stop = true;
    importer.join();
    std::filesystem::remove_all(dir);
}
