// The 5440 x 3648 FPGA-port models of the second group on the simulated camera: 0x11A0/0x11A2
// (0x11DE's bodies), 0x11EC/0x11E6 (0x11D2's, without a cooler) and 0x1112 (0x114E's):
// bring-ups per index and depth, windows with transfer blocks, the long-exposure trigger, the
// mode change for stills, stops, arithmetic, answers and frames.
#include "Model11A0Test.h"

TEST_F(Model11A0Test, BringUpsPerIndexAndDepthAndStops)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd, trigger;
        std::uint16_t fan;
        const char* golden;
    };
    for (const Case& c : {Case{0x11A0, 0, false, false, 2, "bringup_11a0_index0_8bit.txt"},
                          Case{0x11A3, 2, true, true, 1, "bringup_11a0_index2_hbd_trigger.txt"},
                          Case{0x11EC, 0, false, false, 2, "bringup_11ec_index0_8bit.txt"},
                          Case{0x11E6, 1, true, false, 0, "bringup_11ec_index1_hbd.txt"},
                          Case{0x1112, 0, false, false, 1, "bringup_1112_index0_8bit.txt"}}) {
        SCOPED_TRACE(c.golden);
        CSonyCmosModel* m = Board(c.pid, c.index, c.hbd, false, c.fan);
        m->triggerMode_ = c.trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.golden);
    }
    struct Stop {
        std::uint16_t pid;
        const char* golden;
    };
    for (const Stop& s :
         {Stop{0x11A2, "stop_11a0.txt"}, Stop{0x11ED, "stop_11ec.txt"}, Stop{0x1113, "stop_fpgaportz.txt"}}) {
        SCOPED_TRACE(s.golden);
        CSonyCmosModel* m = Board(s.pid, 0, false);
        m->StopSensor();
        ExpectGolden(s.golden);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// 0x11EC's window in high bit depth at the full size: the transfer blocks 0x5A00 = 0x1015,
// 22 blocks of 3648 lines split over 0x5C00/0x5E00.
TEST_F(Model11A0Test, WindowWithTransferBlocks)
{
    CSonyCmosModel* m = Board(0x11EC, 0, true);
    EXPECT_EQ(m->ApplyRoi(m->AlignRoi(RoiRect{})), 0);
    ExpectGolden("window_fpgaportd_index0_hbd.txt");
    EXPECT_EQ(cam->Fpga(0x5A00), 0x1015);
    EXPECT_EQ(cam->Fpga(0x5C00), 14720);
    EXPECT_EQ(cam->Fpga(0x5E00), 1);
}

// A one-frame trigger above 5 s arms the long exposure and sets the flag; Trigger(0) leaves it.
TEST_F(Model11A0Test, LongExposureTrigger)
{
    for (std::uint16_t pid : {0x11EC, 0x11E7}) {
        SCOPED_TRACE(pid);
        auto* m = static_cast<CModel11EC*>(Board(pid, 0, false));
        m->ActiveContext()->settings.exposure = 6000000;
        Mark();
        EXPECT_EQ(m->Trigger(1), 0);
        ExpectGolden("trigger_11d2_long.txt");
        EXPECT_EQ(m->LongExposure, 1);
        // The long exposure's one frame is the pattern from its first row.
        const std::uint64_t before = cam->FramesStarted();
        Node n(5440 * 3648 + 20);
        ASSERT_EQ(m->ReadFrame(&n.node, 5440, 3648, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 5440, 3648, 1, 0, 0));
        EXPECT_EQ(cam->FramesStarted(), before + 1);
        Mark();
        Mark();
        EXPECT_EQ(m->Trigger(0), 0);
        ExpectGolden("trigger_11ec_zero_long.txt");
        EXPECT_EQ(m->LongExposure, 0);
        // Other counts above 5 s change nothing.
        Mark();
        EXPECT_EQ(m->Trigger(2), 0);
        EXPECT_TRUE(Events().empty());
    }
}

// 0x1112 switches its readout for stills and back; the current index writes nothing.
TEST_F(Model11A0Test, StillModeChangeOf1112)
{
    CSonyCmosModel* m = Board(0x1112, 0, false);
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    ExpectGolden("prepare_1112_index0_to_1.txt");
    // The other models read stills at the preview's readout.
    CSonyCmosModel* a0 = Board(0x11A0, 0, false);
    a0->PrepareResolution(2, 1);
    EXPECT_TRUE(Events().empty());
}

TEST_F(Model11A0Test, ExposureArithmeticAndMaxima)
{
    // 0x11EC at index 1, 8-bit, L 1560, 10,000 us: (480,000 + 780) / 1560 = 308 lines, frame
    // 2240, shutter 1932.
    auto* m = static_cast<CModel11EC*>(Board(0x11EC, 1, false));
    m->put_Speed(0, true);
    ASSERT_EQ(m->LineLength, 1560u);
    m->put_ExpoTime(10000);
    EXPECT_EQ(FrameRegister(), 2240u);
    EXPECT_EQ(Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8), 1932);
    // The clamp ends at 1,000,000,000 us, where every cell still programs the lines exactly.
    struct Case {
        std::uint16_t pid;
        unsigned indices;
    };
    for (const Case& c : {Case{0x11A0, 4}, Case{0x11EC, 4}, Case{0x1112, 3}}) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* b = Board(c.pid, 0, false);
        unsigned lo = 0, hi = 0, def = 0;
        EXPECT_EQ(b->get_ExpTimeRange(&lo, &hi, &def), S_OK);
        EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(264u, 1000000000u, 10000u));
        for (unsigned index = 0; index < c.indices; ++index)
            for (bool hbd : {false, true}) {
                b->pixelFormat = hbd ? 2 : 0;
                EXPECT_TRUE(b->ApplyResolution(index));
                for (std::uint16_t s = 0; s <= b->Constants().maxSpeed; ++s) {
                    b->put_Speed(s, true);
                    const std::uint32_t L = cam->Fpga(0x8000);
                    b->put_ExpoTime(1000000000);
                    const std::uint32_t shutter = Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8);
                    EXPECT_EQ(shutter, 15u) << index << " " << hbd << " " << s;
                    // rounded (0x11A0, 0x11EC) or less the readout's offset and truncated (0x1112)
                    static constexpr std::uint32_t kOffset[3] = {209, 157, 135};
                    const std::uint64_t lines =
                        c.pid == 0x1112 ? (48000000000ull - kOffset[index]) / L : (48000000000ull + L / 2) / L;
                    EXPECT_EQ(FrameRegister() - shutter, lines) << index << " " << hbd << " " << s;
                    // one microsecond more programs the same
                    b->put_ExpoTime(1000000001);
                    EXPECT_EQ(FrameRegister() - shutter, lines);
                }
            }
    }
}

