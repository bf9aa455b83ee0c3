// The FPGA-clocked CCD cameras of the first revision on the simulated camera, through the
// exported C interface: the frames' level follows the exposure their shutter laws program,
// and the 2448-pixel models' still switch in the 2-word register form brings the whole
// sensor for the still and the preview's mode again after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "testing/SimulatedFrames.h"
#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace simlevel {

struct SimRow {
    std::uint16_t pid;
    std::uint8_t revision; // 1: 5-byte register form, else 2-word
};

std::string SimRowName(const ::testing::TestParamInfo<SimRow>& info)
{
    char name[32];
    std::snprintf(name, sizeof name, "pid%04x_rev%u", info.param.pid, info.param.revision);
    return name;
}

// A row's camera alone on the bus, unpaced (the load pauses pass at once on the virtual
// clock), its revision byte set, opened through the library by its enumerated id in raw
// output with the exposure held.
class FpgaCcdSimThroughLibrary {
protected:
    IZarvix* Open(const SimRow& row, bool twoWordWalkFast = false)
    {
        usbdev::RegisterFpgaCcdSimProfiles();
        cam = PlugAlone(usbdev::FpgaCcdSimProfile(row.pid), false);
        cam->WithLock([&] {
            usbdev::FpgaCcdSim(*cam)->revision = row.revision;
            usbdev::FpgaCcdSim(*cam)->twoWordWalkFast = twoWordWalkFast;
        });
        const std::string id = EnumeratedId(row.pid);
        EXPECT_FALSE(id.empty()) << "not enumerated";
        IZarvix* h = id.empty() ? nullptr : Zarvix_Open(id.c_str());
        if (h) {
            EXPECT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
            EXPECT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
        }
        return h;
    }
    double SimLevel()
    {
        double level = -1;
        cam->WithLock([&] { level = cam->profile().level(*cam); });
        return level;
    }
    std::vector<usbdev::SimLogEntry> TimingSince(std::size_t mark)
    {
        std::vector<usbdev::SimLogEntry> out;
        const auto log = cam->Log();
        for (std::size_t i = mark; i < log.size(); ++i)
            if (log[i].kind == usbdev::SimLogEntry::Write && log[i].space == usbdev::SimSpace::CcdRegister)
                out.push_back(log[i]);
        return out;
    }

    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

class FpgaCcdShutterLawLevel : public FpgaCcdSimThroughLibrary, public ::testing::TestWithParam<SimRow> {
protected:
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
};

// The mean sample of the next fw x fh frame pulled that is a whole frame the camera began
// from now on (compared pixel for pixel).
double PullMean(IZarvix* h, LibraryEvents& w, const usbdev::SimCamera& cam, int fw, int fh)
{
    const auto after = static_cast<std::int64_t>(cam.FramesStarted()) - 1;
    const std::int64_t found = PullSimulatedFrame(h, w, cam, fw, fh, after, 0, 0, kStaleFrames);
    if (found <= after) return -1;
    const std::vector<std::uint8_t> frame = cam.ExpectedFrame(static_cast<std::uint64_t>(found));
    return std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size());
}

TEST_P(FpgaCcdShutterLawLevel, ALongerExposureGivesABrighterFrame)
{
    LibraryEvents w;
    IZarvix* h = Open(GetParam());
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_put_eSize(h, 0), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    double mean[2] = {};
    const std::uint32_t exposures[2] = {3000, 9000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(exposures[k]);
        ASSERT_EQ(Zarvix_put_ExpoTime(h, exposures[k]), S_OK);
        // Every frame after the change is one the camera sent; the camera's level is the
        // exposure over 20 ms at the gain of 100 %.
        PullSpan(h, w, *cam, fw, fh, 3, kStaleFrames);
        EXPECT_NEAR(SimLevel(), exposures[k] / 20000.0, 0.01);
        mean[k] = PullMean(h, w, *cam, fw, fh);
        ASSERT_GT(mean[k], 0);
    }
    // Three times the exposure: the pattern's samples (a quarter to all of the level) about
    // three times as bright.
    EXPECT_GT(mean[1], 2.5 * mean[0]) << mean[0] << " then " << mean[1];
    EXPECT_LT(mean[1], 3.5 * mean[0]) << mean[0] << " then " << mean[1];
}

const SimRow kLawRows[] = {{0x8311, 1}, {0x8311, 0}, {0x8500, 1}, {0x8510, 0}, {0x8520, 1}, {0x9520, 0}};
INSTANTIATE_TEST_SUITE_P(FirstRevisionLaws, FpgaCcdShutterLawLevel, ::testing::ValuesIn(kLawRows), SimRowName);

// ---- the 2448-pixel still switch in the 2-word form ----

// Previewing the fast mode's 816 x 680 window; a still of the whole sensor (a still at the
// preview's own size is a preview frame and switches nothing).
class TwoWordStillSwitch : public FpgaCcdSimThroughLibrary, public ::testing::TestWithParam<std::uint16_t> {
protected:
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
};

TEST_P(TwoWordStillSwitch, TheStillIsTheWholeSensorAndTheWindowComesBack)
{
    // The camera's 2-word walks that carry no exposure read the fast mode.
    LibraryEvents w;
    IZarvix* h = Open({GetParam(), 0}, true);
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_put_eSize(h, 1), S_OK);
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    PullSpan(h, w, *cam, 816, 680, 3, kStaleFrames, 816, 90);
    cam->WithLock([&] {
        EXPECT_FALSE(usbdev::FpgaCcdSim(*cam)->fiveByteForm);
        EXPECT_TRUE(usbdev::FpgaCcdSim(*cam)->fastMode);
    });

    // The still: the load into the whole-sensor mode carries its exposure (register 99 before
    // its start sequence), and the still is a whole frame the camera sent after the switch.
    const std::size_t mark = cam->Log().size();
    const auto before = static_cast<std::int64_t>(cam->FramesStarted()) - 1;
    const int stills = w.Stills();
    ASSERT_EQ(Zarvix_Snap(h, 0), S_OK);
    ASSERT_TRUE(w.WaitStill(stills));
    std::vector<std::uint8_t> still(static_cast<std::size_t>(2448) * 2040);
    int sw = 0, sh = 0;
    ASSERT_EQ(Zarvix_PullStillImage(h, still.data(), 8, &sw, &sh), S_OK);
    ASSERT_EQ(sw, 2448);
    ASSERT_EQ(sh, 2040);
    EXPECT_GT(FindSimulatedFrame(*cam, still, 0, 0, 2448, 2040, 0, before), before)
        << "the still is no whole-sensor frame the camera sent";
    // In the still's walk (from its 16 := 1 to its start's 32 := 1).
    bool walking = false, carried = false;
    for (const auto& e : TimingSince(mark)) {
        if (e.reg == 16 && e.regValue == 1) walking = true;
        if (!walking) continue;
        if (e.reg == 32 && e.regValue == 1) break;
        carried = carried || e.reg == 99;
    }
    EXPECT_TRUE(carried) << "the still's load wrote no exposure before its start";

    // After the switch back the window's frames come again, each one the camera sent.
    PullSpan(h, w, *cam, 816, 680, 4, kStaleFrames, 816, 90);
    cam->WithLock([&] { EXPECT_TRUE(usbdev::FpgaCcdSim(*cam)->fastMode); });
}

INSTANTIATE_TEST_SUITE_P(Rows2448TwoWord, TwoWordStillSwitch, ::testing::Values(0x9520, 0x8520), PidTestName);

} // namespace simlevel
