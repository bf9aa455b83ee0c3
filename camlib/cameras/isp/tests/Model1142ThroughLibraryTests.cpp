// IspCam21 through the exported C interface against the simulated camera (virtual clock for
// its bring-up pauses, frames unpaced): every readout binned and skipped, two bytes a
// sample, a region, a still at each other readout, the temperature; and a dropped frame
// reported back through the transport, recovered once on the grabber thread while the
// stream goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCmos.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

class Model1142ThroughLibraryTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        usbdev::RegisterCmosSimProfiles();
        cam = PlugAlone(usbdev::CmosSimProfile(GetParam()), false);
        const std::string id = EnumeratedId(GetParam());
        if (!id.empty()) h = Zarvix_Open(id.c_str());
    }
    void TearDown() override
    {
        if (h) {
            Zarvix_Stop(h);
            Zarvix_Close(h);
        }
        usbdev::SimBus::Instance().Clear();
    }
    // Pulls `count` fw x fh frames (stills when `still`), each a later simulated frame than the
    // one before cut at (x, y); frames of another size (from before a change) are skipped, and
    // up to the pull queue's of those queued before it.
    void ExpectFrames(int count, int x, int y, int fw, int fh, bool still = false)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        int stale = 0;
        for (int k = 0; k < count;) {
            ASSERT_EQ(PullOfSize(h, w, image.data(), 8, {fw, fh}, 30, nullptr, still), std::make_pair(fw, fh))
                << "frames stopped coming";
            const std::int64_t found = FindSimulatedFrame(*cam, image, x, y, fw, fh, 0, last);
            // Frames queued before a change may still come first, up to all the library's queues
            // hold (a loaded machine fills them): each must be an earlier simulated frame.
            if (found < 0 && k == 0 && stale++ < kStaleFrames &&
                FindSimulatedFrame(*cam, image, x, y, fw, fh, 0, -1) >= 0)
                continue;
            ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after " << last;
            last = found;
            ++k;
        }
    }
    void Restart() { last = static_cast<std::int64_t>(cam->FramesStarted()) - 1; }

    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = nullptr;
    LibraryEvents w;
    std::int64_t last = -1;
};

