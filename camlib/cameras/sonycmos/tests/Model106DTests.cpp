// Models 0x106D and 0x106B, and their later revision 0x11F6 and 0x11EA, on the simulated camera under virtual time: the
// mode, trigger, long-exposure, bit-depth and stop sequences, the exposure, line-length, gain, black-level and ROI
// arithmetic, and the frame read with its long-exposure realignment (pixels compared with the simulated frames).
#include "Model106DTest.h"

TEST_F(Model106DTest, ModeTriggerLongExposureDepthAndStopSequences)
{
    CModelPanasSpiA* m = Up(0x106D, 0, false, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_106d_index0_8bit.txt");

    // Trigger(1) at exactly 5 s takes the normal path, one microsecond more the long one.
    SetExposure(5000000);
    Mark();
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("trigger_106d_one_5s.txt");
    SetExposure(5000001);
    Mark();
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("trigger_106d_one_long.txt");
    EXPECT_EQ(m->LongExposure, 1);
    // Trigger(2) with a long exposure does nothing.
    Mark();
    EXPECT_EQ(m->Trigger(2), S_OK);
    EXPECT_TRUE(Events().empty());
    // The long frame: realigned and the sensor re-armed.
    SetFooter(18);
    Node n(32842432);
    Mark();
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
    ExpectGolden("realign_106d.txt");

    SetExposure(10000);
    Mark();
    m->Trigger(0);
    ExpectGolden("trigger_106d_zero.txt");
    EXPECT_EQ(m->LongExposure, 0);
    Mark();
    m->Trigger(0xFFFF);
    ExpectGolden("trigger_106d_freerun.txt");

    Mark();
    m->StopSensor();
    ExpectGolden("stop_106d.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(Model106DTest, BitDepthSwitchAtIndexZeroAndOne)
{
    CModelPanasSpiA* m = Up(0x106D, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_106d_index0.txt");
    m = Up(0x106D, 1, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_106d_index1.txt");
}

TEST_F(Model106DTest, ModeRegistersAtEachIndex)
{
    struct Case {
        unsigned index;
        bool hbd;
        std::uint16_t mode, sensorMode, a200, a400, a600, a800;
    };
    const Case cases[] = {
        {0, false, 0, 1, 580, 3526, 10, 26},
        {0, true, 0, 4, 580, 3526, 10, 26},
        {1, false, 1, 2, 384, 1770, 17, 16},
        {2, false, 2, 3, 256, 1180, 17, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CModelPanasSpiA* m = Up(0x106B, c.index, c.hbd, false);
        m->ApplyResolution(c.index);
        EXPECT_EQ(cam->Fpga(0x2000), c.mode);
        // The mode's sensor setting comes first; the trigger path leaves 5 behind.
        const auto ev = Events();
        const auto first =
            std::find_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("F 1200", 0) == 0; });
        ASSERT_NE(first, ev.end());
        char want[16];
        std::snprintf(want, sizeof want, "F 1200 = %04X", c.sensorMode);
        EXPECT_EQ(*first, want);
        EXPECT_EQ(cam->Fpga(0xA200), c.a200);
        EXPECT_EQ(cam->Fpga(0xA400), c.a400);
        EXPECT_EQ(cam->Fpga(0xA600), c.a600);
        EXPECT_EQ(cam->Fpga(0xA800), c.a800);
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF) << "running freely";
    }
}

TEST_F(Model106DTest, ExposureArithmetic)
{
    struct Case {
        std::uint32_t us, frame, shutter;
    };
    // Index 0, 8-bit, 3506 rows, line length 660.
    const Case cases[] = {{100000, 8121, 10}, {10000, 3607, 2796}, {100, 3607, 3607 - 12}, {150, 3607, 3607 - 12}};
    CModelPanasSpiA* m = Up(0x106D, 0, false);
    ASSERT_EQ(m->LineLength, 660u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        m->SetExposurePanasSpiA(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Spi(0x057), c.shutter);
    }
    // The longest exposure: 3600 s.
    m->SetExposurePanasSpiA(0xFFFFFFFFu);
    const auto lines = static_cast<std::uint32_t>(3600000000.0 * 53.539 / 660.0);
    EXPECT_EQ(FrameRegister(), lines + 10);
}

TEST_F(Model106DTest, EveryLineLengthCell)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[4];
    };
    const Case cases[] = {
        {0x106D, 0, false, {1980, 1320, 900, 660}},     {0x106D, 0, true, {3960, 2640, 1980, 1320}},
        {0x106D, 1, false, {1800, 1200, 900, 600}},     {0x106D, 1, true, {1800, 1200, 900, 720}},
        {0x106D, 2, false, {1800, 1200, 960, 600}},     {0x106D, 2, true, {1800, 1200, 960, 600}},
        {0x1076, 0, false, {11880, 10560, 9240, 7920}}, {0x1076, 0, true, {19800, 18480, 17160, 15840}},
        {0x1076, 1, false, {10800, 7200, 5400, 3600}},  {0x1076, 1, true, {21600, 14400, 10800, 7200}},
        {0x1075, 2, false, {5400, 3600, 2700, 1800}},   {0x1075, 2, true, {10800, 7200, 5400, 3600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.hbd);
        CModelPanasSpiA* m = Up(c.pid, c.index, c.hbd, false);
        for (std::uint16_t s = 0; s < 4; ++s) {
            m->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
        EXPECT_EQ(m->LineLengthPanasSpiA(4), 6440u);
    }
}

TEST_F(Model106DTest, GainAndBlackLevelCodes)
{
    struct Case {
        unsigned index;
        bool hbd;
        std::uint16_t percent, code;
    };
    const Case cases[] = {{0, false, 100, 160},  {0, true, 100, 288},  {1, true, 200, 224}, {0, true, 200, 352},
                          {2, false, 2000, 437}, {0, true, 2000, 565}, {0, false, 50, 160}, {0, true, 65535, 576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        CModelPanasSpiA* m = Up(0x106D, c.index, c.hbd, false);
        m->put_ExpoAGain(c.percent);
        EXPECT_EQ(Spi(0x052), c.code);
        EXPECT_EQ(Spi(0x054), 0x100);
    }
    // A stored 48: the helper hands 3 in 8-bit and 48 in HBD.
    struct Level {
        unsigned index;
        bool hbd;
        std::uint16_t word;
    };
    for (const Level& l : {Level{0, false, 12}, Level{0, true, 48}, Level{1, true, 12}}) {
        CModelPanasSpiA* m = Up(0x106D, l.index, l.hbd, false);
        EXPECT_EQ(m->ApplyBlackLevel(), 0);
        EXPECT_EQ(Spi(0x1CC), l.word);
        EXPECT_EQ(Spi(0x2CC), l.word);
    }
}

TEST_F(Model106DTest, RoiAlignmentStaysInsideTheMode)
{
    struct Case {
        unsigned index;
        bool hbd;
        RoiRect in, out;
    };
    const Case cases[] = {
        {0, false, {10, 11, 100, 100}, {0, 10, 240, 250}},
        {0, false, {0, 0, 0, 0}, {0, 0, 4640, 3506}},
        {0, true, {10, 11, 100, 100}, {0, 0, 4640, 3506}},
        {1, false, {10, 11, 100, 100}, {0, 0, 2304, 1750}},
        {2, false, {10, 11, 100, 100}, {0, 0, 1536, 1160}},
        // Touching the right and bottom edges: the edge holds and the start stays on its step.
        {0, false, {4600, 3400, 4640, 3506}, {4392, 3266, 4640, 3506}},
        {0, false, {1000, 3000, 4640, 3506}, {1000 - 1000 % 24, 3000, 4640, 3506}},
        {0, false, {0, 0, 4630, 3505}, {0, 0, 4632, 3506}},
        {0, false, {4630, 0, 4640, 240}, {4392, 0, 4640, 240}},
    };
    for (const Case& c : cases) {
        CModelPanasSpiA* m = Up(0x106D, c.index, c.hbd, false);
        const RoiRect o = m->AlignRoi(c.in);
        EXPECT_EQ(o.left, c.out.left) << c.in.left;
        EXPECT_EQ(o.top, c.out.top) << c.in.top;
        EXPECT_EQ(o.right, c.out.right) << c.in.right;
        EXPECT_EQ(o.bottom, c.out.bottom) << c.in.bottom;
        EXPECT_EQ(o.left % 24, 0);
        EXPECT_LE(o.right, static_cast<std::int32_t>(m->Constants().resolutions[c.index].width));
    }
}

TEST_F(Model106DTest, FramesAndLongExposuresDeliverThePattern)
{
    // A normal frame, whole and a region, at index 0 in 8-bit.
    CModelPanasSpiA* m = Up(0x106D, 0, false);
    Node n(32842432);
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, true), 1);
    EXPECT_EQ(n.node.data, n.node.buffer);
    EXPECT_TRUE(IsSentRegion(n.node.data, 4640, 3506, 1, 0, 0));
    const RoiRect roi = m->AlignRoi({480, 200, 1440, 800});
    m->ApplyRoi(roi);
    RECT r{roi.left, roi.top, roi.right, roi.bottom};
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, &r, nullptr, true), 1);
    EXPECT_EQ(cam->FrameLength(), 960u * 620u + 4u);
    EXPECT_TRUE(IsSentRegion(n.node.data, 960, 600, 1, 480, 200));

    // A long exposure with trailer byte 10 at index 0 in 8-bit: the image starts 8 rows in.
    m->ApplyRoi(RoiRect{});
    SetExposure(6000000);
    m->triggerMode_ = 1;
    SetFooter(10);
    m->Trigger(1);
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
    EXPECT_EQ(n.node.data, n.node.buffer + 8u * 4640u);
    EXPECT_TRUE(IsSentRegion(n.node.data, 4640, 3506, 1, 0, 8)) << "the pattern from the image's first row";

    // Two long exposures in a row at index 0 in HBD: only the image pointer moves, and by at
    // most the mode's 20 rows; the buffer pointer stays where the node has it.
    m = Up(0x106D, 0, true);
    SetExposure(6000000);
    m->triggerMode_ = 1;
    Node wide(32842432);
    wide.node.pixelFormat = 2;
    for (std::uint8_t footer : {0, 5}) {
        SetFooter(footer);
        m->Trigger(1);
        std::uint8_t* const buffer = wide.node.buffer;
        ASSERT_EQ(m->ReadFrame(&wide.node, 4640, 3506, nullptr, nullptr, false), 1);
        EXPECT_EQ(wide.node.buffer, buffer);
        EXPECT_EQ(wide.node.data, buffer + (20u - footer) * 4640u * 2u);
        EXPECT_TRUE(IsSentRegion(wide.node.data, 4640, 3506, 2, 0, 20u - footer));
    }

    // At the 3 x 3 readout the limit is 16 rows: 16 gives no shift, 17 and 255 are ignored;
    // the sensor is re-armed every time.
    m = Up(0x106D, 2, false);
    SetExposure(6000000);
    m->triggerMode_ = 1;
    Node small(32842432);
    for (std::uint8_t footer : {16, 17, 255, 6}) {
        SCOPED_TRACE(footer);
        SetFooter(footer);
        m->Trigger(1);
        Mark();
        ASSERT_EQ(m->ReadFrame(&small.node, 1536, 1160, nullptr, nullptr, false), 1);
        const std::uint32_t shift = footer <= 16 ? 16u - footer : 0u;
        EXPECT_EQ(small.node.data, small.node.buffer + shift * 1536u);
        ExpectGolden("realign_106d.txt");
    }
}

