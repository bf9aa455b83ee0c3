/*
 * Drives the models for ids 0x1217 and 0x116C against a simulated camera, with one fixture class
 * for each. The first works without reading its firmware word, while the second chooses ISP codes,
 * start word and trailer by it, so the firmware must be set before the bring-up. Up or
 * WithFirmware supplies the model, setters and readout switches act on it, and the results are
 * read back as registers, frames or logged events. Mark starts a fresh stretch of that log before
 * a step is compared.
 */
#include "IspRig.h"
#include "isp/Model1217.h"

namespace {

class IspCam08Test : public IspRigTest {};

TEST_F(IspCam08Test, ExposureTransferBlocksAndWindowWords)
{
    CModel1217* m = Up<CModel1217>(0x1217, false, 0);
    EXPECT_EQ(m->QueryParam(1), 30);
    // The word keeps its starting value even after a full bring-up, since this model doesn't read
    // it.
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
    ASSERT_EQ(m->lineLength, 344u);
    // Word 0x5E00 is word 0x5C00 times the 2048 rows: 6 gives 12,288 in 8-bit transfer, and 12
    // gives 24,576 when packed.
    EXPECT_EQ(cam->Fpga(0x5C00), 0x0006);
    EXPECT_EQ(cam->Fpga(0x5E00), 2048 * 6);
    m->put_ExpoTime(244);
    EXPECT_EQ(FrameRegister(), 2128u);
    // 2128 - 2098 leaves 30 lines of exposure at a line length of 344.
    EXPECT_EQ(cam->Sensor(0x3034) | (cam->Sensor(0x3035) << 8), 2098);
    m->pixelFormat = 2;
    // put_Speed brings the transfer words and the line length in step with the new pixelFormat;
    // 344 doubles to 688.
    m->put_Speed(2, true);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x000C);
    EXPECT_EQ(cam->Fpga(0x5E00), 2048 * 12);
    EXPECT_EQ(m->lineLength, 688u);

    m = Up<CModel1217>(0x1217, false, 1);
    // Taken low byte first, like the shutter pair, the three register pairs hold 0x1000 = 4096,
    // 0x0C20 = 3104 and 0x0810 = 2064. The last two are 32 and 16 above the full 3072 x 2048.
    EXPECT_EQ(cam->Sensor(0x31A0), 0x00);
    EXPECT_EQ(cam->Sensor(0x31A1), 0x10);
    EXPECT_EQ(cam->Sensor(0x319E), 0x20);
    EXPECT_EQ(cam->Sensor(0x319F), 0x0C);
    EXPECT_EQ(cam->Sensor(0x31A2), 0x10);
    EXPECT_EQ(cam->Sensor(0x31A3), 0x08);
    // An empty rectangle stands for the whole readout here.
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 1536, 1024}));
    // 11 rounds down to column 8 and to row 10, and the one-pixel request grows to 176 x 160.
    EXPECT_EQ(m->AlignRoi({11, 11, 12, 12}), (RoiRect{8, 10, 184, 170}));
    ExpectFramesOfReadout(m, 1536, 1024, false, RoiRect{96, 100, 400, 300}, 68);
}

TEST_F(IspCam08Test, TrailerIsAlwaysReadAndTheStartAlwaysWritten)
{
    // A firmware word as low as 100 makes no difference: the start word and the 68-byte trailer
    // are still expected.
    CModel1217* m = WithFirmware<CModel1217>(0x1217, 100);
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_TRUE(Logged("F F400 = 0002"));
    EXPECT_TRUE(Logged("F F600 = 0002"));
    EXPECT_TRUE(Logged("F EE00 = 0001"));
    EXPECT_FALSE(Logged("READ FEFF"));
    EXPECT_EQ(cam->FrameLength(), 3072u * 2048u + 68u);
    Node n(3072u * 2048u + 68u);
    n.node.pixelFormat = 0;
    std::uint32_t last = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 3072, 2048, nullptr, nullptr, true), 1);
        // Flags 3 shows that the trailer was parsed. The sequence must rise by one per frame,
        // which can be checked from the second frame on.
        EXPECT_EQ(n.node.flags, 3u);
        // The timestamp is in microseconds, so the clock's milliseconds are scaled by 1000; a
        // frame can't be newer than now.
        EXPECT_LE(n.node.timestamp, clock.clock().NowMs() * 1000ull);
        if (k) {
            EXPECT_EQ(n.node.sequence, last + 1);
        }
        last = n.node.sequence;
    }
    EXPECT_TRUE(IsSentRegion(n.node.data, 3072, 2048, 1, 0, 0));
    Mark();
    EXPECT_EQ(m->IspReset(), 0);
    // The reset is a pulse: the word goes to 1 and back to 0, with a wait after both writes.
    EXPECT_EQ(Events(), (std::vector<std::string>{"F B200 = 0001", "WAIT 1", "F B200 = 0000", "WAIT 1"}));
}

