// M0A51 on the simulated camera: its PLL, shutter factors and blanking on the 5.1 MP
// sensor bodies, the shutter that carries into register 8 instead of wrapping, the still
// switch, and its answers.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model0A51.h"

using namespace cmos;

// Drives the model on a simulated camera and checks the register values it leaves behind. A test
// builds the model with Make, sets index, sampling mode or speed, calls Mark, makes the call under
// test and asks LastSensorWrite what a register last received. The order matters: expected values
// depend on the index, speed and window set before, and Mark keeps older writes from answering for
// newer ones.
class Model0A51Test : public CmosRigTest {};

TEST_F(Model0A51Test, BringUpAtIndexOneInBinMode)
{
    auto* m = Make<CModel0A51>(0x0A51);
    EXPECT_EQ(m->ResIndex, 1u) << "the camera starts at 1280 x 960";
    m->skipMode = 0;
    m->ApplyResolution(1);
    ExpectGolden("apply_resolution_0A51_1_bin.txt");
}

TEST_F(Model0A51Test, PllByIndexAndSpeed)
{
    auto* m = Make<CModel0A51>(0x0A51);
    struct Case {
        std::uint32_t index;
        std::uint16_t speed;
        int r17, r18;
    };
    // Register 17 carries 1 in its low byte and the clock setting in its high byte: 7681 is 30 x
    // 256 + 1, 6145 is 24 x 256 + 1 and 4097 is 16 x 256 + 1.
    for (const Case& c :
         {Case{2, 6, 7681, 7}, Case{0, 0, 6145, 23}, Case{1, 3, 22 * 256 + 1, 11}, Case{0, 9, 4097, 3}}) {
        m->ResIndex = c.index;
        Mark();
        m->SetPll5M(c.speed);
        EXPECT_EQ(LastSensorWrite(17), c.r17) << c.index << "/" << c.speed;
        EXPECT_EQ(LastSensorWrite(18), c.r18) << c.index << "/" << c.speed;
    }
}

TEST_F(Model0A51Test, ExposureRowsAndTheLongShutterThatDoesNotWrap)
{
    auto* m = Make<CModel0A51>(0x0A51);
    m->ApplyResolution(0);
    m->put_Speed(6, true);
    Mark();
    m->put_ExpoTime(70000);
    EXPECT_EQ(LastSensorWrite(8), 0);
    EXPECT_EQ(LastSensorWrite(9), 595) << "(70,000 x 30 + 1764) / 3528";

    // Index 2, skip, speed 6, a 64-wide window: D = 64 + 2 x 500; 2 s gives 84,586 rows.
    m->skipMode = 1;
    m->ApplyResolution(2);
    m->ApplyRoi(RoiRect{0, 0, 64, 64});
    Mark();
    m->put_ExpoTime(2000000);
    // 84,586 rows exceed 16 bits, so register 8 takes 1 for 65,536 and register 9 the remaining
    // 19,050.
    EXPECT_EQ(LastSensorWrite(8), 1);
    EXPECT_EQ(LastSensorWrite(9), 19050);
    m->put_ExpoTime(100000);
    // No Mark separates the two exposures, so this 0 must be a fresh write; a carry left at 1
    // would add 65,536 rows.
    EXPECT_EQ(LastSensorWrite(8), 0);
    EXPECT_EQ(LastSensorWrite(9), 4229) << "(100,000 x 45 + 532) / 1064";
}

TEST_F(Model0A51Test, WindowSamplingSwitchAndStillSwitch)
{
    auto* m = Make<CModel0A51>(0x0A51);
    m->skipMode = 0;
    m->ApplyResolution(1);
    Mark();
    // An empty rectangle gives the full frame: 1280 x 960 in bin mode covers 2560 x 1920 sensor
    // pixels, and registers 4 and 3 hold those sizes less one.
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastSensorWrite(1), 66);
    EXPECT_EQ(LastSensorWrite(2), 32);
    EXPECT_EQ(LastSensorWrite(3), 1919);
    EXPECT_EQ(LastSensorWrite(4), 2559);
    EXPECT_EQ(LastSensorWrite(0x22), 17);
    EXPECT_EQ(LastSensorWrite(0x23), 17);
    EXPECT_EQ(LastSensorWrite(5), 1860);

    m->ApplyResolution(2);
    Mark();
    m->PLModelHookB(1);
    // Skip writes 0x03 where bin writes 0x33, and register 5 has to change with it.
    EXPECT_EQ(LastSensorWrite(0x22), 3);
    EXPECT_EQ(LastSensorWrite(5), 500);
    m->PLModelHookB(0);
    EXPECT_EQ(LastSensorWrite(0x22), 51);
    EXPECT_EQ(LastSensorWrite(5), 1680);

    Mark();
    m->PrepareResolution(2, true);
    EXPECT_TRUE(Events().empty()) << "a still at the stored index writes nothing";
    m->PrepareResolution(0, true);
    EXPECT_EQ(LastSensorWrite(17), 6145) << "the still runs on speed 0's clock";
    EXPECT_EQ(LastSensorWrite(11), 1);
}

TEST_F(Model0A51Test, AnswersRangesAndColour)
{
    auto* m = Make<CModel0A51>(0x0A51);
    EXPECT_EQ(m->QueryParam(0), 5);
    EXPECT_EQ(m->QueryParam(1), 18);
    EXPECT_EQ(m->QueryParam(7), 60);
    double matrix[9] = {};
    m->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 2.05365);
    EXPECT_DOUBLE_EQ(matrix[8], 2.4448);
    // Starting from ones shows that the call really stores zeros; the OR below is 0 only if all
    // three are.
    std::int32_t gains[3] = {1, 1, 1};
    m->get_DefaultWBGain(gains);
    EXPECT_EQ(gains[0] | gains[1] | gains[2], 0);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(294u, 2000000u, 70000u));
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 8.8f);
}