TEST_F(Model106DTest, Answers)
{
    CModelPanasSpiA* m = Up(0x106B, 0, false, false);
    EXPECT_EQ(m->QueryParam(0), 19);
    EXPECT_EQ(m->QueryParam(1), 30);
    EXPECT_EQ(m->QueryParam(2), 40);
    const float sizes[] = {3.8f, 7.6f, 11.4f};
    for (unsigned i = 0; i < 3; ++i) {
        float x = 0, y = 0;
        EXPECT_EQ(m->get_PixelSize(i, &x, &y), S_OK);
        EXPECT_FLOAT_EQ(x, sizes[i]);
        EXPECT_FLOAT_EQ(y, sizes[i]);
    }
    float x = 0;
    EXPECT_EQ(m->get_PixelSize(3, &x, &x), E_INVALIDARG);
    EXPECT_EQ(m->get_PixelSize(0, nullptr, nullptr), E_POINTER);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(lo, 150u);
    EXPECT_EQ(hi, 3600000000u);
    EXPECT_EQ(def, 10000u);
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    EXPECT_EQ(m->get_ExpoAGainRange(&gmin, &gmax, &gdef), S_OK);
    EXPECT_EQ(gmax, 2000);
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 3);
    EXPECT_EQ(set.fan, 1);
    // The family's FPGA temperature word (primed while the cooler is off).
    cam->SetReadOnlyFpga(0x6000, 0xFF9C);
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, -100);
}