TEST_F(IspCam08Test, SwitchProgramsTheOtherModeOnlyAndStopHoldsTheSensor)
{
    CModel1217* m = Up<CModel1217>(0x1217, false, 0);
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    const std::vector<std::string> ev = Events();
    // Keeps the range of five below inside the log and makes the last event a separate one.
    ASSERT_GE(ev.size(), 6u);
    EXPECT_EQ(
        (std::vector<std::string>(ev.begin(), ev.begin() + 5)),
        (std::vector<std::string>{"F 0A00 = 0000", "F 0A00 = 0000", "F 2000 = 0001", "WAIT 10", "F AA00 = 0001"}));
    // The run word is cleared first and set to FFFF last, so the mode is changed while the camera
    // is stopped.
    EXPECT_EQ(ev.back(), "F 0A00 = FFFF");
    EXPECT_FALSE(Logged("F F400 = 0002"));
    Mark();
    m->StopSensor();
    // The run word goes to 0 before the sensor register is written, and INIT 0 follows after the
    // wait.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"F 0A00 = 0000", "F 0A00 = 0000", "I2C 3009 = 01", "WAIT 20", "INIT 0"}));
}

} // namespace

namespace {

class IspCam09Test : public IspRigTest {};

TEST_F(IspCam09Test, ConstantsAreTheModelsAndTheHelperStartsFromThem)
{
    CModel116C* m = Make<CModel116C>(0x116C, false);
    const isp::IspConstants& k = m->Isp();
    EXPECT_EQ(k.model.frameBufferSize, 16597504u);
    EXPECT_EQ(k.model.fpgaId, 10058);
    EXPECT_EQ(k.model.storedFlags, 0x81042049ull);
    // Both limits belong to the range; the firmware test below pins them with 511, 512, 4095 and
    // 4096.
    EXPECT_EQ(k.firmwareLow, 512);
    EXPECT_EQ(k.firmwareHigh, 4095);
    EXPECT_DOUBLE_EQ(k.tickDivisor, 87.274);
    EXPECT_EQ(m->lineLength, 1000u);
    EXPECT_EQ(m->windowHeight, 3840u);
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
    EXPECT_EQ(m->QueryParam(0), 30);
    EXPECT_EQ(m->QueryParam(1), 60);
    EXPECT_EQ(m->speedLevel, 2);
    EXPECT_EQ(m->exposureMin, 20u);
    EXPECT_EQ(m->exposureMax, 15000000u);
    EXPECT_EQ(m->triggerModeExposure, 5000000u);
    EXPECT_EQ(m->aeTimeLimit, 350000u);
    EXPECT_EQ(m->aeGainLimit, 500);
    const std::int32_t wb[3] = {508, 256, 435};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], wb[i]);
    // Each row of three sums to 1, for example 1.388534 - 0.358121 - 0.030413, so a grey pixel
    // stays grey.
    const double matrix[9] = {1.388534,  -0.358121, -0.030413, -0.251091, 1.55788,
                              -0.306789, 0.080729,  -0.590243, 1.509514};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m->colourMatrix[i], matrix[i]);
    ExpectPixelSize(m, 0, 1.62f);
    ExpectPixelSize(m, 1, 1.62f * 2);
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), E_NOTIMPL);
}

