// The 3.1 MP sensor models: gain law, line totals, exposures and the store-and-mark speed.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "camera/ModelImpl.h"
#include "cmos/Model1186.h"

using namespace cmos;

// Checks the gain and line-total functions by value, then runs CModel1186 and CModel1235 through
// the same steps on the simulated camera. A speed change or the end of a still only marks work to
// do; the next put_Roi, called once per frame, sends it. Tests of that path therefore first pass
// one frame to clear pending work.
TEST(ThreeMpGain, CodesAcrossTheDoubler)
{
    EXPECT_EQ(GainCode3M(100), 271);
    EXPECT_EQ(GainCode3M(426), 319);
    // The codes fit gain * 0.15, truncated, plus 256. 426 gives 63; 427 gives 64, which is halved
    // to 32 with 64 added for the doubler, so 256 + 64 + 32 = 352.
    EXPECT_EQ(GainCode3M(427), 352);
    EXPECT_EQ(GainCode3M(500), 357);
    // Gain 0 is raised to the same lowest code as gain 100.
    EXPECT_EQ(GainCode3M(0), 15 + 256);
}

TEST(ThreeMpLines, TotalsAndTheirFloors)
{
    EXPECT_EQ(LineTotal3M(0, 899, 2048), 3316u);
    // At this width each further pixel adds one to the total: nine more give 3325 instead of 3316.
    EXPECT_EQ(LineTotal3M(0, 899, 2057), 3325u);
    EXPECT_EQ(LineTotal3M(2, 349, 64), 1947u);
    EXPECT_EQ(LineTotal3M(1, 0, 0), 673u + 632u);
}

class ThreeMpTest : public CmosRigTest {};

TEST_F(ThreeMpTest, ExposuresAtIndexZeroSpeedZero)
{
    auto* a = Make<CModel1186>(0x1186);
    a->speedLevel = 0;
    a->ResIndex = 0;
    a->SetMode3M();
    Mark();
    a->put_ExpoTime(94000);
    EXPECT_EQ(LastSensorWrite(9), 340);

    auto* b = Make<CModel1235>(0x1235);
    b->speedLevel = 0;
    b->ApplyResolution(0);
    EXPECT_EQ(b->PaddedWidth, 2057);
    EXPECT_EQ(b->LineLength, 3325u);
    Mark();
    b->put_ExpoTime(94000);
    // One row fewer than the other model, because its line is longer: at 12 units a microsecond,
    // 1128000 / 3316 = 340 and 1128000 / 3325 = 339.
    EXPECT_EQ(LastSensorWrite(9), 339);
}

TEST_F(ThreeMpTest, LongExposureInANarrowWindowSaturates)
{
    // Index 0, a 16-pixel window, speed 5, 2,000,000 us: the count does not fit 16 bits.
    auto* a = Make<CModel1186>(0x1186);
    a->speedLevel = 5;
    a->ApplyResolution(0);
    a->ApplyRoi({0, 0, 16, 16});
    Mark();
    a->put_ExpoTime(2000000);
    // The count stops at the register's maximum; cut to 16 bits instead, it could wrap round to a
    // very short exposure.
    EXPECT_EQ(LastSensorWrite(9), 65535);

    auto* b = Make<CModel1235>(0x1235);
    b->speedLevel = 5;
    b->ApplyResolution(0);
    b->ApplyRoi({0, 0, 16, 16});
    Mark();
    b->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(9), 65535);
}

TEST_F(ThreeMpTest, SpeedChangeWaitsForTheNextFrameThenWindowClockAndExposureChangeTogether)
{
    auto* a = Make<CModel1186>(0x1186);
    a->ApplyResolution(0);
    FrameNode node;
    a->put_Roi(&node);
    Mark();
    a->put_Speed(0, false);
    EXPECT_TRUE(cam->Requests().empty());
    // The same speed again without force leaves the flag as it was: one frame programs it.
    a->put_Speed(0, false);
    a->put_Roi(&node);
    EXPECT_EQ(LastSensorWrite(10), 0x8002);
    EXPECT_EQ(LastSensorWrite(5), 899);
    EXPECT_NE(LastSensorWrite(9), -1);
    EXPECT_NE(LastSensorWrite(1), -1);
    Mark();
    // The first frame cleared the mark, so a further frame sends nothing.
    a->put_Roi(&node);
    EXPECT_TRUE(cam->Requests().empty());
}

TEST_F(ThreeMpTest, StillEntersAtSpeedZeroAndLeavesByMarkingTheRegion)
{
    auto* a = Make<CModel1186>(0x1186);
    a->ApplyResolution(0);
    Mark();
    a->PrepareResolution(0, true);
    EXPECT_TRUE(cam->Requests().empty());
    a->PrepareResolution(1, true);
    EXPECT_EQ(LastSensorWrite(34), 17);
    EXPECT_EQ(LastSensorWrite(11), 1);
    Mark();
    // Entering the still wrote at once, but leaving only marks the region, and register 34 returns
    // to 0 with the next frame.
    a->PrepareResolution(0, false);
    EXPECT_TRUE(cam->Requests().empty());
    FrameNode node;
    a->put_Roi(&node);
    EXPECT_EQ(LastSensorWrite(34), 0);
}

TEST_F(ThreeMpTest, TheTwoModelsShareTheirSettingsKey)
{
    const ModelTableSlot* a = FindModelByPid(0x1186);
    const ModelTableSlot* b = FindModelByPid(0x1235);
    // Both lookups must succeed before their records are read below.
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(FirstRowName(0x1186, a->record), FirstRowName(0x1235, b->record));
}
