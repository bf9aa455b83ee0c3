/*
 * Checks two related cameras, CModel11FA and CModel116A, on the same simulated rig. Setters are
 * called on a running model, and the resulting sensor bytes, FPGA writes and frames are compared
 * with expected values. Both models depend on the firmware word: from a given version on, frames
 * carry a 60-byte trailer instead of 52 bytes. Log comparisons need Mark before the step they
 * measure, and the bring-up comparison has to come before region or temperature calls add their
 * own traffic.
 */
#include "IspRig.h"
#include "isp/Model11FA.h"

namespace {

class IspCam10Test : public IspRigTest {};

TEST_F(IspCam10Test, ConstantsAndTheIncompleteList)
{
    CModel11FA* m = Make<CModel11FA>(0x11FA, false);
    const isp::IspConstants& k = m->Isp();
    EXPECT_EQ(k.model.frameBufferSize, 16597504u);
    EXPECT_EQ(k.model.fpgaId, 13131);
    EXPECT_EQ(k.model.storedFlags, 0x81042449ull);
    EXPECT_EQ(k.firmwareLow, 513);
    EXPECT_DOUBLE_EQ(k.tickDivisor, 87.274);
    EXPECT_EQ(m->lineLength, 1000u);
    EXPECT_EQ(m->windowHeight, 3840u);
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
    EXPECT_EQ(m->QueryParam(0), 30);
    EXPECT_EQ(m->QueryParam(1), 60);
    EXPECT_EQ(m->exposureMin, 13u);
    EXPECT_EQ(m->triggerModeExposure, 5000000u);
    const std::int32_t wb[3] = {501, 256, 429};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], wb[i]);
    const double matrix[9] = {1.600189,  -0.309887, -0.290302, -0.336682, 1.809908,
                              -0.473225, 0.051532,  -0.530182, 1.47865};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m->colourMatrix[i], matrix[i]);
    ExpectPixelSize(m, 1, 2.0f * 2);
    // 74 writes of which four are known; the others are counted and never sent.
    const auto& list = CModel11FA::InitSensorListIsp10();
    // The size counts known and unknown writes together: 3 at the head, 1 at the tail and 70
    // between them make 74.
    EXPECT_EQ(list.Size(), 74u);
    EXPECT_EQ(list.missing, 70u);
    ASSERT_EQ(list.head.size(), 3u);
    EXPECT_EQ(list.head[0].reg, 0x304C);
    EXPECT_EQ(list.head[0].value, 20);
    EXPECT_EQ(list.head[1].reg, 0x3074);
    EXPECT_EQ(list.head[1].value, 176);
    ASSERT_EQ(list.tail.size(), 1u);
    EXPECT_EQ(list.tail[0].reg, 0x3E04);
    EXPECT_EQ(list.tail[0].value, 14);
}

