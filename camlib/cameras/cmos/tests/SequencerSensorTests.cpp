// The sequencer-sensor cameras M1002, M1003 and M1004 (the 0x2402 sensor with their own
// clock law): the law's worked values, the 100 s clock switch, the window of both indexes,
// the bring-ups, trigger and stops against golden sequences, the gain's read-modify-write
// with a failed read, and the 12-bit frame read.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelB121.h"

using namespace cmos;

// Checks the clock, window, gain, trigger and frame-read behaviour of three models that share the
// 0x2402 helpers but use ClockSettingSeq for their timing. Pure law tests come first as worked
// numbers, then fixture tests repeat them through a camera object and compare the recorded writes.
// Longer sequences are compared with golden files, and Mark before a step limits the comparison to
// that step. Several tests reuse one camera, so later expectations depend on the state that
// earlier calls left.
class SequencerSensorTest : public CmosRigTest {};

TEST(SequencerSensorLaw, LineLengthsDividersAndTheLongClock)
{
    struct Case {
        std::uint32_t index, speed;
        bool twelve;
        std::uint32_t width, lineLength, divider;
    };
    // Here the divider depends on the depth alone, 6 for 8 bit and 12 for 12 bit, while speed
    // shortens the line. Index 1 gives 2200 even at width 10, and the out-of-range speed 9 gets
    // the same 1450 as speed 4.
    const Case cases[] = {
        {0, 0, false, 1280, 2200, 6}, {0, 0, false, 1024, 2000, 6}, {0, 0, false, 1100, 2050, 6},
        {0, 1, false, 1150, 1900, 6}, {0, 2, true, 1200, 1750, 12}, {0, 3, false, 1201, 1600, 6},
        {0, 4, false, 10, 1450, 6},   {0, 4, true, 1280, 1500, 12}, {1, 0, false, 10, 2200, 6},
        {1, 2, true, 640, 1800, 12},  {1, 4, false, 640, 1450, 6},  {0, 9, false, 1280, 1450, 6},
    };
    for (const Case& c : cases) {
        const Clock2402 k = ClockSettingSeq(c.index, c.speed, c.twelve, c.width, false);
        EXPECT_EQ(k.lineLength, c.lineLength) << c.index << "/" << c.speed << "/" << c.twelve << "/" << c.width;
        EXPECT_EQ(k.pixelDivider, c.divider) << c.index << "/" << c.speed << "/" << c.twelve;
        EXPECT_EQ(k.multiplier, 42);
        EXPECT_EQ(k.systemDivider, 2);
    }
    // 2200 x 6 x 2 x 131,070 + 504, over 1008.
    EXPECT_EQ(LongestExposure2402(ClockSettingSeq(0, 0, false, 1280, false)), 3432786u);
    const Clock2402 l = ClockSettingSeq(0, 0, false, 1280, true);
    EXPECT_EQ(l.multiplier, 32);
    EXPECT_EQ(l.systemDivider, 6);
    EXPECT_EQ(l.pixelDivider, 12);
    EXPECT_EQ(l.lineLength, 0xFFFEu);
}

TEST_F(SequencerSensorTest, ClockSwitchesAbove100SecondsOnly)
{
    auto* m = Make<CModel1002>(0x1002);
    // In 8 bit this clock counts 24 x 42 / (2 x 2 x 6) = 42 per microsecond, so 65,535 lines of
    // 65,534 clocks last about 102.2 s and 100 s still fits. One microsecond more selects the slow
    // clock.
    m->put_ExpoTime(100000000);
    EXPECT_EQ(LastSensorWrite(0x3030), -1) << "100 s is the normal clock";
    Mark();
    m->put_ExpoTime(100000001);
    EXPECT_EQ(LastSensorWrite(0x3030), 32);
    EXPECT_EQ(LastSensorWrite(0x302C), 6);
    EXPECT_EQ(LastSensorWrite(0x302A), 12);
    EXPECT_EQ(LastSensorWrite(0x300C), 0xFFFE);
    // The slow clock counts 16/3 per microsecond, which gives 8138 lines after rounding to the
    // nearest.
    EXPECT_EQ(LastSensorWrite(0x3012), static_cast<int>((100000001ull * 16 + 3 * 0xFFFE / 2) / (3 * 0xFFFE)));
    // In video mode streaming restarts after the clock change.
    EXPECT_EQ(SensorWrites(0x301A), (std::vector<std::uint32_t>{0x10D8, 0x10DE}));
    Mark();
    m->put_ExpoTime(100000000);
    EXPECT_EQ(LastSensorWrite(0x3030), 42);
}

