// The reference Sony-CMOS model and the shared model bodies, on the simulated camera and
// virtual time: what the model programs is read back from the simulator's log.
#include "ReferenceModelTest.h"

// The exposure setter is checked as one exact run of seven writes: register 0x3007 goes to 1,
// three exposure bytes follow, 0x3007 returns to 0, and the frame length goes to the FPGA last.
TEST_F(ReferenceModelTest, ShortestExposureAtSpeedTwoIsHeldInOneSensorGroup)
{
    CModel1146* m = Make();
    ASSERT_TRUE(m->ApplyResolution(0));
    m->put_Speed(2, true);
    // The resolution and speed steps write registers too; without clearing here the count of seven
    // would include them.
    cam->ClearLog();
    EXPECT_EQ(m->put_ExpoTime(100), S_OK);
    EXPECT_EQ(m->lineLength, 340u);
    auto w = WritesOf(*cam);
    ASSERT_EQ(w.size(), 7u);
    // Read low byte first, 0x36, 0x08 and 0 make 0x000836 = 2102, 26 below the frame length of
    // 2128 that 0x4000 (high word) and 0x5000 (low word) carry. The last field, the time, is a
    // filler 0 and is not compared.
    const WriteEvent want[7] = {{SimSpace::Sensor, 0x3007, 1, 0},    {SimSpace::Sensor, 0x3034, 0x36, 0},
                                {SimSpace::Sensor, 0x3035, 0x08, 0}, {SimSpace::Sensor, 0x3036, 0, 0},
                                {SimSpace::Sensor, 0x3007, 0, 0},    {SimSpace::Fpga, 0x4000, 0, 0},
                                {SimSpace::Fpga, 0x5000, 2128, 0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(w[i].space, want[i].space) << i;
        EXPECT_EQ(w[i].reg, want[i].reg) << i;
        EXPECT_EQ(w[i].value, want[i].value) << i;
    }
}

TEST_F(ReferenceModelTest, GainSpeedAndLineLengthTable)
{
    CModel1146* m = Make();
    ASSERT_TRUE(m->ApplyResolution(0));
    m->put_ExpoAGain(5000);
    // Low byte first, 0x54 and 1 make 0x154 = 340, which matches a gain of 50 times, 20 log10(50)
    // = 33.98 dB, counted in tenths of a decibel.
    EXPECT_EQ(cam->Sensor(0x301F), 0x54);
    EXPECT_EQ(cam->Sensor(0x3020), 1);
    // A gain change must leave 0x3007 at 0, as the exposure change does at the end of its group.
    EXPECT_EQ(cam->Sensor(0x3007), 0);
    for (unsigned res : {0u, 1u}) {
        ASSERT_TRUE(m->ApplyResolution(res));
        m->put_Speed(3, true);
        EXPECT_EQ(cam->Fpga(0x8000), 1360) << "resolution " << res;
    }
    // The USB2.0 row (flag bit 6 clear) runs the long lines.
    m = Make(0x1147);
    // Make has destroyed the first model and cleared the bus, so the old pointer is dead; from
    // here m and cam both belong to the 0x1147 row.
    ASSERT_FALSE(m->get_ModelTimingFlag());
    ASSERT_TRUE(m->ApplyResolution(0));
    m->put_Speed(2, true);
    EXPECT_EQ(cam->Fpga(0x8000), 4080);
    // Setting the field programs nothing; only the computed answer is asked for. Two bytes a
    // sample double the line at the same speed: 2 x 4080 = 8160.
    m->pixelFormat = 2;
    EXPECT_EQ(m->LineLengthFor(2), 8160u);
}

// AlignRoi is pure arithmetic here, so the model stays unopened.
TEST_F(ReferenceModelTest, RoiAlignment)
{
    CModel1146* m = Make(0x1146, false);
    struct Case {
        RoiRect in, want;
        std::uint8_t format;
    };
    // The first two requests are 200 wide and both come out 360 wide: 80 to 440, and 2640 to 3000.
    // Rows move outwards to even numbers (101 to 100, 501 to 502), 100 rows grow to 320, and an
    // empty region means the full frame. In format 2, 3064 rounded up in steps of 50 would be
    // 3100, so the right edge stops at 3080.
    const Case cases[] = {
        {{100, 100, 300, 500}, {80, 100, 440, 500}, 0},      // narrow: widened to the right
        {{2800, 101, 3000, 501}, {2640, 100, 3000, 502}, 0}, // more room on the left
        {{0, 0, 0, 0}, {0, 0, 3080, 2048}, 0},
        {{0, 0, 3064, 2048}, {0, 0, 3080, 2048}, 2}, // 50-pixel steps would pass the edge
        {{0, 0, 1000, 100}, {0, 0, 1000, 320}, 0},
    };
    for (const Case& c : cases) {
        m->pixelFormat = c.format;
        EXPECT_EQ(m->AlignRoi(c.in), c.want) << c.in.left << "," << c.in.top << "," << c.in.right;
    }
}

TEST_F(ReferenceModelTest, SixteenBitRoiToTheEdgeFitsItsBuffer)
{
    CModel1146* m = Make();
    m->pixelFormat = 2;
    ASSERT_TRUE(m->ApplyResolution(0));
    // SetPending only leaves the request; put_Roi takes it, aligns it, programs the camera and
    // reports the result in node.window.
    m->Roi().SetPending({0, 0, 3064, 2048});
    FrameNode node;
    node.pixelFormat = 2;
    m->put_Roi(&node);
    EXPECT_LE(node.window.right, 3080);
    const auto g = cam->Geometry();
    EXPECT_EQ(g.bytesPerSample, 2u);
    // Checked before the read below: a region rounded past the sensor's edge would make a frame
    // longer than the buffer ReadFrame fills.
    EXPECT_LE(cam->FrameLength(), CModel1146::kFrameBufferSize);
    std::vector<std::uint8_t> buffer(CModel1146::kFrameBufferSize);
    node.buffer = buffer.data();
    // The rectangle comes from the aligned window, not from the request, because alignment may
    // have moved the right edge.
    RECT rect{node.window.left, node.window.top, node.window.right, node.window.bottom};
    EXPECT_EQ(m->ReadFrame(&node, g.width, g.height, &rect, nullptr, true), 1);
}

TEST_F(ReferenceModelTest, SixteenBitFrameCarriesTheFoldedTrailer)
{
    CModel1146* m = Make();
    m->pixelFormat = 2;
    ASSERT_TRUE(m->ApplyResolution(0));
    m->Roi().SetPending({0, 0, 400, 320});
    FrameNode node;
    node.pixelFormat = 2;
    m->put_Roi(&node);
    // The sizes and the trailer offset below are written for exactly 400 x 320, so a changed
    // alignment has to stop the test here.
    ASSERT_EQ(node.window, (RoiRect{0, 0, 400, 320}));
    // 400 x 320 x 2 = 256000 bytes of samples, then 132 bytes of trailer.
    EXPECT_EQ(cam->FrameLength(), 400u * 320 * 2 + 132);
    std::vector<std::uint8_t> buffer(CModel1146::kFrameBufferSize);
    node.buffer = buffer.data();
    RECT rect{0, 0, 400, 320};
    ASSERT_EQ(m->ReadFrame(&node, 400, 320, &rect, nullptr, true), 1);
    const auto sums = cam->LastTrailerSums();
    ASSERT_EQ(sums.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        std::uint64_t v = 0;
        // The six sums lie as 8-byte values straight after the samples, from byte 256000 on;
        // memcpy reads them without assuming that the byte buffer is aligned for them.
        std::memcpy(&v, buffer.data() + 400 * 320 * 2 + 8 * k, 8);
        EXPECT_EQ(v, sums[k]) << k;
    }
}

TEST_F(ReferenceModelTest, ResetHWSequence)
{
    CModel1146* m = Make();
    // Make opens the device but applies no resolution, so the one ResetHW is to restore is set by
    // hand.
    m->programmedResolution = 0;
    ASSERT_TRUE(m->ResetHW());
    auto req = cam->Requests();
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req[0].request, 37);
    int polls = 0;
    for (auto& r : req)
        if (r.request == 39 && r.index == 0x3037) ++polls;
    EXPECT_GE(polls, 1);
    auto w = WritesOf(*cam);
    // Standby, then the 86 defaults in their order.
    int start = FindWrite(w, SimSpace::Sensor, 0x3009, 1);
    ASSERT_GE(start, 0);
    // Each default as the table gives it, and the two 5 ms pauses.
    int k = start + 1;
    for (const std::string& line : ExpandGolden("sensor_defaults.txt")) {
        unsigned reg = 0, value = 0;
        if (std::sscanf(line.c_str(), "I2C %x = %x", &reg, &value) == 2) {
            ASSERT_LT(k, static_cast<int>(w.size()));
            EXPECT_EQ(w[k].reg, reg) << "write " << k - start;
            EXPECT_EQ(w[k].value, value) << "write " << k - start;
            ++k;
        } else {
            ASSERT_EQ(line, "WAIT 5");
            ASSERT_LT(k, static_cast<int>(w.size()));
            EXPECT_EQ(w[k].time - w[k - 1].time, 5u) << "after write " << k - 1 - start;
        }
    }
    // k ends one past the last default, so with start at the standby write the difference less one
    // is the number of defaults.
    EXPECT_EQ(k - start - 1, 86);
    // Mode programming (the full window), then the 0x3000 pulse, streaming, the ISP, focus.
    int window = FindWrite(w, SimSpace::Fpga, 0xA200, 3080 / 4, start);
    int pulse = FindWrite(w, SimSpace::Sensor, 0x3000, 6, start);
    int pulseEnd = FindWrite(w, SimSpace::Sensor, 0x3000, 0, start);
    // A missing pulseEnd is -1, which must not be converted to an unsigned start index; the search
    // then begins at 0 and the assertion below still fails on the order.
    int run = FindWrite(w, SimSpace::Fpga, 0x0A00, 0xFFFF, pulseEnd < 0 ? 0 : pulseEnd);
    ASSERT_TRUE(window > start && pulse > window && pulseEnd > pulse && run > pulseEnd);
    EXPECT_EQ(w[pulseEnd].time - w[pulse].time, 3u);
    // These six writes must follow the streaming write directly, in this order; the check of index
    // run + 7 relies on nothing coming between.
    const std::uint32_t isp[6][2] = {{0xF200, 1}, {0xFA00, 1}, {0xF400, 2}, {0xF600, 4}, {0xF800, 1}, {0xFC00, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w[run + 1 + i].reg, isp[i][0]);
        EXPECT_EQ(w[run + 1 + i].value, isp[i][1]);
    }
    EXPECT_EQ(w[run + 7].reg, 0xCC00u);
    int homed = FindWrite(w, SimSpace::Fpga, 0xC800, 0x811C, run);
    ASSERT_GT(homed, run);
    EXPECT_EQ(w.back().reg, 0xC000u);
    EXPECT_TRUE(m->focusHomed);
}

