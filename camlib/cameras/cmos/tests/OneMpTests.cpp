// The 1.3 MP model on the 2630 bridge: the exposure law with line halving, the window with
// its bridge record, and the full-frame read.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/CmosShared.h"
#include "cmos/Model1238.h"

using namespace cmos;

TEST(TimingBlockExposure, HalvesLongCountsAndDoublesTheLineLength)
{
    // 2,000,000 us at 1900 is 50,526 lines; four halvings give 3157 while the line grows 16 times
    // to 30,400, and the frame is 3157 + 6 = 3163. Short times stop at 6 lines and a frame of
    // 1000. A line length of 0 also gives 6, so it must not be used as a divisor.
    struct Case {
        std::uint32_t t, L;
        ExposureTb want;
    } cases[] = {
        {10000, 1900, {253, 1900, 1000}},
        {2000000, 1900, {3157, 30400, 3163}},
        {100, 6000, {6, 6000, 1000}},
        {100, 0, {6, 0, 1000}},
    };
    for (const Case& c : cases) {
        const ExposureTb e = ComputeExposureTb(c.t, c.L);
        EXPECT_EQ(e.lines, c.want.lines) << c.t;
        EXPECT_EQ(e.lineLength, c.want.lineLength) << c.t;
        EXPECT_EQ(e.frame, c.want.frame) << c.t;
    }
    EXPECT_EQ(kSensorListTbCount, 121);
}

class OneMpTest : public CmosRigTest {};

TEST_F(OneMpTest, ExposureWritesTheLineLengthOnlyWhenItChanges)
{
    auto* m = Make<CModel1238>(0x1238);
    // The forced speed writes the line length 1900 before the Mark, so the first exposure finds it
    // already in place.
    m->put_Speed(2, true);
    Mark();
    m->put_ExpoTime(10000);
    EXPECT_TRUE(SensorWrites(0x320C).empty());
    // The count is split across two registers: 253 is 0xFD, so 0x3E01 gets 15 and 0x3E02 gets 13
    // in its upper half, 208.
    EXPECT_EQ(LastSensorWrite(0x3E01), 253 >> 4);
    EXPECT_EQ(LastSensorWrite(0x3E02), (253 & 0xF) << 4);
    EXPECT_EQ(LastSensorWrite(0x320E), 1000 >> 8);
    EXPECT_EQ(LastSensorWrite(0x320F), 1000 & 0xFF);
    Mark();
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x320C), 30400 >> 8);
    EXPECT_EQ(LastSensorWrite(0x320D), 30400 & 0xFF);
    EXPECT_EQ(LastSensorWrite(0x320E), 3163 >> 8);
    // The field keeps the speed's own 1900 although the sensor now holds 30,400, so the next
    // exposure is computed from the undoubled line.
    EXPECT_EQ(m->LineLength, 1900u);
}

TEST_F(OneMpTest, CropProgramsHeight720AtRow120AndBridgeTotal768)
{
    auto* m = Make<CModel1238>(0x1238);
    m->ApplyResolution(1);
    EXPECT_EQ(LastSensorWrite(0x320A), (720 + 8) >> 8);
    EXPECT_EQ(LastSensorWrite(0x320B), (720 + 8) & 0xFF);
    EXPECT_EQ(LastSensorWrite(0x3213), 120);
    std::uint8_t low = 0, high = 0;
    WithState([&](usbdev::CmosSimState& s) {
        low = s.bridge[0x2745];
        high = s.bridge[0x2746];
        EXPECT_EQ(s.frameWidth, 1280);
        EXPECT_EQ(s.frameHeight, 720);
    });
    // The bridge takes the total low byte first: 0x00 and 0x03 give 768, which is 48 more than the
    // 720 rows delivered.
    EXPECT_EQ(low | (high << 8), 768);
}

TEST_F(OneMpTest, OpensWithoutProbeAndStopsWithASoftwareReset)
{
    auto* m = Make<CModel1238>(0x1238, false);
    EXPECT_TRUE(m->OpenDevice());
    for (const auto& e : cam->Requests()) EXPECT_NE(e.request, 10) << "no probe";
    Mark();
    m->StopSensor();
    // The full list fixes the order: the sensor is reset and given its pause while the link is
    // still up, and then the system init goes to 0 and the transport closes.
    const std::vector<std::string> want = {"S11 0103 = 0001", "WAIT 10", "INIT 0", "FINI"};
    EXPECT_EQ(Events(), want);
}
