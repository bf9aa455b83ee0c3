// Models 0x11FD and 0x121A on the simulated camera: the bring-up's register sequence, the
// tables that reach the sensor, frames against the pattern, and the software trigger.
#include "Model11FDTest.h"

// Up skips the bring-up and clears the log, so the golden file is matched against the events of
// this one ApplyResolution.
TEST_F(Model11FDTest, BringUpAtIndexZero)
{
    CModel11FD* m = Up<CModel11FD>(0x11FD, 0, false, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_11fd_index0_row11fd_8bit.txt");
}

// Each row checks one sensor register whose value tells the mode tables apart, together with the
// line length and the readout index in 0x2000. A wrong table choice for a model, depth or readout
// therefore shows up without comparing a whole sequence.
TEST_F(Model11FDTest, ModeTablesAndLineLengthsReachTheSensor)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint16_t reg;
        std::uint8_t value;
        std::uint32_t lineLength;
    };
    for (const Case& c : {
             Case{0x121A, 0, true, 0x3ED1, 0x10, 2400},  // 0x121A's own rows, HBD variant
             Case{0x121A, 0, false, 0x3006, 0x00, 1200}, // 0x121A's mode 0
             Case{0x11FD, 0, true, 0x3005, 0x0B, 2400},  // the HBD variant of mode 0
             Case{0x11FD, 2, false, 0x3130, 0x4C, 720},  // a binned table's crop rows
             Case{0x11FD, 3, true, 0x3130, 0xE4, 520},
             Case{0x11FE, 0, false, 0x3005, 0x06, 12000}, // the USB2.0 row's slow line
             Case{0x121B, 1, true, 0x3004, 0x01, 25800},
         }) {
        // The trace number joins the decimal id and the index: 0x11FD is 4605, so its index 2
        // reads 460502.
        SCOPED_TRACE(c.pid * 100 + c.index);
        if (c.pid == 0x121A || c.pid == 0x121B)
            Up<CModel121A>(c.pid, c.index, c.hbd);
        else
            Up<CModel11FD>(c.pid, c.index, c.hbd);
        EXPECT_EQ(cam->Sensor(c.reg), c.value);
        // The line length is stored low byte first in two register pairs that must agree. For
        // 0x121B, 25800 is 0x64C8: 0xC8 in 0x3084 and 0x64 in 0x3085.
        EXPECT_EQ(cam->Sensor(0x3084) | (cam->Sensor(0x3085) << 8), static_cast<int>(c.lineLength));
        EXPECT_EQ(cam->Sensor(0x30AC) | (cam->Sensor(0x30AD) << 8), static_cast<int>(c.lineLength));
        EXPECT_EQ(cam->Fpga(0x2000), c.index);
    }
}

// Each case reads whole frames first and then a cut region without a new bring-up, so the region
// has to take effect on a camera that is already streaming.
TEST_F(Model11FDTest, FramesAtEachReadoutAndDepthAreThePattern)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t width, height;
        RoiRect roi;
    };
    for (const Case& c : {
             Case{0x11FD, 0, false, 3704, 2778, {480, 200, 960, 1600}},
             Case{0x11FD, 0, true, 3704, 2778, {48, 8, 528, 1400}},
             Case{0x121A, 0, false, 4128, 2808, {240, 400, 720, 1800}},
             Case{0x11FD, 1, false, 4096, 2160, {960, 100, 1200, 1180}},
             Case{0x11FD, 2, false, 2048, 1080, {400, 200, 800, 600}},
             Case{0x121A, 3, true, 1360, 720, {80, 40, 400, 240}},
         }) {
        SCOPED_TRACE(c.pid * 100 + c.index * 10 + c.hbd);
        // The two branches give pointers to different classes, so one is cast to the common base
        // for the conditional expression to have a type.
        CModelI2cA* m = c.pid == 0x121A ? static_cast<CModelI2cA*>(Up<CModel121A>(c.pid, c.index, c.hbd))
                                        : Up<CModel11FD>(c.pid, c.index, c.hbd);
        m->Commands().bSystemInit(3);
        const std::uint32_t bps = c.hbd ? 2 : 1;
        // High depth sends two bytes a pixel: 3704 x 2778 x 2 + 12 = 20,579,436 bytes.
        EXPECT_EQ(cam->FrameLength(), c.width * c.height * bps + 12);
        Node n(0x161E240);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, c.width, c.height, nullptr, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, c.width, c.height, bps, 0, 0));
        }
        const RoiRect roi = m->AlignRoi(c.roi);
        // The rectangles are chosen so that alignment leaves them alone; otherwise the offsets
        // compared below would not be those of the table.
        EXPECT_EQ(roi, c.roi);
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        const auto w = static_cast<std::uint32_t>(roi.right - roi.left),
                   h = static_cast<std::uint32_t>(roi.bottom - roi.top);
        for (int k = 0; k < 2; ++k) {
            // The read still names the full readout size and passes the region separately in r.
            // The data then holds only the region's w x h pixels, and they are compared with the
            // pattern starting at its left and top: for the first case 480 x 1400 pixels from
            // column 480, row 200.
            ASSERT_EQ(m->ReadFrame(&n.node, c.width, c.height, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, w, h, bps, static_cast<std::uint32_t>(roi.left),
                                     static_cast<std::uint32_t>(roi.top)));
        }
    }
}

