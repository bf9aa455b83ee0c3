// MF510: 0x1187's bodies with its PLL per speed, shutter factors and register 6.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelF510.h"

using namespace cmos;

class ModelF510Test : public CmosRigTest {};

TEST_F(ModelF510Test, BringUpAtIndexOneSkipped)
{
    auto* m = Make<CModelF510>(0xF510);
    EXPECT_EQ(m->ResIndex, 1u);
    // The skip mode must be set before the bring-up, because the window and exposure programmed at
    // index 1 depend on it.
    m->skipMode = 1;
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_F510_1_skip.txt");
}

TEST_F(ModelF510Test, ShutterLinesPllAndWindow)
{
    auto* m = Make<CModelF510>(0xF510);
    m->ApplyResolution(0);
    EXPECT_EQ(m->SetShutter5M(70000, 6), 952u);
    // Skip mode and index are both changed before the next shutter count, since the result depends
    // on them as well as on time and speed.
    m->skipMode = 0;
    m->ApplyResolution(1);
    EXPECT_EQ(m->SetShutter5M(70000, 0), 336u);
    m->skipMode = 1;
    m->ApplyResolution(2);
    EXPECT_EQ(m->SetShutter5M(2000000, 6), 58537u);
    Mark();
    m->put_Speed(2, false);
    EXPECT_EQ(LastSensorWrite(17), 6145);
    EXPECT_EQ(LastSensorWrite(18), 8);
    m->put_Speed(9, false);
    EXPECT_EQ(LastSensorWrite(17), 4097);
    EXPECT_EQ(LastSensorWrite(18), 3);
    m->skipMode = 0;
    m->PLModelHookB(1);
    Mark();
    m->ApplyRoi({});
    // The window stays 2560 x 1920 on the sensor, written less one, and mode 3 reads one column in
    // four: 2560 / 4 = 640, the WindowWidth checked below.
    const std::vector<int> want = {66, 32, 1919, 2559, 3, 500, 48};
    EXPECT_EQ((std::vector<int>{LastSensorWrite(1), LastSensorWrite(2), LastSensorWrite(3), LastSensorWrite(4),
                                LastSensorWrite(34), LastSensorWrite(5), LastSensorWrite(6)}),
              want);
    EXPECT_EQ(m->WindowWidth, 640u);
    Mark();
    m->PLModelHookB(2);
    EXPECT_TRUE(Events().empty()) << "skip after skip changes nothing";
    // The index is already 2, so this returns early. No Mark stands between, so the empty log
    // covers the hook call above too.
    m->PrepareResolution(2, true);
    EXPECT_TRUE(Events().empty()) << "the stored index writes nothing, not even register 11";
    EXPECT_EQ(m->QueryParam(0), 7);
    EXPECT_EQ(m->QueryParam(1), 20);
    EXPECT_EQ(m->QueryParam(2), 56);
    EXPECT_EQ(m->QueryParam(9), 56);
}

TEST_F(ModelF510Test, LongExposureCarriesIntoRegisterEight)
{
    auto* m = Make<CModelF510>(0xF510);
    m->ApplyResolution(0);
    m->put_Speed(6, true);
    // A window 16 wide keeps the line short, so that the count passes 16 bits within the exposure
    // range.
    m->ApplyRoi({0, 0, 16, 16});
    Mark();
    // D = 2 x 468 + 16 = 952: 100,840 lines.
    m->put_ExpoTime(2000000);
    // 2,000,000 x 48 / 952 = 100,840 is split as 1 x 65,536 + 35,304 over registers 8 and 9,
    // instead of being limited to 65,535.
    EXPECT_EQ(LastSensorWrite(8), 1);
    EXPECT_EQ(LastSensorWrite(9), 35304);
    m->put_ExpoTime(100000);
    // The upper part must be written back to 0 as well. A leftover 1 would add 65,536 lines to the
    // 5042.
    EXPECT_EQ(LastSensorWrite(8), 0);
    EXPECT_EQ(LastSensorWrite(9), 5042);
    double matrix[9];
    m->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.568188);
}