TEST_F(Model11A0Test, LineLengthCellsThroughTheRow)
{
    // [speed][index][hbd] of 0x11A0 and 0x1112 (both rows); 0x11EC keeps 0x11D2's, bit 6 or not.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::array<std::uint32_t, 4> cells;
    };
    const Case cases[] = {
        {0x11A0, 0, false, {1440, 960, 720, 736}},  {0x11A1, 0, true, {2940, 1920, 1440, 736}},
        {0x11A2, 1, false, {1050, 690, 526, 736}},  {0x11A3, 1, true, {2100, 1380, 1050, 736}},
        {0x11A0, 2, false, {510, 360, 270, 736}},   {0x11A0, 2, true, {870, 540, 450, 736}},
        {0x11A2, 3, true, {420, 270, 210, 736}},    {0x1112, 0, false, {1472, 994, 736, 736}},
        {0x1113, 0, true, {2944, 1988, 1472, 736}}, {0x1112, 1, false, {516, 348, 258, 736}},
        {0x1112, 1, true, {860, 580, 430, 736}},    {0x1113, 2, true, {428, 288, 214, 736}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.index) + (c.hbd ? " hbd" : " 8"));
        CSonyCmosModel* m = Board(c.pid, c.index, c.hbd);
        std::array<std::uint32_t, 4> got{};
        for (std::uint16_t s = 0; s <= 3; ++s) {
            m->put_Speed(s, true);
            got[s] = cam->Fpga(0x8000);
        }
        EXPECT_EQ(got, c.cells);
    }
    // 0x11EC: speed 3 and 4 at index 1 (8-bit 520, 2160 beyond); the USB2.0 row's cells.
    auto* ec = static_cast<CModel11EC*>(Board(0x11EC, 1, false));
    EXPECT_EQ(SpeedCells(ec, true, false, [ec](std::uint16_t s) { return ec->LineLengthFpgaPortD(s); }),
              (std::array<std::uint32_t, 4>{1560, 1040, 690, 520}));
    EXPECT_EQ(ec->LineLengthFpgaPortD(4), 2160u);
    auto* ed = static_cast<CModel11EC*>(Board(0x11ED, 1, false));
    EXPECT_EQ(SpeedCells(ed, false, true, [ed](std::uint16_t s) { return ed->LineLengthFpgaPortD(s); }),
              (std::array<std::uint32_t, 4>{31500, 21000, 14000, 10500}));
}

TEST_F(Model11A0Test, RoiAlignment)
{
    // 0x11A0 at index 2: left and right to multiples of 48.
    CSonyCmosModel* a = Board(0x11A0, 2, false);
    const RoiRect r = a->AlignRoi(RoiRect{100, 10, 1000, 500});
    EXPECT_EQ(std::make_pair(r.left, r.right), std::make_pair(96, 1008));
    // at index 0: multiples of 80 and at least 240 x 1800; all zero is the whole sensor
    a = Board(0x11A0, 0, false);
    EXPECT_EQ(a->AlignRoi(RoiRect{}), (RoiRect{0, 0, 5440, 3648}));
    const RoiRect b = a->AlignRoi(RoiRect{5300, 100, 5400, 200});
    EXPECT_EQ(b.right - b.left, 240);
    EXPECT_EQ(b.bottom - b.top, 1800);
    EXPECT_LE(b.right, 5440);
    EXPECT_EQ(b.left % 80, 0);
    // 0x11EC: multiples of 8 at every index
    CSonyCmosModel* e = Board(0x11EC, 2, false);
    const RoiRect c = e->AlignRoi(RoiRect{100, 10, 1000, 500});
    EXPECT_EQ(std::make_pair(c.left, c.right), std::make_pair(96, 1000));
}

