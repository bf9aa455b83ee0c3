// The two Sony-SPI models on the simulated camera: bring-ups, still switches and the stop,
// the worked examples of their laws, every line-length cell, the longest exact exposure, the
// identity open, the still's double read and frames against the pattern.
#include "SonySpiTest.h"

// Both models at each index and depth: the bring-up, then the stop.
TEST_F(SonySpiTest, BringUpsAndStop)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        const char* file;
    };
    for (const Case& c :
         {Case{0x4002, 0, false, "bringup_4002_index0_8bit.txt"}, Case{0x4002, 0, true, "bringup_4002_index0_hbd.txt"},
          Case{0x4002, 1, false, "bringup_4002_index1_8bit.txt"}, Case{0x4002, 1, true, "bringup_4002_index1_hbd.txt"},
          Case{0x1233, 0, false, "bringup_1233_index0_8bit.txt"}, Case{0x1233, 0, true, "bringup_1233_index0_hbd.txt"},
          Case{0x1233, 1, false, "bringup_1233_index1_8bit.txt"}, Case{0x1233, 1, true, "bringup_1233_index1_hbd.txt"},
          Case{0x1233, 2, false, "bringup_1233_index2_8bit.txt"},
          Case{0x1233, 2, true, "bringup_1233_index2_hbd.txt"}}) {
        SCOPED_TRACE(c.file);
        CModelSonySpi* m = c.pid == 0x4002 ? static_cast<CModelSonySpi*>(Up<CModel4002>(c.pid, c.hbd, c.index, false))
                                           : static_cast<CModelSonySpi*>(Up<CModel1233>(c.pid, c.hbd, c.index, false));
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        EXPECT_EQ(cam->Fpga(0x0A00), 1);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_sonyspi.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// The still switches, entering and leaving; the same index again changes nothing.
TEST_F(SonySpiTest, StillSwitches)
{
    {
        CModel4002* a = Up<CModel4002>(0x4002, false, 0);
        a->PrepareResolution(1, 1);
        ExpectGolden("still_4002_enter_index1.txt");
        Mark();
        a->PrepareResolution(0, 0);
        ExpectGolden("still_4002_leave_index0.txt");
        Mark();
        a->PrepareResolution(0, 0);
        EXPECT_TRUE(Events().empty());
    }
    {
        CModel1233* b = Up<CModel1233>(0x1233, false, 0);
        b->PrepareResolution(2, 1);
        ExpectGolden("still_1233_enter_index2.txt");
        Mark();
        b->PrepareResolution(0, 0);
        ExpectGolden("still_1233_leave_index0.txt");
        Mark();
        b->PrepareResolution(0, 1);
        EXPECT_TRUE(Events().empty());
    }
}

// The worked examples: A's rounded law at index 0, speed 2; both gain laws; B's window at
// index 2; the query answers.
TEST_F(SonySpiTest, WorkedExamples)
{
    // The gain laws: A divides in integers, B truncates the difference.
    struct Gain {
        std::uint16_t percent;
        std::uint32_t a, b;
    };
    const Gain gains[] = {{100, 0, 0}, {300, 1366, 1365}, {1500, 1912, 1911}};

    CModel4002* a = Up<CModel4002>(0x4002, false, 0);
    EXPECT_EQ(a->LineLength, 1080u);
    a->SetExposureSpiA(10000);
    EXPECT_EQ(FrameRegister(), 3120u);
    EXPECT_EQ(Shutter(), 2898u) << "(720,000 + 1620) / 3240 = 222 lines";
    // A long time: shutter 10, frame lines + 10.
    a->SetExposureSpiA(1000000);
    EXPECT_EQ(Shutter(), 10u);
    EXPECT_EQ(FrameRegister(), 22222u + 10u) << "(72,000,000 + 1620) / 3240 = 22222";
    // The register's cap: at index 1, speed 2 (line length 360) 2 s is 133,333 lines.
    EXPECT_TRUE(a->ApplyResolution(1));
    EXPECT_EQ(a->LineLength, 360u);
    a->SetExposureSpiA(2000000);
    EXPECT_EQ(FrameRegister(), 0x1FFFFu);
    EXPECT_EQ(a->QueryParam(0), 7);
    EXPECT_EQ(a->QueryParam(1), 30);
    EXPECT_EQ(a->QueryParam(7), 7);
    for (const Gain& g : gains) {
        SCOPED_TRACE(g.percent);
        EXPECT_EQ(a->put_ExpoAGain(g.percent), S_OK);
        EXPECT_EQ(GainCode(), g.a);
    }
    Mark();
    EXPECT_EQ(a->put_ExpoAGain(300), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"SONYSPI 0009 = 56", "SONYSPI 000A = 05"}));

    CModel1233* b = Up<CModel1233>(0x1233, false, 0);
    b->PrepareResolution(2, 1);
    EXPECT_EQ(cam->Fpga(0xA200), 432);
    EXPECT_EQ(cam->Fpga(0xA400), 1296);
    EXPECT_EQ(cam->Fpga(0xA600), 11);
    EXPECT_EQ(cam->Fpga(0xA800), 14);
    b->SetExposureSpiB(15000000);
    EXPECT_EQ(Shutter(), 10u);
    EXPECT_EQ(FrameRegister(), 2700000u + 10u) << "trunc(15,000,000 x 72 / 400)";
    for (const auto& [index, answer] : {std::pair{0, 5}, std::pair{1, 30}, std::pair{2, 45}, std::pair{7, 5}})
        EXPECT_EQ(b->QueryParam(index), answer) << index;
    for (const Gain& g : gains) {
        SCOPED_TRACE(g.percent);
        EXPECT_EQ(b->put_ExpoAGain(g.percent), S_OK);
        EXPECT_EQ(GainCode(), g.b);
    }
    Mark();
    EXPECT_EQ(b->put_ExpoAGain(300), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"SONYSPI 0009 = 55", "SONYSPI 000A = 05"}));
    // B's law over its whole range, against the double-precision formula.
    for (std::uint16_t g = 100; g <= 1500; ++g) {
        EXPECT_EQ(b->put_ExpoAGain(g), S_OK);
        ASSERT_EQ(GainCode(), static_cast<std::uint32_t>(std::trunc(2048.0 - 204800.0 / g))) << g;
    }
}