// The firmware word and the readout choose the ISP codes, the start word and the trailer.
TEST_F(IspCam09Test, FirmwareAndReadoutDecideCodesStartAndTrailer)
{
    struct Case {
        std::uint16_t firmware;
        unsigned index;
        const char* codes;
        bool start;
    };
    // 511 and 4096 lie just outside the range, 512 and 4095 on its ends. The start word follows
    // the firmware alone, while code 0004 also needs readout 0: firmware 4095 at index 1 still
    // gets 0002.
    for (const Case c : {Case{511, 0, "0002", false}, Case{512, 0, "0004", true}, Case{4095, 1, "0002", true},
                         Case{4096, 0, "0002", false}}) {
        SCOPED_TRACE(c.firmware);
        CModel116C* m = WithFirmware<CModel116C>(0x116C, c.firmware);
        ASSERT_TRUE(m->ApplyResolution(c.index));
        EXPECT_TRUE(Logged(std::string("F F400 = ") + c.codes));
        EXPECT_TRUE(Logged(std::string("F F600 = ") + c.codes));
        EXPECT_EQ(Logged("F EE00 = 0001"), c.start);
        const std::uint32_t w = c.index ? 1920 : 3840, h = c.index ? 1080 : 2160;
        // Readout 0 with firmware in range gives 3840 x 2160 + 60 = 8,294,460 bytes.
        EXPECT_EQ(cam->FrameLength(), w * h + (c.start ? 60u : 52u));
        Node n(w * h + 60u);
        n.node.pixelFormat = 0;
        // Cleared so that 0 after a read means that no trailer was parsed.
        n.node.flags = 0;
        std::uint32_t last = 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1);
            EXPECT_EQ(n.node.flags, c.start ? 3u : 0u);
            if (c.start && k) {
                EXPECT_EQ(n.node.sequence, last + 1);
            }
            last = n.node.sequence;
        }
        EXPECT_TRUE(IsSentRegion(n.node.data, w, h, 1, 0, 0));
    }
}

TEST_F(IspCam09Test, ExposureRoundsAndKeepsFourLines)
{
    CModel116C* m = Up<CModel116C>(0x116C, false, 0);
    ASSERT_EQ(m->lineLength, 330u);
    ASSERT_EQ(m->windowHeight, 2160u);
    // Exposure is the frame less the shutter, so a longer exposure means a smaller register value:
    // 4462 - 3007 = 1455 lines.
    auto shutter = [&] { return Sensor(0, 0x0C) | (Sensor(0, 0x0D) << 8); };
    // The time is taken at 48 counts per microsecond, so 10,000 µs is 480,000.
    m->put_ExpoTime(10000); // 480,000 / 330 = 1454.5: 1455 lines
    EXPECT_EQ(FrameRegister(), 4462u);
    EXPECT_EQ(shutter(), 4462 - 1455);
    m->put_ExpoTime(10003); // 1454.98 rounds up, truncation would give 1454
    EXPECT_EQ(shutter(), 4462 - 1455);
    m->put_ExpoTime(20); // 2.9 lines: at least 4
    EXPECT_EQ(shutter(), 4462 - 4);
    m->put_ExpoTime(1); // clamped to 20 µs
    EXPECT_EQ(shutter(), 4462 - 4);
    // These lines don't fit the usual 4462, so the frame is stretched to the lines plus 12 and the
    // shutter rests at 12.
    m->put_ExpoTime(15000000); // 2,181,818 lines
    EXPECT_EQ(FrameRegister(), 2181818u + 12u);
    EXPECT_EQ(shutter(), 12);
    // No register hold on this sensor.
    Mark();
    m->put_ExpoTime(10000);
    // 3007 is 0x0BBF, sent low byte first. The frame, 4462 = 0x116E, follows as a high and a low
    // word.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S 00:0C = BF", "S 00:0D = 0B", "F 4000 = 0000", "F 5000 = 116E"}));
    // Mode 1 keeps its fixed frame.
    m->PrepareResolution(1, 1);
    m->put_ExpoTime(10000);
    // The exposure is again 1455 lines, now inside a frame of 2226.
    EXPECT_EQ(FrameRegister(), 2226u);
    EXPECT_EQ(shutter(), 2226 - 1455);
}

TEST_F(IspCam09Test, LineLengthCellsAndGain)
{
    CModel116C* m = Make<CModel116C>(0x116C);
    auto cells = [&](unsigned mode, bool bit6, bool packed) {
        // The mode is set by hand, without a bring-up, so it has to be put back to 0 before the
        // gain checks.
        m->readoutMode = mode;
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    using A = std::array<std::uint32_t, 4>;
    // The fourth cell is 500 in each row: mode, bit 6 and transfer format don't change it.
    EXPECT_EQ(cells(0, true, false), (A{660, 440, 330, 500}));
    EXPECT_EQ(cells(0, true, true), (A{1320, 880, 660, 500}));
    EXPECT_EQ(cells(1, true, false), (A{660, 440, 330, 500}));
    EXPECT_EQ(cells(1, true, true), (A{660, 440, 330, 500}));
    // In 8-bit transfer, clearing bit 6 makes mode 0 eight times as long, 660 to 5280, and mode 1
    // four times, 660 to 2640. Packed then doubles both.
    EXPECT_EQ(cells(0, false, false), (A{5280, 3520, 2640, 500}));
    EXPECT_EQ(cells(0, false, true), (A{10560, 7040, 5280, 500}));
    EXPECT_EQ(cells(1, false, false), (A{2640, 1760, 1320, 500}));
    EXPECT_EQ(cells(1, false, true), (A{5280, 3520, 2640, 500}));
    m->readoutMode = 0;
    Mark();
    m->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"S 00:0A = 00", "S 00:0B = 00"}));
    Mark();
    // 2007 is 0x07D7, sent low byte first.
    m->put_ExpoAGain(5000); // 2007
    EXPECT_EQ(Events(), (std::vector<std::string>{"S 00:0A = D7", "S 00:0B = 07"}));
}