TEST_F(SequencerSensorTest, ExposureLinesAndWidening)
{
    auto* m = Make<CModel1002>(0x1002);
    m->speedLevel = 0;
    // An all-zero region stands for the full window, whose 1280 columns give the 2200-clock line
    // that the counts below divide by.
    m->ApplyRoi(RoiRect{});
    ASSERT_EQ(m->LineLength, 2200u);
    Mark();
    m->put_ExpoTime(115);
    EXPECT_EQ(LastSensorWrite(0x3012), 2); // 4830 / 2200
    // 84,000,000 clocks over 2200 are 38,181.8 lines; the fraction is dropped, and the count fits
    // 16 bits, so the line stays as it is.
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 38181);
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "no widening";
    // At 2200 clocks a line this would need 95,454 lines, beyond 65,535, so the line is widened
    // and the count falls.
    m->put_ExpoTime(5000000);
    EXPECT_EQ(LastSensorWrite(0x300C), 0xFFFE);
    EXPECT_EQ(LastSensorWrite(0x3012), 3204); // 210,000,000 / 65534
    // Below the range the exposure is clamped to 115 us.
    m->put_ExpoTime(1);
    EXPECT_EQ(LastSensorWrite(0x3012), 2);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 115u);
    EXPECT_EQ(hi, 800000000u);
    EXPECT_EQ(def, 85000u);
}

TEST_F(SequencerSensorTest, AllZeroRegionAtHalfResolutionAndTheShiftedColumn)
{
    auto* m = Make<CModel1002>(0x1002);
    m->ResIndex = 1;
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastSensorWrite(0x3004), 0);
    EXPECT_EQ(LastSensorWrite(0x3008), 1281);
    EXPECT_EQ(LastSensorWrite(0x3006), 961);
    EXPECT_EQ(LastSensorWrite(0x300A), 520);
    EXPECT_EQ(LastSensorWrite(0x3032), 2);
    auto* c = Make<CModel1003>(0x1003);
    c->ResIndex = 1;
    c->ApplyRoi(RoiRect{});
    // On this model both column registers are one higher than on M1002 (1 and 1282 against 0 and
    // 1281), so the width is unchanged. The shift applies at index 0 as well, where left 100
    // becomes 101 and right 300 stays 300 after the usual less one; rows are not shifted.
    EXPECT_EQ(LastSensorWrite(0x3004), 1);
    EXPECT_EQ(LastSensorWrite(0x3008), 1282);
    Mark();
    c->ResIndex = 0;
    c->ApplyRoi(RoiRect{100, 10, 300, 110});
    EXPECT_EQ(LastSensorWrite(0x3004), 101);
    EXPECT_EQ(LastSensorWrite(0x3008), 300);
    EXPECT_EQ(LastSensorWrite(0x3002), 10);
    EXPECT_EQ(LastSensorWrite(0x3006), 109);
}

TEST_F(SequencerSensorTest, BringUpsAtEachIndexAndDepthAndTheStops)
{
    auto* m = Make<CModel1002>(0x1002);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1002_0.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_2402_seq.txt");

    // A new camera is made because the depth has to be set before ApplyResolution, and the golden
    // sequence must start from an untouched log.
    m = Make<CModel1002>(0x1002);
    m->pixelFormat = 1;
    ASSERT_TRUE(m->TwelveBit());
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1002_0_12bit.txt");

    auto* c = Make<CModel1003>(0x1003);
    c->ApplyResolution(1);
    ExpectGolden("apply_resolution_1003_1.txt");
    Mark();
    c->StopSensor();
    ExpectGolden("stop_2402_20.txt");

    auto* d = Make<CModel1004>(0x1004);
    d->pixelFormat = 1;
    d->ApplyResolution(1);
    ExpectGolden("apply_resolution_1004_1_12bit.txt");
    Mark();
    d->StopSensor();
    ExpectGolden("stop_2402_20.txt");
}

TEST_F(SequencerSensorTest, TriggerHooksAndTriggerMode)
{
    auto* m = Make<CModel1002>(0x1002);
    m->ApplyResolution(0);
    Mark();
    m->Trigger(1);
    ExpectGolden("trigger_1002.txt");
    Mark();
    // The request carries the run or trigger state in its first word and the sample depth in its
    // second; zero in both is no trigger at 8 bit.
    EXPECT_EQ(m->Trigger(0), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"REQ 34 0000 0000"}));

    // The start's hook: 300 ms, then run state 1 in video mode.
    Mark();
    m->ModelHookB(nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 300", "REQ 34 0001 0000"}));
    // The depth hook: the run state with the new depth, then the exposure again.
    Mark();
    // Only the second word changes to 1 here; the run state stays 1, so a depth change does not
    // stop a running video.
    m->PLModelHookA(true);
    const auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "REQ 34 0001 0001");
    EXPECT_NE(LastSensorWrite(0x3012), -1);
    // In a trigger mode the run flag is 0.
    m->triggerMode_ = 1;
    Mark();
    m->ModelHookB(nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 300", "REQ 34 0000 0000"}));
    // Entering the trigger mode: trigger 0, 20 ms, the DMA channel cleared, no pause after.
    Mark();
    m->ApplyTriggerMode();
    EXPECT_EQ(Events(), (std::vector<std::string>{"REQ 34 0000 0000", "WAIT 20", "DMACLEAR"}));
}

