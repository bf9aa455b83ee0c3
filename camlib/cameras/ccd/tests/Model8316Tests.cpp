// The second FPGA revision's 2048- to 2592-pixel models (0x8316, 0x8506, 0x8516): their
// constants, the timing and exposure at each resolution, the still switch with its fold, on
// the model over the simulated camera; then the whole path through the exported C interface:
// full frames assembled from fields and compared pixel for pixel, the reduced resolution, a
// still taken from the reduced preview, speed, exposure and gain while streaming, stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "camera/ZarvixImpl.h"
#include "ccd/FieldGrab.h"
#include "ccd/Model8316.h"
#include "ccd/tests/FpgaCcdLibrarySteps.h"
#include "ccd/tests/FpgaCcdRig.h"
#include "models/ModelTable.h"
#include "pipeline/PipelineContext.h"
#include "sonycmos/tests/SonyCmosRig.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace {

BaseImpl* CameraOf(IZarvix* h) { return static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h)); }

// Per model: the sizes, the control-4 value of each resolution's loader (which tells the
// loads apart), the fields of the full frame and the row its first line lands on.
struct SecondRevisionRow {
    std::uint16_t pid;
    int fullW, fullH, reducedW, reducedH;
    std::uint16_t control4[2];
    std::uint32_t fields, firstRow;
    // At the default 50,000 us, speed level 1, index 0: frame lines and register 100.
    std::uint32_t frame0, delay0;
};

const SecondRevisionRow kRows[] = {
    // 50,000 x 28.6364 / 2288 = 625 lines; / 2926 = 489; / 3072 = 466.
    {0x8316, 2048, 1536, 640, 480, {50, 12}, 2, 1, 818, (818u - 625u) << 12},
    {0x8506, 2560, 1920, 1280, 960, {80, 63}, 2, 1, 1040, 551u << 12},
    {0x8516, 2592, 1944, 560, 420, {81, 9}, 3, 2, 729, (729u - 466u) << 12},
};

std::uint32_t FrameOf(const usbdev::FpgaCcdSimState& s)
{
    return static_cast<std::uint32_t>(s.control[0]) | (static_cast<std::uint32_t>(s.control[1]) << 16);
}

// ---- the model on the simulated camera ----

class SecondRevisionRig : public FpgaCcdRigOf<CFpgaCcdSecondRevision> {
protected:
    CFpgaCcdSecondRevision* Make(std::uint16_t pid, bool open = true) { return Build(pid, open, 1, 10000); }
    std::size_t Count(usbdev::SimSpace space, std::uint32_t reg, std::optional<std::uint32_t> value = {})
    {
        std::size_t n = 0;
        for (const auto& e : cam->Log()) {
            if (e.kind == usbdev::SimLogEntry::Write && e.space == space && e.reg == reg &&
                (!value || e.regValue == *value))
                ++n;
        }
        return n;
    }
    std::vector<usbdev::SimLogEntry> Writes()
    {
        std::vector<usbdev::SimLogEntry> out;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Write) out.push_back(e);
        return out;
    }
    std::size_t SystemInits3()
    {
        std::size_t n = 0;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Request && e.request == 1 && e.index == 15 && e.value == 3) ++n;
        return n;
    }
    void SetPipeline(std::uint32_t exposure, std::uint16_t gain)
    {
        PLContext* ctx = model->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        ctx->settings.exposure = exposure;
        ctx->settings.gain = gain;
    }
};

