// Every ISP row through the exported C interface against the simulated camera: enumerate,
// open, stream by pull with the trailer's sequence numbers and timestamps, high bit depth,
// a region, a still at the other readout, the temperature, stop and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesIsp.h"
#include "win/Clock.h"
#include "zarvix.h"

// The ISP rows (both of each model) and what the test expects of them.
struct IspRow {
    std::uint16_t pid;
    bool twoModes;    // a still at index 1
    bool temperature; // a temperature law
    bool trailerParsed;
    // The region asked for through the interface (rows counted from the bottom), one that
    // the model's alignment keeps.
    int roiX = 200, roiY = 100, roiW = 400, roiH = 320;
    // The sensor crops a region (else every frame is the readout's whole).
    bool region = true;
};

namespace {

const IspRow kIspRows[] = {
    {0x11D0, true, true, true},
    {0x11D1, true, true, true},
    {0x11C0, false, true, true},
    {0x11C1, false, true, true},
    {0x1138, true, true, true},
    {0x1139, true, true, true},
    {0x111C, true, true, false},
    {0x111D, true, true, false},
    {0x114C, true, true, true},
    {0x114D, true, true, true},
    // clang-format off
    {0x113A, false, false, true}, {0x113B, false, false, true},
    {0x111A, true, false, true}, {0x111B, true, false, true},
    {0x1217, true, false, true}, {0x1218, true, false, true},
    // 24-column steps: the region is centred on the sensor's rows.
    {0x116C, true, false, true, 192, 100, 408, 1960}, {0x116D, true, false, true, 192, 100, 408, 1960},
    {0x11FA, true, true, true, 192, 100, 408, 372}, {0x11FB, true, true, true, 192, 100, 408, 372},
    {0x116A, true, true, true}, {0x116B, true, true, true},
    {0x11E4, true, true, false, 192, 386, 408, 1392}, {0x11E5, true, true, false, 192, 386, 408, 1392},
    {0x1134, true, false, true, 200, 100, 400, 320, false}, {0x1135, true, false, true, 200, 100, 400, 320, false},
    {0x118A, true, true, true}, {0x118B, true, true, true},
    {0x1122, true, false, true, 200, 100, 400, 320, false}, {0x1123, true, false, true, 200, 100, 400, 320, false},
    // Firmware without the firmware word: nothing parsed.
    {0x1209, true, true, false}, {0x120A, true, true, false},
    {0x120D, false, true, false}, {0x120E, false, true, false},
    {0x11C4, true, false, false, 200, 100, 400, 320, false}, {0x11C5, true, false, false, 200, 100, 400, 320, false},
    // The Panasonic SPI sensors: 0x113E's second readout is the sensor's centre (its still is
    // in the readouts test below).
    {0x113C, true, false, false, 200, 100, 400, 320, false}, {0x113D, true, false, false, 200, 100, 400, 320, false},
    {0x113E, false, false, false, 240, 100, 480, 320}, {0x113F, false, false, false, 240, 100, 480, 320},
    // clang-format on
};

} // namespace

class IspThroughLibraryTest : public ::testing::TestWithParam<IspRow> {
protected:
    void SetUp() override
    {
        usbdev::RegisterIspSimProfiles();
        cam = PlugAlone(usbdev::IspSimProfile(GetParam().pid), true);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // The models' pauses and the frames' pace pass at once, on the clock the trailer's
    // timestamps are read against.
    win::ScopedVirtualClock clock;

    // Pulls `count` w x h frames (stills when `still`); each is a later simulated frame, cut
    // at (x, y); with the trailer parsed the sequence numbers rise and the timestamps lie on
    // the camera's clock.
    // `sensorHeight` > 0: the region's rows are counted from the bottom of that height.
    void ExpectFrames(IZarvix* h, LibraryEvents& w, int count, int x, int y, int fw, int fh, bool still = false,
                      int sensorHeight = 0)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        std::int64_t last = after;
        std::uint32_t lastSequence = 0;
        int stale = 0;
        for (int k = 0; k < count;) {
            // Frames of another size are from before the change.
            FrameDescriptor info{};
            if (PullOfSize(h, w, image.data(), 8, {fw, fh}, 60, &info, still) != std::make_pair(fw, fh)) break;
            const std::int64_t found = FindSimulatedFrame(*cam, image, x, y, fw, fh, sensorHeight, last);
            // Frames queued before a change may still come first, up to all the library's queues
            // hold (a loaded machine fills them): each must be an earlier simulated frame.
            if (found < 0 && k == 0 && stale++ < kStaleFrames &&
                FindSimulatedFrame(*cam, image, x, y, fw, fh, sensorHeight, -1) >= 0)
                continue;
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after " << last;
            if (still) {
                // A frame of the still's own readout, not a corner of a preview frame.
                const usbdev::SimFrameGeometry geo = cam->ExpectedGeometry(static_cast<std::uint64_t>(found));
                EXPECT_EQ(geo.width, static_cast<std::uint32_t>(fw));
                EXPECT_EQ(geo.height, static_cast<std::uint32_t>(fh));
            }
            if (GetParam().trailerParsed) {
                EXPECT_EQ(info.flag & 1u, 1u);
                if (k) {
                    EXPECT_GT(info.sequence, lastSequence);
                }
                EXPECT_LE(info.timestamp, win::CurrentClock().NowMs() * 1000ull);
                lastSequence = info.sequence;
            }
            last = found;
            ++k;
            if (k == count) {
                after = last;
                return;
            }
        }
        FAIL() << "frames stopped coming";
    }
    std::shared_ptr<usbdev::SimCamera> cam;
    std::int64_t after = -1;
};

