// The 10 MP sensor model: gain codes, line lengths, exposures with the line-length fit, the
// counted probe and the grouped-parameter holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "CmosRig.h"
#include "cmos/Model1188.h"

using namespace cmos;

// Checks the gain and table functions alone, then drives CModel1188 on a simulated camera and
// compares the register writes it sent. Mark sets the point from which writes are looked up, so it
// stands right before the call under test. LastSensorWrite gives -1 for a register not written
// since then.
TEST(TenMpGain, CodesOfTheFiveRanges)
{
    EXPECT_EQ(SetGainCode10M(100), 0x1069);
    EXPECT_EQ(SetGainCode10M(114), 0x1077);
    // The codes fit gain * 1.05, truncated, then divided by the range's step: 158 gives 165, 165 /
    // 2 = 82, and 0x1080 + 82 = 0x10D2.
    EXPECT_EQ(SetGainCode10M(158), 0x10D2);
    EXPECT_EQ(SetGainCode10M(300), 0x11CE);
    EXPECT_EQ(SetGainCode10M(600), 0x1980 + 630 / 8);
    EXPECT_EQ(SetGainCode10M(1500), 0x2980 + 1575 / 8);
    // Past the last range the result is a bare 105, without the 0x1000 that gain 100 carries in
    // 0x1069.
    EXPECT_EQ(SetGainCode10M(2000), 105);
}

TEST(TenMpTable, LookupTableCSpotValues)
{
    const LookupTable& c = TableC();
    EXPECT_EQ(c[32], 29);
    EXPECT_EQ(c[64], 63);
    EXPECT_EQ(c[128], 127);
    EXPECT_EQ(c[192], 190);
    EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    EXPECT_EQ(c[255], 255);
}

class TenMpTest : public CmosRigTest {};

TEST_F(TenMpTest, GainInOneHold)
{
    auto* m = Make<CModel1188>(0x1188);
    m->put_ExpoAGain(100);
    const std::vector<std::string> want = {"S11 0104 = 0100", "S11 3056 = 1069", "S11 3058 = 1077",
                                           "S11 305A = 10D2", "S11 305C = 1069", "S11 0104 = 0000"};
    EXPECT_EQ(Events(), want);
}

TEST_F(TenMpTest, LineLengthsAndExposures)
{
    auto* m = Make<CModel1188>(0x1188);
    m->ResIndex = 0;
    m->speedLevel = 0;
    EXPECT_EQ(m->LineLength10M(3584), 10168);
    m->ApplyRoi({});
    Mark();
    m->put_ExpoTime(300000);
    EXPECT_EQ(LastSensorWrite(0x3012), 2124);
    m->ResIndex = 2;
    m->skipMode = 0;
    m->speedLevel = 5;
    EXPECT_EQ(m->LineLength10M(896), 2080);
}

TEST_F(TenMpTest, LongExposureDoublesTheWrittenLineLengthAndShortOneWritesItBack)
{
    auto* m = Make<CModel1188>(0x1188);
    m->ResIndex = 2;
    m->skipMode = 1;
    m->speedLevel = 5;
    m->ApplyRoi({});
    EXPECT_EQ(m->LineLength, 2096u);
    Mark();
    m->put_ExpoTime(2000000);
    // The results fit 72 line-length units a microsecond: at 2096 this exposure needs 68702 rows,
    // too many for 16 bits, while at 4192 it needs 34351.
    EXPECT_EQ(SensorWrites(0x300C), std::vector<std::uint32_t>{4192});
    EXPECT_EQ(LastSensorWrite(0x3012), 34351);
    EXPECT_EQ(m->LineLength, 2096u);
    Mark();
    m->put_ExpoTime(100000);
    EXPECT_EQ(SensorWrites(0x300C), std::vector<std::uint32_t>{2096});
    Mark();
    m->put_ExpoTime(100000);
    EXPECT_TRUE(SensorWrites(0x300C).empty());
}

TEST_F(TenMpTest, ProbeThatNeverMatchesCostsFiveReadsThenProgramsBlindly)
{
    auto* m = Make<CModel1188>(0x1188);
    WithState([](usbdev::CmosSimState& s) { s.chipSilent = true; });
    const std::uint64_t start = clock.clock().NowMs();
    m->ProbeSensor10M();
    std::size_t reads = 0;
    for (const auto& e : cam->Requests())
        if (e.request == 10) ++reads;
    EXPECT_EQ(reads, 5u);
    // The five failed tries take 150 ms together, and 20 ms more pass before the probe returns.
    EXPECT_EQ(clock.clock().NowMs() - start, 150u + 20u);
    EXPECT_EQ(LastSensorWrite(0x301A), 0x10DE);
    EXPECT_TRUE(m->ApplyResolution(0));
}

TEST_F(TenMpTest, SpeedChangeReachesTheSensorWithTheNextFrame)
{
    auto* m = Make<CModel1188>(0x1188);
    m->ApplyResolution(0);
    FrameNode node;
    // This frame takes up whatever ApplyResolution left pending, so the writes checked below come
    // from the speed change alone.
    m->put_Roi(&node);
    Mark();
    m->put_Speed(0, false);
    EXPECT_TRUE(cam->Requests().empty());
    m->put_Roi(&node);
    EXPECT_EQ(LastSensorWrite(0x300C), 10168);
    EXPECT_NE(LastSensorWrite(0x3012), -1);
    EXPECT_EQ(LastSensorWrite(0x0344), 72);
}
