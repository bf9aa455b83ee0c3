// Models 0x1071, 0x1070 and 0x1072 on the simulated camera under virtual time: the bring-up and
// setter sequences, the exposure, line-length, gain, black-level and ROI arithmetic, the
// framed frame read (pixels compared with the simulated frames), the temperature word and
// the colour model's window top.
#include "Model1071Test.h"

// Drives the camera models against a simulated camera and checks the registers and the event log
// it is left with, not just what the calls return. Up and Up1072 make a model, set its sample
// width, may bring it up, and then mark the log, so that ExpectGolden and Events see what follows.
// The mark is shared state: a test that compares another sequence has to call Mark again first.
// The arithmetic tests set a speed, window or exposure and read the registers back. The last test
// uses the public interface instead and advances the virtual clock.
TEST_F(Model1071Test, BringUpOnBothRowsInEightBitAndHbd)
{
    struct Case {
        std::uint16_t pid;
        bool hbd;
        const char* golden;
    };
    const Case cases[] = {
        {0x1071, false, "bringup_1071_row1071_8bit.txt"}, {0x1071, true, "bringup_1071_row1071_hbd.txt"},
        {0x107A, false, "bringup_1071_row107a_8bit.txt"}, {0x107A, true, "bringup_1071_row107a_hbd.txt"},
        {0x1070, false, "bringup_1070_row1070_8bit.txt"}, {0x1070, true, "bringup_1070_row1070_hbd.txt"},
        {0x1079, false, "bringup_1070_row1079_8bit.txt"}, {0x1079, true, "bringup_1070_row1079_hbd.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // The model is left without its bring-up here, so that the whole bring-up falls after the
        // mark set in Up and into the log that is compared.
        CModel1071* m = Up(c.pid, c.hbd, false);
        m->ApplyResolution(0);
        ExpectGolden(c.golden);
    }
}

TEST_F(Model1071Test, OpenSettersCoolerFanAndStopSequences)
{
    // The second argument leaves the model unopened, so the OpenDevice below is the call under
    // test and its requests are in the log.
    auto* colour = Make<CModel1070>(0x1070, false);
    EXPECT_TRUE(colour->OpenDevice());
    // The reset follows the transport's own open requests, before any register write,
    // and the identity read follows it.
    const std::vector<std::string> ev = Events();
    const auto reset = std::find(ev.begin(), ev.end(), "RESET");
    ASSERT_NE(reset, ev.end());
    // Log entries of register writes begin with F for the FPGA and S for the sensor, as in F 6000
    // = 0000 or S 02:0C = 01, so the first letter is enough to rule out a write before the reset.
    EXPECT_TRUE(std::none_of(ev.begin(), reset, [](const std::string& e) { return e[0] == 'F' || e[0] == 'S'; }));
    const std::vector<std::string> want = ExpandGolden("open_1070.txt");
    // The log may go on past the golden, since just its start from the reset on is compared. This
    // check must be fatal: the vector built next copies want.size() entries and would run past the
    // end of a shorter log.
    ASSERT_GE(static_cast<std::size_t>(ev.end() - reset), want.size());
    ExpectSameSequence(want, std::vector<std::string>(reset, reset + static_cast<std::ptrdiff_t>(want.size())));

    CModel1071* m = Up(0x1071, false);
    m->put_ExpoAGain(5000);
    m->put_BlackLevelHw(3);
    ExpectGolden("setters_1071.txt");
    Mark();
    // Both switches are recorded under one mark, so the golden holds the on sequence followed by
    // the off sequence.
    EXPECT_EQ(m->put_TecHw(true), 0);
    EXPECT_EQ(m->CoolerOn, 1);
    EXPECT_EQ(m->put_TecHw(false), 0);
    EXPECT_EQ(m->CoolerOn, 0);
    EXPECT_EQ(m->coolerState, 0) << "the bridge's cooler byte stays 0 on these models";
    ExpectGolden("cooler_1071.txt");
    Mark();
    EXPECT_EQ(m->put_FanHw(1), S_OK);
    EXPECT_EQ(m->put_FanHw(0), S_OK);
    ExpectGolden("fan_1071.txt");
    // With request 11 stalled, put_FanHw has to pass the failure on as E_UNEXPECTED. The stall is
    // lifted and the log marked again before the stop, so the failed attempt does not show in the
    // stop sequence.
    cam->StallRequest(11, true);
    EXPECT_EQ(m->put_FanHw(1), E_UNEXPECTED);
    cam->StallRequest(11, false);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1071.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// Lines are the microseconds times about 49.64 divided by the line length, rounded down. The frame
// is the larger of 1300 and lines + 10, and the shutter is frame minus lines. 10,000 us at line
// length 480 make 1034 lines, so the frame is 1300 and the shutter 266. At 320 they make 1551
// lines, which no longer fit: the frame grows to 1561 and the shutter stays at 10.
TEST_F(Model1071Test, ExposureArithmetic)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t speed;
        bool hbd;
        std::uint32_t us;
        std::uint32_t lineLength, frame, shutter;
    };
    const Case cases[] = {
        {0x1071, 1, false, 10000, 480, 1300, 266},          // lines 1034
        {0x1071, 2, false, 10000, 320, 1561, 10},           // lines 1551
        {0x1071, 2, false, 25, 320, 1300, 1297},            // lines 3
        {0x1071, 2, false, 24, 320, 1300, 1297},            // clamped to 25
        {0x1071, 0, true, 1000000000u, 1280, 38781260, 10}, // lines 38,781,250
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        CModel1071* m = Up(c.pid, c.hbd);
        // The speed goes first because it sets LineLength, the divisor that turns microseconds
        // into lines.
        m->put_Speed(c.speed, true);
        EXPECT_EQ(m->LineLength, c.lineLength);
        m->SetExposure(c.us);
        EXPECT_EQ(FrameRegister(), c.frame);
        // The shutter is split over two byte registers, low byte first: 266 is 0x010A, so 0x0A in
        // 0x9A and 0x01 in 0x9B.
        EXPECT_EQ(Sensor(2, 0x9A) | (Sensor(2, 0x9B) << 8), c.shutter);
    }
    // The frame left by the last case, 38,781,260 or 0x024FC14C, needs both 16-bit words: the high
    // half is in 0x4000, the low half in 0x5000.
    EXPECT_EQ(cam->Fpga(0x4000), 0x024F);
    EXPECT_EQ(cam->Fpga(0x5000), 0xC14C);
}

