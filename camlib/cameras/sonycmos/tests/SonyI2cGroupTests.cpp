// The second Sony-CMOS group: its index against the registry, and its Sony-I2C models on the
// simulated camera (bring-ups, the laws' worked examples, every line-length cell, the answers,
// frames against the pattern, setters beside the grabber).
#include "SonyI2cGroupTest.h"

namespace {

const ModelRecord* RegistryRow(std::uint16_t pid)
{
    const ModelTableSlot* slot = FindModelByPid(pid);
    return slot ? slot->record : nullptr;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

} // namespace

// Every model of the group's index has its rows in the registry with the index's values, the
// second row's flags derived from the first's; no product id is listed twice.
TEST(GroupBIndexTest, MatchesTheRegistryRows)
{
    EXPECT_EQ(GroupBIndex().size(), 59u);
    std::set<std::uint16_t> ids;
    std::size_t rows = 0;
    for (const GroupBModel& m : GroupBIndex())
        for (std::uint16_t pid : {m.firstPid, m.secondPid})
            if (pid) {
                ids.insert(pid);
                ++rows;
            }
    EXPECT_EQ(rows, 117u);
    EXPECT_EQ(ids.size(), rows);
    const std::vector<std::string> diff = CheckGroupBIndex(RegistryRow);
    EXPECT_TRUE(diff.empty()) << Joined(diff);
    ASSERT_NE(FindGroupBModel(0x1163), nullptr);
    EXPECT_EQ(FindGroupBModel(0x1163)->firstPid, 0x1162);
    EXPECT_EQ(FindGroupBModel(0x1146), nullptr);
}

// A row that drifted from the index is named with what differs; a missing row too.
TEST(GroupBIndexTest, NamesARowThatDrifted)
{
    ModelRecord drifted = *RegistryRow(0x1163);
    drifted.pixelSizeX = 3.76f;
    drifted.maxFanSpeed = 1;
    drifted.resolutions[1].height = 482;
    drifted.flags |= FLAG_USB3; // a second row keeps bit 8 in place of bit 6
    const std::vector<std::string> diff = CheckGroupBIndex([&](std::uint16_t pid) -> const ModelRecord* {
        if (pid == 0x1163) return &drifted;
        if (pid == 0x121F) return nullptr;
        return RegistryRow(pid);
    });
    EXPECT_EQ(diff, (std::vector<std::string>{"121F: no row", "1163: flags", "1163: fan", "1163: pixel size",
                                              "1163: resolution 1"}))
        << Joined(diff);
}

// The bring-up at each readout (full in 8 bits and high bit depth, reduced skipped and
// binned), in video mode and in a trigger mode; and the stop.
TEST_F(SonyI2cGroupTest, Model1162BringUpsAndStop)
{
    struct Case {
        unsigned index;
        bool hbd, skip, trigger;
        const char* file;
    };
    for (const Case& c : {Case{0, false, true, false, "bringup_1162_index0_8bit.txt"},
                          Case{0, true, true, false, "bringup_1162_index0_hbd.txt"},
                          Case{1, false, true, false, "bringup_1162_index1_skip.txt"},
                          Case{1, false, false, false, "bringup_1162_index1_bin.txt"},
                          Case{0, false, true, true, "bringup_1162_index0_8bit_trigger.txt"}}) {
        SCOPED_TRACE(c.file);
        CModel1162* m = Up1162(c.hbd, c.index, false);
        EXPECT_EQ(m->skipMode, 1u) << "a mode model starts skipping";
        m->skipMode = c.skip ? 1 : 0;
        m->triggerMode_ = c.trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        EXPECT_EQ(cam->Fpga(0x0A00), c.trigger ? 0 : 0xFFFF);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1162.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// The skip/bin choice at the full readout is only stored; at the reduced one it re-programs
// the readout inside the system hold.
TEST_F(SonyI2cGroupTest, Model1162SkipBinSwitch)
{
    CModel1162* m = Up1162(false, 0);
    m->PLModelHookB(0);
    EXPECT_EQ(m->skipMode, 0u);
    EXPECT_TRUE(Events().empty());
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "the same choice again does nothing";

    m = Up1162(false, 1);
    m->PLModelHookB(0);
    ExpectGolden("skipbin_1162_to_bin.txt");
    EXPECT_EQ(cam->Fpga(0x0200), 2);
    Mark();
    m->PLModelHookB(5);
    EXPECT_EQ(cam->Sensor(0x3006), 0x33) << "any nonzero choice skips";
    EXPECT_EQ(cam->Fpga(0x0200), 4);
    EXPECT_EQ(m->LineLength, 200u);
}

// The depth switch repeats the whole bring-up in the system hold and restores exposure and gain.
TEST_F(SonyI2cGroupTest, Model1162BitDepthSwitch)
{
    CModel1162* m = Up1162(false, 0);
    if (PLContext* ctx = m->ActiveContext()) ctx->settings.gain = 100;
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_1162_to_hbd.txt");
    EXPECT_EQ(cam->Fpga(0x0200), 1);
    EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);
}

// The exposure law's worked examples.
TEST_F(SonyI2cGroupTest, Model1162ExposureLaw)
{
    const ExposureLines x = ComputeExposure(10000, 360, 960 + 40, CModel1162::Rule());
    EXPECT_EQ(std::make_tuple(x.lines, x.frame, x.shutter), std::make_tuple(750u, 1000u, 250u));
    // At 993 lines (frame - 7) the frame stretches: shutter 8, frame lines + 8; one line less
    // keeps the frame.
    const ExposureLines at = ComputeExposure(993 * 360 / 27, 360, 1000, CModel1162::Rule());
    EXPECT_EQ(std::make_tuple(at.lines, at.frame, at.shutter), std::make_tuple(993u, 1001u, 8u));
    const ExposureLines below = ComputeExposure(992 * 360 / 27, 360, 1000, CModel1162::Rule());
    EXPECT_EQ(std::make_tuple(below.frame, below.shutter), std::make_tuple(1000u, 8u));

    CModel1162* m = Up1162(false, 0);
    auto writesOf = [&](std::uint32_t t) {
        Mark();
        m->SetExposure(t);
        return Writes();
    };
    EXPECT_EQ(writesOf(104), writesOf(105));
    EXPECT_EQ(writesOf(2000000000u), writesOf(1000000000u));
    m->SetExposure(1000000000u);
    // 1e9 us at line length 180: 150,000,000 lines, frame + 8.
    EXPECT_EQ(FrameRegister(), 150000008u);
    EXPECT_EQ(SensorPair(0x3020, 0xFF), 8u);

    // The reduced readout's frame is 550 lines whatever the window.
    m = Up1162(false, 1);
    for (std::uint16_t height : {480, 200}) {
        m->SetWindow(640, height, 0, 0);
        m->SetExposure(1000);
        EXPECT_EQ(FrameRegister(), 550u) << height;
    }
}

// Every line-length cell, through the row (0x1163 has bit 8 in place of bit 6), readout,
// sampling and depth that select it; any other speed is 220.
TEST_F(SonyI2cGroupTest, Model1162LineLengthCells)
{
    struct Case {
        bool bit6;
        unsigned index;
        bool skip, hbd;
        std::array<std::uint32_t, 4> cells;
    };
    const Case cases[] = {
        {true, 0, true, true, {860, 560, 430, 220}},     {true, 0, false, false, {360, 240, 180, 220}},
        {true, 1, true, false, {400, 270, 200, 220}},    {true, 1, true, true, {400, 270, 200, 220}},
        {true, 1, false, false, {800, 540, 400, 220}},   {true, 1, false, true, {800, 540, 400, 220}},
        {false, 0, true, true, {3920, 2400, 1960, 220}}, {false, 0, true, false, {1960, 1200, 980, 220}},
        {false, 1, true, true, {2000, 1300, 1000, 220}}, {false, 1, false, false, {1000, 650, 500, 220}},
    };
    CModel1162* m = Up1162(false, 0, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit6 << c.index << c.skip << c.hbd);
        m->ResIndex = c.index;
        m->skipMode = c.skip ? 1 : 0;
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthFor(s); }), c.cells);
    }
    // The USB2.0 row reaches the cells without bit 6 by its own record.
    CModel1162* second = Up1162(false, 0, false, 0x1163);
    EXPECT_EQ(second->LineLengthFor(0), 1960u);
    second->put_Speed(3, true);
    EXPECT_EQ(cam->Fpga(0x8000), 220);
}

