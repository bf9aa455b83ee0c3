// Setters called beside a running grabber, for every Sony-CMOS model group: each register
// group the model writes under its hold stays whole. These run threads of their own, so they
// sit in the thread tests that the thread-sanitizer build compiles on its own.
#include "FpgaPortGroupBTest.h"
#include "FpgaPortGroupTest.h"
#include "LargePixelModelTest.h"
#include "Model106DTest.h"
#include "Model1071Test.h"
#include "Model119CTest.h"
#include "Model11A0Test.h"
#include "Model11C6Test.h"
#include "Model11FDTest.h"
#include "Model120BTest.h"
#include "OpenReadTest.h"
#include "PanasSpiGroupBTest.h"
#include "ReferenceModelTest.h"
#include "SensorTimedGroupTest.h"
#include "SerialBusGroupTest.h"
#include "SonyI2cGroupTest.h"
#include "SonySpiTest.h"
#include "TwoModeModelTest.h"

TEST_F(FpgaPortGroupBTest, SettersBesideTheGrabberKeepThe1920HoldGroupsWhole)
{
    for (std::uint16_t pid : {0x1152, 0x4006}) {
        SCOPED_TRACE(pid);
        CSonyCmosModel* m = pid == 0x4006 ? static_cast<CSonyCmosModel*>(Up<CModel4006>(pid, false))
                                          : static_cast<CSonyCmosModel*>(Up<CModel1152>(pid, false));
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        EXPECT_GT(WholeGroups(ev, "S 02:0C = 01",
                              {{"S 02:9A", "S 02:9B", "F 4000", "F 5000", "S 02:0C = 00"},
                               {"S 04:04", "S 04:05", "S 02:0C = 00"}}),
                  400);
    }
}

TEST_F(FpgaPortGroupTest, SettersBesideTheGrabberKeepThe720HoldGroupsWhole)
{
    CModel116E* m = Up<CModel116E>(0x116E, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 256, false);
    EXPECT_GT(WholeGroups(ev, "S 02:08 = 01",
                          {{"S 02:8D", "S 02:8E", "S 02:8F", "F 4000", "F 5000", "S 02:08 = 00"},
                           {"S 04:04", "S 04:05", "S 02:08 = 00"}}),
              400);
}

TEST_F(LargePixelModelTest, SettersBesideTheGrabberKeepTheExposureWordsTogether)
{
    CModelFpgaPortN* m = Up(0x1205, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 256, false);
    EXPECT_GT(WholeGroups(ev, "F 9E40 = 0000", {{"F 9640"}}), 400);
    EXPECT_GT(WholeGroups(ev, "F 5A00 = 2000", {{"F 5C00", "F 5E00", "F 9840"}}), 0);
}

TEST_F(Model106DTest, SettersBesideTheGrabberKeepGroupsWhole)
{
    CModelPanasSpiA* m = Up(0x106D, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 480, true);
    // Every exposure write is whole: shutter pair, then the frame length. The 200 exposure and
    // 200 speed changes write one group each; how many the grabber's regions add depends on
    // how the two threads are scheduled, so that share is not counted on.
    EXPECT_GE(WholeGroups(ev, "SPI 056 = 0000", {{"SPI 057", "F 4000 =", "F 5000 ="}}), 400);
    // And every gain pair.
    int gains = 0;
    for (std::size_t i = 0; i + 1 < ev.size(); ++i)
        if (ev[i].rfind("SPI 052", 0) == 0) {
            EXPECT_EQ(ev[i + 1], "SPI 054 = 0100");
            ++gains;
        }
    EXPECT_GE(gains, 200);
}

TEST_F(Model1071Test, SettersBesideTheGrabberKeepHoldGroupsWhole)
{
    CModel1071* m = Up(0x1071, false);
    const auto ev = SettersBesideTheGrabber(m, 256, true);
    // Every group inside the hold 2:0C is whole: exposure (shutter, frame), gain, black level.
    EXPECT_GT(WholeGroups(ev, "S 02:0C = 01",
                          {{"S 02:9A", "S 02:9B", "F 4000 ", "F 5000 ", "S 02:0C = 00"},
                           {"S 04:04", "S 04:05", "S 02:0C = 00"},
                           {"S 04:58", "S 04:59", "S 02:0C = 00"}}),
              600);
}

