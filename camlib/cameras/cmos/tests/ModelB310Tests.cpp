// MB310 on the simulated camera: the mode programming at both resolutions, the speed's line
// lengths, the exposure's line doubling, the gain codes, the shared open and the stop.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelB310.h"

using namespace cmos;

class ModelB310Test : public CmosRigTest {};

TEST(ModelB310Law, GainCodesAndSpeedLines)
{
    // Most pairs sit on both sides of a change of code: 103 and 104, 172 and 173, 649 and 650, 866
    // and 867. The step between codes grows there from 1 to 2, 4 and 8. The last two values lie
    // above the 800 that the camera offers as its highest gain.
    const std::pair<std::uint32_t, std::uint16_t> gains[] = {{100, 6},  {103, 6},  {104, 7},  {172, 16}, {173, 18},
                                                             {649, 44}, {650, 48}, {800, 48}, {866, 48}, {867, 56}};
    for (auto [p, code] : gains) EXPECT_EQ(GainCodeMB310(p), code) << p;
    // The arguments are speed and resolution index. The values are half of what register 0x300C
    // receives: speed 2 at index 1 is 750 here and 1500 in the register.
    EXPECT_EQ(SpeedLineMB310(0, 0), 1200u);
    EXPECT_EQ(SpeedLineMB310(0, 1), 1200u);
    EXPECT_EQ(SpeedLineMB310(1, 0), 1000u);
    EXPECT_EQ(SpeedLineMB310(1, 1), 900u);
    EXPECT_EQ(SpeedLineMB310(2, 0), 800u);
    EXPECT_EQ(SpeedLineMB310(2, 1), 750u);
}

TEST_F(ModelB310Test, ModeProgrammingAtBothResolutionsAndTheStop)
{
    auto* m = Make<CModelB310>(0xB310);
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("apply_resolution_B310_0.txt");
    // Cutting the log here keeps the second golden file to the events of the switch on an already
    // open camera.
    Mark();
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_B310_1.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_B310.txt");
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_F(ModelB310Test, SpeedLineLengthsAndTheSameSpeedTwice)
{
    auto* m = Make<CModelB310>(0xB310);
    m->ApplyResolution(1);
    m->put_Speed(0, false);
    EXPECT_EQ(LastSensorWrite(0x300C), 2400);
    m->put_Speed(2, false);
    EXPECT_EQ(LastSensorWrite(0x300C), 1500);
    Mark();
    m->put_Speed(2, false);
    EXPECT_TRUE(Events().empty()) << "an unchanged speed programs nothing";
    // The second argument overrides the comparison with the current speed, so the same line length
    // is written once more.
    m->put_Speed(2, true);
    EXPECT_EQ(LastSensorWrite(0x300C), 1500) << "forced, it programs again";
    m->ApplyResolution(0);
    m->put_Speed(0, false);
    EXPECT_EQ(LastSensorWrite(0x300C), 2400);
}

TEST_F(ModelB310Test, LongExposureDoublesTheWrittenLineLengthAndComesBack)
{
    auto* m = Make<CModelB310>(0xB310);
    m->ApplyResolution(0);
    m->put_Speed(0, false);
    Mark();
    // A line of 2400 lasts 120 us, so 15 s would need 125,000 lines, too many for 16 bits.
    // Doubling the line to 4800 halves the count to 62,500, which fits.
    m->put_ExpoTime(15000000);
    EXPECT_EQ(LastSensorWrite(0x300C), 4800);
    EXPECT_EQ(LastSensorWrite(0x3012), 62500);
    // Only the written value is doubled. If the field changed too, the next exposure would start
    // from 4800 instead of the speed's own line.
    EXPECT_EQ(m->LineLength, 2400u) << "the line length keeps the per-speed value";
    Mark();
    m->put_ExpoTime(100000);
    // The sensor still holds 4800, so the normal length must be written back before 100,000 / 120
    // = 833 lines mean the right time.
    EXPECT_EQ(LastSensorWrite(0x300C), 2400);
    EXPECT_EQ(LastSensorWrite(0x3012), 833);
    Mark();
    m->put_ExpoTime(200000);
    // LastSensorWrite returns -1 when the register was not written since the Mark. The count below
    // is cut, not rounded: 200,000 / 120 = 1666.7 gives 1666.
    EXPECT_EQ(LastSensorWrite(0x300C), -1) << "the written line length already fits";
    EXPECT_EQ(LastSensorWrite(0x3012), 1666);
}

TEST_F(ModelB310Test, GainQueryRangesBlackLevelAndTheSecondOpen)
{
    auto* m = Make<CModelB310>(0xB310);
    m->put_ExpoAGain(104);
    EXPECT_EQ(LastSensorWrite(0x3060), 7);
    m->put_ExpoAGain(800);
    EXPECT_EQ(LastSensorWrite(0x3060), 48);
    EXPECT_EQ(m->QueryParam(0), 19);
    EXPECT_EQ(m->QueryParam(3), 38);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(400u, 15000000u, 85000u));
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    m->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(std::make_tuple(gmin, gmax, gdef), std::make_tuple(100, 800, 100));
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 4.4f);
    EXPECT_EQ(m->blackLevel, 3);
    // The level is written as 3 x 16 = 48, even though the field already holds 3.
    m->put_BlackLevelHw(3);
    EXPECT_EQ(LastSensorWrite(0x301E), 48);
    EXPECT_EQ(m->AlignRoi(RoiRect{64, 64, 320, 192}).right, 0) << "no region on the sensor";
    Mark();
    EXPECT_TRUE(m->OpenDevice());
    EXPECT_TRUE(Events().empty()) << "an open device is not opened again";
}

TEST_F(ModelB310Test, FramesEqualTheSimulatedFramesAtBothResolutions)
{
    auto* m = Make<CModelB310>(0xB310);
    for (unsigned index : {1u, 0u}) {
        const std::uint32_t w = index ? 1024 : 2048, h = index ? 768 : 1536;
        m->ApplyResolution(index);
        // Init 3 starts the stream before the read, and init 0 at the end of the pass stops it
        // before the next resolution is programmed.
        m->Commands().bSystemInit(3);
        std::vector<std::uint8_t> buffer(w * h);
        // One byte per pixel, sized exactly: the comparison with the simulated frame below also
        // requires equal length.
        FrameNode node;
        node.buffer = buffer.data();
        ASSERT_EQ(m->ReadFrame(&node, w, h, nullptr, nullptr, true), 1) << index;
        bool found = false;
        for (std::uint64_t t = 0; t <= cam->FramesStarted() && !found; ++t) {
            usbdev::SimFrameGeometry geo;
            found = cam->ExpectedFrame(t, &geo) == buffer;
        }
        EXPECT_TRUE(found) << "index " << index << ": the read is no simulated frame";
        m->Commands().bSystemInit(0);
    }
}
