/*
 * Checks three models, 0x1134, 0x118A and 0x1122, against the simulated camera: constants,
 * firmware windows, exposure, gain, line lengths, regions, temperature and the command sequences
 * of start, switch and stop. A test gets its model from Make, from WithFirmware, which also sets
 * the firmware word before the open, or from Up, which brings it to a readout. It then calls a
 * setter and judges the outcome by the simulated sensor and FPGA registers or by the logged
 * events. Order matters, as line length depends on readout, speed and pixel format, and exposure
 * is counted in lines.
 */
#include <cmath>

#include "IspRig.h"
#include "isp/Model1134.h"

namespace {

using A = std::array<std::uint32_t, 4>;

class IspCam13To15Test : public IspRigTest {
protected:
    // Joins the low byte at 0x0B and the high byte at 0x0C: 0x1D and 0x0C give 3101. This serves
    // 0x1134 and 0x1122; the 0x118A test reads its shutter from 02:8D and 02:8E instead.
    std::uint32_t Shutter() const { return Sensor(0, 0x0B) | (Sensor(0, 0x0C) << 8); }
};

TEST_F(IspCam13To15Test, ConstantsAreTheModelsAndTheHelperStartsFromThem)
{
    // Holds just the outer white balance gains and the first and last matrix entries; the middle
    // gain is 256 for the three models and is checked as a literal.
    struct Case {
        std::uint16_t pid;
        std::uint32_t frameBuffer;
        std::uint64_t flags;
        std::uint16_t id;
        std::uint32_t exposureMin;
        std::uint16_t maxSpeed;
        int query0, query1;
        std::int32_t wb0, wb2;
        double m0, m8;
        float pixel;
    };
    for (const Case& c :
         {Case{0x1134, 24009024, 0x81042041ull, 8810, 244, 3, 7, 30, 518, 410, 1.381781, 1.51195, 1.85f},
          Case{0x118A, 24585216, 0x1081042449ull, 9482, 20, 2, 22, 50, 468, 490, 1.524979, 1.574368, 3.45f},
          Case{0x1122, 39702144, 0x81042041ull, 6202, 264, 2, 15, 50, 502, 436, 1.376664, 1.510545, 2.4f}}) {
        SCOPED_TRACE(c.pid);
        // The casts are needed because the branches of a conditional must agree on one pointer
        // type.
        CSonyCmosModel* m = c.pid == 0x1134   ? static_cast<CSonyCmosModel*>(Make<CModel1134>(c.pid, false))
                            : c.pid == 0x118A ? static_cast<CSonyCmosModel*>(Make<CModel118A>(c.pid, false))
                                              : static_cast<CSonyCmosModel*>(Make<CModel1122>(c.pid, false));
        const sonycmos::ModelConstants& k = m->Constants();
        EXPECT_EQ(k.frameBufferSize, c.frameBuffer);
        EXPECT_EQ(k.storedFlags, c.flags);
        EXPECT_EQ(k.fpgaId, c.id);
        EXPECT_EQ(k.maxSpeed, c.maxSpeed);
        EXPECT_EQ(m->QueryParam(0), c.query0);
        EXPECT_EQ(m->QueryParam(1), c.query1);
        EXPECT_EQ(m->speedLevel, 2);
        EXPECT_EQ(m->exposureMin, c.exposureMin);
        EXPECT_EQ(m->exposureMax, 15000000u);
        EXPECT_EQ(m->videoModeExposure, 10000u);
        EXPECT_EQ(m->triggerModeExposure, 5000000u);
        EXPECT_EQ(m->aeTimeLimit, 350000u);
        EXPECT_EQ(m->aeGainLimit, 500);
        EXPECT_EQ(m->initialGains[0], c.wb0);
        EXPECT_EQ(m->initialGains[1], 256);
        EXPECT_EQ(m->initialGains[2], c.wb2);
        EXPECT_DOUBLE_EQ(m->colourMatrix[0], c.m0);
        EXPECT_DOUBLE_EQ(m->colourMatrix[8], c.m8);
        ExpectPixelSize(m, 1, c.pixel * 2);
        std::uint16_t fw = 0;
        // The object was made with false and is not open yet, so asking for the version has to
        // fail.
        EXPECT_EQ(m->GetFpgaVersion(&fw), E_FAIL);
    }
    auto* m13 = static_cast<CModel1134*>(Make<CModel1134>(0x1134, false));
    // Starting values, which hold until a readout and speed are applied: 530 is readout 0's cell
    // for speed 3 although speedLevel starts at 2, and the 736 and 2320 below are in none of their
    // models' cells in LineLengthCells.
    EXPECT_EQ(m13->LineLength, 530u);
    EXPECT_EQ(m13->firmwareWord, 0xFFFF);
    EXPECT_EQ(m13->Isp().tickDivisor, 84.001);
    auto* m14 = Make<CModel118A>(0x118A, false);
    EXPECT_EQ(m14->LineLength, 736u);
    EXPECT_EQ(m14->WindowHeight, 4096u);
    EXPECT_EQ(m14->Isp().tickDivisor, 86.401);
    auto* m15 = Make<CModel1122>(0x1122, false);
    EXPECT_EQ(m15->LineLength, 2320u);
    EXPECT_EQ(m15->QueryParam(2), 60);
    EXPECT_EQ(m15->Isp().tickDivisor, 98.183);
}

// Firmware word: whether the ISP starts, how long the transfer is, whether it is parsed.
TEST_F(IspCam13To15Test, FirmwareWindowsDecideStartTrailerAndParse)
{
    struct Case {
        std::uint16_t pid, firmware;
        bool inside;
    };
    // The cases sit on the edges of the windows: 512 is the first word accepted by 0x1134 but
    // still outside for 0x1122, which starts at 513, and 4096 is just past the upper end for
    // 0x118A.
    for (const Case c :
         {Case{0x1134, 511, false}, Case{0x1134, 512, true}, Case{0x118A, 513, false}, Case{0x118A, 514, true},
          Case{0x118A, 4096, false}, Case{0x1122, 512, false}, Case{0x1122, 513, true}, Case{0x1122, 0xFFFF, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid << " " << std::dec << c.firmware);
        CSonyCmosModel* m = nullptr;
        std::uint32_t w = 0, h = 0;
        if (c.pid == 0x1134) {
            m = WithFirmware<CModel1134>(c.pid, c.firmware);
            w = 2048, h = 1080;
        } else if (c.pid == 0x118A) {
            m = WithFirmware<CModel118A>(c.pid, c.firmware);
            w = 2048, h = 1500;
        } else {
            m = WithFirmware<CModel1122>(c.pid, c.firmware);
            w = 2736, h = 1824;
        }
        ASSERT_TRUE(m->ApplyResolution(1));
        EXPECT_EQ(Logged("F EE00 = 0001"), c.inside);
        EXPECT_TRUE(Logged("F F200 = 0001"));
        // The trailer is 60 bytes inside the window and 52 outside: at 2048 x 1080 the transfer is
        // 2211900 or 2211892 bytes.
        EXPECT_EQ(cam->FrameLength(), w * h + (c.inside ? 60u : 52u));
        Node n(w * h + 60u);
        // Cleared by hand, so that the flags checked below are those of this read.
        n.node.flags = 0;
        ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1);
        EXPECT_EQ(n.node.flags, c.inside ? 3u : 0u);
        EXPECT_TRUE(IsSentRegion(n.node.data, w, h, 1, 0, 0));
        if (c.inside) {
            const std::uint32_t first = n.node.sequence;
            ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1);
            EXPECT_EQ(n.node.sequence, first + 1);
            EXPECT_LE(n.node.timestamp, clock.clock().NowMs() * 1000ull);
            // The 200 ms of slack are added to the timestamp, not taken from the clock, because an
            // unsigned subtraction would wrap while the clock is below 200 ms.
            EXPECT_GE(n.node.timestamp + 200000, clock.clock().NowMs() * 1000ull);
        }
    }
}

