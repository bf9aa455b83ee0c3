// The three-window models of the 1938 x 1460 sensor and the 2748 x 2200 sensor's second
// group: bring-ups against their goldens, the window speed writer, the probe answers, the
// exposure cap of the uncooled models and every model's constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "ccd/Model1012.h"
#include "ccd/Model1016.h"
#include "ccd/tests/SonyCcdRig.h"

namespace {

// What the window speed writer programs for extension `e` (without the frame pairs when
// `window` is false).
std::vector<ccdtest::Pair> WindowSpeedWrites(std::uint32_t e, std::uint32_t k1, std::uint32_t k2, bool window,
                                             std::uint32_t start, std::uint32_t lines)
{
    std::vector<ccdtest::Pair> out;
    // The four frame pairs lead the list, so it holds 20 pairs with them (4 + 2 + 5 + 9) and 16
    // without. The callers cut the camera's log to these lengths, so a pair added here means
    // changing their counts too.
    if (window) out = {{0x1800, k1 + e}, {0x1900, k2 + e}, {0x2100, start}, {0x2200, lines}};
    ccdtest::Append(out, {{0x1000, 397 + e}, {0x2000, 2366 + e}});
    for (std::uint32_t r : {0x4C1, 0x4C2, 0x4E9, 0x4EA, 0x562}) out.emplace_back(r, 2366 + e);
    // Each word packs two fields split at bit 13, and the extension lengthens one or both. `a` is
    // (344 + e) << 13. `b` keeps 3329 above and has 344 + e below. `c` multiplies by 8193, which
    // is 8192 + 1, to raise both: 375 + e above and 348 + e below. For e = 1020, `c` holds 1395
    // and 1368.
    const std::uint32_t a = e * 8192 + 0x2B0000, b = e + 0x1A02158, c = e * 8193 + 0x2EE15C;
    ccdtest::Append(
        out,
        {{0x03A, a}, {0x4D7, a}, {0x4D8, b}, {0x4FF, a}, {0x500, b}, {0x4E2, c}, {0x50A, c}, {0x532, c}, {0x55A, c}});
    return out;
}

std::vector<ccdtest::Pair> Head(const std::vector<ccdtest::Pair>& v, std::size_t n)
{
    // The count is clamped to the size, so a log with fewer than `n` pairs comes back whole
    // instead of being read past its end.
    return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))};
}

} // namespace

// Every model of the group through its registry row's factory.
class SonyCcdSecondGroupTest : public SonyCcdRowRig {
protected:
    CSonyCcdModel* MakeAny(std::uint16_t pid) { return Make(pid); }
};

TEST_F(SonyCcdSecondGroupTest, GoldenBringUpsWithEachProbeAnswer)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint32_t answer; // 0: the echo of the probe code
        const char* file;
    };
    // 0x1089 and 0x2106 are listed with two probe answers each, because both answers are accepted
    // there and each has its own golden.
    const Case cases[] = {
        {0x1016, 1, 0, "bringup_1016_index1.txt"},
        {0x1015, 1, 0, "bringup_1015_index1.txt"},
        {0x1085, 2, 0, "bringup_1085_index2.txt"},
        {0x4004, 0, 0, "bringup_4004_index0.txt"},
        {0x1012, 1, 0, "bringup_1012_index1.txt"},
        {0x400A, 1, 0, "bringup_400a_index1.txt"},
        {0x1089, 0, 0x99280694, "bringup_1089_answer694.txt"},
        {0x1089, 0, 0x99280695, "bringup_1089_answer695.txt"},
        {0x2106, 0, 0x99280694, "bringup_2106_answer694.txt"},
        {0x2106, 1, 0x99280695, "bringup_2106_answer695.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CSonyCcdModel* m = MakeAny(c.pid);
        // The answer has to be in place before ApplyResolution, which does the probing. With 0 the
        // simulator is left as the rig made it.
        if (c.answer) Sim([&](usbdev::CcdSimState& s) { s.probeAnswer = c.answer; });
        ASSERT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
    }
}

