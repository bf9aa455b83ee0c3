// The Panasonic-SPI cameras of the second group on the simulated camera under virtual time:
// 0x1104/0x1102 (no window, their own exposure law, line lengths and mode sequence), the
// members on the 0x106D bodies (0x1184, 0x1182, 0x11F0) and on the 0x11F6 bodies (0x1215,
// 0x1213, 0x11F4, 0x11F2) with what each does differently: sequences, arithmetic, tables,
// answers and frames.
#include "PanasSpiGroupBTest.h"

// ---- 0x1104 / 0x1102 ----

TEST_F(PanasSpiGroupBTest, Model1104ModeSequencesPerIndexDepthAndTriggerMode)
{
    struct Case {
        unsigned index;
        bool hbd, trigger;
        const char* golden;
    };
    const Case cases[] = {{0, false, false, "programmode_1104_index0_8bit.txt"},
                          {0, true, false, "programmode_1104_index0_hbd.txt"},
                          {1, false, false, "programmode_1104_index1_8bit.txt"},
                          {2, false, false, "programmode_1104_index2_8bit.txt"},
                          {0, false, true, "programmode_1104_index0_8bit_trigger.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // Built without the bring-up, so that the trigger mode and the fan can still be changed
        // before the one ApplyResolution whose writes are compared.
        CModelPanasSpiA* m = Up(0x1104, c.index, c.hbd, false);
        m->triggerMode_ = c.trigger ? 1 : 0;
        if (c.trigger) m->fanSpeed = 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.golden);
        // The output word shows the mode the bring-up ended in: 0xFFFF lets frames run in video
        // mode, 0 leaves the camera waiting for a trigger.
        EXPECT_EQ(cam->Fpga(0x0A00), c.trigger ? 0 : 0xFFFF);
        // No window is ever written.
        EXPECT_EQ(cam->Fpga(0xA200), 0);
    }
    // The colour twin runs the same body.
    Up(0x1102, 1, false, false);
    // `model` is the fixture's pointer to the camera made last, here the 0x1102 whose return value
    // from Up was dropped.
    EXPECT_TRUE(model->ApplyResolution(1));
    ExpectGolden("programmode_1104_index1_8bit.txt");
}

