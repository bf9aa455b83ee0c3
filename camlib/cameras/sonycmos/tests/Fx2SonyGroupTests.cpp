// The FX2 Sony-sensor models (0x3731, 0xC312, 0xF312, 0x3314) and the I2C twin of their
// sensor (0x10C7) on the simulated camera: bring-ups, readout changes around stills, the
// exposure law with its long line, the gain table, the answers, and frames against the
// pattern.
#include "SonyCmosRig.h"
#include "camera/BaseImpl.h"
#include "camera/ZarvixImpl.h"
#include "sonycmos/Model3731.h"
#include "sonycmos/Model4008.h"
#include "usbdev/SimProfilesFx2Sony.h"
#include "usbdev/SimProfilesSerialBus.h"

using namespace sonycmos;

class Fx2SonyGroupTest : public SonyCmosRigTest {
protected:
    template <class M> M* Up(std::uint16_t pid, unsigned index, bool hbd, bool bringUp = true)
    {
        M* m = Make<M>(pid);
        m->pixelFormat = hbd ? 2 : 0;
        if (bringUp) {
            EXPECT_TRUE(m->ApplyResolution(index));
        }
        Mark();
        return m;
    }
    std::uint8_t Reg(std::uint8_t r)
    {
        std::uint8_t v = 0;
        cam->WithLock([&] { v = usbdev::Fx2SonySim(*cam)->reg[r]; });
        return v;
    }
    std::uint32_t Frame() { return Reg(9) | (Reg(10) << 8) | ((Reg(11) & 1u) << 16); }
    std::uint32_t Offset() { return Reg(12) | (Reg(13) << 8); }
    std::uint32_t Line() { return Reg(7) | (Reg(8) << 8); }
};

TEST_F(Fx2SonyGroupTest, BringUpsAtEachIndexAndDepthAndTheStops)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        const char* file;
        const char* stop;
    };
    for (const Case& c : {Case{0x3731, 0, false, "bringup_3731_index0_8bit.txt", "stop_3731.txt"},
                          Case{0x3731, 0, true, "bringup_3731_index0_hbd.txt", "stop_3731.txt"},
                          Case{0x3731, 1, false, "bringup_3731_index1_8bit.txt", "stop_3731.txt"},
                          Case{0xC312, 0, false, "bringup_c312_index0.txt", "stop_c312.txt"},
                          Case{0xC312, 1, false, "bringup_c312_index1.txt", "stop_c312.txt"},
                          Case{0x3314, 0, false, "bringup_c312_index0.txt", "stop_c312.txt"},
                          Case{0x3314, 1, false, "bringup_c312_index1.txt", "stop_c312.txt"},
                          Case{0xF312, 0, false, "bringup_f312_index0.txt", "stop_c312.txt"},
                          Case{0xF312, 1, false, "bringup_f312_index1.txt", "stop_c312.txt"},
                          Case{0xF312, 2, false, "bringup_f312_index2.txt", "stop_c312.txt"}}) {
        SCOPED_TRACE(c.file);
        CModelFx2Sony* m = nullptr;
        switch (c.pid) {
        case 0x3731:
            m = Up<CModel3731>(c.pid, c.index, c.hbd, false);
            break;
        case 0xC312:
            m = Up<CModelC312>(c.pid, c.index, c.hbd, false);
            break;
        case 0xF312:
            m = Up<CModelF312>(c.pid, c.index, c.hbd, false);
            break;
        default:
            m = Up<CModel3314>(c.pid, c.index, c.hbd, false);
            break;
        }
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
        // The camera runs the readout's whole frame.
        const std::uint32_t W = m->Constants().resolutions[c.index].width,
                            H = m->Constants().resolutions[c.index].height, bps = c.hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), W * H * bps);
        Node n(6296576);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
        }
        Mark();
        m->StopSensor();
        ExpectGolden(c.stop);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Around a still: the sensor re-initialised at the other readout, the slowest line and the
