// The row-column cameras with listed windows (MF200, M6201, M5002, M5003): bring-ups, the
// ROI mode, the exposure's line tables, the still switch and the constants.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelF200.h"

using namespace cmos;

class ModelF200Test : public CmosRigTest {};

TEST_F(ModelF200Test, BringUpsOfMF200AndM5003)
{
    auto* f = Make<CModelF200>(0xF200);
    EXPECT_EQ(f->ResIndex, 1u);
    ASSERT_TRUE(f->ApplyResolution(1));
    ExpectGolden("apply_resolution_F200_1.txt");
    auto* m = Make<CModel5003>(0x5003);
    ASSERT_TRUE(m->ApplyResolution(2));
    ExpectGolden("apply_resolution_5003_2.txt");
}

TEST_F(ModelF200Test, RoiModeClampsAndReachesTheWindowAtTheNextResolution)
{
    auto* f = Make<CModelF200>(0xF200);
    f->ApplyResolution(1);
    Mark();
    EXPECT_EQ(f->PutRoiMode(1, 900, -5), S_OK);
    int on = 0, x = 0, y = 0;
    EXPECT_EQ(f->GetRoiMode(&on, &x, &y), S_OK);
    // The request is clamped and not refused: 900 becomes 800 and -5 becomes 0, and GetRoiMode
    // returns the clamped position.
    EXPECT_EQ(std::make_tuple(on, x, y), std::make_tuple(1, 800, 0));
    EXPECT_TRUE(Events().empty()) << "nothing reaches the sensor yet";
    // The exposure law takes the ROI-mode line at once: L 1250 at index 1, speed 5.
    f->put_ExpoTime(10000);
    // 10,000 x 48 / 1250 = 384 rows. The exposure already uses the new line although the window
    // registers change only with the ApplyResolution below.
    EXPECT_EQ(LastSensorWrite(9), 384);
    f->ApplyResolution(1);
    EXPECT_EQ(LastSensorWrite(1), 188);
    EXPECT_EQ(LastSensorWrite(2), 1056);
    // Sizes are written less one, so 599 and 799 are a window of 600 rows by 800 columns. Register
    // 34 is 0 here, against 17 at this index without the ROI mode, so the window is read
    // unskipped.
    EXPECT_EQ(LastSensorWrite(3), 599);
    EXPECT_EQ(LastSensorWrite(4), 799);
    EXPECT_EQ(LastSensorWrite(34), 0);
    Mark();
    // The ROI mode stays on, but index 0 must ignore it and read the full 1600 columns.
    f->ApplyResolution(0);
    EXPECT_EQ(LastSensorWrite(4), 1599) << "index 0 keeps the whole window";
    EXPECT_EQ(LastSensorWrite(34), 0);
    // Index 0, speed 5, 1,280 us: (1,280 x 48 + 1025) / 2050 = 30.
    f->put_ExpoTime(1280);
    EXPECT_EQ(LastSensorWrite(9), 30);
    auto* m = Make<CModel5002>(0x5002);
    EXPECT_EQ(m->PutRoiMode(1, 0, 0), E_NOTIMPL);
}

TEST_F(ModelF200Test, StillSwitchEntersAtSpeedZeroAndLeavesAtTheCurrentSpeed)
{
    auto* f = Make<CModelF200>(0xF200);
    f->ApplyResolution(1);
    Mark();
    f->PrepareResolution(1, true);
    EXPECT_TRUE(Events().empty());
    f->PrepareResolution(0, true);
    // The lists must hold a single value, so the switch goes straight to speed 0 and never passes
    // through the video speed's blanking.
    EXPECT_EQ(SensorWrites(5), std::vector<std::uint32_t>{381});
    EXPECT_EQ(SensorWrites(10), std::vector<std::uint32_t>{0x8002});
    // Speed 0 at index 0: L 9400; (10,000 x 48 + 4700) / 9400 = 51.
    EXPECT_EQ(LastSensorWrite(9), 51);
    EXPECT_EQ(LastSensorWrite(34), 0);
    EXPECT_EQ(LastSensorWrite(11), 1);
    Mark();
    // Leaving has to restore four things together: blanking, speed register, skip mode and
    // exposure. The shorter line of the video speed turns the same 10,000 us from 51 rows into
    // 300.
    f->PrepareResolution(1, false);
    EXPECT_EQ(LastSensorWrite(5), 105);
    EXPECT_EQ(LastSensorWrite(10), 0x8000);
    EXPECT_EQ(LastSensorWrite(34), 17);
    EXPECT_EQ(LastSensorWrite(9), 300);
}

TEST_F(ModelF200Test, LongExposureSaturatesAndSpeedTablesPerModel)
{
    auto* m = Make<CModel5002>(0x5002);
    m->ApplyResolution(2);
    Mark();
    // Without the limit the low 16 bits of 85,867, that is 20,331, would reach the register and
    // give under a quarter of the wanted time.
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(9), 65535) << "85,867 rows do not fit";
    m->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(9), 4293);
    m->put_Speed(3, false);
    EXPECT_EQ(LastSensorWrite(5), 999);
    EXPECT_EQ(LastSensorWrite(10), 0x8000);
    // The log is cut after the first change to speed 3, so the emptiness below speaks for the
    // repeated call alone.
    Mark();
    m->put_Speed(3, false);
    EXPECT_TRUE(Events().empty()) << "an unchanged speed programs nothing";
    auto* d = Make<CModel6201>(0x6201);
    d->ApplyResolution(0);
    d->put_Speed(1, false);
    EXPECT_EQ(LastSensorWrite(5), 1199);
    EXPECT_EQ(LastSensorWrite(10), 0x8001);
    // L 6336 at index 0, speed 1: (10,000 x 48 + 3168) / 6336 = 76.
    EXPECT_EQ(LastSensorWrite(9), 76);
}

TEST_F(ModelF200Test, ConstantsOfTheFourCameras)
{
    auto* f = Make<CModelF200>(0xF200);
    EXPECT_EQ(f->QueryParam(0), 12);
    EXPECT_EQ(f->QueryParam(2), 30);
    unsigned lo = 0, hi = 0, def = 0;
    f->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(128u, 2000000u, 1280u));
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    f->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(gmax, 300);
    double matrix[9];
    f->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[8], 2.27151);
    auto* m = Make<CModel5002>(0x5002);
    EXPECT_EQ(std::make_tuple(m->QueryParam(0), m->QueryParam(1), m->QueryParam(2)), std::make_tuple(15, 50, 80));
    m->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    // The gain limit differs inside this family, 300 on MF200 and 500 here, and the upper end is
    // then written to the sensor to show it is usable.
    EXPECT_EQ(gmax, 500);
    m->put_ExpoAGain(500);
    EXPECT_EQ(LastSensorWrite(45), 0x0165);
    auto* t = Make<CModel5003>(0x5003);
    EXPECT_EQ(t->QueryParam(1), 30);
    float x = 0, y = 0;
    EXPECT_EQ(t->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 12.8f);
}
