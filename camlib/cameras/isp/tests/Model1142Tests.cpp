// IspCam21 (0x1142/0x1143), the on-camera ISP model on the CMOS bridge: its open with the
// identity poll, the probing bring-up, the mode switch and the deferred recovery as golden
// sequences; the line-length table, the doubling exposure law, gain, temperature, region,
// sub-sampling and the frame read; the constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>

#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "cameras/ModelFactories.h"
#include "cmos/tests/CmosRig.h"
#include "isp/Model1142.h"
#include "zarvix_flags.h"

namespace {

// Puts a real CModel1142 in front of the simulated CMOS camera and judges it by the requests that
// camera logs. The helpers below and the rig's LastSensorWrite look at the log since the last
// Mark, so where a test places Mark decides which writes it is judging.
class Model1142Test : public CmosRigTest {
protected:
    void SetUp() override
    {
        CmosRigTest::SetUp();
        // Request 12 reads the sensor and 13 writes it, the numbers the model returns from
        // SensorReadRequest and SensorWriteRequest. The log lines carry them ("R12 3064", "S13
        // 0104 = 0100"), so changing one here also breaks Writes() and the expected sequences.
        codes.read[0] = 12;
        codes.read[1] = 0;
        codes.write[0] = 13;
        codes.write[1] = 0;
        codes.fpgaReads = true;
    }
    // Row `pid` opened and brought up at `index`, the log cleared.
    CModel1142* Started(std::uint16_t pid = 0x1142, unsigned index = 0)
    {
        CModel1142* m = Make<CModel1142>(pid);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // A failed bring-up is therefore recorded but the pointer still comes back, and the test
        // runs on.
        EXPECT_TRUE(m->ApplyResolution(index));
        Mark();
        return m;
    }
    int Requests(std::uint8_t code)
    {
        int n = 0;
        for (const auto& e : cam->Requests())
            if (e.request == code) ++n;
        return n;
    }
    // The register writes since the mark ("S13" and "F" lines).
    std::vector<std::string> Writes()
    {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test. Sensor and FPGA writes stay in the order they were sent; reads, pauses and resets
        // drop out.
        for (const auto& e : Events())
            if (e.rfind("S13", 0) == 0 || e.rfind("F ", 0) == 0) out.push_back(e);
        return out;
    }
};

TEST_F(Model1142Test, OpenResetsThePortStartsTheBridgeAndWaitsForItsIdentity)
{
    // With false the model is built but left closed, so the open's own requests are the first
    // thing in the log.
    CModel1142* m = Make<CModel1142>(0x1142, false);
    ASSERT_TRUE(m->OpenDevice());
    const auto ev = Events();
    // 30 ms after system init 3, then 100 ms before the identity's read (the read twice).
    const std::vector<std::string> head{"WAIT 10",  "RESET",     "WAIT 50", "INIT 3",
                                        "WAIT 130", "READ FFFF", "WAIT 1",  "READ FFFF"};
    // Stops the test before the range below is built: begin() plus eight would run past the end of
    // a shorter log.
    ASSERT_GE(ev.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(Requests(16), 1) << "the revision byte once the identity answered";
    Mark();
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_TRUE(Events().empty()) << "a second open sends nothing";

    // An identity that never answers: false after 2000 ms, no handle left; then it opens.
    m->StopSensor();
    // The chip answers here, but with 0x1234 instead of the 6176 the open waits for, so the poll
    // must compare the value and not just see that a read succeeds.
    cam->SetFpga(0xFFFF, 0x1234);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_GE(clock.clock().NowMs() - start, 2000u);
    // The measured time takes in the open's pauses before its first read, 10 + 50 + 130 = 190 ms
    // in the sequence above, hence the room over 2000.
    EXPECT_LE(clock.clock().NowMs() - start, 2300u);
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetFpga(0xFFFF, 6176);
    EXPECT_TRUE(m->OpenDevice());
}

TEST_F(Model1142Test, GoldenBringUpModeSwitchAndStop)
{
    CModel1142* m = Make<CModel1142>(0x1142);
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_1142_index0.txt");
    EXPECT_EQ(cam->Geometry().width, 4912u);
    EXPECT_EQ(cam->Geometry().height, 3684u);
    EXPECT_EQ(cam->Geometry().trailerBytes, 52u);

    Mark();
    m->PrepareResolution(0, true);
    EXPECT_TRUE(Events().empty()) << "the mode now programmed: nothing";
    // skipMode 0 selects binning, which changes the word written to 0x3040. Setting it here ties
    // the golden switch to one sampling, whatever the helper starts with.
    m->skipMode = 0;
    m->PrepareResolution(1, true);
    ExpectGolden("switch_1142_to1.txt");
    EXPECT_EQ(cam->Geometry().width, 2456u);
    EXPECT_EQ(cam->Geometry().height, 1842u);

    Mark();
    m->StopSensor();
    ExpectGolden("stop_1142.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(Model1142Test, WithoutTheTimingBitTheClocksAndPausesDiffer)
{
    // The USB2.0 row: its flags lack bit 6.
    CModel1142* m = Make<CModel1142>(0x1143);
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_EQ(LastSensorWrite(0x0304), 24);
    // Speed 3, mode 0, unpacked: 20,000; 10,000 x 267 x 0.25 / 20,000 = 33 lines.
    EXPECT_EQ(LastSensorWrite(0x0342), 20000);
    const auto ev = Events();
    const auto isp = std::find(ev.begin(), ev.end(), "F F200 = 0001");
    // Guards the step back on the next line, which would otherwise read from the end of the log.
    ASSERT_NE(isp, ev.end());
    // Pauses with no request between them appear in the log as one summed line, just as 30 + 100
    // ms shows as "WAIT 130" in the open.
    EXPECT_EQ(*(isp - 1), "WAIT 800") << "300 ms and another 500 ms before the ISP start";
    Mark();
    m->put_ExpoTime(10000);
    EXPECT_EQ(LastSensorWrite(0x3012), 33);
}

TEST_F(Model1142Test, LineLengthTableByTimingBitPackedStateAndFlag)
{
    struct Cell {
        std::uint16_t pid;
        int format; // pixel format (1: packed)
        std::uint16_t speed;
        unsigned mode;
        std::uint32_t length;
    };
    // The cells cover both rows, packed and unpacked, over the three modes. Speeds 4 and 5 lie
    // past the four listed speeds and expect 9000 on either row, packed or not, which is also the
    // length the helper starts with.
    const Cell cells[] = {
        {0x1142, 0, 0, 0, 19200}, {0x1142, 0, 1, 1, 8000},  {0x1142, 0, 2, 2, 6000},  {0x1142, 0, 3, 0, 5400},
        {0x1142, 1, 3, 0, 7000},  {0x1142, 1, 3, 1, 4000},  {0x1142, 0, 1, 2, 8400},  {0x1142, 0, 4, 0, 9000},
        {0x1143, 0, 0, 0, 40000}, {0x1143, 1, 0, 0, 65000}, {0x1143, 1, 1, 1, 36000}, {0x1143, 0, 2, 2, 7000},
        {0x1143, 1, 3, 2, 10000}, {0x1143, 0, 3, 1, 10000}, {0x1143, 1, 5, 1, 9000},
    };
    for (const Cell& c : cells) {
        CModel1142* m = Make<CModel1142>(c.pid);
        m->pixelFormat = static_cast<std::uint8_t>(c.format);
        EXPECT_EQ(m->LineLengthIsp21(c.speed, c.mode), c.length)
            << std::hex << c.pid << std::dec << " speed " << c.speed << " mode " << c.mode << " format " << c.format;
    }
    // The 0x3064 flag clear doubles the timing-bit lengths only.
    for (std::uint16_t pid : {0x1142, 0x1143}) {
        CModel1142* m = Make<CModel1142>(pid);
        // 0xDFFF has only bit 13 clear, so this bit alone must turn the flag off. It is set before
        // ApplyResolution because the bring-up reads 0x3064 right after the chip probe.
        WithState([](usbdev::CmosSimState& s) { s.sensor[0x3064] = 0xDFFF; });
        ASSERT_TRUE(m->ApplyResolution(1));
        EXPECT_FALSE(m->flag3064);
        m->put_Speed(1, true);
        // At speed 1 in mode 1 the table gives 0x1142 a length of 8000, doubled to 16,000. 0x1143
        // keeps its 18,000, half of the 36,000 it has when packed.
        EXPECT_EQ(m->LineLength, pid == 0x1142 ? 16000u : 18000u);
        EXPECT_EQ(LastSensorWrite(0x0342), static_cast<int>(m->LineLength));
    }
    // A failed read of 0x3064 clears the flag.
    CModel1142* m = Make<CModel1142>(0x1142);
    // The simulated register keeps its normal value here and only the read fails, so the flag must
    // come from the failure and not from the data. The bring-up itself still succeeds.
    WithState([](usbdev::CmosSimState& s) { s.failReads.insert(0x3064); });
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_FALSE(m->flag3064);
}

TEST_F(Model1142Test, ExposureDoublesTheLineLengthAboveSixteenBitsOfLines)
{
    CModel1142* m = Started();
    // Speed 0 gives the longest unpacked line of this row, 19,200, so even the maximum exposure
    // stays below 65,536 lines and needs no doubling.
    m->put_Speed(0, false);
    Mark();
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 27812) << "2,000,000 x 267 / 19,200";
    // LastSensorWrite returns -1 when the register was not written since the mark, so this proves
    // the absence of a write, not a value.
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "no doubling";
    // The frame is the window height plus 100, 3684 + 100 = 3784, and it stays there although the
    // exposure is 27,812 lines long.
    EXPECT_EQ(LastSensorWrite(0x0340), 3784);
    m->put_ExpoTime(5000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 27812) << "clamped to 2,000,000";
    m->put_ExpoTime(10);
    EXPECT_EQ(LastSensorWrite(0x3012), 1) << "clamped to 100: 100 x 267 / 19,200 = 1";

    // The flag clear (factor 534) at speed 3 in mode 1: 4000 doubled to 8000.
    WithState([](usbdev::CmosSimState& s) { s.sensor[0x3064] = 0; });
    m->skipMode = 1;
    ASSERT_TRUE(m->ApplyResolution(1));
    m->put_Speed(3, true);
    EXPECT_EQ(m->LineLength, 8000u);
    Mark();
    m->put_ExpoTime(2000000);
    // 2,000,000 x 534 / 8000 = 133,500 lines do not fit 16 bits. One doubling leaves 66,750, still
    // above 65,535; the second leaves 33,375 at a length of 8000 x 4 = 32,000. A single write
    // shows that only the final length is sent.
    EXPECT_EQ(SensorWrites(0x300C), std::vector<std::uint32_t>{32000});
    EXPECT_EQ(LastSensorWrite(0x3012), 33375) << "133,500 lines halved twice";
    EXPECT_EQ(m->LineLength, 8000u) << "the base line length stays";
    Mark();
    m->put_ExpoTime(10000);
    // A short exposure must undo the doubling, or its line count would be applied to lines four
    // times too long. 10,000 x 534 / 8000 = 667.5, cut to 667.
    EXPECT_EQ(SensorWrites(0x300C), std::vector<std::uint32_t>{8000}) << "back to the base";
    EXPECT_EQ(LastSensorWrite(0x3012), 667);
    Mark();
    // 1335 lines at the base length: the length wanted equals the one last written, so only the
    // exposure itself goes out.
    m->put_ExpoTime(20000);
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "unchanged: not written";
}

TEST_F(Model1142Test, GainTemperatureAndTheirFailures)
{
    CModel1142* m = Started();
    m->put_ExpoAGain(100);
    // The word is the fine part x 128 plus the code: 89 x 128 + 9 = 11,401.
    EXPECT_EQ(SensorWrites(0x305E), std::vector<std::uint32_t>{11401});
    // First and last request of the gain change are the hold's begin and end, so the gain word
    // lies inside the group and takes effect with it.
    EXPECT_EQ(Events().front(), "S13 0104 = 0100");
    EXPECT_EQ(Events().back(), "S13 0104 = 0000");
    m->put_ExpoAGain(500);
    // 92 x 128 + 122. The same gain in mode 1 below keeps the fine part 92 and changes only the
    // low seven bits, from 122 to 10, so the gain has to be worked out anew for each mode.
    EXPECT_EQ(LastSensorWrite(0x305E), 11898);
    m->PrepareResolution(1, true);
    m->put_ExpoAGain(500);
    EXPECT_EQ(LastSensorWrite(0x305E), 92 * 128 + 10) << "mode 1: code 10, fine 92";

    // A start value that is not the expected 0, so the check below fails if the output is never
    // written.
    std::int16_t t = 7;
    WithState([](usbdev::CmosSimState& s) { s.temperatureRaw = 332; });
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 0);
    WithState([](usbdev::CmosSimState& s) { s.temperatureRaw = 454; });
    Mark();
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 995);
    // The write to 0x30B4 has to come before the result is read from 0x30B2. The failure cases
    // below take the two steps apart.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S13 30B4 = 0011", "R12 30B2"}));
    WithState([](usbdev::CmosSimState& s) { s.failReads.insert(0x30B2); });
    t = 5;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 5);
    // The read failure is lifted first, so the next E_FAIL can only come from the write.
    WithState([](usbdev::CmosSimState& s) {
        s.failReads.clear();
        s.failWrites.insert(0x30B4);
    });
    Mark();
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(Requests(12), 0) << "no read after the failed write";
}

