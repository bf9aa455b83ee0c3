// Every Sony-CCD row through the exported C interface against the simulated camera:
// enumerate, open, stream by pull at every resolution (pixels compared with the pattern),
// two bytes a sample and back, a region cut from the readout, triggers that bring exactly
// their frames, the temperature, stop and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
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

// The models once each (their first rows; a second row is the same camera on another bus).
class CcdFirstRowTest : public CcdThroughLibraryTest {};

std::vector<CcdRow> FirstRows()
{
    std::vector<CcdRow> rows;
    for (std::size_t i = 0; i < std::size(kCcdRows); i += 2) rows.push_back(kCcdRows[i]);
    return rows;
}

// The family's default is its 14-bit raw format, in which the camera sends samples up to
// 16383. Auto exposure from the first-start settings (on, at most 350 ms and 500 % as the
// program sets them) brings the raw picture's brightness to the target of 120 within its dead
// band of 4: the window's mean the library weighs is the frame's mean here (the pattern's ramp
// repeats across the frame), within a level and a half. With the exposure and the gain at
// those limits the sensor is full and the 8-bit picture reaches 255. A camera whose samples
// read four times too dark ran to both limits and a picture topping out at 63.
TEST_P(CcdFirstRowTest, FirstStartAutoExposureSettlesOnMidGreyAndTheBytesReachFull)
{
    const std::string id = EnumeratedId(GetParam().pid);
    ASSERT_FALSE(id.empty()) << "not enumerated";
    cam->SetNoise(false);
    LibraryEvents w;
    IZarvix* h = Zarvix_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    int value = 0;
    ASSERT_EQ(Zarvix_get_AutoExpoEnable(h, &value), S_OK);
    ASSERT_EQ(value, 1) << "auto exposure is on at first start";
    ASSERT_EQ(Zarvix_get_Option(h, ZARVIX_OPTION_BITDEPTH, &value), S_OK);
    ASSERT_EQ(value, 1) << "the 14-bit format is the first-start one";
    ASSERT_EQ(Zarvix_put_MaxAutoExpoTimeAGain(h, 350000, 500), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>((fw * 3 + 3) & ~3) * fh);
    const unsigned exposure = PullUntilExposureSettles(h, w, image.data(), 24, {fw, fh});
    std::uint16_t gain = 0;
    ASSERT_EQ(Zarvix_get_ExpoAGain(h, &gain), S_OK);
    EXPECT_LT(exposure, 350000u);
    EXPECT_LT(gain, 500);
    // At the limits the picture the program shows reaches full.
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 350000), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 500), S_OK);
    for (int k = 0; k <= kStaleFrames; ++k)
        ASSERT_EQ(PullOfSize(h, w, image.data(), 24, {fw, fh}), std::make_pair(fw, fh));
    EXPECT_EQ(*std::max_element(image.begin(), image.end()), 255);
    // The settled exposure and gain again, the raw picture's bytes as the library measured them.
    ASSERT_EQ(Zarvix_Stop(h), S_OK);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoTime(h, exposure), S_OK);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, gain), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(fw) * fh);
    for (int k = 0; k <= kStaleFrames; ++k)
        ASSERT_EQ(PullOfSize(h, w, raw.data(), 8, {fw, fh}), std::make_pair(fw, fh));
    double sum = 0;
    for (std::uint8_t v : raw) sum += v;
    EXPECT_NEAR(sum / static_cast<double>(raw.size()), 120, 5.5);
}

INSTANTIATE_TEST_SUITE_P(CcdRows, CcdThroughLibraryTest, ::testing::ValuesIn(kCcdRows), PidTestName);
INSTANTIATE_TEST_SUITE_P(CcdModels, CcdFirstRowTest, ::testing::ValuesIn(FirstRows()), PidTestName);
