// The 1920 x 1200 colour board (0x4006) and the 1920 x 1200 trigger pair (0x1152, 0x1154) on
// the simulated camera, with the serial-bus bodies they take: bring-ups, the exposure laws,
// frames against the pattern, the full-frame region rule and the trigger.
#include "FpgaPortGroupBTest.h"

// The capability word doubles the line length and switches the clock only inside 512..1023;
// a failed read counts as none.
TEST_F(FpgaPortGroupBTest, Model4006BringUpWithAndWithoutTheCapability)
{
    struct Case {
        std::uint16_t word;
        std::uint8_t capability;
        const char* file;
    };
    for (const Case& c : {Case{0x0105, 0, "bringup_4006_8bit.txt"}, Case{512, 1, "bringup_4006_capability_8bit.txt"},
                          Case{1023, 1, "bringup_4006_capability_8bit.txt"}, Case{1024, 0, "bringup_4006_8bit.txt"}}) {
        SCOPED_TRACE(c.word);
        CModel4006* m = With4006Capability(c.word);
        EXPECT_EQ(m->Capability, c.capability);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(c.file);
        EXPECT_EQ(m->LineLength, c.capability ? 1520u : 760u);
    }
    // High bit depth changes only the depth word: the colour board's line lengths are one table.
    CModel4006* m = Up<CModel4006>(0x4006, true, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_4006_hbd.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_4006.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// Lines, frame length and shutter of the colour board's law, as the registers hold them.
TEST_F(FpgaPortGroupBTest, Model4006ExposureLaw)
{
    struct Case {
        std::uint16_t capability, speed;
        std::uint32_t us, frame, shutter;
    };
    for (const Case& c : {Case{0, 1, 100000, 3121, 10}, Case{0, 1, 244, 1254, 1247}, Case{0, 1, 10, 1254, 1247},
                          Case{0, 1, 5000000, 62246, 10},    // clamped to 2 s: 62236 lines
                          Case{0, 0, 100000, 2375, 10},      // line length 1000: 2365 lines
                          Case{0, 5, 1000, 1254, 1216},      // any other speed: 620
                          Case{512, 1, 100000, 3255, 10}}) { // 1520 at 49.33: 3245 lines
        SCOPED_TRACE(c.us);
        CModel4006* m = With4006Capability(c.capability ? c.capability : 0x0105);
        m->ApplyResolution(0);
        m->put_Speed(c.speed, true);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Sensor(2, 0x9A) | ((Sensor(2, 0x9B) & 0x0F) << 8), c.shutter);
        EXPECT_EQ(Sensor(2, 0x0C), 0) << "the hold is released";
    }
}

// Any requested region leaves the frame whole: it aligns to nothing, nothing is programmed,
// and every frame is the full 1920 x 1200 pattern at both depths.
TEST_F(FpgaPortGroupBTest, Model4006FramesAreAlwaysTheWholeReadout)
{
    for (bool hbd : {false, true}) {
        SCOPED_TRACE(hbd);
        CModel4006* m = Up<CModel4006>(0x4006, hbd);
        const std::uint32_t bps = hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), 1920u * 1200u * bps + 4);
        Node n(4612864);
        n.node.pixelFormat = hbd ? 2 : 0;
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, bps, 0, 0));
        Mark();
        m->Roi().SetPending(RoiRect{96, 100, 896, 700});
        RECT aligned{1, 1, 1, 1};
        m->get_AlignedRoi(&aligned);
        EXPECT_EQ(std::make_tuple(aligned.left, aligned.top, aligned.right, aligned.bottom),
                  std::make_tuple(0, 0, 0, 0));
        m->put_Roi(&n.node);
        EXPECT_TRUE(n.node.window.IsEmpty());
        EXPECT_EQ(n.node.roi, (RoiRect{96, 100, 896, 700}));
        EXPECT_TRUE(Events().empty()) << "a region programs nothing";
        RECT r{96, 100, 896, 700};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, bps, 0, 0));
        }
    }
}