TEST_F(SequencerSensorTest, GainStepsAndAFailedReadLeavesItsRegister)
{
    auto* m = Make<CModel1002>(0x1002);
    m->ApplyResolution(0);
    struct Case {
        std::uint16_t percent;
        int column, extra, digital;
    };
    // The steps start at 100, 125, 500 and 1000 percent, and what remains goes to 0x305E in units
    // of 1/32, cut down: 124 / 100 x 32 = 39.68 gives 39, and 550 / 500 x 32 = 35.2 gives 35. At
    // 125 and 1000 nothing remains, so it is 32.
    for (const Case& c : {Case{124, 0, 0, 39}, Case{125, 0, 1, 32}, Case{1000, 3, 1, 32}, Case{550, 2, 1, 35}}) {
        Mark();
        m->put_ExpoAGain(c.percent);
        EXPECT_EQ(LastSensorWrite(0x30B0), 0x1300 | c.column << 4) << c.percent;
        EXPECT_EQ(LastSensorWrite(0x3EE4), (0xD208 & 0xFEFF) | c.extra << 8) << c.percent;
        EXPECT_EQ(LastSensorWrite(0x305E), c.digital) << c.percent;
    }
    // A read of 0x30B0 that fails leaves the register as it was; 0x3EE4 and 0x305E go on.
    m->put_ExpoAGain(100);
    WithState([](usbdev::CmosSimState& s) { s.failReads.insert(0x30B0); });
    Mark();
    m->put_ExpoAGain(250); // step 3: column 1, extra 1
    EXPECT_EQ(LastSensorWrite(0x30B0), -1);
    WithState([](usbdev::CmosSimState& s) { EXPECT_EQ(s.Sensor(0x30B0), 0x1300); });
    EXPECT_EQ(LastSensorWrite(0x3EE4), 0xD308);
    EXPECT_EQ(LastSensorWrite(0x305E), 32);
}

TEST_F(SequencerSensorTest, SlotsAndBlackLevel)
{
    auto* m = Make<CModel1002>(0x1002);
    EXPECT_EQ(m->blackLevel, 48);
    EXPECT_EQ(m->QueryParam(0), 19);
    EXPECT_EQ(m->QueryParam(1), 38);
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    m->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(gmin, 100);
    EXPECT_EQ(gmax, 1000);
    m->put_BlackLevelHw(3);
    EXPECT_EQ(LastSensorWrite(0x301E), 48);
    m->pixelFormat = 1;
    m->put_BlackLevelHw(3);
    // In 8 bit the argument 3 arrives as 48, sixteen times as much; in 12 bit it is written
    // unscaled.
    EXPECT_EQ(LastSensorWrite(0x301E), 3);
    EXPECT_EQ(Make<CModel1003>(0x1003)->Constants().bayer, 1u);
}

TEST_F(SequencerSensorTest, TwelveBitReadRotatesAndAFailedReadPassesUp)
{
    auto* m = Make<CModel1002>(0x1002);
    m->pixelFormat = 1;
    // Depth comes first because the bring-up depends on it, and ModelHookB comes last because its
    // request tells the camera to send two bytes a sample.
    m->ApplyResolution(1);
    m->Commands().bSystemInit(3);
    m->ModelHookB(nullptr); // run state 1 with wIndex 1: two bytes a sample
    std::vector<std::uint8_t> buffer(640 * 480 * 2);
    FrameNode node;
    node.pixelFormat = 1;
    node.buffer = buffer.data();
    ASSERT_EQ(m->ReadFrame(&node, 640, 480, nullptr, nullptr, true), 1);
    bool found = false;
    for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t) {
        usbdev::SimFrameGeometry geo;
        std::vector<std::uint8_t> sent = cam->ExpectedFrame(t, &geo);
        if (geo.bytesPerSample != 2 || sent.size() != buffer.size()) continue;
        // The read rotates each sample left by 4 bits.
        bool same = true;
        for (std::size_t i = 0; i < 640 * 480 && same; ++i) {
            const auto v = static_cast<std::uint16_t>(sent[2 * i] | sent[2 * i + 1] << 8);
            // The shift is done in int, so the cast back to 16 bits is needed to drop the bits
            // pushed out at the top: 0xC0AB gives 0x0ABC.
            const auto r = static_cast<std::uint16_t>(v << 4 | v >> 12);
            same = buffer[2 * i] == (r & 0xFF) && buffer[2 * i + 1] == r >> 8;
        }
        found = same;
    }
    EXPECT_TRUE(found) << "the read is no simulated 12-bit frame after the rotation";

    // A read that fails passes its result up and converts nothing.
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    cam->FailReads(1, usbdev::SimReadFault::Stall);
    const std::int32_t r = m->ReadFrame(&node, 640, 480, nullptr, nullptr, true);
    EXPECT_NE(r, 1);
}
