/*
 * Drives CModel11E4 against a simulated camera and compares what reaches its sensor and FPGA
 * registers with expected values. A test creates the model with Make or Up, calls one of its
 * operations and then reads registers back through cam, or reads the log of writes through Events.
 * Mark opens a new stretch of that log, so it has to come right before the step being measured.
 * Further tests cover the line length and pause tables, region rounding, frame reading, recorded
 * bring-up sequences and setters that run while frames are being grabbed.
 */
#include "IspRig.h"
#include "isp/Model11E4.h"

namespace {

class IspCam12Test : public IspRigTest {};

TEST_F(IspCam12Test, ConstantsAndQueryParam)
{
    CModel11E4* m = Make<CModel11E4>(0x11E4, false);
    const isp::IspConstants& k = m->Isp();
    EXPECT_EQ(k.model.frameBufferSize, 22766592u);
    EXPECT_EQ(k.model.fpgaId, 10570);
    EXPECT_EQ(k.model.storedFlags, 0x81042449ull);
    EXPECT_EQ(k.model.resolutionCount, 5u);
    EXPECT_FALSE(k.keepsFirmwareWord);
    EXPECT_EQ(m->lineLength, 2320u);
    EXPECT_EQ(m->windowHeight, 2778u);
    EXPECT_EQ(m->exposureMin, 100u);
    EXPECT_EQ(m->exposureMax, 15000000u);
    EXPECT_EQ(m->triggerModeExposure, 5000000u);
    EXPECT_EQ(m->aeTimeLimit, 350000u);
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    ASSERT_EQ(m->get_ExpoAGainRange(&gmin, &gmax, &gdef), S_OK);
    EXPECT_EQ(gmin, 100);
    EXPECT_EQ(gmax, 16000);
    EXPECT_EQ(gdef, 100);
    const std::int32_t wb[3] = {531, 256, 428};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->initialGains[i], wb[i]);
    const double matrix[9] = {1.531716,  -0.439187, -0.092529, -0.304549, 1.727192,
                              -0.422643, 0.108305,  -0.603331, 1.495026};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m->colourMatrix[i], matrix[i]);
    ExpectPixelSize(m, 0, 4.63f);
    ExpectPixelSize(m, 4, 4.63f * 3);
    // There are five readouts, 0 to 4. Index 5 lies just past them and -1 just before, and both
    // expect 30, the same answer as readout 0, so an index out of range must neither fail nor read
    // past a table.
    const int answers[7] = {30, 40, 34, 65, 85, 30, 30};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m->QueryParam(i), answers[i]) << i;
    EXPECT_EQ(m->QueryParam(-1), 30);
    // The mode tables: 20 entries for the three unbinned readouts, 32 for the binned ones.
    const std::size_t sizes[5] = {20, 20, 20, 32, 32};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(CModel11E4::ModeTableIsp12(i).size(), sizes[i]) << i;
    EXPECT_EQ(CModel11E4::ModeTableIsp12(1)[0].value, 0x01);
    EXPECT_EQ(CModel11E4::ModeTableIsp12(3)[0].value, 0x0A);
    EXPECT_EQ(CModel11E4::ModeTableIsp12(4)[0].value, 0x4F);
    EXPECT_TRUE(CModel11E4::ModeTableIsp12(5).empty());
}