TEST_F(Model1142Test, RegionsAlignInsideTheModeAndAreProgrammedMirrored)
{
    CModel1142* m = Started();
    struct Case {
        RoiRect in, out;
    };
    // In order: a tiny request grows to the smallest window, 360 x 320; all zero means the whole
    // picture; a request at the far corner is moved back so the smallest window still fits (4912 -
    // 360 = 4552, 3684 - 320 = 3364); an odd one is widened on both sides to 904 x 904, so nothing
    // asked for is cut off.
    const Case cases[] = {
        {{1, 1, 2, 2}, {0, 0, 360, 320}},
        {{0, 0, 0, 0}, {0, 0, 4912, 3684}},
        {{4900, 3600, 4910, 3683}, {4552, 3364, 4912, 3684}},
        {{101, 99, 1003, 1001}, {100, 98, 1004, 1002}},
    };
    for (const Case& c : cases) EXPECT_EQ(m->AlignRoi(c.in), c.out) << c.in.left << "," << c.in.top;
    Mark();
    m->ApplyRoi(m->AlignRoi({1, 1, 2, 2}));
    // The column start is counted from the other side: picture width minus the region's right
    // edge. A region at the left edge therefore lands at the sensor's far end.
    EXPECT_EQ(LastSensorWrite(0x0344), 4552) << "4912 - 360";
    EXPECT_EQ(LastSensorWrite(0x0348), 4552 + 360 + 3);
    EXPECT_EQ(LastSensorWrite(0x034C), 364);
    EXPECT_EQ(LastSensorWrite(0x034E), 328);
    // The FPGA takes the width in units of four samples, 360 / 4 = 90, but the height in plain
    // rows.
    EXPECT_EQ(LastFpgaWrite(0xA200), 90);
    EXPECT_EQ(LastFpgaWrite(0xA400), 320);
    // 320 + 100: a new region must also rewrite the frame length, because put_ExpoTime derives it
    // from the window height.
    EXPECT_EQ(LastSensorWrite(0x0340), 420) << "the exposure's frame follows the window height";
    // The simulated camera turns the mirroring back, so its origin is the region as requested, not
    // the 4552 written to the sensor.
    EXPECT_EQ(cam->Geometry().originX, 0u);
    // At mode 2 the sensor counts four pixels a sample; all zero is the mode's whole.
    m->PrepareResolution(2, true);
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 1228, 922}));
    Mark();
    m->ApplyRoi({400, 100, 800, 420});
    // Only columns are mirrored: 4 x (1228 - 800) = 1712 for the column start, while the row start
    // is simply 4 x 100 = 400. The ends add the window in sensor pixels and a margin, 9 for
    // columns and 25 for rows.
    EXPECT_EQ(LastSensorWrite(0x0344), 4 * (1228 - 800));
    EXPECT_EQ(LastSensorWrite(0x0348), 4 * (1228 - 800) + 4 * 400 + 9);
    EXPECT_EQ(LastSensorWrite(0x0346), 400);
    EXPECT_EQ(LastSensorWrite(0x034A), 400 + 4 * 320 + 25);
    EXPECT_EQ(cam->Geometry().originX, 400u);
    EXPECT_EQ(cam->Geometry().originY, 100u);
}

