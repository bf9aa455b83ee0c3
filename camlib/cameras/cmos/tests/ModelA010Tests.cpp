// The 0x2C-sensor cameras (MA010, MF010, MF900, MF800) on the simulated camera: bring-up,
// windows of each active area, line lengths, the 96-clock exposure law and its long form,
// the gain laws, the still switch and the stop.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelA010.h"

using namespace cmos;

class Sensor2CTest : public CmosRigTest {};

TEST(Sensor2CLaw, GainCodes)
{
    // The law is q = percent x 105 / 100 and n = q / 127 + 1, both truncated; the code is n in the
    // top digit plus q / n. So 242 % gives q = 254, n = 3 and 84. At q = 889 n would be 8, past
    // the last step, and the code falls back to 0x0069.
    EXPECT_EQ(GainCode2C(100), 0x1069);
    EXPECT_EQ(SetGainCode10M(100), 0x1069);
    // q = 126 / 127 / 254 / 888 / 889 at 120 %, 121 %, 242 %, 846 %, 847 %.
    EXPECT_EQ(GainCode2C(120), 0x1000 + 126);
    EXPECT_EQ(GainCode2C(121), 0x2000 + 127 / 2);
    EXPECT_EQ(GainCode2C(242), 0x3000 + 254 / 3);
    EXPECT_EQ(GainCode2C(846), 0x7000 + 888 / 7);
    EXPECT_EQ(GainCode2C(847), 0x0069);
    EXPECT_EQ(GainCode2C(300), 0x3000 + 315 / 3);
}

TEST_F(Sensor2CTest, BringUpWindowAndStopFollowTheirSteps)
{
    auto* m = Make<CModelA010>(0xA010);
    EXPECT_EQ(m->ResIndex, 2u);
    // The bring-up reads the sampling mode and speed from these fields, so they are set before
    // ApplyResolution.
    m->skipMode = 1;
    m->speedLevel = 5;
    ASSERT_TRUE(m->ApplyResolution(2));
    ExpectGolden("apply_resolution_A010_2_skip.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_2c.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(Sensor2CTest, StillSwitchProgramsTheFullModeOnce)
{
    auto* m = Make<CModelF800>(0xF800);
    EXPECT_EQ(m->LineLength, 8500u);
    m->skipMode = 1;
    m->ApplyResolution(2);
    Mark();
    m->PrepareResolution(2, true);
    EXPECT_TRUE(Events().empty()) << "the stored index writes nothing";
    m->PrepareResolution(0, true);
    ExpectGolden("still_F800_0_enter.txt");
}

TEST_F(Sensor2CTest, WholeWindowAtIndexOneAndLineLengthsOfANarrowWindow)
{
    auto* m = Make<CModelA010>(0xA010);
    m->skipMode = 1;
    m->speedLevel = 5;
    m->ApplyResolution(1);
    // The output size follows from these edges in skip mode: (3661 - 80 + 3) / 2 = 1792 columns
    // and (2761 - 16 + 3) / 2 = 1374 rows.
    EXPECT_EQ(LastSensorWrite(0x0344), 80);
    EXPECT_EQ(LastSensorWrite(0x0348), 3661);
    EXPECT_EQ(LastSensorWrite(0x0346), 16);
    EXPECT_EQ(LastSensorWrite(0x034A), 2761);
    EXPECT_EQ(LastSensorWrite(0x034C), 1792);
    EXPECT_EQ(LastSensorWrite(0x034E), 1374);
    EXPECT_EQ(LastSensorWrite(0x300A), 1600);

    m->ApplyRoi(RoiRect{0, 0, 16, 16});
    EXPECT_EQ(LastSensorWrite(0x300C), 1656) << "16 / 2 + 1648 in skip mode";
    m->skipMode = 0;
    m->ApplyRoi(RoiRect{0, 0, 16, 16});
    EXPECT_EQ(LastSensorWrite(0x300C), 1640) << "16 / 2 + 1632 in bin mode";
    // Bin mode divides the exposure by twice the line length: (10,000 x 96 + 1640) / 3280.
    EXPECT_EQ(LastSensorWrite(0x3012), 293);
    // Changing the index field without a bring-up is enough here, since ApplyRoi reads it to
    // choose between the sampled and the full line law.
    m->ResIndex = 0;
    m->ApplyRoi(RoiRect{0, 0, 16, 16});
    EXPECT_EQ(LastSensorWrite(0x300C), 1864) << "2 x 16 + 1832";
}

TEST_F(Sensor2CTest, LongExposureLengthensTheLineInsteadOfWrapping)
{
    auto* m = Make<CModelA010>(0xA010);
    m->speedLevel = 5;
    m->ApplyResolution(0);
    m->ApplyRoi(RoiRect{0, 0, 64, 64});
    Mark();
    // The 64-wide window has a line of 2 x 64 + 1832 = 1960 clocks. Two seconds are 192,000,000
    // clocks or 97,959 such lines, too many for 16 bits, so the line is doubled to 3920 and the
    // count halves to 48,979.
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x300C), 3920);
    EXPECT_EQ(LastSensorWrite(0x3012), 48979);
    Mark();
    // The longer line belongs to that one exposure. If it stayed in 0x300C, 4898 lines would last
    // twice the time asked for.
    m->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(0x300C), 1960) << "the stored line length goes back";
    EXPECT_EQ(LastSensorWrite(0x3012), 4898);
}

TEST_F(Sensor2CTest, GainLawsAnswersAndRanges)
{
    auto* a = Make<CModelA010>(0xA010);
    a->put_ExpoAGain(200);
    EXPECT_EQ(LastSensorWrite(0x3056), GainCode2C(200));
    // The colour channels are scaled before the conversion: 200 % becomes 230 % and 316 %.
    EXPECT_EQ(LastSensorWrite(0x3058), GainCode2C(230));
    EXPECT_EQ(LastSensorWrite(0x305A), GainCode2C(316));
    EXPECT_EQ(LastSensorWrite(0x305C), GainCode2C(200));
    EXPECT_EQ(a->QueryParam(1), 15);
    EXPECT_EQ(a->QueryParam(2), 48);

    auto* f = Make<CModelF900>(0xF900);
    f->put_ExpoAGain(200);
    EXPECT_EQ(LastSensorWrite(0x3058), SetGainCode10M(230));
    EXPECT_EQ(f->QueryParam(0), 5);
    EXPECT_EQ(f->QueryParam(1), 10);
    EXPECT_EQ(f->QueryParam(7), 52);
    unsigned lo = 0, hi = 0, def = 0;
    f->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(400u, 2000000u, 6400u));
    // The caller may pass null for each of the three results it does not want.
    EXPECT_EQ(f->get_ExpTimeRange(nullptr, nullptr, nullptr), S_OK);
    float x = 0, y = 0;
    EXPECT_EQ(f->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 3.34f);
    EXPECT_EQ(Make<CModelF010>(0xF010)->Constants().frameBufferSize, 9852928u);
    EXPECT_EQ(CModelA010::ConstantsF900().frameBufferSize, 9128608u);
    EXPECT_EQ(CModelA010::ConstantsF800().frameBufferSize, 7994048u);
}