// Gain, black level and conversion gain registers.
TEST_F(SonyI2cGroupTest, Model1162GainBlackLevelAndConversionGain)
{
    CModel1162* m = Up1162(false, 0);
    EXPECT_EQ(m->put_ExpoAGain(5000), S_OK);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 3014 = 53", "I2C 3015 = 01", "I2C 3001 = 00"}));
    m->put_ExpoAGain(100);
    EXPECT_EQ(SensorPair(0x3014, 3), 0u);

    // Four times the level in 8 bits, nine bits kept.
    Mark();
    EXPECT_EQ(m->put_BlackLevelHw(10), S_OK);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 300A = 28", "I2C 300B = 00", "I2C 3001 = 00"}));
    m->put_BlackLevelHw(100);
    EXPECT_EQ(SensorPair(0x300A, 1), 400u);
    m->put_BlackLevelHw(200);
    EXPECT_EQ(SensorPair(0x300A, 1), 800u & 0x1FF);
    m->pixelFormat = 2;
    m->put_BlackLevelHw(300);
    EXPECT_EQ(SensorPair(0x300A, 1), 300u);

    // Conversion gain: bit 4, plus bit 0 at the full readout in high bit depth.
    EXPECT_EQ(m->PLModelHookC(1), S_OK);
    EXPECT_EQ(cam->Sensor(0x3009), 0x11);
    m->PLModelHookC(0);
    EXPECT_EQ(cam->Sensor(0x3009), 0x01);
    m->ResIndex = 1;
    m->PLModelHookC(2);
    EXPECT_EQ(cam->Sensor(0x3009), 0x10);
}

// The region: all zero is the whole sensor, small ones grow to 320 x 120 inside it; the crop
// registers and the FPGA window follow; at the reduced readout the FPGA cuts.
TEST_F(SonyI2cGroupTest, Model1162Region)
{
    CModel1162* m = Up1162(false, 0);
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 1280, 960}));
    EXPECT_EQ(m->ApplyRoi(RoiRect{}), 0);
    EXPECT_EQ(cam->Sensor(0x3038), 8);
    EXPECT_EQ(SensorPair(0x303A, 3), 968u);
    EXPECT_EQ(SensorPair(0x303C, 7), 0u);
    EXPECT_EQ(SensorPair(0x303E, 7), 1312u);
    EXPECT_EQ(std::make_tuple(cam->Fpga(0xA200), cam->Fpga(0xA400), cam->Fpga(0xA600), cam->Fpga(0xA800)),
              std::make_tuple(320, 960, 2, 17));
    EXPECT_EQ(m->AlignRoi(RoiRect{1, 1, 101, 51}), (RoiRect{0, 0, 320, 120}));
    EXPECT_EQ(m->AlignRoi(RoiRect{1200, 900, 1279, 959}), (RoiRect{960, 840, 1280, 960}));
    m->ApplyRoi(RoiRect{100, 50, 420, 170});
    EXPECT_EQ(m->WindowHeight, 120);
    EXPECT_EQ(SensorPair(0x3038, 3), 58u);
    EXPECT_EQ(SensorPair(0x303C, 7), 100u);

    m = Up1162(false, 1);
    EXPECT_EQ(m->AlignRoi(RoiRect{3, 3, 101, 51}), (RoiRect{0, 2, 104, 52}));
    m->ApplyRoi(RoiRect{96, 100, 496, 300});
    EXPECT_EQ(std::make_tuple(cam->Fpga(0xA200), cam->Fpga(0xA400), cam->Fpga(0xA600), cam->Fpga(0xA800)),
              std::make_tuple(100, 200, 26, 113));
    EXPECT_EQ(m->WindowHeight, 960) << "the reduced window leaves the full one's height";
}