TEST_F(Model1142Test, ProbeLateNeverAndTheRecoveryThatStopsAfterTheReset)
{
    CModel1142* m = Make<CModel1142>(0x1142);
    // Three reads of the chip go unanswered and the fourth succeeds. The probe pauses 100 ms
    // before each read, the first included, so the expected log holds four pauses and four reads
    // before 0x3064.
    WithState([](usbdev::CmosSimState& s) { s.chipLateReads = 3; });
    ASSERT_TRUE(m->ApplyResolution(0));
    const auto ev = Events();
    ASSERT_GE(ev.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + 9),
              (std::vector<std::string>{"F FC00 = 0001", "F F800 = 0001", "WAIT 100", "R12 0000", "WAIT 100",
                                        "R12 0000", "WAIT 100", "R12 0000", "WAIT 100"}));
    EXPECT_EQ(ev[9], "R12 0000");
    EXPECT_EQ(ev[10], "R12 3064");

    WithState([](usbdev::CmosSimState& s) { s.chipSilent = true; });
    Mark();
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(0));
    EXPECT_GT(clock.clock().NowMs() - start, 1000u);
    // The silent chip costs the probe's one second plus at most one more 100 ms step of the
    // virtual clock.
    EXPECT_LE(clock.clock().NowMs() - start, 1100u);
    // Only the pipeline's ISP switches for the index; nothing of the sensor after the probe.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"F FC00 = 0001", "F F800 = 0001"}));

    // A recovery whose probe fails: the port reset, and nothing after the probe.
    const std::intptr_t lost[1] = {-4};
    // The hook takes a non-const pointer, hence the cast. That it records a recovery also shows
    // the failed bring-up left the device open, since a closed one records none.
    m->ModelHookA(const_cast<std::intptr_t*>(lost));
    ASSERT_TRUE(m->RecoveryPending());
    Mark();
    m->RunDeferredWork();
    EXPECT_EQ(Events().front(), "RESET");
    // The recovery does not even send the two ISP switches that ApplyResolution sent before its
    // probe.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Model1142Test, RecoveryIsOneDeferredBringUpOnlyForADroppedFrameOnAnOpenDevice)
{
    CModel1142* m = Started();
    // Only -4 asks for a recovery; every other code tried here, negative ones included, must leave
    // nothing pending.
    for (std::intptr_t code : {-3, 0, 1, -1}) {
        const std::intptr_t args[1] = {code};
        m->ModelHookA(const_cast<std::intptr_t*>(args));
        EXPECT_FALSE(m->RecoveryPending()) << code;
    }
    const std::intptr_t lost[1] = {-4};
    // The hook only notes the loss and the work is left to RunDeferredWork. The note is a state
    // and not a count, so a second call before the work runs adds nothing.
    m->ModelHookA(const_cast<std::intptr_t*>(lost));
    m->ModelHookA(const_cast<std::intptr_t*>(lost));
    EXPECT_TRUE(Events().empty()) << "the notification sends nothing";
    ASSERT_TRUE(m->RecoveryPending());
    m->RunDeferredWork();
    ExpectGolden("recovery_1142.txt");
    Mark();
    m->RunDeferredWork();
    EXPECT_TRUE(Events().empty()) << "two notifications, one recovery";

    // A stop drops a pending recovery; a closed device records none.
    m->ModelHookA(const_cast<std::intptr_t*>(lost));
    // The stop has to clear the note, or the next deferred work would reset the port of a closed
    // device.
    m->StopSensor();
    EXPECT_FALSE(m->RecoveryPending());
    m->ModelHookA(const_cast<std::intptr_t*>(lost));
    EXPECT_FALSE(m->RecoveryPending());
    Mark();
    m->RunDeferredWork();
    EXPECT_TRUE(Events().empty());
}

