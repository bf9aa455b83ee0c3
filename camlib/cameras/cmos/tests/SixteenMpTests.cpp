// The 16 MP model behind the camera FPGA: gain law, exposure with frame stretch, still
// scaling, double still read, the FPGA-identified open and the incomplete bring-up list.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model1189.h"
#include "transport/PanasonicSpi.h"

using namespace cmos;

// Checks how the 16 MP model turns gain and exposure into codes for its sensor and its FPGA, and
// how it opens, stops and reads frames. The pure functions GainCodePanasSpi and ComputeExposure16M
// are pinned first with worked numbers. The fixture tests then use ComputeExposure16M to predict
// the sensor write to register 100, while the frame length is looked up in the simulated FPGA.
// Frame reads are judged by how many frames the camera started, not by their content.
TEST(SixteenMpGain, CodesAndTheirLimits)
{
    EXPECT_EQ(GainCodePanasSpi(100), 268);
    EXPECT_EQ(GainCodePanasSpi(1000), 482);
    EXPECT_EQ(GainCodePanasSpi(1), 128);
    EXPECT_EQ(GainCodePanasSpi(60000), 511);
    EXPECT_EQ((GainCodePanasSpi(100) & 0x3FF) | 0x6000, 0x610C);
    EXPECT_EQ((GainCodePanasSpi(1000) & 0x3FF) | 0x6000, 0x61E2);
}

TEST(SixteenMpExposure, FrameStretchesOnlyWhenTheLinesReachIt)
{
    // The line count is (10,000 x 54 + 3708) / 7416 = 73, where 3708 is half a line for rounding.
    // The shutter value counts from the other end of the frame, 3620 - 73 = 3547, so a longer
    // exposure gives a smaller number.
    Exposure16M e = ComputeExposure16M(10000, 7416, 3620);
    EXPECT_EQ(e.lines, 73u);
    EXPECT_EQ(e.shutter, 3547u);
    EXPECT_EQ(e.frame, 3620u);
    // 3615 lines: (t·54 + 3708) / 7416 = 3615 for t = 496,400.
    e = ComputeExposure16M(496400, 7416, 3620);
    EXPECT_EQ(e.lines, 3615u);
    EXPECT_EQ(e.frame, 3625u);
    EXPECT_EQ(e.shutter, 10u);
    // A line length of zero must not reach the division; the result is one line.
    e = ComputeExposure16M(1, 0, 3620);
    EXPECT_EQ(e.lines, 1u);
}

TEST(SixteenMpPlaceholders, TheBringUpListReportsWhatIsMissing)
{
    const PlaceholderCount c = PlaceholderNamed("InitSensor16M");
    EXPECT_EQ(c.known, 70u);
    EXPECT_EQ(c.missing, 198u);
    // Ascending register order, each register once.
    for (std::size_t i = 1; i < kInitSensor16MKnown; ++i) EXPECT_LT(kInitSensor16M[i - 1][0], kInitSensor16M[i][0]);
}

class SixteenMpTest : public CmosRigTest {};

TEST_F(SixteenMpTest, BringUpSendsOnlyTheKnownEntries)
{
    auto* m = Make<CModel1189>(0x1189);
    m->InitSensor16M();
    const auto writes = cam->Writes(usbdev::SimSpace::SensorWord);
    // The size is asserted first because the loop indexes the table by the number of writes.
    ASSERT_EQ(writes.size(), kInitSensor16MKnown);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].reg, kInitSensor16M[i][0]);
        EXPECT_EQ(writes[i].regValue, kInitSensor16M[i][1]);
    }
}

TEST_F(SixteenMpTest, ExposureAtIndexZeroSpeedTwo)
{
    auto* m = Make<CModel1189>(0x1189);
    m->ResIndex = 0;
    m->SetLineLength16M(2);
    EXPECT_EQ(m->LineLength, 7416u);
    Mark();
    m->SetExposure16M(10000);
    EXPECT_EQ(LastSensorWrite(100), 3547);
    EXPECT_EQ(cam->Fpga(0x5000), 3620);
    EXPECT_EQ(cam->Fpga(0x4000), 0);
}

