// The USB3 CMOS-bridge models through the exported C interface on the simulated camera:
// raw frames equal the simulated frames at every resolution and sampling mode (a region is
// cut in software from the whole frame), and a lost transfer under automatic recovery is
// mended on the grabber thread while the stream goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesCmos.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

struct Usb3Case {
    std::uint16_t pid;
    std::uint16_t bcdDevice;
    bool hasMode = true;                     // bin or skip at the reduced sizes
    int extraRowsWidth = 0;                  // at this width the camera sends four rows more than it shows
    std::uint16_t exposureRegister = 0x3012; // the shutter's (low) register
};
void PrintTo(const Usb3Case& c, std::ostream* os) { *os << std::hex << c.pid << " rev " << c.bcdDevice; }
std::string Usb3CaseName(const ::testing::TestParamInfo<Usb3Case>& info)
{
    char name[16];
    std::snprintf(name, sizeof name, "%04X_rev%u", info.param.pid, info.param.bcdDevice);
    return name;
}

class Usb3RawPixelsTest : public ::testing::TestWithParam<Usb3Case> {
protected:
    void SetUp() override
    {
        usbdev::RegisterCmosSimProfiles();
        usbdev::SimBus::Instance().Clear();
        auto profile = usbdev::CmosSimProfile(GetParam().pid);
        profile.bcdDevice = GetParam().bcdDevice;
        cam = usbdev::SimBus::Instance().Plug(profile);
        cam->SetPacing(false);
        char id[16];
        std::snprintf(id, sizeof id, "0-%04x", GetParam().pid);
        h = Zarvix_Open(id);
    }
    void TearDown() override
    {
        if (h) Zarvix_Close(h);
        usbdev::SimBus::Instance().Clear();
    }
    // Pulls `count` raw frames of fw x fh at (roiX, roiY), each a later simulated frame
    // than the one before; the last frame found.
    std::int64_t ExpectPattern(int count, int roiX, int roiY, int fw, int fh, int sensorHeight, std::int64_t last = -1)
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
        for (int k = 0; k < count; ++k) {
            EXPECT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 1), 1);
            const std::int64_t found = FindSimulatedFrame(*cam, image, roiX, roiY, fw, fh, sensorHeight, last);
            EXPECT_GE(found, 0) << "pull " << k << " is no simulated frame after frame " << last;
            if (found < 0) return last;
            last = found;
        }
        return last;
    }
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = nullptr;
    LibraryEvents w;
};

TEST_P(Usb3RawPixelsTest, EveryResolutionAndSamplingModeThenASoftwareRegion)
{
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    const int count = static_cast<int>(Zarvix_get_ResolutionNumber(h));
    ASSERT_GT(count, 0);
    for (int index = count - 1; index >= 0; --index) {
        ASSERT_EQ(Zarvix_put_eSize(h, static_cast<unsigned>(index)), S_OK);
        ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
        int fw = 0, fh = 0;
        ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
        for (int mode : {1, 0}) {
            if (!GetParam().hasMode && mode == 0) continue;
            SCOPED_TRACE("index " + std::to_string(index) + " mode " + std::to_string(mode));
            if (GetParam().hasMode) {
                ASSERT_EQ(Zarvix_put_Mode(h, mode), S_OK);
            }
            // The image is the first rows sent; the extra rows below it are not shown.
            ExpectPattern(3, 0, 0, fw, fh, fw == GetParam().extraRowsWidth ? fh + 4 : fh);
        }
        if (index > 0) {
            ASSERT_EQ(Zarvix_Stop(h), S_OK);
        }
    }
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    ASSERT_EQ(Zarvix_put_Roi(h, 400, 202, 800, 400), S_OK);
    SCOPED_TRACE("region");
    // The camera object counts a region's rows from the bottom of the frame.
    ExpectPattern(3, 400, fh - 202 - 400, 800, 400, fh);
    EXPECT_EQ(cam->Geometry().originX, 0u) << "the sensor still reads the whole frame";
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    EXPECT_EQ(cam->OpenHandles(), 0);
}