// exposure scaled by the readouts' areas, then the start; back with the speed forced. The
// current index writes nothing.
TEST_F(Fx2SonyGroupTest, ReadoutChangesAroundAStill)
{
    CModelFx2Sony* m = Up<CModel3731>(0x3731, 0, false);
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
    m->PrepareResolution(1, 1);
    ExpectGolden("still_3731_enter_index1.txt");
    EXPECT_EQ(m->ResIndex, 1u);
    Mark();
    m->PrepareResolution(0, 0);
    ExpectGolden("still_3731_leave_index0.txt");

    // From the reduced preview to the full still at 10 ms (anti-flicker mode 2): 40,000 us at
    // 3732: trunc(40,000 x 112.944 + 1424) / 3732 = 1210 lines.
    m = Up<CModel3731>(0x3731, 1, false);
    m->PrepareResolution(0, 1);
    EXPECT_EQ(Line(), 3732u);
    EXPECT_EQ(Frame(), 1608u);
    EXPECT_EQ(Offset(), 1608u - 1210u);

    // The 8-bit cameras change the readout words only (no reset, no start), after 10 ms, and
    // end with 5 ms.
    CModelFx2Sony* c = Up<CModelC312>(0xC312, 0, false);
    c->PrepareResolution(1, 1);
    const auto ev = Events();
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev.front(), "WAIT 10");
    EXPECT_EQ(ev.back(), "WAIT 5");
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "RESET"), 0);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "FX2 00 = 44"), 0);
    EXPECT_EQ(Reg(2), 18);
    EXPECT_EQ(Line(), 3732u);
}

