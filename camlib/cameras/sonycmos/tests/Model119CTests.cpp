// The 1920 x 1200 FPGA-port models of the second group on the simulated camera: bring-ups,
// depth changes, readout changes and stops against their sequences, the constants of every
// row, exposure arithmetic, line lengths, regions, gains and black levels, and every row
// through the C interface.
#include "Model119CTest.h"

// Checks the register traffic, constants and arithmetic of these camera models on a simulated
// camera, then runs a list of product ids through the exported C interface. Ready makes a model
// that is not brought up yet and sets its fan and trigger fields, so each test decides when
// ApplyResolution runs and what it finds there. Golden files are compared with the log since the
// last mark; other tests read the registers back. The models form two groups, with one readout or
// with a full and a binned one, which differ in shutter registers, gain steps and stop sequence.
TEST_F(Model119CTest, OneReadoutBringUpsDepthChangeAndStops)
{
    // Both ids have to give the same sequence, so one golden serves the pair; the same holds for
    // the pairs of 0x1008 and 0x119C below.
    for (std::uint16_t pid : {0x100A, 0x100F}) {
        SCOPED_TRACE(pid);
        CModel100A* m = Ready<CModel100A>(pid);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_100a_8bit.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1152.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    {
        // Fan 0, trigger mode 1 and speed 2, in place of the model's own default of 1, are all set
        // before ApplyResolution, so that the bring-up finds them.
        CModel1009* m = Ready<CModel1009>(0x1009, false, 0, 1);
        m->speedLevel = 2;
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_1009_8bit_trigger.txt");
    }
    for (std::uint16_t pid : {0x1008, 0x100D}) {
        SCOPED_TRACE(pid);
        CModel1008* m = Ready<CModel1008>(pid);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_1008_8bit.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1152.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    for (std::uint16_t pid : {0x119C, 0x119D}) {
        SCOPED_TRACE(pid);
        CModel119C* m = Ready<CModel119C>(pid);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_119c_8bit.txt");
        Mark();
        m->pixelFormat = 2;
        // The mark comes before both the field and the hook, so the golden holds the writes of the
        // depth change alone.
        m->PLModelHookA(true);
        ExpectGolden("bitdepth_119c_to_packed.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1152.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    // Coming up straight in packed mode has a golden of its own, apart from the one for changing
    // to it later.
    CModel119C* m = Ready<CModel119C>(0x119C, true);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_119c_packed.txt");
}

TEST_F(Model119CTest, TwoReadoutBringUpsReadoutChangesDepthChangeAndStops)
{
    for (std::uint16_t pid : {0xE317, 0x11C2}) {
        for (unsigned index : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << pid << " index " << index);
            // The casts to the common base give both branches of the conditional one type.
            CSonyCmosModel* m = pid == 0xE317 ? static_cast<CSonyCmosModel*>(Ready<CModelE317>(pid))
                                              : static_cast<CSonyCmosModel*>(Ready<CModel11C2>(pid));
            EXPECT_TRUE(m->ApplyResolution(index));
            char name[64];
            std::snprintf(name, sizeof name, "bringup_%s_index%u_8bit.txt", pid == 0xE317 ? "e317" : "11c2", index);
            ExpectGolden(name);
            Mark();
            m->StopSensor();
            // One golden serves both models and both readouts, so the stop must not depend on the
            // index.
            ExpectGolden("stop_1920b.txt");
            EXPECT_EQ(cam->OpenHandles(), 0);
        }
    }
    {
        CModel11C2* m = Ready<CModel11C2>(0x11C2);
        EXPECT_TRUE(m->ApplyResolution(0));
        Mark();
        m->pixelFormat = 2;
        m->PLModelHookA(true);
        ExpectGolden("bitdepth_11c2_index0_to_packed.txt");
    }
    for (std::uint16_t pid : {0x1156, 0x1157}) {
        SCOPED_TRACE(pid);
        // The goldens of the bring-up and the readout changes are compared for 0x1156. 0x1157
        // makes the same calls and is held to the empty log, the index and the shared stop
        // sequence.
        CModel1156* m = Ready<CModel1156>(pid);
        EXPECT_TRUE(m->ApplyResolution(0));
        if (pid == 0x1156) {
            ExpectGolden("bringup_1156_index0_8bit.txt");
        }
        // The current readout: nothing is written.
        Mark();
        m->PrepareStill(0, true);
        EXPECT_TRUE(Events().empty());
        // No new mark is needed: the call before left the log empty, so the golden starts with
        // this change.
        m->PrepareStill(1, false);
        if (pid == 0x1156) {
            ExpectGolden("still_1156_0to1.txt");
        }
        EXPECT_EQ(m->ResIndex, 1u);
        Mark();
        m->PrepareStill(0, true);
        if (pid == 0x1156) {
            ExpectGolden("still_1156_1to0_keep.txt");
        }
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1920b.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// The models are made unopened, so the constants, ranges and defaults have to be available before
// OpenDevice.
TEST_F(Model119CTest, ConstantsOfEveryRow)
{
    struct Row {
        std::uint16_t pid;
        std::uint64_t flags;
        std::uint32_t bayer, flagByte, transfer, resolutions;
        std::uint16_t defaultSpeed;
        unsigned exposureMax, exposureDefault;
        float pixel;
        int queryParam;
        std::int32_t wb[3];
    };
    // 0x1156 stands out: its exposure ends at 15 s where the others allow 1000 s, and its white
    // balance starts at 425, 256, 433 instead of 256 for each channel.
    const Row rows[] = {
        {0x119C, 0x1081492259ull, 4, 0, 0x80000, 1, 2, 1000000000, 10000, 5.86f, 60, {256, 256, 256}},
        {0x100A, 0x1081492259ull, 4, 0, 0x80000, 1, 2, 1000000000, 10000, 5.86f, 60, {256, 256, 256}},
        {0x1009, 0x1081492249ull, 1, 1, 0x80000, 1, 1, 1000000000, 10000, 5.86f, 60, {256, 256, 256}},
        {0x1008, 0x1081492241ull, 2, 0, 0x3C000, 1, 1, 1000000000, 94000, 5.86f, 30, {256, 256, 256}},
        {0x11C2, 0x81492249ull, 3, 0, 0x3C000, 2, 1, 1000000000, 94000, 3.75f, 65, {256, 256, 256}},
        {0x1156, 0x81012041ull, 3, 1, 0x3C000, 2, 1, 15000000, 10000, 3.75f, 65, {425, 256, 433}},
        {0xE317, 0x81492241ull, 3, 0, 0x3C000, 2, 1, 1000000000, 94000, 3.75f, 65, {256, 256, 256}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pid);
        // The base pointer lets one set of checks serve all seven classes, so whatever is called
        // through it has to be part of CSonyCmosModel.
        CSonyCmosModel* m = nullptr;
        switch (r.pid) {
        case 0x119C:
            m = Make<CModel119C>(r.pid, false);
            break;
        case 0x100A:
            m = Make<CModel100A>(r.pid, false);
            break;
        case 0x1009:
            m = Make<CModel1009>(r.pid, false);
            break;
        case 0x1008:
            m = Make<CModel1008>(r.pid, false);
            break;
        case 0x11C2:
            m = Make<CModel11C2>(r.pid, false);
            break;
        case 0x1156:
            m = Make<CModel1156>(r.pid, false);
            break;
        default:
            m = Make<CModelE317>(r.pid, false);
            break;
        }
        const ModelConstants& c = m->Constants();
        EXPECT_EQ(c.storedFlags, r.flags);
        EXPECT_EQ(c.bayer, r.bayer);
        EXPECT_EQ(c.flagByte, r.flagByte);
        EXPECT_EQ(c.transferSize, r.transfer);
        // 4,612,864 bytes hold 1920 x 1200 pixels at two bytes each plus two 4-byte framing words,
        // 4,608,008 in all.
        EXPECT_EQ(c.frameBufferSize, 4612864u);
        EXPECT_EQ(c.resolutionCount, r.resolutions);
        EXPECT_EQ(c.maxFan, 1);
        EXPECT_EQ(c.maxSpeed, 2);
        EXPECT_EQ(m->speedLevel, r.defaultSpeed);
        // The number of readouts decides the expected identity: 8970 with two, 8971 with one.
        // OpenDevice refuses a camera that answers with another number.
        EXPECT_EQ(c.fpgaId, r.resolutions == 2 ? 8970 : 8971);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(lo, 25u);
        EXPECT_EQ(hi, r.exposureMax);
        EXPECT_EQ(def, r.exposureDefault);
        std::uint16_t gLo = 0, gHi = 0, gDef = 0;
        EXPECT_EQ(m->get_ExpoAGainRange(&gLo, &gHi, &gDef), S_OK);
        EXPECT_EQ(gHi, 5000);
        EXPECT_EQ(gDef, 100);
        ExpectPixelSize(m, 0, r.pixel);
        // The second readout bins two by two, so its pixels measure twice as much: 3.75 becomes
        // 7.5.
        if (r.resolutions == 2) ExpectPixelSize(m, 1, 2 * r.pixel);
        EXPECT_EQ(m->QueryParam(1), r.queryParam);
        // The helper's white balance starts at the model's defaults.
        EXPECT_EQ(std::vector<std::int32_t>(m->initialGains, m->initialGains + 3),
                  std::vector<std::int32_t>(r.wb, r.wb + 3));
        // The defaults record: trigger-mode 5 s, video-mode the default exposure, fan 1.
        ParameterSet set{};
        m->get_DefaultParams(&set);
        EXPECT_EQ(set.speed, r.defaultSpeed);
        EXPECT_EQ(set.fan, 1);
        EXPECT_EQ(set.triggerExposure, 5000000u);
        EXPECT_EQ(set.videoExposure, r.exposureDefault);
    }
    // 0x1156 answers its colour matrix (rows summing to one); the others none.
    CModel1156* b = Make<CModel1156>(0x1156, false);
    // Starting from zeros makes the checks below fail if DefaultColorMatrix writes nothing.
    double matrix[9] = {};
    b->DefaultColorMatrix(matrix);
    std::int32_t wb[3] = {};
    b->DefaultWBGain(wb);
    EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{425, 256, 433}));
    EXPECT_DOUBLE_EQ(matrix[0], 1.242792);
    // Rows that sum to one leave a neutral grey unchanged. The tolerance allows for entries given
    // as rounded decimals.
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(matrix[3 * row] + matrix[3 * row + 1] + matrix[3 * row + 2], 1.0, 1e-5);
    EXPECT_EQ(b->QueryParam(0), 30);
    // The lists' missing entries are counted, never sent.
    EXPECT_EQ(SensorList119CMissing(), 33u);
    EXPECT_EQ(SensorListFx2AMissing(), 84u);
}

// Two shutter rules are at work. With two readouts the shutter is frame minus lines minus 1, and
// it reaches 0 once a long exposure has stretched the frame to lines + 1. With one readout it is
// frame minus lines, and a long exposure stretches the frame to lines + 10.
TEST_F(Model119CTest, ExposureArithmetic)
{
    // 0x11C2 at speed 0 in the full readout, 8-bit: line length 400; 10,000 us gives 680
    // lines, frame 1320, shutter 639.
    CModel11C2* b = Ready<CModel11C2>(0x11C2);
    ASSERT_TRUE(b->ApplyResolution(0));
    b->put_Speed(0, true);
    EXPECT_EQ(b->LineLength, 400u);
    // 10,000 x 27.2 / 400 = 680 lines fit the shortest frame, so the shutter alone sets the
    // exposure: 1320 - 680 - 1 = 639.
    b->put_ExpoTime(10000);
    EXPECT_EQ(FrameRegister(), 1320u);
    EXPECT_EQ(ShutterB(), 639u);
    // Past the shortest frame: shutter 0, frame lines + 1; the clamp at 1,000,000,000 us.
    b->put_ExpoTime(2000000000u);
    EXPECT_EQ(ShutterB(), 0u);
    // The clamped time makes 68,000,000 lines, so the frame is 68,000,001.
    EXPECT_EQ(FrameRegister(), static_cast<std::uint32_t>(1000000000.0 * 27.2 / 400) + 1);

    // 0x1008 at speed 2 (line length 620): 1243 lines give shutter 11, 1244 lines shutter 10,
    // both at frame 1254; 0 us is 25 us, one line, shutter 1253.
    CModel1008* c = Ready<CModel1008>(0x1008);
    ASSERT_TRUE(c->ApplyResolution(0));
    c->put_Speed(2, true);
    // The times below are worked out from 620, so another line length has to end the test here and
    // not show up later as a wrong shutter.
    ASSERT_EQ(c->LineLength, 620u);
    for (auto [lines, shutter] : {std::pair{1243u, 11u}, std::pair{1244u, 10u}}) {
        // The time is worked out backwards and rounded up because the model rounds lines down:
        // 1243 x 620 / 23.65 is 32,586.05, so 32,587 us give 1243 lines again, while 32,586 us
        // would give 1242.
        const auto t = static_cast<std::uint32_t>(std::ceil(lines * 620.0 / 23.65));
        ASSERT_EQ(static_cast<std::uint32_t>(t * 23.65 / 620), lines);
        c->put_ExpoTime(t);
        // The second count sits right at the edge: 1244 + 10 is the shortest frame, 1254, so one
        // more line would make the frame grow.
        EXPECT_EQ(ShutterA(), shutter);
        EXPECT_EQ(FrameRegister(), 1254u);
    }
    c->put_ExpoTime(0);
    // 25 x 23.65 / 620 is 0.95 of a line. It is raised to one line instead of being cut to none,
    // which gives 1254 - 1.
    EXPECT_EQ(ShutterA(), 1253u);
    // The range is the model's: a second is programmed whole (not the 2 s of 0x4006's clamp).
    c->put_ExpoTime(3000000);
    // 3 s make 114,435 lines, so the frame is 114,445.
    EXPECT_EQ(FrameRegister(), static_cast<std::uint32_t>(3000000 * 23.65 / 620) + 10);

    // 0x1156 stops at 15 s.
    CModel1156* d = Ready<CModel1156>(0x1156);
    ASSERT_TRUE(d->ApplyResolution(0));
    d->put_ExpoTime(20000000);
    // The 20 s asked for have to be cut to 15 s before the lines are counted. Dividing by the
    // model's own LineLength keeps the check right at whatever speed is in force.
    EXPECT_EQ(FrameRegister(), static_cast<std::uint32_t>(15000000 * 147.72727272727272 / d->LineLength) + 1);

    // 0x119C: the shortest frame follows the window height (a 64-row window: 118 lines).
    CModel119C* a = Ready<CModel119C>(0x119C);
    ASSERT_TRUE(a->ApplyResolution(0));
    // The region is stored as pending and taken over by put_Roi. That has to come before the
    // exposure below, whose shortest frame is computed from the window height.
    a->Roi().SetPending(RoiRect{0, 0, 240, 64});
    FrameNode node;
    a->put_Roi(&node);
    a->put_ExpoTime(100);
    EXPECT_EQ(FrameRegister(), 64u + 54u);
    // 100 x 74.9 / 370 is 20.2, so 20 lines and a shutter of 98.
    EXPECT_EQ(ShutterA(), 118u - static_cast<std::uint32_t>(100 * 74.9 / 370));
}

TEST_F(Model119CTest, LineLengthCells)
{
    // [speed 0, 1, 2, other] in 8-bit transfer and in packed mode.
    CModel119C* a = Ready<CModel119C>(0x119C);
    // The fourth cell is for a speed past the models' maximum of 2: the lookup then falls back to
    // one value, here 1500 in both depths.
    EXPECT_EQ(SpeedCells(a, true, false, [&](std::uint16_t s) { return a->LineLengthFor(s, false); }),
              (std::array<std::uint32_t, 4>{740, 480, 370, 1500}));
    EXPECT_EQ(SpeedCells(a, true, true, [&](std::uint16_t s) { return a->LineLengthFor(s, true); }),
              (std::array<std::uint32_t, 4>{1500, 975, 750, 1500}));
    for (std::uint16_t pid : {0x100A, 0x1009}) {
        // No cast is needed here, unlike for 0x1156 and 0xE317 below, because one of the two
        // pointer types converts to the other.
        auto* m = pid == 0x100A ? Ready<CModel100A>(pid) : Ready<CModel1009>(pid);
        EXPECT_EQ(SpeedCells(m, true, false, [&](std::uint16_t s) { return m->LineLengthFor(s, false); }),
                  (std::array<std::uint32_t, 4>{640, 480, 320, 2400}));
        EXPECT_EQ(SpeedCells(m, true, true, [&](std::uint16_t s) { return m->LineLengthFor(s, true); }),
                  (std::array<std::uint32_t, 4>{1120, 840, 560, 2400}));
    }
    CModel1008* c = Ready<CModel1008>(0x1008);
    for (bool hbd : {false, true}) {
        // The depth is switched before the speeds are tried, yet the cells come out the same: this
        // model's line length does not depend on it. Speed 3 gets the 620 of speed 2.
        c->pixelFormat = hbd ? 2 : 0;
        EXPECT_EQ(SpeedCells(c, true, hbd,
                             [&](std::uint16_t s) {
                                 c->put_Speed(s, true);
                                 return c->LineLength;
                             }),
                  (std::array<std::uint32_t, 4>{1000, 760, 620, 620}));
    }
    // 0x11C2: 400/300/200 in the full readout at 8 bits, doubled binned or packed, 3750 other.
    for (auto [binned, packed, cells] : {std::tuple{false, false, std::array<std::uint32_t, 4>{400, 300, 200, 3750}},
                                         std::tuple{true, false, std::array<std::uint32_t, 4>{800, 600, 400, 3750}},
                                         std::tuple{false, true, std::array<std::uint32_t, 4>{800, 600, 400, 3750}}})
        for (std::uint16_t s = 0; s < 4; ++s) EXPECT_EQ(CModel11C2::LineLength11C2(s, binned, packed), cells[s]);
    // Through the speed slot: what the FPGA gets (0x1156 and 0xE317 halve it when binned).
    CModel11C2* b = Ready<CModel11C2>(0x11C2);
    ASSERT_TRUE(b->ApplyResolution(1));
    b->put_Speed(2, true);
    // Binned, the 200 of speed 2 is doubled, and the FPGA gets the 400 undivided, unlike on the
    // next two models.
    EXPECT_EQ(cam->Fpga(0x8000), 400);
    for (std::uint16_t pid : {0x1156, 0xE317}) {
        SCOPED_TRACE(pid);
        auto* m = pid == 0x1156 ? static_cast<CModelFpgaPort1920B*>(Ready<CModel1156>(pid))
                                : static_cast<CModelFpgaPort1920B*>(Ready<CModelE317>(pid));
        ASSERT_TRUE(m->ApplyResolution(1));
        // LineLength and the register differ in the binned readout: at speed 0 the model keeps
        // 5400 and sends 2700.
        for (auto [s, L] : {std::pair{0, 5400u}, std::pair{1, 4500u}, std::pair{2, 3600u}, std::pair{3, 3750u}}) {
            m->put_Speed(static_cast<std::uint16_t>(s), true);
            EXPECT_EQ(m->LineLength, L);
            EXPECT_EQ(cam->Fpga(0x8000), L / 2);
        }
        // In the full readout the register gets the line length whole, and the cells are smaller:
        // 4500 at speed 0 instead of 5400.
        ASSERT_TRUE(m->ApplyResolution(0));
        for (auto [s, L] : {std::pair{0, 4500u}, std::pair{1, 3750u}, std::pair{2, 3120u}}) {
            m->put_Speed(static_cast<std::uint16_t>(s), true);
            EXPECT_EQ(cam->Fpga(0x8000), L);
        }
    }
}

TEST_F(Model119CTest, RegionsGainsBlackLevelsAndFan)
{
    // (One model at a time: each Ready plugs a fresh camera.)
    CModel119C* a = Ready<CModel119C>(0x119C);
    struct Case {
        RoiRect in, out;
    };
    // The minimum is 240 x 64. In the first case 1800 + 240 would pass 1920, so the left edge
    // moves back to 1680; in the last the top moves to 1200 - 64 = 1136. In the third 41 goes down
    // to 40 and 300 up to 320, and 64 rows from row 2 on end at 66.
    for (const Case& k :
         {Case{{1800, 100, 1900, 200}, {1680, 100, 1920, 200}}, Case{{0, 0, 0, 0}, {0, 0, 1920, 1200}},
          Case{{41, 3, 300, 9}, {40, 2, 320, 66}}, Case{{1000, 1190, 1400, 1199}, {1000, 1136, 1400, 1200}}}) {
        const RoiRect r = a->AlignRoi(k.in);
        EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom),
                  std::tie(k.out.left, k.out.top, k.out.right, k.out.bottom));
    }
    // 0.1 dB steps in the hold 2:0C.
    a->put_ExpoAGain(400);
    // 400 percent is 12.04 dB, so 120 steps; the ninth bit of the code is bit 0 of 4:05.
    EXPECT_EQ(Sensor(4, 0x04) | ((Sensor(4, 0x05) & 1) << 8), 120);
    // The black level four times in 8-bit transfer, as given when packed.
    Mark();
    a->put_BlackLevelHw(5);
    // 5 x 4 = 20 is 0x14. The hold is raised before the two bytes and released after them, so the
    // sensor does not use a new low byte with an old high byte.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S 02:0C = 01", "S 04:58 = 14", "S 04:59 = 00", "S 02:0C = 00"}));
    a->pixelFormat = 2;
    a->put_BlackLevelHw(300);
    // 300 is 0x012C, so 0x2C goes to the low register and 1 to the high one.
    EXPECT_EQ(Sensor(4, 0x58), 300 & 0xFF);
    EXPECT_EQ(Sensor(4, 0x59), 1);
    // On comes before off, so that the 0 is a change and not just what the register held before.
    for (auto [level, word] : {std::pair{1, 1}, std::pair{0, 0}}) {
        EXPECT_EQ(a->put_FanHw(static_cast<std::uint16_t>(level)), S_OK);
        EXPECT_EQ(cam->Fpga(0x0C00), word);
    }

    // 0x100A and 0x1009: steps of 8, at least 208 x 64, widened to the left at the edge;
    // the black level sixteen times.
    {
        CModel100A* e = Ready<CModel100A>(0x100A);
        // The right edge goes up to 1904, a multiple of 8, and the left to 1904 - 208 = 1696. For
        // the same request 0x119C ends at 1920.
        const RoiRect r = e->AlignRoi(RoiRect{1800, 100, 1900, 200});
        EXPECT_EQ(r.left, 1696);
        EXPECT_EQ(r.right, 1904);
        e->put_BlackLevelHw(20);
        EXPECT_EQ(Sensor(4, 0x58), (20 << 4) & 0xFF);
        EXPECT_EQ(Sensor(4, 0x59), 1);
    }

    // 0x11C2 in the binned readout: the readout's own size, its window words.
    CModel11C2* b = Ready<CModel11C2>(0x11C2);
    ASSERT_TRUE(b->ApplyResolution(1));
    // An empty region means the whole of the current readout, here half of 1920 x 1200 each way.
    const RoiRect whole = b->AlignRoi(RoiRect{});
    EXPECT_EQ(whole.right, 960);
    EXPECT_EQ(whole.bottom, 600);
    EXPECT_EQ(b->ApplyRoi(RoiRect{96, 40, 400, 200}), 0);
    // Columns are counted in fours: the width 400 - 96 = 304 gives 76, and the left edge gives 24
    // plus an offset of 2. Rows are sent one by one, 160 of them from 40 + 15 = 55 on.
    EXPECT_EQ(cam->Fpga(0xA200), 76);
    EXPECT_EQ(cam->Fpga(0xA400), 160);
    EXPECT_EQ(cam->Fpga(0xA600), 96 / 4 + 2);
    EXPECT_EQ(cam->Fpga(0xA800), 40 + 15);
    // Gains in 0.3 dB steps, one write.
    for (auto [g, code] : {std::pair{100, 0}, std::pair{5000, 113}, std::pair{200, 20}}) {
        Mark();
        // 200 percent is 6.02 dB or 20 steps, and 5000 percent is 33.98 dB or 113 steps. The code
        // fits one byte, so it needs no hold.
        b->put_ExpoAGain(static_cast<std::uint16_t>(g));
        EXPECT_EQ(Events().size(), 1u);
        EXPECT_EQ(Sensor(2, 0x14), code);
    }
    // The black level in the hold 2:01, sixteen times in 8-bit transfer.
    Mark();
    b->put_BlackLevelHw(5);
    EXPECT_EQ(Events(), (std::vector<std::string>{"S 02:01 = 01", "S 02:0A = 50", "S 02:0B = 00", "S 02:01 = 00"}));
    b->pixelFormat = 2;
    b->put_BlackLevelHw(300);
    EXPECT_EQ(Sensor(2, 0x0A), 300 & 0xFF);
    EXPECT_EQ(Sensor(2, 0x0B), 1);

    // 0x1156 has no trigger input: the core's answers.
    CModel1156* d = Ready<CModel1156>(0x1156);
    Mark();
    EXPECT_EQ(d->Trigger(1), E_NOTIMPL);
    d->ApplyTriggerMode();
    EXPECT_TRUE(Events().empty());
}

// The identity is read from FPGA register 0xFFFF. On a wrong one OpenDevice has to fail and also
// close what it had opened.
TEST_F(Model119CTest, AWrongIdentityClosesTheTransport)
{
    for (std::uint16_t pid : {0x119C, 0x1008, 0x11C2}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = pid == 0x119C   ? static_cast<CSonyCmosModel*>(Make<CModel119C>(pid, false))
                            : pid == 0x1008 ? static_cast<CSonyCmosModel*>(Make<CModel1008>(pid, false))
                                            : static_cast<CSonyCmosModel*>(Make<CModel11C2>(pid, false));
        cam->SetFpga(0xFFFF, 1234);
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 0);
        cam->SetFpga(0xFFFF, pid == 0x11C2 ? 8970 : 8971);
        // The same object is opened again, so a refused open must leave the model able to try once
        // more.
        EXPECT_TRUE(m->OpenDevice());
    }
}