TEST_P(Usb3RawPixelsTest, LostTransferIsRecoveredOnTheGrabberThreadAndTheStreamGoesOn)
{
    ASSERT_NE(h, nullptr);
    IZarvixInternalInternal* ii = nullptr;
    ASSERT_EQ(h->QueryInterface(IID_IZarvixInternalInternal, reinterpret_cast<void**>(&ii)), S_OK);
    ASSERT_EQ(ii->EnableAutoRecovery(-4), S_OK);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    const int sent = fw == GetParam().extraRowsWidth ? fh + 4 : fh;
    std::int64_t last = ExpectPattern(2, 0, 0, fw, fh, sent);

    // Hold the grabber in a frame read: frames stop flowing on the simulated side. The
    // notifications below must reach it there, not while it still works on a frame it had
    // (it runs a pending recovery before its next read, so one coming between two
    // notifications would run twice): its reads wait, and the frame it had is done with.
    cam->WithLock([&] { usbdev::CmosSim(*cam)->holdFrames = true; });
    ASSERT_TRUE(w.WaitUntil([&] { return cam->ReadsWaitingForData() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cam->ClearLog();
    EXPECT_EQ(ii->TransportCall(-4, 0, 0), S_OK);
    EXPECT_EQ(ii->TransportCall(-4, 0, 0), S_OK);
    EXPECT_EQ(ii->TransportCall(-3, 0, 0), S_OK);
    auto resets = [&] {
        int n = 0;
        for (const auto& e : cam->Log())
            if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") ++n;
        return n;
    };
    // The grabber may run the recovery at any moment from here on (before its next read), but
    // never the notifying thread.
    const auto fromThisThread = [&] {
        int n = 0;
        for (const auto& e : cam->Log())
            if (e.thread == std::this_thread::get_id()) ++n;
        return n;
    };
    EXPECT_EQ(fromThisThread(), 0) << "the notification itself reaches the device";
    cam->WithLock([&] {
        usbdev::CmosSim(*cam)->holdFrames = false;
        cam->WakeWaitingReadsLocked();
    });
    // The bring-up is followed by the exposure write of the re-applied speed; pull frames until
    // the log shows it after the port reset, then frames after it must equal the pattern.
    auto recovered = [&] {
        bool seenReset = false, bringUp = false;
        for (const auto& e : cam->Log()) {
            if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") seenReset = true;
            if (seenReset && e.kind == usbdev::SimLogEntry::Write && e.space == usbdev::SimSpace::SensorWord)
                bringUp = true;
            if (bringUp && e.kind == usbdev::SimLogEntry::Write && e.reg == GetParam().exposureRegister) return true;
        }
        return false;
    };
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh);
    for (int k = 0; k < 500 && !recovered(); ++k) PullFramesOfSize(h, w, image, {fw, fh}, 1);
    ASSERT_TRUE(recovered()) << "port reset, bring-up and speed on the grabber thread";
    // Frames queued before the recovery may still come first; three later ones must follow
    // and every frame pulled must equal the pattern.
    const auto before = static_cast<std::int64_t>(cam->FramesStarted());
    int fresh = 0;
    for (int k = 0; k < 12 && fresh < 3; ++k) {
        ASSERT_EQ(PullFramesOfSize(h, w, image, {fw, fh}, 1), 1);
        const std::int64_t found = FindSimulatedFrame(*cam, image, 0, 0, fw, fh, sent, last);
        ASSERT_GE(found, 0) << "pull " << k << " is no simulated frame after frame " << last;
        last = found;
        if (found > before) ++fresh;
    }
    EXPECT_EQ(fresh, 3) << "streaming resumed after the recovery";
    EXPECT_EQ(resets(), 1) << "two notifications before the next read give one recovery";
    for (const auto& e : cam->Log()) {
        if (e.kind == usbdev::SimLogEntry::Operation && e.operation == "ResetPort") {
            EXPECT_NE(e.thread, std::this_thread::get_id()) << "the port reset runs on the grabber thread";
        }
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    ii->Release();
}

INSTANTIATE_TEST_SUITE_P(TenMp, Usb3RawPixelsTest,
                         ::testing::Values(Usb3Case{0x1148, 2}, Usb3Case{0x1149, 3}, Usb3Case{0xC010, 3},
                                           Usb3Case{0x4010, 2}, Usb3Case{0xC850, 2}, Usb3Case{0x3850, 3}),
                         Usb3CaseName);

INSTANTIATE_TEST_SUITE_P(ThreeMp, Usb3RawPixelsTest,
                         ::testing::Values(Usb3Case{0xC310, 3, false}, Usb3Case{0x4310, 2, false},
                                           Usb3Case{0x3312, 2, false, 1280}, Usb3Case{0x4312, 3, false, 1280}),
                         Usb3CaseName);

INSTANTIATE_TEST_SUITE_P(FiveMp, Usb3RawPixelsTest,
                         ::testing::Values(Usb3Case{0xC510, 2, true, 0, 0x09}, Usb3Case{0xD510, 3, true, 0, 0x09},
                                           Usb3Case{0x3511, 3, true, 0, 0x09}, Usb3Case{0x4510, 2, true, 0, 0x09}),
                         Usb3CaseName);

INSTANTIATE_TEST_SUITE_P(FourteenMp, Usb3RawPixelsTest,
                         ::testing::Values(Usb3Case{0xC014, 2}, Usb3Case{0xCB14, 3}, Usb3Case{0x3014, 3},
                                           Usb3Case{0x4B14, 2}, Usb3Case{0x3BB4, 2}, Usb3Case{0x4BB4, 3}),
                         Usb3CaseName);

INSTANTIATE_TEST_SUITE_P(EighteenMp, Usb3RawPixelsTest, ::testing::Values(Usb3Case{0x3018, 2}, Usb3Case{0x4018, 3}),
                         Usb3CaseName);

// M3018's temperature through the C interface while it streams: the raw reading converted
// to tenths of a degree; a failed read gives E_FAIL.
TEST(Usb3TemperatureTest, EighteenMpReportsItsSensorTemperature)
{
    usbdev::RegisterCmosSimProfiles();
    auto cam = PlugAlone(usbdev::CmosSimProfile(0x4018), false);
    IZarvix* h = Zarvix_Open("0-4018");
    ASSERT_NE(h, nullptr);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    std::vector<std::uint8_t> image(4912u * 3684u * 3u);
    EXPECT_EQ(PullFramesOfSize(h, w, image, {4912, 3684}, 2), 2);
    for (std::uint16_t raw : {std::uint16_t{700}, std::uint16_t{400}}) {
        cam->WithLock([&] { usbdev::CmosSim(*cam)->temperatureRaw = raw; });
        std::int16_t t = 0;
        EXPECT_EQ(Zarvix_get_Temperature(h, &t), S_OK);
        EXPECT_EQ(t, static_cast<std::int16_t>((raw - 331.92) / 1.2261 * 10)) << raw;
    }
    cam->WithLock([&] { usbdev::CmosSim(*cam)->failReads.insert(0x30B2); });
    std::int16_t t = 0;
    EXPECT_EQ(Zarvix_get_Temperature(h, &t), E_FAIL);
    cam->WithLock([&] { usbdev::CmosSim(*cam)->failReads.clear(); });
    EXPECT_EQ(PullFramesOfSize(h, w, image, {4912, 3684}, 2), 2) << "the stream goes on";
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    EXPECT_EQ(cam->OpenHandles(), 0);
    usbdev::SimBus::Instance().Clear();
}

} // namespace