TEST_F(IspCam10Test, LongExposureHalvesTheLinesAtADoubledLineLength)
{
    CModel11FA* m = Up<CModel11FA>(0x11FA, false, 0);
    ASSERT_EQ(m->lineLength, 752u);
    ASSERT_EQ(m->windowHeight, 2160u);
    // Reads a 20-bit value with the low byte first; the mask keeps the lower four bits of the
    // third register.
    auto triple = [&](std::uint16_t reg) {
        return cam->Sensor(reg) | (cam->Sensor(reg + 1) << 8) | ((cam->Sensor(reg + 2) & 0x0F) << 16);
    };
    auto pair = [&](std::uint16_t reg) { return cam->Sensor(reg) | (cam->Sensor(reg + 1) << 8); };
    // Twenty bits reach 1,048,575, so 1,196,809 lines would not fit. With the line length doubled
    // the count is halved, and the frame becomes 598,404 + 5 = 598,409, with the shutter start at
    // 5.
    m->put_ExpoTime(15000000); // 1,196,809 lines: 598,404 at 1504
    EXPECT_EQ(triple(0x3030), 598409);
    EXPECT_EQ(triple(0x3058), 5);
    EXPECT_EQ(pair(0x3034), 1504);
    // The doubling exists in the sensor alone. If the field changed too, the next exposure would
    // be worked out from 1504 instead of 752.
    EXPECT_EQ(m->lineLength, 752u);
    // The counts fit 60 units per microsecond: 10,000 x 60 / 752 = 797.9, rounded to 798. The
    // frame stays at its minimum of 2250, the shutter start is frame minus lines, and the line
    // length register must return to 752.
    m->put_ExpoTime(10000); // 798 lines inside the shortest frame
    EXPECT_EQ(triple(0x3030), 2250);
    EXPECT_EQ(triple(0x3058), 2250 - 798);
    EXPECT_EQ(pair(0x3034), 752);
    // The request is raised to the minimum of 13 µs first; 13 x 60 / 752 is about 1.04, hence one
    // line.
    m->put_ExpoTime(1); // 13 µs: one line
    EXPECT_EQ(triple(0x3058), 2249);
    // Nothing of the frame goes to the FPGA.
    Mark();
    m->put_ExpoTime(20000);
    for (const std::string& e : Events()) EXPECT_EQ(e.rfind("F ", 0), std::string::npos) << e;
    // Mode 1 keeps its fixed frame.
    m->PrepareResolution(1, 1);
    m->put_ExpoTime(10000); // 1364 lines at 440
    EXPECT_EQ(triple(0x3030), 2250);
    EXPECT_EQ(triple(0x3058), 2250 - 1364);
}