TEST_F(PanasSpiGroupBTest, Model1104BitDepthSwitchTriggerAndStop)
{
    CModelPanasSpiA* m = Up(0x1104, 0, false);
    // The depth is stored first and the hook called after it, because the hook writes the sequence
    // for the depth it finds in the model. The second Up below starts over at index 1 with a
    // cleared log, so the two sequences don't mix.
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1104_index0.txt");
    m = Up(0x1104, 1, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1104_index1.txt");

    Mark();
    EXPECT_EQ(m->Trigger(3), 0);
    // The running output is stopped with a 0 before the frame count goes into the same word, so
    // the 3 always follows a stop.
    EXPECT_EQ(Events(), (std::vector<std::string>{"SPI 00A = 0001", "F 0A00 = 0000", "F 0A00 = 0003"}));
    m->triggerMode_ = 1;
    Mark();
    m->ApplyTriggerMode();
    // Going to trigger mode leaves the output word at 0 and then empties the transfer between two
    // waits, 20 and 30 ms, so that no frame of the video stream is taken for a triggered one.
    EXPECT_EQ(Events(), (std::vector<std::string>{"SPI 00A = 0001", "F 0A00 = 0000", "F 0A00 = 0000", "WAIT 20",
                                                  "DMACLEAR", "WAIT 30"}));
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1104.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(PanasSpiGroupBTest, Model1104ExposureLaw)
{
    CModelPanasSpiA* m = Up(0x1104, 0, false);
    // The numbers below hold for this line length alone, the one of index 0, 8-bit, speed 3; if
    // the table changes, they have to be worked out again.
    ASSERT_EQ(m->LineLength, 708u);
    struct Case {
        std::uint32_t us, lines, frame, shutter;
    };
    // The lines are trunc(t x 53.539 x 1.1 / 708), the frame is the larger of 3809 and lines + 10,
    // and the shutter is frame - lines. For 1000 us that is 83.18, so 83 lines, and 3809 - 83 =
    // 3726. For 1 s it is 83182 lines, past the shortest frame, so the frame grows to 83192 and
    // the shutter stays at 10.
    const Case cases[] = {
        {1000, 83, 3809, 3726},
        {1000000, 83182, 83192, 10},
        {0, 20, 3809, 3789},     // raised to 244 us
        {2000000000u, 0, 0, 10}, // clamped to 1,000,000,000 us
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        const ExposureLines x = m->ExposureLinesFor(c.us);
        // A zero in the table means lines and frame are not compared in this loop; the clamped
        // time is checked after it, against the lines of the limit itself.
        if (c.lines) {
            EXPECT_EQ(x.lines, c.lines);
            EXPECT_EQ(x.frame, c.frame);
        }
        EXPECT_EQ(x.shutter, c.shutter);
    }
    EXPECT_EQ(m->ExposureLinesFor(2000000000u).lines, m->ExposureLinesFor(1000000000u).lines);
    // 3798 lines keep the shortest frame, 3799 stretch it: both meet at frame 3809.
    auto timeFor = [](std::uint32_t lines) {
        // The law solved for the time. It is rounded up because the law truncates: 3798 lines need
        // 45658.9 us, so 45659 gives 3798 while 45658 would give 3797 and miss the edge under
        // test.
        return static_cast<std::uint32_t>(std::ceil(lines * 708.0 * 10.0 / (53.539 * 11.0)));
    };
    ExposureLines x = m->ExposureLinesFor(timeFor(3798));
    EXPECT_EQ(x.lines, 3798u);
    EXPECT_EQ(x.frame, 3809u);
    // 3798 + 10 is 3808, one short of the shortest frame, so the spare line goes to the shutter
    // and makes it 11. With 3799 the sum is exactly 3809 and the shutter is at its least, 10.
    EXPECT_EQ(x.shutter, 11u);
    x = m->ExposureLinesFor(timeFor(3799));
    EXPECT_EQ(x.lines, 3799u);
    EXPECT_EQ(x.frame, 3809u);
    EXPECT_EQ(x.shutter, 10u);
    // Written: sensor 86 = 0, 87 = the shutter, the frame to 0x4000/0x5000.
    m->put_ExpoTime(1000000);
    EXPECT_EQ(Frame(0x5000), 83192u);
    EXPECT_EQ(Spi(0x057), 10);
    EXPECT_EQ(Spi(0x056), 0);
}

TEST_F(PanasSpiGroupBTest, Model1104EveryLineLengthCellGainAndAnswers)
{
    struct Case {
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[4];
    };
    // Depth matters at index 0 for every speed, at index 1 for speed 3 alone (780 against 660),
    // and not at all at index 2. Both the 0x1104 class and its colour twin, here by its second id
    // 0x1103, have to give the same cells.
    const Case cases[] = {{0, true, {6440, 3220, 2150, 1320}}, {0, false, {7800, 2640, 1020, 708}},
                          {1, true, {2832, 1380, 900, 780}},   {1, false, {2832, 1380, 900, 660}},
                          {2, true, {1932, 1260, 960, 780}},   {2, false, {1932, 1260, 960, 780}}};
    for (std::uint16_t pid : {0x1104, 0x1103}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(pid);
            SCOPED_TRACE(c.index);
            SCOPED_TRACE(c.hbd);
            CModelPanasSpiA* m = Up(pid, c.index, c.hbd, false);
            for (std::uint16_t s = 0; s < 4; ++s) {
                m->put_Speed(s, true);
                EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
            }
            // Speed 4 is outside the table and falls back to 6440, whatever the index and depth.
            m->put_Speed(4, true);
            EXPECT_EQ(cam->Fpga(0x8000), 6440);
        }
    }
    // Gain codes: 8-bit, and index 0 in high bit depth.
    CModelPanasSpiA* m = Up(0x1104, 0, false, false);
    m->put_ExpoAGain(100);
    // The codes fit 32 steps for every 3 dB around 256, less 96 in 8-bit: gain 100 is 256 - 96 =
    // 160. Gain 2000 is 20 times, 26.02 dB, which is 277.5 steps, truncated to 277, so 160 + 277 =
    // 437.
    EXPECT_EQ(Spi(0x052), 160);
    m->put_ExpoAGain(2000);
    EXPECT_EQ(Spi(0x052), 437);
    EXPECT_EQ(Spi(0x054), 0x100);
    m->pixelFormat = 2;
    m->put_ExpoAGain(100);
    // High bit depth at index 0 adds 32 where 8-bit takes off 96, so both codes move up by 128:
    // 160 becomes 288 and 437 becomes 565.
    EXPECT_EQ(Spi(0x052), 288);
    m->put_ExpoAGain(2000);
    EXPECT_EQ(Spi(0x052), 565);
    // The black level: as given at index 0 in HBD, a quarter elsewhere in HBD, four times in 8-bit.
    m->put_BlackLevelHw(48);
    EXPECT_EQ(Spi(0x1CC), 48);
    m->ResIndex = 1;
    m->put_BlackLevelHw(48);
    // 48 / 4 = 12, and the register is another one too: high bit depth away from index 0 writes
    // 0x2CC, the other two cases 0x1CC.
    EXPECT_EQ(Spi(0x2CC), 12);
    m->pixelFormat = 0;
    m->put_BlackLevelHw(12);
    EXPECT_EQ(Spi(0x1CC), 48);
    // Fan word on/off.
    EXPECT_EQ(m->put_FanHw(1), S_OK);
    EXPECT_EQ(cam->Fpga(0x0C00), 1);
    EXPECT_EQ(m->put_FanHw(0), S_OK);
    EXPECT_EQ(cam->Fpga(0x0C00), 0);
    // No window: any request is the whole readout.
    EXPECT_TRUE(m->AlignRoi(RoiRect{100, 100, 400, 400}).IsEmpty());
    for (unsigned i : {0u, 1u, 2u}) {
        m->ResIndex = i;
        EXPECT_EQ(m->QueryParam(static_cast<int>(i)), i == 1 ? 30 : (i == 2 ? 40 : 19));
    }
    // The pixel grows with the binning of the readout: 7.6 and 11.4 are two and three times 3.8.
    ExpectPixelSize(m, 1, 7.6f);
    ExpectPixelSize(m, 2, 11.4f);
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 3);
    EXPECT_EQ(set.fan, 1);
}

TEST_F(PanasSpiGroupBTest, Model1104FramesAreTheWholeReadout)
{
    for (unsigned index : {0u, 2u}) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(index);
            SCOPED_TRACE(hbd);
            CModelPanasSpiA* m = Up(0x1104, index, hbd);
            const std::uint32_t W = m->Constants().resolutions[index].width,
                                H = m->Constants().resolutions[index].height, bps = hbd ? 2 : 1;
            // The transfer is the picture and 4 more bytes: at index 0 in 8-bit 4640 x 3506 + 4 =
            // 16267844. The node is made just as large, so it must follow if the length changes.
            EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
            Node n(static_cast<std::size_t>(W) * H * bps + 4);
            n.node.pixelFormat = hbd ? 2 : 0;
            // A region handed in changes nothing: the camera sends the readout.
            RECT r{64, 64, 320, 192};
            for (int k = 0; k < 3; ++k) {
                // The first frame is read without a region and the next two with one. All three
                // have to be the full W x H picture starting at (0, 0), which is what IsSentRegion
                // checks below.
                ASSERT_EQ(m->ReadFrame(&n.node, W, H, k ? &r : nullptr, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0)) << "frame " << k;
            }
        }
    }
}

