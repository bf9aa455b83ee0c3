// The simulated reference camera's moving pattern through the exported C interface, as a user
// trying the program without a camera sees it: the frames brighten with the exposure and with
// the gain the library programs, past full brightness too, towards white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "zarvix.h"

namespace {

// The pattern's mean 8-bit sample at level `level`, by hand: a ramp from a quarter to all of
// the level along the diagonals (256 steps), 1.2 times on the red sites and 0.8 times on the
// blue ones of each 2 x 2 cell, every sample clipped at white on its own; then the camera's
// own white balance, `gains` of red, green and blue (256 = 1.0), clipped at white again.
double PatternMean(double level, const unsigned (&gains)[3])
{
    const double casts[4] = {1.2, 1.0, 1.0, 0.8};
    const unsigned siteGains[4] = {gains[0], gains[1], gains[1], gains[2]};
    double sum = 0;
    for (int site = 0; site < 4; ++site)
        for (int k = 0; k < 256; ++k) {
            const double made = std::min(255.0, std::floor((0.25 + 0.75 * k / 255.0) * level * casts[site] * 255));
            sum += std::min(255u, (static_cast<unsigned>(made) * siteGains[site]) >> 8);
        }
    return sum / (4 * 256);
}

// The picture's level for the light collected (1: full at the brightest sample): past full,
// ever more slowly towards twice full.
double LevelOfLight(double light) { return light <= 1 ? light : 2 - 1 / light; }

// The level whose pattern has mean `mean` (below white, where the mean rises with the level).
double LevelOfMean(double mean, const unsigned (&gains)[3])
{
    double low = 0, high = 1;
    for (int k = 0; k < 60; ++k) (PatternMean((low + high) / 2, gains) < mean ? low : high) = (low + high) / 2;
    return (low + high) / 2;
}

} // namespace

TEST(PatternBrightnessThroughLibrary, TheMeanFollowsExposureAndGainAndSaturatesTowardsWhite)
{
    std::shared_ptr<usbdev::SimCamera> cam = PlugAlone(usbdev::ReferenceSimProfile(0x1146), false);
    cam->SetNoise(false);
    const std::string id = EnumeratedId(0x1146);
    ASSERT_FALSE(id.empty());
    IZarvix* h = Zarvix_Open(id.c_str());
    ASSERT_NE(h, nullptr);
    ScopedClose closer{h};
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(h, 0), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &w), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);

    struct Case {
        unsigned us;
        std::uint16_t gainPercent;
    };
    // The level is the exposure times the gain: the first, dim frame gives the level of 1 ms
    // at 100 % (the sensor's own sensitivity), every other frame follows from it by hand.
    // Up to full brightness, past it by exposure and by gain alike, and the two settings of a
    // user who saw nothing change (350 ms at 500 %, 6.9 ms at 4490 %).
    const Case cases[] = {{2000, 100},  {5000, 100},  {10000, 100},  {20000, 100}, {40000, 100},
                          {10000, 400}, {80000, 100}, {350000, 500}, {6900, 4490}};
    double levelPerMs = 0;
    std::vector<double> means;
    std::uint8_t darkest = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.us) + " us at " + std::to_string(k.gainPercent) + " %");
        ASSERT_EQ(Zarvix_put_ExpoTime(h, k.us), S_OK);
        ASSERT_EQ(Zarvix_put_ExpoAGain(h, k.gainPercent), S_OK);
        const auto after = static_cast<std::int64_t>(cam->FramesStarted()) - 1;
        const std::int64_t found = PullSimulatedFrame(h, w, *cam, fw, fh, after, 0, 0, kStaleFrames);
        ASSERT_GT(found, after);
        // The pulled image is this frame pixel for pixel (the search compared them).
        const std::vector<std::uint8_t> frame = cam->ExpectedFrame(static_cast<std::uint64_t>(found));
        // The white balance the camera applies on the mosaic, as the library set it.
        unsigned gains[3] = {256, 256, 256};
        if (cam->Fpga(0xFC00) != 0)
            for (int c = 0; c < 3; ++c) gains[c] = cam->Fpga(static_cast<std::uint16_t>(0xD400 + 0x200 * c));
        const double mean = std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size());
        means.push_back(mean);
        darkest = *std::min_element(frame.begin(), frame.end());
        if (levelPerMs == 0) {
            ASSERT_GT(mean, 5.0);
            ASSERT_LT(mean, 120.0);
            levelPerMs = LevelOfMean(mean, gains) / (k.us / 1000.0 * k.gainPercent / 100.0);
            continue;
        }
        const double expected = PatternMean(LevelOfLight(levelPerMs * k.us / 1000.0 * k.gainPercent / 100.0), gains);
        // The gain's steps and the exposure's lines are a little off the asked values, and a
        // frame's rows hold a few phases more than whole ramps.
        EXPECT_NEAR(mean, expected, 1.0 + 0.02 * expected);
    }
    // Past full brightness the picture still brightens (what a level held at full from there
    // on left alone), up to the user's two settings; even there the pattern's darker part is
    // below white.
    ASSERT_EQ(means.size(), std::size(cases));
    EXPECT_GT(means[3], means[2] + 40) << "20 ms over 10 ms";
    EXPECT_GT(means[4], means[3] + 10) << "40 ms over 20 ms";
    EXPECT_GT(means[6], means[4]) << "80 ms over 40 ms";
    EXPECT_GT(means[7], means[6]) << "350 ms at 500 % over 80 ms";
    EXPECT_GT(means[8], means[6]) << "6.9 ms at 4490 % over 80 ms";
    EXPECT_LT(darkest, 255);
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    usbdev::SimBus::Instance().Clear();
}
