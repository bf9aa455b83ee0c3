/*
 * Drives the ISP models 0x11D0, 0x11C0, 0x1138, 0x111C and 0x114C against a simulated camera and
 * checks the requests it logs, the registers it ends up with and the frames it returns. A test
 * builds a model closed, opened or fully brought up, calls one setter or mode switch, and then
 * reads the result back. Line length and window height link the parts: speed, packing and readout
 * mode give the line length, a region gives the window height, and the exposure turns both into a
 * frame length and a shutter position. The firmware word decides separately whether the ISP is
 * started and how long each transfer is.
 */
#include <cmath>

#include "IspRig.h"
#include "isp/Model11D0.h"

namespace {

class IspCam01Test : public IspRigTest {};

TEST_F(IspCam01Test, ConstantsAreTheModelsAndTheHelperStartsFromThem)
{
    CModel11D0* m = Make<CModel11D0>(0x11D0, false);
    const isp::IspConstants& k = m->Isp();
    // Room for 1440 x 1080 at two bytes a sample, 3,110,400 bytes, and 3904 more.
    EXPECT_EQ(k.model.frameBufferSize, 3114304u);
    EXPECT_EQ(k.model.fpgaId, 10042);
    EXPECT_EQ(k.model.storedFlags, 0x1081042449ull);
    EXPECT_EQ(m->readoutMode, 0u);
    EXPECT_EQ(m->lineLength, 736u);
    EXPECT_EQ(m->windowHeight, 1080u);
    // The helper is not opened here, so no firmware word has been read. 0xFFFF lies outside the
    // window that starts the ISP, so an unread word counts as "no".
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
    EXPECT_EQ(m->QueryParam(0), 160);
    EXPECT_EQ(m->speedLevel, 2);
    EXPECT_EQ(m->exposureMin, 100u);
    EXPECT_EQ(m->exposureMax, 15000000u);
    EXPECT_EQ(m->triggerModeExposure, 5000000u);
    EXPECT_EQ(m->videoModeExposure, 10000u);
    EXPECT_EQ(m->aeTimeLimit, 350000u);
    EXPECT_EQ(m->aeGainLimit, 500);
    const std::int32_t wb[3] = {456, 256, 493};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], wb[i]);
    EXPECT_DOUBLE_EQ(m->colourMatrix[0], 1.237851);
    EXPECT_DOUBLE_EQ(m->colourMatrix[8], 1.50277);
    // Mode 1 joins two pixels in each direction, so the pixel size doubles from 3.45 to 6.9.
    ExpectPixelSize(m, 1, 3.45f * 2);
}

TEST_F(IspCam01Test, IdentityAfterNearlyTwoSecondsOpensAndNeverFailsClosed)
{
    CModel11D0* m = Make<CModel11D0>(0x11D0, false);
    // The identity appears 100 ms before the two-second limit, so an open that gives up early
    // fails here. The second half of the test checks the limit from the other side.
    Sim().identityFromMs = clock.clock().NowMs() + 1900;
    EXPECT_TRUE(m->OpenDevice());
    m->StopSensor();

    m = Make<CModel11D0>(0x11D0, false);
    cam->SetFpga(0xFFFF, 0x1234);
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_FALSE(m->OpenDevice());
    const std::uint64_t took = clock.clock().NowMs() - start;
    EXPECT_GE(took, 2000u);
    EXPECT_LE(took, 2200u);
    // Each FPGA read is two requests on the wire.
    int polls = 0;
    for (const std::string& e : Events()) polls += e == "READ FFFF";
    polls /= 2;
    // About one poll every 100 ms over 2000 ms gives 20; the bounds leave room for the first and
    // last.
    EXPECT_GE(polls, 19);
    EXPECT_LE(polls, 22);
    // Nothing left claimed: a later open with the right identity works.
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetFpga(0xFFFF, 10042);
    EXPECT_TRUE(m->OpenDevice());
}