TEST_F(PanasSpiGroupBTest, WrongIdentityClosesTheTransport)
{
    for (std::uint16_t pid : {0x1104, 0x1184, 0x1215}) {
        SCOPED_TRACE(pid);
        CModelPanasSpiA* m = Up(pid, 0, false, false);
        m->StopSensor();
        // 0xFFFF is the register the identity is read from. The camera is stopped first, so that
        // OpenDevice really opens it anew and meets the wrong value.
        cam->SetFpga(0xFFFF, 0x1234);
        const std::uint64_t t0 = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice());
        // The time is virtual, so the whole wait costs the test nothing. The upper bounds allow
        // 100 ms beyond the limit.
        const std::uint64_t took = clock.clock().NowMs() - t0;
        // 2 s for 0x1104, 3 s for the windowed members.
        EXPECT_GE(took, pid == 0x1104 ? 2000u : 3000u);
        EXPECT_LE(took, pid == 0x1104 ? 2100u : 3100u);
        // A failed open must give the handle back, or the next attempt on the same model would
        // start with one still open.
        EXPECT_FALSE(m->IsHandleValid());
        EXPECT_EQ(cam->OpenHandles(), 0);
        cam->SetFpga(0xFFFF, 0x1200);
        // The same object has to recover once the identity is right: it opens, takes its mode and
        // delivers a frame, with nothing left over from the failed attempt.
        EXPECT_TRUE(m->OpenDevice());
        EXPECT_TRUE(m->ApplyResolution(0));
        Node n(4640u * 3526u + 20);
        EXPECT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, true), 1);
    }
}

// ---- the members on the 0x106D bodies ----

TEST_F(PanasSpiGroupBTest, Model1184SequencesAreThe106DOnesWithItsFanAndDepthWord)
{
    CModelPanasSpiA* m = Up(0x1184, 0, false, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_1184_index0_8bit.txt");
    // Trigger(1) at 5 s is the normal path, 1 us more the long one; its frame is realigned.
    SetExposure(5000000);
    Mark();
    m->Trigger(1);
    ExpectGolden("trigger_106d_one_5s.txt");
    SetExposure(5000001);
    Mark();
    m->Trigger(1);
    ExpectGolden("trigger_106d_one_long.txt");
    // The simulated footer is moved, under the camera's lock, before the frame of the long
    // exposure is read, so the read finds it out of place and has to realign. Mark comes after
    // that, so the golden holds the read's own writes and not the trigger's.
    cam->WithLock([&] { usbdev::SonyCmosPanasSim(*cam)->footer = 18; });
    Node n(32842432);
    Mark();
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
    ExpectGolden("realign_106d.txt");
    // Back to 10 ms first: with the long exposure still stored, the triggers below would be
    // compared in the wrong state.
    SetExposure(10000);
    Mark();
    m->Trigger(0);
    ExpectGolden("trigger_106d_zero.txt");
    Mark();
    m->Trigger(0xFFFF);
    ExpectGolden("trigger_106d_freerun.txt");

    // The colour twin 0x1182 is held to the golden of 0x1184 at index 0, and at index 1 the 0x1184
    // is held to the one of 0x106D.
    m = Up(0x1182, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1184_index0.txt");
    m = Up(0x1184, 1, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_106d_index1.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1104.txt");

    // The cooled member stops through its trigger and keeps the cooler's fan body.
    m = Up(0x11F0, 0, false);
    // Up asks for fan 1, so a 0 here shows that this bring-up doesn't pass the fan setting on.
    EXPECT_EQ(cam->Fpga(0x0C00), 0) << "no fan word after the mode";
    Mark();
    m->StopSensor();
    ExpectGolden("stop_11f0.txt");
}

TEST_F(PanasSpiGroupBTest, MembersKeepTheirRangesLineLengthsAndAnswers)
{
    // Exposure clamps: 244 (0x1184, 0x1182), 150 (0x11F0, 0x1215 family); maxima 1e9 or 3600 s.
    struct Range {
        std::uint16_t pid;
        unsigned minimum, maximum;
    };
    // 3600000000 us still fits an unsigned 32-bit value, whose top is 4294967295, but not a signed
    // one, so limits and times have to stay unsigned along the way.
    const Range ranges[] = {{0x1184, 244, 1000000000u}, {0x1182, 244, 1000000000u}, {0x11F0, 150, 1000000000u},
                            {0x1215, 150, 1000000000u}, {0x1213, 150, 1000000000u}, {0x11F4, 150, 3600000000u},
                            {0x11F2, 150, 3600000000u}, {0x1104, 244, 1000000000u}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.pid);
        CModelPanasSpiA* m = Up(r.pid, 0, false, false);
        unsigned lo = 0, hi = 0, def = 0;
        ASSERT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(lo, r.minimum);
        EXPECT_EQ(hi, r.maximum);
        EXPECT_EQ(def, 10000u);
        // A time below the minimum is the minimum.
        EXPECT_EQ(m->ExposureLinesFor(100).lines, m->ExposureLinesFor(r.minimum).lines);
        // Three times the minimum has to give other lines, otherwise the comparison above would
        // also pass for a law that ignores the time.
        EXPECT_NE(m->ExposureLinesFor(r.minimum).lines, m->ExposureLinesFor(r.minimum * 3).lines);
    }

    // Own line lengths: 0x11F0 by speed 0..2 (other speeds 6440), 0x11F2 by speed 0..3, both
    // without a depth distinction, 0x11F2's to 0x4200.
    struct Cells {
        std::uint16_t pid, reg;
        unsigned index;
        std::uint32_t bySpeed[4];
    };
    // The 6440 under speed 3 of 0x11F0 is the fallback for a speed the camera doesn't have; 0x11F2
    // has a real fourth speed and falls back at speed 4, checked after the loop.
    const Cells cells[] = {{0x11F0, 0x8000, 0, {4800, 3000, 2400, 6440}}, {0x11F0, 0x8000, 1, {3360, 2280, 1680, 6440}},
                           {0x11F0, 0x8000, 2, {1920, 1320, 960, 6440}},  {0x11F2, 0x4200, 0, {6930, 4620, 3460, 2310}},
                           {0x11F2, 0x4200, 1, {3960, 2640, 1980, 1320}}, {0x11F2, 0x4200, 2, {2160, 1440, 1080, 720}}};
    for (const Cells& c : cells) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(c.pid);
            SCOPED_TRACE(c.index);
            CModelPanasSpiA* m = Up(c.pid, c.index, hbd, false);
            for (std::uint16_t s = 0; s < 4; ++s) {
                m->put_Speed(s, true);
                EXPECT_EQ(cam->Fpga(c.reg), c.bySpeed[s]) << "speed " << s;
            }
            m->put_Speed(4, true);
            EXPECT_EQ(cam->Fpga(c.reg), 6440);
        }
    }

    // Fan: on/off word (0x1184), level word (0x1215: 0, 1, 2), the cooler's on 0x11F0.
    CModelPanasSpiA* m = Up(0x1215, 0, false, false);
    // Counting down makes each level differ from the one before it, so the 0 at the end is a write
    // that followed a 1.
    for (std::uint16_t level : {2, 1, 0}) {
        EXPECT_EQ(m->put_FanHw(level), S_OK);
        EXPECT_EQ(cam->Fpga(0x0C00), level);
    }
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 3);
    EXPECT_EQ(set.fan, 2);
    m = Up(0x11F0, 0, false, false);
    m->get_DefaultParams(&set);
    // The default speed is 2 because this camera's line lengths end there.
    EXPECT_EQ(set.speed, 2);
    EXPECT_EQ(set.fan, 1);
    Mark();
    EXPECT_EQ(m->put_FanHw(0), S_OK);
    EXPECT_EQ(cam->Fpga(0x0C00), 0);
    EXPECT_EQ(cam->Fpga(0xF000), 0);
    // Both registers may already have been 0, so reading them proves little; the log has to show
    // that the fan call wrote something.
    EXPECT_FALSE(Events().empty());
    // 0x11F0 has no hardware black level (its rows lack bit 22).
    Mark();
    m->put_BlackLevelHw(12);
    EXPECT_TRUE(Events().empty());

    // Colour defaults: 0x11F0 answers and starts from the family's; 0x1182, 0x1213, 0x11F2
    // and 0x1102 from none (gains 256).
    double matrix[9] = {};
    std::int32_t gains[3] = {};
    m->DefaultColorMatrix(matrix);
    m->DefaultWBGain(gains);
    EXPECT_EQ(gains[0], 451);
    EXPECT_EQ(gains[1], 256);
    EXPECT_EQ(gains[2], 393);
    EXPECT_DOUBLE_EQ(matrix[0], 1.231948);
    EXPECT_DOUBLE_EQ(matrix[8], 1.585504);
    // With rows that add up to 1, a grey pixel keeps its value through the matrix; the colour
    // balance is left to the gains.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(matrix[3 * r] + matrix[3 * r + 1] + matrix[3 * r + 2], 1.0, 1e-6);
    for (std::uint16_t pid : {0x1182, 0x1213, 0x11F2, 0x1102}) {
        SCOPED_TRACE(pid);
        CModelPanasSpiA* c = Up(pid, 0, false, false);
        c->DefaultWBGain(gains);
        c->DefaultColorMatrix(matrix);
        // In the first round the array still holds the 1.231948 of 0x11F0, so a 0 here shows that
        // the call clears the matrix and doesn't just leave it alone.
        EXPECT_EQ(matrix[0], 0.0);
    }
}