TEST_F(IspCam13To15Test, IspCam13ExposureLinesFrameAndShutter)
{
    CModel1134* m = Up<CModel1134>(0x1134, false, 0);
    m->put_Speed(3, true);
    ASSERT_EQ(m->LineLength, 530u);
    m->put_ExpoTime(244);
    // 244 µs is (265 + 42 x 244) / 530 = 19 lines, where 265 is half a line for rounding. The
    // frame stays at its shortest, 3120, and the shutter register holds frame minus lines, 3101.
    EXPECT_EQ(FrameRegister(), 3120u);
    EXPECT_EQ(Shutter(), 3101u);
    // Below the minimum: clamped to 244 µs.
    m->put_ExpoTime(1);
    EXPECT_EQ(Shutter(), 3101u);
    // The times whose rounded line counts are 3109, 3110 and 3111.
    struct Case {
        std::uint32_t lines, frame, shutter;
    };
    // The frame is the larger of 3120 and lines + 10. At 3110 lines both are equal; one line more
    // lengthens the frame to 3121 while the shutter stays at 10.
    for (const Case c : {Case{3109, 3120, 11}, Case{3110, 3120, 10}, Case{3111, 3121, 10}}) {
        SCOPED_TRACE(c.lines);
        // Starts just below lines x 530 / 42 and steps up if the rounded count is still too low.
        // For 3109 lines t starts at 39230, which already gives 3109.
        std::uint32_t t = c.lines * 530 / 42 - 2;
        while ((265 + 42ull * t) / 530 < c.lines) ++t;
        m->put_ExpoTime(t);
        EXPECT_EQ(FrameRegister(), c.frame);
        EXPECT_EQ(Shutter(), c.shutter);
    }
    // Mode 1 keeps its shortest frame below 2265 lines.
    m->PrepareResolution(1, 1);
    m->put_ExpoTime(244);
    EXPECT_EQ(FrameRegister(), 2275u);
    // The longest time: lines + 10.
    m->put_ExpoTime(15000000);
    // Uses the object's LineLength and not 530, since the switch to readout 1 came in between.
    const std::uint32_t lines = static_cast<std::uint32_t>((m->LineLength / 2 + 15000000ull * 42) / m->LineLength);
    EXPECT_EQ(FrameRegister(), lines + 10);
    EXPECT_EQ(Shutter(), 10u);
}

