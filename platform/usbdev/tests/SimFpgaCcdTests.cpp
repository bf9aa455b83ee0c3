// The simulated FPGA-clocked CCD camera on the wire: control registers with their status byte,
// both timing-register forms with the 2-word form's page select, request 16, the run rule and
// the faults a test can set.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "usbdev/DeviceList.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "win/Events.h"

namespace usbdev {

class SimFpgaCcdFixture : public ::testing::Test {
protected:
    void SetUp() override { Plug(0x8307); }
    // The camera of product `pid` alone on the bus, unpaced, opened.
    void Plug(std::uint16_t pid)
    {
        dev.reset();
        SimBus::Instance().Clear();
        cam = SimBus::Instance().Plug(FpgaCcdSimProfile(pid));
        cam->SetPacing(false);
        std::uint32_t err = 1;
        dev = OpenByDriverId(0, pid, &err);
        ASSERT_TRUE(dev);
    }
    void TearDown() override
    {
        dev.reset();
        SimBus::Instance().Clear();
    }
    std::uint8_t Control(std::uint16_t reg, std::uint16_t value)
    {
        std::uint8_t status = 0xEE;
        std::uint32_t n = 0;
        EXPECT_EQ(dev->Control(true, 13, value, reg, &status, 1, &n), kOk);
        return status;
    }
    std::uint32_t Timing5(std::uint32_t reg, std::uint32_t v)
    {
        const auto m = static_cast<std::uint8_t>(CommandMask(0) & 0xFF);
        std::uint8_t d[5] = {
            static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(((reg >> 8) & 0x0F) | ((v & 0x0F) << 4)),
            static_cast<std::uint8_t>(v >> 4), static_cast<std::uint8_t>(v >> 12), static_cast<std::uint8_t>(v >> 20)};
        for (auto& b : d) b ^= m;
        return dev->Control(false, 8, 0, 0, d, 5, nullptr);
    }
    std::uint32_t Timing2(std::uint32_t reg, std::uint32_t v)
    {
        const std::uint16_t m = CommandMask(0);
        return dev->Control(false, 8, static_cast<std::uint16_t>((v >> 8) ^ m),
                            static_cast<std::uint16_t>((((reg << 8) | (v & 0xFF)) & 0xFFFF) ^ m), nullptr, 0, nullptr);
    }
    FpgaCcdSimState& S() { return *FpgaCcdSim(*cam); }
    std::uint32_t Timing(bool fiveByte, std::uint32_t reg, std::uint32_t v)
    {
        return fiveByte ? Timing5(reg, v) : Timing2(reg, v);
    }
    double Level()
    {
        double level = -1;
        cam->WithLock([&] { level = cam->profile().level(*cam); });
        return level;
    }

    win::ScopedVirtualClock clock;
    std::shared_ptr<SimCamera> cam;
    std::unique_ptr<Device> dev;
};

TEST_F(SimFpgaCcdFixture, ControlRegistersAnswerStatusAndABadOneIsNotTaken)
{
    EXPECT_EQ(Control(3, 845), 8);
    cam->WithLock([&] { S().badStatusControl = 4; });
    EXPECT_EQ(Control(4, 25), 0);
    EXPECT_EQ(Control(16, 1), 0) << "no register 16";
    cam->WithLock([&] {
        EXPECT_EQ(S().control[3], 845);
        EXPECT_EQ(S().control[4], 0);
    });
    const auto writes = cam->Writes(SimSpace::CcdControl);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].reg, 3u);
    EXPECT_EQ(writes[0].regValue, 845u);
}