TEST_F(Model1142Test, SubsamplingSwitchRewritesOnlyTheReadMode)
{
    CModel1142* m = Started();
    // At index 0 there is nothing to sub-sample, so the choice is kept for a later mode switch:
    // the 0x60C3 below comes from it.
    m->PLModelHookB(1);
    EXPECT_TRUE(Events().empty()) << "index 0: stored only";
    EXPECT_EQ(m->skipMode, 1u);
    // Any nonzero value means skipping, so going from 1 to 2 changes nothing on the sensor and
    // nothing is sent.
    m->PLModelHookB(2);
    EXPECT_TRUE(Events().empty()) << "both nonzero";
    m->PrepareResolution(1, true);
    // The hook looks at the resolution index to decide between storing and writing, so the test
    // sets it by hand beside the mode just programmed.
    m->resolutionIndex = 1;
    EXPECT_EQ(LastSensorWrite(0x3040), 0x60C3) << "skipping";
    Mark();
    m->PLModelHookB(0);
    // The two words differ in 0x0800, set for binning and clear for skipping. FPGA register 0x2000
    // receives the mode number, here 1 and in the case below 2.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"F 2000 = 0001", "S13 3040 = 68C3"})) << "no window write";
    m->PrepareResolution(2, true);
    Mark();
    m->PLModelHookB(1);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"F 2000 = 0002", "S13 3040 = 61C7"}));
}

