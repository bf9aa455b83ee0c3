/*
 * Checks the ISP camera models 0x113A and 0x111A on a simulated camera by comparing sensor
 * registers, logged writes and received pixels with pinned numbers. A test gets its model from the
 * rig through Make, WithFirmware or Up, drives its setters or resolution switches, then reads the
 * simulated sensor or the event log. Mark begins a new stretch of that log, so it has to come
 * directly before the call whose writes are compared.
 */
#include "IspRig.h"
#include "isp/Model113A.h"

namespace {

class IspI2cTest : public IspRigTest {};

TEST_F(IspI2cTest, ConstantsAndNoTemperature)
{
    CModel113A* a = Make<CModel113A>(0x113A);
    EXPECT_EQ(a->Isp().model.frameBufferSize, 6296576u);
    EXPECT_EQ(a->QueryParam(0), 50);
    EXPECT_EQ(a->lineLength, 330u);
    EXPECT_EQ(a->windowHeight, 1536u);
    EXPECT_EQ(a->exposureMin, 244u);
    EXPECT_EQ(a->initialGains[0], 454);
    ExpectPixelSize(a, 1, 2.5f);
    // The 9 must survive both calls: a model without a temperature reading returns E_NOTIMPL and
    // leaves the output alone.
    std::int16_t t = 9;
    EXPECT_EQ(a->GetTemperature(&t), E_NOTIMPL);
    EXPECT_EQ(t, 9);
    CModel111A* b = Make<CModel111A>(0x111A);
    EXPECT_EQ(b->Isp().model.frameBufferSize, 12590080u);
    EXPECT_EQ(b->QueryParam(1), 30);
    EXPECT_EQ(b->lineLength, 1008u);
    EXPECT_EQ(b->windowWidth0, 3072);
    EXPECT_EQ(b->windowHeight1, 1024);
    EXPECT_EQ(b->initialGains[0], 516);
    ExpectPixelSize(b, 1, 4.8f);
    EXPECT_EQ(b->GetTemperature(&t), E_NOTIMPL);
}

TEST_F(IspI2cTest, IspCam04FirmwareCodesAndTrailer)
{
    struct Case {
        std::uint16_t firmware;
        const char *bayer, *debayer;
        bool start;
        std::uint32_t trailer;
    };
    // 0xFFFF is the larger number, yet it expects no EE00 start and the shorter trailer, so a bare
    // minimum-version comparison would choose the wrong branch for it.
    for (const Case c : {Case{0xFFFF, "F F400 = 0001", "F F600 = 0001", false, 52},
                         Case{1024, "F F400 = 0004", "F F600 = 0004", true, 60}}) {
        SCOPED_TRACE(c.firmware);
        CModel113A* m = WithFirmware<CModel113A>(0x113A, c.firmware);
        ASSERT_TRUE(m->ApplyResolution(0));
        EXPECT_TRUE(Logged(c.bayer));
        EXPECT_TRUE(Logged(c.debayer));
        EXPECT_EQ(Logged("F EE00 = 0001"), c.start);
        EXPECT_EQ(cam->FrameLength(), 2048u * 1536u + c.trailer);
    }
}

TEST_F(IspI2cTest, IspCam04ExposureGainRegionsAndStop)
{
    CModel113A* m = Up<CModel113A>(0x113A, false, 1);
    m->put_Speed(0, true);
    ASSERT_EQ(m->lineLength, 660u);
    Mark();
    m->put_ExpoTime(10000);
    // Frame length less shutter gives the exposure in lines: 1180 - 805 = 375.
    EXPECT_EQ(FrameRegister(), 1180u);
    EXPECT_EQ(cam->Sensor(0x301E) | (cam->Sensor(0x301F) << 8), 805);
    // The whole change has to lie between 3001 = 01 and 3001 = 00, so nothing may be written
    // before the first or after the last.
    EXPECT_EQ(Events().front(), "I2C 3001 = 01");
    EXPECT_EQ(Events().back(), "I2C 3001 = 00");
    m->put_ExpoAGain(5000);
    EXPECT_EQ(cam->Sensor(0x3014) | (cam->Sensor(0x3015) << 8), 339);
    // The region only grows outward, columns to multiples of 8 and rows to multiples of 4, which
    // leaves 8 x 4 pixels here.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 104, 104}));
    ExpectFramesOfReadout(m, 1920, 1080, false, RoiRect{96, 100, 504, 420}, 52 + 8);

    m = Up<CModel113A>(0x113A, true, 0);
    // Readout 0 also enforces a minimum of 400 x 320: 96 + 400 = 496 and 100 + 320 = 420.
    EXPECT_EQ(m->AlignRoi({100, 100, 101, 101}), (RoiRect{96, 100, 496, 420}));
    ExpectFramesOfReadout(m, 2048, 1536, true, RoiRect{96, 100, 496, 420}, 60);
    // The start row is counted from the bottom edge of the frame, 1536 - 420 = 1116.
    EXPECT_EQ(cam->Sensor(0x3038) | (cam->Sensor(0x3039) << 8), 1536 - 420);
    Mark();
    m->StopSensor();
    // The full list is compared, so an added write, a lost wait or a changed order fails.
    EXPECT_EQ(Events(), (std::vector<std::string>{"F 0A00 = 0000", "WAIT 10", "F 0A00 = 0000", "I2C 3003 = 01",
                                                  "WAIT 10", "INIT 0"}));
}

TEST_F(IspI2cTest, IspCam07LineLengthsGainStartRowAndRegions)
{
    CModel111A* m = Make<CModel111A>(0x111A);
    using A = std::array<std::uint32_t, 4>;
    auto cells = [&](unsigned mode, bool bit6, bool packed) {
        m->readoutMode = mode;
        return SpeedCells(m, bit6, packed, [&](std::uint16_t s) { return m->LineLengthIsp(s); });
    };
    // In mode 0 with bit 6 set, packed lines are 1.25 times as long: 960 becomes 1200 and 480
    // becomes 600. The last cell stays 2000 in all combinations.
    EXPECT_EQ(cells(0, true, false), (A{960, 720, 480, 2000}));
    EXPECT_EQ(cells(0, true, true), (A{1200, 900, 600, 2000}));
    EXPECT_EQ(cells(1, true, true), (A{720, 480, 360, 2000}));
    EXPECT_EQ(cells(0, false, true), (A{11520, 7760, 5760, 2000}));
    EXPECT_EQ(cells(1, false, false), (A{1440, 1000, 720, 2000}));
    m->readoutMode = 0;
    m->put_ExpoAGain(100);
    EXPECT_EQ(cam->Sensor(0x301F), 0);
    m->put_ExpoAGain(5000);
    // The code needs nine bits: 340 is 256 + 84, so bit 0 of 0x3020 carries the 256 and the mask
    // drops its other bits.
    EXPECT_EQ(cam->Sensor(0x301F) | ((cam->Sensor(0x3020) & 1) << 8), 340);

    for (std::uint8_t rev : {49, 50}) {
        SCOPED_TRACE(rev);
        // The revision must be set before Up, because the value in 0x31A0 and 0x31A1 is chosen
        // during bring-up.
        revision = rev;
        m = Up<CModel111A>(0x111A, false, 0);
        EXPECT_EQ(cam->Sensor(0x31A0) | (cam->Sensor(0x31A1) << 8), rev == 49 ? 8 : 4088);
        ExpectFramesOfReadout(m, 3072, 2048, false, RoiRect{96, 100, 496, 420}, 60);
    }
    revision.reset();
    m = Up<CModel111A>(0x111A, true, 1);
    ExpectFramesOfReadout(m, 1536, 1024, true, RoiRect{96, 100, 400, 300}, 60);
}

TEST_F(IspI2cTest, IspCam07SwitchReappliesTheGainAndTheCodes)
{
    CModel111A* m = WithFirmware<CModel111A>(0x111A, 600);
    ASSERT_TRUE(m->ApplyResolution(0));
    EXPECT_TRUE(Logged("F EE00 = 0001"));
    Mark();
    // Asking for the readout already in use must write nothing.
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    const std::vector<std::string> ev = Events();
    // This has to be an ASSERT, since the iterator and index arithmetic below needs the entries to
    // exist.
    ASSERT_GE(ev.size(), 8u);
    // The pair for mode 1, then new firmware's pair again, then the sensor sequence.
    EXPECT_EQ((std::vector<std::string>(ev.begin(), ev.begin() + 5)),
              (std::vector<std::string>{"F F400 = 0002", "F F600 = 0004", "F F400 = 0004", "F F600 = 0002",
                                        "I2C 3009 = 01"}));
    // The gain comes after the readout mode and before the hold ends; no ISP start again.
    const auto mode = std::find(ev.begin(), ev.end(), "F 2000 = 0001");
    // A write that is not found gives end(), so a missing mode or gain also fails the comparisons
    // below.
    const auto gain = std::find(ev.begin(), ev.end(), "I2C 301F = 00");
    const auto release = std::find(ev.begin(), ev.end(), "I2C 3000 = 06");
    EXPECT_LT(mode, gain);
    EXPECT_LT(gain, release);
    EXPECT_FALSE(Logged("F EE00 = 0001"));
    EXPECT_EQ(ev[ev.size() - 2], "F 0A00 = 0000");
    EXPECT_EQ(ev.back(), "F 0A00 = FFFF");
    Mark();
    m->StopSensor();
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"F 0A00 = 0000", "F 0A00 = 0000", "I2C 3009 = 01", "WAIT 20", "INIT 0"}));
}

} // namespace
