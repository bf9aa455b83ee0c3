// The two-mode FPGA-port models 0x11CE, 0x1174, 0x10A9 and the second-revision pair
// 0x1172/0x10A8 on the simulated camera: bring-ups, mode changes around stills, bin and
// skip, the line-length tables, exposure, regions and frames against the pattern.
#include "TwoModeModelTest.h"

TEST_F(TwoModeModelTest, BringUpAtBothIndexesAndDepths)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        const char* file;
    };
    for (const Case& c :
         {Case{0x11CE, 0, false, "bringup_11ce_index0_8bit.txt"}, Case{0x11CE, 0, true, "bringup_11ce_index0_hbd.txt"},
          Case{0x11CE, 1, false, "bringup_11ce_index1_8bit.txt"}, Case{0x11CE, 1, true, "bringup_11ce_index1_hbd.txt"},
          Case{0x1174, 0, false, "bringup_1174_index0_8bit.txt"}, Case{0x1174, 0, true, "bringup_1174_index0_hbd.txt"},
          Case{0x1174, 1, false, "bringup_1174_index1_8bit.txt"}, Case{0x1174, 1, true, "bringup_1174_index1_hbd.txt"},
          Case{0x10A9, 0, false, "bringup_10a9_index0_8bit.txt"}, Case{0x10A9, 0, true, "bringup_10a9_index0_hbd.txt"},
          Case{0x10A9, 1, false, "bringup_10a9_index1_8bit.txt"}, Case{0x10A9, 1, true, "bringup_10a9_index1_hbd.txt"},
          Case{0x1172, 0, false, "bringup_1172_index0_8bit.txt"},
          Case{0x10A8, 0, false, "bringup_10a8_index0_8bit.txt"}}) {
        SCOPED_TRACE(c.file);
        CModelTwoMode* m = Up(c.pid, c.index, c.hbd, false);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);
    }
}

// The fixed lists hold only the entries known; the rest are counted, never sent.
TEST_F(TwoModeModelTest, IncompleteListsCountTheirGaps)
{
    struct Case {
        const PortWordList& list;
        std::size_t size, known;
    };
    for (const Case& c :
         {Case{CModel1174::ListT(), 200, 10}, Case{CModel10A9::ListU(), 186, 10}, Case{CModel1172::ListV(), 198, 9}}) {
        EXPECT_EQ(c.list.Size(), c.size);
        EXPECT_EQ(c.list.head.size() + c.list.tail.size(), c.known);
        EXPECT_EQ(c.list.missing, c.size - c.known);
    }
}

