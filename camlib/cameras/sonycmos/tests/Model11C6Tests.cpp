// Models 0x11C6, 0x121E, 0x11FF and 0x121C on the simulated camera: the bring-ups, the
// trigger scheme, the line lengths and settle pauses, cooling and temperatures, regions and
// frames against the pattern.
#include "Model11C6Test.h"

TEST_F(Model11C6Test, BringUpsAtEachIndexDepthAndRow)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint16_t speed;
        const char* golden;
    };
    for (const Case& c : {
             Case{0x11C6, 0, false, 2, "bringup_11c6_index0_8bit.txt"},
             Case{0x11C6, 0, true, 2, "bringup_11c6_index0_hbd.txt"},
             Case{0x11C6, 1, false, 2, "bringup_11c6_index1_8bit.txt"},
             Case{0x11C6, 2, false, 2, "bringup_11c6_index2_8bit.txt"},
             Case{0x11C7, 0, false, 2, "bringup_11c7_index0_8bit.txt"},
             Case{0x121E, 0, false, 2, "bringup_121e_index0_8bit.txt"},
             Case{0x11FF, 3, false, 0, "bringup_11ff_index3_8bit_speed0.txt"},
             Case{0x121E, 0, true, 2, "bringup_121e_index0_hbd.txt"},
             Case{0x11FF, 0, false, 2, "bringup_11ff_index0_8bit.txt"},
             Case{0x11C6, 3, true, 2, "bringup_11c6_index3_hbd.txt"},
         }) {
        SCOPED_TRACE(c.golden);
        CModelI2cA* m = FourMode(c.pid, c.index, c.hbd, c.speed, false);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.golden);
    }
}

