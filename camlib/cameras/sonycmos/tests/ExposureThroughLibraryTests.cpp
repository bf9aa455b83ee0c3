// The simulated colour camera's picture through the exported C interface follows the exposure
// time and the gain the library programs: auto exposure from the camera's first-start settings
// settles on a mid-grey picture, and by hand each setting gives the brightness its exposure
// times its gain makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "win/Clock.h"
#include "zarvix.h"
#include "zarvix_interfaces.h"

namespace {

struct OpenedCamera {
    std::shared_ptr<usbdev::SimCamera> cam;
    IZarvix* h = nullptr;
    int width = 0, height = 0;
};

// The simulated camera of product 0x1146 plugged alone, noise off, opened through the library.
OpenedCamera OpenReference()
{
    OpenedCamera o;
    o.cam = PlugAlone(usbdev::SimProfileFor(0x1146), false);
    o.cam->SetNoise(false);
    CameraEnumRecord entry{};
    EXPECT_TRUE(FindEnumerated(0x1146, &entry));
    o.h = Zarvix_Open(entry.id);
    return o;
}

// The mean of the green sites ((x + y) odd: the sensor's red-green-green-blue order) of the
// next raw 8-bit frame of the camera's size. Neither the pattern's colour cast nor the camera's
// own white balance (256/256 on green) scales them.
double GreenMean(IZarvix* h, LibraryEvents& w, int width, int height)
{
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
    EXPECT_EQ(PullOfSize(h, w, image.data(), 8, {width, height}), std::make_pair(width, height));
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = (y + 1) & 1; x < width; x += 2) sum += image[static_cast<std::size_t>(y) * width + x];
    return sum / (static_cast<double>(image.size()) / 2);
}

} // namespace

// The library's first-start settings (auto exposure on, limited to 350 ms and 500 % as the
// program sets them) settle where the camera's own window sums, weighed as the library weighs
// them, reach the target of 120 within its dead band of 4. At level L (the exposure over 20 ms
// times the gain) the sites' 8-bit means are 0.625 x 255 x L times 1.2 (red), 1 (green) and
// 0.8 (blue), so the weighed brightness is 165.3 L: 116..124 is L 0.702..0.750, which at the
// 100 % gain (a factor of 0.9947) is 14.1..15.1 ms. A camera whose sums read 16 times too
// dark ran to both limits and a picture at full.
TEST(ExposureThroughLibrary, FirstStartAutoExposureSettlesOnAMidGreyPicture)
{
    win::ScopedVirtualClock clock;
    OpenedCamera o = OpenReference();
    ASSERT_NE(o.h, nullptr);
    ScopedClose closing{o.h};
    int on = 0;
    ASSERT_EQ(Zarvix_get_AutoExpoEnable(o.h, &on), S_OK);
    ASSERT_EQ(on, 1) << "auto exposure is on at first start";
    ASSERT_EQ(Zarvix_put_MaxAutoExpoTimeAGain(o.h, 350000, 500), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(o.h, &LibraryEvents::OnEvent, &w), S_OK);
    ASSERT_EQ(Zarvix_get_Size(o.h, &o.width, &o.height), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>((o.width * 3 + 3) & ~3) * o.height);
    const unsigned exposure = PullUntilExposureSettles(o.h, w, image.data(), 24, {o.width, o.height});
    std::uint16_t gain = 0;
    ASSERT_EQ(Zarvix_get_ExpoAGain(o.h, &gain), S_OK);
    EXPECT_EQ(gain, 100);
    EXPECT_GE(exposure, 14100u);
    EXPECT_LE(exposure, 15100u);
}

// With auto exposure off each setting gives the raw picture the level its exposure times its
// gain makes: the green sites' mean is the pattern's 0.625 x 255 x L, within a level (the
// samples are truncated, and the green sites see every other step of the pattern's ramp). The line is 340 clocks of 36
// MHz (9.444 us), the exposure whole lines; a gain of g % is the code (20 lg(1.42 g / 100) - 3) x 10 rounded down, in
// 0.1 dB above 3 dB, a factor of 10^((code / 10 + 3) / 20) / 1.42.
//   10 ms, 100 %: 1059 lines = 10.0017 ms, code 0 (0.9947): L 0.4975, mean 79.3
//   5 ms, 100 %: 529 lines = 4.996 ms: L 0.2485, mean 39.6
//   2.5 ms, 400 %: 265 lines = 2.503 ms, code 120 (3.960): L 0.4956, mean 79.0, as 10 ms
//     at 100 %: a quarter of the time at four times the gain
//   6.9 ms, 100 %: 731 lines = 6.904 ms: L 0.3434, mean 54.7
// Past L 1 the sensor is full, its mean 159.4: 350 ms at 500 % (code 140, 4.97: L 87) and
// 6.9 ms at 4490 % (code 330, 44.43: L 15.3) alike.
TEST(ExposureThroughLibrary, TheRawPictureFollowsExposureTimesGain)
{
    win::ScopedVirtualClock clock;
    OpenedCamera o = OpenReference();
    ASSERT_NE(o.h, nullptr);
    ScopedClose closing{o.h};
    ASSERT_EQ(Zarvix_put_AutoExpoEnable(o.h, 0), S_OK);
    ASSERT_EQ(Zarvix_put_Option(o.h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents w;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(o.h, &LibraryEvents::OnEvent, &w), S_OK);
    ASSERT_EQ(Zarvix_get_Size(o.h, &o.width, &o.height), S_OK);
    const struct {
        unsigned us;
        std::uint16_t gain;
        double mean;
    } cases[] = {
        {10000, 100, 79.3}, {5000, 100, 39.6},    {2500, 400, 79.0},
        {6900, 100, 54.7},  {350000, 500, 159.4}, {6900, 4490, 159.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.us << " us at " << c.gain << " %");
        ASSERT_EQ(Zarvix_put_ExpoTime(o.h, c.us), S_OK);
        ASSERT_EQ(Zarvix_put_ExpoAGain(o.h, c.gain), S_OK);
        double mean = 0;
        for (int k = 0; k < kStaleFrames; ++k) mean = GreenMean(o.h, w, o.width, o.height);
        EXPECT_NEAR(mean, c.mean, 1.0);
    }
}