TEST_F(IspCam12Test, ExposureGainAndLineLengthCells)
{
    CModel11E4* m = Up<CModel11E4>(0x11E4, false, 0);
    // Joins consecutive byte registers with the lowest address as the lowest byte, so
    // value(0x300E, 2) with E7 and 03 reads as 0x03E7 = 999.
    auto value = [&](std::uint16_t reg, int bytes) {
        int v = 0;
        for (int b = 0; b < bytes; ++b) v |= cam->Sensor(static_cast<std::uint16_t>(reg + b)) << (8 * b);
        return v;
    };
    // Setting the field directly fixes the divisor of the exposure sum. The expected counts fit 54
    // units per microsecond: 15,000,000 x 54 / 1200 = 675,000 lines. That is written as 675, with
    // 999 in the multiplier pair standing for a factor of 1000.
    m->lineLength = 1200;
    m->put_ExpoTime(15000000); // 675,000 lines: a thousandth with the multiplier
    EXPECT_EQ(value(0x30A9, 3), 675);
    EXPECT_EQ(cam->Sensor(0x300E), 0xE7);
    EXPECT_EQ(cam->Sensor(0x300F), 0x03);
    EXPECT_EQ(value(0x302C, 2), 8);
    // A short exposure has to clear the multiplier left by the long one. 100 x 54 / 2400 = 2.25
    // gives 2 lines, seen as the difference 1489 - 1487.
    m->lineLength = 2400;
    m->put_ExpoTime(100);
    EXPECT_EQ(value(0x30A9, 3), 1489);
    EXPECT_EQ(value(0x302C, 2), 1487);
    EXPECT_EQ(value(0x300E, 2), 0);
    Mark();
    // The code is split over three registers: 0x799 = 1945 in the low 11 bits and 3 above them.
    // The numbers fit a fine part of 2048 x (1 - 1/20) and three doublings, 20 x 8 = 160 times.
    // Below, 2000 reads back as 1843 + 2048 = 3891, which is 10 x 2.
    m->put_ExpoAGain(16000);
    EXPECT_EQ(Events(), (std::vector<std::string>{"I2C 302B = 01", "I2C 300A = 99", "I2C 300B = 07", "I2C 3012 = 03",
                                                  "I2C 302B = 00"}));
    m->put_ExpoAGain(2000);
    EXPECT_EQ(value(0x300A, 1) | ((cam->Sensor(0x300B) & 7) << 8) | (cam->Sensor(0x3012) << 11), 3891);
    m->put_ExpoAGain(100);
    EXPECT_EQ(value(0x300A, 1) | ((cam->Sensor(0x300B) & 7) << 8) | (cam->Sensor(0x3012) << 11), 0);
    // The line length goes to the sensor's three pairs inside the hold, not to the FPGA.
    Mark();
    m->put_Speed(1, true);
    const std::vector<std::string> ev = Events();
    // Stops the test here if the log is short, because the iterator range below would otherwise
    // run past its end.
    ASSERT_GE(ev.size(), 8u);
    EXPECT_EQ((std::vector<std::string>(ev.begin(), ev.begin() + 8)),
              (std::vector<std::string>{"I2C 302B = 01", "I2C 3084 = 9E", "I2C 3085 = 07", "I2C 3086 = 9E",
                                        "I2C 3087 = 07", "I2C 30AC = 9E", "I2C 30AD = 07", "I2C 302B = 00"}));
    for (const std::string& e : ev) EXPECT_EQ(e.rfind("F 8000", 0), std::string::npos);

    using A = std::array<std::uint32_t, 4>;
    // One row gives the line lengths for a readout with flag bit 6 set or clear, in four columns
    // by speed. With the bit set, packing doubles the first three columns in readouts 0 to 2 and
    // changes nothing in 3 and 4. The last column is 736 throughout. The put_Speed call above
    // wrote 0x079E = 1950, the second plain cell of the first row.
    struct Cells {
        unsigned mode;
        bool bit6;
        A plain, packed;
    };
    for (const Cells& c : {Cells{0, true, {3900, 1950, 1200, 736}, {7800, 3900, 2400, 736}},
                           Cells{2, true, {3900, 1950, 1200, 736}, {7800, 3900, 2400, 736}},
                           Cells{1, true, {2480, 1650, 1320, 736}, {4960, 3300, 2640, 736}},
                           Cells{3, true, {2400, 1200, 720, 736}, {2400, 1200, 720, 736}},
                           Cells{4, true, {1620, 810, 520, 736}, {1620, 810, 520, 736}},
                           Cells{0, false, {39600, 19800, 12000, 736}, {63000, 39600, 24000, 736}},
                           Cells{1, false, {25500, 16800, 12900, 736}, {42000, 33600, 25800, 736}},
                           Cells{3, false, {12000, 6000, 3300, 736}, {18000, 12000, 6600, 736}},
                           Cells{4, false, {3200, 1920, 1500, 736}, {6400, 3840, 3000, 736}}}) {
        SCOPED_TRACE(c.mode);
        m->readoutMode = c.mode;
        EXPECT_EQ(SpeedCells(m, c.bit6, false, [&](std::uint16_t s) { return m->LineLengthIsp(s); }), c.plain);
        EXPECT_EQ(SpeedCells(m, c.bit6, true, [&](std::uint16_t s) { return m->LineLengthIsp(s); }), c.packed);
    }
}

