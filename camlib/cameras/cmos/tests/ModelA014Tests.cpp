// The 0x2E-sensor cameras MA014 and MF014 on the simulated camera: the bring-up of each
// variant, line lengths and exposure factors, rounding against truncation, the long exposure
// that lengthens the line, the probe that gives up, the still read twice, gain and answers.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelA014.h"

using namespace cmos;

// Most tests set speedLevel or skipMode directly before ApplyResolution, which reads them. The
// variant flag is different: it is read from the device when the camera is opened, so deviceFlag
// has to be set before Make.
class Sensor2ETest : public CmosRigTest {};

TEST(Sensor2ELaw, GainCodes)
{
    EXPECT_EQ(GainCode2E(100), 0x1069);
    EXPECT_EQ(GainCode2E(121), 0x2000 + 127 / 2);
    EXPECT_EQ(GainCode2E(300), 0x3000 + 315 / 3);
    // 400 % gives q = 420 and n = 420 / 127 + 1 = 4, the last step of this law. 484 % gives q =
    // 508, which would need n = 5, so it takes the fallback 0x007F.
    EXPECT_EQ(GainCode2E(400), 0x4000 + 420 / 4);
    EXPECT_EQ(GainCode2E(484), 0x007F);
}

TEST_F(Sensor2ETest, BringUpWithTheFlagClearFollowsItsSteps)
{
    auto* m = Make<CModelA014>(0xA014);
    EXPECT_FALSE(m->VariantFlag());
    m->skipMode = 1;
    m->speedLevel = 5;
    ASSERT_TRUE(m->ApplyResolution(2));
    ExpectGolden("apply_resolution_A014_2_skip.txt");
}

TEST_F(Sensor2ETest, TheVariantFlagSelectsRegistersLinesAndFactor)
{
    deviceFlag = 1;
    auto* m = Make<CModelA014>(0xA014);
    ASSERT_TRUE(m->VariantFlag()) << "the open reads request 46";
    m->speedLevel = 5;
    m->skipMode = 0;
    ASSERT_TRUE(m->ApplyResolution(2));
    EXPECT_EQ(LastSensorWrite(0x300C), 3000) << "twice 1500 in bin mode";
    // The sensor sends 1028 columns for a 1024-wide image; ReadFrame drops the four extra ones.
    EXPECT_EQ(LastSensorWrite(0x034C), 1028);
    // With the flag set, the bring-up leaves 0x3016 alone, and -1 shows that no write was made.
    EXPECT_EQ(LastSensorWrite(0x3016), -1);
    EXPECT_EQ(LastSensorWrite(0x31C6), 0x8006);
    EXPECT_EQ(LastSensorWrite(0x0306), 48);
    Mark();
    // A non-zero argument selects skip mode, which halves the line from 3000 to 1500 clocks, so
    // the exposure must be recomputed too.
    m->PLModelHookB(1);
    EXPECT_EQ(LastSensorWrite(0x300C), 1500);
    EXPECT_EQ(LastSensorWrite(0x3040), 0x03C7);
    // Factor 36 at every speed: (10,000 x 36 + 750) / 1500 = 240.
    EXPECT_EQ(LastSensorWrite(0x3012), 240);
    Mark();
    m->PLModelHookB(2);
    EXPECT_TRUE(Events().empty()) << "the same truth value changes nothing";
}

TEST_F(Sensor2ETest, RoundingTruncationAndTheLongExposure)
{
    auto* a = Make<CModelA014>(0xA014);
    a->speedLevel = 0;
    a->ApplyResolution(0);
    EXPECT_EQ(a->LineLength, 13000u);
    a->put_ExpoTime(100000);
    // 100,000 us are 6,000,000 clocks at speed 0, or 461.54 lines of 13,000. MA014 rounds this to
    // 462, while MF014 below drops the fraction.
    EXPECT_EQ(LastSensorWrite(0x3012), 462);
    auto* f = Make<CModelF014>(0xF014);
    f->speedLevel = 0;
    f->ApplyResolution(0);
    f->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(0x3012), 461);

    a = Make<CModelA014>(0xA014);
    a->speedLevel = 5;
    a->ApplyResolution(2);
    Mark();
    // At speed 5 the factor is 96, so 2 s would need 68,571 lines of 2800 clocks. Doubling the
    // line to 5600 brings the count down to 34,285, which fits 16 bits.
    a->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x300C), 5600);
    EXPECT_EQ(LastSensorWrite(0x3012), 34285);
    Mark();
    a->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(0x300C), 2800) << "the stored line length goes back";
}

TEST_F(Sensor2ETest, AWrongChipFailsTheStartAfterThreeSecondsWithNothingWritten)
{
    auto* m = Make<CModelA014>(0xA014);
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x2D00; });
    const std::uint64_t before = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(2));
    // The probe runs before the reset and keeps trying for at least three seconds. M6800 resets
    // first and asks only once.
    EXPECT_GE(clock.clock().NowMs() - before, 3000u);
    EXPECT_EQ(LastSensorWrite(0x0103), -1);
    EXPECT_EQ(LastSensorWrite(0x300C), -1);
}