TEST_F(IspCam10Test, LineLengthCellsGoToTheSensorAndGainCodes)
{
    CModel11FA* m = Make<CModel11FA>(0x11FA);
    // Sets the readout before collecting the line lengths of four speeds, so the model is left in
    // whichever readout was asked for last.
    auto cells = [&](unsigned mode, bool bit6, bool packed) {
        m->readoutMode = mode;
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    using A = std::array<std::uint32_t, 4>;
    EXPECT_EQ(cells(0, true, false), (A{1504, 1012, 752, 500}));
    EXPECT_EQ(cells(0, true, true), (A{3008, 2024, 1504, 500}));
    EXPECT_EQ(cells(1, true, true), (A{880, 588, 440, 500}));
    // With bit 6 clear the first three speeds of readout 0 are ten times as long, while the fourth
    // stays at 500.
    EXPECT_EQ(cells(0, false, false), (A{15040, 10120, 7520, 500}));
    EXPECT_EQ(cells(0, false, true), (A{30080, 20240, 15040, 500}));
    EXPECT_EQ(cells(1, false, false), (A{3520, 2352, 1760, 500}));
    // The last call above left readout 1 selected. Speed 1 must use the table of readout 0, whose
    // second cell is 1012 = 0x03F4.
    m->readoutMode = 0;
    Mark();
    m->SetLineLengthIsp10(1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 3034 = F4", "I2C 3035 = 03", "I2C 3001 = 00"}));
    Mark();
    m->put_ExpoAGain(100);
    EXPECT_EQ(Events(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 30E8 = 00", "I2C 30E9 = 00", "I2C 3001 = 00"}));
    Mark();
    // A gain of 50 times is about 33.98 dB. In steps of 0.3 dB that is a little over 113, written
    // as 0x71. A gain of 100 means one time and gives code 0.
    m->put_ExpoAGain(5000); // 113.27
    EXPECT_EQ(Events(), (std::vector<std::string>{"I2C 3001 = 01", "I2C 30E8 = 71", "I2C 30E9 = 00", "I2C 3001 = 00"}));
}

TEST_F(IspCam10Test, WindowRegistersByTheirRowStart)
{
    CModel11FA* m = Up<CModel11FA>(0x11FA, false, 0);
    auto pair = [&](std::uint16_t reg) { return cam->Sensor(reg) | (cam->Sensor(reg + 1) << 8); };
    // The row start counts double rows from an offset: 176 + 2 x 50 = 276. The register after it
    // takes 277, and the width register takes 1920 + 16.
    m->SetWindowIsp10(1920, 1000, 24, 50); // v = 276
    EXPECT_EQ(pair(0x30C6), 18);
    EXPECT_EQ(pair(0x30CE), 100);
    EXPECT_EQ(pair(0x3074), 276);
    EXPECT_EQ(pair(0x308E), 277);
    EXPECT_EQ(pair(0x302C), 72);
    EXPECT_EQ(pair(0x302E), 1936);
    EXPECT_EQ(pair(0x30D8), 2000 + 276 + 240);
    // One row less gives 176 + 98 = 274, and the pair set to 18 and 100 above must go back to 0.
    // Stale values from the previous window would show up here.
    m->SetWindowIsp10(1920, 1000, 24, 49); // v = 274
    EXPECT_EQ(pair(0x30C6), 0);
    EXPECT_EQ(pair(0x30CE), 0);
    m->SetWindowIsp10(3840, 2160, 0, 0);
    // Carrying the sum above on to row 0 would give 4320 + 176 + 240 = 4736. The full window
    // expects 4640, so it needs a check of its own.
    EXPECT_EQ(pair(0x30D8), 4640);
    EXPECT_EQ(m->windowHeight, 2160u);
}

TEST_F(IspCam10Test, FirmwareRegionsTemperatureAndGoldens)
{
    // These two values lie on either side of the limit 513. The lower one gets neither the write
    // to EE00 nor the longer trailer.
    for (const std::uint16_t fw : {512, 513}) {
        CModel11FA* m = WithFirmware<CModel11FA>(0x11FA, fw);
        ASSERT_TRUE(m->ApplyResolution(0));
        EXPECT_EQ(Logged("F EE00 = 0001"), fw == 513);
        EXPECT_EQ(cam->FrameLength(), 3840u * 2160u + (fw == 513 ? 60u : 52u));
    }
    CModel11FA* m = Up<CModel11FA>(0x11FA, false, 0);
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 3840, 2160}));
    // The region is 312 x 372 here, starting at 96, the multiple of 24 below 100. Readout 1
    // further down has no such minimum and yields 24 x 4 for the same request.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 408, 472}));
    // The sensor reads top-down: the crop's rows are the region's.
    ExpectFramesOfReadout(m, 3840, 2160, false, RoiRect{96, 100, 408, 472}, 60);
    m = Up<CModel11FA>(0x11FA, true, 1);
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 120, 104}));
    ExpectFramesOfReadout(m, 1920, 1080, true, RoiRect{96, 100, 408, 300}, 60);
    // Law B.
    std::int16_t t = 0;
    cam->WithLock([&] { Sim().sensorDegrees = 31.5f; });
    ASSERT_EQ(m->GetTemperature(&t), S_OK);
    // The result is in tenths of a degree, so 31.5 becomes 315.
    EXPECT_EQ(t, 315);
    cam->WithLock([&] { Sim().sensorDegrees.reset(); });
    // A marker value shows that a failed reading leaves the caller's variable untouched.
    t = 7;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 7);

    m = Up<CModel11FA>(0x11FA, false, 0, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_11fa_index0_8bit.txt");
    Mark();
    // The readout is already 0, so nothing may be written; what the next comparison sees is then
    // the switch to readout 1 alone.
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    ExpectGolden("switch_11fa_to1.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_11fa.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(IspCam10Test, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    CModel11FA* m = Up<CModel11FA>(0x11FA, false, 0);
    const std::vector<std::string> ev = SettersBesideTheGrabber(m, 480, false);
    // The first sequence holds exposure, frame length and line length in one group, because a long
    // exposure changes them together. The shorter ones belong to the speed and gain setters. Any
    // foreign write between opening and closing 0x3001 breaks the match.
    const int groups = WholeGroups(ev, "I2C 3001 = 01",
                                   {{"I2C 3058", "I2C 3059", "I2C 305A", "I2C 3030", "I2C 3031", "I2C 3032", "I2C 3034",
                                     "I2C 3035", "I2C 3001 = 00"},
                                    {"I2C 3034", "I2C 3035", "I2C 3001 = 00"},
                                    {"I2C 30E8", "I2C 30E9", "I2C 3001 = 00"}});
    EXPECT_GE(groups, 400);
}

} // namespace