// Every software trigger re-runs the bring-up; the frame read halts the camera after a
// triggered frame; a resolution change and a depth switch in trigger mode program nothing.
TEST_F(Model11C6Test, TriggerSchemeSequences)
{
    CModelI2cA* m = FourMode(0x11C6, 0, false);
    m->triggerMode_ = 1;
    m->ApplyTriggerMode();
    // The same golden file serves the 0x11FD test, as does the stop file at the end of this test,
    // so both models must send identical events. Editing either file changes what both test suites
    // demand.
    ExpectGolden("triggermode_11fd_enter_8bit.txt");

    Mark();
    EXPECT_TRUE(m->ApplyResolution(0));
    m->PLModelHookA(true);
    // Two calls leave a single 50 ms wait. It belongs to ApplyResolution, which gives the same
    // lone wait in the next test; the depth hook adds no event while trigger mode is on.
    EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 50"}));

    Mark();
    EXPECT_EQ(m->Trigger(1), 0);
    ExpectGolden("trigger_11c6_index0_8bit.txt");
    // 0x161E240 is 23,192,128 bytes, room for the largest readout here: 4128 x 2808 at two bytes a
    // pixel is 23,182,848, plus the 12 bytes that follow the pixels in a frame.
    Node n(0x161E240);
    // Clearing the log between the trigger and the read leaves only the events of ReadFrame, so
    // the golden file below holds the halt alone and not the bring-up that Trigger(1) ran.
    Mark();
    ASSERT_EQ(m->ReadFrame(&n.node, 3704, 2778, nullptr, nullptr, true), 1);
    EXPECT_TRUE(IsSentRegion(n.node.data, 3704, 2778, 1, 0, 0));
    ExpectGolden("halt_fourmode_8bit.txt");

    // Back to video mode: the whole bring-up and the stream started.
    Mark();
    m->triggerMode_ = 0;
    m->ApplyTriggerMode();
    ExpectGolden("triggermode_11c6_leave_8bit.txt");

    // Trigger mode is off again, so the same hook that stayed silent above must now reprogram the
    // running camera for the new depth.
    Mark();
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_11c6_to_hbd.txt");

    Mark();
    m->StopSensor();
    ExpectGolden("stop_11fd.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// A resolution change in trigger mode waits for the next trigger, which programs it.
TEST_F(Model11C6Test, TriggerModeResolutionChangeWaitsForTheTrigger)
{
    // The camera was brought up at index 0 by FourMode, and register 0x2000 holds the index of the
    // programmed readout. It must still be 0 after ApplyResolution(2) and turn to 2 only through
    // Trigger(1), which shows that the model remembers the new index and applies it late.
    for (std::uint16_t pid : {0x121E, 0x11FF}) {
        SCOPED_TRACE(pid);
        CModelI2cA* m = FourMode(pid, 0, false);
        m->triggerMode_ = 1;
        m->ApplyTriggerMode();
        Mark();
        EXPECT_TRUE(m->ApplyResolution(2));
        EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 50"}));
        EXPECT_EQ(cam->Fpga(0x2000), 0);
        m->Trigger(1);
        EXPECT_EQ(cam->Fpga(0x2000), 2);
        // The width register counts in units of 8 pixels: 2048 / 8 = 256.
        EXPECT_EQ(cam->Fpga(0xA200), 256);
        Node n(0x161E240);
        ASSERT_EQ(m->ReadFrame(&n.node, 2048, 1080, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 2048, 1080, 1, 0, 0));
    }
}

// Index 3 is used throughout, the smallest readout at 1360 x 720. Trigger(0) must end with a
// cleared DMA and no sensor write, and must leave TriggerReinit at 0; the Trigger(1) calls after
// it must still work, each adding one frame to the simulator's count.
TEST_F(Model11C6Test, TriggerZeroStartsNothingAndEachTriggerGivesOneFrame)
{
    for (std::uint16_t pid : {0x11C6, 0x121F, 0x11FF, 0x121D}) {
        SCOPED_TRACE(pid);
        CModelI2cA* m = FourMode(pid, 3, false);
        m->triggerMode_ = 1;
        m->ApplyTriggerMode();
        // The count is taken after trigger mode is entered, so frames streamed since the bring-up
        // are already in it and only those caused by triggers can raise it.
        const std::uint64_t before = cam->FramesStarted();
        Mark();
        EXPECT_EQ(m->Trigger(0), 0);
        // With a start position of 0, rfind can match only at the beginning of the string, so it
        // returns 0 for an event that starts with "I2C" and npos for others.
        for (const std::string& e : Events()) EXPECT_NE(e.rfind("I2C", 0), 0u) << e;
        EXPECT_EQ(Events().back(), "DMACLEAR");
        EXPECT_EQ(m->TriggerReinit, 0);
        Node n(0x161E240);
        // No frame comes after Trigger(0).
        clock.clock().Advance(1000);
        EXPECT_EQ(cam->FramesStarted(), before);
        for (int k = 0; k < 3; ++k) {
            m->Trigger(1);
            ASSERT_EQ(m->ReadFrame(&n.node, 1360, 720, nullptr, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, 1360, 720, 1, 0, 0));
            // Reading after each trigger keeps the two in step: the first pass expects before + 1,
            // the third before + 3. A trigger that started two frames would fail here even if the
            // picture were right.
            EXPECT_EQ(cam->FramesStarted(), before + k + 1);
        }
    }
}

// The line-length cells each row, readout, speed and depth select: 0x11C6/0x121E on the
// sensor's shared table, 0x11FF/0x121C on their own.
TEST_F(Model11C6Test, LineLengthCells)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t speeds[3];
    };
    const Case cases[] = {
        // 0x11FF's table: rows with bit 6
        {0x11FF, 0, true, {12000, 8000, 6000}},
        {0x11FF, 0, false, {10000, 6600, 5300}},
        {0x11FF, 1, true, {12000, 8700, 7200}},
        {0x11FF, 1, false, {10000, 7200, 6000}},
        {0x11FF, 2, true, {4000, 2400, 1980}},
        {0x11FF, 2, false, {3280, 2000, 1640}},
        {0x11FF, 3, true, {2000, 1440, 980}},
        {0x11FF, 3, false, {1640, 1200, 820}},
        // its USB2.0 row
        {0x1200, 0, true, {41600, 31200, 20800}},
        {0x1200, 0, false, {20800, 15600, 10400}},
        {0x1200, 1, true, {44800, 33600, 22400}},
        {0x1200, 1, false, {22400, 16800, 11200}},
        {0x1200, 2, true, {8320, 6480, 5400}},
        {0x1200, 2, false, {4160, 3240, 2700}},
        {0x1200, 3, true, {5040, 3360, 2400}},
        {0x1200, 3, false, {2520, 1680, 1200}},
        // 0x121C runs the same table
        {0x121C, 3, false, {1640, 1200, 820}},
        {0x121D, 0, true, {41600, 31200, 20800}},
        // 0x11C6 and 0x121E: the sensor's shared table
        {0x11C6, 0, false, {3900, 1950, 1200}},
        {0x11C6, 1, true, {4960, 3300, 2640}},
        {0x121E, 3, false, {1620, 810, 520}},
        {0x11C7, 0, true, {63000, 39600, 24000}},
        {0x121F, 2, false, {12000, 6000, 3300}},
    };
    for (const Case& c : cases) {
        // No bring-up is run, so the values checked below come from put_Speed alone. The speed
        // given here is overwritten by the loop, which walks through 0, 1 and 2 in the order of
        // the three cells.
        CModelI2cA* m = FourMode(c.pid, c.index, c.hbd, 2, false);
        for (std::uint16_t s = 0; s < 3; ++s) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.pid << " index " << c.index << " hbd " << c.hbd << " speed " << s);
            m->put_Speed(s, true);
            // The chosen cell must appear in the model's field and in both sensor registers, low
            // byte first. For 0x11FF at index 3, 8 bit, speed 0, the value 1640 is 0x0668, so
            // 0x3084 holds 0x68 and 0x3085 holds 0x06. The largest cell, 63000, still fits the two
            // bytes that SensorWord joins.
            EXPECT_EQ(m->LineLength, c.speeds[s]);
            EXPECT_EQ(SensorWord(*cam, 0x3084), c.speeds[s]);
            EXPECT_EQ(SensorWord(*cam, 0x30AC), c.speeds[s]);
        }
    }
    // No row above yields 736, so this cell is checked by calling the lookup function directly
    // instead of going through a model.
    EXPECT_EQ(LineLengthI2cCooled(true, 3, 0, false), 736u);
}