// The serial-bus bodies the colour board takes: the defaults at speed 1, the range, the
// query answer, and the trigger that pauses 10 ms between the stop and the count.
TEST_F(FpgaPortGroupBTest, SerialBusDefaultsRangeAndTrigger)
{
    CModel4006* m = Up<CModel4006>(0x4006, false);
    ParameterSet set{};
    m->get_DefaultParams(&set);
    EXPECT_EQ(set.speed, 1);
    EXPECT_EQ(set.videoExposure, 94000u);
    EXPECT_EQ(set.triggerExposure, 5000000u);
    EXPECT_EQ(m->QueryParam(0), 30);
    EXPECT_EQ(m->aeTimeLimit, 350000u);
    EXPECT_EQ(m->triggerModeExposure, 2000000u);
    Mark();
    EXPECT_EQ(m->TriggerI2cF(3), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0003"}));
}

// The trigger pair: bring-ups in video and trigger mode (the 600 ms cycle either way; the
// run stays stopped in trigger mode until a trigger brings exactly its count), window
// writers E and L, and the stop.
TEST_F(FpgaPortGroupBTest, TriggerPairBringUpsTriggerAndStop)
{
    for (std::uint16_t pid : {0x1152, 0x1154}) {
        SCOPED_TRACE(pid);
        const bool colour = pid == 0x1154;
        CModel1152* m = colour ? Up<CModel1154>(pid, false, false) : Up<CModel1152>(pid, false, false);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(colour ? "bringup_1154_8bit.txt" : "bringup_1152_8bit.txt");
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);

        m = colour ? Up<CModel1154>(pid, true, false) : Up<CModel1152>(pid, true, false);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(colour ? "bringup_1154_hbd.txt" : "bringup_1152_hbd.txt");
        EXPECT_EQ(cam->Fpga(0x0A00), 0xFFFF);

        m = colour ? Up<CModel1154>(pid, false, false) : Up<CModel1152>(pid, false, false);
        m->triggerMode_ = 1;
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(colour ? "bringup_1154_trigger_8bit.txt" : "bringup_1152_trigger_8bit.txt");
        EXPECT_EQ(cam->Fpga(0x0A00), 0);
        // Frames the cycle began are gone with it; none starts until the trigger.
        Node n(4612864);
        const std::uint64_t before = cam->FramesStarted();
        clock.clock().Advance(1000);
        EXPECT_EQ(cam->FramesStarted(), before) << "no frame before the trigger";
        EXPECT_EQ(m->Trigger(3), S_OK);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1) << k;
            EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, 1, 0, 0));
        }
        EXPECT_EQ(cam->FramesStarted(), before + 3) << "three frames for a count of three";

        Mark();
        m->StopSensor();
        ExpectGolden("stop_1152.txt");
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Law K: the 1000 s clamp, the shortest frame from the window height, and the line lengths.
TEST_F(FpgaPortGroupBTest, TriggerPairExposureLaw)
{
    CModel1152* m = Up<CModel1152>(0x1152, false);
    struct Case {
        std::uint16_t speed;
        bool hbd;
        std::uint32_t us, frame, shutter;
    };
    for (const Case& c :
         {Case{2, false, 25, 1260, 1257},                                                       // 3 lines at 320
          Case{0, false, 1000000, 77666, 10},                                                   // 77,656 lines at 640
          Case{0, true, 1000000, 44385, 10},                                                    // 1120: 44,375 lines
          Case{2, false, 1000000000, 155312510, 10}, Case{2, false, 2000000000, 155312510, 10}, // clamped to 1000 s
          Case{7, false, 100000, 2080, 10}}) {                                                  // any other speed: 2400
        SCOPED_TRACE(c.us);
        m->pixelFormat = c.hbd ? 2 : 0;
        m->put_Speed(c.speed, true);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Sensor(2, 0x9A) | ((Sensor(2, 0x9B) & 0x0F) << 8), c.shutter & 0xFFF);
    }
    // A lower window lowers the shortest frame: 600 lines give 660.
    m->pixelFormat = 0;
    m->put_Speed(2, true);
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 0, 1920, 600}));
    m->put_ExpoTime(25);
    EXPECT_EQ(FrameRegister(), 660u);
}