namespace {

class IspCam11Test : public IspRigTest {};

TEST_F(IspCam11Test, ConstantsListAndCells)
{
    CModel116A* m = Make<CModel116A>(0x116A, false);
    const isp::IspConstants& k = m->Isp();
    EXPECT_EQ(k.model.frameBufferSize, 17703936u);
    EXPECT_EQ(k.model.fpgaId, 9482);
    EXPECT_EQ(k.model.storedFlags, 0x1081042449ull);
    EXPECT_EQ(k.firmwareLow, 514);
    EXPECT_DOUBLE_EQ(k.tickDivisor, 86.401);
    EXPECT_EQ(m->lineLength, 736u);
    EXPECT_EQ(m->windowHeight, 4096u);
    EXPECT_EQ(m->QueryParam(0), 30);
    EXPECT_EQ(m->QueryParam(1), 60);
    EXPECT_EQ(m->exposureMin, 20u);
    const std::int32_t wb[3] = {454, 256, 502};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], wb[i]);
    const double matrix[9] = {1.311367,  -0.238358, -0.073009, -0.215008, 1.23695,
                              -0.021942, 0.107952,  -0.574389, 1.466437};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m->colourMatrix[i], matrix[i]);
    ExpectPixelSize(m, 1, 3.45f * 2);
    EXPECT_EQ(CModel116A::InitSensorListIsp11().Size(), 22u);
    EXPECT_EQ(CModel116A::InitSensorListIsp11().missing, 0u);
    auto cells = [&](unsigned mode, bool bit6, bool packed) {
        m->readoutMode = mode;
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    using A = std::array<std::uint32_t, 4>;
    // Packing doubles the first three speeds and leaves the fourth at 736. With bit 6 clear,
    // readout 0 takes ten times the length, for example 640 to 6400, but readout 1 has values of
    // its own.
    EXPECT_EQ(cells(0, true, false), (A{1280, 864, 640, 736}));
    EXPECT_EQ(cells(0, true, true), (A{2560, 1728, 1280, 736}));
    EXPECT_EQ(cells(1, true, true), (A{1440, 960, 720, 736}));
    EXPECT_EQ(cells(0, false, false), (A{12800, 8640, 6400, 736}));
    EXPECT_EQ(cells(0, false, true), (A{25600, 17280, 12800, 736}));
    EXPECT_EQ(cells(1, false, false), (A{6120, 4080, 3200, 736}));
    EXPECT_EQ(cells(1, false, true), (A{12240, 8160, 6400, 736}));
}