TEST_F(Model1142Test, PackedStateAndTheFrameReadsOfPreviewAndStill)
{
    CModel1142* m = Started();
    m->pixelFormat = 1; // 12 bits, two bytes a sample
    // The format has to be set before the hook, since the new line length is taken from it: 7000
    // packed against 5400 unpacked at this speed and mode.
    m->PLModelHookA(true);
    EXPECT_EQ(LastFpgaWrite(0x0200), 1);
    EXPECT_EQ(LastSensorWrite(0x0342), 7000) << "speed 3, mode 0, packed";
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    m->pixelFormat = 0;
    m->PLModelHookA(false);
    EXPECT_EQ(LastFpgaWrite(0x0200), 0);

    // A 400 x 320 region; live one read, a still two with the second kept.
    m->ApplyRoi({400, 100, 800, 420});
    // 128,052 bytes: the region at one byte a sample plus the 52-byte trailer. The reads below
    // depend on this length, so a mismatch ends the test here.
    ASSERT_EQ(cam->FrameLength(), 400u * 320u + 52u);
    std::vector<std::uint8_t> buffer(0x80000 * 2);
    FrameNode node{};
    node.buffer = buffer.data();
    node.pixelFormat = 0;
    const RECT rect{400, 100, 800, 420};
    const std::uint64_t before = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&node, 4912, 3684, &rect, nullptr, true), 1);
    const std::uint64_t afterLive = cam->FramesStarted();
    EXPECT_EQ(afterLive - before, 1u);
    ASSERT_EQ(m->ReadFrame(&node, 4912, 3684, &rect, nullptr, false), 1);
    EXPECT_EQ(cam->FramesStarted() - afterLive, 2u);
    // The counter holds the number of frames begun, so the newest frame has the index one below
    // it. The first of the still's two frames would not match this pattern.
    const auto second = cam->ExpectedFrame(cam->FramesStarted() - 1);
    ASSERT_EQ(second.size(), 400u * 320u);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), node.data)) << "the second frame kept";
    cam->FailReads(1, usbdev::SimReadFault::NoDevice);
    const std::uint64_t beforeFail = cam->FramesStarted();
    EXPECT_LE(m->ReadFrame(&node, 4912, 3684, &rect, nullptr, false), 0);
    // One failure is queued. Had the still gone on to its second read after it, that read could
    // have succeeded and hidden the loss.
    EXPECT_LE(cam->FramesStarted() - beforeFail, 1u) << "a failed first read returns at once";
}