TEST_P(IspThroughLibraryTest, EnumerateOpenStreamRoiDepthStillTemperatureStopClose)
{
    const IspRow row = GetParam();
    const std::string id = EnumeratedId(row.pid);
    ASSERT_FALSE(id.empty()) << "not enumerated";
    IZarvix* h = Zarvix_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    {
        SCOPED_TRACE("whole frame");
        ExpectFrames(h, w, 5, 0, 0, fw, fh);
    }
    // Two bytes a sample on the wire, then back: frames keep coming after each change.
    after = static_cast<std::int64_t>(cam->FramesStarted());
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    std::vector<std::uint16_t> wide(static_cast<std::size_t>(fw) * fh);
    FrameDescriptor info{};
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {fw, fh}, 60, &info), std::make_pair(fw, fh));
    }
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    after = static_cast<std::int64_t>(cam->FramesStarted());
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    {
        SCOPED_TRACE("back at 8 bits");
        ExpectFrames(h, w, 5, 0, 0, fw, fh);
    }
    // A region above every minimum: its frames are cut from the sensor at its place.
    after = static_cast<std::int64_t>(cam->FramesStarted());
    ASSERT_EQ(Zarvix_put_Roi(h, row.roiX, row.roiY, row.roiW, row.roiH), S_OK);
    if (row.region) {
        SCOPED_TRACE("region");
        ExpectFrames(h, w, 5, row.roiX, row.roiY, row.roiW, row.roiH, false, fh);
    } else {
        // No sensor window: the camera sends the whole readout and the library cuts the
        // region, its rows counted from the bottom as the sensors that crop count them.
        SCOPED_TRACE("region cut by the library");
        ExpectFrames(h, w, 5, row.roiX, fh - row.roiY - row.roiH, row.roiW, row.roiH);
        EXPECT_EQ(cam->Geometry().width, static_cast<std::uint32_t>(fw));
        EXPECT_EQ(cam->Geometry().height, static_cast<std::uint32_t>(fh));
    }
    ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, 0, 0), S_OK);
    if (row.twoModes) {
        // A still at the other readout, then the preview again.
        int sw = 0, sh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, 1, &sw, &sh), S_OK);
        // The frame counter may count frames the reset dropped: the still is one of the
        // frames of its own size, which only the switch makes.
        after = static_cast<std::int64_t>(cam->FramesStarted()) - 4;
        const std::int64_t beforeSnap = after;
        ASSERT_EQ(Zarvix_Snap(h, 1), S_OK);
        {
            SCOPED_TRACE("still");
            ExpectFrames(h, w, 1, 0, 0, sw, sh, true);
        }
        // Preview frames queued before the still may come first: the preview has resumed
        // once frames sent after the still arrive. The search starts a few frames before the
        // snap, not at the first frame: on the large sensors every frame searched is a whole
        // pattern made again (minutes under the thread sanitizer from frame 0).
        const std::int64_t stillFrame = after;
        after = std::max<std::int64_t>(-1, beforeSnap - 8);
        SCOPED_TRACE("preview after the still");
        ExpectFrames(h, w, 6, 0, 0, fw, fh);
        EXPECT_GT(after, stillFrame);
    }
    std::int16_t t = 0;
    EXPECT_EQ(Zarvix_get_Temperature(h, &t), row.temperature ? S_OK : E_NOTIMPL);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(IspRows, IspThroughLibraryTest, ::testing::ValuesIn(kIspRows), PidTestName);