// The law at the worked points, the long line beyond 17 bits of frame length, the clamp of
// the reduced readouts, and the integer and double-precision members.
TEST_F(Fx2SonyGroupTest, ExposureLaw)
{
    struct Worked {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t speed, us, frame, offset;
    };
    // At 3732 (speed 0): 94,000 us is c = 10,618,160, 2845 lines; 244 us is 7 lines.
    for (const Worked& w : {Worked{0x3731, 0, false, 0, 94000, 2845, 0}, Worked{0x3731, 0, false, 0, 244, 1608, 1601},
                            Worked{0x3731, 0, false, 0, 10, 1608, 1601}}) {
        SCOPED_TRACE(w.us);
        CModelFx2Sony* m = Up<CModel3731>(w.pid, w.index, w.hbd);
        m->put_Speed(static_cast<std::uint16_t>(w.speed), true);
        m->put_ExpoTime(w.us);
        EXPECT_EQ(Line(), 3732u);
        EXPECT_EQ(Frame(), w.frame);
        EXPECT_EQ(Offset(), w.offset);
    }

    // The longest exposure of the full readout takes the long line, and is exact: the frame
    // is the count over 4095 and fits 17 bits; one microsecond more programs the same.
    CModelFx2Sony* m = Up<CModel3731>(0x3731, 0, false);
    m->put_Speed(0, true);
    unsigned lo = 0, hi = 0, def = 0;
    ASSERT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(std::make_tuple(lo, def), std::make_tuple(244u, 94000u));
    EXPECT_GT(hi, 4750000u);
    EXPECT_LT(hi, 4760000u);
    Mark();
    m->put_ExpoTime(hi);
    EXPECT_EQ(Line(), 4095u);
    const std::uint64_t count = m->LawCount(hi, 0, false);
    EXPECT_EQ(Frame(), count / 4095);
    EXPECT_LE(Frame(), 0x1FFFFu);
    EXPECT_EQ(Offset(), 0u);
    EXPECT_GT(m->LawCount(hi + 1, 0, false) / 4095, 0x1FFFFu) << "the next microsecond would not fit";
    m->put_ExpoTime(hi + 1);
    EXPECT_EQ(Frame(), count / 4095) << "clamped to the maximum";
    // The next shorter exposure puts the speed's line back before the frame registers.
    Mark();
    m->put_ExpoTime(94000);
    const auto ev = Events();
    ASSERT_GE(ev.size(), 7u);
    EXPECT_EQ(ev[0], "FX2 07 = 94");
    EXPECT_EQ(ev[1], "FX2 08 = 0E");
    EXPECT_EQ(ev[2], "FX2 09 = 1D");

    // The reduced readout keeps 2.7 s: 3 s is clamped to it.
    m = Up<CModel3731>(0x3731, 1, false);
    ASSERT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(hi, 2700000u);
    m->put_ExpoTime(3000000);
    const std::uint32_t at27 = Frame();
    m->put_ExpoTime(2700000);
    EXPECT_EQ(Frame(), at27);
    EXPECT_EQ(at27, m->LawCount(2700000, 1, false) / 2488);

    // The 8-bit cameras end near 4.97 s at the full readout; 0xF312's reduced readouts keep
    // 2.7 s and its full one 8 s.
    CModelFx2Sony* c = Up<CModelC312>(0xC312, 0, false);
    ASSERT_EQ(c->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_GT(hi, 4970000u);
    EXPECT_LT(hi, 4980000u);
    CModelFx2Sony* f = Up<CModelF312>(0xF312, 1, false);
    ASSERT_EQ(f->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(hi, 2700000u);
    f->ApplyResolution(0);
    ASSERT_EQ(f->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(hi, 8000000u);
}

// The 81-step gain table and the whole steps above it.
TEST_F(Fx2SonyGroupTest, GainTable)
{
    struct Case {
        std::uint16_t percent;
        std::uint8_t r5, r6, r97;
    };
    CModelFx2Sony* m = Up<CModel3731>(0x3731, 0, false);
    for (const Case& c : {Case{100, 0x2B, 1, 0}, Case{400, 0xBF, 3, 60}}) {
        SCOPED_TRACE(c.percent);
        Mark();
        EXPECT_EQ(m->put_ExpoAGain(c.percent), S_OK);
        char e5[16], e6[16], e97[16];
        std::snprintf(e5, sizeof e5, "FX2 05 = %02X", c.r5);
        std::snprintf(e6, sizeof e6, "FX2 06 = %02X", c.r6);
        std::snprintf(e97, sizeof e97, "FX2 61 = %02X", c.r97);
        EXPECT_EQ(Events(), (std::vector<std::string>{e5, e6, e97}));
    }
    // i = 0, 1, 10, 80 give 0, 35, 299, 959 (t = 13 g / 10, i = (t - 100) / 3).
    EXPECT_EQ(CModelFx2Sony::GainCode(77), 0u);
    EXPECT_EQ(CModelFx2Sony::GainCode(80), 35u);
    EXPECT_EQ(CModelFx2Sony::GainCode(100), 299u);
    EXPECT_EQ(CModelFx2Sony::GainCode(262), 959u);
    EXPECT_EQ(CModelFx2Sony::GainCode(265), 959u + 1024u);
}

// Construction constants, the answers per index, and the pixel size.
TEST_F(Fx2SonyGroupTest, ConstantsAnswersAndPixelSize)
{
    struct Case {
        std::uint16_t pid;
        std::uint32_t frameBuffer, transfer, bayer;
        std::uint8_t endpoint;
        std::uint32_t startIndex;
        std::uint16_t gainMax;
        std::int32_t wb[3];
        double matrix0;
    };
    for (const Case& c : {Case{0x3731, 6296576, 0x40000, 1, 1, 0, 400, {421, 256, 379}, 1.312434},
                          Case{0x4731, 6296576, 0x40000, 1, 1, 0, 400, {421, 256, 379}, 1.312434},
                          Case{0xC312, 3148288, 0x40000, 1, 1, 0, 500, {230, 252, 255}, 1.277592},
                          Case{0xD312, 3148288, 0x40000, 1, 1, 0, 500, {230, 252, 255}, 1.277592},
                          Case{0x4314, 3148288, 0x40000, 1, 1, 0, 500, {230, 252, 255}, 1.277592},
                          Case{0x10D4, 6296576, 0x80000, 3, 1, 0, 5000, {454, 256, 450}, 1.279319},
                          Case{0xF312, 3148288, 0x40000, 1, 2, 1, 400, {230, 252, 255}, 1.277592},
                          Case{0x3314, 3148288, 0x40000, 1, 1, 0, 500, {230, 252, 255}, 1.277592},
                          Case{0x10C7, 6296576, 0x80000, 3, 1, 0, 5000, {454, 256, 450}, 1.279319}}) {
        SCOPED_TRACE(c.pid);
        cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(c.pid));
        const ModelTableSlot* slot = FindModelByPid(c.pid);
        ASSERT_NE(slot, nullptr);
        IZarvix* h = slot->factory("0-fx2", nullptr, false, false, slot->record);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(cam->Log().empty()) << "the factory sends nothing";
        auto* camera = static_cast<BaseImpl*>(static_cast<ZarvixImplBase*>(h));
        auto* m = dynamic_cast<CSonyCmosModel*>(camera->pipelineHelper);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rawFrameBufferSize, c.frameBuffer);
        EXPECT_EQ(m->transferBlockSize_, c.transfer);
        EXPECT_EQ(m->Constants().endpoint, c.endpoint);
        EXPECT_EQ(m->bayerOrder, c.bayer);
        EXPECT_EQ(m->modelCurve, 1);
        EXPECT_EQ(m->maxSpeedLevel, 2);
        EXPECT_EQ(m->speedLevel, 2);
        EXPECT_EQ(m->maxFanSpeed, 0);
        int w = 0, hh = 0;
        EXPECT_EQ(h->get_Size(&w, &hh), S_OK);
        EXPECT_EQ(static_cast<std::uint32_t>(w), m->Constants().resolutions[c.startIndex].width);
        std::uint16_t glo = 0, ghi = 0, gdef = 0;
        EXPECT_EQ(h->get_ExpoAGainRange(&glo, &ghi, &gdef), S_OK);
        EXPECT_EQ(std::make_tuple(glo, ghi, gdef), std::make_tuple(std::uint16_t{100}, c.gainMax, std::uint16_t{100}));
        std::int32_t wb[3] = {};
        camera->get_DefaultWBGain(wb);
        EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), std::vector<std::int32_t>(c.wb, c.wb + 3));
        double matrix[9] = {};
        camera->get_DefaultColorMatrix(matrix);
        EXPECT_DOUBLE_EQ(matrix[0], c.matrix0);
        EXPECT_EQ(std::vector<std::int32_t>(m->initialGains, m->initialGains + 3),
                  std::vector<std::int32_t>(c.wb, c.wb + 3));
        camera->DeletingDestructor(1);
        usbdev::SimBus::Instance().Clear();
    }

    struct Query {
        std::uint16_t pid;
        std::vector<int> byIndex;
    };
    for (const Query& q : {Query{0x3731, {13, 33}}, Query{0xC312, {13, 33}}, Query{0xF312, {13, 33, 45}},
                           Query{0x3314, {13, 33}}, Query{0x10C7, {25, 30}}}) {
        SCOPED_TRACE(q.pid);
        CSonyCmosModel* m = nullptr;
        switch (q.pid) {
        case 0x3731:
            m = Make<CModel3731>(q.pid, false);
            break;
        case 0xC312:
            m = Make<CModelC312>(q.pid, false);
            break;
        case 0xF312:
            m = Make<CModelF312>(q.pid, false);
            break;
        case 0x3314:
            m = Make<CModel3314>(q.pid, false);
            break;
        default:
            m = Make<CModel10C7>(q.pid, false);
            break;
        }
        for (unsigned i = 0; i < q.byIndex.size(); ++i) EXPECT_EQ(m->QueryParam(static_cast<int>(i)), q.byIndex[i]);
    }
    ExpectPixelSize(Make<CModel3731>(0x3731, false), 1, 5.0f);
    ExpectPixelSize(Make<CModelF312>(0xF312, false), 2, 7.5f);
}