// The 1440 x 1080 model's depth switch and the shared stop.
TEST_F(TwoModeModelTest, DepthSwitchAndStop)
{
    CModelTwoMode* m = Up(0x11CE, 0, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_11ce_to_hbd.txt");
    for (std::uint16_t pid : {0x11CE, 0x10A9, 0x1172}) {
        m = Up(pid, 0, false);
        m->StopSensor();
        ExpectGolden("stop_11ce.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// PrepareResolution around a still: the mode of the other index (0x11CE scales the exposure
// by 4 when entering); at the current index nothing is written.
TEST_F(TwoModeModelTest, StillModeChanges)
{
    CModelTwoMode* m = Up(0x11CE, 0, false);
    m->PrepareStill(1, true);
    ExpectGolden("still_11ce_enter_index1.txt");
    EXPECT_EQ(FrameRegister() - Shutter(), 769u) << "a quarter of 10 ms";
    Mark();
    m->PrepareStill(0, false);
    ExpectGolden("still_11ce_leave_index0.txt");
    m = Up(0x11CE, 1, false);
    m->PrepareStill(0, true);
    ExpectGolden("still_11ce_enter_index0.txt");
    struct Case {
        std::uint16_t pid;
        const char* file;
    };
    for (const Case& c : {Case{0x1174, "still_1174_index1.txt"}, Case{0x1172, "still_1172_index1.txt"},
                          Case{0x10A8, "still_10a8_index1.txt"}}) {
        SCOPED_TRACE(c.file);
        m = Up(c.pid, 0, false);
        m->PrepareStill(0, true);
        m->PrepareStill(0, false);
        EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
        m->PrepareStill(1, true);
        ExpectGolden(c.file);
        EXPECT_EQ(m->ResIndex, 1u);
    }
}

// 0x10A9: a still at index 1 in bin mode halves the exposure, at the same time per line;
// bin and skip switch the reduced readout; at index 0 the mode is only stored.
TEST_F(TwoModeModelTest, BinAndSkipOf2448Model)
{
    CModelTwoMode* m = Up(0x10A9, 0, false);
    EXPECT_EQ(m->skipMode, 1u) << "skip from the start";
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "index 0: stored only";
    EXPECT_EQ(m->skipMode, 0u);
    m->PLModelHookB(1);
    m = Up(0x10A9, 1, false);
    EXPECT_EQ(m->LineLength, 368u);
    const std::uint32_t skipLines = FrameRegister() - Shutter();
    m->PLModelHookB(0);
    EXPECT_EQ(m->LineLength, 736u);
    EXPECT_EQ(Events()[0], "S 02:0D = 12");
    EXPECT_EQ(Events()[1], "S 02:1B = 00");
    EXPECT_EQ(Events()[2], "F 8000 = 02E0");
    // 49.078 at 736 and 24.539 at 368: the same time per line.
    EXPECT_EQ(FrameRegister() - Shutter(), skipLines);
    EXPECT_EQ(skipLines, 666u);
    Mark();
    m->PLModelHookB(1);
    EXPECT_EQ(Events()[0], "S 02:0D = 11");
    EXPECT_EQ(m->LineLength, 368u);
    // A still at index 0 from a binned preview doubles the exposure (20 ms at 450).
    m->PLModelHookB(0);
    m->PrepareStill(0, true);
    EXPECT_EQ(m->LineLength, 450u);
    EXPECT_EQ(FrameRegister() - Shutter(), static_cast<std::uint32_t>(20000 * 24.539 / 450));
}

// Every cell of the line-length tables.
TEST_F(TwoModeModelTest, LineLengthTables)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool second; // high bit depth; at index 1 of 0x10A9, bin
        std::uint32_t bySpeed[6];
    };
    const Case cases[] = {
        {0x11CE, 0, false, {576, 384, 288, 660, 660, 660}},   {0x11CE, 0, true, {1152, 768, 576, 660, 660, 660}},
        {0x11CE, 1, false, {480, 336, 240, 660, 660, 660}},   {0x11CE, 1, true, {792, 528, 396, 660, 660, 660}},
        {0x1174, 0, false, {1160, 840, 580, 660, 660, 660}},  {0x1174, 0, true, {1160, 840, 580, 660, 660, 660}},
        {0x1174, 1, false, {1400, 900, 700, 660, 660, 660}},  {0x1174, 1, true, {1400, 900, 700, 660, 660, 660}},
        {0x10A9, 0, false, {1472, 1020, 736, 560, 450, 736}}, {0x10A9, 0, true, {1472, 1020, 736, 560, 450, 736}},
        {0x10A9, 1, false, {736, 600, 490, 420, 368, 736}},   {0x10A9, 1, true, {1472, 1200, 980, 840, 736, 736}},
        {0x1172, 0, false, {1320, 920, 660, 660, 660, 660}},  {0x1172, 0, true, {1840, 1200, 920, 660, 660, 660}},
        {0x1172, 1, false, {1800, 1220, 900, 660, 660, 660}}, {0x1172, 1, true, {1800, 1220, 900, 660, 660, 660}},
        {0x10A8, 0, false, {1472, 1020, 736, 736, 736, 736}}, {0x10A8, 0, true, {1472, 1020, 736, 736, 736, 736}},
        {0x10A8, 1, false, {774, 516, 387, 736, 736, 736}},   {0x10A8, 1, true, {774, 516, 387, 736, 736, 736}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.index) + " " + std::to_string(c.second));
        CModelTwoMode* m = Up(c.pid, c.index, c.pid != 0x10A9 && c.second, false);
        m->ResIndex = c.index;
        if (c.pid == 0x10A9) m->skipMode = c.second && c.index == 1 ? 0 : 1;
        for (std::uint16_t s = 0; s < 6; ++s) EXPECT_EQ(m->LineLengthFor(s), c.bySpeed[s]) << s;
    }
}

// The exposure laws at the Parts' points, and their clamps (0x10A8 from 100 us, 0x1172 to 15 s).
TEST_F(TwoModeModelTest, ExposureLaws)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint16_t speed;
        std::uint32_t us, lines, frame, shutter;
    };
    for (const Case& c : {Case{0x11CE, 0, 2, 10000, 2563, 2578, 15}, Case{0x1172, 0, 2, 10000, 743, 2094, 1351},
                          Case{0x11CE, 1, 2, 100, 30, 586, 556}, Case{0x1174, 1, 2, 10, 1, 814, 813},
                          Case{0x10A8, 0, 2, 50, 3, 2094, 2091}, Case{0x1172, 0, 2, 20000000, 1115409, 1115419, 10}}) {
        SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.us));
        CModelTwoMode* m = Up(c.pid, c.index, false);
        m->put_Speed(c.speed, true);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Shutter(), c.shutter);
        EXPECT_EQ(FrameRegister() - Shutter(), c.lines);
        EXPECT_EQ(Sensor(2, 0x08), 0);
    }
}