TEST_F(Model1072Test, SettersBesideTheGrabberKeepHoldGroupsWhole)
{
    CModel1072* m = Up1072(0x1072, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 400, true);
    // Every group inside the hold 0x3007 is whole: shutter (then the frame length), gain,
    // black level.
    EXPECT_GT(WholeGroups(ev, "I2C 3007 = 01",
                          {{"I2C 3034", "I2C 3035", "I2C 3036", "I2C 3007 = 00", "F 4000 =", "F 5000 ="},
                           {"I2C 301F", "I2C 3020", "I2C 3007 = 00"},
                           {"I2C 3015", "I2C 3016", "I2C 3007 = 00"}}),
              600);
}

TEST_F(Model119CTest, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    // The windowed models of both styles: exposure and black level in their holds, the window
    // from the grabber's thread between them.
    {
        CModel11C2* m = Ready<CModel11C2>(0x11C2);
        ASSERT_TRUE(m->ApplyResolution(0));
        const auto ev = SettersBesideTheGrabber(m, 256, true);
        EXPECT_GT(WholeGroups(ev, "S 02:01 = 01",
                              {{"S 02:20", "S 02:21", "S 02:22", "F 4000", "F 5000", "S 02:01 = 00"},
                               {"S 02:0A", "S 02:0B", "S 02:01 = 00"}}),
                  300);
    }
    CModel119C* m = Ready<CModel119C>(0x119C);
    ASSERT_TRUE(m->ApplyResolution(0));
    const auto ev = SettersBesideTheGrabber(m, 280, true);
    EXPECT_GT(WholeGroups(ev, "S 02:0C = 01",
                          {{"S 02:9A", "S 02:9B", "F 4000", "F 5000", "S 02:0C = 00"},
                           {"S 04:04", "S 04:05", "S 02:0C = 00"},
                           {"S 04:58", "S 04:59", "S 02:0C = 00"}}),
              400);
}

// Setters beside the grabber keep 0x11EC's register groups whole (the command hold).
TEST_F(Model11A0Test, SettersBesideTheGrabberKeep11ECGroupsWhole)
{
    CSonyCmosModel* m = Board(0x11EC, 2, false);
    const auto ev = SettersBesideTheGrabber(m, 480, true);
    // Each exposure write is the shutter pair followed by the frame words.
    EXPECT_GT(WholeGroups(ev, "F 8000 = 01F4", {{"S 00:0B", "S 00:0C", "F 4000", "F 5000"}}), 0);
}

TEST_F(Model11C6Test, SettersBesideTheGrabberKeepThe11C6HoldGroupsWhole)
{
    CModelI2cA* m = FourMode(0x11C6, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 480, true);
    EXPECT_GT(WholeGroups(ev, "I2C 302B = 01", HoldShapes()), 600);
}

// Triggers beside the grabber in software-trigger mode: every trigger's bring-up, and the
// setters' groups, stay whole while regions are taken.
TEST_F(Model11C6Test, SettersBesideTheGrabberWithTriggersKeepBringUpsWhole)
{
    CModelI2cA* m = FourMode(0x11C6, 3, false);
    m->triggerMode_ = 1;
    m->ApplyTriggerMode();
    Mark();
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread grabber([&] {
        for (int i = 0; !stop; ++i) {
            m->Roi().SetPending(RoiRect{8 * (i % 50), 0, 8 * (i % 50) + 400, 240});
            FrameNode node;
            m->put_Roi(&node);
            ++rounds;
        }
    });
    while (rounds.load() < 1) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) {
        m->Trigger(1);
        m->put_ExpoTime(1000 + 37 * static_cast<std::uint32_t>(i));
        m->put_ExpoAGain(static_cast<std::uint16_t>(100 + i));
    }
    const int seen = rounds.load();
    while (rounds.load() < seen + 2) std::this_thread::yield();
    stop = true;
    grabber.join();
    const auto ev = Events();
    // A bring-up runs from its system stop to its start with nothing between.
    int bringUps = 0;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i] != "INIT 0") continue;
        std::size_t j = i + 1;
        while (j < ev.size() && ev[j] != "INIT 3" && ev[j] != "INIT 0") ++j;
        ASSERT_LT(j, ev.size());
        EXPECT_EQ(ev[j], "INIT 3") << "line " << j;
        EXPECT_EQ(std::count(ev.begin() + i, ev.begin() + j, "I2C 3000 = 13"), 1) << "line " << i;
        ++bringUps;
    }
    EXPECT_EQ(bringUps, 20);
    EXPECT_GT(WholeGroups(ev, "I2C 302B = 01", HoldShapes()), 100);
}