// Frames of the pair come framed by two equal words at both depths, whole and cut to a
// region by the window writer (E on the monochrome model, L on the colour one).
TEST_F(FpgaPortGroupBTest, TriggerPairFramesAreThePattern)
{
    for (std::uint16_t pid : {0x1152, 0x1154}) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(pid * 10 + hbd);
            CModel1152* m = pid == 0x1154 ? Up<CModel1154>(pid, hbd) : Up<CModel1152>(pid, hbd);
            EXPECT_EQ(cam->Fpga(0xA800), pid == 0x1154 ? 20 : 19);
            const std::uint32_t bps = hbd ? 2 : 1;
            EXPECT_EQ(cam->FrameLength(), 1920u * 1200u * bps + 8);
            Node n(4612864);
            n.node.pixelFormat = hbd ? 2 : 0;
            ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, bps, 0, 0));
            const RoiRect roi = m->AlignRoi(RoiRect{96, 100, 896, 700});
            m->ApplyRoi(roi);
            RECT r{roi.left, roi.top, roi.right, roi.bottom};
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, 800, 600, bps, 96, 100));
            }
            cam->WithLock([&] { usbdev::FpgaPortSimB(*cam)->unequalFramingWords = true; });
            EXPECT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 0) << "unequal words drop the frame";
        }
    }
}

// The 5440 x 3648 colour pair: both bring-ups (the second with its 600 ms cycle, stopped in
// trigger mode, and the fan word), the mode switch, the trigger-mode change and the stop.
TEST_F(FpgaPortGroupBTest, ColourPairOf5440BringUpsModeSwitchAndStop)
{
    CModel1110* first = Up<CModel1110>(0x1110, false, false);
    EXPECT_TRUE(first->ApplyResolution(0));
    ExpectGolden("bringup_1110_index0_8bit.txt");
    Mark();
    first->PrepareResolution(1, 1);
    ExpectGolden("prepare_1110_index0_to_1.txt");
    Mark();
    first->PrepareResolution(1, 0);
    EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
    first->StopSensor();
    ExpectGolden("stop_fpgaportz.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);

    CModel114E* second = Up<CModel114E>(0x114E, false, false);
    EXPECT_TRUE(second->ApplyResolution(0));
    ExpectGolden("bringup_114e_index0_8bit.txt");
    EXPECT_EQ(cam->Fpga(0x0C00), 1) << "the fan starts on";
    second = Up<CModel114E>(0x114E, false, false);
    second->triggerMode_ = 1;
    second->fanSpeed = 0;
    EXPECT_TRUE(second->ApplyResolution(0));
    ExpectGolden("bringup_114e_index0_trigger_fan0.txt");
    EXPECT_EQ(cam->Fpga(0x0A00), 0);
    Mark();
    second->ApplyTriggerMode();
    ExpectGolden("triggermode_114e_on.txt");
    Mark();
    EXPECT_EQ(second->put_FanHw(1), S_OK);
    EXPECT_EQ(cam->Fpga(0x0C00), 1);
    EXPECT_EQ(second->put_FanHw(0), S_OK);
    EXPECT_EQ(cam->Fpga(0x0C00), 0);
    Mark();
    EXPECT_EQ(second->Trigger(2), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0002"}));
}

// Lines, frame and shutter of the shared law with the offsets K, the answers per index, the
// black level, and the colour pair's constants that differ.
TEST_F(FpgaPortGroupBTest, ColourPairOf5440ExposureQueryAndBlackLevel)
{
    struct Case {
        bool second;
        unsigned index;
        std::uint16_t speed;
        std::uint32_t us, frame, shutter;
    };
    for (const Case& c : {Case{true, 0, 0, 264, 3728, 3720},          // 1472: 8 lines
                          Case{true, 0, 2, 1000000000, 65217406, 15}, // 736: 65,217,391 lines
                          Case{false, 0, 2, 264, 3728, 3723},         // 2320: 5 lines
                          Case{false, 0, 2, 30000000, 310359, 15},    // clamped to 15 s
                          Case{false, 2, 2, 264, 3744, 3715},         // 428 at index 2: 29 lines
                          Case{false, 1, 0, 1000000, 31264, 15},      // 1536: 31,249 lines
                          Case{true, 2, 1, 100000, 16681, 15}}) {     // 288: 16,666 lines
        SCOPED_TRACE(c.us);
        CModelFpgaPortZ* m = c.second ? static_cast<CModelFpgaPortZ*>(Up<CModel114E>(0x114E, false))
                                      : static_cast<CModelFpgaPortZ*>(Up<CModel1110>(0x1110, false));
        m->PrepareResolution(c.index, 1);
        m->put_Speed(c.speed, true);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8), c.shutter & 0xFFFF);
    }
    for (int index : {0, 1, 2, 3}) {
        EXPECT_EQ(Make<CModel1110>(0x1110, false)->QueryParam(index), index == 1 ? 15 : (index == 2 ? 30 : 5)) << index;
        EXPECT_EQ(Make<CModel114E>(0x114E, false)->QueryParam(index), index == 1 || index == 2 ? 26 : 18) << index;
    }
    CModel114E* second = Up<CModel114E>(0x114E, false);
    second->pixelFormat = 2;
    EXPECT_EQ(second->put_BlackLevelHw(40), 0);
    EXPECT_EQ(Sensor(0, 0x45), 0x0A);
    second->pixelFormat = 0;
    EXPECT_EQ(second->put_BlackLevelHw(31), 0);
    EXPECT_EQ(Sensor(0, 0x45), 0x7C);
}