// Regions: alignment at index 0 to the minimums, at index 1 only rounded; the bottom-up
// sensors count the crop's first row from the bottom at index 0.
TEST_F(TwoModeModelTest, RegionsAndTheirCrops)
{
    CModelTwoMode* m = Up(0x11CE, 0, false);
    EXPECT_EQ(m->AlignRoi(RoiRect{0, 0, 520, 32}), (RoiRect{0, 0, 520, 32}));
    m->ApplyRoi(RoiRect{0, 0, 520, 32});
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 1048);
    EXPECT_EQ(m->AlignRoi(RoiRect{1430, 1075, 1440, 1080}), (RoiRect{920, 1048, 1440, 1080}));
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 1440, 1080}));
    m = Up(0x11CE, 1, false);
    EXPECT_EQ(m->AlignRoi(RoiRect{3, 3, 13, 9}), (RoiRect{0, 0, 16, 12})) << "no minimum at index 1";
    m->ApplyRoi(RoiRect{16, 8, 216, 108});
    EXPECT_EQ(cam->Fpga(0xA600), 3);
    EXPECT_EQ(cam->Fpga(0xA800), 20);
    m = Up(0x1172, 0, false);
    m->ApplyRoi(m->AlignRoi(RoiRect{}));
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 0) << "vertical start 2048 - 2048";
    m->ApplyRoi(RoiRect{0, 0, 272, 64});
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 1984);
    m = Up(0x10A8, 0, false);
    m->ApplyRoi(RoiRect{0, 0, 272, 64});
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 0) << "the colour model passes the top";
}

// QueryParam by index, the temperature copy of each model, and the open's revision byte.
TEST_F(TwoModeModelTest, AnswersTemperatureAndOpen)
{
    struct Case {
        std::uint16_t pid;
        int query0, query1;
        std::int16_t at278;
        bool revision;
    };
    for (const Case& c :
         {Case{0x11CE, 100, 100, 1617, true}, Case{0x1174, 50, 50, 1617, true}, Case{0x10A9, 15, 50, 1618, false},
          Case{0x1172, 30, 60, 1617, true}, Case{0x10A8, 15, 50, 1618, false}}) {
        SCOPED_TRACE(c.pid);
        CModelTwoMode* m = Up(c.pid, 0, false, false);
        EXPECT_EQ(m->QueryParam(0), c.query0);
        EXPECT_EQ(m->QueryParam(1), c.query1);
        cam->WithLock([&] { usbdev::FpgaPortSim(*cam)->rawTemperature = 278; });
        std::int16_t t = 0;
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, c.at278);
        EXPECT_EQ(m->firmwareRevision_, c.revision ? 60 : 0);
        cam->WithLock([&] { usbdev::FpgaPortSim(*cam)->failHighByte = true; });
        t = 7;
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
        EXPECT_EQ(t, 7);
    }
    // A wrong identity: the open fails on the virtual clock and leaves nothing open.
    model.reset();
    usbdev::SimBus::Instance().Clear();
    usbdev::SimProfile wrong = usbdev::SonyCmosSimProfile(0x11CE);
    wrong.fpga[0xFFFF] = 0x1234;
    cam = usbdev::SimBus::Instance().Plug(wrong);
    auto m = std::make_unique<CModel11CE>(FindModelByPid(0x11CE)->record, "0-11ce", nullptr, false, false);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_GE(clock.clock().NowMs() - start, 2000u);
    EXPECT_EQ(cam->OpenHandles(), 0);
    model = std::move(m);
}