TEST_F(Model11FDTest, SettersBesideTheGrabberKeepHoldGroupsWhole)
{
    CModel11FD* m = Up<CModel11FD>(0x11FD, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 480, true);
    // Every group inside the hold 0x302B is whole: exposure, gain, line length.
    EXPECT_GT(WholeGroups(ev, "I2C 302B = 01",
                          {{"I2C 302C", "I2C 302D", "I2C 300E", "I2C 300F", "I2C 30A9", "I2C 30AA", "I2C 30AB",
                            "I2C 302B = 00"},
                           {"I2C 300A", "I2C 300B", "I2C 3012", "I2C 302B = 00"},
                           {"I2C 3084", "I2C 3085", "I2C 3086", "I2C 3087", "I2C 30AC", "I2C 30AD", "I2C 302B = 00"}}),
              600);
}

// Setters, triggers and I/O writes beside the grabber keep each register group whole.
TEST_F(Model120BTest, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    CModel120B* m = Started(0, false);
    const auto ev = SettersBesideTheGrabber(m, 520, false);
    EXPECT_GT(WholeGroups(ev, "S 02:08 = 01",
                          {{"S 02:8D", "S 02:8E", "S 02:8F", "S 02:10", "S 02:11", "S 02:12", "F EC05", "F EC06",
                            "F EC26", "S 02:08 = 00"},
                           {"S 02:14", "S 02:15", "S 02:08 = 00"},
                           {"S 04:04", "S 04:05", "S 02:08 = 00"}}),
              300);
}

TEST_F(OpenReadTest, SettersBesideTheGrabberKeepRegisterGroupsWhole)
{
    auto* m = Make<CModel124D>(0x124D);
    m->ApplyResolution(0);
    const auto ev = SettersBesideTheGrabber(m, 256, false);
    // Every exposure group: hold on, three shutter bytes, hold off, frame, product.
    EXPECT_GT(WholeGroups(ev, "S 02:34 = 01",
                          {{"S 04:40", "S 04:41", "S 04:42", "S 02:34 = 00", "F 4000", "F 5000", "F EC05", "F EC06"}}),
              200);
}

// Setters on this thread while a grabber thread keeps taking regions: every exposure and gain
// write group stays whole in the log (the command hold), the callback comes outside it.
TEST_F(PanasSpiGroupBTest, SettersBesideTheGrabberKeepTheWriteGroupsWhole)
{
    struct Case {
        std::uint16_t pid;
        const char* frameLow;
    };
    for (const Case& c : {Case{0x1184, "F 5000"}, Case{0x1064, "F 4100"}, Case{0x1168, "F 5000"}}) {
        SCOPED_TRACE(c.pid);
        CModelPanasSpiA* m = Up(c.pid, 0, false);
        const auto ev = SettersBesideTheGrabber(m, 480, c.pid == 0x1184);
        EXPECT_GE(WholeGroups(ev, "SPI 056 = 0000", {{"SPI 057", "F 4000", c.frameLow}}), 200);
        int gains = 0;
        for (std::size_t i = 0; i + 1 < ev.size(); ++i)
            if (ev[i].rfind("SPI 052", 0) == 0) {
                EXPECT_EQ(ev[i + 1], "SPI 054 = 0100");
                ++gains;
            }
        EXPECT_GE(gains, 200);
    }
}

