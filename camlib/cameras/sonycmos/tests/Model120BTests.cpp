// Model 0x120B (0x120C), the 1440 x 1080 FPGA-port camera with a camera-side trigger and four
// I/O lines, on the simulated camera: bring-ups, trigger paths, depth change, stop, exposure
// arithmetic and maxima, the I/O table, temperature, regions and frames, and the C interface.
#include "Model120BTest.h"

TEST_F(Model120BTest, BringUpsDepthChangeAndStop)
{
    for (std::uint16_t pid : {0x120B, 0x120C}) {
        SCOPED_TRACE(pid);
        CModel120B* m = Up<CModel120B>(pid, false, 0, false);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden("bringup_120b_index0_8bit.txt");
        Mark();
        m->pixelFormat = 2;
        m->PLModelHookA(true);
        ExpectGolden("bitdepth_120b_index0_to_packed.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_120b.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    CModel120B* m = Up<CModel120B>(0x120B, true, 1, false);
    m->triggerMode_ = 1;
    EXPECT_TRUE(m->ApplyResolution(1));
    ExpectGolden("bringup_120b_index1_hbd_trigger.txt");
}

TEST_F(Model120BTest, TriggerModesAndTriggers)
{
    CModel120B* m = Started(0, false);
    const std::vector<std::string> tail = {"DMACLEAR", "WAIT 30"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto on = ExpandGolden("trigger_enable_120b_on.txt"), off = ExpandGolden("trigger_enable_120b_off.txt");
    struct Case {
        std::uint8_t mode;
        std::vector<std::string> events;
        std::uint8_t source;
    };
    for (const Case& c : {Case{0, with(off, tail), 5}, Case{1, with(with(on, {"F EC01 = 0005"}), tail), 5},
                          Case{2, with(with(on, {"F EC01 = 0000"}), tail), 0}, Case{3, tail, 0}}) {
        SCOPED_TRACE(int(c.mode));
        m->triggerMode_ = c.mode;
        Mark();
        m->ApplyTriggerMode();
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(m->TriggerSource, c.source);
    }
    // Software source: a count, then one pulse; 1024 sets no count; 0 and 0xFFFF.
    m->triggerMode_ = 1;
    m->ApplyTriggerMode();
    Mark();
    EXPECT_EQ(m->Trigger(1), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F EC03 = 0001", "F EC0A = 0000", "F EC0A = 0001", "F EC0A = 0000"}));
    Mark();
    m->Trigger(1023);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F EC03 = 03FF", "F EC0A = 0000", "F EC0A = 0001", "F EC0A = 0000"}));
    Mark();
    m->Trigger(1024);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F EC0A = 0000", "F EC0A = 0001", "F EC0A = 0000"}));
    Mark();
    m->Trigger(0);
    ExpectGolden("trigger_120b_zero.txt");
    Mark();
    m->Trigger(0xFFFF);
    ExpectGolden("trigger_enable_120b_off.txt");
    // The external source writes the count but sends no pulse.
    m->triggerMode_ = 2;
    m->ApplyTriggerMode();
    Mark();
    m->Trigger(3);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F EC03 = 0003"}));
}

TEST_F(Model120BTest, ExposureArithmetic)
{
    CModel120B* m = Started(0, false);
    ASSERT_EQ(m->LineLength, 424u);
    // 15 us: the count floor(1 x 48.001) = 48, the lines from 15 us: 2.
    m->put_ExpoTime(15);
    EXPECT_EQ(Count(), 48u);
    EXPECT_EQ(SensorFrame() - Shutter(), 1126u - (1126u - 2u));
    EXPECT_EQ(Shutter(), 1126u - 2u);
    // 5,000,000 us: t 4,999,986, 875,587 lines, frame 875,602, shutter 15.
    m->put_ExpoTime(5000000);
    EXPECT_EQ(SensorFrame(), 875602u);
    EXPECT_EQ(Shutter(), 15u);
    EXPECT_EQ(Count(), static_cast<std::uint32_t>(4999986 * 48.001));
    EXPECT_EQ(cam->Fpga(0xEC26), 672);
}

// The advertised maximum follows the readout: the full one keeps 5 s, the binned one ends at
// the longest exposure its 20-bit frame programs exactly (L 242: 1,048,559 lines).
TEST_F(Model120BTest, ExposureMaximaPerReadout)
{
    CModel120B* m = Started(1, false);
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(15u, 3417542u, 2000u));
    EXPECT_EQ(m->exposureMax, 3417542u);
    for (bool hbd : {false, true}) {
        m->pixelFormat = hbd ? 2 : 0;
        for (std::uint16_t s = 0; s <= 2; ++s) {
            m->put_Speed(s, true);
            m->put_ExpoTime(hi);
            const auto lines = static_cast<std::uint32_t>((hi - 14) * 74.25 / m->LineLength);
            EXPECT_EQ(SensorFrame() - Shutter(), lines) << hbd << " " << s;
            EXPECT_LT(SensorFrame(), 0xFFFFFu);
        }
    }
    // One microsecond more at L 242 reaches the cap.
    m->pixelFormat = 0;
    m->put_Speed(2, true);
    m->put_ExpoTime(hi + 1);
    EXPECT_EQ(SensorFrame(), 0xFFFFFu);
    // Back at the full readout: 5 s, exact at every cell.
    m->ActiveContext()->settings.exposure = 4000000;
    EXPECT_TRUE(m->ApplyResolution(0));
    EXPECT_EQ(m->get_ExpTimeRange(nullptr, &hi, nullptr), S_OK);
    EXPECT_EQ(hi, 5000000u);
    m->put_ExpoTime(hi);
    EXPECT_EQ(SensorFrame() - Shutter(), static_cast<std::uint32_t>((hi - 14) * 74.25 / m->LineLength));
    // A stored exposure above the binned maximum is lowered to it.
    EXPECT_TRUE(m->ApplyResolution(1));
    EXPECT_EQ(m->ActiveContext()->settings.exposure, 3417542u);
}

TEST_F(Model120BTest, LineLengthCells)
{
    struct Case {
        unsigned index;
        bool hbd;
        std::array<std::uint32_t, 4> cells;
    };
    for (const Case& c : {Case{0, false, {796, 610, 424, 424}}, Case{0, true, {1170, 891, 612, 612}},
                          Case{1, false, {432, 336, 242, 242}}, Case{1, true, {624, 510, 396, 396}}}) {
        for (std::uint16_t pid : {0x120B, 0x120C}) {
            SCOPED_TRACE(std::to_string(pid) + " " + std::to_string(c.index) + (c.hbd ? " packed" : " 8"));
            CModel120B* m = Started(c.index, c.hbd, 0, pid);
            std::array<std::uint32_t, 4> got{};
            for (std::uint16_t s = 0; s <= 3; ++s) {
                m->put_Speed(s, true);
                got[s] = Sensor(2, 0x14) | (Sensor(2, 0x15) << 8);
                EXPECT_EQ(cam->Fpga(0xEC28), 800);
            }
            EXPECT_EQ(got, c.cells);
        }
    }
}

TEST_F(Model120BTest, RegionsFromTheBottomInTheFullReadout)
{
    CModel120B* m = Started(0, false);
    // All zero: the whole sensor at x 0, y 1080 - 1080.
    const RoiRect all = m->AlignRoi(RoiRect{});
    EXPECT_EQ(all, (RoiRect{0, 0, 1440, 1080}));
    m->ApplyRoi(all);
    EXPECT_EQ(Sensor(5, 0x10) | Sensor(5, 0x12), 0);
    // A region: aligned to 8 x 4, at least 520 x 32; its crop row counted from the bottom.
    const RoiRect r = m->AlignRoi(RoiRect{100, 101, 300, 120});
    EXPECT_EQ(r, (RoiRect{96, 100, 616, 132}));
    m->ApplyRoi(r);
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 1080 - 132);
    EXPECT_EQ(cam->Fpga(0xA200), 520 / 8);
    ExpectPixelSize(m, 1, 6.9f);
    EXPECT_EQ(m->QueryParam(0), 160);
    EXPECT_EQ(m->QueryParam(1), 160);
}

TEST_F(Model120BTest, SensorTemperature)
{
    CModel120B* m = Started(0, false);
    std::int16_t t = 7;
    for (auto [raw, tenths] : {std::pair{0, 2463}, std::pair{810, 0}}) {
        cam->WithLock([&] { usbdev::FpgaPortSimB(*cam)->rawTemperature = static_cast<std::uint16_t>(raw); });
        Mark();
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, tenths);
        EXPECT_EQ(Events(), (std::vector<std::string>{"S 02:1D = 01", "S 02:1D = 00", "READ 121E", "WAIT 1",
                                                      "READ 121E", "READ 121F", "WAIT 1", "READ 121F"}));
    }
    for (bool highByte : {false, true}) {
        cam->WithLock([&] {
            usbdev::FpgaPortSimB(*cam)->failLowByte = !highByte;
            usbdev::FpgaPortSimB(*cam)->failHighByte = highByte;
        });
        t = 7;
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
        EXPECT_EQ(t, 7);
    }
}

TEST_F(Model120BTest, IoControlTable)
{
    CModel120B* m = Started(0, false);
    unsigned r = 99;
    // Fixed answers.
    const unsigned kind1[4] = {1, 2, 1, 2}, kind5[4] = {5, 5, 2, 2};
    for (unsigned line = 0; line < 4; ++line) {
        EXPECT_EQ(m->IoControl(line, 1, 0, &r), 0);
        EXPECT_EQ(r, kind1[line]);
        EXPECT_EQ(m->IoControl(line, 3, 0, &r), 0);
        EXPECT_EQ(r, kind1[line]);
        EXPECT_EQ(m->IoControl(line, 5, 0, &r), 0);
        EXPECT_EQ(r, kind5[line]);
    }
    // Output bits (kind 8 for lines 1-3, read back by kind 7).
    m->IoControl(1, 8, 1, nullptr);
    m->IoControl(3, 8, 5, nullptr);
    EXPECT_EQ(cam->Fpga(0xEC22), 5);
    for (unsigned line = 0; line < 4; ++line) {
        m->IoControl(line, 7, 0, &r);
        EXPECT_EQ(r, line == 1 || line == 3 ? 1u : 0u) << line;
    }
    // Plain words, read and written back.
    struct Word {
        unsigned get, set;
        std::uint16_t reg;
        unsigned value, read;
    };
    for (const Word& w : {Word{9, 10, 0xEC02, 7, 2}, Word{13, 14, 0xEC01, 2, 2}, Word{17, 18, 0xEC03, 12, 12},
                          Word{19, 20, 0xEC07, 300, 300}, Word{21, 22, 0xEC08, 1023, 1023}, Word{29, 30, 0xEC09, 9, 9},
                          Word{39, 40, 0xEC23, 13, 5}}) {
        SCOPED_TRACE(w.get);
        EXPECT_EQ(m->IoControl(0, w.set, w.value, nullptr), 0);
        EXPECT_EQ(m->IoControl(0, w.get, 0, &r), 0);
        EXPECT_EQ(r, w.read);
    }
    // Counts outside 1..1023 are not written.
    m->IoControl(0, 18, 0, nullptr);
    m->IoControl(0, 22, 1024, nullptr);
    EXPECT_EQ(cam->Fpga(0xEC03), 12);
    EXPECT_EQ(cam->Fpga(0xEC08), 1023);
    // Kinds 11/12 on lines 0, 2, 3; 31/32 read lines 0, 2, 3 and store lines 1, 2, 3.
    m->IoControl(2, 12, 40, nullptr);
    EXPECT_EQ(cam->Fpga(0xEC0D), 40);
    m->IoControl(2, 11, 0, &r);
    EXPECT_EQ(r, 40u);
    m->IoControl(1, 11, 0, &r);
    EXPECT_EQ(r, 0u);
    Mark();
    m->IoControl(0, 32, 77, nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F EC19 = 0000", "F EC1A = 0000", "F EC1B = 0000"}));
    m->IoControl(1, 32, 77, nullptr);
    EXPECT_EQ(cam->Fpga(0xEC19), 77);
    m->IoControl(1, 31, 0, &r);
    EXPECT_EQ(r, 0u);
    m->IoControl(0, 31, 0, &r);
    EXPECT_EQ(r, 77u);
    // Microsecond counts: floor(v x 48.001) and back.
    m->IoControl(0, 14, 5, nullptr); // the software source
    EXPECT_EQ(m->IoControl(0, 16, 1000, nullptr), 0);
    EXPECT_EQ((std::uint32_t(cam->Fpga(0xEC17)) << 16) | cam->Fpga(0xEC18), 48001u);
    m->IoControl(0, 15, 0, &r);
    EXPECT_EQ(r, 1000u);
    m->IoControl(0, 34, 1, nullptr);
    m->IoControl(0, 36, 2000, nullptr);
    EXPECT_EQ((std::uint32_t(cam->Fpga(0xEC20)) << 16) | cam->Fpga(0xEC21), 96002u);
    EXPECT_EQ(cam->Fpga(0xEC1C) | cam->Fpga(0xEC1D), 0);
    m->IoControl(0, 35, 0, &r);
    EXPECT_EQ(r, 2000u);
    m->IoControl(0, 33, 0, &r);
    EXPECT_EQ(r, 1u);
    // (3 us is 144 counts, which read back as floor(144 / 48.001) = 2)
    m->IoControl(0, 38, 3, nullptr);
    EXPECT_EQ((std::uint32_t(cam->Fpga(0xEC1E)) << 16) | cam->Fpga(0xEC1F), 144u);
    m->IoControl(0, 37, 0, &r);
    EXPECT_EQ(r, 2u);
    Mark();
    m->IoControl(0, 24, 0, nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F EC27 = 0000", "F EC27 = 0001", "F EC27 = 0000"}));
    // A count past 32 bits (above about 89 s) is refused and writes nothing.
    Mark();
    EXPECT_EQ(m->IoControl(0, 16, 90000000, nullptr), E_INVALIDARG);
    EXPECT_EQ(m->IoControl(0, 36, 90000000, nullptr), E_INVALIDARG);
    EXPECT_EQ(m->IoControl(0, 38, 90000000, nullptr), E_INVALIDARG);
    EXPECT_TRUE(Events().empty());
    for (unsigned kind : {2u, 4u, 6u, 23u, 25u, 26u, 27u, 28u, 41u}) EXPECT_EQ(m->IoControl(0, kind, 0, &r), E_NOTIMPL);
}

// The software pulse and the external edge each bring their frames and no more.
TEST_F(Model120BTest, FramesPerPulseAndPerEdge)
{
    CModel120B* m = Started(0, false, 1);
    Node n(1440 * 1080 + 60);
    EXPECT_EQ(cam->FrameLength(), 1440u * 1080u + 60u);
    auto frames = [&] { return cam->FramesStarted(); };
    const std::uint64_t before = frames();
    m->Trigger(2);
    for (int k = 0; k < 2; ++k) ASSERT_EQ(m->ReadFrame(&n.node, 1440, 1080, nullptr, nullptr, true), 1);
    EXPECT_TRUE(IsSentRegion(n.node.data, 1440, 1080, 1, 0, 0));
    EXPECT_EQ(frames(), before + 2);
    // External source: one frame an edge.
    m->triggerMode_ = 2;
    m->ApplyTriggerMode();
    usbdev::InjectExternalTriggerEdge(*cam);
    ASSERT_EQ(m->ReadFrame(&n.node, 1440, 1080, nullptr, nullptr, true), 1);
    EXPECT_EQ(frames(), before + 3);
    // Video mode: frames flow.
    m->triggerMode_ = 0;
    m->ApplyTriggerMode();
    for (int k = 0; k < 3; ++k) ASSERT_EQ(m->ReadFrame(&n.node, 1440, 1080, nullptr, nullptr, true), 1);
}

TEST_F(Model120BTest, FramesAreThePattern)
{
    struct Case {
        unsigned index;
        bool hbd;
        RoiRect roi;
    };
    for (const Case& c : {Case{0, false, {96, 100, 616, 400}}, Case{0, true, {800, 400, 1440, 1080}},
                          Case{1, false, {96, 100, 616, 400}}, Case{1, true, {8, 4, 720, 540}}}) {
        SCOPED_TRACE(c.index * 10 + c.hbd);
        CModel120B* m = Started(c.index, c.hbd);
        const auto W = m->Constants().resolutions[c.index].width, H = m->Constants().resolutions[c.index].height;
        ExpectFramesOfReadout(m, W, H, c.hbd, c.roi, 60);
    }
}

TEST_F(Model120BTest, FactoryAndWrongIdentity)
{
    for (std::uint16_t pid : {0x120B, 0x120C}) {
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(pid));
        const ModelTableSlot* slot = FindModelByPid(pid);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->factory, ModelFactory120B);
        IZarvix* h = slot->factory("0-row", nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cam->Log().empty());
        static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h))->DeletingDestructor(1);
        usbdev::SimBus::Instance().Clear();
    }
    CModel120B* m = Up<CModel120B>(0x120B, false, 0, false);
    m->StopSensor();
    cam->SetReadOnlyFpga(0xFFFF, 0x1234);
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetReadOnlyFpga(0xFFFF, 10042);
    Mark();
    EXPECT_TRUE(m->OpenDevice());
    // The revision byte follows the identity (request 16).
    bool revision = false;
    for (const auto& e : cam->Log())
        if (e.kind == usbdev::SimLogEntry::Request && e.request == 16) revision = true;
    EXPECT_TRUE(revision);
}

