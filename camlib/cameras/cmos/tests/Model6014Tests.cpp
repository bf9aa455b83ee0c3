// M6014 on the simulated camera: the 0x2E sensor with its own clock, line lengths, exposure
// factor, still restart and answers, under both values of the variant flag.
#include <gtest/gtest.h>

#include <algorithm>

#include "CmosRig.h"
#include "cmos/Model6014.h"

using namespace cmos;

// Tests the model twice over, with deviceFlag clear and set, since the flag decides the clock, the
// exposure factor and whether a resolution request is sent. The flag is set before Make, and a new
// model is built for the second half of a test. Register values are read back through
// LastSensorWrite, while SentResMode and the event list cover requests and waits.
class Model6014Test : public CmosRigTest {
protected:
    bool SentResMode()
    {
        // Matches on the start of the event, so a request 47 counts whatever its arguments are.
        const auto ev = Events();
        return std::any_of(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("REQ 47", 0) == 0; });
    }
};

TEST_F(Model6014Test, BringUpWithTheFlagClear)
{
    auto* m = Make<CModel6014>(0x6014);
    EXPECT_EQ(m->ResIndex, 2u);
    ASSERT_TRUE(m->ApplyResolution(0));
    ExpectGolden("apply_resolution_6014_0.txt");
    Mark();
    m->put_ExpoTime(85000);
    EXPECT_EQ(LastSensorWrite(0x3012), 491) << "85,000 x 48 / 8300 truncated";
}

TEST_F(Model6014Test, LineLengthsAndExposureByFlag)
{
    // Flag clear, index 1 in bin mode: never doubled.
    auto* m = Make<CModel6014>(0x6014);
    m->skipMode = 0;
    m->speedLevel = 0;
    ASSERT_TRUE(m->ApplyResolution(1));
    EXPECT_EQ(LastSensorWrite(0x300C), 5200);
    EXPECT_EQ(LastSensorWrite(0x0306), 128) << "the bring-up clock only";

    // Flag set, index 2 in bin mode, level 5: twice 1500; the flag's clock.
    deviceFlag = 1;
    m = Make<CModel6014>(0x6014);
    m->skipMode = 0;
    ASSERT_TRUE(m->ApplyResolution(2));
    EXPECT_EQ(LastSensorWrite(0x0306), 48);
    EXPECT_EQ(LastSensorWrite(0x0308), 12);
    EXPECT_EQ(LastSensorWrite(0x300C), 3000);
    Mark();
    m->put_ExpoTime(100000);
    // The factor is 36 with the flag set, against 48 in the bring-up test with it clear.
    EXPECT_EQ(LastSensorWrite(0x3012), 1200) << "100,000 x 36 / 3000";
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(0x3012), 24000) << "the range end fits 16 bits";
    m->put_ExpoTime(100);
    // 400 x 36 / 3000 = 4.8 truncates to 4; without the clamp, 100 us would give 1 row.
    EXPECT_EQ(LastSensorWrite(0x3012), 4) << "clamped to 400 us: 400 x 36 / 3000";
}

TEST_F(Model6014Test, ResolutionModeRequestOnlyWithTheFlagSet)
{
    auto* m = Make<CModel6014>(0x6014);
    m->skipMode = 1;
    Mark();
    ASSERT_TRUE(m->ApplyResolution(2));
    // Sampling switch, still entry and still exit are each run, so none of these paths may send
    // the request.
    m->PLModelHookB(0);
    m->PrepareResolution(0, true);
    m->PrepareResolution(2, false);
    EXPECT_FALSE(SentResMode()) << "never with the flag clear";

    deviceFlag = 1;
    m = Make<CModel6014>(0x6014);
    m->skipMode = 1;
    ASSERT_TRUE(m->ApplyResolution(2));
    // Marked after the bring-up, so a request sent there cannot pass for the one the sampling
    // switch must send.
    Mark();
    m->PLModelHookB(0);
    const auto ev = Events();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "REQ 47 0002 0000"), ev.end()) << "mode value 2";
}

TEST_F(Model6014Test, StillRestartsThroughTheStreamRegisterAndAnswers)
{
    auto* m = Make<CModel6014>(0x6014);
    ASSERT_TRUE(m->ApplyResolution(2));
    Mark();
    m->PrepareResolution(2, true);
    EXPECT_TRUE(Events().empty()) << "the stored index writes nothing";
    m->PrepareResolution(0, true);
    // The line length depends on the level too: the bring-up test works with 8300 at this index.
    EXPECT_EQ(LastSensorWrite(0x300C), 9300) << "level 0 at index 0";
    const auto ev = Events();
    // Guards the ev.end() - 3 below, which needs three events.
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ev.end() - 3, ev.end()),
              (std::vector<std::string>{"WAIT 100", "S11 301A = 10DE", "WAIT 100"}));
    EXPECT_EQ(m->QueryParam(0), 3);
    EXPECT_EQ(m->QueryParam(1), 11);
    EXPECT_EQ(m->QueryParam(5), 32);
}
