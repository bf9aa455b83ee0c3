// The 640 x 480 FPGA-clocked CCD models through the exported C interface against the
// simulated camera: enumerate, open, stream by pull with every frame compared with what the
// camera sent, frames counted after each exposure, gain and speed change, 12 bits and back on
// the four-level models, triggers that bring exactly their frames, stop and close.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

struct FpgaCcdRow {
    std::uint16_t pid;
    bool trigger;
    bool fourLevel;
};

namespace fpgalib {

const FpgaCcdRow kRows[] = {{0x8306, false, false}, {0x8307, true, false}, {0x8309, true, true}, {0x830A, true, true}};

} // namespace fpgalib

using FpgaWaiter = LibraryEvents;

class FpgaCcdThroughLibraryTest : public ::testing::TestWithParam<FpgaCcdRow> {
protected:
    void SetUp() override
    {
        usbdev::RegisterFpgaCcdSimProfiles();
        usbdev::SimBus::Instance().Clear();
        cam = usbdev::SimBus::Instance().Plug(usbdev::FpgaCcdSimProfile(GetParam().pid));
        cam->SetPacing(true);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    // The load pauses and the frames' pace pass at once.
    win::ScopedVirtualClock clock;

    // `n` frames started from now on, each equal to what the camera sent.
    void PullSpan(IZarvix* h, FpgaWaiter& w, int n) { ::PullSpan(h, w, *cam, 640, 480, n, kStaleFrames); }
    bool SentSince(std::size_t from, usbdev::SimSpace space, std::uint32_t reg)
    {
        const auto log = cam->Log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].kind == usbdev::SimLogEntry::Write && log[i].space == space && log[i].reg == reg) return true;
        return false;
    }
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(FpgaCcdThroughLibraryTest, OpensStreamsChangesTriggersAndStops)
{
    const FpgaCcdRow row = GetParam();
    std::vector<CameraEnumRecord> list(16);
    const unsigned n = Zarvix_EnumV2(list.data());
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "-%04x", row.pid);
    const CameraEnumRecord* entry = nullptr;
    for (unsigned i = 0; i < n && i < 16; ++i)
        if (std::string(list[i].id).find(wanted) != std::string::npos) entry = &list[i];
    ASSERT_NE(entry, nullptr) << "not enumerated";
    FpgaWaiter w;
    IZarvix* h = Zarvix_Open(entry->id);
    ASSERT_NE(h, nullptr);
    struct Closer {
        IZarvix* h;
        ~Closer()
        {
            Zarvix_Stop(h);
            Zarvix_Close(h);
        }
    } closer{h};
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &FpgaWaiter::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    EXPECT_EQ(fw, 640);
    EXPECT_EQ(fh, 480);
    PullSpan(h, w, 4);
    EXPECT_EQ(cam->FrameLength(), 640u * 480u);

    // Exposure and gain: their groups reach the camera and frames keep coming.
    ASSERT_EQ(Zarvix_put_ExpoTime(h, 20000), S_OK);
    usbdev::FpgaCcdSimState* sim = usbdev::FpgaCcdSim(*cam);
    std::uint32_t reg100 = 0;
    cam->WithLock([&] { reg100 = sim->Timing(100); });
    EXPECT_NE(reg100, 0x64000u);
    PullSpan(h, w, 3);
    ASSERT_EQ(Zarvix_put_ExpoAGain(h, 200), S_OK);
    cam->WithLock([&] { EXPECT_EQ(sim->Timing(5), 396u); });
    PullSpan(h, w, 3);

    // Speed while streaming: a two-level model only rewrites the exposure (no pixel-clock
    // write); a four-level one reloads its timing with the new line length.
    const std::size_t mark = cam->Log().size();
    ASSERT_EQ(Zarvix_put_Speed(h, row.fourLevel ? 1 : 0), S_OK);
    EXPECT_EQ(SentSince(mark, usbdev::SimSpace::CcdRegister, 48), row.fourLevel);
    EXPECT_TRUE(SentSince(mark, usbdev::SimSpace::CcdRegister, 100));
    if (row.fourLevel) {
        cam->WithLock([&] {
            EXPECT_EQ(sim->control[3], 1045);
            EXPECT_EQ(sim->Timing(1224), (1045u << 13) + 3);
        });
    }
    PullSpan(h, w, 3);

    if (row.fourLevel) {
        // 12 bits on the wire and back.
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
        std::vector<std::uint16_t> wide(640 * 480);
        for (int k = 0; k < 2;) {
            FrameDescriptor info{};
            if (Zarvix_PullImageV2(h, wide.data(), 16, &info) == S_OK)
                k += info.width == 640 && info.height == 480;
            else
                w.WaitChange();
        }
        EXPECT_EQ(cam->Geometry().bytesPerSample, 2u);
        EXPECT_EQ(cam->FrameLength(), 640u * 480u * 2);
        cam->WithLock([&] {
            EXPECT_EQ(sim->control[12], 1);
            EXPECT_EQ(sim->control[3], 1645);
        });
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 0), S_OK);
        PullSpan(h, w, 3);
        cam->WithLock([&] { EXPECT_EQ(sim->control[12], 0); });
    }

    if (row.trigger) {
        // Software trigger: each trigger brings exactly its frames.
        ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_TRIGGER, 1), S_OK);
        std::int64_t after = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectTriggersBringTheirFrames(h, w, *cam, 640, 480, after, 6, true));
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    cam->WithLock([&] {
        EXPECT_EQ(sim->Timing(0), 3u);
        EXPECT_FALSE(sim->Started());
    });
    EXPECT_EQ(cam->OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(FpgaCcdRows, FpgaCcdThroughLibraryTest, ::testing::ValuesIn(fpgalib::kRows), PidTestName);