TEST_P(Model1142ThroughLibraryTest, EveryReadoutBothSamplingsDepthRegionStillsAndTemperature)
{
    ASSERT_NE(h, nullptr) << "not enumerated";
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    for (int index = 2; index >= 0; --index) {
        SCOPED_TRACE("index " + std::to_string(index));
        ASSERT_EQ(Zarvix_put_eSize(h, static_cast<unsigned>(index)), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        int fw = 0, fh = 0;
        ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
        Restart();
        ExpectFrames(3, 0, 0, fw, fh);
        if (index > 0) {
            // Binning and skipping switch while streaming: frames keep coming after each.
            for (int mode : {0, 1}) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                ASSERT_EQ(Zarvix_put_Mode(h, mode), S_OK);
                Restart();
                ExpectFrames(3, 0, 0, fw, fh);
                std::uint16_t readMode = 0;
                cam->WithLock([&] { readMode = usbdev::CmosSim(*cam)->Sensor(0x3040); });
                EXPECT_EQ((readMode & 0x0800) != 0, mode == 0) << "binning sets bit 11, skipping clears it";
            }
            ASSERT_EQ(Zarvix_Stop(h), S_OK);
        }
    }
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    // Two bytes a sample on the wire, then back.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    std::vector<std::uint16_t> wide(static_cast<std::size_t>(fw) * fh);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(PullOfSize(h, w, wide.data(), 16, {fw, fh}, 30), std::make_pair(fw, fh));
    }
    EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
    EXPECT_EQ(cam->FrameLength(), static_cast<std::uint32_t>(fw) * fh * 2 + 52);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
    {
        SCOPED_TRACE("back at 8 bits");
        Restart();
        ExpectFrames(3, 0, 0, fw, fh);
    }
    // A region, its rows counted from the bottom by the camera object: the sensor's window,
    // programmed mirrored, shows the pattern at the region's place.
    {
        SCOPED_TRACE("region");
        ASSERT_EQ(Zarvix_put_Roi(h, 1000, 600, 800, 480), S_OK);
        Restart();
        ExpectFrames(3, 1000, fh - 600 - 480, 800, 480);
        EXPECT_EQ(cam->Geometry().width, 800u);
        EXPECT_EQ(cam->FrameLength(), 800u * 480u + 52u);
        ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, 0, 0), S_OK);
        Restart();
        ExpectFrames(3, 0, 0, fw, fh);
    }
    // A still at each other readout (the second frame after the switch kept), then the
    // preview again.
    for (unsigned still : {1u, 2u}) {
        SCOPED_TRACE("still " + std::to_string(still));
        int sw = 0, sh = 0;
        ASSERT_EQ(Zarvix_get_Resolution(h, still, &sw, &sh), S_OK);
        Restart();
        ASSERT_EQ(Zarvix_Snap(h, still), S_OK);
        ExpectFrames(1, 0, 0, sw, sh, true);
        const usbdev::SimFrameGeometry geo = cam->ExpectedGeometry(static_cast<std::uint64_t>(last));
        EXPECT_EQ(geo.width, static_cast<std::uint32_t>(sw)) << "a frame of the still's own readout";
        Restart();
        ExpectFrames(3, 0, 0, fw, fh);
    }
    cam->WithLock([&] { usbdev::CmosSim(*cam)->temperatureRaw = 454; });
    std::int16_t t = 0;
    EXPECT_EQ(Zarvix_get_Temperature(h, &t), S_OK);
    EXPECT_EQ(t, 995);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_P(Model1142ThroughLibraryTest, ADroppedFrameIsRecoveredOnceOnTheGrabberThread)
{
    ASSERT_NE(h, nullptr) << "not enumerated";
    IZarvixInternalInternal* ii = nullptr;
    // A read held in flight cannot be shown under virtual time: there a read the camera has no
    // data for times out at once (and two time-outs in a row end the stream), so the grabber
    // would go on between reads. This test runs on the real clock; the hold is short.
    win::InstallClock(nullptr);
    ASSERT_EQ(h->QueryInterface(IID_IZarvixInternalInternal, reinterpret_cast<void**>(&ii)), S_OK);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_eSize(h, 2), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ExpectFrames(2, 0, 0, fw, fh);

    // The grabber held in a frame read: the notifications return at once and send nothing.
    // Holding frames back stops only the next frame; the read is in flight once it waits here.
    cam->WithLock([&] { usbdev::CmosSim(*cam)->holdFrames = true; });
    ASSERT_TRUE(w.WaitUntil([&] { return cam->ReadsWaitingForData() > 0; }, 10))
        << "the library keeps no read waiting at the held camera";
    cam->ClearLog();
    EXPECT_EQ(ii->TransportCall(-4, 0, 0), S_OK);
    EXPECT_EQ(ii->TransportCall(-4, 0, 0), S_OK);
    EXPECT_EQ(ii->TransportCall(-3, 0, 0), S_OK);
    for (const auto& e : cam->Log()) {
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "the notification reached the device";
    }
    auto resets = [&] {
        int n = 0;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") ++n;
        return n;
    };
    EXPECT_EQ(resets(), 0) << "no recovery while the read is in flight";
    EXPECT_GT(cam->ReadsWaitingForData(), 0u) << "the read was still in flight at the check";
    cam->WithLock([&] {
        usbdev::CmosSim(*cam)->holdFrames = false;
        cam->WakeWaitingReadsLocked();
    });
    // The recovery ends with the gain word; frames after it equal the pattern. A stream that
    // stops (the library's stream-end event, or no frame at all) fails here within seconds.
    auto recovered = [&] {
        bool reset = false;
        for (const auto& e : cam->Log()) {
            if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") reset = true;
            if (reset && e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::SensorWord &&
                e.reg == 0x305E)
                return true;
        }
        return false;
    };
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!recovered() && w.Ended() == 0 && std::chrono::steady_clock::now() < until) {
        const int seen = w.Frames();
        int width = 0, height = 0;
        if (Zarvix_PullImage(h, image.data(), 8, &width, &height) != S_OK) w.Wait(&w.frames, seen, 1);
    }
    ASSERT_EQ(w.Ended(), 0) << "the stream ended after the notifications";
    ASSERT_TRUE(recovered()) << "no port reset, bring-up, speed and gain within 20 s";
    Restart();
    ExpectFrames(3, 0, 0, fw, fh);
    EXPECT_EQ(resets(), 1) << "two notifications before the next read give one recovery";
    for (const auto& e : cam->Log()) {
        if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") {
            EXPECT_NE(e.thread, std::this_thread::get_id()) << "the port reset runs on the grabber thread";
        }
    }
    EXPECT_EQ(w.Ended(), 0) << "the stream went on";
    ii->Release();
}

TEST_P(Model1142ThroughLibraryTest, ASensorThatNeverAnswersFailsTheStartAndALaterStartWorks)
{
    ASSERT_NE(h, nullptr) << "not enumerated";
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    cam->WithLock([&] { usbdev::CmosSim(*cam)->chipSilent = true; });
    const std::uint64_t start = clock.clock().NowMs();
    EXPECT_NE(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    EXPECT_GE(clock.clock().NowMs() - start, 1000u) << "the probe's second";
    EXPECT_EQ(cam->OpenHandles(), 0) << "a failed start leaves nothing open";
    cam->WithLock([&] { usbdev::CmosSim(*cam)->chipSilent = false; });
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ExpectFrames(3, 0, 0, fw, fh);
}

INSTANTIATE_TEST_SUITE_P(IspCam21, Model1142ThroughLibraryTest, ::testing::Values(0x1142, 0x1143), PidTestName);

} // namespace