// The cells of rows 0x107A and 0x1079 double in HBD, while row 0x1070 has the same cells in both
// sample widths. For the full 1920 columns, row 0x107A at speed 0 gives 1920 x 16 / 5 = 6144, and
// 12288 in HBD.
TEST_F(Model1071Test, EveryLineLengthCellByRowSpeedAndSampleWidth)
{
    struct Case {
        std::uint16_t pid;
        bool hbd;
        std::vector<std::uint32_t> bySpeed;
    };
    const Case cases[] = {
        {0x1071, false, {640, 480, 320}},          {0x1071, true, {1280, 960, 640}},
        {0x107A, false, {6144, 4608, 3072}},       {0x107A, true, {12288, 9216, 6144}},
        {0x1070, false, {1280, 960, 768, 640}},    {0x1070, true, {1280, 960, 768, 640}},
        {0x1079, false, {5120, 3840, 3072, 2560}}, {0x1079, true, {10240, 7680, 6144, 5120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.hbd);
        Up(c.pid, c.hbd);
        // The length of the list sets how many speeds are tried: three for 0x1071 and 0x107A, four
        // for 0x1070 and 0x1079.
        for (std::uint16_t s = 0; s < c.bySpeed.size(); ++s) {
            model->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
    }
    // The USB2.0 row follows the window width: 1000 wide at speed 1 gives 1000 x 24 / 10.
    CModel1071* m = Up(0x107A, false);
    m->put_Speed(1, true);
    // SetWindow alone has to bring the new line length to the FPGA, as the speed is not set again
    // after it.
    m->SetWindow(1000, 1200, 0, 0);
    EXPECT_EQ(cam->Fpga(0x8000), 2400);
    // Width-based values are rounded down to a multiple of 8: 1004 x 16 / 5 = 3212.
    m->put_Speed(0, true);
    m->SetWindow(1004, 1200, 0, 0);
    EXPECT_EQ(cam->Fpga(0x8000), 3208);
}

// The gain code counts steps of 0.1 dB and drops the fraction: 200 percent is 6.02 dB, code 60,
// and 5000 percent is 33.98 dB or 339.8 steps, code 339. The black level is written times 16 in
// 8-bit, so 3 becomes 48, and as given in HBD.
TEST_F(Model1071Test, GainAndBlackLevelCodes)
{
    struct Case {
        bool hbd;
        std::uint16_t gain, level;
        std::uint32_t code;
        std::uint16_t levelWord;
    };
    const Case cases[] = {
        {false, 100, 3, 0, 48}, {false, 200, 0, 60, 0}, {false, 1000, 1, 200, 16}, {true, 5000, 48, 339, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        CModel1071* m = Up(0x1071, c.hbd);
        m->put_ExpoAGain(c.gain);
        // The code has nine bits, the ninth in bit 0 of 0x05: 339 is 0x153, so 0x53 and 1. The
        // mask keeps the other bits of 0x05 out of the comparison.
        EXPECT_EQ(Sensor(4, 0x04) | ((Sensor(4, 0x05) & 1) << 8), c.code);
        m->put_BlackLevelHw(c.level);
        EXPECT_EQ(Sensor(4, 0x58) | (Sensor(4, 0x59) << 8), c.levelWord);
        EXPECT_EQ(Sensor(2, 0x0C), 0) << "the hold is released";
    }
}

// A region grows to at least 208 x 64, and its edges move outward: top 5 becomes 4 and bottom 99
// becomes 100. In the far corner there is no room to the right or below, so the left edge moves to
// 1920 - 208 = 1712 and the top to 1200 - 64 = 1136. All zero stands for the whole frame.
TEST_F(Model1071Test, RoiAlignment)
{
    struct Case {
        RoiRect in, out;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1920, 1200}},
        {{0, 0, 16, 16}, {0, 0, 208, 64}},
        {{1904, 1184, 1920, 1200}, {1712, 1136, 1920, 1200}},
        {{4, 6, 102, 100}, {0, 6, 208, 100}},
        {{3, 5, 101, 99}, {0, 4, 208, 100}},
    };
    // The model is not brought up yet, so the alignment must not depend on a programmed sensor.
    CModel1071* m = Up(0x1071, false, false);
    for (const Case& c : cases) {
        const RoiRect o = m->AlignRoi(c.in);
        EXPECT_EQ(o.left, c.out.left);
        EXPECT_EQ(o.top, c.out.top);
        EXPECT_EQ(o.right, c.out.right);
        EXPECT_EQ(o.bottom, c.out.bottom);
    }
    // All zero programs the full window.
    m->ApplyResolution(0);
    m->ApplyRoi(m->AlignRoi({0, 0, 0, 0}));
    // 0xA200 takes the width in units of 8 pixels, 1920 / 8 = 240, while 0xA400 takes the height
    // in rows.
    EXPECT_EQ(cam->Fpga(0xA200), 240);
    EXPECT_EQ(cam->Fpga(0xA400), 1200);
}

// A frame arrives as the image between two 4-byte words: 1920 x 1200 + 8 = 2,304,008 bytes in
// 8-bit, or 4,608,008 with two bytes a pixel. ReadFrame delivers it if the two words agree, and
// points data past the opening one.
TEST_F(Model1071Test, FramedReadDeliversThePatternAndDropsUnequalWords)
{
    struct Case {
        bool hbd;
        std::uint32_t bytes;
    };
    for (const Case c : {Case{false, 2304008}, Case{true, 4608008}}) {
        SCOPED_TRACE(c.bytes);
        CModel1071* m = Up(0x1071, c.hbd);
        EXPECT_EQ(cam->FrameLength(), c.bytes);
        // 0x466300 is 4,612,864 bytes, enough for the 4,608,008 of the two-byte case.
        Node n(0x466300);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        // Several frames go into one node to show that data is set afresh each time: an offset
        // added to the old pointer would stand at buffer + 8 on the second read.
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
            EXPECT_EQ(n.node.data, n.node.buffer + 4);
            EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, c.hbd ? 2 : 1, 0, 0));
        }
        // A region: the sensor crops the rows, the FPGA the columns.
        const RoiRect roi = m->AlignRoi({400, 202, 800, 402});
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 400, 200, c.hbd ? 2 : 1, 400, 202));
    }

    // A camera whose closing word differs: no frame, and the image pointer stays put.
    usbdev::SimProfile p = usbdev::SonyCmosSimProfile(0x1071);
    // The hook overwrites just the four closing bytes, so the image before them is as usual and
    // the disagreeing words are what makes ReadFrame drop the frame.
    p.writeTrailer = [](const usbdev::SimCamera&, const usbdev::SimFrameGeometry&, const usbdev::SimFrameRows&,
                        std::uint8_t* out) { std::memset(out, 0x11, 4); };
    // The fixture's model is destroyed before cam is replaced. Its successor is a local object, so
    // the test itself has to open it, bring it up and stop it.
    model.reset();
    cam = PlugAlone(p, false);
    auto m = std::make_unique<CModel1071>(FindModelByPid(0x1071)->record, "0-1071", nullptr, false, false);
    ASSERT_TRUE(m->OpenDevice());
    m->ApplyResolution(0);
    Node n(0x466300);
    n.node.pixelFormat = 0;
    EXPECT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 0);
    EXPECT_EQ(n.node.data, n.node.buffer);
    m->StopSensor();
}