TEST_F(IspCam12Test, SettlePauseByModeSpeedAndPacking)
{
    CModel11E4* m = Make<CModel11E4>(0x11E4);
    EXPECT_EQ(m->SettlePauseIsp12(), 300u); // the registered row has the timing bit
    // The pause depends on the other inputs once bit 6 is clear, so the test works on a copy of
    // the record and leaves the shared one as it was.
    ModelRecord row = *record;
    row.flags &= ~(1ull << 6);
    m->modelRecord_ = &row;
    struct Case {
        unsigned mode;
        std::uint16_t speed;
        std::uint32_t packed, plain;
    };
    for (const Case c : {Case{0, 0, 1800, 1300}, Case{0, 1, 1300, 600}, Case{0, 2, 900, 500}, Case{1, 0, 1000, 600},
                         Case{1, 2, 600, 300}, Case{3, 0, 700, 300}, Case{3, 1, 300, 300}, Case{2, 0, 300, 300},
                         Case{4, 0, 300, 300}}) {
        // The trace number is readout times ten plus speed, so a failure marked 12 is readout 1 at
        // speed 2.
        SCOPED_TRACE(c.mode * 10 + c.speed);
        m->readoutMode = c.mode;
        m->speedLevel = c.speed;
        m->pixelFormat = 2;
        EXPECT_EQ(m->SettlePauseIsp12(), c.packed);
        m->pixelFormat = 0;
        EXPECT_EQ(m->SettlePauseIsp12(), c.plain);
    }
    // The copy is a local variable, so the model must stop pointing at it before this function
    // returns.
    m->modelRecord_ = record;
}

TEST_F(IspCam12Test, RegionsStayInsideEveryReadoutAndReadThePattern)
{
    CModel11E4* m = Up<CModel11E4>(0x11E4, false, 1);
    // The smallest region here is 120 x 1080. The width grows to the right, 1200 + 120 = 1320. The
    // start lies in the lower half of the 2160 rows, so the height grows upwards from the bottom
    // edge: 1248 - 1080 = 168.
    EXPECT_EQ(m->AlignRoi({1200, 1200, 1248, 1248}), (RoiRect{1200, 168, 1320, 1248}));
    // Past the right edge once rounded to 24: capped at the width.
    EXPECT_EQ(m->AlignRoi({3980, 0, 4096, 1080}), (RoiRect{3960, 0, 4096, 1080}));
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 4096, 2160}));

    m = Up<CModel11E4>(0x11E4, false, 0);
    // At the right edge the width has to grow leftwards: 3704 - 120 = 3584, rounded down to a
    // multiple of 24 is 3576. The smallest height in this readout is 1392.
    EXPECT_EQ(m->AlignRoi({3690, 0, 3704, 10}), (RoiRect{3576, 0, 3704, 1392}));
    ExpectFramesOfReadout(m, 3704, 2778, false, RoiRect{96, 100, 336, 1492}, 52);
    EXPECT_EQ(m->windowHeight, 1392u);

    // The centre readout: the minimum height is more than half the readout; the widened
    // rectangle is moved back inside it.
    m = Up<CModel11E4>(0x11E4, true, 2);
    // Row 1036 is exactly half of 2072, so the region grows upwards to 1040 - 1392 = -352 and is
    // shifted to start at 0. Row 800 grows downwards to 2192 and is shifted back by 120, to 680.
    EXPECT_EQ(m->AlignRoi({0, 1036, 120, 1040}), (RoiRect{0, 0, 120, 1392}));
    EXPECT_EQ(m->AlignRoi({0, 800, 120, 804}), (RoiRect{0, 680, 120, 2072}));
    ExpectFramesOfReadout(m, 2760, 2072, true, RoiRect{80, 200, 280, 1592}, 52);

    // The binned readouts are only rounded; all zero stays all zero and programs the whole.
    for (const unsigned mode : {3u, 4u}) {
        m = Up<CModel11E4>(0x11E4, false, mode);
        EXPECT_EQ(m->AlignRoi({}), (RoiRect{}));
        // Left and top round down and right and bottom round up, to multiples of 8 and 4, with no
        // minimum size beyond that.
        EXPECT_EQ(m->AlignRoi({1, 1, 2, 2}), (RoiRect{0, 0, 8, 4}));
        Mark();
        m->ApplyRoi({});
        // The FPGA takes the width in units of four pixels but the height in rows.
        EXPECT_EQ(cam->Fpga(0xA200), m->Constants().resolutions[mode].width / 4);
        EXPECT_EQ(cam->Fpga(0xA400), m->Constants().resolutions[mode].height);
        const std::uint32_t W = m->Constants().resolutions[mode].width, H = m->Constants().resolutions[mode].height;
        ExpectFramesOfReadout(m, W, H, false, RoiRect{96, 100, 400, 300}, 52);
    }
}