TEST_F(SecondRevisionRig, ConstantsRangesColourAndFactoriesThatSendNothing)
{
    struct Expect {
        std::uint16_t pid;
        std::uint32_t least, frameBuffer, transfer, bayer;
        float pixel, pixel1;
        int query1, query0;
        std::int32_t red;
        std::uint32_t flags;
    };
    const Expect table[] = {
        {0x8316, 200, 3316224, 524288, 0, 3.45f, 3.45f * 3, 41, 6, 368, 0x80000004},
        {0x8506, 203, 5000192, 327680, 4, 3.4f, 3.4f * 2, 9, 5, 379, 0x80000004},
        {0x8516, 212, 5213024, 331776, 2, 2.775f, 2.775f * 4, 30, 5, 397, 0x80000004},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(std::to_string(e.pid));
        ASSERT_NE(Make(e.pid, false), nullptr);
        EXPECT_TRUE(cam->Log().empty()) << "the factory sent something";
        const ccd::FpgaCcdConstants& c = model->Constants();
        EXPECT_EQ(c.frameBufferSize, e.frameBuffer);
        EXPECT_EQ(c.transferSize, e.transfer);
        EXPECT_EQ(model->bayerOrder, e.bayer);
        EXPECT_EQ(static_cast<std::uint32_t>(model->modelFlags), e.flags);
        EXPECT_EQ(model->Wiring().stop, ccd::FpgaStop::A);
        EXPECT_FALSE(model->IsSpeedDeferred());
        EXPECT_EQ(model->Commands().modelFlagByte_, 1) << "timing registers always in the 5-byte form";
        ExpectExposureRange(*model, e.least, 60000000u, 50000u);
        ExpectPixelSizeAnswers(*model, 0, e.pixel, e.pixel, 2);
        ExpectPixelSizeAnswers(*model, 1, e.pixel1, e.pixel1, 2);
        EXPECT_EQ(model->QueryParam(1), e.query1);
        EXPECT_EQ(model->QueryParam(0), e.query0);
        std::int32_t wb[3] = {};
        model->DefaultWBGain(wb);
        EXPECT_EQ(wb[0], e.red);
        EXPECT_EQ(wb[1], 256);
        double m[9] = {};
        model->DefaultColorMatrix(m);
        EXPECT_GT(m[0], 1.0);
        // Stored by the helper too: the pipeline starts from the same gains, the helper from
        // the same matrix.
        EXPECT_EQ(model->ActiveContext()->initialGain[0], e.red);
        EXPECT_EQ(std::vector<std::int32_t>(model->initialGains, model->initialGains + 3),
                  std::vector<std::int32_t>(wb, wb + 3));
        EXPECT_DOUBLE_EQ(model->colourMatrix[8], m[8]);
        EXPECT_EQ(model->GetField(), e.pid == 0x8516 ? 3 : 2);
        EXPECT_TRUE(cam->Log().empty()) << "a constant answer reached the camera";
    }
}

