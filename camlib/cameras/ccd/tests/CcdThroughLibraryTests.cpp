// Every Sony-CCD row through the exported C interface against the simulated camera:
// enumerate, open, stream by pull at every resolution (pixels compared with the pattern),
// two bytes a sample and back, a region cut from the readout, triggers that bring exactly
// their frames, the temperature, stop and close.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

struct CcdRow {
    std::uint16_t pid;
    unsigned readouts;
    bool cooled;
};

namespace {

const CcdRow kCcdRows[] = {
    {0x103A, 2, true},  {0x104E, 2, true},  {0x1039, 2, true},  {0x104D, 2, true},  {0x8826, 1, false},
    {0x9826, 1, false}, {0x8825, 1, false}, {0x9825, 1, false}, {0x11D4, 2, true},  {0x11D5, 2, true},
    {0x101D, 2, true},  {0x1031, 2, true},  {0x1022, 2, true},  {0x1036, 2, true},  {0x1021, 2, true},
    {0x1035, 2, true},  {0x1083, 1, false}, {0x1097, 1, false}, {0x1082, 1, false}, {0x1096, 1, false},
    {0x108C, 2, false}, {0x10A0, 2, false}, {0x1090, 2, false}, {0x10A4, 2, false}, {0x101A, 1, true},
    {0x102E, 1, true},  {0x4020, 1, true},  {0x4021, 1, true},  {0x101C, 1, true},  {0x1030, 1, true},
    {0x101B, 1, true},  {0x102F, 1, true},  {0x1016, 3, true},  {0x102A, 3, true},  {0x1015, 3, true},
    {0x1029, 3, true},  {0x1085, 3, false}, {0x1099, 3, false}, {0x4004, 3, false}, {0x4005, 3, false},
    {0x1012, 2, true},  {0x1026, 2, true},  {0x400A, 2, true},  {0x400B, 2, true},  {0x1089, 2, false},
    {0x109D, 2, false}, {0x2106, 2, false}, {0x2107, 2, false}, {0x1088, 2, false}, {0x109C, 2, false},
};

} // namespace

class CcdThroughLibraryTest : public ::testing::TestWithParam<CcdRow> {
protected:
    void SetUp() override
    {
        usbdev::RegisterCcdSimProfiles();
        cam = PlugAlone(usbdev::CcdSimProfile(GetParam().pid), true);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // The bring-up pauses and the frames' pace pass at once.
    win::ScopedVirtualClock clock;

    // The next frame pulled: the pattern of a frame sent after `after` (returned), w x h, from
    // (x, y) of the frame the camera sent. Frames read before a depth change may still come
    // first.
    std::int64_t PullPattern(IZarvix* h, LibraryEvents& w, int fw, int fh, std::int64_t after, int x = 0, int y = 0)
    {
        return PullSimulatedFrame(h, w, *cam, fw, fh, after, x, y, kStaleFrames);
    }
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(CcdThroughLibraryTest, EveryReadoutStreamsDepthsTriggersAndStops)
{
    const CcdRow row = GetParam();
    const std::string id = EnumeratedId(row.pid);
    ASSERT_FALSE(id.empty()) << "not enumerated";
    LibraryEvents w;
    IZarvix* h = Zarvix_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    // The family starts in its 14-bit format: 8 bits on the wire first.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    std::int64_t after = -1;
    int fw = 0, fh = 0;
    for (unsigned index = row.readouts; index-- > 0;) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Zarvix_put_eSize(h, index), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
        int rw = 0, rh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, index, &rw, &rh), S_OK);
        EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(rw, rh));
        for (int k = 0; k < 4; ++k) {
            const std::int64_t found = PullPattern(h, w, fw, fh, after);
            ASSERT_GT(found, after);
            after = found;
        }
        EXPECT_EQ(cam->FrameLength(), static_cast<std::uint32_t>(fw * fh + 4));
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
        std::vector<std::uint16_t> wide(static_cast<std::size_t>(fw) * fh);
        FrameDescriptor info{};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {fw, fh}, 60, &info), std::make_pair(fw, fh));
        }
        EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
        EXPECT_EQ(cam->FrameLength(), static_cast<std::uint32_t>(fw * fh * 2 + 4));
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
        // Frames count from 0: the next frame the camera starts is number FramesStarted(), and
        // it may already be an 8-bit one; passing it over too spent one more of the stale
        // allowance than the frames queued before the change need.
        after = static_cast<std::int64_t>(cam->FramesStarted()) - 1;
        for (int k = 0; k < 2; ++k) {
            const std::int64_t found = PullPattern(h, w, fw, fh, after);
            ASSERT_GT(found, after);
            after = found;
        }
        // No sensor window: the camera sends the whole readout and the camera object cuts the
        // region out of it, its rows counted from the bottom.
        ASSERT_EQ(Zarvix_put_Roi(h, 64, 32, 256, 128), S_OK);
        for (int k = 0; k < 2; ++k) {
            const std::int64_t found = PullPattern(h, w, 256, 128, after, 64, fh - 32 - 128);
            ASSERT_GT(found, after);
            after = found;
        }
        EXPECT_EQ(cam->FrameLength(), static_cast<std::uint32_t>(fw * fh + 4));
        ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, 0, 0), S_OK);
        for (int k = 0; k < 2; ++k) {
            const std::int64_t found = PullPattern(h, w, fw, fh, after);
            ASSERT_GT(found, after);
            after = found;
        }
        if (index) {
            ASSERT_EQ(Zarvix_Stop(h), S_OK);
        }
    }
    // Software trigger: each trigger brings exactly its frames.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectTriggersBringTheirFrames(h, w, *cam, fw, fh, after, 6, true));
    std::int16_t t = 0;
    if (row.cooled) {
        EXPECT_EQ(Zarvix_get_Temperature(h, &t), S_OK);
        EXPECT_EQ(t, 250);
    } else {
        EXPECT_NE(Zarvix_get_Temperature(h, &t), S_OK);
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(CcdRows, CcdThroughLibraryTest, ::testing::ValuesIn(kCcdRows), PidTestName);
