// The 5.1 MP sensor models: gain, clock, exposure, window and bridge laws against the
// figures worked out by hand from the sensor's register map, and the mends.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model120F.h"

using namespace cmos;

// The gain is first counted in twelfths, truncated, and the second argument is the highest count
// accepted. 534 % is 64 twelfths and takes the halved form, 32 + 64 + 256 = 352. 141 and 142 % are
// neighbours chosen to land on either side of a whole step (16.92 and 17.04).
TEST(FiveMpGain, CodesOfBothForms)
{
    // 100 %: 12, 16 (141·12/100), 17 (142·12/100); 300 %: 36, 50, 51; plus 256.
    EXPECT_EQ(GainCode5M(100, 126), 268);
    EXPECT_EQ(GainCode5M(141, 126), 272);
    EXPECT_EQ(GainCode5M(142, 126), 273);
    EXPECT_EQ(GainCode5M(300, 126), 292);
    EXPECT_EQ(GainCode5M(423, 126), 306);
    EXPECT_EQ(GainCode5M(426, 126), 307);
    // The doubler range and the forms' upper ends; outside both: 12.
    EXPECT_EQ(GainCode5M(534, 126), 64 / 2 + 64 + 256);
    EXPECT_EQ(GainCode5M(1000, 126), 120 / 2 + 64 + 256);
    // 1000 % is 120 twelfths: within a limit of 126, but past 119, so the code drops to that of
    // 100 % instead of saturating.
    EXPECT_EQ(GainCode5M(1000, 119), 12 + 256);
    EXPECT_EQ(GainCode5M(50, 126), 12 + 256);
}

// Each Make in these tests replaces both the model and the simulated camera and then clears the
// log, so expectations see only what follows it, or what follows a later Mark. A pointer from an
// earlier Make is dead after the next one.
class FiveMpTest : public CmosRigTest {};

TEST_F(FiveMpTest, GainWritesTheFourRegistersInOrder)
{
    // The outer two registers take the code of the gain itself and the middle two those of 1.41
    // and 1.42 times it: 300 % gives 300, 423, 426 and 300 %, hence 292, 306, 307, 292.
    for (auto [gain, want] : {std::pair<int, std::vector<std::uint32_t>>{100, {268, 272, 273, 268}},
                              std::pair<int, std::vector<std::uint32_t>>{300, {292, 306, 307, 292}}}) {
        auto* m = Make<CModel120F>(0x120F);
        m->put_ExpoAGain(static_cast<std::uint16_t>(gain));
        std::vector<std::uint32_t> got;
        for (const auto& e : cam->Writes(usbdev::SimSpace::SensorWord)) got.push_back(e.regValue);
        // The whole list is compared, so an extra sensor write fails the test as much as a wrong
        // order does.
        EXPECT_EQ(got, want) << gain;
    }
}

// Register 17 holds the multiplier in its high byte and 1 in its low byte: 54·256 + 1 = 13825,
// 20·256 + 1 = 5121, 40·256 + 1 = 10241.
TEST_F(FiveMpTest, ClockOfBothRowsAndOfTheTwin)
{
    // 0x120F carries bit 6: 54 at speed 0 at every index. Its USB2.0 row 0x1210 does not:
    // 20, doubled away from index 0. 0x1236 always takes the slow table.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        int reg17;
    } cases[] = {{0x120F, 0, 13825}, {0x120F, 1, 13825}, {0x120F, 2, 13825}, {0x1210, 0, 5121},
                 {0x1210, 1, 10241}, {0x1236, 1, 10241}, {0x1236, 0, 5121}};
    for (const Case& c : cases) {
        auto* m = Make<CModel120F>(c.pid);
        // The index is set in the field, without ApplyResolution, so the log holds the clock
        // routine's writes alone.
        m->ResIndex = c.index;
        Mark();
        m->SetClock5M(0);
        EXPECT_EQ(SensorWrites(17), std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.reg17)})
            << std::hex << c.pid << " " << c.index;
        // Register 0x10 must be written before and after the multiplier: 0x51 comes first and 0x53
        // last.
        EXPECT_EQ(Events().front(), "S11 0010 = 0051");
        EXPECT_EQ(Events().back(), "S11 0010 = 0053");
    }
}

