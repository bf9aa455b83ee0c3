// The large-pixel models 0x1205 and 0x1203 on the simulated camera: the bring-ups with
// their ready poll and handshake, the 16-bit sensor words of the gain laws, the transfer
// geometry, regions (a binned window keeps its height down to 16 lines), frames against
// the pattern, and the failures of the poll and the handshake.
#include "LargePixelModelTest.h"

TEST_F(LargePixelModelTest, BringUpsWithBothHandshakesAndTheStops)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint16_t ones;
        const char* file;
    };
    for (const Case& c : {Case{0x1205, 0, false, 1, "bringup_1205_index0_8bit.txt"},
                          Case{0x1205, 0, false, 0, "bringup_1205_index0_8bit_at_once.txt"},
                          Case{0x1205, 0, true, 1, "bringup_1205_index0_hbd.txt"},
                          Case{0x1205, 1, false, 1, "bringup_1205_index1_8bit.txt"},
                          Case{0x1203, 0, false, 1, "bringup_1203_index0_8bit.txt"},
                          Case{0x1203, 0, false, 0, "bringup_1203_index0_8bit_at_once.txt"},
                          Case{0x1203, 1, true, 1, "bringup_1203_index1_hbd.txt"}}) {
        SCOPED_TRACE(c.file);
        CModelFpgaPortN* m = Up(c.pid, c.index, c.hbd, false);
        HandshakeOnes(c.ones);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        // The camera runs: a whole frame of the index, 20 bytes behind the pixels.
        const std::uint32_t W = c.index ? 1024 : 2048, H = W - 2, bps = c.hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), W * H * bps + 20);
        Node n(8385536 * 2);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
        Mark();
        m->StopSensor();
        ExpectGolden(c.pid == 0x1205 ? "stop_1205.txt" : "stop_1203.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// A ready word that never comes fails the bring-up after 2000 ms of clock; a handshake that
// never reaches 3 fails it after 10 tries.
TEST_F(LargePixelModelTest, ReadyPollAndHandshakeFailures)
{
    for (std::uint16_t pid : {0x1205, 0x1203}) {
        SCOPED_TRACE(pid);
        CModelFpgaPortN* m = Up(pid, 0, false, false);
        cam->SetFpga(0xFF40, 0x1200);
        const std::uint64_t start = clock.clock().NowMs();
        EXPECT_FALSE(m->ApplyResolution(0));
        EXPECT_GE(clock.clock().NowMs() - start, 2000u);
        EXPECT_LT(clock.clock().NowMs() - start, 2300u);
        cam->SetFpga(0xFF40, 0x1201);
        HandshakeOnes(0xFFFF);
        Mark();
        EXPECT_FALSE(m->ApplyResolution(0));
        const auto ev = Events();
        EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("F 9040", 0) == 0; }),
                  10);
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "F 9240 = 0000"), 0);
        HandshakeOnes(1);
        EXPECT_TRUE(m->ApplyResolution(0)) << "a later bring-up works";
    }
}

// The identity is read at 0xFF00; the second model takes its capability from 0xFE40 and then
// writes its conversion gain twice.
TEST_F(LargePixelModelTest, OpenCapabilityAndAnswers)
{
    for (std::uint16_t capability : {0x0100, 0x01FF, 0x0200}) {
        SCOPED_TRACE(capability);
        model.reset();
        usbdev::SimBus::Instance().Clear();
        usbdev::SimProfile p = usbdev::SonyCmosSimProfile(0x1203);
        p.fpga[0xFE40] = capability;
        EXPECT_EQ(p.fpga.count(0xFFFF), 0u) << "no identity where the others read it";
        cam = usbdev::SimBus::Instance().Plug(p);
        cam->SetPacing(false);
        auto m = std::make_unique<CModel1203>(FindModelByPid(0x1203)->record, "0-1203", nullptr, false, false);
        ASSERT_TRUE(m->OpenDevice());
        EXPECT_EQ(m->Capability, capability > 511 ? 1 : 0);
        cam->ClearLog();
        markTime = clock.clock().NowMs();
        EXPECT_EQ(m->PLModelHookC(1), S_OK);
        const auto ev = Events();
        ASSERT_GE(ev.size(), 2u);
        EXPECT_EQ(ev[0], "F AE00 = 0001");
        EXPECT_EQ(ev[1] == "F AE40 = 0001", capability > 511);
        EXPECT_EQ(m->QueryParam(0), 22);
        std::uint16_t v = 0;
        EXPECT_EQ(m->GetFpgaVersion(&v), S_OK);
        EXPECT_EQ(v, 0x0203);
        EXPECT_EQ(m->IspReset(), E_NOTIMPL);
        model = std::move(m);
    }
    float x = 0, y = 0;
    CModelFpgaPortN* m = Up(0x1205, 0, false, false);
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 13.0f);
    EXPECT_EQ(m->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(y, 6.5f);
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), E_INVALIDARG);
    EXPECT_EQ(m->get_PixelSize(1, nullptr, nullptr), E_POINTER);
}

