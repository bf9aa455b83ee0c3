// The frame-count models M10FE, M10FF (chip A) and M1005 (chip B): bring-ups at each index,
// depth and sampling against golden sequences, the worked values of their laws, the FPGA
// trigger, trigger mode, hooks, black level, the guide pulse and its guard, and the 12-bit
// read.
#include <gtest/gtest.h>

#include "CmosRig.h"
#include "cmos/Model1106.h"
#include "cmos/Model110F.h"

using namespace cmos;

class FrameCountTest : public CmosRigTest {
protected:
    // Vendor requests of code `request` since the mark, as (wValue, wIndex).
    std::vector<std::pair<int, int>> Requests(std::uint8_t request)
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Request && e.request == request) out.emplace_back(e.value, e.index);
        return out;
    }
};

TEST_F(FrameCountTest, BringUpsAtEachDepthAndTheStop)
{
    for (std::uint16_t pid : {0x10FE, 0x10FF}) {
        SCOPED_TRACE(pid);
        CModel10FE* m = pid == 0x10FE ? Make<CModel10FE>(pid) : Make<CModel10FF>(pid);
        m->ApplyResolution(0);
        ExpectGolden("apply_resolution_10FE_0.txt");
        m = pid == 0x10FE ? Make<CModel10FE>(pid) : Make<CModel10FF>(pid);
        m->pixelFormat = 1;
        m->ApplyResolution(0);
        ExpectGolden("apply_resolution_10FE_0_12bit.txt");
        Mark();
        m->StopSensor();
        ExpectGolden("stop_hold.txt");
    }
    // The plain chip-A model keeps its own bring-up.
    Make<CModel1106>(0x1106)->ApplyResolution(0);
    ExpectGolden("apply_resolution_1106.txt");

    auto* b = Make<CModel1005>(0x1005);
    b->ApplyResolution(0);
    ExpectGolden("apply_resolution_1005_0.txt");
    b = Make<CModel1005>(0x1005);
    b->pixelFormat = 1;
    b->ApplyResolution(0);
    ExpectGolden("apply_resolution_1005_0_12bit.txt");
    for (std::uint32_t skip : {0u, 1u}) {
        b = Make<CModel1005>(0x1005);
        b->skipMode = skip;
        b->ApplyResolution(1);
        ExpectGolden(skip ? "apply_resolution_1005_1_skip.txt" : "apply_resolution_1005_1_bin.txt");
    }
    Mark();
    b->StopSensor();
    ExpectGolden("stop_hold.txt");
}

TEST_F(FrameCountTest, WorkedValuesOfChipA)
{
    auto* m = Make<CModel10FE>(0x10FE);
    m->ApplyResolution(0);
    Mark();
    m->put_ExpoTime(10000);
    EXPECT_EQ(Frame(), 1125);
    EXPECT_EQ(Shutter(), 929);
    m->put_ExpoTime(1000000); // 19558 lines
    EXPECT_EQ(Frame(), 19566);
    EXPECT_EQ(Shutter(), 7);
    // The high bit depth at speed 0 doubles the line to 13600.
    m->pixelFormat = 1;
    m->PLModelHookA(true);
    m->put_Speed(0, false);
    EXPECT_EQ(LastFpgaWrite(0x0200), 1);
    EXPECT_EQ(LastFpgaWrite(0x8000), 13600);
    // An all-zero region is the whole frame at sensor offsets 12 and 8.
    Mark();
    m->ApplyRoi(RoiRect{});
    EXPECT_EQ(LastSensorWrite(0x3040), 12);
    EXPECT_EQ(LastSensorWrite(0x303C), 8);
    EXPECT_EQ(LastFpgaWrite(0x8200), 1920);
    EXPECT_EQ(LastFpgaWrite(0x8400), 1080);
    // Slots: QueryParam 16, 2.9 um, 105 us .. 1000 s, gain to 50 x.
    EXPECT_EQ(m->QueryParam(0), 16);
    float x = 0, y = 0;
    EXPECT_EQ(m->get_PixelSize(0, &x, &y), S_OK);
    EXPECT_FLOAT_EQ(x, 2.9f);
    unsigned lo = 0, hi = 0, def = 0;
    m->get_ExpTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 105u);
    EXPECT_EQ(hi, 1000000000u);
    EXPECT_EQ(def, 10000u);
    std::uint16_t gmin = 0, gmax = 0, gdef = 0;
    m->get_ExpoAGainRange(&gmin, &gmax, &gdef);
    EXPECT_EQ(gmax, 5000);
    EXPECT_EQ(Make<CModel10FF>(0x10FF)->Constants().bayer, 4u);
}

