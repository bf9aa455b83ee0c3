// The 3.1-MP USB3 family (MC310, M3310, M3312): exposure with the doubled stored line
// length, gain codes, bring-ups, still switches, stop and the recovery.
#include "CmosRig.h"
#include "cmos/ModelC310.h"

namespace {

using ThreeMpC310 = CThreeMpRow<&cmos::ThreeMpC310>;
using ThreeMp3312 = CThreeMpRow<&cmos::ThreeMp3312>;

// Runs the 3.1 MP USB3 models on the simulated camera: exposure and gain by worked values, then
// bring-up, still, recovery and stop against golden files. The order inside a test matters, since
// each step starts from the state the last one left, such as a doubled line length.
class ThreeMpUsb3Test : public CmosRigTest {};

TEST_F(ThreeMpUsb3Test, ExposureHalvesRowsDoublesTheWrittenLineLengthAndWritesTheBaseBack)
{
    auto* m = Make<ThreeMpC310>(0xC310);
    m->ApplyResolution(0);
    Mark();
    m->SetExposure3Mp(94000, 2);
    EXPECT_EQ(LastSensorWrite(0x3012), 4005);
    EXPECT_EQ(LastSensorWrite(0x300C), -1);
    Mark();
    m->SetExposure3Mp(2000000, 2);
    // The counts fit 49 units a microsecond: two seconds need 85217 rows at 1150, over 16 bits,
    // and 42608 at the doubled 2300.
    EXPECT_EQ(LastSensorWrite(0x3012), 42608);
    EXPECT_EQ(LastSensorWrite(0x300C), 2300);
    EXPECT_EQ(m->LineLength, 2300u) << "the stored line length stays";
    Mark();
    m->SetExposure3Mp(94000, 2);
    // The same exposure wrote no line length the first time; now it must undo the doubling, or its
    // 4005 rows would last twice as long.
    EXPECT_EQ(LastSensorWrite(0x300C), 1150);
    EXPECT_EQ(LastSensorWrite(0x3012), 4005);
}

TEST_F(ThreeMpUsb3Test, GainCodes)
{
    // The pairs sit on both sides of a step, such as 172 and 173, where the code goes from 16 to
    // 18 and skips 17.
    for (auto [g, code] :
         {std::pair{100, 6}, std::pair{103, 6}, std::pair{104, 7}, std::pair{172, 16}, std::pair{173, 18},
          std::pair{185, 18}, std::pair{186, 20}, std::pair{288, 28}, std::pair{289, 30}, std::pair{300, 30}})
        EXPECT_EQ(cmos::GainCode3Mp(static_cast<std::uint16_t>(g)), code) << g;
}

TEST_F(ThreeMpUsb3Test, GoldenBringUpsStillSwitchesStopAndRecovery)
{
    auto* m = Make<ThreeMpC310>(0xC310);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_C310_0.txt");
    Mark();
    m->PrepareResolution(0, true);
    EXPECT_TRUE(Events().empty()) << "a still at the current index does nothing";
    m->PrepareResolution(1, true);
    ExpectGolden("prepare_C310_enter_1.txt");
    Mark();
    m->PrepareResolution(0, false);
    ExpectGolden("prepare_C310_leave_0.txt");

    // Sent before Mark, so the golden recovery sequence holds only what the lost transfer causes.
    m->ApplyGain();
    Mark();
    std::intptr_t lost[3] = {-4, 0, 0};
    m->ModelHookA(lost);
    m->RunDeferredWork();
    ExpectGolden("recovery_C310.txt");

    Mark();
    m->StopSensor();
    ExpectGolden("stop_3mp.txt");

    auto* b = Make<ThreeMp3312>(0x3312);
    b->ApplyResolution(1);
    ExpectGolden("apply_resolution_3312_1.txt");
    // 724 * 1280 is 5120 bytes more than the image itself, so a buffer sized from 1280 x 720 would
    // be too small.
    EXPECT_EQ(b->FrameLength(1280, 720), 724u * 1280u) << "the 720 crop reads four more rows";
    EXPECT_EQ(b->FrameLength(1920, 1080), 1920u * 1080u);
    EXPECT_EQ(b->TransferBytes(1280), 1280u * 128u);
    EXPECT_EQ(b->QueryParam(0), 28);
    EXPECT_EQ(b->QueryParam(1), 60);
}

} // namespace