// Two separate failures: a sensor that never reports ready, given up after 30 polls and before the
// standby write, and a wrong FPGA identity, given up after about two seconds of virtual time with
// the handle closed again.
TEST_F(ReferenceModelTest, BringUpFailuresAreReported)
{
    CModel1146* m = Make();
    cam->SensorNeverReady(true);
    EXPECT_FALSE(m->ApplyResolution(0));
    int polls = 0;
    for (auto& r : cam->Requests())
        if (r.request == 39) ++polls;
    EXPECT_EQ(polls, 30);
    EXPECT_EQ(FindWrite(WritesOf(*cam), SimSpace::Sensor, 0x3009, 1), -1);

    // A fresh camera, so the never-ready setting is gone; it is left unopened so that the identity
    // can be spoiled before OpenDevice reads it.
    m = Make(0x1146, false);
    cam->SetFpga(0xFFFF, 0x1234);
    const std::uint64_t t0 = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    const std::uint64_t spent = clock.clock().NowMs() - t0;
    EXPECT_GE(spent, 2000u);
    EXPECT_LT(spent, 2400u);
    EXPECT_FALSE(m->IsHandleValid());
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(ReferenceModelTest, FailedOnDemandOpensLeaveNoHandle)
{
    CModel1146* m = Make(0x1146, false);
    cam->SetFpga(0xFFFF, 0);
    // Repeated so that a handle left behind by one failed open shows at once, and so that the
    // later success proves the model can still be opened.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(m->OpenDevice());
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
    cam->SetFpga(0xFFFF, 0x230B);
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 1);
    EXPECT_EQ(m->firmwareRevision_, 60);
    m->StopSensor();
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// ---- shared bodies ----

TEST_F(ReferenceModelTest, FrameSizeFollowsRoiAndSoftwareBinning)
{
    CModel1146* m = Make(0x1146, false);
    struct Case {
        RoiRect roi;
        std::uint32_t frameW, frameH;
        std::uint8_t binning;
        std::int32_t w, h;
    };
    // 1000 / 3 = 333 is brought down to 332, while 750 / 3 = 250 stays. In the third row the
    // pending region, not the 3080 x 2048 frame, is what gets divided.
    const Case cases[] = {
        {{}, 1000, 750, 3, 332, 250},
        {{}, 1000, 750, 0x83, 332, 250}, // the averaging bit is not the factor
        {{0, 0, 1000, 750}, 3080, 2048, 3, 332, 250},
        {{}, 3080, 2048, 1, 3080, 2048},
    };
    for (const Case& c : cases) {
        // Without the reset, the region of the third row would still be pending in the fourth and
        // hide the full frame size.
        m->Roi().Reset();
        if (!c.roi.IsEmpty()) m->Roi().SetPending(c.roi);
        m->frameWidth = c.frameW;
        m->frameHeight = c.frameH;
        m->put_Binning(c.binning);
        std::int32_t w = 0, h = 0;
        m->get_FrameSize(&w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // Reading the size leaves a new region for put_Roi to program.
    m->Roi().SetPending({0, 0, 1000, 750});
    std::int32_t w = 0, h = 0;
    m->get_FrameSize(&w, &h);
    RoiRect applied, aligned;
    // Take answers true only while a region is still waiting, so a get_FrameSize that consumed it
    // would fail here.
    EXPECT_TRUE(m->Roi().Take(&applied, &aligned, false));
}

TEST(DefaultBridgeTest, KeepsTheDefaultAnswers)
{
    CEzusbSonyCmos bridge(0x80000, 1, nullptr, "0-1146", 4, 0);
    unsigned out = 0;
    EXPECT_EQ(bridge.SetTemperature(100), E_NOTIMPL);
    EXPECT_EQ(bridge.IoControl(0, 1, 2, &out), E_NOTIMPL);
    EXPECT_EQ(bridge.GetField(), 1);
}

class CcdFamilyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimBus::Instance().Clear();
        cam = SimBus::Instance().Plug(usbdev::CcdTestSimProfile(0x2222));
        cam->SetPacing(false);
    }
    void TearDown() override { SimBus::Instance().Clear(); }
    // The virtual times of the identity reads (request 12 at index 0xFFFF) since the log was last
    // cleared; their number and spacing show how OpenDevice polls.
    std::vector<std::uint64_t> IdentityPolls()
    {
        std::vector<std::uint64_t> t;
        for (auto& r : cam->Requests())
            if (r.request == 12 && r.index == 0xFFFF) t.push_back(r.timeMs);
        return t;
    }
    win::ScopedVirtualClock clock;
    std::shared_ptr<SimCamera> cam;
};

TEST_F(CcdFamilyTest, OpenDevicePollsTheFrontEndIdentity)
{
    CcdFamilyModel m("0-2222");
    EXPECT_TRUE(m.OpenDevice());
    EXPECT_TRUE(m.IsOpen());
    EXPECT_EQ(IdentityPolls().size(), 1u);
    m.Close(); // the camera takes one claim at a time

    // An identity that never comes: polled every 30 ms for 2000 ms, then closed.
    CcdFamilyModel other("0-2222");
    cam->SetFpga(0xFFFF, 0x1234);
    cam->ClearLog();
    EXPECT_FALSE(other.OpenDevice());
    auto polls = IdentityPolls();
    // 2000 ms in steps of 30 ms is about 67 polls, hence the bounds of 60 and 70.
    ASSERT_GE(polls.size(), 60u);
    EXPECT_LE(polls.size(), 70u);
    for (std::size_t i = 1; i < polls.size(); ++i) EXPECT_EQ(polls[i] - polls[i - 1], 30u);
    EXPECT_FALSE(other.IsHandleValid());
}

TEST_F(CcdFamilyTest, FrontEndGainAndBlackLevel)
{
    CcdFamilyModel m("0-2222");
    ASSERT_TRUE(m.OpenDevice());
    EXPECT_EQ(m.put_ExpoAGain(100), S_OK);
    // 20 log10(2.8) = 8.94, less 5.75 is 3.19, and divided by 0.0358 gives 89.2, cut to 89. At
    // 1000 % the same sum gives 647; at 50 % it turns negative and is held at 0.
    EXPECT_EQ(cam->FrontEnd(261), 89u); // (20 log10 2.8 - 5.75) / 0.0358
    EXPECT_EQ(m.put_ExpoAGain(1000), S_OK);
    EXPECT_EQ(cam->FrontEnd(261), static_cast<std::uint32_t>((20 * std::log10(28.0) - 5.75) / 0.0358));
    EXPECT_EQ(m.put_ExpoAGain(50), S_OK); // below the front end's range: its lowest code
    EXPECT_EQ(cam->FrontEnd(261), 0u);
    m.pixelFormat = 0;
    EXPECT_EQ(m.put_BlackLevelHw(3), S_OK);
    // In format 0 the level is scaled by 64, 3 x 64 = 192; in format 2 it is written as it stands.
    EXPECT_EQ(cam->FrontEnd(262), 192u);
    m.pixelFormat = 2;
    EXPECT_EQ(m.put_BlackLevelHw(3), S_OK);
    EXPECT_EQ(cam->FrontEnd(262), 3u);
}

TEST_F(ReferenceModelTest, DestroyedFromItsHelperPartClosesTheTransport)
{
    cam = SimBus::Instance().Plug(usbdev::ReferenceSimProfile(0x1146));
    cam->SetPacing(false);
    // Held by a raw pointer to the helper base, not by the fixture: deleting through it must run
    // the whole model's destructor, or the transport's handle would stay open.
    PLHlperBase* helper = new CModel1146(FindModelByPid(0x1146)->record, "0-1146", nullptr, false, false);
    ASSERT_TRUE(helper->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 1);
    delete helper;
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(ReferenceModelTest, GrabStepReadsFramesOfTheProgrammedRegion)
{
    CModel1146* m = Make();
    ASSERT_TRUE(m->ApplyResolution(1));
    m->Roi().SetPending({100, 100, 500, 400});
    std::vector<std::uint8_t> buffer(CModel1146::kFrameBufferSize);
    FrameNode node;
    node.buffer = buffer.data();
    // The first step programs the pending region; the second finds no new one and must go on
    // delivering the same window.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m->GrabStep(&node, nullptr), 1) << i;
        EXPECT_EQ(node.window, (RoiRect{100, 100, 500, 400}));
        EXPECT_EQ(cam->FrameLength(), 400u * 300 + 132);
    }
    bool lit = false;
    // The buffer starts zeroed, so a non-zero byte among the 400 x 300 samples shows that
    // ReadFrame's data arrived.
    for (std::size_t i = 0; i < 400 * 300 && !lit; ++i) lit = buffer[i] != 0;
    EXPECT_TRUE(lit);
}

TEST_F(ReferenceModelTest, SharedSonyCmosBodies)
{
    CModel1146* m = Make();
    std::uint16_t version = 0;
    EXPECT_EQ(m->GetFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0107);
    EXPECT_EQ(m->QueryParam(0), 30);
    cam->ClearLog();
    m->IspReset();
    auto w = WritesOf(*cam);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].reg, 0xE800u);
    EXPECT_EQ(w[0].value, 0u);
    EXPECT_EQ(w[1].value, 1u);
    EXPECT_EQ(w[1].time - w[0].time, 1u);
    // Trigger mode on: the free run stops, then the DMA is cleared after 20 ms.
    m->triggerMode_ = 1;
    cam->ClearLog();
    const std::uint64_t t0 = clock.clock().NowMs();
    m->ApplyTriggerMode();
    EXPECT_EQ(cam->Fpga(0x0A00), 0);
    std::uint64_t clearAt = 0;
    for (auto& r : cam->Requests())
        if (r.request == 42) clearAt = r.timeMs;
    EXPECT_EQ(clearAt - t0, 20u);
    // After the clear the call waits another 30 ms before it returns, 50 ms in all.
    EXPECT_EQ(clock.clock().NowMs() - clearAt, 30u);
}