// Acceptance is judged from the writes: an accepted answer is followed by register 0x000 and then
// the front-end value in 0x138, while a refused one leaves the probe code alone in the log.
TEST_F(SonyCcdSecondGroupTest, ProbeAnswersPickTheFrontEndValueOrKeepProbing)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t answer;
        std::uint32_t reg138; // 0: never accepted
    };
    // The same answer means different things by model: 0x99280694 gives 0xA2003 on 0x1012 and
    // 0xA2504 on 0x400A, but is refused by 0x1085. 0x2106 picks its value by the answer, whereas
    // 0x1089 gives 0xA2F07 for both.
    const Case cases[] = {
        {0x1012, 0x99280694, 0xA2003}, {0x1012, 0x99280695, 0},       {0x400A, 0x99280694, 0xA2504},
        {0x400A, 0x99280695, 0},       {0x1089, 0x99280694, 0xA2F07}, {0x1089, 0x99280695, 0xA2F07},
        {0x2106, 0x99280694, 0xA2504}, {0x2106, 0x99280695, 0xA2F07}, {0x2106, 0x99280696, 0},
        {0x1016, 0x99280674, 0xA2505}, {0x1085, 0x99280674, 0xA2D05}, {0x1085, 0x99280694, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " answer " << c.answer);
        CSonyCcdModel* m = MakeAny(c.pid);
        Sim([&](usbdev::CcdSimState& s) { s.probeAnswer = c.answer; });
        const std::uint64_t t0 = win::CurrentClock().NowMs();
        const bool ok = m->ApplyResolution(0);
        const auto got = ccdtest::Pairs(*cam);
        ASSERT_FALSE(got.empty());
        // The probe code depends on the sensor: 0xFFFE for the two 1938 x 1460 models in the
        // table, 0xFFFB for the 2748 x 2200 ones. The log is read without a clear, so the probe
        // must be the very first pair.
        EXPECT_EQ(got[0].first, c.pid == 0x1016 || c.pid == 0x1085 ? 0xFFFEu : 0xFFFBu);
        if (!c.reg138) {
            // Probing on every 30 ms until the 3000 ms are spent, nothing written after the code.
            EXPECT_FALSE(ok);
            EXPECT_GE(win::CurrentClock().NowMs() - t0, 3000u);
            EXPECT_EQ(got.size(), 1u);
            continue;
        }
        EXPECT_TRUE(ok);
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got[1], ccdtest::Pair(0x000, 20));
        EXPECT_EQ(got[2], ccdtest::Pair(0x138, c.reg138));
    }
}

// ApplyResolution leaves the window's start, line count and line time in the model, and put_Speed
// must send the same start and line count again with the longer line. Clearing the log in between
// keeps the bring-up's own writes out of the comparison.
TEST_F(SonyCcdSecondGroupTest, WindowSpeedWriterRewritesTheWindowsFrame)
{
    // 0x1015 at the 1610 x 1212 window: 85 / 1307 in the loader and in the speed writer;
    // level 0 is 1020 clocks longer.
    CSonyCcdModel* m = MakeAny(0x1015);
    ASSERT_TRUE(m->ApplyResolution(1));
    EXPECT_EQ(m->vStart, 85);
    EXPECT_EQ(m->frameLines, 1307);
    EXPECT_EQ(m->lineTime, 2366);
    cam->ClearLog();
    m->put_Speed(0, true);
    // At level 0, 0x1800 becomes 397 + 1020 = 1417, and 0x1900 and 0x2000 become 2366 + 1020 =
    // 3386, which is also the line time stored in the model.
    ccdtest::ExpectSequence(Head(ccdtest::Pairs(*cam), 20), WindowSpeedWrites(1020, 397, 2366, true, 85, 1307));
    EXPECT_EQ(m->lineTime, 3386);
    // 0x1016 at the same window: 105 / 1327; a level above the table has no extension.
    m = MakeAny(0x1016);
    ASSERT_TRUE(m->ApplyResolution(1));
    cam->ClearLog();
    m->put_Speed(2, true);
    ccdtest::ExpectSequence(Head(ccdtest::Pairs(*cam), 20), WindowSpeedWrites(0, 397, 2366, true, 105, 1327));
    EXPECT_EQ(m->lineTime, 2366);
    // Outside the three windows: neither the frame pair nor 0x1800/0x1900, the rest as ever.
    m->resIndex = 3;
    cam->ClearLog();
    m->put_Speed(0, true);
    // Only `resIndex` was changed, with no new bring-up. These models have readouts 0 to 2, so 3
    // matches none of the windows and the 16 remaining pairs start at 0x1000.
    ccdtest::ExpectSequence(Head(ccdtest::Pairs(*cam), 16), WindowSpeedWrites(1020, 397, 2366, false, 0, 0));
    // Index 16 is the first pair after the speed writer's. It is the shutter register, so the
    // exposure is written again once the line length has changed.
    EXPECT_EQ(ccdtest::Pairs(*cam)[16].first, 0x075u);
    // The uncooled models' 0x1800/0x1900 are one clock longer.
    m = MakeAny(0x4004);
    ASSERT_TRUE(m->ApplyResolution(2));
    cam->ClearLog();
    m->put_Speed(0, true);
    // Just the first two constants move: 0x1800 is 1418 and 0x1900 is 3387, while 0x1000 and
    // 0x2000 stay at 1417 and 3386 as on the cooled models.
    ccdtest::ExpectSequence(Head(ccdtest::Pairs(*cam), 20), WindowSpeedWrites(1020, 398, 2367, true, 154, 1267));
}