// ---- the members on the 0x11F6 bodies ----

TEST_F(PanasSpiGroupBTest, Model1215SequencesAreThe11F6OnesWithItsFanLevel)
{
    CModelPanasSpiA* m = Up(0x1215, 0, false, false);
    // Up sets fan 1; 2 is this camera's top level and has to be in place before the mode, since
    // the golden contains the level word.
    m->fanSpeed = 2;
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_1215_index0_video.txt");
    m->triggerMode_ = 1;
    Mark();
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_1215_index0_trigger.txt");

    // Six seconds is long enough for the long exposure path. The frame is read to complete it, and
    // the first trigger after the return to 10 ms has to write the way back to normal operation,
    // which the second golden holds.
    SetExposure(6000000);
    Mark();
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("long_11f6_start.txt");
    cam->SetFpga(0xE200, 13);
    Node n(32842432);
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
    SetExposure(10000);
    Mark();
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("long_11f6_return.txt");

    Mark();
    // The three calls are compared as one sequence, so their order and the values 1 and then 0
    // belong to the golden.
    EXPECT_EQ(m->IspReset(), 0);
    EXPECT_EQ(m->IspSetMode(1), 0);
    EXPECT_EQ(m->IspSetMode(0), 0);
    ExpectGolden("isp_11f6.txt");

    // The cooled members are 0x11F6's as they stand (no fan word after the mode).
    m = Up(0x11F4, 0, false, false);
    // The golden is the one of 0x11F6, although Up asked for fan 1: a fan word at the end would
    // make the comparison fail.
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_11f6_index0_video.txt");
    m = Up(0x1213, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_11f6_index0.txt");
    m = Up(0x1215, 1, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_11f6_index1.txt");
    m = Up(0x1215, 0, false);
    m->StopSensor();
    ExpectGolden("stop_11f6.txt");
}

// ---- the cameras that switch their readout for a still ----

TEST_F(PanasSpiGroupBTest, StillSwitchSequences)
{
    // static_cast checks nothing at run time, so the id has to be one that Up builds as a
    // CModelPanasSpi1158 or a class derived from it. PrepareResolution is reached through that
    // type.
    auto* m = static_cast<CModelPanasSpi1158*>(Up(0x1158, 0, false, false));
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("applyresolution_1158_index0_8bit.txt");
    Mark();
    m->PrepareResolution(1, 1);
    ExpectGolden("switch_1158_to1.txt");
    // To the current index: nothing.
    Mark();
    m->PrepareResolution(1, 0);
    EXPECT_TRUE(Events().empty());
    m = static_cast<CModelPanasSpi1158*>(Up(0x1158, 0, false));
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1158_index0.txt");
    // The others only switch the transfer and write the speed again.
    m = static_cast<CModelPanasSpi1158*>(Up(0x107C, 1, false));
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    // 0x076C is 1900, the line length of 0x107C at index 1 and speed 2. The frame is 0x0803 = 2051
    // and the shutter 0x06CA = 1738, which leaves 313 lines of exposure. The new length is written
    // first and the exposure after it, because the line count depends on the length.
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 0200 = 0001", "F 8000 = 076C", "SPI 056 = 0000", "SPI 057 = 06CA",
                                                  "F 4000 = 0000", "F 5000 = 0803"}));

    for (std::uint16_t pid : {0x107D, 0x107C}) {
        SCOPED_TRACE(pid);
        m = static_cast<CModelPanasSpi1158*>(Up(pid, 0, false, false));
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("applyresolution_107d_index0_8bit.txt");
        Mark();
        // The monochrome and the colour id have to give the same writes, so one pair of goldens
        // serves both.
        m->PrepareResolution(2, 1);
        ExpectGolden("switch_107d_to2.txt");
    }

    m = static_cast<CModelPanasSpi1158*>(Up(0x3016, 0, false, false));
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("applyresolution_3016_index0_8bit.txt");
    Mark();
    m->PrepareResolution(2, 1);
    ExpectGolden("switch_3016_to2_keeping.txt");
    Mark();
    // The earlier switch has made 2 the current index, so asking for it again writes nothing, also
    // with the other second argument. The log is still empty after it, which is why the way back
    // to 0 needs no Mark.
    m->PrepareResolution(2, 0);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(0, 0);
    ExpectGolden("switch_3016_back.txt");

    // Stops: 0x1158 as 0x1104; the others the output, the sensor and the close.
    Mark();
    m->StopSensor();
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 0A00 = 0000", "SPI 000 = 0000", "INIT 0"}));
    m = static_cast<CModelPanasSpi1158*>(Up(0x1158, 0, false));
    m->StopSensor();
    ExpectGolden("stop_1104.txt");
}

