// The 1360 x 1024 four-level colour model 0x814D on the simulated camera: its constants and
// the tone curve it installs when built, the load's pixel clock by level while the exposure
// stays at the fast clock, its control-13 trigger, and the whole path through the exported C
// interface: frames compared pixel for pixel (and through the tone curve), changes while
// streaming, 12 bits, triggers bringing exactly their frames, stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "FpgaCcdMemberRig.h"
#include "ccd/Model814D.h"
#include "models/ModelTable.h"
#include "pipeline/PipelineContext.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace m814d {

using namespace ccd;
using namespace fpgamember;

class Model814DRig : public MemberRig {
protected:
    void SetUp() override
    {
        MemberRig::SetUp();
        ASSERT_NE(Make(0x814D), nullptr);
    }
};

// What the model is built with, and that building it sends nothing: its tone curve is the
// 8-bit road's lookup table from then on.
TEST_F(Model814DRig, ConstantsColourAndTheToneCurveInstalledWhenBuilt)
{
    EXPECT_TRUE(cam->Requests().empty()) << "the factory sends nothing";
    const FpgaCcdConstants& c = model->Constants();
    EXPECT_EQ(c.frameBufferSize, 2789024u);
    EXPECT_EQ(c.transferSize, 348160u);
    EXPECT_EQ(model->Commands().modelFlagByte_, 1) << "5-byte form after construction";
    EXPECT_EQ(model->modelFlags & 0xFFFFFFFFu, 0x80082002u);
    EXPECT_EQ(model->bayerOrder, 1u) << "RGGB";
    EXPECT_EQ(model->modelCurve, 1) << "option 10 acts on this model";
    EXPECT_EQ(model->speedLevel, 3);
    EXPECT_EQ(model->lines.lineLength, 1834u);
    EXPECT_EQ(model->lines.minFrameLines, 1054u);
    EXPECT_EQ(model->QueryParam(0), 15);
    EXPECT_EQ(model->GetField(), 1);
    ExpectExposureRange(*model, 126u, 240000000u, 12000u);
    ExpectPixelSizeAnswers(*model, 0, 6.45f, 6.45f, 1);
    std::int32_t wb[3] = {};
    model->DefaultWBGain(wb);
    EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{317, 256, 384}));
    EXPECT_EQ(std::vector<std::int32_t>(model->initialGains, model->initialGains + 3),
              (std::vector<std::int32_t>{317, 256, 384}));
    double m[9] = {};
    model->DefaultColorMatrix(m);
    const double expected[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703,
                                -0.1849,  0.078343,  -0.444512, 1.24067};
    for (int i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(m[i], expected[i]) << i;
        EXPECT_DOUBLE_EQ(model->colourMatrix[i], expected[i]) << i;
    }

    ASSERT_NE(model->linearTable8, nullptr);
    EXPECT_EQ(model->linearTable16, nullptr) << "no 16-bit table";
    PLContext* ctx = model->ActiveContext();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->linearTable, model->linearTable8) << "installed in the 8-bit pipeline";
    const std::uint8_t* t = model->linearTable8;
    for (int i = 0; i <= 11; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[12], 1);
    EXPECT_EQ(t[32], 16);
    EXPECT_EQ(t[128], 114);
    EXPECT_EQ(t[192], 185);
    EXPECT_EQ(t[255], 255);
    for (int i = 1; i < 256; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
}

// An 8-bit frame through the model's own pipeline with the linear stage on comes out as the
// same frame mapped through the tone curve would with the stage off (0-11 -> 0, 128 -> 114,
// 255 -> 255 among them).
TEST_F(Model814DRig, EightBitFramesAreMappedThroughTheToneCurve)
{
    PLContext* ctx = model->ActiveContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(AsCamera(handle)->put_Option(ZARVIX_OPTION_LINEAR_TABLE, 1), S_OK);
    const std::uint8_t* t = model->linearTable8;
    ASSERT_NE(t, nullptr);
    // The white-balance lookup runs on the raw samples before the linear stage: left out here so
    // the two orders can be compared.
    ctx->wbLutActive = false;
    const std::size_t n = 1360u * 1024u;
    std::vector<std::uint8_t> raw(n), mapped(n);
    for (std::size_t i = 0; i < n; ++i) {
        raw[i] = static_cast<std::uint8_t>((i * 7 + i / 1360) & 0xFF);
        mapped[i] = t[raw[i]];
    }
    auto run = [&](std::vector<std::uint8_t> input, bool stage) {
        ctx->settings.stageBits = stage ? (ctx->settings.stageBits | 0x04) : (ctx->settings.stageBits & ~0x04);
        std::vector<std::uint8_t> out(n * 8);
        PL_ProcessFrame(ctx, input.data(), out.data(), nullptr, nullptr, 0);
        return out;
    };
    const auto viaTable = run(raw, true);
    EXPECT_EQ(viaTable, run(mapped, false));
    EXPECT_NE(viaTable, run(raw, false)) << "the table changes the frame";
}