TEST_F(SonyCcdSecondGroupTest, WindowLineExtensionFollowsTheTimingFlag)
{
    using ccd::WindowLineExtension;
    EXPECT_EQ(WindowLineExtension(0, true, true), 1020u);
    EXPECT_EQ(WindowLineExtension(1, true, false), 0u);
    // Without the timing flag, level 0 costs 1020 clocks more than level 1, and a true last
    // argument adds 2040 to either: 2040 + 2040 = 4080 and 1020 + 2040 = 3060. A level past the
    // table gives 0 whatever the last argument is.
    EXPECT_EQ(WindowLineExtension(0, false, false), 2040u);
    EXPECT_EQ(WindowLineExtension(0, false, true), 4080u);
    EXPECT_EQ(WindowLineExtension(1, false, false), 1020u);
    EXPECT_EQ(WindowLineExtension(1, false, true), 3060u);
    EXPECT_EQ(WindowLineExtension(5, false, true), 0u);
    // The USB2.0 row's record carries the model's timing flag as bit 8: the same lines as
    // the first row's, in either sample width.
    CSonyCcdModel* m = MakeAny(0x102A);
    EXPECT_FALSE(m->modelFlags & FLAG_USB3);
    EXPECT_TRUE(m->modelFlags & FLAG_USB2_ROW);
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_EQ(m->lineTime, 2366);
    // The format is changed after the bring-up, so put_Speed is the first step here to see it.
    m->pixelFormat = 0;
    cam->ClearLog();
    m->put_Speed(0, true);
    // An extension of 1020 shows that the flagged rule was used; the unflagged one would give 2040
    // or 4080 at level 0.
    EXPECT_EQ(m->lineTime, 2366 + 1020);
    ccdtest::ExpectSequence(Head(ccdtest::Pairs(*cam), 20), WindowSpeedWrites(1020, 397, 2366, true, 24, 1521));
}

// The bring-up runs at the starting level 1, so its line time is the level 1 figure, and put_Speed
// then moves the model to level 0.
TEST_F(SonyCcdSecondGroupTest, LineTimesAndWindowsOfThe2748Sensor)
{
    struct Case {
        std::uint16_t pid;
        std::int32_t level1;
        std::int32_t start1, lines1;
    };
    // Level 0: 3984 on all four; level 1: 3184 (writer A) or 3214 (writer B).
    for (const Case& c : {Case{0x1012, 3184, 119, 1211}, Case{0x1089, 3184, 119, 1211}, Case{0x400A, 3214, 140, 1301},
                          Case{0x2106, 3214, 140, 1301}}) {
        SCOPED_TRACE(c.pid);
        CSonyCcdModel* m = MakeAny(c.pid);
        ASSERT_TRUE(m->ApplyResolution(1));
        EXPECT_EQ(m->lineTime, c.level1);
        EXPECT_EQ(m->vStart, c.start1);
        EXPECT_EQ(m->frameLines, c.lines1);
        cam->ClearLog();
        m->put_Speed(0, true);
        EXPECT_EQ(m->lineTime, 3984);
        const auto got = ccdtest::Pairs(*cam);
        ASSERT_GE(got.size(), 4u);
        // Both writers add 800 here, the step from 3184 to 3984, even on the models whose level 1
        // line is 3214 and so grows by only 770.
        EXPECT_EQ(got[0], ccdtest::Pair(0x1800, 436 + 800));
        EXPECT_EQ(got[2], ccdtest::Pair(0x2100, static_cast<std::uint32_t>(c.start1)));
        EXPECT_EQ(got[3], ccdtest::Pair(0x2200, static_cast<std::uint32_t>(c.lines1)));
    }
}