// Frames at each readout and depth, whole and cut, are the pattern the camera sent; a trigger
// count gives that many frames and none come before it.
TEST_F(SonyI2cGroupTest, Model1162FramesAgainstThePattern)
{
    for (unsigned index : {0u, 1u})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(index * 10 + hbd);
            CModel1162* m = Up1162(hbd, index);
            const std::uint32_t W = index ? 640 : 1280, H = index ? 480 : 960;
            ExpectFramesOfReadout(m, W, H, hbd, RoiRect{96, 100, 496, 300}, 4);
        }
    ExpectTriggerBurst(Up1162(false, 0, false), 3, 1280, 960);
}

// The answers: the query number, the temperature by request 40, pixel sizes, ranges, colour.
TEST_F(SonyI2cGroupTest, Model1162Answers)
{
    CModel1162* m = Up1162(false, 0);
    EXPECT_EQ(m->QueryParam(0), 120);
    m->ResIndex = 1;
    EXPECT_EQ(m->QueryParam(1), 120);
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 250);
    cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->temperatureEighths = -83; }); // -10.375 degrees
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, -103);
    cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->failTemperature = true; });
    t = 77;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 77);
    ExpectPixelSize(m, 0, 3.75f);
    ExpectPixelSize(m, 1, 7.5f);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(105u, 1000000000u, 10000u));
    std::uint16_t glo = 0, ghi = 0, gdef = 0;
    EXPECT_EQ(m->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
    EXPECT_EQ(std::make_tuple(glo, ghi, gdef),
              std::make_tuple(std::uint16_t{100}, std::uint16_t{5000}, std::uint16_t{100}));
    double matrix[9];
    std::fill(std::begin(matrix), std::end(matrix), 1.0);
    m->DefaultColorMatrix(matrix);
    for (double v : matrix) EXPECT_EQ(v, 0.0);
    std::int32_t wb[3] = {1, 1, 1};
    m->DefaultWBGain(wb);
    EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{0, 0, 0}));
}

// The identity poll: 100 ms before each read, given up 2 s after the first read, the transport
// closed again; with the right identity a later start streams.
TEST_F(SonyI2cGroupTest, Model1162OpenPollsTheIdentityAndClosesOnTimeOut)
{
    CModel1162* m = Make<CModel1162>(0x1162, false);
    cam->SetFpga(0xFFFF, 0x224B);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    const std::uint64_t took = clock.clock().NowMs() - start;
    EXPECT_GE(took, 2000u);
    EXPECT_LE(took, 2200u);
    EXPECT_EQ(cam->OpenHandles(), 0) << "the transport is closed again";
    // Nothing but the identity reads, each poll 100 ms after the last (a read of the word
    // takes the transport's two requests 1 ms apart): 21 polls, the last past 2000 ms.
    int polls = 0;
    std::string before;
    for (const std::string& e : Events()) {
        EXPECT_TRUE(e == "READ FFFF" || e.rfind("WAIT", 0) == 0 || e.rfind("INIT", 0) == 0) << e;
        if (e == "READ FFFF" && before == "WAIT 100") ++polls;
        before = e;
    }
    EXPECT_EQ(polls, 21);

    cam->SetFpga(0xFFFF, 0x224A);
    Mark();
    ASSERT_TRUE(m->OpenDevice());
    const auto ev = Events();
    const auto read = std::find(ev.begin(), ev.end(), "READ FFFF");
    ASSERT_NE(read, ev.end());
    ASSERT_NE(read, ev.begin());
    EXPECT_EQ(*(read - 1), "WAIT 100") << "the first read 100 ms after the open";
    EXPECT_TRUE(m->ApplyResolution(0));
    Node n(1280u * 960u + 4);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 1280, 960, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 1280, 960, 1, 0, 0));
    }
}

// ---- the single-resolution models ----

// Bring-ups in both depths, the depth switch and the stop of the 720 x 540 pair; the mono twin
// differs only by its window's vertical start.
TEST_F(SonyI2cGroupTest, Models1176And1178BringUpDepthSwitchAndStop)
{
    for (std::uint16_t pid : {0x1176, 0x1178})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(pid * 10 + hbd);
            CModel1176* m = pid == 0x1176 ? Up<CModel1176>(pid, hbd, 0, false) : Up<CModel1178>(pid, hbd, 0, false);
            EXPECT_TRUE(m->ApplyResolution(0));
            char file[48];
            std::snprintf(file, sizeof file, "bringup_%04x_%s.txt", pid, hbd ? "hbd" : "8bit");
            ExpectGolden(file);
            EXPECT_EQ(cam->Fpga(0xA800), pid == 0x1176 ? 11 : 12);
            Mark();
            m->StopSensor();
            ExpectGolden("stop_1176.txt");
            EXPECT_EQ(cam->OpenHandles(), 0);
        }
    CModel1176* m = Up<CModel1176>(0x1176, false);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_1176_to_hbd.txt");
}

// The 720 x 540 sensor's temperature: latched, the low byte kept whatever its status, the high
// byte's status and either transfer deciding.
TEST_F(SonyI2cGroupTest, Model1176Temperature)
{
    CModel1176* m = Up<CModel1176>(0x1176, false);
    auto state = [&](auto&& f) { cam->WithLock([&] { f(*usbdev::SonyI2cSim(*cam)); }); };
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    ExpectGolden("temperature_1176.txt");
    EXPECT_EQ(t, 2463) << "raw 0";
    state([](usbdev::SonyI2cSimState& s) { s.rawTemperature = 810; });
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 0);
    state([](usbdev::SonyI2cSimState& s) { s.rawTemperature = 0x0123; });
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, static_cast<std::int16_t>((246.312 - 0x123 * 0.304) * 10.0));
    state([](usbdev::SonyI2cSimState& s) { s.readStatus = 7; });
    t = 5;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL) << "the second read's status";
    EXPECT_EQ(t, 5);
    for (std::uint16_t reg : {0x301E, 0x301F}) {
        state([&](usbdev::SonyI2cSimState& s) {
            s.readStatus = 8;
            s.failReadRegister = reg;
        });
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL) << reg;
        EXPECT_EQ(t, 5);
    }
}

