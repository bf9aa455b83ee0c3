// M3018, the 18-MP USB3 model: its open, the bring-up with the mode bit of 0x3064, line
// lengths and the 210/420 exposure law, the window with the FPGA's column and row counts,
// still and sampling switches, the stop, the temperature and the gain word.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/CmosShared.h"
#include "cmos/Model3018.h"

using namespace cmos;

// Checks the gain and temperature formulas on their own, then the model's calls against the events
// a simulated camera records. Tests program an index with ApplyResolution, call Mark, and compare
// either the last value of a register or the exact sequence of events. Line length ties the cases
// together: it follows from index, speed and the bit read from 0x3064, and the exposure rows are
// worked out from it. WithState changes the simulated sensor between calls to reach the other mode
// bit, failed transfers and a foreign chip id.
TEST(Model3018Law, GainWordAndTemperature)
{
    // b = g·11/10 + 30 (halved off index 0): 140 → 89·128 + 9; 70 → 44·128 + 9.
    EXPECT_EQ(GainCodeIsp21(100, false), 89 * 128 + 9);
    EXPECT_EQ(GainCodeIsp21(100, true), 44 * 128 + 9);
    // 155 % → b = 200: (10, 200) → 64·128 + 10; 300 % → 360: (14, 300) → 76·128 + 14.
    EXPECT_EQ(GainCodeIsp21(155, false), 64 * 128 + 10);
    EXPECT_EQ(GainCodeIsp21(300, false), 76 * 128 + 14);
    // 500 % → 580: (122, 400) → 92·128 + 122; at index 1, 290: (10, 200) → 92·128 + 10.
    EXPECT_EQ(GainCodeIsp21(500, false), 92 * 128 + 122);
    EXPECT_EQ(GainCodeIsp21(500, true), 92 * 128 + 10);
    EXPECT_EQ(TemperatureIsp21(700), 3002) << "(700 - 331.92) / 1.2261 x 10 = 3002.0";
    EXPECT_EQ(TemperatureIsp21(331), -7) << "truncated toward zero";
    EXPECT_EQ(TemperatureIsp21(0), -2707);
}

class Model3018Test : public CmosRigTest {
protected:
    // The writes since the mark (sensor "S11 ..." and FPGA "F ..." lines only).
    std::vector<std::string> Writes()
    {
        // Waits, reads and bridge requests are dropped, so tests can index the register writes by
        // position.
        std::vector<std::string> out;
        for (const auto& e : Events())
            if (e.rfind("S11", 0) == 0 || e.rfind("F ", 0) == 0) out.push_back(e);
        return out;
    }
};