TEST_F(IspCam12Test, NoFirmwareWordNoStartNoResetAndAPlainTrailer)
{
    CModel11E4* m = Make<CModel11E4>(0x11E4, false);
    // The register holds a plausible word before the device is opened, which shows that
    // firmwareWord stays at 0xFFFF because the model ignores it and not because nothing was there
    // to read.
    cam->SetFpga(0xFEFF, 600);
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
    Mark();
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_TRUE(Logged("F F400 = 0002"));
    EXPECT_TRUE(Logged("F F600 = 0004"));
    EXPECT_FALSE(Logged("F EE00 = 0001"));
    for (const std::string& e : Events()) EXPECT_EQ(e.rfind("F 0A00", 0), std::string::npos) << e;
    // Each table goes as one request 219, host to device, value and index 0, 4 bytes an entry.
    std::vector<std::size_t> tables;
    for (const usbdev::SimLogEntry& e : cam->Log())
        if (e.kind == usbdev::SimLogEntry::Request && e.request == isp::kSensorTableRequest) {
            EXPECT_FALSE(e.in);
            EXPECT_EQ(e.value, 0);
            EXPECT_EQ(e.index, 0);
            tables.push_back(e.data.size());
        }
    // The order matters as well as the sizes: two fixed tables of 11 and 5 entries, then the 20
    // entries of the table for readout 0.
    EXPECT_EQ(tables, (std::vector<std::size_t>{11 * 4, 5 * 4, 20 * 4}));
    EXPECT_EQ(cam->FrameLength(), 3704u * 2778u + 52u);
    // The buffer has 60 bytes beyond the pixels, more than the 52 this camera appends. The flags
    // stay 0 because no time stamp or sequence number is taken from the plain trailer.
    Node n(3704u * 2778u + 60u);
    n.node.pixelFormat = 0;
    n.node.flags = 0;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(m->ReadFrame(&n.node, 3704, 2778, nullptr, nullptr, true), 1);
        EXPECT_EQ(n.node.flags, 0u);
    }
    EXPECT_TRUE(IsSentRegion(n.node.data, 3704, 2778, 1, 0, 0));
    std::int16_t t = 0;
    ASSERT_EQ(m->GetTemperature(&t), S_OK);
    EXPECT_EQ(t, 250);
}

TEST_F(IspCam12Test, GoldenBringUpSwitchAndStop)
{
    CModel11E4* m = Up<CModel11E4>(0x11E4, false, 0, false);
    EXPECT_TRUE(m->ApplyResolution(0));
    ExpectGolden("bringup_11e4_index0_8bit.txt");
    Mark();
    // Asking for the readout already in use must write nothing. The log is therefore still empty
    // when the real switch to readout 1 is compared.
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    ExpectGolden("switch_11e4_to1.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_11e4.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(IspCam12Test, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    CModel11E4* m = Up<CModel11E4>(0x11E4, false, 0);
    const std::vector<std::string> ev = SettersBesideTheGrabber(m, 480, false);
    // A group starts at the opening write of 0x302B and must then run through one of these three
    // sequences: exposure, line length or gain. The entries leave out the values, which change
    // from call to call. A write from another thread landing inside a group would break the match.
    const int groups = WholeGroups(
        ev, "I2C 302B = 01",
        {{"I2C 302C", "I2C 302D", "I2C 300E", "I2C 300F", "I2C 30A9", "I2C 30AA", "I2C 30AB", "I2C 302B = 00"},
         {"I2C 3084", "I2C 3085", "I2C 3086", "I2C 3087", "I2C 30AC", "I2C 30AD", "I2C 302B = 00"},
         {"I2C 300A", "I2C 300B", "I2C 3012", "I2C 302B = 00"}});
    // The lower bound keeps the test from passing on a log that holds few groups or none.
    EXPECT_GE(groups, 400);
}

} // namespace