TEST_F(Model11FDTest, SoftwareTriggerGivesOneFrameAndTriggerZeroStartsNothing)
{
    CModel11FD* m = Up<CModel11FD>(0x11FD, 2, false);
    m->triggerMode_ = 1;
    m->ApplyTriggerMode();
    // In trigger mode a bring-up touches nothing.
    Mark();
    m->ApplyResolution(2);
    // Waits are the only events allowed, so the resolution change may pause but may not write a
    // register.
    for (const std::string& e : Events()) EXPECT_EQ(e.rfind("WAIT", 0), 0u) << e;
    // Trigger(0) stops and programs no sensor register; no frame starts.
    const std::uint64_t before = cam->FramesStarted();
    Mark();
    m->Trigger(0);
    for (const std::string& e : Events()) EXPECT_NE(e.rfind("I2C", 0), 0u) << e;
    EXPECT_EQ(Events().back(), "DMACLEAR");
    // Each Trigger(1) gives one frame; the read stops the camera after it.
    Node n(0x161E240);
    for (int k = 0; k < 2; ++k) {
        m->Trigger(1);
        ASSERT_EQ(m->ReadFrame(&n.node, 2048, 1080, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 2048, 1080, 1, 0, 0));
        // The count was taken before Trigger(0), so the first pass expecting before + 1 also
        // proves that Trigger(0) added nothing.
        EXPECT_EQ(cam->FramesStarted(), before + k + 1);
        const auto ev = Events();
        EXPECT_EQ(ev.back(), "DMACLEAR");
        // The read itself halts the camera, and its last two events are this stop and the DMA
        // clear. Without them the camera could go on sending after the triggered frame.
        EXPECT_EQ(ev[ev.size() - 2], "INIT 0");
        Mark();
    }
}

// The identity in register 0xFFFF decides whether OpenDevice succeeds. After a refusal the handle
// must be closed, and the same object must open once the register holds the right value.
TEST_F(Model11FDTest, WrongIdentityClosesTheTransport)
{
    CModel11FD* m = Make<CModel11FD>(0x11FD, false);
    cam->SetReadOnlyFpga(0xFFFF, 0x1234);
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_FALSE(m->IsHandleValid());
    cam->SetReadOnlyFpga(0xFFFF, 0x294A);
    EXPECT_TRUE(m->OpenDevice());
}

TEST_F(Model11FDTest, Answers)
{
    CModel11FD* m = Up<CModel11FD>(0x11FD, 0, false, false);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 9.26f);
    // There are four readouts, 0 to 3, so 4 is the first index to be refused. The size at index 2
    // is twice the full readout's: 2 x 4.63 = 9.26.
    EXPECT_EQ(m->get_PixelSize(4, &x, &y), E_INVALIDARG);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(hi, 1000000000u);
    std::uint16_t glo = 0, ghi = 0, gdef = 0;
    m->get_ExpoAGainRange(&glo, &ghi, &gdef);
    EXPECT_EQ(ghi, 16000);
    EXPECT_EQ(m->QueryParam(3), 95);
}

// Stopping is tested from trigger mode, after the log is cleared, so the stop file holds only the
// events of StopSensor; it must also give back the last open handle.
TEST_F(Model11FDTest, TriggerModeChangeAndStop)
{
    CModel11FD* m = Up<CModel11FD>(0x11FD, 0, false);
    m->triggerMode_ = 1;
    m->ApplyTriggerMode();
    ExpectGolden("triggermode_11fd_enter_8bit.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_11fd.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}
