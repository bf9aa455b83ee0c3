// The 10-MP USB3 family (M1148, MC010, M3010, MC850, M3850) and the USB3 mechanics it
// shares: exposure variants, gain, line length and window per index and sampling mode,
// still switches, stop, frame reads and the recovery after a lost transfer.
#include "CmosRig.h"
#include "cmos/Model1148.h"

namespace {

using TenMp = CTenMpRow<&cmos::TenMp1148>;
using TenMpC010 = CTenMpRow<&cmos::TenMpC010>;
using TenMp3010 = CTenMpRow<&cmos::TenMp3010>;
using TenMpC850 = CTenMpRow<&cmos::TenMpC850>;

// Drives the 10 MP USB3 models, each a CTenMpRow instance over its own data row, on the simulated
// camera. Short laws are checked by single register values, long sequences by golden files that
// hold the expected traffic since Mark or, without one, since Make. Speed, sampling and still
// changes are also repeated to show that a setting already in force sends nothing. The last tests
// follow the handle and the transfers: open, read, lost transfer and stop.
class TenMpUsb3Test : public CmosRigTest {};

TEST_F(TenMpUsb3Test, MonochromeExposureRowsAndFloor)
{
    auto* m = Make<TenMp>(0x1148);
    m->ApplyResolution(0);
    struct Case {
        std::uint16_t speed;
        std::uint32_t us;
        int rows;
    };
    // A row lasts about 46.5 us at speed 3 (100000 / 2150) and 74.4 us at speed 0 (2000000 /
    // 26881). Both 50 us and 10 us are therefore less than one row and are raised to 1.
    for (const Case c : {Case{3, 100000, 2150}, Case{0, 2000000, 26881}, Case{0, 50, 1}, Case{0, 10, 1}}) {
        Mark();
        m->SetExposure10Mp(c.us, c.speed);
        EXPECT_EQ(LastSensorWrite(0x3012), c.rows) << c.us;
        // -1 means no write: even two seconds fit 16 bits at speed 0, so the line length is left
        // alone.
        EXPECT_EQ(LastSensorWrite(0x300C), -1) << c.us;
    }
}

TEST_F(TenMpUsb3Test, LongExposureDoublesTheLineLengthVariantBWritesTheBaseBackVariantCKeepsIt)
{
    struct Case {
        std::uint16_t pid;
        int backAfterShort; // 0x300C after the 1000 us exposure (-1: none)
        int shortRows;
    };
    // The counts fit 80 units a microsecond, so 1000 us is 80000 units. 0xC010 returns to 1200 and
    // takes off 1010 first, giving 65 rows; 0x3010 stays at 4800, giving 80000 / 4800 = 16.
    for (const Case c : {Case{0xC010, 1200, (80000 - 1010) / 1200}, Case{0x3010, -1, 16}}) {
        SCOPED_TRACE(c.pid);
        // The two row types are unrelated classes, so both branches are cast to the shared base to
        // give the conditional one type.
        CModel1148* m = c.pid == 0xC010 ? static_cast<CModel1148*>(Make<TenMpC010>(c.pid))
                                        : static_cast<CModel1148*>(Make<TenMp3010>(c.pid));
        // Set before ApplyResolution, which works out the line length for the sampling mode in
        // force.
        m->skipMode = 1;
        m->ApplyResolution(2);
        EXPECT_EQ(m->LineLength, 1200u);
        Mark();
        m->SetExposure10Mp(2000000, 3);
        // The length is doubled twice but written once: 160000000 units need 133333 rows at 1200
        // and 66666 at 2400, both over 65535, and 33333 at 4800.
        EXPECT_EQ(SensorWrites(0x300C), std::vector<std::uint32_t>{4800});
        EXPECT_EQ(LastSensorWrite(0x3012), 33333);
        Mark();
        m->SetExposure10Mp(1000, 3);
        EXPECT_EQ(LastSensorWrite(0x300C), c.backAfterShort);
        EXPECT_EQ(LastSensorWrite(0x3012), c.shortRows);
    }
}

TEST_F(TenMpUsb3Test, GainLaws)
{
    auto* mono = Make<TenMp>(0x1148);
    // The monochrome model writes one register with no hold around it, and its codes equal those
    // of SetGainCode10M for the same gains.
    for (auto [g, code] : {std::pair{100, 0x1069}, std::pair{300, 0x11CE}}) {
        Mark();
        mono->put_ExpoAGain(static_cast<std::uint16_t>(g));
        EXPECT_EQ(Events(), std::vector<std::string>{[&] {
                      char s[32];
                      std::snprintf(s, sizeof s, "S11 305E = %04X", code);
                      return std::string(s);
                  }()});
    }
    // The colour models' four channels: g, g * 1.15, g * 1.58, g between the hold (the
    // double product 114.99... truncates to 114).
    auto* colour = Make<TenMpC010>(0xC010);
    colour->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 0104 = 0100", "S11 3056 = 1069", "S11 3058 = 1077",
                                                  "S11 305A = 10D2", "S11 305C = 1069", "S11 0104 = 0000"}));
}

