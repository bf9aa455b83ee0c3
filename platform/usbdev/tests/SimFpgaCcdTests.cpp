// The simulated FPGA-clocked CCD camera on the wire: control registers with their status byte,
// both timing-register forms with the 2-word form's page select, request 16, the run rule and
// the faults a test can set.
#include <gtest/gtest.h>

#include <vector>

#include "usbdev/DeviceList.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimFpgaCcd.h"
#include "win/Clock.h"
#include "win/Events.h"

namespace usbdev {

class SimFpgaCcdFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimBus::Instance().Clear();
        cam = SimBus::Instance().Plug(FpgaCcdSimProfile(0x8307));
        cam->SetPacing(false);
        std::uint32_t err = 1;
        dev = OpenByDriverId(0, 0x8307, &err);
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

} // namespace usbdev