TEST_F(SecondRevisionRig, EachResolutionLoadsItsTimingAndItsExposureLaw)
{
    for (const SecondRevisionRow& row : kRows) {
        SCOPED_TRACE(std::to_string(row.pid));
        ASSERT_NE(Make(row.pid), nullptr);
        for (unsigned index : {1u, 0u}) {
            SCOPED_TRACE(index);
            cam->ClearLog();
            ASSERT_TRUE(CameraOf(handle)->ApplyResolution(index));
            EXPECT_EQ(model->Index(), index);
            EXPECT_EQ(model->GetField(), index == 1 ? 1 : (row.pid == 0x8516 ? 3 : 2));
            Sim([&](usbdev::FpgaCcdSimState& s) {
                EXPECT_EQ(s.control[4], row.control4[index]);
                EXPECT_TRUE(s.Started());
            });
            EXPECT_EQ(SystemInits3(), 1u);
            // Control 8 := 0 opens the load, the run mode closes it, all in the 5-byte form.
            const auto log = Writes();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front().space, usbdev::SimSpace::CcdControl);
            EXPECT_EQ(log.front().reg, 8u);
            EXPECT_EQ(log.front().regValue, 0u);
            EXPECT_EQ(log.back().space, usbdev::SimSpace::CcdControl);
            EXPECT_EQ(log.back().reg, 8u);
            EXPECT_NE(log.back().regValue, 0u) << "the run mode last";
            EXPECT_EQ(Count(usbdev::SimSpace::CcdRegister, 127), 0u) << "no 2-word page select";
        }
        if (row.pid == 0x8506) {
            // The Bayer code follows the resolution.
            EXPECT_EQ(model->bayerOrder, 0u);
            ASSERT_TRUE(CameraOf(handle)->ApplyResolution(1));
            EXPECT_EQ(model->bayerOrder, 3u);
            ASSERT_TRUE(CameraOf(handle)->ApplyResolution(0));
        }
        // The default exposure at index 0, speed level 1.
        model->put_ExpoTime(50000);
        Sim([&](usbdev::FpgaCcdSimState& s) {
            EXPECT_EQ(FrameOf(s), row.frame0);
            EXPECT_EQ(s.Timing(100), row.delay0);
        });
    }
    // FpgaCcd37: 50,000 us at level 1 is 489 lines in a frame of 1040; the latch follows.
    ASSERT_NE(Make(0x8506), nullptr);
    ASSERT_TRUE(CameraOf(handle)->ApplyResolution(0));
    cam->ClearLog();
    model->put_ExpoTime(50000);
    const auto log = Writes();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].space, usbdev::SimSpace::CcdRegister);
    EXPECT_EQ(log[0].reg, 100u);
    EXPECT_EQ(log[0].regValue, 551u << 12);
    EXPECT_EQ(log[1].reg, 0u);
    EXPECT_EQ(log[1].regValue, 1040u);
    EXPECT_EQ(log[2].reg, 1u);
    EXPECT_EQ(log[2].regValue, 0u);
    EXPECT_EQ(log[3].reg, 9u);
    EXPECT_EQ(log[3].regValue, 1u);
    EXPECT_EQ(log[4].reg, 9u);
    EXPECT_EQ(log[4].regValue, 0u);
    // A frame past 65,535 lines puts its high part into control 1: 60 s at level 1 on
    // FpgaCcd35 is 60,000,000 x 28.6364 / 2288 = 750,954 lines, frame 750,955.
    ASSERT_NE(Make(0x8316), nullptr);
    ASSERT_TRUE(CameraOf(handle)->ApplyResolution(0));
    model->put_ExpoTime(4000000000u);
    Sim([&](usbdev::FpgaCcdSimState& s) {
        EXPECT_EQ(s.control[0], 750955u & 0xFFFF);
        EXPECT_EQ(s.control[1], 750955u >> 16);
        EXPECT_EQ(s.Timing(100), 1u << 12);
    });
    // A speed change writes the pipeline's exposure again at once, at half the clock:
    // 10,000 x 14.3182 / 2288 = 62 lines in the least frame of 818.
    model->put_Speed(0, false);
    Sim([&](usbdev::FpgaCcdSimState& s) {
        EXPECT_EQ(FrameOf(s), 818u);
        EXPECT_EQ(s.Timing(100), (818u - 62u) << 12);
    });
    // At index 1 the line is 2300 clocks and the least frame 252.
    ASSERT_TRUE(CameraOf(handle)->ApplyResolution(1));
    model->put_ExpoTime(10000); // 10,000 x 14.3182 / 2300 = 62 lines
    Sim([&](usbdev::FpgaCcdSimState& s) {
        EXPECT_EQ(FrameOf(s), 252u);
        EXPECT_EQ(s.Timing(100), (252u - 62u) << 12);
    });
    model->put_ExpoAGain(500);
    Sim([&](usbdev::FpgaCcdSimState& s) { EXPECT_EQ(s.Timing(5), 623u); });
}

TEST_F(SecondRevisionRig, TheReducedResolutionsStartIsLoaderE1BetweenItsControlRegisters)
{
    ASSERT_NE(Make(0x8316), nullptr);
    const std::uint64_t start = clock.clock().NowMs();
    ASSERT_TRUE(CameraOf(handle)->ApplyResolution(1));
    ExpectSameSequence(ExpandGolden("start_8316_index1.txt"),
                       RenderSonyCmosLog(cam->Log(), start, clock.clock().NowMs()));
}