// The laws' worked examples and the line-length cells of the single-resolution models.
TEST_F(SonyI2cGroupTest, SingleResolutionLawsAndLineLengths)
{
    const ExposureLines x = ComputeExposure(10000, 936, 540 + 46, CModel1176::Rule());
    EXPECT_EQ(std::make_tuple(x.lines, x.frame, x.shutter), std::make_tuple(769u, 784u, 15u));
    const ExposureLines shortOne = ComputeExposure(1000, 936, 540 + 46, CModel1176::Rule());
    EXPECT_EQ(std::make_tuple(shortOne.lines, shortOne.frame, shortOne.shutter), std::make_tuple(77u, 586u, 509u));
    // 100 us is taken as 244 us: 17 lines at line length 520.
    EXPECT_EQ(ComputeExposure(100, 520, 1080 + 40, CModelI2c1080::Rule()).lines, 17u);
    const ExposureLines at = ComputeExposure(1113 * 520 * 1000 / 36923 + 1, 520, 1120, CModelI2c1080::Rule());
    EXPECT_EQ(std::make_tuple(at.lines, at.frame, at.shutter), std::make_tuple(1113u, 1121u, 8u));

    struct Case {
        std::uint16_t pid;
        bool bit6, hbd;
        std::array<std::uint32_t, 4> cells;
    };
    const Case cases[] = {
        {0x1176, true, true, {1536, 768, 384, 234}},     {0x1176, true, false, {936, 468, 234, 234}},
        {0x1176, false, true, {5888, 3872, 2944, 234}},  {0x1176, false, false, {2944, 1936, 1472, 234}},
        {0x115E, true, true, {1080, 730, 540, 1080}},    {0x115E, true, false, {520, 360, 260, 1080}},
        {0x115E, false, true, {8640, 5840, 4320, 8640}}, {0x115E, false, false, {4160, 2880, 2080, 8640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << c.bit6 << c.hbd);
        CModelI2cCompact* m = c.pid == 0x1176 ? static_cast<CModelI2cCompact*>(Up<CModel1176>(c.pid, false, 0, false))
                                              : static_cast<CModelI2cCompact*>(Up<CModel115E>(c.pid, false, 0, false));
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthFor(s); }), c.cells);
    }
    // The USB2.0 rows reach the cells without bit 6.
    EXPECT_EQ(Up<CModel115E>(0x115F, false, 0, false)->LineLengthFor(0), 4160u);
    EXPECT_EQ(Up<CModel1176>(0x1177, false, 0, false)->LineLengthFor(0), 2944u);
    EXPECT_EQ(Up<CModel117A>(0x117B, true, 0, false)->LineLengthFor(1), 5840u);
}

// Bring-ups in both depths and the depth switch (the whole bring-up, gain before exposure) of
// the 1920 x 1080 models.
TEST_F(SonyI2cGroupTest, Models115EAnd117ABringUpAndDepthSwitch)
{
    for (bool hbd : {false, true}) {
        SCOPED_TRACE(hbd);
        EXPECT_TRUE(Up<CModel115E>(0x115E, hbd, 0, false)->ApplyResolution(0));
        ExpectGolden(hbd ? "bringup_115e_hbd.txt" : "bringup_115e_8bit.txt");
        EXPECT_TRUE(Up<CModel1160>(0x1160, hbd, 0, false)->ApplyResolution(0));
        ExpectGolden(hbd ? "bringup_115e_hbd.txt" : "bringup_115e_8bit.txt");
        EXPECT_TRUE(Up<CModel117A>(0x117A, hbd, 0, false)->ApplyResolution(0));
        ExpectGolden(hbd ? "bringup_117a_hbd.txt" : "bringup_117a_8bit.txt");
    }
    for (std::uint16_t pid : {0x115E, 0x117A}) {
        SCOPED_TRACE(pid);
        CModelI2c1080* m = pid == 0x115E ? static_cast<CModelI2c1080*>(Up<CModel115E>(pid, false))
                                         : static_cast<CModelI2c1080*>(Up<CModel117A>(pid, false));
        if (PLContext* ctx = m->ActiveContext()) ctx->settings.gain = 100;
        m->pixelFormat = 2;
        m->PLModelHookA(true);
        ExpectGolden(pid == 0x115E ? "bitdepth_115e_to_hbd.txt" : "bitdepth_117a_to_hbd.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1162.txt");
    }
}

