// The request sequences of the models against hand-written golden files (tests/data).
#include <algorithm>

#include "SonyCmosRig.h"
#include "sonycmos/Model11D2.h"
#include "sonycmos/Model11E0.h"
#include "sonycmos/Model1245.h"

// The fixture adds nothing of its own. A test makes a model, drives it and compares the requests
// recorded since Make or the last Mark with a golden file or with literal lines. State that a call
// depends on, such as pixelFormat or the exposure setting, has to be in place before that call.
class GoldenSequenceTest : public SonyCmosRigTest {};

TEST_F(GoldenSequenceTest, Model124DBringUpHbdHookAndStop)
{
    // Both product ids are held to the same three files, so a change that sets their sequences
    // apart needs separate goldens.
    for (std::uint16_t pid : {0x124D, 0x1249}) {
        // Both arms are cast to the common base so that the conditional has one type, however the
        // two classes are related.
        CSonyCmosModel* m = pid == 0x124D ? static_cast<CSonyCmosModel*>(Make<CModel124D>(pid))
                                          : static_cast<CSonyCmosModel*>(Make<CModel1249>(pid));
        m->ApplyResolution(0);
        ExpectGolden("bringup_124d_8bit.txt");
        Mark();
        m->pixelFormat = 2;
        m->PLModelHookA(true);
        ExpectGolden("hbd_124d.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_124d.txt");
        EXPECT_FALSE(m->IsOpen());
        EXPECT_EQ(m->coolerState, 0);
    }
}

// A window change on the running 0x124D: crop, window, speed for the new height, blocks.
TEST_F(GoldenSequenceTest, Model124DWindowChange)
{
    auto* m = Make<CModel124D>(0x124D);
    m->ApplyResolution(0);
    Mark();
    // The edges give 896 - 96 = 800 columns and 700 - 100 = 600 rows, the size in the golden's
    // name.
    EXPECT_EQ(m->ApplyRoi(m->AlignRoi(RoiRect{96, 100, 896, 700})), 0);
    ExpectGolden("window_124d_800x600.txt");
}

TEST_F(GoldenSequenceTest, Model1245BringUpInBothModes)
{
    struct Case {
        std::uint16_t pid;
        unsigned index;
        const char* golden;
    };
    // In mode 0 both ids share one file; in mode 1 the monochrome and the colour id differ, so
    // each has its own.
    const Case cases[] = {{0x1245, 0, "bringup_1245_mode0.txt"},
                          {0x1241, 0, "bringup_1245_mode0.txt"},
                          {0x1245, 1, "bringup_1245_mode1_mono.txt"},
                          {0x1241, 1, "bringup_1245_mode1_colour.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        CSonyCmosModel* m = c.pid == 0x1245 ? static_cast<CSonyCmosModel*>(Make<CModel1245>(c.pid))
                                            : static_cast<CSonyCmosModel*>(Make<CModel1241>(c.pid));
        m->ApplyResolution(c.index);
        ExpectGolden(c.golden);
    }
    // Going back to mode 0 writes the whole list again, so 0x04:0x00 is 0x05 once more.
    auto* m = Make<CModel1245>(0x1245);
    // Mode 1 goes first so that 0x0D is in the register and the return to mode 0 has something to
    // overwrite.
    m->ApplyResolution(1);
    EXPECT_EQ(Sensor(4, 0x00), 0x0D);
    m->ApplyResolution(0);
    EXPECT_EQ(Sensor(4, 0x00), 0x05);
}

TEST_F(GoldenSequenceTest, SharedCoolingBodies)
{
    auto* m = Make<CModel124D>(0x124D);
    m->fanSpeed = 1;
    m->put_Tec(1);
    EXPECT_EQ(m->coolerState, 1);
    Mark();
    // The cooler is already on here, so the golden holds what a repeated switch-on sends, not the
    // first one.
    m->put_Tec(1);
    ExpectGolden("cooler_on_while_on.txt");
    EXPECT_EQ(m->coolerState, 1);
    Mark();
    m->put_Fan(0);
    ExpectGolden("fan_zero.txt");
    EXPECT_EQ(m->coolerState, 0);
    Mark();
    // The signed target goes out as a 16-bit two's complement word: -150 becomes 65536 - 150 =
    // 65386, or 0xFF6A.
    m->put_TecTargetHw(-150);
    EXPECT_EQ(cam->Fpga(0x2600), static_cast<std::uint16_t>(-150));
}

TEST_F(GoldenSequenceTest, Model11E0TriggerPaths)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(0);
    // 6,000,000 us is 6 s, long enough for Trigger(1) to take the long-exposure path and set
    // LongExposure.
    m->ActiveContext()->settings.exposure = 6000000;
    Mark();
    m->Trigger(1);
    ExpectGolden("trigger_11e0_long.txt");
    EXPECT_EQ(m->LongExposure, 1);
    Mark();
    m->Trigger(0);
    ExpectGolden("trigger_11e0_zero_after_long.txt");
    EXPECT_EQ(m->LongExposure, 0);
    Mark();
    m->Trigger(0xFFFF);
    ExpectGolden("trigger_11e0_freerun.txt");
    // Arms the long exposure again while the setting is still 6 s; the setting is then cut to 10
    // ms, so that the next trigger starts with a long exposure still armed and has to clear it.
    m->Trigger(1);
    m->ActiveContext()->settings.exposure = 10000;
    Mark();
    m->Trigger(1);
    ExpectGolden("trigger_11e0_short_after_long.txt");
    EXPECT_EQ(m->LongExposure, 0);
    Mark();
    m->StopSensor();
    ExpectGolden("stop_11e0.txt");
}