TEST_F(PanasSpiGroupBTest, StillSwitchArithmeticTablesAndAnswers)
{
    // 0x3016: 2,000,000 us at line length 1548: trunc(t x 53.539 / L) = 69,171 lines, frame
    // 69,181, shutter 10; the frame never above 0x1FFFF.
    auto* m = static_cast<CModelPanasSpi1158*>(Up(0x3016, 1, false, false));
    m->put_Speed(2, true);
    ASSERT_EQ(m->LineLength, 1548u);
    ExposureLines x = m->ExposureLinesFor(2000000);
    EXPECT_EQ(x.lines, 69171u);
    EXPECT_EQ(x.frame, 69181u);
    EXPECT_EQ(x.shutter, 10u);
    EXPECT_EQ(m->ExposureLinesFor(3000000).lines, 69171u) << "clamped at 2 s";
    // Speed 0 has longer lines, 2376 at this index, so 2 s takes fewer of them than at speed 2 and
    // the frame stays below its limit. The shutter of 0x3016 goes to sensor register 0x064, where
    // 0x107C has it in 0x057.
    m->put_Speed(0, true);
    x = m->ExposureLinesFor(2000000);
    EXPECT_LE(x.frame, 0x1FFFFu);
    m->put_ExpoTime(2000000);
    EXPECT_LE(Frame(0x5000), 0x1FFFFu);
    EXPECT_EQ(Spi(0x064), x.shutter);

    // Line lengths of every cell; speeds above 2 give the first line length.
    struct Cells {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[4];
    };
    // The last number of a row is what an unlisted speed gives, and it belongs to the camera, not
    // to the index: 6440 for 0x1158, 2600 for 0x107D and 0x107C, 7440 for 0x3016. Each second id,
    // such as 0x107F or 0x4016, stands for its model's other row.
    const Cells cells[] = {
        {0x1158, 0, true, {4400, 3000, 2200, 6440}},  {0x1158, 0, false, {5160, 3600, 2580, 6440}},
        {0x1158, 1, true, {4800, 3000, 2400, 6440}},  {0x1158, 1, false, {3600, 2400, 1800, 6440}},
        {0x1158, 2, false, {1920, 1440, 960, 6440}},  {0x107D, 0, true, {7800, 3900, 2600, 2600}},
        {0x107F, 0, false, {7800, 3900, 2600, 2600}}, {0x107C, 1, false, {2830, 2280, 1900, 2600}},
        {0x107E, 2, true, {1930, 1500, 1280, 2600}},  {0x3016, 0, false, {7440, 3720, 2480, 7440}},
        {0x4016, 1, true, {2376, 1900, 1548, 7440}},  {0x3016, 2, false, {2936, 2200, 1638, 7440}},
    };
    for (const Cells& c : cells) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.index);
        CModelPanasSpiA* p = Up(c.pid, c.index, c.hbd, false);
        for (std::uint16_t s = 0; s < 4; ++s) {
            p->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
    }

    // 0x107D's exposure law and shortest frames (no depth distinction).
    m = static_cast<CModelPanasSpi1158*>(Up(0x107D, 0, true, false));
    // The length is set by hand, so the law is tested apart from the speed table: ExposureLinesFor
    // works from the LineLength field as it finds it.
    m->LineLength = 2600;
    x = m->ExposureLinesFor(10000);
    EXPECT_EQ(x.lines, 229u);
    EXPECT_EQ(x.frame, 3710u);
    EXPECT_EQ(m->ExposureLinesFor(20000000).lines, m->ExposureLinesFor(15000000).lines);
    // Its gain: no offset, no register 84; 0x3016's: x 1.15, 128..511 with 0x6000.
    Mark();
    m->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"SPI 052 = 0100"}));
    m->put_ExpoAGain(2000);
    EXPECT_EQ(Spi(0x052), CModelPanasSpi1158::GainCode107D(2000));
    // The same 32 steps for 3 dB as on 0x1104, without the offset: 20 times is 277.5 steps, so 256
    // + 277 = 533. Half is 64.2 steps down, 191.8, truncated to 191. A gain of 20 would come to
    // 106 and is held at the lower limit, 160.
    EXPECT_EQ(CModelPanasSpi1158::GainCode107D(2000), 533);
    EXPECT_EQ(CModelPanasSpi1158::GainCode107D(50), 191);
    EXPECT_EQ(CModelPanasSpi1158::GainCode107D(20), 160);
    m = static_cast<CModelPanasSpi1158*>(Up(0x3016, 0, false, false));
    Mark();
    m->put_ExpoAGain(100);
    m->put_ExpoAGain(1400);
    m->put_ExpoAGain(10);
    // Gain 100 x 1.15 is 1.21 dB or 12.9 steps, so 256 + 12 = 268 = 0x10C, and with 0x6000 it is
    // 0x610C. Gain 1400 would give 513 and stops at 511 = 0x1FF; gain 10 would give 55 and stops
    // at 128 = 0x80.
    EXPECT_EQ(Events(), (std::vector<std::string>{"SPI 061 = 610C", "SPI 061 = 61FF", "SPI 061 = 6080"}));
    // No hardware black level and no fan on these cameras.
    Mark();
    m->put_BlackLevelHw(12);
    m->put_FanHw(1);
    EXPECT_TRUE(Events().empty());

    // Answers.
    struct Answer {
        std::uint16_t pid;
        int q0, q1, q2;
        float pixel1;
        unsigned maximum, def;
        std::int32_t wbRed;
    };
    const Answer answers[] = {{0x1158, 5, 15, 30, 7.6f, 15000000, 10000, 451},
                              {0x107D, 6, 15, 30, 7.6f, 15000000, 10000, 256},
                              {0x107C, 6, 15, 30, 7.6f, 15000000, 10000, 451},
                              {0x3016, 6, 15, 26, 2.67f, 2000000, 94000, 518}};
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.pid);
        CModelPanasSpiA* p = Up(a.pid, 0, false, false);
        EXPECT_EQ(p->QueryParam(0), a.q0);
        EXPECT_EQ(p->QueryParam(1), a.q1);
        EXPECT_EQ(p->QueryParam(2), a.q2);
        ExpectPixelSize(p, 1, a.pixel1);
        unsigned lo = 0, hi = 0, def = 0;
        p->get_ExpTimeRange(&lo, &hi, &def);
        EXPECT_EQ(lo, 244u);
        EXPECT_EQ(hi, a.maximum);
        EXPECT_EQ(def, a.def);
        std::int32_t gains[3] = {};
        p->DefaultWBGain(gains);
        if (a.pid != 0x107D) {
            EXPECT_EQ(gains[0], a.wbRed);
        }
    }
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    // `model` is the camera of the last round, 0x3016, and the gain limit and matrix below are its
    // own. A row added to the table has to go before that one.
    model->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(gmax, 1400);
    double matrix[9] = {};
    model->DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.283077);
    EXPECT_DOUBLE_EQ(matrix[8], 1.718768);
}