// Gain codes, black levels, regions and the answers of the single-resolution models.
TEST_F(SonyI2cGroupTest, SingleResolutionRegistersAndAnswers)
{
    CModel115E* b = Up<CModel115E>(0x115E, false);
    EXPECT_EQ(b->put_ExpoAGain(5000), S_OK);
    EXPECT_EQ(Writes(), std::vector<std::string>{"I2C 3014 = 71"});
    CModel117A* c = Up<CModel117A>(0x117A, false);
    c->put_ExpoAGain(5000);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 3014 = 53", "I2C 3015 = 01", "I2C 3001 = 00"}));
    c->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x300A, 1), 40u);
    c->PLModelHookC(0);
    EXPECT_EQ(cam->Sensor(0x3009), 0x00);
    EXPECT_EQ(c->AlignRoi(RoiRect{}), (RoiRect{0, 0, 1920, 1080}));
    EXPECT_EQ(c->AlignRoi(RoiRect{1, 1, 101, 51}), (RoiRect{0, 0, 400, 304}));
    EXPECT_EQ(c->AlignRoi(RoiRect{1900, 1070, 1919, 1079}), (RoiRect{1520, 776, 1920, 1080}));
    EXPECT_EQ(c->QueryParam(0), 120);
    ExpectPixelSize(c, 0, 3.75f);

    CModel1176* a = Up<CModel1176>(0x1176, false);
    a->put_ExpoAGain(5000);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"I2C 3008 = 01", "I2C 3204 = 53", "I2C 3205 = 01", "I2C 3008 = 00"}));
    Mark();
    a->put_BlackLevelHw(0x123);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"I2C 3008 = 01", "I2C 3254 = 23", "I2C 3255 = 01", "I2C 3008 = 00"}));
    EXPECT_EQ(a->ApplyRoi(RoiRect{}), 0);
    EXPECT_EQ(SensorPair(0x3314, 0x1F), 736u);
    EXPECT_EQ(SensorPair(0x3316, 0x0F), 548u);
    EXPECT_EQ(a->AlignRoi(RoiRect{1, 1, 101, 21}), (RoiRect{0, 0, 260, 32}));
    EXPECT_EQ(a->AlignRoi(RoiRect{700, 530, 719, 539}), (RoiRect{460, 508, 720, 540}));
    EXPECT_EQ(a->QueryParam(0), 300);
    ExpectPixelSize(a, 0, 6.9f);
    unsigned lo = 0, hi = 0, def = 0;
    a->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(100u, 1000000000u, 1000u));

    b = Up<CModel115E>(0x115E, false);
    EXPECT_EQ(b->ApplyRoi(RoiRect{}), 0);
    EXPECT_EQ(SensorPair(0x3042, 7), 1952u);
    EXPECT_EQ(cam->Fpga(0xA200), 240);
    EXPECT_EQ(b->AlignRoi(RoiRect{3, 3, 101, 51}), (RoiRect{0, 2, 320, 122}));
    ExpectPixelSize(b, 0, 2.9f);
    b->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(244u, 1000000000u, 10000u));
    std::int16_t t = 0;
    EXPECT_EQ(b->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 250);
}

// Frames of every single-resolution model in both depths, whole and cut, are the pattern; a
// trigger count gives that many frames.
TEST_F(SonyI2cGroupTest, SingleResolutionFramesAgainstThePattern)
{
    for (std::uint16_t pid : {0x1176, 0x1178, 0x115E, 0x1160, 0x117A})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(pid * 10 + hbd);
            CModelI2cCompact* m = pid == 0x1176   ? static_cast<CModelI2cCompact*>(Up<CModel1176>(pid, hbd))
                                  : pid == 0x1178 ? static_cast<CModelI2cCompact*>(Up<CModel1178>(pid, hbd))
                                  : pid == 0x115E ? static_cast<CModelI2cCompact*>(Up<CModel115E>(pid, hbd))
                                  : pid == 0x1160 ? static_cast<CModelI2cCompact*>(Up<CModel1160>(pid, hbd))
                                                  : static_cast<CModelI2cCompact*>(Up<CModel117A>(pid, hbd));
            const bool small = pid == 0x1176 || pid == 0x1178;
            ExpectFramesOfReadout(m, small ? 720 : 1920, small ? 540 : 1080, hbd,
                                  small ? RoiRect{96, 100, 496, 300} : RoiRect{96, 100, 496, 420}, 4);
        }
    ExpectTriggerBurst(Up<CModel1176>(0x1176, false, 0, false), 2, 720, 540);
}

// A wrong identity word: the open gives up after 2 s and closes the transport again.
TEST_F(SonyI2cGroupTest, SingleResolutionOpenClosesOnAWrongIdentity)
{
    for (std::uint16_t pid : {0x1176, 0x115E, 0x117A}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = pid == 0x1176   ? static_cast<CSonyCmosModel*>(Make<CModel1176>(pid, false))
                            : pid == 0x115E ? static_cast<CSonyCmosModel*>(Make<CModel115E>(pid, false))
                                            : static_cast<CSonyCmosModel*>(Make<CModel117A>(pid, false));
        const std::uint16_t right = cam->Fpga(0xFFFF);
        cam->SetFpga(0xFFFF, 0x224A);
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 0);
        cam->SetFpga(0xFFFF, right);
        EXPECT_TRUE(m->OpenDevice());
    }
}

// ---- 0x10C1: 0x110D's bodies without a trigger input ----

// The bring-up after the sensor's ready register answered at the third poll, in video and in a
// trigger mode (free run either way); the skip/bin switch, the depth switch and the stop.
TEST_F(SonyI2cGroupTest, Model10C1BringUpSwitchesAndStop)
{
    for (bool trigger : {false, true}) {
        SCOPED_TRACE(trigger);
        CModel10C1* m = Up<CModel10C1>(0x10C1, false, 0, false);
        cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->readyAfterPolls = 2; });
        m->triggerMode_ = trigger ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_10c1_index0_8bit.txt");
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF) << "free run whatever the trigger mode";
        Mark();
        EXPECT_EQ(m->Trigger(3), S_OK);
        m->ApplyTriggerMode();
        EXPECT_TRUE(Events().empty()) << "no trigger input";
        m->StopSensor();
        ExpectGolden("stop_i2cc.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    CModel10C1* m = Up<CModel10C1>(0x10C1, false, 1, false);
    EXPECT_TRUE(m->ApplyResolution(1));
    ExpectGolden("bringup_10c1_index1_skip.txt");
    Mark();
    m->PLModelHookB(0);
    ExpectGolden("skipbin_10c1_to_bin.txt");
    m = Up<CModel10C1>(0x10C1, false, 0);
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_10c1_to_hbd.txt");
}

// A sensor that never answers ready: the start fails after 2 s of polls with nothing written.
TEST_F(SonyI2cGroupTest, Model10C1NeverReady)
{
    CModel10C1* m = Up<CModel10C1>(0x10C1, false, 0, false);
    cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->readyAfterPolls = -1; });
    EXPECT_FALSE(m->ApplyResolution(0));
    const std::uint64_t took = clock.clock().NowMs() - markTime;
    EXPECT_GT(took, 2000u);
    EXPECT_LE(took, 2100u);
    for (const std::string& e : Events()) EXPECT_EQ(e.rfind("WAIT", 0), 0u) << e;
}

