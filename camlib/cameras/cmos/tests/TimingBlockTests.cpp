// M1207 and M11FC, the timing-block sensor on the plain bridge: bring-ups at both outputs and
// the stop against golden sequences, the exposure law's worked values, where the two models'
// speeds differ, and the data slots.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model1207.h"
#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"

using namespace cmos;

class TimingBlockTest : public CmosRigTest {
protected:
    int Lines() { return LastSensorWrite(0x3E01) << 4 | LastSensorWrite(0x3E02) >> 4; }
    int Frame() { return LastSensorWrite(0x320E) << 8 | LastSensorWrite(0x320F); }
    int Line() { return LastSensorWrite(0x320C) << 8 | LastSensorWrite(0x320D); }
};

TEST_F(TimingBlockTest, BringUpsAtEachOutputAndTheStop)
{
    auto* m = Make<CModel1207>(0x1207);
    m->ApplyResolution(0);
    ExpectGolden("apply_resolution_1207_0.txt");
    Mark();
    m->StopSensor();
    ExpectGolden("stop_tb.txt");
    auto* c = Make<CModel11FC>(0x11FC);
    c->ApplyResolution(1);
    ExpectGolden("apply_resolution_11FC_1.txt");
    Mark();
    c->StopSensor();
    ExpectGolden("stop_tb.txt");
}

TEST_F(TimingBlockTest, ExposureLawWorkedValues)
{
    auto* m = Make<CModel1207>(0x1207);
    m->ApplyResolution(0);
    Mark();
    m->put_ExpoTime(10000);
    EXPECT_EQ(Lines(), 160);
    EXPECT_EQ(Frame(), 1000);
    EXPECT_EQ(LastSensorWrite(0x3E01), 0x0A);
    m->put_ExpoTime(100000);
    EXPECT_EQ(Lines(), 1600);
    EXPECT_EQ(Frame(), 1606);
    m->put_ExpoTime(50);
    EXPECT_EQ(Lines(), 6);
    m->put_Speed(0, false);
    Mark();
    m->put_ExpoTime(2000000); // 16000 lines halved twice, line 24000
    EXPECT_EQ(Lines(), 4000);
    EXPECT_EQ(Line(), 24000);
    EXPECT_EQ(Frame(), 4006);
    EXPECT_EQ(LastSensorWrite(0x3E01), 0xFA);
    EXPECT_EQ(LastSensorWrite(0x3E02), 0x00);
    // Gain in 1/16 steps.
    m->put_ExpoAGain(100);
    EXPECT_EQ(LastSensorWrite(0x3E08), 0);
    EXPECT_EQ(LastSensorWrite(0x3E09), 0x10);
    m->put_ExpoAGain(500);
    EXPECT_EQ(LastSensorWrite(0x3E09), 0x50);
}

TEST_F(TimingBlockTest, OnlyM11FCsSpeedKeepsTheWrittenLineLength)
{
    // After a long exposure the written line length is 24000; a speed change writes its own
    // line length, and the next exposure writes it again on M1207 only.
    for (std::uint16_t pid : {0x1207, 0x11FC}) {
        SCOPED_TRACE(pid);
        CModel1207* m = pid == 0x1207 ? Make<CModel1207>(pid) : Make<CModel11FC>(pid);
        m->ApplyResolution(0);
        m->put_Speed(0, false);
        m->put_ExpoTime(2000000);
        Mark();
        m->put_Speed(2, false);
        const auto writes = SensorWrites(0x320C);
        EXPECT_EQ(writes.size(), pid == 0x1207 ? 2u : 1u);
        EXPECT_EQ(m->WrittenLineLength, 3000u);
        EXPECT_EQ(Line(), 3000);
        // A speed written again without force writes nothing.
        Mark();
        m->put_Speed(2, false);
        EXPECT_TRUE(Events().empty());
    }
}

TEST_F(TimingBlockTest, SlotsAndNoRegion)
{
    auto* m = Make<CModel1207>(0x1207);
    EXPECT_EQ(m->QueryParam(0), 20);
    EXPECT_EQ(m->QueryParam(1), 20);
    EXPECT_TRUE(m->AlignRoi(RoiRect{10, 10, 100, 100}).IsEmpty());
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 100u);
    EXPECT_EQ(hi, 2000000u);
    std::int32_t wb[3] = {};
    m->get_DefaultWBGain(wb);
    EXPECT_EQ(wb[0], 394);
    EXPECT_EQ(wb[2], 317);
    double matrix[9] = {};
    m->get_DefaultColorMatrix(matrix);
    EXPECT_DOUBLE_EQ(matrix[0], 1.552267);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(1, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(y, 3.75f);
    EXPECT_EQ(m->Trigger(1), E_NOTIMPL);
}

// Raw frames through the library equal the simulated frames at both outputs; a region is
// cut from the whole frame by the camera object.
TEST(TimingBlockThroughLibrary, RawFramesEqualTheSimulatedFrames)
{
    for (std::uint16_t pid : {0x1207, 0x11FC}) {
        SCOPED_TRACE(pid);
        usbdev::RegisterCmosSimProfiles();
        auto cam = PlugAlone(usbdev::CmosSimProfile(pid), false);
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", pid);
        IZarvix* h = Zarvix_Open(id);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
        LibraryEvents w;
        const auto expect = [&](int x, int y, int fw, int fh) {
            std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
            std::int64_t last = -1;
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 1), 1);
                const std::int64_t found = FindSimulatedFrame(*cam, image, x, y, fw, fh, 0, last);
                ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after frame " << last;
                last = found;
            }
        };
        for (unsigned index : {1u, 0u}) {
            ASSERT_EQ(Zarvix_put_eSize(h, index), S_OK);
            ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
            expect(0, 0, 1280, index ? 720 : 960);
            EXPECT_EQ(cam->Geometry().height, index ? 720u : 960u);
            if (index) {
                ASSERT_EQ(Zarvix_Stop(h), S_OK);
            }
        }
        // The region's rows count from the bottom of the 960-row frame.
        ASSERT_EQ(Zarvix_put_Roi(h, 400, 202, 800, 400), S_OK);
        expect(400, 960 - 202 - 400, 800, 400);
        EXPECT_EQ(cam->Geometry().width, 1280u);
        EXPECT_EQ(Zarvix_Stop(h), S_OK);
        EXPECT_EQ(cam->OpenHandles(), 0);
        Zarvix_Close(h);
        usbdev::SimBus::Instance().Clear();
    }
}
