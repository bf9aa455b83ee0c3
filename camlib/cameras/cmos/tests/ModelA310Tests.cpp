// The 3.1 MP row-column cameras MA310, MA312, MF310 and M6310: the window and speed tables
// of ApplyRoi, the still switch, the gain and exposure laws, and MA312's trigger.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/ModelA310.h"

using namespace cmos;

class ModelA310Test : public CmosRigTest {};

TEST_F(ModelA310Test, BringUpAndWholeWindowAtIndexOne)
{
    auto* m = Make<CModelA310>(0xA310);
    // The start index matters to PrepareResolution, which does nothing when asked for the index
    // already stored.
    EXPECT_EQ(m->ResIndex, 1u) << "the camera starts at index 1";
    ASSERT_TRUE(m->ApplyResolution(1));
    ExpectGolden("apply_resolution_A310_1.txt");
}

TEST_F(ModelA310Test, WindowAndSpeedTablesByModelIndexAndLevel)
{
    // One row holds the inputs and the register values expected from ApplyRoi; mode is checked
    // twice, in registers 34 and 35.
    struct Case {
        std::uint16_t pid;
        unsigned index;
        std::uint16_t level;
        RoiRect roi;
        int r1, r2, r3, r4, mode, r10, r5, r6;
    };
    // An empty rectangle means the whole window. In the second row the rectangle is left 100, top
    // 50, right 612, bottom 434: the starts are 20 + 50 = 70 and 32 + 100 = 132, and the sizes are
    // written less one, 384 - 1 = 383 and 512 - 1 = 511.
    const Case cases[] = {
        {0xF310, 2, 5, {}, 22, 36, 1529, 2039, 34, 0x8000, 257, 40},
        {0xF310, 0, 0, {100, 50, 612, 434}, 70, 132, 383, 511, 0, 0x8002, 153, 100},
        {0xA310, 0, 3, {}, 20, 32, 1535, 2047, 0, 0x8000, 553, 200},
        {0x6310, 0, 4, {}, 20, 32, 1535, 2047, 0, 0x8000, 1099, 150},
        {0x6310, 2, 1, {}, 22, 36, 1529, 2039, 34, 0x8001, 449, 200},
    };
    for (const Case& c : cases) {
        // The three Make calls return unrelated pointer types, so each branch is cast to the
        // common base to give the conditional one type.
        CModel1186* m = c.pid == 0xF310   ? static_cast<CModel1186*>(Make<CModelF310>(c.pid))
                        : c.pid == 0xA310 ? static_cast<CModel1186*>(Make<CModelA310>(c.pid))
                                          : static_cast<CModel1186*>(Make<CModel6310>(c.pid));
        // Level and index are set as plain fields, so ApplyRoi picks them up without a bring-up or
        // put_Speed adding writes to the log.
        m->speedLevel = c.level;
        m->ResIndex = c.index;
        Mark();
        m->ApplyRoi(c.roi);
        const int got[] = {LastSensorWrite(1),  LastSensorWrite(2),  LastSensorWrite(3),
                           LastSensorWrite(4),  LastSensorWrite(34), LastSensorWrite(35),
                           LastSensorWrite(10), LastSensorWrite(5),  LastSensorWrite(6)};
        const int want[] = {c.r1, c.r2, c.r3, c.r4, c.mode, c.mode, c.r10, c.r5, c.r6};
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(got[k], want[k]) << std::hex << c.pid << " index " << c.index << " #" << k;
        // The field has to stay equal to register 5, because the exposure law computes the line
        // from it.
        EXPECT_EQ(m->HorizontalBlanking, c.r5);
    }
}

TEST_F(ModelA310Test, StillSwitchUsesTheStillModesBlankingAndWidth)
{
    auto* m = Make<CModelA310>(0xA310);
    m->ApplyResolution(0);
    Mark();
    m->PrepareResolution(0, true);
    EXPECT_TRUE(Events().empty()) << "the stored index: nothing, not even the pause";
    // Entering a still at a new index programs speed level 0 whatever the video speed is, and the
    // exposure must be computed again for the new line.
    m->PrepareResolution(1, true);
    EXPECT_EQ(m->HorizontalBlanking, 349);
    EXPECT_EQ(m->WindowWidth, 1024);
    // Line max(1305, 349 + 695 + 1024) x 4 = 8272 at level 0: (10,000 x 48 + 4136) / 8272.
    EXPECT_EQ(LastSensorWrite(9), 58);
    EXPECT_EQ(LastSensorWrite(10), 0x8002);
    EXPECT_EQ(LastSensorWrite(11), 1);
    Mark();
    // Leaving sends nothing by itself. The window of index 0 reaches the sensor with the next
    // put_Roi, which is why register 34 is checked only after that call.
    m->PrepareResolution(0, false);
    EXPECT_TRUE(cam->Requests().empty()) << "leaving marks the region for the next frame";
    FrameNode node;
    m->put_Roi(&node);
    EXPECT_EQ(LastSensorWrite(34), 0);
}