TEST_F(IspCam13To15Test, IspCam15ExposureLinesFrameAndShutter)
{
    CModel1122* m = Up<CModel1122>(0x1122, false, 2);
    ASSERT_EQ(m->LineLength, 210u);
    m->put_ExpoTime(264);
    // (48 x 264 - 135) / 210 = 59 lines, and 3744 - 59 = 3685 in the shutter register.
    EXPECT_EQ(FrameRegister(), 3744u);
    EXPECT_EQ(Shutter(), 3685u);
    // The unsigned 32-bit law at the top of the range: (720,000,000 - 135) / 210 lines.
    m->put_ExpoTime(15000000);
    // 3428570 lines, far above the shortest frame, so the frame becomes lines + 15 and the shutter
    // rests at its smallest value, 15.
    EXPECT_EQ(FrameRegister(), (720000000u - 135u) / 210u + 15u);
    EXPECT_EQ(Shutter(), 15u);
}

TEST_F(IspCam13To15Test, IspCam14ExposureIsTheSensorsLaw)
{
    CModel118A* m = Up<CModel118A>(0x118A, false, 1);
    ASSERT_EQ(m->LineLength, 684u);
    m->put_ExpoTime(20);
    // Mode 1's shortest frame 1554: trunc(20 x 49.4 / 684) = 1 line.
    EXPECT_EQ(FrameRegister(), 1554u);
    // The shutter is again frame minus lines, 1554 - 1.
    EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8), 1553);
}

TEST_F(IspCam13To15Test, LineLengthCells)
{
    {
        CModel1134* m = Make<CModel1134>(0x1134);
        // LineLengthFor takes just the speed, so the readout has to be set on the object first;
        // the 0x1122 lambda passes the mode as an argument instead. The four cells of a result are
        // speeds 0 to 3.
        auto cells = [&](unsigned mode, bool bit6, bool packed) {
            m->ResIndex = mode;
            return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthFor(s); });
        };
        EXPECT_EQ(cells(0, true, false), (A{1260, 860, 660, 530}));
        EXPECT_EQ(cells(0, true, true), (A{2520, 1720, 1320, 1060}));
        EXPECT_EQ(cells(1, true, true), (A{720, 560, 460, 360}));
        EXPECT_EQ(cells(0, false, false), (A{10800, 8800, 6600, 5400}));
        EXPECT_EQ(cells(1, false, true), (A{4800, 4000, 3200, 2400}));
        EXPECT_EQ(m->LineLengthFor(4), 880u);
        // Speed 3 is accepted and written to the FPGA.
        m->ResIndex = 0;
        // Readout and pixel format are set before the speed because the line length follows from
        // them: readout 0, unpacked, speed 3 is the 530 expected in the FPGA register.
        m->pixelFormat = 0;
        m->put_Speed(3, true);
        EXPECT_EQ(cam->Fpga(0x8000), 530);
    }
    {
        CModel118A* m = Make<CModel118A>(0x118A);
        auto cells = [&](unsigned mode, bool bit6, bool packed) {
            m->ResIndex = mode;
            return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthH(s); });
        };
        // Speed 3 is above this model's maxSpeed of 2, and its cell is 684 in each combination
        // here; for 0x1122 below it is likewise a fixed 740.
        EXPECT_EQ(cells(0, true, false), (A{1368, 900, 684, 684}));
        EXPECT_EQ(cells(0, true, true), (A{2736, 1800, 1368, 684}));
        EXPECT_EQ(cells(1, true, true), (A{1368, 900, 684, 684}));
        EXPECT_EQ(cells(0, false, false), (A{12480, 8112, 6240, 684}));
        EXPECT_EQ(cells(1, false, true), (A{12000, 7800, 6000, 684}));
    }
    {
        CModel1122* m = Make<CModel1122>(0x1122);
        auto cells = [&](unsigned mode, bool bit6, bool packed) {
            return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthZ(s, mode); });
        };
        EXPECT_EQ(cells(0, true, false), (A{1480, 1000, 850, 740}));
        EXPECT_EQ(cells(0, true, true), (A{2960, 2000, 1700, 740}));
        EXPECT_EQ(cells(1, true, false), (A{520, 340, 280, 740}));
        EXPECT_EQ(cells(1, true, true), (A{860, 580, 500, 740}));
        EXPECT_EQ(cells(2, true, false), (A{400, 300, 210, 740}));
        EXPECT_EQ(cells(2, true, true), (A{400, 300, 260, 740}));
        EXPECT_EQ(cells(0, false, false), (A{14716, 9934, 7358, 740}));
        EXPECT_EQ(cells(1, false, false), (A{3696, 2494, 1848, 740}));
        EXPECT_EQ(cells(2, false, true), (A{3264, 2200, 1632, 740}));
    }
}