TEST_F(GoldenSequenceTest, LatchAndModeByte)
{
    auto* e0 = Make<CModel11E0>(0x11E0);
    // The three models differ in latch address, latch polarity and mode address: 0xB200 is pulsed
    // 1 then 0, 0xE800 goes 0 then 1, and the mode byte lands at 0xEA00 or 0xB600.
    e0->IspReset();
    e0->IspSetMode(1);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"F B200 = 0001", "WAIT 1", "F B200 = 0000", "WAIT 1", "F EA00 = 0001"}));
    auto* d2 = Make<CModel11D2>(0x11D2);
    d2->IspReset();
    d2->IspSetMode(0);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"F E800 = 0000", "WAIT 1", "F E800 = 0001", "WAIT 1", "F EA00 = 0000"}));
    auto* a = Make<CModel1245>(0x1245);
    a->IspReset();
    a->IspSetMode(1);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"F B200 = 0001", "WAIT 1", "F B200 = 0000", "WAIT 1", "F B600 = 0001"}));
}

TEST_F(GoldenSequenceTest, Model11D2BringUpAndFormatSwitch)
{
    auto* m = Make<CModel11D2>(0x11D2);
    m->ApplyResolution(0);
    ExpectGolden("bringup_11d2_index0_8bit.txt");
    // At index 0 the switch to 12 bits rewrites sensor 0x05-0x07 before the window.
    Mark();
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    auto ev = Events();
    // An ASSERT, not an EXPECT, because the next lines index the first four entries.
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0], "S 00:05 = 03");
    EXPECT_EQ(ev[1], "S 00:06 = 10");
    EXPECT_EQ(ev[2], "S 00:07 = 00");
    EXPECT_EQ(ev[3], "F 0200 = 0001");
    // At index 2 it does not.
    m->pixelFormat = 0;
    // The readout is applied in 8 bit first, so that the hook below makes a real change of depth.
    m->ApplyResolution(2);
    Mark();
    m->pixelFormat = 2;
    m->PLModelHookA(true);
    ev = Events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0], "F 0200 = 0001");
    // rfind with position 0 can match only at the start of the string, so npos means that the
    // event is no write to 00:05.
    for (const std::string& e : ev) EXPECT_EQ(e.rfind("S 00:05", 0), std::string::npos);
}

TEST_F(GoldenSequenceTest, Model11E0OneThirdReadoutAndSamplingMode)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(0);
    // At index 0 the sampling mode is stored without touching the camera.
    Mark();
    m->PLModelHookB(0);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m->skipMode, 0u);
    m->PLModelHookB(1);
    m->ApplyResolution(1);
    Mark();
    // The second call is the recorded one, so the golden starts from a model already at index 1 in
    // sampling mode 1.
    m->ApplyResolution(1);
    ExpectGolden("applyresolution_11e0_index1_skip.txt");
    Mark();
    m->pixelFormat = 3;
    m->PLModelHookA(true);
    ExpectGolden("hbd_11e0_index1.txt");
    m->pixelFormat = 0;
    m->PLModelHookA(false);
    // At index 1 a new mode reprograms the stored window with the bin list.
    Mark();
    m->PLModelHookB(0);
    ExpectGolden("window_11e0_index1_bin.txt");
    // 3 x (1060 + 60) = 3360 is the shortest frame once mode 0 is in force at index 1.
    EXPECT_EQ(m->ShortestFrame(), 3u * (1060u + 60u));
}

TEST_F(GoldenSequenceTest, Model11D2LongTrigger)
{
    auto* m = Make<CModel11D2>(0x11D2);
    m->ApplyResolution(0);
    m->ActiveContext()->settings.exposure = 6000000;
    Mark();
    m->Trigger(1);
    ExpectGolden("trigger_11d2_long.txt");
    EXPECT_EQ(m->LongExposure, 1);
    // Above 5 s any count but 1 adds nothing after the stop.
    Mark();
    m->Trigger(2);
    EXPECT_TRUE(Events().empty());
    Mark();
    m->Trigger(0);
    EXPECT_EQ(m->LongExposure, 0);
}

TEST_F(GoldenSequenceTest, Model11E0FullFrameIn8BitAnd14Bit)
{
    auto* m = Make<CModel11E0>(0x11E0);
    m->ApplyResolution(0);
    ExpectGolden("applyresolution_11e0_index0_8bit.txt");
    // Set before ApplyResolution, so the bring-up itself runs in the deeper format, with no later
    // depth switch.
    m->pixelFormat = 3;
    Mark();
    m->ApplyResolution(0);
    ExpectGolden("applyresolution_11e0_index0_hbd.txt");
}