TEST_F(Model3018Test, OpenStartsTheBridgeAndBringUpAtIndexOneSkipping)
{
    // With false, Make leaves the opening to the test; the event list below therefore holds the
    // open sequence and nothing before it.
    auto* m = Make<CModel3018>(0x3018, false);
    ASSERT_TRUE(m->OpenDevice());
    EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 10", "RESET", "WAIT 50", "INIT 3", "WAIT 30"}))
        << "the transport's ready wait, the port reset, the bridge started";
    Mark();
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_TRUE(Events().empty()) << "a second open sends nothing";
    m->skipMode = 1;
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_3018_1_skip.txt");
    EXPECT_EQ(cam->Geometry().width, 2456u);
    EXPECT_EQ(cam->Geometry().height, 1842u);
    EXPECT_EQ(cam->Geometry().trailerBytes, 4u);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_3018.txt");
    // Stopping the sensor also has to give back the handle that OpenDevice took.
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(Model3018Test, LineLengthsAndExposureByTheModeBit)
{
    auto* m = Make<CModel3018>(0x4018);
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_TRUE(m->modeBit3064);
    m->put_Speed(3, true);
    EXPECT_EQ(m->LineLength, 9000u);
    Mark();
    m->put_ExpoTime(85000);
    // 85,000 x 210 / 9000 = 1983.3, truncated to 1983.
    EXPECT_EQ(LastSensorWrite(0x3012), 1983);
    // 0x1FFF sets every bit below bit 13 and leaves bit 13 clear, so the model must test that one
    // bit and not the whole word.
    WithState([](usbdev::CmosSimState& s) { s.sensor[0x3064] = 0x1FFF; });
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_FALSE(m->modeBit3064);
    EXPECT_EQ(m->LineLength, 18000u) << "doubled";
    Mark();
    m->put_ExpoTime(85000);
    // The factor and the line length double together, 85,000 x 420 / 18,000, so the row count
    // stays the same for the same time.
    EXPECT_EQ(LastSensorWrite(0x3012), 1983) << "factor 420 over the doubled line";
    m->put_Speed(0, false);
    EXPECT_EQ(LastSensorWrite(0x0342), 36000);
    Mark();
    m->put_ExpoTime(2000000);
    // 2,000,000 x 420 / 36,000 = 23,333.3, which fits the 16-bit row register.
    EXPECT_EQ(LastSensorWrite(0x3012), 23333);
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "23,333 rows fit: no line length";
    // A failed read of 0x3064 leaves the bit clear.
    WithState([](usbdev::CmosSimState& s) {
        // The stored value has the mode bit set, so a clear modeBit3064 can come only from the
        // failed read.
        s.sensor[0x3064] = 0x2000;
        s.failReads.insert(0x3064);
    });
    ASSERT_TRUE(m->ApplyResolution(2));
    EXPECT_FALSE(m->modeBit3064);
    EXPECT_EQ(m->LineLength, 2u * 7600u);
    // Index 2 at speed 3 with the bit: L 4600; 2,000,000 us is 91,304 rows: halved with the
    // written line length doubled.
    WithState([](usbdev::CmosSimState& s) { s.failReads.clear(); });
    // The bit is read anew at each bring-up, so clearing the failure is enough to bring the
    // shorter line length back.
    ASSERT_TRUE(m->ApplyResolution(2));
    m->put_Speed(3, false);
    Mark();
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x300C), 9200);
    // 91,304 rows do not fit 16 bits; half of them, 45,652, over a line of 9200 instead of 4600
    // keep the same exposure time.
    EXPECT_EQ(LastSensorWrite(0x3012), 45652);
    Mark();
    m->put_ExpoTime(100000);
    // Without this write the doubled 9200 would stay in the sensor and the next exposure would
    // last twice as long as asked.
    EXPECT_EQ(LastSensorWrite(0x300C), 4600) << "the stored line length is written back";
}

TEST_F(Model3018Test, ReadModesAndTheSamplingSwitch)
{
    auto* m = Make<CModel3018>(0x3018);
    for (std::uint32_t skip : {1u, 0u}) {
        m->skipMode = skip;
        Mark();
        ASSERT_TRUE(m->ApplyResolution(1));
        // The two sampling modes differ here in a single bit, 0x0800, which is set for bin.
        EXPECT_EQ(LastSensorWrite(0x3040), skip ? 0x20C3 : 0x28C3);
        Mark();
        ASSERT_TRUE(m->ApplyResolution(0));
        // Index 0 reads the whole sensor, so its read mode and counts must come out the same for
        // both values of skipMode.
        EXPECT_EQ(LastSensorWrite(0x3040), 0x0041);
        EXPECT_EQ(LastFpgaWrite(0), 1226);
        EXPECT_EQ(LastFpgaWrite(1), 3684);
        EXPECT_EQ(LastSensorWrite(0x0340), 4184);
    }
    Mark();
    m->PLModelHookB(1);
    EXPECT_TRUE(Events().empty()) << "index 0: the mode is only stored";
    m->PLModelHookB(0);
    ASSERT_TRUE(m->ApplyResolution(2));
    m->resolutionIndex = 2;
    Mark();
    m->PLModelHookB(1);
    const auto w = Writes();
    // Stops the test here if there are too few writes, since w[0] and w[1] would otherwise read
    // past the end.
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0], "F 0000 = 0131") << "305";
    EXPECT_EQ(w[1], "F 0001 = 039A") << "922";
    EXPECT_EQ(LastSensorWrite(0x3040), 0x21C7);
    // A sampling switch changes the window and read mode but must leave the timing registers
    // alone.
    for (const auto& e : w) {
        EXPECT_NE(e.rfind("S11 0342", 0), 0u) << "no line length";
        EXPECT_NE(e.rfind("S11 3012", 0), 0u) << "no exposure";
        EXPECT_NE(e.rfind("S11 300C", 0), 0u);
    }
    Mark();
    // Only the change between zero and non-zero matters; going from 1 to 2 keeps the same
    // sampling, so nothing is sent.
    m->PLModelHookB(2);
    EXPECT_TRUE(Events().empty()) << "both non-zero";
}

