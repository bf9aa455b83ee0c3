/*
 * Runs the automatic exposure against a simulated sensor and checks the settings it leaves in the
 * context. Each step fills a flat frame from the current exposure and gain, and AutoExposure
 * changes those settings for the next step, so the tests drive a closed loop. The mains rounding
 * is also tested directly, without a frame. It depends on a private flag shared by the tests, so
 * each one saves the flags before setting its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RoadsTestSupport.h"
#include "pipeline/AutoExposure.h"
#include "services/LibraryEntry.h"
#include "zarvix.h"

using namespace roadstest;

namespace {

// A monochrome sensor whose brightness follows exposure x gain: scene x ms x gain / 100.
struct AeSensor {
    Ctx ctx;
    double scene = 2.0;
    std::vector<std::uint8_t> frame;
    explicit AeSensor(std::uint8_t policy, std::int32_t hz = 1)
    {
        RoadSetup s;
        s.colour = false;
        s.antiFlicker = 1;
        s.exposures[0] = 100;
        s.exposures[1] = 1000000;
        // The exposure the tests start from, in microseconds: at scene 1.0 and gain 100 it gives
        // level 20.
        s.exposures[2] = 20000;
        ctx = Make(s);
        ctx->settings.aeEnable = 1;
        ctx->settings.aePolicy = policy;
        ctx->settings.hzMode = hz;
        frame.resize(64 * 48);
    }
    int Level() const
    {
        // Exposure is in microseconds and gain in percent, so scene 2.0 at 20000 and 100 gives 2 x
        // 20 x 1 = 40. The cut at 255 imitates saturation: beyond it the control can't tell how
        // much too bright the scene is.
        const double v = scene * ctx->settings.exposure / 1000.0 * ctx->settings.gain / 100.0;
        return static_cast<int>(std::min(255.0, v));
    }
    void Step()
    {
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(Level()));
        ctx->AutoExposure(frame.data(), nullptr, 1);
    }
};

struct PrivateFlagScope {
    unsigned saved = DllgetPrivateFlag();
    // The first argument sets bits and the second clears them, so passing the complement also
    // removes flags the test has added.
    ~PrivateFlagScope() { DllputPrivateFlag(saved, ~saved); }
};

} // namespace

TEST(AntiFlicker, RoundingToMainsPeriods)
{
    PrivateFlagScope keep;
    DllputPrivateFlag(PRIVFLAG_HZ_WITH_AE, 0);
    AeSensor s(1, 0);
    const PLContext* c = s.ctx.get();
    // In mode 0 the period is 8333.3 us, so the tie between one and two periods lies at 12500. Two
    // periods give 16666, not 2 x 8333, as the fraction is cut after multiplying. An exposure of 0
    // still gets one full period.
    EXPECT_EQ(PL_RoundExposureToHz(c, 12499), 8333u);
    EXPECT_EQ(PL_RoundExposureToHz(c, 12500), 16666u);
    EXPECT_EQ(PL_RoundExposureToHz(c, 0), 8333u);
    s.ctx->settings.hzMode = 1;
    EXPECT_EQ(PL_RoundExposureToHz(c, 14999), 10000u);
    EXPECT_EQ(PL_RoundExposureToHz(c, 15000), 20000u);
    s.ctx->exposureRange[1] = 15000;
    // The nearest multiple, 20000, would pass the upper limit of 15000, so the result falls back
    // to 10000.
    EXPECT_EQ(PL_RoundExposureToHz(c, 17000), 10000u);
    s.ctx->exposureRange[1] = 0xFFFFFFFFu;
    // Exposures of hours round without overflow.
    EXPECT_EQ(PL_RoundExposureToHz(c, 3600004999u), 3600000000u);
    s.ctx->settings.hzMode = 2;
    EXPECT_EQ(PL_RoundExposureToHz(c, 12345), 12345u);
    s.ctx->settings.hzMode = 1;
    DllputPrivateFlag(0, PRIVFLAG_HZ_WITH_AE);
    EXPECT_EQ(PL_RoundExposureToHz(c, 12345), 12345u); // AE on, bit clear
    EXPECT_FALSE(PL_AntiFlickerActive(c));
    s.ctx->settings.aeEnable = 0;
    EXPECT_EQ(PL_RoundExposureToHz(c, 12345), 10000u);
    EXPECT_TRUE(PL_AntiFlickerActive(c));
}

TEST(AutoExposure, OnlyEveryThirdFrameMovesAndTheStableBandResets)
{
    PrivateFlagScope keep;
    DllputPrivateFlag(PRIVFLAG_HZ_WITH_AE, 0);
    AeSensor s(0, 1);
    s.scene = 1.0; // 20 ms gives 20: far too dark
    std::vector<std::uint32_t> exposures;
    for (int i = 0; i < 9; ++i) {
        s.Step();
        exposures.push_back(s.ctx->settings.exposure);
    }
    for (int i = 0; i < 9; ++i) {
        const std::uint32_t before = i ? exposures[i - 1] : 20000;
        if ((i + 1) % 3 != 0) {
            EXPECT_EQ(exposures[i], before) << "frame " << i + 1;
        }
    }
    EXPECT_NE(exposures[2], 20000u);
    // Within 4 of the target: status back to 0, nothing changes.
    s.ctx->settings.exposure = 120000;
    // With the counter at 2 the next frame is the third, the one allowed to move.
    s.ctx->aeFrameCounter = 2;
    s.ctx->aeStatus = 2;
    s.Step(); // level 120
    EXPECT_EQ(s.ctx->aeStatus, 0);
    EXPECT_EQ(s.ctx->settings.exposure, 120000u);
}

TEST(AutoExposure, BlackFramesCountAsOneAndPolicyOneConvertsGainFirst)
{
    PrivateFlagScope keep;
    DllputPrivateFlag(PRIVFLAG_HZ_WITH_AE, 0);
    AeSensor s(0, 2);
    s.scene = 0;
    s.ctx->aeFrameCounter = 2;
    s.Step();
    // Level 0 is taken as 1, which avoids a division by zero. The wanted factor 120 / 1 is then
    // limited to 10: 20000 x 10. Mode 2 leaves the result unrounded.
    EXPECT_EQ(s.ctx->settings.exposure, 200000u); // x limited to 10
    AeSensor p(1, 1);
    p.ctx->settings.gain = 200;
    p.ctx->aeFrameCounter = 2;
    p.scene = 0.5;
    p.Step();
    // Level 0.5 x 20 x 2 = 20 is too dark, yet this step only trades gain 200 for twice the
    // exposure. The product, and so the brightness, stays the same until a later step.
    EXPECT_EQ(p.ctx->settings.gain, 100);
    EXPECT_EQ(p.ctx->settings.exposure, 40000u);
}

TEST(AutoExposure, AJumpAboveTheTopDropsToTheMinimum)
{
    PrivateFlagScope keep;
    DllputPrivateFlag(PRIVFLAG_HZ_WITH_AE, 0);
    for (std::uint8_t policy = 0; policy < 4; ++policy) {
        AeSensor s(policy, 1);
        s.ctx->settings.exposure = 500000;
        s.ctx->settings.gain = 300;
        // A single frame is enough here: this drop doesn't wait for the third frame. The exposure
        // lands on 10000, one mains period in mode 1.
        s.Step(); // saturated
        const bool movesExposure = policy != 2, movesGain = policy != 0;
        EXPECT_EQ(s.ctx->settings.exposure, movesExposure ? 10000u : 500000u) << int(policy);
        EXPECT_EQ(s.ctx->settings.gain, movesGain ? 100 : 300) << int(policy);
    }
}

TEST(AutoExposure, EveryPolicySettlesFromDarkAndFromBright)
{
    PrivateFlagScope keep;
    DllputPrivateFlag(PRIVFLAG_HZ_WITH_AE, 0);
    struct Case {
        std::uint8_t policy;
        std::uint32_t exposure;
        std::uint16_t gain;
    };
    // Policy 2 moves the gain alone, policy 3 keeps the minimum exposure while it can.
    const Case cases[] = {{0, 10000, 100}, {0, 400000, 100}, {1, 10000, 100}, {1, 400000, 400},
                          {2, 20000, 100}, {2, 20000, 900},  {3, 10000, 100}, {3, 300000, 900}};
    for (const Case& k : cases) {
        AeSensor s(k.policy, 1);
        s.ctx->settings.exposure = k.exposure;
        s.ctx->settings.gain = k.gain;
        // 300 frames leave 100 turns to move. At scene 2.0 and gain 100 the goal is 60000 us (2 x
        // 60 = 120); one period less gives 100, outside the tolerance. Policy 2 stays at 20000 us
        // and needs a gain near 300.
        for (int i = 0; i < 300; ++i) s.Step();
        EXPECT_LE(std::abs(s.Level() - 120), 4)
            << "policy " << int(k.policy) << " from " << k.exposure << " us, gain " << k.gain << ": "
            << s.ctx->settings.exposure << " us, " << s.ctx->settings.gain;
        if (k.policy != 2) {
            EXPECT_EQ(s.ctx->settings.exposure % 10000, 0u);
        }
    }
}