// Every cell of both line-length tables, typed from the tables: with record bit 6, and
// without it (doubled in high-bit-depth transfer).
TEST_F(SonySpiTest, EveryLineLengthCell)
{
    struct Cell {
        std::uint16_t pid;
        bool bit6;
        unsigned index;
        bool hbd;
        std::array<std::uint32_t, 4> speeds;
    };
    const Cell cells[] = {
        {0x4002, true, 0, false, {2160, 1400, 1080, 880}},       {0x4002, true, 0, true, {2160, 1400, 1080, 880}},
        {0x4002, true, 1, false, {720, 460, 360, 880}},          {0x4002, true, 1, true, {720, 460, 360, 880}},
        {0x4002, false, 0, false, {5000, 3500, 2500, 880}},      {0x4002, false, 0, true, {10000, 7000, 5000, 880}},
        {0x4002, false, 1, false, {1360, 960, 680, 880}},        {0x4002, false, 1, true, {2720, 1920, 1360, 880}},
        {0x1233, true, 0, false, {7000, 5000, 3500, 3500}},      {0x1233, true, 0, true, {7000, 5000, 3500, 3500}},
        {0x1233, true, 1, false, {1600, 1200, 800, 800}},        {0x1233, true, 1, true, {1600, 1200, 800, 800}},
        {0x1233, true, 2, false, {800, 600, 400, 400}},          {0x1233, true, 2, true, {800, 600, 400, 400}},
        {0x1233, false, 0, false, {24000, 18000, 12000, 12000}}, {0x1233, false, 0, true, {48000, 36000, 24000, 24000}},
        {0x1233, false, 1, false, {6000, 4500, 3000, 3000}},     {0x1233, false, 1, true, {12000, 9000, 6000, 6000}},
        {0x1233, false, 2, false, {2400, 1800, 1200, 1200}},     {0x1233, false, 2, true, {4800, 3600, 2400, 2400}},
    };
    CModel4002* a = Make<CModel4002>(0x4002, false);
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " bit6 " << c.bit6 << " index " << c.index
                                        << " hbd " << c.hbd);
        if (c.pid != 0x4002) continue;
        a->ResIndex = c.index;
        EXPECT_EQ(SpeedCells(a, c.bit6, c.hbd, [&](std::uint16_t s) { return a->LineLengthFor(s); }), c.speeds);
    }
    // A's index 3 and above take the binned readout's row.
    a->ResIndex = 3;
    EXPECT_EQ(SpeedCells(a, true, false, [&](std::uint16_t s) { return a->LineLengthFor(s); }),
              (std::array<std::uint32_t, 4>{720, 460, 360, 880}));

    CModel1233* b = Make<CModel1233>(0x1233, false);
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " bit6 " << c.bit6 << " index " << c.index
                                        << " hbd " << c.hbd);
        if (c.pid != 0x1233) continue;
        b->ResIndex = c.index;
        EXPECT_EQ(SpeedCells(b, c.bit6, c.hbd, [&](std::uint16_t s) { return b->LineLengthFor(s); }), c.speeds);
    }
}