TEST_F(ReferenceModelTest, ConcurrentExposureGainAndRoiKeepSensorGroupsWhole)
{
    CModel1146* m = Make();
    ASSERT_TRUE(m->ApplyResolution(0));
    cam->ClearLog();
    std::thread a([&] {
        for (int k = 0; k < 60; ++k) m->put_ExpoTime(1000 + 100 * k);
    });
    std::thread b([&] {
        for (int k = 0; k < 60; ++k) m->put_ExpoAGain(static_cast<std::uint16_t>(100 + 10 * k));
    });
    std::thread c([&] {
        for (int k = 0; k < 20; ++k) {
            m->Roi().SetPending({0, 0, 800 + 40 * k, 640});
            FrameNode node;
            m->put_Roi(&node);
        }
    });
    a.join();
    b.join();
    c.join();
    // Inside a hold only one group's registers may appear, in its order.
    const std::vector<std::uint32_t> exposure = {0x3034, 0x3035, 0x3036}, gain = {0x301F, 0x3020};
    std::vector<std::uint32_t> group;
    bool open = false;
    int groups = 0;
    for (const auto& w : WritesOf(*cam)) {
        if (w.space != SimSpace::Sensor) continue;
        if (w.reg == 0x3007 && w.value == 1) {
            ASSERT_FALSE(open) << "a hold inside another group";
            open = true;
            group.clear();
        } else if (w.reg == 0x3007) {
            ASSERT_TRUE(open);
            EXPECT_TRUE(group == exposure || group == gain);
            open = false;
            ++groups;
        } else if (open) {
            group.push_back(w.reg);
        }
    }
    EXPECT_GE(groups, 140);
}

// Setters on the caller's thread beside a grabber thread: the sensor's hold groups stay
// whole (VMAX and shutter together, HMAX alone), the callback comes outside the lock.
TEST_F(SensorTimedGroupTest, SettersBesideTheGrabberKeepTheSensorTimedHoldGroupsWhole)
{
    {
        CSonyCmosModel* m = Up(0x3723, false);
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        EXPECT_GT(
            WholeGroups(ev, "I2C 3001 = 01",
                        {{"I2C 3018", "I2C 3019", "I2C 301A", "I2C 3020", "I2C 3021", "I2C 3022", "I2C 3001 = 00"},
                         {"I2C 301B", "I2C 301C", "I2C 3001 = 00"}}),
            599);
    }
    {
        CSonyCmosModel* m = Up(0x4008, false);
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        EXPECT_GT(WholeGroups(ev, "I2C 3001 = 01",
                              {{"I2C 3103", "I2C 3104", "I2C 3105", "I2C 3018", "I2C 3019", "I2C 301A", "I2C 301E",
                                "I2C 301F", "I2C 3020", "I2C 3001 = 00"},
                               {"I2C 301B", "I2C 301C", "I2C 3001 = 00"},
                               {"I2C 3014", "I2C 3015", "I2C 3001 = 00"}}),
                  799);
    }
    {
        CSonyCmosModel* m = Up(0x10F8, false);
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        EXPECT_GT(
            WholeGroups(ev, "I2C 3007 = 01",
                        {{"I2C 302C", "I2C 302D", "I2C 302E", "I2C 3034", "I2C 3035", "I2C 3036", "I2C 3007 = 00"},
                         {"I2C 302F", "I2C 3030", "I2C 3007 = 00"},
                         {"I2C 301F", "I2C 3020", "I2C 3007 = 00"}}),
            799);
    }
}

// Setters on the caller's thread beside a grabber thread that keeps taking new regions: the
// sensor's hold groups stay whole in the log (the command lock covers each body), and the
// parameter callback comes outside the lock.
TEST_F(SerialBusGroupTest, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    {
        CModel110D* m = Up<CModel110D>(0x110D, false);
        const auto ev = SettersBesideTheGrabber(m, 320, false);
        EXPECT_GT(WholeGroups(ev, "I2C 3001 = 01",
                              {{"I2C 3020", "I2C 3021", "I2C 3022", "I2C 3001 = 00"},
                               {"I2C 3014", "I2C 3015", "I2C 3001 = 00"}}),
                  400);
    }
    {
        CModel1150* m = Up<CModel1150>(0x1150, false);
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        EXPECT_GT(WholeGroups(ev, "I2C 3007 = 01",
                              {{"F 4000", "F 5000", "I2C 3034", "I2C 3035", "I2C 3036", "I2C 3007 = 00"},
                               {"I2C 301F", "I2C 3020", "I2C 3007 = 00"}}),
                  400);
    }
    {
        CModel400C* m = Up<CModel400C>(0x400C, false);
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        EXPECT_GT(
            WholeGroups(ev, "S 02:01 = 01", {{"I2C 3020", "I2C 3021", "I2C 3022", "F 4000", "F 5000", "S 02:01 = 00"}}),
            200);
    }
}