TEST_F(SecondRevisionRig, StillsFoldTheGainIntoTheExposureAndTheCapHoldsAtFiveHundred)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint32_t e;
        std::uint16_t g;
        std::uint32_t frame;   // control 0/1 of the still
        std::uint16_t gainReg; // register 5 of the still
    };
    // Level 1. FpgaCcd37 (not scaled): 20 s at 200 % is 40 s at 100 %: 40e6 x 28.6364 / 2926
    // = 391,475 lines; at 400 % 60 s at 133 %: 587,212 lines; code of 133 % (v 658) is 295.
    // FpgaCcd35 index 0 doubles: 80 s at 400 % asks for 533 %, capped to 60 s at 500 % (the
    // mend; the gain law's fallback would be 225); 60e6 / 2288 clocks: 750,954 lines.
    // FpgaCcd35 index 1 halves: 100,000 us at 100 % -> 50,000 us, / 2300 = 622 lines.
    // FpgaCcd39 (not scaled): 40 s / 3072 clocks = 372,869 lines.
    const Case cases[] = {
        {0x8506, 0, 20000000, 200, 391476, 224}, {0x8506, 0, 20000000, 400, 587213, 295},
        {0x8316, 0, 40000000, 400, 750955, 623}, {0x8316, 1, 100000, 100, 623, 224},
        {0x8516, 0, 20000000, 200, 372870, 224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + " e " + std::to_string(c.e) + " g " + std::to_string(c.g));
        ASSERT_NE(Make(c.pid), nullptr);
        ASSERT_TRUE(CameraOf(handle)->ApplyResolution(c.index == 0 ? 1 : 0));
        SetPipeline(c.e, c.g);
        cam->ClearLog();
        ASSERT_TRUE(model->PrepareStill(c.index, true));
        Sim([&](usbdev::FpgaCcdSimState& s) {
            EXPECT_EQ(s.control[4], kRows[c.pid == 0x8316   ? 0
                                          : c.pid == 0x8506 ? 1
                                                            : 2]
                                        .control4[c.index])
                << "the still's resolution's timing";
            EXPECT_EQ(FrameOf(s), c.frame);
            EXPECT_EQ(s.Timing(5), c.gainReg);
        });
        EXPECT_EQ(SystemInits3(), 1u);
        // Leaving: the preview's timing and the pipeline's own values again.
        const unsigned preview = c.index == 0 ? 1 : 0;
        cam->ClearLog();
        ASSERT_TRUE(model->PrepareStill(preview, false));
        const ccd::fpga::FrameExposure back =
            ccd::fpga::FrameLengthExposure(model->Member().laws->index[preview], c.e, 1);
        Sim([&](usbdev::FpgaCcdSimState& s) {
            EXPECT_EQ(s.control[4], kRows[c.pid == 0x8316 ? 0 : c.pid == 0x8506 ? 1 : 2].control4[preview]);
            EXPECT_EQ(FrameOf(s), back.frame);
            EXPECT_EQ(s.Timing(5), ccd::fpga::GainCode(model->Member().laws->gain, c.g));
        });
        EXPECT_EQ(SystemInits3(), 1u);
    }
}