// Whole frames and regions at both indexes and depths are the pattern at the window's place.
TEST_F(TwoModeModelTest, FramesAreThePattern)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        RoiRect roi;
    };
    for (const Case& c : {Case{0x11CE, 0, {8, 4, 1000, 804}}, Case{0x11CE, 1, {64, 40, 400, 300}},
                          Case{0x1174, 0, {200, 100, 1000, 900}}, Case{0x1174, 1, {8, 20, 512, 400}},
                          Case{0x10A9, 0, {400, 300, 1200, 1000}}, Case{0x10A9, 1, {96, 64, 600, 500}},
                          Case{0x1172, 0, {400, 300, 1200, 1000}}, Case{0x1172, 1, {96, 64, 600, 500}},
                          Case{0x10A8, 0, {400, 300, 1200, 1000}}, Case{0x10A8, 1, {96, 64, 600, 500}}}) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.index) + " " + std::to_string(hbd));
            CModelTwoMode* m = Up(c.pid, c.index, hbd);
            ExpectFramesOfReadout(m, m->Constants().resolutions[c.index].width,
                                  m->Constants().resolutions[c.index].height, hbd, c.roi, 4);
        }
    }
}

// 0x10A9's sampling switch at index 1 (the mode words, then the speed forced), both ways,
// and its bring-up at index 1 in bin mode.
TEST_F(TwoModeModelTest, SamplingSwitchAtTheReducedIndexAndTheBinnedBringUp)
{
    CModelTwoMode* m = Up(0x10A9, 1, false);
    m->PLModelHookB(0);
    ExpectGolden("sampling_10a9_index1_to_bin.txt");
    Mark();
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "the current mode writes nothing";
    m->PLModelHookB(1);
    ExpectGolden("sampling_10a9_index1_to_skip.txt");

    m = Up(0x10A9, 1, false, false);
    m->skipMode = 0;
    EXPECT_TRUE(m->ApplyResolution(1));
    ExpectGolden("bringup_10a9_index1_bin_8bit.txt");
    EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);
}

// The 2048 x 1536 model's return to the full readout, and 0x10A9's mode change around a still
// both ways in skip mode and into the reduced readout in bin mode (half the exposure).
TEST_F(TwoModeModelTest, StillModeChangesOfThe2048And2448Models)
{
    CModelTwoMode* m = Up(0x1174, 0, false);
    m->PrepareStill(1, true);
    Mark();
    m->PrepareStill(0, false);
    ExpectGolden("still_1174_leave_index0.txt");
    EXPECT_EQ(m->ResIndex, 0u);

    m = Up(0x10A9, 0, false);
    m->PrepareStill(1, true);
    ExpectGolden("still_10a9_enter_index1_skip.txt");
    Mark();
    m->PrepareStill(0, false);
    ExpectGolden("still_10a9_leave_index0_skip.txt");

    m = Up(0x10A9, 0, false);
    m->PLModelHookB(0);
    Mark();
    m->PrepareStill(1, true);
    ExpectGolden("still_10a9_enter_index1_bin.txt");
}