// ---- the later revision: 0x11F6 and 0x11EA ----

TEST_F(Model106DTest, LaterRevisionSequences)
{
    // The mode in video mode, and in a trigger mode (the output stays off).
    CModelPanasSpiA* m = Up(0x11F6, 0, false, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_11f6_index0_video.txt");
    m->triggerMode_ = 1;
    Mark();
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("programmode_11f6_index0_trigger.txt");
    EXPECT_EQ(cam->Fpga(0x0A00), 0);

    // A long exposure (writer D) and its return.
    SetExposure(6000000);
    Mark();
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("long_11f6_start.txt");
    EXPECT_EQ(m->LongExposure, 1);
    cam->SetFpga(0xE200, 13);
    Node n(32842432);
    ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
    SetExposure(10000);
    Mark();
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("long_11f6_return.txt");
    EXPECT_EQ(m->LongExposure, 0);

    // The ISP slots.
    Mark();
    EXPECT_EQ(m->IspReset(), 0);
    EXPECT_EQ(m->IspSetMode(1), 0);
    EXPECT_EQ(m->IspSetMode(0), 0);
    ExpectGolden("isp_11f6.txt");

    // Bit depth at index 0 and 1, in video mode.
    m = Up(0x11F6, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_11f6_index0.txt");
    m = Up(0x11F6, 1, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_11f6_index1.txt");

    m = Up(0x11F6, 0, false);
    m->StopSensor();
    ExpectGolden("stop_11f6.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(Model106DTest, LaterRevisionStopWithALongExposureLeavesTheOutputOff)
{
    // Video mode, 10 s: the restart's window writer runs the output again and the long
    // path adds nothing after it; the stop still ends with the output off.
    CModelPanasSpiA* m = Up(0x11EA, 0, false);
    SetExposure(10000000);
    Mark();
    m->StopSensor();
    const auto ev = Events();
    std::string lastRun;
    for (const std::string& e : ev)
        if (e.rfind("F 0A00", 0) == 0) lastRun = e;
    EXPECT_EQ(lastRun, "F 0A00 = 0000");
    EXPECT_EQ(ev.back(), "INIT 0");
    EXPECT_EQ(cam->Fpga(0x0A00), 0);
}

TEST_F(Model106DTest, LaterRevisionArithmeticAndTransferBlocks)
{
    CModelPanasSpiA* m = Up(0x11F6, 0, false);
    ASSERT_EQ(m->LineLength, 660u);
    struct Case {
        std::uint32_t us, frame, shutter;
    };
    // 100 us is taken as 150 us: 12 lines.
    for (const Case& c : {Case{10000, 3809, 2991}, Case{100000, 8192, 10}, Case{100, 3809, 3809 - 12}}) {
        SCOPED_TRACE(c.us);
        m->SetExposurePanasSpi(c.us);
        EXPECT_EQ((std::uint32_t(cam->Fpga(0x4000)) << 16) | cam->Fpga(0x4100), c.frame);
        EXPECT_EQ(Spi(0x057), c.shutter);
    }
    EXPECT_EQ(cam->Fpga(0x4100), 3809) << "the frame's low word goes to 0x4100";
    // Line lengths go to 0x4200 with the first revision's table.
    m->put_Speed(0, true);
    EXPECT_EQ(cam->Fpga(0x4200), 1980);

    struct Blocks {
        unsigned index;
        bool hbd;
        std::uint16_t geometry, low, high;
    };
    const Blocks blocks[] = {
        {0, false, 1033, 35260, 0}, {0, true, 2066, 1458, 1}, {1, false, 8196, 8850, 0}, {1, true, 9, 15930, 0}};
    for (const Blocks& b : blocks) {
        SCOPED_TRACE(b.index);
        SCOPED_TRACE(b.hbd);
        Up(0x11F6, b.index, b.hbd);
        EXPECT_EQ(cam->Fpga(0x5A00), b.geometry);
        EXPECT_EQ(cam->Fpga(0x5C00), b.low);
        EXPECT_EQ(cam->Fpga(0x5E00), b.high);
        EXPECT_EQ(cam->Fpga(0x5200), 1) << "the run gate is open again";
    }
}

TEST_F(Model106DTest, LaterRevisionFooterWordRealignsTheLongExposureFrame)
{
    struct Case {
        std::uint16_t footer;
        bool failRead;
        std::uint32_t shift;
    };
    // Index 0 in 8-bit: 15 - footer rows for footers up to 12; a failed read is footer 0.
    const Case cases[] = {{10, false, 5}, {12, false, 3}, {13, false, 0}, {0xFFFF, false, 0}, {0, true, 15}};
    CModelPanasSpiA* m = Up(0x11F6, 0, false);
    m->triggerMode_ = 1;
    SetExposure(6000000);
    Node n(32842432);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer);
        cam->SetFpga(0xE200, c.footer);
        m->Trigger(1);
        if (c.failRead) cam->StallRequest(10, true);
        ASSERT_EQ(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
        cam->StallRequest(10, false);
        EXPECT_EQ(n.node.data, n.node.buffer + c.shift * 4640u);
        // The pattern from the image's first row (a failed read's shift is the sim's 0 too
        // only when the footer word says so).
        if (!c.failRead) {
            EXPECT_TRUE(IsSentRegion(n.node.data, 4640, 3506, 1, 0, c.shift));
        }
        EXPECT_LE(c.shift, 20u) << "inside the frame's extra rows";
    }
    // A 20-byte trailer follows the pixels.
    EXPECT_EQ(cam->FrameLength(), 4640u * 3526u + 20u);
}

TEST_F(Model106DTest, FailedReadsSkipTheRealignmentAndPassTheResultOn)
{
    for (std::uint16_t pid : {0x106D, 0x11F6}) {
        SCOPED_TRACE(pid);
        CModelPanasSpiA* m = Up(pid, 0, false);
        m->triggerMode_ = 1;
        SetExposure(6000000);
        m->Trigger(1);
        ASSERT_EQ(m->LongExposure, 1);
        Node n(32842432);
        for (auto fault :
             {usbdev::SimReadFault::Stall, usbdev::SimReadFault::Timeout, usbdev::SimReadFault::NoDevice}) {
            Mark();
            cam->FailReads(8, fault);
            EXPECT_NE(m->ReadFrame(&n.node, 4640, 3506, nullptr, nullptr, false), 1);
            cam->FailReads(0, usbdev::SimReadFault::None);
            EXPECT_EQ(n.node.data, n.node.buffer);
            // Neither the footer word read nor the re-arm.
            for (const std::string& e : Events()) {
                EXPECT_NE(e, "READ E200");
                EXPECT_NE(e, "SPI 006 = 73FF");
            }
            EXPECT_EQ(m->LongExposure, 1);
        }
    }
}