// The colour model has no movable top in the FPGA: the rows above the window are sent too, and
// ReadFrame skips them. For rows 600 to 800 at 400 wide, the picture starts 4 + 600 x 400 =
// 240,004 bytes into the buffer.
TEST_F(Model1071Test, ColourWindowKeepsItsTop)
{
    CModel1071* m = Up(0x1070, false);
    const RoiRect roi = m->AlignRoi({200, 600, 600, 800});
    ASSERT_EQ(roi.top, 600);
    m->ApplyRoi(roi);
    // The FPGA reads from its fixed first line to the window's bottom.
    EXPECT_EQ(cam->Fpga(0xA400), 800);
    EXPECT_EQ(m->WindowHeight, 800);
    Node n(0x466300);
    n.node.pixelFormat = 0;
    RECT r{roi.left, roi.top, roi.right, roi.bottom};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, &r, nullptr, true), 1);
        EXPECT_EQ(n.node.data, n.node.buffer + 4 + 600u * 400u);
        EXPECT_TRUE(IsSentRegion(n.node.data, 400, 200, 1, 200, 600)) << "the rows from 600 on";
    }
    // All zero: the whole frame, as before.
    m->ApplyRoi(m->AlignRoi({0, 0, 0, 0}));
    // Going back to the whole frame has to undo the skip as well; with the old top still in force,
    // data would point 600 rows into the image.
    EXPECT_EQ(cam->Fpga(0xA400), 1200);
    ASSERT_EQ(m->ReadFrame(&n.node, 1920, 1200, nullptr, nullptr, true), 1);
    EXPECT_EQ(n.node.data, n.node.buffer + 4);
    EXPECT_TRUE(IsSentRegion(n.node.data, 1920, 1200, 1, 0, 0));
}