// The I2C twin: its bring-up at both readouts (its own clock set-up at the full one), its
// line lengths and exposure clock, and a sensor that never answers its probe.
TEST_F(Fx2SonyGroupTest, I2cTwinBringUpsLawAndProbe)
{
    for (unsigned index : {0u, 1u}) {
        SCOPED_TRACE(index);
        CModel10C7* m = Up<CModel10C7>(0x10C7, index, false, false);
        EXPECT_TRUE(m->ApplyResolution(index));
        ExpectGolden(index ? "bringup_10c7_index1_8bit.txt" : "bringup_10c7_index0_8bit.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_4008.txt");
    }
    CModel10C7* m = Up<CModel10C7>(0x10C7, 0, false);
    const std::uint32_t lengths[3] = {4200, 2800, 1400};
    for (std::uint16_t s = 0; s < 3; ++s) EXPECT_EQ(m->LineLengthFx2B(s), lengths[s]);
    // Without record bit 6 no further scaling (both rows carry it).
    unsigned lo = 0, hi = 0, def = 0;
    EXPECT_EQ(m->get_ExpTimeRange(&lo, &hi, &def), S_OK);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(244u, 2000000u, 10000u));

    m = Up<CModel10C7>(0x10C7, 0, false, false);
    cam->WithLock([&] { usbdev::SerialBusSim(*cam)->sensorAbsent = true; });
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->ApplyResolution(0));
    EXPECT_GE(clock.clock().NowMs() - start, 2000u);
    EXPECT_LT(clock.clock().NowMs() - start, 2100u);
}