// Every readout of the pair is the pattern, at both depths; a requested region changes
// nothing; in trigger mode exactly one frame a trigger comes.
TEST_F(FpgaPortGroupBTest, ColourPairOf5440FramesAndTrigger)
{
    for (unsigned index : {0u, 1u, 2u}) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(index * 10 + hbd);
            CModel1110* m = Make<CModel1110>(0x1110);
            m->pixelFormat = hbd ? 2 : 0;
            m->ApplyResolution(index);
            const std::uint32_t W = m->Constants().resolutions[index].width,
                                H = m->Constants().resolutions[index].height, bps = hbd ? 2 : 1;
            EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
            Node n(39702144);
            n.node.pixelFormat = hbd ? 2 : 0;
            m->Roi().SetPending(RoiRect{96, 100, 896, 700});
            m->put_Roi(&n.node);
            EXPECT_TRUE(n.node.window.IsEmpty());
            RECT r{96, 100, 896, 700};
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(m->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, cam->Geometry().originX, cam->Geometry().originY));
            }
        }
    }
    CModel114E* m = Up<CModel114E>(0x114E, false, false);
    m->triggerMode_ = 1;
    m->ApplyResolution(1);
    const std::uint64_t before = cam->FramesStarted();
    EXPECT_EQ(m->Trigger(1), S_OK);
    Node n(39702144);
    ASSERT_EQ(m->ReadFrame(&n.node, 2736, 1824, nullptr, nullptr, true), 1);
    EXPECT_TRUE(IsSentRegion(n.node.data, 2736, 1824, 1, cam->Geometry().originX, cam->Geometry().originY));
    EXPECT_EQ(cam->FramesStarted(), before + 1) << "one frame for one trigger";
    EXPECT_EQ(cam->Fpga(0x0A00), 0) << "the count is spent";
}