// The word is a signed count of tenths of a degree: 0x00FA is 25.0 and 0xFF9C is -10.0. 0xFFFF is
// taken as a failed read and not as -0.1, and the output is then left alone.
TEST_F(Model1071Test, TemperatureWordAndAnswers)
{
    struct Case {
        std::uint16_t word;
        HRESULT hr;
        std::int16_t tenths;
    };
    const Case cases[] = {{0xFFFF, E_FAIL, 77}, {0x00FA, S_OK, 250}, {0xFF9C, S_OK, -100}};
    CModel1071* m = Up(0x1071, false);
    for (const Case& c : cases) {
        cam->SetReadOnlyFpga(0x6000, c.word);
        // 77 is the result of no valid word in the table, so finding it after E_FAIL shows that
        // nothing was written to t.
        std::int16_t t = 77;
        Mark();
        EXPECT_EQ(m->GetTemperature(&t), c.hr);
        EXPECT_EQ(t, c.tenths);
        // The cooler is off: two priming writes with no pause, then the read (the
        // transport's read is two requests, the second one answering).
        const std::vector<std::string> want = {"F 6000 = 0000", "F 6000 = 0000", "READ 6000", "WAIT 1", "READ 6000"};
        EXPECT_EQ(Events(), want);
    }
    // Once the cooler is on, the two zero writes to 0x6000 must be gone from the log and the read
    // alone remain.
    m->put_TecHw(true);
    Mark();
    std::int16_t t = 0;
    m->GetTemperature(&t);
    EXPECT_EQ(Events(), (std::vector<std::string>{"READ 6000", "WAIT 1", "READ 6000"}));

    EXPECT_EQ(m->QueryParam(0), 60);
    EXPECT_EQ(m->QueryParam(7), 60);
    // The two models share the pixel size and the 25 us minimum but differ in the default speed, 1
    // for 0x1071 and 2 for 0x1070.
    ExpectAnswers(m, {5.86f}, 25, 1);
    ExpectAnswers(Up(0x1070, false, false), {5.86f}, 25, 2);
}