TEST_F(ModelA310Test, GainLawAndExposureThatDoesNotWrap)
{
    auto* m = Make<CModelA310>(0xA310);
    m->put_ExpoAGain(500);
    // The full list is compared, so a second write to register 43 in one gain call would fail the
    // test.
    EXPECT_EQ(SensorWrites(43), std::vector<std::uint32_t>{0x0165});
    EXPECT_EQ(LastSensorWrite(46), 0x0165);
    m->put_ExpoAGain(100);
    EXPECT_EQ(LastSensorWrite(44), 0x010F);
    // Index 0, speed 5, 16 wide: line 331 + max(316, 38 + 153 + 16) = 647; 2,000,000 us
    // gives 148,377 lines, which saturate.
    m->speedLevel = 5;
    m->ResIndex = 0;
    m->ApplyRoi({0, 0, 16, 16});
    Mark();
    // 2,000,000 x 48 / 647 is 148,377, more than a 16-bit register holds. Without the limit the
    // low 16 bits, 17,305, would be written and the exposure would come out far too short.
    m->put_ExpoTime(2000000);
    EXPECT_EQ(LastSensorWrite(9), 65535);
    // 4,800,000 / 647 = 7418.9 is rounded to 7419, and the limit from the call before leaves no
    // trace.
    m->put_ExpoTime(100000);
    EXPECT_EQ(LastSensorWrite(9), 7419);
}

TEST_F(ModelA310Test, ConstantsOfTheFourCameras)
{
    auto* a = Make<CModelA310>(0xA310);
    EXPECT_EQ(a->QueryParam(0), 13);
    EXPECT_EQ(a->QueryParam(1), 33);
    EXPECT_EQ(a->QueryParam(2), 45);
    double matrix[9];
    a->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.80786);
    std::int32_t wb[3];
    a->get_DefaultWBGain(wb);
    EXPECT_EQ(std::vector<std::int32_t>(wb, wb + 3), (std::vector<std::int32_t>{115, 100, 122}));
    EXPECT_EQ(a->AlignRoi({3, 5, 101, 99}).left, 2) << "even rounding";
    auto* f = Make<CModelF310>(0xF310);
    f->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.464067);
    // The alignment step depends on the index, so it is set first: left 3 becomes 2 at the even
    // step above and 0 at the step of 6.
    f->ResIndex = 2;
    EXPECT_EQ(f->AlignRoi({3, 5, 101, 99}).left, 0) << "steps of 6 at index 2";
    auto* d = Make<CModel6310>(0x6310);
    EXPECT_EQ(d->QueryParam(0), 11);
    EXPECT_EQ(d->QueryParam(5), 43);
    unsigned lo = 0, hi = 0, def = 0;
    d->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(std::make_tuple(lo, hi, def), std::make_tuple(244u, 2000000u, 94000u));
    float x = 0, y = 0;
    EXPECT_EQ(d->get_PixelSize(2, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 9.6f);
}

TEST_F(ModelA310Test, TriggerModesOfMA312)
{
    auto* m = Make<CModelA312>(0xA312);
    // The mode has to be set before the bring-up, which reads it for register 30: 0x8740 in a
    // trigger mode against 0x8040 in video mode, a difference of 0x0700.
    m->triggerMode_ = 1;
    m->ApplyResolution(1);
    EXPECT_EQ(LastSensorWrite(30), 0x8740) << "the trigger bit in a trigger mode";
    Mark();
    EXPECT_EQ(m->Trigger(0), S_OK);
    EXPECT_TRUE(Events().empty()) << "a count of 0 sends nothing";
    EXPECT_EQ(m->Trigger(1), S_OK);
    ExpectGolden("trigger_A312.txt");
    Mark();
    // In software trigger mode a new region clears the DMA, and nothing else is sent.
    m->OnRoiChanged();
    EXPECT_EQ(Events(), std::vector<std::string>{"DMACLEAR"});
    m->triggerMode_ = 2;
    Mark();
    EXPECT_EQ(m->Trigger(1), S_FALSE) << "external: 1 and nothing sent";
    EXPECT_TRUE(Events().empty());
    // There is no Mark after the external trigger, so the empty log below covers that refused call
    // as well as this region change.
    m->triggerMode_ = 0;
    m->OnRoiChanged();
    EXPECT_TRUE(Events().empty()) << "video mode clears nothing";
    // Changing the field alone leaves the sensor in its old mode; this call writes register 30
    // again and then has to restore window and speed.
    m->ApplyTriggerMode();
    EXPECT_EQ(LastSensorWrite(30), 0x8040);
    EXPECT_EQ(LastSensorWrite(5), 81) << "the window and speed follow the bring-up";
}