TEST_F(ReferenceModelTest, CameraSlotConstants)
{
    CModel1146* m = Make(0x1146, false);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 4.8f);
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), E_INVALIDARG);
    EXPECT_EQ(m->get_PixelSize(0, nullptr, nullptr), E_POINTER);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 244u);
    EXPECT_EQ(hi, 15000000u);
    std::int32_t gains[3];
    m->DefaultWBGain(gains);
    EXPECT_EQ(gains[0], 516);
    EXPECT_EQ(gains[2], 418);
}

TEST_F(ReferenceModelTest, PixelFormatSwitchRunsTheBringUpInSixteenBits)
{
    CModel1146* m = Make();
    ASSERT_TRUE(m->ApplyResolution(0));
    cam->ClearLog();
    m->pixelFormat = 2;
    m->ApplyModelSettings(2);
    EXPECT_EQ(cam->Fpga(0x0200), 1);
    EXPECT_EQ(cam->Sensor(0x300D), 5);
    // Twice the 340 that the same speed gives with one byte a sample.
    EXPECT_EQ(cam->Fpga(0x8000), 680); // speed 2, two bytes a sample
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    int windows = 0;
    for (auto& r : cam->Requests())
        if (r.request == 218) ++windows;
    EXPECT_GE(windows, 2); // the AWB and AE windows again
}

TEST_F(ReferenceModelTest, FailedSensorWritesAreReportedAsFailures)
{
    CModel1146* m = Make();
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_EQ(m->put_ExpoTime(10000), S_OK);
    EXPECT_EQ(m->put_ExpoAGain(200), S_OK);
    cam->BadStatus(11, true); // FPGA writes
    // The same exposure succeeded just before, so only the bad status can cause the failure. The
    // setter writes sensor and FPGA registers, and a failure of the FPGA part alone must be
    // reported.
    EXPECT_EQ(m->put_ExpoTime(10000), E_FAIL);
    // Cleared first, so that the gain failure below comes from the sensor writes alone.
    cam->BadStatus(11, false);
    cam->BadStatus(38, true); // sensor writes
    EXPECT_EQ(m->put_ExpoAGain(200), E_FAIL);
}