TEST_F(PanasSpiGroupBTest, StillReadsDropTheFirstFrameAndAFailedFirstReadEndsAtOnce)
{
    auto* m = static_cast<CModelPanasSpi1158*>(Up(0x107D, 2, false));
    Node n(1536u * 1168u + 4);
    const std::uint64_t before = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&n.node, 1536, 1168, nullptr, nullptr, false), 1);
    // A still throws away the first frame, which may have been exposed before the switch, and
    // returns the second, so two frames are started for one call.
    EXPECT_EQ(cam->FramesStarted(), before + 2) << "the still is the second frame";
    EXPECT_TRUE(IsSentRegion(n.node.data, 1536, 1168, 1, 0, 0));
    ASSERT_EQ(m->ReadFrame(&n.node, 1536, 1168, nullptr, nullptr, true), 1);
    EXPECT_EQ(cam->FramesStarted(), before + 3) << "a preview frame is one read";
    // The output stopped: the first read fails and no second one is made.
    cam->SetFpga(0x0A00, 0);
    Mark();
    EXPECT_LE(m->ReadFrame(&n.node, 1536, 1168, nullptr, nullptr, false), 0);
    EXPECT_EQ(cam->FramesStarted(), before + 3);
}

// ---- the cooled cameras with their own window writer ----