// Firmware word: whether the ISP starts, how long the transfer is, whether it is parsed.
TEST_F(IspCam01Test, FirmwareWindowDecidesStartTrailerAndParse)
{
    struct Case {
        std::uint16_t firmware;
        bool inside;
    };
    // The window is 514 to 4095, both ends included. The cases stand on each end and one step
    // outside it; 0xFFFF is the value of a word never read.
    for (const Case c : {Case{513, false}, Case{514, true}, Case{4095, true}, Case{4096, false}, Case{0xFFFF, false}}) {
        SCOPED_TRACE(c.firmware);
        CModel11D0* m = WithFirmware<CModel11D0>(0x11D0, c.firmware);
        EXPECT_EQ(m->firmwareWord, c.firmware);
        ASSERT_TRUE(m->ApplyResolution(0));
        // Inside the window three things change together: the ISP gets its start, each transfer
        // grows by 8 bytes to a 60-byte trailer, and ReadFrame parses that trailer. The two format
        // codes stay the same either way.
        EXPECT_EQ(Logged("F EE00 = 0001"), c.inside);
        EXPECT_TRUE(Logged("F F400 = 0004"));
        EXPECT_TRUE(Logged("F F600 = 0002"));
        EXPECT_EQ(cam->FrameLength(), 1440u * 1080u + (c.inside ? 60u : 52u));
        // Sized for the longer trailer in every case, so a short buffer cannot be what tells the
        // cases apart.
        Node n(1440u * 1080u + 60u);
        n.node.pixelFormat = 0;
        // Cleared before the read, so the 3 can only come from a parsed trailer and the 0 shows
        // the flags were left alone.
        n.node.flags = 0;
        ASSERT_EQ(m->ReadFrame(&n.node, 1440, 1080, nullptr, nullptr, true), 1);
        EXPECT_EQ(n.node.flags, c.inside ? 3u : 0u);
        EXPECT_TRUE(IsSentRegion(n.node.data, 1440, 1080, 1, 0, 0));
    }
}

TEST_F(IspCam01Test, TrailerGivesConsecutiveSequencesAndTheCamerasTime)
{
    CModel11D0* m = WithFirmware<CModel11D0>(0x11D0, 600);
    ASSERT_TRUE(m->ApplyResolution(1));
    Node n(720u * 540u + 60u);
    n.node.pixelFormat = 0;
    std::uint32_t last = 0;
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, nullptr, nullptr, true), 1);
        const std::uint64_t now = clock.clock().NowMs() * 1000ull;
        // Both times are in microseconds on the same virtual clock, and a frame cannot carry a
        // time later than now.
        EXPECT_LE(n.node.timestamp, now);
        EXPECT_EQ(n.node.flags, 3u);
        if (k) {
            EXPECT_EQ(n.node.sequence, last + 1);
        }
        last = n.node.sequence;
    }
    // A frame the camera skipped shows as a jump of two.
    cam->WithLock([&] { Sim().skipEvery = 1; });
    // Two reads pass before the comparison begins, so both sequence numbers compared belong to
    // frames sent after the skipping was turned on.
    ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, nullptr, nullptr, true), 1);
    ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, nullptr, nullptr, true), 1);
    const std::uint32_t a = n.node.sequence;
    ASSERT_EQ(m->ReadFrame(&n.node, 720, 540, nullptr, nullptr, true), 1);
    EXPECT_EQ(n.node.sequence, a + 2);
    // The counter's end converts unsigned.
    const std::uint64_t us = IspTicksToMicroseconds(0xFFFFFFFFFFFFFFFFull, 96.002);
    EXPECT_NEAR(static_cast<double>(us), 1.9215e17, 0.0001e17);
    // Microseconds to ticks and back must give the same number exactly, so rounding in the two
    // directions has to cancel.
    EXPECT_EQ(IspTicksToMicroseconds(usbdev::IspSimTicks(123456789, 96.002), 96.002), 123456789u);
}