// The exposure is turned into whole lines, rounded down. A long one stretches the frame to lines +
// 1 and leaves the shutter at 1; a short one keeps the frame and moves the shutter. Either way the
// shutter is (frame - lines) << 14.
TEST_F(SonyCcdSecondGroupTest, ExposureCapOfTheUncooledModels)
{
    // At 2366 clocks a line and 53.846 clocks a microsecond: 1e9 us is 22,758,241 lines,
    // 2e9 us 45,516,483.
    struct Case {
        std::uint16_t pid;
        std::uint32_t t, frame;
    };
    // 1000000001 us gives the same line count as 1e9, so those rows pass with or without a cap.
    // The 2e9 rows show the difference: 0x1085 stays at 22758242 while 0x1016 goes on to 45516484.
    const Case cases[] = {
        {0x1085, 1000000001, 22758242}, {0x1085, 2000000000, 22758242}, {0x4004, 4000000000u, 22758242},
        {0x1016, 1000000001, 22758242}, {0x1016, 2000000000, 45516484}, {0x1085, 10000, 1601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " " << c.t);
        CSonyCcdModel* m = MakeAny(c.pid);
        ASSERT_TRUE(m->ApplyResolution(0));
        cam->ClearLog();
        m->put_ExpoTime(c.t);
        // 10,000 us is 227 whole lines of 2366 clocks, which fits in the 1601-line frame, so the
        // shutter is 1601 - 227 = 1374. In the long cases it is 1, shifted to 16384.
        const std::uint32_t shutter = c.t == 10000 ? (1601u - 227u) << 14 : 16384u;
        ccdtest::ExpectSequence(ccdtest::Pairs(*cam), {{0x075, shutter}, {0x4000, c.frame}});
    }
    // 0x1089 at its full readout with 3.6e9 us: 1e9 us at 3184 clocks is 16,911,432 lines.
    CSonyCcdModel* m = MakeAny(0x1089);
    ASSERT_TRUE(m->ApplyResolution(0));
    cam->ClearLog();
    m->put_ExpoTime(3600000000u);
    // The 3.6e9 us asked for is cut to 1e9 before the conversion, and the frame is one line longer
    // than the exposure: 16,911,432 + 1.
    ccdtest::ExpectSequence(ccdtest::Pairs(*cam), {{0x075, 16384}, {0x4000, 16911433}});
}

// ApplyTriggerMode is run alone, with the mode set directly in the field. Modes 0 and 1 both stop
// the trigger first, and mode 0 then writes 0xFFFF to run free; modes 2 and 3 leave 0x1500 alone.
// The DMA clear and the 30 ms wait happen in all four.
TEST_F(SonyCcdSecondGroupTest, StartStopTriggerModeBody)
{
    auto dmaClears = [&] {
        int n = 0;
        for (const auto& e : cam->Requests()) n += e.request == 42;
        return n;
    };
    const std::vector<ccdtest::Pair> want[4] = {{{0x1500, 0}, {0x1500, 0xFFFF}}, {{0x1500, 0}, {0x1500, 0}}, {}, {}};
    for (std::uint16_t pid : {0x1085, 0x2106}) {
        for (std::uint8_t mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << std::hex << pid << " mode " << int(mode));
            // A model is made for each mode because the log is not cleared in the loop: the single
            // DMA clear and the exact pairs count from a fresh log.
            CSonyCcdModel* m = MakeAny(pid);
            m->triggerMode_ = mode;
            const std::uint64_t t0 = win::CurrentClock().NowMs();
            m->ApplyTriggerMode();
            ccdtest::ExpectSequence(ccdtest::Pairs(*cam), want[mode]);
            EXPECT_EQ(dmaClears(), 1);
            EXPECT_EQ(win::CurrentClock().NowMs() - t0, 30u);
        }
    }
    // A bring-up in trigger mode still pulses, and leaves the trigger stopped.
    CSonyCcdModel* m = MakeAny(0x1089);
    m->triggerMode_ = 1;
    ASSERT_TRUE(m->ApplyResolution(0));
    const auto got = ccdtest::Pairs(*cam);
    // The last write must be the 0; a bring-up ending in 0xFFFF would leave the camera running
    // free although trigger mode is set.
    EXPECT_EQ(got.back(), ccdtest::Pair(0x1500, 0));
}