TEST_F(IspCam13To15Test, GainCodes)
{
    CModel1134* m13 = Make<CModel1134>(0x1134);
    m13->put_ExpoAGain(100);
    EXPECT_EQ(Sensor(0, 0x09), 0);
    EXPECT_EQ(Sensor(0, 0x0A), 0);
    m13->put_ExpoAGain(5000);
    // 0x07D8 is 2008, one more than the 2007 that 0x1122 gives for the same gain, so the two
    // models do not share their rounding.
    EXPECT_EQ(Sensor(0, 0x09), 0xD8);
    EXPECT_EQ(Sensor(0, 0x0A), 0x07);

    CModel1122* m15 = Make<CModel1122>(0x1122);
    m15->put_ExpoAGain(5000);
    // trunc((1 - 100 / 5000) x 2048) = 2007
    EXPECT_EQ(Sensor(0, 0x09) | ((Sensor(0, 0x0A) & 7) << 8), 2007);

    CModel118A* m14 = Make<CModel118A>(0x118A);
    m14->put_ExpoAGain(5000);
    // A nine-bit code that fits a logarithmic law in tenths of a decibel: 20 x log10(5000 / 100) =
    // 33.98 dB, cut to 339.
    EXPECT_EQ(Sensor(4, 0x04) | ((Sensor(4, 0x05) & 1) << 8), 339);
    // The gain's two bytes must lie between setting and clearing 02:08, so that the sensor does
    // not take one without the other.
    EXPECT_EQ(Events().front(), "S 02:08 = 01");
    EXPECT_EQ(Events().back(), "S 02:08 = 00");
}

// IspCam13 and IspCam15 have no sensor window: any region leaves the frame whole.
TEST_F(IspCam13To15Test, RegionIgnoredWithoutSensorWindowAndCroppedOnIspCam14)
{
    for (std::uint16_t pid : {std::uint16_t{0x1134}, std::uint16_t{0x1122}}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = pid == 0x1134 ? static_cast<CSonyCmosModel*>(Up<CModel1134>(pid, false, 1))
                                          : static_cast<CSonyCmosModel*>(Up<CModel1122>(pid, false, 1));
        const std::uint32_t w = pid == 0x1134 ? 2048 : 2736, h = pid == 0x1134 ? 1080 : 1824;
        // An empty rectangle is the model's answer that it cannot crop.
        EXPECT_EQ(m->AlignRoi({100, 100, 500, 400}), RoiRect{});
        FrameNode pending{};
        m->Roi().SetPending(RoiRect{100, 100, 500, 400});
        m->put_Roi(&pending);
        EXPECT_TRUE(Events().empty());
        const RECT r{100, 100, 500, 400};
        Node n(w * h + 60u);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, w, h, &r, nullptr, true), 1);
            EXPECT_TRUE(IsSentRegion(n.node.data, w, h, 1, 0, 0));
            EXPECT_EQ(n.node.flags, 3u);
        }
    }
    CModel118A* m = Up<CModel118A>(0x118A, false, 0);
    // The left edge goes down from 100 to 96, and the tiny request is widened to 320 x 16, which
    // gives 416 and 116 as right and bottom.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 416, 116}));
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 4096, 3000}));
    ExpectFramesOfReadout(m, 4096, 3000, false, RoiRect{96, 100, 416, 116}, 60);
    // The window's start is counted from the bottom of the sensor: 3000 - 116 = 2884.
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 3000 - 116);
    EXPECT_EQ(m->WindowHeight, 16u);
    m = Up<CModel118A>(0x118A, true, 1);
    // Readout 1 allows a much smaller region: the same request becomes 8 x 4.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 104, 104}));
    ExpectFramesOfReadout(m, 2048, 1500, true, RoiRect{96, 100, 400, 300}, 60);
}