TEST_F(FrameCountTest, WorkedValuesOfChipBOnM1005)
{
    auto* m = Make<CModel1005>(0x1005);
    m->speedLevel = 0;
    m->ApplyResolution(0);
    Mark();
    m->put_ExpoTime(10000); // 10,000 x 56.95 / 3600 = 158 lines
    EXPECT_EQ(Frame(), 1100);
    EXPECT_EQ(Shutter(), 942);
    m->ApplyRoi(m->AlignRoi(RoiRect{0, 0, 1024, 768}));
    EXPECT_EQ(LastFpgaWrite(0x8000), 3344);
    EXPECT_EQ(Frame(), 908);
    // Index 1: the window lives only in the FPGA.
    for (std::uint32_t skip : {0u, 1u}) {
        m = Make<CModel1005>(0x1005);
        m->speedLevel = 0;
        m->skipMode = skip;
        m->ApplyResolution(1);
        Mark();
        m->put_ExpoTime(10000);
        EXPECT_EQ(Frame(), 550);
        EXPECT_EQ(Shutter(), skip ? 401 : 476) << skip;
        Mark();
        m->ApplyRoi(RoiRect{100, 50, 300, 250});
        EXPECT_EQ(LastSensorWrite(0x3038), -1);
        EXPECT_EQ(LastSensorWrite(0x303C), -1);
        EXPECT_EQ(LastFpgaWrite(0x8600), 109);
        EXPECT_EQ(LastFpgaWrite(0x8800), 64);
    }
    EXPECT_EQ(m->QueryParam(1), 53);
    EXPECT_EQ(m->QueryParam(0), 26);
}

TEST_F(FrameCountTest, TriggerTriggerModeHooksAndBlackLevel)
{
    auto* m = Make<CModel10FE>(0x10FE);
    EXPECT_EQ(m->Trigger(5), S_OK);
    ExpectSameSequence({"F 0A00 = 0000", "F 0A00 = 0005"}, Events());
    m->triggerMode_ = 1;
    Mark();
    m->ApplyTriggerMode();
    ExpectGolden("trigger_mode_frame_count.txt");

    // Conversion gain: 0x12 high, 0x02 low on chip A; 0x11 and 0x01 on chip B.
    Mark();
    EXPECT_EQ(m->PLModelHookC(1), S_OK);
    EXPECT_EQ(LastSensorWrite(0x3009), 0x12);
    m->PLModelHookC(0);
    EXPECT_EQ(LastSensorWrite(0x3009), 0x02);
    // The bring-up follows the helper's conversion gain.
    m->put_ConversionGain(1);
    m->ApplyResolution(0);
    EXPECT_EQ(SensorWrites(0x3009).back(), 0x12u);

    // Black level 31 in 8-bit and 496 in 12-bit both write 496, inside the hold.
    Mark();
    EXPECT_EQ(m->put_BlackLevelHw(31), S_OK);
    ExpectSameSequence({"S11 3001 = 0001", "S11 300A = 00F0", "S11 300B = 0001", "S11 3001 = 0000"}, Events());
    m->pixelFormat = 1;
    Mark();
    m->put_BlackLevelHw(496);
    EXPECT_EQ(LastSensorWrite(0x300A), 0xF0);
    EXPECT_EQ(LastSensorWrite(0x300B), 1);

    // The depth hook: FPGA 0x0200, then the speed forced (line and exposure follow).
    Mark();
    m->PLModelHookA(true);
    const auto events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "F 0200 = 0001");
    EXPECT_EQ(events[1], "F 8000 = 1A90");
    EXPECT_NE(LastSensorWrite(0x3020), -1);

    auto* b = Make<CModel1005>(0x1005);
    b->PLModelHookC(1);
    EXPECT_EQ(LastSensorWrite(0x3009), 0x11);
    b->PLModelHookC(0);
    EXPECT_EQ(LastSensorWrite(0x3009), 0x01);
    // The plain models have no such hooks.
    auto* plain = Make<CModel110F>(0x110F);
    EXPECT_EQ(plain->PLModelHookC(1), E_NOTIMPL);
    EXPECT_EQ(plain->put_BlackLevelHw(3), E_NOTIMPL);
}