TEST_F(Model1142Test, ConstantsAndHelperDefaults)
{
    for (std::uint16_t pid : {0x1142, 0x1143}) {
        // Built without opening, so every value below must come from the model's own tables and
        // starting state, not from the camera.
        CModel1142* m = Make<CModel1142>(pid, false);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(100u, 2000000u, 10000u));
        // Each output may be null and is then left out; the call still succeeds.
        EXPECT_EQ(m->get_ExpTimeRange(nullptr, nullptr, nullptr), S_OK);
        std::uint16_t g0 = 0, g1 = 0, g2 = 0;
        EXPECT_EQ(m->get_ExpoAGainRange(&g0, &g1, &g2), S_OK);
        EXPECT_EQ(std::make_tuple(g0, g1, g2), std::make_tuple(100, 500, 100));
        float x = 0, y = 0;
        EXPECT_EQ(m->get_PixelSize(2, &x, &y), S_OK);
        // Four sensor pixels of 1.25 make one sample in mode 2. Index 3 is past the last mode and
        // is refused.
        EXPECT_FLOAT_EQ(x, 5.0f);
        EXPECT_FLOAT_EQ(y, 5.0f);
        EXPECT_EQ(m->get_PixelSize(3, &x, &y), E_INVALIDARG);
        std::int32_t wb[3] = {};
        m->get_DefaultWBGain(wb);
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{392, 256, 438}));
        double matrix[9] = {};
        m->get_DefaultColorMatrix(matrix);
        EXPECT_DOUBLE_EQ(matrix[0], 1.191714);
        EXPECT_DOUBLE_EQ(matrix[4], 1.499421);
        EXPECT_DOUBLE_EQ(matrix[8], 1.675847);
        EXPECT_EQ(m->QueryParam(0), 10);
        EXPECT_EQ(m->QueryParam(1), 22);
        EXPECT_EQ(m->QueryParam(2), 60);
        EXPECT_EQ(m->SensorReadRequest(0, 0), 12);
        EXPECT_EQ(m->SensorWriteRequest(0, 0), 13);
        EXPECT_EQ(m->GetFpgaRevision(), 0xFFFFFFFFu);
        ParameterSet p{};
        m->get_DefaultParams(&p);
        EXPECT_EQ(p.speed, 3);
        EXPECT_EQ(p.videoExposure, 10000u);
        EXPECT_EQ(m->speedLevel, 3);
        EXPECT_EQ(m->triggerModeExposure, 2000000u);
        EXPECT_EQ(m->aeTimeLimit, 350000u);
        EXPECT_EQ(m->aeGainLimit, 500);
        EXPECT_EQ(m->LineLength, 9000u);
        EXPECT_EQ(m->lineLengthWritten, 9000u);
        EXPECT_EQ(m->windowHeight, 3684u);
        EXPECT_TRUE(m->flag3064);
        // Holds the full picture at two bytes a sample, 4912 x 3684 x 2 = 36,191,616 bytes, with
        // 10,848 to spare for the trailer and more.
        EXPECT_EQ(CModel1142::Constants1142().frameBufferSize, 36202464u);
        EXPECT_EQ(CModel1142::Constants1142().resolutionCount, 6u);
        EXPECT_EQ(CModel1142::Constants1142().resolutions[5].width, 896u);
    }
}