TEST_F(IspCam13To15Test, TemperatureLawCOnIspCam14AndNoneOnTheOthers)
{
    CModel118A* m = Make<CModel118A>(0x118A);
    ExpectSensorTemperatureLaw(m);
    // A marker value: a model without a temperature must leave the output as it was.
    std::int16_t t = 77;
    EXPECT_EQ(Make<CModel1134>(0x1134)->GetTemperature(&t), E_NOTIMPL);
    EXPECT_EQ(Make<CModel1122>(0x1122)->GetTemperature(&t), E_NOTIMPL);
    EXPECT_EQ(t, 77);
}

TEST_F(IspCam13To15Test, GoldenBringUpsSwitchesAndStops)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool packed;
        const char* file;
    };
    for (const Case c : {Case{0x1134, 0, false, "bringup_1134_index0_8bit.txt"},
                         Case{0x1134, 1, true, "bringup_1134_index1_packed.txt"},
                         Case{0x118A, 0, false, "bringup_118a_index0_8bit.txt"},
                         Case{0x118A, 1, false, "bringup_118a_index1_8bit.txt"},
                         Case{0x118A, 0, true, "bringup_118a_index0_packed.txt"},
                         Case{0x1122, 0, false, "bringup_1122_index0_8bit.txt"},
                         Case{0x1122, 1, false, "bringup_1122_index1_8bit.txt"},
                         Case{0x1122, 2, false, "bringup_1122_index2_8bit.txt"}}) {
        SCOPED_TRACE(c.file);
        // The lowest word inside each model's window, so the recorded sequences include the start
        // of the ISP.
        const std::uint16_t firmware = c.pid == 0x1134 ? 512 : c.pid == 0x118A ? 514 : 513;
        CSonyCmosModel* m = c.pid == 0x1134   ? static_cast<CSonyCmosModel*>(WithFirmware<CModel1134>(c.pid, firmware))
                            : c.pid == 0x118A ? static_cast<CSonyCmosModel*>(WithFirmware<CModel118A>(c.pid, firmware))
                                              : static_cast<CSonyCmosModel*>(WithFirmware<CModel1122>(c.pid, firmware));
        // Must be set before ApplyResolution, whose commands depend on the pixel format.
        m->pixelFormat = c.packed ? 2 : 0;
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
    }
    struct Switch {
        std::uint16_t pid;
        unsigned to;
        const char* file;
        const char* stop;
    };
    for (const Switch s :
         {Switch{0x1134, 1, "switch_1134_to1.txt", "stop_1134.txt"},
          Switch{0x118A, 1, "switch_118a_to1.txt", "stop_fpgaport_a.txt"},
          Switch{0x1122, 2, "switch_1122_to2.txt", "../../../sonycmos/tests/data/stop_fpgaportz.txt"}}) {
        SCOPED_TRACE(s.file);
        CSonyCmosModel* m = s.pid == 0x1134   ? static_cast<CSonyCmosModel*>(Up<CModel1134>(s.pid, false, 0))
                            : s.pid == 0x118A ? static_cast<CSonyCmosModel*>(Up<CModel118A>(s.pid, false, 0))
                                              : static_cast<CSonyCmosModel*>(Up<CModel1122>(s.pid, false, 0));
        // Asking for the readout already in use must send nothing.
        m->PrepareResolution(0, 1);
        EXPECT_TRUE(Events().empty());
        m->PrepareResolution(s.to, 1);
        ExpectGolden(s.file);
        // Starts the recording afresh, so that the stop file does not have to repeat the switch.
        Mark();
        m->StopSensor();
        ExpectGolden(s.stop);
        EXPECT_EQ(cam->OpenHandles(), 0);
    }
}

// Exposure, gain and speed from this thread while the grabber takes new regions: every
// hold group of IspCam14 stays whole.
TEST_F(IspCam13To15Test, SettersBesideTheGrabberKeepIspCam14sHoldGroupsWhole)
{
    // Runs on 0x118A, whose exposure and gain writes are framed by 02:08; the helper wants at
    // least 400 whole groups.
    ExpectFpgaPortHoldGroupsWhole(Up<CModel118A>(0x118A, false, 0));
}

} // namespace