TEST_F(FrameCountTest, GuidePulseDoublesTheDurationAndRefusesWhatTheRequestCannotCarry)
{
    for (std::uint16_t pid : {0x10FE, 0x1005}) {
        CFpgaWindowModel* m =
            pid == 0x10FE ? static_cast<CFpgaWindowModel*>(Make<CModel10FE>(pid)) : Make<CModel1005>(pid);
        EXPECT_EQ(m->ST4PlusGuide(2, 100), S_OK);
        EXPECT_EQ(Requests(2 + 130), (std::vector<std::pair<int, int>>{{6, 20}})) << pid;
        Mark();
        // A direction above 4 would go out as another request; a doubled duration past
        // wValue's range would wrap.
        EXPECT_EQ(m->ST4PlusGuide(5, 100), E_INVALIDARG);
        EXPECT_EQ(m->ST4PlusGuide(44, 100), E_INVALIDARG);
        EXPECT_EQ(m->ST4PlusGuide(0, 0x80000000u), E_INVALIDARG);
        EXPECT_EQ(m->ST4PlusGuide(0, 983040), E_INVALIDARG); // 1,966,080 / 30 = 65536
        EXPECT_TRUE(cam->Log().empty()) << pid;
        EXPECT_EQ(m->ST4PlusGuide(0, 983039), S_OK); // 1,966,078: wValue 65535, wIndex 28
        EXPECT_EQ(Requests(130), (std::vector<std::pair<int, int>>{{65535, 28}})) << pid;
    }
}

TEST_F(FrameCountTest, TriggerCountsReachTheCameraAndTwelveBitFramesEqualThePattern)
{
    auto* m = Make<CModel10FE>(0x10FE);
    m->pixelFormat = 1;
    m->triggerMode_ = 1;
    m->ApplyResolution(0);
    m->Commands().bSystemInit(3);
    // In a trigger mode the bring-up ends held: no frame comes until a trigger.
    EXPECT_EQ(cam->Fpga(0x0A00), 0);
    const std::uint64_t before = cam->FramesStarted();
    m->Trigger(3);
    std::vector<std::uint8_t> buffer(1920u * 1080u * 2u);
    FrameNode node;
    node.pixelFormat = 1;
    node.buffer = buffer.data();
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(m->ReadFrame(&node, 1920, 1080, nullptr, nullptr, true), 1) << k;
        usbdev::SimFrameGeometry geo;
        const std::vector<std::uint8_t> sent = cam->ExpectedFrame(before + k, &geo);
        EXPECT_EQ(geo.bytesPerSample, 2u);
        EXPECT_TRUE(sent == buffer) << "frame " << k << " is not the pattern";
    }
    EXPECT_EQ(cam->FramesStarted(), before + 3);
    EXPECT_EQ(cam->Fpga(0x0A00), 0) << "three frames used the count up";
}
