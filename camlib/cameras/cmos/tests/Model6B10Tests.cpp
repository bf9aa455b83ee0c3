// M6B10 on the simulated camera: bring-up, line lengths by speed that the exposure doubles in
// bin mode, the still and sampling switches.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model6B10.h"

using namespace cmos;

// The exposure counts 48 clocks a microsecond at both speeds tested. Speed acts through the line
// length instead, so the same time needs a different line count after put_Speed, and bin mode
// counts every line twice.
class Model6B10Test : public CmosRigTest {};

TEST_F(Model6B10Test, BringUpAtIndexZeroLeavesMultiplier32)
{
    auto* m = Make<CModel6B10>(0x6B10);
    EXPECT_EQ(m->ResIndex, 2u);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("apply_resolution_6B10_0.txt");
    EXPECT_EQ(LastSensorWrite(0x0306), 32);
}

TEST_F(Model6B10Test, LineLengthAndExposureBySpeedIndexAndMode)
{
    auto* m = Make<CModel6B10>(0x6B10);
    m->ApplyResolution(0);
    // Level 0 gives the long 9600-clock line at index 0; level 5 below brings index 2 down to
    // 2000.
    m->put_Speed(0, false);
    EXPECT_EQ(LastSensorWrite(0x300C), 9600);
    Mark();
    m->put_ExpoTime(300000);
    EXPECT_EQ(LastSensorWrite(0x3012), 1500) << "(14,400,000 + 4800) / 9600";

    m->skipMode = 0;
    m->ApplyResolution(2);
    m->put_Speed(5, true);
    EXPECT_EQ(LastSensorWrite(0x300C), 2000);
    Mark();
    m->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(0x3012), 1200) << "divided by twice 2000 in bin mode";
    // 96,002,000 / 4000 truncates to 24,000, well inside the register even on this short line.
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 24000) << "the range end fits 16 bits";
    m->put_ExpoTime(10);
    EXPECT_EQ(LastSensorWrite(0x3012), 5) << "clamped to 400 us: (19,200 + 2000) / 4000";
}

TEST_F(Model6B10Test, SamplingAndStillSwitches)
{
    auto* m = Make<CModel6B10>(0x6B10);
    m->ApplyResolution(0);
    Mark();
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "index 0 stores the mode only";

    m->skipMode = 1;
    // The hook acts on the sensor only at an index that samples, so index 1 is brought up in skip
    // mode before the switch to bin.
    m->ApplyResolution(1);
    Mark();
    m->PLModelHookB(0);
    EXPECT_EQ(LastSensorWrite(0x3040), 3 * 0x41 + 0x400);
    EXPECT_EQ(LastSensorWrite(0x3016), 0x0222);
    EXPECT_EQ(LastSensorWrite(0x3012), 60) << "10,000 us over twice 4000: (480,000 + 4000) / 8000";
    EXPECT_EQ(LastSensorWrite(0x0100), 0x0100);

    Mark();
    // The still changes the line length and the window together, and 9600 is the length the speed
    // test finds for level 0 at index 0.
    m->PrepareResolution(0, true);
    EXPECT_EQ(LastSensorWrite(0x300C), 9600) << "the still at level 0";
    EXPECT_EQ(LastSensorWrite(0x034C), 3584);
    const auto ev = Events();
    ASSERT_GE(ev.size(), 2u);
    // The wait has to come before the final write of 0x301A, so both are checked as the end of the
    // list.
    EXPECT_EQ(std::vector<std::string>(ev.end() - 2, ev.end()),
              (std::vector<std::string>{"WAIT 30", "S11 301A = 10DE"}));
    EXPECT_EQ(m->QueryParam(0), 2);
    EXPECT_EQ(m->QueryParam(1), 8);
    EXPECT_EQ(m->QueryParam(2), 27);
}