TEST_F(SimFpgaCcdFixture, BothTimingFormsAndThePageSelect)
{
    ASSERT_EQ(Timing5(1224, 0x69A003), kOk);
    ASSERT_EQ(Timing2(127, 1), kOk);
    ASSERT_EQ(Timing2(48, 0x30C005), kOk);
    ASSERT_EQ(Timing2(127, 0), kOk);
    ASSERT_EQ(Timing2(48, 1), kOk);
    cam->WithLock([&] {
        EXPECT_EQ(S().Timing(1224), 0x69A003u);
        EXPECT_EQ(S().Timing(0x100 + 48), 0x30C005u) << "page 1's register 48";
        EXPECT_EQ(S().Timing(48), 1u);
        EXPECT_EQ(S().page, 0u);
    });
    // A failing write at a chosen count, and nothing taken from it.
    cam->WithLock([&] { S().failTimingWrite = S().timingWrites + 1; });
    EXPECT_EQ(Timing5(5, 224), kOk);
    EXPECT_NE(Timing5(6, 9), kOk);
    EXPECT_EQ(Timing5(7, 9), kOk);
    cam->WithLock([&] {
        EXPECT_EQ(S().Timing(6), 0u);
        EXPECT_EQ(S().Timing(7), 9u);
    });
}

TEST_F(SimFpgaCcdFixture, RevisionByteAnswersOrFails)
{
    std::uint8_t b = 0;
    std::uint32_t n = 0;
    ASSERT_EQ(dev->Control(true, 16, 0, 0, &b, 1, &n), kOk);
    EXPECT_EQ(b, 1);
    cam->WithLock([&] { S().revision = 7; });
    ASSERT_EQ(dev->Control(true, 16, 0, 0, &b, 1, &n), kOk);
    EXPECT_EQ(b, 7);
    cam->WithLock([&] { S().revision.reset(); });
    EXPECT_NE(dev->Control(true, 16, 0, 0, &b, 1, &n), kOk);
}

TEST_F(SimFpgaCcdFixture, FramesFlowAfterStartSequenceInitAndRunModeAndStopOnRegisterZero)
{
    auto running = [&] {
        bool r = false;
        cam->WithLock([&] { r = cam->profile().running(*cam); });
        return r;
    };
    ASSERT_EQ(Timing5(22, 1), kOk);
    ASSERT_EQ(Timing5(21, 1), kOk);
    ASSERT_EQ(Timing5(17, 1), kOk);
    Control(8, 1);
    Control(10, 0xFFFF);
    EXPECT_FALSE(running()) << "no system init 3 yet";
    ASSERT_EQ(dev->Control(false, 1, 3, 15, nullptr, 0, nullptr), kOk);
    EXPECT_TRUE(running());
    Control(10, 0);
    EXPECT_FALSE(running()) << "the trigger register gates the frames";
    Control(10, 2);
    EXPECT_TRUE(running());
    ASSERT_EQ(Timing5(0, 3), kOk);
    EXPECT_FALSE(running());
    // A frame is 640 x 480, one byte a sample until control 12 = 1, rows numbered.
    Control(12, 1);
    const SimFrameGeometry g = cam->Geometry();
    EXPECT_EQ(g.width, 640u);
    EXPECT_EQ(g.height, 480u);
    EXPECT_EQ(g.bytesPerSample, 2u);
    EXPECT_TRUE(g.rowNumbers);
}

