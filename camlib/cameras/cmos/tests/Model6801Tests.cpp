// M6801, M6901 and M6010 on the simulated camera: line lengths of the region by speed, the
// exposure at 48 clocks a microsecond up to the range end, the still windows, the integer
// gain factors and the probe that gives up after five reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "CmosRig.h"
#include "cmos/Model6801.h"

using namespace cmos;

// Line lengths here depend on region, speed and sampling mode, and the exposure is converted with
// the length in force. A test that changes one of these must therefore check 0x300C before it can
// trust a value in 0x3012.
class Model6801Test : public CmosRigTest {};

TEST_F(Model6801Test, LineLengthOfTheWholeWindowBySpeedAndTheExposure)
{
    auto* m = Make<CModel6801>(0x6801);
    EXPECT_EQ(m->ResIndex, 2u);
    EXPECT_EQ(m->LineLength, 6968u) << "the factory's value";
    m->ApplyResolution(0);
    EXPECT_EQ(LastSensorWrite(0x300C), 6968) << "2 x 3264 + 440 at speed 5";
    EXPECT_EQ(LastSensorWrite(0x0306), 32);
    Mark();
    m->put_ExpoTime(6400);
    EXPECT_EQ(LastSensorWrite(0x3012), 44) << "(6400 x 48 + 3484) / 6968";
    m->put_Speed(0, false);
    // An empty rectangle stands for the whole window. At speed 0 the line is 2 x 3264 + 3000 =
    // 9528 clocks, where speed 5 adds only 440.
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastSensorWrite(0x300C), 9528);
    EXPECT_EQ(m->QueryParam(2), 27);
}

TEST_F(Model6801Test, IndexTwoBinningRaisesTheLineLengthToItsFloor)
{
    // The two models share the window setup but not the floor, so each id is paired with its own
    // shortest line.
    for (auto [pid, line] : {std::pair{0x6801, 2050}, std::pair{0x6010, 2080}}) {
        SCOPED_TRACE(pid);
        CModel1188* m = pid == 0x6801 ? static_cast<CModel1188*>(Make<CModel6801>(0x6801)) : Make<CModel6010>(0x6010);
        m->skipMode = 0;
        m->ApplyResolution(2);
        EXPECT_EQ(LastSensorWrite(0x300C), line);
        EXPECT_EQ(LastSensorWrite(0x3040), 0x05C7);
        EXPECT_EQ(LastSensorWrite(0x3016), 0x0222);
    }
}

TEST_F(Model6801Test, StillWindowAndTheBinnedExposure)
{
    auto* m = Make<CModel6801>(0x6801);
    m->skipMode = 0;
    m->ApplyResolution(2);
    Mark();
    // The still moves from index 2 to 1 while bin mode stays on, so the exposure below divides by
    // twice the 5200 clocks.
    m->PrepareResolution(1, true);
    EXPECT_EQ(LastSensorWrite(0x0344), 156);
    EXPECT_EQ(LastSensorWrite(0x0348), 3353);
    EXPECT_EQ(LastSensorWrite(0x034A), 2501);
    EXPECT_EQ(LastSensorWrite(0x300C), 5200);
    const auto ev = Events();
    ASSERT_GE(ev.size(), 2u);
    // The closing write of 0x301A must come after the 30 ms wait, so the last two events are
    // compared in order.
    EXPECT_EQ(std::vector<std::string>(ev.end() - 2, ev.end()),
              (std::vector<std::string>{"WAIT 30", "S11 301A = 10DE"}));
    Mark();
    m->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(0x3012), 462) << "(4,800,000 + 5200) / 10,400";

    auto* n = Make<CModel6901>(0x6901);
    n->ApplyResolution(2);
    Mark();
    n->PrepareResolution(0, true);
    EXPECT_EQ(LastSensorWrite(0x0348), 3607);
    EXPECT_EQ(LastSensorWrite(0x300C), 9976);
}

TEST_F(Model6801Test, TheRangeEndFitsSixteenBits)
{
    // The shortest line anywhere is 1648 clocks: 2 s at 48 a microsecond is 58,252 lines.
    auto* m = Make<CModel6801>(0x6801);
    m->ApplyResolution(0);
    // The smallest region gives the shortest line and so the most lines. With 96,000,000 clocks in
    // 2 s, a line under 1465 clocks would push the count past 65,535.
    m->ApplyRoi(RoiRect{0, 0, 16, 16});
    EXPECT_EQ(LastSensorWrite(0x300C), 1648);
    Mark();
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 58252);
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "the line length stays";
}

TEST_F(Model6801Test, GainWithIntegerFactors)
{
    auto* m = Make<CModel6010>(0x6010);
    Mark();
    m->put_ExpoAGain(100);
    // Each code starts from percent x 105 / 100. 115 % gives 120, or 0x78; 158 % gives 165, which
    // is halved to 82 and marked with 0x80, hence 0xD2.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 0104 = 0100", "S11 3056 = 1069", "S11 3058 = 1078",
                                                  "S11 305A = 10D2", "S11 305C = 1069", "S11 0104 = 0000"}))
        << "C(100), C(115), C(158), C(100)";
}

TEST_F(Model6801Test, ASilentSensorCostsFiveReadsBeforeTheReset)
{
    auto* m = Make<CModel6901>(0x6901);
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x2D00; });
    // A wrong chip does not stop this model. It reads the id five times, 30 ms apart, and then
    // carries on with the reset, whereas M6800 fails at once.
    EXPECT_TRUE(m->ApplyResolution(2));
    const auto ev = Events();
    const auto reset = std::find(ev.begin(), ev.end(), "S11 0103 = 0100");
    ASSERT_NE(reset, ev.end());
    EXPECT_EQ(std::count(ev.begin(), reset, std::string("R10 0000")), 5);
    EXPECT_EQ(std::count(ev.begin(), reset, std::string("WAIT 30")), 5);
}
