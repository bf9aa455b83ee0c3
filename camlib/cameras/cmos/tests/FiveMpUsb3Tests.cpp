// The 5.1-MP USB3 family (MC510, M3510): the 20-bit exposure, bring-ups by product id,
// windows, still switches, the sampling switch, frame reads, stop and the recovery.
#include "CmosRig.h"
#include "cmos/ModelC510.h"

namespace {

using FiveMpC510 = CFiveMpRow<&cmos::FiveMpC510>;
using FiveMp3510 = CFiveMpRow<&cmos::FiveMp3510>;

// The golden comparisons cover everything since the last Mark, pauses included, so each step marks
// first unless the log is already empty. The results also depend on the known exposure and the
// gain of 100 that Make puts into the context.
class FiveMpUsb3Test : public CmosRigTest {};

TEST_F(FiveMpUsb3Test, ExposureTakesTwentyBitsInTwoRegisters)
{
    auto* m = Make<FiveMpC510>(0xC510);
    m->ApplyResolution(0);
    struct Case {
        unsigned index;
        std::uint32_t mode, us;
        std::uint16_t speed;
        int high, low;
    };
    // Two seconds at index 2 skipping need 104,347 lines = 1·65,536 + 0x979B. Three seconds give
    // the same value, since the time is capped, and very short times still give one line rather
    // than none.
    for (const Case& c :
         {Case{0, 1, 70000, 6, 0, 1942}, Case{2, 1, 2000000, 6, 1, 0x979B}, Case{2, 1, 3000000, 6, 1, 0x979B},
          Case{0, 1, 50, 0, 0, 1}, Case{0, 1, 10, 0, 0, 1}, Case{0, 1, 1000000, 1, 0, 23410},
          Case{0, 1, 1000000, 2, 0, 24277}, Case{1, 0, 2000000, 6, 0, 60000}, Case{2, 0, 2000000, 6, 0, 50000}}) {
        // Index and mode are set directly, as SetExposure5Mp takes the speed as an argument and no
        // bring-up is wanted in the log.
        m->ResIndex = c.index;
        m->skipMode = c.mode;
        Mark();
        m->SetExposure5Mp(c.us, c.speed);
        EXPECT_EQ(LastSensorWrite(0x08), c.high) << c.index << " " << c.us << " " << c.speed;
        EXPECT_EQ(LastSensorWrite(0x09), c.low) << c.index << " " << c.us << " " << c.speed;
    }
}

TEST_F(FiveMpUsb3Test, GoldenBringUpsWindowsStillSwitchesSamplingStopAndRecovery)
{
    auto* m = Make<FiveMpC510>(0xC510);
    EXPECT_EQ(m->ResIndex, 1u) << "the family starts at index 1";
    EXPECT_EQ(m->resolutionIndex, 1u);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_C510_0.txt");
    Mark();
    m->PLModelHookB(0);
    // An empty event list also means that no virtual time passed, because the renderer would add a
    // trailing WAIT.
    EXPECT_TRUE(Events().empty()) << "a sampling switch at index 0 writes nothing";
    m->PLModelHookB(1);

    for (auto [mode, golden] : {std::pair{0u, "window_5mp_2_bin.txt"}, std::pair{1u, "window_5mp_2_skip.txt"}}) {
        m->ResIndex = 2;
        m->skipMode = mode;
        Mark();
        m->SetWindow5Mp();
        ExpectGolden(golden);
    }
    m->ResIndex = 5;
    Mark();
    m->SetWindow5Mp();
    EXPECT_EQ(Events().size(), 1u) << "another index writes only 0x06";
    EXPECT_EQ(LastSensorWrite(0x06), 34);

    // This brings the model back to a real index after the made-up 5 above; the still switch
    // compares against the programmed index.
    m->skipMode = 1;
    m->ApplyResolution(1);
    Mark();
    m->PrepareResolution(1, true);
    EXPECT_TRUE(Events().empty()) << "a still at the current index does nothing";
    // No Mark is needed here, as the refused switch above left the log empty.
    m->PrepareResolution(0, true);
    ExpectGolden("prepare_C510_enter_0.txt");
    Mark();
    m->PrepareResolution(1, false);
    ExpectGolden("prepare_C510_leave_1.txt");
    Mark();
    m->PLModelHookB(0);
    ExpectGolden("sampling_C510_1_bin.txt");

    m->PLModelHookB(1);
    m->ApplyResolution(0);
    m->ApplyGain();
    Mark();
    std::intptr_t lost[3] = {-4, 0, 0};
    // Two notifications arrive before the deferred work runs once; the golden file fixes all that
    // this one run sends.
    m->ModelHookA(lost);
    m->ModelHookA(lost);
    EXPECT_TRUE(cam->Log().empty()) << "the notification itself sends nothing";
    m->RunDeferredWork();
    ExpectGolden("recovery_C510.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_5mp.txt");
}

TEST_F(FiveMpUsb3Test, SecondRevisionIdsBringUpWithoutRegister0A)
{
    auto* r2 = Make<FiveMp3510>(0x3511);
    r2->ApplyResolution(1);
    ExpectGolden("apply_resolution_3511_1_skip.txt");
    // This Make destroys the model behind r2, which may not be used from here on.
    auto* r1 = Make<FiveMp3510>(0x3510);
    r1->ApplyResolution(1);
    EXPECT_EQ(LastSensorWrite(0x0A), 0x8000) << "0x3510 keeps the 0x0A write";
}

TEST_F(FiveMpUsb3Test, FrameReadsOnceByRevision)
{
    auto* m = Make<FiveMpC510>(0xC510);
    m->ApplyResolution(2);
    EXPECT_FALSE(m->newRevision) << "bcdDevice 2";
    EXPECT_EQ(m->FrameLength(640, 480), 640u * 480u);
    EXPECT_EQ(m->TransferBytes(2560), 2560u * 128u);
    EXPECT_EQ(m->QueryParam(0), 15);
    EXPECT_EQ(m->QueryParam(1), 30);
    EXPECT_EQ(m->QueryParam(2), 102);

    // The revision must be set before Make, which copies it into the camera's profile;
    // ApplyResolution then turns it into newRevision.
    bcdDevice = 3;
    auto* r3 = Make<FiveMp3510>(0x3510);
    r3->ApplyResolution(2);
    EXPECT_TRUE(r3->newRevision);
    ASSERT_TRUE(r3->Commands().bSystemInit(3));
    // Revision 3 adds one byte to the frame, so the buffer needs 307,201 bytes instead of 307,200.
    std::vector<std::uint8_t> buffer(640u * 480u + 1);
    FrameNode node;
    node.buffer = buffer.data();
    for (bool live : {true, false}) {
        const std::uint64_t before = cam->FramesStarted();
        EXPECT_EQ(r3->ReadFrame(&node, 640, 480, nullptr, nullptr, live), 1);
        // Unlike the rules that read a still twice and keep the second frame, this family starts a
        // single frame in both modes.
        EXPECT_EQ(cam->FramesStarted() - before, 1u) << (live ? "live" : "a still reads once");
    }
}

} // namespace