// ---- model 0x1072 ----

TEST_F(Model1072Test, BringUpAtEachIndexHbdSwitchSettersAndStop)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        const char* golden;
    };
    const Case cases[] = {
        {0x1072, 0, false, "bringup_1072_index0_row1072_8bit.txt"},
        {0x107B, 0, true, "bringup_1072_index0_row107b_hbd.txt"},
        {0x1072, 1, false, "bringup_1072_index1_row1072_8bit.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        CModel1072* m = Up1072(c.pid, c.index, c.hbd, false);
        EXPECT_TRUE(m->ApplyResolution(c.index));
        ExpectGolden(c.golden);
        EXPECT_EQ(m->ResIndex, c.index);
    }

    CModel1072* m = Up1072(0x1072, 0, false);
    // A depth change takes two steps in this order: first the field, then the hook that carries
    // the change to the camera.
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ExpectGolden("hbd_1072.txt");
    m->pixelFormat = 0;
    m->PLModelHookA(false);
    EXPECT_EQ(cam->Fpga(0x0200), 0);
    // Back in 8-bit, the line length must return to 480, the cell of speed 2; in HBD that speed
    // has 600.
    EXPECT_EQ(cam->Fpga(0x8000), 480);
    Mark();
    EXPECT_EQ(m->put_ExpoAGain(5000), S_OK);
    m->put_BlackLevelHw(3);
    ExpectGolden("setters_1072.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_1072.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

// The rule is that of 0x1071 with other constants: about 31.126 in place of 49.64, a shortest
// frame of 2148 at index 0 and 2200 at index 1, and a margin of 8 lines. 10,000 us at line length
// 400 make 778 lines, so the shutter is 2200 - 778 = 1422. One second at 480 makes 64,845 lines,
// so the frame grows to 64,853 and the shutter stays at 8.
TEST_F(Model1072Test, ExposureArithmetic)
{
    struct Case {
        unsigned index;
        std::uint32_t us;
        std::uint32_t lineLength, frame, shutter;
    };
    const Case cases[] = {
        {0, 10000, 480, 2148, 1500}, // lines 648
        {1, 10000, 400, 2200, 1422}, // lines 778
        {1, 244, 400, 2200, 2182},   // lines 18
        {1, 243, 400, 2200, 2182},   // clamped to 244
        {0, 1000000, 480, 64853, 8}, // lines 64,845
        {0, 1000000000u, 480, 0, 8}, // lines 64,845,833: frame lines + 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        CModel1072* m = Up1072(0x1072, c.index, false);
        EXPECT_EQ(m->LineLength, c.lineLength);
        m->SetExposure(c.us);
        // A frame of 0 in the table selects this sum, 64,845,841.
        const std::uint32_t frame = c.frame ? c.frame : 64845833u + 8u;
        EXPECT_EQ(FrameRegister(), frame);
        EXPECT_EQ(Shutter(), c.shutter);
        EXPECT_EQ(cam->Sensor(0x3007), 0) << "the hold is released";
    }
    // 10 ms at index 0: 0x3034 = 0xDC, 0x3035 = 0x05.
    Up1072(0x1072, 0, false)->SetExposure(10000);
    EXPECT_EQ(cam->Sensor(0x3034), 0xDC);
    EXPECT_EQ(cam->Sensor(0x3035), 0x05);
}

// Row 0x107B doubles in HBD in both modes. Row 0x1072 grows by a quarter in mode 0, from 480 to
// 600 at speed 2, and keeps its cells in mode 1.
TEST_F(Model1072Test, EveryLineLengthCellByRowSpeedModeAndSampleWidth)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        bool hbd;
        std::uint32_t bySpeed[3];
    };
    const Case cases[] = {
        {0x1072, 0, false, {960, 720, 480}},    {0x1072, 0, true, {1200, 900, 600}},
        {0x1072, 1, false, {800, 600, 400}},    {0x1072, 1, true, {800, 600, 400}},
        {0x107B, 0, false, {6144, 4608, 3072}}, {0x107B, 0, true, {12288, 9216, 6144}},
        {0x107B, 1, false, {1536, 1152, 768}},  {0x107B, 1, true, {3072, 2304, 1536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.hbd);
        Up1072(c.pid, c.index, c.hbd);
        for (std::uint16_t s = 0; s < 3; ++s) {
            model->put_Speed(s, true);
            EXPECT_EQ(cam->Fpga(0x8000), c.bySpeed[s]) << "speed " << s;
        }
    }
    // The USB2.0 row follows the mode's window: 1000 binned pixels at speed 2 give 500;
    // narrow windows stop at 400 (mode 1) and 480 (mode 0); values round down to 4s.
    struct Window {
        unsigned index;
        std::uint16_t speed, width;
        std::uint32_t lineLength;
    };
    const Window windows[] = {{1, 2, 1000, 500}, {1, 2, 600, 400}, {0, 2, 400, 480}, {0, 1, 1006, 1508}};
    for (const Window& w : windows) {
        SCOPED_TRACE(w.width);
        CModel1072* m = Up1072(0x107B, w.index, false);
        m->put_Speed(w.speed, true);
        // 1006 wide at speed 1 in mode 0 gives 1006 x 3 / 2 = 1509, rounded down to 1508. 600 wide
        // in mode 1 halves to 300 and is lifted to 400.
        m->SetWindow(w.width, 320, 0, 0);
        EXPECT_EQ(cam->Fpga(0x8000), w.lineLength);
    }
}

// The 0.1 dB steps are rounded to the nearest here, unlike on 0x1071: 5000 percent is 339.8 steps
// and gives 340, where that model gives 339. 150 percent is 35.2 steps and gives 35.
TEST_F(Model1072Test, GainAndBlackLevelCodes)
{
    CModel1072* m = Up1072(0x1072, 0, false);
    const std::pair<std::uint16_t, std::uint32_t> gains[] = {{100, 0}, {150, 35}, {200, 60}, {1000, 200}, {5000, 340}};
    for (const auto& [percent, code] : gains) {
        m->put_ExpoAGain(percent);
        EXPECT_EQ(cam->Sensor(0x301F) | ((cam->Sensor(0x3020) & 1) << 8), code) << percent;
    }
    // The helper hands 3 in 8-bit and 192 in HBD for the default 192.
    struct Case {
        unsigned index;
        bool hbd;
        std::uint16_t level, word;
    };
    // The scale depends on mode and width. Mode 0 writes the 8-bit level times 4, 3 to 12, and the
    // HBD level as given. Mode 1 writes the 8-bit level times 16, 3 to 48, and the HBD level
    // divided by 4, 192 to 48.
    const Case cases[] = {{0, false, 3, 12}, {0, true, 192, 192}, {1, false, 3, 48}, {1, true, 192, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.hbd);
        CModel1072* k = Up1072(0x1072, c.index, c.hbd);
        EXPECT_EQ(k->put_BlackLevelHw(c.level), 0);
        EXPECT_EQ(cam->Sensor(0x3015) | (cam->Sensor(0x3016) << 8), c.word);
        EXPECT_EQ(cam->Sensor(0x3007), 0);
    }
}

// Mode 0 has a minimum of 360 x 320, which in the far corner is taken back from the edges: 3072 -
// 360 = 2712 and 2048 - 320 = 1728. Mode 1 leaves 16 x 16 as it is. All zero becomes the full
// frame in mode 0 but stays zero in mode 1, where ApplyRoi has to give it its meaning.
TEST_F(Model1072Test, RoiAlignmentByMode)
{
    struct Case {
        unsigned index;
        RoiRect in, out;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}, {0, 0, 3072, 2048}},
        {0, {0, 0, 16, 16}, {0, 0, 360, 320}},
        {0, {3000, 2000, 3072, 2048}, {2712, 1728, 3072, 2048}},
        {1, {0, 0, 16, 16}, {0, 0, 16, 16}},
        {1, {3, 5, 101, 99}, {0, 4, 104, 100}},
        {1, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CModel1072* m = Up1072(0x1072, c.index, false, false);
        const RoiRect o = m->AlignRoi(c.in);
        EXPECT_EQ(o.left, c.out.left);
        EXPECT_EQ(o.top, c.out.top);
        EXPECT_EQ(o.right, c.out.right);
        EXPECT_EQ(o.bottom, c.out.bottom);
    }
    // In mode 1 all-zero programs the whole binned frame.
    CModel1072* m = Up1072(0x1072, 1, false);
    // A smaller window is programmed first, so the values below cannot be left over from the
    // bring-up. The width word is 1536 / 8 = 192.
    m->SetWindow(800, 400, 80, 40);
    m->ApplyRoi(m->AlignRoi({0, 0, 0, 0}));
    EXPECT_EQ(cam->Fpga(0xA200), 192);
    EXPECT_EQ(cam->Fpga(0xA400), 1024);
    EXPECT_EQ(cam->Fpga(0xA600), 1);
    EXPECT_EQ(cam->Fpga(0xA800), 16);
}

