// M3BB4 on the simulated camera: its bring-up, the exact chip id, exposure factors by speed,
// gain codes and the sampling switch that rewrites line length and column count.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model3BB4.h"

using namespace cmos;

// Runs the model on the simulated camera and compares sensor and FPGA writes with worked values.
// Each test programs an index first, because line length, column count and exposure rows all
// depend on it, and then marks the event log before the call it checks. The chip id test sets the
// simulated id after Make and before ApplyResolution, which does the probing.
class Model3BB4Test : public CmosRigTest {};

TEST_F(Model3BB4Test, BringUpAtIndexTwoSkipping)
{
    auto* m = Make<CModel3BB4>(0x3BB4);
    m->ApplyResolution(2);
    ExpectGolden("apply_resolution_3BB4_2_skip.txt");
}

TEST_F(Model3BB4Test, OnlyTheExactChipIdStarts)
{
    // The ids lie on either side of 0x2E01, so a comparison that masks low bits or accepts a range
    // would let one through.
    for (std::uint16_t id : {0x2E00, 0x2E02}) {
        auto* m = Make<CModel3BB4>(0x4BB4);
        WithState([id](usbdev::CmosSimState& s) { s.chipId = id; });
        const std::uint64_t before = clock.clock().NowMs();
        EXPECT_FALSE(m->ApplyResolution(0)) << std::hex << id;
        EXPECT_GE(clock.clock().NowMs() - before, 3000u);
        EXPECT_TRUE(cam->Writes(usbdev::SimSpace::SensorWord).empty()) << "nothing programmed";
    }
    // No id is set here, so this passes only because a new Make replaces the 0x2E02 left by the
    // loop.
    EXPECT_TRUE(Make<CModel3BB4>(0x4BB4)->ApplyResolution(0));
}

TEST_F(Model3BB4Test, ExposureFactorsBySpeedAndTheLongShutter)
{
    auto* m = Make<CModel3BB4>(0x3BB4);
    m->ApplyResolution(0);
    // At speed 3, (85,000 x 150 - 1340) / 4500 = 2833.04, truncated to 2833.
    for (auto [speed, rows] : {std::pair{0, 1189}, std::pair{3, 2833}}) {
        m->put_Speed(static_cast<std::uint16_t>(speed), true);
        Mark();
        m->put_ExpoTime(85000);
        EXPECT_EQ(LastSensorWrite(0x3012), rows) << "speed " << speed;
    }
    // Speed 3 at index 0: 2 s gives (300,000,000 - 1340) / 4500 = 66,666 rows, halved once.
    Mark();
    m->put_ExpoTime(2000000);
    // 66,666 rows exceed 65,535, so the line length doubles from 4500 to 9000 as the rows halve,
    // keeping the exposure time.
    EXPECT_EQ(LastSensorWrite(0x300C), 9000);
    EXPECT_EQ(LastSensorWrite(0x3012), 33333);
}

TEST_F(Model3BB4Test, GainCodes)
{
    auto* m = Make<CModel3BB4>(0x3BB4);
    for (auto [percent, codes] : {std::pair{100, std::array<int, 3>{0x10AE, 0x10B4, 0x1124}},
                                  std::pair{300, std::array<int, 3>{0x11A2, 0x11A7, 0x11B6}}}) {
        Mark();
        m->put_ExpoAGain(static_cast<std::uint16_t>(percent));
        EXPECT_EQ(LastSensorWrite(0x3056), codes[0]) << percent;
        EXPECT_EQ(LastSensorWrite(0x3058), codes[1]) << percent;
        EXPECT_EQ(LastSensorWrite(0x305A), codes[2]) << percent;
        // 0x305C repeats the code of 0x3056; only three distinct codes are computed.
        EXPECT_EQ(LastSensorWrite(0x305C), codes[0]) << percent;
    }
    EXPECT_EQ(GainCode14MpB(68), 0x103E) << "c 62";
    // Up to 62 the code carries c itself, 0x3E; at 64 it carries 32, 0x20, with 0x80 set beside
    // it.
    EXPECT_EQ(GainCode14MpB(70), 0x10A0) << "c 64 halves";
    EXPECT_EQ(GainCode14MpB(5000), 0x123F) << "above 1008 stays at 1008's code";
}

TEST_F(Model3BB4Test, SamplingSwitchAtIndexOneAndStill)
{
    auto* m = Make<CModel3BB4>(0x3BB4);
    m->skipMode = 0;
    m->ApplyResolution(1);
    Mark();
    m->PLModelHookB(1);
    // Unlike a mere change of read mode, this switch must also rewrite line length and column
    // count.
    EXPECT_EQ(LastSensorWrite(0x300C), 2500);
    EXPECT_EQ(LastFpgaWrite(0), 510);
    EXPECT_EQ(LastSensorWrite(0x3040), 0x02C3);
    EXPECT_EQ(LastSensorWrite(0x0100), 0x0100);

    Mark();
    m->PrepareResolution(0, true);
    EXPECT_EQ(LastSensorWrite(0x0306), 42) << "the still on speed 0's PLL";
    EXPECT_EQ(LastSensorWrite(0x300C), 4500);
    EXPECT_EQ(LastFpgaWrite(0), 1022);
    auto events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "S11 301A = 001C");
    Mark();
    m->PrepareResolution(0, false);
    EXPECT_TRUE(Events().empty()) << "the stored index writes nothing";
}