TEST_F(SixteenMpTest, StillScalesTheExposureByTheBinningFactors)
{
    // The factor is 2 when going from index 1 to 0 and 9 from index 2 to 0. For index 1 that is
    // 20,000 us, or 73 lines of 14,832 clocks.
    for (auto [from, want] : {std::pair<unsigned, int>{1, 2}, {2, 9}}) {
        auto* m = Make<CModel1189>(0x1189);
        m->ApplyResolution(from);
        m->ActiveContext()->settings.exposure = 10000;
        Mark();
        m->PrepareResolution(0, true);
        // Speed 0 at index 0: 14,832; the exposure 10,000 x factor.
        const Exposure16M e = ComputeExposure16M(10000 * want, 14832, 3620);
        EXPECT_EQ(LastSensorWrite(100), static_cast<int>(e.shutter)) << from;
        EXPECT_EQ(cam->Fpga(0x0A00), 1);
    }
    auto* m = Make<CModel1189>(0x1189);
    m->ApplyResolution(0);
    m->ActiveContext()->settings.exposure = 90000;
    Mark();
    m->PrepareResolution(2, true);
    // The opposite direction divides: 90,000 / 9 = 10,000 us, which is 113 lines of 4800 clocks
    // and a shutter value of 1226 - 113 = 1113.
    const Exposure16M e = ComputeExposure16M(10000, 4800, 1226);
    EXPECT_EQ(LastSensorWrite(100), static_cast<int>(e.shutter));
}

TEST_F(SixteenMpTest, OpenWaitsForTheFpgaIdentityAndAFailureClosesTheTransport)
{
    auto* m = Make<CModel1189>(0x1189, false);
    cam->SetFpga(0xFFFF, 0x1601);
    // A wrong identity must leave no handle open, so that the same object can be opened again once
    // the right one is there.
    EXPECT_FALSE(m->OpenDevice());
    EXPECT_EQ(cam->OpenHandles(), 0);
    cam->SetFpga(0xFFFF, 0x1600);
    EXPECT_TRUE(m->OpenDevice());
    std::uint16_t version = 0;
    EXPECT_EQ(m->GetFpgaVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0102);
}

TEST_F(SixteenMpTest, StopHaltsTheFpgaAndTheSensorThenCloses)
{
    auto* m = Make<CModel1189>(0x1189);
    m->ApplyResolution(0);
    Mark();
    m->StopSensor();
    EXPECT_EQ(cam->Fpga(0x0A00), 0);
    EXPECT_EQ(LastSensorWrite(0), 0);
    // StopSensor also closes the transport, so the checks ask the simulated camera and not the
    // model.
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(SixteenMpTest, StillIsReadTwiceALiveFrameOnceAndAFailedFirstReadEndsAtOnce)
{
    auto* m = Make<CModel1189>(0x1189);
    m->ApplyResolution(2);
    std::vector<std::uint8_t> buffer(1536u * 1160u);
    FrameNode node;
    node.buffer = buffer.data();
    auto frames = [&] { return cam->FramesStarted(); };
    std::uint64_t before = frames();
    EXPECT_EQ(m->ReadFrame(&node, 1536, 1160, nullptr, nullptr, true), 1);
    EXPECT_EQ(frames() - before, 1u);
    before = frames();
    // The last argument is false for a still, which takes two frames from the camera for one
    // result.
    EXPECT_EQ(m->ReadFrame(&node, 1536, 1160, nullptr, nullptr, false), 1);
    EXPECT_EQ(frames() - before, 2u);
    cam->FailReads(1, usbdev::SimReadFault::NoDevice);
    before = frames();
    EXPECT_LE(m->ReadFrame(&node, 1536, 1160, nullptr, nullptr, false), 0);
    // The reads already in flight for the first frame may start it; no second one follows.
    EXPECT_LE(frames() - before, 1u);
}