// The four-readout monochrome model: its bring-up, the mode switch and the depth hook as
// whole restarts with the stream held, the law at its edges, and the alignment grains.
TEST_F(FpgaPortGroupBTest, Model11DEBringUpRestartsExposureAndRegions)
{
    for (unsigned index : {0u, 1u, 2u, 3u}) {
        for (bool hbd : {false, true}) {
            SCOPED_TRACE(index * 10 + hbd);
            CModel11DE* m = Up<CModel11DE>(0x11DE, hbd, false);
            EXPECT_TRUE(m->ApplyResolution(index));
            ExpectGolden("bringup_11de_index" + std::to_string(index) + (hbd ? "_hbd.txt" : "_8bit.txt"));
        }
    }
    CModel11DE* m = Up<CModel11DE>(0x11DE, false, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_11de_index0_8bit.txt");
    // A restart holds the stream, runs the bring-up (its list after standby), and clears the
    // DMA channel before the release.
    auto expectRestart = [&](const std::string& mode) {
        const std::vector<std::string> ev = Events();
        ASSERT_GE(ev.size(), 4u);
        EXPECT_EQ(ev.front(), "INIT 0");
        EXPECT_EQ(ev[1], "WAIT 100");
        EXPECT_EQ(ev[2], "S 00:00 = 03");
        EXPECT_NE(std::find(ev.begin(), ev.end(), mode), ev.end());
        EXPECT_EQ(ev[ev.size() - 2], "DMACLEAR");
        EXPECT_EQ(ev.back(), "INIT 3");
    };
    Mark();
    m->PrepareResolution(2, 1);
    expectRestart("F 2000 = 0002");
    ExpectGolden("restart_11de_index0_to_2.txt");
    Mark();
    m->PrepareResolution(2, 0);
    EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
    m->PrepareResolution(0, 0);
    Mark();
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    expectRestart("S 00:05 = 03");
    ExpectGolden("restart_11de_index0_to_hbd.txt");
    EXPECT_EQ(cam->Fpga(0x0200), 1);

    struct Case {
        unsigned index;
        bool hbd;
        std::uint32_t us, frame, shutter;
    };
    for (const Case& c : {Case{3, false, 100, 3744, 3721},          // 210: 23 lines
                          Case{0, false, 100, 3728, 3721},          // 720: 7 lines
                          Case{0, true, 100, 3728, 3724},           // 1440: 3 lines, at least 4
                          Case{1, false, 60000000, 5475300, 15}}) { // 526: 5,475,285 lines
        SCOPED_TRACE(c.index * 10 + c.hbd);
        m = Up<CModel11DE>(0x11DE, c.hbd);
        m->PrepareResolution(c.index, 1);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8), c.shutter & 0xFFFF);
    }
    m = Up<CModel11DE>(0x11DE, false);
    EXPECT_EQ(Sensor(0, 0x71) | Sensor(0, 0x72), 0);
    EXPECT_EQ(m->ShortestFrameI(), 3728u);
    m->PrepareResolution(2, 1);
    EXPECT_EQ(m->AlignRoi(RoiRect{50, 100, 300, 200}), (RoiRect{48, 100, 336, 200}));
    m->ApplyRoi(RoiRect{48, 100, 336, 200});
    EXPECT_EQ(cam->Fpga(0xA600), 19);
    m->PrepareResolution(0, 1);
    EXPECT_EQ(m->AlignRoi(RoiRect{5400, 10, 5420, 20}), (RoiRect{5200, 8, 5440, 1808}));
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 5440, 3648}));
    for (int index : {0, 1, 2, 3, 4})
        EXPECT_EQ(m->QueryParam(index), index == 1 ? 40 : index == 2 ? 50 : index == 3 ? 60 : 17);
}

// Frames of every readout and depth are the pattern; regions are cut where the window writer
// puts them (the sensor's row crop in the full 8-bit readout).
TEST_F(FpgaPortGroupBTest, Model11DEFramesAreThePattern)
{
    struct Case {
        unsigned index;
        bool hbd;
        RoiRect roi;
    };
    for (const Case& c : {Case{0, false, {800, 400, 1600, 2400}}, Case{0, true, {800, 400, 1600, 2400}},
                          Case{1, false, {400, 200, 1200, 600}}, Case{2, false, {96, 100, 480, 300}},
                          Case{3, true, {1008, 800, 1392, 1200}}}) {
        SCOPED_TRACE(c.index * 10 + c.hbd);
        CModel11DE* m = Make<CModel11DE>(0x11DE);
        m->pixelFormat = c.hbd ? 2 : 0;
        m->ApplyResolution(c.index);
        const std::uint32_t W = m->Constants().resolutions[c.index].width,
                            H = m->Constants().resolutions[c.index].height, bps = c.hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
        Node n(39702144);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        ASSERT_EQ(m->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
        const RoiRect roi = m->AlignRoi(c.roi);
        EXPECT_EQ(roi, c.roi);
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        const auto w = static_cast<std::uint32_t>(roi.right - roi.left),
                   h = static_cast<std::uint32_t>(roi.bottom - roi.top);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, w, h, bps, static_cast<std::uint32_t>(roi.left),
                                     static_cast<std::uint32_t>(roi.top)));
        }
    }
}

