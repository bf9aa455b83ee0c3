#include "IspRig.h"
#include "isp/Model1217.h"

namespace {

class IspCam08Test : public IspRigTest {};

TEST_F(IspCam08Test, ExposureTransferBlocksAndWindowWords)
{
    CModel1217* m = Up<CModel1217>(0x1217, false, 0);
    EXPECT_EQ(m->QueryParam(1), 30);
    EXPECT_EQ(m->firmwareWord, 0xFFFF);
    ASSERT_EQ(m->lineLength, 344u);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x0006);
    EXPECT_EQ(cam->Fpga(0x5E00), 2048 * 6);
    m->put_ExpoTime(244);
    EXPECT_EQ(FrameRegister(), 2128u);
    EXPECT_EQ(cam->Sensor(0x3034) | (cam->Sensor(0x3035) << 8), 2098);
    m->pixelFormat = 2;
    m->put_Speed(2, true);
    EXPECT_EQ(cam->Fpga(0x5C00), 0x000C);
    EXPECT_EQ(cam->Fpga(0x5E00), 2048 * 12);
    EXPECT_EQ(m->lineLength, 688u);

    m = Up<CModel1217>(0x1217, false, 1);
    EXPECT_EQ(cam->Sensor(0x31A0), 0x00);
    EXPECT_EQ(cam->Sensor(0x31A1), 0x10);
    EXPECT_EQ(cam->Sensor(0x319E), 0x20);
    EXPECT_EQ(cam->Sensor(0x319F), 0x0C);
    EXPECT_EQ(cam->Sensor(0x31A2), 0x10);
    EXPECT_EQ(cam->Sensor(0x31A3), 0x08);
    EXPECT_EQ(m->AlignRoi({}), (RoiRect{0, 0, 1536, 1024}));
    EXPECT_EQ(m->AlignRoi({11, 11, 12, 12}), (RoiRect{8, 10, 184, 170}));
    ExpectFramesOfReadout(m, 1536, 1024, false, RoiRect{96, 100, 400, 300}, 68);
}

TEST_F(IspCam08Test, TrailerIsAlwaysReadAndTheStartAlwaysWritten)
{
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
        EXPECT_EQ(n.node.flags, 3u);
        EXPECT_LE(n.node.timestamp, clock.clock().NowMs() * 1000ull);
        if (k) {
            EXPECT_EQ(n.node.sequence, last + 1);
        }
        last = n.node.sequence;
    }
    EXPECT_TRUE(IsSentRegion(n.node.data, 3072, 2048, 1, 0, 0));
    Mark();
    EXPECT_EQ(m->IspReset(), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"F B200 = 0001", "WAIT 1", "F B200 = 0000", "WAIT 1"}));
}

TEST_F(IspCam08Test, SwitchProgramsTheOtherModeOnlyAndStopHoldsTheSensor)
{
    CModel1217* m = Up<CModel1217>(0x1217, false, 0);
    m->PrepareResolution(0, 1);
    EXPECT_TRUE(Events().empty());
    m->PrepareResolution(1, 1);
    const std::vector<std::string> ev = Events();
    ASSERT_GE(ev.size(), 6u);
    EXPECT_EQ(
        (std::vector<std::string>(ev.begin(), ev.begin() + 5)),
        (std::vector<std::string>{"F 0A00 = 0000", "F 0A00 = 0000", "F 2000 = 0001", "WAIT 10", "F AA00 = 0001"}));
    EXPECT_EQ(ev.back(), "F 0A00 = FFFF");
    EXPECT_FALSE(Logged("F F400 = 0002"));
    Mark();
    m->StopSensor();
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"F 0A00 = 0000", "F 0A00 = 0000", "I2C 3009 = 01", "WAIT 20", "INIT 0"}));
}

} // namespace