// The rows with more readouts than the still's and those with a trigger input: every readout
// streams the pattern at 8 bits and at two bytes a sample, and in a trigger mode each trigger
// brings exactly its frames.
struct IspTriggerRow {
    std::uint16_t pid;
    unsigned readouts;
    bool trigger;
    // Where readout 1 lies on the sensor (a centred crop).
    int crop1X = 0, crop1Y = 0;
};

class IspReadoutsAndTriggerTest : public ::testing::TestWithParam<IspTriggerRow> {
protected:
    void SetUp() override
    {
        usbdev::RegisterIspSimProfiles();
        cam = PlugAlone(usbdev::IspSimProfile(GetParam().pid), true);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // The next frame pulled: the pattern of a frame sent after `after` (returned), w x h.
    // Frames queued before a depth change may still come first (at most the pull queue's).
    std::int64_t PullPattern(IZarvix* h, LibraryEvents& w, int fw, int fh, std::int64_t after, int x = 0, int y = 0)
    {
        return PullSimulatedFrame(h, w, *cam, fw, fh, after, x, y, 4);
    }
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(IspReadoutsAndTriggerTest, EveryReadoutStreamsAndTriggersCountFrames)
{
    const IspTriggerRow row = GetParam();
    const std::string id = EnumeratedId(row.pid);
    ASSERT_FALSE(id.empty()) << "not enumerated";
    LibraryEvents w;
    IZarvix* h = Zarvix_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    // Stopped and closed however the test ends: the callback must not outlive the waiter.
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    std::int64_t after = -1;
    int fw = 0, fh = 0;
    // The readout is chosen before a start; the last one started stays for the triggers.
    for (unsigned index = row.readouts; index-- > 0;) {
        SCOPED_TRACE(index);
        ASSERT_EQ(Zarvix_put_eSize(h, index), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
        int rw = 0, rh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, index, &rw, &rh), S_OK);
        EXPECT_EQ(std::make_pair(fw, fh), std::make_pair(rw, rh));
        // Five frames, each a later one than the last.
        for (int k = 0; k < 5; ++k) {
            const std::int64_t found =
                PullPattern(h, w, fw, fh, after, index == 1 ? row.crop1X : 0, index == 1 ? row.crop1Y : 0);
            ASSERT_GT(found, after);
            after = found;
        }
        // Two bytes a sample at this readout, then back to 8 bits.
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
        std::vector<std::uint16_t> wide(static_cast<std::size_t>(fw) * fh);
        FrameDescriptor info{};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {fw, fh}, 60, &info), std::make_pair(fw, fh));
        }
        EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
        EXPECT_EQ(cam->FrameLength(), static_cast<std::uint32_t>(fw * fh * 2 + 52));
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
        after = static_cast<std::int64_t>(cam->FramesStarted());
        for (int k = 0; k < 2; ++k) {
            const std::int64_t found =
                PullPattern(h, w, fw, fh, after, index == 1 ? row.crop1X : 0, index == 1 ? row.crop1Y : 0);
            ASSERT_GT(found, after);
            after = found;
        }
        if (index) {
            ASSERT_EQ(Zarvix_Stop(h), S_OK);
        }
    }
    if (row.trigger) {
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
        // Frames under way when the mode changed may still arrive: let them, then drain.
        ASSERT_NO_FATAL_FAILURE(ExpectTriggersBringTheirFrames(h, w, *cam, fw, fh, after, 4, false));
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(IspRows, IspReadoutsAndTriggerTest,
                         ::testing::Values(IspTriggerRow{0x1209, 2, false}, IspTriggerRow{0x11C4, 4, true},
                                           IspTriggerRow{0x11C5, 4, true}, IspTriggerRow{0x120D, 1, true},
                                           IspTriggerRow{0x120E, 1, true}, IspTriggerRow{0x113C, 3, false},
                                           IspTriggerRow{0x113E, 4, false, 648, 490},
                                           IspTriggerRow{0x113F, 4, false, 648, 490}),
                         PidTestName);