// Through the exported C interface: open, stream, a region, high bit depth, software
// triggers (one frame each), an external edge, the I/O lines, the temperature, stop, close.
TEST_F(Model120BTest, ThroughTheCInterface)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(0x120B));
    cam->SetPacing(false);
    IZarvix* h = Zarvix_Open("0-120b");
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(1440 * 1080 * 6);
    auto pull = [&](std::pair<int, int> want) { return PullOfSize(h, w, image.data(), 24, want, 200) == want; };
    EXPECT_TRUE(pull({1440, 1080}));
    EXPECT_EQ(Zarvix_put_Roi(h, 64, 64, 520, 128), S_OK);
    EXPECT_TRUE(pull({520, 128}));
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    EXPECT_TRUE(pull({520, 128}));
    EXPECT_EQ(cam->FrameLength(), 520u * 128u * 2u + 60u);
    // Software trigger: one frame a trigger, none after.
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectOneFrameATrigger(h, w, image.data(), 24, 10));
    // The external input: an edge, a frame.
    EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 2), S_OK);
    const int seen = w.Frames();
    usbdev::InjectExternalTriggerEdge(*cam);
    EXPECT_TRUE(w.WaitMore(seen, 20));
    // The I/O lines through the core's checks.
    int r = 0;
    EXPECT_EQ(Zarvix_IoControl(h, 1, 1, 0, &r), S_OK);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(Zarvix_IoControl(h, 4, 1, 0, &r), E_INVALIDARG);
    EXPECT_EQ(Zarvix_IoControl(h, 0, 1, 0, nullptr), E_POINTER);
    EXPECT_EQ(Zarvix_IoControl(h, 0, 2, 0, &r), E_NOTIMPL);
    std::int16_t t = 0;
    EXPECT_EQ(Zarvix_get_Temperature(h, &t), S_OK);
    EXPECT_EQ(t, 2463);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
    Zarvix_Close(h);
}
