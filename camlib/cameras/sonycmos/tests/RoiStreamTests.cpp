// Streams that keep going: every built row through the exported C interface against the
// simulated camera, counting frames of the wanted size over a span after each change
// (start, region of interest, bit depth), and the reference model's region widths.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/ThroughLibrary.h"
#include "usbdev/SimCamera.h"
#include "usbdev/SimProfilesSonyCmos.h"
#include "win/Clock.h"
#include "zarvix.h"

namespace {

constexpr int kSpan = kKeepsComingFrames; // frames of the wanted size after each change

// Pulls until `kSpan` frames of `want` size came or the stream stalls (no frame for ten
// seconds); answers how many of that size came. Frames of the old size may still come
// first, while the change reaches the camera.
int CountSized(IZarvix* h, LibraryEvents& s, int bits, std::vector<std::uint8_t>& image, int wantW, int wantH)
{
    int sized = 0;
    auto lastFrame = std::chrono::steady_clock::now();
    while (sized < kSpan && std::chrono::steady_clock::now() - lastFrame < std::chrono::seconds(10)) {
        const int seen = s.Frames();
        int width = 0, height = 0;
        if (Zarvix_PullImage(h, image.data(), bits, &width, &height) == S_OK) {
            lastFrame = std::chrono::steady_clock::now();
            if (width == wantW && height == wantH) ++sized;
            continue;
        }
        s.WaitMore(seen, 1);
    }
    return sized;
}

usbdev::SimProfile ProfileOf(std::uint16_t pid)
{
    return pid == 0x1146 || pid == 0x1147 ? usbdev::ReferenceSimProfile(pid) : usbdev::SonyCmosSimProfile(pid);
}

IZarvix* OpenOnly(std::uint16_t pid)
{
    const std::string id = EnumeratedId(pid);
    return id.empty() ? nullptr : Zarvix_Open(id.c_str());
}

} // namespace

class RoiStreamTest : public ::testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        usbdev::RegisterSonyCmosSimProfiles();
        cam = PlugAlone(ProfileOf(GetParam()), false);
    }
    void TearDown() override { usbdev::SimBus::Instance().Clear(); }
    win::ScopedVirtualClock clock;
    std::shared_ptr<usbdev::SimCamera> cam;
};

TEST_P(RoiStreamTest, FramesKeepComingAfterStartRoiAndDepth)
{
    IZarvix* h = OpenOnly(GetParam());
    ASSERT_NE(h, nullptr);
    // Raw frames: the span counts what the camera delivers, without the colour work.
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents s;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &s), S_OK);
    int fw = 0, fh = 0;
    ASSERT_EQ(Zarvix_get_Size(h, &fw, &fh), S_OK);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(fw) * fh * 6 + 4096);
    EXPECT_EQ(CountSized(h, s, 0, image, fw, fh), kSpan) << "full frame";

    // (A smaller region on the 720 x 540 sensors.)
    const bool small = fw < 1280;
    const int rw = small ? 400 : 640, rh = small ? 300 : 480;
    ASSERT_EQ(Zarvix_put_Roi(h, small ? 200 : 400, small ? 100 : 320, rw, rh), S_OK);
    EXPECT_EQ(CountSized(h, s, 0, image, rw, rh), kSpan) << "after the region";

    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, 1), S_OK);
    EXPECT_EQ(CountSized(h, s, 0, image, rw, rh), kSpan) << "after the bit depth";

    ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(CountSized(h, s, 0, image, fw, fh), kSpan) << "back to the full frame";

    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
}

INSTANTIATE_TEST_SUITE_P(BuiltRows, RoiStreamTest,
                         ::testing::Values(0x1146, 0x1147, 0x11E0, 0x11E1, 0x11D2, 0x11D3, 0x124D, 0x124E, 0x1249,
                                           0x124A, 0x1245, 0x1246, 0x1241, 0x1242, 0x11FD, 0x11FE, 0x121A, 0x121B,
                                           0x1114, 0x1115, 0x116E, 0x116F, 0x1170, 0x1171, 0x117E, 0x117F, 0x1180,
                                           0x1181, 0x1144, 0x1145, 0x11CE, 0x11CF, 0x1174, 0x1175, 0x10A9, 0x10AB,
                                           0x1172, 0x1173, 0x10A8, 0x10AA, 0x1205, 0x1206, 0x1203, 0x1204, 0x1152,
                                           0x1153, 0x1154, 0x1155),
                         PidTestName);

// The reference model's region widths at both depths: every width from 50 to 3080 in
// steps of 50 streams (the window register holds widths in 4-pixel units).
TEST(ReferenceRoiWidths, EveryWidthStreamsAtBothDepths)
{
    auto cam = PlugAlone(usbdev::ReferenceSimProfile(0x1146), false);
    IZarvix* h = OpenOnly(0x1146);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zarvix_put_Option(h, ZARVIX_OPTION_RAW_OUTPUT, 1), S_OK);
    LibraryEvents s;
    ASSERT_EQ(Zarvix_StartPullModeWithCallback(h, &LibraryEvents::OnEvent, &s), S_OK);
    std::vector<std::uint8_t> image(std::size_t{3080} * 2048 * 2 + 4096);
    for (int depth = 0; depth < 2; ++depth) {
        ASSERT_GE(Zarvix_put_Option(h, ZARVIX_OPTION_BITDEPTH, depth), 0); // S_FALSE: unchanged
        for (int width = 50; width <= 3080; width += 50) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", width " << width);
            ASSERT_EQ(Zarvix_put_Roi(h, 0, 0, static_cast<unsigned>(width), 320), S_OK);
            ASSERT_EQ(CountSized(h, s, 0, image, width, 320), kSpan);
        }
    }
    EXPECT_EQ(Zarvix_Stop(h), S_OK);
    Zarvix_Close(h);
    usbdev::SimBus::Instance().Clear();
}