TEST_F(FiveMpTest, ExposureOf120FAtSpeedSix)
{
    auto* m = Make<CModel120F>(0x120F);
    m->ApplyResolution(0);
    EXPECT_EQ(m->LineLength, 2592u + 916u);
    m->speedLevel = 6;
    Mark();
    m->put_ExpoTime(70000);
    EXPECT_EQ(LastSensorWrite(8), 0);
    // 1915 lines of 3508 over 70,000 µs come to about 96 line units per microsecond.
    EXPECT_EQ(LastSensorWrite(9), 1915);
}

TEST_F(FiveMpTest, ExposureOf1187AfterSetMode)
{
    auto* m = Make<CModel1187>(0x1187);
    m->ApplyResolution(0);
    EXPECT_EQ(m->HorizontalBlanking, 450u);
    EXPECT_EQ(m->WindowWidth, 2592u);
    m->speedLevel = 6;
    Mark();
    m->put_ExpoTime(70000);
    // The divisor is 2·450 + 2592 = 3492; at 48 units per microsecond, 70,000 µs make 3,360,000 /
    // 3492 = 962 lines.
    EXPECT_EQ(LastSensorWrite(9), 962);
    EXPECT_EQ(LastSensorWrite(8), 0);
}

TEST_F(FiveMpTest, LongExposureOf1187CarriesIntoRegisterEight)
{
    // Index 2, skip, speed 6: D = 2·600 + 640 = 1840, factor 84: 91,304 lines.
    auto* m = Make<CModel1187>(0x1187);
    m->skipMode = 1;
    m->ApplyResolution(2);
    m->speedLevel = 6;
    Mark();
    m->put_ExpoTime(2000000);
    // The line count does not fit 16 bits: 91,304 = 1·65,536 + 25,768, the carry going to register
    // 8 and the rest to register 9.
    EXPECT_EQ(LastSensorWrite(8), 1);
    EXPECT_EQ(LastSensorWrite(9), 25768);
}

TEST_F(FiveMpTest, WindowOf1187AtIndexZeroKeepsTheStoredBlanking)
{
    // The window writes blanking 468 while the exposure still divides by 2·450 + width.
    auto* m = Make<CModel1187>(0x1187);
    m->ApplyResolution(0);
    Mark();
    // The region is given by its edges, so it is 1024 × 512. The starts carry the sensor's offsets
    // (100 + 54 rows, 100 + 16 columns) and the sizes are written less one.
    m->ApplyRoi({100, 100, 1124, 612});
    EXPECT_EQ(LastSensorWrite(5), 468);
    EXPECT_EQ(m->HorizontalBlanking, 450u);
    EXPECT_EQ(m->WindowWidth, 1024u);
    EXPECT_EQ(LastSensorWrite(1), 154);
    EXPECT_EQ(LastSensorWrite(2), 116);
    EXPECT_EQ(LastSensorWrite(3), 511);
    EXPECT_EQ(LastSensorWrite(4), 1023);
}

TEST_F(FiveMpTest, AllZeroRegionOn120FProgramsTheWholeResolutionWithColumnOffsetZero)
{
    auto* m = Make<CModel120F>(0x120F);
    m->ApplyResolution(1);
    Mark();
    m->ApplyRoi({});
    // Index 1: column start 2x + 16 with x = 1280 - 1280 = 0, row start 54, sizes 2·1280 + 31, 2·960 + 23.
    EXPECT_EQ(LastSensorWrite(2), 16);
    EXPECT_EQ(LastSensorWrite(1), 54);
    EXPECT_EQ(LastSensorWrite(4), 2591);
    EXPECT_EQ(LastSensorWrite(3), 1943);
    EXPECT_EQ(LastSensorWrite(11), 1);
    usbdev::CmosSimState s;
    // The simulator's state is copied under its lock, and the checks then run on the copy.
    WithState([&](usbdev::CmosSimState& st) { s = st; });
    EXPECT_EQ(s.frameWidth, 1280);
    EXPECT_EQ(s.frameHeight, 960);
}