TEST_F(IspCam01Test, ExposureLinesFrameAndShutter)
{
    CModel11D0* m = Up<CModel11D0>(0x11D0, false, 0);
    ASSERT_EQ(m->lineLength, 270u);
    m->put_ExpoTime(10000);
    // The shutter register is the frame length minus the exposure lines and may not fall below 15.
    // 10,000 gives 1833 lines, too many for the usual frame of 1080 + 46 = 1126, so the frame
    // grows to 1833 + 15 = 1848.
    EXPECT_EQ(FrameRegister(), 1848u);
    EXPECT_EQ(Sensor(2, 0x8D), 15);
    m->put_ExpoTime(1000);
    // 183 lines fit the usual frame, so it goes back to 1126 and the shutter moves instead: 1126 -
    // 183 = 943.
    EXPECT_EQ(FrameRegister(), 1126u);
    EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8), 943);
    // The field is written directly to double the line length without a speed change; put_ExpoTime
    // works from whatever it finds there.
    m->lineLength = 540;
    Mark();
    m->put_ExpoTime(15000000);
    // The frame length is split over two FPGA registers, high half first: 0x0014FB27 is 1,375,015,
    // that is 1,375,000 lines plus the 15 of the shortest shutter.
    EXPECT_EQ(cam->Fpga(0x4000), 0x0014);
    EXPECT_EQ(cam->Fpga(0x5000), 0xFB27);
    // Clamped below the minimum: 100 µs.
    m->lineLength = 270;
    m->put_ExpoTime(1);
    EXPECT_EQ(FrameRegister(), 1126u);
    // The minimum of 100 gives 18 lines, so the request for 1 is raised and never reaches zero
    // lines.
    EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8), 1126 - 18);
}

TEST_F(IspCam01Test, LineLengthCells)
{
    CModel11D0* m = Make<CModel11D0>(0x11D0);
    auto cells = [&](unsigned mode, bool bit6, bool packed) {
        // The mode is set as a plain field because the line length is computed from it without
        // touching the camera.
        m->readoutMode = mode;
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    using A = std::array<std::uint32_t, 4>;
    EXPECT_EQ(cells(0, true, false), (A{540, 360, 270, 660}));
    EXPECT_EQ(cells(1, true, false), (A{420, 330, 260, 660}));
    EXPECT_EQ(cells(0, false, false), (A{6000, 3000, 2000, 660}));
    EXPECT_EQ(cells(1, false, false), (A{2820, 1410, 1000, 660}));
    // Packed samples take two bytes, and on this model every cell is exactly twice its unpacked
    // one: 540 becomes 1080, and 660 at speed 3 becomes 1320. The last row shows the same without
    // bit 6.
    EXPECT_EQ(cells(0, true, true), (A{1080, 720, 540, 1320}));
    EXPECT_EQ(cells(1, false, true), (A{5640, 2820, 2000, 1320}));
}

TEST_F(IspCam01Test, GainCodes)
{
    CModel11D0* m = Make<CModel11D0>(0x11D0);
    m->put_ExpoAGain(100);
    EXPECT_EQ(Sensor(4, 0x04), 0);
    EXPECT_EQ(Sensor(4, 0x05), 0);
    m->put_ExpoAGain(5000);
    // The code has nine bits, the lowest eight in one register and the ninth in bit 0 of the next:
    // 339 = 256 + 83. It fits tenths of a decibel cut to a whole number, since fifty times the
    // base gain is 33.98 dB.
    EXPECT_EQ(Sensor(4, 0x04) | ((Sensor(4, 0x05) & 1) << 8), 339);
    // The log starts with one hold's begin and ends with a hold's end, so no gain byte is sent
    // before the first begin or after the last end.
    EXPECT_EQ(Events().front(), "S 02:08 = 01");
    EXPECT_EQ(Events().back(), "S 02:08 = 00");
}

TEST_F(IspCam01Test, RegionAlignsByModeAndReadsThePattern)
{
    CModel11D0* m = Up<CModel11D0>(0x11D0, false, 0);
    // The left edge is rounded down to 96 and the size raised to the smallest window of mode 0,
    // 272 x 32. At the far corner below the same window is moved back to fit: 1440 - 272 = 1168
    // and 1080 - 32 = 1048.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 368, 132}));
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 1440, 1080}));
    EXPECT_EQ(m->AlignRoi({1430, 1070, 1440, 1080}), (RoiRect{1168, 1048, 1440, 1080}));
    ExpectFramesOfReadout(m, 1440, 1080, false, RoiRect{96, 100, 368, 132}, 52 + 8);
    // The bottom-up sensor: the crop's first row counts from the bottom.
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 1080 - 132);
    // The region leaves its height in windowHeight, from which the next exposure takes its frame
    // length.
    EXPECT_EQ(m->windowHeight, 32u);

    m = Up<CModel11D0>(0x11D0, true, 1);
    // Mode 1 has a much smaller least window, 8 x 4, so a region must be aligned for the mode it
    // will be used in.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 104, 104}));
    ExpectFramesOfReadout(m, 720, 540, true, RoiRect{96, 100, 400, 300}, 52 + 8);
}