// FpgaCcd37's still grab converts with the colour arrangement of the still's resolution: code
// 3 at index 1, 0 at index 0. Its registry row has one still resolution, and the library's
// still paths pass the still index, so only index 0 comes that way; index 1 is taken here on
// the grab slot itself.
TEST_F(SecondRevisionRig, FpgaCcd37sStillGrabConvertsWithTheCodeOfItsResolution)
{
    ASSERT_NE(Make(0x8506), nullptr);
    for (unsigned index : {1u, 0u}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(CameraOf(handle)->ApplyResolution(index));
        const int w = static_cast<int>(model->Constants().resolutions[index].width),
                  h = static_cast<int>(model->Constants().resolutions[index].height);
        const std::uint64_t before = cam->FramesStarted();
        std::vector<std::uint8_t> still(static_cast<std::size_t>(w) * h * 3, 0);
        GrabResult result{};
        CameraOf(handle)->GrabFrame(&result, still.data(), nullptr, 24, nullptr, w, h, w, h, index);
        ASSERT_EQ(result.status, 1);
        // The camera's frame converted by the pipeline with either code.
        const std::vector<std::uint8_t> sent = cam->ExpectedFrame(before, nullptr);
        auto converted = [&](std::uint32_t code) {
            std::vector<std::uint8_t> raw(sent), out(still.size(), 0);
            EXPECT_EQ(PL_ConvertFrame(model->context8, raw.data(), out.data(), 24, w, h, w, h, code), 1);
            return out;
        };
        EXPECT_TRUE(still == converted(index == 1 ? 3 : 0));
        EXPECT_FALSE(still == converted(index == 1 ? 0 : 3)) << "the codes must give other pixels";
    }
}

TEST_F(SecondRevisionRig, AStillWhoseLoadFailsSendsNoSystemInitAndTheReadsFailUntilALoadSucceeds)
{
    ASSERT_NE(Make(0x8316), nullptr);
    ASSERT_TRUE(CameraOf(handle)->ApplyResolution(1));
    SetPipeline(50000, 100);
    Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 3; });
    cam->ClearLog();
    EXPECT_FALSE(model->PrepareStill(0, true));
    EXPECT_EQ(SystemInits3(), 0u);
    EXPECT_EQ(Count(usbdev::SimSpace::CcdControl, 0), 0u) << "no still exposure on a half-loaded FPGA";
    EXPECT_TRUE(model->LastLoadFailed());
    std::vector<std::uint8_t> buffer(model->Constants().frameBufferSize);
    FrameNode node;
    node.buffer = node.data = buffer.data();
    EXPECT_EQ(model->ReadFrame(&node, 2048, 1536, nullptr, nullptr, false), -1);
    // The switch back loads again; that load succeeds and the reads go on.
    EXPECT_TRUE(model->PrepareStill(1, false));
    EXPECT_FALSE(model->LastLoadFailed());
    EXPECT_EQ(SystemInits3(), 1u);
    // A failing load at a resolution change fails it the same way.
    Sim([](usbdev::FpgaCcdSimState& s) { s.failTimingWrite = s.timingWrites + 1; });
    cam->ClearLog();
    EXPECT_FALSE(CameraOf(handle)->ApplyResolution(0));
    EXPECT_EQ(SystemInits3(), 0u);
}