// The law's worked examples, the line-length cells of the USB2.0 row, the answers.
TEST_F(SonyI2cGroupTest, Model10C1LawCellsAndAnswers)
{
    CModel10C1* m = Up<CModel10C1>(0x10C1, false, 0, false);
    m->LineLength = 816;
    m->SetExposureI2cC(10000);
    EXPECT_EQ(FrameRegister(), 1000u);
    EXPECT_EQ(SensorPair(0x3020, 0xFF), 698u);
    // lines = F - 7 = 993 keeps the frame with shutter 6; one line more stretches it.
    const ExposureRule rule = [&] {
        ExposureRule r = m->RuleI2cC();
        r.clockFactor = 24.61;
        return r;
    }();
    const ExposureLines at = ComputeExposure(static_cast<std::uint32_t>(993.5 * 816 / 24.61), 816, 1000, rule);
    EXPECT_EQ(std::make_tuple(at.lines, at.frame, at.shutter), std::make_tuple(993u, 1000u, 6u));
    const ExposureLines past = ComputeExposure(static_cast<std::uint32_t>(994.5 * 816 / 24.61), 816, 1000, rule);
    EXPECT_EQ(std::make_tuple(past.lines, past.frame, past.shutter), std::make_tuple(994u, 1002u, 8u));
    auto writesOf = [&](std::uint32_t t) {
        Mark();
        m->SetExposureI2cC(t);
        return Writes();
    };
    EXPECT_EQ(writesOf(20000000), writesOf(15000000));
    EXPECT_EQ(writesOf(100), writesOf(105));

    EXPECT_EQ(m->QueryParam(0), 60);
    double matrix[9];
    m->DefaultColorMatrix(matrix);
    EXPECT_EQ(std::vector<double>(matrix, matrix + 9),
              (std::vector<double>{1.435878, -0.262339, -0.173539, -0.267113, 1.464192, -0.197079, 0.097605, -0.607669,
                                   1.510064}));
    std::int32_t wb[3];
    m->DefaultWBGain(wb);
    EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{457, 256, 457}));
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(105u, 15000000u, 10000u));
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), E_NOTIMPL) << "no temperature";
    ExpectPixelSize(m, 1, 7.5f);

    // The USB2.0 row reaches the cells without bit 6 by its own record.
    CModel10C1* second = Up<CModel10C1>(0x10CE, false, 0, false);
    EXPECT_EQ(second->LineLengthI2cC(0), 1920u);
    second->pixelFormat = 2;
    EXPECT_EQ(second->LineLengthI2cC(0), 3840u);
}

// Frames at both readouts and depths, whole and cut, are the pattern.
TEST_F(SonyI2cGroupTest, Model10C1FramesAgainstThePattern)
{
    for (unsigned index : {0u, 1u})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(index * 10 + hbd);
            CModel10C1* m = Up<CModel10C1>(0x10C1, hbd, index);
            ExpectFramesOfReadout(m, index ? 640 : 1280, index ? 480 : 960, hbd, RoiRect{96, 100, 496, 300}, 4);
        }
}

// ---- 0x1007 ----

// Bring-ups at each readout, the skip/bin re-programming, the depth switch with the transport's
// bSysFini, the stop with the fan.
TEST_F(SonyI2cGroupTest, Model1007BringUpsReapplyDepthAndStop)
{
    struct Case {
        unsigned index;
        bool hbd, skip;
        const char* file;
    };
    for (const Case& c :
         {Case{0, false, true, "bringup_1007_index0_8bit.txt"}, Case{0, true, true, "bringup_1007_index0_hbd.txt"},
          Case{1, false, true, "bringup_1007_index1_skip.txt"}, Case{1, false, false, "bringup_1007_index1_bin.txt"}}) {
        SCOPED_TRACE(c.file);
        CModel1007* m = Up<CModel1007>(0x1007, c.hbd, c.index, false);
        m->skipMode = c.skip ? 1 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        Mark();
        m->StopSensor();
        ExpectGolden("stop_1007.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    CModel1007* m = Up<CModel1007>(0x1007, false, 1);
    m->PLModelHookB(0);
    ExpectGolden("reapply_1007_to_bin.txt");
    m->PLModelHookB(0);
    m = Up<CModel1007>(0x1007, false, 0);
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty()) << "the choice is only stored at the full readout";
    if (PLContext* ctx = m->ActiveContext()) ctx->settings.gain = 100;
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("bitdepth_1007_to_hbd.txt");
    int fini = 0;
    for (const auto& e : cam->Log())
        if (e.kind == usbdev::SimLogEntry::Request && e.request == 23) ++fini;
    EXPECT_EQ(fini, 1) << "one bSysFini";
}

// The law's factor by readout, the line-length cells (the width-based ones on 4 and then 6),
// black level by the sensor's width bit, conversion gain, fan, answers.
TEST_F(SonyI2cGroupTest, Model1007LawCellsAndRegisters)
{
    CModel1007* m = Up<CModel1007>(0x1007, false, 0, false);
    EXPECT_EQ(ComputeExposure(1000, 960, 1000, m->Rule()).lines, 61u);
    struct Case {
        bool bit6;
        unsigned index;
        bool skip, hbd;
        std::array<std::uint32_t, 4> cells;
    };
    const Case cases[] = {
        {true, 0, true, true, {800, 600, 400, 600}},      {true, 0, true, false, {960, 720, 480, 600}},
        {true, 1, true, true, {720, 540, 360, 600}},      {true, 1, true, false, {432, 324, 216, 600}},
        {true, 1, false, true, {360, 270, 180, 600}},     {false, 0, true, true, {4608, 3456, 2304, 600}},
        {false, 0, true, false, {4608, 3456, 2304, 600}}, {false, 1, true, true, {2160, 1620, 1080, 600}},
        {false, 1, true, false, {1080, 828, 540, 600}},   {false, 1, false, false, {360, 270, 180, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit6 << c.index << c.skip << c.hbd);
        m->ResIndex = c.index;
        m->skipMode = c.skip ? 1 : 0;
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthFor(s); }), c.cells);
    }
    m->ResIndex = 0;
    m->Width0 = 1276;
    EXPECT_EQ(SpeedCells(m, false, false, [&](std::uint16_t s) { return m->LineLengthFor(s); }),
              (std::array<std::uint32_t, 4>{4590, 3444, 2292, 600}));
    EXPECT_EQ(SpeedCells(m, false, true, [&](std::uint16_t s) { return m->LineLengthFor(s); }),
              (std::array<std::uint32_t, 4>{4592, 3444, 2296, 600}));
    EXPECT_EQ(Up<CModel1007>(0x100C, false, 0, false)->LineLengthFor(0), 4608u) << "the USB2.0 row";

    m = Up<CModel1007>(0x1007, false, 0);
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x300A, 1), 40u) << "0x3044 bit 0 clear";
    m->Commands().bFX3WriteSonyI2C(0x3044, 0xE1);
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x300A, 1), 160u);
    m->pixelFormat = 2;
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x300A, 1), 10u);
    m->Commands().bFX3WriteSonyI2C(0x3044, 0xE0);
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x300A, 1), 2u);
    cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->failReadRegister = 0x3044; });
    m->Commands().bFX3WriteSonyI2C(0x3044, 0xE1);
    m->pixelFormat = 0;
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x300A, 1), 40u) << "a failed read counts as 0";

    m->PLModelHookC(1);
    EXPECT_EQ(cam->Sensor(0x3009), 0x10);
    m->pixelFormat = 2;
    m->PLModelHookC(0);
    EXPECT_EQ(cam->Sensor(0x3009), 0x01);
    m->ResIndex = 1;
    m->skipMode = 0;
    m->PLModelHookC(1);
    EXPECT_EQ(cam->Sensor(0x3009), 0x11);
    m->skipMode = 1;
    m->PLModelHookC(1);
    EXPECT_EQ(cam->Sensor(0x3009), 0x10);
    EXPECT_EQ(m->put_FanHw(0), S_OK);
    EXPECT_EQ(cam->Fpga(0x0C00), 0);
    m->put_FanHw(1);
    EXPECT_EQ(cam->Fpga(0x0C00), 1);
    EXPECT_EQ(m->QueryParam(0), 60);
    EXPECT_EQ(m->QueryParam(1), 120);
    ExpectPixelSize(m, 1, 7.5f);
}