// The first FPGA revision's models count their exposure in a shutter line and, on some, whole
// frame periods, each readout and register form by its own law; the frames' level follows it
// (the exposure over 20 ms, times the gain). Each case holds the registers its model writes
// for 10,000 us (5,000 us where said; at speed level 1 unless slow) and the exposure in whole
// lines they come to.
TEST_F(SimFpgaCcdFixture, FirstRevisionLevelFollowsEachReadoutsShutterLaw)
{
    struct Case {
        const char* what;
        std::uint16_t pid;
        std::uint32_t readout; // 1: the reduced readout or the fast mode
        bool fiveByte, slow;
        std::uint32_t whole, shutter, gainCode;
        double us, gain;
    };
    const Case cases[] = {
        {"0x8311 full, 5-byte: 124 lines of 2288 clocks", 0x8311, 0, true, false, 0, 693, 224, 9907, 1},
        {"0x8311 full, 2-word: 112 of 871 lines", 0x8311, 0, false, false, 0, 759, 224, 9950, 1},
        {"0x8311 full, 2-word, 5,000 us at 200 %", 0x8311, 0, false, false, 0, 815, 396, 4975, 2},
        {"0x8311 reduced, 2-word: 54 of 259 lines", 0x8311, 1, false, false, 0, 205, 224, 9896, 1},
        {"0x8500 full, 2-word, speed 0", 0x8500, 0, false, true, 0, 999, 224, 9904, 1},
        {"0x8500 reduced, 5-byte: a whole period of 1023 lines", 0x8500, 1, true, false, 1, 1022, 224, 103385, 1},
        {"0x8500 reduced, 5-byte: no line at all", 0x8500, 1, true, false, 0, 1022, 224, 0, 1},
        {"0x8510 reduced, 5-byte: 78 of 250 lines", 0x8510, 1, true, false, 0, 172, 224, 9893, 1},
        {"0x8510 full, 2-word: 94 of 733 lines", 0x8510, 0, false, false, 0, 639, 224, 9953, 1},
        {"0x8520 fast mode, 2-word: 89 of 938 lines", 0x8520, 1, false, false, 0, 848, 410, 9933, 1},
        {"0x9520 whole sensor, 5-byte: 88 of 2060 lines", 0x9520, 0, true, false, 0, 1971, 410, 9913, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plug(k.pid);
        cam->WithLock([&] {
            S().resolution = k.readout;
            S().fastMode = k.readout == 1;
        });
        ASSERT_EQ(Timing(k.fiveByte, 48, k.slow ? 1 : 0), kOk);
        ASSERT_EQ(Timing(k.fiveByte, k.fiveByte ? 99 : 98, k.fiveByte ? k.whole + 4096 : k.whole), kOk);
        ASSERT_EQ(Timing(k.fiveByte, k.fiveByte ? 100 : 99, k.shutter << 12), kOk);
        ASSERT_EQ(Timing(k.fiveByte, k.fiveByte ? 5 : 1, k.gainCode), kOk);
        EXPECT_NEAR(Level(), std::min(1.0, k.us / 20000.0 * k.gain), 0.01);
    }
}

// On the first revision's 2448-pixel sensor the 2-word tables of the two modes send the same
// known pairs; the still's whole-sensor load alone writes register 99 inside the walk (the
// exposure in its substitution entries). A walk that writes it reads the whole sensor; any
// other the readout the camera's setting names, also after the host wrote 99 outside a walk.
TEST_F(SimFpgaCcdFixture, TwoWordWalkOf2448ReadsTheWholeSensorWhenItCarriesTheStillsExposure)
{
    auto walk = [&](bool carried) {
        for (auto [reg, v] : {std::pair<std::uint32_t, std::uint32_t>{127, 0},
                              {16, 1},
                              {0, 4},
                              {21, 1},
                              {1, 159},
                              {17, 1},
                              {18, 1},
                              {98, carried ? 0u : 2u}})
            ASSERT_EQ(Timing2(reg, v), kOk);
        if (carried) {
            ASSERT_EQ(Timing2(99, 1971u << 12), kOk);
        }
        for (auto [reg, v] : {std::pair<std::uint32_t, std::uint32_t>{32, 1}, {17, 1}, {19, 1}, {19, 0}, {21, 1}})
            ASSERT_EQ(Timing2(reg, v), kOk);
    };
    auto height = [&] { return cam->Geometry().height; };
    for (bool fastSetting : {false, true}) {
        SCOPED_TRACE(fastSetting);
        Plug(0x9520);
        cam->WithLock([&] { S().twoWordWalkFast = fastSetting; });
        const std::uint32_t plain = fastSetting ? 875 : 2040;
        walk(false);
        EXPECT_EQ(height(), plain);
        walk(true);
        EXPECT_EQ(height(), 2040u);
        walk(false);
        EXPECT_EQ(height(), plain);
        // The host's own exposure write after a walk is no still load.
        ASSERT_EQ(Timing2(99, 500u << 12), kOk);
        walk(false);
        EXPECT_EQ(height(), plain);
    }
}

} // namespace usbdev