// The settle pause at the end of a bring-up: 300 ms on rows with bit 6 (0x121E: 400 ms), on
// the USB2.0 rows by readout, speed and depth.
TEST_F(Model11C6Test, SettlePausesOnBothRows)
{
    // The pause depends on more than the model. On 0x11C7 at index 0 it is 1800 ms in high depth
    // at speed 0, 1300 ms in 8 bit at the same speed, and 900 ms in high depth at speed 2.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint16_t speed;
        std::uint32_t pause;
    };
    for (const Case& c :
         {Case{0x11C6, 0, true, 0, 300}, Case{0x121E, 1, false, 2, 400}, Case{0x11FF, 2, true, 1, 300},
          Case{0x121C, 0, false, 0, 300}, Case{0x11C7, 0, true, 0, 1800}, Case{0x11C7, 0, false, 0, 1300},
          Case{0x121F, 0, false, 1, 600}, Case{0x121F, 1, true, 0, 1000}, Case{0x1200, 1, false, 2, 300},
          Case{0x1200, 2, true, 0, 700}, Case{0x121D, 2, false, 0, 300}, Case{0x121D, 3, true, 2, 300},
          Case{0x11C7, 0, true, 2, 900}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " index " << c.index << " hbd " << c.hbd
                                        << " speed " << c.speed);
        CModelI2cA* m = FourMode(c.pid, c.index, c.hbd, c.speed, false);
        m->ApplyResolution(c.index);
        const auto ev = Events();
        // The size check must stop the test: with fewer than two events the unsigned ev.size() - 2
        // would wrap around and index far outside the vector.
        ASSERT_GE(ev.size(), 2u);
        EXPECT_EQ(ev.back(), "F 0C00 = 0001");
        // The pause comes second to last because the write to 0x0C00 follows it; a new event added
        // at the end of the bring-up would shift both positions.
        EXPECT_EQ(ev[ev.size() - 2], "WAIT " + std::to_string(c.pause));
    }
}