TEST_F(IspCam11Test, FirmwareWindowExposureAndGain)
{
    // 514 is the first version with the long trailer. For 513 the same frames must arrive with 52
    // extra bytes and no flags.
    for (const std::uint16_t fw : {513, 514}) {
        SCOPED_TRACE(fw);
        CModel116A* m = WithFirmware<CModel116A>(0x116A, fw);
        ASSERT_TRUE(m->ApplyResolution(1));
        EXPECT_EQ(Logged("F EE00 = 0001"), fw == 514);
        EXPECT_EQ(cam->FrameLength(), 2048u * 1080u + (fw == 514 ? 60u : 52u));
        Node n(2048u * 1080u + 60u);
        n.node.pixelFormat = 0;
        n.node.flags = 0;
        std::uint32_t last = 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 2048, 1080, nullptr, nullptr, true), 1);
            EXPECT_EQ(n.node.flags, fw == 514 ? 3u : 0u);
            if (fw == 514) {
                // The stamp is in microseconds and the clock in milliseconds, hence the factor
                // 1000. The stamp may not lie in the future, nor more than 20 ms in the past.
                EXPECT_LE(n.node.timestamp, clock.clock().NowMs() * 1000ull);
                EXPECT_GE(n.node.timestamp + 20000, clock.clock().NowMs() * 1000ull);
                // The first frame has no predecessor, so the sequence is compared from the second
                // one on.
                if (k) {
                    EXPECT_EQ(n.node.sequence, last + 1);
                }
            }
            last = n.node.sequence;
        }
        EXPECT_TRUE(IsSentRegion(n.node.data, 2048, 1080, 1, 0, 0));
    }
    CModel116A* m = Up<CModel116A>(0x116A, false, 0);
    ASSERT_EQ(m->lineLength, 640u);
    // Both line counts here fit 49.4 units per microsecond, cut down to whole lines: 10,000 x 49.4
    // / 640 = 771.9 gives 771. The frame stays at 2214 and the shutter start is 2214 - 771 = 1443.
    m->put_ExpoTime(10000); // 771 lines
    EXPECT_EQ(FrameRegister(), 2214u);
    EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8), 2214 - 771);
    m->put_ExpoTime(15000000); // 1,157,812 lines
    // Past the minimum the frame grows with the exposure: lines plus 20, which leaves the shutter
    // start at 20.
    EXPECT_EQ(FrameRegister(), 1157812u + 20u);
    EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8) | (Sensor(2, 0x8F) << 16), 20);
    m->put_ExpoAGain(5000);
    // The code has nine bits. 50 times is about 33.98 dB, and in steps of 0.1 dB the 339.8 is cut
    // to 339, not rounded to 340.
    EXPECT_EQ(Sensor(4, 0x04) | ((Sensor(4, 0x05) & 1) << 8), 339);
}

TEST_F(IspCam11Test, RegionsTemperatureAndGoldens)
{
    CModel116A* m = Up<CModel116A>(0x116A, false, 0, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_116a_index0_8bit.txt");
    // The smallest region in readout 0 is 320 x 16. After the switch to readout 1 the same request
    // is merely rounded up, to 104 x 12.
    EXPECT_EQ(m->AlignRoi({0, 0, 100, 10}), (RoiRect{0, 0, 320, 16}));
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 4096, 2160}));
    ExpectFramesOfReadout(m, 4096, 2160, false, RoiRect{96, 100, 416, 116}, 60);
    // The bottom-up crop, 16 rows over the window.
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 2160 - 116);
    // These registers still hold the region set by the frame check above. The start is counted
    // from the bottom, 2160 - 116 = 2044, and the height is 16 rows plus 16 more.
    EXPECT_EQ(Sensor(5, 0x16) | (Sensor(5, 0x17) << 8), 16 + 16);
    Mark();
    m->PrepareResolution(1, 1);
    ExpectGolden("switch_116a_to1.txt");
    EXPECT_EQ(m->AlignRoi({0, 0, 100, 10}), (RoiRect{0, 0, 104, 12}));
    ExpectFramesOfReadout(m, 2048, 1080, false, RoiRect{96, 100, 400, 300}, 60);
    std::int16_t t = 0;
    // A raw reading of 810 is the zero point of the conversion.
    cam->WithLock([&] { Sim().rawTemperature = 810; });
    ASSERT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 0);
    // The fault hits the high byte of the reading. The call must then fail as a whole and keep the
    // 9, not return a value built from the low byte.
    cam->WithLock([&] { Sim().failHighByte = true; });
    t = 9;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 9);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_fpgaport_a.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);

    m = Up<CModel116A>(0x116A, true, 1);
    ExpectFramesOfReadout(m, 2048, 1080, true, RoiRect{96, 100, 400, 300}, 60);
}

} // namespace