TEST_F(FiveMpTest, BridgeWindowMasksTheHighParts)
{
    // The low byte goes out before the high part. The high bytes 0x12 and 0x07 lose bits 4 and 2,
    // leaving 0x02 and 0x03.
    auto* m = Make<CModel120F>(0x120F);
    BridgeWindow2630 r{};
    r.w[4] = 0x1234;
    r.w[5] = 0x0784;
    m->SetBridgeWindow2630(r);
    const auto ev = Events();
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0], "B 2741 = 34");
    EXPECT_EQ(ev[1], "B 2742 = 02");
    EXPECT_EQ(ev[2], "B 2743 = 84");
    EXPECT_EQ(ev[3], "B 2744 = 03");
}

TEST_F(FiveMpTest, SecondOpenSendsNothing)
{
    auto* m = Make<CModel1187>(0x1187);
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_TRUE(cam->Requests().empty());
    auto* b = Make<CModel120F>(0x120F);
    EXPECT_TRUE(b->OpenDevice());
    EXPECT_TRUE(cam->Requests().empty());
}

TEST_F(FiveMpTest, ProbeThatNeverSeesTheChipFailsAndClosesTheTransport)
{
    // The three rounds are a failing read, a silent chip and a wrong id. Each must use up the two
    // seconds of virtual time before the open gives up, and must leave no handle open.
    for (int fault = 0; fault < 3; ++fault) {
        auto* m = Make<CModel120F>(0x120F, false);
        WithState([&](usbdev::CmosSimState& s) {
            s.chipReadFails = fault == 0;
            s.chipSilent = fault == 1;
            s.chipId = fault == 2 ? 0x1601 : s.chipId;
        });
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice()) << fault;
        EXPECT_GE(clock.clock().NowMs() - start, 2000u);
        EXPECT_FALSE(m->IsOpen());
        EXPECT_EQ(cam->OpenHandles(), 0) << fault;
        // A later start with good answers succeeds.
        WithState([&](usbdev::CmosSimState& s) {
            s.chipReadFails = s.chipSilent = false;
            s.chipId = 0x1801;
        });
        // The same object is opened again, so a failed open may not leave state behind that blocks
        // the next one.
        EXPECT_TRUE(m->OpenDevice()) << fault;
    }
}

TEST_F(FiveMpTest, ProbeAnsweringAtOnceStillWaitsOnePause)
{
    for (auto [pid, pause] : {std::pair<std::uint16_t, const char*>{0x120F, "WAIT 50"}, {0x1236, "WAIT 100"}}) {
        CModel120F* m = pid == 0x1236 ? Make<CModel1236>(pid, false) : Make<CModel120F>(pid, false);
        EXPECT_TRUE(m->OpenDevice());
        const auto ev = Events();
        auto read = std::find(ev.begin(), ev.end(), "R10 0000");
        ASSERT_NE(read, ev.end());
        ASSERT_NE(read, ev.begin());
        // The pause sits between the last bridge write and the first id read, so even a chip that
        // is ready at once is read only after it; the single read shows that a good answer ends
        // the probe.
        EXPECT_EQ(*(read - 1), pause) << std::hex << pid;
        EXPECT_EQ(*(read - 2), "B 376C = 00");
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "R10 0000"), 1);
    }
}

TEST_F(FiveMpTest, BridgeSetUpGoesOutWholeWhenEveryRequestFails)
{
    auto* m = Make<CModel120F>(0x120F);
    cam->StallRequest(0x51, true);
    Mark();
    m->InitBridge2630();
    std::size_t writes = 0;
    for (const auto& e : cam->Requests())
        if (e.request == 0x51) ++writes;
    // Stalled requests are still logged, so the full count shows that the set-up does not stop at
    // the first failure.
    EXPECT_EQ(writes, 42u);
}

TEST_F(FiveMpTest, PixelSizeAtTheCountIsRefused)
{
    auto* m = Make<CModel1187>(0x1187, false);
    float x = 0, y = 0;
    // Valid indices are 0 to 2, so 3 is the first one refused. Either output pointer may be left
    // out, as the null x shows.
    EXPECT_EQ(m->get_PixelSize(3, &x, &y), E_INVALIDARG);
    EXPECT_EQ(m->get_PixelSize(1, nullptr, &y), S_OK);
    EXPECT_FLOAT_EQ(y, 4.4f);
}