TEST_F(PanasSpiGroupBTest, Model1064ModeDepthAndStopSequences)
{
    struct Case {
        unsigned index;
        bool trigger;
        const char* golden;
    };
    const Case cases[] = {{0, false, "programmode_1064_index0_8bit.txt"},
                          {1, false, "programmode_1064_index1_8bit.txt"},
                          {0, true, "programmode_1064_index0_8bit_trigger.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        CModelPanasSpiA* m = Up(0x1064, c.index, false, false);
        // Set before ApplyResolution, which writes a different sequence for trigger mode.
        m->triggerMode_ = c.trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.golden);
    }
    CModelPanasSpiA* m = Up(0x1064, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1064_index0.txt");
    m = Up(0x1063, 1, false);
    // Written straight into the field, past this camera's highest speed, 2, so that the depth
    // switch has to look up a length that isn't in the table.
    m->speedLevel = 3;
    Mark();
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    // 0x1063 has no speed 3: its line length there is 6440 (755 -> 84 lines at index 1).
    EXPECT_EQ(cam->Fpga(0x4A00), 6440);
    m = Up(0x1064, 1, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1064_index1.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1064.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(PanasSpiGroupBTest, Model1064WindowsAlignmentTablesAndCooling)
{
    // Index 1: {24, 10, 264, 250} -> 0xA200 = 40, 0xA400 = 240, 0xA600 = 21, 0xA800 = 22.
    CModelPanasSpiA* m = Up(0x1064, 1, false);
    const RoiRect r{24, 10, 264, 250};
    EXPECT_EQ(m->AlignRoi(r), r);
    m->ApplyRoi(m->AlignRoi(r));
    // 0xA200 takes the width in units that depend on the readout: 240 / 6 = 40 at index 1, but
    // 4632 / 8 = 579 for the full width at index 0 further down. 0xA400 takes the height in rows.
    EXPECT_EQ(cam->Fpga(0xA200), 40);
    EXPECT_EQ(cam->Fpga(0xA400), 240);
    EXPECT_EQ(cam->Fpga(0xA600), 21);
    EXPECT_EQ(cam->Fpga(0xA800), 22);
    // Index 0 in 8-bit: the 240 minimum, the whole frame for an empty request, 4632 unchanged
    // at the edge; in HBD the rounded request as it is and an empty one left empty.
    m = Up(0x1064, 0, false, false);
    // The request is first widened to multiples of 24 across and 2 down, giving {96, 100, 312,
    // 302}, the result high bit depth returns below. That is 216 x 202, under the minimum, so
    // 8-bit grows it to 240 x 240 from the same corner.
    EXPECT_EQ(m->AlignRoi(RoiRect{100, 101, 300, 301}), (RoiRect{96, 100, 336, 340}));
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 4632, 3506}));
    EXPECT_EQ(m->AlignRoi(RoiRect{4400, 3000, 4632, 3506}), (RoiRect{4392, 3000, 4632, 3506}));
    m->pixelFormat = 2;
    EXPECT_EQ(m->AlignRoi(RoiRect{100, 101, 300, 301}), (RoiRect{96, 100, 312, 302}));
    EXPECT_TRUE(m->AlignRoi(RoiRect{}).IsEmpty());
    // An empty region still reaches the window registers as the whole frame, so high bit depth can
    // leave the request empty without losing the window.
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(cam->Fpga(0xA200), 579);
    EXPECT_EQ(cam->Fpga(0xA400), 3506);

    // The frame read takes the region handed in.
    m = Up(0x1064, 0, false);
    // The edges 480 and 1200 are already multiples of 24 and the size is above the minimum, so the
    // alignment keeps this region as it is.
    const RoiRect a = m->AlignRoi(RoiRect{480, 240, 1200, 720});
    ExpectFramesOfReadout(m, 4632, 3506, false, a, 4);

    // Line lengths: 0x1064 as 0x1104 (to 0x4A00), 0x1063 its own (speeds 0..2).
    struct Cells {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[4];
    };
    const Cells cells[] = {{0x1064, 0, false, {7800, 2640, 1020, 708}}, {0x1064, 1, true, {2832, 1380, 900, 780}},
                           {0x1063, 0, true, {6400, 3220, 2120, 6440}}, {0x1067, 0, false, {7800, 3900, 2580, 6440}},
                           {0x1063, 1, true, {2832, 2280, 1920, 6440}}, {0x1063, 2, false, {1932, 1500, 1272, 6440}}};
    for (const Cells& c : cells) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.index);
        CModelPanasSpiA* p = Up(c.pid, c.index, c.hbd, false);
        for (std::uint16_t s = 0; s < 4; ++s) {
            p->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x4A00), c.bySpeed[s]) << "speed " << s;
        }
    }

    // Cooling: with the TEC off two zero writes come before each temperature read; 0xFFFF is
    // a failure. No hardware black level.
    m = Up(0x1063, 0, false, false);
    cam->SetFpga(0x6000, 250);
    Mark();
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    const auto ev = Events();
    // The log is cleared after the temperature is put in place, so the two zeros counted here come
    // from GetTemperature alone.
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "F 6000 = 0000"), 2);
    Mark();
    m->put_BlackLevelHw(12);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m->PLModelHookD(), 61);
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 2);
    std::int32_t gains[3] = {};
    m->DefaultWBGain(gains);
    EXPECT_EQ(gains[0], 451);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 150u);
    EXPECT_EQ(hi, 1000000000u);
}

// ---- the five-readout cameras ----

TEST_F(PanasSpiGroupBTest, Model1168ApplyResolutionAndTheResetStillSwitch)
{
    auto* m = static_cast<CModelPanasSpi1168*>(Up(0x1168, 0, false, false));
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("applyresolution_1168_index0_8bit.txt");
    Mark();
    m->PrepareResolution(3, 1);
    ExpectGolden("switch_1168_to3.txt");
    Mark();
    m->PrepareResolution(3, 0);
    EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
    Mark();
    // The switch to index 3 has left the output running; the stop turns it off before it touches
    // the sensor, and closes last.
    m->StopSensor();
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 0A00 = 0000", "SPI 000 = 0000", "INIT 0"}));

    // The window of every readout with its full size at (0, 0), and the mode words.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint16_t mode, sensorMode, a200, a400, a600, a800, row732, row733;
    };
    // 0xA200 is 4640 / 8 = 580 at index 0 and 1536 / 6 = 256 at index 4. 0x11C8 differs from
    // 0x1168 in 0xA800 alone, one less at the same index and depth. The two row values are 3521
    // apart at index 0 and 2175 at index 1, in both cases the height plus 15.
    const Case cases[] = {
        {0x1168, 0, false, 0, 1, 580, 3506, 10, 20, 35, 3556},  {0x11C8, 0, false, 0, 1, 580, 3506, 10, 19, 35, 3556},
        {0x1168, 0, true, 0, 4, 580, 3506, 10, 20, 0, 0},       {0x11C8, 0, true, 0, 4, 580, 3506, 10, 19, 0, 0},
        {0x1168, 1, false, 0, 1, 480, 2160, 60, 20, 707, 2882}, {0x11C8, 1, false, 0, 1, 480, 2160, 60, 19, 707, 2882},
        {0x1168, 1, true, 0, 4, 480, 2160, 60, 692, 0, 0},      {0x11C8, 1, true, 0, 4, 480, 2160, 60, 691, 0, 0},
        {0x1168, 2, false, 1, 2, 384, 1750, 12, 12, 0, 0},      {0x11C8, 3, false, 1, 2, 320, 1080, 44, 346, 0, 0},
        {0x1168, 4, true, 2, 3, 256, 1168, 12, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.hbd);
        m = static_cast<CModelPanasSpi1168*>(Up(c.pid, c.index, c.hbd));
        EXPECT_EQ(cam->Fpga(0x2000), c.mode);
        EXPECT_EQ(cam->Fpga(0x1200), c.sensorMode);
        EXPECT_EQ(cam->Fpga(0xA200), c.a200);
        EXPECT_EQ(cam->Fpga(0xA400), c.a400);
        EXPECT_EQ(cam->Fpga(0xA600), c.a600);
        EXPECT_EQ(cam->Fpga(0xA800), c.a800);
        // Sensor registers 732 and 733 are 0x2DC and 0x2DD. The table gives them for 8-bit at
        // indexes 0 and 1; a 0 there means the row is not compared.
        if (c.row732) {
            EXPECT_EQ(Spi(0x2DC), c.row732);
            EXPECT_EQ(Spi(0x2DD), c.row733);
        }
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);
    }
}