TEST_F(SecondRevisionRig, AShortTransferMidFieldRestartsFromTheFirstFieldWithinTheFieldBudget)
{
    ASSERT_NE(Make(0x8516), nullptr);
    ASSERT_TRUE(CameraOf(handle)->ApplyResolution(0));
    ASSERT_EQ(model->GetField(), 3);
    std::vector<std::uint8_t> buffer(model->Constants().frameBufferSize, 0);
    FrameNode node;
    node.buffer = node.data = buffer.data();
    const auto first = static_cast<std::int64_t>(cam->FramesStarted());
    // The third transfer of the first frame comes short: the rest of that frame is lost, the
    // assembly starts again with the first field of the next one, and every row is that
    // frame's.
    cam->TruncateRead(2, 1000);
    ASSERT_EQ(model->ReadFrame(&node, 2592, 1944, nullptr, nullptr, false), 1);
    const std::size_t image = 2592u * 1944u;
    std::int64_t found = -1;
    for (std::int64_t t = first; t <= static_cast<std::int64_t>(cam->FramesStarted()) && found < 0; ++t) {
        const std::vector<std::uint8_t> frame = cam->ExpectedFrame(static_cast<std::uint64_t>(t));
        if (std::equal(frame.begin(), frame.end(), buffer.begin())) found = t;
    }
    EXPECT_GT(found, first) << "the frame read is not the whole next frame";
    ASSERT_EQ(cam->ExpectedFrame(static_cast<std::uint64_t>(std::max<std::int64_t>(found, 0))).size(), image);
    // Row numbers: the first field's first line went to row 2, the second's to row 0.
    EXPECT_EQ((buffer[2 * 2592] << 8) | buffer[2 * 2592 + 1], 2);
    EXPECT_EQ((buffer[1943 * 2592] << 8) | buffer[1943 * 2592 + 1], 1943);
    // Three short transfers in a row (each ends its frame) are within the budget of three
    // restarts; four exceed it and the read fails.
    for (int k = 1; k <= 3; ++k) cam->TruncateRead(k, 1000);
    EXPECT_EQ(model->ReadFrame(&node, 2592, 1944, nullptr, nullptr, false), 1);
    for (int k = 1; k <= 4; ++k) cam->TruncateRead(k, 1000);
    EXPECT_NE(model->ReadFrame(&node, 2592, 1944, nullptr, nullptr, false), 1);
}

// ---- through the exported C interface ----

class SecondRevisionThroughLibrary : public fpgaccdlib::FpgaCcdLibraryTest<SecondRevisionRow> {
protected:
    // `count` fw x fh frames (stills when `still`), each a later simulated frame than the last.
    void ExpectFrames(int count, int fw, int fh, bool still = false)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        int stale = 0;
        for (int k = 0; k < count;) {
            ASSERT_EQ(PullOfSize(h, w, image.data(), 8, {fw, fh}, 60, nullptr, still), std::make_pair(fw, fh))
                << "frames stopped coming";
            const std::int64_t found = FindSimulatedFrame(*cam, image, 0, 0, fw, fh, 0, last);
            // Frames queued before a change may still come first, up to all the library's queues
            // hold: each must be an earlier simulated frame.
            if (found < 0 && k == 0 && stale++ < kStaleFrames &&
                FindSimulatedFrame(*cam, image, 0, 0, fw, fh, 0, -1) >= 0)
                continue;
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after " << last;
            last = found;
            ++k;
        }
    }
    // At the reduced resolution the raw output hands over the first fw x fh bytes of the
    // camera's own raw frame (which is wider and shorter): `count` pulls, each the start of a
    // later simulated frame, byte for byte.
    void ExpectRawPrefixes(int count, int fw, int fh)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        int stale = 0;
        for (int k = 0; k < count;) {
            ASSERT_EQ(PullOfSize(h, w, image.data(), 8, {fw, fh}, 60), std::make_pair(fw, fh))
                << "frames stopped coming";
            const std::int64_t found =
                FindFrameStartingWith(*cam, image, last + 1, static_cast<std::int64_t>(cam->FramesStarted()));
            if (found < 0 && k == 0 && stale++ < kStaleFrames && FindFrameStartingWith(*cam, image, 0, last) >= 0)
                continue;
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after " << last;
            last = found;
            ++k;
        }
    }
    void Restart() { last = static_cast<std::int64_t>(cam->FramesStarted()) - 1; }
    usbdev::FpgaCcdSimState& Sim() { return *usbdev::FpgaCcdSim(*cam); }

    std::int64_t last = -1;
};

