// M6800 and M6900 on the simulated camera: the probe of 0x2B00, fixed windows, speed by the
// PLL multiplier, the exposure clock factor, both gain codes, the still's whole bring-up and
// the input tables that are not known yet.
#include <gtest/gtest.h>

#include <algorithm>

#include "CmosRig.h"
#include "cmos/Model6800.h"

using namespace cmos;

// Two laws recur in these tests: the speed level picks the multiplier in 0x0306, and the exposure
// in 0x3012 is the time times a clock factor, divided by the line length with rounding. In the
// traced cases the factor is three quarters of the multiplier: 56 goes with 42 and 64 with 48.
class Model6800Test : public CmosRigTest {};

TEST_F(Model6800Test, ExposureBySpeedFactorAndFixedLineLength)
{
    auto* m = Make<CModel6800>(0x6800);
    EXPECT_EQ(m->ResIndex, 2u);
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_EQ(LastSensorWrite(0x0306), 56) << "speed 5 after the bring-up's 64";
    Mark();
    m->put_ExpoTime(150000);
    EXPECT_EQ(LastSensorWrite(0x3012), 615) << "(150,000 x 42 + 5120) / 10240";

    auto* n = Make<CModel6900>(0x6900);
    n->skipMode = 0;
    ASSERT_TRUE(n->ApplyResolution(2));
    n->put_Speed(6, false);
    EXPECT_EQ(LastSensorWrite(0x0306), 64);
    Mark();
    // 375 us is the shortest exposure: 19,500 / 3000 = 6.5, truncated to 6 lines.
    n->put_ExpoTime(375);
    EXPECT_EQ(LastSensorWrite(0x3012), 6) << "(375 x 48 + 1500) / 3000";
    n->put_ExpoTime(100);
    EXPECT_EQ(LastSensorWrite(0x3012), 6) << "clamped to 375";
    n->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 32000) << "the range end fits 16 bits";
    n->put_Speed(0, false);
    EXPECT_EQ(LastSensorWrite(0x0306), 16);
}

TEST_F(Model6800Test, GainCodes)
{
    EXPECT_EQ(GainCode2B00(100), 0x444) << "v 68 is 0x400 + 68";
    // v is 300 x 68 / 100 = 204, too large for seven bits, so it is halved to 102 and 0x80 is
    // added: 0x400 + 0x80 + 102 = 0x4E6.
    EXPECT_EQ(GainCode2B00(300), 0x4E6);
    EXPECT_EQ(GainCode2B00(125), 0x455);
    EXPECT_EQ(GainCode2B00(0), 0x444) << "v 0 takes the default";
    EXPECT_EQ(GainCode9M(100), 0x2030);
    // The same scheme with 48 per 100 %: v = 144 becomes 0x80 + 72 over the base 0x2000.
    EXPECT_EQ(GainCode9M(300), 0x20C8);
    EXPECT_EQ(GainCode9M(2000), 0x2380 + 960 / 8);
    auto* m = Make<CModel6800>(0x6800);
    Mark();
    m->put_ExpoAGain(100);
    // The gains go out between the two writes of 0x0104. Red at 135 % gives v = 91, hence 0x45B.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 0104 = 0100", "S11 3056 = 0444", "S11 3058 = 0455",
                                                  "S11 305A = 045B", "S11 305C = 0444", "S11 0104 = 0000"}))
        << "blue at 125 %, red at 135 %";
}

TEST_F(Model6800Test, AWrongChipFailsTheStartAndWritesNothingFurther)
{
    auto* m = Make<CModel6800>(0x6800);
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x2C01; });
    EXPECT_FALSE(m->ApplyResolution(2));
    // The whole list is compared, so the chip is read once after the reset and a wrong answer ends
    // the bring-up there.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 0103 = 0100", "WAIT 300", "R10 3000"}));
}

TEST_F(Model6800Test, SamplingSwitchAndStill)
{
    auto* m = Make<CModel6800>(0x6800);
    ASSERT_TRUE(m->ApplyResolution(0));
    Mark();
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "index 0 stores the mode only";
    // Skip mode is set before the bring-up so that the hook's 0 below is a real change to bin
    // mode.
    m->skipMode = 1;
    ASSERT_TRUE(m->ApplyResolution(1));
    Mark();
    m->PLModelHookB(0);
    EXPECT_EQ(LastSensorWrite(0x3040), 0x66C);
    EXPECT_EQ(LastSensorWrite(0x300C), 4096);

    // A still at another index runs the whole bring-up, then exposure, gain and speed.
    Mark();
    m->PrepareResolution(0, true);
    const auto ev = Events();
    // Finding the reset among the still's events shows that the sensor was brought up anew and not
    // just given another window.
    const auto reset = std::find(ev.begin(), ev.end(), "S11 0103 = 0100");
    EXPECT_NE(reset, ev.end());
    EXPECT_EQ(LastSensorWrite(0x034C), 3264);
    EXPECT_EQ(LastSensorWrite(0x3056), 0x444);
    EXPECT_EQ(LastSensorWrite(0x0306), 56);
    EXPECT_EQ(ev.back(), "WAIT 30");
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 7.0f);
}

TEST(PllSpeedTables, TheUnknownInputTablesAreListed)
{
    EXPECT_EQ(PlaceholderNamed("TableD8").missing, 185u);
    EXPECT_EQ(PlaceholderNamed("TableD9").missing, 191u);
    EXPECT_EQ(CModel6800::Constants6800().lookupTable, nullptr);
    EXPECT_EQ(CModel6800::Constants6900().lookupTable, nullptr);
}