TEST_F(IspCam01Test, TemperatureLawAAndItsFailures)
{
    CModel11D0* m = Make<CModel11D0>(0x11D0);
    ExpectSensorTemperatureLaw(m);
}

TEST_F(IspCam01Test, GoldenBringUpsSwitchesAndStop)
{
    struct Case {
        unsigned index;
        bool packed;
        const char* file;
    };
    for (const Case c :
         {Case{0, false, "bringup_11d0_index0_8bit.txt"}, Case{0, true, "bringup_11d0_index0_packed.txt"},
          Case{1, false, "bringup_11d0_index1_8bit.txt"}, Case{1, true, "bringup_11d0_index1_packed.txt"}}) {
        SCOPED_TRACE(c.file);
        // The last argument leaves the bring-up to the test, so the golden sequence covers exactly
        // the ApplyResolution below.
        CModel11D0* m = Up<CModel11D0>(0x11D0, c.packed, c.index, false);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.file);
    }
    CModel11D0* m = Up<CModel11D0>(0x11D0, false, 0);
    m->PrepareResolution(0, 1);
    // Asking again for the mode already programmed must send nothing; the switch recorded next
    // then starts from a clean log.
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    ExpectGolden("switch_11d0_to1.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_fpgaport_a.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// Exposure, gain and speed from this thread while the grabber takes new regions: every
// hold group stays whole.
TEST_F(IspCam01Test, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    ExpectFpgaPortHoldGroupsWhole(Up<CModel11D0>(0x11D0, false, 0));
}

} // namespace

namespace {

class IspCam02Test : public IspRigTest {};

TEST_F(IspCam02Test, ConstantsLineLengthsAndGain)
{
    CModel11C0* m = Make<CModel11C0>(0x11C0);
    EXPECT_EQ(m->Isp().model.frameBufferSize, 4152064u);
    EXPECT_EQ(m->QueryParam(0), 120);
    EXPECT_EQ(m->lineLength, 1008u);
    EXPECT_EQ(m->exposureMin, 30u);
    EXPECT_EQ(m->videoModeExposure, 5000u);
    EXPECT_EQ(m->initialGains[0], 459);
    EXPECT_EQ(m->initialGains[2], 471);
    ExpectPixelSize(m, 0, 3.75f);
    using A = std::array<std::uint32_t, 4>;
    auto cells = [&](bool bit6, bool packed) {
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    EXPECT_EQ(cells(true, false), (A{520, 360, 260, 1080}));
    // Packing doubles the first three speeds, while speed 3 stays at 1080. Without bit 6 the same
    // three are eight times as long (520 x 8 = 4160) and speed 3 again does not move.
    EXPECT_EQ(cells(true, true), (A{1040, 720, 520, 1080}));
    EXPECT_EQ(cells(false, false), (A{4160, 2880, 2080, 1080}));
    m->put_ExpoAGain(100);
    // The comparison is with the whole log, so it also shows that working out the line lengths
    // above sent nothing. The gain's two bytes sit between the hold's begin and end at 02:01.
    EXPECT_EQ(Events(), (std::vector<std::string>{"S 02:01 = 01", "S 02:14 = 0C", "S 02:15 = 00", "S 02:01 = 00"}));
}

TEST_F(IspCam02Test, ShutterNeverBelowEightAndTheWholeRegion)
{
    CModel11C0* m = Up<CModel11C0>(0x11C0, false);
    ASSERT_EQ(m->lineLength, 260u);
    m->put_ExpoTime(7802); // 1113 lines = 1120 - 7: the frame grows by one
    EXPECT_EQ(FrameRegister(), 1121u);
    EXPECT_EQ(Sensor(2, 0x20), 8);
    // Exactly at the border: 1120 - 1112 = 8 is the lowest shutter allowed, so the frame returns
    // from 1121 to its usual 1080 + 40 = 1120.
    m->put_ExpoTime(7795); // 1112 lines
    EXPECT_EQ(FrameRegister(), 1120u);
    EXPECT_EQ(Sensor(2, 0x20), 8);
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 1920, 1080}));
    EXPECT_EQ(m->AlignRoi({1, 1, 2, 2}), (RoiRect{0, 0, 400, 304}));
    Mark();
    // An empty region is programmed as the whole picture. The FPGA takes the width in units of
    // eight samples, 1920 / 8 = 240, and the height in rows.
    m->ApplyRoi({});
    EXPECT_EQ(Sensor(2, 0x38), 8); // y 1080 - 1080, + 8
    EXPECT_EQ(Sensor(2, 0x3C), 0);
    EXPECT_EQ(cam->Fpga(0xA200), 240);
    EXPECT_EQ(cam->Fpga(0xA400), 1080);
    ExpectFramesOfReadout(m, 1920, 1080, false, RoiRect{200, 100, 600, 404}, 60);
}