// The expected bytes are width x height x bytes a pixel, plus 8 for the two framing words: 1536 x
// 1024 x 2 + 8 = 3,145,736.
TEST_F(Model1072Test, FramedReadAtBothModesAndDepthsDeliversThePattern)
{
    struct Case {
        unsigned index;
        bool hbd;
        std::uint32_t width, height, bytes;
    };
    const Case cases[] = {{0, false, 3072, 2048, 6291464},
                          {0, true, 3072, 2048, 12582920},
                          {1, false, 1536, 1024, 1572872},
                          {1, true, 1536, 1024, 3145736}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CModel1072* m = Up1072(0x1072, c.index, c.hbd);
        EXPECT_EQ(cam->FrameLength(), c.bytes);
        const std::uint32_t bps = c.hbd ? 2 : 1;
        // 0xC01C00 is 12,590,080 bytes, enough for the largest frame here, 12,582,920.
        Node n(0xC01C00);
        n.node.pixelFormat = c.hbd ? 2 : 0;
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(m->ReadFrame(&n.node, c.width, c.height, nullptr, nullptr, true), 1);
            EXPECT_EQ(n.node.data, n.node.buffer + 4);
            EXPECT_TRUE(IsSentRegion(n.node.data, c.width, c.height, bps, 0, 0));
        }
        // A region: cropped by the sensor at index 0, by the FPGA at index 1.
        const RoiRect roi = m->AlignRoi({400, 202, 800, 602});
        m->ApplyRoi(roi);
        RECT r{roi.left, roi.top, roi.right, roi.bottom};
        ASSERT_EQ(m->ReadFrame(&n.node, c.width, c.height, &r, nullptr, true), 1);
        EXPECT_TRUE(IsSentRegion(n.node.data, 400, 400, bps, 400, 202));
    }
}