// Setters on the caller's thread beside a grabber thread that keeps taking new regions: the
// hold groups stay whole in the log and the parameter callback comes outside the lock.
TEST_F(SonyI2cGroupTest, SettersBesideTheGrabberKeepThe1162HoldGroupsWhole)
{
    CModel1162* m = Up1162(false, 0);
    const auto ev = SettersBesideTheGrabber(m, 320, true);
    EXPECT_GT(WholeGroups(ev, "I2C 3001 = 01",
                          {{"I2C 3020", "I2C 3021", "I2C 3022", "F 4000", "F 5000", "I2C 3001 = 00"},
                           {"I2C 3014", "I2C 3015", "I2C 3001 = 00"},
                           {"I2C 300A", "I2C 300B", "I2C 3001 = 00"}}),
              600);
}

// Setters beside the grabber keep the 720 x 540 sensor's hold groups whole.
TEST_F(SonyI2cGroupTest, SettersBesideTheGrabberKeepThe1176HoldGroupsWhole)
{
    CModel1176* m = Up<CModel1176>(0x1176, false);
    const auto ev = SettersBesideTheGrabber(m, 320, true);
    EXPECT_GT(WholeGroups(ev, "I2C 3008 = 01",
                          {{"I2C 308D", "I2C 308E", "I2C 308F", "F 4000", "F 5000", "I2C 3008 = 00"},
                           {"I2C 3204", "I2C 3205", "I2C 3008 = 00"},
                           {"I2C 3254", "I2C 3255", "I2C 3008 = 00"}}),
              600);
}

// Setters beside the grabber keep the hold groups of 0x3007 whole.
TEST_F(SonyI2c3040Test, SettersBesideTheGrabberKeepThe10F6HoldGroupsWhole)
{
    CModelI2c3040* m = Up3040(0x10F6, false);
    const auto ev = SettersBesideTheGrabber(m, 400, true);
    EXPECT_GT(WholeGroups(ev, "I2C 3007 = 01",
                          {{"I2C 3034", "I2C 3035", "I2C 3036", "I2C 3007 = 00"},
                           {"I2C 301F", "I2C 3020", "I2C 3007 = 00"},
                           {"I2C 3015", "I2C 3016", "I2C 3007 = 00"}}),
              600);
}

// Setters on the caller's thread beside a grabber thread that keeps taking new regions: each
// exposure write stays whole in the log (shutter bytes, then the frame length), and the
// parameter callback comes outside the lock.
TEST_F(SonySpiTest, SettersBesideTheGrabberKeepTheSpiGroupsWhole)
{
    for (std::uint16_t pid : {0x4002, 0x1233}) {
        SCOPED_TRACE(pid);
        CModelSonySpi* m = pid == 0x4002 ? static_cast<CModelSonySpi*>(Up<CModel4002>(pid, false))
                                         : static_cast<CModelSonySpi*>(Up<CModel1233>(pid, false));
        const auto ev = SettersBesideTheGrabber(m, 512, false);
        int groups = 0;
        for (std::size_t i = 0; i < ev.size(); ++i) {
            if (ev[i].rfind("SONYSPI 000B", 0) != 0) continue;
            ASSERT_LT(i + 3, ev.size());
            EXPECT_EQ(ev[i + 1].rfind("SONYSPI 000C", 0), 0u) << i;
            EXPECT_EQ(ev[i + 2].rfind("F 4000", 0), 0u) << i;
            EXPECT_EQ(ev[i + 3].rfind("F 5000", 0), 0u) << i;
            ++groups;
        }
        EXPECT_GE(groups, 400) << "an exposure write by each exposure and each speed change";
    }
}

TEST_F(TwoModeModelTest, SettersBesideTheGrabberKeepTheHoldGroupsWhole)
{
    CModelTwoMode* m = Up(0x11CE, 0, false);
    const auto ev = SettersBesideTheGrabber(m, 520, false);
    EXPECT_GT(WholeGroups(ev, "S 02:08 = 01",
                          {{"S 02:8D", "S 02:8E", "S 02:8F", "F 4000", "F 5000", "S 02:08 = 00"},
                           {"S 04:04", "S 04:05", "S 02:08 = 00"}}),
              400);
}