TEST_F(Sensor2ETest, AStillWithTheFlagSetIsReadTwice)
{
    deviceFlag = 1;
    auto* m = Make<CModelA014>(0xA014);
    m->ApplyResolution(2);
    // The test starts the bridge itself, since it calls ReadFrame directly after the bring-up.
    m->Commands().bSystemInit(3);
    std::vector<std::uint8_t> buffer(1024 * 822);
    FrameNode node;
    node.buffer = buffer.data();
    ASSERT_EQ(m->ReadFrame(&node, 1024, 822, nullptr, nullptr, true), 1);
    const std::uint64_t afterLive = cam->FramesStarted();
    // The last argument separates a live read (true) from a still (false); only the still should
    // cost a second frame.
    ASSERT_EQ(m->ReadFrame(&node, 1024, 822, nullptr, nullptr, false), 1);
    EXPECT_GE(cam->FramesStarted(), afterLive + 2) << "two frames for one still";
    bool found = false;
    // The search starts at the count taken after the live read, so that an older frame can't pass
    // for the still.
    for (std::uint64_t t = afterLive; t <= cam->FramesStarted() && !found; ++t) {
        usbdev::SimFrameGeometry geo;
        found = cam->ExpectedFrame(t, &geo) == buffer;
    }
    EXPECT_TRUE(found) << "the still is no simulated frame (the four extra pixels dropped)";
}

TEST_F(Sensor2ETest, AnswersRangesAndColour)
{
    auto* m = Make<CModelA014>(0xA014);
    EXPECT_EQ(m->QueryParam(0), 3);
    EXPECT_EQ(m->QueryParam(1), 11);
    EXPECT_EQ(m->QueryParam(2), 46);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 1.4f);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(400u, 2000000u, 85000u));
    double matrix[9] = {};
    m->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 2.068172);
    m->put_ExpoAGain(200);
    // The channel factors differ from those of the 0x2C sensor: 200 % becomes 303 % here and 312 %
    // in the next register.
    EXPECT_EQ(LastSensorWrite(0x3058), GainCode2E(303));
    EXPECT_EQ(LastSensorWrite(0x305A), GainCode2E(312));
}

TEST_F(Sensor2ETest, Mfc15ModeBringUpSpeedAndAnswers)
{
    auto* m = Make<CModelFC15>(0xFC15);
    EXPECT_EQ(m->ResIndex, 1u);
    m->speedLevel = 1;
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_FC15_1.txt");
    m->put_Speed(0, false);
    EXPECT_EQ(LastSensorWrite(0x300C), 1800);
    // The answer depends on the index passed: 3, 4 and 5 give 28, the other five 24.
    for (int v = 0; v < 8; ++v) EXPECT_EQ(m->QueryParam(v), v >= 3 && v <= 5 ? 28 : 24) << v;
    for (unsigned i = 0; i < 8; ++i) {
        float x = 0, y = 0;
        EXPECT_EQ(m->get_PixelSize(i, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, 1.4f) << i;
    }
    // Every mode: the output class, the row width + 4, the frame equal to a simulated one.
    for (unsigned i : {0u, 2u, 4u, 5u, 7u}) {
        ASSERT_TRUE(m->ApplyResolution(i));
        const std::uint32_t w = m->Constants().resolutions[i].width, h = m->Constants().resolutions[i].height;
        // Each row carries four columns more than the image, so the buffer below is sized without
        // them and must still match a frame.
        EXPECT_EQ(LastSensorWrite(0x034C), static_cast<int>(w + 4));
        m->Commands().bSystemInit(3);
        std::vector<std::uint8_t> buffer(w * h);
        FrameNode node;
        node.buffer = buffer.data();
        ASSERT_EQ(m->ReadFrame(&node, w, h, nullptr, nullptr, true), 1) << i;
        bool found = false;
        // The frame number is unknown to the test, so every frame started so far is a candidate,
        // and the loop ends at the first match.
        for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t) {
            usbdev::SimFrameGeometry geo;
            found = cam->ExpectedFrame(t, &geo) == buffer;
        }
        EXPECT_TRUE(found) << "mode " << i;
        // The bridge is stopped again so that the next mode's bring-up begins from the same state
        // as the first.
        m->Commands().bSystemInit(0);
    }

    // A new camera is made so that the wrong chip id meets a sensor with no earlier bring-up, and
    // -1 for 0x0103 then proves that no reset was sent.
    m = Make<CModelFC15>(0xFC15);
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x2D00; });
    const std::uint64_t before = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(1));
    EXPECT_GE(clock.clock().NowMs() - before, 3000u);
    EXPECT_EQ(LastSensorWrite(0x0103), -1);
}