TEST_P(SecondRevisionThroughLibrary, FieldsAssembleBothResolutionsStillsChangesAndStop)
{
    const SecondRevisionRow row = GetParam();
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(Zarvix_put_eSize(h, 0), S_OK);
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::StartPull(h, w, row.fullW, row.fullH));
    int fw = row.fullW, fh = row.fullH;
    SCOPED_TRACE("full resolution");
    // Full frames come as fields: the camera sends row `firstRow` first, and every pulled
    // frame is a whole simulated frame, row for row.
    EXPECT_EQ(cam->Geometry().sentFields, row.fields);
    EXPECT_EQ(cam->Geometry().firstSentField, row.firstRow);
    Restart();
    ExpectFrames(3, fw, fh);
    cam->WithLock([&] {
        EXPECT_EQ(Sim().control[4], row.control4[0]);
        EXPECT_EQ(FrameOf(Sim()), row.frame0);
    });

    // Exposure and gain while streaming: written, frames keep coming.
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 20000), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    cam->WithLock([&] {
        EXPECT_EQ(Sim().Timing(5), 396u);
        EXPECT_EQ(FrameOf(Sim()), row.frame0) << "20 ms is shorter than the least frame";
        EXPECT_NE(Sim().Timing(100), row.delay0);
    });
    {
        SCOPED_TRACE("after exposure and gain");
        Restart();
        ExpectFrames(3, fw, fh);
    }
    // Speed 0: the exposure is written again at the slow clock, at once.
    const std::uint32_t before = [&] {
        std::uint32_t v = 0;
        cam->WithLock([&] { v = Sim().Timing(100); });
        return v;
    }();
    ASSERT_EQ(Zarvix_put_Speed(h, 0), S_OK);
    cam->WithLock([&] { EXPECT_GT(Sim().Timing(100), before) << "fewer lines at the slow clock"; });
    {
        SCOPED_TRACE("after the speed change");
        Restart();
        ExpectFrames(2, fw, fh);
    }
    ASSERT_EQ(Zarvix_put_Speed(h, 1), S_OK);

    // The reduced resolution is read in order; frames of its size keep coming.
    ASSERT_EQ(Zarvix_Stop(h), S_OK);
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    ASSERT_NO_FATAL_FAILURE(fpgaccdlib::StartPull(h, w, row.reducedW, row.reducedH));
    fw = row.reducedW;
    fh = row.reducedH;
    cam->WithLock([&] { EXPECT_EQ(Sim().control[4], row.control4[1]); });
    {
        const usbdev::SimFrameGeometry g = cam->Geometry();
        EXPECT_LE(g.sentFields, 1u);
        EXPECT_GT(g.width, static_cast<std::uint32_t>(fw)) << "the camera's raw frame is wider";
        EXPECT_GE(g.width * g.height, static_cast<std::uint32_t>(fw * fh));
    }
    {
        SCOPED_TRACE("reduced resolution");
        Restart();
        ExpectRawPrefixes(4, fw, fh);
    }

    // A still at the full resolution from the reduced preview: the still's own timing and
    // exposure, a whole field-assembled frame, then the preview again.
    const std::size_t mark = cam->Log().size();
    // The still's frame starts on the grabber thread once the snap is asked for.
    Restart();
    ASSERT_EQ(Zarvix_Snap(h, 0), S_OK);
    {
        SCOPED_TRACE("still");
        ExpectFrames(1, row.fullW, row.fullH, true);
    }
    const auto log = cam->Log();
    bool stillTiming = false, previewAgain = false;
    for (std::size_t i = mark; i < log.size(); ++i) {
        if (log[i].kind != usbdev::SimLogEntry::Write || log[i].space != usbdev::SimSpace::CcdControl ||
            log[i].reg != 4)
            continue;
        if (log[i].regValue == row.control4[0]) stillTiming = true;
        if (stillTiming && log[i].regValue == row.control4[1]) previewAgain = true;
    }
    EXPECT_TRUE(stillTiming);
    EXPECT_TRUE(previewAgain);
    {
        SCOPED_TRACE("the preview goes on after the still");
        Restart();
        ExpectRawPrefixes(3, fw, fh);
    }

    fpgaccdlib::ExpectStopsAndCloses(h, *cam);
}

INSTANTIATE_TEST_SUITE_P(SecondRevisionRows, SecondRevisionThroughLibrary, ::testing::ValuesIn(kRows), PidTestName);

} // namespace