// Exposure, gain, black level and conversion gain at the Part's points.
TEST_F(Model11C6Test, ExposureGainAndBlackLevel)
{
    CModelI2cA* m = FourMode(0x11C6, 0, false);
    // The exposure figures below hold only for this line length. At 1200 a line lasts 20 us, as 20
    // s making 1,000,000 lines shows.
    EXPECT_EQ(m->LineLength, 1200u);
    m->put_ExpoTime(10000);
    // 10,000 us at 20 us a line is 500 lines. The exposure is the distance between the two words,
    // 1489 - 989 = 500, so neither can be checked for length on its own.
    EXPECT_EQ(SensorWord(*cam, 0x302C), 989u);
    EXPECT_EQ(SensorWord(*cam, 0x30A9), 1489u);
    // 20 s: 1,000,000 lines, past 65535: F = 1000, S = 8, the long pair 0xE7, 3.
    m->put_ExpoTime(20000000);
    EXPECT_EQ(SensorWord(*cam, 0x30A9), 1000u);
    EXPECT_EQ(SensorWord(*cam, 0x302C), 8u);
    EXPECT_EQ(cam->Sensor(0x300E), 0xE7);
    EXPECT_EQ(cam->Sensor(0x300F), 3);

    // The gain code is spread over three registers: the low byte in 0x300A, the next bits in
    // 0x300B, and 0x3012 placed at bit 11, worth 2048.
    auto code = [&] { return cam->Sensor(0x300A) | (cam->Sensor(0x300B) << 8) | (cam->Sensor(0x3012) << 11); };
    m->put_ExpoAGain(100);
    EXPECT_EQ(code(), 0);
    m->put_ExpoAGain(1600);
    EXPECT_EQ(code(), 1920);
    // FourMode cleared both conversion gain flags. Setting one only changes the settings, so the
    // gain is put again to reach the sensor. The same 1600 then gives 1920 + 2048 = 3968.
    m->ActiveContext()->settings.flags |= PLFLAG_CG_BIT0;
    ASSERT_NE(m->get_ConversionGain(), 0);
    m->put_ExpoAGain(1600);
    EXPECT_EQ(code(), 3968);

    // One byte to 0x3042: four times the level in 8 bit, a sixteenth in high bit depth.
    m->put_BlackLevelHw(10);
    EXPECT_EQ(cam->Sensor(0x3042), 40);
    // The field is set without the depth hook, since put_BlackLevelHw looks at the format on each
    // call. Level 192 must become 192 / 16 = 12; the 8 bit rule would give 768, which does not fit
    // one byte.
    m->pixelFormat = 2;
    m->put_BlackLevelHw(192);
    EXPECT_EQ(cam->Sensor(0x3042), 12);
}

// Regions: the binned readouts program no sensor crop; in trigger mode the aligned rectangle
// is all zero; edge rectangles stay inside the readout.
TEST_F(Model11C6Test, Regions)
{
    CModelI2cA* m = FourMode(0x11C6, 2, false);
    EXPECT_EQ(m->ApplyRoi(m->AlignRoi(RoiRect{})), 0);
    // The prefix "I2C 303" covers sensor registers 0x3030 to 0x303F, so any write in that block
    // fails the test.
    for (const std::string& e : Events()) EXPECT_NE(e.rfind("I2C 303", 0), 0u) << e;
    EXPECT_EQ(cam->Fpga(0xA200), 256);
    EXPECT_EQ(cam->Fpga(0xA400), 1080);
    EXPECT_EQ(cam->Fpga(0xA600), 4);
    EXPECT_EQ(cam->Fpga(0xA800), 10);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x0008);
    EXPECT_EQ(cam->Fpga(0x5E00), 540 * 8);

    // The rectangles lie against the right and bottom edges, where growing to the minimum width
    // would overrun the readout. At 3704 wide, a left edge of 3600 plus 120 ends at 3720, so the
    // rectangle has to move left: 3704 - 120 = 3584, and the nearest multiple of 24 below that is
    // 3576.
    struct Edge {
        std::uint16_t pid;
        unsigned index;
        RoiRect in;
        std::int32_t W, H;
    };
    for (const Edge& e :
         {Edge{0x11C6, 0, {3600, 2700, 3704, 2778}, 3704, 2778}, Edge{0x11C6, 0, {3703, 0, 3704, 1}, 3704, 2778},
          Edge{0x11C6, 1, {4000, 2100, 4096, 2160}, 4096, 2160}, Edge{0x121E, 0, {4100, 2800, 4128, 2808}, 4128, 2808},
          Edge{0x121E, 1, {4095, 2159, 4096, 2160}, 4096, 2160}}) {
        SCOPED_TRACE(testing::Message() << std::hex << e.pid << " index " << e.index);
        CModelI2cA* k = FourMode(e.pid, e.index, false, 2, false);
        const RoiRect r = k->AlignRoi(e.in);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, e.W);
        EXPECT_LE(r.bottom, e.H);
        EXPECT_GE(r.right - r.left, 120);
        EXPECT_EQ(r.left % 24, 0);
        EXPECT_EQ(r.top % 4, 0);
        // The same rectangle is asked for again, so only the trigger mode can account for the
        // empty answer.
        k->triggerMode_ = 1;
        EXPECT_TRUE(k->AlignRoi(e.in).IsEmpty());
    }
}