// A camera that streams on endpoint 2 has no frames on endpoint 1: 0xF312 reads there.
TEST_F(Fx2SonyGroupTest, EndpointTwoAndTheStillsDoubleRead)
{
    CModelFx2Sony* m = Up<CModelF312>(0xF312, 1, false);
    Node n(3148288);
    const std::uint64_t before = cam->FramesStarted();
    ASSERT_EQ(m->ReadFrame(&n.node, 1024, 768, nullptr, nullptr, true), 1);
    EXPECT_TRUE(IsSentRegion(n.node.data, 1024, 768, 1, 0, 0));
    // A still reads two frames and keeps the second.
    ASSERT_EQ(m->ReadFrame(&n.node, 1024, 768, nullptr, nullptr, false), 1);
    EXPECT_EQ(cam->FramesStarted(), before + 3);
    // A failed first read answers at once.
    cam->FailReads(1, usbdev::SimReadFault::Stall);
    const std::uint64_t at = cam->FramesStarted();
    EXPECT_NE(m->ReadFrame(&n.node, 1024, 768, nullptr, nullptr, false), 1);
    EXPECT_LE(cam->FramesStarted(), at + 1);
}

// The 8-bit cameras install the tone table right after their helper is built; it meets every
// point and rule the camera's description gives. 0x3731 installs none.
TEST_F(Fx2SonyGroupTest, ToneTableOfThe8BitCameras)
{
    for (std::uint16_t pid : {0xC312, 0xF312, 0x3314, 0x3731}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = pid == 0xC312   ? static_cast<CSonyCmosModel*>(Make<CModelC312>(pid, false))
                            : pid == 0xF312 ? static_cast<CSonyCmosModel*>(Make<CModelF312>(pid, false))
                            : pid == 0x3314 ? static_cast<CSonyCmosModel*>(Make<CModel3314>(pid, false))
                                            : static_cast<CSonyCmosModel*>(Make<CModel3731>(pid, false));
        PLContext* ctx = m->ActiveContext();
        ASSERT_NE(ctx, nullptr);
        if (pid == 0x3731) {
            EXPECT_EQ(m->linearTable8, nullptr);
            continue;
        }
        ASSERT_NE(m->linearTable8, nullptr);
        EXPECT_EQ(ctx->linearTable, m->linearTable8) << "installed in the pipeline";
        const std::uint8_t* t = m->linearTable8;
        for (auto [in, out] : {std::pair<int, int>{0, 0},
                               {1, 0},
                               {2, 1},
                               {6, 4},
                               {16, 15},
                               {32, 33},
                               {64, 67},
                               {96, 99},
                               {128, 132},
                               {160, 162}})
            EXPECT_EQ(t[in], out) << in;
        for (int i = 1; i < 256; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
        for (int i = 173; i < 256; ++i) EXPECT_EQ(t[i], i) << i;
    }
}