// The gain laws in 16-bit sensor words, and the constant words at conversion gain 2.
TEST_F(LargePixelModelTest, GainLaws)
{
    struct Bound {
        std::uint16_t percent, code;
    };
    for (const Bound& b :
         {Bound{1, 0}, Bound{32, 0}, Bound{33, 1}, Bound{100, 6}, Bound{101, 12}, Bound{2200, 63}, Bound{2218, 63}})
        EXPECT_EQ(CModelFpgaPortN::GainCodeLargePixel(b.percent), b.code) << b.percent;

    CModelFpgaPortN* m = Up(0x1205, 0, false);
    m->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"W 48 = 0061", "W 47 = A63A"}));
    m->ActiveContext()->settings.flags |= PLFLAG_CG_BIT1;
    Mark();
    m->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"W 48 = 0363", "W 47 = 663A"}));

    m = Up(0x1203, 0, false);
    m->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"W 4B = B020", "W 4A = 0000", "W 49 = 819E"}));
    Mark();
    m->put_ExpoAGain(900); // t 1350: code 14*4 - 4 = 52, held at 50
    EXPECT_EQ(Events(), (std::vector<std::string>{"W 4B = B190", "W 4A = 0006", "W 49 = 419E"}));
    m->ActiveContext()->settings.flags |= PLFLAG_CG_BIT1;
    Mark();
    m->put_ExpoAGain(300);
    EXPECT_EQ(Events(), (std::vector<std::string>{"W 4B = B010", "W 4A = 0004", "W 49 = C19E"}));
    // Conversion gain 2 through the hook: the code, then the context's gain again.
    Mark();
    EXPECT_EQ(m->PLModelHookC(2), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F AE00 = 0002", "W 4B = B010", "W 4A = 0004", "W 49 = C19E"}));
}

// Transfer geometry, line time and exposure lines.
TEST_F(LargePixelModelTest, GeometryLineTimeAndExposure)
{
    CModelFpgaPortN* m = Up(0x1205, 0, false);
    EXPECT_EQ(cam->Fpga(0x9840), 0) << "speed 3";
    m->ApplyRoi(RoiRect{0, 0, 1000, 100});
    EXPECT_EQ(cam->Fpga(0x5A00), (61 << 8) + 1);
    EXPECT_EQ(cam->Fpga(0x5C00), 200) << "two blocks a line";
    const std::uint16_t lineTime[] = {5000, 2000, 1000};
    for (std::uint16_t s : {0, 1, 2}) {
        m->put_Speed(s, false);
        EXPECT_EQ(cam->Fpga(0x9840), lineTime[s]);
    }
    struct Case {
        std::uint16_t pid;
        std::uint32_t us, lines;
    };
    for (const Case& c :
         {Case{0x1205, 10000, 936}, Case{0x1203, 10000, 446}, Case{0x1205, 1, 14}, Case{0x1203, 100000000, 2678571}}) {
        m = Up(c.pid, 0, false);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(ExposureRegister(), c.lines) << c.pid << " " << c.us;
    }
}

// Regions: steps of 8 and 2; at least 32 x 32 at full resolution; binned at least 16 wide,
// and a window lower than 16 lines is raised to 16 while a taller one keeps its height.
TEST_F(LargePixelModelTest, RegionAlignment)
{
    CModelFpgaPortN* m = Up(0x1205, 0, false);
    struct Case {
        RoiRect in, out;
    };
    for (const Case& c : {Case{{0, 0, 0, 0}, {0, 0, 2048, 2046}}, Case{{100, 100, 110, 110}, {96, 100, 128, 132}},
                          Case{{2040, 2040, 2046, 2044}, {2016, 2012, 2048, 2044}}})
        EXPECT_EQ(m->AlignRoi(c.in), c.out);
    m = Up(0x1205, 1, false);
    for (const Case& c :
         {Case{{0, 0, 0, 0}, {0, 0, 1024, 1022}}, Case{{100, 100, 200, 120}, {96, 100, 200, 120}},
          Case{{100, 100, 200, 110}, {96, 100, 200, 116}}, Case{{100, 100, 104, 200}, {96, 100, 112, 200}},
          Case{{1000, 1010, 1016, 1020}, {1000, 1004, 1016, 1020}}})
        EXPECT_EQ(m->AlignRoi(c.in), c.out);
    m->ApplyRoi(RoiRect{96, 100, 200, 120});
    EXPECT_EQ(cam->Fpga(0xA400), 40) << "20 binned lines, doubled";
    EXPECT_EQ(cam->Fpga(0x8240), 42);
    EXPECT_EQ(cam->Fpga(0xA600), 192);
}

TEST_F(LargePixelModelTest, FramesAreThePattern)
{
    for (std::uint16_t pid : {0x1205, 0x1203}) {
        for (unsigned index : {0u, 1u}) {
            for (bool hbd : {false, true}) {
                SCOPED_TRACE(std::to_string(pid) + " " + std::to_string(index) + " " + std::to_string(hbd));
                CModelFpgaPortN* m = Up(pid, index, hbd);
                const std::uint32_t W = index ? 1024 : 2048;
                ExpectFramesOfReadout(m, W, W - 2, hbd, RoiRect{200, 100, 600, 400}, 20);
            }
        }
    }
}

// The window writer at both resolutions, with the transfer geometry and the line time the
// forced speed writes after it; the two models differ only in the exposure lines that follow
// (936 and 446 for the 10 ms of the context).
TEST_F(LargePixelModelTest, WindowWriterInBothModes)
{
    struct Case {
        unsigned index;
        RoiRect roi;
        const char* file;
    };
    for (std::uint16_t pid : {0x1205, 0x1203}) {
        for (const Case& c : {Case{0, {96, 100, 1096, 200}, "window_1205_index0.txt"},
                              Case{1, {96, 100, 200, 120}, "window_1205_index1.txt"}}) {
            SCOPED_TRACE(std::to_string(pid) + " " + c.file);
            CModelFpgaPortN* m = Up(pid, c.index, false);
            EXPECT_EQ(m->ApplyRoi(c.roi), 0);
            std::vector<std::string> want = ExpandGolden(c.file);
            if (pid == 0x1203) want.back() = "F 9640 = 01BE";
            EXPECT_EQ(Events(), want);
        }
    }
}