// Frames between equal words from revision byte 1 on (the image 4 bytes in); unequal words drop
// the frame; revision 0 or a failed request 16: 4 trailing bytes and no check.
TEST_F(SonyI2cGroupTest, Model1007FramesAndTheRevisionByte)
{
    for (unsigned index : {0u, 1u})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(index * 10 + hbd);
            CModel1007* m = Up<CModel1007>(0x1007, hbd, index);
            ExpectFramesOfReadout(m, index ? 640 : 1280, index ? 480 : 960, hbd, RoiRect{96, 100, 496, 300}, 8);
        }
    CModel1007* m = Up<CModel1007>(0x1007, false, 0);
    cam->WithLock([&] { usbdev::SonyI2cSim(*cam)->unequalFramingWords = true; });
    Node n(1280u * 960u + 8);
    EXPECT_EQ(m->ReadFrame(&n.node, 1280, 960, nullptr, nullptr, true), 0) << "unequal words";

    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        m = Make<CModel1007>(0x1007, false);
        cam->WithLock([&] {
            usbdev::SonyI2cSimState* st = usbdev::SonyI2cSim(*cam);
            st->revision = 0;
            st->failRevision = fail;
            st->unequalFramingWords = true;
        });
        ASSERT_TRUE(m->OpenDevice());
        EXPECT_TRUE(m->ApplyResolution(0));
        EXPECT_EQ(cam->FrameLength(), 1280u * 960u + 4);
        Node plain(1280u * 960u + 4);
        ASSERT_EQ(m->ReadFrame(&plain.node, 1280, 960, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(plain.node.data, 1280, 960, 1, 0, 0));
    }
}

// The identity 0x230A read at once and every 30 ms; a wrong one closes the transport again.
TEST_F(SonyI2cGroupTest, Model1007OpenPollsTheIdentity)
{
    CModel1007* m = Make<CModel1007>(0x1007, false);
    cam->SetFpga(0xFFFF, 0x230B);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_GE(clock.clock().NowMs() - start, 2000u);
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetFpga(0xFFFF, 0x230A);
    EXPECT_TRUE(m->OpenDevice());
}

// ---- the 3040 x 2048 models ----

// Bring-ups with the 86 defaults (0x115A after the hardware reset), the depth switches (0x10F6
// without the system hold, 0x115A with it) and the stops (0x10F6 with the fan word).
TEST_F(SonyI2c3040Test, BringUpsDepthSwitchesAndStops)
{
    for (std::uint16_t pid : {0x10F6, 0x115A})
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(pid * 10 + hbd);
            CModelI2c3040* m = Up3040(pid, hbd, 0, false);
            EXPECT_TRUE(m->ApplyResolution(0));
            char file[48];
            std::snprintf(file, sizeof file, "bringup_%04x_index0_%s.txt", pid, hbd ? "hbd" : "8bit");
            ExpectGolden(file);
            Mark();
            m->StopSensor();
            ExpectGolden(pid == 0x10F6 ? "stop_10f6.txt" : "stop_115a.txt");
            EXPECT_EQ(cam->OpenHandles(), 0);
        }
    for (std::uint16_t pid : {0x10F6, 0x115A}) {
        SCOPED_TRACE(pid);
        CModelI2c3040* m = Up3040(pid, false);
        if (PLContext* ctx = m->ActiveContext()) ctx->settings.gain = 100;
        m->pixelFormat = 3;
        m->PLModelHookA(true);
        ExpectGolden(pid == 0x10F6 ? "bitdepth_10f6_to_hbd.txt" : "bitdepth_115a_to_hbd.txt");
    }
}