TEST_F(TenMpUsb3Test, GoldenBringUpsClockStillSwitchesSamplingAndStop)
{
    auto* m = Make<TenMp>(0x1148);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1148_0.txt");

    auto* c = Make<TenMpC010>(0xC010);
    c->skipMode = 1;
    c->ApplyResolution(1);
    {
        auto ev = Events();
        auto want = ExpandGolden("init_10mp_3584_1_skip.txt");
        // ApplyResolution may send more than the sensor init, so only the leading events are
        // compared. The size check keeps the end iterator below inside the list.
        ASSERT_GE(ev.size(), want.size());
        ExpectSameSequence(want, std::vector<std::string>(ev.begin(), ev.begin() + static_cast<long>(want.size())));
    }
    Mark();
    c->PLModelHookB(0);
    ExpectGolden("sampling_C010_1_to_bin.txt");
    Mark();
    c->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "the same sampling class again sends nothing";
    Mark();
    // The init sequence follows the sampling mode stored by the hook above, so the same index now
    // gives the bin sequence instead of the skip one.
    c->InitSensor10Mp();
    ExpectGolden("init_10mp_3584_1_bin.txt");

    c = Make<TenMpC010>(0xC010);
    c->skipMode = 1;
    c->ApplyResolution(0);
    Mark();
    c->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "at full size a sampling change is only stored";
    // The hook has just stored 0, so skip is put back by hand before the still enters index 1.
    c->skipMode = 1;
    c->PrepareResolution(1, true);
    ExpectGolden("prepare_C010_enter_1_skip.txt");
    Mark();
    c->PrepareResolution(0, false);
    ExpectGolden("prepare_C010_leave_0.txt");
    Mark();
    // The model is already back at index 0, so leaving a second time has nothing to undo.
    c->PrepareResolution(0, false);
    EXPECT_TRUE(Events().empty());

    Mark();
    c->SetSensorClock10Mp(3);
    ExpectGolden("clock_10mp_speed3.txt");
    Mark();
    c->put_Speed(3, false);
    EXPECT_TRUE(Events().empty()) << "the stored speed, not forced";

    Mark();
    c->StopSensor();
    ExpectGolden("stop_10mp.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(TenMpUsb3Test, OpenResetsThePortOnceAndSendsNothingTheSecondTime)
{
    // With false the model is handed over unopened, so the first OpenDevice below does the real
    // open.
    auto* m = Make<TenMp>(0x1148, false);
    EXPECT_TRUE(m->OpenDevice());
    // The transport's own open, then the port reset and 50 ms; no system init, no sensor.
    auto ev = Events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(ev.end() - 2, ev.end()), (std::vector<std::string>{"RESET", "WAIT 50"}));
    for (const auto& e : ev) EXPECT_TRUE(e == "RESET" || e.rfind("WAIT", 0) == 0) << e;
    Mark();
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_TRUE(cam->Log().empty());
}

TEST_F(TenMpUsb3Test, FrameReadSizesByRevisionAndStillsReadTwice)
{
    auto* m = Make<TenMp>(0x1148);
    m->ApplyResolution(1);
    EXPECT_FALSE(m->newRevision) << "bcdDevice 2";
    EXPECT_EQ(m->FrameLength(1792, 1372), 1792u * 1372u);
    // A transfer is 128 rows of the given width: 1792 * 128 = 229376. The same rule gives the
    // 0xC850 values below.
    EXPECT_EQ(m->TransferBytes(1792), 229376u);
    EXPECT_EQ(m->TransferBytes(896), 114688u);
    EXPECT_EQ(m->TransferBytes(3584), 458752u);
    auto* c = Make<TenMpC850>(0xC850);
    EXPECT_EQ(c->TransferBytes(1664), 212992u);
    EXPECT_EQ(c->TransferBytes(3328), 425984u);
    EXPECT_EQ(c->QueryParam(0), 9);
    EXPECT_EQ(c->QueryParam(1), 26);
    EXPECT_EQ(c->QueryParam(5), 26);

    // Revision 3 adds one byte: the simulated camera sends it and the read takes it.
    bcdDevice = 3;
    // Made after bcdDevice changes, because the model takes its revision from the device it is
    // made on.
    auto* r3 = Make<TenMp>(0x1148);
    r3->ApplyResolution(2);
    EXPECT_TRUE(r3->newRevision);
    EXPECT_EQ(r3->FrameLength(896, 680), 896u * 680u + 1);
    ASSERT_TRUE(r3->Commands().bSystemInit(3));
    // 896 * 680 + 1 = 609281 bytes; a buffer of the plain image size would be one byte short for
    // this revision.
    std::vector<std::uint8_t> buffer(896u * 680u + 1);
    FrameNode node;
    node.buffer = buffer.data();
    std::uint64_t before = cam->FramesStarted();
    EXPECT_EQ(r3->ReadFrame(&node, 896, 680, nullptr, nullptr, true), 1);
    EXPECT_EQ(cam->FramesStarted() - before, 1u);
    before = cam->FramesStarted();
    EXPECT_EQ(r3->ReadFrame(&node, 896, 680, nullptr, nullptr, false), 1);
    EXPECT_EQ(cam->FramesStarted() - before, 2u) << "a still reads twice and keeps the second";
    cam->FailReads(1, usbdev::SimReadFault::NoDevice);
    EXPECT_LE(r3->ReadFrame(&node, 896, 680, nullptr, nullptr, false), 0) << "passed up unchanged";
}

TEST_F(TenMpUsb3Test, LostTransferRecoveryRunsOnceBeforeTheNextReadAndAStopClearsIt)
{
    auto* m = Make<TenMp>(0x1148);
    m->ApplyResolution(0);
    // Done before Mark so that its own writes stay out of the recovery sequence compared below.
    m->ApplyGain();
    Mark();
    std::intptr_t lost[3] = {-4, 0, 0}, other[3] = {-3, 0, 0};
    m->ModelHookA(other);
    EXPECT_FALSE(m->RecoveryPending()) << "another code does nothing";
    m->ModelHookA(lost);
    m->ModelHookA(lost);
    EXPECT_TRUE(cam->Log().empty()) << "the notification itself sends nothing";
    m->RunDeferredWork();
    ExpectGolden("recovery_1148.txt");
    Mark();
    m->RunDeferredWork();
    EXPECT_TRUE(Events().empty()) << "two notifications give one recovery";

    m->ModelHookA(lost);
    m->StopSensor();
    EXPECT_FALSE(m->RecoveryPending()) << "a stop drops a pending recovery";
    // The stop has closed the handle, so even the code that normally marks a recovery is ignored.
    m->ModelHookA(lost);
    EXPECT_FALSE(m->RecoveryPending()) << "no handle: nothing";
}

} // namespace