// The load writes register 48 by level (0 only at the fastest) while writer E keeps the fast
// clock with the level's line length; at level 3, 12,000 us is 187 lines of the least frame.
TEST_F(Model814DRig, PixelClockByLevelAndTheExposureAtTheFastClock)
{
    ASSERT_TRUE(model->OpenDevice());
    struct Case {
        std::uint16_t level;
        std::uint32_t reg48, lineLength;
    };
    for (const Case k : {Case{2, 1, 1934}, Case{0, 1, 2134}, Case{3, 0, 1834}}) {
        SCOPED_TRACE(k.level);
        cam->ClearLog();
        model->put_Speed(k.level, false);
        const auto t = Logged(*cam, usbdev::SimSpace::CcdRegister);
        std::vector<std::uint32_t> fortyEight;
        for (const auto& [reg, value] : t)
            if (reg == 48) fortyEight.push_back(value);
        EXPECT_EQ(fortyEight, std::vector<std::uint32_t>{k.reg48});
        EXPECT_EQ(model->lines.lineLength, k.lineLength);
        cam->WithLock([&] { EXPECT_EQ(usbdev::FpgaCcdSim(*cam)->control[3], k.lineLength); });
        // The exposure re-applied after the reload: lines over the level's line at 28.6364 MHz.
        const std::uint32_t lines = static_cast<std::uint32_t>(12000 / (k.lineLength / 28.6364));
        const std::uint32_t frame = std::max<std::uint32_t>(lines + 1, 1054);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[t.size() - 2], std::make_pair(100u, (frame - lines) << 12));
    }
    // Level 3 at 12 ms: 187 exposure lines in a frame of 1054, so register 100 holds
    // (1054 - 187) << 12.
    cam->ClearLog();
    model->SetExposure(12000);
    cam->WithLock([&] {
        const usbdev::FpgaCcdSimState* s = usbdev::FpgaCcdSim(*cam);
        EXPECT_EQ(s->Timing(100), 3551232u);
        EXPECT_EQ(s->control[0], 1054);
        EXPECT_EQ(s->control[1], 0);
    });
    EXPECT_EQ((1054u - 187u) << 12, 3551232u);
}

// Trigger(5): control 13 := 0, 10 ms, 5; Trigger(0) writes the 0 once.
TEST_F(Model814DRig, TriggerCountGoesToControlThirteen)
{
    ASSERT_TRUE(model->OpenDevice());
    cam->ClearLog();
    const std::uint64_t before = clock.clock().NowMs();
    EXPECT_EQ(model->Trigger(5), S_OK);
    EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdControl),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{13, 0}, {13, 5}}));
    EXPECT_GE(clock.clock().NowMs() - before, 10u);
    cam->ClearLog();
    EXPECT_EQ(model->Trigger(0), S_OK);
    EXPECT_EQ(Logged(*cam, usbdev::SimSpace::CcdControl),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{13, 0}}));
}

// ---- through the exported C interface ----

class Model814DThroughLibrary : public MemberThroughLibrary {
protected:
    void Span(IZarvix* h, LibraryEvents& w, int n, int line = __builtin_LINE()) { PullSpan(h, w, n, 1360, 1024, line); }
};

TEST_F(Model814DThroughLibrary, StreamsMapsThroughItsToneCurveChangesTriggersAndStops)
{
    LibraryEvents w;
    IZarvix* h = Start(0x814D, w);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    EXPECT_EQ(fw, 1360);
    EXPECT_EQ(fh, 1024);
    // Without the linear stage the raw samples come as sent; a whole 8-bit frame is four full
    // transfers and an empty fifth.
    Span(h, w, 3);
    EXPECT_EQ(cam->FrameLength(), 1360u * 1024u);

    // The linear stage is the caller's to switch; the raw output stays as sent either way.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_LINEAR_TABLE, 1), S_OK);
    int on = 0;
    ASSERT_EQ(Zarvix_get_Option(h, ZARVIX_OPTION_LINEAR_TABLE, &on), S_OK);
    EXPECT_EQ(on, 1);
    Span(h, w, 1);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_LINEAR_TABLE, 0), S_OK);
    Span(h, w, 2);

    // Exposure and gain reach the camera; frames keep coming.
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 30000), S_OK);
    usbdev::FpgaCcdSimState* sim = usbdev::FpgaCcdSim(*cam);
    cam->WithLock([&] { EXPECT_NE(sim->Timing(100), 0u); });
    Span(h, w, 2);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    cam->WithLock([&] { EXPECT_EQ(sim->Timing(5), 396u); });
    Span(h, w, 2);

    // Level 2 while streaming: the table reloaded with register 48 := 1 and the longer line.
    std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, 2), S_OK);
    EXPECT_TRUE(SentSince(mark, usbdev::SimSpace::CcdRegister, 48, 1));
    cam->WithLock([&] {
        EXPECT_EQ(sim->control[3], 1934);
        EXPECT_EQ(sim->Timing(1104), (1934u << 13) + 3);
    });
    Span(h, w, 2);

    // 12 bits: the wide row, control 12, two bytes a sample (eight full transfers and an
    // empty ninth); and back.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    {
        std::vector<std::uint16_t> wide(1360 * 1024);
        FrameDescriptor info{};
        ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {1360, 1024}, 60, &info), std::make_pair(1360, 1024));
        ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {1360, 1024}, 60, &info), std::make_pair(1360, 1024));
    }
    EXPECT_EQ(cam->FrameLength(), 1360u * 1024u * 2);
    cam->WithLock([&] {
        EXPECT_EQ(sim->control[12], 1);
        EXPECT_EQ(sim->control[3], 3400);
    });
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    Span(h, w, 2);
    cam->WithLock([&] {
        EXPECT_EQ(sim->control[12], 0);
        EXPECT_EQ(sim->control[3], 1934);
    });

    // Software trigger through control 13: each trigger brings exactly its frames.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    std::int64_t after = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectTriggersBringTheirFrames(h, w, *cam, 1360, 1024, after, 6, true));

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

} // namespace m814d