TEST_F(PanasSpiGroupBTest, Model1168ArithmeticTablesAlignmentAndAnswers)
{
    struct Cells {
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[4];
    };
    const Cells cells[] = {{0, true, {6440, 3220, 2150, 1440}}, {1, false, {7800, 2640, 1020, 640}},
                           {2, true, {2832, 1380, 900, 810}},   {3, false, {2832, 1380, 900, 600}},
                           {4, false, {1932, 1260, 960, 700}},  {4, true, {1932, 1260, 960, 700}}};
    for (const Cells& c : cells) {
        SCOPED_TRACE(c.index);
        CModelPanasSpiA* p = Up(0x11C8, c.index, c.hbd, false);
        for (std::uint16_t s = 0; s < 4; ++s) {
            p->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
        p->put_Speed(4, true);
        EXPECT_EQ(cam->Fpga(0x8000), 6440);
    }
    // Exposure: trunc(t x 53.539 / L) (no depth factor), clamped to 244..15,000,000 us, the
    // shortest frames by readout.
    auto* m = static_cast<CModelPanasSpi1168*>(Up(0x1168, 1, true, false));
    // Set by hand to keep the law apart from the table: 10000 x 53.539 / 1440 = 371.8, so 371
    // lines.
    m->LineLength = 1440;
    EXPECT_EQ(m->ExposureLinesFor(10000).lines, 371u);
    EXPECT_EQ(m->ExposureLinesFor(10000).frame, 3710u);
    EXPECT_EQ(m->ExposureLinesFor(100).lines, m->ExposureLinesFor(244).lines);
    EXPECT_EQ(m->ExposureLinesFor(16000000).lines, m->ExposureLinesFor(15000000).lines);
    // Changing the index alone leaves the line length at 1440, where 1000 us is 37 lines. That is
    // far below any readout's shortest frame, so the frame returned is the shortest one itself.
    m->ResIndex = 3;
    EXPECT_EQ(m->ExposureLinesFor(1000).frame, 2051u);
    m->ResIndex = 4;
    EXPECT_EQ(m->ExposureLinesFor(1000).frame, 1540u);
    // Gain: +3 dB in HBD at the full-scale readouts 0 and 1, else -9 dB.
    m->ResIndex = 1;
    m->put_ExpoAGain(100);
    // 3 dB are 32 codes, so 256 + 32 = 288 at index 1, and 9 dB are 96, so 256 - 96 = 160 at index
    // 2. The depth is still high in both, which shows that the index decides here.
    EXPECT_EQ(Spi(0x052), 288);
    m->ResIndex = 2;
    m->put_ExpoAGain(100);
    EXPECT_EQ(Spi(0x052), 160);
    // Answers: 43 at 1 and 4, 48 at 2, else 22; no fan, no black level.
    const int answers[5] = {22, 43, 48, 22, 43};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->QueryParam(i), answers[i]);
    Mark();
    m->put_FanHw(1);
    m->put_BlackLevelHw(12);
    EXPECT_TRUE(Events().empty());
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 3);
    EXPECT_EQ(set.fan, 0);
    ExpectPixelSize(m, 3, 7.6f);
    // Alignment: at index 0 the 240 minimum and the whole sensor for an empty request; an edge
    // rectangle stays inside the 4640-wide sensor; elsewhere the rounded request as it is.
    m = static_cast<CModelPanasSpi1168*>(Up(0x1168, 0, false, false));
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 4640, 3506}));
    EXPECT_EQ(m->AlignRoi(RoiRect{100, 101, 300, 301}), (RoiRect{96, 100, 336, 340}));
    const RoiRect edge = m->AlignRoi(RoiRect{4400, 3300, 4640, 3506});
    EXPECT_LE(edge.right, 4640);
    EXPECT_LE(edge.bottom, 3506);
    // The left edge goes down to 4392 = 183 x 24, while the right one can't go up to a multiple of
    // 24 and stays at 4640, the sensor's edge. The height of 206 is raised to 240 by moving the
    // top up, 3506 - 240 = 3266, because there is no room below.
    EXPECT_EQ(edge, (RoiRect{4392, 3266, 4640, 3506}));
    m->ResIndex = 3;
    EXPECT_EQ(m->AlignRoi(RoiRect{100, 101, 300, 301}), (RoiRect{96, 100, 312, 302}));
    EXPECT_TRUE(m->AlignRoi(RoiRect{}).IsEmpty());
}

TEST_F(PanasSpiGroupBTest, Model1168RegionFramesAndTheDroppedStillFrame)
{
    CModelPanasSpiA* m = Up(0x1168, 0, false);
    ExpectFramesOfReadout(m, 4640, 3506, false, m->AlignRoi(RoiRect{480, 240, 1200, 720}), 4);
    m = Up(0x11C8, 4, false);
    Node n(1536u * 1168u + 4);
    const std::uint64_t before = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&n.node, 1536, 1168, nullptr, nullptr, false), 1);
    // As on 0x107D, a still costs two frames: the first is dropped and the second is the one in
    // the node.
    EXPECT_EQ(cam->FramesStarted(), before + 2);
    EXPECT_TRUE(IsSentRegion(n.node.data, 1536, 1168, 1, 0, 0));
}