// Whole and cut frames of every model at each readout and depth are the pattern.
TEST_F(Model11C6Test, FramesAgainstThePattern)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t W, H;
        RoiRect roi;
    };
    for (const Case& c : {
             Case{0x11C6, 0, false, 3704, 2778, {480, 200, 960, 1600}},
             Case{0x11C7, 1, true, 4096, 2160, {960, 100, 1200, 1180}},
             Case{0x121E, 0, true, 4128, 2808, {240, 400, 720, 1800}},
             Case{0x121F, 2, false, 2048, 1080, {400, 200, 800, 600}},
             Case{0x11FF, 3, true, 1360, 720, {80, 40, 400, 240}},
             Case{0x1200, 0, false, 3704, 2778, {48, 8, 528, 1400}},
             Case{0x121C, 1, false, 4096, 2160, {24, 4, 264, 1084}},
             Case{0x121D, 3, false, 1360, 720, {0, 0, 400, 240}},
         }) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " index " << c.index << " hbd " << c.hbd);
        CModelI2cA* m = FourMode(c.pid, c.index, c.hbd);
        m->Commands().bSystemInit(3);
        // The last argument is the number of bytes a frame carries beyond its pixels: 3704 x 2778
        // in 8 bit makes 10,289,712 + 12 bytes. The 0x120B tests pass 60 in the same place.
        ExpectFramesOfReadout(m, c.W, c.H, c.hbd, c.roi, 12);
    }
}