TEST_F(IspCam02Test, TemperatureLawBAndGoldens)
{
    CModel11C0* m = Make<CModel11C0>(0x11C0);
    std::int16_t t = 0;
    ASSERT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 250);
    // Without a temperature in the simulated sensor the read fails. The 77 set next is a marker:
    // it must survive, since the output is written only on success.
    cam->WithLock([&] { Sim().sensorDegrees.reset(); });
    t = 77;
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 77);
    for (bool packed : {false, true}) {
        m = Up<CModel11C0>(0x11C0, packed, 0, false);
        EXPECT_TRUE(m->ApplyResolution(0));
        ExpectGolden(packed ? "bringup_11c0_packed.txt" : "bringup_11c0_8bit.txt");
    }
    Mark();
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->StopSensor();
    ExpectGolden("stop_11c0.txt");
}

} // namespace

namespace {

// The three pids share the base CIspTableModel and differ in their tables, sizes and use of the
// firmware word, so each test runs over a list of cases instead of one model.
class IspTableModelTest : public IspRigTest {};

TEST_F(IspTableModelTest, ConstantsTablesAndCells)
{
    struct Row {
        std::uint16_t pid;
        std::uint32_t frameBuffer, windowHeight;
        int query0, query1;
        std::size_t tableSize, missing;
        // Both rows are for mode 0 with bit 6 set. Packing does not always lengthen the line:
        // 0x1138 has the same four cells either way, and speed 3 is unchanged on all three.
        std::array<std::uint32_t, 4> mode0Bit6, mode0Packed;
    };
    for (const Row& r :
         {Row{0x1138, 6296576, 2048, 50, 50, 200, 190, {1160, 840, 580, 660}, {1160, 840, 580, 660}},
          Row{0x111C, 10032928, 2448, 30, 60, 186, 176, {656, 456, 328, 736}, {912, 616, 456, 736}},
          Row{0x114C, 10032928, 2448, 30, 60, 198, 189, {1320, 920, 660, 660}, {1840, 1200, 920, 660}}}) {
        SCOPED_TRACE(r.pid);
        // The conditional operator needs one common type, and pointers to sibling classes have
        // none, so each is cast to the shared base first.
        CIspTableModel* m = r.pid == 0x1138   ? static_cast<CIspTableModel*>(Make<CModel1138>(r.pid, false))
                            : r.pid == 0x111C ? static_cast<CIspTableModel*>(Make<CModel111C>(r.pid, false))
                                              : static_cast<CIspTableModel*>(Make<CModel114C>(r.pid, false));
        EXPECT_EQ(m->Isp().model.frameBufferSize, r.frameBuffer);
        EXPECT_EQ(m->windowHeight, r.windowHeight);
        EXPECT_EQ(m->lineLength, 736u);
        EXPECT_EQ(m->QueryParam(0), r.query0);
        EXPECT_EQ(m->QueryParam(1), r.query1);
        EXPECT_EQ(m->exposureMin, 20u);
        const sonycmos::PortWordList& list = m->Readout().list();
        EXPECT_EQ(list.Size(), r.tableSize);
        EXPECT_EQ(list.missing, r.missing);
        auto cells = [&](bool packed) {
            return SpeedCells(m, true, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
        };
        EXPECT_EQ(cells(false), r.mode0Bit6);
        EXPECT_EQ(cells(true), r.mode0Packed);
        ExpectPixelSize(m, 1, 3.45f * 2);
    }
}

TEST_F(IspTableModelTest, FirmwareChoosesCodesStartAndTrailer)
{
    struct Case {
        std::uint16_t pid, firmware;
        const char *bayer, *debayer;
        bool start;
        std::uint32_t trailer;
    };
    // Only 0x1138 with a word in the window starts the ISP, and it then also swaps the two format
    // codes. 511 is too low for 0x114C, and 0x111C ignores even 600.
    for (const Case c : {Case{0x1138, 600, "F F400 = 0002", "F F600 = 0004", true, 60},
                         Case{0x1138, 0xFFFF, "F F400 = 0004", "F F600 = 0002", false, 52},
                         Case{0x114C, 511, "F F400 = 0004", "F F600 = 0002", false, 52},
                         Case{0x111C, 600, "F F400 = 0004", "F F600 = 0002", false, 52},
                         Case{0x111C, 0xFFFF, "F F400 = 0004", "F F600 = 0002", false, 52}}) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.firmware);
        CIspFamily* m = c.pid == 0x1138   ? static_cast<CIspFamily*>(WithFirmware<CModel1138>(c.pid, c.firmware))
                        : c.pid == 0x111C ? static_cast<CIspFamily*>(WithFirmware<CModel111C>(c.pid, c.firmware))
                                          : static_cast<CIspFamily*>(WithFirmware<CModel114C>(c.pid, c.firmware));
        ASSERT_TRUE(m->ApplyResolution(1));
        EXPECT_TRUE(Logged(c.bayer));
        EXPECT_TRUE(Logged(c.debayer));
        EXPECT_EQ(Logged("F EE00 = 0001"), c.start);
        // Sizes come from the model's own table because index 1 differs between the pids; the
        // transfer length and the region check both build on them.
        const std::uint32_t w = m->Constants().resolutions[1].width, h = m->Constants().resolutions[1].height;
        EXPECT_EQ(cam->FrameLength(), w * h + c.trailer);
        Node n(w * h + 60);
        n.node.pixelFormat = 0;
        ASSERT_EQ(m->ReadFrame(&n.node, w, h, nullptr, nullptr, true), 1);
        EXPECT_EQ(n.node.flags, c.trailer == 60 ? 3u : 0u);
        EXPECT_TRUE(IsSentRegion(n.node.data, w, h, 1, 0, 0));
    }
    // 0x111C reads no firmware word at all.
    CModel111C* m = Make<CModel111C>(0x111C);
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
}