// The laws' worked examples, every line-length cell, gain codes, black levels, answers.
TEST_F(SonyI2c3040Test, LawsCellsAndRegisters)
{
    CModelI2c3040* b04 = Up3040(0x10F6, false, 0, false);
    const ExposureLines x = ComputeExposure(10000, 784, b04->ShortestFrame(), b04->Rule());
    EXPECT_EQ(std::make_tuple(x.lines, x.frame, x.shutter), std::make_tuple(555u, 2148u, 1593u));
    CModelI2c3040* b18 = Up3040(0x115A, false, 1);
    for (std::uint16_t height : {1024, 300}) {
        b18->SetWindow(1520, height, 0, 0);
        b18->SetExposure(1000);
        EXPECT_EQ(FrameRegister(), 2200u) << height;
    }

    struct Case {
        std::uint16_t pid;
        bool bit6;
        unsigned index;
        bool hbd;
        std::array<std::uint32_t, 4> cells;
    };
    const Case cases[] = {
        {0x10F6, true, 0, false, {784, 588, 392, 3750}},     {0x10F6, true, 0, true, {1120, 840, 560, 3750}},
        {0x10F6, true, 1, false, {800, 600, 400, 3750}},     {0x10F6, true, 1, true, {800, 600, 400, 3750}},
        {0x10F6, false, 0, false, {8512, 6384, 4256, 3750}}, {0x10F6, false, 0, true, {12160, 9120, 6080, 3750}},
        {0x10F6, false, 1, false, {1600, 1200, 800, 3750}},  {0x10F6, false, 1, true, {3200, 2400, 1600, 3750}},
        {0x115A, true, 0, false, {490, 370, 214, 3750}},     {0x115A, true, 0, true, {980, 735, 428, 3750}},
        {0x115A, true, 1, true, {420, 280, 210, 3750}},      {0x115A, false, 0, false, {5012, 3500, 2506, 3750}},
        {0x115A, false, 0, true, {10024, 7000, 5012, 3750}}, {0x115A, false, 1, false, {1176, 770, 588, 3750}},
        {0x115A, false, 1, true, {2352, 1540, 1176, 3750}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << c.bit6 << c.index << c.hbd);
        CModelI2c3040* m = Up3040(c.pid, false, 0, false);
        m->ResIndex = c.index;
        EXPECT_EQ(SpeedCells(m, c.bit6, c.hbd, [&](std::uint16_t s) { return m->LineLengthFor(s); }), c.cells);
    }
    // The USB2.0 rows by their own records; the width-based cells follow the window.
    CModelI2c3040* second = Up3040(0x10F7, false, 0, false);
    EXPECT_EQ(second->LineLengthFor(0), 8512u);
    second->Width0 = 3020;
    EXPECT_EQ(second->LineLengthFor(1), 6328u) << "3020 x 1.4 x 1.5 = 6342, on 28";
    second->pixelFormat = 3;
    EXPECT_EQ(second->LineLengthFor(1), 9060u);
    EXPECT_EQ(Up3040(0x115B, true, 0, false)->LineLengthFor(0), 10024u);

    CModelI2c3040* m = Up3040(0x10F6, false, 1);
    m->put_ExpoAGain(5000);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"I2C 3007 = 01", "I2C 301F = 54", "I2C 3020 = 01", "I2C 3007 = 00"}));
    m->put_ExpoAGain(100);
    EXPECT_EQ(SensorPair(0x301F, 1), 0u);
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x3015, 0x0F), 160u);
    m->pixelFormat = 3;
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x3015, 0x0F), 2u);
    m->ResIndex = 0;
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x3015, 0x0F), 10u);
    m->pixelFormat = 0;
    m->put_BlackLevelHw(10);
    EXPECT_EQ(SensorPair(0x3015, 0x0F), 40u);
    EXPECT_EQ(m->QueryParam(0), 15);
    EXPECT_EQ(m->QueryParam(1), 25);
    ExpectPixelSize(m, 1, 4.8f);

    // Regions: edges on 20 (0x10F6) or 80 (0x115A) columns, minimum 360 x 320 or 400 x 320.
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 3040, 2048}));
    EXPECT_EQ(m->AlignRoi(RoiRect{3030, 2040, 3039, 2047}), (RoiRect{2680, 1728, 3040, 2048}));
    CModelI2c3040* b = Up3040(0x115A, false);
    EXPECT_EQ(b->AlignRoi(RoiRect{1, 1, 2, 2}), (RoiRect{0, 0, 400, 320}));
    EXPECT_EQ(b->QueryParam(0), 25);
    std::int16_t t = 0;
    EXPECT_EQ(b->GetTemperature(&t), E_NOTIMPL) << "0x115A has no temperature";
    EXPECT_EQ(Up3040(0x11CA, false)->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 250);
}

// Frames of every model at both readouts and depths, whole and cut: 0x10F6/0x100B between
// their framing words, the others with 4 trailing bytes; a trigger count gives that many.
TEST_F(SonyI2c3040Test, FramesAgainstThePattern)
{
    for (std::uint16_t pid : {0x10F6, 0x100B, 0x115A, 0x11CA, 0x115C, 0x11CC})
        for (unsigned index : {0u, 1u})
            for (bool hbd : {false, true}) {
                SCOPED_TRACE(testing::Message() << pid << index << hbd);
                CModelI2c3040* m = Up3040(pid, hbd, index);
                const bool framed = pid == 0x10F6 || pid == 0x100B;
                const RoiRect roi = framed ? RoiRect{100, 100, 500, 500} : RoiRect{160, 100, 560, 500};
                ExpectFramesOfReadout(m, index ? 1520 : 3040, index ? 1024 : 2048, hbd, roi, framed ? 8 : 4);
            }
    CModelI2c3040* t = Up3040(0x115A, false, 0, false);
    t->triggerMode_ = 1;
    EXPECT_TRUE(t->ApplyResolution(0));
    const std::uint64_t before = cam->FramesStarted();
    clock.clock().Advance(1000);
    EXPECT_EQ(cam->FramesStarted(), before);
    EXPECT_EQ(t->Trigger(2), S_OK);
    Node n(3040u * 2048u + 4);
    for (int k = 0; k < 2; ++k) ASSERT_EQ(t->ReadFrame(&n.node, 3040, 2048, nullptr, nullptr, true), 1) << k;
    EXPECT_EQ(cam->FramesStarted(), before + 2);
}