// Everything is read from a newly made model with no ApplyResolution, so these are the factory's
// values and not those of a readout.
TEST_F(SonyCcdSecondGroupTest, ConstantsOfEveryModel)
{
    struct Case {
        std::uint16_t pid;
        bool cooled, colour;
        unsigned readouts;
        std::uint32_t frameBuffer, transfer, exposureMax;
        int query1, query2, query3;
        std::uint32_t matrix0;  // first matrix entry x 1e6 (0: zeros)
        std::int32_t wbRed;     // 0: zeros
        std::uint16_t fpgaWord; // what the simulator answers for the model's version word
    };
    const Case cases[] = {
        {0x1016, true, false, 3, 5663860, 0x80000, 3600000000u, 20, 25, 15, 0, 0, 0x0105},
        {0x1015, true, true, 3, 5663860, 0x80000, 3600000000u, 20, 25, 15, 1207408, 403, 0x0105},
        {0x1085, false, false, 3, 5663860, 0x80000, 1000000000u, 20, 25, 15, 0, 0, 0x0102},
        {0x4004, false, true, 3, 5663860, 0x80000, 1000000000u, 20, 25, 15, 1207408, 403, 0x0102},
        {0x1012, true, false, 2, 12097720, 0xABC00, 3600000000u, 13, 7, 7, 0, 0, 0x0105},
        {0x400A, true, true, 2, 12097720, 0xABC00, 3600000000u, 13, 7, 7, 1472340, 379, 0x0105},
        {0x1089, false, false, 2, 12097720, 0xABC00, 1000000000u, 13, 7, 7, 0, 0, 0x0102},
        {0x2106, false, true, 2, 12097720, 0xABC00, 1000000000u, 13, 7, 7, 1472340, 379, 0x0102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        CSonyCcdModel* m = MakeAny(c.pid);
        const ccd::SonyCcdConstants& k = m->Constants();
        EXPECT_EQ(k.resolutionCount, c.readouts);
        EXPECT_EQ(k.frameBufferSize, c.frameBuffer);
        EXPECT_EQ(k.transferSize, c.transfer);
        // 4 stands for the monochrome models. The colour ones have 1 on the sensor with three
        // readouts and 3 on the one with two.
        EXPECT_EQ(k.bayer, c.colour ? (c.readouts == 3 ? 1u : 3u) : 4u);
        EXPECT_EQ(k.optionSwitch, c.colour ? 1 : 0);
        EXPECT_FALSE(k.blackLevel);
        EXPECT_EQ(m->put_BlackLevelHw(3), E_NOTIMPL);
        unsigned lo = 0, hi = 0, def = 0;
        m->get_ExpTimeRange(&lo, &hi, &def);
        EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(60u, c.exposureMax, 100000u));
        std::uint16_t glo = 0, ghi = 0, gdef = 0;
        m->get_ExpoAGainRange(&glo, &ghi, &gdef);
        EXPECT_EQ(std::make_tuple(glo, ghi, gdef), std::make_tuple(100, 4700, 100));
        for (unsigned i = 0; i < c.readouts; ++i) {
            float x = 0, y = 0;
            EXPECT_EQ(m->get_PixelSize(i, &x, &y), S_OK);
            EXPECT_FLOAT_EQ(x, 4.54f);
        }
        float x = 0;
        // An index equal to the readout count is the first one out of range: 3 on the smaller
        // sensor, 2 on the larger.
        EXPECT_EQ(m->get_PixelSize(c.readouts, &x, nullptr), E_INVALIDARG);
        EXPECT_EQ(m->QueryParam(1), c.query1);
        EXPECT_EQ(m->QueryParam(2), c.query2);
        EXPECT_EQ(m->QueryParam(3), c.query3);
        EXPECT_EQ(m->PLModelHookD(), c.cooled ? 106 : 0);
        EXPECT_EQ(m->speedLevel, 1);
        EXPECT_EQ(m->pixelFormat, 3);
        EXPECT_EQ(m->exposureMax, c.exposureMax);
        EXPECT_EQ(m->gainMax, 4700);
        // All eight start from 3184, including those whose bring-up sets another line time, such
        // as 2366 on 0x1016 or 3214 on 0x400A. The field fits the readout only after
        // ApplyResolution.
        EXPECT_EQ(m->lineTime, 3184);
        ParameterSet defaults{};
        m->get_DefaultParams(&defaults);
        EXPECT_EQ(defaults.speed, 1);
        EXPECT_EQ(defaults.fan, c.cooled ? 4 : 0);
        EXPECT_EQ(defaults.videoExposure, 100000u);
        EXPECT_EQ(defaults.triggerExposure, 5000000u);
        double matrix[9] = {};
        std::int32_t gains[3] = {};
        m->DefaultColorMatrix(matrix);
        m->DefaultWBGain(gains);
        // The cast truncates, so 0.5 is added to round to the nearest millionth; an entry of
        // 1.207408 might otherwise come out as 1207407.
        EXPECT_EQ(static_cast<std::uint32_t>(matrix[0] * 1e6 + 0.5), c.matrix0);
        EXPECT_EQ(gains[0], c.wbRed);
        std::int16_t t = 0;
        // Only success is tied to cooling; which error an uncooled model returns is left open.
        EXPECT_EQ(m->GetTemperature(&t) == S_OK, c.cooled);
        std::uint16_t version = 0;
        EXPECT_EQ(m->GetFpgaVersion(&version), S_OK);
        EXPECT_EQ(version, c.fpgaWord);
    }
}