// The range 0x4002 offers ends where every line length of its table still programs the time
// exactly: at the maximum the frame minus the shutter is the line count, counted as the law
// counts it ((t x 72 + 3L / 2) / 3L), in every cell. The old end, 2 s, is cut short at the
// shortest line length.
TEST_F(SonySpiTest, Model4002RangeEndsAtTheLongestExactExposure)
{
    CModel4002* m = Up<CModel4002>(0x4002, false, 0);
    unsigned lo = 0, hi = 0, def = 0;
    ASSERT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(hi, m->LongestExactExposureSpiA());
    EXPECT_EQ(m->exposureMax, hi) << "the pipeline's maximum";
    EXPECT_GT(hi, 1960000u);
    EXPECT_LT(hi, 1966000u);
    ModelRecord rows[2] = {*record, *record};
    rows[1].flags &= ~(1ull << 6);
    bool shortAtTwoSeconds = false;
    for (unsigned index : {0u, 1u})
        for (const ModelRecord& row : rows)
            for (bool hbd : {false, true})
                for (std::uint16_t s = 0; s <= 2; ++s) {
                    SCOPED_TRACE(testing::Message() << "index " << index << " bit6 " << ((row.flags >> 6) & 1)
                                                    << " hbd " << hbd << " speed " << s);
                    m->modelRecord_ = &row;
                    m->pixelFormat = hbd ? 2 : 0;
                    m->ResIndex = index;
                    m->SetLineLength(s);
                    const std::uint64_t c = 3ull * m->LineLength;
                    for (std::uint32_t t : {hi, 2000000u}) {
                        m->SetExposureSpiA(t);
                        const std::uint64_t lines = (t * 72ull + c / 2) / c;
                        const bool exact = FrameRegister() - Shutter() == lines;
                        if (t == hi) {
                            EXPECT_TRUE(exact) << lines;
                        } else if (!exact) {
                            shortAtTwoSeconds = true;
                        }
                    }
                }
    m->modelRecord_ = record;
    EXPECT_TRUE(shortAtTwoSeconds);
}

// Open C: identity 0x1200 at 0xFFFF opens; an identity that never comes ends the open after a
// little more than 2 s with the transport closed, and a later open works.
TEST_F(SonySpiTest, OpenWaitsForTheIdentityAndClosesWhenItNeverComes)
{
    for (std::uint16_t pid : {0x4002, 0x1233}) {
        SCOPED_TRACE(pid);
        CModelSonySpi* m = pid == 0x4002 ? static_cast<CModelSonySpi*>(Make<CModel4002>(pid, false))
                                         : static_cast<CModelSonySpi*>(Make<CModel1233>(pid, false));
        cam->SetFpga(0xFFFF, 0x230B);
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_GT(clock.clock().NowMs() - start, 2000u);
        EXPECT_LT(clock.clock().NowMs() - start, 2100u);
        EXPECT_EQ(cam->OpenHandles(), 0) << "the transport is closed again";
        EXPECT_FALSE(m->IsOpen());
        cam->SetFpga(0xFFFF, 0x1200);
        EXPECT_TRUE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 1);
    }
}