TEST_F(IspCam09Test, RegionIsCentredInModeZeroAndOnlyRoundedInModeOne)
{
    CModel116C* m = Up<CModel116C>(0x116C, false, 0);
    // The bottom edge moves from 2000 to 2060, so that 100 rows are cut at both ends.
    EXPECT_EQ(m->AlignRoi({0, 100, 3840, 2000}), (RoiRect{0, 100, 3840, 2060}));
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 3840, 2160}));
    // Rounded to 24 columns and 4 rows, widened to 240 x 32 towards the room, centred.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 336, 2060}));
    // At the right edge the room is to the left, so the 240 columns run from 3600 to 3840. The
    // region touches the last row, so centring it takes in the full height.
    EXPECT_EQ(m->AlignRoi({3830, 2150, 3840, 2160}), (RoiRect{3600, 0, 3840, 2160}));
    ExpectFramesOfReadout(m, 3840, 2160, false, RoiRect{96, 100, 336, 2060}, 60);
    // The crop's rows are counted bottom-up, in pairs.
    EXPECT_EQ(Sensor(0, 0xE0) | (Sensor(0, 0xE1) << 8), (2160 - 2060) / 2);
    EXPECT_EQ(Sensor(0, 0xDE) | (Sensor(0, 0xDF) << 8), (2160 - 1960) / 2);
    EXPECT_EQ(m->windowHeight, 1960u);

    m = Up<CModel116C>(0x116C, true, 1);
    // Mode 1 neither widens nor centres, so one pixel becomes 24 x 4. An empty rectangle stays
    // empty instead of turning into the full frame.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 120, 104}));
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{}));
    ExpectFramesOfReadout(m, 1920, 1080, true, RoiRect{96, 100, 408, 300}, 60);
}

TEST_F(IspCam09Test, GoldenBringUpsSwitchAndStop)
{
    for (const bool packed : {false, true}) {
        const unsigned index = packed ? 1 : 0;
        CModel116C* m = Up<CModel116C>(0x116C, packed, index, false);
        EXPECT_TRUE(m->ApplyResolution(index));
        ExpectGolden(packed ? "bringup_116c_index1_packed.txt" : "bringup_116c_index0_8bit.txt");
    }
    CModel116C* m = Up<CModel116C>(0x116C, false, 0);
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    ExpectGolden("switch_116c_to1.txt");
    // Back to mode 0 with new firmware: the codes 4 / 4 again.
    Mark();
    // Readout 1 runs with code 0002, so the switch back has to write both code words again.
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Logged("F F400 = 0004"));
    EXPECT_TRUE(Logged("F F600 = 0004"));
    Mark();
    m->StopSensor();
    ExpectGolden("stop_fpgaport_b.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(IspCam09Test, SettersBesideTheGrabberKeepTheirGroupsWhole)
{
    CModel116C* m = Up<CModel116C>(0x116C, false, 0);
    const std::vector<std::string> ev = SettersBesideTheGrabber(m, 480, false);
    // No hold on this sensor: the shutter pair and the frame words stay together.
    int groups = 0;
    // Stopping at i + 3 keeps the look-ahead to the next three events inside the log.
    for (std::size_t i = 0; i + 3 < ev.size(); ++i) {
        // rfind from position 0 tests for a prefix, so the value written doesn't matter.
        if (ev[i].rfind("S 00:0C", 0) != 0) continue;
        EXPECT_EQ(ev[i + 1].rfind("S 00:0D", 0), 0u) << i;
        EXPECT_EQ(ev[i + 2].rfind("F 4000", 0), 0u) << i;
        EXPECT_EQ(ev[i + 3].rfind("F 5000", 0), 0u) << i;
        ++groups;
    }
    // Without this count the loop would also pass on a log with no shutter writes.
    EXPECT_GE(groups, 200);
}

} // namespace