// The 4096 x 3000 model's bring-ups at each index and depth (each with its mode select), and
// the mode switch both ways inside standby; at the current index it writes nothing.
TEST_F(FpgaPortGroupBTest, Model1201BringUpsAndModeSwitches)
{
    struct Case {
        unsigned index;
        bool hbd;
        const char* file;
    };
    for (const Case& c : {Case{0, false, "bringup_1201_index0_8bit.txt"}, Case{0, true, "bringup_1201_index0_hbd.txt"},
                          Case{1, false, "bringup_1201_index1_8bit.txt"}}) {
        SCOPED_TRACE(c.file);
        CModel1201* m = Up<CModel1201>(0x1201, c.hbd, false);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
    }
    CModel1201* m = Up<CModel1201>(0x1201, false);
    m->PrepareResolution(1, 1);
    ExpectGolden("prepare_1201_index0_to_1.txt");
    Mark();
    m->PrepareResolution(1, 1);
    EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
    m->PrepareResolution(0, 1);
    ExpectGolden("prepare_1201_index1_to_0.txt");
}

// The 4096 x 3000 model: its alignment (widened only in the full readout), the law with the
// window height, the mode switch, the temperature bytes at 0x121E, and frames of both
// readouts, whole and cut (the full readout's rows counted from the bottom).
TEST_F(FpgaPortGroupBTest, Model1201AlignmentExposureTemperatureAndFrames)
{
    CModel1201* m = Up<CModel1201>(0x1201, false);
    EXPECT_EQ(m->AlignRoi(RoiRect{3990, 100, 4090, 200}), (RoiRect{3776, 100, 4096, 200}));
    EXPECT_EQ(m->AlignRoi(RoiRect{}), (RoiRect{0, 0, 4096, 3000}));
    EXPECT_EQ(m->AlignRoi(RoiRect{10, 10, 20, 12}), (RoiRect{8, 8, 328, 24}));
    EXPECT_EQ(m->QueryParam(0), 22);
    EXPECT_EQ(m->QueryParam(1), 50);
    struct Case {
        std::uint16_t speed;
        bool hbd;
        std::uint32_t us, frame, shutter;
    };
    // Speed 2 at 684: 10 ms is 722 lines; the full window's shortest frame 3054.
    for (const Case& c : {Case{2, false, 10000, 3054, 2332}, Case{2, false, 10, 3054, 3053},
                          Case{0, true, 1000000, 19623, 20}, Case{2, false, 20000000, 1083353, 20}}) {
        SCOPED_TRACE(c.us);
        m->pixelFormat = c.hbd ? 2 : 0;
        m->put_Speed(c.speed, true);
        m->put_ExpoTime(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8) | ((Sensor(2, 0x8F) & 0x0F) << 16), c.shutter);
        EXPECT_EQ(Sensor(2, 0x08), 0) << "the hold is released";
    }
    m->pixelFormat = 0;
    Mark();
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty()) << "the current index writes nothing";
    m->PrepareResolution(1, 1);
    EXPECT_EQ(m->AlignRoi(RoiRect{3, 5, 101, 99}), (RoiRect{0, 4, 104, 100})) << "only rounded";
    m->put_ExpoTime(10);
    EXPECT_EQ(FrameRegister(), 1554u);

    auto setRaw = [&](std::uint16_t raw, bool failLow, bool failHigh) {
        cam->WithLock([&] {
            usbdev::FpgaPortSimState* s = usbdev::FpgaPortSimB(*cam);
            s->rawTemperature = raw;
            s->failLowByte = failLow;
            s->failHighByte = failHigh;
        });
    };
    for (auto [raw, tenths] : {std::pair<std::uint16_t, std::int16_t>{0, 2463}, {810, 0}}) {
        setRaw(raw, false, false);
        std::int16_t t = -1;
        EXPECT_EQ(m->GetTemperature(&t), S_OK);
        EXPECT_EQ(t, tenths);
    }
    for (int failing = 0; failing < 2; ++failing) {
        setRaw(300, failing == 0, failing == 1);
        std::int16_t t = 1234;
        EXPECT_EQ(m->GetTemperature(&t), E_FAIL) << failing;
        EXPECT_EQ(t, 1234);
    }

    struct Frames {
        unsigned index;
        bool hbd;
        RoiRect roi;
    };
    for (const Frames& c : {Frames{0, false, {800, 400, 1600, 2400}}, Frames{0, true, {96, 2800, 496, 3000}},
                            Frames{1, false, {400, 200, 1200, 600}}, Frames{1, true, {8, 4, 408, 304}}}) {
        SCOPED_TRACE(c.index * 10 + c.hbd);
        CModel1201* k = Make<CModel1201>(0x1201);
        k->pixelFormat = c.hbd ? 2 : 0;
        k->ApplyResolution(c.index);
        const std::uint32_t W = k->Constants().resolutions[c.index].width,
                            H = k->Constants().resolutions[c.index].height, bps = c.hbd ? 2 : 1;
        EXPECT_EQ(cam->FrameLength(), W * H * bps + 4);
        Node n(24585216);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        ASSERT_EQ(k->ReadFrame(&n.node, W, H, nullptr, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, W, H, bps, 0, 0));
        const RoiRect roi = k->AlignRoi(c.roi);
        EXPECT_EQ(roi, c.roi);
        k->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        const auto w = static_cast<std::uint32_t>(roi.right - roi.left),
                   h = static_cast<std::uint32_t>(roi.bottom - roi.top);
        for (int j = 0; j < 2; ++j) {
            ASSERT_EQ(k->ReadFrame(&n.node, W, H, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, w, h, bps, static_cast<std::uint32_t>(roi.left),
                                     static_cast<std::uint32_t>(roi.top)));
        }
    }
}