// Every row through the exported C interface: the whole readout, a region where the model
// has one, high bit depth, single triggers on the trigger models (one frame each, none
// after), stop and close.
class Model119CThroughLibraryTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    // The profiles are registered before the one for the test's product id is asked for.
    void SetUp() override
    {
        usbdev::RegisterSonyCmosSimProfiles();
        cam = PlugAlone(usbdev::SonyCmosSimProfile(GetParam()), false);
    }
    // The bus is one shared object, so it is emptied for the next test. cam still holds the camera
    // until the fixture is destroyed, which comes after this.
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // Declared before cam, so constructed first and destroyed last: virtual time is in force for
    // as long as the fixture holds the camera.
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

// The steps build on one another on a single handle: the region stays in force when the depth and
// the trigger option change, so the later frames are 280 x 128 as well.
TEST_P(Model119CThroughLibraryTest, StreamRegionDepthTriggersStop)
{
    const std::uint16_t pid = GetParam();
    IZarvix* h = OpenSimulated(pid);
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    // Six bytes a pixel are twice what the 24-bit pulls need, 1920 x 1200 x 3 = 6,912,000.
    std::vector<std::uint8_t> image(1920 * 1200 * 6);
    auto pull = [&](std::pair<int, int> want) { return PullOfSize(h, w, image.data(), 24, want, 200) == want; };
    EXPECT_TRUE(pull({1920, 1200}));
    // A region on every model's steps; the windowless ones send the whole readout.
    const bool windowed = pid == 0x119C || pid == 0x119D || pid == 0x100A || pid == 0x100F || pid == 0x1009 ||
                          pid == 0x100E || pid == 0x11C2 || pid == 0x11C3;
    const bool framed = pid == 0x100A || pid == 0x100F || pid == 0x1009 || pid == 0x100E;
    EXPECT_EQ(Zarvix_put_Roi(h, 240, 64, 280, 128), S_OK);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(pull({280, 128})) << k;
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(pull({280, 128})) << k;
    EXPECT_EQ(cam->Fpga(0x0200), 1);
    // The length on the wire tells whether the camera did the cropping. 0x119C sends 280 x 128 x 2
    // + 4 = 71,684 bytes and 0x100A, with a second framing word, 71,688. 0x1008 sends the whole
    // 1920 x 1200 x 2 + 4 = 4,608,004, and the region is cut out afterwards.
    EXPECT_EQ(cam->FrameLength(), (windowed ? 280u * 128u : 1920u * 1200u) * 2u + (framed ? 8u : 4u));

    const ModelTableSlot* slot = FindModelByPid(pid);
    ASSERT_NE(slot, nullptr);
    // The flags in the model table decide, so a model without this trigger flag is not put into
    // trigger mode.
    if (slot->record->flags & FLAG_TRIGGER1) {
        EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
        // A failed ASSERT inside a helper just returns from the helper. The wrapper makes it end
        // this test too.
        ASSERT_NO_FATAL_FAILURE(ExpectOneFrameATrigger(h, w, image.data(), 24, 8));
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    // Stop itself has to close the transport, before Zarvix_Close gives up the handle.
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}

// A new id has to be added here and, if its camera crops or frames with two words, to the windowed
// and framed lists in the test too. 0x100E, 0x11C3 and 0xE217 are driven by this test alone.
INSTANTIATE_TEST_SUITE_P(AllRows, Model119CThroughLibraryTest,
                         ::testing::Values(0x119C, 0x119D, 0x100A, 0x100F, 0x1009, 0x100E, 0x1008, 0x100D, 0x11C2,
                                           0x11C3, 0x1156, 0x1157, 0xE317, 0xE217),
                         PidTestName);