TEST_F(IspTableModelTest, ExposureRegionsTemperatureAndGolden)
{
    CModel1138* m = Up<CModel1138>(0x1138, false, 0, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_1138_index0_8bit.txt");
    // The least window here is 272 x 64, twice as high as on 0x11D0, so the same request ends at
    // row 164 and not 132.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 368, 164}));
    ExpectFramesOfReadout(m, 2048, 1536, false, RoiRect{96, 100, 368, 164}, 60);
    // Rows are counted from the bottom on the sensor: 1536 - 164 = 1372.
    EXPECT_EQ(Sensor(5, 0x12) | (Sensor(5, 0x13) << 8), 1536 - 164);
    m->PrepareResolution(1, 1);
    EXPECT_EQ(m->readoutMode, 1u);
    m->put_ExpoTime(10000); // 700 at speed 2: 701 lines above 814 - 10
    // The usual frame follows the mode's height, 768 + 46 = 814. 701 lines fit, so only the
    // shutter moves, to 113.
    EXPECT_EQ(FrameRegister(), 814u);
    EXPECT_EQ(Sensor(2, 0x8D) | (Sensor(2, 0x8E) << 8), 814 - 701);
    ExpectFramesOfReadout(m, 1024, 768, false, RoiRect{96, 100, 400, 300}, 60);

    CModel111C* c = Up<CModel111C>(0x111C, true, 0);
    // Law C, and a failed byte leaves the output alone.
    std::int16_t t = 0;
    cam->WithLock([&] { Sim().rawTemperature = 0; });
    ASSERT_EQ(c->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 2463);
    // The reading is put together from separate bytes, so losing one must fail the whole call and
    // not return a half-built value.
    cam->WithLock([&] { Sim().failLowByte = true; });
    t = 5;
    EXPECT_EQ(c->GetTemperature(&t), E_FAIL);
    EXPECT_EQ(t, 5);
    // The 52-byte trailer belongs to a model that never reads a firmware word. The region is
    // checked packed, so offsets and lengths count two bytes a sample.
    ExpectFramesOfReadout(c, 2448, 2048, true, RoiRect{400, 200, 1200, 600}, 52);
}

} // namespace