// Fan, cooler and temperatures: 0x11C6/0x121E a fan word of 2 and request 40; 0x11FF/0x121C
// the family's cooler bodies and the FPGA temperature word.
TEST_F(Model11C6Test, FanCoolerAndTemperature)
{
    for (std::uint16_t pid : {0x11C6, 0x121F}) {
        SCOPED_TRACE(pid);
        CModelI2cA* m = FourMode(pid, 0, false, 2, false);
        EXPECT_EQ(m->put_FanHw(1), S_OK);
        EXPECT_EQ(Events(), (std::vector<std::string>{"F 0C00 = 0002"}));
        EXPECT_EQ(m->put_FanHw(0), S_OK);
        EXPECT_EQ(cam->Fpga(0x0C00), 0);
        EXPECT_EQ(m->put_TecHw(true), E_NOTIMPL);
        std::int16_t t = 0;
        cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->temperatureEighths = -83; }); // -10.375 degrees
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        // Eighths of a degree become tenths with the fraction cut toward zero: -83 / 8 is -10.375
        // degrees, or -103.75 tenths, reported as -103 and not -104.
        EXPECT_EQ(t, -103);
        cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->failTemperature = true; });
        // The 7 is a marker: a failed read must return E_FAIL and leave the caller's value as it
        // was.
        t = 7;
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
        EXPECT_EQ(t, 7);
        Mark();
        m->IspSetMode(1);
        EXPECT_EQ(Events(), (std::vector<std::string>{"F B000 = 0001"}));
        EXPECT_EQ(m->PLModelHookD(), 0);
        EXPECT_EQ(m->QueryParam(0), 32);
        EXPECT_EQ(m->QueryParam(3), 95);
    }

    CModelI2cA* m = FourMode(0x11FF, 0, false, 2, false);
    EXPECT_EQ(m->put_TecHw(true), 0);
    ExpectGolden("tec_11ff_on.txt");
    Mark();
    EXPECT_EQ(m->put_FanHw(0), 0);
    ExpectGolden("fan_11ff_off_tec_on.txt");
    EXPECT_EQ(m->coolerState, 0);
    // Switching the fan off has just switched the cooler off as well, as coolerState 0 shows. It
    // must be on again before the next step, or the golden file for switching it off would start
    // from the wrong state.
    m->put_TecHw(true);
    Mark();
    EXPECT_EQ(m->put_TecHw(false), 0);
    ExpectGolden("tec_11ff_off.txt");
    Mark();
    EXPECT_EQ(m->put_TecTargetHw(-100), 0);
    // The target is written as a 16-bit two's complement word: 65536 - 100 = 65436, which is
    // 0xFF9C.
    EXPECT_EQ(Events(), (std::vector<std::string>{"WAIT 20", "F 2600 = FF9C"}));

    // The temperature word: primed while the cooler is off, read-only to the host.
    std::int16_t t = 0;
    // GetTemperature writes zeros to this register before it reads. Making it read-only to the
    // host keeps the value set here; 0xFFA0 is -96 as a signed word and is passed on in tenths
    // unchanged.
    cam->SetReadOnlyFpga(0x6000, 0xFFA0); // -9.6 degrees
    Mark();
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, -96);
    // (the transport's FPGA read asks twice, 1 ms apart: the second answer is the register's)
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 6000 = 0000", "WAIT 1", "F 6000 = 0000", "WAIT 1", "READ 6000",
                                                  "WAIT 1", "READ 6000"}));
    // All ones would be -1, or -0.1 degrees, as a signed word, but it counts as a failed read, so
    // that one temperature cannot be reported.
    cam->SetReadOnlyFpga(0x6000, 0xFFFF);
    t = 7;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 7);
    Mark();
    m->IspSetMode(1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F B600 = 0001"}));
    EXPECT_EQ(m->PLModelHookD(), 61);
    const int answers[4] = {7, 8, 30, 60};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m->QueryParam(i), answers[i]);
}

// The pixel size grows with binning: 4.63 at index 0 and 3 x 4.63 = 13.89 at index 3. Either
// output pointer may be left out, as the null one for y shows. The exposure limits are in
// microseconds, so the upper one is 1000 s.
TEST_F(Model11C6Test, AnswersAndRanges)
{
    for (std::uint16_t pid : {0x11C6, 0x121E, 0x11FF, 0x121C}) {
        SCOPED_TRACE(pid);
        CModelI2cA* m = FourMode(pid, 0, false, 2, false);
        ExpectPixelSize(m, 3, 13.89f);
        float x = 0;
        EXPECT_EQ(m->get_PixelSize(0, &x, nullptr), S_OK);
        EXPECT_FLOAT_EQ(x, 4.63f);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(100u, 1000000000u, 10000u));
        std::uint16_t glo = 0, ghi = 0, gdef = 0;
        EXPECT_EQ(m->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
        EXPECT_EQ(std::make_tuple(glo, ghi, gdef), std::make_tuple(100, 16000, 100));
    }
}

// The model is made without being opened, so that register 0xFFFF can be given a wrong identity
// first. OpenDevice must then fail only after at least 2000 ms of the test's clock and leave no
// handle open. With the right identity the same object must open, so a failed attempt may not
// leave it unusable.
TEST_F(Model11C6Test, WrongIdentityClosesTheTransport)
{
    CModel121E* m = Make<CModel121E>(0x121E, false);
    cam->SetReadOnlyFpga(0xFFFF, 0x1234);
    const std::uint64_t t0 = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_GE(clock.clock().NowMs() - t0, 2000u);
    EXPECT_FALSE(m->IsHandleValid());
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetReadOnlyFpga(0xFFFF, 0x294A);
    EXPECT_TRUE(m->OpenDevice());
}