TEST_F(Model1072Test, Answers)
{
    CModel1072* m = Up1072(0x1072, 0, false, false);
    EXPECT_EQ(m->QueryParam(0), 35);
    EXPECT_EQ(m->QueryParam(1), 30);
    EXPECT_EQ(m->QueryParam(2), 35);
    // The second pixel size belongs to the binned mode and is twice the first.
    ExpectAnswers(m, {2.4f, 4.8f}, 244, 2);
    // 0x1071's temperature body: the word the test set.
    cam->SetReadOnlyFpga(0x6000, 0xFF9C);
    std::int16_t t = 0;
    EXPECT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, -100);
    cam->SetReadOnlyFpga(0x6000, 0xFFFF);
    EXPECT_EQ(m->GetTemperature(&t), E_FAIL);
}

// The simulated cooler through the C++ interface, as the camera pane drives it: switched on
// with a target, the sensor cools at the cooler's pace with full drive, holds the target with
// the drive that keeps it there, and warms back to ambient once switched off.
TEST_F(Model1071Test, SimulatedCoolerMovesTowardItsTargetWithTheDriveFollowing)
{
    cam = usbdev::SimBus::Instance().Plug(usbdev::SonyCmosSimProfile(0x1071));
    IZarvix* h = Zarvix_Open("0-1071");
    ASSERT_NE(h, nullptr);
    int full = 0;
    // This is the drive value that counts as 100 percent. It divides each reading below, so it has
    // to be positive before state runs.
    ASSERT_EQ(h->get_Option(ZARVIX_OPTION_MODEL_CONSTANT, &full), S_OK);
    ASSERT_GT(full, 0);
    // (degrees, drive in percent) now.
    auto state = [&] {
        std::int16_t tenths = 0;
        // Starting at -1 keeps a call that wrote nothing from passing for an idle cooler.
        int drive = -1;
        EXPECT_EQ(h->get_Temperature(&tenths), S_OK);
        EXPECT_EQ(h->get_Option(ZARVIX_OPTION_FPGA_REV_READ, &drive), S_OK);
        return std::pair<double, double>(tenths / 10.0, drive * 100.0 / full);
    };
    const auto [ambient, idle] = state();
    EXPECT_NEAR(ambient, 25.0, 0.2);
    EXPECT_EQ(idle, 0.0);

    // The target is in tenths of a degree, so -50 is -5.0. It is set before the cooler is switched
    // on, so that cooling heads for it from the start.
    ASSERT_EQ(h->put_TecTarget(-50), S_OK);
    ASSERT_EQ(h->put_Tec(1), S_OK);
    struct Step {
        std::uint64_t afterMs;
        double degrees, drive, within;
    };
    // 0.5 degrees a second down to -5.0 (60 s); then 30 of the 35 degrees the cooler spans.
    const Step cooling[] = {{10000, 20.0, 100.0, 0.6},
                            {20000, 10.0, 100.0, 0.6},
                            {40000, -5.0, 100.0 * 30 / 35, 2.0},
                            {60000, -5.0, 100.0 * 30 / 35, 2.0}};
    for (const Step& s : cooling) {
        // The waits add up to 10, 30, 70 and 130 s. From 25.0 the sensor falls to 20.0 and then
        // 10.0; the target is reached after 60 s, so the last two steps find it held at 30 / 35,
        // about 85.7 percent of full drive.
        clock.clock().Advance(s.afterMs);
        const auto [degrees, drive] = state();
        EXPECT_NEAR(degrees, s.degrees, s.within) << "cooling, " << s.afterMs << " ms later";
        EXPECT_NEAR(drive, s.drive, s.within) << "cooling, " << s.afterMs << " ms later";
    }
    ASSERT_EQ(h->put_Tec(0), S_OK);
    // 20 s at 0.5 degrees a second bring -5.0 up to 5.0.
    clock.clock().Advance(20000);
    const auto [warmer, off] = state();
    EXPECT_NEAR(warmer, 5.0, 0.6);
    EXPECT_EQ(off, 0.0);
    // The remaining 20 degrees take 40 s, so 60 s also show that the warming stops at ambient.
    clock.clock().Advance(60000);
    EXPECT_NEAR(state().first, ambient, 0.2);
    Zarvix_Close(h);
}