// A still on A reads two frames and keeps the second; a live frame is read once; a first
// read that fails or brings nothing answers at once.
TEST_F(SonySpiTest, Model4002StillReadsTwiceAndKeepsTheSecond)
{
    CModel4002* m = Up<CModel4002>(0x4002, false, 1);
    const std::uint32_t W = 2048, H = 1080;
    Node n(static_cast<std::size_t>(W) * H + 4);
    std::uint64_t before = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
    EXPECT_EQ(cam->FramesStarted(), before + 1) << "a live frame is read once";

    before = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, false), 1);
    EXPECT_EQ(cam->FramesStarted(), before + 2);
    usbdev::SimFrameGeometry geo;
    const std::vector<std::uint8_t> second = cam->ExpectedFrame(before + 1, &geo);
    ASSERT_EQ(geo.width * geo.height, W * H);
    EXPECT_TRUE(std::equal(second.begin(), second.begin() + W * H, n.node.data)) << "the second frame is kept";

    // A first read that fails, and one the camera is unplugged under: the answer comes at
    // once, without a second frame.
    for (usbdev::SimReadFault fault : {usbdev::SimReadFault::Stall, usbdev::SimReadFault::NoDevice}) {
        SCOPED_TRACE(static_cast<int>(fault));
        CModel4002* a = Up<CModel4002>(0x4002, false, 1);
        before = cam->FramesStarted();
        cam->FailReads(1, fault);
        const std::int32_t r = a->ReadFrame(&n.node, W, H, nullptr, nullptr, false);
        EXPECT_NE(r, 1);
        EXPECT_LE(cam->FramesStarted(), before + 1) << "no second read after a failed first";
    }
    // Unplugged after the first frame's reads: the second read answers the device gone.
    CModel4002* u = Up<CModel4002>(0x4002, false, 1);
    const std::uint32_t reads = (W * H + 4 + W * 128 - 1) / (W * 128);
    cam->UnplugAfterReads(static_cast<int>(reads));
    EXPECT_LT(u->ReadFrame(&n.node, W, H, nullptr, nullptr, false), 0);
    EXPECT_FALSE(cam->Plugged());
}

// Frames at every readout and depth are the pattern: the whole readout, whatever region is
// asked for (the models program none).
TEST_F(SonySpiTest, FramesAtEveryReadoutAreThePattern)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
    };
    for (const Case& c : {Case{0x4002, 0, false}, Case{0x4002, 1, false}, Case{0x4002, 1, true}, Case{0x1233, 0, false},
                          Case{0x1233, 1, false}, Case{0x1233, 2, false}, Case{0x1233, 2, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << std::dec << " index " << c.index << " hbd " << c.hbd);
        CModelSonySpi* m = c.pid == 0x4002 ? static_cast<CModelSonySpi*>(Up<CModel4002>(c.pid, c.hbd, c.index))
                                           : static_cast<CModelSonySpi*>(Up<CModel1233>(c.pid, c.hbd, c.index));
        const ModelResolutionEntry& e = m->Constants().resolutions[c.index];
        const std::uint32_t bps = c.hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), e.width * e.height * bps + 4);
        EXPECT_EQ(m->AlignRoi(RoiRect{96, 100, 496, 300}), RoiRect{}) << "no hardware region";
        Node n(static_cast<std::size_t>(e.width) * e.height * bps + 4);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        RECT r{96, 100, 496, 300};
        ASSERT_EQ(m->ReadFrame(&n.node, e.width, e.height, &r, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, e.width, e.height, bps, 0, 0));
    }
}

// No frame while the sensor stands by, though the run word is on; the stop ends them.
TEST_F(SonySpiTest, FramesRunOnlyWhileTheSensorOperates)
{
    CModel1233* m = Up<CModel1233>(0x1233, false, 2);
    EXPECT_GT(cam->FrameLength(), 0u);
    cam->WithLock([&] { cam->WriteSensorLocked(0x0000, 3); });
    const std::uint64_t before = cam->FramesStarted();
    Node n(1728u * 1296u + 4);
    EXPECT_NE(m->ReadFrame(&n.node, 1728, 1296, nullptr, nullptr, true), 1);
    EXPECT_EQ(cam->FramesStarted(), before) << "in standby";
}

// The pixel size by row (the base size times the row's factor), and the refusals.
TEST_F(SonySpiTest, PixelSizeByRow)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        float size;
    };
    for (const Case& c : {Case{0x4002, 0, 1.85f}, Case{0x4002, 1, 3.7f}, Case{0x1233, 0, 1.2f}, Case{0x1233, 1, 2.4f},
                          Case{0x1233, 2, 3.6f}}) {
        SCOPED_TRACE(c.pid * 10 + c.index);
        CSonyCmosModel* m = c.pid == 0x4002 ? static_cast<CSonyCmosModel*>(Make<CModel4002>(c.pid, false))
                                            : static_cast<CSonyCmosModel*>(Make<CModel1233>(c.pid, false));
        ExpectPixelSize(m, c.index, c.size);
    }
}