TEST_F(Model11A0Test, AnswersFanAndDefaults)
{
    struct Case {
        std::uint16_t pid;
        std::array<int, 4> query;
        std::uint8_t speed, fan;
    };
    for (const Case& c : {Case{0x11A0, {17, 40, 50, 60}, 2, 2}, Case{0x11E6, {17, 40, 50, 60}, 3, 2},
                          Case{0x1112, {18, 26, 26, 18}, 2, 1}}) {
        SCOPED_TRACE(c.pid);
        CSonyCmosModel* m = Board(c.pid, 0, false, false);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m->QueryParam(i), c.query[i]) << i;
        ParameterSet p{};
        m->get_DefaultParams(&p);
        EXPECT_EQ(p.speed, c.speed);
        EXPECT_EQ(p.fan, c.fan);
        ExpectPixelSize(m, 2, c.pid == 0x1112 ? 7.2f : 4.8f);
        Mark();
        m->put_FanHw(c.pid == 0x1112 ? 1 : 2);
        EXPECT_EQ(cam->Fpga(0x0C00), c.pid == 0x1112 ? 1 : 2);
    }
    // The temperature by request 40 (the simulated camera answers 25.0 degrees).
    for (std::uint16_t pid : {0x11A2, 0x11EC}) {
        CSonyCmosModel* m = Board(pid, 0, false, false);
        std::int16_t t = 0;
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, 250);
        // A failed request is E_FAIL, the output kept.
        cam->StallRequest(40, true);
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
        EXPECT_EQ(t, 250);
        cam->StallRequest(40, false);
    }
}

TEST_F(Model11A0Test, FramesAreThePattern)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        RoiRect roi;
        std::uint32_t trailer;
    };
    for (const Case& c :
         {Case{0x11A0, 0, false, {800, 400, 1600, 2400}, 4}, Case{0x11A2, 2, true, {96, 100, 480, 300}, 4},
          Case{0x11A1, 3, false, {192, 100, 576, 300}, 4}, Case{0x11EC, 1, false, {400, 200, 1200, 600}, 20},
          Case{0x11E7, 0, true, {800, 400, 1600, 2400}, 20}}) {
        SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.index));
        CSonyCmosModel* m = Board(c.pid, c.index, c.hbd);
        ExpectFramesOfReadout(m, m->Constants().resolutions[c.index].width, m->Constants().resolutions[c.index].height,
                              c.hbd, c.roi, c.trailer);
    }
    // 0x1112 reads each readout whole.
    for (unsigned index : {0u, 2u}) {
        CSonyCmosModel* m = Board(0x1112, index, false);
        const std::uint32_t W = m->Constants().resolutions[index].width, H = m->Constants().resolutions[index].height;
        EXPECT_EQ(cam->FrameLength(), W * H + 4);
        Node n(static_cast<std::size_t>(W) * H + 4);
        ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
        // (the fixed windows start where the camera's window registers put them)
        const usbdev::SimFrameGeometry geo = cam->ExpectedGeometry(0);
        EXPECT_TRUE(IsSentRegion(n.node.data, W, H, 1, geo.originX, geo.originY));
    }
}

TEST_F(Model11A0Test, FactoriesAndWrongIdentity)
{
    struct Row {
        std::uint16_t pid;
        ModelFactory factory;
    };
    for (const Row& r : {Row{0x11A0, ModelFactory11A0}, Row{0x11A1, ModelFactory11A0}, Row{0x11A2, ModelFactory11A2},
                         Row{0x11A3, ModelFactory11A2}, Row{0x11EC, ModelFactory11EC}, Row{0x11ED, ModelFactory11EC},
                         Row{0x11E6, ModelFactory11E6}, Row{0x11E7, ModelFactory11E6}, Row{0x1112, ModelFactory1112},
                         Row{0x1113, ModelFactory1112}}) {
        SCOPED_TRACE(r.pid);
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(r.pid));
        const ModelTableSlot* slot = FindModelByPid(r.pid);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, r.factory);
        IZarvix* h = r.factory("0-row", nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cam->Log().empty());
        static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h))->DeletingDestructor(1);
        usbdev::SimBus::Instance().Clear();
    }
    for (std::uint16_t pid : {0x11A0, 0x11EC, 0x1112}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = Board(pid, 0, false, false);
        m->StopSensor();
        cam->SetReadOnlyFpga(0xFFFF, 0x1234);
        const std::uint64_t t0 = clock.clock().NowMs();
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_GE(clock.clock().NowMs() - t0, 2000u);
        EXPECT_EQ(cam->OpenHandles(), 0);
        cam->SetReadOnlyFpga(0xFFFF, pid == 0x11EC ? 6204 : 6202);
        EXPECT_TRUE(m->OpenDevice());
    }
}