TEST_F(Model3018Test, StillSwitchesRunTheWholeBringUp)
{
    auto* m = Make<CModel3018>(0x3018);
    ASSERT_TRUE(m->ApplyResolution(0));
    m->skipMode = 1;
    Mark();
    m->PrepareResolution(0, true);
    EXPECT_TRUE(Events().empty()) << "the index now programmed: nothing";
    m->PrepareResolution(1, true);
    ExpectGolden("still_3018_1_enter.txt");
    Mark();
    m->PrepareResolution(0, false);
    const auto ev = Events();
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0], "WAIT 10");
    EXPECT_EQ(ev[1], "S11 0103 = 0100");
    EXPECT_EQ(ev.back(), "WAIT 200");
    // Comparing the whole list also proves that the line length is written exactly once.
    EXPECT_EQ(SensorWrites(0x0342), std::vector<std::uint32_t>{9000}) << "speed 3 at index 0";
    // 10,000 x 210 / 9000 = 233, once with the speed and once more; then the gain at index 0.
    EXPECT_EQ(SensorWrites(0x3012), (std::vector<std::uint32_t>{233, 233}));
    // Index 0 does not halve the gain, so 100 % gives the same code as in the formula test above.
    EXPECT_EQ(SensorWrites(0x305E), std::vector<std::uint32_t>{89 * 128 + 9});
}

TEST_F(Model3018Test, AnotherChipFailsAfterTheProbeAndAStillGoesOn)
{
    auto* m = Make<CModel3018>(0x3018);
    // 0x0051 is one off the accepted 0x0050, so a near match must be refused too.
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x0051; });
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(0));
    // The probe gives up only after at least 3000 ms on the rig's clock, so a wrong chip makes
    // ApplyResolution slow as well as false.
    EXPECT_GE(clock.clock().NowMs() - start, 3000u);
    EXPECT_TRUE(Writes().empty()) << "nothing written after a failed probe";
    Mark();
    m->PrepareResolution(1, true);
    EXPECT_EQ(Events().back(), "WAIT 200") << "the still switch goes on";
    WithState([](usbdev::CmosSimState& s) { s.chipId = 0x0050; });
    // A failed probe must not stick: once the id is right, the same model object starts.
    EXPECT_TRUE(m->ApplyResolution(0));
}

TEST_F(Model3018Test, TemperatureGainAndConstants)
{
    auto* m = Make<CModel3018>(0x3018);
    ASSERT_TRUE(m->ApplyResolution(0));
    WithState([](usbdev::CmosSimState& s) { s.temperatureRaw = 700; });
    Mark();
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 3002);
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 30B4 = 0011", "R10 30B2"}));
    WithState([](usbdev::CmosSimState& s) { s.failReads.insert(0x30B2); });
    // The 5 is a marker: a failed read must return E_FAIL and leave the caller's value as it was.
    t = 5;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 5);
    WithState([](usbdev::CmosSimState& s) {
        s.failReads.clear();
        // Now the write that precedes the reading fails, so GetTemperature has to stop before it
        // reads 0x30B2.
        s.failWrites.insert(0x30B4);
    });
    Mark();
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_TRUE(cam->Writes(usbdev::SimSpace::SensorWord).empty());
    for (const auto& e : Events()) EXPECT_NE(e, "R10 30B2") << "no read after a failed write";
    // Cleared so that the gain writes below are not run with a failure still set.
    WithState([](usbdev::CmosSimState& s) { s.failWrites.clear(); });

    Mark();
    m->put_ExpoAGain(300);
    // The gain goes out between setting and clearing 0x0104, in that order; 0x260E is 76 x 128 +
    // 14, the 300 % code.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S11 0104 = 0100", "S11 305E = 260E", "S11 0104 = 0000"}));

    std::int32_t wb[3] = {};
    m->get_DefaultWBGain(wb);
    EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{153, 100, 171}));
    double matrix[9];
    m->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.191714);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 5.0f);
    std::uint16_t lo = 0, hi = 0, def = 0;
    m->get_ExpoAGainRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(100, 500, 100));
    EXPECT_EQ(m->QueryParam(1), 22);
    EXPECT_EQ(m->Constants().lookupTable, nullptr) << "no input table";
    // 314,368 is 2456 x 128.
    EXPECT_EQ(m->TransferBytes(2456), 314368u);
    // One byte per pixel plus the 4 trailer bytes that the camera's geometry reports.
    EXPECT_EQ(m->FrameLength(2456, 1842), 2456u * 1842u + 4u);
}