// The colour board reads a frame in pieces of 128 lines (245,760 bytes at 8 bits): a camera
// unplugged one piece early loses the frame, one unplugged after the last piece does not.
TEST_F(FpgaPortGroupBTest, Model4006ReadsInPiecesOf128Lines)
{
    for (bool hbd : {false, true}) {
        const std::uint32_t bytes = 1920u * 1200u * (hbd ? 2 : 1) + 4;
        const std::uint32_t pieces = (bytes + 245760 - 1) / 245760; // 10, or 19 in high bit depth
        for (std::uint32_t after : {pieces - 1, pieces}) {
            SCOPED_TRACE(std::to_string(hbd) + " " + std::to_string(after));
            CModel4006* m = Up<CModel4006>(0x4006, hbd);
            Node n(4612864);
            n.node.pixelFormat = hbd ? 2 : 0;
            cam->UnplugAfterReads(static_cast<int>(after));
            const std::int32_t r = m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true);
            if (after == pieces) {
                EXPECT_EQ(r, 1);
                EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, hbd ? 2 : 1, 0, 0));
            } else {
                EXPECT_NE(r, 1) << "a piece more than " << after << " was needed";
                EXPECT_FALSE(cam->Plugged());
            }
        }
    }
}

// Every cell of the line-length tables of the 720 x 540, 1920 x 1200, 4096 x 3000 and
// 5440 x 3648 models, as FPGA 0x8000 holds it after put_Speed at the index and depth (speed 3
// stands for "any other speed").
TEST_F(FpgaPortGroupBTest, EveryLineLengthCell)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[4];
    };
    const Case cases[] = {
        // 8.204 and 8.214 (one table)
        {0x116E, 0, false, {984, 492, 246, 246}},
        {0x116E, 0, true, {1584, 792, 396, 246}},
        {0x1170, 0, true, {1584, 792, 396, 246}},
        {0x117E, 0, false, {984, 492, 246, 246}},
        {0x117E, 0, true, {1584, 792, 396, 246}},
        {0x1180, 0, false, {984, 492, 246, 246}},
        {0x1180, 0, true, {1584, 792, 396, 246}},
        // 8.206
        {0x1144, 0, false, {640, 480, 320, 2400}},
        {0x1144, 0, true, {1280, 960, 640, 2400}},
        {0x4006, 0, false, {1000, 760, 620, 620}},
        {0x4006, 0, true, {1000, 760, 620, 620}},
        // 8.215
        {0x1152, 0, false, {640, 480, 320, 2400}},
        {0x1152, 0, true, {1120, 840, 560, 2400}},
        {0x1154, 0, false, {640, 480, 320, 2400}},
        {0x1154, 0, true, {1120, 840, 560, 2400}},
        // 8.211
        {0x1201, 0, false, {1368, 900, 684, 684}},
        {0x1201, 0, true, {2520, 1650, 1260, 684}},
        {0x1201, 1, false, {1368, 900, 684, 684}},
        {0x1201, 1, true, {1368, 900, 684, 684}},
        // 8.212
        {0x11DE, 0, false, {1440, 960, 720, 736}},
        {0x11DE, 0, true, {2940, 1920, 1440, 736}},
        {0x11DE, 1, false, {1050, 690, 526, 736}},
        {0x11DE, 1, true, {2100, 1380, 1050, 736}},
        {0x11DE, 2, false, {510, 360, 270, 736}},
        {0x11DE, 2, true, {870, 540, 450, 736}},
        {0x11DE, 3, false, {420, 270, 210, 736}},
        {0x11DE, 3, true, {420, 270, 210, 736}},
        // 8.213
        {0x1110, 0, false, {4800, 3200, 2320, 736}},
        {0x1110, 0, true, {4800, 3200, 2320, 736}},
        {0x1110, 1, false, {1536, 1008, 792, 736}},
        {0x1110, 1, true, {1536, 1008, 792, 736}},
        {0x1110, 2, false, {856, 576, 428, 736}},
        {0x1110, 2, true, {856, 576, 428, 736}},
        {0x114E, 0, false, {1472, 994, 736, 736}},
        {0x114E, 0, true, {2944, 1988, 1472, 736}},
        {0x114E, 1, false, {516, 348, 258, 736}},
        {0x114E, 1, true, {860, 580, 430, 736}},
        {0x114E, 2, false, {428, 288, 214, 736}},
        {0x114E, 2, true, {428, 288, 214, 736}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + " index " + std::to_string(c.index) + " hbd " + std::to_string(c.hbd));
        CSonyCmosModel* m = nullptr;
        switch (c.pid) {
        case 0x116E:
            m = Make<CModel116E>(c.pid);
            break;
        case 0x1170:
            m = Make<CModel1170>(c.pid);
            break;
        case 0x117E:
            m = Make<CModel117E>(c.pid);
            break;
        case 0x1180:
            m = Make<CModel1180>(c.pid);
            break;
        case 0x1144:
            m = Make<CModel1144>(c.pid);
            break;
        case 0x4006:
            m = Make<CModel4006>(c.pid);
            break;
        case 0x1152:
            m = Make<CModel1152>(c.pid);
            break;
        case 0x1154:
            m = Make<CModel1154>(c.pid);
            break;
        case 0x1201:
            m = Make<CModel1201>(c.pid);
            break;
        case 0x11DE:
            m = Make<CModel11DE>(c.pid);
            break;
        case 0x1110:
            m = Make<CModel1110>(c.pid);
            break;
        default:
            m = Make<CModel114E>(c.pid);
            break;
        }
        m->pixelFormat = c.hbd ? 2 : 0;
        ASSERT_TRUE(m->ApplyResolution(c.index));
        for (std::uint16_t s = 0; s < 4; ++s) {
            m->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
    }
    // The colour 1920 x 1200 board doubles every cell with its capability.
    const std::uint32_t doubled[] = {2000, 1520, 1240, 1240};
    CModel4006* m = With4006Capability(600);
    ASSERT_TRUE(m->ApplyResolution(0));
    for (std::uint16_t s = 0; s < 4; ++s) {
        m->put_Speed(s, true);
        EXPECT_EQ(cam->Fpga(0x8000), doubled[s]) << "speed " << s;
    }
}