TEST_F(Model1142Test, BothRowsBuildThroughTheFactorySendingNothing)
{
    for (std::uint16_t pid : {0x1142, 0x1143}) {
        SCOPED_TRACE(pid);
        // A fresh bus for each row, so the log and the handle count belong to this camera alone.
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::CmosSimProfile(pid));
        const ModelTableSlot* slot = FindModelByPid(pid);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, &ModelFactory1142);
        EXPECT_NE(slot->record->flags & FLAG_ISP, 0u);
        EXPECT_EQ((slot->record->flags & (1ull << 6)) != 0, pid == 0x1142) << "the USB2.0 row lacks bit 6";
        char name[16];
        std::snprintf(name, sizeof name, "0-%04x", pid);
        IZarvix* h = ModelFactory1142(name, nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cam->Log().empty());
        // The factory hands out the interface; the casts go down to the implementation first and
        // from there to the part that carries the model's functions.
        auto* camera = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        std::int32_t gains[3] = {};
        camera->get_DefaultWBGain(gains);
        EXPECT_EQ(gains[2], 438);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(camera->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(hi, 2000000u);
        EXPECT_EQ(def, 10000u);
        // Built by the factory and not by Make, so the test has to destroy the object itself,
        // after its last use.
        camera->DeletingDestructor(1);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Speed, exposure and gain from this thread while another takes new regions as the grabber
// does: every grouped-parameter hold (0x0104 = 0x0100 ... 0x0104 = 0) is one thread's, unbroken.
TEST_F(Model1142Test, HoldGroupsStayWholeBesideTheGrabbersRegionChanges)
{
    CModel1142* m = Started();
    std::atomic<bool> stop{false};
    std::thread grabber([&] {
        // The empty region stands for the whole picture, so every round is a real change of window
        // and makes the grabber thread write to the sensor.
        const RoiRect regions[2] = {{400, 100, 800, 420}, {}};
        for (int k = 0; !stop; ++k) {
            m->Roi().SetPending(regions[k & 1]);
            m->put_Roi(nullptr);
        }
    });
    for (int k = 0; k < 150; ++k) {
        m->put_Speed(static_cast<std::uint16_t>(k % 4), false);
        m->put_ExpoTime(1000 + 7000u * (k % 5));
        m->put_ExpoAGain(static_cast<std::uint16_t>(100 + k % 400));
    }
    stop = true;
    grabber.join();
    const auto log = cam->Requests();
    // A default thread id belongs to no running thread and so marks "no hold open". Once a hold
    // has begun, any sensor write from another thread fails the check, including another begin,
    // until the owner writes 0 to 0x0104.
    std::thread::id owner{};
    int groups = 0;
    for (const auto& e : log) {
        // Sensor writes appear in the log as inbound requests with code 13; FPGA traffic and reads
        // may fall between them freely.
        if (!e.in || e.request != 13) continue;
        if (e.index == 0x0104 && e.value == 0x0100 && owner == std::thread::id{}) {
            owner = e.thread;
            ++groups;
        } else if (owner != std::thread::id{}) {
            ASSERT_EQ(e.thread, owner) << "a write of another thread inside a hold group";
            if (e.index == 0x0104 && e.value == 0) owner = {};
        }
    }
    // Guards against passing on an empty log: 150 rounds must give at least two holds each.
    EXPECT_GE(groups, 300);
}

} // namespace
